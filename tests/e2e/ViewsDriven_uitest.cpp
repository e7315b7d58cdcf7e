// The navigator's views as a user drives them (offscreen, this process, the
// program's own registrations and hosts, real clicks and keys with the
// focus where the user has it): the Downloaded Files keys and the message
// list's Dequeue key while their lists have the focus, the queue's
// selection summary once its last job is gone, and the message window's
// list height through the list's and the viewer's zooms and through the
// window's resizes, the focus after a progress window, the captions, the
// preview and panel 0 following what happened, the navigator's width across
// a restart and its mark after messages were marked unread.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "InProcessRoad.h"
#include "SystemInput.h"
#include "WindowRoadViews.h"
#include "attachments/FakeDesktop.h"
#include "attachments/ui/FrmDownloadedFiles.h"
#include "core/base/Version.h"
#include "core/ui/TdcSplitter.h"
#include "engine/StatusFlags.h"
#include "messages/ListSort.h"
#include "messages/ui/BodySearchDialog.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/HeaderSearchDialog.h"
#include "messages/ui/MessagePane.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/FrmSaveFileDirectory.h"
#include "queue/ui/QueueModel.h"
#include "schema/Schema108.h"
#include "services/CommandNames.h"
#include "services/Logs.h"
#include "services/NodeData.h"
#include "services/ui/ShellHost.h"
#include "shell/ui/FrmProgress.h"
#include "workgroups/Folders.h"

namespace cvp {
namespace {

using test::WaitFor;

class ViewsDriven : public test::InProcessRoad {
protected:
    void PrepareGroup(int articles) { InProcessRoad::PrepareGroup("Views", "views", articles); }
    // A click on a row's Lines cell: the row alone selected, the focus in the list.
    void ClickRow(FrmMessages* m, int row) {
        Activate();
        QTableView* t = m->tvMessages;
        test::SystemClick(t->viewport(), Qt::LeftButton, t->visualRect(t->model()->index(row, secLines)).center());
    }
    std::string WorkspaceTitle() {
        auto* label = window->findChild<QLabel*>(QStringLiteral("pnlWorkspaceTitle"));
        return label ? label->text().toStdString() : "<no title>";
    }
    std::string Panel0() {
        auto* label = window->findChild<QLabel*>(QStringLiteral("StatusBarMainText0"));
        return label ? label->text().toStdString() : "<no panel>";
    }

};

// The keys of the Downloaded Files view work while its list has the focus:
// Ctrl+L opens the saved file and Ctrl+X its folder through the desktop's
// opener, Ctrl+S asks for the folder to save into, Del deletes the
// message, F5 reads the list again.
TEST_P(ViewsDriven, TheDownloadedFilesKeysWorkInItsList) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const int files = AddWorkgroup("Files", {}, "Test INN");
    ASSERT_GT(files, 0);
    for (const std::string name : {"a", "b"}) {
        const fs::path saved = saves / (name + ".txt");
        std::ofstream(saved) << "text\n";
        Exec("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID) "
             "values ('<" +
             name + "@files>', '" + name + "', 'x@y', '" + name + "', " + std::to_string(files) + ", 0, 0)");
        Exec("insert into wgattach (HeaderID, Filename, Extension, SavePath) values ('<" + name + "@files>', '" + name +
             ".txt', '.txt', '" + saved.string() + "')");
    }
    // Text files open without asking.
    Exec("insert into settings (SettingName, SettingValue) values ('EXEC.TXT', 'Yes')");
    prompter->answers["What should be deleted?"] = kResultOK;
    prompter->radios["What should be deleted?"] = 200;  // the messages only
    ASSERT_NO_FATAL_FAILURE(StartActive());
    test::FakeDesktop desktop(dir / "desktop");
    desktop.OpenerOpens(true);

    QTreeWidgetItem* root = window->NavigatorRoot(kNavDownloadedFiles);
    ASSERT_TRUE(root);
    ClickNode(root);
    ASSERT_EQ(window->CurrentView().toStdString(), "FrmDownloadedFiles");
    FrmDownloadedFiles* view = FrmDownloadedFiles::Instance();
    ASSERT_TRUE(view && view->isVisible());
    QTreeWidget* list = view->List();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    ASSERT_EQ(list->topLevelItem(0)->text(0).toStdString(), "a.txt");
    auto focusRow = [&] {
        Activate();
        test::SystemClick(list->viewport(), Qt::LeftButton, list->visualItemRect(list->topLevelItem(0)).center());
        ASSERT_TRUE(WaitFor([&] { return list->hasFocus(); }, 5000));
    };
    ASSERT_NO_FATAL_FAILURE(focusRow());
    auto opened = [&](const std::string& line) {
        return WaitFor(
            [&] {
                const std::vector<std::string> calls = desktop.OpenerCalls();
                return std::find(calls.begin(), calls.end(), line) != calls.end();
            },
            10000);
    };

    QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(opened("gio open " + (saves / "a.txt").string())) << ::testing::PrintToString(desktop.OpenerCalls());
    // The launch's progress window came and went: the focus is put back.
    ASSERT_NO_FATAL_FAILURE(focusRow());
    QTest::keyClick(list, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(opened("xdg-open " + saves.string())) << ::testing::PrintToString(desktop.OpenerCalls());
    ASSERT_NO_FATAL_FAILURE(focusRow());
    EXPECT_TRUE(test::WhileOpen<FrmSaveFileDirectory>([&] { QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier); },
                                                      [](FrmSaveFileDirectory& d) { d.reject(); }));

    ASSERT_NO_FATAL_FAILURE(focusRow());
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(WaitFor([&] { return Count("from wgheaders where MessageRef='<a@files>'") == "0"; }, 10000))
        << ::testing::PrintToString(prompter->shown);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "b.txt");

    // A file recorded behind the list's back shows after F5.
    Exec("insert into wgattach (HeaderID, Filename, Extension, SavePath) values ('<b@files>', 'c.txt', '.txt', '')");
    ASSERT_NO_FATAL_FAILURE(focusRow());
    QTest::keyClick(list, Qt::Key_F5);
    EXPECT_EQ(list->topLevelItemCount(), 2);
}

// Ctrl+Q in the message list takes the selected message out of the queue
// that Ctrl+H put it in (held); the viewer, which said the message was in
// the queue, shows it as it is now: not retrieved. With auto-retrieve on,
// that showing asks for nothing: the message stays out of the queue.
TEST_P(ViewsDriven, TheMessageListsDequeueKeyWorksInTheList) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(3));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    FrmMessages* m = OpenGroup(3);
    ASSERT_TRUE(m);
    const struct {
        const char* name;
        int row;
        bool autoRetrieve;
    } cases[] = {{"auto-retrieve off", 0, false}, {"auto-retrieve on", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClickRow(m, c.row);
        ASSERT_TRUE(WaitFor([&] { return m->tvMessages->hasFocus() && m->Viewer().PaneTag == c.row; }, 5000));
        const std::string ref = test::MessageRows(m)[static_cast<std::size_t>(c.row)].MessageRef;
        const std::string jobs = "from queue where HeaderID='" + ref + "'";
        QTest::keyClick(m->tvMessages, Qt::Key_H, Qt::ControlModifier);
        ASSERT_TRUE(WaitFor([&] { return Count(jobs) != "0"; }, 10000)) << ErrorLog();
        EXPECT_EQ(Count(jobs + " and OnHold=0"), "0");
        ASSERT_EQ(One("select IsQueued from wgheaders where MessageRef='" + ref + "'"), "1");
        ASSERT_NE(test::PreviewText(m).find("[Message is in the download queue...]"), std::string::npos)
            << test::PreviewText(m);
        if (c.autoRetrieve != m->Viewer().AutoRetrieve)
            m->Viewer().ToggleAutoRetrieve();

        QTest::keyClick(m->tvMessages, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(WaitFor([&] { return Count(jobs) == "0"; }, 10000)) << Count(jobs);
        EXPECT_EQ(One("select IsQueued from wgheaders where MessageRef='" + ref + "'"), "0");
        EXPECT_EQ(m->Viewer().PaneTag, c.row);
        EXPECT_TRUE(WaitFor(
            [&] { return test::PreviewText(m).find("[Message has not been retrieved...]") != std::string::npos; },
            5000))
            << test::PreviewText(m);
        EXPECT_EQ(test::PreviewText(m).find("in the download queue"), std::string::npos);
        // Nothing asked for it again (a request is written at once).
        EXPECT_EQ(Count("from queuedata") + Count(jobs), "00");
        EXPECT_EQ(m->List().Rows().Flags(static_cast<std::size_t>(c.row))[sfQueued], '0');
    }
    EXPECT_EQ(ErrorLog(), "");
}

// With auto-retrieve on, the viewer shows a message as it is now once its
// request or its jobs are gone, and asks for nothing: a request that ended
// without jobs (the database has none of the message's parts) is not asked
// for again each time it ends, and a job deleted in the queue window leaves
// no "in the download queue" behind. The next message is fetched as ever.
TEST_P(ViewsDriven, TheViewerShowsAMessageAsItIsNowOnceItsJobsAreGone) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(3));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    FrmMessages* m = OpenGroup(3);
    ASSERT_TRUE(m);
    const std::string notRetrieved = "[Message has not been retrieved...]";
    auto shows = [&](const std::string& text) {
        return WaitFor([&] { return test::PreviewText(m).find(text) != std::string::npos; }, 10000);
    };
    auto refOf = [&](int row) { return test::MessageRows(m)[static_cast<std::size_t>(row)].MessageRef; };
    auto unqueuable = [&] {
        int n = 0;
        for (const std::string& l : window->Logs()->ErrorLines())
            n += l.find("No segments found for message") != std::string::npos;
        return n;
    };
    if (!m->Viewer().AutoRetrieve)
        m->Viewer().ToggleAutoRetrieve();

    const std::string partless = refOf(0);
    Exec("delete from " + PartsTableName(wg) + " where HeaderID='" + partless + "'");
    ClickRow(m, 0);
    EXPECT_TRUE(shows(notRetrieved)) << test::PreviewText(m);
    EXPECT_EQ(Count("from queuedata"), "0");
    // A message fetched meanwhile: the queue has gone round again.
    ClickRow(m, 1);
    EXPECT_TRUE(
        WaitFor([&] { return One("select Retrieved from wgheaders where MessageRef='" + refOf(1) + "'") == "1"; },
                20000))
        << ErrorLog();
    EXPECT_EQ(unqueuable(), 1);
    EXPECT_EQ(One("select IsQueued from wgheaders where MessageRef='" + partless + "'"), "0");

    // Held with auto-retrieve off, its job then deleted in the queue window.
    m->Viewer().ToggleAutoRetrieve();
    ClickRow(m, 2);
    ASSERT_TRUE(WaitFor([&] { return m->tvMessages->hasFocus() && m->Viewer().PaneTag == 2; }, 5000));
    const std::string held = refOf(2);
    QTest::keyClick(m->tvMessages, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Count("from queue where HeaderID='" + held + "'") != "0"; }, 10000)) << ErrorLog();
    ASSERT_TRUE(shows("[Message is in the download queue...]")) << test::PreviewText(m);
    m->Viewer().ToggleAutoRetrieve();
    ClickNode(window->NavigatorRoot(kNavQueue));
    FrmQueue* queue = FrmQueue::Instance();
    ASSERT_TRUE(queue && queue->isVisible());
    ASSERT_TRUE(WaitFor([&] { return queue->Model()->rowCount() == 1; }, 10000));
    QTableView* jobs = queue->tvQueue;
    Activate();
    test::SystemClick(jobs->viewport(), Qt::LeftButton, jobs->visualRect(queue->Model()->index(0, 1)).center());
    ASSERT_TRUE(WaitFor([&] { return jobs->hasFocus(); }, 5000));
    QTest::keyClick(jobs, Qt::Key_Delete);
    ASSERT_TRUE(WaitFor([&] { return Count("from queue") == "0"; }, 10000));
    window->ShowForm(QStringLiteral("FrmMessages"));
    EXPECT_EQ(m->Viewer().PaneTag, 2);
    EXPECT_TRUE(shows(notRetrieved)) << test::PreviewText(m);
    EXPECT_EQ(Count("from queuedata") + Count("from queue"), "00");
    EXPECT_EQ(One("select IsQueued from wgheaders where MessageRef='" + held + "'"), "0");
}

// Deleting the last job takes the selection summary out of status panel 0;
// when the queue empties while another list's text stands there, that text
// stays.
TEST_P(ViewsDriven, TheQueuesSummaryGoesWithItsLastJob) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ClickNode(window->NavigatorRoot(kNavQueue));
    FrmQueue* queue = FrmQueue::Instance();
    ASSERT_TRUE(queue && queue->isVisible());
    ASSERT_TRUE(WaitFor([&] { return Count("from queue") == "0" && queue->Model()->rowCount() == 0; }, 30000))
        << ErrorLog();
    QTableView* tree = queue->tvQueue;
    // A waiting job comes in and is clicked.
    auto jobArrives = [&] {
        AddWaitingJob();
        queue->mnuResyncQueue->trigger();
        ASSERT_TRUE(WaitFor([&] { return queue->Model()->rowCount() == 1; }, 10000));
        Activate();
        test::SystemClick(tree->viewport(), Qt::LeftButton, tree->visualRect(queue->Model()->index(0, 1)).center());
        ASSERT_TRUE(WaitFor([&] { return Panel0().rfind("1 job selected (", 0) == 0; }, 5000)) << Panel0();
    };
    ASSERT_NO_FATAL_FAILURE(jobArrives());
    QTest::keyClick(tree, Qt::Key_Delete);
    ASSERT_TRUE(WaitFor([&] { return Count("from queue") == "0" && queue->Model()->rowCount() == 0; }, 10000));
    EXPECT_EQ(Panel0(), "");

    // The message list's Close Message Group writes its counts; the queue
    // empties behind it.
    ASSERT_NO_FATAL_FAILURE(jobArrives());
    window->ShowForm(QStringLiteral("FrmMessages"));
    auto* m = qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages")));
    ASSERT_TRUE(m);
    QAction* close = m->findChild<QAction*>(QStringLiteral("mnuCloseGroup"));
    ASSERT_TRUE(close);
    close->trigger();
    ASSERT_EQ(Panel0(), "0 Messages, 0 Unread");
    Exec("delete from queue");
    queue->mnuResyncQueue->trigger();
    ASSERT_TRUE(WaitFor([&] { return queue->Model()->rowCount() == 0; }, 10000));
    EXPECT_EQ(Panel0(), "0 Messages, 0 Unread");
}

// The list keeps its height in the message window through the list's Zoom
// (undone by Esc) and the viewer's Zoom (undone by its second click), time
// after time.
TEST_P(ViewsDriven, TheListKeepsItsHeightThroughTheZooms) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(3));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    FrmMessages* m = OpenGroup(3);
    ASSERT_TRUE(m);
    ClickRow(m, 0);
    auto* split = m->findChild<TdcSplitter*>(QStringLiteral("tdcSplitMessage"));
    ASSERT_TRUE(split);
    ASSERT_FALSE(split->Minimized());
    const QList<int> before = split->sizes();
    ASSERT_GT(before.value(0), 30);
    ASSERT_GT(before.value(1), 30);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(test::ClickToolbarItem(m->mnuZoomMessageList));
        ASSERT_TRUE(window->QueueSplitter()->Minimized());
        QTest::keyClick(m->tvMessages, Qt::Key_Escape);
        ASSERT_FALSE(window->QueueSplitter()->Minimized());
        EXPECT_NEAR(split->sizes().value(0), before.value(0), 2) << "list zoom";
        EXPECT_EQ(split->sizes().value(0) + split->sizes().value(1), before.value(0) + before.value(1));
    }
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(test::ClickToolbarItem(m->Pane()->mnuZoomViewer));
        ASSERT_EQ(split->sizes().value(0), 0);
        ASSERT_TRUE(test::ClickToolbarItem(m->Pane()->mnuZoomViewer));
        ASSERT_FALSE(window->QueueSplitter()->Minimized());
        EXPECT_NEAR(split->sizes().value(0), before.value(0), 2) << "viewer zoom";
    }
}

// A list command that shows the progress window gives the focus back to
// the list when the window closes: K, Shift+K and Mark > Selected Messages
// Unread, in a subscription's list, a whole workgroup's and a Saved Items
// folder's. The next Down moves in the list, not in the navigator.
TEST_P(ViewsDriven, TheFocusComesBackToTheListAfterAProgressWindow) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(4));
    // A Saved Items folder with four messages of its own.
    TFolderSettings saved;
    saved.Name = "Kept here";
    int folderID = 0;
    ASSERT_TRUE(SaveFolderSettings(*gui, saved, std::nullopt, &folderID));
    for (const std::string name : {"a", "b", "c", "d"})
        Exec("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID) "
             "values ('<" +
             name + "@kept>', '" + name + "', 'x@y', '" + name + "', " + std::to_string(wg) + ", " +
             std::to_string(ng) + ", " + std::to_string(folderID) + ")");
    ASSERT_NO_FATAL_FAILURE(StartActive());
    FrmMessages* m = OpenGroup(4);
    ASSERT_TRUE(m);
    QAction* unread = m->findChild<QAction*>(QStringLiteral("mnuMarkUnread"));
    ASSERT_TRUE(unread);
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"K", [&] { QTest::keyClick(m->tvMessages, Qt::Key_K); }},
        {"Shift+K", [&] { QTest::keyClick(m->tvMessages, Qt::Key_K, Qt::ShiftModifier); }},
        {"Mark > Selected Messages Unread", [&] { unread->trigger(); }},
    };
    auto runAll = [&](const std::string& where) {
        for (const auto& [name, command] : commands) {
            SCOPED_TRACE(where + ": " + name);
            ClickRow(m, 0);
            ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == m->tvMessages; }, 5000));
            QTreeWidgetItem* node = window->tvNavigator->currentItem();
            // The progress window, seen from the event processing it does.
            bool shown = false;
            QTimer watch;
            watch.setInterval(0);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    shown = shown || (qobject_cast<FrmProgress*>(w) && w->isVisible());
            });
            watch.start();
            command();
            watch.stop();
            EXPECT_TRUE(shown) << "no progress window";
            EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == m->tvMessages; }, 5000))
                << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
            QTest::keyClick(target, Qt::Key_Down);
            EXPECT_EQ(m->List().FocusedRow(), 1);
            EXPECT_EQ(window->tvNavigator->currentItem(), node);
            EXPECT_EQ(window->CurrentView().toStdString(), "FrmMessages");
        }
    };
    ASSERT_NO_FATAL_FAILURE(runAll("subscription"));

    QTreeWidgetItem* workgroup = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (workgroup = test::FindNavigatorItem(window->tvNavigator, 1, wg, kNavWorkgroups)) != nullptr; },
        10000));
    ClickNode(workgroup);
    ASSERT_TRUE(WaitFor(
        [&] {
            return !m->List().LoadRunning() && m->List().CurrentWorkgroupID == wg && m->List().CurrentNewsgroupID < 1 &&
                   !m->List().LoadedGroupKey.empty() && test::MessageRows(m).size() == 4;
        },
        15000));
    ASSERT_NO_FATAL_FAILURE(runAll("workgroup"));

    // A Saved Items folder holding the messages.
    QTreeWidgetItem* folder = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            return (folder = test::FindNavigatorItem(window->tvNavigator, 2, folderID, SavedItemsNodeTag)) != nullptr;
        },
        10000));
    ClickNode(folder);
    ASSERT_TRUE(WaitFor(
        [&] {
            return !m->List().LoadRunning() && m->List().FolderViewActive && !m->List().LoadedGroupKey.empty() &&
                   test::MessageRows(m).size() == 4;
        },
        15000));
    ASSERT_NO_FATAL_FAILURE(runAll("folder"));
}

// The navigator comes back at the width it had when the program ended: as
// it opened, after a drag of its bar, and with the window maximized.
TEST_P(ViewsDriven, TheNavigatorComesBackAtTheWidthItHad) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const struct Case {
        const char* name;
        int drag;  // pixels the bar is dragged to the right
        bool maximized;
    } cases[] = {
        {"as it opened", 0, false},
        {"dragged wider", 70, false},
        {"dragged narrower", -60, false},
        {"maximized", 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartActive());
        TdcSplitter* nav = window->NavigatorSplitter();
        ASSERT_TRUE(nav);
        if (c.maximized) {
            window->showMaximized();
            ASSERT_TRUE(WaitFor([&] { return window->isMaximized(); }, 5000));
        }
        QApplication::processEvents();
        if (c.drag != 0) {
            QSplitterHandle* bar = nav->Bar();
            ASSERT_TRUE(bar);
            // Away from the button: the bar follows the mouse.
            const QPoint from = bar->mapToGlobal(QPoint(bar->width() / 2, bar->height() / 8));
            QTest::mousePress(bar, Qt::LeftButton, {}, bar->mapFromGlobal(from));
            for (int dx = c.drag / 7; std::abs(dx) <= std::abs(c.drag); dx += c.drag / 7)
                QTest::mouseMove(bar, bar->mapFromGlobal(from + QPoint(dx, 0)));
            QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(from + QPoint(c.drag, 0)));
        }
        const int had = nav->PaneSize();
        ASSERT_GT(had, 0);
        ASSERT_NO_FATAL_FAILURE(Quit());
        ASSERT_NO_FATAL_FAILURE(StartActive());
        nav = window->NavigatorSplitter();
        ASSERT_TRUE(nav);
        QApplication::processEvents();
        EXPECT_EQ(nav->PaneSize(), had);
        window->grab().save(
            QString::fromStdString((ArtefactFolder() / ("navigator_" + std::string(c.name) + ".png")).string()));
        ASSERT_NO_FATAL_FAILURE(Quit());
    }
}

// Mark > Selected Messages Unread after all were read brings the
// navigator's mark back at once: the subscription and its workgroup bold
// again, whether the list shows the subscription or the whole workgroup.
TEST_P(ViewsDriven, MarkingUnreadMarksTheNavigatorAgain) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(3));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    FrmMessages* m = OpenGroup(3);
    ASSERT_TRUE(m);
    QAction* allRead = m->findChild<QAction*>(QStringLiteral("mnuAllRead"));
    QAction* unread = m->findChild<QAction*>(QStringLiteral("mnuMarkUnread"));
    ASSERT_TRUE(allRead && unread);
    prompter->answers["Mark all visible messages read?"] = kResultYes;
    auto node = [&](bool subscription) {
        return subscription ? test::FindNavigatorItem(window->tvNavigator, 2, ng, wg)
                            : test::FindNavigatorItem(window->tvNavigator, 1, wg, kNavWorkgroups);
    };
    auto bold = [&](bool subscription) {
        QTreeWidgetItem* n = node(subscription);
        return n && n->font(0).bold();
    };
    for (const bool subscriptionList : {true, false}) {
        SCOPED_TRACE(subscriptionList ? "the subscription's list" : "the workgroup's list");
        ClickNode(node(subscriptionList));
        ASSERT_TRUE(WaitFor(
            [&] {
                return !m->List().LoadRunning() && m->List().CurrentWorkgroupID == wg &&
                       (m->List().CurrentNewsgroupID > 0) == subscriptionList && test::MessageRows(m).size() == 3;
            },
            15000));
        ClickRow(m, 0);
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == m->tvMessages; }, 5000));
        allRead->trigger();
        ASSERT_TRUE(WaitFor([&] { return !bold(true) && !bold(false); }, 5000))
            << "subscription " << bold(true) << ", workgroup " << bold(false) << ", unread "
            << Count("from wgheaders where IsRead=0 and WorkgroupID=" + std::to_string(wg));
        ClickRow(m, 1);
        unread->trigger();
        EXPECT_TRUE(WaitFor([&] { return bold(true) && bold(false); }, 5000))
            << "subscription " << bold(true) << ", workgroup " << bold(false);
        EXPECT_EQ(Count("from wgheaders where IsRead=0 and WorkgroupID=" + std::to_string(wg)), "1");
    }
}

// The list and the preview share the height in their proportion at every
// size of the main window (at the start, as far as each keeps its rows for
// reading), and the list always shows a whole row: large,
// restored small, larger, large again; after a drag of the splitter's bar
// (begun on its button) the dragged proportion is the one kept. A click on
// the button hides the preview at every size until the next click.
TEST_P(ViewsDriven, TheListKeepsItsShareOfTheHeightAtEverySize) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(8));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    window->resize(1920, 1040);
    FrmMessages* m = OpenGroup(8);
    ASSERT_TRUE(m);
    ClickRow(m, 0);
    auto* split = m->findChild<TdcSplitter*>(QStringLiteral("tdcSplitMessage"));
    ASSERT_TRUE(split);
    auto share = [&] {
        const QList<int> s = split->sizes();
        return static_cast<double>(s.value(0)) / std::max(1, s.value(0) + s.value(1));
    };
    auto resize = [&](int w, int h) {
        window->resize(w, h);
        EXPECT_TRUE(WaitFor([&] { return window->size() == QSize(w, h); }, 5000));
        QApplication::processEvents();
    };
    auto expectShare = [&](double wanted, const std::string& when, bool start = false) {
        SCOPED_TRACE(when);
        const QList<int> s = split->sizes();
        // Below the preview's least height (toolbar, article lines, two
        // text lines) the list has all the rest; above it, its share.
        const int previewLeast = m->findChild<QWidget*>(QStringLiteral("pnlPreviewPane"))->minimumSizeHint().height();
        const int total = s.value(0) + s.value(1);
        // At the start both keep their rows for reading (what they ask
        // for) where the height holds both; below that both fall short of
        // it alike.
        const auto wish = [&](int i) {
            const QWidget* w = split->widget(i);
            return std::max(w->minimumSizeHint().height(), w->sizeHint().height());
        };
        if (start && wish(0) + wish(1) > total) {
            EXPECT_LE(s.value(0), wish(0)) << s.value(0) << " + " << s.value(1);
            EXPECT_LE(s.value(1), wish(1)) << s.value(0) << " + " << s.value(1);
            EXPECT_NEAR(static_cast<double>(s.value(0)) / wish(0), static_cast<double>(s.value(1)) / wish(1), 0.03)
                << s.value(0) << " of " << wish(0) << " + " << s.value(1) << " of " << wish(1);
        } else if (start && std::lround(wanted * total) < wish(0)) {
            EXPECT_EQ(s.value(0), wish(0)) << s.value(0) << " + " << s.value(1);
        } else if (start && std::lround((1 - wanted) * total) < wish(1)) {
            EXPECT_EQ(s.value(1), wish(1)) << s.value(0) << " + " << s.value(1);
        } else if (std::lround((1 - wanted) * total) > previewLeast) {
            EXPECT_NEAR(share(), wanted, 0.02) << s.value(0) << " + " << s.value(1);
        } else {
            EXPECT_EQ(s.value(1), previewLeast) << s.value(0) << " + " << s.value(1);
        }
        const int header = m->tvMessages->horizontalHeader()->height();
        EXPECT_GE(m->tvMessages->viewport()->height(), m->tvMessages->rowHeight(0))
            << "list " << s.value(0) << " px, header " << header;
        EXPECT_GT(s.value(1), 0);
        window->grab().save(QString::fromStdString((ArtefactFolder() / ("list_share_" + when + ".png")).string()));
    };
    const std::vector<std::pair<QSize, std::string>> sizes = {{{900, 620}, "900x620"},
                                                              {{1366, 740}, "1366x740"},
                                                              {{1920, 1040}, "1920x1040"},
                                                              {{900, 620}, "900x620_again"},
                                                              {{1920, 1040}, "1920x1040_again"}};
    expectShare(0.6, "first", true);
    for (const auto& [size, name] : sizes) {
        resize(size.width(), size.height());
        expectShare(0.6, name, true);
    }
    window->showMaximized();
    ASSERT_TRUE(WaitFor([&] { return window->isMaximized(); }, 5000));
    QApplication::processEvents();
    expectShare(0.6, "maximised", true);
    window->showNormal();
    resize(900, 620);
    expectShare(0.6, "restored", true);

    // A drag of the bar that begins on its button moves the bar.
    resize(1920, 1040);
    QSplitterHandle* bar = split->Bar();
    ASSERT_TRUE(bar);
    const QPoint button = bar->mapToGlobal(split->GetButtonRect().center());
    const int before = split->sizes().value(0);
    // The bar follows the mouse: each point is where the mouse is now.
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->mapFromGlobal(button));
    for (int dy = 10; dy <= 80; dy += 10)
        QTest::mouseMove(bar, bar->mapFromGlobal(button + QPoint(0, dy)));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(button + QPoint(0, 80)));
    ASSERT_FALSE(split->Minimized()) << "the drag hid the preview";
    const int dragged = split->sizes().value(0);
    EXPECT_GT(dragged, before + 40);
    const double kept = share();
    for (const auto& [size, name] : sizes) {
        resize(size.width(), size.height());
        expectShare(kept, "dragged_" + name);
    }

    // A click on the button hides the preview; it stays hidden at every size.
    resize(1366, 740);
    QTest::mouseClick(split->Bar(), Qt::LeftButton, {}, split->GetButtonRect().center());
    ASSERT_TRUE(split->Minimized());
    for (const auto& [size, name] : sizes) {
        resize(size.width(), size.height());
        EXPECT_LE(split->PaneSize(), 2) << name;
    }
    QTest::mouseClick(split->Bar(), Qt::LeftButton, {}, split->GetButtonRect().center());
    ASSERT_FALSE(split->Minimized());
    resize(900, 620);
    expectShare(kept, "restored_after_minimise");
}

// Captions and the preview follow the view: Close Message Group names no
// view any more; a Body Text Search after a Header Search names the body
// search and shows nothing of the header search's results.
TEST_P(ViewsDriven, TheCaptionsAndThePreviewFollowTheView) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(3));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    FrmMessages* m = OpenGroup(3);
    ASSERT_TRUE(m);
    const std::string app = ProgramCaption();
    ASSERT_NE(window->windowTitle().toStdString(), app);
    ASSERT_NE(WorkspaceTitle(), "Workspace - Messages");

    QAction* close = m->findChild<QAction*>(QStringLiteral("mnuCloseGroup"));
    ASSERT_TRUE(close);
    close->trigger();
    EXPECT_EQ(window->windowTitle().toStdString(), app);
    EXPECT_EQ(WorkspaceTitle(), "Workspace - Messages");
    // Also when the list comes on view again.
    ClickNode(window->NavigatorRoot(kNavQueue));
    window->ShowForm(QStringLiteral("FrmMessages"));
    EXPECT_EQ(window->windowTitle().toStdString(), app);
    EXPECT_EQ(WorkspaceTitle(), "Workspace - Messages");

    // Header Search for every message, one of its results shown.
    prompter->answers["Search without conditions?"] = kResultYes;
    QAction* headerSearch = window->CommandAction(QString::fromLatin1(cmd::HeaderSearch));
    ASSERT_TRUE(headerSearch);
    headerSearch->trigger();
    HeaderSearchDialog* hs = test::ShownWindow<HeaderSearchDialog>();
    ASSERT_TRUE(hs);
    hs->findChild<QLineEdit*>(QStringLiteral("edSearchText"))->clear();
    hs->findChild<QPushButton*>(QStringLiteral("btnSearch"))->click();
    ASSERT_TRUE(WaitFor(
        [&] {
            return window->CurrentView() == QStringLiteral("FrmMessages") && m->List().MyPostsView &&
                   !m->List().LoadRunning() && test::MessageRows(m).size() == 3;
        },
        20000))
        << hs->findChild<QLabel*>(QStringLiteral("lblStatus"))->text().toStdString() << "; view "
        << window->CurrentView().toStdString() << ", " << test::MessageRows(m).size() << " rows";
    hs->close();
    EXPECT_EQ(WorkspaceTitle(), "Workspace - Messages - Header Search: all messages");
    ClickRow(m, 0);
    ASSERT_TRUE(WaitFor([&] { return m->Viewer().PaneTag >= 0; }, 10000));

    // Body Text Search.
    QAction* bodySearch = window->CommandAction(QString::fromLatin1(cmd::BodySearch));
    ASSERT_TRUE(bodySearch);
    EXPECT_TRUE(test::WhileOpen<BodySearchDialog>(
        [&] { bodySearch->trigger(); },
        [](BodySearchDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("edText"))->setText(QStringLiteral("nothing like it"));
            auto* box = d.findChild<QDialogButtonBox*>();
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    b->click();
        }));
    ASSERT_TRUE(WaitFor([&] { return !m->List().BodySearchActive; }, 20000));
    EXPECT_EQ(window->windowTitle().toStdString(), app + " - Body Text Search: nothing like it");
    EXPECT_EQ(WorkspaceTitle(), "Workspace - Messages - Body Text Search: nothing like it");
    EXPECT_EQ(m->Viewer().PaneTag, -1);
    EXPECT_EQ(test::PreviewText(m), "");
}

// Panel 0's summary of the selected jobs speaks only while the queue is on
// view and while jobs are selected: another view has no such text, the
// queue's return brings it back, an empty selection and Unqueue All take
// it away.
TEST_P(ViewsDriven, TheQueuesSummaryFollowsTheQueue) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    prompter->answers["Remove all jobs from the Queue?"] = kResultYes;
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ClickNode(window->NavigatorRoot(kNavQueue));
    FrmQueue* queue = FrmQueue::Instance();
    ASSERT_TRUE(queue && queue->isVisible());
    ASSERT_TRUE(WaitFor([&] { return Count("from queue") == "0" && queue->Model()->rowCount() == 0; }, 30000))
        << ErrorLog();
    QTableView* tree = queue->tvQueue;
    AddWaitingJob();
    queue->mnuResyncQueue->trigger();
    ASSERT_TRUE(WaitFor([&] { return queue->Model()->rowCount() == 1; }, 10000));
    Activate();
    test::SystemClick(tree->viewport(), Qt::LeftButton, tree->visualRect(queue->Model()->index(0, 1)).center());
    ASSERT_TRUE(WaitFor([&] { return Panel0().rfind("1 job selected (", 0) == 0; }, 5000)) << Panel0();
    const std::string summary = Panel0();

    // Views without jobs.
    for (int node : {kNavServers, kNavWorkgroups}) {
        ClickNode(window->NavigatorRoot(node));
        EXPECT_NE(window->CurrentView().toStdString(), "FrmQueue");
        EXPECT_EQ(Panel0(), "") << window->CurrentView().toStdString();
    }
    ClickNode(window->NavigatorRoot(kNavQueue));
    EXPECT_EQ(Panel0(), summary);
    // No job selected: no summary, rather than "1 job selected".
    tree->clearSelection();
    EXPECT_EQ(Panel0(), "");
    test::SystemClick(tree->viewport(), Qt::LeftButton, tree->visualRect(queue->Model()->index(0, 1)).center());
    ASSERT_TRUE(WaitFor([&] { return Panel0() == summary; }, 5000)) << Panel0();

    // Unqueue All.
    tree->setFocus(Qt::OtherFocusReason);
    queue->UnqueueAllJobs1->trigger();
    ASSERT_TRUE(WaitFor([&] { return Count("from queue") == "0" && queue->Model()->rowCount() == 0; }, 10000))
        << ::testing::PrintToString(prompter->shown);
    EXPECT_EQ(Panel0(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, ViewsDriven, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
