// The newsgroup explorer offscreen (tree over the rows, bold new groups,
// plain-text names, the position kept across a reload) and dropping a
// subscription on another workgroup in the navigator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeView>
#include <QTreeWidget>

#include "core/base/Prompter.h"
#include "schema/Schema108.h"
#include "servers/ServersDb.h"
#include "shell/UiTestSupport.h"
#include "workgroups/WorkgroupEditor.h"
#include "workgroups/ui/FrmGroupBrowse.h"
#include "workgroups/ui/FrmWorkgroups.h"

namespace cvp {
namespace {

class ExplorerAndDropTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        AddServer(1, "Alpha");
        AddServer(2, "Beta");
        AddGroup(10, 1, "alt.<i>new</i>", 1);
        AddGroup(11, 1, "comp.misc");
        AddGroup(12, 2, "comp.misc");
        AddGroup(20, 2, "rec.x");
        AddWorkgroup(5, "Films");
        AddWorkgroup(6, "Music");
        for (int w : {5, 6}) {
            CreateWorkgroupPartsTable(*conn, w);
            Exec("delete from " + PartsTableName(w));
        }
        Subscribe(5, 11);
        Subscribe(5, 12);  // with 11: an aggregated group
        Subscribe(5, 20);
        AddHeader("<a@x>", 5, 20);
        Exec("insert into wgparts05 (HeaderID, MessageID, MessageRef, NewsgroupID) values ('<a@x>', '1', '<p@x>', 20)");
    }
    void TearDown() override { SetPrompter(nullptr); }
    void Shot(QWidget& w, const char* name) {
        if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
            w.grab().save(QString::fromLocal8Bit(shots) + "/" + name);
    }
    std::shared_ptr<ScriptedPrompter> prompter;
};

TEST_P(ExplorerAndDropTest, ExplorerShowsServersGroupsAndKeepsThePosition) {
    auto* e = new FrmGroupBrowse(*conn, false, {});
    EXPECT_TRUE(FrmGroupBrowse::RefreshWanted());
    e->resize(900, 420);
    e->LoadGroupList();
    Shot(*e, "newsgroup_explorer.png");
    QAbstractItemModel* m = e->tvNewsgroups->model();
    ASSERT_EQ(m->rowCount(), 2);
    const QModelIndex alpha = m->index(0, 0);
    EXPECT_EQ(m->index(0, 1).data().toString(), "Alpha");
    EXPECT_TRUE(m->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(m->index(1, 1).data(Qt::FontRole).value<QFont>().bold());
    ASSERT_EQ(m->rowCount(alpha), 2);
    EXPECT_EQ(m->index(0, 1, alpha).data().toString(), "alt.<i>new</i>");
    EXPECT_EQ(m->index(0, 0, alpha).data().toString(), "New");
    EXPECT_EQ(m->index(1, 2, alpha).data().toString(), "Films");
    // The same absolute position after a reload.
    e->tvNewsgroups->setCurrentIndex(m->index(1, 1, alpha));
    e->RefreshGroupList();
    ASSERT_TRUE(e->tvNewsgroups->currentIndex().isValid());
    EXPECT_EQ(e->tvNewsgroups->currentIndex().data().toString(), "comp.misc");
    e->chkNew->setChecked(true);
    EXPECT_EQ(m->rowCount(m->index(0, 0)), 1);
    EXPECT_EQ(m->rowCount(m->index(1, 0)), 0);
    e->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(FrmGroupBrowse::RefreshWanted());
}

TEST_P(ExplorerAndDropTest, DroppingASubscriptionOnAnotherWorkgroup) {
    std::shared_ptr<IniStore> ini = std::make_shared<test::MapIni>();
    FrmWorkgroups view([this]() -> Connection& { return *conn; }, ini, nullptr);
    view.LoadWorkgroups();
    const TNavTree& t = view.Core().Tree;
    int films = -1, music = -1, rec = -1, aggregated = -1;
    for (int i = 0; i < t.Count(); ++i) {
        const TNavNode& n = t.At(i);
        if (n.Level == 0 && n.NodeTag == 5) films = i;
        if (n.Level == 0 && n.NodeTag == 6) music = i;
        if (n.Level == 1 && n.NodeTag == 20) rec = i;
        if (n.Level == 1 && n.Aggregated) aggregated = i;
    }
    ASSERT_GE(films, 0);
    ASSERT_GE(music, 0);
    ASSERT_GE(rec, 0);
    ASSERT_GE(aggregated, 0);
    EXPECT_TRUE(view.DropAccepted(rec, music));
    EXPECT_FALSE(view.DropAccepted(rec, rec));
    EXPECT_FALSE(view.DropAccepted(films, music));

    // Onto its own workgroup: refused, nothing asked.
    view.tvWorkgroupsDragDrop(rec, films);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "The subscription is already in this workgroup");
    // An aggregated group cannot move.
    view.tvWorkgroupsDragDrop(aggregated, music);
    EXPECT_EQ(prompter->shown.back().instruction, "Cannot move aggregated group...");
    // No keeps it; Yes moves it.
    prompter->answers.push_back({kResultNo, 0, false});
    view.tvWorkgroupsDragDrop(rec, music);
    EXPECT_EQ(One("select WorkgroupID from workgrpdtl where NewsgroupID=20"), "5");
    EXPECT_EQ(prompter->shown.back().content, "Are you sure you want to move \"rec.x\" to workgroup \"Music\"?");
    prompter->answers.push_back({kResultYes, 0, false});
    view.tvWorkgroupsDragDrop(rec, music);
    EXPECT_EQ(One("select WorkgroupID from workgrpdtl where NewsgroupID=20"), "6");
    EXPECT_EQ(One("select HeaderID from wgparts06"), "<a@x>");
    EXPECT_EQ(Count("wgparts05"), 0);
    // The tree was rebuilt: the subscription is under Music now.
    const TNavTree& after = view.Core().Tree;
    for (int i = 0; i < after.Count(); ++i)
        if (after.At(i).Level == 1 && after.At(i).NodeTag == 20) {
            EXPECT_EQ(after.ParentTag(i), 6);
        }
}

INSTANTIATE_TEST_SUITE_P(SQLite, ExplorerAndDropTest, ::testing::Values(Engine::ADS),
                         [](const auto&) { return std::string("SQLite"); });

}  // namespace
}  // namespace cvp
