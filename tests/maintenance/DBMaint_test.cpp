#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "MaintFixture.h"
#include "core/db/DMADS.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/SqliteConnection.h"
#include "core/db/dmMySQL.h"
#include "services/DatabaseTrouble.h"
#include "support/StopAtWait.h"

namespace cvp::test {
namespace {

bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

const std::string kErr = "DBMaint | DB Maintenance | ";

TEST(CatalogTableNames, OnlyCatalogTablesPass) {
    struct Case {
        const char* argument;
        const char* table;  // "" = refused
    } cases[] = {{"WGHEADERS", "wgheaders"},   {"queuedata", "queuedata"}, {"wgparts00", "wgparts00"},
                 {"WGPARTS12", "wgparts12"},   {"wgparts", ""},            {"wgparts1x", ""},
                 {"wgheaders;drop", ""},       {"", ""},                   {"DATABASE", ""},
                 {"information_schema", ""},   {"PurgeData", "purgedata"}, {"wgparts1 ", ""}};
    for (const auto& c : cases) {
        auto t = CatalogTable(c.argument);
        EXPECT_EQ(t.value_or(""), c.table) << c.argument;
    }
}

TEST_P(MaintTest, SequencesRunBetweenOnePauseAndOneResume) {
    Exec("insert into queuedata (MessageID, Subject) values ('<a@b>', 'pending')");
    RequestRepair(control, "QUEUE");
    // The delete thread's optimize sequence, an unknown kind and a table that
    // is none of the catalog's join the same run.
    control.DBMaintRequests.Add("NOptimize of header tables started...");
    control.DBMaintRequests.Add("Owgparts00");
    control.DBMaintRequests.Add("OWGHEADERS");
    control.DBMaintRequests.Add("OQUEUEDATA");
    control.DBMaintRequests.Add("Xsomething else");
    control.DBMaintRequests.Add("Rnosuchtable");
    control.DBMaintRequests.Add("Rwgheaders; drop table servers");
    control.DBMaintRequests.Add("FOptimize of header tables complete...");
    // Every line waits before the thread starts: a run that ended before the
    // last of them came would leave the rest to a second run.
    StartThread();
    ASSERT_TRUE(WaitRuns(1));
    EXPECT_EQ(EventTexts(), (std::vector<std::string>{"DB Maintenance | Repairing table QUEUE...",
                                                      "DB Maintenance | Repair of QUEUE table complete...",
                                                      "DB Maintenance | Optimize of header tables started...",
                                                      "DB Maintenance | Optimize of header tables complete..."}));
    EXPECT_EQ(ErrorTexts(), (std::vector<std::string>{kErr + "Successfully repaired table QUEUE... | n/a"}));
    EXPECT_EQ(sounds, (std::vector<std::string>{"optimized.wav"}));
    EXPECT_TRUE(Has(panel, "Optimizing..."));
    EXPECT_TRUE(AllLoggedWhilePaused());
    EXPECT_EQ(Count("queuedata"), 1);  // pending requests are never emptied
    EXPECT_NO_THROW(Count("servers"));
    EXPECT_EQ(control.DBMaintRequests.Count(), 0);
    // Every hold is back: the threads run again and were woken.
    EXPECT_FALSE(control.PauseAllThreads);
    EXPECT_EQ(control.PauseHolds(PauseHold::Repair), 0);
    EXPECT_EQ(control.PauseHolds(PauseHold::Maintenance), 0);
    EXPECT_TRUE(control.ResumeEvent.IsSet());
}

TEST_P(MaintTest, AnEmptyLineEndsTheRunAndTheRestWaits) {
    StartThread();
    ASSERT_TRUE(Request({"Nfirst", "", "Nsecond"}));
    EXPECT_EQ(EventTexts(), (std::vector<std::string>{"DB Maintenance | first"}));
    EXPECT_FALSE(control.PauseAllThreads);
    EXPECT_EQ(control.DBMaintRequests.Count(), 1);
    ASSERT_TRUE(Request({}));
    EXPECT_EQ(EventTexts(), (std::vector<std::string>{"DB Maintenance | first", "DB Maintenance | second"}));
    EXPECT_EQ(maint->Runs.load(), 2);
}

TEST_P(MaintTest, AUserStopHeldAcrossARunStaysHeld) {
    StartThread();
    control.TakePause(PauseHold::UserStop);
    ASSERT_TRUE(Request({"Nduring a stop", "Rservers"}));
    EXPECT_TRUE(AllLoggedWhilePaused());
    EXPECT_TRUE(control.PauseAllThreads);
    EXPECT_EQ(control.PauseHolds(PauseHold::UserStop), 1);
    EXPECT_EQ(control.PauseHolds(PauseHold::Maintenance), 0);
    EXPECT_FALSE(control.ResumeEvent.IsSet());
}

TEST_P(MaintTest, AFailedRepairEndsItsRequestNotTheThread) {
    StartThread();
    // A catalog name whose table does not exist fails on every engine.
    ASSERT_TRUE(Request({"Rwgparts977", "Nafter"}));
    auto errors = ErrorTexts();
    ASSERT_FALSE(errors.empty());
    if (GetParam().engine == Engine::ADS)
        EXPECT_EQ(errors[0].rfind(kErr + "Unable to repair wgparts977 at this time... | ", 0), 0u) << errors[0];
    else
        EXPECT_TRUE(Has(errors, kErr + "Unable to repair table wgparts977... | n/a"));
    EXPECT_TRUE(Has(EventTexts(), "DB Maintenance | after"));
    EXPECT_FALSE(control.PauseAllThreads);
    // The thread still answers later requests.
    ASSERT_TRUE(Request({"Nlater"}));
    EXPECT_TRUE(Has(EventTexts(), "DB Maintenance | later"));
    EXPECT_TRUE(maint->Running());
}

// The notice that follows a repair in the request sequence is not written
// when the repair failed: a failed repair is never said to be complete.
TEST_P(MaintTest, AFailedRepairIsNotSaidToBeComplete) {
    StartThread();
    RequestRepair(control, "wgparts977");
    ASSERT_TRUE(Request({}));
    EXPECT_EQ(EventTexts(), (std::vector<std::string>{"DB Maintenance | Repairing table wgparts977..."}));
    EXPECT_FALSE(control.PauseAllThreads);
    // A repair that worked still says so.
    RequestRepair(control, "QUEUE");
    ASSERT_TRUE(Request({}));
    EXPECT_TRUE(Has(EventTexts(), "DB Maintenance | Repair of QUEUE table complete..."));
}

TEST_P(MaintTest, AMaintenanceConnectionThatFailsEndsTheRequestAndResumes) {
    if (GetParam().engine != Engine::MySQL)
        GTEST_SKIP() << "the embedded database has no server to reach";
    module = std::make_unique<TdmMySQL>(db->Params("cvp_no_such_catalog"));
    StartThread();
    ASSERT_TRUE(Request({"Rqueue", "Oqueue", "Nstill here"}));
    const auto errors = ErrorTexts();
    ASSERT_GE(errors.size(), 2u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0].rfind(kErr + "Unable to establish a new MySQL server connection... | ", 0), 0u) << errors[0];
    EXPECT_TRUE(Has(EventTexts(), "DB Maintenance | still here"));
    EXPECT_TRUE(AllLoggedWhilePaused());
    EXPECT_FALSE(control.PauseAllThreads);
    ASSERT_TRUE(Request({"Nagain"}));
    EXPECT_TRUE(Has(EventTexts(), "DB Maintenance | again"));
}

TEST_P(MaintTest, ThreadsThatDoNotPauseStillGetTheirRequestsAndAreResumed) {
    control.QueueStatus.Set(kStatusRunning);
    StartThread();
    ASSERT_TRUE(Request({"Nwhile the queue runs"}));
    EXPECT_TRUE(Has(EventTexts(), "DB Maintenance | while the queue runs"));
    EXPECT_TRUE(Has(EventTexts(),
                    "DB Maintenance | Not every thread paused: the requests run, the database is not compacted this time"));
    EXPECT_FALSE(control.PauseAllThreads);
}

TEST_P(MaintTest, TerminatingInTheMiddleOfARunLeavesNothingHeld) {
    control.QueueStatus.Set(kStatusRunning);  // the pause wait takes its time
    StartThread();
    control.DBMaintRequests.Add("Nnever mind");
    control.DBMaintEvent.Set();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    StopThread();
    EXPECT_EQ(control.PauseHolds(PauseHold::Maintenance), 0);
    EXPECT_TRUE(control.MaintenanceLock.try_lock());
    control.MaintenanceLock.unlock();
}

// A database out of reach is no damage: the first thread that meets it
// names it once and pauses every thread; the maintenance thread tries the
// database again and again, repairs nothing, and lets the threads go on
// when it is back. An unattended run gives up after its wait.
class DatabaseWaitTest : public MaintTest {
protected:
    void TearDown() override {
        MaintTest::TearDown();
        SetSqliteBusyTimeoutCap(0);
    }
    void StartWaiting(long long giveUpMs) {
        DBMaintOptions o;
        o.PauseTickMs = 5;
        o.PauseTries = 4;
        o.Wait.FirstMs = 50;
        o.Wait.MaxMs = 100;
        o.Wait.GiveUpMs = giveUpMs;
        o.EndUnattendedRun = [this] { ++endRuns; };
        maint = MakeDBMaint(control, *module, o);
        maint->Start();
    }
    // What a thread's statement met: the database locked by another
    // program (the embedded one), or its server gone (MariaDB).
    std::unique_ptr<Connection> MeetTrouble() {
        std::unique_ptr<Connection> c;
        if (GetParam().engine == Engine::ADS) {
            SqliteOptions o;
            o.busyTimeoutMs = 20;
            c = std::make_unique<SqliteConnection>("t1", db->File(), o);
        } else {
            MariaDbParams p = db->Params(db->Catalog());
            p.port = ClosedPort();
            if (lostPort == 0)
                lostPort = p.port;
            c = std::make_unique<MariaDbConnection>("t1", p);
        }
        try {
            c->Connect();
            c->ExecRaw("delete from queuedata");
            ADD_FAILURE() << "the statement did not fail";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(ReportDatabaseTrouble(control, *c, e.what()));
        }
        return c;
    }
    static std::uint16_t ClosedPort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return ntohs(a.sin_port);
    }
    // Another program's write transaction on the embedded database; the
    // maintenance thread's own wait for the lock made short.
    std::unique_ptr<Connection> LockDatabase() {
        SetSqliteBusyTimeoutCap(50);
        module = db->Module();
        auto locker = db->Open("locker");
        locker->ExecRaw("BEGIN EXCLUSIVE");
        return locker;
    }
    bool Eventually(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    std::string Named() const {
        return GetParam().engine == Engine::ADS ? "The database is locked by another program; waiting until it is free"
                                                : "Lost the connection to the MySQL server at 127.0.0.1:";
    }
    std::size_t NamedCount() {
        const auto e = ErrorTexts();
        return static_cast<std::size_t>(std::count_if(e.begin(), e.end(), [&](const std::string& t) {
            return t.find(Named()) != std::string::npos;
        }));
    }
    std::atomic<int> endRuns{0};
    unsigned lostPort = 0;  // where the thread met the lost server
};

TEST_P(DatabaseWaitTest, TheThreadsWaitForTheDatabaseAndGoOnWhenItIsBack) {
    std::unique_ptr<Connection> locker;
    if (GetParam().engine == Engine::ADS)
        locker = LockDatabase();
    auto t1 = MeetTrouble();
    auto again = MeetTrouble();  // a second thread meets it too
    EXPECT_TRUE(control.PauseAllThreads);
    EXPECT_EQ(control.PauseHolds(PauseHold::Database), 1);
    EXPECT_EQ(NamedCount(), 1u) << ::testing::PrintToString(ErrorTexts());
    StartWaiting(0);
    if (locker) {
        // Still locked: nothing goes on however often it is tried.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(control.DatabaseOutage);
        EXPECT_TRUE(control.PauseAllThreads);
        locker->ExecRaw("ROLLBACK");
    }
    ASSERT_TRUE(Eventually([&] { return !control.DatabaseOutage; }));
    EXPECT_FALSE(control.PauseAllThreads);
    EXPECT_EQ(control.PauseHolds(PauseHold::Database), 0);
    EXPECT_TRUE(control.ResumeEvent.IsSet());
    EXPECT_TRUE(Eventually([&] {
        const auto e = EventTexts();
        return Has(e, GetParam().engine == Engine::ADS ? "Database connection | The database is free again"
                                                       : "Database connection | The connection to the MySQL server at "
                                                         "127.0.0.1:" +
                                                             std::to_string(lostPort) + " is back");
    })) << ::testing::PrintToString(EventTexts());
    // Nothing was taken for damage.
    for (const auto& e : EventTexts())
        EXPECT_EQ(e.find("Repair"), std::string::npos) << e;
    EXPECT_EQ(control.DBMaintRequests.Count(), 0);
    EXPECT_EQ(control.RunFailures.load(), 0);
    EXPECT_EQ(NamedCount(), 1u);
}

TEST_P(DatabaseWaitTest, AnUnattendedRunGivesUpAfterItsWait) {
    std::unique_ptr<Connection> locker;
    if (GetParam().engine == Engine::ADS) {
        locker = LockDatabase();
    } else {
        // The server the maintenance thread tries is gone as well.
        MariaDbParams p = db->Params(db->Catalog());
        p.port = ClosedPort();
        module = std::make_unique<TdmMySQL>(p);
    }
    auto t1 = MeetTrouble();
    StartWaiting(300);
    ASSERT_TRUE(Eventually([&] { return endRuns.load() == 1; }));
    EXPECT_TRUE(control.DatabaseGaveUp);
    EXPECT_TRUE(control.DatabaseOutage);
    EXPECT_TRUE(control.PauseAllThreads);  // nothing goes on: the run ends
    EXPECT_TRUE(Has(ErrorTexts(), "Database | Database connection | The database did not come back within 300 ms | "
                                  "The run ends; its jobs stay for the next run"))
        << ::testing::PrintToString(ErrorTexts());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(endRuns.load(), 1);
    if (locker)
        locker->ExecRaw("ROLLBACK");
}

// A refused login or an unknown catalog is no lost server: it is the
// request's own failure, as before.
TEST_P(DatabaseWaitTest, AServerThatRefusesIsNotALostOne) {
    if (GetParam().engine != Engine::MySQL)
        GTEST_SKIP() << "the embedded database has no server";
    MariaDbConnection c("t1", db->Params("cvp_no_such_catalog"));
    try {
        c.Connect();
        FAIL() << "connected";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(TroubleOf(c), DbTrouble::None);
        EXPECT_FALSE(ReportDatabaseTrouble(control, c, e.what()));
    }
    EXPECT_FALSE(control.PauseAllThreads);
    EXPECT_TRUE(ErrorTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseWaitTest,
                         ::testing::Values(MaintEngine{Engine::ADS, false}, MaintEngine{Engine::MySQL, true}),
                         MaintEngineName);

TEST_P(MaintTest, AStopIsNeverLostAtTheWaitForRequests) {
    DBMaintOptions o;
    o.PauseTickMs = 5;
    o.MySqlHost = "127.0.0.1";
    for (int run = 0; run < 20; ++run)
        ASSERT_TRUE(EndsWhenStoppedAtWait([&]() -> std::unique_ptr<Thread> { return MakeDBMaint(control, *module, o); },
                                          control, 1))
            << "run " << run;
}

INSTANTIATE_TEST_SUITE_P(Engines, MaintTest,
                         ::testing::Values(MaintEngine{Engine::ADS, false}, MaintEngine{Engine::MySQL, true},
                                           MaintEngine{Engine::MySQL, false}),
                         MaintEngineName);

}  // namespace
}  // namespace cvp::test
