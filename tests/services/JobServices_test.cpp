// Job deletion, body purging, the retry of failed jobs and the queue
// statements of start-up and shutdown, on SQLite and MariaDB.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/BodyFiles.h"
#include "core/db/DatabaseError.h"
#include "core/base/ThreadControl.h"
#include "services/JobServices.h"
#include "support/TempDir.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::EngineName;
using test::SchemaDbTest;

// Message-IDs come from the wire: quotes and backslashes pass as data.
const std::string kMsgA = "<a'b\\\"c@x>";
const std::string kMsgB = "<b@x>";

class JobServicesTest : public SchemaDbTest {
protected:
    std::int64_t AddJob(const std::string& headerID, int error = 0, int onHold = 0, int serverPriority = 0,
                        const char* inProcess = "0") {
        Query q(*conn);
        q.SQL.Add("insert into queue (JobType, Description, JobParams, HeaderID, Error, OnHold, ServerPriority,");
        q.SQL.Add("InProcess, NextServerID, ServerList, Retries, ErrCondition)");
        q.SQL.Add(std::string("values ('GETBODY', 'd', 'p', :H, :E, :O, :SP, ") + inProcess +
                  ", 77, '[77]', 3, 'failed')");
        q.ParamByName("H").SetString(headerID);
        q.ParamByName("E").SetInt(error);
        q.ParamByName("O").SetInt(onHold);
        q.ParamByName("SP").SetInt(serverPriority);
        q.ExecSQL();
        return q.LastInsertId();
    }
    void AddItem(std::int64_t setID, std::int64_t queueID) {
        Exec("insert into ppsetitems (SetID, QueueID) values (" + std::to_string(setID) + "," +
             std::to_string(queueID) + ")");
    }
    void AddHeader(const std::string& ref, int workgroup) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Subject, Sender, WorkgroupID, NewsgroupID, IsQueued,");
        q.SQL.Add("IsSaved) values (:R, 's', 's', 'p', :W, 1, 1, 1)");
        q.ParamByName("R").SetString(ref);
        q.ParamByName("W").SetInt(workgroup);
        q.ExecSQL();
    }
};

TEST_P(JobServicesTest, DeleteJobDropsSetsOnlyWhenTheirLastItemGoes) {
    const auto a1 = AddJob(kMsgA), a2 = AddJob(kMsgA), b1 = AddJob(kMsgB), a3 = AddJob(kMsgA);
    Exec("insert into ppsets (SetID) values (5)");
    Exec("insert into ppsets (SetID) values (6)");
    AddItem(5, a1);
    AddItem(5, b1);  // set 5 is shared with message B
    AddItem(6, a2);  // set 6 holds only message A
    AddItem(0, a3);  // an item without a set
    AddHeader(kMsgA, 1);
    Control().QueueEvent.Reset();

    DeleteJob(*conn, kMsgA, true, true);
    EXPECT_EQ(Count("queue"), 1);
    EXPECT_EQ(Column("select SetID from ppsets order by SetID"), std::vector<std::string>{"5"});
    EXPECT_EQ(Column("select QueueID from ppsetitems"), std::vector<std::string>{std::to_string(b1)});
    EXPECT_EQ(One("select IsQueued from wgheaders"), "0");
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));

    DeleteJob(*conn, kMsgB, false, false);
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(Count("ppsets"), 0);
    EXPECT_EQ(Count("ppsetitems"), 0);
}

TEST_P(JobServicesTest, DeleteJobWithoutJobsStillClearsTheFlagAndWakes) {
    AddHeader(kMsgB, 1);
    AddJob(kMsgA);
    Control().QueueEvent.Reset();
    DeleteJob(*conn, kMsgB, false, true);
    EXPECT_FALSE(Control().QueueEvent.WaitFor(0));
    EXPECT_EQ(One("select IsQueued from wgheaders"), "0");
    EXPECT_EQ(Count("queue"), 1);
    DeleteJob(*conn, "<none@x>", true, false);
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
}

TEST_P(JobServicesTest, PurgeBodyClearsOneStoreAndMarksTheMessage) {
    test::TempDir bodies;
    const fs::path folder = BodyFolder(bodies.Path(), 0, kMsgA);
    fs::create_directories(folder);
    test::WriteFile(folder / "1", "part");
    AddHeader(kMsgA, 0);
    for (const char* id : {"p1", "p2"}) {
        Query q(*conn);
        q.SQL.Add("insert into wgbodies (PartID, HeaderID) values (:P, :H)");
        q.ParamByName("P").SetString(id);
        q.ParamByName("H").SetString(kMsgA);
        q.ExecSQL();
        Query p(*conn);
        p.SQL.Add("insert into wgparts00 (MessageRef, HeaderID, Part, GotPart) values (:P, :H, 1, 1)");
        p.ParamByName("P").SetString(id);
        p.ParamByName("H").SetString(kMsgA);
        p.ExecSQL();
    }

    // Bodies as files: the folder goes, the table rows stay.
    PurgeBody(*conn, kMsgA, true, bodies.Path());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(Count("wgbodies"), 2);
    EXPECT_EQ(Count("wgparts00", "GotPart=0"), 2);
    EXPECT_EQ(One("select IsSaved from wgheaders"), "2");

    // Bodies in the database: the rows go.
    PurgeBody(*conn, kMsgA, false, bodies.Path());
    EXPECT_EQ(Count("wgbodies"), 0);
}

TEST_P(JobServicesTest, PurgeBodyIsOneTransaction) {
    // Workgroup 9 has no parts table: the parts update fails and the body
    // rows deleted before it come back.
    AddHeader(kMsgB, 9);
    Exec("insert into wgbodies (PartID, HeaderID) values ('p', '<b@x>')");
    EXPECT_THROW(PurgeBody(*conn, kMsgB, false, {}), DatabaseError);
    EXPECT_EQ(Count("wgbodies"), 1);
    EXPECT_EQ(One("select IsSaved from wgheaders"), "1");
    // Bodies as files: the folder is removed only after the commit, so the
    // failed update leaves it with the message.
    test::TempDir bodies;
    const fs::path folder = BodyFolder(bodies.Path(), 9, kMsgB);
    fs::create_directories(folder);
    test::WriteFile(folder / "1", "part");
    EXPECT_THROW(PurgeBody(*conn, kMsgB, true, bodies.Path()), DatabaseError);
    EXPECT_TRUE(fs::exists(folder / "1"));
    EXPECT_EQ(One("select IsSaved from wgheaders"), "1");
}

TEST_P(JobServicesTest, ResetJobsWithErrorsRestartsGroupsOnTheFirstEnabledGroup) {
    Exec("insert into servers (ServerID, ServerName, ServerAddr, Priority, Disabled) values (1, 'a', 'a', 1, 1)");
    Exec("insert into servers (ServerID, ServerName, ServerAddr, Priority, Disabled) values (4, 'b', 'b', 3, 0)");
    Exec("insert into servers (ServerID, ServerName, ServerAddr, Priority, Disabled) values (2, 'c', 'c', 3, NULL)");
    Exec("insert into servers (ServerID, ServerName, ServerAddr, Priority, Disabled) values (3, 'd', 'd', 5, 0)");
    const auto own = AddJob(kMsgA, 1, 0, 0, "1");
    const auto group = AddJob(kMsgA, 1, 0, 2);
    const auto held = AddJob(kMsgA, 1, 1, 0);
    const auto fine = AddJob(kMsgA, 0, 0, 0);

    EXPECT_EQ(ResetJobsWithErrors(*conn), 3);
    auto row = [&](std::int64_t id) {
        return One("select " + std::string(conn->EngineKind() == Engine::MySQL ? "concat_ws('|'," : "(") +
                   (conn->EngineKind() == Engine::MySQL
                        ? "Error,Retries,coalesce(ErrCondition,'~'),InProcess,NextServerID,ServerList,ServerPriority,"
                          "OnHold)"
                        : "Error||'|'||Retries||'|'||coalesce(ErrCondition,'~')||'|'||InProcess||'|'||NextServerID||"
                          "'|'||ServerList||'|'||ServerPriority||'|'||OnHold)") +
                   " from queue where QueueID=" + std::to_string(id));
    };
    // Bound to its own server: only the error columns change.
    EXPECT_EQ(row(own), "0|0|~|1|77|[77]|0|0");
    // A group job: the two enabled servers of priority 3, no single next server.
    EXPECT_EQ(row(group), "0|0|~|0|0|[2][4]|3|0");
    EXPECT_EQ(row(held), "0|0|~|0|77|[77]|0|1");
    EXPECT_EQ(row(fine), "0|3|failed|0|77|[77]|0|0");

    // One server in the first group: it is the next server.
    Exec("update servers set Disabled=1 where ServerID=4");
    Exec("update queue set Error=1 where QueueID=" + std::to_string(group));
    ResetJobsWithErrors(*conn);
    EXPECT_EQ(row(group), "0|0|~|0|2|[2]|3|0");

    // No enabled group: group jobs stay in error.
    Exec("update servers set Disabled=1");
    Exec("update queue set Error=1 where QueueID=" + std::to_string(group));
    EXPECT_EQ(ResetJobsWithErrors(*conn), 0);
    EXPECT_EQ(One("select Error from queue where QueueID=" + std::to_string(group)), "1");
}

TEST_P(JobServicesTest, QueueStatementsOfStartupAndShutdown) {
    AddJob(kMsgA);                   // waiting
    AddJob(kMsgA, 0, 0, 0, "NULL");  // waiting, never assigned
    AddJob(kMsgA, 0, 0, 0, "2");     // staged for saving
    AddJob(kMsgA, 1);                // in error
    AddJob(kMsgA, 0, 1);             // held
    EXPECT_EQ(CountActiveJobs(*conn), 3);
    EXPECT_EQ(HoldQueue(*conn), 2);
    EXPECT_EQ(Count("queue", "HoldReason='Application Shutdown'"), 2);
    EXPECT_EQ(CountActiveJobs(*conn), 1);
    EXPECT_EQ(ReleaseHeldJobs(*conn), 3);
    EXPECT_EQ(Count("queue", "HoldReason IS NULL"), 5);
    EXPECT_EQ(CountActiveJobs(*conn), 4);
    EXPECT_EQ(CheckReadable(*conn), 0);
}

// An unattended -autostart: the holds go, but that of a job in error the
// user held (or held with no reason, read as the user's); a hold of the exit
// on a job in error, and the user's on a waiting job, go as ever.
TEST_P(JobServicesTest, AnUnattendedReleaseKeepsTheUsersHoldOfAJobInError) {
    const auto usersFailed = AddJob(kMsgA, 1, 1), noReason = AddJob(kMsgA, 1, 1), exitFailed = AddJob(kMsgA, 1, 1),
               usersWaiting = AddJob(kMsgB, 0, 1);
    auto hold = [&](std::int64_t id, const char* reason) {
        Exec("update queue set HoldReason=" + std::string(reason) + " where QueueID=" + std::to_string(id));
    };
    hold(usersFailed, "'Held by user'");
    hold(noReason, "NULL");
    hold(exitFailed, "'Application Shutdown'");
    hold(usersWaiting, "'Held by user'");
    EXPECT_EQ(ReleaseHeldJobs(*conn, true), 2);
    EXPECT_EQ(Count("queue", "OnHold=1"), 2);
    EXPECT_EQ(Count("queue",
                    "OnHold=1 and QueueID in (" + std::to_string(usersFailed) + "," + std::to_string(noReason) + ")"),
              2);
    // With a user every hold goes.
    EXPECT_EQ(ReleaseHeldJobs(*conn), 2);
    EXPECT_EQ(Count("queue", "OnHold=1"), 0);
    // The jobs in error as the take-up reads them, and a reset of some.
    const std::vector<JobInError> failed = JobsInError(*conn);
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(failed[0].QueueID, usersFailed);
    EXPECT_EQ(failed[0].JobType, "GETBODY");
    EXPECT_EQ(failed[0].ErrCondition, "failed");
    EXPECT_EQ(ResetJobsInError(*conn, {failed[1]}), 1);
    EXPECT_EQ(Count("queue", "Error=1"), 2);
    EXPECT_EQ(Count("queue", "Error=0 and QueueID=" + std::to_string(noReason)), 1);
}

// What the wait for idle counts: while the queue thread runs, the jobs it
// staged and the requests it is still to expand; once it has stopped only
// what the scheduler can still take (nothing else would ever end). While the
// attachment thread runs, the saves that wait only in attachqueue, but not
// those of a message with a held row (passed over until the next run).
TEST_P(JobServicesTest, TheWaitForIdleCountsOnlyWorkThatSomethingStillDoes) {
    AddJob(kMsgA);                   // waiting
    AddJob(kMsgA, 0, 0, 0, "NULL");  // waiting, never assigned
    AddJob(kMsgA, 0, 0, 0, "1");     // with a worker
    AddJob(kMsgA, 0, 0, 0, "2");     // staged by the queue thread
    AddJob(kMsgA, 0, 0, 0, "3");     // waiting for its save
    AddJob(kMsgA, 1);                // in error
    AddJob(kMsgA, 0, 1);             // held
    Exec("insert into queuedata (MessageID, Priority, Subject, OnHold, SourceOnly, AutoSave) values "
         "('<r@x>', 5, 's', 0, 0, 0)");
    auto save = [&](const std::string& ref) {
        Query q(*conn);
        q.SQL.Add("insert into attachqueue (HeaderID, QueueID, SaveDir, Priority) values (:H, 0, '', 0)");
        q.ParamByName("H").SetString(ref);
        q.ExecSQL();
    };
    save(kMsgA);    // counted by its waiting rows
    save("<c@x>");  // no row of its own (the message was there already; a record cut after its row went)
    AddJob("<d@x>", 1, 0, 0, "3");
    save("<d@x>");  // its last part failed: its only row is in error
    AddJob("<e@x>", 0, 1, 0, "3");
    save("<e@x>");  // held for the next run
    EXPECT_EQ(CountWaitingWork(*conn, true, false), 6);
    EXPECT_EQ(CountWaitingWork(*conn, false, false), 4);
    EXPECT_EQ(CountWaitingWork(*conn, true, true), 8);
    EXPECT_EQ(CountWaitingWork(*conn, false, true), 6);
}

TEST_P(JobServicesTest, ActivityRowsThroughTheLogQuery) {
    auto dm = db->Module();
    dm->ConnectStartupRoles();
    const TDateTime when = EncodeDateTime({2026, 3, 5, 9, 7, 3});
    LogFileRow(*dm, "Queued <x'y@z>", when);
    LogFileRow(*dm, std::string(300, 'x'), when);
    dm->DisconnectAll();
    EXPECT_EQ(Column("select EventText from logfile order by EventText"),
              (std::vector<std::string>{"Queued <x'y@z>", std::string(kMaxLogFileText, 'x')}));
    EXPECT_EQ(Column("select ThreadID from logfile"), (std::vector<std::string>{"GUI", "GUI"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, JobServicesTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

TEST(CheckReadableTest, MissingTablesCountAsDamage) {
    test::TestDatabase db(Engine::ADS);
    auto conn = db.Open();
    EXPECT_EQ(CheckReadable(*conn), 2);
    conn->ExecRaw("create table settings (SettingName text, SettingValue text)");
    EXPECT_EQ(CheckReadable(*conn), 1);
}

}  // namespace
}  // namespace cvp
