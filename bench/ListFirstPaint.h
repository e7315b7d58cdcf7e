#pragma once
// Opening a workgroup's message list in the real window, offscreen: the
// loader thread, threading and sorting, to the first painted viewport, with
// the process's CPU time and peak resident memory.
#include <sys/resource.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchDb.h"
#include "core/base/UiBridge.h"
#include "core/db/SqliteConnection.h"
#include "engine/StatusFlags.h"
#include "messages/MessageListController.h"
#include "messages/ui/FrmMessages.h"
#include "services/ui/QtUiBridge.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"

namespace cvp::bench {

inline double PeakRssMB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The offscreen application with the default settings (no sort or
// new-header questions), made once per process.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        SetUiBridge(std::make_shared<QtUiBridge>());
        auto s = std::make_shared<Settings>(DefaultSettings());
        s->SortPrompt = false;
        s->NewHeadersPrompt = false;
        PublishSettings(s);
        return a;
    }();
    return *app;
}

// The navigator with one workgroup node selected.
class OneWorkgroup : public WorkgroupNavigator {
public:
    explicit OneWorkgroup(int workgroupID) : id_(workgroupID) {}
    std::optional<NavigatorNode> SelectedNode() override {
        NavigatorNode n;
        n.NodeTag = id_;
        n.Text = "Bench";
        return n;
    }

private:
    int id_;
};

struct FirstPaint {
    double Ms = 0, CpuMs = 0, BytesPerRow = 0;
    std::size_t Rows = 0;
};

// Opens the workgroup of the database file in a new list window and paints
// its first viewport.
inline FirstPaint LoadToFirstPaint(const std::filesystem::path& database, int workgroupID) {
    App();
    SqliteConnection gui("gui", database);
    SqliteConnection loader("listload", database);
    gui.Connect();
    loader.Connect();
    OneWorkgroup nav(workgroupID);
    MessagesNeighbours n;
    n.Gui = [&]() -> Connection& { return gui; };
    n.ListLoad = [&]() -> Connection& { return loader; };
    n.Navigator = &nav;
    auto window = std::make_unique<FrmMessages>(n);
    window->resize(1280, 800);
    window->show();
    QApplication::processEvents();
    QImage image(window->tvMessages->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    FirstPaint out;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuMs();
    window->List().LoadMessages();
    // The loader thread runs; its result arrives through the event loop.
    window->List().WaitForLoad();
    while (window->List().LoadRunning())
        QApplication::processEvents();
    QPainter p(&image);
    window->tvMessages->viewport()->render(&p);
    p.end();
    out.Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    out.CpuMs = ProcessCpuMs() - cpuStart;
    out.Rows = window->List().Rows().size();
    out.BytesPerRow = out.Rows ? static_cast<double>(window->List().Rows().MemoryBytes()) / out.Rows : 0;
    return out;
}

// A body search's rows reaching the shown window a page at a time, each
// page followed by a turn of the event loop (where the window takes a
// click); `afterPage` runs after each. Rows [0, refs.size()) of the
// Message-IDs and subjects given, a third of them unread. Returns the
// longest turn a page cost, in milliseconds.
inline double ListFoundRowsInPages(MessageListController& list, const std::vector<std::string>& refs,
                                   const std::vector<std::string>& subjects, std::size_t pageRows,
                                   const std::function<void(std::size_t at)>& afterPage = {}) {
    double longest = 0;
    std::vector<MessageList::RowData> page;
    for (std::size_t at = 0; at < refs.size(); at += pageRows) {
        page.clear();
        for (std::size_t i = at; i < std::min(refs.size(), at + pageRows); ++i) {
            MessageList::RowData d;
            d.MessageRef = refs[i];
            d.Subject = subjects[i];
            d.Sender = "Poster <poster@example.invalid>";
            ParseFlags(i % 3 ? "11110000U" : "11100000U", d.Flags);
            d.Tag = 2;
            d.Bold = i % 3 == 0;
            page.push_back(d);
        }
        const auto start = std::chrono::steady_clock::now();
        list.AppendTopLevelRows(page);
        QApplication::processEvents();
        longest = std::max(longest,
                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (afterPage)
            afterPage(at);
    }
    return longest;
}

}  // namespace cvp::bench
