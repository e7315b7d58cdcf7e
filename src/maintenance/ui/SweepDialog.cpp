/*
 * Runs the database sweep behind a modal window with a task bar and an overall bar. Run takes the
 * pause and closes the clean-up gate where the engine needs it, then starts a worker thread; the
 * worker never touches a widget but queues each progress step, and at last its result, to the GUI
 * thread. Finished joins the worker, gives back what was taken and either closes the window as
 * accepted or leaves it open with only Close. While the sweep runs, the window refuses to close.
 */
#include "maintenance/ui/SweepDialog.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "core/base/PauseWait.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/DataModule.h"
#include "maintenance/ui/FrmSweepDatabase.h"
#include "services/ShellServices.h"
#include "settings/Settings.h"

namespace cvp {

// Points at the dialog only while RunSweepDatabase is in exec(); null otherwise.
TFrmSweepDatabase* FrmSweepDatabase = nullptr;

namespace {

// The sweep of the database in use: the maintenance connection of its
// engine, the body settings of the moment.
std::vector<std::string> SweepInUse(const SweepProgress& progress) {
    DataModule* dm = ActiveDataModule();
    if (!dm)
        throw std::runtime_error("No database is open.");
    const Role role = dm->EngineKind() == Engine::MySQL ? Role::Maint : Role::Optimize;
    if (!dm->HasRole(role))
        throw std::runtime_error("The maintenance connection is not available.");
    Connection& conn = dm->Conn(role);
    SweepOptions o;
    if (const auto s = CurrentSettings()) {
        o.BodiesAsFiles = s->BodiesAsFiles;
        o.BodiesPath = s->BodiesPath;
    }
    TSweep sweep(conn, o, progress);
    try {
        sweep.Run();
    } catch (...) {
        // The connection is closed on both ways out, whether the sweep ended or threw.
        conn.Disconnect();
        throw;
    }
    conn.Disconnect();
    return sweep.Notes();
}

}  // namespace

// An empty work means the sweep of the database in use; a caller may pass another function with
// the same progress callbacks.
TFrmSweepDatabase::TFrmSweepDatabase(QWidget* owner, Engine engine, Work work)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint),
      engine_(engine),
      work_(work ? std::move(work) : Work(SweepInUse)) {
    setObjectName("FrmSweepDatabase");
    setWindowTitle("Sweep Database");
    auto* layout = new QVBoxLayout(this);

    auto* task = new QGroupBox(" Task ", this);
    auto* taskLayout = new QVBoxLayout(task);
    stTask = new QLabel("Idle", task);
    stTask->setObjectName("stTask");
    stTask->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Task texts are shown literally, so a name with angle brackets in it is not read as markup.
    stTask->setTextFormat(Qt::PlainText);
    stTask->setMinimumWidth(360);
    pbTask = new QProgressBar(task);
    pbTask->setObjectName("pbTask");
    pbTask->setRange(0, 100);
    pbTask->setValue(0);
    taskLayout->addWidget(stTask);
    taskLayout->addWidget(pbTask);
    layout->addWidget(task);

    auto* overall = new QGroupBox(" Overall Progress ", this);
    auto* overallLayout = new QVBoxLayout(overall);
    pbSweep = new QProgressBar(overall);
    pbSweep->setObjectName("pbSweep");
    pbSweep->setRange(0, 100);
    pbSweep->setValue(0);
    overallLayout->addWidget(pbSweep);
    layout->addWidget(overall);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnRun = new QPushButton("&Run", this);
    btnRun->setObjectName("btnRun");
    btnRun->setDefault(true);
    btnSkip = new QPushButton("&Skip", this);
    btnSkip->setObjectName("btnSkip");
    btnClose = new QPushButton("&Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->hide();
    bottom->addWidget(btnRun);
    bottom->addWidget(btnSkip);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);

    connect(btnRun, &QPushButton::clicked, this, [this] { btnRunClick(); });
    connect(btnSkip, &QPushButton::clicked, this, [this] { btnSkipClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    // Restoring the minimized main window shows the dialog again.
    ownerWindow_ = owner ? owner->window() : nullptr;
    if (ownerWindow_)
        ownerWindow_->installEventFilter(this);
}

// The join comes before GiveBack: the other threads must not resume while the sweep still runs. It
// also means the dialog outlives each call the worker makes through it.
TFrmSweepDatabase::~TFrmSweepDatabase() {
    if (ownerWindow_)
        ownerWindow_->removeEventFilter(this);
    if (worker_.joinable())
        worker_.join();
    GiveBack();
}

void TFrmSweepDatabase::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, such as a restore, and are no new
    // opening of the form.
    if (!e->spontaneous())
        FormShow();
}

void TFrmSweepDatabase::FormShow() {
    if (engine_ == Engine::MSSQL)
        btnSkip->setText("&Cancel");
}

void TFrmSweepDatabase::btnSkipClick() {
    if (!running_)
        done(QDialog::Rejected);
}

void TFrmSweepDatabase::btnRunClick() {
    // After a failure the same window cannot start a second sweep; it has to be opened again.
    if (running_ || failed_)
        return;
    // SQL Server: the sweep pauses the threads itself; the other engines'
    // callers have paused them already.
    if (engine_ == Engine::MSSQL) {
        ThreadControl& control = Control();
        // A pause that somebody else holds is used but not owned: pausedHere_ stays false, so
        // GiveBack leaves it in place. If the user cancels the pause window, nothing has been
        // changed yet and Run can be pressed again.
        if (!control.PauseAllThreads.load()) {
            if (!PauseForMaintenance(control))
                return;
            pausedHere_ = true;
        }
        CleanupAllowWork(false);
        gateTaken_ = true;
    }
    btnRun->setEnabled(false);
    btnSkip->setEnabled(false);
    running_ = true;

    // Queued calls run on the GUI thread in the order they were posted. One that is still waiting
    // when the dialog goes finds self null and does nothing.
    QPointer<TFrmSweepDatabase> self(this);
    auto post = [self](std::function<void(TFrmSweepDatabase&)> fn) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, fn = std::move(fn)] {
                if (self)
                    fn(*self);
            },
            Qt::QueuedConnection);
    };
    SweepProgress progress;
    progress.Task = [post](const std::string& text) {
        post([text](TFrmSweepDatabase& d) { d.stTask->setText(QString::fromStdString(text)); });
    };
    progress.TaskPercent = [post](int percent) {
        post([percent](TFrmSweepDatabase& d) { d.pbTask->setValue(percent); });
    };
    progress.Overall = [post](int percent) {
        post([percent](TFrmSweepDatabase& d) { d.pbSweep->setValue(percent); });
    };
    // The result is captured by value, since the worker's locals are gone when Finished runs. It
    // is posted last, so the progress steps the sweep's thread queued before it are shown first.
    worker_ = std::thread([this, post, progress] {
        std::string error;
        std::vector<std::string> notes;
        // The sweep's thread: the failure goes to the window with the result.
        const bool ok = RunGuiCommand(
            "Sweep", [&] { notes = work_(progress); }, {}, OwnReport([&error](const std::string& e) { error = e; }));
        post([ok, error, notes](TFrmSweepDatabase& d) { d.Finished(ok, error, notes); });
    });
}

void TFrmSweepDatabase::Finished(bool ok, const std::string& error, std::vector<std::string> notes) {
    // Returns almost at once, as posting this call was the worker's last step. A std::thread still
    // joinable when destroyed would end the program.
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    notes_ = std::move(notes);
    // Given back before a message is shown, so the paused threads do not wait until the user has
    // read it.
    GiveBack();
    if (!ok) {
        // The window stays open to show the failure. Its Close button ends with Rejected, which
        // RunSweepDatabase reports as false.
        failed_ = true;
        LogError("SweepDatabase", "Sweep Database", "The database sweep ended with an error...", error);
        stTask->setText("The sweep ended with an error; see the Error Log.");
        btnRun->hide();
        btnSkip->hide();
        btnClose->show();
        btnClose->setEnabled(true);
        btnClose->setDefault(true);
        btnClose->setFocus();
        return;
    }
    if (!notes_.empty()) {
        std::string text;
        // The notes are joined one to a line, with no line break before the first or after the
        // last.
        for (const auto& n : notes_)
            text += (text.empty() ? "" : "\n") + n;
        ShowMessage("The sweep left some data alone", text, TaskIcon::Information);
    }
    done(QDialog::Accepted);
}

// The clean-up passes and any pause this run took.
void TFrmSweepDatabase::GiveBack() {
    // Each flag is cleared before its call, so the destructor's second GiveBack does nothing. The
    // gate opens before the threads resume, the reverse of the order in which they were taken.
    if (gateTaken_) {
        gateTaken_ = false;
        CleanupAllowWork(true);
    }
    if (pausedHere_) {
        pausedHere_ = false;
        ResumeAfterPause(Control());
    }
}

void TFrmSweepDatabase::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    // The dialog is not minimized alone: the whole program is.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    if (ownerWindow_)
        ownerWindow_->showMinimized();
}

bool TFrmSweepDatabase::eventFilter(QObject* watched, QEvent* e) {
    // Acts only when the main window has left the minimized state and the dialog is still visible;
    // the event itself goes on to the base class.
    if (watched == ownerWindow_ && e->type() == QEvent::WindowStateChange && !ownerWindow_->isMinimized() &&
        isVisible()) {
        setWindowState(Qt::WindowNoState);
        raise();
        activateWindow();
    }
    return QDialog::eventFilter(watched, e);
}

void TFrmSweepDatabase::closeEvent(QCloseEvent* e) {
    // The thread has no way to be stopped from here, so closing has to wait for Finished.
    if (running_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TFrmSweepDatabase::reject() {
    // Esc and the close button do nothing while the sweep runs.
    if (!running_)
        QDialog::reject();
}

bool RunSweepDatabase(QWidget* owner) {
    TFrmSweepDatabase dialog(owner, DatabaseEngine());
    FrmSweepDatabase = &dialog;
    const int result = dialog.exec();
    FrmSweepDatabase = nullptr;
    return result == QDialog::Accepted;
}

}  // namespace cvp
