// A program the compaction crash test kills: it runs the embedded
// database's table loop with compaction over FILE and kills itself
// (SIGKILL) KILLMS milliseconds after the compaction began.
//
//   StorageCrashHelper FILE KILLMS
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/db/SqliteConnection.h"
#include "maintenance/StorageMaint.h"

using namespace cvp;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE KILLMS\n", argv[0]);
        return 2;
    }
    const int killMs = std::atoi(argv[2]);
    SqliteConnection conn("optimize", argv[1]);
    MaintSink sink;
    sink.Step = [killMs](const std::string& message, int) {
        if (message == "Compacting the database...") {
            std::printf("compacting\n");
            std::fflush(stdout);
            std::thread([killMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(killMs));
                ::kill(::getpid(), SIGKILL);
            }).detach();
        }
        return true;
    };
    sink.Ask = [](const TaskDialog& d) {
        std::fprintf(stderr, "%s %s\n", d.instruction.c_str(), d.content.c_str());
        return TaskAnswer{kResultOK, 0, false};
    };
    EmbeddedMaintOptions o;
    o.FreeBytes = [](const std::string&) { return std::uintmax_t(1) << 40; };
    const MaintRunResult r = RunEmbeddedMaint(conn, o, sink);
    std::printf("finished %d\n", r.failed ? 1 : 0);
    return r.failed ? 1 : 0;
}
