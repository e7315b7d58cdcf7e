// Panel 6 offscreen: the rate text with its graph and picture, the error
// hint alternating with it, and a screenshot to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QTreeWidget>

#include "engine/ui/BandwidthPanel.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

TEST(BandwidthPanelUi, ShowsTheRateTheGraphAndTheErrorHint) {
    bool seen = false;
    BandwidthPanel panel(nullptr, [&] { return seen; }, [] { return true; });
    panel.resize(520, 22);
    panel.show();
    TBandwidthFrame f;
    f.RateText = "512.3KBs on 3 Conn., 1:05 hrs (12 jobs, 1.4G)";
    f.Connections = 3;
    f.Change.SetPicture = true;
    f.Change.Picture = kPictureConnected;
    for (int i = 0; i < kRateHistorySize; ++i)
        f.History[static_cast<std::size_t>(i)] = 2000 + (i * 37) % 3000;
    f.Peak = 4999;
    panel.Show(f);
    EXPECT_EQ(panel.Caption().toStdString(), "Check Error Log");
    EXPECT_TRUE(panel.CaptionBold());
    seen = true;
    panel.Show(f);
    EXPECT_EQ(panel.Caption().toStdString(), f.RateText);
    EXPECT_FALSE(panel.CaptionBold());
    EXPECT_EQ(panel.Picture(), kPictureConnected);
    QApplication::processEvents();
    const QPixmap shot = panel.grab();
    const auto path = std::filesystem::temp_directory_path() / "cvp-bandwidth-panel.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(path.string())));
    // The graph's newest column is drawn (not the background).
    const QImage graph = panel.findChild<QWidget*>("imgGraph")->grab().toImage();
    const GraphColors colors = GraphColorsFor(panel.palette());
    EXPECT_NE(graph.pixel(99, 15), colors.Background.rgb());
    // Without connections the graph is empty.
    QImage empty(100, 16, QImage::Format_RGB32);
    DrawRateGraph(empty, f.History, f.Peak, 0, colors);
    EXPECT_EQ(empty.pixel(99, 15), colors.Background.rgb());
}

// The navigator's Error Log node with the frames of the display thread:
// bold and plain in turn while errors are unseen and `FlashErrorLog` is on,
// plain from the first frame after they are seen; never bold with the
// setting off.
TEST(BandwidthPanelUi, TheErrorLogNodeFlashesWhileErrorsAreUnseen) {
    QTreeWidget tree;
    auto* node = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Error Log")});
    bool seen = true;
    BandwidthPanel panel(
        nullptr, [&] { return seen; }, [] { return true; });
    panel.SetErrorLogNode([&] { return node; });
    auto settings = std::make_shared<Settings>(DefaultSettings());
    ASSERT_TRUE(settings->FlashErrorLog);  // on by default
    PublishSettings(settings);
    TBandwidthFrame f;
    f.RateText = "Offline (0 jobs)";
    const struct {
        bool seen, flash;
        bool boldAfter;
    } frames[] = {
        {true, true, false},   {false, true, true}, {false, true, false}, {false, true, true},
        {true, true, false},   {true, true, false}, {false, true, true},  {false, false, false},
        {false, false, false}, {false, true, true}, {true, true, false},
    };
    int n = 0;
    for (const auto& step : frames) {
        SCOPED_TRACE(n++);
        seen = step.seen;
        if (settings->FlashErrorLog != step.flash) {
            settings = std::make_shared<Settings>(*settings);
            settings->FlashErrorLog = step.flash;
            PublishSettings(settings);
        }
        panel.Show(f);
        EXPECT_EQ(node->font(0).bold(), step.boldAfter);
    }
    // Plain again means the tree's own font, not a copy of it.
    EXPECT_FALSE(node->data(0, Qt::FontRole).isValid());
    PublishSettings(std::make_shared<Settings>(DefaultSettings()));
}

// At the default window size the status bar leaves the panel about a third
// of its width: the rate text takes what the graph leaves and is not painted
// under it; a text too long for the room ends in an ellipsis and is whole in
// the hint.
TEST(BandwidthPanelUi, TheTextSharesTheRoomWithTheGraph) {
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new BandwidthPanel(
        &host, [] { return true; }, [] { return false; });
    layout->addWidget(panel);
    host.resize(320, 22);
    host.show();
    TBandwidthFrame f;
    f.RateText = "7.0Kbs on 1 Conn. (0 jobs)";
    f.Connections = 1;
    panel->Show(f);
    QApplication::processEvents();
    auto* text = panel->findChild<QLabel*>("stBandWidth");
    auto* graph = panel->findChild<QWidget*>("imgGraph");
    ASSERT_TRUE(text && graph);
    EXPECT_LE(text->geometry().right(), graph->geometry().left()) << text->width();
    EXPECT_GE(text->contentsRect().width(), text->fontMetrics().horizontalAdvance(QString::fromStdString(f.RateText)));
    EXPECT_LE(panel->sizeHint().width(), 320);
    // The panel at its narrowest at the default window size: the graph
    // gives way, the text stays whole.
    host.resize(230, 22);
    QApplication::processEvents();
    EXPECT_LE(text->geometry().right(), graph->geometry().left());
    EXPECT_GE(text->contentsRect().width(), text->fontMetrics().horizontalAdvance(QString::fromStdString(f.RateText)));
    EXPECT_GT(graph->width(), 0);
    host.resize(320, 22);
    QApplication::processEvents();
    f.RateText = "9999.9KBs on 99 Conn., 99:59 hrs (9999 jobs, 999.9G)";
    panel->Show(f);
    EXPECT_EQ(panel->Caption().toStdString(), f.RateText);
    EXPECT_EQ(text->toolTip().toStdString(), f.RateText);
    EXPECT_LE(text->geometry().right(), graph->geometry().left());
}

}  // namespace
}  // namespace cvp
