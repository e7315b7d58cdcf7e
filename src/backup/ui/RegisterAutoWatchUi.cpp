/*
 * Polls the watch folders from a timer that a start-up hook creates, so nothing runs before the
 * main window exists. The hook ties the watcher's logging to the window, hands the watcher to the
 * timer's slot and starts the timer. A tick that imported something ends by reloading the
 * workgroups.
 */
#include "backup/ui/RegisterAutoWatchUi.h"

#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "backup/ConfigTransfer.h"
#include "backup/NzbWatcher.h"
#include "core/base/GuiCommand.h"
#include "core/db/DataModule.h"
#include "queue/NzbImport.h"
#include "services/ServerViews.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {

void RegisterAutoWatchUi(ShellRegistry& registry) {
    registry.AddStartupHook([](ShellHost& main) {
        Connection* gui = GuiConnection();
        // Without a connection at start-up no timer is made, and a later connection does not start
        // one.
        if (!gui)
            return;
        QPointer<ShellHost> m(&main);
        NzbWatcherHooks hooks;
        hooks.CreatePPSet = NzbWindowHooks().CreatePPSet;
        hooks.LogEvent = [m](const std::string& event, const std::string& detail) {
            if (m)
                m->LogEvent(event, detail);
        };
        hooks.LogError = [m](const std::string& source, const std::string& description, const std::string& text) {
            if (m)
                m->LogError("AutoWatch", source, description, text);
        };
        // The slot below shares ownership, so the watcher lives as long as the timer's connection
        // does.
        auto watcher = std::make_shared<NzbWatcher>(*gui, AutoWatchIniPath(main.DataFolder()), std::move(hooks));
        int interval = 10000;
        // Text that atoi reads as zero or less keeps the 10000 ms; "250" gives four looks a
        // second.
        if (const char* v = std::getenv("CVP_AUTOWATCH_POLL_MS"); v && std::atoi(v) > 0)
            interval = std::atoi(v);
        auto* timer = new QTimer(&main);
        timer->setInterval(interval);
        QObject::connect(timer, &QTimer::timeout, &main, [m, watcher] {
            // Not while start-up, shutdown or an export or import runs.
            if (!m || !m->StartupComplete() || ConfigTransferRunning())
                return;
            // Stays 0 when Poll throws, so a failed look reloads nothing.
            int imported = 0;
            RunGuiCommand(
                "Auto-Watch", [&] { imported = watcher->Poll(); }, {},
                LogReport("AutoWatch", "The watch folders could not be read", LogThrough(m)));
            // The navigator shows Imported Messages, as after the other imports.
            if (imported > 0)
                LoadWorkgroupsHook();
        });
        timer->start();
    });
}

}  // namespace cvp
