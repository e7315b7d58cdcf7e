// The subscription dialogs offscreen: properties (texts, expiration items,
// Apply writing one row, Details), newsgroup access toggles, the
// conversion dialog's refusals and run, the skipped list and the server
// choice. Server texts stay plain text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "core/base/Prompter.h"
#include "servers/ServersDb.h"
#include "servers/ui/FrmServerGroupAccess.h"
#include "schema/Schema108.h"
#include "workgroups/WorkgroupEditor.h"
#include "workgroups/ui/SubscriptionDialogs.h"
#include "workgroups/ui/FrmGroupProperties.h"

namespace cvp {
namespace {

// Every test starts from workgroup 5, "Films", subscribed to groups 10 and 20 on server 1, with
// two headers in group 10. The name alt.<b>bold</b> carries markup so that a dialog treating it as
// rich text would show other text. Group 11 has the same name on server 2 and no subscription,
// which gives the access toggle and the conversion something to work on.
class SubscriptionDialogsTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        AddServer(1, "Alpha");
        AddServer(2, "Beta");
        AddGroup(10, 1, "alt.<b>bold</b>");
        AddGroup(11, 2, "alt.<b>bold</b>");
        AddGroup(20, 1, "comp.misc");
        AddWorkgroup(5, "Films");
        CreateWorkgroupPartsTable(*conn, 5);
        Exec("delete from " + PartsTableName(5));
        Subscribe(5, 10);
        Subscribe(5, 20);
        AddHeader("<a@x>", 5, 10);
        AddHeader("<b@x>", 5, 10);
        // The percentages checked later agree with these values: one of the two headers is
        // complete, 50%, and 2 of 3 parts is 66.67, shown as 66% and so cut off, not rounded.
        Exec("update wgheaders set Complete=1, AvailParts=2, TotalParts=3 where MessageRef='<a@x>'");
    }
    void TearDown() override { SetPrompter(nullptr); }
    // Screenshots are taken only when CVP_SCREENSHOTS names a folder. The result of save is
    // ignored, so a folder that does not exist fails no test.
    void Shot(QWidget& w, const char* name) {
        if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
            w.grab().save(QString::fromLocal8Bit(shots) + "/" + name);
    }
    // The row must exist: topLevelItem gives null past the end. That is why the tests check row
    // counts with ASSERT_EQ, which stops the test, before reading cells that depend on them.
    static QString Cell(QTreeWidget* t, int row, int col) { return t->topLevelItem(row)->text(col); }
    std::shared_ptr<ScriptedPrompter> prompter;
};

TEST_P(SubscriptionDialogsTest, PropertiesOfASubscriptionAndAWorkgroup) {
    TWorkgroupNodeRef sub;
    sub.Level = 1;
    sub.ParentTag = 5;
    sub.NodeTag = 10;
    sub.Text = "alt.<b>bold</b>";
    sub.ParentText = "Films";
    FrmGroupProperties p(*conn, 5, 10, sub, {"Alpha", "Never", "0.00 days", "0", "0", "0"});
    p.show();
    Shot(p, "properties_subscription.png");
    EXPECT_EQ(p.stObject->text(), "alt.<b>bold</b>");
    EXPECT_EQ(p.stObject->textFormat(), Qt::PlainText);
    EXPECT_EQ(p.stParent->text(), "Films");
    EXPECT_EQ(p.cmbExpiration->itemText(0), "Use Workgroup Setting");
    EXPECT_TRUE(p.cmbExpiration->isEnabled());
    // isVisible is false for any child of a window not yet shown, so this check means something
    // only after show().
    EXPECT_FALSE(p.btnDetails->isVisible());
    EXPECT_FALSE(p.btnApply->isEnabled());
    ASSERT_EQ(p.tvProperties->topLevelItemCount(), 12);
    EXPECT_EQ(Cell(p.tvProperties, 6, 0), "Total Messages");
    EXPECT_EQ(Cell(p.tvProperties, 6, 1), "2");
    EXPECT_EQ(Cell(p.tvProperties, 10, 1), "50%");
    EXPECT_EQ(Cell(p.tvProperties, 11, 1), "66%");
    p.cmbExpiration->setCurrentIndex(2);
    EXPECT_TRUE(p.btnApply->isEnabled());
    // The handler is called directly, not through the button, so it would run even with the button
    // disabled. The enabled state is therefore checked separately before and after.
    p.btnApplyClick();
    EXPECT_FALSE(p.btnApply->isEnabled());
    // Apply stores the index of the chosen item, 2, in group 10's row alone. Group 20 still reads
    // "~", which the details dialog below shows as item 0.
    EXPECT_EQ(Column("select AutoExpire from workgrpdtl order by NewsgroupID"), (std::vector<std::string>{"2", "~"}));

    TWorkgroupNodeRef wg;
    wg.NodeTag = 5;
    wg.Text = "Films";
    // Newsgroup 0 and an empty list of texts open the dialog for the workgroup itself, which
    // changes the first expiration item and brings up the Details button.
    FrmGroupProperties w(*conn, 5, 0, wg, {});
    w.show();
    Shot(w, "properties_workgroup.png");
    EXPECT_EQ(w.cmbExpiration->itemText(0), "Use Global Setting");
    EXPECT_TRUE(w.btnDetails->isVisible());
    EXPECT_EQ(Cell(w.tvProperties, 0, 1), "2");  // subscriptions

    FrmGroupDetails d(*conn, 5, 2, &w);
    d.Load();
    d.show();
    Shot(d, "group_details.png");
    EXPECT_EQ(d.windowTitle().toStdString(), "Workgroup Details");
    ASSERT_EQ(d.tvProperties->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(d.tvProperties, 0, 0), "alt.<b>bold</b>");
    EXPECT_EQ(Cell(d.tvProperties, 0, 2), "Never");
    EXPECT_EQ(Cell(d.tvProperties, 0, 7), "2");
    EXPECT_EQ(Cell(d.tvProperties, 0, 11), "50%");
    EXPECT_EQ(Cell(d.tvProperties, 1, 7), "0");
    EXPECT_EQ(d.cmbExpiration->currentIndex(), 2);  // the first row's stored choice
    // Moving the selection reloads the expiration box from the new row, so the Apply that follows
    // writes 3 to group 20 and leaves group 10's 2 alone.
    d.tvProperties->setCurrentItem(d.tvProperties->topLevelItem(1));
    EXPECT_EQ(d.cmbExpiration->currentIndex(), 0);
    d.cmbExpiration->setCurrentIndex(3);
    d.btnApplyClick();
    EXPECT_EQ(Column("select AutoExpire from workgrpdtl order by NewsgroupID"), (std::vector<std::string>{"2", "3"}));
}

TEST_P(SubscriptionDialogsTest, AccessToggleRewritesTheCell) {
    FrmServerGroupAccess a(*conn, 10);
    a.show();
    Shot(a, "server_group_access.png");
    EXPECT_EQ(a.edtGroupName->text(), "alt.<b>bold</b>");
    ASSERT_EQ(a.tvServerAccess->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(a.tvServerAccess, 0, 1), "Header Source");
    EXPECT_EQ(Cell(a.tvServerAccess, 1, 1), "Enabled");
    a.btnToggleClick();  // the first row is selected: refused
    EXPECT_EQ(prompter->shown.size(), 1u);
    a.tvServerAccess->setCurrentItem(a.tvServerAccess->topLevelItem(1));
    a.btnToggleClick();
    EXPECT_EQ(Cell(a.tvServerAccess, 1, 1), "Disabled");
    // Disabling access deletes the group's row for that server: group 11 was the only one on
    // server 2, so none is left.
    EXPECT_EQ(Count("newsgroups", "ServerID=2"), 0);
}

TEST_P(SubscriptionDialogsTest, ConversionDialogRefusesThenConverts) {
    FrmSubscriptionConvert c(*conn, "Films", 5);
    c.show();
    Shot(c, "subscription_convert.png");
    EXPECT_EQ(c.edtWorkgroup->text(), "Films");
    c.chkAll->setChecked(true);
    EXPECT_EQ(c.edtWorkgroup->text(), "<All Workgroups>");
    c.chkAll->setChecked(false);
    // The checks run in a fixed order, source server, then target server, then the confirmation,
    // so each click gets one step further than the last.
    c.btnOKClick();
    EXPECT_EQ(prompter->shown.back().instruction, "No source news server selected");
    c.cmbSourceServer->setCurrentIndex(0);
    c.btnOKClick();
    EXPECT_EQ(prompter->shown.back().instruction, "No target news server selected");
    c.cmbTargetServer->setCurrentIndex(1);
    // The answer has to be queued before the click, because the confirmation is asked and answered
    // inside btnOKClick.
    prompter->answers.push_back({kResultYes, 0, false});
    c.btnOKClick();
    EXPECT_EQ(c.result(), QDialog::Accepted);
    // Group 10 becomes 11, the group of the same name on the target server. comp.misc has no
    // counterpart there, so 20 stays, and only one catch-up job is queued.
    EXPECT_EQ(Column("select NewsgroupID from workgrpdtl order by NewsgroupID"), (std::vector<std::string>{"11", "20"}));
    EXPECT_EQ(Count("queue", "JobParams='CATCHUP'"), 1);
}

TEST_P(SubscriptionDialogsTest, SkippedListAndServerChoice) {
    FrmSkippedNewsgroups s({"alt.a (not in group list)", "alt.<b> (already subscribed in Films)"});
    s.show();
    Shot(s, "skipped_newsgroups.png");
    EXPECT_EQ(s.edtText->toPlainText(), "alt.a (not in group list)\nalt.<b> (already subscribed in Films)");
    FrmSubscribeMultiServer m(*conn, 0);
    m.show();
    Shot(m, "subscribe_multi_server.png");
    EXPECT_EQ(m.SelectedServerIDs(), std::vector<int>{1});
    m.tvServers->clearSelection();
    m.btnOKClick();
    EXPECT_EQ(prompter->shown.back().instruction, "No servers are selected");
    // A dialog's result starts as Rejected, so a refused OK must leave it untouched.
    EXPECT_NE(m.result(), QDialog::Accepted);
    m.tvServers->selectAll();
    EXPECT_EQ(m.SelectedServerIDs(), (std::vector<int>{1, 2}));
}

INSTANTIATE_TEST_SUITE_P(SQLite, SubscriptionDialogsTest, ::testing::Values(Engine::ADS),
                         [](const auto&) { return std::string("SQLite"); });

}  // namespace
}  // namespace cvp
