// The Properties window offscreen: its caption and rows, the colours of the
// part rows, and which segment tools its popup offers.
#include "messages/commands/ui/Properties.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QTreeWidget>

#include "CommandTest.h"
#include "messages/commands/ui/QueueCommandWindows.h"

namespace cvp {
namespace {

using test::CommandTest;
using test::EngineName;
using test::Strings;

class PropertiesWindowTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("insert into servers (ServerID, ServerName, ServerAddr, Priority, Disabled) values "
             "(1, 'news.example.com', 'a', 1, 0)");
        Build({{.ref = "<m@x>", .subject = "holiday.rar (1/4)", .selected = true}});
        Exec("update wgheaders set TotalParts=4, Sender='Ann <ann@example.com>'");
        AddPart("<m@x>", "<p1@x>", 1, 1);
        AddPart("<m@x>", "<p2@x>", 2, 0);
        AddPart("<m@x>", "<p4@x>", 4, 1);
    }
    static QColor Pixel(TFrmMessageProperties& w, int row) {
        QTreeWidgetItem* item = w.tvProperties->topLevelItem(row);
        const QRect r = w.tvProperties->visualItemRect(item);
        const int x = w.tvProperties->header()->sectionPosition(1) + w.tvProperties->header()->sectionSize(1) - 4;
        const QImage img = w.tvProperties->viewport()->grab().toImage();
        return img.pixelColor(x, r.center().y());
    }
};

TEST_P(PropertiesWindowTest, OneMessageWithColouredPartRows) {
    CommandEnv env = Env();
    TFrmMessageProperties w(*conn, &env);
    w.SelectedRefs = SelectedRefs(list->Rows());
    w.FormShow();
    w.show();
    const QString dir = QDir::tempPath() + QStringLiteral("/cvp-cmdmisc-shots");
    QDir().mkpath(dir);
    w.grab().save(dir + "/properties-one.png");
    EXPECT_EQ(w.lblSelected->text(), "1 message selected...");
    Strings rows;
    for (int i = 0; i < w.tvProperties->topLevelItemCount(); ++i)
        rows.push_back(w.tvProperties->topLevelItem(i)->text(0).toStdString() + "=" +
                       w.tvProperties->topLevelItem(i)->text(1).toStdString());
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], "Sender=Ann <ann@example.com>");
    EXPECT_EQ(rows[3], "Source Newsgroup=news.example.com: alt.binaries.test");
    EXPECT_EQ(rows[4], "Article Index Range=1-4");
    EXPECT_EQ(Strings(rows.begin() + 5, rows.end()),
              (Strings{"Total Parts=4", "Part 1=<p1@x>", "Part 2=<p2@x>", "Part 3=[Missing]", "Part 4=<p4@x>"}));
    EXPECT_EQ(Pixel(w, 6), QColor(204, 255, 230));  // stored body
    EXPECT_EQ(Pixel(w, 7), QColor(253, 217, 217));  // no stored body
    EXPECT_NE(Pixel(w, 8), QColor(253, 217, 217));  // missing

    struct Case {
        int row;
        bool raw, queue;
    } cases[] = {{0, false, false}, {6, true, true}, {7, false, true}, {8, false, false}};
    for (const Case& c : cases) {
        w.tvProperties->clearSelection();
        w.tvProperties->setCurrentItem(w.tvProperties->topLevelItem(c.row));
        w.popPropertiesPopup();
        EXPECT_EQ(w.mnuViewRawSegment->isEnabled(), c.raw) << c.row;
        EXPECT_EQ(w.mnuQueueSegment->isEnabled(), c.queue) << c.row;
    }
    // Two selected rows: queueing only, as some row is a part.
    w.tvProperties->topLevelItem(0)->setSelected(true);
    w.tvProperties->topLevelItem(1)->setSelected(true);
    w.popPropertiesPopup();
    EXPECT_FALSE(w.mnuViewRawSegment->isEnabled());
    EXPECT_TRUE(w.mnuQueueSegment->isEnabled());

    // Queue the selected part rows (property rows passed over).
    w.tvProperties->clearSelection();
    for (int r : {0, 6, 7, 8})
        w.tvProperties->topLevelItem(r)->setSelected(true);
    w.Exec = [](QDialog& d) {
        auto& s = static_cast<FrmQueueMessageSegment&>(d);
        s.btnOKClick();
        return d.result();
    };
    w.mnuQueueSegmentClick();
    EXPECT_EQ(Column("select JobParams from queue order by JobParams"), (Strings{"<p1@x>", "<p2@x>"}));
}

TEST_P(PropertiesWindowTest, SummaryAndNothingSelected) {
    Build({{.ref = "<a@x>", .selected = true}, {.ref = "<b@x>", .selected = true}});
    Exec("update wgheaders set TotalParts=2, AvailParts=1, TotalBytes='3000000'");
    TFrmMessageProperties w(*conn, nullptr);
    w.SelectedRefs = SelectedRefs(list->Rows());
    w.FormShow();
    w.show();
    w.grab().save(QDir::tempPath() + QStringLiteral("/cvp-cmdmisc-shots/properties-summary.png"));
    EXPECT_EQ(w.lblSelected->text(), "2 messages selected...");
    ASSERT_EQ(w.tvProperties->topLevelItemCount(), 5);
    EXPECT_EQ(w.tvProperties->topLevelItem(3)->text(1), "2 (50% Complete)");
    EXPECT_TRUE(w.tvProperties->topLevelItem(4)->text(1).endsWith("M"));
    w.popPropertiesPopup();
    EXPECT_FALSE(w.mnuQueueSegment->isEnabled());

    TFrmMessageProperties none(*conn, nullptr);
    none.FormShow();
    EXPECT_EQ(none.lblSelected->text(), "No messages selected...");
    EXPECT_EQ(none.tvProperties->topLevelItemCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, PropertiesWindowTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
