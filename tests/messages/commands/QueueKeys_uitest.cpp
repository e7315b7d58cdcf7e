// The queue commands' keys in the message window and the pane options after
// a double-click, offscreen on a real window over the embedded database.
#include "messages/ui/FrmMessages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "core/ui/TdcSplitter.h"
#include "messages/HeaderRows.h"
#include "messages/ListFakes.h"
#include "messages/MessageCommands.h"
#include "messages/commands/ui/RegisterMessageCommandsUi.h"
#include "messages/ui/MessageListModel.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "shell/UiTestSupport.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

// Fixture that puts a real FrmMessages over a seeded database, with fakes for the navigators, the
// host and the ini store. SetUp leaves two loaded rows and the keyboard focus in the list. Tests
// then pick a row with Focus, press keys, and look either at the names gathered by Record or at
// the state of the window's widgets.
class QueueKeysTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so this check keeps
        // the code below from using a connection that was never opened.
        if (HasFatalFailure())
            return;
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values "
             "(1, 'Binaries', 0, '', 0)");
        test::AddSubscription(*conn, 1, 10, 7);
        // A complete message and an incomplete one, both already queued,
        // so that a real double-click requests nothing.
        struct H {
            const char* ref;
            int avail;
            double date;
        } rows[] = {{"<c@x>", 2, 45000}, {"<i@x>", 1, 45001}};
        for (const H& r : rows) {
            test::TestHeader h = test::Header(r.ref, 1, 10, r.date);
            h.subject = std::string("files ") + r.ref;
            h.sender = "poster <p@x>";
            h.avail = r.avail;
            // Both rows expect two parts, so avail decides: 2 of 2 is complete, 1 of 2 is
            // incomplete.
            h.total = 2;
            test::AddHeader(*conn, h);
        }
        Exec("update wgheaders set IsQueued=1");
        // Settings are published before the window is built, starting from the defaults with only
        // the two prompts switched off. TearDown publishes plain defaults again so that later
        // tests don't inherit the change.
        auto s = std::make_shared<Settings>(DefaultSettings());
        s->SortPrompt = false;
        s->NewHeadersPrompt = false;
        PublishSettings(s);
        SetUiBridge(std::make_shared<QtUiBridge>());
        // The list load gets its own connection, apart from conn, which serves the window's other
        // queries.
        loader = db->Open("listload");
        nav.node = test::FakeNavigator::Workgroup(1, "Binaries");
        mainNav.nodes = {{0, 0, -1, false}, {1, 1, 0, true}, {2, 10, 1, true}};
        MessagesNeighbours n;
        // The window receives raw pointers to fixture members and lambdas that capture this, so it
        // must be gone before any of them.
        n.Gui = [this]() -> Connection& { return *conn; };
        n.ListLoad = [this]() -> Connection& { return *loader; };
        n.Ini = ini;
        n.Navigator = &nav;
        n.MainNav = &mainNav;
        n.Host = &host;
        window = std::make_unique<FrmMessages>(n);
        window->resize(1000, 600);
        window->show();
        // LoadMessages can return while the load is still running. Without the wait, Focus might
        // look for rows that are not in the list yet.
        window->List().LoadMessages();
        ASSERT_TRUE(test::WaitFor([&] { return !window->List().LoadRunning(); }));
        window->activateWindow();
        // Qt delivers shortcuts only in the active window, so the key tests depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->tvMessages->setFocus();
    }
    void TearDown() override {
        // The recording lambdas capture this fixture, and registrations outlive a single test, so
        // they have to be removed before the fixture dies.
        for (const auto& name : recorded)
            UnregisterMessageCommand(name);
        // Destroyed by hand here, while the connections, the fakes and the bridge it may still use
        // are alive.
        window.reset();
        SetUiBridge(nullptr);
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    }

    // Replaces a command by one that writes its name down.
    void Record(const std::string& name) {
        // Remembered so that TearDown can unregister it; whether the command ran is noted
        // separately in ran.
        recorded.push_back(name);
        RegisterMessageCommand(name, [this, name](MessageListController&) { ran.push_back(name); });
    }
    // Makes the row with this reference both the focused one and the only selected one, since the
    // menu rules look at focus and selection. A missing row fails the assertion, but that only
    // leaves this helper; the test itself carries on.
    void Focus(const std::string& ref) {
        const std::int64_t row = window->List().Rows().Find(ref, true);
        ASSERT_GE(row, 0);
        window->List().SetFocusedRow(row);
        window->List().Rows().ClearSelection();
        window->List().Rows().SetSelected(static_cast<std::size_t>(row), true);
    }

    // Members are destroyed in reverse order, so what the window refers to is declared above it.
    std::unique_ptr<Connection> loader;
    std::shared_ptr<test::MapListIni> ini = std::make_shared<test::MapListIni>();
    test::FakeNavigator nav;
    test::FakeMainNav mainNav;
    test::FakeHost host;
    std::unique_ptr<FrmMessages> window;
    std::vector<std::string> recorded;
    // Names in the order the commands ran; tests clear it before a key press whose effect they
    // check.
    std::vector<std::string> ran;
};

TEST_P(QueueKeysTest, EachKeyRunsItsQueueCommandOnlyWhenTheMenuWouldOfferIt) {
    for (const char* name : {msgcmd::QueueAndHold, msgcmd::QueueWizard, msgcmd::QuickQueue, msgcmd::ForceComplete,
                             msgcmd::QueueNormal, msgcmd::QueuePriority, msgcmd::CreateKillFilter})
        Record(name);
    // All nine levels are recorded although only 1, 5 and 9 are pressed, so a key that hits a
    // wrong level shows up under that level's name.
    for (int level = 1; level <= 9; ++level)
        Record(msgcmd::QueueAtLevel(level));
    Focus("<i@x>");  // incomplete: Force Complete is offered

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::string command;  // "" none
    };
    const Case cases[] = {
        {Qt::Key_H, Qt::ControlModifier, msgcmd::QueueAndHold},
        {Qt::Key_W, Qt::ControlModifier, msgcmd::QueueWizard},
        {Qt::Key_Q, Qt::ShiftModifier, msgcmd::QuickQueue},  // not the list's own Q
        {Qt::Key_Q, Qt::NoModifier, msgcmd::QueueNormal},
        {Qt::Key_P, Qt::NoModifier, msgcmd::QueuePriority},
        {Qt::Key_F, Qt::ControlModifier | Qt::AltModifier, msgcmd::ForceComplete},
        {Qt::Key_1, Qt::ControlModifier, msgcmd::QueueAtLevel(1)},
        {Qt::Key_5, Qt::ControlModifier, msgcmd::QueueAtLevel(5)},
        {Qt::Key_9, Qt::ControlModifier, msgcmd::QueueAtLevel(9)},
        {Qt::Key_0, Qt::ControlModifier, ""},
        {Qt::Key_K, Qt::ControlModifier, msgcmd::CreateKillFilter},  // in the list, not only the pane
        {Qt::Key_H, Qt::NoModifier, ""},                             // the header toggle, no queueing
    };
    for (const Case& c : cases) {
        // Key and modifiers combined give the value QKeySequence expects, so a failure names the
        // keys, such as Ctrl+H.
        SCOPED_TRACE(QKeySequence(static_cast<int>(c.key) | static_cast<int>(c.mods)).toString().toStdString());
        ran.clear();
        QTest::keyClick(window->tvMessages, c.key, c.mods);
        // The streamed front() is evaluated only when the expectation fails, that is when ran has
        // an element. The other branch compares the whole list, so a key that fires two commands,
        // or one twice, fails too.
        if (c.command.empty())
            EXPECT_TRUE(ran.empty()) << ran.front();
        else
            EXPECT_EQ(ran, std::vector<std::string>{c.command});
    }

    // The menu shows the keys beside its items.
    EXPECT_EQ(window->MenuItems.at("Priority3")->shortcut(), QKeySequence(QStringLiteral("Ctrl+3")));
    EXPECT_EQ(window->MenuItems.at("QuickQueue")->shortcut(), QKeySequence(QStringLiteral("Shift+Q")));

    // A complete message: the menu would not offer Force Complete, nor does its key.
    Focus("<c@x>");
    ran.clear();
    QTest::keyClick(window->tvMessages, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(ran.empty());
    // Without any command plugged in, the keys do nothing.
    UnregisterMessageCommand(msgcmd::QueueWizard);
    // TearDown unregisters this command a second time, because recorded still holds its name.
    QTest::keyClick(window->tvMessages, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(ran.empty());
}

TEST_P(QueueKeysTest, ADoubleClickAppliesTheGroupsPaneOptions) {
    ShellRegistry registry;
    RegisterMessageCommandsUi(registry);
    // Nothing is replaced by a recorder here; the name is listed only so that TearDown unregisters
    // the command.
    recorded = {msgcmd::DoubleClick};
    TdcSplitter* split = window->tdcSplitMessage;
    // The timer is found by its object name, so renaming it in the window breaks this test.
    auto* timer = window->findChild<QTimer*>(QStringLiteral("TimerActivatePane"));
    ASSERT_NE(timer, nullptr);
    // The first three fields set up the case, the last three are the expected outcome.
    struct Case {
        int paneSetting, autoZoom;
        bool minimizedBefore;
        bool openHalf, zoomed, timer;
    };
    const Case cases[] = {
        {0, 0, true, false, false, false},  // the pane stays as it was
        {1, 0, true, true, false, false},   // a minimized pane opens
        {1, 0, false, false, false, false},
        {2, 0, true, true, false, true},
        {0, 1, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.paneSetting) + "/" + std::to_string(c.autoZoom));
        // Each case starts from an open pane at 5 to 1, so equal halves afterwards can only come
        // from the command.
        split->SetMinimized(false);
        split->setSizes({500, 100});
        if (c.minimizedBefore)
            split->SetMinimized(true);
        // A timer left running by the previous case would otherwise pass for one started by this
        // key press.
        timer->stop();
        window->List().PaneSetting = c.paneSetting;
        window->List().AutoZoom = c.autoZoom;
        Focus("<c@x>");
        // Return drives the double-click behaviour without a mouse event.
        QTest::keyClick(window->tvMessages, Qt::Key_Return);
        const QList<int> sizes = split->sizes();
        // Stays minimized only if it was so before and the case does not open it: the first case
        // gives true, the second false.
        EXPECT_EQ(split->Minimized(), c.minimizedBefore && !c.openHalf);
        if (c.openHalf) {
            // The slack covers the handle and rounding; with a handle 4 wide the halves may differ
            // by up to 6.
            EXPECT_NEAR(sizes[0], sizes[1], split->handleWidth() + 2);  // half each
        }
        if (c.zoomed) {
            EXPECT_EQ(sizes[0], 0);
        }
        EXPECT_EQ(timer->isActive(), c.timer);
        if (c.zoomed)
            window->ZoomViewer();  // back for the next case
    }
    // The queued row was not requested again.
    EXPECT_EQ(One("select count(*) from queuedata"), "0");
    // The result of save is not checked, so a picture that can't be written does not fail the
    // test.
    window->grab().save(QStringLiteral("/tmp/reqdl2-doubleclick-pane.png"));
}

TEST_P(QueueKeysTest, ThePopupOffersWhatTheFocusedRowAllows) {
    ShellRegistry registry;
    RegisterMessageCommandsUi(registry);
    // at() throws on an unknown name, so a missing item fails the test instead of giving a null
    // action.
    auto enabled = [&](const char* name) { return window->MenuItems.at(name)->isEnabled(); };
    // name: submenu it sits in
    const std::pair<const char*, const char*> placed[] = {{"RegroupArticles", "ArticleGrouping"},
                                                          {"ForceComplete", "CombineMessages"},
                                                          {"MergePartial", "CombineMessages"},
                                                          {"JoinSingleParts", "CombineMessages"},
                                                          {"SelectedMessages", "Delete"},
                                                          {"DuplicateMultiPosts", "Delete"},
                                                          {"MoveToDialog", "MoveTo"},
                                                          {"MarkRead", "Mark"},
                                                          {"ThreadInteresting", "Mark"},
                                                          {"ThreadUninteresting", "Mark"}};
    for (const auto& [item, sub] : placed) {
        SCOPED_TRACE(item);
        EXPECT_EQ(window->MenuParents.at(item), sub);
        EXPECT_NE(window->MenuItems.at(sub)->menu(), nullptr);
    }
    EXPECT_EQ(window->MenuItems.at("ArticleGrouping")->text(), "Article Grouping");
    EXPECT_EQ(window->MenuItems.at("ThreadInteresting")->text(), "Thread &Interesting");
    EXPECT_EQ(window->MenuItems.at("ThreadUninteresting")->text(), "Thread Un-Interesting");
    EXPECT_EQ(window->MenuItems.at("RefreshFilter")->text(), "&Refresh Filter");
    EXPECT_EQ(window->MenuItems.at("CreateKillFilter")->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));
    EXPECT_EQ(window->MenuItems.at("RegroupArticles")->statusTip(),
              "Reapply article group identifiers using the current threshold value");

    Focus("<i@x>");  // incomplete, alone selected
    // Enabled states are recomputed here, so this must follow every change of focus or selection
    // before they are checked.
    window->UpdateListMenu();
    // CombineMessages is expected on because ForceComplete is, even though its other two entries
    // are off.
    for (const char* on : {"ArticleGrouping", "RegroupArticles", "CombineMessages", "ForceComplete", "Delete",
                           "SelectedMessages", "DuplicateMultiPosts", "Mark", "MarkRead", "AllRead", "Keep",
                           "MoveTo", "MoveToDialog", "TotalSize", "SaveMessages", "SaveAttachments", "Properties"}) {
        SCOPED_TRACE(on);
        EXPECT_TRUE(enabled(on));
    }
    // The row is not downloaded, nothing is searched, one row is selected,
    // no default folder is set; the NZB export waits for its dialogs.
    for (const char* off : {"Launch", "ExploreFolder", "FindAgain", "MergePartial", "JoinSingleParts",
                            "MoveToDefault", "ToNZB"}) {
        SCOPED_TRACE(off);
        EXPECT_FALSE(enabled(off));
    }
    const QString dir = QDir::tempPath() + QStringLiteral("/cvp-msglist-popup");
    QDir().mkpath(dir);
    // popup returns at once, unlike exec, so events are processed to let the menu paint before it
    // is grabbed.
    window->mnuMessages->popup(QPoint(0, 0));
    QApplication::processEvents();
    window->mnuMessages->grab().save(dir + "/popup.png");
    for (QMenu* sub : window->mnuMessages->findChildren<QMenu*>()) {
        sub->popup(QPoint(0, 0));
        QApplication::processEvents();
        // The mnemonic ampersand is dropped from the title to get a plain file name.
        sub->grab().save(dir + "/" + sub->title().remove('&') + ".png");
        sub->hide();
    }
    window->mnuMessages->hide();

    // Two rows selected: Merge and Join; a complete row: no Force Complete.
    Focus("<c@x>");
    // Adds the incomplete row to the selection while the focus stays on the complete one, so
    // ForceComplete must stay off although an incomplete row is selected.
    window->List().Rows().SetSelected(static_cast<std::size_t>(window->List().Rows().Find("<i@x>", true)), true);
    window->UpdateListMenu();
    EXPECT_TRUE(enabled("MergePartial"));
    EXPECT_TRUE(enabled("JoinSingleParts"));
    EXPECT_FALSE(enabled("ForceComplete"));
    EXPECT_TRUE(enabled("CombineMessages"));
}

// Parameterized tests run only once instantiated; here that is for the one engine, with EngineName
// supplying the suffix of the test names.
INSTANTIATE_TEST_SUITE_P(Embedded, QueueKeysTest, ::testing::Values(Engine::ADS), EngineName);

}  // namespace
}  // namespace cvp
