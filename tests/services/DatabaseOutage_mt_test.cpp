// A database outage reported by a thread while the maintenance thread ends
// the one before: the real report and end on a locked SQLite file, the two
// calls run at the same moment round after round.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "core/base/ThreadControl.h"
#include "services/DatabaseTrouble.h"
#include "services/ShellServices.h"
#include "support/BusyDatabase.h"

namespace cvp {
namespace {

// The outage flag and its pause hold change together: no round leaves the
// threads paused with no outage for the maintenance thread to end (nothing
// would ever give that hold back), and every outage begun is reported once
// and ended once.
TEST(DatabaseOutageTest, AReportAndAnEndAtOnceNeverLeaveAPauseWithoutAnOutage) {
    test::BusyDatabase db;
    EXPECT_THROW(db.Write(), DatabaseError);
    ASSERT_EQ(TroubleOf(db.Gui()), DbTrouble::Busy);
    std::atomic<int> reported{0}, ended{0};
    ShellSinks sinks;
    sinks.LogError = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
        ++reported;
    };
    sinks.LogEvent = [&](const std::string&, const std::string&) { ++ended; };
    SetShellSinks(sinks);

    ThreadControl control;
    // Rounds until the first that leaves a pause behind, at most these.
    constexpr int kRounds = 50000;
    std::barrier sync(2);
    bool done = false;  // written before the first wait of a round
    std::thread reporter([&] {
        for (;;) {
            sync.arrive_and_wait();
            if (done)
                return;
            ReportDatabaseTrouble(control, db.Gui(), "database is locked");
            sync.arrive_and_wait();
        }
    });
    int rounds = 0, stuck = 0, endedAfterReport = 0, leftOver = 0;
    for (; rounds < kRounds && stuck == 0; ++rounds) {
        sync.arrive_and_wait();
        // Most rounds the end comes as soon as the outage shows, in the
        // middle of the report if it can be.
        if (rounds % 4 != 0)
            while (!control.DatabaseOutage.load()) {
            }
        EndDatabaseOutage(control);
        sync.arrive_and_wait();
        // The reporter waits for the next round meanwhile.
        const bool held = control.PauseHolds(PauseHold::Database) > 0;
        if (held != control.DatabaseOutage.load() || held != control.PauseAllThreads.load())
            ++stuck;
        if (!held)
            ++endedAfterReport;
        EndDatabaseOutage(control);
        if (control.PauseAllThreads.load() || control.DatabaseOutage.load())
            ++leftOver;
        control.ClearPause(PauseHold::Database);
    }
    done = true;
    sync.arrive_and_wait();
    reporter.join();
    SetShellSinks({});
    EXPECT_EQ(stuck, 0) << "in round " << rounds;
    EXPECT_EQ(leftOver, 0);
    EXPECT_EQ(reported.load(), rounds);
    EXPECT_EQ(ended.load(), rounds);
    EXPECT_GE(endedAfterReport, rounds / 2);
}

}  // namespace
}  // namespace cvp
