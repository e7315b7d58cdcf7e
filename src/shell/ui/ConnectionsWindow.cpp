/*
 * Moves the connections pane between the main window's splitter and a window of its own, and keeps
 * that window's place in the ini store. ConnectionsDetacher makes a new window for each detach and
 * takes the pane back out before deleting it. The window asks the detacher through a callback
 * whether it is undocked, so the point at which Detach and Attach flip that flag decides how
 * geometry events are reported. RegisterConnectionsWindowUi ties both to the main window, the
 * commands and the stored state.
 */
#include "shell/ui/ConnectionsWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "core/ui/ScreenPlace.h"
#include "core/ui/TdcSplitter.h"
#include "services/CommandNames.h"
#include "services/ConnStatus.h"
#include "services/StartupServices.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"
#include "shell/StartupLogic.h"
#include "shell/ui/FrmMain.h"

namespace cvp {

namespace {

// Gives `def` when there is no store, and when the stored text is no number or is too large for an
// int, since std::stoi throws on both. It reads leading digits only, so "12px" gives 12.
int ReadInt(IniStore* ini, const char* section, const char* key, int def) {
    if (!ini)
        return def;
    try {
        return std::stoi(ini->Read(section, key, std::to_string(def)));
    } catch (...) {
        return def;
    }
}

}  // namespace

FrmConnectionsWindow::FrmConnectionsWindow(IniStore* ini, std::function<bool()> undocked)
    : QWidget(nullptr, Qt::Window), ini_(ini), undocked_(std::move(undocked)) {
    setObjectName(QStringLiteral("FrmConnections"));
    setWindowTitle(tr("Corvane Pro - Connections"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    TimerRestore = new QTimer(this);
    TimerRestore->setSingleShot(true);
    TimerRestore->setInterval(200);
    // Restored turns true only after the restore has run, so resize and move events raised during
    // that call are still reported as coming before it.
    connect(TimerRestore, &QTimer::timeout, this, [this] {
        RestoreConnWindow();
        Restored = true;
    });
}

// showing_ covers only the base class call, so geometry events raised inside it are reported as
// part of the showing. Each showing clears Restored and starts the 200 ms again, even if the timer
// is already running.
void FrmConnectionsWindow::showEvent(QShowEvent* event) {
    showing_ = true;
    QWidget::showEvent(event);
    Restored = false;
    TimerRestore->start();
    showing_ = false;
}

void FrmConnectionsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void FrmConnectionsWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FormResize();
}

// Gathers the window's state and leaves the choice of what to store to DecideConnGeometrySave. It
// runs on every resize, move and state change other than minimising, and once more from Attach;
// without a store it does nothing.
void FrmConnectionsWindow::FormResize() {
    if (!ini_)
        return;
    ConnWindowState s;
    s.Showing = showing_;
    s.Restored = Restored;
    s.Undocked = undocked_ && undocked_();
    s.Maximized = isMaximized();
    s.Width = width();
    s.Height = height();
    QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect screenRect = scr ? scr->geometry() : QRect();
    s.ScreenWidth = screenRect.width();
    s.ScreenHeight = screenRect.height();
    const int monitor = scr ? static_cast<int>(QGuiApplication::screens().indexOf(scr)) : 0;
    switch (DecideConnGeometrySave(s)) {
        case ConnGeometrySave::Nothing: return;
        case ConnGeometrySave::Maximized:
            // The stored size and position are left alone here, so they keep the last normal
            // place, which RestoreConnWindow applies before it maximises again.
            ini_->Write("ConnPosition", "Maximized", "1");
            ini_->Write("ConnPosition", "Monitor", std::to_string(monitor));
            return;
        case ConnGeometrySave::Normal:
            ini_->Write("ConnSize", "Width", std::to_string(width()));
            ini_->Write("ConnSize", "Height", std::to_string(height()));
            ini_->Write("ConnPosition", "Top", std::to_string(y()));
            ini_->Write("ConnPosition", "Left", std::to_string(x()));
            ini_->Write("ConnPosition", "Maximized", "0");
            ini_->Write("ConnPosition", "Monitor", std::to_string(monitor));
            return;
    }
}

void FrmConnectionsWindow::RestoreConnWindow() {
    // Kept on a screen there is now, as the main window is: a monitor may
    // have gone since the place was stored.
    PlaceOnScreens(*this, QRect(ReadInt(ini_, "ConnPosition", "Left", 0), ReadInt(ini_, "ConnPosition", "Top", 0),
                                ReadInt(ini_, "ConnSize", "Width", 754), ReadInt(ini_, "ConnSize", "Height", 350)));
    // Maximising comes after the placing, so the window has its normal geometry to go back to when
    // the user un-maximises it.
    if (ini_ && ini_->Read("ConnPosition", "Maximized", "0") == "1")
        showMaximized();
}

void FrmConnectionsWindow::closeEvent(QCloseEvent* event) {
    // The pane's window closes only with the program.
    event->ignore();
    // The shutdown waits for the event loop, so it does not run inside this window's own close
    // event. With `this` as the context, the call is dropped if the window is deleted first.
    if (ShutDown)
        QTimer::singleShot(0, this, [this] { ShutDown(); });
}

void FrmConnectionsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // Maximising and returning to normal are stored here as well, since this event reports the new
    // state. Minimising is not stored.
    if (!(windowState() & Qt::WindowMinimized)) {
        FormResize();
        return;
    }
    if (MinToTray && MinToTray() && MinimizeProgram) {
        // The window drops its own minimised state before the whole program is minimised. That
        // raises another state change, which takes the FormResize branch above and so does not
        // come back here.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        MinimizeProgram();
    }
}

ConnectionsDetacher::ConnectionsDetacher(TdcSplitter* split, QWidget* outer, QWidget* title, IniStore* ini,
                                         QObject* parent)
    : QObject(parent), split_(split), outer_(outer), title_(title), ini_(ini) {}

ConnectionsDetacher::~ConnectionsDetacher() {
    // The pane goes back into the main window before the window goes.
    if (undocked_ && window_ && outer_ && split_)
        split_->addWidget(outer_.data());
    // The window deletes whatever is still its child, which is why the pane had to leave it first.
    // While docked the pointer is null and this does nothing.
    delete window_;
}

QString ConnectionsDetacher::Caption() const {
    return undocked_ ? tr("&Attach Connection Window") : tr("&Detach Connection Window");
}

void ConnectionsDetacher::Detach(bool show) {
    if (undocked_ || !outer_)
        return;
    // The splitter is minimised before the pane leaves it, so that it keeps
    // the docked pane's state: a layout saved while the pane is away stores
    // a pane hidden, not the upper part's whole height as its own. At the
    // start (the window shown later) the user minimised nothing: no sound.
    if (split_ && !split_->Minimized()) {
        // A blocker made with null blocks nothing, so the splitter's signals go out when the user
        // detaches and are held back only for the start-up's detach.
        const QSignalBlocker quiet(show ? nullptr : split_.data());
        split_->SetMinimized(true);
    }
    // The callback reads the flag anew at each save. The flag is still false while the window is
    // set up and filled, so events from that time are reported as docked.
    window_ = new FrmConnectionsWindow(ini_, [this] { return undocked_; });
    // SetUpWindow has to be assigned before the first Detach, as it is applied once to each new
    // window and an existing window is not updated.
    if (SetUpWindow)
        SetUpWindow(*window_);
    // Adding the pane to this layout makes it a child of the new window, which takes it out of the
    // splitter.
    window_->layout()->addWidget(outer_.data());
    if (title_)
        title_->hide();
    undocked_ = true;
    if (show)
        window_->show();
    if (ini_)
        ini_->Write("ConnPosition", "Undock", "1");
}

void ConnectionsDetacher::Attach() {
    if (!undocked_ || !split_ || !outer_)
        return;
    // The last geometry is stored while undocked_ is still true; after the flag is cleared the
    // window would report itself as docked.
    if (window_)
        window_->FormResize();
    undocked_ = false;
    // The pane is given back to the splitter before the window is deleted below, or it would be
    // deleted along with it.
    split_->addWidget(outer_.data());
    if (title_)
        title_->show();
    outer_->show();
    // The upper part gets three quarters of the height, the pane the rest.
    const int h = split_->height();
    // The division comes first: a height of 350 gives 87 * 3 = 261 for the upper part and 89 for
    // the pane, so the rounding remainder goes to the pane.
    const int top = h / 4 * 3;
    split_->SetRestorePos(top);
    if (split_->Minimized())
        split_->SetMinimized(false);
    split_->setSizes({top, h - top});
    delete window_;
    window_ = nullptr;
    if (ini_)
        ini_->Write("ConnPosition", "Undock", "0");
}

void RegisterConnectionsWindowUi(ShellRegistry& registry) {
    // Looks the detacher up by its object name at each use, because it is made only when the
    // startup hook runs. The result is null before that and when there is no main window.
    auto detacher = [] () -> ConnectionsDetacher* {
        FrmMain* main = FrmMain::Instance();
        return main ? main->findChild<ConnectionsDetacher*>(QStringLiteral("ConnectionsDetacher")) : nullptr;
    };
    registry.AddStartupHook([](ShellHost& host) {
        FrmMain& main = static_cast<FrmMain&>(host);
        QWidget* title = main.pnlConnectionOuter->findChild<QWidget*>(QStringLiteral("pnlConnectionsTitle"));
        // The main window is the parent and so owns the detacher; the callbacks below reach the
        // main window through a guarded pointer because they may be called after it has gone.
        auto* d = new ConnectionsDetacher(main.dcSplitQueue, main.pnlConnectionOuter, title, main.Ini(), &main);
        d->setObjectName(QStringLiteral("ConnectionsDetacher"));
        QPointer<FrmMain> m(&main);
        d->SetUpWindow = [m](FrmConnectionsWindow& w) {
            w.ShutDown = [m] {
                if (m)
                    m->AppShutDown();
            };
            w.MinToTray = [] {
                const auto s = CurrentSettings();
                return s && s->MinToTray;
            };
            w.MinimizeProgram = [m] {
                if (m)
                    m->showMinimized();
            };
        };
        // Sets the text on each copy of the menu item, in the main window and in the detached one,
        // so it has to run after every change between docked and detached.
        auto caption = [d, m] {
            if (!m)
                return;
            // The pane's own item goes with the pane into its window.
            const QString name = QString::fromLatin1(cmd::ConnectionsDetachAttach);
            QList<QAction*> items = m->findChildren<QAction*>(name);
            if (d->Window())
                items += d->Window()->findChildren<QAction*>(name);
            for (QAction* a : items)
                a->setText(d->Caption());
        };
        // This follows the assignment of SetUpWindow, so the window made at start-up gets its
        // shutdown and tray callbacks as well.
        if (main.Ini() && main.Ini()->Read("ConnPosition", "Undock", "0") == "1") {
            d->Detach(false);
            // Shown with the main window.
            QTimer::singleShot(0, d, [d, m] {
                if (m && d->Window())
                    d->Window()->show();
            });
        }
        caption();
        main.RegisterCommand(QString::fromLatin1(cmd::ConnectionsDetachAttach), [d, caption] {
            d->Toggle();
            caption();
        });
    });
    CommandPlugin show;
    show.Name = QString::fromLatin1(cmd::ShowConnections);
    show.Handler = [detacher] {
        FrmMain* main = FrmMain::Instance();
        ConnectionsDetacher* d = detacher();
        if (!main)
            return;
        // A detached pane is brought to the front. While it is docked the same command works as a
        // switch that minimises the splitter or opens it again.
        if (d && d->Undocked() && d->Window()) {
            d->Window()->show();
            d->Window()->raise();
            return;
        }
        main->dcSplitQueue->SetMinimized(!main->dcSplitQueue->Minimized());
    };
    registry.AddCommand(show);
}

}  // namespace cvp
