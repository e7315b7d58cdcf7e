// The main window's navigator with the workgroup view plugged in: roots and
// mirror, selections and right clicks reaching the commands, double clicks,
// the views one at a time, the Tab cycle, the panes and the first-run helper.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fstream>
#include <thread>
#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/DMADS.h"
#include "core/ui/TdcSplitter.h"
#include "engine/ui/HeaderParserUi.h"
#include "messages/ui/FrmMessages.h"
#include "nntp/HeaderParser.h"
#include "schema/Schema108.h"
#include "services/ListViewState.h"
#include "services/ServerViews.h"
#include "services/WorkgroupViews.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/ServerDialogHooks.h"
#include "services/ui/ShellRegistry.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmErrorLog.h"
#include "shell/ui/FrmMain.h"
#include "support/TempDir.h"
#include "workgroups/NavDb.h"
#include "workgroups/ui/FrmWorkgroups.h"
#include "workgroups/ui/RegisterSubscriptionsUi.h"
#include "workgroups/ui/RegisterWorkgroupsUi.h"
#include "workgroups/ui/WorkgroupDialogs.h"

namespace cvp {
namespace {

using test::MapIni;
using test::WaitFor;

// A view with named controls, as the later subsystems will have.
void FakeView(ShellRegistry& r, const char* form, std::vector<const char*> controls) {
    ViewPlugin v;
    v.FormName = QString::fromLatin1(form);
    v.Create = [controls](ShellHost&, QWidget* parent) {
        auto* view = new QWidget(parent);
        auto* lay = new QVBoxLayout(view);
        for (const char* c : controls) {
            auto* tree = new QTreeWidget(view);
            tree->setObjectName(QString::fromLatin1(c));
            lay->addWidget(tree);
        }
        return view;
    };
    r.AddView(std::move(v));
}

class NavigatorWindowTest : public test::NavDbTest {
protected:
    void SetUp() override {
        NavDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        SetUiBridge(std::make_shared<QtUiBridge>());
        ini = std::make_shared<MapIni>();
        ini->values["Updates/LastCheck"] = DateTimeToText(Now());
        ListView().Unbind();
        ListView().LoadMessages = [this] { loads.push_back(ListView().LoadedGroupKey()); };
        Fixture();
        AddWorkgroup(30, "Thirty", 1);  // a folder whose id is a NewsgroupID (misc.test)
    }
    void TearDown() override {
        window.reset();
        ListView().LoadMessages = nullptr;
        SetPrompter(nullptr);
        SetUiBridge(nullptr);
    }
    // The window with the workgroup view on the test's database, other
    // subsystems' commands recorded by name.
    // `subscriptionCommands`: the workgroup view's own header-request and
    // group-access commands in place of recorded ones.
    FrmMain& Start(bool realMessageList = false, bool subscriptionCommands = false) {
        ShellOptions o;
        o.Args = {"-ini:" + (dir / "data").string()};
        o.Ini = ini;
        o.Services.Data.Connect = [] { return true; };
        o.Services.Data.CheckReadable = [] { return 0; };
        o.Services.Data.Upgrade = [] { return true; };
        WorkgroupsUiOptions w;
        w.Gui = [this]() -> Connection& { return *conn; };
        w.Ini = [this](ShellHost&) -> std::shared_ptr<IniStore> { return ini; };
        RegisterWorkgroupsUi(o.Registry, w);
        if (subscriptionCommands)
            RegisterSubscriptionsUi(o.Registry);
        for (const char* name : {"GetHeaders1", "mnuGetNewHeadersSelected", "mNewWorkgroup1", "mEditWorkgroup1",
                                 "mDeleteWorkgroup1", "mPosttoNewsgroup1", "mnuNewServer", "mNewServer1",
                                 "mnuServerGroupAccess"}) {
            if (subscriptionCommands &&
                (std::string(name) == "GetHeaders1" || std::string(name) == "mnuServerGroupAccess"))
                continue;
            CommandPlugin c;
            c.Name = QString::fromLatin1(name);
            c.Handler = [this, name] { ran.push_back(name); };
            o.Registry.AddCommand(std::move(c));
        }
        FakeView(o.Registry, "FrmServers", {"tvServers"});
        FakeView(o.Registry, "FrmQueue", {"tvQueue"});
        if (realMessageList) {
            // The message list on the same database, loading on this thread.
            listConn = db->Open("list");
            ViewPlugin v;
            v.FormName = QStringLiteral("FrmMessages");
            v.Create = [this](ShellHost&, QWidget* parent) -> QWidget* {
                MessagesNeighbours n;
                n.Gui = [this]() -> Connection& { return *conn; };
                n.ListLoad = [this]() -> Connection& { return *listConn; };
                n.Ini = MakeIniFileListIni((dir / "list.ini").string());
                n.LoadInline = true;
                return new FrmMessages(n, parent);
            };
            o.Registry.AddView(std::move(v));
        } else {
            FakeView(o.Registry, "FrmMessages", {"tvMessages", "edtMessagePane"});
        }
        FakeView(o.Registry, "FrmTrash", {"tvTrash"});
        FakeView(o.Registry, "FrmDownloadedFiles", {"tvDLFiles"});
        FakeView(o.Registry, kConnectionsFormName, {"tvConnections"});
        if (subscriptionCommands) {
            // A queue thread that leaves the queue's wake to the test, which
            // reads it to see a request reach the queue (the stand-in would
            // take it).
            struct IdleQueue : Thread {
                IdleQueue() : Thread("TQueue") {}
                void Execute() override {
                    Event never;
                    WaitOn(never, -1);
                }
            };
            o.Threads[ThreadKind::Queue] = [](const ThreadHooks&) { return std::make_unique<IdleQueue>(); };
        }
        window = std::make_unique<FrmMain>(std::move(o));
        window->show();
        EXPECT_TRUE(WaitFor([&] { return window->StartupComplete(); }));
        return *window;
    }
    FrmWorkgroups& View() { return *FrmWorkgroups::Instance(); }
    // A navigator node by its depth, tag and parent's tag.
    QTreeWidgetItem* Nav(int depth, int tag, int parentTag) {
        return test::FindNavigatorItem(window->tvNavigator, depth, tag, parentTag);
    }
    void Select(QTreeWidgetItem* item) {
        ASSERT_TRUE(item);
        window->tvNavigator->setCurrentItem(item);
    }
    // The node selected in the workgroup view.
    std::string Selected() {
        auto r = View().Core().SelectedRef();
        if (!r)
            return "none";
        return std::to_string(r->Level) + ":" + std::to_string(r->NodeTag) + "<" + std::to_string(r->ParentTag);
    }
    QString RightClick(QTreeWidgetItem* item) {
        window->tvNavigatorRightClick(item, QPoint(10, 10));
        QString shown;
        for (const char* p : {"popServers", "popWGRoot", "popAutomation", "popSchedule", "popDownloadedFiles",
                              "popEvents", "popErrorLog", "popWorkgroups", "popImportedMsgs", "popSavedItemsRoot",
                              "popSavedItem", "popNewsgroup", "popTrash"})
            if (QMenu* m = window->Popup(QString::fromLatin1(p)); m && m->isVisible()) {
                shown = QString::fromLatin1(p);
                m->hide();
            }
        return shown;
    }

    test::TempDir dir;
    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<MapIni> ini;
    std::unique_ptr<FrmMain> window;
    std::unique_ptr<Connection> listConn;
    std::vector<std::string> loads;
    std::vector<std::string> ran;
};

TEST_P(NavigatorWindowTest, RootsAndTheMirrorSelectViews) {
    FrmMain& w = Start();
    QStringList roots;
    for (int i = 0; i < w.tvNavigator->topLevelItemCount(); ++i)
        roots << w.tvNavigator->topLevelItem(i)->text(0) + QLatin1Char('=') +
                     QString::number(w.tvNavigator->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    EXPECT_EQ(roots, (QStringList{"Servers=-100", "Workgroups=-200", "Queue=-800", "Automation=-500", "Scheduler=-300",
                                  "Downloaded Files=-700", "Event Log=-600", "Error Log=-400"}));
    QTreeWidgetItem* wgRoot = w.NavigatorRoot(kNavWorkgroups);
    ASSERT_TRUE(wgRoot);
    QStringList mirror;
    for (int i = 0; i < wgRoot->childCount(); ++i)
        mirror << wgRoot->child(i)->text(0);
    EXPECT_EQ(mirror, (QStringList{"Binaries", "Discussions", "Empty", "Imported Messages", "Saved Items", "Trash"}));
    EXPECT_TRUE(wgRoot->child(0)->font(0).bold());

    const std::pair<int, const char*> views[] = {
        {kNavServers, "FrmServers"},       {kNavWorkgroups, "FrmWorkgroups"}, {kNavQueue, "FrmQueue"},
        {kNavAutomation, "FrmAutomation"}, {kNavScheduler, "FrmScheduler"},   {kNavDownloadedFiles, "FrmDownloadedFiles"},
        {kNavEventLog, "FrmNotices"},      {kNavErrorLog, "FrmErrorLog"},
    };
    w.SetErrorsSeen(false);
    for (const auto& [tag, form] : views) {
        Select(w.NavigatorRoot(tag));
        EXPECT_EQ(w.CurrentView(), QString::fromLatin1(form));
    }
    EXPECT_TRUE(w.ErrorsSeen());  // the Error Log was looked at
    EXPECT_EQ(w.pnlWorkspaceTitle->text(), QStringLiteral("Workspace - Error Log"));

    // A workgroup's mirror node opens it in the message list.
    Select(Nav(1, 2, kNavWorkgroups));
    EXPECT_EQ(Selected(), "0:2<0");
    EXPECT_EQ(w.CurrentView(), QStringLiteral("FrmMessages"));
    ASSERT_EQ(loads.size(), 1u);
    // The Trash shows the trash view and leaves the workgroup view's selection.
    Select(Nav(1, TrashNodeTag, kNavWorkgroups));
    EXPECT_EQ(w.CurrentView(), QStringLiteral("FrmTrash"));
    EXPECT_EQ(Selected(), "0:2<0");
    // Saved Items opens nothing.
    Select(Nav(1, SavedItemsNodeTag, kNavWorkgroups));
    EXPECT_EQ(w.CurrentView(), QStringLiteral("FrmTrash"));
    EXPECT_EQ(Selected(), "0:2<0");
    EXPECT_EQ(loads.size(), 1u);
    // A subscription and a folder whose id is that subscription's group.
    Select(Nav(2, 30, 2));
    EXPECT_EQ(Selected(), "1:30<2");
    Select(Nav(2, 30, SavedItemsNodeTag));
    EXPECT_EQ(Selected(), "1:30<-2");
    EXPECT_EQ(loads.size(), 3u);

    // A double click loads the group on view again.
    ListView().LoadedGroupKey() = "shown";
    Select(Nav(1, 1, kNavWorkgroups));
    EXPECT_EQ(loads.back(), "shown");
    w.tvNavigatorDblClick();
    EXPECT_EQ(loads.back(), "");
}

TEST_P(NavigatorWindowTest, RightClicksPopUpTheNodesCommands) {
    FrmMain& w = Start();
    Select(Nav(1, 2, kNavWorkgroups));
    const std::string before = Selected();
    EXPECT_EQ(RightClick(w.NavigatorRoot(kNavServers)), QStringLiteral("popServers"));
    EXPECT_EQ(RightClick(w.NavigatorRoot(kNavQueue)), QString());
    EXPECT_EQ(RightClick(w.NavigatorRoot(kNavWorkgroups)), QStringLiteral("popWGRoot"));
    EXPECT_EQ(Selected(), before);

    struct Case {
        int depth, tag, parentTag;
        const char* popup;
        std::string selected;  // in the workgroup view afterwards
    };
    const Case cases[] = {
        {1, 1, kNavWorkgroups, "popWorkgroups", "0:1<0"},
        {1, ImportedMessagesNodeTag, kNavWorkgroups, "popImportedMsgs", "0:-3<0"},
        {1, SavedItemsNodeTag, kNavWorkgroups, "popSavedItemsRoot", "0:-2<0"},
        {1, TrashNodeTag, kNavWorkgroups, "popTrash", "0:-2<0"},  // the selection stays
        {2, 30, SavedItemsNodeTag, "popSavedItem", "1:30<-2"},
        {2, 30, 2, "popNewsgroup", "1:30<2"},
        {2, 10, 1, "popNewsgroup", "1:10<1"},  // an aggregated group
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popup);
        QTreeWidgetItem* node = Nav(c.depth, c.tag, c.parentTag);
        QTreeWidgetItem* navBefore = w.tvNavigator->currentItem();
        EXPECT_EQ(RightClick(node), QString::fromLatin1(c.popup));
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(w.tvNavigator->currentItem(), navBefore);  // the navigator's own selection stays
    }

    // The entries run the commands on the node chosen by the right click.
    RightClick(Nav(2, 30, 2));
    auto trigger = [&](const char* popup, const char* item) {
        for (QAction* a : w.Popup(QString::fromLatin1(popup))->findChildren<QAction*>())
            if (a->objectName() == QLatin1String(item)) {
                EXPECT_TRUE(a->isEnabled()) << item;
                a->trigger();
                return;
            }
        ADD_FAILURE() << item;
    };
    trigger("popNewsgroup", "mnuNGGetHeaders");
    trigger("popNewsgroup", "mnuNGRemove");
    trigger("popNewsgroup", "mnuServerGroupList");
    EXPECT_EQ(ran, (std::vector<std::string>{"GetHeaders1", "mDeleteWorkgroup1", "mnuServerGroupAccess"}));
    trigger("popNewsgroup", "mnuNGMarkRead");
    EXPECT_EQ(Count("wgheaders", "NewsgroupID=30 and IsRead=0"), 0);
    // A folder's "Mark All Read" marks the folder's messages.
    RightClick(Nav(2, 4, SavedItemsNodeTag));
    trigger("popSavedItem", "mnuFolderMarkRead");
    EXPECT_EQ(One("select IsRead from wgheaders where MessageRef='<m6@x>'"), "1");
    EXPECT_FALSE(Nav(1, SavedItemsNodeTag, kNavWorkgroups)->font(0).bold());
    // "Mark all Workgroups Read" marks everything and rebuilds the mirror.
    trigger("popWGRoot", "mnuWGRootMarkAllRead");
    EXPECT_EQ(Count("wgheaders", "IsRead=0"), 0);
    EXPECT_FALSE(Nav(1, 1, kNavWorkgroups)->font(0).bold());
    // The Trash's commands.
    trigger("popTrash", "mnuTrashBrowse");
    EXPECT_EQ(w.CurrentView(), QStringLiteral("FrmTrash"));
    Control().PurgeAbortRequested = false;
    trigger("popTrash", "mnuTrashCancelPurge");
    EXPECT_TRUE(Control().PurgeAbortRequested);
}

TEST_P(NavigatorWindowTest, OneViewAtATimeAndTheTabCycle) {
    FrmMain& w = Start();
    auto visibleViews = [&] {
        int n = 0;
        for (const char* f : {"FrmServers", "FrmWorkgroups", "FrmQueue", "FrmMessages", "FrmErrorLog", "FrmNotices",
                              "FrmDownloadedFiles", "FrmTrash", "FrmAutomation", "FrmScheduler"})
            n += w.View(QString::fromLatin1(f))->isVisible() ? 1 : 0;
        return n;
    };
    for (const char* f : {"FrmServers", "FrmWorkgroups", "FrmQueue", "FrmMessages", "FrmErrorLog", "FrmNotices",
                          "FrmDownloadedFiles", "FrmTrash"}) {
        w.ShowForm(QString::fromLatin1(f));
        EXPECT_EQ(visibleViews(), 1) << f;
        EXPECT_EQ(w.CurrentView(), QString::fromLatin1(f));
    }
    w.ShowForm(QStringLiteral("FrmNothing"));
    EXPECT_EQ(visibleViews(), 0);
    // The message view's title: the group on view, else plain, unless the
    // My Posts view set its own.
    ListView().MessageViewName() = "alt.test";
    w.ShowForm(QStringLiteral("FrmMessages"));
    EXPECT_EQ(w.pnlWorkspaceTitle->text(), QStringLiteral("Workspace - Messages - alt.test"));
    ListView().MessageViewName().clear();
    ListView().MyPostsView() = true;
    w.pnlWorkspaceTitle->setText(QStringLiteral("Workspace - Messages - My Posts"));
    w.ShowForm(QStringLiteral("FrmMessages"));
    EXPECT_EQ(w.pnlWorkspaceTitle->text(), QStringLiteral("Workspace - Messages - My Posts"));
    ListView().MyPostsView() = false;

    auto named = [&](const char* n) { return w.findChild<QWidget*>(QString::fromLatin1(n)); };
    auto target = [&](const char* from, bool back) {
        QWidget* t = w.CycleTarget(named(from), back);
        return t ? t->objectName().toStdString() : std::string("nothing");
    };
    struct Step {
        const char* view;  // the view shown
        const char* from;
        bool back;
        const char* to;
    };
    const Step steps[] = {
        {"FrmQueue", "tvNavigator", false, "tvQueue"},
        {"FrmQueue", "tvQueue", false, "tvConnections"},
        {"FrmQueue", "tvConnections", false, "tvNavigator"},
        {"FrmQueue", "tvNavigator", true, "tvConnections"},
        {"FrmQueue", "tvConnections", true, "tvQueue"},
        {"FrmQueue", "tvQueue", true, "tvNavigator"},
        {"FrmWorkgroups", "tvNavigator", false, "tvWorkgroups"},
        {"FrmWorkgroups", "tvWorkgroups", false, "tvConnections"},
        {"FrmWorkgroups", "tvWorkgroups", true, "tvNavigator"},
        {"FrmErrorLog", "tvNavigator", false, "edtErrorLog"},
        {"FrmErrorLog", "edtErrorLog", false, "tvConnections"},
        {"FrmErrorLog", "edtErrorLog", true, "tvNavigator"},
        {"FrmMessages", "tvNavigator", false, "tvMessages"},
        {"FrmMessages", "tvMessages", false, "edtMessagePane"},
        {"FrmMessages", "edtMessagePane", false, "tvConnections"},
        {"FrmMessages", "edtMessagePane", true, "tvMessages"},
        {"FrmMessages", "tvConnections", true, "edtMessagePane"},
        {"FrmTrash", "tvTrash", false, "tvConnections"},
        {"FrmTrash", "tvConnections", true, "tvTrash"},
        {"FrmTrash", "tvTrash", true, "tvNavigator"},
        {"FrmDownloadedFiles", "tvDLFiles", true, "tvNavigator"},
    };
    for (const Step& s : steps) {
        w.ShowForm(QString::fromLatin1(s.view));
        EXPECT_EQ(target(s.from, s.back), s.to) << s.view << " " << s.from << (s.back ? " back" : "");
    }
    // No view shown: Tab from the navigator goes nowhere.
    w.ShowForm(QStringLiteral("FrmNothing"));
    EXPECT_EQ(target("tvNavigator", false), "nothing");
    // A control that is not a pane's keeps its Tab.
    EXPECT_EQ(w.CycleTarget(w.findChild<QWidget*>(QStringLiteral("pnlWorkspaceTitle")), false), nullptr);

    // The keys themselves: Tab and Shift+Tab move between the panes.
    w.ShowForm(QStringLiteral("FrmQueue"));
    w.activateWindow();
    named("tvNavigator")->setFocus();
    QTest::keyClick(named("tvNavigator"), Qt::Key_Tab);
    EXPECT_EQ(w.focusWidget(), named("tvQueue"));
    QTest::keyClick(named("tvQueue"), Qt::Key_Tab);
    EXPECT_EQ(w.focusWidget(), named("tvConnections"));
    QTest::keyClick(named("tvConnections"), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.focusWidget(), named("tvQueue"));
}

TEST_P(NavigatorWindowTest, PanesMinimiseAndComeBack) {
    FrmMain& w = Start();
    w.resize(1000, 700);
    QApplication::processEvents();
    // Dragged to within 50 pixels of the right edge, the navigator comes
    // back at a quarter of the width.
    w.dcSplitNav->SetPaneSize(w.dcSplitNav->width() - 20);
    w.dcSplitNav->SetMinimized(true);
    EXPECT_LE(w.dcSplitNav->PaneSize(), 2);  // a minimised pane keeps at most 2 pixels
    EXPECT_EQ(w.dcSplitNav->RestorePos(), w.dcSplitNav->width() / 4);
    ListView().ViewerZoomNav = true;
    w.dcSplitNav->SetMinimized(false);
    EXPECT_FALSE(ListView().ViewerZoomNav);
    EXPECT_NEAR(w.dcSplitNav->PaneSize(), w.dcSplitNav->width() / 4, 10);
    // "Navigation Bar": shown again at a quarter of the window.
    w.dcSplitNav->SetMinimized(true);
    ASSERT_TRUE(w.RunCommand(QStringLiteral("mnuShowNavBar")));
    EXPECT_FALSE(w.dcSplitNav->Minimized());
    EXPECT_NEAR(w.pnlNavigator->width(), w.width() / 4, 10);
    // The connections pane collapses and lets the upper part take the room.
    ListView().ViewerZoomQueue = true;
    w.dcSplitQueue->SetMinimized(true);
    EXPECT_EQ(w.pnlConnectionOuter->height(), 0);
    w.dcSplitQueue->SetMinimized(false);
    EXPECT_FALSE(ListView().ViewerZoomQueue);
    EXPECT_GT(w.pnlConnectionOuter->height(), 0);
}

TEST_P(NavigatorWindowTest, TheFirstRunHelperOpensTheNewWorkgroupDialog) {
    Exec("delete from workgroups where IsFolder=0");
    FrmMain& w = Start();
    Select(Nav(1, SavedItemsNodeTag, kNavWorkgroups));
    // The helper is modal: choose and close it as soon as it shows.
    QTimer::singleShot(0, [] {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* h = qobject_cast<FrmSubscriptionHelper*>(t)) {
                h->rgrpOptions[0]->setChecked(true);
                h->accept();
            }
    });
    HelpFirstWorkgroupHook();
    EXPECT_EQ(ran, (std::vector<std::string>{"mNewWorkgroup1"}));
    EXPECT_EQ(w.CurrentView(), QStringLiteral("FrmWorkgroups"));
    QTimer::singleShot(0, [] {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* h = qobject_cast<FrmSubscriptionHelper*>(t)) {
                h->rgrpOptions[1]->setChecked(true);
                h->accept();
            }
    });
    HelpFirstWorkgroupHook();
    EXPECT_EQ(ran.back(), "mNewServer1");
    // With a workgroup there is no helper.
    AddWorkgroup(9, "New");
    View().LoadWorkgroups();
    HelpFirstWorkgroupHook();
    EXPECT_EQ(ran.size(), 2u);
}

TEST_P(NavigatorWindowTest, ThreadsRefreshTheTreesThroughPosts) {
    FrmMain& w = Start();
    (void)w;
    Exec("update workgrpdtl set MessageCount=5 where NewsgroupID=30");
    Header({"<new@x>", 2, 30});
    std::thread([] {
        PostUpdateGroups(2, 30);
        Control().TrashImageIndex = 3;
        PostUpdateTrash();
    }).join();
    ASSERT_TRUE(WaitFor([&] { return Nav(1, 2, kNavWorkgroups)->font(0).bold(); }));
    const int sub = [&] {
        const TNavTree& t = View().Core().Tree;
        for (int i = 0; i < t.Count(); ++i)
            if (t.At(i).NodeTag == 30 && t.ParentTag(i) == 2)
                return i;
        return -1;
    }();
    EXPECT_EQ(View().Item(sub)->text(4), QStringLiteral("5"));
    EXPECT_TRUE(Nav(2, 30, 2)->font(0).bold());
    ASSERT_TRUE(WaitFor([&] { return View().Core().Tree.At(View().Core().Tree.Count() - 1).ImageIndex == 3; }));
    Control().TrashImageIndex = 2;
}

TEST_P(NavigatorWindowTest, TheMessageListOpensWhatTheNavigatorChooses) {
    FrmMain& w = Start(true);
    auto* list = qobject_cast<FrmMessages*>(w.ViewWidget(QStringLiteral("FrmMessages")));
    ASSERT_TRUE(list);
    // The list's own fields are the shared ones now.
    ListView().CurrentWorkgroupID() = 77;
    EXPECT_EQ(list->List().CurrentWorkgroupID, 77);
    Select(Nav(1, 1, kNavWorkgroups));
    EXPECT_EQ(w.CurrentView(), QStringLiteral("FrmMessages"));
    EXPECT_EQ(list->List().CurrentWorkgroupID, 1);
    EXPECT_FALSE(list->List().LoadedGroupKey.empty());
    EXPECT_EQ(list->List().Rows().size(), 3u);  // not the one filed in Keepers
    EXPECT_EQ(w.pnlWorkspaceTitle->text(), QStringLiteral("Workspace - Messages - Binaries"));
    // A folder: the list shows the folder's messages.
    Select(Nav(2, 4, SavedItemsNodeTag));
    EXPECT_TRUE(ListView().FolderViewActive());
    EXPECT_EQ(ListView().CurrentWorkgroupID(), 4);
    EXPECT_EQ(list->List().Rows().size(), 1u);
    // Space in the workgroup view jumps to the unread workgroup and focuses
    // its first unread message.
    ListView().LoadMessages = [list] { list->List().LoadMessages(); };
    View().SelectNode(0);
    View().SKReadFromWG();
    EXPECT_EQ(list->List().CurrentWorkgroupID, 1);
    ASSERT_GE(list->List().FocusedRow(), 0);
    EXPECT_EQ(list->List().Rows().MessageRef(static_cast<std::size_t>(list->List().FocusedRow())), "<m1@x>");
}

// Space at the end of the list, answered Yes, reads on in the next workgroup
// or folder that holds unread messages.
TEST_P(NavigatorWindowTest, SpaceAtTheEndOfTheListSkipsToTheNextUnreadWorkgroup) {
    FrmMain& w = Start(true);
    auto* list = qobject_cast<FrmMessages*>(w.ViewWidget(QStringLiteral("FrmMessages")));
    ASSERT_TRUE(list);
    ListView().LoadMessages = [list] { list->List().LoadMessages(); };
    // Discussions holds only a read message.
    Select(Nav(1, 2, kNavWorkgroups));
    ASSERT_EQ(list->List().CurrentWorkgroupID, 2);
    ASSERT_EQ(list->List().Rows().size(), 1u);
    QWidget* rows = list->findChild<QWidget*>(QStringLiteral("tvMessages"));
    ASSERT_TRUE(rows);
    rows->setFocus();
    prompter->shown.clear();
    prompter->answers = {TaskAnswer{kResultYes}};
    QTest::keyClick(rows, Qt::Key_Space);
    ASSERT_GE(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Skip to the next Workgroup containing unread messages?");
    // Below Discussions the first bold workgroup or folder is Keepers (its
    // first load asks for the sort order next).
    EXPECT_EQ(Selected(), "1:4<-2");
    EXPECT_EQ(w.CurrentView(), QStringLiteral("FrmMessages"));
    EXPECT_TRUE(ListView().FolderViewActive());
    EXPECT_EQ(list->List().CurrentWorkgroupID, 4);
    ASSERT_GE(list->List().FocusedRow(), 0);
    EXPECT_EQ(list->List().Rows().MessageRef(static_cast<std::size_t>(list->List().FocusedRow())), "<m6@x>");
    // The main navigator follows to the node on view, which is also the view
    // a restart opens.
    EXPECT_EQ(w.tvNavigator->selectedItems(), QList<QTreeWidgetItem*>{Nav(2, 4, SavedItemsNodeTag)});
}

// The header parser, with the hooks the program gives it, stores a new
// header of a group whose workgroup is not open: the group's and its
// workgroup's navigator nodes show the new-data colour, also after a
// rebuild of the tree, until the group is opened.
TEST_P(NavigatorWindowTest, NewHeadersMarkTheNavigatorUntilTheGroupIsOpened) {
    const auto published = CurrentSettings();
    auto look = std::make_shared<Settings>(*published);
    look->NavNewData = 0x0000C0;  // dark red
    PublishSettings(look);
    FrmMain& w = Start(true);
    auto* list = qobject_cast<FrmMessages*>(w.ViewWidget(QStringLiteral("FrmMessages")));
    ASSERT_TRUE(list);
    ListView().LoadMessages = [list] { list->List().LoadMessages(); };
    Select(Nav(1, 1, kNavWorkgroups));
    ASSERT_EQ(list->List().CurrentWorkgroupID, 1);

    Exec("drop table if exists " + PartsTableName(2));
    for (const std::string& sql : SqliteCreatePartsTable(2))
        Exec(sql);
    test::TempDir spool{"cvpspool"};
    test::TempDir data{"cvpdata"};
    HeaderParserConfig config;
    config.HeaderPath = spool.Path();
    config.DataFolder = data.Path();
    HeaderParserHooks hooks = ProgramParserHooks();
    auto parserSettings = std::make_shared<Settings>(*look);
    parserSettings->NewSessionData = true;
    hooks.CurrentSettings = [parserSettings] { return std::shared_ptr<const Settings>(parserSettings); };
    std::unique_ptr<Connection> parserConn = db->Open("parser");
    ThreadControl control;
    THeaderParser parser(*parserConn, control, config, hooks);
    std::ofstream(spool.Path() / "NG30-1.hdr", std::ios::binary)
        << "ArticleIndex: 7\r\nFrom: Poster <p@example.com>\r\nSubject: fresh news\r\nDate: 45000.5000\r\n"
           "Message-ID: <fresh@x>\r\nReference: \r\nSize: 1000\r\nLines: 10\r\nXRef: \r\n=EOH\r\n";
    ASSERT_TRUE(parser.RunCycle(false));
    ASSERT_EQ(One("select IsNew from wgheaders where MessageRef='<fresh@x>'"), "1");

    auto marked = [&](QTreeWidgetItem* node) {
        const QVariant colour = node->data(0, Qt::ForegroundRole);
        return node->data(0, kNewMarkRole).toBool() && colour.isValid() &&
               colour.value<QBrush>().color() == QColor(0xC0, 0, 0);
    };
    ASSERT_TRUE(WaitFor([&] { return marked(Nav(2, 30, 2)); }));
    EXPECT_TRUE(marked(Nav(1, 2, kNavWorkgroups)));
    EXPECT_FALSE(marked(Nav(2, 21, 2)));
    EXPECT_FALSE(marked(Nav(1, 1, kNavWorkgroups)));
    View().LoadWorkgroups();
    EXPECT_TRUE(marked(Nav(2, 30, 2)));
    EXPECT_TRUE(marked(Nav(1, 2, kNavWorkgroups)));

    // Opening the group clears both marks.
    Select(Nav(2, 30, 2));
    EXPECT_EQ(list->List().CurrentWorkgroupID, 2);
    EXPECT_FALSE(Nav(2, 30, 2)->data(0, kNewMarkRole).toBool());
    EXPECT_FALSE(Nav(2, 30, 2)->data(0, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(Nav(1, 2, kNavWorkgroups)->data(0, kNewMarkRole).toBool());
    View().LoadWorkgroups();
    EXPECT_FALSE(Nav(1, 2, kNavWorkgroups)->data(0, kNewMarkRole).toBool());
    window.reset();
    PublishSettings(published);
}

// The subscription commands open the server dialogs that the server
// windows registered, on the node they act on.
TEST_P(NavigatorWindowTest, SubscriptionCommandsOpenTheRegisteredServerDialogs) {
    std::vector<std::string> opened;
    bool requestAccepted = false;
    ServerDialogHooks& dialogs = ServerDialogs();
    const ServerDialogHooks saved = dialogs;
    dialogs.PickForNewHeaders = [&](Connection&, int workgroupID, const std::optional<TWorkgroupNodeRef>& focused,
                                    QWidget*) -> std::optional<std::vector<std::pair<int, std::string>>> {
        opened.push_back("pick " + std::to_string(workgroupID) + " focused " +
                         (focused ? std::to_string(focused->NodeTag) : std::string("none")));
        return std::nullopt;  // cancelled: nothing is requested
    };
    dialogs.RequestHeaders = [&](Connection&, std::shared_ptr<IniStore>, const TWorkgroupNodeRef& node, QWidget*) {
        opened.push_back("request " + std::to_string(node.NodeTag));
        return requestAccepted;
    };
    dialogs.ServerGroupAccess = [&](Connection&, int newsgroupID, QWidget*) {
        opened.push_back("access " + std::to_string(newsgroupID));
    };
    // The commands run on the program's GUI connection: the test database's module.
    SetDatabaseEngine(Engine::ADS);
    DMADS.reset(static_cast<TDMADS*>(db->Module().release()));
    FrmMain& w = Start(false, true);
    Select(Nav(2, 30, 2));  // a subscription of workgroup 2
    Control().QueueEvent.Reset();
    EXPECT_TRUE(w.RunCommand(QStringLiteral("mnuServerGroupAccess")));
    EXPECT_TRUE(w.RunCommand(QStringLiteral("GetHeaders1")));
    EXPECT_FALSE(Control().QueueEvent.WaitFor(0));  // the request was cancelled
    requestAccepted = true;
    EXPECT_TRUE(w.RunCommand(QStringLiteral("GetHeaders1")));
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    Select(Nav(1, 2, kNavWorkgroups));
    EXPECT_TRUE(w.RunCommand(QStringLiteral("mnuNewHeadersForWorkgroups")));
    EXPECT_TRUE(w.RunCommand(QStringLiteral("mnuNewHeadersForNewsgroups")));
    EXPECT_EQ(opened, (std::vector<std::string>{"access 30", "request 30", "request 30", "pick 0 focused 2",
                                                "pick 2 focused 2"}));
    EXPECT_EQ(Count("queue"), 0);
    dialogs = saved;
    window.reset();
    DMADS.reset();
    SetDatabaseEngine(Engine::None);
}

INSTANTIATE_TEST_SUITE_P(SQLite, NavigatorWindowTest, ::testing::Values(Engine::ADS),
                         [](const auto&) { return "SQLite"; });

}  // namespace
}  // namespace cvp
