// A program the crash tests stop: it runs the bulk purge or the sweep over
// a test database and, at the named point of the run, kills itself with
// SIGKILL ("kill") or fails there ("fail", an error between two statements).
//
//   MaintCrashHelper purge|sweep sqlite FILE|mariadb CATALOG BODIES FILES(0|1) POINT kill|fail|none
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/db/MariaDbConnection.h"
#include "core/db/SqliteConnection.h"
#include "maintenance/PowerPurge.h"
#include "maintenance/Sweep.h"
#include "services/ShellServices.h"

using namespace cvp;

// Opens the database, installs an error counter and runs one job with a checkpoint callback that
// can end it. Exit codes are 0 for a finished run, 2 for wrong usage, 3 for an exception and 4 for
// a purge that logged errors. A kill shows up as a signal instead.
int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s purge|sweep sqlite FILE|mariadb CATALOG BODIES FILES POINT ACTION\n", argv[0]);
        return 2;
    }
    const std::string what = argv[1];
    const std::string engine = argv[2];
    const std::string where = argv[3];
    const std::string bodies = argv[4];
    const bool files = std::string(argv[5]) == "1";
    const std::string point = argv[6];
    const std::string action = argv[7];

    std::unique_ptr<Connection> conn;
    if (engine == "sqlite") {
        conn = std::make_unique<SqliteConnection>("maint", where);
    } else {
        MariaDbParams p;
        // getenv gives null for an unset variable, and a string must not be built from null. An
        // unset port becomes 0 through atoi.
        auto env = [](const char* n) {
            const char* v = std::getenv(n);
            return std::string(v ? v : "");
        };
        p.host = env("CVP_TEST_MYSQL_HOST");
        p.port = static_cast<unsigned>(std::atoi(env("CVP_TEST_MYSQL_PORT").c_str()));
        p.user = env("CVP_TEST_MYSQL_USER");
        p.password = env("CVP_TEST_MYSQL_PASSWORD");
        p.catalog = where;
        conn = std::make_unique<MariaDbConnection>("maint", p);
    }
    ShellSinks sinks;
    int errors = 0;
    // Counted because a purge can log an error and still return normally, which the exit code
    // would otherwise hide.
    sinks.LogError = [&errors](const std::string& m, const std::string& s, const std::string& d, const std::string& t) {
        ++errors;
        std::fprintf(stderr, "error: %s | %s | %s | %s\n", m.c_str(), s.c_str(), d.c_str(), t.c_str());
    };
    SetShellSinks(sinks);
    // Names are compared exactly and other points pass unnoticed, so a misspelled point lets the
    // job run to its end.
    auto at = [&](const std::string& reached) {
        if (reached != point)
            return;
        // SIGKILL cannot be caught, so no destructor, rollback or buffer flush of this process
        // runs.
        if (action == "kill")
            ::kill(::getpid(), SIGKILL);
        // Unlike the kill, this unwinds the stack, so open objects get to clean up.
        if (action == "fail")
            throw std::runtime_error("failure injected at " + reached);
    };
    try {
        if (what == "purge") {
            PowerPurgeOptions o;
            o.BodiesAsFiles = files;
            o.BodiesPath = bodies;
            // For /t/bodies this is /t. A trailing slash would make it /t/bodies, so the argument
            // is to be given without one.
            o.DataFolder = std::filesystem::path(bodies).parent_path();
            o.Optimize = false;
            o.Checkpoint = at;
            TPowerPurge purge(*conn, o);
            purge.Run();
            return errors == 0 ? 0 : 4;
        }
        SweepOptions o;
        o.BodiesAsFiles = files;
        o.BodiesPath = bodies;
        // Small enough that a handful of rows does not fit in one batch.
        o.BatchRows = 2;
        o.Checkpoint = at;
        TSweep sweep(*conn, o);
        sweep.Run();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
}
