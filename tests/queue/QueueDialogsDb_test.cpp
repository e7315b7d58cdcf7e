// What the queue's dialogs do to the database, on SQLite and MariaDB: the
// job details commands, the statistics, Auto Queue and Move To.
#include <gtest/gtest.h>

#include "QueueDb.h"
#include "core/base/Progress.h"
#include "queue/AutoQueue.h"
#include "queue/QueueDetails.h"
#include "queue/QueueInfo.h"
#include "queue/QueueMoveTo.h"

namespace cvp {
namespace {

using test::EngineName;
using test::JobSeed;
using test::QueueDbTest;
using Strings = std::vector<std::string>;
using test::kAlpha;
using test::kBeta;
using test::kBinOnBeta;
using test::kOtherOnDelta;

// Seeds queue, header and workgroup rows, calls the functions behind the dialogs directly on the
// test's connection, then reads the tables back as text to check them. What a function tells the
// user or other threads is checked apart from the rows: prompts, progress calls and reports
// through recording sinks, wake-ups and busy state through the shared Control() object. That state
// outlives a single call, so a test resets an event or clears the recorded prompts just before the
// call it wants to observe. AutoQueueTest builds on this fixture and adds candidate headers and a
// short way to run the auto-queue.
class DialogsDbTest : public QueueDbTest {
protected:
    // A fatal assertion in the base SetUp returns from that function alone, so the check here
    // keeps the rest from running on a half-built fixture. Clearing the tree's busy state lets
    // later checks of it see just the holds taken in the test.
    void SetUp() override {
        QueueDbTest::SetUp();
        if (HasFatalFailure())
            return;
        UseScriptedUi();
        Control().WorkgroupTreeBusy.Clear();
    }
    // Seeds a job that works through the server groups: serverPriority is its current group,
    // nextServer the server due next or 0, and list that group's servers in brackets, as in
    // "[2][3]". Error defaults to 1 so that a retry has something to clear. Returns the job's
    // QueueID.
    std::int64_t Cycling(const std::string& type, int serverPriority, int nextServer, const std::string& list,
                         int error = 1, const std::string& header = "<c@x>") {
        JobSeed j;
        j.type = type;
        j.header = header;
        j.description = "Get part 1 of 2: c";
        j.serverPriority = serverPriority;
        j.nextServerID = nextServer;
        j.serverList = list;
        j.error = error;
        return AddJob(j);
    }
};

TEST_P(DialogsDbTest, DetailsListTheJobsOfARowInDescriptionOrder) {
    JobSeed a;
    a.header = "<m@x>";
    a.description = "Get part 2 of 2: m";
    a.serverPriority = 2;
    // Part 2 goes in first and gets its id first, so sorting by insertion would not pass for
    // sorting by description. The seed is reused for part 1: fields not set again, such as the
    // header, carry over.
    const std::int64_t second = AddJob(a);
    a.description = "Get part 1 of 2: m";
    a.serverPriority = 1;
    a.nextServerID = 1;
    a.error = 1;
    const std::int64_t first = AddJob(a);
    // 1536 / 1024 gives the "1.5K" expected below. The other job's size is left unset and must
    // read "n/a".
    Exec("update queue set Bytes=1536 where QueueID=" + std::to_string(first));
    QueueRow row;
    row.QueueRowTag = second;
    row.Cells[qcolHeaderID] = "<m@x>";
    const auto rows = LoadQueueDetails(*conn, row);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].QueueID, first);
    EXPECT_EQ(rows[0].ErrCondition, "30-Message/Part is not available!");
    EXPECT_EQ(rows[0].SizeText, "1.5K");
    EXPECT_EQ(rows[0].ServerText, "alpha");
    EXPECT_EQ(rows[1].ServerText, "Priority Group 2");
    EXPECT_EQ(rows[1].SizeText, "n/a");
    // Without a Message-ID the row stands for one job, found by its tag, so the other job of <m@x>
    // must drop out.
    row.Cells[qcolHeaderID] = "n/a";
    EXPECT_EQ(LoadQueueDetails(*conn, row).size(), 1u);
}

TEST_P(DialogsDbTest, DetailsRetryRestartAndSkipWorkOnSingleJobs) {
    const std::int64_t body = Cycling("GETBODY", 2, 0, "[2][3]");
    const std::int64_t bodyA = Cycling("GETBODYA", 2, 0, "[3]");
    const std::int64_t withWorker = Cycling("GETBODY", 2, 0, "[3]");
    Exec("update queue set InProcess=1 where QueueID=" + std::to_string(withWorker));
    JobSeed bound;
    bound.error = 1;
    bound.serverID = 4;
    const std::int64_t boundJob = AddJob(bound);
    JobSeed headers;
    headers.type = "GETHEADERS";
    headers.params = "ALL";
    headers.error = 1;
    headers.workgroupID = 1;
    headers.newsgroupID = kBinOnBeta;
    const std::int64_t all = AddJob(headers);
    // The retry has to replace the job's "ALL" with this last header number, so that it goes on
    // from 81234 rather than fetching everything again.
    Exec("update workgrpdtl set LastHeader='81234' where WorkgroupID=1 and NewsgroupID=" + std::to_string(kBinOnBeta));

    Control().CacheDirty = false;
    // Six ids go in and five changes come out: 999999 matches no job and is passed over without an
    // error.
    const auto changes = RetryDetailJobs(*conn, {body, bodyA, withWorker, boundJob, all, 999999}, Control());
    EXPECT_TRUE(Control().CacheDirty);
    // The cycling article job starts again at group 1; its twin with auto-save keeps its place.
    EXPECT_EQ(Job(body, "Error, ErrCondition, ServerPriority, NextServerID, ServerList"), "0|~|1|1|[1]");
    EXPECT_EQ(Job(bodyA, "Error, ErrCondition, ServerPriority, NextServerID, ServerList"), "0|~|2|0|[3]");
    // With a worker: back at group 1 too, still its worker's until the
    // scheduler, woken at once, takes it back.
    EXPECT_EQ(Job(withWorker, "Error, InProcess, ServerPriority"), "0|1|1");
    EXPECT_EQ(Job(boundJob, "Error, ServerPriority"), "0|0");
    EXPECT_EQ(Job(all, "Error, JobParams"), "0|81234");
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[0].QueueID, body);
    EXPECT_TRUE(changes[0].ClearError);
    EXPECT_EQ(changes[0].ServerText, std::optional<std::string>("alpha"));
    // No value means the server cell stays as it is, which differs from an empty text: this job
    // kept its group.
    EXPECT_EQ(changes[1].ServerText, std::nullopt);

    // Skip: group 1 to group 2; the job in the last group and the bound one stay.
    Control().QueueEvent.Reset();
    // Group 2 is the highest here, so a job already in it has nowhere to skip to.
    const std::int64_t last = Cycling("GETBODY", 2, 0, "[3]");
    prompts->shown.clear();
    auto skipped = SkipDetailServer(*conn, {body, last, boundJob}, Control());
    // A wait of 0 ms just polls: the event must already be set when the call returns.
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    EXPECT_EQ(Job(body, "ServerPriority, NextServerID, ServerList"), "2|0|[2][3]");
    EXPECT_EQ(Job(last, "ServerPriority, ServerList"), "2|[3]");
    EXPECT_EQ(Job(boundJob, "ServerPriority, NextServerID"), "0|0");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].ServerText, std::optional<std::string>("Priority Group 2"));
    // The two it left are told of, once.
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].content,
              "1 job is bound to one server, outside the server cycle.\r\r1 job is already in the last server "
              "group.");

    // Restart: back to group 1, error state kept; bound jobs never move.
    Exec("update queue set Error=1 where QueueID=" + std::to_string(last));
    // Both cycling jobs go from group 2 to group 1 and are returned as changed; the bound job
    // yields no change, hence two entries.
    const auto restarted = RestartDetailCycle(*conn, {body, last, boundJob}, Control());
    EXPECT_EQ(Job(body, "ServerPriority, NextServerID"), "1|1");
    EXPECT_EQ(Job(last, "ServerPriority, Error"), "1|1");
    EXPECT_EQ(Job(boundJob, "ServerPriority"), "0");
    EXPECT_EQ(restarted.size(), 2u);

    // Without an enabled group a cycling article job keeps even its error.
    Exec("update servers set Disabled=1 where Priority>0");
    // The first retry cleared this error, so it is set again; otherwise the check that it survives
    // would prove nothing.
    Exec("update queue set Error=1 where QueueID=" + std::to_string(body));
    EXPECT_TRUE(RetryDetailJobs(*conn, {body}, Control()).empty());
    EXPECT_EQ(Job(body, "Error"), "1");
}

TEST_P(DialogsDbTest, StatisticsPerServerWithTotals) {
    auto rows = LoadQueueInfo(*conn);
    EXPECT_TRUE(rows.empty());
    const QueueInfoRow empty = QueueInfoTotals(rows);
    EXPECT_EQ(QueuedMBText(empty.Bytes) + "/" + std::to_string(empty.Jobs), "0.00/0");

    // One job is held, one has an error and one is plain, each of 1 MB, which makes beta's line
    // "3.00/3/1/1".
    for (int i = 0; i < 3; ++i) {
        JobSeed j;
        j.serverID = kBeta;
        j.onHold = i == 0;
        j.error = i == 1;
        const std::int64_t id = AddJob(j);
        Exec("update queue set Bytes=1048576 where QueueID=" + std::to_string(id));
    }
    JobSeed alpha;
    alpha.serverID = kAlpha;
    AddJob(alpha);
    JobSeed gone;
    gone.serverID = 99;  // a deleted server
    AddJob(gone);
    rows = LoadQueueInfo(*conn);
    Strings shown;
    for (const auto& r : rows)
        shown.push_back(r.ServerName + ":" + QueuedMBText(r.Bytes) + "/" + std::to_string(r.Jobs) + "/" +
                        std::to_string(r.Held) + "/" + std::to_string(r.Errors));
    Strings expected = {"alpha:0.00/1/0/0", "beta:3.00/3/1/1"};
    // The server engines also show the jobs of a server that is gone.
    if (db->EngineKind() == Engine::MySQL)
        expected.insert(expected.begin(), ":0.00/1/0/0");
    EXPECT_EQ(shown, expected);
    const QueueInfoRow t = QueueInfoTotals(rows);
    EXPECT_EQ(t.ServerName, "Totals");
    // The same on both engines, although one lists an extra server: jobs without a size add
    // nothing to the total.
    EXPECT_EQ(QueuedMBText(t.Bytes), "3.00");
}

class AutoQueueTest : public DialogsDbTest {
protected:
    // Adds a header that is available and neither retrieved, queued nor deleted, so that score,
    // age, group and completeness decide whether it is picked. A larger ageDays means an earlier
    // posting.
    void Candidate(const std::string& ref, const std::string& subject, std::int64_t mb, int score, double ageDays = 0,
                   std::int64_t wg = 1, std::int64_t ng = kBinOnBeta, int complete = 1) {
        Run("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, MsgDate, "
            "TotalBytes, ScoreValue, Complete, IsAvailable, Retrieved, IsQueued, IsDeleted, FolderID) "
            "values (:R, 's', 'x@y', :S, :W, :N, :D, :B, :Sc, :C, 1, 0, 0, 0, 0)",
            [&](Query& q) {
                q.ParamByName("R").SetString(ref);
                q.ParamByName("S").SetString(subject);
                q.ParamByName("W").SetInt(wg);
                q.ParamByName("N").SetInt(ng);
                q.ParamByName("D").SetDateTime(kPosted - ageDays);
                // The product is 64-bit: 5000 MB is 5,242,880,000 bytes, more than 32 bits can
                // hold.
                q.ParamByName("B").SetString(std::to_string(mb * 1048576));
                q.ParamByName("Sc").SetInt(score);
                q.ParamByName("C").SetInt(complete);
            });
    }
    Strings Requests() { return Column("select MessageID from queuedata order by MessageID"); }
    AutoQueueResult Run1000(int par2 = 0, bool hold = false, std::int64_t limit = 1000) {
        AutoQueueScope scope;
        scope.WorkgroupID = 1;
        AutoQueueOptions o;
        o.LimitMB = limit;
        o.Par2VolOption = par2;
        o.Hold = hold;
        return RunAutoQueue(*conn, scope, o, Control());
    }
};

TEST_P(AutoQueueTest, BestScoreFirstUntilTheBudgetIsCrossed) {
    // Subscribed in a second workgroup too: each header must come once.
    Subscribe(2, kBinOnBeta, 99);
    // The running total goes 600, 900, 1100 MB. The third message crosses the limit of 1000 and is
    // still queued; the walk ends there, before <d@x>.
    Candidate("<a@x>", "a", 600, 9);
    Candidate("<b@x>", "b", 300, 8);
    Candidate("<c@x>", "c", 200, 7);
    Candidate("<d@x>", "d", 100, 1);
    // This header and the next have the highest score, so they would lead the list if the filter
    // on completeness or workgroup failed.
    Candidate("<n@x>", "not complete", 1, 99, 0, 1, kBinOnBeta, 0);
    Candidate("<w@x>", "other workgroup", 1, 99, 0, 2, kOtherOnDelta);
    Control().QueueEvent.Reset();
    const AutoQueueResult r = Run1000();
    EXPECT_EQ(r.Requests, 3);
    EXPECT_EQ(r.TotalBytes, 1100LL * 1048576);
    EXPECT_EQ(Requests(), (Strings{"<a@x>", "<b@x>", "<c@x>"}));
    EXPECT_EQ(Row("select Priority, OnHold, PPSetID from queuedata where MessageID='<a@x>'"), (Strings{"5", "0", "0"}));
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    EXPECT_FALSE(Control().WorkgroupTreeBusy);
    EXPECT_EQ(progress->shown, 1);
    EXPECT_EQ(progress->closed, 1);
    const auto patches = reports->Patches();
    ASSERT_EQ(patches.size(), 3u);
    EXPECT_EQ(patches[0].MessageRef, "<a@x>");
    // The length is given because the text holds zero bytes, which would otherwise end it early.
    // The literal is split because "\0" followed by the digits "00" would be read as a single
    // octal escape.
    EXPECT_EQ(std::string(patches[0].Flags.data(), 9), std::string("\0\0" "00001\0U", 9));

    // A second pass finds them requested already: those inserts fail quietly.
    Exec("update wgheaders set IsQueued=0");
    // The count below also shows that <d@x> does not slip in when the three before it are refused.
    EXPECT_EQ(Run1000().Requests, 0);
    EXPECT_EQ(Requests().size(), 3u);
}

// The auto-queue holds the workgroup tree beside its other owners: run
// while a navigator rebuild holds it (the rebuild turned the event loop),
// its end leaves the rebuild's hold in place.
TEST_P(AutoQueueTest, ItsEndLeavesAnotherOwnersHoldOnTheTree) {
    Candidate("<a@x>", "a", 600, 9);
    Control().WorkgroupTreeBusy.Take();
    EXPECT_EQ(Run1000().Requests, 1);
    EXPECT_TRUE(Control().WorkgroupTreeBusy);
    Control().WorkgroupTreeBusy.Give();
    EXPECT_FALSE(Control().WorkgroupTreeBusy);
}

TEST_P(AutoQueueTest, OneLargeMessageEqualScoresAndThePar2Rule) {
    Candidate("<big@x>", "huge", 5000, 1);
    EXPECT_EQ(Run1000().Requests, 1);  // the message that crosses the budget is queued
    Exec("delete from queuedata");
    Exec("delete from wgheaders");

    Candidate("<late@x>", "late", 10, 5, 0);
    Candidate("<soon@x>", "soon", 10, 5, 3);  // posted earlier: expires first
    // With equal scores the oldest comes first, so the walk is soon (3 days), par (2 days), late
    // (0 days), whatever the order of insertion.
    Candidate("<par@x>", "file.VOL007+08.PAR2 (1/3)", 10, 5, 2);
    struct Case {
        int option;
        Strings queued;
        std::string parHeld;
    };
    const Case cases[] = {
        {0, {"<late@x>", "<par@x>", "<soon@x>"}, "0"},
        {1, {"<late@x>", "<par@x>", "<soon@x>"}, "1"},
        {2, {"<late@x>", "<soon@x>"}, ""},
    };
    // With 25 MB the totals are 10, 20, 30, so the walk reaches the last message under each
    // option. Option 0 queues the volume, 1 queues it on hold, 2 leaves it out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Exec("delete from queuedata");
        EXPECT_EQ(Run1000(c.option, false, 25).Requests, static_cast<int>(c.queued.size()));
        EXPECT_EQ(Requests(), c.queued);
        const auto held = Column("select OnHold from queuedata where MessageID='<par@x>'");
        EXPECT_EQ(held.empty() ? "" : held[0], c.parHeld);
    }
    // The left-out volume's size still counts, but is not tested against the
    // budget: with 15 MB the message after it crosses it and ends the walk.
    Exec("delete from queuedata");
    // Totals are 10 for soon, 20 with the volume left out, then 30 for late, which is queued as
    // the crossing message. A test at 20 would have lost it.
    EXPECT_EQ(Run1000(2, true, 15).Requests, 2);
    EXPECT_EQ(Requests(), (Strings{"<late@x>", "<soon@x>"}));
    EXPECT_EQ(Column("select OnHold from queuedata order by MessageID"), (Strings{"1", "1"}));

    EXPECT_THROW(Run1000(0, false, 0), std::invalid_argument);
    EXPECT_THROW(Run1000(0, false, -5), std::invalid_argument);
    // A budget above 2 GiB is one (64-bit).
    Exec("delete from queuedata");
    // 4096 MB is 2^32 bytes, which cut to 32 bits would be 0 and end the walk after one message.
    EXPECT_EQ(Run1000(0, false, 4096).Requests, 3);
}

TEST_P(AutoQueueTest, AnEmptyGroupQueuesNothingAndStillWakesTheQueue) {
    Control().QueueEvent.Reset();
    const AutoQueueResult r = Run1000();
    EXPECT_EQ(r.Requests, 0);
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    EXPECT_EQ(progress->closed, 1);
}

// Stands in for a user who presses Cancel: Step returns true on the first call and false from the
// second on, and false asks the caller to stop.
struct CancellingProgress : ProgressSink {
    int steps = 0, cancelAt = 2;
    void Show(const std::string&, const std::string&, bool) override {}
    bool Step(const std::string&, const std::string&, int) override { return ++steps < cancelAt; }
    void Close() override {}
};

TEST_P(DialogsDbTest, MoveToFilesTheMessagesOfMessageRowsOnly) {
    for (const char* ref : {"<m1@x>", "<m2@x>", "<m3@x>"}) {
        test::QueueDbTest::HeaderSeed h;
        h.ref = ref;
        AddHeader(h);
    }
    Exec("insert into workgroups (WorkGroupID, Description, IsFolder) values (9, 'Keep', 1)");
    QueueRowStore store;
    auto row = [&](std::int64_t tag, const std::string& header) {
        QueueRow r;
        r.QueueRowTag = tag;
        r.Cells[qcolHeaderID] = header;
        store.Append(r);
    };
    row(1, "<m1@x>");
    row(2, "n/a");
    row(3, "<m2@x>");
    row(4, "<m3@x>");
    // Tag 3 is not selected and tag 2 has no Message-ID, which leaves rows 1 and 4.
    const auto refs = MoveToMessageRefs(store, {1, 2, 4});
    EXPECT_EQ(refs, (Strings{"<m3@x>", "<m1@x>"}));  // from the last row up, job rows left out
    EXPECT_TRUE(MoveToMessageRefs(store, {2}).empty());

    EXPECT_EQ(MoveQueuedMessages(*conn, refs, 9), MoveOutcome::Moved);
    EXPECT_EQ(Column("select MessageRef from wgheaders where FolderID=9 order by MessageRef"), (Strings{"<m1@x>", "<m3@x>"}));
    // "<Original Workgroup>" (0) files them back.
    EXPECT_EQ(MoveQueuedMessages(*conn, refs, 0), MoveOutcome::Moved);
    EXPECT_EQ(Count("wgheaders", "FolderID<>0"), 0);

    // Cancel keeps what was moved before it.
    auto cancelling = std::make_shared<CancellingProgress>();
    SetProgressSink(cancelling);
    EXPECT_EQ(MoveQueuedMessages(*conn, {"<m1@x>", "<m2@x>", "<m3@x>"}, 9), MoveOutcome::Cancelled);
    // The second Step says stop before <m2@x> is moved, so the folder holds the first message
    // alone.
    EXPECT_EQ(Column("select MessageRef from wgheaders where FolderID=9"), (Strings{"<m1@x>"}));

    // A failing move is reported, rolled back, and the progress window closes.
    SetProgressSink(progress);
    FailOn("no_move", "before update", "wgheaders");
    // The earlier moves closed this same sink too, so the check is made against the count at this
    // point.
    const int closed = progress->closed;
    EXPECT_EQ(MoveQueuedMessages(*conn, {"<m2@x>"}, 9), MoveOutcome::Failed);
    EXPECT_EQ(progress->closed, closed + 1);
    // Fatal on purpose: calling back() on an empty list in the next line would be undefined.
    ASSERT_FALSE(prompts->shown.empty());
    EXPECT_EQ(prompts->shown.back().instruction, "The messages could not be moved");
}

// Parameterised tests have no cases until their suite is instantiated. The derived fixture is a
// suite of its own, so it needs its own line and does not rerun the tests of its base.
INSTANTIATE_TEST_SUITE_P(Engines, DialogsDbTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, AutoQueueTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
