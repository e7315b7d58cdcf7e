// Reading through the running program (offscreen, this process, the
// program's own registrations and loading thread) with the keyboard and the
// navigator: Space at the end of a list reads on in the next workgroup with
// unread messages, whose first unread message is selected and shown as a
// click would once its list has loaded; and the navigator follows the view
// on show however it was opened, so that a click on a node always acts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <cctype>
#include <fstream>

#include "InProcessRoad.h"
#include "WindowRoadViews.h"
#include "backup/ui/FrmMessageExports.h"
#include "core/ui/EllipseEdit.h"
#include "messages/ui/BodySearchDialog.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/MessageListModel.h"
#include "messages/ui/MessagePane.h"
#include "services/CommandNames.h"
#include "services/NodeData.h"
#include "workgroups/Folders.h"
#include "workgroups/ui/FrmWorkgroups.h"

namespace cvp {
namespace {

class ReadingOn : public test::InProcessRoad {
protected:
    void SetUp() override {
        InProcessRoad::SetUp();
        prompter->answers["Skip to the next Workgroup containing unread messages?"] = kResultYes;
        prompter->answers["Get New Headers?"] = kResultNo;
    }

    // Workgroups of one subscription each, of its own group with `articles`
    // articles, in this order; their headers fetched by the program's
    // unattended runs.
    std::vector<int> Workgroups(const std::vector<std::string>& names, int articles) {
        std::vector<std::string> groups;
        for (std::string n : names) {
            for (char& c : n)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            groups.push_back(inn.NewGroup(n));
            EXPECT_TRUE(inn.Feed(groups.back(), articles));
        }
        EXPECT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
        std::vector<int> ids;
        for (std::size_t i = 0; i < names.size(); ++i)
            ids.push_back(AddWorkgroup(names[i], {groups[i]}, "Test INN"));
        EXPECT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 90), 0) << Log("headers");
        for (int wg : ids)
            EXPECT_EQ(Count("from wgheaders where WorkgroupID=" + std::to_string(wg)), std::to_string(articles));
        return ids;
    }
    void MarkRead(int wg) {
        Query q(*gui);
        q.SQL.Add("update wgheaders set IsRead=1 where WorkgroupID=" + std::to_string(wg));
        q.ExecSQL();
    }

    FrmMessages* List() { return qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages"))); }
    QTreeWidgetItem* Node(int tag) {
        QTreeWidgetItem* node = nullptr;
        EXPECT_TRUE(test::WaitFor(
            [&] { return (node = test::FindNavigatorItem(window->tvNavigator, 1, tag, kNavWorkgroups)) != nullptr; },
            10000))
            << "no navigator node " << tag;
        return node;
    }
    // Waits until the list shows the workgroup's rows, its load ended.
    ::testing::AssertionResult Shows(int wg, std::size_t rows) {
        FrmMessages* m = List();
        if (test::WaitFor(
                [&] {
                    return m && !m->List().LoadRunning() && m->List().CurrentWorkgroupID == wg &&
                           !m->List().LoadedGroupKey.empty() && test::MessageRows(m).size() == rows;
                },
                20000))
            return ::testing::AssertionSuccess();
        if (!m)
            return ::testing::AssertionFailure() << "no message list";
        return ::testing::AssertionFailure()
               << "the list shows workgroup " << m->List().CurrentWorkgroupID << " (" << m->List().LoadedGroupKey
               << "), " << test::MessageRows(m).size() << " rows, loading " << m->List().LoadRunning() << "; view "
               << window->CurrentView().toStdString() << "; asked " << ::testing::PrintToString(prompter->shown);
    }
    // A click on a navigator node.
    void Click(QTreeWidgetItem* node) {
        QTreeWidget* tree = window->tvNavigator;
        tree->scrollToItem(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    }
    void Activate() {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Space in the list as a user presses it.
    void Space() {
        FrmMessages* m = List();
        // A progress window that came and went leaves no window active.
        if (QApplication::activeWindow() != window.get()) {
            ASSERT_NO_FATAL_FAILURE(Activate());
        }
        m->tvMessages->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(test::WaitFor([&] { return QApplication::focusWidget() == m->tvMessages; }, 5000));
        QTest::keyClick(m->tvMessages, Qt::Key_Space);
    }
    // The list's first unread row is the one selected, current, focused and
    // shown in the viewer, as a click on it leaves it.
    void ExpectFirstUnreadShown(const std::string& remembered = {}) {
        FrmMessages* m = List();
        const MessageList& rows = m->List().Rows();
        std::int64_t first = -1;
        for (std::size_t i = 0; i < rows.size() && first < 0; ++i)
            if (!rows.IsDummy(i) && rows.Bold(i))
                first = static_cast<std::int64_t>(i);
        ASSERT_GE(first, 0);
        const auto f = static_cast<std::size_t>(first);
        EXPECT_NE(std::string(rows.MessageRef(f)), remembered);
        EXPECT_EQ(m->List().FocusedRow(), first);
        EXPECT_TRUE(rows.Selected(f));
        EXPECT_EQ(rows.SelectedCount(), 1u);
        const QModelIndexList selected = m->tvMessages->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(m->Model()->AbsoluteRow(selected.front().row()), f);
        EXPECT_EQ(m->Model()->AbsoluteRow(m->tvMessages->currentIndex().row()), f);
        EXPECT_EQ(m->Viewer().PaneTag, first);
        EXPECT_FALSE(m->Pane()->lblArticleSubject->text().isEmpty());
        // The window's focus (a progress window may have taken its activation).
        EXPECT_EQ(window->focusWidget(), m->tvMessages);
    }
};

// Space at the end of a list, answered Yes, reads on three times into
// workgroups not opened before, each loaded on the list's own thread.
TEST_P(ReadingOn, SpaceReadsOnIntoTheFirstUnreadMessageOfTheNextWorkgroup) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const std::vector<int> wg = Workgroups({"Aread", "Bnext", "Cnext", "Dnext"}, 3);
    ASSERT_EQ(wg.size(), 4u);
    MarkRead(wg[0]);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Activate());

    Click(Node(wg[0]));
    ASSERT_TRUE(Shows(wg[0], 3));
    for (int next : {wg[1], wg[2], wg[3]}) {
        SCOPED_TRACE(next);
        ASSERT_NO_FATAL_FAILURE(Space());
        ASSERT_TRUE(Shows(next, 3)) << List()->List().CurrentWorkgroupID;
        ASSERT_NO_FATAL_FAILURE(ExpectFirstUnreadShown());
        // The navigator follows to the workgroup on view.
        EXPECT_EQ(window->tvNavigator->selectedItems(), QList<QTreeWidgetItem*>{Node(next)});
        window->grab().save(
            QString::fromStdString((ArtefactFolder() / ("reading_on_" + std::to_string(next) + ".png")).string()));
    }
}

// After a restart the list of a workgroup remembers the message focused
// last, below its first unread one: reading on into it still selects the
// first unread message.
TEST_P(ReadingOn, ReadingOnAfterARestartGoesPastTheRememberedMessage) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const std::vector<int> wg = Workgroups({"Aread", "Bnext"}, 5);
    ASSERT_EQ(wg.size(), 2u);
    MarkRead(wg[0]);

    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Activate());
    Click(Node(wg[1]));
    ASSERT_TRUE(Shows(wg[1], 5));
    QTableView* table = List()->tvMessages;
    const QModelIndex cell = List()->Model()->index(3, 2);
    table->scrollTo(cell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
    ASSERT_EQ(List()->List().FocusedRow(), 3);
    const std::string remembered(List()->List().Rows().MessageRef(3));
    ASSERT_NO_FATAL_FAILURE(Quit());

    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Activate());
    // The start opens the view left last (the navigator is off while it loads).
    ASSERT_TRUE(Shows(wg[1], 5));
    Click(Node(wg[0]));
    ASSERT_TRUE(Shows(wg[0], 5));
    ASSERT_NO_FATAL_FAILURE(Space());
    ASSERT_TRUE(Shows(wg[1], 5));
    ASSERT_NO_FATAL_FAILURE(ExpectFirstUnreadShown(remembered));
}

// Reading on into a workgroup whose remembered message is unread leaves
// that message unread: only the first unread message is shown and read.
TEST_P(ReadingOn, ReadingOnLeavesTheRememberedMessageUnread) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const std::vector<int> wg = Workgroups({"Aread", "Bnext"}, 5);
    ASSERT_EQ(wg.size(), 2u);
    MarkRead(wg[0]);

    ASSERT_NO_FATAL_FAILURE(Start({"-autostart"}));
    ASSERT_NO_FATAL_FAILURE(Activate());
    Click(Node(wg[1]));
    ASSERT_TRUE(Shows(wg[1], 5));
    QTableView* table = List()->tvMessages;
    const QModelIndex cell = List()->Model()->index(3, 2);
    table->scrollTo(cell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
    ASSERT_EQ(List()->List().FocusedRow(), 3);
    const std::string remembered(List()->List().Rows().MessageRef(3));
    const std::string read = "select IsRead from wgheaders where MessageRef='" + remembered + "'";
    // The message fetched by a double click on the preview and read; then
    // made unread again, as a user's Mark Unread leaves it.
    test::DoubleClickPreview(List());
    ASSERT_TRUE(test::WaitFor([&] { return One(read) == "1"; }, 30000)) << ErrorLog() << test::PreviewText(List());
    Click(Node(wg[0]));
    ASSERT_TRUE(Shows(wg[0], 5));
    Exec("update wgheaders set IsRead=0 where MessageRef='" + remembered + "'");

    ASSERT_NO_FATAL_FAILURE(Space());
    ASSERT_TRUE(Shows(wg[1], 5));
    ASSERT_NO_FATAL_FAILURE(ExpectFirstUnreadShown(remembered));
    EXPECT_EQ(One(read), "0");
    const MessageList& rows = List()->List().Rows();
    const std::int64_t row = rows.Find(remembered);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(rows.Bold(static_cast<std::size_t>(row)));
}

// The navigator selects the node of the view on show however the view was
// opened: a group opened with Enter in the Workgroups view, the results of a
// Body Text Search (no node), the Imported Messages an mbox import shows,
// the queue that "View in Queue" shows, also after a folder is added while
// it is on show. A click on a node then opens it.
TEST_P(ReadingOn, TheNavigatorFollowsTheView) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const std::vector<int> wg = Workgroups({"Afollow", "Bfollow"}, 2);
    ASSERT_EQ(wg.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Activate());
    QTreeWidget* nav = window->tvNavigator;
    QTreeWidgetItem* workgroups = window->NavigatorRoot(kNavWorkgroups);
    auto selected = [&] { return nav->selectedItems(); };

    // Enter on a workgroup in the Workgroups view.
    Click(workgroups);
    ASSERT_EQ(window->CurrentView(), QStringLiteral("FrmWorkgroups"));
    FrmWorkgroups* view = FrmWorkgroups::Instance();
    ASSERT_TRUE(view);
    const int index = view->Core().FindGroupNode(true, wg[1], false);
    ASSERT_GE(index, 0);
    view->SelectNode(index);
    if (QApplication::activeWindow() != window.get()) {
        ASSERT_NO_FATAL_FAILURE(Activate());
    }
    view->tvWorkgroups->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::WaitFor([&] { return QApplication::focusWidget() == view->tvWorkgroups; }, 5000));
    QTest::keyClick(view->tvWorkgroups, Qt::Key_Return);
    ASSERT_TRUE(Shows(wg[1], 2));
    EXPECT_EQ(window->CurrentView(), QStringLiteral("FrmMessages"));
    EXPECT_EQ(selected(), QList<QTreeWidgetItem*>{Node(wg[1])});
    Click(workgroups);
    EXPECT_EQ(window->CurrentView(), QStringLiteral("FrmWorkgroups"));

    // A Body Text Search's results: no node stands for them.
    Click(Node(wg[0]));
    ASSERT_TRUE(Shows(wg[0], 2));
    QAction* search = window->CommandAction(QString::fromLatin1(cmd::BodySearch));
    ASSERT_TRUE(search);
    EXPECT_TRUE(test::WhileOpen<BodySearchDialog>(
        [&] { search->trigger(); },
        [](BodySearchDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("edText"))->setText(QStringLiteral("nothing like it"));
            auto* box = d.findChild<QDialogButtonBox*>();
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    b->click();
        }));
    ASSERT_TRUE(test::WaitFor([&] { return !List()->List().BodySearchActive; }, 20000));
    EXPECT_TRUE(List()->List().LoadedGroupKey.empty());
    EXPECT_TRUE(selected().isEmpty());
    Click(Node(wg[0]));
    EXPECT_TRUE(Shows(wg[0], 2));

    // The Imported Messages of an mbox import.
    const fs::path mbox = dir / "import.mbox";
    {
        std::ofstream f(mbox, std::ios::binary);
        f << "From someone@example.invalid Thu Jan  1 00:00:00 2026\n"
             "From: someone@example.invalid\n"
             "Newsgroups: alt.test\n"
             "Subject: An imported message\n"
             "Message-ID: <imported.1@example.invalid>\n"
             "Date: Thu, 01 Jan 2026 00:00:00 +0000\n"
             "\n"
             "Text of the imported message.\n"
             "\n";
    }
    QAction* import = window->CommandAction(QString::fromLatin1(cmd::ImportMBox));
    ASSERT_TRUE(import);
    EXPECT_TRUE(test::WhileOpen<FrmImportMBox>([&] { import->trigger(); },
                                               [&](FrmImportMBox& d) {
                                                   d.edtImport->setText(QString::fromStdString(mbox.string()));
                                                   d.btnOKClick();
                                               }));
    ASSERT_TRUE(Shows(0, 1)) << ::testing::PrintToString(prompter->shown);
    EXPECT_EQ(selected(), QList<QTreeWidgetItem*>{Node(ImportedMessagesNodeTag)});
    Click(Node(wg[1]));
    EXPECT_TRUE(Shows(wg[1], 2));

    // "View in Queue" shows the queue through the list's host.
    List()->List().Env().Host->ShowForm("FrmQueue");
    EXPECT_EQ(window->CurrentView(), QStringLiteral("FrmQueue"));
    EXPECT_EQ(selected(), QList<QTreeWidgetItem*>{window->NavigatorRoot(kNavQueue)});
    // A folder made meanwhile (the queue's Move To can make one) rebuilds
    // the Workgroups nodes: the queue's node stays selected.
    TFolderSettings folder;
    folder.Name = "Made from the queue";
    int folderID = 0;
    ASSERT_TRUE(SaveFolderSettings(*gui, folder, std::nullopt, &folderID));
    view->LoadWorkgroups();
    ASSERT_TRUE(test::FindNavigatorItem(nav, 2, folderID, SavedItemsNodeTag));
    EXPECT_EQ(selected(), QList<QTreeWidgetItem*>{window->NavigatorRoot(kNavQueue)});
    Click(Node(wg[1]));
    EXPECT_EQ(window->CurrentView(), QStringLiteral("FrmMessages"));
    EXPECT_EQ(selected(), QList<QTreeWidgetItem*>{Node(wg[1])});
}

INSTANTIATE_TEST_SUITE_P(Engines, ReadingOn, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
