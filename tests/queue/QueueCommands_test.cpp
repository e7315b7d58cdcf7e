// The queue view's commands on jobs, on SQLite and MariaDB.
#include "queue/QueueCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "QueueDb.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "queue/QueueDetails.h"

namespace cvp {
namespace {

using test::EngineName;
using test::QueueDbTest;
using Strings = std::vector<std::string>;
using test::JobSeed;

// Joins the shared database fixture to the queue commands through one context. Tests seed rows
// first, call LoadStore when a command works on the view, then run the command. Job, Column, Count
// and One read the tables, while Cell reads the loaded rows. The two are checked apart because a
// command may change one and leave the other, as when a job leaves the view but keeps its row in
// the table.
class CommandsTest : public QueueDbTest {
protected:
    void SetUp() override {
        QueueDbTest::SetUp();
        // A fatal assertion only returns from the function it stands in, so the base SetUp can
        // fail and control still comes back here. Stopping now keeps the lines below from using a
        // connection that may not have been made.
        if (HasFatalFailure())
            return;
        UseScriptedUi();
        // The context gets plain pointers to the fixture's own connection and store, so it must
        // not outlive them.
        ctx.Gui = conn.get();
        ctx.Store = &store;
    }
    // Answers queue up and the dialogs use them in order, so each must be pushed before the
    // command that asks. A command with two dialogs needs two answers. The radio value is the id
    // of the chosen button, not its position.
    void Answer(int result, int radio = 0) { prompts->answers.push_back({result, radio, false}); }
    // The group layout of the server-cycle examples: a and b in group 1, c in group 2.
    void ServersABC() {
        // The servers already present go first, so that ids 1 to 3 are free and the groups hold
        // exactly these servers. Group 1 then reads as the server list "[1][2]" and group 2 as
        // "[3]", the strings the tests below compare with.
        Exec("delete from servers");
        AddServer(1, "a", 1);
        AddServer(2, "b", 1);
        AddServer(3, "c", 2);
    }

    QueueCommandContext ctx;
};

// A larger number is a lower priority, so LowerPriority counts up and stops at 9, while
// HigherPriority counts down and stops at 1. Level 0 is a case of its own: raising leaves it at 0
// and lowering takes it to 1.
TEST_P(CommandsTest, PrioritiesMoveWithinTheirBoundsAndSavesFollow) {
    struct Case {
        const char* name;
        bool lower;
        int start;
        const char* text;
        const char* queuePriority;
        const char* attachPriority;  // the pending save's priority afterwards
    };
    // A pending save changes only when its job's step crosses between the two ranges. From 5 to 6
    // the save gets 0, and from 5 to 4 it gets 1. From 3 to 4, or from 7 to 6, it keeps the seeded
    // 5, which therefore means "not written".
    const Case cases[] = {
        {"lower at the bound", true, 9, "Get part", "9", "5"},
        {"lower a save into normal", true, 5, "Save: pics", "6", "0"},
        {"lower a save within priority", true, 3, "Save: pics", "4", "5"},
        {"lower a save from 0", true, 0, "Save: pics", "1", "5"},
        {"higher at the bound", false, 1, "Get part", "1", "5"},
        {"higher a save into priority", false, 5, "Save: pics", "4", "1"},
        {"higher a save within normal", false, 7, "Save: pics", "6", "5"},
        {"higher from 0", false, 0, "Save: pics", "0", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied for each case, since the check on the save reads attachqueue
        // without a condition and must find only this case's row.
        Exec("delete from queue");
        Exec("delete from attachqueue");
        // The first letter of the text picks the job type, so the "Save: pics" cases become
        // attachment saves and the "Get part" cases become header jobs, whose attachqueue row must
        // stay as it was.
        const auto id = AddJob({.type = c.text[0] == 'S' ? "SAVEATTACH" : "GETHEADERS", .description = c.text,
                                .priority = c.start});
        Exec("insert into attachqueue (HeaderID, QueueID, SaveDir, Priority) values ('<s@x>', " +
             std::to_string(id) + ", '', 5)");
        LoadStore();
        WakeActions w = c.lower ? LowerPriority(ctx, {id}) : HigherPriority(ctx, {id});
        // The cache counts as dirty even in the cases at the bound, where the priority stays the
        // same.
        EXPECT_TRUE(w.CacheDirty);
        EXPECT_FALSE(w.QueueEvent);
        EXPECT_EQ(Job(id, "Priority"), c.queuePriority);
        EXPECT_EQ(Cell(id, qcolPriority), c.queuePriority);
        EXPECT_EQ(One("select Priority from attachqueue"), c.attachPriority);
    }
    // Checked once for all eight cases: every progress window that was opened has also been
    // closed, and the edit flag is down again.
    EXPECT_EQ(progress->shown, progress->closed);
    EXPECT_FALSE(Control().QueueEditInProgress);
}

// The radio ids are 199 plus the level, so 200 means level 1, 204 level 5 and 206 level 7. A
// default of 199 is thus no button at all.
TEST_P(CommandsTest, AssignPriorityPresetsTheCommonLevelAndWritesEveryJobOfAMessage) {
    const auto m1 = AddJob({.header = "<m@x>", .params = "<1.m@x>", .priority = 3});
    AddJob({.header = "<m@x>", .params = "<2.m@x>", .priority = 3});
    const auto h3 = AddJob({.type = "GETHEADERS", .priority = 3});
    const auto h7 = AddJob({.type = "GETHEADERS", .priority = 7});
    LoadStore();
    // Button 206 stands for level 7. Only m1 and h3 are selected, yet the second job of <m@x> must
    // follow, because the row stands for the whole message. The job h7 had level 7 from the start.
    Answer(kResultOK, 206);
    AssignPriorityLevel(ctx, {m1, h3});
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].defaultRadio, 202);  // "&3"
    EXPECT_EQ(prompts->shown[0].radios.size(), 9u);
    EXPECT_EQ(Column("select Priority from queue order by QueueID"), (Strings{"7", "7", "7", "7"}));
    EXPECT_EQ(Cell(m1, qcolPriority), "7");

    Exec("update queue set Priority=3 where QueueID=" + std::to_string(h3));
    Exec("update queue set Priority=8 where QueueID=" + std::to_string(h7));
    LoadStore();
    // The cancelled dialog still carries button 200, which is level 1. The last check of this test
    // would show a 1 if the command looked at the button without looking at the result.
    Answer(kResultCancel, 200);
    AssignPriorityLevel(ctx, {h3, h7});
    EXPECT_EQ(prompts->shown[1].defaultRadio, 204);  // differing: "&5 - Normal"
    // OK on an empty selection also has to leave the table alone, so the priorities stay 7, 7, 3
    // and 8 from the updates above.
    Answer(kResultOK, 200);
    AssignPriorityLevel(ctx, {});
    EXPECT_EQ(prompts->shown[2].defaultRadio, 199);  // nothing selected: none
    EXPECT_EQ(Column("select Priority from queue order by QueueID"), (Strings{"7", "7", "3", "8"}));
}

// Three jobs share the message <m@x>, one waiting, one with a worker and one with InProcess 3, and
// only the first is selected. Holding it reaches the job with the worker too, but not the one with
// InProcess 3.
TEST_P(CommandsTest, HoldAndReleaseSpareJobsBeyondAWorkerAndPostProcessingTexts) {
    const auto waiting = AddJob({.header = "<m@x>", .params = "<1.m@x>"});
    const auto active = AddJob({.header = "<m@x>", .params = "<2.m@x>", .inProcess = 1});
    const auto saving = AddJob({.header = "<m@x>", .params = "<3.m@x>", .inProcess = 3});
    const auto decoding = AddJob({.type = "GETHEADERS", .onHold = 1});
    LoadStore();
    // Puts a text of a running step in the status cell. The cell is made of a hold digit after H,
    // a number after P and the text after T, so each check below compares the hold and the text at
    // once.
    store.At(*store.FindByTag(decoding)).Cells[qcolStatus] = "H1:P999:TDecoding file...";

    ctx.Filter = {.All = true};
    WakeActions w = HoldSelected(ctx, {waiting, decoding});
    EXPECT_TRUE(w.CacheDirty);
    EXPECT_FALSE(w.QueueEvent);
    EXPECT_EQ(Job(waiting, "OnHold,InProcess,HoldReason"), "1|0|Held by user");
    EXPECT_EQ(Job(active, "OnHold,InProcess"), "1|0");  // taken back from its worker and held
    EXPECT_EQ(Job(saving, "OnHold,InProcess"), "0|3");
    EXPECT_EQ(Cell(waiting, qcolStatus), "H1:P999:THeld by user");
    EXPECT_EQ(Job(decoding, "OnHold"), "1");  // already held: skipped

    // The filter decides how the view catches up after a release. With a partial filter the
    // command returns QueueEvent and leaves QueueRecheck alone, while ReleaseAll under the full
    // filter further down sets QueueRecheck.
    ctx.Filter = {.All = false, .Active = true};
    w = ReleaseSelected(ctx, {waiting, decoding});
    EXPECT_TRUE(w.QueueEvent);
    EXPECT_FALSE(Control().QueueRecheck);
    // The table releases all four jobs, the decoding one included. Only its status cell is spared,
    // so the text of the running step is not wiped.
    EXPECT_EQ(Column("select OnHold from queue order by QueueID"), (Strings{"0", "0", "0", "0"}));
    EXPECT_EQ(Cell(waiting, qcolStatus), "H0:P999:T");
    EXPECT_EQ(Cell(decoding, qcolStatus), "H1:P999:TDecoding file...");

    ctx.Filter = {.All = true};
    w = HoldAll(ctx);
    // HoldAll holds three of the four jobs, as the one with InProcess 3 is passed over again.
    // Unlike the command for selected rows, it does replace the decoding text in the cell.
    EXPECT_EQ(Count("queue", "OnHold=1"), 3);
    EXPECT_EQ(Cell(decoding, qcolStatus), "H1:P999:THeld by user");
    w = ReleaseAll(ctx);
    EXPECT_TRUE(Control().QueueRecheck);
    EXPECT_EQ(Count("queue", "OnHold=1"), 0);
    EXPECT_EQ(Cell(decoding, qcolStatus), "H0:P999:T");
    EXPECT_FALSE(Control().QueueEditInProgress);
}

// Stop differs from Hold in what happens to a job with a worker: it is marked as held but keeps
// InProcess 1, where HoldSelected sets it back to 0.
TEST_P(CommandsTest, StopHoldsWaitingJobsAndPausesEveryThread) {
    const auto waiting = AddJob({.params = "<1@x>"});
    const auto active = AddJob({.params = "<2@x>", .inProcess = 1});
    // The event is set beforehand so that the check below proves StopQueue resets it, and does not
    // merely find it in its initial state.
    Control().ResumeEvent.Set();
    StopQueue(ctx);
    EXPECT_EQ(Job(waiting, "OnHold,InProcess"), "1|0");
    EXPECT_EQ(Job(active, "OnHold,InProcess"), "1|1");
    EXPECT_TRUE(Control().PauseAllThreads);
    EXPECT_TRUE(Control().StopRequested);
    EXPECT_FALSE(Control().ResumeEvent.IsSet());
    EXPECT_TRUE(Control().AutoSaveEvent.IsSet());
}

// Covers four kinds of row in one command: a selected job, an unselected job of the same message
// that has a worker, a selected row that is hidden, and a selected job outside any message that
// has a worker.
TEST_P(CommandsTest, DeleteSelectedRemovesMessagesWholeAndSparesHiddenRowsAndActiveJobs) {
    AddHeader({.ref = "<m@x>", .wg = 1, .ng = test::kBinOnBeta, .totalParts = 2});
    Exec("update wgheaders set IsQueued=1");
    const auto m = AddJob({.header = "<m@x>", .params = "<1.m@x>"});
    const auto mActive = AddJob({.header = "<m@x>", .params = "<2.m@x>", .inProcess = 1});
    // Job m is the only item of set 9. When it is deleted its item must go, and then the set as
    // well, since nothing is left in it.
    Exec("insert into ppsets (SetID) values (9)");
    Exec("insert into ppsetitems (SetID, QueueID) values (9, " + std::to_string(m) + ")");
    const auto hidden = AddJob({.type = "GETHEADERS"});
    const auto active = AddJob({.type = "GETGROUPS", .inProcess = 1});
    LoadStore();
    store.At(*store.FindByTag(hidden)).Hidden = true;

    bool reloaded = false;
    // The message list claims to show <m@x>, which makes the command ask a second question after
    // the delete. Its answer is what leads to the reload callback.
    ctx.ListShowsMessage = [](const std::string& ref) { return ref == "<m@x>"; };
    ctx.ReloadMessageList = [&] { reloaded = true; };
    // Button 201 in the first dialog chooses to drop the headers as well. That is why the header
    // ends with IsDeleted 1 and a PURGEARTICLE entry is written to purgedata.
    Answer(kResultOK, 201);  // discard the headers too
    Answer(kResultOK);       // reload the list
    WakeActions w = DeleteSelected(ctx, {m, hidden, active});
    EXPECT_TRUE(w.QueueEvent);
    EXPECT_EQ(Job(m, "QueueID"), "<gone>");
    EXPECT_EQ(Job(mActive, "QueueID"), "<gone>");  // a message goes whole
    EXPECT_NE(Job(hidden, "QueueID"), "<gone>");
    EXPECT_NE(Job(active, "QueueID"), "<gone>");  // with a worker: kept in the table
    EXPECT_EQ(Cell(active, qcolStatus), "<gone>");
    // The hidden row stays in the store too, still with the priority it was seeded with, although
    // its id was in the selection.
    EXPECT_EQ(Cell(hidden, qcolPriority), "5");
    EXPECT_EQ(Count("ppsetitems"), 0);
    EXPECT_EQ(Count("ppsets"), 0);
    EXPECT_EQ(Row("select IsQueued, IsDeleted from wgheaders"), (Strings{"0", "1"}));
    EXPECT_EQ(Row("select JobType, JobParams from purgedata"), (Strings{"PURGEARTICLE", "<m@x>"}));
    EXPECT_TRUE(Control().DeleteEvent.IsSet());
    EXPECT_TRUE(reloaded);
    ASSERT_EQ(prompts->shown.size(), 2u);
    EXPECT_EQ(prompts->shown[1].instruction, "Message list should be reloaded");
    ASSERT_EQ(reports->Patches().size(), 1u);
    EXPECT_EQ(reports->Patches()[0].Flags[6], '0');
    EXPECT_EQ(progress->shown, 1);
    EXPECT_EQ(progress->closed, 1);
}

// One header for each outcome: <gone@x> loses its only job, <busy@x> keeps the one of its two jobs
// that has a worker, and <asked@x> has no job but a waiting request.
TEST_P(CommandsTest, DeleteAllKeepsActiveJobsTheirHeadersQueuedAndLeavesNoOrphans) {
    for (const char* ref : {"<gone@x>", "<busy@x>", "<asked@x>"})
        AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 2});
    Exec("update wgheaders set IsQueued=1");
    // A job with InProcess 3 has no worker to wait for, so DeleteAll removes it. Only InProcess 1
    // protects a job here.
    const auto gone = AddJob({.header = "<gone@x>", .params = "<1.gone@x>", .inProcess = 3});
    AddJob({.header = "<busy@x>", .params = "<1.busy@x>"});
    const auto busy = AddJob({.header = "<busy@x>", .params = "<2.busy@x>", .inProcess = 1});
    AddRequest({.ref = "<asked@x>"});
    Exec("insert into ppsetitems (SetID, QueueID) values (4, " + std::to_string(gone) + ")");
    Exec("insert into ppsetitems (SetID, QueueID) values (4, " + std::to_string(busy) + ")");
    // This pending save has QueueID 0, so it cannot be found through the job's id. It has to go by
    // way of its HeaderID.
    Exec("insert into attachqueue (HeaderID, QueueID, SaveDir, Priority) values ('<gone@x>', 0, '', 0)");
    LoadStore();

    Answer(kResultNo);
    DeleteAll(ctx);
    // Answering No deletes nothing. Three jobs were added, and the request for <asked@x> does not
    // count because it is not in the queue table.
    EXPECT_EQ(Count("queue"), 4 - 1);
    Answer(kResultYes);
    WakeActions w = DeleteAll(ctx);
    EXPECT_TRUE(w.QueueEvent);
    EXPECT_EQ(Column("select QueueID from queue"), (Strings{std::to_string(busy)}));
    EXPECT_EQ(Column("select QueueID from ppsetitems"), (Strings{std::to_string(busy)}));
    EXPECT_EQ(Count("attachqueue"), 0);
    // A header stays queued while a job or a request for it remains. So <busy@x> and <asked@x>
    // keep IsQueued 1, and just one patch is sent to the views, for <gone@x>.
    EXPECT_EQ(Column("select MessageRef from wgheaders where IsQueued=1 order by MessageRef"),
              (Strings{"<asked@x>", "<busy@x>"}));
    ASSERT_EQ(reports->Patches().size(), 1u);
    EXPECT_EQ(reports->Patches()[0].MessageRef, "<gone@x>");
}

// A job in the server cycle has a group number and a list, while a job bound to one server has
// group 0 and no list, shown here as "~". NextServerID is 3 for the group with the single server
// 3, and 0 for the group with two servers.
TEST_P(CommandsTest, RestartAndSkipMoveJobsThroughTheGroupsOfServersABC) {
    ServersABC();
    const auto cycling = AddJob({.header = "<c@x>", .params = "<1.c@x>", .serverID = 3, .serverPriority = 2,
                                 .nextServerID = 3, .serverList = "[3]"});
    const auto bound = AddJob({.header = "<b@x>", .params = "<1.b@x>", .serverID = 2});
    const auto headers = AddJob({.type = "GETHEADERS", .serverID = 2});
    const auto active = AddJob({.header = "<c@x>", .params = "<2.c@x>", .inProcess = 1, .serverID = 3,
                                .serverPriority = 2, .nextServerID = 3, .serverList = "[3]"});
    LoadStore();
    const std::string cols = "ServerPriority,ServerList,NextServerID,ServerID,InProcess";

    // Cancel must leave even the cycling job where it is, in group 2 with the list "[3]".
    Answer(kResultCancel);
    RestartServerCycle(ctx, {cycling, bound, headers});
    EXPECT_EQ(Job(cycling, cols), "2|[3]|3|3|0");

    // No restarts just the jobs that are already in the cycle. Yes, used further down, also brings
    // the bound part job into it, at group 1.
    Answer(kResultNo);
    // Cleared first, so that finding it set below shows that this command woke the scheduler.
    Control().CacheDirty = false;
    RestartServerCycle(ctx, {cycling, bound, headers});
    // The job goes from group 2 back to group 1 with the list "[1][2]". Its ServerID column keeps
    // the old 3, so the group and the list tell where the job is to run, not that column.
    EXPECT_EQ(Job(cycling, cols), "1|[1][2]|0|3|0");
    // With a worker: moved too, and still its worker's until the scheduler,
    // woken at once, takes it back.
    EXPECT_EQ(Job(active, cols), "1|[1][2]|0|3|1");
    EXPECT_TRUE(Control().CacheDirty);
    EXPECT_EQ(Job(bound, cols), "0|~|0|2|0");
    EXPECT_EQ(Job(headers, cols), "0|~|0|2|0");

    Answer(kResultYes);
    RestartServerCycle(ctx, {bound, headers});
    EXPECT_EQ(Job(bound, cols), "1|[1][2]|0|2|0");
    EXPECT_EQ(Job(headers, cols), "0|~|0|2|0");  // header jobs stay bound whatever the answer

    // From group 1 the job moves on to group 2, whose only server is 3. The job with the worker is
    // not selected but moves as well, because it belongs to the same message <c@x>.
    SkipServer(ctx, {cycling, headers});
    EXPECT_EQ(Job(cycling, cols), "2|[3]|3|3|0");
    EXPECT_EQ(Job(active, cols), "2|[3]|3|3|1");
    EXPECT_EQ(Job(headers, cols), "0|~|0|2|0");
    SkipServer(ctx, {cycling});  // the last group: nothing to skip to
    EXPECT_EQ(Job(cycling, cols), "2|[3]|3|3|0");
    EXPECT_EQ(Job(cycling, "Retries"), "0");
}

// Skip tells, once per command, of the selected rows it could not move and
// why; a row it moves, one whose job a connection holds among them, adds
// nothing to the notice.
TEST_P(CommandsTest, SkipSaysWhichJobsItCouldNotMoveAndWhy) {
    ServersABC();
    const auto held = AddJob({.header = "<h@x>",
                              .params = "<1.h@x>",
                              .inProcess = 1,
                              .serverID = 1,
                              .serverPriority = 1,
                              .serverList = "[1][2]"});
    const auto bound = AddJob({.header = "<b@x>", .params = "<1.b@x>", .serverID = 2});
    const auto last = AddJob({.header = "<l@x>",
                              .params = "<1.l@x>",
                              .serverID = 3,
                              .serverPriority = 2,
                              .nextServerID = 3,
                              .serverList = "[3]"});
    const auto saving = AddJob({.header = "<s@x>",
                                .params = "<1.s@x>",
                                .inProcess = 3,
                                .serverID = 1,
                                .serverPriority = 1,
                                .serverList = "[1][2]"});
    LoadStore();
    const std::string cols = "ServerPriority,ServerList,NextServerID,InProcess";
    // The cases run in this order on the same four jobs, with no new seeding in between. The first
    // case moves the held job to group 2, and that is why the last case counts two jobs in the
    // last group. A case added or moved can change the results of those after it.
    const struct {
        const char* name;
        std::vector<std::int64_t> rows;
        const char* told;  // "" when nothing is
        std::int64_t job;  // its place afterwards
        const char* place;
    } cases[] = {
        {"a job its connection holds moves on, still its connection's", {held}, "", held, "2|[3]|3|1"},
        {"bound to one server", {bound}, "1 job is bound to one server, outside the server cycle.", bound, "0|~|0|0"},
        {"in the last group", {last}, "1 job is already in the last server group.", last, "2|[3]|3|0"},
        {"waiting to be saved", {saving}, "1 job is downloaded and waiting to be saved.", saving, "1|[1][2]|0|3"},
        {"all at once, the held job now in the last group too",
         {held, bound, last, saving},
         "1 job is bound to one server, outside the server cycle.\r\r2 jobs are already in the last server "
         "group.\r\r1 job is downloaded and waiting to be saved.",
         held,
         "2|[3]|3|1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case so that the count below covers this command's dialogs alone.
        prompts->shown.clear();
        SkipServer(ctx, c.rows);
        EXPECT_EQ(Job(c.job, cols), c.place);
        if (*c.told == '\0') {
            EXPECT_TRUE(prompts->shown.empty());
            continue;
        }
        // A plain failure and a continue let the other cases run, where a fatal assertion would
        // end the test. They also keep the checks below from reading a dialog that was never
        // shown.
        if (prompts->shown.size() != 1u) {
            ADD_FAILURE() << prompts->shown.size() << " dialogs shown";
            continue;
        }
        EXPECT_EQ(prompts->shown[0].instruction, "Some of the selected jobs were not moved");
        EXPECT_EQ(prompts->shown[0].content, c.told);
        EXPECT_EQ(prompts->shown[0].icon, TaskIcon::Information);
    }
}

TEST_P(CommandsTest, RetryResetsErrorsRestartsCyclesAndGivesPartsAnotherChance) {
    ServersABC();
    // A cycling message of 10 parts: 8 retrieved, 2 unavailable, one job in error.
    AddHeader({.ref = "<c@x>", .wg = 1, .ng = test::kBinOnBeta, .totalParts = 10});
    // Parts 1 to 8 get GotPart 1, and parts 9 and 10 get GotPart 2. Retry has to clear each 2,
    // after which the message counts as complete again, as all 10 announced parts have a row.
    for (int n = 1; n <= 10; ++n)
        AddPart(1, "<c@x>", n, n <= 8 ? 1 : 2);
    const auto cycling = AddJob({.header = "<c@x>", .params = "<9.c@x>", .error = 1, .serverID = 3,
                                 .serverPriority = 2, .nextServerID = 0, .serverList = ""});
    const auto active = AddJob({.header = "<c@x>", .params = "<10.c@x>", .inProcess = 1, .serverID = 3,
                                .serverPriority = 2});
    // A bound message with 9 part rows of 10 announced stays incomplete.
    AddHeader({.ref = "<b@x>", .wg = 1, .ng = test::kBinOnBeta, .totalParts = 10});
    // Just nine rows are added for ten announced parts, so clearing part 9 is not enough and
    // Complete must stay 0.
    for (int n = 1; n <= 9; ++n)
        AddPart(1, "<b@x>", n, n == 9 ? 2 : 1);
    const auto bound = AddJob({.header = "<b@x>", .params = "<9.b@x>", .error = 1, .serverID = 2});
    // Header jobs: "ALL" continues after the subscription's last header.
    Subscribe(1, test::kOtherOnDelta, 0, "123456");
    // A second subscription to the same newsgroup, in another workgroup. The job below must pick
    // up 123456 and not 999, which shows that the lookup goes by workgroup as well as by
    // newsgroup.
    Subscribe(2, test::kOtherOnDelta, 0, "999");
    const auto all = AddJob({.type = "GETHEADERS", .params = "ALL", .error = 1, .newsgroupID = test::kOtherOnDelta});
    // Workgroup 2 has no subscription to this newsgroup, so there is no last header to continue
    // from and the parameter stays "ALL".
    const auto never = AddJob({.type = "GETHEADERS", .params = "ALL", .error = 1, .workgroupID = 2,
                               .newsgroupID = test::kBinOnBeta});
    const auto last = AddJob({.type = "GETHEADERS", .params = "LAST500", .error = 1, .onHold = 1});
    const auto vanished = AddJob({.type = "GETGROUPS"});
    LoadStore();
    // Deleted from the table after the store was loaded, so the view still lists a job that no
    // longer exists. Retry must drop that row from the view and still handle the others.
    Exec("delete from queue where QueueID=" + std::to_string(vanished));
    store.At(*store.FindByTag(cycling)).Cells[qcolStatus] = "H0:P999:T(Double-click to view errors)";
    // Two texts that Retry must tidy: the hint about viewing errors goes altogether, and a text
    // with a semicolon is cut there, so "step one;step two" becomes "step one".
    store.At(*store.FindByTag(bound)).Cells[qcolStatus] = "H0:P999:Tstep one;step two";

    ctx.Filter = {.All = false, .Errors = true};
    WakeActions w = RetryJobs(ctx, {cycling, bound, all, never, last, vanished});
    EXPECT_TRUE(w.QueueEvent);
    const std::string cols = "Error,ErrCondition,Retries,InProcess,ServerPriority,ServerList,NextServerID";
    EXPECT_EQ(Job(cycling, cols), "0|~|0|0|1|[1][2]|0");
    // With a worker: back at the first group, and still its worker's until
    // the scheduler takes it back.
    EXPECT_EQ(Job(active, cols), "0|~|0|1|1|[1][2]|0");
    EXPECT_EQ(Job(bound, cols), "0|~|0|0|0|~|0");
    EXPECT_EQ(Job(all, "JobParams,Error"), "123456|0");
    EXPECT_EQ(Job(never, "JobParams,Error"), "ALL|0");  // no header fetched yet
    EXPECT_EQ(Job(last, "JobParams,Error,OnHold"), "LAST500|0|1");
    EXPECT_EQ(Count(PartsTableName(1), "GotPart=2"), 0);
    EXPECT_EQ(Column("select Complete from wgheaders order by MessageRef"), (Strings{"0", "1"}));  // <b@x>, <c@x>
    EXPECT_EQ(Cell(cycling, qcolStatus), "H0:P999:T");
    EXPECT_EQ(Cell(cycling, qcolErrors), "0");
    EXPECT_EQ(Cell(cycling, qcolServer), "Priority Group 1");
    EXPECT_EQ(Cell(bound, qcolStatus), "H0:P999:Tstep one");
    EXPECT_EQ(Cell(bound, qcolServer), "old");
    EXPECT_EQ(Cell(last, qcolStatus), "H1:P999:T");
    EXPECT_EQ(Cell(vanished, qcolStatus), "<gone>");
    EXPECT_FALSE(Control().QueueRecheck);  // the view shows errors only: rebuild it
    // All five jobs that were in error are in the selection, so none is left. The query after this
    // confirms the flag against the table itself.
    EXPECT_FALSE(Control().QueueHasErrors);
    EXPECT_TRUE(CheckQueueErrors(*conn) == false);
}

TEST_P(CommandsTest, DownloadNextMovesJobsBeforeTheEarliestAndRaisesLowPriorities) {
    const auto low = AddJob({.params = "<1@x>", .priority = 8, .expires = 45010});
    const auto high = AddJob({.params = "<2@x>", .priority = 2, .expires = 45020});
    AddJob({.params = "<3@x>", .error = 1, .expires = 44000});  // errors do not count
    LoadStore();
    // The earliest job not in error expires at 45010, so both selected jobs get 45009, one day
    // before it. Counting the job in error at 44000 would have given 43999. Priority 8 is raised
    // to 5, while 2 is already higher and stays.
    WakeActions w = DownloadNext(ctx, {low, high});
    EXPECT_TRUE(w.CacheDirty);
    EXPECT_EQ(Job(low, "Priority"), "5");
    EXPECT_EQ(Job(high, "Priority"), "2");
    EXPECT_NEAR(DateOf("select Expires from queue where QueueID=" + std::to_string(high)), 45009, 1e-6);
    EXPECT_EQ(Cell(low, qcolPriority), "5");
    EXPECT_EQ(Cell(low, qcolExpires), QueueExpiresText(45009));

    // Every job in error: the day before the origin.
    Exec("update queue set Error=1");
    DownloadNext(ctx, {low});
    EXPECT_NEAR(DateOf("select Expires from queue where QueueID=" + std::to_string(low)), -1, 1e-6);
}

TEST_P(CommandsTest, DownloadToAndFromChangeOnlyWhatTheyMayChange) {
    ServersABC();
    const auto part = AddJob({.header = "<m@x>", .params = "<1.m@x>", .serverID = 1, .serverPriority = 1,
                              .nextServerID = 0, .serverList = "[1][2]"});
    const auto post = AddJob({.type = "SENDMESSAGE", .articleIndex = "42"});
    LoadStore();
    // The three forms of the folder differ: a path is stored and shown, an empty string shows as
    // the default folder for the file type, and no value at all still reports a dirty cache.
    DownloadTo(ctx, {part, post}, std::string("/srv/films"));
    EXPECT_EQ(Column("select SaveDir from queue order by QueueID"), (Strings{"/srv/films", "/srv/films"}));
    EXPECT_EQ(Cell(part, qcolAutoSave), "/srv/films");
    DownloadTo(ctx, {part}, std::string());
    EXPECT_EQ(Cell(part, qcolAutoSave), "<Default folder for Filetype>");
    EXPECT_TRUE(DownloadTo(ctx, {part}, std::nullopt).CacheDirty);

    // Download From binds the part to server 3, so its group, list and next server are all
    // emptied. Otherwise the job would still look like one in the server cycle.
    WakeActions w = DownloadFrom(ctx, {part, post}, 3, "c");
    EXPECT_TRUE(w.CacheDirty);
    EXPECT_EQ(Job(part, "ServerID,ArticleIndex,RetryServerID,ServerPriority,ServerList,NextServerID"), "3|0|0|0|~|0");
    EXPECT_EQ(Cell(part, qcolServer), "c");
    EXPECT_EQ(Job(post, "ServerID,ArticleIndex"), "1|42");  // a post keeps its outbox id
    EXPECT_EQ(Cell(post, qcolServer), "old");
}

// A job that the scheduler held because its server had used up its
// allowance ("Server limit reached"), moved by a command to other servers:
// the hold's reason no longer holds, and nothing else would release it (the
// release on a raised allowance finds jobs by the servers they list). The
// move releases it; a hold of the user's stays. Moved into a group whose
// every server is over its allowance too, the job stays held (no connection
// may take it), listing those servers, whose raised or reset allowance
// releases it; a job bound to one such server is released, as nothing else
// would release it.
TEST_P(CommandsTest, MovingAJobOffItsLimitedServerReleasesTheLimitsHold) {
    ServersABC();
    using Command = std::function<void(const std::vector<std::int64_t>& ids)>;
    // The commands have different signatures, so each is wrapped to take just the ids. The table
    // below holds references to these wrappers, which must therefore live as long as it does.
    const Command skip = [&](const auto& ids) { SkipServer(ctx, ids); };
    const Command skipDetails = [&](const auto& ids) { SkipDetailServer(*conn, ids, Control()); };
    const Command restart = [&](const auto& ids) {
        Answer(kResultNo);
        RestartServerCycle(ctx, ids);
    };
    const Command restartDetails = [&](const auto& ids) { RestartDetailCycle(*conn, ids, Control()); };
    const Command retry = [&](const auto& ids) { RetryJobs(ctx, ids); };
    const Command retryDetails = [&](const auto& ids) { RetryDetailJobs(*conn, ids, Control()); };
    const Command downloadFrom = [&](const auto& ids) {
        EXPECT_TRUE(DownloadFrom(ctx, ids, 3, "c").QueueEvent) << "the view shows it";
    };
    const struct {
        const char* name;
        std::int64_t group;  // where the job starts: 1 ([1][2]) or 2 ([3])
        const Command& command;
        const char* over;  // the servers over their allowance
        bool released;
    } cases[] = {
        {"Skip Current Server/Group", 1, skip, "", true},
        {"Skip in the job details", 1, skipDetails, "", true},
        {"Restart Server Cycle", 2, restart, "", true},
        {"Retry", 2, retry, "", true},
        {"Download From", 1, downloadFrom, "", true},
        {"Retry onto a group of which one server is over", 2, retry, "1", true},
        {"Retry onto a group whose servers are all over", 2, retry, "1,2", false},
        {"Retry in the job details, all over", 2, retryDetails, "1,2", false},
        {"Restart Server Cycle, all over", 2, restart, "1,2", false},
        {"Restart in the job details, all over", 2, restartDetails, "1,2", false},
        {"Skip onto a server over", 1, skip, "3", false},
        {"Skip in the job details onto a server over", 1, skipDetails, "3", false},
        {"Download From a server over", 1, downloadFrom, "3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty queue and with all allowances unused, so a server put
        // over its allowance in one case does not affect the next.
        Exec("delete from queue");
        // Over: 2 MB of a 10 MB allowance left; within: none used.
        Exec("update servers set LimitEnabled=1, DLLimit=10, BytesPerLimit=0");
        if (*c.over)
            Exec(std::string("update servers set BytesPerLimit=8388608 where ServerID in (") + c.over + ")");
        const JobSeed place = c.group == 1
                                  ? JobSeed{.serverID = 1, .serverPriority = 1, .serverList = "[1][2]"}
                                  : JobSeed{.serverID = 3, .serverPriority = 2, .nextServerID = 3, .serverList = "[3]"};
        std::map<std::string, std::int64_t> ids;
        // Two jobs that differ only in why they are held. The first letter of the reason makes the
        // references distinct, "<S@x>" and "<H@x>", and substr(1) drops the bracket so that the
        // part becomes "<1.S@x>".
        for (const char* reason : {"Server limit reached", "Held by user"}) {
            JobSeed j = place;
            j.header = std::string("<") + reason[0] + "@x>";
            j.params = "<1." + j.header.substr(1);
            j.onHold = 1;
            ids[reason] = AddJob(j);
            Exec(std::string("update queue set HoldReason='") + reason +
                 "' where QueueID=" + std::to_string(ids[reason]));
        }
        LoadStore();
        c.command({ids["Server limit reached"], ids["Held by user"]});
        // Compares with the starting place and not with a fixed target, because the commands lead
        // to different places. Without it, a command that did nothing would pass the cases where
        // the hold is meant to stay.
        EXPECT_NE(Job(ids["Server limit reached"], "ServerPriority,ServerList,ServerID"),
                  place.serverPriority == 1 ? "1|[1][2]|1" : "2|[3]|3")
            << "moved";
        EXPECT_EQ(Job(ids["Server limit reached"], "OnHold,HoldReason"), c.released ? "0|~" : "1|Server limit reached");
        EXPECT_EQ(Job(ids["Held by user"], "OnHold,HoldReason"), "1|Held by user");
    }
}

// Retry and Restart Server Cycle on a job that a connection holds, waiting
// to try it again on the first server of its first group: the job stays in
// that group, and the scheduler is asked to take it from the connection all
// the same, so that the "try again now" comes at once, with a new count of
// retries, as it does for a job moved to another group. Jobs without a
// connection, and jobs a command leaves alone, are not asked for.
TEST_P(CommandsTest, RetryAndRestartTakeAJobFromItsConnectionAlsoInItsOwnGroup) {
    ServersABC();
    using Command = std::function<void(std::int64_t row)>;
    const struct {
        const char* name;
        JobSeed seed;
        Command command;
        bool asked;
    } cases[] = {
        {"Retry",
         {.inProcess = 1, .serverID = 1, .serverPriority = 1, .serverList = "[1][2]"},
         [&](std::int64_t row) { RetryJobs(ctx, {row}); },
         true},
        {"Retry in the job details",
         {.inProcess = 1, .serverID = 1, .serverPriority = 1, .serverList = "[1][2]"},
         [&](std::int64_t row) { RetryDetailJobs(*conn, {row}, Control()); },
         true},
        {"Restart Server Cycle",
         {.inProcess = 1, .serverID = 1, .serverPriority = 1, .serverList = "[1][2]"},
         [&](std::int64_t row) {
             Answer(kResultNo);
             RestartServerCycle(ctx, {row});
         },
         true},
        {"Restart in the job details",
         {.inProcess = 1, .serverID = 1, .serverPriority = 1, .serverList = "[1][2]"},
         [&](std::int64_t row) { RestartDetailCycle(*conn, {row}, Control()); },
         true},
        {"Retry on a job bound to its server",
         {.inProcess = 1, .serverID = 2},
         [&](std::int64_t row) { RetryJobs(ctx, {row}); },
         true},
        {"Restart, answered No, on a job bound to its server",
         {.inProcess = 1, .serverID = 2},
         [&](std::int64_t row) {
             Answer(kResultNo);
             RestartServerCycle(ctx, {row});
         },
         false},
        {"Retry on a waiting job",
         {.serverID = 1, .serverPriority = 1, .serverList = "[1][2]"},
         [&](std::int64_t row) { RetryJobs(ctx, {row}); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from queue");
        // Reading the requests also empties the list. This call drops what is left from before, so
        // the one below returns just what the command of this case asked for.
        Control().TakeBackRequests();
        JobSeed seed = c.seed;
        seed.header = "<r@x>";
        const auto id = AddJob(seed);
        LoadStore();
        // Cleared after the seeding, so that the check below can only be met by the command. It is
        // expected even in the cases where no job is to be taken back.
        Control().CacheDirty = false;
        c.command(id);
        EXPECT_EQ(Control().TakeBackRequests(), c.asked ? std::vector<int>{static_cast<int>(id)} : std::vector<int>{});
        EXPECT_TRUE(Control().CacheDirty) << "the scheduler is woken to look";
        // No command touches InProcess itself. It only files the request, and the job stays with
        // its connection until the scheduler acts on it.
        EXPECT_EQ(Job(id, "InProcess"), c.asked ? "1" : std::to_string(seed.inProcess)) << "still its connection's";
    }
}

TEST_P(CommandsTest, AFailingCommandRollsBackClearsItsFlagsAndReportsOnce) {
    const auto first = AddJob({.type = "GETHEADERS"});
    const auto second = AddJob({.type = "GETHEADERS"});
    LoadStore();
    // The database refuses the update of the second job, by which time the first has been written.
    // Both priorities still being 5, and not 6 and 5, proves that the two updates are undone
    // together.
    FailOn("fail_second", "before update", "queue", "old.QueueID = " + std::to_string(second));
    LowerPriority(ctx, {first, second});
    EXPECT_EQ(Column("select Priority from queue order by QueueID"), (Strings{"5", "5"}));
    // The view must not run ahead of the table, so the cell of the first job also keeps its old
    // priority after the rollback.
    EXPECT_EQ(Cell(first, qcolPriority), "5");
    EXPECT_FALSE(Control().QueueEditInProgress);
    EXPECT_EQ(progress->shown, 1);
    EXPECT_EQ(progress->closed, 1);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].icon, TaskIcon::Error);
}

// Download From: a row that fails for any reason but a duplicate ends the
// command with nothing of it saved (it never goes on row by row).
TEST_P(CommandsTest, DownloadFromIsUndoneWholeWhenARowFails) {
    ServersABC();
    const auto first = AddJob({.header = "<m@x>", .params = "<1.m@x>", .serverID = 1});
    const auto second = AddJob({.header = "<n@x>", .params = "<1.n@x>", .serverID = 1});
    LoadStore();
    FailOn("fail_second", "before update", "queue", "old.QueueID = " + std::to_string(second));
    DownloadFrom(ctx, {first, second}, 3, "c");
    EXPECT_EQ(Column("select ServerID from queue order by QueueID"), (Strings{"1", "1"}));
    // The server shown for the first job must not become "c" either, as its move was undone along
    // with the failed one.
    EXPECT_NE(Cell(first, qcolServer), "c");
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].icon, TaskIcon::Error);
    EXPECT_FALSE(Control().QueueEditInProgress);
}

TEST_P(CommandsTest, ThePopupEnablesFinalizeOnlyForMessageRows) {
    const auto m = AddJob({.header = "<m@x>"});
    const auto j = AddJob({.type = "GETHEADERS"});
    LoadStore();
    // With no row selected, the commands that need a job are off. The same call with an id looks
    // the row up in the store, so the jobs must be loaded first.
    QueuePopupState none = QueuePopup(store, std::nullopt);
    EXPECT_FALSE(none.DownloadNow);
    EXPECT_FALSE(none.Finalize);
    QueuePopupState job = QueuePopup(store, j);
    EXPECT_TRUE(job.DownloadNow && job.DeleteJob && job.RetryJob);
    EXPECT_FALSE(job.Finalize);
    EXPECT_TRUE(QueuePopup(store, m).Finalize);
}

// Runs every test above once for each engine, with the engine's name in the test's name. A test
// must therefore use only SQL that both engines accept.
INSTANTIATE_TEST_SUITE_P(Engines, CommandsTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
