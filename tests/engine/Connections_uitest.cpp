// The connections pane: a row per worker, as the workers' host posts them.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "core/base/UiBridge.h"
#include "core/ui/Drawing.h"
#include "engine/EngineViews.h"
#include "engine/ui/FrmConnections.h"
#include "services/ConnStatus.h"
#include "services/StartupServices.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/ShellRegistry.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// cvp.ini in memory.
class MemoryIni final : public IniStore {
public:
    std::map<std::pair<std::string, std::string>, std::string> Values;
    std::string Read(const std::string& s, const std::string& k, const std::string& def) override {
        auto it = Values.find({s, k});
        return it == Values.end() ? def : it->second;
    }
    void Write(const std::string& s, const std::string& k, const std::string& v) override { Values[{s, k}] = v; }
};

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
    QTreeWidget* list = pane->tvConnections;
    EXPECT_EQ(list->headerItem()->text(0), "Server");
    EXPECT_EQ(list->headerItem()->text(1), "Task");
    EXPECT_EQ(list->headerItem()->text(2), "Status");
    EXPECT_EQ(pane->CycleMode(), 1);  // nothing stored

    // What the workers send (the direct bridge of the tests runs it at once).
    pane->SetCycleMode(2);
    TConnectionsHost host;
    host.ShowConnectionRow(1, "news.example.com (SSL)", "Get part 01 of 12: holiday.rar", 0);
    host.ShowConnectionRow(2, "news.example.com (SSL)", "Get new headers in alt.binaries.pictures", 0);
    host.ShowConnectionRow(3, "backup.example.net", "Get all newsgroups for backup", 0);
    host.UpdateConnStatus(1, 45, "Downloading...");
    host.UpdateConnStatus(2, 999, "Writing 1200 headers...");
    host.UpdateConnStatus(3, 999, "Idle");
    pane->Flush();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "news.example.com (SSL)");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "P45:TDownloading...");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "P999:TWriting 1200 headers...");
    EXPECT_EQ(list->topLevelItem(2)->text(1), "");  // "Idle" clears the task
    EXPECT_EQ(list->topLevelItem(2)->text(2), "P999:TIdle");

    // The pane's mode 1: the row of a job start goes first; 2: last; 0: stays.
    pane->SetCycleMode(1);
    host.ShowConnectionRow(3, "backup.example.net", "Get part 02 of 12: holiday.rar", 0);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Get part 02 of 12: holiday.rar");
    pane->SetCycleMode(2);
    host.ShowConnectionRow(3, "backup.example.net", "Get part 03 of 12: holiday.rar", 0);
    EXPECT_EQ(list->topLevelItem(2)->text(1), "Get part 03 of 12: holiday.rar");
    pane->SetCycleMode(0);
    host.ShowConnectionRow(1, "news.example.com (SSL)", "Get part 04 of 12: holiday.rar", 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Get part 04 of 12: holiday.rar");
    host.UpdateConnStatus(3, 100, "Transferring data...");
    host.UpdateConnStatus(1, 250, "Over the top");
    host.UpdateConnStatus(2, 0, "Connecting...");
    pane->Flush();

    test::TempDir dir;
    const QString shot = QString::fromStdString((dir.Path() / "connections.png").string());
    ASSERT_TRUE(pane->grab().save(shot));
    if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
        pane->grab().save(QString::fromLocal8Bit(shots) + "/connections.png");
    // The full bar of row 3 (status 100) is drawn in the first third of
    // its Status cell; the empty trough of row 2 is not filled.
    const QImage image = pane->grab().toImage();
    const QRect full = list->visualItemRect(list->topLevelItem(2));
    const QRect none = list->visualItemRect(list->topLevelItem(1));
    const int x = list->columnViewportPosition(2) + list->columnWidth(2) / 6;
    const QPoint offset = list->viewport()->mapTo(pane, QPoint(0, 0));
    EXPECT_NE(image.pixelColor(offset + QPoint(x, full.center().y())),
              image.pixelColor(offset + QPoint(x, none.center().y())));

    host.RemoveConnectionRow(1);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    // Gone with the pane: later rows go nowhere.
    widget.reset();
    host.ShowConnectionRow(4, "x", "y", 0);
}

// A Status cell with a bar: its trough and its bar are the 255-band
// gradients of the drawing helper (dark shadow to button shadow from the
// top; the caption colours from the left), band for band.
TEST(ConnectionsPane, TheTroughAndTheBarAreBandedGradients) {
    FrmConnections pane;
    pane.resize(760, 180);
    TConnectionsHost host;
    ConnectPane(&pane);
    host.ShowConnectionRow(7, "news.example.com", "Get part 01 of 12: holiday.rar", 0);
    host.UpdateConnStatus(7, 45, "Downloading...");
    pane.Flush();
    QTreeWidget* list = pane.tvConnections;
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QModelIndex cell = list->model()->index(0, 2);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = QRect(0, 0, 300, 22);
    option.widget = list;
    option.state = QStyle::State_Enabled;
    QImage drawn(300, 22, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter p(&drawn);
        list->itemDelegateForColumn(2) ? list->itemDelegateForColumn(2)->paint(&p, option, cell)
                                       : list->itemDelegate()->paint(&p, option, cell);
    }
    const ConnBarGeometry g = LayoutConnBar({0, 0, 300, 22}, 45);
    ASSERT_TRUE(g.HasFill);
    const auto rect = [](const ConnRect& r) { return QRect(QPoint(r.L, r.T), QPoint(r.R - 1, r.B - 1)); };
    QImage expected(300, 22, QImage::Format_RGB32);
    expected.fill(Qt::white);
    const QPalette& pal = option.palette;
    // The done part in the caption colours: the title bars' dark blue to the
    // light blue, whatever the palette's selection colour.
    const QColor start = ToQColor(CaptionColour(kSysActiveCaption));
    const QColor end = ToQColor(CaptionColour(kSysGradientActiveCaption));
    ASSERT_EQ(start, QColor(10, 36, 106));
    ASSERT_EQ(end, QColor(166, 202, 240));
    {
        QPainter p(&expected);
        GradientFillRect(p, rect(g.Trough), 255, FromQColor(pal.shadow().color()), FromQColor(pal.mid().color()), 0);
        GradientFillRect(p, rect(g.Fill), 255, FromQColor(start), FromQColor(end), 1);
    }
    // The edge lines are drawn over the bar's last columns: compare the rest.
    int compared = 0;
    for (int y = g.Trough.T; y < g.Trough.B; ++y)
        for (int x = g.Trough.L; x < g.Trough.R; ++x) {
            if (x >= g.EdgeX && x <= g.Fill.R)
                continue;
            ++compared;
            ASSERT_EQ(drawn.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
        }
    EXPECT_GT(compared, 100);
}

TEST(ConnectionsPane, WidthsAndCycleModeAreStored) {
    MemoryIni ini;
    ini.Values[{"Connections", "CycleMode"}] = "x";  // not a number: mode 1
    ini.Values[{"Connections", "Task"}] = "250";
    FrmConnections pane(&ini);
    EXPECT_EQ(pane.CycleMode(), 1);
    EXPECT_TRUE(pane.mnuConnectionsFromTop->isChecked());
    EXPECT_EQ(pane.tvConnections->columnWidth(1), 250);

    pane.tvConnections->header()->resizeSection(1, 10);  // snaps back to 30
    EXPECT_EQ(pane.tvConnections->columnWidth(1), 30);
    EXPECT_EQ(ini.Read("Connections", "Task", ""), "30");
    pane.tvConnections->header()->resizeSection(0, 140);
    EXPECT_EQ(ini.Read("Connections", "Server", ""), "140");

    pane.mnuConnectionsNoCycle->trigger();
    EXPECT_EQ(pane.CycleMode(), 0);
    EXPECT_EQ(ini.Read("Connections", "CycleMode", ""), "0");
    EXPECT_FALSE(pane.mnuConnectionsFromTop->isChecked());
    pane.mnuConnectionsFromBottom->trigger();
    EXPECT_EQ(ini.Read("Connections", "CycleMode", ""), "2");

    // Without the queue's commands the buttons stay disabled; with them they
    // run the queue's hold and release.
    EXPECT_FALSE(pane.mnuConnStartQueue->isEnabled());
    QStringList ran;
    pane.HasCommand = [](const QString&) { return true; };
    pane.RunCommand = [&ran](const QString& name) {
        ran << name;
        return true;
    };
    pane.UpdateButtons();
    ASSERT_TRUE(pane.mnuConnPauseQueue->isEnabled());
    pane.mnuConnPauseQueue->trigger();
    pane.mnuConnStartQueue->trigger();
    EXPECT_EQ(ran, (QStringList{"mnuConnPauseQueue", "mnuConnStartQueue"}));
}

// Workers post from their threads through the GUI bridge: every update
// lands, the last one of each connection wins, and the tree is refreshed
// far less often than updates arrive.
TEST(ConnectionsPane, UpdatesFromWorkerThreadsCoalesce) {
    SetUiBridge(std::make_shared<QtUiBridge>());
    {
        FrmConnections pane;
        ConnectPane(&pane);
        pane.SetCycleMode(2);
        TConnectionsHost host;
        constexpr int kWorkers = 8, kUpdates = 200;
        for (int w = 1; w <= kWorkers; ++w) host.ShowConnectionRow(w, "srv", "job", 2);
        // The pane's calls run at most ten times a second; how soon they
        // land depends on the machine, so the loops wait for what they expect.
        const auto turnUntil = [](const std::function<bool()>& done) {
            QElapsedTimer deadline;
            deadline.start();
            while (!done() && deadline.elapsed() < 20000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        };
        ASSERT_TRUE(turnUntil([&] { return pane.Rows().Rows().size() == std::size_t{kWorkers}; }))
            << pane.Rows().Rows().size();
        const int before = pane.Refreshes();
        const std::uint64_t postsBefore = ConnectionViewPosts();
        std::vector<std::thread> workers;
        for (int w = 1; w <= kWorkers; ++w)
            workers.emplace_back([&host, w] {
                for (int i = 0; i <= kUpdates; ++i) host.UpdateConnStatus(w, i / 2, "Downloading...");
            });
        for (auto& t : workers) t.join();
        // The GUI turned no loop meanwhile: the 1608 updates wait as one post.
        EXPECT_EQ(ConnectionViewPosts() - postsBefore, 1u);
        const auto allLast = [&] {
            for (const ConnRow& row : pane.Rows().Rows())
                if (row.Status != "P100:TDownloading...")
                    return false;
            return true;
        };
        EXPECT_TRUE(turnUntil(allLast));
        for (const ConnRow& row : pane.Rows().Rows()) EXPECT_EQ(row.Status, "P100:TDownloading...");
        EXPECT_LT(pane.Refreshes() - before, 20);
    }
    SetUiBridge(nullptr);
}

}  // namespace
}  // namespace cvp
