// The connections pane: a row per worker, as the workers' host posts them.
#include <QApplication>
#include <QTreeWidget>

#include "core/base/UiBridge.h"
#include "engine/EngineViews.h"
#include "engine/ui/FrmConnections.h"
#include "shell/ui/ShellRegistry.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

TEST(ConnectionsPane, ARowPerWorkerFedThroughTheHost) {
    ShellRegistry registry;
    RegisterEngineUi(registry);
    const ViewPlugin* plugin = registry.View(QStringLiteral("FrmConnections"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->Caption, "Connections");
    auto widget = std::make_unique<FrmConnections>();
    FrmConnections* pane = widget.get();
    ConnectPane(pane);
    pane->resize(760, 180);

    // What the workers send (the direct bridge of the tests runs it at once).
    TConnectionsHost host;
    host.ShowConnectionRow(1, "news.example.com (SSL)", "Get part 01 of 12: holiday.rar", 0);
    host.ShowConnectionRow(2, "news.example.com (SSL)", "Get new headers in alt.binaries.pictures", 0);
    host.ShowConnectionRow(3, "backup.example.net", "Get all newsgroups for backup", 0);
    host.UpdateConnStatus(1, 45, "Downloading...");
    host.UpdateConnStatus(2, 999, "Writing 1200 headers...");
    host.UpdateConnStatus(3, 999, "Idle");
    QTreeWidget* list = pane->tvConnections;
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "news.example.com (SSL)");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "45%");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "Downloading...");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "");  // 999: no percentage
    EXPECT_EQ(list->topLevelItem(2)->text(1), "");  // "Idle" clears the task
    EXPECT_EQ(list->topLevelItem(2)->text(3), "Idle");

    // Cycle mode 1: the row of a job start goes first; 2: last.
    host.ShowConnectionRow(3, "backup.example.net", "Get part 02 of 12: holiday.rar", 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Get part 02 of 12: holiday.rar");
    host.ShowConnectionRow(3, "backup.example.net", "Get part 03 of 12: holiday.rar", 2);
    EXPECT_EQ(list->topLevelItem(2)->text(1), "Get part 03 of 12: holiday.rar");
    host.UpdateConnStatus(3, 100, "Transferring data...");

    test::TempDir dir;
    const QString shot = QString::fromStdString((dir.Path() / "connections.png").string());
    ASSERT_TRUE(pane->grab().save(shot));
    if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
        pane->grab().save(QString::fromLocal8Bit(shots) + "/connections.png");

    host.RemoveConnectionRow(1);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    // Gone with the pane: later rows go nowhere.
    widget.reset();
    host.ShowConnectionRow(4, "x", "y", 0);
}

}  // namespace
}  // namespace cvp
