// "Create Kill Filter" from a message in the running program (offscreen,
// this process, the program's own registrations and loading thread, the
// INN of the test set-up): Ctrl+K on a message whose subject has several
// words, OK in the editor as it comes, and a reload mark only that
// author's messages with that subject; the list's unread count is then the
// one the Workgroups view reads from the database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <set>

#include "InProcessRoad.h"
#include "WindowRoadViews.h"
#include "filters/ui/FilterEdit.h"
#include "messages/ui/FrmMessages.h"
#include "services/NodeData.h"
#include "workgroups/ui/FrmWorkgroups.h"

namespace cvp {
namespace {

struct Posted {
    std::string From, Subject;
};

class KillFilterRoad : public test::InProcessRoad {
protected:
    // The articles posted to a new group, fetched by the program's runs.
    void Prepare(const std::vector<Posted>& articles) {
        group = inn.NewGroup("kill");
        const std::string tag = test::InnServer::UniqueTag();
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < articles.size(); ++i) {
            const std::string id = "<kill" + std::to_string(i) + "." + tag + "@road>";
            ids.push_back(id);
            files.push_back(dir / ("kill" + std::to_string(i) + ".txt"));
            test::WriteFile(files.back(), "From: " + articles[i].From + "\r\nNewsgroups: " + group +
                                              "\r\nSubject: " + articles[i].Subject + "\r\nMessage-ID: " + id +
                                              "\r\nDate: Tue, 15 Dec 2026 0" + std::to_string(i % 10) +
                                              ":00:00 +0000\r\n\r\nbody " + std::to_string(i) + "\r\n");
        }
        ASSERT_TRUE(inn.Post(files));
        ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
        AddInnServer(1);
        ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
        wg = AddWorkgroup("Kill", {group}, "Test INN");
        ASSERT_GT(wg, 0);
        ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers");
        ng = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + group + "'"));
        ASSERT_EQ(Count("from wgheaders where WorkgroupID=" + std::to_string(wg)), std::to_string(articles.size()));
    }

    FrmMessages* List() { return qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages"))); }
    std::vector<std::string> Refs() {
        std::vector<std::string> refs;
        for (const test::ListRow& r : test::MessageRows(List()))
            if (!r.Dummy && !r.MessageRef.empty())
                refs.push_back(r.MessageRef);
        return refs;
    }
    bool Loaded(std::size_t rows) {
        return test::WaitFor(
            [&] {
                return List() && List()->isVisible() && !List()->List().LoadRunning() &&
                       test::ShowsLoadedGroup(List(), wg, ng) && Refs().size() == rows;
            },
            20000);
    }
    std::string Panel0() {
        auto* label = window->findChild<QLabel*>(QStringLiteral("StatusBarMainText0"));
        return label ? label->text().toStdString() : "<no panel>";
    }
    // The Message-IDs the list shows as read.
    std::set<std::string> ShownRead() {
        std::set<std::string> read;
        const MessageList& rows = List()->List().Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!rows.IsDummy(i) && !rows.IsUnreadMessage(i))
                read.insert(std::string(rows.MessageRef(i)));
        return read;
    }
    std::set<std::string> StoredRead() {
        const auto v = Column("select MessageRef from wgheaders where IsRead=1 and WorkgroupID=" + std::to_string(wg));
        return {v.begin(), v.end()};
    }
    // The workgroup's status text in the Workgroups view after a click on
    // the column's title, which counts every node again.
    std::string WorkgroupsViewCounts() {
        window->tvNavigator->setCurrentItem(window->NavigatorRoot(kNavWorkgroups));
        auto* view = qobject_cast<FrmWorkgroups*>(window->ViewWidget(QStringLiteral("FrmWorkgroups")));
        if (!view || !test::WaitFor([&] { return view->isVisible(); }, 5000))
            return "<no Workgroups view>";
        QTreeWidget* tree = view->tvWorkgroups;
        QHeaderView* header = tree->header();
        constexpr int kStatus = 7;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(kStatus) + 4, header->height() / 2));
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == wg)
                return tree->topLevelItem(i)->text(kStatus).toStdString();
        return "<no workgroup row>";
    }
    // The text after "N Messages, " or "N Total, ": "U Unread".
    static std::string Unread(const std::string& counts) {
        const auto comma = counts.find(", ");
        if (comma == std::string::npos)
            return counts;
        const auto end = counts.find(',', comma + 2);
        return counts.substr(comma + 2, end == std::string::npos ? std::string::npos : end - comma - 2);
    }

    std::string group;
    std::vector<std::string> ids;
};

TEST_P(KillFilterRoad, CtrlKOnASubjectOfSeveralWordsMarksOnlyThatAuthorsMessagesOfThatSubject) {
    const std::string author = "Filler 5 <f5@example.org>", subject = "Train and river #96";
    const std::vector<Posted> articles = {
        {author, subject},                                // 0: the message Ctrl+K starts from
        {author, subject},                                // 1: hit
        {author, "Train and river #97"},                  // 2
        {author, "Boats and lakes"},                      // 3
        {"Filler 6 <f6@example.org>", subject},           // 4: another author
        {"Filler 55 <f55@example.org>", subject},         // 5
        {"Filler 6 <f6@example.org>", "Snow and ice"},    // 6
        {"Other <o@example.org>", "river and train"},     // 7
        {"Other <o@example.org>", "and"},                 // 8
        {"Filler 5 Jr <f5jr@example.org>", "Train and"},  // 9
    };
    ASSERT_NO_FATAL_FAILURE(Prepare(articles));
    ASSERT_NO_FATAL_FAILURE(Start());
    QTreeWidgetItem* node = nullptr;
    ASSERT_TRUE(test::WaitFor([&] { return (node = test::FindNavigatorItem(window->tvNavigator, 2, ng, wg)); }, 10000));
    window->tvNavigator->setCurrentItem(node);
    ASSERT_TRUE(Loaded(articles.size())) << Panel0();
    EXPECT_EQ(Panel0(), "10 Messages, 10 Unread");

    // Ctrl+K on the first message, the editor's OK as it comes.
    FrmMessages* m = List();
    const std::vector<std::string> refs = Refs();
    const auto at = std::find(refs.begin(), refs.end(), ids[0]);
    ASSERT_NE(at, refs.end());
    QTableView* table = test::MessagesTable(m);
    ASSERT_TRUE(table);
    const QModelIndex index = table->model()->index(static_cast<int>(at - refs.begin()), 1);
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
    ASSERT_TRUE(test::WaitFor([&] { return m->List().FocusedRow() == at - refs.begin(); }, 5000));
    // The key as a user presses it: in the active main window, the list focused.
    Activate();
    table->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::WaitFor([&] { return QApplication::focusWidget() == table; }, 5000));
    std::string authorBox, subjectBox;
    bool accepted = false;
    EXPECT_TRUE(test::WhileOpen<TFrmFilterEdit>([&] { QTest::keyClick(table, Qt::Key_K, Qt::ControlModifier); },
                                                [&](TFrmFilterEdit& editor) {
                                                    authorBox = editor.cmbAuthor->currentText().toStdString();
                                                    subjectBox = editor.cmbSubject->currentText().toStdString();
                                                    editor.btnOK->click();
                                                    accepted = editor.result() == QDialog::Accepted;
                                                }));
    EXPECT_TRUE(accepted) << ::testing::PrintToString(prompter->shown);
    // Whole phrases, which the user sees and may edit.
    EXPECT_EQ(authorBox, "\"" + author + "\"");
    EXPECT_EQ(subjectBox, "\"" + subject + "\"");

    // Reloaded: the filter marks only messages 0 and 1.
    m->mnuRefresh->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return !m->List().LoadRunning() && ShownRead().count(ids[1]); }, 20000))
        << Panel0();
    ASSERT_TRUE(Loaded(articles.size()));
    const std::set<std::string> hit = {ids[0], ids[1]};
    EXPECT_EQ(ShownRead(), hit);
    EXPECT_EQ(StoredRead(), hit);
    EXPECT_EQ(Panel0(), "10 Messages, 8 Unread");
    const std::string listCount = Unread(Panel0());
    const std::string viewCounts = WorkgroupsViewCounts();
    EXPECT_EQ(Unread(viewCounts), listCount) << viewCounts;
}

INSTANTIATE_TEST_SUITE_P(Engines, KillFilterRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
