#include "queue/ui/RegisterNzbImportUi.h"

#include <QAction>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "attachments/QueueFolders.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "queue/ui/FrmImportNzb.h"
#include "queue/ui/FrmQueue.h"
#include "services/CommandNames.h"
#include "services/DatabaseTrouble.h"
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

// Whether an NZB may be taken up now: no long work runs under a progress
// window (it processes events, and its transaction holds the GUI
// connection: an import inside it would fail), and nobody has to unlock
// the program first. A window waits for the end of start-up too.
bool FreeForNzb(ShellHost& main, bool window) {
    if ((window && !main.StartupComplete()) || ProgressWindowOpen() || main.LockedInTray())
        return false;
    const Connection* gui = ProgramDialogContext().Gui;
    return !(gui && gui->InTransaction());
}

constexpr const char* kLostOnExit = "The NZB file handed over was not imported: the program is ending";
// A user's start ended (a signal, the session's end) before its NZB's import
// window opened or while it asked.
constexpr const char* kLostUnanswered =
    "The NZB file was not imported: the run was ended before its import window was answered";

// An NZB the run was given and did not import. One handed over fails the
// run (the later start was told that this one took it); the command line's
// own fails the start. A run with a user counts its failures in its status
// only here: nobody may be there to see the Error Log.
void FailGivenNzb(ShellHost& main, bool handedOver) {
    if (!handedOver)
        main.SetExitCode(1);
    else if (main.AutoQuitWhenIdle())
        ++Control().RunFailures;
    else if (main.ExitCode() == 0)
        main.SetExitCode(kExitRunFailures);
}

// An NZB the run was given (named on its command line, or handed over by a
// later start) while its unattended import waits for the database, or, in a
// run with a user, until its import window has been answered.
struct GivenNzb {
    std::string Path;
    bool HandedOver = false;
};
using GivenNzbs = std::vector<std::shared_ptr<const GivenNzb>>;

const char* LostMessage(const GivenNzb& nzb) { return nzb.HandedOver ? kLostOnExit : kLostUnanswered; }

// Runs `take` with the NZB that `path` gives once the program is free for
// it (for a window when `window`). One the run was given (`lost` given)
// waits in `handedOver` meanwhile: the shutdown names every file still there
// and fails the run with it, also when the program ends before the next
// look. `given` tells whether a later start handed it over.
void WhenFree(QPointer<ShellHost> main, std::function<std::string()> path,
              std::function<void(ShellHost&, const std::string&)> take, bool window, const char* lost,
              const std::shared_ptr<GivenNzbs>& handedOver = {}, bool given = true) {
    std::shared_ptr<const GivenNzb> pending;
    if (const std::string p = path(); lost && handedOver && !p.empty()) {
        pending = std::make_shared<const GivenNzb>(GivenNzb{p, given});
        handedOver->push_back(pending);
    }
    auto* timer = new QTimer(main.data());
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [main, timer, path, take, window, lost, handedOver, pending] {
        if (!main) {
            timer->deleteLater();
            return;
        }
        const bool ending = Control().ShuttingDown || main->EndPending();
        if (!ending && !FreeForNzb(*main, window))
            return;
        timer->stop();
        timer->deleteLater();
        if (pending) {
            // The shutdown has named it already.
            if (std::find(handedOver->begin(), handedOver->end(), pending) == handedOver->end())
                return;
            std::erase(*handedOver, pending);
        }
        const std::string p = path();
        if (p.empty())
            return;
        if (!ending) {
            take(*main, p);
        } else if (lost) {
            main->LogError("Queue", "Import NZB", lost, p);
            FailGivenNzb(*main, !pending || pending->HandedOver);
        }
    });
    timer->start();
}

// The import window with an NZB the run was given. It stays in `given` while
// the window asks: a run ended meanwhile drops the window, and the file is
// named (by the shutdown, or here once the window has gone) as not imported.
// A user's Cancel is his choice, not a failure.
void OpenGivenImportWindow(ShellHost& main, const std::shared_ptr<GivenNzbs>& given, const std::string& path,
                           bool handedOver) {
    auto nzb = std::make_shared<const GivenNzb>(GivenNzb{path, handedOver});
    given->push_back(nzb);
    QPointer<ShellHost> m(&main);
    FrmImportNzb dialog(ProgramDialogContext(), &main);
    dialog.AddFiles({Q(path)});
    dialog.exec();
    // The shutdown has named it already.
    if (std::find(given->begin(), given->end(), nzb) == given->end())
        return;
    std::erase(*given, nzb);
    if (!m || !m->EndPending())
        return;
    // An import that ran (or failed, and said so) is no lost file.
    const bool reported =
        !dialog.Errors.empty() || std::any_of(dialog.Reports.begin(), dialog.Reports.end(),
                                              [&](const NzbImportReport& r) { return r.Path == path; });
    if (reported)
        return;
    m->LogError("Queue", "Import NZB", LostMessage(*nzb), path);
    FailGivenNzb(*m, handedOver);
}

// The unattended import of an NZB the run was given. A database out of
// reach (a lost session, another program's lock) is waited for and the
// import tried again, as the command line's other requests are: the wait
// for idle counts it meanwhile, and a run that ends first says so (in
// `waiting`, which the shutdown reads). A file that cannot be imported
// fails the run.
void ImportGivenNzb(QPointer<ShellHost> main, std::shared_ptr<GivenNzbs> waiting, std::string path, bool handedOver) {
    auto nzb = std::make_shared<const GivenNzb>(GivenNzb{std::move(path), handedOver});
    auto settle = [waiting, nzb] { std::erase(*waiting, nzb); };
    // Until its request has run: a session that cannot even be opened again
    // keeps the request from running at all.
    waiting->push_back(nzb);
    CommandLineRequest(
        "Import NZB",
        [main, nzb, waiting, settle](Connection&) {
            settle();
            if (!main)
                return;
            std::exception_ptr outOfReach;
            if (ImportStartupNzbUnattended(*main, nzb->Path, &outOfReach)) {
                Control().QueueEvent.Set();
                return;
            }
            if (!outOfReach) {
                FailGivenNzb(*main, nzb->HandedOver);
                return;
            }
            waiting->push_back(nzb);
            std::rethrow_exception(outOfReach);
        },
        true,
        [main, nzb, settle] {
            settle();
            if (main)
                FailGivenNzb(*main, nzb->HandedOver);
        });
}

// An NZB handed over by a later start while this one runs: the import
// window with the file, or, unattended, an import with the window's
// remembered choices that the queue thread takes up at once.
void TakeHandedOverNzb(QPointer<ShellHost> main, const std::shared_ptr<GivenNzbs>& waiting,
                       const std::shared_ptr<GivenNzbs>& handedWaiting, const std::string& path) {
    if (!main)
        return;
    if (!main->AutoQuitWhenIdle()) {
        WhenFree(
            main, [path] { return path; },
            [handedWaiting](ShellHost& m, const std::string& p) { OpenGivenImportWindow(m, handedWaiting, p, true); },
            true, kLostOnExit, handedWaiting);
        return;
    }
    if (Control().ShuttingDown) {
        main->LogError("Queue", "Import NZB", kLostOnExit, path);
        FailGivenNzb(*main, true);
        return;
    }
    auto import = [waiting](ShellHost& m, const std::string& p) { ImportGivenNzb(&m, waiting, p, true); };
    if (FreeForNzb(*main, false))
        import(*main, path);
    else
        WhenFree(
            main, [path] { return path; }, import, false, kLostOnExit, handedWaiting);
}

}  // namespace

bool ImportStartupNzbUnattended(ShellHost& main, const std::string& path, std::exception_ptr* outOfReach) {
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
                   try {
                       const NzbImportReport r = ImportNzbFile(*c.Gui, path, o);
                       main.LogEvent("NZB file imported", r.Summary());
                   } catch (const DatabaseError&) {
                       // Nothing of it stays (one transaction): the caller waits
                       // for the database and tries again.
                       if (!outOfReach || TroubleOf(*c.Gui) == DbTrouble::None)
                           throw;
                       *outOfReach = std::current_exception();
                   }
               },
               {}, LogReport("Queue", "Unable to import the NZB file", LogThrough(&main))) &&
           !(outOfReach && *outOfReach);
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

    // The NZB files the run was given whose import waits for the database,
    // and those handed over that wait for the program to be free for them.
    auto waiting = std::make_shared<GivenNzbs>();
    auto handedWaiting = std::make_shared<GivenNzbs>();
    // Whether the start got as far as taking up its NZB files.
    auto taken = std::make_shared<bool>(false);
    // A run ended meanwhile (the maintenance thread gave up, a signal) did
    // not import them.
    registry.AddShutdownHook([waiting, handedWaiting, taken](ShellHost& main) {
        // The start was ended before it came to the command line's NZB (a
        // signal while it set itself up): the run did not do what it was
        // given.
        if (!*taken && !main.StartupNzbPath().empty()) {
            main.LogError("Queue", "Import NZB",
                          main.AutoQuitWhenIdle() ? "The NZB file was not imported: the run was ended during its start"
                                                  : kLostUnanswered,
                          main.StartupNzbPath());
            FailGivenNzb(main, false);
        }
        for (const auto& nzb : std::exchange(*waiting, {})) {
            main.LogError("Queue", "Import NZB", "The NZB file was not imported: the database did not come back",
                          nzb->Path);
            FailGivenNzb(main, nzb->HandedOver);
        }
        // The later start was told this one took them: handed over while
        // the program was busy (its start, long work) or before the import
        // listened, and the run ended first (a signal during the start).
        // In a run with a user, also the command line's NZB and those whose
        // import window was dropped unanswered.
        GivenNzbs lost = std::exchange(*handedWaiting, {});
        for (std::string& path : main.TakeEarlyHandOvers())
            lost.push_back(std::make_shared<const GivenNzb>(GivenNzb{std::move(path), true}));
        for (const auto& nzb : lost) {
            // The command line's file was found missing at the start (and
            // said so): there was nothing to import.
            if (!nzb->HandedOver && main.StartupNzbPath().empty())
                continue;
            main.LogError("Queue", "Import NZB", LostMessage(*nzb), nzb->Path);
            FailGivenNzb(main, nzb->HandedOver);
        }
    });
    registry.AddStartupHook([waiting, handedWaiting, taken](ShellHost& main) {
        *taken = true;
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
                         [handedTo, waiting, handedWaiting](const QString& path) {
                             TakeHandedOverNzb(handedTo, waiting, handedWaiting, path.toStdString());
                         });
        // And those handed over before.
        for (const std::string& path : main.TakeEarlyHandOvers())
            TakeHandedOverNzb(handedTo, waiting, handedWaiting, path);
        if (main.StartupNzbPath().empty() && main.AutoQuitWhenIdle())
            return;
        if (main.AutoQuitWhenIdle()) {
            // Before the threads start, so that the queue thread's first
            // pass finds the requests; a database out of reach (locked by
            // another program, its server gone) is waited for as for the
            // other requests of the command line. A file that is no NZB, or
            // a database that did not come back, fails the run.
            ImportGivenNzb(&main, waiting, main.StartupNzbPath(), false);
            return;
        }
        // The start-up NZB.
        WhenFree(
            QPointer<ShellHost>(&main),
            [m = QPointer<ShellHost>(&main)] { return m ? m->StartupNzbPath() : std::string(); },
            [handedWaiting](ShellHost& m, const std::string& p) { OpenGivenImportWindow(m, handedWaiting, p, false); },
            true, kLostUnanswered, handedWaiting, false);
    });
}

}  // namespace cvp
