#include <algorithm>

#include "MaintFixture.h"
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
    StartThread();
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
    ASSERT_TRUE(Request({}));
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
