// The list's keys, the selection pass, Select All and Select Like, Find and
// Find Again with their questions, space-bar reading, thread stepping,
// related messages, the popup menu's enabling, header clicks and columns.
#include "messages/BodySearchHook.h"
#include "messages/ListInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "HeaderRows.h"
#include "ListFakes.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/text/TextUtils.h"
#include "messages/ListOps.h"
#include "messages/ListSort.h"
#include "messages/MessageCommands.h"
#include "messages/MessageListController.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

struct R {
    const char* ref;
    const char* flags;  // nine characters or "DUMMY"
    int level = 0;
    const char* subject = "subject";
    const char* sender = "sender";
    double date = 45000.5;
    std::int64_t size = 100;
    std::int64_t lines = 10;
};

MessageList Build(const std::vector<R>& rows) {
    MessageList l;
    std::vector<std::int64_t> parents;
    for (const R& r : rows) {
        MessageList::RowData d;
        d.MessageRef = r.ref;
        d.Subject = r.subject;
        d.Sender = r.sender;
        d.Dummy = std::string_view(r.flags) == "DUMMY";
        if (!d.Dummy)
            ParseFlags(r.flags, d.Flags);
        d.Date = r.date;
        d.Size = r.size;
        d.Lines = r.lines;
        parents.resize(static_cast<std::size_t>(r.level));
        const std::int64_t parent = r.level == 0 ? -1 : parents[static_cast<std::size_t>(r.level - 1)];
        parents.push_back(static_cast<std::int64_t>(l.Append(d, parent)));
    }
    l.Finish();
    l.ExpandAll(true);
    return l;
}

class ListInteractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = std::make_shared<Settings>(DefaultSettings());
        PublishSettings(s);
        SetUserNumberFormat({'.', ','});
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        ListEnvironment env;
        env.Gui = []() -> Connection& { throw std::runtime_error("no database here"); };
        env.Navigator = &nav;
        env.Host = &host;
        env.Viewer = &viewer;
        env.View = &view;
        env.Ini = ini;
        list = std::make_unique<MessageListController>(env);
    }
    void TearDown() override {
        list.reset();
        SetPrompter(nullptr);
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    }
    void Rows(const std::vector<R>& r) {
        list->Rows() = Build(r);
        list->UpdateCounts();
    }
    std::vector<std::size_t> Selected() {
        std::vector<std::size_t> v;
        for (std::size_t i = 0; i < list->Rows().size(); ++i)
            if (list->Rows().Selected(i))
                v.push_back(i);
        return v;
    }
    TaskAnswer Yes() {
        TaskAnswer a;
        a.result = kResultYes;
        return a;
    }
    TaskAnswer No() {
        TaskAnswer a;
        a.result = kResultNo;
        return a;
    }

    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<test::MapListIni> ini = std::make_shared<test::MapListIni>();
    test::FakeNavigator nav;
    test::FakeHost host;
    test::FakeViewer viewer;
    test::FakeView view;
    std::unique_ptr<MessageListController> list;
};

TEST(ListKeys, KeysAndCharactersOfListAndViewer) {
    struct KeyCase {
        Key key;
        bool shift, ctrl;
        ListAction action;
    } keys[] = {
        {Key::Esc, false, false, ListAction::EscapeZoomOrNavigator},
        {Key::F3, false, false, ListAction::FindNext},
        {Key::Minus, true, false, ListAction::CollapseAll},
        {Key::NumMinus, true, false, ListAction::CollapseAll},
        {Key::Minus, false, false, ListAction::None},
        {Key::PlusEquals, true, false, ListAction::ExpandAll},
        {Key::NumPlus, true, false, ListAction::ExpandAll},
        {Key::K, true, false, ListAction::ClearKeep},
        {Key::K, false, false, ListAction::None},
        {Key::Left, false, true, ListAction::PrevThread},
        {Key::Right, false, true, ListAction::NextThread},
        {Key::Right, false, false, ListAction::None},
        {Key::Space, false, false, ListAction::SKRead},
    };
    for (const KeyCase& k : keys)
        EXPECT_EQ(ListKeyDownAction(k.key, k.shift, k.ctrl), k.action) << static_cast<int>(k.key);
    struct CharCase {
        char c;
        bool shift;
        ListAction action;
    } chars[] = {
        {'\r', false, ListAction::DoubleClick}, {'l', false, ListAction::Launch},
        {'k', false, ListAction::Keep},         {'K', false, ListAction::Keep},  // Caps Lock
        {'K', true, ListAction::None},          // comes with Shift+K, which cleared Keep
        {'p', false, ListAction::QueuePriority}, {'Q', false, ListAction::QueueNormal},
        {'+', true, ListAction::ExpandCurrent}, {'-', false, ListAction::CollapseCurrent},
        {'h', false, ListAction::ToggleHeaders}, {'z', false, ListAction::None},
    };
    for (const CharCase& c : chars)
        EXPECT_EQ(ListCharAction(c.c, c.shift), c.action) << c.c;

    struct ViewerKey {
        Key key;
        bool ctrl;
        ViewerAction action;
    } vkeys[] = {
        {Key::Esc, false, ViewerAction::Escape},          {Key::Enter, false, ViewerAction::Request},
        {Key::Delete, false, ViewerAction::DeleteFromPane}, {Key::S, true, ViewerAction::SaveAttachments},
        {Key::K, true, ViewerAction::CreateKillFilter},   {Key::M, true, ViewerAction::SaveMessages},
        {Key::I, true, ViewerAction::ThreadInteresting},  {Key::Space, false, ViewerAction::SKRead},
        {Key::S, false, ViewerAction::None},              {Key::Left, false, ViewerAction::None},
    };
    for (const ViewerKey& k : vkeys)
        EXPECT_EQ(ViewerKeyDownAction(k.key, k.ctrl), k.action) << static_cast<int>(k.key);
    const std::pair<char, ViewerAction> vchars[] = {
        {'h', ViewerAction::ToggleHeaders}, {'X', ViewerAction::ToggleQuoted}, {'u', ViewerAction::Up},
        {'D', ViewerAction::Down},          {'n', ViewerAction::NextUnread},   {'T', ViewerAction::NextThread},
        {'l', ViewerAction::Launch},        {'q', ViewerAction::None},
    };
    for (const auto& [c, a] : vchars)
        EXPECT_EQ(ViewerCharAction(c), a) << c;
}

TEST(ListKeys, SelectionSizeTextsAndFindMatching) {
    SetUserNumberFormat({',', '.'});
    EXPECT_EQ(MsgSelectSizeText(1100), "1,1K");
    SetUserNumberFormat({'.', ','});
    EXPECT_EQ(MsgSelectSizeText(1100), "1.1K");
    EXPECT_EQ(MsgSelectSizeText(1024), "1024 Bytes");
    EXPECT_EQ(MsgSelectSizeText(1048576), "1024.0K");
    EXPECT_EQ(MsgSelectSizeText(1048577), "1.0M");
    EXPECT_EQ(MsgSelectSizeText(5368709120), "5120.0M");
    EXPECT_TRUE(FindMatches("abc", "xxABCxx"));
    EXPECT_TRUE(FindMatches("poster", "POSTER <p@x>"));
    EXPECT_FALSE(FindMatches("abc", "ab"));
    EXPECT_FALSE(FindMatches("", "abc"));
}

TEST(ListKeys, PopupMenuEnabling) {
    MenuContext none;
    for (const auto& [name, on] : ContextMenuEnabling(none))
        EXPECT_FALSE(on) << name;
    MenuContext c;
    c.HasRows = c.HasFocused = true;
    c.FocusedFlags = "111010000";
    c.Selected = 2;
    auto e = ContextMenuEnabling(c);
    EXPECT_TRUE(e["Find"]);
    EXPECT_FALSE(e["FindAgain"]);
    EXPECT_TRUE(e["SelectLike"]);
    EXPECT_TRUE(e["Launch"]);
    EXPECT_FALSE(e["ExploreFolder"]);
    EXPECT_TRUE(e["MergePartial"]);
    EXPECT_FALSE(e["ForceComplete"]);
    EXPECT_FALSE(e["MoveToDefault"]);
    c.FocusedFlags = "DUMMY";
    c.FocusedIsDummy = true;
    c.GlobalView = true;
    c.FindTextBlank = false;
    c.DefaultMoveFolderID = 7;
    e = ContextMenuEnabling(c);
    EXPECT_FALSE(e["SelectLike"]);
    EXPECT_FALSE(e["Launch"]);
    EXPECT_FALSE(e["MergePartial"]);
    EXPECT_TRUE(e["FindAgain"]);
    EXPECT_TRUE(e["MoveToDefault"]);
    c.FocusedIsArticleGroup = true;
    EXPECT_TRUE(ContextMenuEnabling(c)["SelectLike"]);
    c.FocusedFlags = "101111100";
    c.FocusedIsDummy = false;
    e = ContextMenuEnabling(c);
    EXPECT_TRUE(e["ForceComplete"]);
    EXPECT_TRUE(e["ExploreFolder"]);
}

TEST_F(ListInteractionTest, SelectionPassOverCollapsedThreadsGroupsAndFilters) {
    Rows({{"<t>", "111100000"},
          {"<t1>", "111100000", 1},
          {"<t2>", "111100000", 1},
          {"<~g>", "DUMMY"},
          {"<g1>", "111100000", 1, "s", "s", 45000, 700},
          {"<g2>", "111100000", 1, "s", "s", 45000, 400},
          {"<g3>", "111100000", 1},
          {"<h>", "111100000"}});
    MessageList& l = list->Rows();
    // A collapsed thread whose root is not selected keeps no selected replies.
    l.SetExpanded(0, false);
    l.SetSelected(1, true);
    l.SetSelected(7, true);
    // A collapsed article group stands for its members, except filtered ones.
    l.SetExpanded(3, false);
    l.SetSelected(3, true);
    l.SetHidden(6, true);
    list->SetFilteredVisibility(true);
    list->SelectionPass();
    EXPECT_EQ(Selected(), (std::vector<std::size_t>{3, 4, 5, 7}));
    EXPECT_EQ(host.status, "3 messages selected (1.2K)");
    EXPECT_EQ(viewer.shown.size(), 1u);
    // A selected row the filter hides is deselected; one row: the counts,
    // those of the messages the filter shows.
    l.ClearSelection();
    l.SetSelected(6, true);
    l.SetSelected(7, true);
    list->SelectionPass();
    EXPECT_EQ(Selected(), (std::vector<std::size_t>{7}));
    EXPECT_EQ(host.status, "6 Messages, 0 Unread");
    EXPECT_TRUE(list->MessageSelectable(7));
    l.SetSelected(6, true);
    EXPECT_FALSE(list->MessageSelectable(6));
    list->SetFilteredVisibility(false);
    EXPECT_TRUE(list->MessageSelectable(6));
}

TEST_F(ListInteractionTest, SelectAllAndSelectLike) {
    Rows({{"<a>", "111100000", 0, "Holiday pics", "Ann", 45000.99, 10, 100},
          {"<b>", "111000000", 0, "Work notes", "Bob", 45001.0, 10, 500},
          {"<c>", "011110000", 0, "holiday video", "ann", 44999.2, 10, 50},
          {"<d>", "111121000", 0, "other", "Carl", 45000.1, 10, 300}});
    list->SetFilteredVisibility(true);
    list->Rows().SetHidden(3, true);
    list->SelectAll();
    EXPECT_EQ(Selected(), (std::vector<std::size_t>{0, 1, 2}));

    struct Case {
        SelectLikeCriteria c;
        std::vector<std::size_t> rows;
    };
    auto crit = [](int option) {
        SelectLikeCriteria c;
        c.Option = option;
        return c;
    };
    std::vector<Case> cases;
    {
        SelectLikeCriteria c = crit(0);
        c.Subject = "HOLIDAY";
        cases.push_back({c, {0, 2}});
        c.Subject = "";
        cases.push_back({c, {}});
    }
    {
        SelectLikeCriteria c = crit(2);
        c.Date = 45000.0;
        c.DateOption = 0;
        cases.push_back({c, {0}});
        c.DateOption = 1;
        cases.push_back({c, {0, 2}});  // 23:59 on the day counts as "on or before"
        c.DateOption = 4;
        cases.push_back({c, {1}});
    }
    {
        SelectLikeCriteria c = crit(3);
        c.Lines = 100;
        cases.push_back({c, {0, 2}});
        c.LineOption = 1;
        cases.push_back({c, {0, 1}});
    }
    {
        SelectLikeCriteria c = crit(4);
        c.StatusOption = 1;
        cases.push_back({c, {1}});
        c.StatusOption = 4;
        cases.push_back({c, {2}});
        c.StatusOption = 3;
        cases.push_back({c, {2}});
    }
    for (const Case& k : cases) {
        list->SelectLike(k.c);
        EXPECT_EQ(Selected(), k.rows) << k.c.Option << "/" << k.c.DateOption << "/" << k.c.StatusOption;
    }
    // Several authors selected: every row of any of them.
    list->Rows().ClearSelection();
    list->Rows().SetSelected(0, true);
    list->Rows().SetSelected(1, true);
    SelectLikeCriteria multi = crit(1);
    multi.Author = kMultipleAuthors;
    list->SelectLike(multi);
    EXPECT_EQ(Selected(), (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(ListInteractionTest, FindAndFindAgainWithTheirQuestions) {
    Rows({{"<1>", "111100000", 0, "alpha"},
          {"<2>", "111100000", 0, "beta ABC"},
          {"<3>", "111100000", 0, "gamma", "Mr ABC"},
          {"<4>", "111100000", 0, "abc delta"}});
    // Blank text: nothing, not even clearing the selection.
    list->Rows().SetSelected(0, true);
    list->FindText = "  ";
    list->FindMessage();
    EXPECT_EQ(Selected(), (std::vector<std::size_t>{0}));

    list->FindText = "abc";
    list->FindMessage();  // nothing focused: starts after row 0
    EXPECT_EQ(list->FocusedRow(), 1);
    list->FindNextMessage();
    EXPECT_EQ(list->FocusedRow(), 3);
    // Find Again from the last row starts at the first without asking.
    list->FindNextMessage();
    EXPECT_EQ(list->FocusedRow(), 1);
    EXPECT_TRUE(prompter->shown.empty());

    // Find Down from the last row asks first.
    list->SetFocusedRow(3);
    prompter->answers = {No()};
    list->FindMessage();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Begin search from top?");
    EXPECT_TRUE(Selected().empty());
    prompter->answers = {Yes()};
    list->FindMessage();
    EXPECT_EQ(list->FocusedRow(), 1);

    // Up from the first row asks to begin from the bottom.
    list->FindDirection = "UP";
    list->SetFocusedRow(0);
    prompter->answers = {Yes()};
    list->FindMessage();
    EXPECT_EQ(prompter->shown.back().instruction, "Begin search from bottom?");
    EXPECT_EQ(list->FocusedRow(), 3);

    // Author field; no match anywhere, then "search again" over the list.
    list->FindDirection = "DOWN";
    list->FindField = "AUTHOR";
    list->SetFocusedRow(2);
    prompter->answers = {Yes()};
    list->FindNextMessage();
    EXPECT_EQ(prompter->shown.back().instruction, "Search again from the top?");
    EXPECT_EQ(list->FocusedRow(), 2);
    list->FindText = "nobody";
    list->FindMessage();
    EXPECT_EQ(prompter->shown.back().instruction, "A matching message could not be found");

    // A row the filter hides is never found while hidden rows are out of view.
    list->FindField = "SUBJECT";
    list->FindText = "delta";
    list->Rows().SetHidden(3, true);
    list->SetFilteredVisibility(true);
    list->SetFocusedRow(0);
    list->FindMessage();
    EXPECT_EQ(prompter->shown.back().instruction, "A matching message could not be found");
}

TEST_F(ListInteractionTest, SpaceBarReadingThreadStepsAndRelatedMessages) {
    Rows({{"<t>", "111100000"},
          {"<r1>", "110000000", 1},   // unread, not fetched: skipped
          {"<r2>", "111000000", 1},   // unread and fetched
          {"<u>", "111100000"},
          {"<v>", "111000000"}});
    list->SetFocusedRow(0);
    list->SKReadFromList();
    EXPECT_EQ(list->FocusedRow(), 2);
    EXPECT_EQ(Selected(), (std::vector<std::size_t>{2}));
    // Nothing left below: the question, and on to the next workgroup.
    list->Rows().SetFlags(2, {'1', '1', '1', '1', '0', '0', '0', '0', 'U'});
    list->Rows().SetFlags(4, {'1', '1', '1', '1', '0', '0', '0', '0', 'U'});
    prompter->answers = {Yes()};
    list->SKReadFromList();
    EXPECT_EQ(prompter->shown.back().instruction, "Skip to the next Workgroup containing unread messages?");
    EXPECT_EQ(host.forms, std::vector<std::string>{"FrmWorkgroups"});

    // Thread stepping.
    list->SetFocusedRow(1);
    list->SkipToNextThread();
    EXPECT_EQ(list->FocusedRow(), 3);
    list->SetFocusedRow(4);
    list->SkipToNextThread();
    EXPECT_EQ(list->FocusedRow(), 4);  // on the last thread: nothing
    list->SetFocusedRow(2);
    list->SkipToPrevThread();
    EXPECT_EQ(list->FocusedRow(), 0);  // a reply goes to its own root
    list->SkipToPrevThread();
    EXPECT_EQ(list->FocusedRow(), 0);

    // news: links without brackets get them.
    list->ShowRelatedMessage("news:u");
    EXPECT_EQ(list->FocusedRow(), 3);
    list->ShowRelatedMessage("nntp:<missing@x>");
    EXPECT_EQ(prompter->shown.back().instruction, "Message is not in current message set");
    EXPECT_EQ(prompter->shown.back().content,
              "A message with the Message-ID of \"<missing@x>\" does not exist in the current set of messages.");
}

TEST_F(ListInteractionTest, CollapseExpandAndMouse) {
    Rows({{"<t>", "111100000"}, {"<r>", "111100000", 1}, {"<rr>", "111100000", 2}, {"<u>", "111100000"},
          {"<u1>", "111100000", 1}});
    list->SetFocusedRow(2);
    list->CollapseCurrentThread();
    EXPECT_FALSE(list->Rows().Expanded(0));
    EXPECT_FALSE(list->Rows().Expanded(1));
    EXPECT_TRUE(list->Rows().Expanded(3));
    list->ExpandAllThreads();
    EXPECT_TRUE(list->Rows().Expanded(1));
    list->CollapseAllThreads();
    EXPECT_FALSE(list->Rows().Expanded(0));
    EXPECT_FALSE(list->Rows().Expanded(3));
    EXPECT_TRUE(list->Rows().Expanded(1));  // rows below keep their state
    EXPECT_EQ(list->FocusedRow(), 0);

    // Thread-expand mode 2: a click on a collapsed thread's subject opens it alone.
    list->ThreadExpand = 2;
    list->MouseDownOnRow(3, secSubject, 50, MessageListController::MouseButton::Left, false, false, false);
    EXPECT_TRUE(list->Rows().Expanded(3));
    EXPECT_FALSE(list->Rows().Expanded(0));
    EXPECT_TRUE(list->MouseSelecting);
    // A click in the status column selects the row alone and launches.
    int launched = 0;
    RegisterMessageCommand(msgcmd::Launch, [&](MessageListController&) { ++launched; });
    list->Rows().SetSelected(0, true);
    list->MouseDownOnRow(4, secThread, 10, MessageListController::MouseButton::Left, false, false, false);
    UnregisterMessageCommand(msgcmd::Launch);
    EXPECT_EQ(launched, 1);
    EXPECT_EQ(Selected(), std::vector<std::size_t>{4});
}

class HeaderClickTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (1, 'W', 0, '', 0)");
        test::AddSubscription(*conn, 1, 10, 7);
        for (int k = 0; k < 3; ++k) {
            test::TestHeader h = test::Header("<m" + std::to_string(k) + ">", 1, 10, 45000 + k);
            h.bytes = std::to_string(100 * (3 - k));
            test::AddHeader(*conn, h);
        }
        auto s = std::make_shared<Settings>(DefaultSettings());
        s->SortPrompt = false;
        s->NewHeadersPrompt = false;
        PublishSettings(s);
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        ListEnvironment env;
        env.Gui = [this]() -> Connection& { return *conn; };
        env.ListLoad = [this]() -> Connection& { return *conn; };
        env.Navigator = &nav;
        env.Host = &host;
        env.Viewer = &viewer;
        env.Dialogs = &dialogs;
        env.View = &view;
        env.Ini = ini;
        env.LoadInline = true;
        list = std::make_unique<MessageListController>(env);
        nav.node = test::FakeNavigator::Subscription(1, 10);
        list->LoadMessages();
    }
    void TearDown() override {
        list.reset();
        SetPrompter(nullptr);
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    }
    std::string Stored() {
        return Column("select LastSortOrder from workgrpdtl where WorkgroupID=1 and NewsgroupID=10").at(0);
    }
    std::vector<std::string> Refs() {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < list->Rows().size(); ++i)
            v.push_back(std::string(list->Rows().MessageRef(i)));
        return v;
    }
    class PromptDialogs : public test::FakeDialogs {
    public:
        int prompts = 0;
        SortPromptAnswer answer;
        SortPromptAnswer ColumnSortPrompt() override {
            ++prompts;
            return answer;
        }
    };
    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<test::MapListIni> ini = std::make_shared<test::MapListIni>();
    test::FakeNavigator nav;
    test::FakeHost host;
    test::FakeViewer viewer;
    PromptDialogs dialogs;
    test::FakeView view;
    std::unique_ptr<MessageListController> list;
};

TEST_P(HeaderClickTest, ReloadOrInPlaceAndStoredCodes) {
    ASSERT_EQ(Refs().size(), 3u);
    // The hint first; Cancel with "don't show" leaves the order.
    dialogs.answer = {false, true};
    list->HeaderColumnClick(secDate);
    EXPECT_EQ(dialogs.prompts, 1);
    EXPECT_EQ(ini->values["MessageList/ColumnSortPrompt"], "0");
    EXPECT_EQ(Stored(), "0");
    // Date: a reload by date ascending, code 4; again: in memory, descending, 41.
    list->HeaderColumnClick(secDate);
    EXPECT_EQ(dialogs.prompts, 1);
    EXPECT_EQ(view.sortSection, secDate);
    EXPECT_EQ(Stored(), "4");
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<m0>", "<m1>", "<m2>"}));
    const int resets = view.resets;
    list->HeaderColumnClick(secDate);
    EXPECT_TRUE(view.sortDescending);
    EXPECT_EQ(Stored(), "41");
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<m2>", "<m1>", "<m0>"}));
    EXPECT_GT(view.resets, resets);
    // Size, then Subject twice: reloads; Parts and Message-ID store nothing.
    list->HeaderColumnClick(secSize);
    EXPECT_EQ(Stored(), "3");
    list->HeaderColumnClick(secSubject);
    EXPECT_EQ(Stored(), "1");
    list->HeaderColumnClick(secSubject);
    EXPECT_EQ(Stored(), "11");
    list->HeaderColumnClick(secParts);
    list->HeaderColumnClick(secMessageID);
    EXPECT_EQ(Stored(), "11");
    // Thread when no section is marked counts as the sorted one: inverted.
    list->SortSection = -1;
    list->MessageSortReverse = false;
    list->HeaderColumnClick(secThread);
    EXPECT_EQ(Stored(), "9");
    // During a body search only the notice.
    list->BodySearchActive = true;
    list->HeaderColumnClick(secDate);
    EXPECT_EQ(prompter->shown.back().instruction, "Body search results cannot be sorted...");
    EXPECT_EQ(Stored(), "9");
}

TEST_P(HeaderClickTest, ABodySearchEmptiesTheListAndItsCancelReachesTheRequest) {
    bool requested = false;
    BodySearchHook hook;
    hook.Cancel = [&] { requested = false; };
    hook.Active = [&] { return requested; };
    SetBodySearchHook(hook);
    ASSERT_EQ(list->Rows().size(), 3u);
    list->BeginBodySearch("Body Text Search: word");
    requested = true;
    EXPECT_TRUE(list->Rows().empty());
    EXPECT_TRUE(list->BodySearchActive);
    EXPECT_EQ(host.status, "Searching message bodies\xE2\x80\xA6");
    MessageList::RowData row;
    row.Subject = "found";
    row.MessageRef = "<m1>";
    row.Tag = 2;
    list->AppendTopLevelRows({row});
    EXPECT_EQ(list->Rows().size(), 1u);
    // Refresh asks; No keeps the search, Yes cancels the request as well.
    prompter->answers.push_back({kResultNo});
    list->Refresh();
    EXPECT_TRUE(requested);
    EXPECT_TRUE(list->BodySearchActive);
    prompter->answers.push_back({kResultYes});
    list->Refresh();
    EXPECT_FALSE(requested);
    EXPECT_FALSE(list->BodySearchActive);
    // Stopped or ended, the status line counts what was found.
    EXPECT_EQ(list->MessageCount, 1u);
    EXPECT_EQ(host.status, list->CountText());
    // The end of a search lets the list sort and refresh again.
    list->BeginBodySearch("Body Text Search: word");
    list->AppendTopLevelRows({row});
    row.MessageRef = "<m2>";
    list->AppendTopLevelRows({row});
    list->BodySearchComplete();
    EXPECT_FALSE(list->BodySearchActive);
    EXPECT_EQ(prompter->shown.back().instruction, "Your search has been completed");
    EXPECT_EQ(list->MessageCount, 2u);
    EXPECT_EQ(host.status, list->CountText());
    SetBodySearchHook({});
}

// The rows a search finds reach only its own list: none after a cancel or
// once the list shows a group or nothing, and only an uncancelled search
// says that it has completed, on its own rows.
TEST_P(HeaderClickTest, ABodySearchListsItsRowsOnlyInItsOwnList) {
    BodySearchHook hook;
    hook.Cancel = [] {};
    SetBodySearchHook(hook);
    const std::vector<std::string> group = Refs();
    ASSERT_EQ(group.size(), 3u);
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        std::vector<std::string> rows;  // on show at the end
        bool completed;
    } cases[] = {
        {"running", [] {}, {"<f1>", "<f2>"}, true},
        {"cancelled",
         [&] {
             prompter->answers.push_back({kResultYes});
             list->Refresh();
         },
         {"<f1>"},
         false},
        {"a group opened", [&] { list->LoadMessages(); }, group, false},
        {"the group closed", [&] { list->CloseGroup(); }, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list->BeginBodySearch("Body Text Search: word");
        MessageList::RowData row;
        row.Subject = "found";
        row.Tag = 2;
        row.MessageRef = "<f1>";
        list->AppendTopLevelRows({row});
        c.meanwhile();
        const std::size_t shown = prompter->shown.size();
        row.MessageRef = "<f2>";
        list->AppendTopLevelRows({row});
        list->BodySearchComplete();
        EXPECT_EQ(Refs(), c.rows);
        EXPECT_FALSE(list->BodySearchActive);
        EXPECT_EQ(prompter->shown.size(), shown + (c.completed ? 1 : 0));
        if (c.completed && !prompter->shown.empty()) {
            EXPECT_EQ(prompter->shown.back().instruction, "Your search has been completed");
        }
        // The group comes back for the next case.
        list->LoadMessages();
    }
    SetBodySearchHook({});
}

// Each page a search finds is appended in one go: the rows before, the
// focus and the selection stay as the user left them, and the counts
// follow. A page on its way when the user cancels is not listed.
TEST_P(HeaderClickTest, ABodySearchAppendsEachPageInOneGoAndLeavesTheSelectionAlone) {
    BodySearchHook hook;
    hook.Cancel = [] {};
    SetBodySearchHook(hook);
    list->BeginBodySearch("Body Text Search: word");
    std::vector<std::string> refs;
    refs.reserve(8);  // the rows' texts point into it until appended
    auto page = [&](int from, int count) {
        std::vector<MessageList::RowData> rows(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            refs.push_back("<p" + std::to_string(from + k) + ">");
            rows[static_cast<std::size_t>(k)].MessageRef = refs.back();
            rows[static_cast<std::size_t>(k)].Subject = "found";
            ParseFlags(k == 0 ? "11000000U" : "11010000U", rows[static_cast<std::size_t>(k)].Flags);
            rows[static_cast<std::size_t>(k)].Tag = 2;
        }
        return rows;
    };
    list->AppendTopLevelRows(page(0, 3));
    list->Rows().SetSelected(1, true);
    list->SetFocusedRow(1);
    const int resets = view.resets;
    view.appended.clear();
    list->AppendTopLevelRows(page(3, 2));
    EXPECT_EQ(view.appended, std::vector<std::size_t>{3});
    EXPECT_EQ(view.resets, resets);
    EXPECT_EQ(Refs(), refs);
    EXPECT_EQ(list->FocusedRow(), 1);
    EXPECT_TRUE(list->Rows().Selected(1));
    EXPECT_EQ(list->Rows().SelectedCount(), 1u);
    EXPECT_EQ(list->Rows().Find("<p4>"), 4);
    EXPECT_EQ(list->MessageCount, 5u);
    EXPECT_EQ(list->UnreadCount, 2u);
    prompter->answers.push_back({kResultYes});
    list->Refresh();
    list->AppendTopLevelRows(page(5, 2));
    EXPECT_EQ(list->Rows().size(), 5u);
    EXPECT_EQ(view.appended.size(), 1u);
    SetBodySearchHook({});
}

// The rows a search found sort in place once it has ended: a first click on
// a column sorts them by it, a second reverses it, Shift adds a sub-sort;
// nothing is read again (no group or Imported Messages takes their place)
// and no group's stored order changes. The group's sort mark goes with the
// group's rows.
TEST_P(HeaderClickTest, AFinishedSearchsRowsSortInPlace) {
    BodySearchHook hook;
    hook.Cancel = [] {};
    SetBodySearchHook(hook);
    dialogs.answer.Ok = true;
    const std::string stored = Stored();
    list->BeginBodySearch("Body Text Search: word");
    EXPECT_EQ(view.sortSection, -1);
    const char* refs[] = {"<f0>", "<f1>", "<f2>"};
    const char* subjects[] = {"banana", "Apple", "cherry"};
    const double dates[] = {45003, 45001, 45002};
    const std::int64_t sizes[] = {20, 30, 10};
    std::vector<MessageList::RowData> rows(3);
    for (std::size_t k = 0; k < 3; ++k) {
        rows[k].MessageRef = refs[k];
        rows[k].Subject = subjects[k];
        rows[k].Date = dates[k];
        rows[k].Size = sizes[k];
        rows[k].Tag = 2;
    }
    list->AppendTopLevelRows(rows);
    list->BodySearchComplete();
    const int prompts = dialogs.prompts;
    list->HeaderColumnClick(secDate);
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<f1>", "<f2>", "<f0>"}));
    EXPECT_EQ(view.sortSection, secDate);
    EXPECT_FALSE(view.sortDescending);
    list->HeaderColumnClick(secDate);
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<f0>", "<f2>", "<f1>"}));
    EXPECT_TRUE(view.sortDescending);
    list->HeaderColumnClick(secSize);
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<f2>", "<f0>", "<f1>"}));
    list->HeaderColumnClick(secSubject);
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<f1>", "<f0>", "<f2>"}));
    list->HeaderColumnClick(secSubject);
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<f2>", "<f0>", "<f1>"}));
    list->HeaderColumnClick(secThread);
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<f1>", "<f2>", "<f0>"}));
    list->HeaderColumnClick(secMessageID);
    EXPECT_EQ(list->Rows().size(), 3u);
    EXPECT_FALSE(list->LoadRunning());
    EXPECT_EQ(list->MessageViewName, "Body Text Search: word");
    EXPECT_EQ(Stored(), stored);
    EXPECT_TRUE(ini->values.find("NZBImport/SortColumn") == ini->values.end());
    // The sorting hint is about stored orders: not asked here.
    EXPECT_EQ(dialogs.prompts, prompts);
    SetBodySearchHook({});
}

// A search that ends behind a box says that it has completed once the box
// is closed, unless the box was the one that ends the program (the exit
// options): the program is ending by then, and a box would hold its end
// until someone answered it.
TEST_P(HeaderClickTest, ASearchEndingBehindABoxSaysNothingOnceTheProgramIsEnding) {
    BodySearchHook hook;
    hook.Cancel = [] {};
    SetBodySearchHook(hook);
    view.holdBoxWork = true;
    auto completions = [&] {
        return std::count_if(prompter->shown.begin(), prompter->shown.end(),
                             [](const TaskDialog& d) { return d.instruction == "Your search has been completed"; });
    };
    list->BeginBodySearch("Body Text Search: word");
    list->BodySearchComplete();
    ASSERT_EQ(view.boxWork.size(), 1u);
    {
        struct Ending {
            Ending() { Control().ShuttingDown = true; }
            ~Ending() { Control().ShuttingDown = false; }
        } ending;
        view.boxWork.front()();
    }
    EXPECT_EQ(completions(), 0);
    view.boxWork.clear();
    // Closed while the program runs on, the box is followed by the completion.
    list->BeginBodySearch("Body Text Search: word");
    list->BodySearchComplete();
    ASSERT_EQ(view.boxWork.size(), 1u);
    view.boxWork.front()();
    EXPECT_EQ(completions(), 1);
    SetBodySearchHook({});
}

// A search that ends while the user is asked whether to cancel it closes
// the question and says only that it has completed: nothing is cancelled.
TEST_P(HeaderClickTest, ASearchEndingWhileItsCancelIsAskedSaysOnlyThatItCompleted) {
    class EndingPrompter final : public Prompter {
    public:
        MessageListController* list = nullptr;
        std::vector<std::string> shown;
        bool closed = false;
        TaskAnswer Show(const TaskDialog& d) override {
            shown.push_back(d.instruction);
            TaskAnswer a;
            if (d.instruction == "Cancel current search?") {
                // The search ends while the question is on show, which
                // then ends as its closer tells.
                list->BodySearchComplete();
                closed = d.closer && d.closer->Closed();
                a.result = closed ? d.closer->Result() : kResultYes;
            }
            return a;
        }
    };
    auto prompts = std::make_shared<EndingPrompter>();
    prompts->list = list.get();
    SetPrompter(prompts);
    int cancels = 0;
    BodySearchHook hook;
    hook.Cancel = [&] { ++cancels; };
    SetBodySearchHook(hook);
    list->BeginBodySearch("Body Text Search: word");
    list->Refresh();
    EXPECT_EQ(prompts->shown, (std::vector<std::string>{"Cancel current search?", "Your search has been completed"}));
    EXPECT_TRUE(prompts->closed);
    EXPECT_EQ(cancels, 0);
    EXPECT_FALSE(list->BodySearchActive);
    SetBodySearchHook({});
}

TEST_P(HeaderClickTest, ColumnTogglesAndWidths) {
    // A toggle stores the visibility text of the subscription.
    list->ToggleColumn(secExpires);
    EXPECT_EQ(Column("select HideShow from workgrpdtl where WorkgroupID=1 and NewsgroupID=10").at(0), "1111110111");
    EXPECT_FALSE(view.shown[secExpires]);
    list->ToggleColumn(secExpires);
    EXPECT_TRUE(view.shown[secExpires]);
    // Widths: by both keys; the status column and hidden columns store nothing.
    list->ColumnResized(secFrom, 222);
    EXPECT_EQ(Column("select FromCol from workgrpdtl where WorkgroupID=1 and NewsgroupID=10").at(0), "222");
    list->ColumnResized(secThread, 50);
    list->ToggleColumn(secScore);
    list->ColumnResized(secScore, 99);
    EXPECT_EQ(Column("select ScoreCol from workgrpdtl where WorkgroupID=1 and NewsgroupID=10").at(0), "~");
    list->ColumnWidthsApplying = true;
    list->ColumnResized(secFrom, 10);
    list->ColumnWidthsApplying = false;
    EXPECT_EQ(Column("select FromCol from workgrpdtl where WorkgroupID=1 and NewsgroupID=10").at(0), "222");
    // Imported Messages: [Hidden] and [ImportMsgs] with their two keys.
    list->CurrentWorkgroupID = 0;
    list->ToggleColumn(secExpires);
    EXPECT_EQ(ini->values["Hidden/Expires"], "1");
    list->ToggleColumn(secExpires);
    list->ColumnResized(secExpires, 123);
    EXPECT_EQ(ini->values["ImportMsgs/Expiry"], "123");
    ini->values["Hidden/From"] = "1";
    list->HideMsgColumns();
    EXPECT_FALSE(view.shown[secFrom]);
    EXPECT_TRUE(view.shown[secExpires]);
    // Nothing open: the columns change and nothing is stored.
    list->CurrentWorkgroupID = -1;
    list->ToggleColumn(secLines);
    EXPECT_FALSE(view.shown[secLines]);
}

// A count of the headers that fails tells why in the view's words, leaves
// the list empty and ends the load (a subscription and the global view).
TEST_P(HeaderClickTest, AFailedHeaderCountIsToldAndLeavesTheListEmpty) {
    ASSERT_EQ(list->Rows().size(), 3u);
    Exec("alter table wgheaders rename to wgheaders_gone");
    struct Case {
        const char* name;
        std::function<void()> load;
        const char* intro;
    };
    const Case cases[] = {
        {"subscription", [&] { list->Refresh(); },
         "Corvane Pro was not able to retrieve header information from database due to the following error:\r\r"},
        {"global view", [&] { list->OpenMyPosts(); },
         "Corvane Pro was not able to retrieve header information from the database due to the following "
         "error:\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter->shown.clear();
        c.load();
        ASSERT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].instruction, "Unable to retrieve header information");
        EXPECT_EQ(prompter->shown[0].content.rfind(c.intro, 0), 0u) << prompter->shown[0].content;
        EXPECT_GT(prompter->shown[0].content.size(), std::string(c.intro).size());
        EXPECT_EQ(prompter->shown[0].icon, TaskIcon::Information);
        EXPECT_EQ(list->Rows().size(), 0u);
    }
    Exec("alter table wgheaders_gone rename to wgheaders");
}

TEST_P(HeaderClickTest, MyPostsIsTheOwnPostsAndTheirReplies) {
    Exec("delete from trackmsgs");
    Exec("insert into trackmsgs (MessageID, OfInterest) values ('<m0>', 0)");
    Exec("insert into trackmsgs (MessageID, OfInterest) values ('<a%_b>', 0)");
    Exec("insert into trackmsgs (MessageID, OfInterest) values ('<m2>', 1)");
    // Replies to own posts, in another workgroup and deleted alike.
    test::TestHeader reply = test::Header("<re>", 2, 20, 45010, "<x> <m0>");
    reply.deleted = 1;
    test::AddHeader(*conn, reply);
    test::AddHeader(*conn, test::Header("<re2>", 2, 20, 45011, "<a%_b>"));
    // '%' and '_' of an own post's Message-ID are taken literally.
    test::AddHeader(*conn, test::Header("<no>", 2, 20, 45012, "<aXYb>"));
    ini->values["GlobalSearch/LastSort"] = "date";
    list->OpenMyPosts();
    EXPECT_TRUE(list->MyPostsView);
    EXPECT_EQ(list->LoadedGroupKey, "");
    EXPECT_EQ(list->CurrentWorkgroupID, 0);
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<m0>", "<re>", "<re2>"}));
    EXPECT_EQ(host.caption, "Corvane Pro - My Posts");
    EXPECT_EQ(host.title, "Workspace - Messages - My Posts");
    for (std::size_t i = 0; i < list->Rows().size(); ++i)
        EXPECT_EQ(list->Rows().Expiry(i), 0) << i;
    // A header click in the view: stored in [GlobalSearch], nothing in the database.
    dialogs.answer = {true, false};
    list->HeaderColumnClick(secDate);
    EXPECT_EQ(ini->values["GlobalSearch/ReverseSort"], "1");
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<re2>", "<re>", "<m0>"}));
    EXPECT_EQ(Stored(), "0");
    list->HeaderColumnClick(secFrom);
    EXPECT_EQ(ini->values["GlobalSearch/LastSort"], "AUTHOR");
    EXPECT_EQ(ini->values["GlobalSearch/ReverseSort"], "0");
    // Refresh reloads the view.
    Exec("delete from wgheaders where MessageRef='<re2>'");
    list->Refresh();
    EXPECT_EQ(Refs(), (std::vector<std::string>{"<m0>", "<re>"}));
    // No own post: the placeholder.
    Exec("delete from trackmsgs");
    list->OpenMyPosts();
    ASSERT_EQ(list->Rows().size(), 1u);
    EXPECT_EQ(list->Rows().Subject(0), "(No matching messages found...)");
    EXPECT_EQ(list->Rows().Tag(0), kTagPlaceholder);
}

INSTANTIATE_TEST_SUITE_P(Engines, HeaderClickTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
