// The workgroup view offscreen: the command table over the tree states, the
// navigator's selections and right clicks through the main window, the
// print-out, and the folder and move dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "services/ListViewState.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmMain.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/ShellRegistry.h"
#include "support/PrintDialogDriver.h"
#include "support/TempDir.h"
#include "workgroups/NavDb.h"
#include "workgroups/ui/FrmWorkgroups.h"
#include "workgroups/ui/RegisterWorkgroupsUi.h"
#include "workgroups/ui/WorkgroupDialogs.h"

namespace cvp {
namespace {

using test::MapIni;
using test::WaitFor;

// A main window that has every command.
class AllCommandsHost : public WorkgroupsHost {
public:
    // Answering true for every name takes the host out of the enabling decision, so what a test
    // sees enabled or disabled comes from the tree node alone.
    bool HasCommand(const QString&) const override { return true; }
    // Records the name and reports it as handled without doing anything, so a test can compare the
    // exact sequence of commands that reached the host.
    bool RunCommand(const QString& name) override {
        ran.push_back(name.toStdString());
        return true;
    }
    void ShowForm(const QString& name) override { shown.push_back(name.toStdString()); }
    std::vector<std::string> ran, shown;
};

// Fixture for the parameterized view tests. It installs a scripted prompter and a Qt bridge
// globally and keeps the ini values in memory. The views reach the database through Gui(), and the
// tests locate tree nodes by tag rather than by position.
class WorkgroupViewTest : public test::NavDbTest {
protected:
    // The base set-up runs first. ListView() is reached without an instance, so its binding and
    // loader are reset here, otherwise what one test leaves there would carry over into the next.
    void SetUp() override {
        NavDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        SetUiBridge(std::make_shared<QtUiBridge>());
        ini = std::make_shared<MapIni>();
        ListView().Unbind();
        ListView().LoadMessages = nullptr;
    }
    // Undoes the global hooks. The loader has to go because a test may have installed a lambda
    // that captures its own local variables by reference, and these are gone once the test body
    // returns.
    void TearDown() override {
        ListView().LoadMessages = nullptr;
        SetPrompter(nullptr);
        SetUiBridge(nullptr);
    }
    // The lambda looks up conn on each call instead of capturing the connection, and it captures
    // this, so it may only be called while the fixture is alive.
    std::function<Connection&()> Gui() {
        return [this]() -> Connection& { return *conn; };
    }
    // Returns the index of the first node matching level, tag and parent tag, or -1. The parent is
    // part of the key because the tag alone need not identify a node; top-level nodes are looked
    // up with parent tag 0. Tests also use the -1 to show that a node is gone.
    int Find(FrmWorkgroups& w, int level, int tag, int parentTag) {
        const TNavTree& t = w.Core().Tree;
        for (int i = 0; i < t.Count(); ++i)
            if (t.At(i).Level == level && t.At(i).NodeTag == tag && t.ParentTag(i) == parentTag)
                return i;
        return -1;
    }
    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<MapIni> ini;
};

// Each string in the table holds one character per state, indexed from 0: '1' enabled, '0'
// disabled, '=' left as it was. For example "0010001" for mnuEdit means enabled for a workgroup
// (2) and a folder (6) only.
TEST_P(WorkgroupViewTest, TheCommandTableOverTheSevenTreeStates) {
    Fixture();
    AllCommandsHost host;
    FrmWorkgroups w(Gui(), ini, &host);
    // The table as written: empty tree, nothing selected, workgroup,
    // Imported Messages or Trash, Saved Items, subscription, folder.
    const std::pair<const char*, const char*> table[] = {
        {"mnuNew", "111=111"},         {"mnuEdit", "0010001"},          {"mnuDelete", "0010011"},
        {"mnuGetHeaders", "0010010"},  {"GetHeaders1", "0010010"},      {"mnuGetNewHeaders", "0010010"},
        {"mnuGetNewHeadersSelected", "0010010"}, {"mBrowseMessages1", "0010011"},
        {"mnuNewHeadersForWorkgroups", "0010000"}, {"mnuNewHeadersForNewsgroups", "0010000"},
        {"mNewWorkgroup1", "1111110"}, {"mEditWorkgroup1", "0010000"},  {"mDeleteWorkgroup1", "0010000"},
        {"mPosttoNewsgroup1", "0000010"}, {"mRemoveNewsgroup1", "0000010"}, {"mNewFolder1", "0001101"},
        {"mRenameFolder1", "0000001"}, {"mRemoveFolder1", "0000001"},   {"mnuPrint", "0111111"},
        {"mnuWGMarkRead", "0010010"},  {"mnuDeleteAllMessages", "0010011"}, {"mnuServerGroupAccess", "0000010"},
        {"mnuServerConversion", "0010000"}, {"mnuAddSubscriptionFromServer", "0010010"},
        {"Properties1", "0======"},
    };
    // An item left as it is keeps what the last node gave it, else its own
    // enabled state: the empty tree of the view not loaded yet does not
    // grey it for good.
    std::map<std::string, bool> last;
    // Compares every action with its character for the given state. With '=' the expected value is
    // the one seen at the last node: mnuNew in state 3 must still be enabled because state 2
    // enabled it. State 0 is not recorded, so Properties1, disabled on the empty tree, is expected
    // to be enabled again from state 1 on.
    auto check = [&](int state, const char* what) {
        SCOPED_TRACE(what);
        w.UpdateButtons();
        for (const auto& [name, states] : table) {
            QAction* a = w.Action(QString::fromLatin1(name));
            ASSERT_TRUE(a) << name;
            const char c = states[state];
            const bool want = c == '=' ? last[name] : c == '1';
            EXPECT_EQ(a->isEnabled(), want) << name;
            if (state != 0)
                last[name] = a->isEnabled();
        }
        // Never disabled by the table.
        for (const char* name : {"mnuExpandAll", "mnuCollapseAll", "mnuBrowseTrash", "mnuPurgeTrash",
                                 "mnuCancelPurge", "BrowseDeletedMessages1", "PurgeDeletedMessages1", "CancelPurge1"})
            EXPECT_TRUE(w.Action(QString::fromLatin1(name))->isEnabled()) << name;
    };
    // Seeds the own enabled state of each action, which is what '=' falls back on before any node
    // has set a value.
    for (const auto& [name, states] : table)
        last[name] = true;
    // Must come before LoadWorkgroups, as only the unloaded view has an empty tree.
    check(0, "empty tree");
    w.LoadWorkgroups();
    // Index -1 clears the selection while the tree stays filled, which separates state 1 from
    // state 0.
    w.SelectNode(-1);
    check(1, "nothing selected");
    w.SelectNode(Find(w, 0, 1, 0));
    check(2, "workgroup");
    w.SelectNode(Find(w, 0, ImportedMessagesNodeTag, 0));
    check(3, "Imported Messages");
    w.SelectNode(Find(w, 0, TrashNodeTag, 0));
    check(3, "Trash");
    w.SelectNode(Find(w, 0, SavedItemsNodeTag, 0));
    check(4, "Saved Items");
    w.SelectNode(Find(w, 1, 20, 1));
    check(5, "subscription");
    // Level 2 under the aggregated group with tag 10. It shares column 5 with a plain subscription
    // at level 1, so depth must not change the result.
    w.SelectNode(Find(w, 2, 11, 10));
    check(5, "a server's subscription of an aggregated group");
    w.SelectNode(Find(w, 1, 4, SavedItemsNodeTag));
    check(6, "folder");
    // "Customize..." opens the toolbar editor in every state.
    EXPECT_TRUE(w.popWorkgroupsToolbar->actions().front()->isEnabled());
}

// The view as the program makes it (built, then loaded): a right click on
// any node pops up its menu with "Properties" offered, the Trash's too.
TEST_P(WorkgroupViewTest, PropertiesIsOfferedInThePopupOfEveryNode) {
    Fixture();
    AllCommandsHost host;
    FrmWorkgroups w(Gui(), ini, &host);
    w.LoadWorkgroups();
    w.resize(900, 600);
    w.show();
    // Items under a collapsed parent have no visual rectangle, so without expanding there would be
    // no point to click on for the child nodes.
    w.tvWorkgroups->expandAll();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Right-clicks a node and returns the menu that came up, or null. The click sends only mouse
    // events, so the context menu event is sent separately. Both go to the viewport, since
    // visualItemRect gives viewport coordinates. Testing isVisible after sendEvent relies on the
    // menu opening without blocking.
    auto rightClick = [&](int index) -> QMenu* {
        QTreeWidgetItem* item = w.Item(index);
        w.tvWorkgroups->scrollToItem(item);
        const QPoint at = w.tvWorkgroups->visualItemRect(item).center();
        QTest::mouseClick(w.tvWorkgroups->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, w.tvWorkgroups->viewport()->mapToGlobal(at));
        QApplication::sendEvent(w.tvWorkgroups->viewport(), &menuEvent);
        for (QMenu* m : {w.mnuWorkgroups, w.mnuTrash})
            if (m->isVisible())
                return m;
        return nullptr;
    };
    const TNavTree& t = w.Core().Tree;
    for (int i = 0; i < t.Count(); ++i) {
        SCOPED_TRACE(t.At(i).Text);
        QMenu* menu = rightClick(i);
        ASSERT_TRUE(menu);
        // The right click itself has to move the selection, because the menu's commands act on the
        // selected node.
        EXPECT_EQ(w.Core().Tree.Selected, i);
        const bool trash = t.At(i).Level == 0 && t.At(i).NodeTag == TrashNodeTag;
        EXPECT_EQ(menu, trash ? w.mnuTrash : w.mnuWorkgroups);
        QAction* properties = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QLatin1String("Properties"))
                properties = a;
        ASSERT_TRUE(properties);
        EXPECT_TRUE(properties->isEnabled());
        // A menu left open would be found by the next rightClick. As mnuWorkgroups is looked at
        // first, it would then be taken for the Trash's menu.
        menu->hide();
        // Stops at the first node that fails, so one broken menu does not produce a failure for
        // every later node.
        if (HasFailure())
            return;
    }
    // Its item runs the properties command on the node right-clicked.
    rightClick(1);
    for (QAction* a : w.mnuWorkgroups->actions())
        if (a->text() == QLatin1String("Properties"))
            a->trigger();
    w.mnuWorkgroups->hide();
    // Comparing the whole list also shows that none of the right clicks in the loop ran a command
    // by themselves.
    EXPECT_EQ(host.ran, (std::vector<std::string>{"Properties1"}));
}

TEST_P(WorkgroupViewTest, CommandsOfOtherSubsystemsStayOffUntilTheyAreThere) {
    Fixture();
    // The plain base class in place of AllCommandsHost. In the command table GetHeaders1 and
    // mnuEdit are both enabled for a workgroup, so finding them disabled on the same kind of node
    // is due to the host.
    WorkgroupsHost none;
    FrmWorkgroups w(Gui(), ini, &none);
    w.LoadWorkgroups();
    w.SelectNode(Find(w, 0, 1, 0));
    w.UpdateButtons();
    EXPECT_FALSE(w.Action(QStringLiteral("GetHeaders1"))->isEnabled());
    EXPECT_FALSE(w.Action(QStringLiteral("mnuEdit"))->isEnabled());  // hands over to the workgroup editor
    // Browsing and marking read stay enabled, so they do not depend on what the host offers.
    EXPECT_TRUE(w.Action(QStringLiteral("mBrowseMessages1"))->isEnabled());
    EXPECT_TRUE(w.Action(QStringLiteral("mnuWGMarkRead"))->isEnabled());
    w.SelectNode(Find(w, 1, 4, SavedItemsNodeTag));
    w.UpdateButtons();
    EXPECT_TRUE(w.Action(QStringLiteral("mnuEdit"))->isEnabled());  // a folder: its own dialog
    EXPECT_TRUE(w.Action(QStringLiteral("mnuNew"))->isEnabled());
}

TEST_P(WorkgroupViewTest, OpeningSkippingAndMarkingRead) {
    Fixture();
    AllCommandsHost host;
    FrmWorkgroups w(Gui(), ini, &host);
    w.LoadWorkgroups();
    std::vector<std::string> loads;
    // Replaces the real loading and stores the group key as it stands at the moment of the call.
    // Both the number of loads and the key each one saw can then be checked.
    ListView().LoadMessages = [&] { loads.push_back(ListView().LoadedGroupKey()); };
    // A marker value: Enter must pass it on unchanged, while "Browse" must have cleared it before
    // loading. MyPostsView starts as true so that its reset by Enter can be seen.
    ListView().LoadedGroupKey() = "loaded";
    ListView().MyPostsView() = true;
    // Enter opens; the Trash shows the trash view instead.
    w.SelectNode(Find(w, 0, 2, 0));
    QTest::keyClick(w.tvWorkgroups, Qt::Key_Return);
    EXPECT_EQ(loads, (std::vector<std::string>{"loaded"}));
    EXPECT_FALSE(ListView().MyPostsView());
    EXPECT_EQ(host.shown.back(), "FrmMessages");
    // "Browse" loads again even when the list shows the node.
    w.Run(QStringLiteral("mBrowseMessages1"));
    EXPECT_EQ(loads.back(), "");
    w.SelectNode(Find(w, 0, TrashNodeTag, 0));
    QTest::keyClick(w.tvWorkgroups, Qt::Key_Return);
    EXPECT_EQ(host.shown.back(), "FrmTrash");
    // Still two, one from Enter and one from "Browse": opening the Trash shows its form without
    // loading the message list.
    EXPECT_EQ(loads.size(), 2u);
    QTest::keyClick(w.tvWorkgroups, Qt::Key_Escape);
    EXPECT_EQ(host.shown.back(), "FrmServers");

    // Space jumps to the next unread workgroup or folder, downwards only.
    ListView().CurrentWorkgroupID() = 1;
    // Starts from the top, so the jump has to pass the workgroups on its way to folder 4 under
    // Saved Items. Landing there also loads, which makes the third load.
    w.SelectNode(0);
    QTest::keyClick(w.tvWorkgroups, Qt::Key_Space);
    EXPECT_EQ(w.Core().Tree.Selected, Find(w, 1, 4, SavedItemsNodeTag));
    EXPECT_EQ(loads.size(), 3u);
    // The replaced loader only records, so the test itself moves the current workgroup on to
    // folder 4. The second Space then finds nothing further down and reports this instead of
    // starting again from the top.
    ListView().CurrentWorkgroupID() = 4;
    QTest::keyClick(w.tvWorkgroups, Qt::Key_Space);
    // Fatal on purpose, since calling back() on an empty list is undefined.
    ASSERT_FALSE(prompter->shown.empty());
    EXPECT_EQ(prompter->shown.back().instruction, "There are no more Workgroups or Folders containing unread messages");

    // Mark Read on a workgroup marks its filed messages too and unbolds it.
    w.SelectNode(Find(w, 0, 1, 0));
    w.Run(QStringLiteral("mnuWGMarkRead"));
    // The result is checked in three places: the database rows, the Bold flag in the tree model,
    // and the font of the widget item, which must follow the model.
    EXPECT_EQ(Count("wgheaders", "WorkgroupID=1 and IsRead=0"), 0);
    EXPECT_FALSE(w.Core().Tree.At(Find(w, 0, 1, 0)).Bold);
    EXPECT_FALSE(w.Item(Find(w, 0, 1, 0))->font(0).bold());

    // Shift with minus collapses all and selects the first node.
    w.tvWorkgroups->expandAll();
    // A nested node is selected first, so that the move to index 0 is a visible effect of
    // collapsing.
    w.SelectNode(Find(w, 1, 30, 2));
    // With Shift held, the minus key arrives as an underscore on common layouts, so the test sends
    // that key code together with the modifier.
    QTest::keyClick(w.tvWorkgroups, Qt::Key_Underscore, Qt::ShiftModifier);
    EXPECT_EQ(w.Core().Tree.Selected, 0);
    EXPECT_FALSE(w.Item(0)->isExpanded());
    QTest::keyClick(w.tvWorkgroups, Qt::Key_Plus, Qt::ShiftModifier);
    EXPECT_TRUE(w.Item(Find(w, 0, 2, 0))->isExpanded());
}

TEST_P(WorkgroupViewTest, AFolderIsCreatedRenamedAndRemovedThroughItsDialogs) {
    Fixture();
    AllCommandsHost host;
    FrmWorkgroups w(Gui(), ini, &host);
    w.LoadWorkgroups();
    {
        // Without an ID the dialog creates a folder; with one, as further down, it renames that
        // folder.
        FrmFolderDialog d(*conn, std::nullopt, {});
        d.edtDescription->setText(QStringLiteral("Binaries"));  // a workgroup's name
        d.cmbPaneOptions->setCurrentIndex(3);
        // The zoom choice depends on the pane option: index 3 disables it and index 2 enables it
        // again.
        EXPECT_FALSE(d.cmbAutoZoom->isEnabled());
        d.cmbPaneOptions->setCurrentIndex(2);
        EXPECT_TRUE(d.cmbAutoZoom->isEnabled());
        d.btnOKClick();
        // A dialog's result is Rejected from the start, so this shows only that OK did not accept.
        // The prompt checked next shows the reason: folder names must also differ from workgroup
        // names.
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(prompter->shown.back().instruction, "Duplicate folder name");
        // The same dialog goes on after the refusal, so a duplicate name must leave it usable.
        d.edtDescription->setText(QStringLiteral("Films"));
        d.btnOKClick();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_GT(d.CreatedID(), 0);
    }
    // The dialog writes to the database only as far as this view is concerned, so the tree is
    // reloaded before the new folder is looked up.
    w.LoadWorkgroups();
    // The ID is assigned on creation, so it is read back by name and then used as the node's tag.
    const int films = Find(w, 1, static_cast<int>(std::stoi(One("select WorkgroupID from workgroups where Description='Films'"))),
                           SavedItemsNodeTag);
    ASSERT_GE(films, 0);
    w.SelectNode(films);
    {
        FrmFolderDialog d(*conn, w.Core().Tree.At(films).NodeTag, w.Core().Tree.At(films).Text);
        EXPECT_EQ(d.edtOldName->text(), QStringLiteral("Films"));
        // Pane option 2 was chosen when the folder was created, so finding it here shows that it
        // was stored and read back.
        EXPECT_EQ(d.cmbPaneOptions->currentIndex(), 2);
        d.edtNewName->setText(QStringLiteral("Movies"));
        d.btnOKClick();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(One("select Description from workgroups where Description='Movies'"), "Movies");
    w.LoadWorkgroups();
    w.SelectNode(Find(w, 1, 4, SavedItemsNodeTag));
    // The answer has to be queued before the command runs, because the confirmation is asked
    // inside Run.
    prompter->answers.push_back({kResultYes, 0, false});
    w.Run(QStringLiteral("mRemoveFolder1"));
    EXPECT_EQ(prompter->shown.back().instruction, "Delete folder \"Keepers\"?");
    EXPECT_EQ(Count("workgroups", "WorkgroupID=4"), 0);
    // There is no reload in between, so the command itself has to take the folder out of the tree.
    EXPECT_EQ(Find(w, 1, 4, SavedItemsNodeTag), -1);
}

TEST_P(WorkgroupViewTest, TheMoveDialogReturnsTheChosenFolderAndRemembersIt) {
    Fixture();
    ListView().FolderViewActive() = false;
    ListView().DefaultMoveFolderID() = 4;
    ListView().CurrentWorkgroupID() = 1;
    {
        FrmSavedItem d(*conn, *ini, false);
        // The two rows are Archive (ID 5) at 0 and Keepers (ID 4) at 1. The default folder ID 4
        // therefore selects row 1, and its bold font marks it as the default.
        ASSERT_EQ(d.lbFolders->count(), 2);
        EXPECT_EQ(d.lbFolders->currentRow(), 1);  // Keepers, the default
        EXPECT_TRUE(d.lbFolders->item(1)->font().bold());
        EXPECT_FALSE(d.lbFolders->item(0)->font().bold());
        // The workgroup's own default: Archive becomes bold at once.
        d.lbFolders->setCurrentRow(0);
        d.btnWGDefaultClick();
        EXPECT_EQ(ListView().DefaultMoveFolderID(), 5);
        EXPECT_TRUE(d.lbFolders->item(0)->font().bold());
        // Chooses a folder other than the new default, so FolderID 4 can only come from the
        // selected row and not from the default, which is 5 by now.
        d.lbFolders->setCurrentRow(1);
        d.chkLastUsed->setChecked(true);
        d.btnOKClick();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.FolderID, 4);
    }
    // The last used folder is stored by name, not by ID, and the flag beside it decides whether
    // the next dialog selects it.
    EXPECT_EQ(ini->values["MoveMessages/LastUsed"], "Keepers");
    EXPECT_EQ(ini->values["MoveMessages/SelectLast"], "1");
    // From the queue: the original entry first, the workgroup buttons off.
    FrmSavedItem q(*conn, *ini, true);
    EXPECT_EQ(q.lbFolders->item(0)->text(), QStringLiteral("<Original Workgroup>"));
    EXPECT_FALSE(q.btnWGDefault->isEnabled());
    // The extra first entry moves Archive to row 1 and Keepers to row 2. The default is Archive by
    // now, so row 2 shows that the remembered folder takes precedence over it.
    EXPECT_EQ(q.lbFolders->currentRow(), 2);  // the last used one
    // The original-workgroup entry is no folder, so making it the default must be refused with a
    // message.
    q.lbFolders->setCurrentRow(0);
    q.btnDefaultClick();
    EXPECT_EQ(prompter->shown.back().instruction, "Invalid default folder");
}

TEST_P(WorkgroupViewTest, ThePrintOutHoldsTheNavigatorsTexts) {
    Fixture();
    AllCommandsHost host;
    FrmWorkgroups w(Gui(), ini, &host);
    w.LoadWorkgroups();
    test::TempDir dir;
    const QString pdf = QString::fromStdString((dir.Path() / "groups.pdf").string());
    // Takes the place of the print-target dialog and returns the same file name for each call. A
    // run with several jobs numbers the later files itself, as groups-2.pdf and so on.
    w.ChoosePrinter = [&]() -> std::optional<TPrintTarget> {
        TPrintTarget t;
        t.PdfFile = pdf;
        t.Paper = 9;
        return t;
    };
    // Extracts the text with the external pdftotext tool, which must be installed. The final dash
    // sends the text to standard output, where RunCommand picks it up.
    auto text = [](const std::filesystem::path& p) {
        return test::RunCommand("pdftotext -layout '" + p.string() + "' -");
    };
    // A server's subscription prints its whole workgroup.
    w.SelectNode(Find(w, 2, 12, 10));
    // The second value of the answer picks the range: 200 prints the selected item's workgroup,
    // 201 prints all workgroups.
    prompter->answers.push_back({kResultOK, 200, false});
    w.Run(QStringLiteral("mnuPrint"));
    const std::string out = text(dir.Path() / "groups.pdf");
    for (const char* s : {"Workgroup:", "Binaries", "Newsgroup", "Message Count", "alt.binaries.test", "Alpha",
                          "Gamma", "comp.lang.c", "7.00 days", "42", "Never"})
        EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
    EXPECT_EQ(out.find("[Multiple Servers]"), std::string::npos);
    // This group belongs to another workgroup, as the run over all workgroups shows, so it must
    // not appear when only one is printed.
    EXPECT_EQ(out.find("misc.test"), std::string::npos);
    // Saved Items: nothing to print.
    w.SelectNode(Find(w, 0, SavedItemsNodeTag, 0));
    prompter->answers.push_back({kResultOK, 200, false});
    w.Run(QStringLiteral("mnuPrint"));
    EXPECT_EQ(prompter->shown.back().instruction, "Nothing to print for the selected item...");
    // All workgroups: one job each.
    std::filesystem::remove(dir.Path() / "groups.pdf");
    // The earlier file was removed just before, so finding groups.pdf again proves that this run
    // wrote it.
    prompter->answers.push_back({kResultOK, 201, false});
    w.Run(QStringLiteral("mnuPrint"));
    EXPECT_NE(text(dir.Path() / "groups.pdf").find("Binaries"), std::string::npos);
    EXPECT_NE(text(dir.Path() / "groups-2.pdf").find("misc.test"), std::string::npos);
    // Without the test's chooser the print-target dialog asks.
    w.ChoosePrinter = nullptr;
    w.SelectNode(Find(w, 2, 12, 10));
    prompter->answers.push_back({kResultOK, 200, false});
    {
        // The driver is set up before the command because the dialog appears while Run is still
        // executing. It directs the output to a file of its own, apart from those of the earlier
        // run.
        test::PrintDialogDriver driver(QString::fromStdString((dir.Path() / "dialog.pdf").string()));
        w.Run(QStringLiteral("mnuPrint"));
        EXPECT_EQ(driver.Shown(), 1);
    }
    EXPECT_NE(text(dir.Path() / "dialog.pdf").find("alt.binaries.test"), std::string::npos);
    EXPECT_NE(text(dir.Path() / "groups-3.pdf").find("Empty"), std::string::npos);
    // The fixture has three workgroups, so the run over all of them ends at groups-3.pdf, and the
    // workgroup without subscriptions still gets its job.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "groups-4.pdf"));
}

TEST_P(WorkgroupViewTest, PurgeOptionsAndDeleteAllFromTheView) {
    Fixture();
    AllCommandsHost host;
    FrmWorkgroups w(Gui(), ini, &host);
    w.LoadWorkgroups();
    {
        // With nothing stored in the ini yet, the first option is the one selected.
        FrmPurgeSet d(*ini, Engine::ADS);
        EXPECT_TRUE(d.rgrpPurge[0]->isChecked());
        d.rgrpPurge[1]->setChecked(true);
        d.chkOptimize->setChecked(true);
        d.btnOKClick();
        EXPECT_EQ(ini->values["Purge/Option"], "1");
        EXPECT_EQ(ini->values["Purge/AutoOptimize"], "1");
        EXPECT_TRUE(d.lblBanner->text().startsWith(QStringLiteral("Purging deleted messages")));
    }
    // A second dialog on the same ini shows what was saved: option 1 is selected again. Optimizing
    // stays unchecked and disabled for this engine although the ini holds "1", so the engine
    // overrides the stored value.
    FrmPurgeSet again(*ini, Engine::MSSQL);
    EXPECT_TRUE(again.rgrpPurge[1]->isChecked());
    EXPECT_FALSE(again.chkOptimize->isEnabled());
    EXPECT_FALSE(again.chkOptimize->isChecked());

    w.SelectNode(Find(w, 1, 4, SavedItemsNodeTag));
    prompter->answers.push_back({kResultYes, 0, false});
    w.Run(QStringLiteral("mnuDeleteAllMessages"));
    EXPECT_EQ(prompter->shown.back().instruction, "Delete all messages in \"Keepers\"?");
    // The row is still there and only flagged, so deleting all messages of a folder does not
    // remove them from the table.
    EXPECT_EQ(One("select IsDeleted from wgheaders where MessageRef='<m6@x>'"), "1");
    EXPECT_FALSE(w.Core().Tree.At(Find(w, 1, 4, SavedItemsNodeTag)).Bold);
    // The parent node has to be refreshed too: with Keepers emptied, Saved Items must no longer be
    // bold either.
    EXPECT_FALSE(w.Core().Tree.At(Find(w, 0, SavedItemsNodeTag, 0)).Bold);
}

TEST_P(WorkgroupViewTest, ThePickerListsWorkgroupsOnly) {
    Fixture();
    FrmWGSelect d(*conn);
    // Three workgroups are listed; the folders live in the same table but must be left out.
    ASSERT_EQ(d.grdWGSelect->count(), 3);
    EXPECT_EQ(d.grdWGSelect->item(0)->text(), QStringLiteral("Binaries"));
    d.grdWGSelect->setCurrentRow(1);
    d.btnSelect->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.WorkgroupID, 2);
    // Removes the workgroups and keeps the folders, so the list is empty while the table is not.
    // With nothing to choose, the select button must be disabled.
    Exec("delete from workgroups where IsFolder=0");
    FrmWGSelect empty(*conn);
    EXPECT_FALSE(empty.btnSelect->isEnabled());
}

// TEST_P bodies run only through an instantiation like this one. The generator returns a fixed
// name, which works for a single value; a second value would need a name of its own, as duplicate
// test names are rejected.
INSTANTIATE_TEST_SUITE_P(SQLite, WorkgroupViewTest, ::testing::Values(Engine::ADS),
                         [](const auto&) { return "SQLite"; });

}  // namespace
}  // namespace cvp
