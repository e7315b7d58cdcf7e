// The workgroup editor offscreen: a server listed at once, adding
// groups with the red marking, the filter, and OK writing the workgroup
// with its subscriptions; editing shows the stored list and settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <optional>
#include <string>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "servers/ServersDb.h"
#include "workgroups/ui/FrmWGNew.h"

namespace cvp {
namespace {

class FrmWGNewTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        AddServer(1, "Alpha");
        AddGroup(10, 1, "alt.binaries.&amp;bold", 1);
        AddGroup(11, 1, "comp.lang.c");
        AddGroup(12, 1, "misc.test");
        Exec("update newsgroups set Available=1, MsgCount=NewsgroupID");
    }
    void TearDown() override { SetPrompter(nullptr); }
    void Answer(int result) { prompter->answers.push_back({result, 0, false}); }
    void Shot(QWidget& w, const char* name) {
        if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
            w.grab().save(QString::fromLocal8Bit(shots) + "/" + name);
    }
    std::shared_ptr<ScriptedPrompter> prompter;
};

TEST_P(FrmWGNewTest, NewWorkgroupFromTheOnlyServer) {
    FrmWGNew editor(*conn, std::nullopt, false, {});
    editor.show();
    // The only server is chosen and listed at once.
    EXPECT_EQ(editor.cmbServers->currentText(), "Alpha");
    EXPECT_EQ(editor.ServerID(), 1);
    auto* model = editor.tvNewsgroups->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(editor.gradCaptionAvailable->text(), "Available Newsgroups - 3 groups");
    EXPECT_EQ(editor.btnGetAll->text(), "&Refresh");
    EXPECT_FALSE(editor.cmbAutoZoom->isEnabled());
    EXPECT_FALSE(editor.edtGroupCharCount->isEnabled());

    editor.tvNewsgroups->setCurrentIndex(model->index(0, 1));
    editor.AddSelected();
    editor.AddSelected();  // once only
    editor.tvNewsgroups->setCurrentIndex(model->index(2, 1));
    editor.AddSelected();
    ASSERT_EQ(editor.lbSubscribed->count(), 2);
    EXPECT_EQ(editor.lbSubscribed->item(0)->text(), "alt.binaries.&amp;bold <Alpha>");
    EXPECT_EQ(model->data(model->index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(model->data(model->index(1, 1), Qt::ForegroundRole).isValid());
    Shot(editor, "workgroup_editor.png");

    editor.edtFilter->setText("lang");
    emit editor.edtFilter->returnPressed();
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(editor.gradCaptionAvailable->text(), "Available Newsgroups - 3 groups (1 match filter)");

    editor.edtDescription->setText("Trash");
    editor.btnOK->click();
    EXPECT_EQ(prompter->shown.back().instruction, "Invalid Workgroup name");
    EXPECT_TRUE(editor.isVisible());
    editor.edtDescription->setText("Pictures");
    editor.btnOK->click();
    ASSERT_NE(editor.SavedWorkgroupID(), 0);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(Count("workgrpdtl", "WorkgroupID=" + std::to_string(editor.SavedWorkgroupID())), 2);

    const std::string where = "WorkgroupID=" + std::to_string(editor.SavedWorkgroupID());
    Exec("update workgroups set LocalCharSet=204 where " + where);
    FrmWGNew again(*conn, editor.SavedWorkgroupID(), false, {});
    again.show();
    EXPECT_EQ(again.edtDescription->text(), "Pictures");
    EXPECT_EQ(again.lbSubscribed->count(), 2);
    again.tabs->setCurrentIndex(1);
    Shot(again, "workgroup_editor_settings.png");
    again.btnOK->click();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(One("select LocalCharSet from workgroups where " + where), "204");  // kept as stored
}

TEST_P(FrmWGNewTest, AStoredGroupListReloadsOnlyItsServer) {
    AddServer(2, "Beta");
    FrmWGNew editor(*conn, std::nullopt, false, {});
    EXPECT_EQ(editor.ServerID(), 1);  // two servers: the first is listed
    ASSERT_EQ(editor.tvNewsgroups->model()->rowCount(), 3);
    AddGroup(13, 1, "new.group");
    AddGroup(20, 2, "beta.group");
    FrmWGNew::GroupListStored(2);
    EXPECT_EQ(editor.tvNewsgroups->model()->rowCount(), 3);
    FrmWGNew::GroupListStored(1);
    EXPECT_EQ(editor.tvNewsgroups->model()->rowCount(), 4);
    EXPECT_EQ(editor.gradCaptionAvailable->text(), "Available Newsgroups - 4 groups");
}

// With several servers the editor opens on one of them, its newsgroups
// listed: an edited workgroup on the server of its first subscription, a new
// one on the first server that has newsgroups.
TEST_P(FrmWGNewTest, WithSeveralServersTheEditorOpensOnOneListed) {
    AddServer(2, "Beta");
    AddServer(3, "Gamma");
    AddServer(4, "Aaa without groups");
    AddGroup(20, 2, "beta.one");
    AddGroup(21, 2, "beta.two");
    AddGroup(30, 3, "gamma.one");
    AddWorkgroup(5, "On Beta");
    Subscribe(5, 21);
    Subscribe(5, 30);
    const struct {
        const char* what;
        std::optional<int> edit;
        const char* server;
        int serverId;
        int groups;
    } cases[] = {{"a new workgroup", std::nullopt, "Alpha", 1, 3}, {"a workgroup on Beta", 5, "Beta", 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrmWGNew editor(*conn, c.edit, false, {});
        editor.show();
        EXPECT_EQ(editor.cmbServers->currentText(), c.server);
        EXPECT_EQ(editor.ServerID(), c.serverId);
        EXPECT_EQ(editor.tvNewsgroups->model()->rowCount(), c.groups);
        EXPECT_EQ(editor.gradCaptionAvailable->text().toStdString(),
                  "Available Newsgroups - " + std::to_string(c.groups) + " groups");
        EXPECT_EQ(editor.btnGetAll->text(), "&Refresh");
    }
}

TEST_P(FrmWGNewTest, SubscribingOnSeveralServersAddsOnlyListedPairs) {
    AddServer(2, "Beta");
    AddServer(3, "Gamma");
    AddGroup(21, 2, "comp.lang.c");
    AddGroup(31, 3, "misc.test");
    FrmWGNew editor(*conn, std::nullopt, false, {});
    editor.show();
    editor.cmbServers->setCurrentText("Alpha");
    editor.LoadNewsgroups();
    std::vector<int> chosen{1, 2, 3};
    editor.PickServers = [&] { return chosen; };
    auto* model = editor.tvNewsgroups->model();
    ASSERT_EQ(model->rowCount(), 3);
    editor.tvNewsgroups->setCurrentIndex(model->index(1, 1));  // comp.lang.c
    editor.tvNewsgroups->selectionModel()->select(model->index(2, 1),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    editor.SubscribeMultiServer();
    editor.SubscribeMultiServer();  // nothing twice
    std::vector<std::string> entries;
    for (int i = 0; i < editor.lbSubscribed->count(); ++i)
        entries.push_back(editor.lbSubscribed->item(i)->text().toStdString());
    EXPECT_EQ(entries, (std::vector<std::string>{"comp.lang.c <Alpha>", "comp.lang.c <Beta>", "misc.test <Alpha>",
                                                 "misc.test <Gamma>"}));
    // Cancel in the server window adds nothing.
    chosen.clear();
    editor.SubscribeMultiServer();
    EXPECT_EQ(editor.lbSubscribed->count(), 4);
}

// The keys of both lists, locating an entry, the character-set and layout
// boxes, and the progress windows of loading and Cancel.
TEST_P(FrmWGNewTest, KeysBoxesAndProgress) {
    Exec("delete from layouts");
    Exec("insert into layouts (LayoutName) values ('Wide')");
    Exec("insert into layouts (LayoutName) values ('Compact')");
    struct Recorder : ProgressSink {
        std::vector<std::string> log;
        void Show(const std::string& h, const std::string&, bool) override { log.push_back("show " + h); }
        bool Step(const std::string& h, const std::string&, int) override {
            if (h != "*")
                log.push_back(h);
            return true;
        }
        void Close() override { log.push_back("close"); }
    };
    auto progress = std::make_shared<Recorder>();
    SetProgressSink(progress);
    FrmWGNew editor(*conn, std::nullopt, false, {});
    editor.show();
    EXPECT_EQ(progress->log, (std::vector<std::string>{"show Unloading current group list...", "Retrieving group list...",
                                                       "Loading newsgroups for server...", "close"}));
    auto* model = editor.tvNewsgroups->model();
    ASSERT_EQ(model->rowCount(), 3);

    // Enter on the left list adds the focused group and does not press OK.
    editor.tvNewsgroups->setFocus();
    editor.tvNewsgroups->setCurrentIndex(model->index(1, 1));
    QTest::keyClick(editor.tvNewsgroups, Qt::Key_Return);
    editor.tvNewsgroups->setCurrentIndex(model->index(2, 1));
    QTest::keyClick(editor.tvNewsgroups, Qt::Key_Enter);
    ASSERT_EQ(editor.lbSubscribed->count(), 2);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.result(), 0);
    // Clicking an entry shows its group on the left.
    editor.lbSubscribed->setCurrentRow(0);  // comp.lang.c
    editor.LocateCurrent();
    EXPECT_EQ(editor.tvNewsgroups->currentIndex().row(), 1);
    // Del on the left list asks to hide; No keeps the group.
    Answer(kResultNo);
    QTest::keyClick(editor.tvNewsgroups, Qt::Key_Delete);
    ASSERT_FALSE(prompter->shown.empty());
    EXPECT_EQ(prompter->shown.back().instruction, "Hide selected newsgroup(s)?");
    EXPECT_EQ(model->rowCount(), 3);
    // Del and Enter on the subscribed list remove the current entry.
    editor.lbSubscribed->setCurrentRow(0);
    QTest::keyClick(editor.lbSubscribed, Qt::Key_Delete);
    ASSERT_EQ(editor.lbSubscribed->count(), 1);
    EXPECT_EQ(editor.lbSubscribed->item(0)->text(), "misc.test <Alpha>");
    editor.lbSubscribed->setCurrentRow(0);
    QTest::keyClick(editor.lbSubscribed, Qt::Key_Return);
    EXPECT_EQ(editor.lbSubscribed->count(), 0);
    EXPECT_TRUE(editor.isVisible());

    // The boxes: no character set chosen at first, the layouts listed.
    EXPECT_EQ(editor.cmbCharSet->currentIndex(), -1);
    EXPECT_EQ(editor.cmbCharSet->itemText(0), "<Use global setting>");
    EXPECT_EQ(editor.cmbCharSet->itemText(1), "<Default>");
    EXPECT_NE(editor.cmbCharSet->findText("OEM (Operating System Codepage)"), -1);
    EXPECT_TRUE(editor.cmbLayoutName->isEditable());
    EXPECT_EQ(editor.cmbLayoutName->findText("Compact"), 0);
    EXPECT_EQ(editor.cmbLayoutName->findText("Wide"), 1);
    EXPECT_EQ(editor.cmbLayoutName->currentText(), "");

    // Escape cancels behind "Closing newsgroups...".
    progress->log.clear();
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    EXPECT_EQ(progress->log, (std::vector<std::string>{"show Closing newsgroups...", "close"}));
    EXPECT_EQ(editor.tvNewsgroups->model()->rowCount(), 0);

    // A new workgroup stores the chosen character set and layout.
    FrmWGNew next(*conn, std::nullopt, false, {});
    next.show();
    next.edtDescription->setText("Charset");
    next.cmbCharSet->setCurrentIndex(next.cmbCharSet->findText("<Default>"));
    next.cmbLayoutName->setCurrentText("  Wide ");
    next.btnOK->click();
    ASSERT_EQ(next.result(), QDialog::Accepted);
    const std::string where = "WorkgroupID=" + std::to_string(next.SavedWorkgroupID());
    EXPECT_EQ(One("select LocalCharSet from workgroups where " + where), "1");
    EXPECT_EQ(One("select LayoutName from workgroups where " + where), "Wide");
    EXPECT_EQ(progress->log.back(), "close");
    SetProgressSink(nullptr);
}

// Enter in the filter box filters the list and nothing else: the default
// OK button is not pressed, so no workgroup is written behind the user's
// back. The box carries a visible button that filters too; without a
// server chosen either way only says so.
TEST_P(FrmWGNewTest, EnterInTheFilterOnlyFilters) {
    {
        // No server to choose.
        Exec("delete from servers");
        FrmWGNew none(*conn, std::nullopt, false, {});
        none.show();
        EXPECT_FALSE(none.cmbServers->isEnabled());
        none.edtFilter->setText("lang");
        none.edtFilter->setFocus();
        QTest::keyClick(none.edtFilter, Qt::Key_Return);
        ASSERT_FALSE(prompter->shown.empty());
        EXPECT_EQ(prompter->shown.back().instruction, "No news server selected");
        EXPECT_EQ(prompter->shown.back().content, "You must select a news server before filtering the newsgroup list.");
        EXPECT_TRUE(none.isVisible());
        EXPECT_EQ(none.SavedWorkgroupID(), 0);
    }
    AddServer(1, "Alpha");
    AddServer(2, "Beta");
    FrmWGNew editor(*conn, std::nullopt, false, {});
    editor.show();
    editor.edtDescription->setText("Pictures");
    auto* model = editor.tvNewsgroups->model();
    editor.edtFilter->setFocus();

    editor.cmbServers->setCurrentIndex(editor.cmbServers->findText("Alpha"));
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        editor.edtFilter->setText(key == Qt::Key_Return ? "lang" : "test");
        QTest::keyClick(editor.edtFilter, static_cast<Qt::Key>(key));
        EXPECT_TRUE(editor.isVisible());
        EXPECT_EQ(editor.result(), 0);
        EXPECT_EQ(editor.SavedWorkgroupID(), 0);
        ASSERT_EQ(model->rowCount(), 1);
    }
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), "misc.test");
    EXPECT_EQ(editor.gradCaptionAvailable->text(), "Available Newsgroups - 3 groups (1 match filter)");
    EXPECT_EQ(Count("workgroups", "Description='Pictures'"), 0);

    auto* button = editor.edtFilter->findChild<QToolButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    editor.edtFilter->setText("");
    button->click();
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(editor.gradCaptionAvailable->text(), "Available Newsgroups - 3 groups");
    EXPECT_TRUE(editor.isVisible());
}

INSTANTIATE_TEST_SUITE_P(SQLite, FrmWGNewTest, ::testing::Values(Engine::ADS),
                         [](const auto&) { return std::string("SQLite"); });

}  // namespace
}  // namespace cvp
