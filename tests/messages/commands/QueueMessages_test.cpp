// Download requests from the message list: the fixed-priority commands,
// threads, containers, article groups, PAR2 volumes, re-queueing, incomplete
// messages, sub-folders and Cancel, on SQLite and MariaDB.
#include "messages/commands/QueueMessages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "CommandTest.h"
#include "core/db/DatabaseError.h"
#include "messages/commands/QueueWizard.h"

namespace cvp {
namespace {

using test::CancelAt;
using test::CommandTest;
using test::EngineName;
using test::FixtureRow;
using test::Strings;

// Tests lay out a message list and its stored headers with Build, run one command on an Env() and
// read the outcome back from three sides: the rows in queuedata, the flag string of a message, and
// what the host log, the prompter and the dialogs recorded. Requests() gives a request as one
// string that starts with message-ID, priority, hold and save folder, with "~" where the request
// names no folder. Loops over cases share one database, so they empty queuedata and wgheaders
// before the next Build; a request left over from the case before would be met as a duplicate.
class QueueMessagesTest : public CommandTest {};

// The flag rules of a request, by the row's state before it.
TEST_P(QueueMessagesTest, RequestsWriteRowsAndPatchFlagsByTheRowsState) {
    // In the flag string the third character stands for fetched, the fourth for read, the fifth
    // for attachment and the seventh for queued. A request sets the seventh and takes the read
    // mark back (1 to 0, 3 to 2), except for a fetched message without attachment. So "111110000"
    // becomes "111010100", while "111100000" keeps its 1 and becomes "111100100". Bold follows the
    // read mark as it is after the request.
    struct Case {
        const char* name;
        std::string flags;  // before
        std::string after;
        bool bold;
    } cases[] = {
        {"unread, not fetched", "110000000", "110000100", true},
        {"read, not fetched", "110100000", "110000100", true},
        {"read kept, not fetched", "110300000", "110200100", true},
        {"read, fetched, text only", "111100000", "111100100", false},
        {"unread, fetched, text only", "111000000", "111000100", true},
        {"read, fetched, attachment", "111110000", "111010100", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from queuedata");
        Exec("delete from wgheaders");
        Build({{.ref = "<m@x>", .flags = c.flags}});
        CommandEnv env = Env();
        QueueWithPriority(env, 5, false);
        EXPECT_EQ(Requests(), Strings{"<m@x> 5 0 ~ 0"});
        EXPECT_EQ(FlagsOf("<m@x>"), c.after);
        EXPECT_EQ(list->Rows().Bold(0), c.bold);
    }
    EXPECT_TRUE(Control().QueueEvent.IsSet());
}

TEST_P(QueueMessagesTest, TheFixedPriorityCommandsAndTheSavedItemsFolder) {
    // Priority and hold must arrive unchanged in the second and third field: 5 with hold gives
    // "<m@x> 5 1 ~ 0".
    struct Case {
        int priority;
        bool hold;
        std::string row;
    } cases[] = {{5, false, "<m@x> 5 0 ~ 0"}, {1, false, "<m@x> 1 0 ~ 0"}, {5, true, "<m@x> 5 1 ~ 0"},
                 {9, false, "<m@x> 9 0 ~ 0"}, {3, false, "<m@x> 3 0 ~ 0"}};
    for (const auto& c : cases) {
        Exec("delete from queuedata");
        Exec("delete from wgheaders");
        Build({{.ref = "<m@x>", .flags = "110000000"}});
        CommandEnv env = Env();
        QueueWithPriority(env, c.priority, c.hold);
        EXPECT_EQ(Requests(), Strings{c.row});
    }
    // A Saved Items folder's own folder stands in for a blank one.
    Exec("delete from queuedata");
    Exec("delete from wgheaders");
    Build({{.ref = "<m@x>", .flags = "110000000"}});
    list->FolderViewActive = true;
    // The blanks at both ends are there to be trimmed: the request below carries "/saves/pics"
    // without them.
    list->SaveFolder = " /saves/pics ";
    CommandEnv env = Env();
    QueueWithPriority(env, 5, false);
    EXPECT_EQ(Requests(), Strings{"<m@x> 5 0 /saves/pics 0"});

    // Without a focused row nothing happens.
    list->SetFocusedRow(-1);
    // The request of the run above has to go first, or the empty table expected below would say
    // nothing about this run.
    Exec("delete from queuedata");
    QueueWithPriority(env, 5, false);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(host.log.back(), "Message queue request: no message selected.");
}

// A duplicate counts as success for the row, since the message is in the queue either way: the row
// shows queued, the command goes on to the next one and the error list names the message-ID. A
// failure of another kind ends the command.
TEST_P(QueueMessagesTest, DuplicatesShowQueuedAndOtherFailuresDoNot) {
    Build({{.ref = "<a'b@x>", .flags = "110000000", .selected = true},
           {.ref = "<c@x>", .flags = "110000000", .selected = true}});
    // The request already there has priority 9 while the command asks for 5, so the 9 read back
    // shows that a duplicate is left alone and not updated. The apostrophe in the message-ID has
    // to be doubled wherever the ID goes into SQL text.
    Exec("insert into queuedata (MessageID, Priority, Subject, OnHold, SourceOnly, PPSetID) values "
         "('<a''b@x>', 9, 's', 0, 0, 0)");
    CommandEnv env = Env();
    QueueMessages(env, {});
    EXPECT_EQ(Requests(), (Strings{"<a'b@x> 9 0 ~ 0", "<c@x> 5 0 ~ 0"}));
    EXPECT_EQ(FlagsOf("<a'b@x>"), "110000100");
    EXPECT_EQ(host.errors, Strings{"Message-ID already queued: <a'b@x>"});

    // Any other failure leaves the row as it was and undoes the command.
    Exec("delete from queuedata");
    Build({{.ref = "<d@x>", .flags = "110000000"}}, 0, false);
    // With the table renamed the insert fails for a reason that is no duplicate key. The name is
    // put back before the checks, so later statements find the table again.
    Exec("alter table queuedata rename to queuedata_away");
    QueueWithPriority(env, 5, false);
    Exec("alter table queuedata_away rename to queuedata");
    EXPECT_EQ(FlagsOf("<d@x>"), "110000000");
    // Guards the index below: with fewer than two entries size() - 2 would wrap round or read
    // before the start. The failed insert is reported first, the undoing of the command last.
    ASSERT_GE(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[host.errors.size() - 2].rfind("Insert into precache failed", 0), 0u);
    EXPECT_EQ(host.errors.back().rfind("The command was undone", 0), 0u) << host.errors.back();
    EXPECT_FALSE(Control().QueueInsertInProgress);
}

// A failure other than a duplicate in the middle of a command rolls all of
// it back (nothing goes on in autocommit), and the list shows the database
// again whatever it shows: a group, Imported Messages or a Saved Items folder.
TEST_P(QueueMessagesTest, AFailureUndoesTheWholeCommandAndReloadsTheList) {
    test::FakeNavigator nav;
    auto ini = std::make_shared<test::MapListIni>();
    list->Env().Navigator = &nav;
    list->Env().Ini = ini;
    Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values "
         "(1, 'Pictures', 0, '', 0)");
    Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder, SaveFolder) values "
         "(5, 'Folder', 1, '', 0, '/saves')");
    test::AddSubscription(*conn, 1, 10, 7);
    options->SortPrompt = false;
    options->NewHeadersPrompt = false;
    PublishSettings(options);
    NavigatorNode folder;
    // The tag equals the WorkGroupID of the folder row inserted above, which is how this node and
    // that row belong together.
    folder.NodeTag = 5;
    folder.Level = 1;
    folder.HasParent = true;
    folder.ParentTag = kSavedItemsNodeTag;
    NavigatorNode imported;
    imported.NodeTag = kImportedMessagesNodeTag;
    struct Case {
        const char* name;
        NavigatorNode node;
        // The group and folder numbers written into the headers so that each node has messages to
        // show: imported ones carry 0 for both groups, while those in folder 5 still carry their
        // group 1 and 10.
        int wg, ng, folder;
    } cases[] = {{"subscription", test::FakeNavigator::Subscription(1, 10), 1, 10, 0},
                 {"imported", imported, 0, 0, 0},
                 {"folder", folder, 1, 10, 5}};
    // The trigger refuses <b@x> only, so <a@x> is already written when the failure comes. SQLite's
    // raise(abort) takes back just the failing statement and leaves the transaction open; the
    // first request can therefore only vanish through the command's own rollback. MariaDB has no
    // raise() and gets the same effect from signal with the general state 45000.
    if (conn->EngineKind() == Engine::ADS)
        Exec("create trigger cvp_fail before insert on queuedata when new.MessageID='<b@x>' begin "
             "select raise(abort, 'injected failure'); end");
    else
        Exec("create trigger cvp_fail before insert on queuedata for each row begin if new.MessageID='<b@x>' then "
             "signal sqlstate '45000' set message_text='injected failure'; end if; end");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from wgheaders");
        for (const char* ref : {"<a@x>", "<b@x>"}) {
            test::TestHeader h = test::Header(ref, c.wg, c.ng, 46000);
            h.folder = c.folder;
            // One part of one makes both messages complete, so neither is held back for the
            // question about incomplete messages and both reach the insert.
            h.total = h.avail = 1;
            test::AddHeader(*conn, h);
        }
        nav.node = c.node;
        list->LoadedGroupKey.clear();
        list->LoadMessages();
        ASSERT_EQ(list->Rows().size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            list->Rows().SetSelected(i, true);
        list->SetFocusedRow(0);
        CommandEnv env = Env();
        QueueMessages(env, {});
        EXPECT_TRUE(RequestIDs().empty()) << "the first request was rolled back";
        ASSERT_EQ(list->Rows().size(), 2u);
        // The insert for <a@x> had succeeded, so its row must not keep a queued mark from it once
        // the request is gone.
        EXPECT_EQ(FlagsOf("<a@x>")[sfQueued], '0') << FlagsOf("<a@x>");
        EXPECT_EQ(FlagsOf("<b@x>")[sfQueued], '0');
        EXPECT_EQ(host.errors.back().rfind("The command was undone", 0), 0u) << host.errors.back();
    }
    Exec("drop trigger cvp_fail");
}

// What a selected row stands for depends on its kind and on whether it is open. A collapsed thread
// or container brings its visible descendants along, an open thread's reply stands for itself
// alone, and an article group brings its members even when open.
TEST_P(QueueMessagesTest, ThreadsContainersAndArticleGroups) {
    // 0 collapsed thread (selected) with two replies, one hidden by the filter
    // 3 expanded thread: only its selected reply
    // 6 collapsed container (selected) with a nested container
    // 10 expanded article group (selected)
    Build({
        {.ref = "<t1@x>", .expanded = false, .selected = true},
        {.ref = "<t1r1@x>", .parent = 0},
        {.ref = "<t1r2@x>", .parent = 0, .hidden = true},
        {.ref = "<t2@x>"},
        {.ref = "<t2r1@x>", .parent = 3, .selected = true},
        {.ref = "<t2r2@x>", .parent = 3},
        {.ref = "<c1@x>", .dummy = true, .expanded = false, .selected = true},
        {.ref = "<c1a@x>", .parent = 6},
        {.ref = "<c1b@x>", .dummy = true, .parent = 6},
        {.ref = "<c1b1@x>", .parent = 8},
        {.ref = "<~g1@x>", .dummy = true, .selected = true},
        {.ref = "<g1@x>", .parent = 10},
        {.ref = "<g2@x>", .parent = 10, .selected = true},
    });
    // Puts the filter into effect, so that <t1r2@x>, marked hidden in the fixture, is left out of
    // its collapsed thread.
    list->SetFilteredVisibility(true);
    CommandEnv env = Env();
    QueueMessages(env, {});
    // Containers are walked through but get no request: <c1@x> gives <c1a@x> and, by way of the
    // nested <c1b@x>, <c1b1@x>. <t2@x> and <t2r2@x> are missing because neither was selected. The
    // IDs come back sorted, not in the order of the list.
    EXPECT_EQ(RequestIDs(), (Strings{"<c1a@x>", "<c1b1@x>", "<g1@x>", "<g2@x>", "<t1@x>", "<t1r1@x>", "<t2r1@x>"}));
    // Descendants were taken with their parents and deselected.
    EXPECT_FALSE(list->Rows().Selected(1));
    // <g2@x> was selected and is also a member of the selected group. Taking its selection away
    // keeps it from being requested a second time, which would show up as a duplicate in the error
    // list checked below.
    EXPECT_FALSE(list->Rows().Selected(12));
    EXPECT_TRUE(host.errors.empty());
}

TEST_P(QueueMessagesTest, Par2VolumesOfThreadsFollowTheOption) {
    // <v1@x> is a volume that comes in through its collapsed thread, <v2@x> one the user selected
    // directly. "set.par2" has no volume part in its name, and the upper-case ".PAR2" has to be
    // recognized like the lower-case one.
    const std::vector<FixtureRow> rows = {
        {.ref = "<p@x>", .subject = "set.par2", .expanded = false, .selected = true},
        {.ref = "<v1@x>", .subject = "set.vol00+01.PAR2 (1/1)", .parent = 0},
        {.ref = "<r@x>", .subject = "set.rar", .parent = 0},
        {.ref = "<v2@x>", .subject = "other.vol03+04.par2", .selected = true},
    };
    // The option reaches only volumes taken along with a thread: 0 queues <v1@x> like the rest, 1
    // queues it on hold, 2 leaves it out. <v2@x> is queued without hold in all three cases.
    struct Case {
        int option;
        Strings requests;
    } cases[] = {
        {0, {"<p@x> 5 0 ~ 0", "<r@x> 5 0 ~ 0", "<v1@x> 5 0 ~ 0", "<v2@x> 5 0 ~ 0"}},
        {1, {"<p@x> 5 0 ~ 0", "<r@x> 5 0 ~ 0", "<v1@x> 5 1 ~ 0", "<v2@x> 5 0 ~ 0"}},
        {2, {"<p@x> 5 0 ~ 0", "<r@x> 5 0 ~ 0", "<v2@x> 5 0 ~ 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        Exec("delete from queuedata");
        Exec("delete from wgheaders");
        Build(rows);
        options->Par2VolOption = c.option;
        host.log.clear();
        CommandEnv env = Env();
        QueueMessages(env, {});
        EXPECT_EQ(Requests(), c.requests);
        if (c.option == 1) {
            // Held volumes come after the rest.
            Strings order;
            // The log is read because Requests() does not show the order of writing. The prefix
            // compared here is 32 characters long, so substr(32) leaves the message-ID.
            for (const auto& l : host.log)
                if (l.rfind("Message queue request: Queueing ", 0) == 0)
                    order.push_back(l.substr(32));
            EXPECT_EQ(order, (Strings{"<p@x>", "<r@x>", "<v2@x>", "<v1@x>"}));
        }
    }
}

TEST_P(QueueMessagesTest, AQueuedRowOnlyChangesItsJobsPriority) {
    Build({{.ref = "<q@x>", .flags = "110000100"}});
    // The job is on hold and has its own folder, neither of which the command below asks for. Both
    // must survive, so that a change of priority does not release a held job or send its files
    // elsewhere.
    Exec("insert into queue (JobType, Description, HeaderID, JobParams, Priority, OnHold, SaveDir) values "
         "('GETBODY', 'd', '<q@x>', '<p1@x>', 5, 1, '/keep')");
    Exec("insert into queue (JobType, Description, HeaderID, JobParams, Priority, OnHold) values "
         "('SAVEATTACH', 'd', '<q@x>', '<q@x>', 5, 0)");
    CommandEnv env = Env();
    QueueWithPriority(env, 2, false);
    EXPECT_TRUE(Requests().empty());
    // Both jobs of the message change, the download and the save of its attachments, as they are
    // found by HeaderID and not by job type.
    EXPECT_EQ(Column("select Priority from queue"), (Strings{"2", "2"}));
    EXPECT_EQ(Column("select SaveDir from queue where JobType='GETBODY'"), Strings{"/keep"});
    EXPECT_EQ(Column("select OnHold from queue where JobType='GETBODY'"), Strings{"1"});
    EXPECT_TRUE(host.errors.empty());
}

TEST_P(QueueMessagesTest, IncompleteMessagesWaitForTheDialogsChoice) {
    const std::vector<FixtureRow> rows = {
        {.ref = "<i@x>", .subject = "five parts (1/5)", .flags = "100000000", .selected = true},
        {.ref = "<c@x>", .flags = "110000000", .selected = true},
    };
    // Parts 1, 2 and 5 exist while the subject speaks of five, so 3 and 4 are the gap. The parts
    // table is emptied too, since forcing completion renumbers its rows and the next choice has to
    // start from the same gap.
    auto setup = [&] {
        Exec("delete from queuedata");
        Exec("delete from wgheaders");
        Exec("delete from " + PartsTableName(1));
        Build(rows);
        AddPart("<i@x>", "<i1@x>", 1, 0);
        AddPart("<i@x>", "<i2@x>", 2, 0);
        AddPart("<i@x>", "<i5@x>", 5, 0);
    };
    // Closed: nothing for the incomplete one.
    setup();
    CommandEnv env = Env();
    // The dialog holds back only the incomplete message: <c@x> is requested whichever way the
    // question ends.
    QueueMessages(env, {});
    EXPECT_EQ(RequestIDs(), Strings{"<c@x>"});
    EXPECT_EQ(dialogs.incompleteShown, Strings{"five parts (1/5)\n"});
    EXPECT_EQ(FlagsOf("<i@x>"), "100000000");

    // Force Complete and Queue.
    setup();
    dialogs.incompleteChoice = 1;
    QueueMessages(env, {});
    EXPECT_EQ(RequestIDs(), (Strings{"<c@x>", "<i@x>"}));
    EXPECT_EQ(FlagsOf("<i@x>"), "110000100");
    // Forcing closes the gap by renumbering: part 5 becomes 3 and the total is set to 3, after
    // which the message counts as complete.
    EXPECT_EQ(Column("select Part from " + PartsTableName(1) + " order by Part"), (Strings{"1", "2", "3"}));
    EXPECT_EQ(Column("select TotalParts from wgheaders where MessageRef='<i@x>'"), Strings{"3"});

    // Queue Available Parts: the file class shows unknown.
    setup();
    dialogs.incompleteChoice = 2;
    QueueMessages(env, {});
    EXPECT_EQ(RequestIDs(), (Strings{"<c@x>", "<i@x>"}));
    // The second character stays 0, as the message is still incomplete, and the parts keep their
    // numbers 1, 2 and 5. The U in the last place is the unknown file class.
    EXPECT_EQ(FlagsOf("<i@x>"), "10000010U");
    EXPECT_EQ(Column("select Part from " + PartsTableName(1) + " order by Part"), (Strings{"1", "2", "5"}));
}

TEST_P(QueueMessagesTest, SubfoldersFromSubjectsAndTheReprocessQuestion) {
    const std::vector<FixtureRow> rows = {
        {.ref = "<a@x>", .subject = "[Holiday] a.jpg", .selected = true},
        {.ref = "<b@x>", .subject = "misc b.jpg", .selected = true},
        {.ref = "<c@x>", .subject = "misc ../../c.jpg", .selected = true},
        {.ref = "<d@x>", .subject = "[../../etc] d.jpg", .selected = true},
    };
    Build(rows);
    QueueRequest r;
    r.SaveDir = "/saves";
    r.AutoGenSubfolder = true;
    // Takes the text between square brackets at the start of a subject. "[Holiday] a.jpg" gives
    // "Holiday"; the two "misc" subjects do not match and wait for the question.
    r.SearchPattern = R"(^\[([^\]]+)\])";
    r.FormatPattern = "$1";
    // Yes, then a pattern that takes the word before the blank.
    prompter->answers = {{kResultYes}};
    // The slash written in the format makes a folder level, while slashes inside a capture are
    // dropped: "other/$1" gives "other/misc", but the captured "../../etc" shrinks to the single
    // name "....etc".
    dialogs.patterns = {{R"(^(\w+) )", "other/$1"}};
    CommandEnv env = Env();
    QueueMessages(env, r);
    // Captures never leave the root; unmatched ones got the second pattern.
    EXPECT_EQ(Requests(), (Strings{"<a@x> 5 0 /saves/Holiday 0", "<b@x> 5 0 /saves/other/misc 0",
                                   "<c@x> 5 0 /saves/other/misc 0", "<d@x> 5 0 /saves/....etc 0"}));
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Reprocess non-matching messages using another search pattern?");
    // The count covers <b@x> and <c@x>. One question is enough because the second pattern matches
    // both; the pattern dialog gets the first unmatched subject as its sample.
    EXPECT_EQ(prompter->shown[0].content.substr(0, 2), "2 ");
    EXPECT_EQ(dialogs.samples, Strings{"misc b.jpg"});

    // No to the question leaves them unrequested.
    Exec("delete from queuedata");
    Exec("delete from wgheaders");
    Build(rows);
    prompter->answers = {{kResultNo}};
    QueueMessages(env, r);
    EXPECT_EQ(RequestIDs(), (Strings{"<a@x>", "<d@x>"}));
}

TEST_P(QueueMessagesTest, CancelKeepsTheRowsWrittenAndEndsTheParVolumesToo) {
    Build({
        {.ref = "<a@x>", .expanded = false, .selected = true},
        {.ref = "<b@x>", .parent = 0},
        {.ref = "<v@x>", .subject = "x.vol01+02.par2", .parent = 0},
        {.ref = "<c@x>", .selected = true},
    });
    // Volumes on hold are written in a second pass after the others, so the order here is <a@x>,
    // <b@x>, <c@x> and then <v@x>.
    options->Par2VolOption = 1;
    // The cancel comes at the third message, <c@x>, when two requests are written. Unlike a
    // database failure, it keeps them.
    auto progress = std::make_shared<CancelAt>(3);
    SetProgressSink(progress);
    CommandEnv env = Env();
    QueueMessages(env, {});
    EXPECT_EQ(RequestIDs(), (Strings{"<a@x>", "<b@x>"}));
    EXPECT_EQ(FlagsOf("<c@x>"), "110000000");
    // One line for each pass: the pass over the volumes also has to see the cancel, or <v@x> would
    // still be queued after the user stopped the command.
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(),
                         "Message queue request: Queueing cancelled by operator."),
              2);
    EXPECT_FALSE(Control().QueueInsertInProgress);
}

TEST_P(QueueMessagesTest, DoubleClickAndEnter) {
    // The indexes matter, as focus and parent refer to them: 0 is a thread with an incomplete and
    // a queued reply, 5 an article group with a volume, 8 a thread container without a message of
    // its own.
    const std::vector<FixtureRow> rows = {
        {.ref = "<t@x>"},
        {.ref = "<r1@x>", .parent = 0},
        {.ref = "<r2@x>", .flags = "100000000", .parent = 0},
        {.ref = "<r3@x>", .flags = "110000100", .parent = 0},
        {.ref = "<i@x>", .flags = "100000000"},
        {.ref = "<~g@x>", .dummy = true},
        {.ref = "<g@x>", .subject = "g.rar", .parent = 5},
        {.ref = "<gv@x>", .subject = "g.vol0+1.par2", .parent = 5},
        {.ref = "<thread@x>", .dummy = true},
        {.ref = "<c1@x>", .parent = 8},
    };
    // An answer of 0 means that no question may appear. With the thread option on, the incomplete
    // <r2@x> and the already queued <r3@x> are passed over silently; only an incomplete message
    // opened by itself is asked about. The article group brings its members even with the thread
    // option off.
    struct Case {
        const char* name;
        std::int64_t focus;
        bool threadOption;
        int par2;
        int answer;
        Strings requests;
    } cases[] = {
        {"a message", 0, false, 0, 0, {"<t@x> 1 0 ~ 0"}},
        {"its thread", 0, true, 0, 0, {"<r1@x> 1 0 ~ 0", "<t@x> 1 0 ~ 0"}},
        {"an incomplete message, No", 4, false, 0, kResultNo, {}},
        {"an incomplete message, Yes", 4, false, 0, kResultYes, {"<i@x> 1 0 ~ 0"}},
        {"a queued message", 3, false, 0, 0, {}},
        {"an article group, volumes held", 5, false, 1, 0, {"<g@x> 1 0 ~ 0", "<gv@x> 1 1 ~ 0"}},
        {"an article group, volumes left", 5, false, 2, 0, {"<g@x> 1 0 ~ 0"}},
        {"a thread container", 8, true, 0, 0, {"<c1@x> 1 0 ~ 0"}},
        {"a thread container, one message only", 8, false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from queuedata");
        Exec("delete from wgheaders");
        Build(rows, c.focus);
        options->DblClickQueueThread = c.threadOption;
        options->Par2VolOption = c.par2;
        prompter->answers.clear();
        prompter->shown.clear();
        if (c.answer)
            prompter->answers = {{c.answer}};
        CommandEnv env = Env();
        DoubleClickRow(env);
        EXPECT_EQ(Requests(), c.requests);
        EXPECT_EQ(prompter->shown.size(), c.answer ? 1u : 0u);
        // A container opens its first message.
        EXPECT_EQ(list->FocusedRow(), c.focus == 8 ? 9 : c.focus);
    }
}

TEST_P(QueueMessagesTest, QuickQueueFoldersAndTheAutoSaveQuestion) {
    // The option picks the folder: 0 none, 1 the subject, 2 group and subject, and -1 queues
    // nothing. The %...% names are stored as they are, not replaced when the request is written.
    // With AutoSave off a question comes first, and No queues nothing.
    struct Case {
        int option;
        bool autoSave;
        int answer;
        Strings requests;
    } cases[] = {
        {0, true, 0, {"<m@x> 5 0 ~ 0"}},
        {1, true, 0, {"<m@x> 5 0 %SUBJECT% 0"}},
        {2, true, 0, {"<m@x> 5 0 %GROUP%/%SUBJECT% 0"}},
        {-1, true, 0, {}},
        {2, false, kResultNo, {}},
        {2, false, kResultYes, {"<m@x> 5 0 %GROUP%/%SUBJECT% 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        Exec("delete from queuedata");
        Exec("delete from wgheaders");
        Build({{.ref = "<m@x>"}});
        options->AutoSave = c.autoSave;
        dialogs.quick = QueueCommandDialogs::QuickChoice{c.option, false, 0};
        prompter->shown.clear();
        prompter->answers.clear();
        if (c.answer)
            prompter->answers = {{c.answer}};
        CommandEnv env = Env();
        QuickQueueCommand(env);
        EXPECT_EQ(Requests(), c.requests);
        EXPECT_EQ(prompter->shown.size(), c.autoSave ? 0u : 1u);
    }
}

TEST_P(QueueMessagesTest, CreatePPSetCopiesTheProfile) {
    // Profile 0 means no post-processing set: the result is 0 and no row is written.
    EXPECT_EQ(CreatePPSet(*conn, 0), 0);
    EXPECT_EQ(One("select count(*) from ppsets"), "0");
    Exec("insert into ppsetprofiles (ProfileID, Description, Script1, Script2, Script3, Script4, Script5, UnRarToFolder,"
         " Overwrite, IgnoreDLErrors, File1, File2, File3, File4, File5) values (4, 'p', 1, 2, 3, 4, 5, 1, 0, 1,"
         " '*.par2', '*.rar', 'a''b', '', 'e')");
    const std::int64_t id = CreatePPSet(*conn, 4);
    EXPECT_GT(id, 0);
    EXPECT_EQ(Row("select Script1, Script2, Script3, Script4, Script5, UnRarToFolder, Overwrite, IgnoreDLErrors, File1,"
                  " File2, File3, File4, File5 from ppsets where SetID=" + std::to_string(id)),
              (Strings{"1", "2", "3", "4", "5", "1", "0", "1", "*.par2", "*.rar", "a'b", "", "e"}));

    // The Queue Wizard carries the set into its requests.
    Build({{.ref = "<m@x>"}});
    QueueCommandDialogs::WizardChoice w;
    w.Priority = 3;
    w.SaveDir = " /dl ";
    w.ProfileID = 4;
    dialogs.wizard = w;
    CommandEnv env = Env();
    QueueWizardCommand(env);
    ASSERT_EQ(RequestIDs(), Strings{"<m@x>"});
    EXPECT_EQ(One("select Priority from queuedata"), "3");
    EXPECT_EQ(One("select SaveDir from queuedata"), "/dl");
    // The wizard made a set of its own from profile 4 instead of sharing the one created above,
    // hence the higher number.
    EXPECT_GT(std::stoll(One("select PPSetID from queuedata")), id);
    EXPECT_EQ(dialogs.wizardShown, Strings{"alt.binaries.test|subject"});
}

TEST_P(QueueMessagesTest, AFailedBatchIsUndoneAndReportedOnce) {
    Build({{.ref = "<m@x>"}});
    CommandEnv env = Env();
    CommandBatch batch(env);
    // Run catches the DatabaseError itself and turns it into false. The insert succeeds before the
    // throw, so the empty table afterwards shows a real rollback, and the in-progress mark must be
    // cleared on this path as well.
    const bool ok = batch.Run("Test", [&] {
        Exec("insert into queuedata (MessageID, Priority, Subject, OnHold, SourceOnly, PPSetID) values "
             "('<m@x>', 5, 's', 0, 0, 0)");
        EXPECT_TRUE(Control().QueueInsertInProgress);
        throw DatabaseError(DbErrorKind::Other, 0, "lost");
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(Control().QueueInsertInProgress);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_FALSE(conn->InTransaction());
}

// A queue command on the tables the program makes on MariaDB (MyISAM)
// whose session ends at its ninth message (a trigger ends its own session,
// as an administrator's KILL CONNECTION would): MyISAM keeps the eight
// requests written before it, which no rollback undoes. The report says
// what stays, in place of "Nothing of it was saved".
TEST_P(QueueMessagesTest, ACommandCutOnTablesWithoutTransactionsSaysWhatStays) {
    if (GetParam() != Engine::MySQL)
        GTEST_SKIP() << "the embedded database undoes the whole command";
    // A database of its own, because the table type is fixed when the schema is built. conn is
    // pointed at it, so Build, Exec and the command all work there.
    test::TestDatabase myisam(Engine::MySQL, "queuemyisam");
    ASSERT_TRUE(myisam.Ok());
    conn = myisam.Open("gui");
    ASSERT_TRUE(test::BuildSchema(*conn, test::kMyIsamTables));
    std::vector<FixtureRow> fixture;
    for (int i = 0; i < 20; ++i)
        fixture.push_back({.ref = "<m" + std::to_string(i) + "@x>", .flags = "110000000", .selected = true});
    Build(fixture);
    // The count is taken before the row goes in: at the ninth insert eight rows are there, and the
    // session ends with that insert undone.
    Exec("create trigger cut_ninth before insert on queuedata for each row begin if (select count(*) from "
         "queuedata) = 8 then kill connection connection_id(); end if; end");
    CommandEnv env = Env();
    QueueMessages(env, {});
    EXPECT_EQ(RequestIDs().size(), 8u);
    ASSERT_EQ(prompter->shown.size(), 1u);
    const std::string told = prompter->shown[0].content;
    // Both numbers come from this run: 8 rows written and 20 messages selected. Only the start of
    // the text is compared, as the server's own words follow it.
    EXPECT_EQ(told.rfind("8 of the 20 messages were queued before the error. That stays: the database's tables "
                         "(MyISAM) keep every change as it is made and cannot undo part of a command.\r\rThe "
                         "database reported:\r\r",
                         0),
              0u)
        << told;
    ASSERT_FALSE(host.errors.empty());
    EXPECT_EQ(host.errors.back().rfind("The command stopped part way", 0), 0u) << host.errors.back();
    EXPECT_FALSE(Control().QueueInsertInProgress);
    // Puts the fixture back on its own database before the local one goes out of scope at the end
    // of the test.
    conn = db->Open("gui");
}

// Runs the tests above once for each engine; GetParam() tells them which. Engine::ADS is the
// embedded database here.
INSTANTIATE_TEST_SUITE_P(Engines, QueueMessagesTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
