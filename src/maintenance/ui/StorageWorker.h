#pragma once
#include <functional>

#include "core/db/Connection.h"
#include "maintenance/StorageMaint.h"

namespace cvp {

// Runs `work` on a worker thread while the GUI thread goes on turning its
// event loop, and returns when it has ended; what it throws is thrown here.
void RunOffGui(const std::function<void()>& work);

// A sink for work that RunOffGui runs: its steps go to the shared progress
// window and its questions to the prompter, each on the GUI thread (the
// worker waits for the answer).
MaintSink GuiMaintSink();

// The running engine's maintenance connection (MariaDB: Role::Maint; the
// embedded database and SQL Server: Role::Optimize); null when there is
// none. The maintenance thread shares it: it is used (and connected) only
// under the maintenance lock.
Connection* StorageMaintConnection();

// A Maintenance pause hold while the object lives, taken through the pause
// window (false: the user cancelled, nothing is held). Given back on every
// way out.
class MaintenancePause {
public:
    MaintenancePause() = default;
    ~MaintenancePause() { Release(); }
    MaintenancePause(const MaintenancePause&) = delete;
    MaintenancePause& operator=(const MaintenancePause&) = delete;
    bool Take();
    void Release();
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

}  // namespace cvp

#include <mutex>

namespace cvp {

// The maintenance lock for work that shares the maintenance connection
// with a maintenance run (counts, the grid, the clean-up): waits for it on
// a worker thread; not owned when `stop` said so first.
std::unique_lock<std::mutex> WaitMaintenanceLock(const std::function<bool()>& stop = {});

// The clean-up after a maintenance run, off the GUI thread under the
// maintenance lock. A courtesy: a failure leaves the tables as they are and
// is only logged.
void FinishMaintenanceQuietly(Connection& maint);

}  // namespace cvp
