// What the road's long runs show in the status bar must not cost the run its
// speed: the header parser reports every few records from its own thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/base/UiBridge.h"
#include "engine/ui/HeaderParserUi.h"
#include "services/ui/QtUiBridge.h"

namespace cvp {
namespace {

// The Qt bridge, counting what is posted to the GUI.
class CountingBridge final : public UiBridge {
public:
    void Post(std::function<void()> fn) override {
        ++posts;
        qt.Post(std::move(fn));
    }
    bool Call(std::function<void()> fn) override { return qt.Call(std::move(fn)); }
    QtUiBridge qt;
    std::atomic<int> posts{0};
};

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

void ProcessEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(ParserPanelTest, ShowsTheLatestReportWithoutFloodingTheGui) {
    auto bridge = std::make_shared<CountingBridge>();
    SetUiBridge(bridge);
    {
        QWidget host;
        QLabel* panel = NewHeaderParserPanel(&host);
        panel->resize(400, 24);
        host.resize(400, 24);
        host.show();
        ProcessEventsFor(100);
        const auto report = HeaderParserPanelReporter();

        // A burst while the GUI is busy elsewhere: one event waits for it,
        // and it shows the last report.
        std::thread parser([&] {
            for (int i = 1; i <= 20000; ++i)
                report(1, "(1/1) a.b.t: Storing " + std::to_string(i) + "/20000 headers");
        });
        parser.join();
        EXPECT_EQ(bridge->posts.load(), 1);
        ProcessEventsFor(50);
        EXPECT_EQ(panel->text().toStdString(), "(1/1) a.b.t: Storing 20000/20000 headers");

        // Once shown, the next report goes out again; a change of kind too.
        report(2, "(1/1) a.b.t: Multi-part combining 50%");
        ProcessEventsFor(50);
        EXPECT_EQ(bridge->posts.load(), 2);
        EXPECT_EQ(panel->text().toStdString(), "(1/1) a.b.t: Multi-part combining 50%");
        report(0, "");
        ProcessEventsFor(50);
        EXPECT_TRUE(panel->text().isEmpty());

        // Left alone, the panel does not paint itself over and over (with
        // its picture and without).
        for (int kind : {1, 0}) {
            report(kind, "Storing");
            ProcessEventsFor(100);
            PaintCounter counter;
            panel->installEventFilter(&counter);
            ProcessEventsFor(300);
            panel->removeEventFilter(&counter);
            EXPECT_LE(counter.paints, 2) << "kind " << kind;
        }
    }
    SetUiBridge(nullptr);
}

}  // namespace
}  // namespace cvp
