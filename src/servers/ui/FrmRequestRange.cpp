/*
 * Lets the user narrow the article range of one newsgroup with two sliders or two number fields. A
 * slider gives a percentage, which RangePosition turns into an article number from the known low
 * and high; typed numbers are checked when a field is left and again on OK, and do not move the
 * sliders. range_ holds the known ends that the handlers work from, until ResetRange replaces
 * them. The constructor registers a sink that delivers such reports, and the destructor removes
 * it.
 */
#include "servers/ui/FrmRequestRange.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "core/base/DateTime.h"
#include "core/db/DatabaseError.h"
#include "core/ui/DialogButtons.h"
#include "servers/HeaderJobs.h"
#include "services/ServerViews.h"
#include "services/ui/WindowHelpers.h"

namespace cvp {

namespace {
// Builds a slider in percent. NoFocus leaves the keyboard focus in the number fields, so dragging
// a bar does not count as leaving a field and starts no exit check.
QSlider* Bar(const char* name, int position) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setObjectName(QLatin1String(name));
    s->setRange(0, 100);
    s->setTickInterval(10);
    s->setTickPosition(QSlider::TicksBelow);
    s->setFocusPolicy(Qt::NoFocus);
    s->setValue(position);
    return s;
}
QString Number(UInt64 v) { return QString::fromStdString(UInt64ToStr(v)); }
}  // namespace

FrmRequestRange::FrmRequestRange(Connection& gui, int newsgroupId, QWidget* parent) : QDialog(parent), gui_(gui) {
    setObjectName(QStringLiteral("FrmRequestRange"));
    setWindowTitle(QStringLiteral("Header Retrieval - Get Header Range"));
    stGroupName = new QLabel;
    stGroupName->setObjectName(QStringLiteral("stGroupName"));
    // Plain text format shows a group name literally, even if it contains something that looks
    // like markup.
    stGroupName->setTextFormat(Qt::PlainText);
    stGroupName->setAlignment(Qt::AlignCenter);
    stGroupName->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblLastUpdated = new QLabel;
    lblLastUpdated->setObjectName(QStringLiteral("lblLastUpdated"));
    lblLastUpdated->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sliMin = Bar("sliMin", 0);
    sliMax = Bar("sliMax", 100);
    edtStart = new QLineEdit(QStringLiteral("1"));
    edtStart->setObjectName(QStringLiteral("edtStart"));
    edtEnd = new QLineEdit(QStringLiteral("1"));
    edtEnd->setObjectName(QStringLiteral("edtEnd"));
    edtSelected = new QLineEdit(QStringLiteral("0"));
    edtSelected->setObjectName(QStringLiteral("edtSelected"));
    edtSelected->setReadOnly(true);
    edtSelected->setAlignment(Qt::AlignRight);
    btnUpdate = new QPushButton(QStringLiteral("&Update Range"));
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Range:")), 0, 0);
    grid->addWidget(sliMin, 0, 1);
    grid->addWidget(edtStart, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("To:")), 1, 0);
    grid->addWidget(sliMax, 1, 1);
    grid->addWidget(edtEnd, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Selected Range:")), 2, 1, Qt::AlignRight);
    grid->addWidget(edtSelected, 2, 2);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnUpdate);
    buttons->addStretch(1);
    AddOkCancel(buttons, this, nullptr, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(stGroupName);
    all->addWidget(lblLastUpdated);
    all->addLayout(grid);
    all->addLayout(buttons);
    resize(460, sizeHint().height());

    connect(sliMin, &QSlider::valueChanged, this, &FrmRequestRange::sliMinChange);
    connect(sliMax, &QSlider::valueChanged, this, &FrmRequestRange::sliMaxChange);
    connect(btnOK, &QPushButton::clicked, this, &FrmRequestRange::btnOKClick);
    connect(btnUpdate, &QPushButton::clicked, this, &FrmRequestRange::btnUpdateClick);
    edtStart->installEventFilter(this);
    edtEnd->installEventFilter(this);

    // Read after the widgets exist, because the results go straight into them.
    range_ = ReadRangeSubscription(gui_, newsgroupId);
    stGroupName->setText(WireText(range_.GroupName));
    if (range_.Updated) {
        lblLastUpdated->setText(QStringLiteral("Range Last Updated: ") + DateTimeText(range_.LastUpdate));
    } else {
        lblLastUpdated->setText(QStringLiteral("Range Last Updated: Never"));
        // With no reported range there are no ends to check an entry against, so OK stays off
        // until ResetRange brings the first one.
        btnOK->setEnabled(false);
    }
    edtStart->setText(Number(range_.MessageLow));
    edtEnd->setText(Number(range_.MessageHigh));
    UpdateSelected();
    // Registered last, when everything that a report writes to is in place. The lambda keeps a
    // bare pointer to the dialog and must not outlive it.
    SetResetRangeSink([this](int id, UInt64 low, UInt64 high) { ResetRange(id, low, high); });
}

// Without this, a later report would call into a destroyed dialog.
FrmRequestRange::~FrmRequestRange() { SetResetRangeSink({}); }

// Checks the field the user is leaving; a switch to another window or an opening popup does not
// count. If the focus moves while a check is still running, inCheck_ makes the exit methods return
// at once.
bool FrmRequestRange::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == edtStart)
                edtStartExit();
            else if (watched == edtEnd)
                edtEndExit();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Works from the field texts and not from the bars, so the count follows typed numbers as well.
void FrmRequestRange::UpdateSelected() {
    edtSelected->setText(Q(SelectedRangeText(S(edtStart->text()), S(edtEnd->text()))));
}

// Keeps the start at or below the end while the lower bar moves. With the upper bar at 40,
// dragging this one to 60 pulls the upper bar to 60 too. That runs sliMaxChange, which can rewrite
// both fields, so the start is written only afterwards.
void FrmRequestRange::sliMinChange() {
    const UInt64 start = RangePosition(range_.MessageLow, range_.MessageHigh, sliMin->value());
    if (sliMax->value() < sliMin->value())
        sliMax->setValue(sliMin->value());
    edtStart->setText(Number(start));
    // The end may have been typed and then no longer matches its bar, so the field is compared as
    // well. An end that does not parse or lies below the start takes over the start's text.
    auto end = ParseArticleNumber(S(edtEnd->text()));
    if (!end || start > *end)
        edtEnd->setText(edtStart->text());
    UpdateSelected();
}

// Mirrors sliMinChange: pulling the upper bar below the lower one takes the lower bar along, and a
// start that does not parse or lies above the new end takes over the end's text.
void FrmRequestRange::sliMaxChange() {
    const UInt64 end = RangePosition(range_.MessageLow, range_.MessageHigh, sliMax->value());
    if (sliMax->value() < sliMin->value())
        sliMin->setValue(sliMax->value());
    edtEnd->setText(Number(end));
    auto start = ParseArticleNumber(S(edtStart->text()));
    if (!start || end < *start)
        edtStart->setText(edtEnd->text());
    UpdateSelected();
}

// Both fields are written before a message opens, since a check may have changed either of them.
void FrmRequestRange::Apply(const TRangeFields& f) {
    edtStart->setText(Q(f.Start));
    edtEnd->setText(Q(f.End));
    if (f.Message != TRangeMessage::None) {
        TRangeText t = RangeMessageText(f.Message);
        ShowNotice(t.Instruction, t.Content);
    }
}

// Passes both texts to the check, because the start is judged against the end as well as the known
// range. inCheck_ is held until the message is done, so a focus change meanwhile starts no second
// check.
void FrmRequestRange::edtStartExit() {
    if (inCheck_)
        return;
    inCheck_ = true;
    Apply(StartExit(S(edtStart->text()), S(edtEnd->text()), range_.MessageLow, range_.MessageHigh));
    UpdateSelected();
    inCheck_ = false;
}

void FrmRequestRange::edtEndExit() {
    if (inCheck_)
        return;
    inCheck_ = true;
    Apply(EndExit(S(edtStart->text()), S(edtEnd->text()), range_.MessageLow, range_.MessageHigh));
    UpdateSelected();
    inCheck_ = false;
}

// Checks both ends once more, as Enter can press OK while a field still has the focus. The values
// the check returns are shown even on a refusal, and only a result without a message closes the
// dialog.
void FrmRequestRange::btnOKClick() {
    if (inCheck_)
        return;
    inCheck_ = true;
    TRangeFields f = CheckRange(S(edtStart->text()), S(edtEnd->text()), range_.MessageLow, range_.MessageHigh);
    Apply(f);
    UpdateSelected();
    inCheck_ = false;
    if (f.Message == TRangeMessage::None)
        accept();
}

// Only queues the refresh. The dialog stays open and keeps its present values until a report
// arrives through the sink.
void FrmRequestRange::btnUpdateClick() {
    if (!AskYesNo("Update range values?",
                  "Do you want Corvane Pro to go online and update the available range values for this newsgroup?"))
        return;
    try {
        RefreshConnection(gui_);
        QueueRangeRefresh(gui_, range_.ServerID, range_.WorkgroupID, range_.NewsgroupID, range_.GroupName, Now());
    } catch (const DatabaseError& e) {
        ShowDatabaseError("Unable to request the range", e);
    }
}

void FrmRequestRange::ResetRange(int newsgroupId, UInt64 low, UInt64 high) {
    if (newsgroupId != range_.NewsgroupID)
        return;
    // The new ends go in first, because the bar handlers compute their numbers from range_. The
    // fields are also written directly, since a bar that already stands at 0 or 100 sends no
    // signal when it is set again.
    range_.MessageLow = low;
    range_.MessageHigh = high;
    edtStart->setText(Number(low));
    edtEnd->setText(Number(high));
    // Moving the bars back runs their change handlers, which show the same ends.
    sliMin->setValue(0);
    sliMax->setValue(100);
    // The report carries no time of its own, so the time of its arrival is shown.
    lblLastUpdated->setText(QStringLiteral("Range Last Updated: ") + DateTimeText(Now()));
    btnOK->setEnabled(true);
    UpdateSelected();
}

}  // namespace cvp
