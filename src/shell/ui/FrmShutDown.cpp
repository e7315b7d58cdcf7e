/*
 * Three dialogs around ending the program: one asks how to end, one waits for the queue or a set
 * time, one waits for threads to stop. None of them shuts anything down itself; each ends accepted
 * or rejected and leaves its outcome in settings, fields or index methods. The two waiting dialogs
 * start their timers in the constructor, feed what their callbacks report to a separate logic
 * object and close when it says so. The exit options are written to the ini store on OK, after the
 * program path has been checked.
 */
#include "shell/ui/FrmShutDown.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/DateTime.h"
#include "core/base/Prompter.h"

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}

// Copies the date and time fields as they stand, without a time zone conversion, and drops what is
// below a second: 12:30:15.400 becomes 12:30:15. ToQDateTime is the way back.
TDateTime FromQDateTime(const QDateTime& dt) {
    DateParts p;
    p.year = dt.date().year();
    p.month = dt.date().month();
    p.day = dt.date().day();
    p.hour = dt.time().hour();
    p.minute = dt.time().minute();
    p.second = dt.time().second();
    return EncodeDateTime(p);
}

QDateTime ToQDateTime(TDateTime t) {
    DateParts p = DecodeDateTime(t);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

// ---- exit options ----

FrmExitOptions::FrmExitOptions(IniStore& ini, bool& purgeOnExit, PowerActions* power, QWidget* parent)
    : QDialog(parent), ini_(ini), purgeOnExit_(purgeOnExit) {
    // The ini store and the purge flag are held by reference, so both must outlive the dialog. A
    // null power is allowed and counts as being able to do nothing.
    setObjectName(QStringLiteral("FrmExitOptions"));
    setWindowTitle(QStringLiteral("Corvane Pro"));
    auto* layout = new QVBoxLayout(this);
    chkPurgeOnExit = new QCheckBox(tr("&Purge on exit"));
    layout->addWidget(chkPurgeOnExit);

    auto* grpExit = new QGroupBox(tr(" Shutdown Corvane Pro... "));
    auto* ge = new QVBoxLayout(grpExit);
    rbNow = new QRadioButton(tr("&Now"));
    rbWhenComplete = new QRadioButton(tr("&When queued jobs are complete"));
    rbNow->setChecked(true);
    ge->addWidget(rbNow);
    ge->addWidget(rbWhenComplete);
    layout->addWidget(grpExit);

    grpSystem = new QGroupBox(tr(" System "));
    auto* gs = new QVBoxLayout(grpSystem);
    // The order is the meaning of the index that ShutdownIndex returns, and it must match the
    // order of can below.
    const char* names[4] = {"&Leave On", "&Power Off", "&Sleep", "&Hibernate"};
    // Asked once, when the dialog opens: what the system lets this user do.
    const bool can[4] = {true, power && power->CanPowerOff(), power && power->CanSuspend(),
                         power && power->CanHibernate()};
    // A choice that is not available is still created and then hidden, so the indexes stay the
    // same on each system: Hibernate is 3 even when Sleep is not offered.
    for (int i = 0; i < 4; ++i) {
        rbShutdown[i] = new QRadioButton(tr(names[i]));
        gs->addWidget(rbShutdown[i]);
        if (!can[i])
            rbShutdown[i]->hide();
    }
    rbShutdown[0]->setChecked(true);
    layout->addWidget(grpSystem);
    // "Leave On" alone is no choice.
    if (!can[1] && !can[2] && !can[3])
        grpSystem->hide();

    chkExecOnExit = new QCheckBox(tr("&Execute on exit"));
    layout->addWidget(chkExecOnExit);
    auto* pathRow = new QHBoxLayout;
    edtAppPath = new QLineEdit;
    // The path is picked with the button beside it and cannot be typed.
    edtAppPath->setReadOnly(true);
    auto* ellipsis = new QToolButton;
    ellipsis->setText(QStringLiteral("..."));
    connect(ellipsis, &QToolButton::clicked, this, [this] {
        QString f = QFileDialog::getOpenFileName(this, QString(), edtAppPath->text(), tr("All Files (*)"));
        // The file dialog returns an empty string when it is cancelled, and the earlier path then
        // stays.
        if (!f.isEmpty())
            edtAppPath->setText(f);
    });
    pathRow->addWidget(edtAppPath, 1);
    pathRow->addWidget(ellipsis);
    layout->addLayout(pathRow);
    auto* form = new QFormLayout;
    edtParams = new QLineEdit;
    form->addRow(tr("P&arameters:"), edtParams);
    layout->addLayout(form);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &FrmExitOptions::btnOKClick);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // Ticked when either the stored setting or the caller's current flag asks for it.
    chkPurgeOnExit->setChecked(ini_.Read("ExecOnShutdown", "Purge", "0") == "1" || purgeOnExit_);
    chkExecOnExit->setChecked(ini_.Read("ExecOnShutdown", "Enabled", "0") == "1");
    edtAppPath->setText(Q(ini_.Read("ExecOnShutdown", "AppPath", "")));
    edtParams->setText(Q(ini_.Read("ExecOnShutdown", "Params", "")));
}

// Returns 0 for ending now and 1 for waiting until the queued jobs are complete.
int FrmExitOptions::ExitOptionIndex() const { return rbWhenComplete->isChecked() ? 1 : 0; }

// Tests isHidden and not isVisible, because after the dialog has closed isVisible is false for
// each button, chosen or not. Without a usable choice the result is 0, Leave On.
int FrmExitOptions::ShutdownIndex() const {
    for (int i = 0; i < 4; ++i)
        if (rbShutdown[i]->isChecked() && !rbShutdown[i]->isHidden())
            return i;
    return 0;
}

// The checks come before the first write, so a refused path leaves the settings and the purge flag
// untouched and the dialog open. Cancel does not come here and stores nothing.
void FrmExitOptions::btnOKClick() {
    if (chkExecOnExit->isChecked()) {
        QString path = edtAppPath->text().trimmed();
        // Running a program without a path makes no sense, so the option is switched off quietly
        // and OK goes on.
        if (path.isEmpty()) {
            chkExecOnExit->setChecked(false);
        } else if (!QFileInfo(path).isFile()) {
            TaskDialog d;
            d.instruction = "Application does not exist";
            d.content = "The application specified to be run on exit of: \r\r" + path.toStdString() + "\r\rdoes not exist.";
            d.icon = TaskIcon::Information;
            Prompts().Show(d);
            // Returns without accept, so the user can pick another file or untick the option. A
            // folder ends here too, since isFile is false for it.
            return;
        }
    }
    // The path and parameters are stored even when the option is off, so they are filled in again
    // the next time.
    ini_.Write("ExecOnShutdown", "Enabled", chkExecOnExit->isChecked() ? "1" : "0");
    ini_.Write("ExecOnShutdown", "AppPath", edtAppPath->text().toStdString());
    ini_.Write("ExecOnShutdown", "Params", edtParams->text().toStdString());
    // Changes the caller's variable, so the choice holds for this run as well as in the stored
    // settings.
    purgeOnExit_ = chkPurgeOnExit->isChecked();
    ini_.Write("ExecOnShutdown", "Purge", purgeOnExit_ ? "1" : "0");
    accept();
}

// ---- quit when idle ----

FrmQuitWhenIdle::FrmQuitWhenIdle(Sources sources, QuitWhenIdleLogic::Clock clock, int pollMs, QWidget* parent)
    : QDialog(parent), sources_(std::move(sources)), logic_(std::move(clock)), pollMs_(pollMs) {
    // Polling starts from here and not from showing the dialog, so the callbacks in Sources must
    // be ready to be called once events run.
    setObjectName(QStringLiteral("FrmQuitWhenIdle"));
    setWindowTitle(tr("Corvane Pro - Shutdown "));
    auto* layout = new QVBoxLayout(this);
    lblMessage = new QLabel;
    QFont bold = lblMessage->font();
    bold.setBold(true);
    lblMessage->setFont(bold);
    layout->addWidget(lblMessage);

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(tr("Queue Status:")));
    edtStatus = new QLineEdit;
    edtStatus->setReadOnly(true);
    statusRow->addWidget(edtStatus, 1);
    statusRow->addWidget(new QLabel(tr("(Updated every 10 seconds)")));
    layout->addLayout(statusRow);

    auto* grp = new QGroupBox(tr("Wait Settings"));
    auto* gl = new QVBoxLayout(grp);
    const char* names[3] = {"Queue is Idle", "Queue is Idle OR:", "Until:"};
    for (int i = 0; i < 3; ++i) {
        rbtnOpt[i] = new QRadioButton(tr(names[i]));
        gl->addWidget(rbtnOpt[i]);
        // Connected to clicked, which setChecked does not emit. The first choice made below
        // therefore does not run OptionClicked, and the constructor sets up the pickers and the
        // message itself.
        connect(rbtnOpt[i], &QRadioButton::clicked, this, &FrmQuitWhenIdle::OptionClicked);
    }
    rbtnOpt[0]->setChecked(true);
    auto* pickRow = new QHBoxLayout;
    dtpOptDate = new QDateEdit;
    dtpOptDate->setCalendarPopup(true);
    dtpOptTime = new QTimeEdit;
    pickRow->addWidget(dtpOptDate);
    pickRow->addWidget(dtpOptTime);
    gl->addLayout(pickRow);
    layout->addWidget(grp);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* btnKillNow = new QPushButton(tr("Shutdown &Now"));
    auto* btnCancel = new QPushButton(tr("&Cancel"));
    buttons->addWidget(btnKillNow);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // Ends in accept just as an idle poll does, so the result code does not tell the two apart.
    connect(btnKillNow, &QPushButton::clicked, this, [this] {
        timerQueue_->stop();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The logic is reset before ShowTarget, which fills the pickers from its target.
    logic_.Reset();
    ShowTarget();
    dtpOptDate->setEnabled(false);
    dtpOptTime->setEnabled(false);
    lblMessage->setText(Q(logic_.Message()));

    timerQueue_ = new QTimer(this);
    // Single shot, since PollOnce starts it again when it has finished. A slow count of the queue
    // thus delays the next poll instead of piling polls up.
    timerQueue_->setSingleShot(true);
    connect(timerQueue_, &QTimer::timeout, this, &FrmQuitWhenIdle::PollOnce);
    // The first poll half a second after showing; a window whose polls come
    // faster than that (the unattended run's) polls at once. Three idle polls
    // in a row are needed either way.
    QTimer::singleShot(pollMs_ < 500 ? 0 : 500, this, &FrmQuitWhenIdle::PollOnce);
}

void FrmQuitWhenIdle::ShowTarget() {
    QDateTime t = ToQDateTime(logic_.Target());
    dtpOptDate->setDate(t.date());
    dtpOptTime->setTime(t.time());
}

// The pickers are the source of the target between polls. They have no change handler, so PollOnce
// and OptionClicked read them through this method.
TDateTime FrmQuitWhenIdle::PickedTarget() const {
    return FromQDateTime(QDateTime(dtpOptDate->date(), dtpOptTime->time()));
}

// The picked time goes to the logic before the option does, so an edit made since the last poll is
// not lost. Then the pickers are filled again from the target that the logic now holds.
void FrmQuitWhenIdle::OptionClicked() {
    auto option = rbtnOpt[0]->isChecked()   ? QuitWhenIdleLogic::Option::QueueIdle
                  : rbtnOpt[1]->isChecked() ? QuitWhenIdleLogic::Option::QueueIdleOr
                                            : QuitWhenIdleLogic::Option::Until;
    logic_.SetTarget(PickedTarget());
    logic_.SelectOption(option);
    ShowTarget();
    // The date and time matter for the second and third choice, so just the first one greys them
    // out.
    bool pickers = option != QuitWhenIdleLogic::Option::QueueIdle;
    dtpOptDate->setEnabled(pickers);
    dtpOptTime->setEnabled(pickers);
    lblMessage->setText(Q(logic_.Message()));
}

// One round of waiting: gathers the state, lets the logic decide, then accepts or starts the timer
// again. Stopping the timer first means that a direct call begins a new interval and leaves no
// second poll pending.
void FrmQuitWhenIdle::PollOnce() {
    timerQueue_->stop();
    logic_.SetTarget(PickedTarget());
    QuitWhenIdleLogic::PollInput in;
    // A source that was not supplied must not hold up the end: cleanup counts as 0 cycles, and the
    // parser and auto save count as idle.
    in.CleanupCycles = sources_.CleanupCycles ? sources_.CleanupCycles() : 0;
    in.ParserIdle = !sources_.HeaderParserStatus || sources_.HeaderParserStatus() == "Idle";
    in.AutoSaveIdle = !sources_.AutoSaveStatus || sources_.AutoSaveStatus() == "Idle";
    // With Until the queue is not counted at all, and the status field keeps its last text.
    if (logic_.CurrentOption() != QuitWhenIdleLogic::Option::Until) {
        // Without a queue to count, nothing tells that the queue is idle.
        in.JobsRemaining = sources_.CountWaitingJobs ? sources_.CountWaitingJobs() : std::nullopt;
        // A count that gives no value this time also leaves the old status text, and the logic
        // receives the empty value.
        if (in.JobsRemaining)
            edtStatus->setText(Q(QuitWhenIdleLogic::StatusText(*in.JobsRemaining)));
        else if (!sources_.CountWaitingJobs)
            edtStatus->setText(tr("The queue cannot be counted"));
    }
    if (logic_.Poll(in) == QuitWhenIdleLogic::PollResult::Quit) {
        accept();
        return;
    }
    timerQueue_->start(pollMs_);
}

void FrmQuitWhenIdle::changeEvent(QEvent* event) {
    // Minimising this window minimises the whole program.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // The minimised state is undone here and passed to the parent. Without a parent the window
        // simply stays open.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        if (QWidget* owner = parentWidget())
            owner->showMinimized();
    }
    QDialog::changeEvent(event);
}

// ---- shutdown wait ----

FrmShutDown::FrmShutDown(std::function<bool()> anyRunning, QWidget* parent)
    : QDialog(parent), anyRunning_(std::move(anyRunning)) {
    // The wait starts with construction: both timers are running when the constructor returns,
    // although they fire only once events are processed.
    setObjectName(QStringLiteral("FrmShutDown"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QGroupBox;
    auto* fl = new QHBoxLayout(frame);
    fl->addWidget(new QLabel(tr("Shutting down threads...please wait...")), 1);
    // Stands until the first Tick puts the countdown's own label here.
    lblCounter = new QLabel(tr("58 sec"));
    lblCounter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fl->addWidget(lblCounter);
    auto* button = new QPushButton(tr("&Close "));
    button->setDefault(true);
    fl->addWidget(button);
    layout->addWidget(frame);
    // ClosedByUser marks this way out, and TimedOut stays false because Tick is not involved.
    connect(button, &QPushButton::clicked, this, [this] {
        ClosedByUser = true;
        EndWait();
    });
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &FrmShutDown::Tick);
    timer_->start(1000);
    // Threads usually end within milliseconds of being told to: the last
    // one gone takes the next tick at once instead of waiting for the
    // second to pass (testing the running flags costs nothing).
    endPoll_ = new QTimer(this);
    // The running test is called up to 50 times a second, so anyRunning has to stay cheap and must
    // not block.
    endPoll_->setInterval(20);
    connect(endPoll_, &QTimer::timeout, this, [this] {
        // Without a callback nothing counts as running, so the first of these polls already calls
        // Tick.
        if (!anyRunning_ || !anyRunning_())
            Tick();
    });
    endPoll_->start();
}

// Reached from the one-second timer and early from the 20 ms poll. The timer is stopped first, so
// that an early tick is followed by a full second and not by the rest of the old one.
void FrmShutDown::Tick() {
    timer_->stop();
    ShutdownCountdown::Tick t = countdown_.OnTick(anyRunning_ ? anyRunning_() : false);
    lblCounter->setText(Q(t.Label));
    if (!t.Continue) {
        // Asked afresh when the wait ends: threads that are all gone by now mean a normal end, and
        // one still running means that the countdown ran out first.
        TimedOut = anyRunning_ && anyRunning_();
        EndWait();
        return;
    }
    timer_->start(1000);
}

// The common end for the button and the countdown. Both timers stop before accept, so that no
// further tick changes the outcome of a closed dialog.
void FrmShutDown::EndWait() {
    timer_->stop();
    endPoll_->stop();
    accept();
}

}  // namespace cvp
