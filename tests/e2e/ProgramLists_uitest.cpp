// The program's lists as a user drives them (offscreen, this process, the
// program's own registrations and hosts, real clicks and keys): the queue's
// keys and Move To after its popup opened on an empty queue, the zooms of
// the message window, the automation rules at start, the list colours as
// the rows are drawn under the program's style sheet, the message list
// after Settings › OK, and the list's keys and menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "InProcessRoad.h"
#include "SystemInput.h"
#include "WindowRoadViews.h"
#include "automation/RuleStore.h"
#include "automation/ui/FrmWGAutomate.h"
#include "backup/ui/FrmMessageExports.h"
#include "core/base/ColourRules.h"
#include "core/base/ThreadControl.h"
#include "core/ui/Drawing.h"
#include "core/ui/InterfaceLook.h"
#include "core/ui/TdcSplitter.h"
#include "messages/ListSort.h"
#include "messages/MessageCommands.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/MessageDialogs.h"
#include "messages/ui/MessageListModel.h"
#include "messages/ui/MessagePane.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/FrmSaveDir.h"
#include "queue/ui/FrmSubfolderAutoGen.h"
#include "queue/ui/QueueModel.h"
#include "services/CommandNames.h"
#include "services/Logs.h"
#include "settings/ui/FrmSettings.h"
#include "workgroups/ui/FrmWorkgroups.h"

namespace cvp {
namespace {

using test::WaitFor;

// A colour as the program keeps it (0x00BBGGRR).
ColourValue Of(const QColor& c) { return FromComponents(c.red(), c.green(), c.blue()); }

// The colour most pixels of `r` have in `image`: a cell's background, with
// its text in the minority.
QColor Dominant(const QImage& image, const QRect& r) {
    std::map<QRgb, int> counts;
    const QRect area = r.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    auto best = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    return best == counts.end() ? QColor() : QColor::fromRgb(best->first);
}

// The best contrast between the dominant colour of `r` and any other pixel
// in it: how well the text drawn there reads.
double TextContrast(const QImage& image, const QRect& r) {
    const ColourValue back = Of(Dominant(image, r));
    double best = 1.0;
    const QRect area = r.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, ContrastRatio(Of(QColor::fromRgb(image.pixel(x, y))), back));
    return best;
}

class ProgramLists : public test::InProcessRoad {
protected:
    void TearDown() override {
        qApp->setStyleSheet(savedStyleSheet_);
        InProcessRoad::TearDown();
    }
    // The interface font and the hints' style sheet, as main() sets them
    // for every window.
    void UseProgramLook() {
        savedStyleSheet_ = qApp->styleSheet();
        InstallInterfaceLook(*qApp, QApplication::font().family(), QApplication::font().pointSize());
    }

    FrmMessages* Messages() { return qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages"))); }
    QTreeWidgetItem* Nav(int depth, int tag, int parentTag) {
        return test::FindNavigatorItem(window->tvNavigator, depth, tag, parentTag);
    }
    void ClickNode(QTreeWidgetItem* node, Qt::MouseButton button = Qt::LeftButton) {
        Activate();
        QTreeWidget* tree = window->tvNavigator;
        tree->scrollToItem(node);
        test::SystemClick(tree->viewport(), button, tree->visualItemRect(node).center());
    }
    static void Picture(QWidget* w, const std::string& name) {
        w->grab().save(QString::fromStdString((ArtefactFolder() / (name + ".png")).string()));
    }

    // A text group with replies and a binaries group on the test INN, the
    // server's group list fetched, and a workgroup subscribed to both.
    struct Arranged {
        int wg = 0, textID = 0, binID = 0;
    };
    Arranged ArrangeGroups(const std::string& name) {
        Arranged a;
        const std::string text = inn.NewGroup(name + "t"), bin = inn.NewGroup(name + "b");
        std::vector<test::InnPost> seeded;
        EXPECT_TRUE(inn.Seed(SeedOptions(text, bin, "", 10, 2, 30000), dir / "posted", seeded));
        PrepareDataFolder();
        AddInnServer(2);
        EXPECT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
        a.wg = AddWorkgroup(name, {text, bin}, "Test INN");
        a.textID = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + text + "'"));
        a.binID = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + bin + "'"));
        return a;
    }
    // Get New Headers on the workgroup, as its navigator node and the menu
    // do it, until the headers stay.
    void FetchHeaders(const Arranged& a) {
        QTreeWidgetItem* node = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (node = Nav(1, a.wg, kNavWorkgroups)) != nullptr; }, 10000));
        ClickNode(node);
        ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuGetNewHeadersSelected")));
        std::string seen;
        int quiet = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::string n = Count("from wgheaders");
                quiet = n == seen && n != "0" && Count("from queue") == "0" ? quiet + 1 : 0;
                seen = n;
                return quiet >= 50;
            },
            60000))
            << seen << " headers " << ErrorLog();
    }
    // Clicks the subscription's node and waits for its rows.
    FrmMessages* Open(int wg, int newsgroupID) {
        QTreeWidgetItem* node = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (node = Nav(2, newsgroupID, wg)) != nullptr; }, 10000));
        if (!node)
            return nullptr;
        ClickNode(node);
        FrmMessages* m = Messages();
        const std::size_t stored = std::stoul(Count("from wgheaders where NewsgroupID=" + std::to_string(newsgroupID)));
        EXPECT_TRUE(WaitFor(
            [&] {
                std::size_t n = 0;
                for (const test::ListRow& r : test::MessageRows(m))
                    n += r.Dummy ? 0 : 1;
                return m->isVisible() && test::ShowsLoadedGroup(m, wg, newsgroupID) && n == stored;
            },
            15000));
        return m;
    }
    // Clicks a row of the message list (its Lines cell).
    void ClickRow(FrmMessages* m, int row) {
        Activate();
        QTableView* t = m->tvMessages;
        const QRect r = t->visualRect(t->model()->index(row, secLines));
        test::SystemClick(t->viewport(), Qt::LeftButton, r.center());
    }

    QString savedStyleSheet_;
};

// The queue's popup, opened on an empty queue, leaves its items disabled;
// once a job is there and selected, Ctrl+L releases it, Del deletes it and
// Ctrl+U unqueues all, and the toolbar's Move To follows the selection.
TEST_P(ProgramLists, QueueKeysAndMoveToFollowTheSelectionAfterAnEmptyPopup) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    // "Move To..." put on the queue's toolbar by its customiser.
    IniFile(data / "cvp.ini").WriteString("TBXToolbarQueueButtons", "mnuTBMoveTo", "1");
    ASSERT_NO_FATAL_FAILURE(StartActive());
    FrmQueue* queue = FrmQueue::Instance();
    ASSERT_TRUE(queue);
    window->ShowForm(QStringLiteral("FrmQueue"));
    ASSERT_TRUE(WaitFor([&] { return Count("from queue") == "0" && queue->Model()->rowCount() == 0; }, 30000))
        << ErrorLog();
    QTableView* tree = queue->tvQueue;
    // The right click on the empty list; the popup is looked at and closed.
    bool deleteShown = true;
    QTimer::singleShot(200, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            deleteShown = queue->DeleteJob1->isEnabled();
            popup->close();
        }
    });
    test::SystemClick(tree->viewport(), Qt::RightButton, tree->viewport()->rect().center());
    EXPECT_FALSE(deleteShown);
    EXPECT_FALSE(queue->mnuTBMoveTo->isEnabled());

    // A held job comes in ("Resync Queue Cache" rebuilds the view).
    auto jobArrives = [&] {
        AddWaitingJob();
        Exec("update queue set OnHold=1");
        queue->mnuResyncQueue->trigger();
        ASSERT_TRUE(WaitFor([&] { return queue->Model()->rowCount() == 1; }, 10000));
        Activate();
        const QRect row = tree->visualRect(queue->Model()->index(0, 1));
        test::SystemClick(tree->viewport(), Qt::LeftButton, row.center());
        ASSERT_TRUE(tree->hasFocus());
    };
    ASSERT_NO_FATAL_FAILURE(jobArrives());
    EXPECT_TRUE(queue->mnuTBMoveTo->isEnabled());
    Picture(window.get(), "queue_job_selected");
    QTest::keyClick(tree, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return One("select OnHold from queue") == "0"; }, 5000)) << "Ctrl+L released nothing";
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_TRUE(WaitFor([&] { return Count("from queue") == "0"; }, 5000)) << "Del deleted nothing";
    EXPECT_TRUE(WaitFor([&] { return queue->Model()->rowCount() == 0; }, 5000));
    EXPECT_FALSE(queue->mnuTBMoveTo->isEnabled());

    ASSERT_NO_FATAL_FAILURE(jobArrives());
    QTest::keyClick(tree, Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return Count("from queue") == "0"; }, 5000)) << "Ctrl+U unqueued nothing";
    EXPECT_TRUE(WaitFor([&] { return !queue->mnuTBMoveTo->isEnabled(); }, 5000));
}

// The list toolbar's Zoom collapses the navigator and the connections pane
// and Esc brings them back (a second Esc goes on to the workgroups); the
// viewer's Zoom collapses them too and its second click restores them.
TEST_P(ProgramLists, TheZoomsCollapseTheSidePanes) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(StartActive());
    window->ShowForm(QStringLiteral("FrmMessages"));
    FrmMessages* m = Messages();
    ASSERT_TRUE(m && m->isVisible());
    TdcSplitter* nav = window->NavigatorSplitter();
    TdcSplitter* panes = window->QueueSplitter();
    ASSERT_FALSE(nav->Minimized());
    ASSERT_FALSE(panes->Minimized());

    ASSERT_TRUE(test::ClickToolbarItem(m->mnuZoomMessageList));
    EXPECT_TRUE(nav->Minimized());
    EXPECT_TRUE(panes->Minimized());
    Picture(window.get(), "list_zoomed");
    QTest::keyClick(m->tvMessages, Qt::Key_Escape);
    EXPECT_FALSE(nav->Minimized());
    EXPECT_FALSE(panes->Minimized());
    EXPECT_EQ(window->CurrentView().toStdString(), "FrmMessages");
    QTest::keyClick(m->tvMessages, Qt::Key_Escape);
    EXPECT_EQ(window->CurrentView().toStdString(), "FrmWorkgroups");

    window->ShowForm(QStringLiteral("FrmMessages"));
    ASSERT_TRUE(test::ClickToolbarItem(m->Pane()->mnuZoomViewer));
    EXPECT_TRUE(nav->Minimized());
    EXPECT_TRUE(panes->Minimized());
    Picture(window.get(), "viewer_zoomed");
    ASSERT_TRUE(test::ClickToolbarItem(m->Pane()->mnuZoomViewer));
    EXPECT_FALSE(nav->Minimized());
    EXPECT_FALSE(panes->Minimized());
}

// A rule stored by an earlier run is listed when the Automation view first
// comes up, with no header clicked.
TEST_P(ProgramLists, TheAutomationViewListsTheStoredRulesAtStart) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    Rule rule;
    rule.Description = "Keep the films";
    rule.Subject = true;
    rule.Subj1.Value = "film";
    ASSERT_FALSE(RuleStore(*gui).Write(rule));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    QTreeWidgetItem* root = window->NavigatorRoot(kNavAutomation);
    ASSERT_TRUE(root);
    ClickNode(root);
    ASSERT_EQ(window->CurrentView().toStdString(), "FrmAutomation");
    TFrmWGAutomate* view = TFrmWGAutomate::Instance();
    ASSERT_TRUE(view && view->isVisible());
    ASSERT_EQ(view->tvAutoSettings->topLevelItemCount(), 1);
    EXPECT_EQ(view->tvAutoSettings->topLevelItem(0)->text(2).toStdString(), "Keep the films");
    EXPECT_TRUE(view->mnuEdit->isEnabled());
    Picture(window.get(), "automation_rules");
}

// A background chosen for the navigator, servers, workgroups and message
// lists is what their rows and the space below them are drawn in, under
// the program's style sheet, at the start after it was saved; with stripes
// every other row takes the stripe colour and the rest the background.
TEST_P(ProgramLists, AChosenListBackgroundIsWhatTheRowsAreDrawnIn) {
    UseProgramLook();
    const Arranged a = ArrangeGroups("colours");
    ASSERT_GT(a.wg, 0);
    AddServer(InnServerRow("Spare", inn.Port()));  // two rows in the server list
    struct List {
        const char* form;  // the view shown for it; null: the navigator
        const char* tree;
        const char* setting;
        ColourValue colour;
    };
    const List lists[] = {{nullptr, "tvNavigator", "NavBackground", 0xE0FFFF},
                          {"FrmServers", "tvServers", "ServerBackground", 0xFFE8E0},
                          {"FrmWorkgroups", "tvWorkgroups", "WGBackground", 0xE0F0FF},
                          {"FrmMessages", "tvMessages", "MsgBackground", 0xD8FFE0}};
    for (const List& l : lists) {
        char text[16];
        std::snprintf(text, sizeof text, "$%08X", l.colour);
        SetSetting(l.setting, text);
    }
    for (const bool stripes : {false, true}) {
        SCOPED_TRACE(stripes ? "stripes" : "no stripes");
        SetSetting("ShowStripes", stripes ? "Yes" : "No");
        ASSERT_NO_FATAL_FAILURE(StartActive());
        if (!stripes) {
            ASSERT_NO_FATAL_FAILURE(FetchHeaders(a));
        }
        ASSERT_TRUE(Open(a.wg, a.textID));
        for (const List& l : lists) {
            SCOPED_TRACE(l.tree);
            if (l.form)
                window->ShowForm(QString::fromLatin1(l.form));
            auto* view = window->findChild<QAbstractItemView*>(QString::fromLatin1(l.tree));
            ASSERT_TRUE(view && view->isVisible());
            view->clearSelection();
            view->setCurrentIndex({});
            QTest::qWait(50);
            const QImage image = view->viewport()->grab().toImage();
            Picture(view, std::string("background_") + l.tree + (stripes ? "_striped" : ""));
            const QColor back = ToQColor(l.colour);
            const QColor stripe = view->palette().color(QPalette::AlternateBase);
            if (stripes) {
                EXPECT_NE(stripe, back);
            }
            // Rows in visual order: the first of every pair in the
            // background, the second in the stripe colour when striped.
            std::vector<QRect> rows;
            if (auto* tree = qobject_cast<QTreeView*>(view)) {
                for (QModelIndex i = tree->indexAt(QPoint(1, 1)); i.isValid(); i = tree->indexBelow(i)) {
                    QRect r = tree->visualRect(i);
                    r.setLeft(0);
                    r.setRight(tree->viewport()->width() - 1);
                    if (r.top() >= tree->viewport()->height())
                        break;
                    rows.push_back(r);
                }
            } else if (auto* table = qobject_cast<QTableView*>(view)) {
                for (int r = 0; r < table->model()->rowCount(); ++r) {
                    // The date cell: no state or size colour behind it.
                    const QRect cell = table->visualRect(table->model()->index(r, secDate));
                    if (cell.top() < table->viewport()->height())
                        rows.push_back(cell);
                }
            }
            ASSERT_GE(rows.size(), 2u);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const QColor want = stripes && r % 2 == 1 ? stripe : back;
                EXPECT_EQ(Dominant(image, rows[r]).name().toStdString(), want.name().toStdString()) << "row " << r;
            }
            // The space below the last row.
            const int below = rows.back().bottom() + 2;
            if (below < image.height() - 2) {
                EXPECT_EQ(Dominant(image, QRect(0, below, image.width(), image.height() - below)).name().toStdString(),
                          back.name().toStdString());
            }
        }
        ASSERT_NO_FATAL_FAILURE(Quit());
    }
}

// With the Gradient highlight and default colours the selected row's Size
// reads on the size colour's bar, and a selected navigator node that new
// headers mark reads on the selection; Settings › OK to Glass repaints the
// open list at once.
TEST_P(ProgramLists, TheGradientHighlightStaysReadableAndSettingsApplyAtOnce) {
    const Arranged a = ArrangeGroups("light");
    ASSERT_GT(a.wg, 0);
    SetSetting("ListHighlightStyle", "2");  // gradient
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ASSERT_NO_FATAL_FAILURE(FetchHeaders(a));
    FrmMessages* m = Open(a.wg, a.binID);
    ASSERT_TRUE(m);
    ClickRow(m, 0);
    QTableView* t = m->tvMessages;
    ASSERT_TRUE(t->hasFocus());
    QTest::qWait(100);
    QImage image = t->viewport()->grab().toImage();
    Picture(t, "gradient_selected_row");
    // The gradient of the selection colour is dark; the glass is light.
    QColor fill = Dominant(image, t->visualRect(t->model()->index(0, secLines)));
    EXPECT_TRUE(IsDark(Of(fill), 180)) << fill.name().toStdString();
    EXPECT_GE(TextContrast(image, t->visualRect(t->model()->index(0, secSize)).adjusted(2, 1, -2, -1)), 3.0);

    // New headers arrive for the workgroup selected in the navigator.
    QTreeWidgetItem* wgNode = Nav(1, a.wg, kNavWorkgroups);
    ASSERT_TRUE(wgNode);
    ClickNode(wgNode);
    std::vector<test::InnPost> more;
    auto group = [&](int id) {
        return One("select GroupName from newsgroups where NewsgroupID=" + std::to_string(id));
    };
    const test::InnSeedOptions o = SeedOptions(group(a.textID), group(a.binID), "", 2, 1, 1000);
    ASSERT_TRUE(inn.Seed(o, dir / "more", more));
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuGetNewHeadersSelected")));
    ASSERT_TRUE(WaitFor([&] { return wgNode->data(0, kNewMarkRole).toBool(); }, 30000)) << ErrorLog();
    Activate();
    QTreeWidget* navigator = window->tvNavigator;
    navigator->setFocus();
    ASSERT_TRUE(wgNode->isSelected());
    QTest::qWait(100);
    image = navigator->viewport()->grab().toImage();
    Picture(navigator, "gradient_marked_node");
    // The caption, right of the node's picture.
    QRect caption = navigator->visualItemRect(wgNode);
    const int icon = navigator->iconSize().isValid() ? navigator->iconSize().width()
                                                     : navigator->style()->pixelMetric(QStyle::PM_SmallIconSize);
    caption.setLeft(caption.left() + icon + 6);
    caption.setWidth(navigator->fontMetrics().horizontalAdvance(wgNode->text(0)) + 4);
    EXPECT_GE(TextContrast(image, caption), 3.0);

    // Settings › OK with the Glass highlight: the open list repaints.
    m = Open(a.wg, a.binID);
    ASSERT_TRUE(m);
    ClickRow(m, 0);
    QAction* settings = window->CommandAction(QString::fromLatin1(cmd::Settings));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(test::WhileOpen<FrmSettings>([&] { settings->trigger(); },
                                             [&](FrmSettings& d) {
                                                 auto* style =
                                                     d.findChild<QComboBox*>(QStringLiteral("cmbHighlightStyle"));
                                                 ASSERT_TRUE(style);
                                                 style->setCurrentIndex(1);
                                                 test::SystemClick(d.btnOK, Qt::LeftButton);
                                             }));
    ASSERT_EQ(CurrentSettings()->ListHighlightStyle, 1);
    Activate();
    t = m->tvMessages;
    t->setFocus();
    ASSERT_TRUE(t->hasFocus());
    QTest::qWait(100);
    image = t->viewport()->grab().toImage();
    Picture(t, "glass_selected_row");
    fill = Dominant(image, t->visualRect(t->model()->index(0, secLines)));
    EXPECT_FALSE(IsDark(Of(fill), 180)) << fill.name().toStdString();
}

// The best contrast, line by line, between a pixel of `r` and the fill at
// the right end of the same line (a cell's text stands left, on a fill
// that may change from line to line but not along one).
double LineTextContrast(const QImage& image, const QRect& r) {
    const QRect area = r.intersected(image.rect());
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const ColourValue fill = Of(image.pixelColor(area.right() - 1, y));
        for (int x = area.left(); x < area.right() - 4; ++x)
            best = std::max(best, ContrastRatio(Of(image.pixelColor(x, y)), fill));
    }
    return best;
}

// Light state colours the user chose behind a selected row: under the Glass
// and the Gradient highlight, focused or not, the Subject reads on the
// fill painted, whatever text colours the settings name.
TEST_P(ProgramLists, TheSubjectOfASelectedRowReadsOnALightStateColour) {
    const Arranged a = ArrangeGroups("pale");
    ASSERT_GT(a.wg, 0);
    for (const char* state : {"MessageNewBGColor", "MessageOldBGColor", "MessageReadBGColor", "MessageIntBGColor"})
        SetSetting(state, "$00C0FFFF");  // a pale yellow
    SetSetting("MsgHLTextColor", "clWhite");
    SetSetting("ListHighlightStyle", "2");
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ASSERT_NO_FATAL_FAILURE(FetchHeaders(a));
    FrmMessages* m = Open(a.wg, a.textID);
    ASSERT_TRUE(m);
    QTableView* t = m->tvMessages;
    for (int style : {2, 1}) {
        // As the settings dialog's OK applies a change.
        const Settings before = *CurrentSettings();
        auto s = std::make_shared<Settings>(before);
        s->ListHighlightStyle = static_cast<std::uint8_t>(style);
        PublishSettings(s);
        for (const auto& hook : window->Registry().SettingsAppliedHooks())
            hook(before, *s);
        for (const bool focused : {true, false}) {
            SCOPED_TRACE(std::string(style == 1 ? "glass" : "gradient") + (focused ? ", focused" : ", unfocused"));
            ClickRow(m, 0);
            ASSERT_TRUE(t->hasFocus());
            if (!focused)
                window->tvNavigator->setFocus();
            t->viewport()->update();
            QTest::qWait(100);
            const QImage image = t->viewport()->grab().toImage();
            Picture(t, std::string("pale_selected_row_") + (style == 1 ? "glass" : "gradient") +
                           (focused ? "_focused" : "_unfocused"));
            const QRect subject = t->visualRect(t->model()->index(0, secSubject)).adjusted(2, 1, -2, -1);
            EXPECT_GE(LineTextContrast(image, subject), 4.0);
        }
    }
}

// The list's keys and menus: Shift with the main keyboard's minus collapses
// every thread; "Sa&ve" offers "To M&box File", which opens the mbox
// export; the Queue Wizard tries its regex on the row's subject.
TEST_P(ProgramLists, TheListsKeysAndMenus) {
    const Arranged a = ArrangeGroups("keys");
    ASSERT_GT(a.wg, 0);
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ASSERT_NO_FATAL_FAILURE(FetchHeaders(a));
    FrmMessages* m = Open(a.wg, a.textID);
    ASSERT_TRUE(m);
    std::size_t topLevel = 0, replies = 0;
    for (const test::ListRow& r : test::MessageRows(m)) {
        topLevel += r.Level == 0 ? 1 : 0;
        replies += r.Level > 0 ? 1 : 0;
    }
    ASSERT_GT(replies, 0u);
    ClickRow(m, 0);
    QTest::keyClick(m->tvMessages, Qt::Key_Plus, Qt::ShiftModifier);
    ASSERT_EQ(m->Model()->rowCount(), static_cast<int>(topLevel + replies));
    // Qt names the shifted main-keyboard minus by the underscore.
    QTest::keyClick(m->tvMessages, Qt::Key_Underscore, Qt::ShiftModifier);
    EXPECT_EQ(m->Model()->rowCount(), static_cast<int>(topLevel));

    // The Save submenu of the list's popup.
    QMenu* save = nullptr;
    QTimer::singleShot(200, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            for (QAction* item : static_cast<QMenu*>(popup)->actions())
                if (item->text() == QStringLiteral("Sa&ve"))
                    save = item->menu();
            popup->close();
        }
    });
    ClickRow(m, 0);
    const QRect row = m->tvMessages->visualRect(m->Model()->index(0, secLines));
    test::SystemClick(m->tvMessages->viewport(), Qt::RightButton, row.center());
    QTest::qWait(300);
    ASSERT_TRUE(save);
    QAction* mbox = nullptr;
    QStringList captions;
    for (QAction* item : save->actions()) {
        captions << item->text();
        if (item->text() == QStringLiteral("To M&box File"))
            mbox = item;
    }
    EXPECT_TRUE(mbox) << captions.join(QStringLiteral(", ")).toStdString();
    if (mbox) {
        EXPECT_TRUE(test::WhileOpen<FrmExportMBox>([&] { mbox->trigger(); }, [](FrmExportMBox& d) { d.reject(); }));
    }

    // The Queue Wizard on a binary row (its subject has the quotes that a
    // file name cannot have): the regex dialog's sample is the subject.
    m = Open(a.wg, a.binID);
    ASSERT_TRUE(m);
    ClickRow(m, 0);
    const std::string subject =
        test::MessageRows(m).empty()
            ? ""
            : One("select Subject from wgheaders where MessageRef='" + test::MessageRows(m).front().MessageRef + "'");
    ASSERT_NE(subject.find('"'), std::string::npos) << subject;
    QString sample, result;
    EXPECT_TRUE(test::WhileOpen<FrmSaveDir>([&] { QTest::keyClick(m->tvMessages, Qt::Key_W, Qt::ControlModifier); },
                                            [&](FrmSaveDir& wizard) {
                                                EXPECT_TRUE(test::WhileOpen<FrmSubfolderAutoGen>(
                                                    [&] {
                                                        test::SystemClick(wizard.chkAutoGenSubfolder, Qt::LeftButton,
                                                                          QPoint(5, 5));
                                                    },
                                                    [&](FrmSubfolderAutoGen& regex) {
                                                        sample = regex.edtSubject->text();
                                                        regex.edtSearchPattern->setText(QStringLiteral("\"[^\"]+\""));
                                                        regex.edtFormatPattern->setText(QStringLiteral("Quoted"));
                                                        test::SystemClick(regex.btnTest, Qt::LeftButton);
                                                        result = regex.edtTestResults->text();
                                                        regex.reject();
                                                    }));
                                                wizard.reject();
                                            }));
    EXPECT_EQ(sample.toStdString(), subject);
    EXPECT_EQ(result.toStdString(), "Quoted");
}

// The date-range choice of a limited load opens its dialog wide enough for
// its whole caption.
TEST_P(ProgramLists, TheDateRangeDialogShowsItsWholeCaption) {
    const Arranged a = ArrangeGroups("range");
    ASSERT_GT(a.wg, 0);
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ASSERT_NO_FATAL_FAILURE(FetchHeaders(a));
    Exec("update workgroups set MsgLimit=2 where WorkgroupID=" + std::to_string(a.wg));
    QTreeWidgetItem* node = Nav(2, a.textID, a.wg);
    ASSERT_TRUE(node);
    int width = 0, wanted = 0;
    // The loader asks for the date range once the limit dialog has closed.
    bool ranged = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* range = qobject_cast<FrmLoadDateRange*>(QApplication::activeModalWidget());
        if (ranged || !range)
            return;
        ranged = true;
        QFont title = range->font();
        title.setBold(true);
        wanted = QFontMetrics(title).horizontalAdvance(range->windowTitle());
        width = range->width();
        Picture(range, "date_range_dialog");
        range->reject();
    });
    poll.start();
    EXPECT_TRUE(test::WhileOpen<FrmMessageLimit>([&] { ClickNode(node); },
                                                 [&](FrmMessageLimit& limit) {
                                                     test::SystemClick(limit.rgrplimit[2], Qt::LeftButton);
                                                     auto* ok = limit.findChild<QPushButton*>(QStringLiteral("btnOK"));
                                                     ASSERT_TRUE(ok);
                                                     test::SystemClick(ok, Qt::LeftButton);
                                                 }));
    EXPECT_TRUE(WaitFor([&] { return ranged; }, 5000));
    poll.stop();
    EXPECT_EQ(width > wanted, true) << width << " for a caption of " << wanted;
}

INSTANTIATE_TEST_SUITE_P(Engines, ProgramLists, ::testing::Values(Engine::ADS), test::EngineName);

// Download Again on a binary saved before fetches it again and saves a
// second copy beside the first (its name with "-1"), on either engine. Q
// on it afterwards, its parts all stored, saves no third copy, as the user
// meant: the Event Log says why by the message's subject, not its
// Message-ID, and the Error Log, which holds failures, stays empty.
class DownloadAgain : public ProgramLists {
protected:
    // The saved files by name, without the folder's descriptions file.
    std::map<std::string, fs::path> SavedFiles() {
        std::map<std::string, fs::path> files = test::FilesByName(saves);
        files.erase("descript.ion");
        return files;
    }
    std::string ErrorPane() { return Pane(window->Logs()->ErrorLines()); }
    std::string EventPane() { return Pane(window->Logs()->EventLines()); }
    static std::string Pane(const std::vector<std::string>& lines) {
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        return all;
    }
};

TEST_P(DownloadAgain, ASavedBinaryIsSavedAgainAsASecondCopy) {
    const Arranged a = ArrangeGroups("again");
    ASSERT_GT(a.wg, 0);
    ASSERT_NO_FATAL_FAILURE(StartActive({"-autostart"}));
    ASSERT_NO_FATAL_FAILURE(FetchHeaders(a));
    FrmMessages* m = Open(a.wg, a.binID);
    ASSERT_TRUE(m);
    // A complete post of several parts (the seeded mix has an incomplete repost too).
    int row = -1;
    std::string ref;
    const std::vector<test::ListRow> listed = test::MessageRows(m);
    for (std::size_t i = 0; i < listed.size() && row < 0; ++i)
        if (!listed[i].Dummy &&
            One("select count(*) from wgheaders where Complete=1 and TotalParts>1 and MessageRef='" +
                listed[i].MessageRef + "'") == "1") {
            row = static_cast<int>(i);
            ref = listed[i].MessageRef;
        }
    ASSERT_GE(row, 0);
    const std::string subject = One("select Subject from wgheaders where MessageRef='" + ref + "'");
    auto settled = [&] {
        return One("select IsSaved from wgheaders where MessageRef='" + ref + "'") == "1" &&
               Count("from queue") == "0" && Count("from queuedata") == "0" && Count("from attachqueue") == "0";
    };
    ClickRow(m, row);
    QTest::keyClick(m->tvMessages, Qt::Key_Q);
    std::map<std::string, fs::path> files;
    ASSERT_TRUE(WaitFor(
        [&] {
            files = SavedFiles();
            return files.size() == 1 && settled();
        },
        60000))
        << ErrorPane() << ::testing::PrintToString(files);
    const std::string name = files.begin()->first;
    const std::string content = test::Sha256(files.begin()->second);
    const std::string second = fs::path(name).stem().string() + "-1" + fs::path(name).extension().string();

    QAction* again = nullptr;
    for (QAction* action : m->findChildren<QAction*>())
        if (action->property(kMessageCommandProperty).toString() == QLatin1String(msgcmd::DownloadAgain))
            again = action;
    ASSERT_TRUE(again);
    ClickRow(m, row);
    EXPECT_TRUE(test::WhileOpen<FrmSaveDir>([&] { again->trigger(); }, [](FrmSaveDir& w) { w.btnOK->click(); }));
    EXPECT_TRUE(WaitFor(
        [&] {
            files = SavedFiles();
            return files.count(second) && settled();
        },
        60000))
        << ErrorPane() << ::testing::PrintToString(files);
    EXPECT_EQ(files.size(), 2u);
    for (const std::string& copy : {name, second})
        EXPECT_EQ(files.count(copy) ? test::Sha256(files[copy]) : "", content) << copy;
    EXPECT_EQ(ErrorPane(), "");

    ClickRow(m, row);
    QTest::keyClick(m->tvMessages, Qt::Key_Q);
    EXPECT_TRUE(WaitFor([&] { return EventPane().find("Not saved again") != std::string::npos && settled(); }, 30000))
        << EventPane();
    const std::string said = EventPane().substr(EventPane().find("Not saved again"));
    EXPECT_NE(said.find(subject), std::string::npos) << said;
    EXPECT_EQ(said.find(ref), std::string::npos) << said;
    EXPECT_EQ(ErrorPane(), "");
    EXPECT_EQ(SavedFiles().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Engines, DownloadAgain, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
