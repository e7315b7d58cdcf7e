#include "queue/ui/RegisterNzbImportUi.h"

#include <QAction>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include "queue/ui/FrmImportNzb.h"
#include "queue/ui/FrmQueue.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "services/NodeData.h"

namespace cvp {

using namespace queue_ui;

namespace {

constexpr const char* kCommand = "mnuImportNZB";

// The workgroup view shows Imported Messages (a command it registers).
void ShowImportedMessages() {
    if (ShellHost* main = ShellHost::Instance())
        main->RunCommand(QString::fromLatin1(kShowImportedMessagesCommand));
}

void OpenImportWindow(QWidget* parent, const QStringList& paths) {
    FrmImportNzb dialog(ProgramDialogContext(), parent);
    if (!paths.isEmpty())
        dialog.AddFiles(paths);
    dialog.exec();
}

// Opens the window with the start-up NZB once start-up has ended.
void OpenWhenStarted(QPointer<ShellHost> main) {
    auto* timer = new QTimer(main.data());
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [main, timer] {
        if (!main) {
            timer->deleteLater();
            return;
        }
        if (!main->StartupComplete())
            return;
        timer->stop();
        timer->deleteLater();
        const std::string path = main->StartupNzbPath();
        if (!path.empty())
            OpenImportWindow(main, {Q(path)});
    });
    timer->start();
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
    try {
        const NzbImportReport r = ImportNzbFile(*c.Gui, path, o);
        main.LogEvent("NZB file imported", r.Summary());
        return true;
    } catch (const std::exception& e) {
        main.LogError("Queue", "Import NZB", "Unable to import the NZB file", e.what());
        return false;
    }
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
        OpenWhenStarted(QPointer<ShellHost>(&main));
    });
}

}  // namespace cvp
