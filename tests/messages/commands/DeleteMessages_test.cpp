// Deleting rows of the message list: the row table, the questions, Cancel,
// reselection, counters, requests and header rows, on SQLite and MariaDB.
#include "messages/commands/DeleteMessages.h"

#include <gtest/gtest.h>

#include <fstream>

#include "RowCommandTest.h"
#include "engine/DirectDelete.h"
#include "messages/RowSurgery.h"

namespace cvp {
namespace {

using test::EngineName;
using test::FixtureRow;
using test::Strings;

// An empty subclass gives the suite its own name and engine parameter. In the shapes compared
// below, each leading dot is one level, "#" with a subject is a container, and a trailing "<"
// marks the focus.
class DeleteTest : public test::RowCommandTest {};

// Each row of the table builds a small list, deletes its selection and compares the tree left with
// the requests written. Whether a selected row with replies turns into a container, hands its
// replies up or takes them along depends on its level, on being expanded and on what else is
// selected.
TEST_P(DeleteTest, RowTable) {
    // Flags: available, complete; "110100000" read; "110200000" kept.
    struct Case {
        const char* name;
        std::vector<FixtureRow> rows;
        // Switches the filter on for the case with a hidden reply. There <h> isn't in view and so
        // is spared; the root stays to hold it, and <x> is the only request.
        bool filteredVisibility;
        Strings shape;   // after; "<" the focused row
        // One entry per message sent to the trash. Containers have no header row, so a container
        // that disappears adds nothing here.
        Strings purged;  // requests written
    } cases[] = {
        {"flat row: removed, the row below takes its place",
         {{.ref = "<a>"}, {.ref = "<b>", .selected = true}, {.ref = "<c>"}},
         false,
         {"<a>", "<c><"},
         {"PURGEHEADER <b> 0"}},
        {"expanded root alone: container with its replies",
         {{.ref = "<r>", .subject = "root", .selected = true}, {.ref = "<x>", .parent = 0}, {.ref = "<y>", .parent = 0}},
         false,
         {"#root<", ".<x>", ".<y>"},
         {"PURGEHEADER <r> 0"}},
        {"expanded root with another row: container too",
         {{.ref = "<r>", .subject = "root", .selected = true}, {.ref = "<x>", .parent = 0}, {.ref = "<z>", .selected = true}},
         false,
         {"#root<", ".<x>"},
         {"PURGEHEADER <r> 0", "PURGEHEADER <z> 0"}},
        {"deeper row with replies among several: removed, replies move up after its place",
         {{.ref = "<r>"}, {.ref = "<m>", .parent = 0, .selected = true}, {.ref = "<m1>", .parent = 1},
          {.ref = "<m2>", .parent = 1}, {.ref = "<n>", .parent = 0}, {.ref = "<z>", .selected = true}},
         false,
         {"<r>", ".<m1><", ".<m2>", ".<n>"},
         {"PURGEHEADER <m> 0", "PURGEHEADER <z> 0"}},
        {"deeper row with replies alone: container",
         {{.ref = "<r>"}, {.ref = "<m>", .subject = "mid", .parent = 0, .selected = true}, {.ref = "<m1>", .parent = 1}},
         false,
         {"<r><", ".#mid", "..<m1>"},  // the row after the anchor has no Message-ID: the focus stays
         {"PURGEHEADER <m> 0"}},
        {"collapsed thread: every row goes",
         {{.ref = "<r>", .expanded = false, .selected = true}, {.ref = "<x>", .parent = 0}, {.ref = "<y>", .parent = 1},
          {.ref = "<z>"}},
         false,
         {"<z><"},
         {"PURGEHEADER <r> 0", "PURGEHEADER <x> 0", "PURGEHEADER <y> 0"}},
        {"collapsed thread with a hidden reply: it and the root stay",
         {{.ref = "<r>", .expanded = false, .selected = true}, {.ref = "<x>", .parent = 0},
          {.ref = "<h>", .parent = 0, .hidden = true}, {.ref = "<z>"}},
         true,
         {"<r><", ".<h>", "<z>"},  // nothing above: the first row in view
         {"PURGEHEADER <x> 0"}},
        {"collapsed thread with a kept reply: it and the root stay",
         {{.ref = "<r>", .expanded = false, .selected = true}, {.ref = "<k>", .flags = "110200000", .parent = 0},
          {.ref = "<x>", .parent = 0}},
         false,
         {"<r><", ".<k>"},
         {"PURGEHEADER <x> 0"}},
        {"collapsed thread holding a container: the container goes without a request",
         {{.ref = "<r>", .expanded = false, .selected = true}, {.ref = "", .subject = "gap", .dummy = true, .parent = 0},
          {.ref = "<x>", .parent = 1}},
         false,
         {},
         {"PURGEHEADER <r> 0", "PURGEHEADER <x> 0"}},
        {"the only reply of a container: the container is pruned",
         {{.ref = "<a>"}, {.ref = "", .subject = "gap", .dummy = true}, {.ref = "<x>", .parent = 1, .selected = true}},
         false,
         {"<a><"},
         {"PURGEHEADER <x> 0"}},
        {"expanded container alone: nothing",
         {{.ref = "", .subject = "gap", .dummy = true, .selected = true}, {.ref = "<x>", .parent = 0}},
         false,
         {"#gap<", ".<x>"},
         {}},
        {"article group alone, expanded: its members go, then the group",
         {{.ref = "<~g>", .subject = "group", .dummy = true, .selected = true}, {.ref = "<g1>", .parent = 0},
          {.ref = "<g2>", .parent = 0}, {.ref = "<z>"}},
         false,
         {"<z><"},
         {"PURGEHEADER <g1> 0", "PURGEHEADER <g2> 0"}},
        {"retrieved row: PURGEARTICLE",
         {{.ref = "<a>", .flags = "111100000", .selected = true}},
         false,
         {},
         {"PURGEARTICLE <a> 0"}},
        {"kept row alone: nothing",
         {{.ref = "<k>", .flags = "110200000", .selected = true}, {.ref = "<b>"}},
         false,
         {"<k><", "<b>"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse references such as <r> and <x>, so the headers and requests of the
        // previous case must go before Build inserts new ones.
        for (const char* t : {"wgheaders", "purgedata"})
            Exec(std::string("delete from ") + t);
        Build(c.rows);
        // Set after Build has given the rows their hidden marks, and set in both directions so
        // that the previous case's value doesn't carry over.
        list->SetFilteredVisibility(c.filteredVisibility);
        // Reset after Build, so the count at the end comes from the command alone.
        viewer.updateButtons = 0;
        CommandEnv env = Env();
        DeleteSelectedMessages(env);
        EXPECT_EQ(Shape(), c.shape);
        EXPECT_EQ(Purges(), c.purged);
        // A trashed message keeps its header row with IsDeleted=1 and HowDeleted 'M'. There must
        // be as many of these as requests, which ties the two tables together.
        const auto deleted = Column("select MessageRef from wgheaders where IsDeleted=1 and HowDeleted='M' order by MessageRef");
        EXPECT_EQ(deleted.size(), c.purged.size());
        // The controller's own message count is compared with a fresh count of the rows, so a
        // deletion that missed an update shows here.
        EXPECT_EQ(list->MessageCount, list->Rows().CountMessages().Messages);
        EXPECT_EQ(host.status, list->CountText());
        // Both running marks must be down again even in the cases that delete nothing; otherwise
        // the list would stay marked as busy.
        EXPECT_FALSE(list->DeleteRunning);
        EXPECT_FALSE(Control().MessageListUpdating.load());
        // None of these rows is queued, partial or holding unsaved attachments, so no question may
        // appear.
        EXPECT_TRUE(prompter->shown.empty());
        EXPECT_GE(viewer.updateButtons, 1);
    }
}

// The walk runs from the last row up, so the questions come in the order partial, queued, unsaved.
// A No at any of them ends the command with nothing deleted, including rows already agreed to.
// <u1> and <u2> share one question.
TEST_P(DeleteTest, QuestionsAreAskedOnceAndAnythingButYesDeletesNothing) {
    // unsaved attachments: retrieved, attachment, not saved; partial:
    // retrieved, attachment, not complete.
    const std::vector<FixtureRow> rows = {
        {.ref = "<u1>", .flags = "111010000", .selected = true}, {.ref = "<u2>", .flags = "111010000", .selected = true},
        {.ref = "<k>", .flags = "110200000", .selected = true},  {.ref = "<q>", .flags = "110000100", .selected = true},
        {.ref = "<p>", .flags = "101011000", .selected = true},
    };
    // Written in row order from the top, while the questions arrive from the bottom; that is why
    // the cases below index it 2, 1, 0.
    const Strings all = {"Delete messages with unsaved attachments?", "Delete messages queued for download?",
                         "Delete partially downloaded messages?"};
    struct Case {
        // One answer per question, used in order. A list that ends with No also shows that nothing
        // further is asked.
        std::vector<int> answers;
        Strings asked;
        bool deleted;
    } cases[] = {
        {{kResultNo}, {"Delete partially downloaded messages?"}, false},
        {{kResultYes, kResultNo}, {all[2], all[1]}, false},
        {{kResultYes, kResultYes, kResultNo}, {all[2], all[1], all[0]}, false},
        {{kResultYes, kResultYes, kResultYes}, {all[2], all[1], all[0]}, true},
    };
    for (const auto& c : cases) {
        Exec("delete from wgheaders");
        Exec("delete from purgedata");
        // The prompter lives through all cases, so its record is cleared for each one.
        prompter->shown.clear();
        Build(rows);
        // The answers must be in place before the command runs, because it asks while it collects
        // the rows.
        Answer(c.answers);
        CommandEnv env = Env();
        DeleteSelectedMessages(env);
        EXPECT_EQ(Instructions(), c.asked);
        if (c.deleted) {
            // After the queued question the kept row above it is collected, yet stays.
            EXPECT_EQ(Shape(), (Strings{"<k><"}));
            // The requests are listed by Message-ID. The three retrieved rows get PURGEARTICLE,
            // and <q>, which was just queued, gets PURGEHEADER.
            EXPECT_EQ(Purges(), (Strings{"PURGEARTICLE <p> 0", "PURGEHEADER <q> 0", "PURGEARTICLE <u1> 0",
                                         "PURGEARTICLE <u2> 0"}));
        } else {
            // All five rows are still there, so the Yes answers given before the No had no effect
            // on the list.
            EXPECT_EQ(Shape().size(), 5u);
            EXPECT_TRUE(Purges().empty());
            EXPECT_FALSE(list->DeleteRunning);
        }
    }
}

TEST_P(DeleteTest, QueuedRowLosesItsJobs) {
    // The seventh flag marks the row as queued, which brings up the question answered below.
    Build({{.ref = "<q>", .flags = "110000100", .selected = true}});
    // The job belongs to the message through HeaderID, and it has to go along with the message.
    Exec("insert into queue (JobType, Description, HeaderID, JobParams, Priority) values ('GETARTICLE', 'd', '<q>', '<q>', 5)");
    Answer({kResultYes});
    CommandEnv env = Env();
    DeleteSelectedMessages(env);
    EXPECT_EQ(Count("queue"), 0);
    // SetUp cleared this event, so finding it set shows that the command announced the changed
    // queue.
    EXPECT_TRUE(Control().QueueEvent.IsSet());
    EXPECT_TRUE(Control().DeleteEvent.IsSet());
    // The header is in the trash, not gone, and must no longer claim to be queued.
    EXPECT_EQ(One("select IsQueued from wgheaders"), "0");
}

// Cancel stops the walk but doesn't undo it. Rows handled before it stay deleted, and the list,
// the requests and the status text must agree on that number.
TEST_P(DeleteTest, CancelKeepsWhatWasDoneAndTheCountsMatch) {
    std::vector<FixtureRow> rows;
    // <m0> is the one row left unselected, so seven rows are up for deletion.
    for (int k = 0; k < 8; ++k)
        rows.push_back({.ref = "<m" + std::to_string(k) + ">", .selected = k > 0});
    Build(rows);
    // The walk takes <m7>, <m6> and <m5>, and the fourth step cancels before <m4> is touched.
    auto progress = std::make_shared<test::CancelAt>(4);  // three rows, then Cancel
    SetProgressSink(progress);
    CommandEnv env = Env();
    DeleteSelectedMessages(env);
    EXPECT_EQ(Purges(), (Strings{"PURGEHEADER <m5> 0", "PURGEHEADER <m6> 0", "PURGEHEADER <m7> 0"}));
    EXPECT_EQ(Shape(), (Strings{"<m0>", "<m1><", "<m2>", "<m3>", "<m4>"}));
    // Eight rows less the three deleted; all fixture rows are unread.
    EXPECT_EQ(host.status, "5 Messages, 5 Unread");
    EXPECT_EQ(progress->headers.front(), "Deleting messages...");
    // The cancelled run must close its transaction too, or the next command on this connection
    // would start inside it.
    EXPECT_FALSE(conn->InTransaction());
}

TEST_P(DeleteTest, ManyRowsGoToTheTrashInGroupsAndAnExistingRequestStands) {
    // More rows than two statements of keys hold: full groups and a tail.
    const int n = 1203;
    std::vector<FixtureRow> rows;
    // <m0> stays unselected, which leaves 1202 rows to delete.
    for (int k = 0; k < n; ++k)
        rows.push_back({.ref = "<m" + std::to_string(k) + ">", .selected = k != 0});
    Build(rows);
    // <m9> already has a request with PurgeOK=1. Deleting it again must neither replace that row
    // nor add a second one.
    Exec("insert into purgedata (JobType, JobParams, PurgeOK) values ('PURGEARTICLE', '<m9>', 1)");
    CommandEnv env = Env();
    DeleteSelectedMessages(env);
    // 1203 rows less <m0>, which isn't deleted, and <m9>, whose older request stands: 1201 new
    // ones.
    EXPECT_EQ(Count("purgedata", "JobType='PURGEHEADER' and PurgeOK=0"), n - 2);
    EXPECT_EQ(Count("purgedata", "JobParams='<m9>' and JobType='PURGEARTICLE' and PurgeOK=1"), 1);
    // <m9> counts here, since its header is marked like the others: 1202 in all.
    EXPECT_EQ(Count("wgheaders", "IsDeleted=1 and HowDeleted='M' and DeleteID=0 and IsQueued=0"), n - 1);
    EXPECT_EQ(Count("wgheaders", "IsDeleted=0 and MessageRef='<m0>'"), 1);
    EXPECT_EQ(Shape(), (Strings{"<m0><"}));
}

TEST_P(DeleteTest, TheLastRowLeavesAnEmptyListAndRefreshesTheNavigator) {
    // With a group open the navigator updates that one group; with -1 no single group is current
    // and the whole workgroup is refreshed.
    for (int ng : {10, -1}) {
        // Both rounds insert the header <only>, so the trashed one of the first round has to go.
        Exec("delete from wgheaders");
        nav.calls.clear();
        list->CurrentNewsgroupID = ng;
        Build({{.ref = "<only>", .selected = true}});
        CommandEnv env = Env();
        DeleteSelectedMessages(env);
        EXPECT_TRUE(list->Rows().empty());
        // -1 is the focus of an empty list; a row number left over here would point past the end.
        EXPECT_EQ(list->FocusedRow(), -1);
        EXPECT_EQ(host.status, "0 Messages, 0 Unread");
        EXPECT_EQ(nav.calls, (Strings{ng > 0 ? "UnboldGroup 1/10" : "UpdateWorkgroup 1"}));
    }
}

// No row is selected, which shows that this command goes by what is in view and not by the
// selection.
TEST_P(DeleteTest, DeleteAllTakesEveryRowInViewAfterTheQuestion) {
    Build({{.ref = "<a>"}, {.ref = "<h>", .hidden = true}, {.ref = "<b>"}});
    // Makes the hidden mark of <h> count, so "all" means <a> and <b>.
    list->SetFilteredVisibility(true);
    Answer({kResultNo});
    CommandEnv env = Env();
    DeleteAllMessages(env);
    // The answer was No, so the second call below starts from an untouched list.
    EXPECT_TRUE(Purges().empty());
    Answer({kResultYes});
    DeleteAllMessages(env);
    EXPECT_EQ(Purges(), (Strings{"PURGEHEADER <a> 0", "PURGEHEADER <b> 0"}));
    EXPECT_EQ(Shape(), (Strings{"<h><"}));  // the focus moves to the row left
    // The question appears once per call, and the prompter's record spans both calls.
    EXPECT_EQ(Instructions(), (Strings{"Delete all visible messages?", "Delete all visible messages?"}));
}

TEST_P(DeleteTest, PermanentlyRemovesEverythingAndItsBodyFolderAfterTheCommit) {
    // Must come before StoreBody, which picks between a file and a database row by this setting.
    options->BodiesAsFiles = true;
    Build({{.ref = "<a>", .flags = "111100000", .selected = true}, {.ref = "<b>"}});
    AddPart("<a>", "<a.1>", 1, 1);
    StoreBody("<a>", "<a.1>", "body");
    Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<a>', 'h', 'text')");
    Exec("insert into wgattach (HeaderID, Filename, Extension) values ('<a>', 'x.jpg', '.jpg')");
    const auto folder = BodyFolder(bodies, 1, "<a>");
    // Without this check the test that the folder is gone would also pass if the body had been
    // written somewhere else.
    ASSERT_TRUE(std::filesystem::exists(folder));
    // 100 lies far above the steps of a single row, so this sink cancels nothing and serves to
    // record the progress headers.
    auto progress = std::make_shared<test::CancelAt>(100);
    SetProgressSink(progress);
    CommandEnv env = Env();
    DeleteMessagesPermanently(env);
    EXPECT_EQ(progress->headers, (Strings{"Deleting messages..."}));  // even for one row
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(Column("select MessageRef from wgheaders"), (Strings{"<b>"}));
    // Counts can't be negative, so a sum of 0 proves all three tables empty in one line.
    EXPECT_EQ(Count("wgmessage") + Count("wgattach") + Count(PartsTableName(1)), 0);
    // Nothing is left for a later purge, so no request may be written, unlike on the way through
    // the trash.
    EXPECT_TRUE(Purges().empty());
    // The flag must be down afterwards, or the next ordinary delete would skip the trash.
    EXPECT_FALSE(list->DeletePermanently);
    EXPECT_EQ(Shape(), (Strings{"<b><"}));
}

TEST_P(DeleteTest, ADatabaseErrorUndoesTheCommandReportsOnceAndLeavesTheListUsable) {
    Build({{.ref = "<a>", .selected = true}, {.ref = "<b>", .selected = true}, {.ref = "<c>", .selected = true}});
    // <b> and <c> have been handled by the time <a> fails, so the checks below prove that finished
    // work is rolled back and not just the failing row.
    FailHeaderUpdates("<a>");  // the last of the bottom-up walk
    CommandEnv env = Env();
    DeleteSelectedMessages(env);
    EXPECT_TRUE(Purges().empty());
    EXPECT_EQ(Count("wgheaders", "IsDeleted<>0"), 0);
    // One message to the user and one logged error, although the failure has to pass through
    // several steps of the command.
    EXPECT_EQ(Instructions(), (Strings{"The command could not be completed"}));
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_FALSE(list->DeleteRunning);
    EXPECT_FALSE(Control().MessageListUpdating.load());
    EXPECT_FALSE(conn->InTransaction());
    // Nothing was committed, so there is no purge work to announce.
    EXPECT_FALSE(Control().DeleteEvent.IsSet());
}

TEST_P(DeleteTest, UnavailableMessagesGoToTheTrashByTheirRetrievedState) {
    // The first flag decides: 0 means unavailable. <r> is also retrieved and gives PURGEARTICLE,
    // while <h> gives PURGEHEADER. <ok> is available and stays although it is selected.
    Build({{.ref = "<r>", .flags = "011300000"},
           {.ref = "<h>", .flags = "010000000", .hidden = true},
           {.ref = "<ok>", .flags = "110000000", .selected = true}});
    list->SetFilteredVisibility(true);
    CommandEnv env = Env();
    DeleteUnavailableMessages(env);
    // Kept and hidden rows are not exempt; a retrieved one takes its message rows along.
    EXPECT_EQ(Purges(), (Strings{"PURGEHEADER <h> 0", "PURGEARTICLE <r> 0"}));
    // rfind with position 0 tests whether the text starts with "Delete". Other messages are
    // allowed; a question about deleting isn't.
    for (const auto& asked : Instructions())
        EXPECT_EQ(asked.rfind("Delete", 0), std::string::npos) << asked;
    // This command writes its requests without signalling the event, unlike the delete of a queued
    // row above.
    EXPECT_FALSE(Control().DeleteEvent.IsSet());
}

// Deletes the message shown in the pane. In contrast to deleting a collapsed selection, just this
// message goes: with <r> removed, <x> moves to top level, and <y> keeps its place below <x>, one
// level higher than before.
TEST_P(DeleteTest, DeleteFromPane) {
    struct Case {
        const char* name;
        std::vector<FixtureRow> rows;
        // A row number, used both as the focus for Build and as the argument of the command.
        std::int64_t shown;
        Strings shape;
        Strings purged;
    } cases[] = {
        {"root with replies, collapsed: replies become top-level rows in its place",
         {{.ref = "<a>"}, {.ref = "<r>", .expanded = false, .selected = true}, {.ref = "<x>", .parent = 1}, {.ref = "<y>", .parent = 2}},
         1,
         {"<a>", "<x><", ".<y>"},
         {"PURGEHEADER <r> 0"}},
        {"kept row: nothing",
         {{.ref = "<k>", .flags = "110200000", .selected = true}, {.ref = "<b>"}},
         0,
         {"<k><", "<b>"},
         {}},
        {"next row a thread container: opened at its first reply",
         {{.ref = "<a>", .selected = true}, {.ref = "", .subject = "gap", .dummy = true, .expanded = false}, {.ref = "<x>", .parent = 1}},
         0,
         {"#gap", ".<x><"},
         {"PURGEHEADER <a> 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from wgheaders");
        Exec("delete from purgedata");
        Build(c.rows, c.shown);
        CommandEnv env = Env();
        DeleteFromPane(env, c.shown);
        EXPECT_EQ(Shape(), c.shape);
        EXPECT_EQ(Purges(), c.purged);
        EXPECT_FALSE(Control().MessageListUpdating.load());
    }
    // Nothing shown: nothing happens.
    CommandEnv env = Env();
    const Strings before = Shape();
    // -1 stands for no shown message. The list of the last case is still loaded, so an accidental
    // deletion would change its shape.
    DeleteFromPane(env, -1);
    EXPECT_EQ(Shape(), before);
}

// Rows and files must go together or not at all. The failing pass runs first and leaves all of it
// in place; the second pass does the same delete without the trigger.
TEST_P(DeleteTest, DirectDeleteRemovesTheFiveKindsAndAFailureLeavesAllOfIt) {
    for (bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "failing" : "working");
        options->BodiesAsFiles = true;
        Build({{.ref = "<a>", .flags = "111100000"}});
        AddPart("<a>", "<a.1>", 1, 1);
        StoreBody("<a>", "<a.1>", "body");
        Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<a>', 'h', 'text')");
        Exec("insert into wgattach (HeaderID, Filename, Extension) values ('<a>', 'x.jpg', '.jpg')");
        const auto folder = BodyFolder(bodies, 1, "<a>");
        // The trigger refuses the DELETE of the header row, so the call must throw and undo
        // whatever it removed from the other tables.
        if (fail)
            FailHeaderUpdates("<a>", "DELETE");
        if (fail)
            EXPECT_ANY_THROW(DirectDelete(*conn, "<a>", true, bodies));
        else
            DirectDelete(*conn, "<a>", true, bodies);
        const std::int64_t left = Count("wgheaders") + Count("wgmessage") + Count("wgattach") + Count(PartsTableName(1));
        // One row in each of the four tables: all 4 remain after the failure, and none after
        // success.
        EXPECT_EQ(left, fail ? 4 : 0);
        // The folder can't be rolled back like a row, so it may go only once the database work has
        // succeeded.
        EXPECT_EQ(std::filesystem::exists(folder), fail);
        EXPECT_FALSE(conn->InTransaction());
        // Has to come before the clean-up below, since the trigger would refuse that DELETE of the
        // header as well.
        Exec("drop trigger if exists cvp_fail");
        for (const std::string& t :
             {std::string("wgheaders"), std::string("wgmessage"), std::string("wgattach"), PartsTableName(1)})
            Exec("delete from " + t);
    }
    // Bodies in the database; a header of a removed workgroup has no parts table.
    options->BodiesAsFiles = false;
    // Passing false for headers leaves the header out, because Build would give it workgroup 1; it
    // is added by hand with -1 instead.
    Build({{.ref = "<b>"}}, 0, false);
    test::TestHeader h = test::Header("<b>", -1, 10, 46000);
    AddHeader(*conn, h);
    StoreBody("<b>", "<b.1>", "body");
    DirectDelete(*conn, "<b>", false, bodies);
    // Success here means the delete got by without a parts table for workgroup -1 and still
    // removed the body row.
    EXPECT_EQ(Count("wgheaders") + Count("wgbodies"), 0);
}

// A folder is removed only when both its place and its name fit, and the three refusals each break
// one condition. This needs no database, so it is a plain TEST and runs once, not per engine.
TEST(DeleteStoredBody, OnlyAMessageFolderUnderTheBodiesFolder) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const auto root = std::filesystem::temp_directory_path() / ("cvp-dsb-" + std::to_string(::getpid()));
    // The accepted form: a numbered folder below the root, then a name of 32 hexadecimal digits.
    const auto msg = root / "1" / "0123456789abcdef0123456789abcdef";
    const auto other = root / "1" / "notes";
    // The name has the right form but the folder lies beside the root, so the place alone must
    // cause the refusal.
    const auto outside = std::filesystem::temp_directory_path() / ("cvp-dsb-out-" + std::to_string(::getpid())) /
                         "0123456789abcdef0123456789abcdef";
    for (const auto& p : {msg, other, outside}) {
        std::filesystem::create_directories(p);
        // A file in each folder makes the successful call prove that a folder with content is
        // removed.
        std::ofstream(p / "f.cvb") << "x";
    }
    EXPECT_FALSE(DeleteStoredBody(root, other));
    EXPECT_FALSE(DeleteStoredBody(root, outside));
    // An empty root is refused even for a well-formed message folder. This runs before the
    // successful call, while msg still exists, so the refusal isn't just down to a missing folder.
    EXPECT_FALSE(DeleteStoredBody("", msg));
    EXPECT_TRUE(DeleteStoredBody(root, msg));
    EXPECT_FALSE(std::filesystem::exists(msg));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(outside));
    std::filesystem::remove_all(root);
    // The parent is this test's own folder in the temporary directory; removing outside alone
    // would leave it behind.
    std::filesystem::remove_all(outside.parent_path());
}

// Each TEST_P above runs twice, once per engine, and EngineName supplies the suffix that tells the
// two runs apart in the output.
INSTANTIATE_TEST_SUITE_P(Engines, DeleteTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
