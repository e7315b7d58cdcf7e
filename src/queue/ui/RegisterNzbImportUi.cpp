#include "queue/ui/RegisterNzbImportUi.h"

#include <QAction>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <functional>

#include "attachments/QueueFolders.h"
#include "core/base/GuiCommand.h"
#include "core/base/ThreadControl.h"
#include "queue/ui/FrmImportNzb.h"
#include "queue/ui/FrmQueue.h"
#include "services/CommandNames.h"
#include "services/NodeData.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {

using namespace queue_ui;

namespace {

constexpr const char* kCommand = cmd::ImportNzb;

// The workgroup view shows Imported Messages (a command it registers).
void ShowImportedMessages() {
    if (ShellHost* main = ShellHost::Instance())
        main->RunCommand(QString::fromLatin1(cmd::ShowImportedMessages));
}

void OpenImportWindow(QWidget* parent, const QStringList& paths) {
    FrmImportNzb dialog(ProgramDialogContext(), parent);
    if (!paths.isEmpty())
        dialog.AddFiles(paths);
    dialog.exec();
}

// Opens the window with an NZB once start-up has ended (at once when it has).
void OpenWhenStarted(QPointer<ShellHost> main, std::function<std::string()> path) {
    auto* timer = new QTimer(main.data());
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [main, timer, path] {
        if (!main) {
            timer->deleteLater();
            return;
        }
        if (!main->StartupComplete())
            return;
        timer->stop();
        timer->deleteLater();
        // Not once the program is ending.
        if (Control().ShuttingDown)
            return;
        if (const std::string p = path(); !p.empty())
            OpenImportWindow(main, {Q(p)});
    });
    timer->start();
}

// An NZB handed over by a later start while this one runs: the import
// window with the file, or, unattended, an import with the window's
// remembered choices that the queue thread takes up at once.
void TakeHandedOverNzb(QPointer<ShellHost> main, const std::string& path) {
    if (!main)
        return;
    if (!main->AutoQuitWhenIdle()) {
        OpenWhenStarted(main, [path] { return path; });
        return;
    }
    if (Control().ShuttingDown) {
        main->LogError("Queue", "Import NZB", "The NZB file handed over was not imported: the program is ending", path);
        return;
    }
    if (ImportStartupNzbUnattended(*main, path))
        Control().QueueEvent.Set();
}

}  // namespace

bool ImportStartupNzbUnattended(ShellHost& main, const std::string& path) {
    const QueueDialogContext c = ProgramDialogContext();
    if (!c.Gui) {
        main.LogError("Queue", "Import NZB", "Unable to import the NZB file", path + ": no database connection");
        return false;
    }
    const NzbImportDefaults d = c.Ini ? NzbImportDefaults::Load(*c.Ini) : NzbImportDefaults{};
    NzbImportOptions o;
    o.Queue = d.Queue;
    o.Priority = d.Priority;
    o.OnHold = d.OnHold;
    o.SaveDir = d.SaveDir;
    return RunGuiCommand(
        "Import NZB",
        [&] {
            // The remembered profile, as the window would offer it: only while
            // it still exists, and only for queued files.
            if (o.Queue && d.PPProfile > 0) {
                const auto profiles = LoadPPProfiles(*c.Gui);
                if (std::any_of(profiles.begin(), profiles.end(),
                                [&](const PPProfileName& p) { return p.ID == d.PPProfile; }))
                    o.PPSetID = static_cast<int>(NzbImportPPSet(*c.Gui, d.PPProfile));
            }
            const NzbImportReport r = ImportNzbFile(*c.Gui, path, o);
            main.LogEvent("NZB file imported", r.Summary());
        },
        {}, LogReport("Queue", "Unable to import the NZB file", LogThrough(&main)));
}

void RegisterNzbImportUi(ShellRegistry& registry) {
    NzbWindowHooks().ShowImportedMessages = ShowImportedMessages;

    CommandPlugin c;
    c.Name = QString::fromLatin1(kCommand);
    c.Handler = [] { OpenImportWindow(ShellHost::Instance(), {}); };
    c.Menu = QStringLiteral("&File");
    c.Caption = QStringLiteral("&Import Message-ID (NZB) File");
    c.Hint = QStringLiteral("Import the messages an NZB file lists and queue them for download");
    registry.AddCommand(std::move(c));

    registry.AddStartupHook([](ShellHost& main) {
        // The queue toolbar's button.
        if (FrmQueue* q = FrmQueue::Instance(); q && q->TBXToolbarQueue) {
            QAction* a = q->TBXToolbarQueue->addAction(q->style()->standardIcon(QStyle::SP_DialogOpenButton),
                                                       QStringLiteral("Import NZB"));
            a->setObjectName(QStringLiteral("tbImportNZB"));
            a->setToolTip(QStringLiteral("Import Message-ID (NZB) File"));
            QPointer<ShellHost> m(&main);
            QObject::connect(a, &QAction::triggered, a, [m] {
                if (m)
                    m->RunCommand(QString::fromLatin1(kCommand));
            });
        }
        // An NZB handed over from now on.
        QPointer<ShellHost> handedTo(&main);
        QObject::connect(&main, &ShellHost::NzbFileHandedOver, &main,
                         [handedTo](const QString& path) { TakeHandedOverNzb(handedTo, path.toStdString()); });
        if (main.StartupNzbPath().empty() && main.AutoQuitWhenIdle())
            return;
        if (main.AutoQuitWhenIdle()) {
            // Before the threads start, so that the queue thread's first
            // pass finds the requests. A file that is no NZB fails the run.
            if (!ImportStartupNzbUnattended(main, main.StartupNzbPath()))
                main.SetExitCode(1);
            return;
        }
        // The start-up NZB, or one handed over while starting.
        OpenWhenStarted(QPointer<ShellHost>(&main),
                        [m = QPointer<ShellHost>(&main)] { return m ? m->StartupNzbPath() : std::string(); });
    });
}

}  // namespace cvp
