/*
 * Shows one server's download counters in a small floating window and, in a separate dialog, lets
 * the user type them in anew. The window feeds itself: UpdateStatus reads the server's row,
 * rewrites the labels and the bar, then starts the timer that calls it again, so the constructor's
 * first call sets off a chain that lasts as long as the window. A reset goes from the question to
 * the database and then to the owner's callback, while the window's own labels follow at the next
 * tick. Both classes keep the connection by reference, so it must outlive them.
 */
#include "servers/ui/FrmServerStatus.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "core/db/DatabaseError.h"
#include "core/ui/DialogButtons.h"
#include "servers/ServerRecord.h"
#include "servers/ServerStatus.h"
#include "services/ui/WindowHelpers.h"

namespace cvp {

namespace {
QLabel* Plain(const char* name, const char* text) {
    auto* l = new QLabel(QString::fromLatin1(text));
    l->setObjectName(QLatin1String(name));
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered.
    // The setting also holds for the texts UpdateStatus puts in later.
    l->setTextFormat(Qt::PlainText);
    return l;
}
}  // namespace

// Qt::Tool makes this a window of its own even with a parent, and the parent still destroys it
// along with its other children.
FrmServerStatus::FrmServerStatus(Connection& gui, int serverId, const QString& serverName,
                                 std::function<void()> countersReset, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      gui_(gui),
      serverId_(serverId),
      countersReset_(std::move(countersReset)) {
    setObjectName(QStringLiteral("FrmServerStatus"));
    // Closing deletes the object and with it the timer, which ends the refreshes. A pointer kept
    // by the owner must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(serverName);
    chkTransparent = new QCheckBox(QStringLiteral("Transparent"));
    chkTransparent->setObjectName(QStringLiteral("chkTransparent"));
    // The texts and the full bar set here stay visible if the first read finds no row or fails.
    lbldownloaded = Plain("lbldownloaded", "0MB Downloaded Since 12/1/2000");
    lblRemaining = Plain("lblRemaining", "0MB Remaining Per Limit");
    pbUsed = new QProgressBar;
    pbUsed->setObjectName(QStringLiteral("pbUsed"));
    // QProgressBar ignores a value outside its range, so a position beyond 0 to 100 would leave
    // the bar where it was.
    pbUsed->setRange(0, 100);
    pbUsed->setValue(100);
    pbUsed->setTextVisible(false);
    lblUsed = Plain("lblUsed", "100% Downloaded");
    lblTotal = Plain("lblTotal", "0MB Total Since 12/1/2000");
    btnReset = new QPushButton(QStringLiteral("&Reset"));
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnClose = new QPushButton(QStringLiteral("&Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(pbUsed, 1);
    bar->addWidget(lblUsed);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkTransparent);
    buttons->addStretch(1);
    buttons->addWidget(btnReset);
    buttons->addWidget(btnClose);
    auto* all = new QVBoxLayout(this);
    all->addWidget(lbldownloaded);
    all->addWidget(lblRemaining);
    all->addLayout(bar);
    all->addWidget(line);
    all->addWidget(lblTotal);
    all->addLayout(buttons);
    resize(320, 170);

    TimerStatus = new QTimer(this);
    // Single shot, so a slow read cannot make ticks pile up: the pause is counted from the end of
    // one refresh.
    TimerStatus->setSingleShot(true);
    TimerStatus->setInterval(1000);
    connect(TimerStatus, &QTimer::timeout, this, &FrmServerStatus::UpdateStatus);
    connect(btnReset, &QPushButton::clicked, this, &FrmServerStatus::btnResetClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(chkTransparent, &QCheckBox::clicked, this, &FrmServerStatus::chkTransparentClick);
    // Must stay last: it writes to the labels and the bar and starts TimerStatus, which all have
    // to exist by now.
    UpdateStatus();
}

void FrmServerStatus::PlaceBeside(const QWidget* main) {
    if (!main)
        return;
    const QRect g = main->frameGeometry();
    // With a main window at left 100 and 1000 wide, and this frame 330 wide, x becomes 100 + 1000
    // - 330 - 2 = 768. The frame's width is known only once the window has been shown, so show it
    // first.
    move(g.left() + g.width() - frameGeometry().width() - 2, g.top() + 22);
}

void FrmServerStatus::UpdateStatus() {
    // The next refresh comes one second after this one ended.
    TimerStatus->stop();
    try {
        // A row that no longer exists leaves the last texts standing, and the refreshes go on.
        if (auto row = ReadServer(gui_, serverId_)) {
            TServerStatusTexts t =
                StatusTexts(*row, S(DateTimeText(row->LastLimitReset)), S(DateTimeText(row->LastTotalReset)));
            lbldownloaded->setText(Q(t.Downloaded));
            lblRemaining->setText(Q(t.Remaining));
            pbUsed->setValue(t.BarPosition);
            lblUsed->setText(Q(t.Used));
            lblTotal->setText(Q(t.Total));
        }
    } catch (const DatabaseError&) {
        // A busy or lost connection: the next tick tries again.
    }
    // Placed after the try block so that a failed read also leads to another attempt.
    TimerStatus->start();
}

// 180 / 255 is about 0.71, so what lies behind shows through while the text stays readable.
void FrmServerStatus::chkTransparentClick() { setWindowOpacity(chkTransparent->isChecked() ? 180.0 / 255.0 : 1.0); }

void FrmServerStatus::btnResetClick() {
    TaskDialog d;
    d.instruction = "Which download counter(s) would you like to reset?";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonOK | kButtonCancel;
    d.radios = {{kResetLimitCounter, "&Download Limit Counter"},
                {kResetTotalCounter, "&Total Downloaded Counter"},
                {kResetBothCounters, "&Both Counters"}};
    d.defaultRadio = kResetLimitCounter;
    // The chosen radio's id comes back in a.radio and is handed to ResetCounters as it is, so the
    // ids above must be values that function knows.
    TaskAnswer a = Prompts().Show(d);
    if (a.result != kResultOK)
        return;
    try {
        RefreshConnection(gui_);
        ResetCounters(gui_, serverId_, a.radio, Now());
    } catch (const DatabaseError& e) {
        ShowDatabaseError("Unable to reset the counters", e);
        return;
    }
    // The callback may be empty, and calling an empty std::function throws. It is reached only
    // after a successful reset.
    if (countersReset_)
        countersReset_();
}

FrmServerCountersEdit::FrmServerCountersEdit(Connection& gui, int serverId, QWidget* parent)
    : QDialog(parent), gui_(gui), serverId_(serverId) {
    setObjectName(QStringLiteral("FrmServerCountersEdit"));
    setWindowTitle(QStringLiteral("Edit Counters"));
    edtBytesPerLimit = new QLineEdit(QStringLiteral("0"));
    edtBytesPerLimit->setObjectName(QStringLiteral("edtBytesPerLimit"));
    edtTotalBytes = new QLineEdit(QStringLiteral("0"));
    edtTotalBytes->setObjectName(QStringLiteral("edtTotalBytes"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("MB Downloaded towards Limit:")), 0, 0);
    grid->addWidget(edtBytesPerLimit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Total MB Downloaded:")), 1, 0);
    grid->addWidget(edtTotalBytes, 1, 1);
    // btnOK is null until this call, so the connect below has to follow it.
    auto* buttons = OkCancelRow(this, nullptr, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &FrmServerCountersEdit::btnOKClick);

    // Without a row both fields keep their initial 0.
    if (auto row = ReadServer(gui_, serverId_)) {
        edtBytesPerLimit->setText(Q(CounterMBText(row->BytesPerLimit)));
        edtTotalBytes->setText(Q(CounterMBText(row->BytesTotal)));
    }
}

void FrmServerCountersEdit::btnOKClick() {
    TCounterInput in = ReadCounterInput(S(edtBytesPerLimit->text()), S(edtTotalBytes->text()));
    // A filled Instruction marks input that was refused: nothing is written, and the dialog stays
    // open with the typed text.
    if (!in.Instruction.empty()) {
        ShowNotice(in.Instruction, in.Content);
        return;
    }
    try {
        RefreshConnection(gui_);
        SetCounters(gui_, serverId_, in.BytesPerLimit, in.BytesTotal);
    } catch (const DatabaseError& e) {
        ShowDatabaseError("Unable to save the counters", e);
        return;
    }
    // Reached only when the write went through, so a caller may take Accepted as the sign to
    // reload.
    accept();
}

}  // namespace cvp
