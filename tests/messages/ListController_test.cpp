// Opening navigator nodes, the questions, the placeholder, the limit dialog,
// row patches and the navigator marks, with the loader on the test's thread.
#include "messages/MessageListController.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "messages/ListOps.h"
#include "messages/ListSort.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/SchemaDb.h"
#include "HeaderRows.h"
#include "ListFakes.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

// Runs the list controller against a real database while fakes take the place of the navigators,
// host window, viewer, dialogs and view, and record what they are told. A test sets the
// navigator's current node, calls LoadMessages and then compares the rows, the loaded key and
// those records. Loads normally run inside the call; the tests about overlapping loads build a
// second controller that loads on a thread and hands its results over through a queued bridge.
// Settings, prompter and bridge are shared by the whole process, so they are installed before use
// and put back afterwards.
class ListControllerTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        // The DBVersion row is kept; the other settings go, so that each test knows which rows
        // exist.
        Exec("delete from settings where SettingName<>'DBVersion'");
        Exec("delete from trackmsgs");
        Exec("insert into settings (SettingName, SettingValue) values ('SortPrompt', 'Yes')");
        // HideShow has one character for each of ten columns, 1 for shown. The 0 in the last place
        // hides column 9, and the layout name is handed to the host when the group opens.
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder, LayoutName, MsgLimit)"
             " values (1, 'Pictures', 0, '1111111110', 0, 'Big', 0)");
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (2, 'Empty', 0, '', 41)");
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder, SaveFolder)"
             " values (5, 'Folder', 1, '', 0, '/saves')");
        test::AddSubscription(*conn, 1, 10, 7);
        Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 10, 'alt.test')");
        // Workgroup 1 gets a thread of two unread messages and one separate read one, hence "3
        // Messages, 2 Unread". The fourth row has the same workgroup and newsgroup but sits in
        // folder 5, so it must not turn up in the group's list.
        AddHeader("<a1>", 40001, "", 0);
        AddHeader("<a2>", 40002, "<a1>", 0);
        AddHeader("<a3>", 40003, "", 1);
        AddHeader("<f1>", 40004, "", 0, 5);

        auto s = std::make_shared<Settings>(DefaultSettings());
        // Both questions are switched off so that a load goes straight through; the tests about
        // them publish a changed copy.
        s->SortPrompt = false;
        s->NewHeadersPrompt = false;
        s->MsgLoadLimit = 50000;
        s->MessagesLoadedSound = "loaded.wav";
        PublishSettings(s);
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);

        loader = db->Open("listload");
        // Created last, when the rows, settings and prompter it may turn to are in place.
        list = std::make_unique<MessageListController>(Environment(true));
    }
    // The list's neighbours; loadInline false: loads run on a thread of
    // their own and end through the UI bridge.
    ListEnvironment Environment(bool loadInline) {
        ListEnvironment env;
        env.Gui = [this]() -> Connection& { return *conn; };
        env.ListLoad = [this]() -> Connection& { return *loader; };
        env.Ini = ini;
        env.Navigator = &nav;
        env.MainNav = &mainNav;
        env.Host = &host;
        env.Viewer = &viewer;
        env.Dialogs = &dialogs;
        env.View = &view;
        env.LoadInline = loadInline;
        return env;
    }
    // The controller goes before the things it points to, and the default settings are published
    // again so that no later test inherits these.
    void TearDown() override {
        list.reset();
        SetPrompter(nullptr);
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    }

    // Every row goes to workgroup 1 and newsgroup 10, also when a folder is given; the folder
    // number alone sets such a row apart.
    void AddHeader(const std::string& ref, double date, const std::string& refs, int isRead, int folder = 0) {
        test::TestHeader h = test::Header(ref, 1, 10, date, refs);
        h.isRead = isRead;
        h.folder = folder;
        h.articleIndex = "5";
        h.subject = "subj";
        h.sender = "me";
        h.bytes = "10";
        test::AddHeader(*conn, h);
    }

    // Loads on their own thread to their end, their results delivered.
    void Settle(test::QueuedUiBridge& bridge) {
        // Delivering one result can start the next load, so waiting and pumping repeat until no
        // load runs and nothing was delivered. The limit of ten rounds keeps a load that starts
        // itself again from hanging the test.
        for (int i = 0; i < 10 && (list->LoadRunning() || bridge.Pump() > 0); ++i) {
            list->WaitForLoad();
            bridge.Pump();
        }
    }

    // Goes through the stored rows, not the visible ones, so replies inside a collapsed thread are
    // included.
    std::vector<std::string> Refs() {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < list->Rows().size(); ++i)
            v.push_back(std::string(list->Rows().MessageRef(i)));
        return v;
    }

    std::unique_ptr<Connection> loader;
    std::shared_ptr<test::MapListIni> ini = std::make_shared<test::MapListIni>();
    std::shared_ptr<ScriptedPrompter> prompter;
    test::FakeNavigator nav;
    test::FakeMainNav mainNav;
    test::FakeHost host;
    test::FakeViewer viewer;
    test::FakeDialogs dialogs;
    test::FakeView view;
    // Declared last and therefore destroyed first, before the fakes and the connection it uses.
    std::unique_ptr<MessageListController> list;
};

// A node chosen while another one loads in the background is loaded once
// that load has ended: the chosen node's rows and key, never the other's.
TEST_P(ListControllerTest, ANodeChosenWhileAnotherLoadsIsLoadedAfterIt) {
    auto bridge = std::make_shared<test::QueuedUiBridge>();
    // Results now queue up until a test pumps them, which lets it act while a load is still
    // unfinished. The bridge is set before the controller that will use it is made.
    SetUiBridge(bridge);
    list = std::make_unique<MessageListController>(Environment(false));
    const auto settle = [&] { Settle(*bridge); };
    nav.node = test::FakeNavigator::Subscription(1, 10);
    list->LoadMessages();
    settle();
    // A first complete load, so that the subscription is already the loaded group when the next
    // steps leave it and come back.
    ASSERT_EQ(list->LoadedGroupKey, "WG1:NG10");
    // The workgroup, then back to the subscription before its load ends.
    nav.node = test::FakeNavigator::Workgroup(1, "Pictures");
    list->LoadMessages();
    // Nothing has been pumped yet, so the workgroup's load still counts as running when the next
    // node is chosen.
    ASSERT_TRUE(list->LoadRunning());
    nav.node = test::FakeNavigator::Subscription(1, 10);
    list->LoadMessages();
    settle();
    EXPECT_FALSE(list->LoadRunning());
    EXPECT_EQ(list->LoadedGroupKey, "WG1:NG10");
    EXPECT_EQ(list->CurrentNewsgroupID, 10);
    // And on to another node during a load: that one ends on show.
    nav.node = test::FakeNavigator::Subscription(1, 10);
    // With its key still in place the subscription would count as already open, and no load would
    // start to be interrupted.
    list->LoadedGroupKey.clear();
    list->LoadMessages();
    ASSERT_TRUE(list->LoadRunning());
    nav.node = test::FakeNavigator::Workgroup(1, "Pictures");
    list->LoadMessages();
    settle();
    EXPECT_EQ(list->LoadedGroupKey, "WG1:NGALL");
    // A whole workgroup has no single newsgroup, which is shown as -1; the 10 of the earlier load
    // must not be left over.
    EXPECT_EQ(list->CurrentNewsgroupID, -1);
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<a1>", "<a2>", "<a3>"}));
    // The controller's loads end through the bridge, so the controller goes first and the bridge
    // after it.
    list.reset();
    SetUiBridge(nullptr);
}

// A view asked for while a group still loads in the background takes the
// list once that load has ended: a global view shows its own rows, a body
// search's list gets none of the group's; neither leaves the group's key
// behind (a click on the group reads it again).
TEST_P(ListControllerTest, AViewAskedForWhileAGroupLoadsTakesTheList) {
    auto bridge = std::make_shared<test::QueuedUiBridge>();
    SetUiBridge(bridge);
    list = std::make_unique<MessageListController>(Environment(false));
    const auto settle = [&] { Settle(*bridge); };
    // Each case has a way to ask for the view and the rows it must leave; the same interrupted
    // load runs before each.
    const struct {
        const char* name;
        std::function<void()> ask;
        std::vector<std::string> rows;
    } cases[] = {
        {"global view",
         [&] {
             ListScope scope;
             scope.kind = ListScope::Kind::Condition;
             scope.GlobalView = true;
             // Picks the one message that the group's own list never holds, so the result shows
             // which of the two loads filled the list.
             scope.Condition = "wgheaders.MessageRef='<f1>'";
             list->GlobalViewScope = scope;
             list->GlobalViewTitle = "Found";
             list->MyPostsView = true;
             list->LoadedGroupKey.clear();
             list->SortGlobalMessages("THREAD", "");
         },
         {"<f1>"}},
        {"body search", [&] { list->BeginBodySearch("Body Text Search: x"); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nav.node = test::FakeNavigator::Subscription(1, 10);
        // Cleared so that each round really starts a load of the group.
        list->LoadedGroupKey.clear();
        list->LoadMessages();
        ASSERT_TRUE(list->LoadRunning());
        c.ask();
        settle();
        EXPECT_FALSE(list->LoadRunning());
        EXPECT_EQ(Refs(), c.rows);
        // An empty key means that no group counts as loaded, although one was being read a moment
        // ago.
        EXPECT_EQ(list->LoadedGroupKey, "");
        // This flag is shared by the process; left raised after a replaced load, it would still
        // report a sort in progress.
        EXPECT_FALSE(Control().MessageListSorting.load());
    }
    list.reset();
    SetUiBridge(nullptr);
}

TEST_P(ListControllerTest, AWorkgroupOpensThreadedWithCountsCaptionsAndMarks) {
    // Each main navigator entry below gives level, tag, index of the parent and whether it is
    // marked as new. The cleared list holds positions in that table, so 1 and 2 are the workgroup
    // and its subscription; the marked workgroup 2 at position 3 is left alone.
    nav.node = test::FakeNavigator::Workgroup(1, "Pictures");
    // Main navigator: group node, workgroup 1 (marked) with its subscription 10 (marked).
    mainNav.nodes = {{0, 0, -1, false}, {1, 1, 0, true}, {2, 10, 1, true}, {1, 2, 0, true}};
    list->LoadMessages();
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<a1>", "<a2>", "<a3>"}));
    // <a2> names <a1> as its reference and so stands one level below it.
    EXPECT_EQ(list->Rows().Level(1), 1u);
    EXPECT_EQ(host.status, "3 Messages, 2 Unread");
    EXPECT_EQ(host.caption, "Corvane Pro - Pictures");
    EXPECT_EQ(host.title, "Workspace - Messages - Pictures");
    EXPECT_EQ(list->LoadedGroupKey, "WG1:NGALL");
    EXPECT_EQ(list->CurrentWorkgroupID, 1);
    EXPECT_EQ(list->CurrentNewsgroupID, -1);
    EXPECT_TRUE(list->GroupOpen);
    EXPECT_TRUE(list->OpenIsWorkgroup);
    EXPECT_EQ(view.sortSection, secThread);
    EXPECT_EQ(mainNav.cleared, (std::vector<int>{1, 2}));  // the workgroup and its subscription
    // The navigator is locked for the length of the load and released once at its end.
    EXPECT_EQ(host.navigatorEnabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(host.layouts, (std::vector<std::string>{"Big"}));
    EXPECT_EQ(host.sounds, (std::vector<std::string>{"loaded.wav"}));
    EXPECT_GE(viewer.updateButtons, 1);
    EXPECT_FALSE(view.shown[9]);  // the stored hide/show text hides the score
    EXPECT_FALSE(Control().MessageListSorting.load());
    EXPECT_FALSE(Control().MessageListUpdating.load());

    // The same node again: nothing reloads, the view state is read again.
    Exec("update workgroups set HideShow='' where WorkGroupID=1");
    // Counted before the second call, since an unchanged number of resets is what shows that the
    // rows were not loaded again.
    const int resets = view.resets;
    list->LoadMessages();
    EXPECT_EQ(view.resets, resets);
    EXPECT_EQ(list->HideShowText, "");
}

TEST_P(ListControllerTest, LeavingAGroupRemembersItsFocusedMessage) {
    nav.node = test::FakeNavigator::Workgroup(1);
    list->LoadMessages();
    // Row 2 is <a3>. Its reference is written only when another node is opened, which the next
    // load does.
    list->SetFocusedRow(2);
    nav.node = test::FakeNavigator::Workgroup(2);
    list->LoadMessages();
    EXPECT_EQ(One("select LastMessageID from workgroups where WorkGroupID=1"), "<a3>");
    // And it is focused when the group opens again, and shown in the viewer
    // as a click on it would show it.
    nav.node = test::FakeNavigator::Workgroup(1);
    // The viewer's record is emptied so that an entry found below can only come from the group
    // opening again.
    viewer.shown.clear();
    list->LoadMessages();
    ASSERT_GE(list->FocusedRow(), 0);
    EXPECT_EQ(list->Rows().MessageRef(static_cast<std::size_t>(list->FocusedRow())), "<a3>");
    EXPECT_TRUE(list->Rows().Selected(static_cast<std::size_t>(list->FocusedRow())));
    ASSERT_FALSE(viewer.shown.empty());
    EXPECT_EQ(viewer.shown.back(), list->FocusedRow());
}

TEST_P(ListControllerTest, AnEmptyGroupShowsThePlaceholder) {
    nav.node = test::FakeNavigator::Workgroup(2);
    list->LoadMessages();
    // The placeholder takes up a row of its own but is not counted, so the list has one row while
    // the status says 0 messages.
    ASSERT_EQ(list->Rows().size(), 1u);
    EXPECT_EQ(list->Rows().Tag(0), kTagPlaceholder);
    EXPECT_EQ(list->Rows().Subject(0), "(There are no messages in the current group...)");
    EXPECT_EQ(list->Rows().FlagsText(0), "DUMMY");
    EXPECT_EQ(list->Rows().Sender(0), "Corvane Pro");
    EXPECT_EQ(host.status, "0 Messages, 0 Unread");
    EXPECT_EQ(view.sortSection, secDate);  // stored 41: DATE reversed
    EXPECT_TRUE(view.sortDescending);
    EXPECT_TRUE(nav.calls.empty());

    // A bold navigator node: the rows went elsewhere; the navigator is told.
    nav.node->Bold = true;
    // The node is the same as before, and without this the call would take the group as already
    // open and keep the first text.
    list->LoadedGroupKey.clear();
    list->LoadMessages();
    EXPECT_EQ(list->Rows().Subject(0), "(Messages have been removed by an Automation Rule or Scheduled Task...)");
    EXPECT_EQ(nav.calls.back(), "UpdateWorkgroup 2");
}

TEST_P(ListControllerTest, TheSortQuestionStoresItsChoice) {
    // Settings are replaced as a whole: copy the current ones, change the copy, publish it.
    auto s = std::make_shared<Settings>(*CurrentSettings());
    s->SortPrompt = true;
    PublishSettings(s);
    nav.node = test::FakeNavigator::Subscription(1, 10);
    TaskAnswer cancel;
    cancel.result = kResultCancel;
    // Cancel stops before anything is read and leaves the key empty, so the second call asks again
    // without the key being cleared by hand. The navigator has to be released on this path too.
    prompter->answers = {cancel};
    list->LoadMessages();
    EXPECT_TRUE(list->Rows().empty());
    EXPECT_EQ(list->LoadedGroupKey, "");
    EXPECT_EQ(host.navigatorEnabled.back(), true);

    TaskAnswer date;
    date.result = kResultOK;
    // Choice 204 ends up as stored order 4, the date; the 41 of workgroup 2 is the same column
    // reversed.
    date.radio = 204;
    // The ticked box stops the question for good, both in the settings table and in the published
    // settings, or it would return in the same session.
    date.verificationChecked = true;
    prompter->answers = {date};
    list->LoadMessages();
    EXPECT_EQ(prompter->shown.back().instruction, "How would you like to sort the message list?");
    EXPECT_EQ(One("select LastSortOrder from workgrpdtl where WorkgroupID=1 and NewsGroupID=10"), "4");
    EXPECT_EQ(One("select SettingValue from settings where SettingName='SortPrompt'"), "No");
    EXPECT_FALSE(CurrentSettings()->SortPrompt);
    EXPECT_EQ(list->LoadedGroupKey, "WG1:NG10");
    EXPECT_EQ(view.sortSection, secDate);
    EXPECT_FALSE(view.groupToggleEnabled);  // a flat load
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<a1>", "<a2>", "<a3>"}));
}

TEST_P(ListControllerTest, TheNewHeadersQuestionNamesTheGroup) {
    auto s = std::make_shared<Settings>(*CurrentSettings());
    s->NewHeadersPrompt = true;
    PublishSettings(s);
    nav.node = test::FakeNavigator::Subscription(1, 10);
    TaskAnswer yes;
    yes.result = kResultYes;
    prompter->answers = {yes};
    list->LoadMessages();
    ASSERT_FALSE(prompter->shown.empty());
    // The name comes from the newsgroups row with ID 10; the subscription itself only holds the
    // number.
    EXPECT_EQ(prompter->shown[0].content, "Get new headers for newsgroup:\r\ralt.test?");
    EXPECT_EQ(nav.calls.front(), "GetNewHeaders SELECTED");
}

TEST_P(ListControllerTest, TheLimitDialogChoosesHowMuchToLoad) {
    // Three messages against a limit of 2 bring up the dialog. The other tests leave the limit at
    // 0 and are not asked.
    Exec("update workgroups set MsgLimit=2 where WorkGroupID=1");
    nav.node = test::FakeNavigator::Workgroup(1);
    dialogs.limit = LimitChoice{1, 0, 2};  // the last two
    list->LoadMessages();
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"3 messages... THREAD 2"}));
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<a2>", "<a3>"}));

    dialogs.limit.reset();  // Cancel: an empty list with the sort mark
    // The key of the partial load is removed, otherwise the same node would not be loaded a second
    // time.
    list->LoadedGroupKey.clear();
    list->LoadMessages();
    EXPECT_TRUE(list->Rows().empty());
    EXPECT_EQ(view.sortSection, secThread);
    // Cancelling leaves the load early, and the shared sorting flag must come down on that way out
    // as well.
    EXPECT_FALSE(Control().MessageListSorting.load());
}

TEST_P(ListControllerTest, FoldersAndNodesThatCannotOpen) {
    NavigatorNode folder;
    // The tag alone could equally mean workgroup 5; the Saved Items parent makes it a folder. Its
    // row is chosen by folder number although it belongs to workgroup 1.
    folder.NodeTag = 5;
    folder.Level = 1;
    folder.HasParent = true;
    folder.ParentTag = kSavedItemsNodeTag;
    folder.Text = "Folder";
    nav.node = folder;
    list->LoadMessages();
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<f1>"}));
    EXPECT_TRUE(list->FolderViewActive);
    EXPECT_FALSE(list->GroupOpen);
    EXPECT_EQ(list->SaveFolder, "/saves");
    EXPECT_EQ(list->LoadedGroupKey, "WG5:NGALL");

    // Trash is not loaded into the list: the host is asked to open a form of its own.
    NavigatorNode trash;
    trash.NodeTag = kTrashNodeTag;
    nav.node = trash;
    list->LoadMessages();
    EXPECT_EQ(host.forms, (std::vector<std::string>{"FrmTrash"}));

    // No workgroup 77 exists in the table. The failed load still has to release the navigator, or
    // no other node could be chosen.
    nav.node = test::FakeNavigator::Workgroup(77);
    list->LoadMessages();
    EXPECT_EQ(prompter->shown.back().instruction, "Unable to retrieve Workgroup information");
    EXPECT_EQ(host.navigatorEnabled.back(), true);

    nav.node.reset();
    list->LoadMessages();
    EXPECT_EQ(prompter->shown.back().instruction, "No group selected...");
}

TEST_P(ListControllerTest, PatchesFollowTheOnShowRule) {
    nav.node = test::FakeNavigator::Workgroup(1);
    list->LoadMessages();
    MessageList& rows = list->Rows();
    ASSERT_FALSE(rows.Expanded(0));  // <a2> sits inside a collapsed thread
    // Row 2 is hidden by hand, so the patches meet both a reply in a collapsed thread and a hidden
    // row.
    rows.SetHidden(2, true);

    RowPatch read;
    read.MessageRef = "<a2>";
    read.WorkgroupID = 1;
    read.RaiseRead = true;
    // Reading <a2> leaves <a1> unread, so the navigator hears nothing yet. It is told once <a1> is
    // read too, since <a3> was read from the start.
    read.MarkGroupReadIfAllRead = true;
    list->ApplyPatch(read);
    EXPECT_EQ(rows.Flags(1)[sfReadKeep], '1');
    EXPECT_FALSE(rows.Bold(1));
    EXPECT_EQ(host.status, "3 Messages, 1 Unread");
    EXPECT_TRUE(nav.calls.empty());

    // Another workgroup's message is not looked for.
    RowPatch other = PatchQueued("<a1>", 2, true);
    list->ApplyPatch(other);
    EXPECT_EQ(rows.Flags(0)[sfQueued], '0');
    // WorkgroupID 0 always counts as on show.
    list->ApplyPatch(PatchQueued("<a1>", 0, true));
    EXPECT_EQ(rows.Flags(0)[sfQueued], '1');

    // The last unread row read: the navigator learns that the group is read.
    read.MessageRef = "<a1>";
    list->ApplyPatch(read);
    EXPECT_EQ(nav.calls, (std::vector<std::string>{"UpdateWorkgroup 1"}));

    // A hidden row is patched too; the viewer shows it again when focused.
    list->SetFocusedRow(2);
    // This local name covers the fixture's view for the rest of the test.
    RowPatch view = PatchNotAvail("<a3>", 1);
    view.ViewAfter = true;
    list->ApplyPatch(view);
    EXPECT_EQ(rows.Flags(2)[sfAvailable], '0');
    // One entry in the whole test: loading and the earlier patches did not bring the viewer into
    // play.
    EXPECT_EQ(viewer.shown, (std::vector<std::int64_t>{2}));
}

TEST_P(ListControllerTest, UpdateMessageFlagsAndTheSizeColourCommand) {
    nav.node = test::FakeNavigator::Workgroup(1);
    list->LoadMessages();
    list->UpdateMessageFlags("<a3>", "JPG", false);
    // The first two flags are left out of the comparison; the two joined literals are the seven
    // characters from position 2 on, "111000P".
    EXPECT_EQ(list->Rows().FlagsText(2).substr(2), "1110" "00P");
    list->UpdateMessageFlags("<nothere>", "RETRIEVED", false);  // nothing to do

    Exec("insert into settings (SettingName, SettingValue) values ('SizeColorEnabled', 'Yes')");
    // The starting value is read, not assumed, so the checks hold whichever way the default
    // stands.
    const bool before = CurrentSettings()->SizeColorsEnabled;
    list->ToggleSizeColors();
    EXPECT_NE(CurrentSettings()->SizeColorsEnabled, before);
    EXPECT_EQ(One("select SettingValue from settings where SettingName='SizeColorEnabled'"), before ? "No" : "Yes");
}

TEST_P(ListControllerTest, PatchesSkipContainers) {
    // Both messages answer one that is not in the database, so threading puts a container row in
    // its place to hold them together.
    AddHeader("<x1>", 40010, "<missing>", 0);
    AddHeader("<x2>", 40011, "<missing>", 0);
    nav.node = test::FakeNavigator::Workgroup(1);
    list->LoadMessages();
    const auto c = list->Rows().Find("<missing>");
    ASSERT_GE(c, 0);
    ASSERT_TRUE(list->Rows().IsDummy(static_cast<std::size_t>(c)));
    list->ApplyPatch(PatchQueued("<missing>", 1, true));
    // A container's flags text is the word DUMMY; a queued mark written into it would destroy what
    // identifies the row.
    EXPECT_EQ(list->Rows().FlagsText(static_cast<std::size_t>(c)), "DUMMY");
}

TEST_P(ListControllerTest, ColumnCommandsStoreVisibility) {
    nav.node = test::FakeNavigator::Subscription(1, 10);
    list->LoadMessages();
    list->ToggleColumn(secExpires);
    // The subscription began with an empty text, which counts as all columns shown; hiding one
    // writes all ten places with a single 0, in the seventh. The workgroup keeps its own text, as
    // the next check shows.
    EXPECT_EQ(One("select HideShow from workgrpdtl where WorkgroupID=1 and NewsGroupID=10"), "1111110111");
    EXPECT_EQ(One("select HideShow from workgroups where WorkGroupID=1"), "1111111110");
    EXPECT_FALSE(view.shown[secExpires]);
    EXPECT_EQ(view.widths[secExpires], 0);

    NavigatorNode imported;
    imported.NodeTag = kImportedMessagesNodeTag;
    nav.node = imported;
    // Imported messages keep their column state in the ini, not in a table row, and the meaning is
    // turned round: 1 is hidden here, while 1 in the HideShow text is shown.
    ini->values["Hidden/Score"] = "1";
    list->LoadMessages();
    EXPECT_EQ(list->LoadedGroupKey, "WG0:NG0");
    EXPECT_FALSE(view.shown[secScore]);
    list->ToggleColumn(secScore);
    EXPECT_EQ(ini->values["Hidden/Score"], "0");
    EXPECT_TRUE(view.shown[secScore]);
}

TEST_P(ListControllerTest, HeaderBoxesAreStoredAndReload) {
    nav.node = test::FakeNavigator::Workgroup(1);
    list->LoadMessages();
    // Setting the box loads the open group again by itself, and the read message <a3> drops out.
    list->SetHeaderBox(1, true);
    EXPECT_EQ(ini->values["HeaderLoading/UnreadOnly"], "1");
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<a1>", "<a2>"}));
    list->GetNewHeadersCommand();
    // The order matters: the navigator is moved to the open group before it fetches headers for
    // whatever is selected. The -1 again stands for the whole workgroup.
    EXPECT_EQ(nav.calls, (std::vector<std::string>{"Focus 1/-1", "SetGroup WG1", "GetNewHeaders SELECTED"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, ListControllerTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

// Needs no database: only the main navigator is set in the environment, so the calls made here
// must manage with that alone.
TEST(NavigatorMarks, ASubscriptionClearsItsWorkgroupOnlyWhenNoOtherIsMarked) {
    test::FakeMainNav nav;
    // group node; workgroup 1 with subscriptions 10 and 11; Saved Items with folder 5.
    nav.nodes = {{0, 0, -1, false}, {1, 1, 0, true}, {2, 10, 1, true}, {2, 11, 1, true},
                 {1, kSavedItemsNodeTag, 0, true}, {2, 5, 4, true}, {1, kImportedMessagesNodeTag, 0, true}};
    ListEnvironment env;
    env.MainNav = &nav;
    MessageListController c(env);
    // Subscription 11 at position 3 is still marked, so only position 2 is cleared. Clearing 11
    // next leaves workgroup 1 without a marked child, and its position 1 follows.
    c.UnSetGroupNewStatus(1, 10);
    EXPECT_EQ(nav.cleared, (std::vector<int>{2}));
    c.UnSetGroupNewStatus(1, 11);
    EXPECT_EQ(nav.cleared, (std::vector<int>{2, 3, 1}));
    // Folder 5 is the only one under Saved Items, so its parent at position 4 loses the mark along
    // with it.
    c.UnSetSubfolderNewStatus(5);
    EXPECT_EQ(nav.cleared, (std::vector<int>{2, 3, 1, 5, 4}));
    c.UnSetIMNewStatus();
    EXPECT_EQ(nav.cleared.back(), 6);
}

// The new height is the old one scaled by new over old total, 200 * 600 / 400 = 300, and then
// limited: 500 * 390 / 400 would be about 487 and is cut to 390.
TEST(ResizeShare, TheListKeepsItsShare) {
    // +50 % with the pane open: the list grows by half.
    EXPECT_EQ(ListHeightAfterResize(200, 400, 600, 700, 8, false), 300);
    // Grown with the pane collapsed: all the room.
    EXPECT_EQ(ListHeightAfterResize(200, 400, 600, 700, 8, true), 690);
    // Shrunk: never more than the room.
    EXPECT_EQ(ListHeightAfterResize(500, 400, 390, 400, 8, false), 390);
    // An old total of 0 gives no share to scale by, so the list keeps its 200.
    EXPECT_EQ(ListHeightAfterResize(200, 0, 600, 700, 8, false), 200);
}

}  // namespace
}  // namespace cvp
