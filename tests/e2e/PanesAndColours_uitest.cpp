// The main window's panes and list colours as a user meets them (offscreen,
// this process, the program's own registrations and hosts, real keys and
// clicks): the connections pane hides by F8, by its bar's button and by the
// viewer's Zoom, also after it was detached and attached again, and comes
// back at the height it was dragged to or a layout gave it, with a line for
// each open connection; a named
// layout loaded while another view is on show, or before the message list
// was ever shown, gives the list its height; unread messages that are no
// longer new are drawn in a grey that reads, in every theme, on a light and
// on a dark palette; a selected queue row in the flat style has one text
// colour; and at 16 points the preview's header values stay whole while the
// idle connections pane gives up its room first.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InProcessRoad.h"
#include "SystemInput.h"
#include "WindowRoadViews.h"
#include "appearance/ThemeColours.h"
#include "appearance/ui/MainLook.h"
#include "core/base/ColourRules.h"
#include "core/base/ThreadControl.h"
#include "core/ui/Drawing.h"
#include "core/ui/TdcSplitter.h"
#include "engine/ui/FrmConnections.h"
#include "messages/ListSort.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/MessagePane.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/QueueModel.h"
#include "servers/ServerRecord.h"
#include "services/CommandNames.h"
#include "services/NodeData.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"
#include "support/ScreenRun.h"
#include "workgroups/NewHeaders.h"

namespace cvp {
namespace {

using test::WaitFor;

class PanesAndColours : public test::InProcessRoad {
protected:
    void TearDown() override {
        test::InProcessRoad::TearDown();
        QApplication::setPalette(QPalette());
    }
    void PrepareGroup(int articles) { InProcessRoad::PrepareGroup("Panes", "panes", articles); }
    // Three groups whose new headers are due on a server of three
    // connections, queued as "Get New Headers for Multiple Workgroups" does
    // it: the start hands each connection one of the jobs, and its line
    // stays (idle) until the connection times out, a minute later.
    void PrepareThreeConnections() { PrepareConnections(3); }
    // As many groups and connections as `count`.
    void PrepareConnections(int count) {
        std::vector<std::string>& groups = busyGroups;
        for (int i = 0; i < count; ++i) {
            groups.push_back(inn.NewGroup("busy" + std::string(1, static_cast<char>('a' + i))));
            ASSERT_TRUE(inn.Feed(groups.back(), 20));
        }
        ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
        AddInnServer(count);
        ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
        wg = AddWorkgroup("Busy", groups, "Test INN");
        ASSERT_EQ(GetNewHeadersForWorkgroups(*gui, {wg}, 5, Now()), count);
    }
    void ClickRow(QTableView* t, int row, int column) {
        Activate();
        test::SystemClick(t->viewport(), Qt::LeftButton, t->visualRect(t->model()->index(row, column)).center());
    }
    void Key(Qt::Key key) {
        Activate();
        QTest::keyClick(window->windowHandle(), key);
        QApplication::processEvents();
    }
    // Chooses `entry` in the menu that the toolbar item `item` pops up.
    static bool ChooseFromToolbarMenu(QAction* item, QAction* entry) {
        bool chosen = false;
        QTimer::singleShot(100, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            if (menu->actions().contains(entry)) {
                test::SystemClick(menu, Qt::LeftButton, menu->actionGeometry(entry).center());
                chosen = true;
            } else {
                menu->close();
            }
        });
        const bool clicked = test::ClickToolbarItem(item);
        QTest::qWait(150);
        return clicked && chosen;
    }
    // A drag of the splitter's bar by dy pixels, begun away from its button.
    static void DragBar(TdcSplitter* split, int dy) {
        QSplitterHandle* bar = split->Bar();
        const QPoint grip(split->GetButtonRect().left() / 2, bar->height() / 2);
        const QPoint from = bar->mapToGlobal(grip);
        QTest::mousePress(bar, Qt::LeftButton, {}, grip);
        for (int k = 1; k <= 8; ++k)
            QTest::mouseMove(bar, bar->mapFromGlobal(from + QPoint(0, dy * k / 8)));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(from + QPoint(0, dy)));
    }
    // The window maximised, or back at its normal size `normal`, once the
    // window manager gave it that size too: a window manager tells the new
    // state first and the size that goes with it later.
    void ShowMaximised(bool maximised, QSize normal) {
        if (maximised)
            window->showMaximized();
        else
            window->showNormal();
        ASSERT_TRUE(
            WaitFor([&] { return window->isMaximized() == maximised && (window->size() == normal) != maximised; },
                    5000))
            << window->width() << " x " << window->height();
        QApplication::processEvents();
    }
    void Resize(int w, int h) {
        window->resize(w, h);
        EXPECT_TRUE(WaitFor([&] { return window->size() == QSize(w, h); }, 5000));
        QApplication::processEvents();
    }
    // New settings as the settings dialog's OK applies them.
    void ApplySettings(const std::function<void(Settings&)>& change) {
        const auto before = CurrentSettings();
        auto after = std::make_shared<Settings>(*before);
        change(*after);
        PublishSettings(after);
        for (const auto& hook : window->Registry().SettingsAppliedHooks())
            hook(*before, *after);
        QApplication::processEvents();
    }
    // A button of the layouts toolbar, and a name typed into its box.
    static QAction* LayoutButton(MainLook* look, const char* name) {
        for (QAction* a : look->tbxLayouts->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return nullptr;
    }
    static void TypeLayoutName(MainLook* look, const QString& name) {
        look->cmbLayouts->lineEdit()->clear();
        QTest::keyClicks(look->cmbLayouts->lineEdit(), name);
    }
    void Shot(const std::string& name) {
        window->grab().save(QString::fromStdString((ArtefactFolder() / ("panes_" + name + ".png")).string()));
    }
    // The list's rows seen whole in its view.
    static int RowsSeen(const QTableView* list) {
        int n = 0;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            const int y = list->rowViewportPosition(r);
            n += y >= 0 && y + list->rowHeight(r) <= list->viewport()->height() ? 1 : 0;
        }
        return n;
    }
    void ReadingRoom(int count, bool startAt16Points);
    std::vector<std::string> busyGroups;
};

// After the connections pane was detached into its own window and attached
// again, F8, a click on its bar's button and the viewer's Zoom hide it
// wholly and bring it back at the height it was dragged to, as they do
// before it ever moved; attached, it has the quarter below the views; the
// Settings menu names what its item does, in the window and back.
TEST_P(PanesAndColours, TheConnectionsPaneHidesAgainAfterItWasDetachedAndAttached) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(2));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    Resize(1000, 750);
    FrmMessages* m = OpenGroup(2);
    ASSERT_TRUE(m);
    ClickRow(m->tvMessages, 0, secLines);
    TdcSplitter* queue = window->QueueSplitter();
    auto* pane = window->findChild<FrmConnections*>();
    ASSERT_TRUE(queue && pane);
    QAction* detach = pane->findChild<QAction*>(QString::fromLatin1(cmd::ConnectionsDetachAttach));
    ASSERT_TRUE(detach);
    QWidget* outer = window->pnlConnectionOuter;

    struct Route {
        const char* name;
        std::function<void()> toggle;
    };
    const std::vector<Route> routes = {
        {"F8", [&] { Key(Qt::Key_F8); }},
        {"the bar's button",
         [&] {
             Activate();
             test::SystemClick(queue->Bar(), Qt::LeftButton, queue->GetButtonRect().center());
         }},
        {"the viewer's Zoom", [&] { ASSERT_TRUE(test::ClickToolbarItem(m->Pane()->mnuZoomViewer)); }},
    };
    auto hideAndShow = [&](const std::string& when) {
        // Taller than the views above leave it when they ask for room.
        DragBar(queue, outer->height() - 270);
        ASSERT_NEAR(outer->height(), 270, 2) << when;
        for (const Route& r : routes) {
            SCOPED_TRACE(when + ", " + r.name);
            const int shown = outer->height();
            ASSERT_GT(shown, 30);
            r.toggle();
            EXPECT_TRUE(queue->Minimized());
            EXPECT_LE(queue->PaneSize(), 2);
            EXPECT_LE(outer->height(), 2);
            Shot("connections_hidden");
            r.toggle();
            EXPECT_FALSE(queue->Minimized());
            EXPECT_NEAR(outer->height(), shown, 2);
        }
    };
    ASSERT_NO_FATAL_FAILURE(hideAndShow("built with the window"));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ChooseFromToolbarMenu(pane->mnuConnectionsSettings, detach));
        ASSERT_TRUE(WaitFor([&] { return outer->window() != window.get() && outer->window()->isVisible(); }, 5000));
        EXPECT_EQ(detach->text().toStdString(), "&Attach Connection Window");
        ASSERT_TRUE(ChooseFromToolbarMenu(pane->mnuConnectionsSettings, detach));
        ASSERT_TRUE(WaitFor([&] { return outer->window() == window.get() && outer->isVisible(); }, 5000));
        QApplication::processEvents();
        EXPECT_EQ(detach->text().toStdString(), "&Detach Connection Window");
        // The views above at three quarters of the splitter, the pane below.
        EXPECT_EQ(queue->sizes().value(0), queue->height() / 4 * 3);
        EXPECT_GT(outer->height(), queue->height() / 5);
        ASSERT_NO_FATAL_FAILURE(hideAndShow("attached again"));
    }
}

// A layout saved with a short list and loaded while the queue is on show
// gives the list that height when the messages come back, and that share
// through the window's resizes; after a restart on the queue view, the
// layout the start-up loads gives the list its height at its first showing.
TEST_P(PanesAndColours, ALayoutLoadedWhileAnotherViewIsOnShowGivesTheListItsHeight) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(8));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    Resize(1366, 740);
    FrmMessages* m = OpenGroup(8);
    ASSERT_TRUE(m);
    ClickRow(m->tvMessages, 0, secLines);
    TdcSplitter* split = m->tdcSplitMessage;
    MainLook* look = MainLook::Of(window.get());
    ASSERT_TRUE(look);
    auto share = [&] {
        const QList<int> s = split->sizes();
        return static_cast<double>(s.value(0)) / std::max(1, s.value(0) + s.value(1));
    };
    // The list dragged short and saved as "Short list".
    DragBar(split, -(split->sizes().value(0) / 2));
    const int saved = split->sizes().value(0);
    const double savedShare = share();
    ASSERT_LT(savedShare, 0.45);
    TypeLayoutName(look, QStringLiteral("Short list"));
    ASSERT_TRUE(test::ClickToolbarItem(LayoutButton(look, cmd::SaveLayout)));
    ASSERT_EQ(Count("from layouts where LayoutName='Short list'"), "1");

    // The list dragged tall; the queue on show; the layout loaded there.
    DragBar(split, split->sizes().value(1) / 2 + saved / 2);
    ASSERT_GT(share(), savedShare + 0.2);
    Key(Qt::Key_F7);
    ASSERT_EQ(window->CurrentView().toStdString(), "FrmQueue");
    ASSERT_FALSE(split->isVisible());
    TypeLayoutName(look, QStringLiteral("Short list"));
    ASSERT_TRUE(test::ClickToolbarItem(LayoutButton(look, cmd::LoadLayout)));
    Key(Qt::Key_F6);
    ASSERT_TRUE(split->isVisible());
    EXPECT_NEAR(split->sizes().value(0), saved, 2) << "shown again";
    for (const QSize size : {QSize(1920, 1040), QSize(1100, 700)}) {
        Resize(size.width(), size.height());
        EXPECT_NEAR(share(), savedShare, 0.02) << size.width() << "x" << size.height();
    }
    // Resized while the queue is on show.
    Key(Qt::Key_F7);
    Resize(1366, 740);
    Key(Qt::Key_F6);
    EXPECT_NEAR(share(), savedShare, 0.02) << "resized while hidden";
    Shot("layout_short_list");

    // The next start opens the queue first and loads the layout there.
    DragBar(split, split->sizes().value(1) / 2);
    ASSERT_GT(share(), savedShare + 0.15);
    const int panel = split->height();
    Key(Qt::Key_F7);
    ASSERT_NO_FATAL_FAILURE(Quit());
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ASSERT_EQ(window->CurrentView().toStdString(), "FrmQueue");
    look = MainLook::Of(window.get());
    ASSERT_EQ(look->cmbLayouts->currentText().toStdString(), "Short list");
    m = OpenGroup(8);
    ASSERT_TRUE(m);
    split = m->tdcSplitMessage;
    ASSERT_EQ(split->height(), panel);
    EXPECT_TRUE(WaitFor([&] { return std::abs(split->sizes().value(0) - saved) <= 2; }, 2000))
        << split->sizes().value(0) << " of " << split->height() << ", saved " << saved;
    Resize(1920, 1040);
    EXPECT_NEAR(share(), savedShare, 0.02) << "after the restart";
}

// A layout saved with the connections pane dragged tall gives it that
// height again when it is loaded, through F8 and after the next start,
// which loads it too; saved with the pane hidden, it hides the pane, and
// F8 brings the pane back below views two thirds of the window high.
TEST_P(PanesAndColours, ALayoutGivesTheConnectionsPaneItsHeight) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(2));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    Resize(1000, 750);
    TdcSplitter* queue = window->QueueSplitter();
    QWidget* outer = window->pnlConnectionOuter;
    MainLook* look = MainLook::Of(window.get());
    ASSERT_TRUE(queue && look);
    auto save = [&](const char* name) {
        TypeLayoutName(look, QString::fromLatin1(name));
        ASSERT_TRUE(test::ClickToolbarItem(LayoutButton(look, cmd::SaveLayout)));
    };
    auto load = [&](const char* name) {
        TypeLayoutName(look, QString::fromLatin1(name));
        ASSERT_TRUE(test::ClickToolbarItem(LayoutButton(look, cmd::LoadLayout)));
        QApplication::processEvents();
    };
    auto stored = [&](const char* name) {
        return std::stoi(One(std::string("select d.Size from layoutdtl d inner join layouts l on "
                                         "l.LayoutID=d.LayoutID where l.LayoutName='") +
                             name + "' and d.ObjectName='QueuePane'"));
    };

    DragBar(queue, outer->height() - 280);
    const int upper = queue->sizes().value(0), tall = outer->height();
    ASSERT_NEAR(tall, 280, 2);
    ASSERT_NO_FATAL_FAILURE(save("Tall pane"));
    EXPECT_EQ(stored("Tall pane"), upper);
    DragBar(queue, 150);
    ASSERT_LT(outer->height(), tall - 100);
    ASSERT_NO_FATAL_FAILURE(load("Tall pane"));
    EXPECT_EQ(queue->sizes().value(0), upper) << "loaded";
    EXPECT_EQ(outer->height(), tall) << "loaded";
    Key(Qt::Key_F8);
    Key(Qt::Key_F8);
    EXPECT_EQ(outer->height(), tall) << "F8 twice";
    Shot("layout_tall_pane");

    ASSERT_NO_FATAL_FAILURE(Quit());
    ASSERT_NO_FATAL_FAILURE(StartActive());
    queue = window->QueueSplitter();
    outer = window->pnlConnectionOuter;
    look = MainLook::Of(window.get());
    ASSERT_EQ(look->cmbLayouts->currentText().toStdString(), "Tall pane");
    ASSERT_EQ(window->size(), QSize(1000, 750));
    EXPECT_TRUE(WaitFor([&] { return queue->sizes().value(0) == upper && outer->height() == tall; }, 2000))
        << queue->sizes().value(0) << " and " << outer->height() << " after the restart";

    // Saved hidden: hidden by the load, and back below two thirds.
    Key(Qt::Key_F8);
    ASSERT_TRUE(queue->Minimized());
    ASSERT_NO_FATAL_FAILURE(save("Hidden pane"));
    Key(Qt::Key_F8);
    ASSERT_NO_FATAL_FAILURE(load("Hidden pane"));
    EXPECT_TRUE(queue->Minimized());
    EXPECT_LE(outer->height(), 2);
    Key(Qt::Key_F8);
    EXPECT_FALSE(queue->Minimized());
    EXPECT_EQ(queue->sizes().value(0), window->height() / 3 * 2);

    // Saved while the pane is in its own window: stored hidden, so loaded
    // with the pane attached again it hides the pane, and F8 brings it back.
    const auto detachOrAttach = [&](bool detached) {
        ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::ConnectionsDetachAttach)));
        ASSERT_TRUE(WaitFor([&] { return (outer->window() != window.get()) == detached; }, 5000));
        QApplication::processEvents();
    };
    auto storedMinimized = [&](const char* name) {
        return One(std::string("select d.Minimized from layoutdtl d inner join layouts l on "
                               "l.LayoutID=d.LayoutID where l.LayoutName='") +
                   name + "' and d.ObjectName='QueuePane'");
    };
    ASSERT_NO_FATAL_FAILURE(detachOrAttach(true));
    ASSERT_NO_FATAL_FAILURE(save("Detached pane"));
    EXPECT_EQ(storedMinimized("Detached pane"), "1");
    ASSERT_NO_FATAL_FAILURE(detachOrAttach(false));
    ASSERT_GT(outer->height(), 30);
    ASSERT_NO_FATAL_FAILURE(load("Detached pane"));
    EXPECT_TRUE(queue->Minimized()) << "loaded attached";
    EXPECT_LE(outer->height(), 2);
    Key(Qt::Key_F8);
    EXPECT_FALSE(queue->Minimized()) << "F8";
    EXPECT_EQ(queue->sizes().value(0), window->height() / 3 * 2) << "F8";
    // As an older version stored it: the upper part's whole height, not
    // hidden. The pane, given nothing, is hidden; F8 and the bar's button
    // bring it back.
    Exec("update layoutdtl set Minimized=0 where ObjectName='QueuePane' and LayoutID=(select LayoutID from layouts "
         "where LayoutName='Detached pane')");
    for (const char* route : {"F8", "the bar's button"}) {
        SCOPED_TRACE(route);
        ASSERT_NO_FATAL_FAILURE(load("Detached pane"));
        EXPECT_TRUE(queue->Minimized() || outer->height() <= 2);
        if (route == std::string("F8")) {
            Key(Qt::Key_F8);
        } else {
            Activate();
            test::SystemClick(queue->Bar(), Qt::LeftButton, queue->GetButtonRect().center());
        }
        EXPECT_FALSE(queue->Minimized());
        EXPECT_GT(outer->height(), 30);
    }
    Shot("layout_detached_pane");

    // Dragged shut: hidden, and F8 brings it back at a quarter of the
    // room, as at the start.
    DragBar(queue, outer->height() + 40);
    QApplication::processEvents();
    EXPECT_TRUE(queue->Minimized()) << "dragged shut";
    Key(Qt::Key_F8);
    EXPECT_FALSE(queue->Minimized()) << "dragged shut, F8";
    EXPECT_GT(outer->height(), 30) << "dragged shut, F8";
}

// Unread messages that are no longer new are drawn in a grey that reads on
// the list's background (4.5:1 at least) and is not the new messages'
// colour, in every theme, on a light and a dark palette, and on a dark list
// background of the user's own. The sizes read on the size scale's fill,
// and the preview's From, Subject and Date values on their panel.
TEST_P(PanesAndColours, OldUnreadMessagesReadInEveryThemeAndPalette) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(4));
    // One of them seen on an earlier visit: unread, no longer new.
    const std::string oldRef = One("select min(MessageRef) from wgheaders where WorkgroupID=" + std::to_string(wg));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x60, 0x60, 0x60));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x60, 0x60, 0x60));
    // The user's own: a navy list with white text, the rows' states on the
    // same background (as the font dialog sets them when asked), the old
    // rows left in the system's grey text.
    auto navy = [](Settings& s) {
        s.MsgBackground = s.MessageNewBGColor = s.MessageIntBGColor = s.MessageOldBGColor = s.MessageReadBGColor =
            s.ThreadPartReadBGCol = s.MessageTrackBGColor = clNavy;
        s.MsgTextColor = s.MessageNewColor = s.MessageReadColor = clWhite;
        s.MessageOldColor = clGrayText;
    };
    const struct {
        const char* name;
        QPalette palette;
        std::function<void(Settings&)> colours;
    } looks[] = {{"light", QPalette(), [](Settings&) {}},
                 {"dark", dark, [](Settings&) {}},
                 {"navy_list", QPalette(), navy}};
    for (const auto& [name, palette, colours] : looks) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        Exec("update wgheaders set IsNew=1, IsRead=0 where WorkgroupID=" + std::to_string(wg));
        Exec("update wgheaders set IsNew=0 where MessageRef='" + oldRef + "'");
        ASSERT_NO_FATAL_FAILURE(StartActive());
        FrmMessages* m = OpenGroup(4);
        ASSERT_TRUE(m);
        QTableView* t = m->tvMessages;
        int oldRow = -1, newRow = -1;
        const std::vector<test::ListRow> rows = test::MessageRows(m);
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            (rows[static_cast<std::size_t>(r)].MessageRef == oldRef ? oldRow : newRow) = r;
        ASSERT_GE(oldRow, 0);
        ASSERT_GE(newRow, 0);
        // Nothing selected over the rows measured.
        t->clearSelection();
        t->setCurrentIndex(QModelIndex());
        // A text's colour in `area`: its pixel that stands out most from
        // the background at `backAt` beside it (smoothed edges only come
        // nearer to it).
        auto textIn = [](const QImage& img, const QRect& area, QPoint backAt, ColourValue& back) {
            back = FromQColor(img.pixelColor(backAt));
            ColourValue best = back;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x < area.right(); ++x) {
                    const ColourValue c = FromQColor(img.pixelColor(x, y));
                    if (ContrastRatio(c, back) > ContrastRatio(best, back))
                        best = c;
                }
            return best;
        };
        auto textColour = [&](const QImage& img, int row, ColourValue& back) {
            const QRect cell = t->visualRect(t->model()->index(row, secSubject));
            return textIn(img, cell, QPoint(cell.right() - 3, cell.center().y()), back);
        };
        // The size, right-aligned on the size scale's fill.
        auto sizeColour = [&](const QImage& img, int row, ColourValue& back) {
            const QRect cell = t->visualRect(t->model()->index(row, secSize));
            return textIn(img, cell, QPoint(cell.left() + 2, cell.center().y()), back);
        };
        for (int theme = 0; theme < kThemeCount; ++theme) {
            SCOPED_TRACE(theme);
            ApplySettings([&](Settings& s) {
                s.ThemeIndex = theme;
                colours(s);
            });
            t->viewport()->update();
            QApplication::processEvents();
            const QImage img = t->viewport()->grab().toImage();
            ColourValue back = 0, newBack = 0;
            const ColourValue old = textColour(img, oldRow, back);
            const ColourValue fresh = textColour(img, newRow, newBack);
            EXPECT_GE(ContrastRatio(old, back), kReadableContrast)
                << std::hex << old << " on " << back << " (" << ContrastRatio(old, back) << ")";
            EXPECT_GE(ContrastRatio(old, fresh), 1.8) << "old " << std::hex << old << ", new " << fresh;
            for (const int row : {oldRow, newRow}) {
                ColourValue fill = 0;
                const ColourValue size = sizeColour(img, row, fill);
                EXPECT_GE(ContrastRatio(size, fill), kReadableContrast)
                    << "size " << std::hex << size << " on " << fill << " (" << ContrastRatio(size, fill) << ")";
            }
            if (theme == 0)
                Shot(std::string("old_unread_") + name);
        }
        // The preview's From, Subject and Date values read on the panel
        // they lie on, as their captions do, whatever the list's colours.
        // (Where the theme's light panels meet the dark palette's white
        // text, the captions do not read either: not the list's doing.)
        ClickRow(t, newRow, secLines);
        MessagePane* pane = m->Pane();
        ASSERT_TRUE(WaitFor([&] { return !pane->lblArticleSubject->text().isEmpty(); }, 10000));
        auto* grid = qobject_cast<QGridLayout*>(pane->tbxArticleInfo->layout());
        ASSERT_TRUE(grid);
        auto areaOf = [&](QWidget* w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
        int readable = 0;
        for (int theme = 0; theme < kThemeCount; ++theme) {
            SCOPED_TRACE(theme);
            ApplySettings([&](Settings& s) { s.ThemeIndex = theme; });
            const QImage img = window->grab().toImage();
            for (QLabel* value : {pane->lblArticleSender, pane->lblArticleSubject, pane->lblArticleDate}) {
                SCOPED_TRACE(value->objectName().toStdString());
                ASSERT_FALSE(value->text().isEmpty());
                int row = 0, column = 0, rows = 0, columns = 0;
                grid->getItemPosition(grid->indexOf(value), &row, &column, &rows, &columns);
                QWidget* caption = grid->itemAtPosition(row, 0)->widget();
                const QRect area = areaOf(value);
                const QPoint backAt(area.right() - 2, area.center().y());
                ColourValue back = 0;
                const ColourValue text = textIn(img, area, backAt, back);
                const ColourValue label = textIn(img, areaOf(caption), backAt, back);
                if (ContrastRatio(label, back) < kReadableContrast)
                    continue;
                ++readable;
                EXPECT_GE(ContrastRatio(text, back), kReadableContrast)
                    << std::hex << text << " on " << back << " (" << ContrastRatio(text, back) << "), the caption "
                    << label;
            }
            if (theme == 0)
                Shot(std::string("preview_labels_") + name);
        }
        EXPECT_GE(readable, 3 * 9) << "captions that read";
        ASSERT_NO_FATAL_FAILURE(Quit());
    }
}

// In the flat highlight style every cell of a selected queue row has the
// same text colour, one that reads on the selection.
TEST_P(PanesAndColours, ASelectedQueueRowInTheFlatStyleHasOneTextColour) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddWaitingJob();
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ApplySettings([](Settings& s) { s.ListHighlightStyle = 0; });
    Key(Qt::Key_F7);
    FrmQueue* queue = FrmQueue::Instance();
    ASSERT_TRUE(queue);
    QTableView* t = queue->tvQueue;
    ASSERT_TRUE(WaitFor([&] { return t->model()->rowCount() == 1; }, 10000));
    ClickRow(t, 0, qsJob);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == t; }, 5000));
    ASSERT_TRUE(t->selectionModel()->isRowSelected(0, QModelIndex()));
    t->viewport()->update();
    QApplication::processEvents();
    const QImage img = t->viewport()->grab().toImage();
    const QColor fill = t->palette().color(QPalette::Active, QPalette::Highlight);
    std::vector<std::pair<int, ColourValue>> texts;
    for (int c = 0; c < t->model()->columnCount(); ++c) {
        const QRect cell = t->visualRect(t->model()->index(0, c));
        if (cell.isEmpty() || t->model()->index(0, c).data().toString().isEmpty())
            continue;
        ColourValue best = FromQColor(fill);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left() + (c == qsStatus ? 20 : 0); x < cell.right(); ++x) {
                const ColourValue p = FromQColor(img.pixelColor(x, y));
                if (ContrastRatio(p, FromQColor(fill)) > ContrastRatio(best, FromQColor(fill)))
                    best = p;
            }
        texts.push_back({c, best});
    }
    ASSERT_GE(texts.size(), 4u);
    Shot("queue_flat_selected");
    const ColourValue first = texts.front().second;
    for (const auto& [column, colour] : texts) {
        const Rgb a = Components(first), b = Components(colour);
        EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 90)
            << "column " << column << ": " << std::hex << colour << " against " << first;
        EXPECT_GE(ContrastRatio(colour, FromQColor(fill)), kReadableContrast - 1.5) << "column " << column;
    }
}

// At 16 points, in a small window and in the new data folder's 1000 x 750,
// the preview's From, Subject and Date values are drawn whole, and the idle
// connections pane has given up its room before the list and the preview:
// while the views above have less room than they ask for (the small
// window), it is down to its title, toolbar and list header; at 1000 x 750
// the views have what they ask for and the pane the rest. With room to
// spare it has its size again.
TEST_P(PanesAndColours, At16PointsTheHeaderValuesAreWholeAndTheIdlePaneYieldsFirst) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(8));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    // The pane's own size, where the room is plenty.
    Resize(1920, 1200);
    FrmMessages* m = OpenGroup(8);
    ASSERT_TRUE(m);
    ClickRow(m->tvMessages, 0, secLines);
    MessagePane* pane = m->Pane();
    ASSERT_TRUE(WaitFor([&] { return !pane->lblArticleSubject->text().isEmpty(); }, 10000));
    const int given = window->pnlConnectionOuter->height();
    ApplySettings([](Settings& s) {
        s.ServerFontSize = s.WGFontSize = s.NavFontSize = s.MsgFontSize = s.QueueFontSize = 16;
        s.ViewerTextFontSize = s.ViewerHeadFontSize = s.ViewerQuoteFontSize = s.ViewerSigFontSize = 16;
    });
    ASSERT_EQ(m->tvMessages->font().pointSize(), 16);
    QWidget* outer = window->pnlConnectionOuter;
    QWidget* preview = m->findChild<QWidget*>(QStringLiteral("pnlPreviewPane"));
    ASSERT_TRUE(preview);
    auto least = [](QWidget* w) {
        return w->minimumSize().height() > 0 ? w->minimumSize().height() : w->minimumSizeHint().height();
    };
    for (const QSize size : {QSize(900, 620), QSize(1000, 750)}) {
        const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
        SCOPED_TRACE(name);
        Resize(size.width(), size.height());
        Shot("16pt_" + name);
        for (QLabel* value : {pane->lblArticleSender, pane->lblArticleSubject, pane->lblArticleDate}) {
            SCOPED_TRACE(value->objectName().toStdString());
            EXPECT_TRUE(value->isVisible());
            EXPECT_GE(value->height(), QFontMetrics(value->font()).height());
            EXPECT_EQ(value->visibleRegion().boundingRect(), value->rect()) << "cut by the pane around it";
        }
        // The list shows whole rows, the preview its header and the
        // article's first lines.
        EXPECT_GE(m->tvMessages->viewport()->height(), 3 * m->tvMessages->rowHeight(0));
        EXPECT_GE(preview->height(), least(preview));
        // Where the views above have less room than they ask for, the idle
        // connections pane has given up all it could, and shows its header.
        QWidget* top = window->findChild<QWidget*>(QStringLiteral("pnlTop"));
        if (size.height() < 750) {
            ASSERT_LT(top->height(), top->sizeHint().height());
            EXPECT_LE(outer->height(), least(outer) + 1) << "connections pane " << outer->height();
        } else {
            EXPECT_EQ(top->height(), top->sizeHint().height());
            EXPECT_GE(outer->height(), least(outer)) << "connections pane " << outer->height();
        }
        EXPECT_LT(outer->height(), given);
        QTreeWidget* connections = outer->findChild<QTreeWidget*>(QStringLiteral("tvConnections"));
        ASSERT_TRUE(connections);
        const QRect head(connections->header()->mapTo(connections, QPoint(0, 0)), connections->header()->size());
        EXPECT_GE(head.height(), connections->header()->sizeHint().height());
        if (QScrollBar* bar = connections->horizontalScrollBar(); bar->isVisible()) {
            EXPECT_GT(bar->mapTo(connections, QPoint(0, 0)).y(), head.bottom()) << "the scroll bar over the header";
        }
    }
    Resize(1920, 1200);
    EXPECT_NEAR(outer->height(), given, 2) << "with room to spare";
}

// With three connections open at the new data folder's 1000 x 750, the
// connections pane shows a whole line for each of them, whichever view is
// above it: the views above give up their room before the pane hides a
// connection behind its scroll bars.
TEST_P(PanesAndColours, EveryOpenConnectionHasItsLineAt1000x750) {
    ASSERT_NO_FATAL_FAILURE(PrepareThreeConnections());
    ASSERT_NO_FATAL_FAILURE(StartActive({"-autostart"}));
    Resize(1000, 750);
    auto* tree = window->pnlConnectionOuter->findChild<QTreeWidget*>(QStringLiteral("tvConnections"));
    ASSERT_TRUE(tree);
    ASSERT_TRUE(WaitFor([&] { return tree->topLevelItemCount() == 3; }, 30000)) << tree->topLevelItemCount();
    for (const char* view : {cmd::ShowWorkgroups, cmd::ShowQueue, cmd::ShowMessages}) {
        SCOPED_TRACE(view);
        ASSERT_TRUE(window->RunCommand(QString::fromLatin1(view)));
        // The pane follows the new view's wishes a few turns of the event
        // loop later.
        const auto allSeen = [&] {
            const QRect seen = tree->viewport()->visibleRegion().boundingRect();
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                const QRect line = tree->visualItemRect(tree->topLevelItem(i));
                if (line.top() < seen.top() || line.bottom() > seen.bottom())
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(WaitFor(allSeen, 5000));
        Shot(std::string("three_connections_") + view);
        const QRect seen = tree->viewport()->visibleRegion().boundingRect();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QRect line = tree->visualItemRect(tree->topLevelItem(i));
            EXPECT_GE(line.top(), seen.top()) << "line " << i;
            EXPECT_LE(line.bottom(), seen.bottom()) << "line " << i << " of a viewport " << seen.height() << " high";
        }
    }
}

// At the new data folder's 1000 x 750, the list and the article come first:
// with 4, 8 or 16 connections open, the message list shows at least 8 whole
// rows and the viewer 8 whole lines of the article at the default font, and
// 5 and 5 at 16 points (set while the program runs, or already at its
// start) where the height holds them beside two lines of the connections
// pane, also maximised; the connections pane takes what they leave, down
// to two lines, the same below every view, and shows the lines that fit
// there. Neither the list nor the article moves when the connections
// close. A height the user dragged is kept, the lines beyond it scrolled.
// The list's columns from Score to Date are seen whole at the default font
// beside a subject of about 25 letters, and to Lines at 16 points.
void PanesAndColours::ReadingRoom(int count, bool startAt16Points) {
    ASSERT_NO_FATAL_FAILURE(PrepareConnections(count));
    // An article of 40 lines among the first group's texts.
    const std::string tag = test::InnServer::UniqueTag();
    const fs::path file = dir / "reading.txt";
    {
        std::ofstream out(file, std::ios::binary);
        out << "From: Reader <reader@example.com>\r\nNewsgroups: " << busyGroups[0]
            << "\r\nSubject: A long read\r\nMessage-ID: <reading." << tag << "@x>\r\n\r\n";
        for (int i = 1; i <= 40; ++i)
            out << "Line " << i << " of a long read.\r\n";
    }
    ASSERT_TRUE(inn.Post({file}));
    const auto sized = [](int points) {
        return [points](Settings& s) {
            s.ServerFontSize = s.WGFontSize = s.NavFontSize = s.MsgFontSize = s.QueueFontSize = points;
            s.ViewerTextFontSize = s.ViewerHeadFontSize = s.ViewerQuoteFontSize = s.ViewerSigFontSize = points;
        };
    };
    if (startAt16Points)
        Exec("update settings set SettingValue='16' where SettingName in ('QueueFontSize', 'MsgFontSize', "
             "'WGFontSize', 'NavFontSize', 'ServerFontSize', 'ViewerTextFontSize', 'ViewerHeadFontSize', "
             "'ViewerQuoteFontSize', 'ViewerSigFontSize')");
    ASSERT_NO_FATAL_FAILURE(StartActive({"-autostart"}));
    ASSERT_EQ(window->size(), QSize(1000, 750));
    const int listPoints = CurrentSettings()->MsgFontSize;
    QWidget* outer = window->pnlConnectionOuter;
    auto* tree = outer->findChild<QTreeWidget*>(QStringLiteral("tvConnections"));
    ASSERT_TRUE(tree);
    ASSERT_TRUE(WaitFor([&] { return tree->topLevelItemCount() == count; }, 30000)) << tree->topLevelItemCount();
    ng = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + busyGroups[0] + "'"));
    // Every group's new headers in, so that no list is loaded again meanwhile.
    const std::string all = std::to_string(20 * count + 1);
    ASSERT_TRUE(WaitFor(
        [&] {
            return Count("from queue") == "0" && Count("from wgheaders where WorkgroupID=" + std::to_string(wg)) == all;
        },
        30000))
        << ErrorLog();
    ASSERT_EQ(Count("from wgheaders where NewsgroupID=" + std::to_string(ng)), "21");
    FrmMessages* m = OpenGroup(21);
    ASSERT_TRUE(m);
    const std::vector<test::ListRow> rows = test::MessageRows(m);
    const auto read = std::find_if(rows.begin(), rows.end(),
                                   [&](const test::ListRow& r) { return r.MessageRef.find(tag) != std::string::npos; });
    ASSERT_NE(read, rows.end());
    const int readRow = static_cast<int>(read - rows.begin());
    const QModelIndex cell = m->tvMessages->model()->index(readRow, secLines);
    m->tvMessages->scrollTo(cell);
    QApplication::processEvents();
    QTest::mouseClick(m->tvMessages->viewport(), Qt::LeftButton, {}, m->tvMessages->visualRect(cell).center());
    ASSERT_EQ(m->List().FocusedRow(), readRow)
        << m->tvMessages->visualRect(cell).y() << " in " << m->tvMessages->viewport()->height();
    // Its body fetched through one of the open connections.
    test::DoubleClickPreview(m);
    QTextEdit* viewer = m->Pane()->edtMessagePane;
    ASSERT_TRUE(
        WaitFor([&] { return viewer->toPlainText().contains(QStringLiteral("Line 40 of a long read.")); }, 15000))
        << test::PreviewText(m) << " queue " << Count("from queue") << ErrorLog();

    QTableView* list = m->tvMessages;
    const auto rowsSeen = [list] { return RowsSeen(list); };
    // The article's lines as the viewer lays them out, whole in its view.
    const auto viewerLines = [&] {
        QTextDocument* d = viewer->document();
        const int top = viewer->verticalScrollBar()->value(), height = viewer->viewport()->height();
        int n = 0;
        for (QTextBlock b = d->begin(); b.isValid(); b = b.next()) {
            const QRectF at = d->documentLayout()->blockBoundingRect(b);
            for (int i = 0; b.layout() && i < b.layout()->lineCount(); ++i) {
                const QTextLine line = b.layout()->lineAt(i);
                const double y = at.top() + line.y() - top;
                n += y >= 0 && y + line.height() <= height ? 1 : 0;
            }
        }
        return n;
    };
    const auto linesSeen = [&] {
        const QRect seen = tree->viewport()->visibleRegion().boundingRect();
        int n = 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QRect line = tree->visualItemRect(tree->topLevelItem(i));
            n += line.top() >= seen.top() && line.bottom() <= seen.bottom() ? 1 : 0;
        }
        return n;
    };
    const auto least = [](const QWidget* w) {
        return w->minimumSize().height() > 0 ? w->minimumSize().height() : w->minimumSizeHint().height();
    };
    const auto settle = [] {
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
    };
    // The columns seen whole without scrolling, the subject's caption whole
    // and about 25 of its letters.
    const auto expectColumnsSeen = [&](std::initializer_list<int> sections) {
        QHeaderView* h = list->horizontalHeader();
        ASSERT_EQ(h->offset(), 0);
        for (const int s : sections)
            EXPECT_LE(h->sectionViewportPosition(s) + h->sectionSize(s), list->viewport()->width())
                << "column " << s << " at " << h->sectionViewportPosition(s) << ", " << h->sectionSize(s) << " px";
        EXPECT_GE(h->sectionSize(secSubject), QFontMetrics(h->font()).horizontalAdvance(QStringLiteral("Subject")));
        EXPECT_GE(h->sectionSize(secSubject), 25 * QFontMetrics(list->font()).averageCharWidth());
    };
    QWidget* top = window->findChild<QWidget*>(QStringLiteral("pnlTop"));
    ASSERT_TRUE(top);
    const auto expectRoomToRead = [&](int lines, const std::string& when) {
        SCOPED_TRACE(when);
        settle();
        list->horizontalScrollBar()->setValue(0);
        // At 16 points the subject's 25 letters and the columns up to the
        // date are wider than the list: those after Lines are scrolled to.
        if (lines == 8)
            expectColumnsSeen({secScore, secParts, secLines, secSize, secDate});
        else
            expectColumnsSeen({secScore, secParts, secLines});
        // Two of the pane's lines while connections are open; the views
        // above have the rest: their rows for reading where that holds
        // them, else as the height allows, the pane then at its least.
        EXPECT_GE(outer->height(), least(outer)) << "the connections pane below its bars";
        EXPECT_GE(linesSeen(), std::min(count, 2)) << "connections pane " << outer->height() << " px";
        if (top->height() >= top->sizeHint().height()) {
            EXPECT_GE(rowsSeen(), lines) << "list " << list->viewport()->height() << " px";
            EXPECT_GE(viewerLines(), lines) << "viewer " << viewer->viewport()->height() << " px";
        } else {
            EXPECT_LE(outer->height(), least(outer) + 1) << "the connections pane above its least";
            EXPECT_GE(rowsSeen(), 3) << "list " << list->viewport()->height() << " px";
            EXPECT_GE(viewerLines(), 3) << "viewer " << viewer->viewport()->height() << " px";
        }
        Shot("reading_" + std::to_string(count) + "_" + when);
    };
    for (const bool maximised : {false, true}) {
        ASSERT_NO_FATAL_FAILURE(ShowMaximised(maximised, QSize(1000, 750)));
        if (!startAt16Points) {
            expectRoomToRead(8, maximised ? "default_max" : "default");
            // The pane shows the lines the room left holds.
            EXPECT_GE(linesSeen(), std::min(count, maximised ? 5 : 3)) << outer->height() << " px";
            ApplySettings(sized(16));
        }
        ASSERT_EQ(list->font().pointSize(), 16);
        expectRoomToRead(5, maximised ? "16pt_max" : "16pt");
        if (!startAt16Points)
            ApplySettings(sized(listPoints));
    }
    ASSERT_NO_FATAL_FAILURE(ShowMaximised(false, QSize(1000, 750)));
    if (!startAt16Points)
        ApplySettings(sized(16));
    settle();

    // The pane is as high below every view.
    const int pane = outer->height();
    for (const auto& [view, form] : {std::pair{cmd::ShowWorkgroups, "FrmWorkgroups"},
                                     {cmd::ShowQueue, "FrmQueue"},
                                     {cmd::ShowMessages, "FrmMessages"}}) {
        ASSERT_TRUE(window->RunCommand(QString::fromLatin1(view)));
        settle();
        EXPECT_EQ(outer->height(), pane) << view;
        QWidget* shown = window->ViewWidget(QString::fromLatin1(form));
        ASSERT_TRUE(shown);
        EXPECT_GE(shown->height(), shown->minimumSizeHint().height()) << view << " squeezed past its bars";
    }

    // The connections close (the server switched off, as the Servers view
    // does it, and the scheduler's pass that follows): the list and the
    // article stay where they were.
    const QRect listAt(list->mapTo(window.get(), QPoint(0, 0)), list->size());
    const QRect viewerAt(viewer->mapTo(window.get(), QPoint(0, 0)), viewer->size());
    ASSERT_TRUE(ToggleServerDisabled(*gui, std::stoi(One("select ServerID from servers where ServerName='Test INN'"))));
    Control().ThreadManagerEvent.Set();
    ASSERT_TRUE(WaitFor([&] { return tree->topLevelItemCount() == 0; }, 30000)) << tree->topLevelItemCount();
    settle();
    QTest::qWait(200);
    EXPECT_EQ(QRect(list->mapTo(window.get(), QPoint(0, 0)), list->size()), listAt);
    EXPECT_EQ(QRect(viewer->mapTo(window.get(), QPoint(0, 0)), viewer->size()), viewerAt);
    EXPECT_EQ(outer->height(), pane);

    // Dragged taller, then shorter: kept, whatever view is above.
    for (const int dy : {-60, 40}) {
        ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::ShowMessages)));
        settle();
        const int before = outer->height();
        DragBar(window->QueueSplitter(), dy);
        const int dragged = outer->height();
        ASSERT_NEAR(dragged, before - dy, 2);
        for (const char* view : {cmd::ShowWorkgroups, cmd::ShowQueue, cmd::ShowMessages}) {
            ASSERT_TRUE(window->RunCommand(QString::fromLatin1(view)));
            settle();
            EXPECT_EQ(outer->height(), dragged) << view;
        }
    }
}

TEST_P(PanesAndColours, FourConnectionsStartedAt16PointsLeaveTheListAndTheArticleTheirRoom) { ReadingRoom(4, true); }
TEST_P(PanesAndColours, EightConnectionsLeaveTheListAndTheArticleTheirRoomAtEveryFont) { ReadingRoom(8, false); }
TEST_P(PanesAndColours, SixteenConnectionsLeaveTheListAndTheArticleTheirRoomAtEveryFont) { ReadingRoom(16, false); }

// Connections that open while a message is shown, in a maximised window,
// in one of 1600 x 981 where the room would hold all their lines, and in
// the new data folder's 1000 x 750, leave the bar above the connections
// pane where it was, and the list and the article as they were: the pane
// shows the lines its height holds and scrolls to the rest. Eight header jobs wait on hold until the message is
// shown; the connections pane's Start releases them.
TEST_P(PanesAndColours, ConnectionsOpeningWhileAMessageIsShownLeaveTheBandWhereItIs) {
    constexpr int kConnections = 8;
    for (int i = 0; i < kConnections; ++i) {
        busyGroups.push_back(inn.NewGroup("busy" + std::string(1, static_cast<char>('a' + i))));
        ASSERT_TRUE(inn.Feed(busyGroups.back(), 5));
    }
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(8));
    const int reading = wg, readingGroup = ng;
    Exec("update servers set MaxConnections=" + std::to_string(kConnections) + " where ServerName='Test INN'");
    const int busy = AddWorkgroup("Busy", busyGroups, "Test INN");
    ASSERT_GT(busy, 0);
    const auto settle = [] {
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
    };
    // An empty size: the window maximised.
    for (const QSize size : {QSize(), QSize(1600, 981), QSize(1000, 750)}) {
        const bool maximised = size.isEmpty();
        const std::string name = maximised ? "max" : std::to_string(size.width());
        SCOPED_TRACE(maximised ? "maximised" : std::to_string(size.width()) + " x " + std::to_string(size.height()));
        ASSERT_EQ(GetNewHeadersForWorkgroups(*gui, {busy}, 5, Now()), kConnections);
        Exec("update queue set OnHold=1");
        ASSERT_NO_FATAL_FAILURE(StartActive());
        if (maximised)
            ASSERT_NO_FATAL_FAILURE(ShowMaximised(true, window->size()));
        else
            Resize(size.width(), size.height());
        wg = reading;
        ng = readingGroup;
        FrmMessages* m = OpenGroup(8);
        ASSERT_TRUE(m);
        ClickRow(m->tvMessages, 0, secLines);
        ASSERT_TRUE(WaitFor([&] { return !m->Pane()->lblArticleSubject->text().isEmpty(); }, 10000));
        settle();
        QWidget* outer = window->pnlConnectionOuter;
        auto* tree = outer->findChild<QTreeWidget*>(QStringLiteral("tvConnections"));
        ASSERT_TRUE(tree);
        ASSERT_EQ(tree->topLevelItemCount(), 0);
        TdcSplitter* queue = window->QueueSplitter();
        const auto at = [&](QWidget* w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
        QWidget* viewer = m->Pane()->edtMessagePane;
        const QRect band = at(queue->Bar()), listAt = at(m->tvMessages), viewerAt = at(viewer);
        const int pane = outer->height();
        Shot("band_before_" + name);

        auto* pane_ = window->findChild<FrmConnections*>();
        ASSERT_TRUE(pane_);
        ASSERT_TRUE(test::ClickToolbarItem(pane_->mnuConnStartQueue));
        ASSERT_TRUE(WaitFor([&] { return tree->topLevelItemCount() == kConnections; }, 30000))
            << tree->topLevelItemCount() << ErrorLog();
        settle();
        QTest::qWait(200);
        settle();
        Shot("band_after_" + name);
        EXPECT_EQ(at(queue->Bar()), band) << "the bar above the connections pane";
        EXPECT_EQ(at(m->tvMessages), listAt);
        EXPECT_EQ(at(viewer), viewerAt);
        EXPECT_EQ(outer->height(), pane);
        // The lines beyond the pane's height are scrolled to.
        const QRect seen = tree->viewport()->rect();
        const QRect last = tree->visualItemRect(tree->topLevelItem(kConnections - 1));
        if (last.bottom() > seen.bottom()) {
            EXPECT_GT(tree->verticalScrollBar()->maximum(), 0);
        }
        ASSERT_NO_FATAL_FAILURE(Quit());
        Exec("delete from queue");
    }
}

// At 1000 x 750 and 1600 x 981 and the default font, a named layout saved
// from the queue view before the message list was ever shown stores the
// panes' own sizes: the idle connections pane is as high below the queue
// as below the list, and loaded once the list is shown, the list and the
// article keep the sizes the list's first showing gave them, at least 8
// rows and 8 lines.
TEST_P(PanesAndColours, ALayoutSavedFromTheQueueBeforeTheListWasShownLoadsItsOwnSizes) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(8));
    for (const QSize size : {QSize(1000, 750), QSize(1600, 981)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        const QString name = QStringLiteral("From the queue %1").arg(size.width());
        ASSERT_NO_FATAL_FAILURE(StartActive());
        Resize(size.width(), size.height());
        MainLook* look = MainLook::Of(window.get());
        ASSERT_TRUE(look);
        ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::ShowQueue)));
        ASSERT_EQ(window->CurrentView().toStdString(), "FrmQueue");
        auto* m = qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages")));
        ASSERT_TRUE(m);
        ASSERT_FALSE(m->tdcSplitMessage->LaidOut()) << "the list was shown";
        QWidget* outer = window->pnlConnectionOuter;
        const int paneBelowQueue = outer->height();
        TypeLayoutName(look, name);
        ASSERT_TRUE(test::ClickToolbarItem(LayoutButton(look, cmd::SaveLayout)));
        ASSERT_EQ(Count("from layouts where LayoutName='" + name.toStdString() + "'"), "1");

        m = OpenGroup(8);
        ASSERT_TRUE(m);
        ClickRow(m->tvMessages, 0, secLines);
        QApplication::processEvents();
        EXPECT_EQ(outer->height(), paneBelowQueue) << "the connections pane below the list";
        TdcSplitter* split = m->tdcSplitMessage;
        const QList<int> first = split->sizes();
        const int stored = std::stoi(One("select d.Size from layoutdtl d inner join layouts l on l.LayoutID=d.LayoutID "
                                         "where l.LayoutName='" +
                                         name.toStdString() + "' and d.ObjectName='MsgViewer'"));
        QTableView* list = m->tvMessages;
        EXPECT_EQ(stored, first.value(0)) << "stored, of a panel " << split->height() << " high";
        TypeLayoutName(look, name);
        ASSERT_TRUE(test::ClickToolbarItem(LayoutButton(look, cmd::LoadLayout)));
        QApplication::processEvents();
        Shot("layout_from_the_queue_" + std::to_string(size.width()));
        EXPECT_EQ(outer->height(), paneBelowQueue) << "the connections pane, loaded";
        EXPECT_EQ(split->sizes(), first) << "the list and the article, loaded";
        // The article's 8 lines at the default font, as at the list's start.
        auto* text = m->Pane()->edtMessagePane;
        EXPECT_GE(text->viewport()->height(), 8 * QFontMetrics(text->font()).lineSpacing())
            << "the article, loaded: " << text->viewport()->height() << " px";
        EXPECT_GE(RowsSeen(list), 8) << "list " << list->viewport()->height() << " px";
        // The next start shows the queue again, the list not yet, and loads
        // no layout.
        ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::ShowQueue)));
        look->cmbLayouts->lineEdit()->clear();
        ASSERT_NO_FATAL_FAILURE(Quit());
    }
}

// At 144 pixels per inch, the new data folder's window (1500 pixels wide
// on such a screen) and one 1000 pixels wide: the subject keeps a readable
// width, about 25 of its letters, and the columns that do not fit beside it
// are scrolled to, in order. The test runs itself again in a program of its
// own whose screen has 144 pixels per inch, as on such a monitor.
TEST_P(PanesAndColours, At144DpiTheSubjectKeepsAReadableWidth) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1;
    if (ratio < 1.25) {
        // The same test in a program of its own on a screen of 144 pixels
        // per inch.
        test::ExpectPassesOnScreen(dir.Path(), 144, 1536, 1200);
        return;
    }
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(8));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    FrmMessages* m = OpenGroup(8);
    ASSERT_TRUE(m);
    QTableView* list = m->tvMessages;
    QHeaderView* h = list->horizontalHeader();
    const int readable = 25 * QFontMetrics(list->font()).averageCharWidth();
    for (const int width : {window->width(), qRound(1000 / ratio)}) {
        SCOPED_TRACE(std::to_string(qRound(width * ratio)) + " pixels wide");
        Resize(width, window->height());
        QApplication::processEvents();
        list->horizontalScrollBar()->setValue(0);
        Shot("144dpi_" + std::to_string(qRound(width * ratio)));
        EXPECT_GE(h->sectionSize(secSubject), readable);
        // The columns that ask to be seen, in view as far as they fit beside
        // it, whole; the first that does not is scrolled to.
        bool cut = false;
        for (const int s : {secScore, secParts, secLines, secSize, secDate}) {
            const int end = h->sectionViewportPosition(s) + h->sectionSize(s);
            if (end > list->viewport()->width()) {
                cut = true;
                EXPECT_GT(list->horizontalScrollBar()->maximum(), 0) << "column " << s;
            } else {
                EXPECT_FALSE(cut) << "column " << s << " in view after one that is not";
            }
        }
        EXPECT_LE(h->sectionViewportPosition(secScore) + h->sectionSize(secScore), list->viewport()->width());
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PanesAndColours, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
