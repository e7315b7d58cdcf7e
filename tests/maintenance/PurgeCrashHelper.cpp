// A program the crash test kills: it runs the delete thread over a test
// database until the Trash is purged, or only the start-up recovery of the
// body-folder list. It may kill itself (SIGKILL) after a given number of
// messages, inside the open transaction.
//
//   PurgeCrashHelper sqlite FILE | mariadb CATALOG  BODIES LIST FILES(0|1) KILLAFTER MODE(purge|recover)
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/db/MariaDbConnection.h"
#include "core/db/SqliteConnection.h"
#include "maintenance/Delete.h"
#include "services/ShellServices.h"

using namespace cvp;

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s sqlite FILE|mariadb CATALOG BODIES LIST FILES KILLAFTER MODE\n", argv[0]);
        return 2;
    }
    const std::string engine = argv[1];
    const std::string where = argv[2];
    const std::string bodies = argv[3];
    PurgePendingList list(argv[4]);
    const bool files = std::string(argv[5]) == "1";
    const long killAfter = std::atol(argv[6]);
    const std::string mode = argv[7];

    std::unique_ptr<Connection> conn;
    if (engine == "sqlite") {
        conn = std::make_unique<SqliteConnection>("t3", where);
    } else {
        MariaDbParams p;
        auto env = [](const char* n) {
            const char* v = std::getenv(n);
            return std::string(v ? v : "");
        };
        p.host = env("CVP_TEST_MYSQL_HOST");
        p.port = static_cast<unsigned>(std::atoi(env("CVP_TEST_MYSQL_PORT").c_str()));
        p.user = env("CVP_TEST_MYSQL_USER");
        p.password = env("CVP_TEST_MYSQL_PASSWORD");
        p.catalog = where;
        conn = std::make_unique<MariaDbConnection>("t3", p);
    }
    try {
        conn->Connect();
        if (mode == "recover") {
            std::printf("recovered %d\n", list.Recover(*conn, bodies));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    ShellSinks sinks;
    sinks.LogError = [](const std::string& m, const std::string& s, const std::string& d, const std::string& t) {
        std::fprintf(stderr, "error: %s | %s | %s | %s\n", m.c_str(), s.c_str(), d.c_str(), t.c_str());
    };
    SetShellSinks(sinks);
    ThreadControl control;
    DeleteOptions o;
    o.BodiesAsFiles = [files] { return files; };
    o.BodiesPath = [bodies] { return bodies; };
    o.Pending = &list;
    o.BatchGapMs = 1;
    o.IdleWaitMs = 600000;
    o.NiceDelta = 0;  // the purge's pace is not the load's on the machine
    o.ShowStatus = [](int, const std::string&) {};
    o.RefreshTrashNode = [] {};
    long seen = 0;
    o.AfterMessage = [&](const std::string&) {
        if (killAfter > 0 && ++seen == killAfter)
            ::kill(::getpid(), SIGKILL);
    };
    TDelete thread(control, *conn, o);
    thread.Start();
    while (thread.Idles.load() < 1 && !thread.ErrorStop.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    control.TerminateThreads = true;
    thread.Terminate();
    thread.Join();
    std::printf("purged %lld\n", static_cast<long long>(thread.Purged.load()));
    return thread.ErrorStop.load() ? 4 : 0;
}
