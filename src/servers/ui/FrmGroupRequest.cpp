/*
 * Collects what a header request needs and writes it to the job queue, using small option dialogs
 * and the request dialog that drives them. On OK the request dialog reads the chosen kind, lets
 * PrepareHeaderRequest refuse it or fill the subscription rows, asks for the kind's parameters and
 * passes both to QueueHeaderRequest. A refusal, a cancelled option dialog or a database error ends
 * that path early and leaves the request dialog open. The option dialogs return nothing but their
 * result code; AskParameters reads their fields after they have closed with OK.
 */
#include "servers/ui/FrmGroupRequest.h"

#include <QCheckBox>
#include <algorithm>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/DateTime.h"
#include "core/db/DatabaseError.h"
#include "core/text/TextUtils.h"
#include "core/ui/DialogButtons.h"
#include "servers/ui/FrmRequestRange.h"
#include "services/StartupServices.h"
#include "services/ui/HelpFile.h"
#include "services/ui/WindowHelpers.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
// Used when the count is blank, no number or outside 1 to 2147483647. Both edtLastCountExit and
// Count fall back to it, so the field and the result agree. The constructor's starting text spells
// the same number and has to change with it.
constexpr std::int32_t kDefaultLastCount = 300;
}  // namespace

FrmGetAllHeadersDays::FrmGetAllHeadersDays(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmGetAllHeadersDays"));
    setWindowTitle(QStringLiteral("Get all headers"));
    auto* banner = new QLabel(QStringLiteral(
        "Getting all headers in large newsgroups can\ntake a very long time. It is recommended that\n"
        "you use \"Get Headers By Date\" to get the\nheaders that you are most likely interested in."));
    auto* keep = new QGroupBox(QStringLiteral(" Keep headers posted in the last... "));
    edtDays = new QSpinBox;
    edtDays->setObjectName(QStringLiteral("edtDays"));
    // The same limits appear in the clamp that AskParameters applies to the stored value. 0 is
    // kept out because a Days value of 0 means that all headers are kept.
    edtDays->setRange(1, 1000);
    edtDays->setValue(1);
    auto* keepRow = new QHBoxLayout(keep);
    keepRow->addWidget(edtDays);
    keepRow->addWidget(new QLabel(QStringLiteral("Day(s)")));
    keepRow->addStretch(1);
    chkAlwaysKeepAll = new QCheckBox(QStringLiteral("&Always keep all headers"));
    chkAlwaysKeepAll->setObjectName(QStringLiteral("chkAlwaysKeepAll"));
    auto* all = new QVBoxLayout(this);
    all->addWidget(banner);
    all->addWidget(keep);
    all->addWidget(chkAlwaysKeepAll);
    all->addLayout(OkCancelRow(this, nullptr, btnOK, btnCancel));
    // No check is needed before accepting, since a spin box cannot hold a value outside its range.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

FrmRequestLast::FrmRequestLast(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmRequestLast"));
    setWindowTitle(QStringLiteral("Header Retrieval - Get Last... "));
    edtLastCount = new QLineEdit(QStringLiteral("300"));
    edtLastCount->setObjectName(QStringLiteral("edtLastCount"));
    edtLastCount->setToolTip(QStringLiteral(
        "Enter the number of headers (or headers and bodies) to retrieve in each selected newsgroup"));
    // Sends the field's focus events through eventFilter, which starts the check when the user
    // leaves the field.
    edtLastCount->installEventFilter(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Last:")));
    row->addWidget(edtLastCount);
    auto* all = new QVBoxLayout(this);
    all->addLayout(row);
    all->addLayout(OkCancelRow(this, nullptr, btnOK, btnCancel));
    // Enter can press OK while the field still has the focus, so the check runs here too. It
    // leaves a valid number in the field, either the user's own or 300, and the dialog then
    // closes.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        edtLastCountExit();
        accept();
    });
}

// Runs the exit check when the user really leaves the field. Losing the focus to another window or
// to a popup does not count, because the entry may not be finished yet. The event goes on to the
// base class in either case.
bool FrmRequestLast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtLastCount && event->type() == QEvent::FocusOut) {
        auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            edtLastCountExit();
    }
    return QDialog::eventFilter(watched, event);
}

void FrmRequestLast::edtLastCountExit() {
    const std::string text = S(edtLastCount->text());
    if (IsBlankText(text)) {
        edtLastCount->setText(QString::number(kDefaultLastCount));
        return;
    }
    std::int64_t n = 0;
    // Parsing into 64 bits lets the upper bound catch numbers that a 32-bit count cannot hold:
    // 2147483648 parses, fails the last test and is replaced by 300.
    if (!TryTextToInt64(text, n) || n < 1 || n > 2147483647) {
        edtLastCount->setText(QString::number(kDefaultLastCount));
        ShowNotice("Invalid value entered", "Please enter a value greater than or equal to 1...");
        return;
    }
    // Writes the parsed number back, so whatever spelling the parser accepted ends up in one plain
    // decimal form.
    edtLastCount->setText(QString::number(n));
}

// Parses the field afresh with the same bounds as edtLastCountExit, so the result lies in 1 to
// 2147483647 even if that check has not run. The bounds are tested before the cast, which
// therefore loses nothing.
std::int32_t FrmRequestLast::Count() const {
    std::int64_t n = 0;
    return TryTextToInt64(S(edtLastCount->text()), n) && n >= 1 && n <= 2147483647 ? static_cast<std::int32_t>(n)
                                                                                     : kDefaultLastCount;
}

FrmRequestHeaderDate::FrmRequestHeaderDate(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmRequestHeaderDate"));
    setWindowTitle(QStringLiteral("Request Headers By Date"));
    const QDate today = QDate::currentDate();
    // Yesterday as the start matches the 1 that edtDays gets below. Both values are set before the
    // signals are connected, so no handler runs during the set-up.
    dtpDate = new QDateEdit(today.addDays(-1));
    dtpDate->setObjectName(QStringLiteral("dtpDate"));
    dtpDate->setCalendarPopup(true);
    dtpDate->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    edtDays = new QSpinBox;
    edtDays->setObjectName(QStringLiteral("edtDays"));
    // The lower limit is one above the smallest int, so edtDaysChange can negate the value without
    // overflow. Negative counts have to be possible because dtpDateExit writes one for a start
    // date in the future; btnOKClick refuses them.
    edtDays->setRange(-2147483647, 2147483647);
    edtDays->setGroupSeparatorShown(true);
    edtDays->setValue(1);
    dtpEndDate = new QDateEdit(today);
    dtpEndDate->setObjectName(QStringLiteral("dtpEndDate"));
    dtpEndDate->setCalendarPopup(true);
    dtpEndDate->setDisplayFormat(dtpDate->displayFormat());
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("From: ")), 0, 0);
    grid->addWidget(dtpDate, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("or")), 0, 2);
    grid->addWidget(edtDays, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("day(s) ago")), 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("To:")), 1, 0);
    grid->addWidget(dtpEndDate, 1, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(OkCancelRow(this, nullptr, btnOK, btnCancel));
    connect(edtDays, &QSpinBox::valueChanged, this, &FrmRequestHeaderDate::edtDaysChange);
    connect(dtpDate, &QDateEdit::editingFinished, this, &FrmRequestHeaderDate::dtpDateExit);
    connect(dtpDate, &QDateEdit::dateChanged, this, &FrmRequestHeaderDate::dtpDateExit);
    connect(btnOK, &QPushButton::clicked, this, &FrmRequestHeaderDate::btnOKClick);
}

// Takes the day count over into the start date, so 7 gives the date one week back. syncing_ holds
// off the dateChanged signal this causes; without it dtpDateExit would write to edtDays while its
// change is still being handled.
void FrmRequestHeaderDate::edtDaysChange() {
    if (syncing_)
        return;
    syncing_ = true;
    dtpDate->setDate(QDate::currentDate().addDays(-edtDays->value()));
    syncing_ = false;
}

// Counts the days from the start date to today: yesterday gives 1, today 0 and tomorrow -1. It is
// connected to two signals of the date field, and a repeated call with the same date changes
// nothing.
void FrmRequestHeaderDate::dtpDateExit() {
    if (syncing_)
        return;
    syncing_ = true;
    edtDays->setValue(static_cast<int>(dtpDate->date().daysTo(QDate::currentDate())));
    syncing_ = false;
}

// Brings the two start fields into line, then tests in this order for a start after today, a
// negative day count and an end before the start. Each refusal shows its message and keeps the
// dialog open. An end equal to the start passes and gives a range of a single day.
void FrmRequestHeaderDate::btnOKClick() {
    // The field being left takes its value over first.
    if (focusWidget() == edtDays)
        edtDaysChange();
    else
        dtpDateExit();
    // Taking the focus off a date or number field makes it interpret text still being typed, so
    // the dates read below are the finished ones.
    btnOK->setFocus();
    const QDate start = dtpDate->date();
    if (start > QDate::currentDate()) {
        ShowNotice("The start of the date range cannot be in the future",
                   "You selected a starting date of " + S(QLocale::system().toString(start, QLocale::ShortFormat)) +
                       "...");
        return;
    }
    if (edtDays->value() < 0) {
        ShowNotice("The days cannot be less than zero");
        return;
    }
    if (dtpEndDate->date() < start) {
        ShowNotice("Invalid date range", "The end of the date range cannot be prior to the starting date.");
        return;
    }
    accept();
}

FrmGroupRequest::FrmGroupRequest(Connection& gui, std::shared_ptr<IniStore> ini, const TWorkgroupNodeRef& node,
                                 QWidget* parent)
    : QDialog(parent), gui_(gui), ini_(std::move(ini)), node_(node) {
    setObjectName(QStringLiteral("FrmGroupRequest"));
    setWindowTitle(QStringLiteral("Corvane Pro - Header Retrieval"));
    rgrpScope = new QGroupBox(QStringLiteral(" Request "));
    rgrpScope->setObjectName(QStringLiteral("rgrpScope"));
    auto* scope = new QVBoxLayout(rgrpScope);
    // The captions must stand in the order of THeaderRequestKind. Kind casts a button's index to
    // that enum and SetKind casts back, so moving a caption would make the button request
    // something else.
    const char* captions[6] = {"&New Headers", "&All Headers",  "&Last xxx Headers",
                               "Headers By &Date", "&Range (single newsgroup only)", "&Catchup"};
    for (int i = 0; i < 6; ++i) {
        Scope[i] = new QRadioButton(QString::fromLatin1(captions[i]));
        scope->addWidget(Scope[i]);
    }
    Scope[0]->setChecked(true);
    auto* forBox = new QGroupBox(QStringLiteral(" For "));
    edtDescription = new QLineEdit;
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    edtDescription->setReadOnly(true);
    // The node's text is a group name from a server or a workgroup name.
    const QString text = WireText(node_.Text);
    // Above level 0 the node names a newsgroup. Otherwise it is a workgroup, and the text says
    // that all its groups are meant.
    edtDescription->setText(node_.Level > 0 ? text : QStringLiteral("All groups in ") + text);
    (new QVBoxLayout(forBox))->addWidget(edtDescription);
    btnHelp = new QToolButton;
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->setText(QStringLiteral("?"));
    btnHelp->setToolTip(QStringLiteral("Help"));
    btnHelp->setAutoRaise(true);
    auto* buttons = OkCancelRow(this, nullptr, btnOK, btnCancel);
    buttons->insertWidget(0, btnHelp);
    auto* all = new QVBoxLayout(this);
    all->addWidget(rgrpScope);
    all->addWidget(forBox);
    all->addLayout(buttons);
    resize(360, sizeHint().height());
    connect(btnOK, &QPushButton::clicked, this, &FrmGroupRequest::btnOKClick);
    connect(btnHelp, &QToolButton::clicked, this, [] { OpenHelp(); });
    RunOptionDialog = [](QDialog& d) { return d.exec(); };
}

// Radio buttons with the same parent exclude each other, so at most one is checked. The value
// after the loop covers the case that none is.
THeaderRequestKind FrmGroupRequest::Kind() const {
    for (int i = 0; i < 6; ++i)
        if (Scope[i]->isChecked())
            return static_cast<THeaderRequestKind>(i);
    return THeaderRequestKind::NewHeaders;
}

// The enum value serves as the array index and so has to lie in 0 to 5.
void FrmGroupRequest::SetKind(THeaderRequestKind kind) { Scope[static_cast<int>(kind)]->setChecked(true); }

// Fills in only the parameters that belong to the kind and leaves the others as the caller passed
// them. A false result makes btnOKClick return with nothing queued.
bool FrmGroupRequest::AskParameters(THeaderRequestKind kind, THeaderRequestParams& p) {
    switch (kind) {
        case THeaderRequestKind::AllHeaders: {
            // A stored 1 skips the dialog altogether. Days is then 0, the same value that the
            // check box gives further down.
            if (ini_ && ini_->Read("GetAllHeaders", "AlwaysKeepAll", "0") == "1") {
                p.Days = 0;
                return true;
            }
            FrmGetAllHeadersDays d(this);
            std::int64_t stored = 1;
            if (ini_ && !TryTextToInt64(ini_->Read("GetAllHeaders", "HeaderLimit", "1"), stored))
                stored = 1;  // a value that is no whole number takes the default
            // Without a settings store the default of 1 stays. The clamp comes before the
            // narrowing cast and fits the spin box: a stored 5000 becomes 1000 and a stored 0
            // becomes 1.
            d.edtDays->setValue(static_cast<int>(std::clamp<std::int64_t>(stored, 1, 1000)));
            if (RunOptionDialog(d) != QDialog::Accepted)
                return false;
            const bool keepAll = d.chkAlwaysKeepAll->isChecked();
            // Written only after OK, so cancelling leaves the stored choice alone. The day count
            // is stored even when all headers are to be kept.
            if (ini_) {
                ini_->Write("GetAllHeaders", "HeaderLimit", std::to_string(d.edtDays->value()));
                ini_->Write("GetAllHeaders", "AlwaysKeepAll", keepAll ? "1" : "0");
            }
            p.Days = keepAll ? 0 : d.edtDays->value();
            return true;
        }
        case THeaderRequestKind::LastHeaders: {
            FrmRequestLast d(this);
            if (RunOptionDialog(d) != QDialog::Accepted)
                return false;
            p.Count = d.Count();
            return true;
        }
        case THeaderRequestKind::ByDate: {
            FrmRequestHeaderDate d(this);
            if (RunOptionDialog(d) != QDialog::Accepted)
                return false;
            // The texts are made from the same day numbers that go into the request, so the two
            // forms cannot name different days.
            p.From = DayNumber(d.dtpDate->date());
            p.To = DayNumber(d.dtpEndDate->date());
            p.FromText = S(ShortDateText(p.From));
            p.ToText = S(ShortDateText(p.To));
            return true;
        }
        case THeaderRequestKind::Range: {
            // The node's tag is taken as the newsgroup id, so the node has to stand for a single
            // newsgroup, as the radio button's caption says.
            FrmRequestRange d(gui_, node_.NodeTag, this);
            if (RunOptionDialog(d) != QDialog::Accepted)
                return false;
            // The range dialog hands back text, so both ends are parsed again here. If either does
            // not parse, the request is dropped and no range with an invented end is queued.
            auto start = ParseArticleNumber(S(d.edtStart->text().trimmed()));
            auto end = ParseArticleNumber(S(d.edtEnd->text().trimmed()));
            if (!start || !end)
                return false;
            p.Start = *start;
            p.End = *end;
            return true;
        }
        // Neither kind has parameters to ask for, so the request goes on with what p already
        // holds.
        case THeaderRequestKind::NewHeaders:
        case THeaderRequestKind::Catchup: return true;
    }
    return true;
}

// Works in three steps: prepare the rows, ask for the parameters, write the jobs. A refusal
// therefore comes up before the user has filled in anything, and the modal option dialog runs
// between the two try blocks and not inside one.
void FrmGroupRequest::btnOKClick() {
    const THeaderRequestKind kind = Kind();
    std::vector<THeaderSubscription> rows;
    try {
        RefreshConnection(gui_);
        TGroupRequestRefusal refusal = PrepareHeaderRequest(gui_, node_, kind, rows);
        if (refusal != TGroupRequestRefusal::None) {
            TRefusalText t = RefusalText(refusal);
            ShowNotice(t.Instruction, t.Content);
            return;
        }
    } catch (const DatabaseError& e) {
        ShowDatabaseError("Unable to process request", e);
        return;
    }
    THeaderRequestParams params;
    if (!AskParameters(kind, params))
        return;
    try {
        // The priority setting is looked up at the moment of queueing. If the call throws, queued_
        // keeps its earlier value and accept is not reached.
        queued_ = QueueHeaderRequest(gui_, rows, kind, params,
                                     HeaderJobPriority(CurrentSettings()->HeaderOnlyIsPriority), Now());
    } catch (const DatabaseError& e) {
        ShowDatabaseError("Unable to process request", e);
        return;
    }
    accept();
}

}  // namespace cvp
