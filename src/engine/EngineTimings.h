#pragma once
#include "nntp/WorkerThread.h"

namespace cvp {

// Every wait and watchdog limit of the scheduler and its workers, so that
// tests can shorten them.
struct EngineTimings {
    long long PassWaitMs = 30000;        // the wait on ThreadManagerEvent after a pass
    long long LowDiskWaitMs = 300000;    // the wait after a low-disk report
    long long ConnectWatchdogMs = 120000;  // connecting, or a command without reply
    long long ArticleWatchdogMs = 300000;  // an article job still receiving
    long long LimitPassMs = 15 * 60 * 1000;  // the allowance pass
    int QueueViewBusyPollMs = 1000;      // before the worker walk
    int BusyPollMs = 500;                // the server list, the queue view's row updates
    double MariaDbReconnectDays = 3.0 / 24.0;
    double MsSqlReconnectDays = 1.0 / 24.0;
    TWorkerTimings Worker;
};

}  // namespace cvp
