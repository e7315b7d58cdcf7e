// The navigator's views as a user drives them (offscreen, this process, the
// program's own registrations and hosts, real clicks and keys with the
// focus where the user has it): the Downloaded Files keys and the message
// list's Dequeue key while their lists have the focus, the queue's
// selection summary once its last job is gone, and the message window's
// list height through the list's and the viewer's zooms.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "InProcessRoad.h"
#include "SystemInput.h"
#include "WindowRoadViews.h"
#include "attachments/FakeDesktop.h"
#include "attachments/ui/FrmDownloadedFiles.h"
#include "core/ui/TdcSplitter.h"
#include "messages/ListSort.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/MessagePane.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/FrmSaveFileDirectory.h"
#include "queue/ui/QueueModel.h"
#include "services/ui/ShellHost.h"

namespace cvp {
namespace {

using test::WaitFor;

class ViewsDriven : public test::InProcessRoad {
protected:
    // A group of `articles` texts in the workgroup "Views", its headers
    // fetched by the program's unattended run.
    void PrepareGroup(int articles) {
        const std::string group = inn.NewGroup("views");
        ASSERT_TRUE(inn.Feed(group, articles));
        ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
        AddInnServer(1);
        ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
        wg = AddWorkgroup("Views", {group}, "Test INN");
        ASSERT_GT(wg, 0);
        ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers");
        ng = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + group + "'"));
        ASSERT_EQ(Count("from wgheaders where WorkgroupID=" + std::to_string(wg)), std::to_string(articles));
    }
    // The program started with its window active, as after a click on it.
    void StartActive() {
        ASSERT_NO_FATAL_FAILURE(Start());
        Activate();
    }
    void ClickNode(QTreeWidgetItem* node) {
        Activate();
        QTreeWidget* tree = window->tvNavigator;
        tree->scrollToItem(node);
        test::SystemClick(tree->viewport(), Qt::LeftButton, tree->visualItemRect(node).center());
    }
    // A click on the subscription's node; the list once it shows its rows.
    FrmMessages* OpenGroup(std::size_t rows) {
        QTreeWidgetItem* node = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (node = test::FindNavigatorItem(window->tvNavigator, 2, ng, wg)) != nullptr; },
                            10000));
        if (!node)
            return nullptr;
        ClickNode(node);
        auto* m = qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages")));
        EXPECT_TRUE(m && WaitFor(
                             [&] {
                                 return m->isVisible() && test::ShowsLoadedGroup(m, wg, ng) &&
                                        test::MessageRows(m).size() == rows;
                             },
                             15000));
        return m;
    }
    // A click on a row's Lines cell: the row alone selected, the focus in the list.
    void ClickRow(FrmMessages* m, int row) {
        Activate();
        QTableView* t = m->tvMessages;
        test::SystemClick(t->viewport(), Qt::LeftButton, t->visualRect(t->model()->index(row, secLines)).center());
    }
    std::string Panel0() {
        auto* label = window->findChild<QLabel*>(QStringLiteral("StatusBarMainText0"));
        return label ? label->text().toStdString() : "<no panel>";
    }

    int wg = 0, ng = 0;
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
// that Ctrl+H put it in (held).
TEST_P(ViewsDriven, TheMessageListsDequeueKeyWorksInTheList) {
    ASSERT_NO_FATAL_FAILURE(PrepareGroup(3));
    ASSERT_NO_FATAL_FAILURE(StartActive());
    FrmMessages* m = OpenGroup(3);
    ASSERT_TRUE(m);
    ClickRow(m, 0);
    ASSERT_TRUE(WaitFor([&] { return m->tvMessages->hasFocus(); }, 5000));
    const std::string ref = test::MessageRows(m).front().MessageRef;
    const std::string jobs = "from queue where HeaderID='" + ref + "'";
    QTest::keyClick(m->tvMessages, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Count(jobs) != "0"; }, 10000)) << ErrorLog();
    EXPECT_EQ(Count(jobs + " and OnHold=0"), "0");
    ASSERT_EQ(One("select IsQueued from wgheaders where MessageRef='" + ref + "'"), "1");

    QTest::keyClick(m->tvMessages, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return Count(jobs) == "0"; }, 10000)) << Count(jobs);
    EXPECT_EQ(One("select IsQueued from wgheaders where MessageRef='" + ref + "'"), "0");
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

INSTANTIATE_TEST_SUITE_P(Engines, ViewsDriven, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
