/*
 * Edits the settings of a news server in one shared form, with a dialog for a new server and one
 * for an existing server built on it. Values travel as TServerDialogFields: Fields reads the
 * widgets, SetFields fills them, and CheckServerFields works on that value alone. On OK the base
 * class runs the checks, shows the corrected values and calls Save, where the derived dialogs
 * insert or update through WriteRow. Click handlers decide which fields are enabled; setChecked
 * does not trigger them, so the constructor and SetFields call them directly.
 */
#include "servers/ui/FrmServerDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/DateTime.h"
#include "core/db/DatabaseError.h"
#include "core/ui/DialogButtons.h"
#include "servers/ServerRecord.h"
#include "services/ui/HelpFile.h"
#include "services/ui/WindowHelpers.h"

namespace cvp {

namespace {
// The length limit holds for text set by code too: a line edit cuts whatever SetFields puts in to
// maxLength characters.
QLineEdit* Edit(const char* name, int maxLength, const QString& text = {}) {
    auto* e = new QLineEdit(text);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(maxLength);
    return e;
}
// The range has to be set before the value. A new spin box spans 0 to 99 and would cut a larger
// starting value to 99.
QSpinBox* Spin(const char* name, int low, int high, int value) {
    auto* s = new QSpinBox;
    s->setObjectName(QLatin1String(name));
    s->setRange(low, high);
    s->setValue(value);
    return s;
}
QCheckBox* Check(const char* name, const char* caption) {
    auto* c = new QCheckBox(QString::fromLatin1(caption));
    c->setObjectName(QLatin1String(name));
    return c;
}
QLabel* Label(const char* name, const char* caption) {
    auto* l = new QLabel(QString::fromLatin1(caption));
    l->setObjectName(QLatin1String(name));
    return l;
}
// Sets the same state on several widgets. The handlers combine calls, first switching a whole set
// off and then a few of its members on.
void Enable(std::initializer_list<QWidget*> widgets, bool on) {
    for (QWidget* w : widgets)
        w->setEnabled(on);
}
}  // namespace

FrmServerDialog::FrmServerDialog(Connection& gui, QWidget* parent) : QDialog(parent), gui_(gui) {
    setWindowTitle(QStringLiteral("Corvane Pro - Server Configuration"));

    edtServerName = Edit("edtServerName", 25);
    edtServerName->setToolTip(QStringLiteral("Enter a friendly name for the server"));
    edtServerAddress = Edit("edtServerAddress", 50);
    edtServerAddress->setToolTip(QStringLiteral("Enter the address for the news server"));
    // The port, the allowance and the reset values are text fields and can hold something that is
    // no number. FieldExit deals with that when a field is left, and CheckServerFields when OK is
    // pressed.
    edtPort = Edit("edtPort", 5, QStringLiteral("119"));
    edtPort->setToolTip(QStringLiteral("Enter the port number (default is 119)"));
    chkUseSSL = Check("chkUseSSL", "Use SSL");
    chkUseSSL->setToolTip(QStringLiteral("Connect using SSL encryption. Must be supported by the server."));
    edtMaxConnections = Spin("edtMaxConnections", 0, 99, 2);
    edtMaxConnections->setToolTip(
        QStringLiteral("Maximum number of connections allowed by the news server (0 will disable)"));
    edtHeaderConnections = Spin("edtHeaderConnections", 0, 99, 0);
    edtHeaderConnections->setToolTip(
        QStringLiteral("Maximum number of connections to use for header retrievals (0=All)"));
    edtReserved = Spin("edtReserved", 0, 99, 0);
    edtReserved->setToolTip(
        QStringLiteral("Connections reserved for downloading small articles (defined in Settings)"));
    edtRetryLimit = Spin("edtRetryLimit", 0, 99, 3);
    edtRetryLimit->setToolTip(QStringLiteral("Number of times a connection should automatically retry a job"));
    edtRetryTimer = Spin("edtRetryTimer", 0, 300, 60);
    edtRetryTimer->setToolTip(QStringLiteral(
        "Seconds to wait between disconnecting and reconnecting when a job is retried (0 retries without "
        "disconnecting)"));
    cmbHdrCompression = new QComboBox;
    cmbHdrCompression->setObjectName(QStringLiteral("cmbHdrCompression"));
    // Fields hands over the index of the chosen item and not its caption, so the order of these
    // items carries the meaning.
    for (const char* item : kHdrCompressionItems)
        cmbHdrCompression->addItem(QString::fromLatin1(item));
    chkUseMsgID = Check("chkUseMsgID", "Use Message-ID instead of article index");
    chkUseMsgID->setToolTip(QStringLiteral(
        "Messages are normally retrieved by the article index number of the header.\n"
        "When the server supports it, Corvane Pro can request them by their Message-ID instead."));

    chkAuthenticate = Check("chkAuthenticate", "Authentication Required");
    chkAuthenticate->setToolTip(QStringLiteral("Check this box if the server requires authentication"));
    lblUserID = Label("lblUserID", "User ID:");
    edtUserID = Edit("edtUserID", 50);
    edtUserID->setToolTip(QStringLiteral("Enter the user ID to use when connecting to the server"));
    lblPassword = Label("lblPassword", "Password:");
    edtPassword = Edit("edtPassword", 50);
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setToolTip(QStringLiteral("Enter the password to use when connecting to the server"));
    chkExcludeHeaders = Check("chkExcludeHeaders", "Exclude headers from count");

    chkLimit = Check("chkLimit", "Enable Server Limit");
    lblAllowed = Label("lblAllowed", "Allowed:");
    edtDLLimit = Edit("edtDLLimit", 10, QStringLiteral("0"));
    edtDLLimit->setToolTip(QStringLiteral("Enter the amount in MB allowed per period"));
    lblMB = Label("lblMB", "MB");
    rgrpLimitCutoff = new QGroupBox(QStringLiteral(" Per "));
    rgrpLimitCutoff->setObjectName(QStringLiteral("rgrpLimitCutoff"));
    rbDay = new QRadioButton(QStringLiteral("Day"));
    rbWeek = new QRadioButton(QStringLiteral("Week"));
    rbMonth = new QRadioButton(QStringLiteral("Month"));
    // Day is also the remaining case elsewhere: rgrpLimitCutoffClick and Fields test for week and
    // month and take anything else as day.
    rbDay->setChecked(true);
    auto* perBox = new QVBoxLayout(rgrpLimitCutoff);
    for (QRadioButton* r : {rbDay, rbWeek, rbMonth})
        perBox->addWidget(r);
    grpReset = new QGroupBox(QStringLiteral(" Reset "));
    grpReset->setObjectName(QStringLiteral("grpReset"));
    lblAtDay = Label("lblAtDay", "at");
    edtResetHour = Edit("edtResetHour", 2, QStringLiteral("0"));
    lblDayHelp = Label("lblDayHelp", "(0-23)");
    lblAtWeek = Label("lblAtWeek", "on");
    edtResetDOW = Edit("edtResetDOW", 1, QStringLiteral("1"));
    lblWeekHelp = Label("lblWeekHelp", "(1=SUN)");
    lblAtMonth = Label("lblAtMonth", "on");
    edtResetDay = Edit("edtResetDay", 2, QStringLiteral("1"));
    for (QLineEdit* e : {edtResetHour, edtResetDOW, edtResetDay})
        e->setMaximumWidth(40);
    auto* resetGrid = new QGridLayout(grpReset);
    resetGrid->addWidget(lblAtDay, 0, 0);
    resetGrid->addWidget(edtResetHour, 0, 1);
    resetGrid->addWidget(lblDayHelp, 0, 2);
    resetGrid->addWidget(lblAtWeek, 1, 0);
    resetGrid->addWidget(edtResetDOW, 1, 1);
    resetGrid->addWidget(lblWeekHelp, 1, 2);
    resetGrid->addWidget(lblAtMonth, 2, 0);
    resetGrid->addWidget(edtResetDay, 2, 1);
    chkBlockAccount = Check("chkBlockAccount", "Block Account");
    chkBlockAccount->setToolTip(QStringLiteral("Allows for a server limit with no automatic reset"));

    grpPriority = new QGroupBox(QStringLiteral(" Body Download Priority "));
    grpPriority->setObjectName(QStringLiteral("grpPriority"));
    cmbServerPriority = new QComboBox;
    cmbServerPriority->setObjectName(QStringLiteral("cmbServerPriority"));
    cmbServerPriority->setEditable(true);
    for (int i = 0; i < kPriorityItems; ++i)
        cmbServerPriority->addItem(Q(PriorityItemCaption(i)));
    // No item is selected at first and the box merely shows a text. Whether that text counts as a
    // choice is settled in Fields, which looks it up among the captions.
    cmbServerPriority->setCurrentIndex(-1);
    cmbServerPriority->setEditText(QStringLiteral("0 - No Alternates"));
    const QString priorityHint = QStringLiteral(
        "Corvane Pro can retrieve a message body from any server that carries its newsgroup.\n"
        "The default option always retrieves it from the server that delivered the header.");
    grpPriority->setToolTip(priorityHint);
    cmbServerPriority->setToolTip(priorityHint);
    (new QVBoxLayout(grpPriority))->addWidget(cmbServerPriority);
    chkResetOn430 = Check("chkResetOn430", "Reset connection on 423/430 errors");
    chkResetOn430->setChecked(true);
    chkResetOn430->setToolTip(QStringLiteral(
        "Some news servers report 430/423 when busy, even though the article is available. Resetting the "
        "connection before a retry can help correct this situation."));

    btnHelp = new QToolButton;
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->setText(QStringLiteral("?"));
    btnHelp->setToolTip(QStringLiteral("Help"));
    btnHelp->setAutoRaise(true);

    // Left: the server and its connections. Right: login, allowance, priority.
    auto* left = new QGridLayout;
    int row = 0;
    // The lambda advances the shared row counter. The nine labelled rows take 0 to 8, the two
    // check boxes below continue with 9 and 10, and the stretch goes to the empty row 11, which
    // takes up spare height.
    auto addRow = [&](const char* caption, QWidget* w, QWidget* extra = nullptr) {
        left->addWidget(new QLabel(QString::fromLatin1(caption)), row, 0);
        left->addWidget(w, row, 1);
        if (extra)
            left->addWidget(extra, row, 2);
        ++row;
    };
    addRow("Server Name:", edtServerName);
    addRow("Server Address:", edtServerAddress);
    addRow("Port:", edtPort, chkUseSSL);
    addRow("Max Connections:", edtMaxConnections);
    addRow("Limit header retrieval connections to:", edtHeaderConnections);
    addRow("Reserved for small articles:", edtReserved);
    addRow("Retry Limit:", edtRetryLimit);
    addRow("Session Reset Timer:", edtRetryTimer);
    addRow("Header Compression:", cmbHdrCompression);
    left->addWidget(chkUseMsgID, row++, 0, 1, 3);
    left->addWidget(chkResetOn430, row++, 0, 1, 3);
    left->setRowStretch(row, 1);

    auto* login = new QGroupBox;
    login->setObjectName(QStringLiteral("pnlAuthenticate"));
    auto* loginGrid = new QGridLayout(login);
    loginGrid->addWidget(chkAuthenticate, 0, 0, 1, 2);
    loginGrid->addWidget(lblUserID, 1, 0);
    loginGrid->addWidget(edtUserID, 1, 1);
    loginGrid->addWidget(lblPassword, 2, 0);
    loginGrid->addWidget(edtPassword, 2, 1);

    auto* allowance = new QGroupBox;
    allowance->setObjectName(QStringLiteral("pnlServerLimits"));
    auto* allowanceGrid = new QGridLayout(allowance);
    allowanceGrid->addWidget(chkLimit, 0, 0, 1, 3);
    auto* allowed = new QHBoxLayout;
    allowed->addWidget(lblAllowed);
    allowed->addWidget(edtDLLimit);
    allowed->addWidget(lblMB);
    allowanceGrid->addLayout(allowed, 1, 0, 1, 3);
    allowanceGrid->addWidget(rgrpLimitCutoff, 2, 0);
    allowanceGrid->addWidget(grpReset, 2, 1, 1, 2);
    allowanceGrid->addWidget(chkBlockAccount, 3, 0, 1, 3);

    auto* right = new QVBoxLayout;
    right->addWidget(login);
    right->addWidget(chkExcludeHeaders);
    right->addWidget(allowance);
    right->addWidget(grpPriority);
    right->addStretch(1);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    AddOkCancel(buttons, this, nullptr, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(columns);
    all->addLayout(buttons);

    // The Tab key follows this list and not the order in which the widgets were created or laid
    // out. A new input field has to be entered here to get its proper place.
    QWidget* order[] = {edtServerName, edtServerAddress, edtPort, chkUseSSL, edtMaxConnections,
                        edtHeaderConnections, edtReserved, edtRetryLimit, edtRetryTimer, cmbHdrCompression,
                        chkUseMsgID, chkAuthenticate, edtUserID, edtPassword, chkExcludeHeaders, chkLimit,
                        edtDLLimit, rbDay, rbWeek, rbMonth, edtResetHour, edtResetDOW, edtResetDay,
                        chkBlockAccount, cmbServerPriority, btnOK, btnCancel, chkResetOn430};
    // Each call links two neighbours, so the loop starts with the second entry. Both widgets must
    // already belong to the same window, which is why this comes after the layouts are attached to
    // the dialog.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(btnOK, &QPushButton::clicked, this, &FrmServerDialog::btnOKClick);
    connect(btnHelp, &QToolButton::clicked, this, [] { OpenHelp(); });
    // The clicked signal comes from a click and not from setChecked. SetFields can therefore fill
    // in all boxes without a handler running on a half-filled form.
    connect(chkAuthenticate, &QCheckBox::clicked, this, &FrmServerDialog::chkAuthenticateClick);
    connect(chkLimit, &QCheckBox::clicked, this, &FrmServerDialog::chkLimitClick);
    for (QRadioButton* r : {rbDay, rbWeek, rbMonth})
        connect(r, &QRadioButton::clicked, this, &FrmServerDialog::rgrpLimitCutoffClick);
    connect(chkBlockAccount, &QCheckBox::clicked, this, &FrmServerDialog::chkBlockAccountClick);
    connect(chkUseSSL, &QCheckBox::clicked, this, &FrmServerDialog::chkUseSSLClick);
    // These are the fields for which FieldExit has a check. A field that gets a check there must
    // be added here too, or leaving it goes unnoticed.
    for (QLineEdit* e : {edtPort, edtDLLimit, edtResetHour, edtResetDOW, edtResetDay})
        e->installEventFilter(this);

    // Both boxes start unchecked, so these calls switch the login fields and the allowance fields
    // off. They are needed here because the constructor of FrmServerNew does not go through
    // SetFields.
    chkAuthenticateClick();
    chkLimitClick();
}

bool FrmServerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Another window taking the focus (a message box, a popup) is no
        // leaving of the field.
        auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            FieldExit(qobject_cast<QWidget*>(watched));
    }
    // The event is passed on whether or not a check ran, so the field still does its own work on
    // losing the focus.
    return QDialog::eventFilter(watched, event);
}

// Finds the check that belongs to the field, runs it on the text and puts the returned text back,
// which may be a fallback. A null pointer or a field without a check matches no branch and changes
// nothing, so btnOKClick can pass whatever widget has the focus.
void FrmServerDialog::FieldExit(QWidget* field) {
    if (inExit_)
        return;
    TExitCheck (*check)(const std::string&) = nullptr;
    if (field == edtPort)
        check = ExitCheckPort;
    else if (field == edtDLLimit)
        check = ExitCheckDLLimit;
    else if (field == edtResetHour)
        check = ExitCheckResetHour;
    else if (field == edtResetDOW)
        check = ExitCheckResetDOW;
    else if (field == edtResetDay)
        check = ExitCheckResetDay;
    if (!check)
        return;
    // The cast holds because the branches above match only line edits.
    auto* edit = static_cast<QLineEdit*>(field);
    // Held until the message is done. It keeps a focus change in the meantime from starting
    // another check, and it tells ShowFailure to leave the focus alone.
    inExit_ = true;
    TExitCheck r = check(S(edit->text()));
    // The fallback goes in before the message takes the focus away.
    edit->setText(Q(r.Text));
    if (r.Failure)
        ShowFailure(*r.Failure);
    inExit_ = false;
}

// The login fields are only switched, not emptied, so a user ID and password typed earlier are
// still there when the box is checked again.
void FrmServerDialog::chkAuthenticateClick() {
    Enable({lblUserID, edtUserID, lblPassword, edtPassword}, chkAuthenticate->isChecked());
}

// Switches the whole allowance block and then hands the finer state to one other handler. With the
// limit on, a checked Block Account outranks the period buttons; with it off, the reset fields are
// switched off one by one as well.
void FrmServerDialog::chkLimitClick() {
    const bool on = chkLimit->isChecked();
    Enable({lblAllowed, lblMB, edtDLLimit, chkBlockAccount, rgrpLimitCutoff, grpReset}, on);
    if (on) {
        if (chkBlockAccount->isChecked())
            chkBlockAccountClick();
        else
            rgrpLimitCutoffClick();
    } else {
        Enable({lblAtDay, edtResetHour, lblDayHelp, lblAtWeek, edtResetDOW, lblWeekHelp, lblAtMonth, edtResetDay},
               false);
    }
}

// Switches all three reset rows off and then on again the one that fits the period, so exactly one
// is left on whatever was chosen before. With Month chosen, only the day of the month can be
// edited.
void FrmServerDialog::rgrpLimitCutoffClick() {
    Enable({lblAtDay, edtResetHour, lblDayHelp, lblAtWeek, edtResetDOW, lblWeekHelp, lblAtMonth, edtResetDay}, false);
    if (rbWeek->isChecked())
        Enable({lblAtWeek, edtResetDOW, lblWeekHelp}, true);
    else if (rbMonth->isChecked())
        Enable({lblAtMonth, edtResetDay}, true);
    else
        Enable({lblAtDay, edtResetHour, lblDayHelp}, true);
}

// A block account has no automatic reset, so the period and all reset fields go off. Clearing the
// box switches the two groups on again and leaves it to rgrpLimitCutoffClick to pick the row that
// fits the period.
void FrmServerDialog::chkBlockAccountClick() {
    if (chkBlockAccount->isChecked()) {
        // The Block Account box itself is not in this list and sits outside both groups, so the
        // user can still clear it.
        Enable({rgrpLimitCutoff, grpReset, lblAtDay, edtResetHour, lblDayHelp, lblAtWeek, edtResetDOW, lblWeekHelp,
                lblAtMonth, edtResetDay},
               false);
    } else {
        Enable({rgrpLimitCutoff, grpReset}, true);
        rgrpLimitCutoffClick();
    }
}

// SslPort gets the current text along with the state of the box, so the port it returns can depend
// on what the user had entered.
void FrmServerDialog::chkUseSSLClick() { edtPort->setText(Q(SslPort(chkUseSSL->isChecked(), S(edtPort->text())))); }

// Copies the widgets as they stand, without checking. Numbers typed into text fields stay text for
// CheckServerFields to judge. Disabled fields are read too, so a limit that is switched off still
// keeps its amount and reset values.
TServerDialogFields FrmServerDialog::Fields() const {
    TServerDialogFields f;
    f.ServerName = S(edtServerName->text());
    f.ServerAddress = S(edtServerAddress->text());
    f.Port = S(edtPort->text());
    f.UseSSL = chkUseSSL->isChecked();
    f.MaxConnections = edtMaxConnections->value();
    f.HeaderConnections = edtHeaderConnections->value();
    f.Reserved = edtReserved->value();
    f.RetryLimit = edtRetryLimit->value();
    f.RetryTimer = edtRetryTimer->value();
    f.HdrCompression = cmbHdrCompression->currentIndex();
    f.UseMsgID = chkUseMsgID->isChecked();
    f.Authenticate = chkAuthenticate->isChecked();
    f.UserID = S(edtUserID->text());
    f.Password = S(edtPassword->text());
    f.ExcludeHeaders = chkExcludeHeaders->isChecked();
    f.Limit = chkLimit->isChecked();
    f.DLLimit = S(edtDLLimit->text());
    f.LimitCutoff = rbWeek->isChecked() ? kCutoffWeek : rbMonth->isChecked() ? kCutoffMonth : kCutoffDay;
    f.ResetHour = S(edtResetHour->text());
    f.ResetDOW = S(edtResetDOW->text());
    f.ResetDay = S(edtResetDay->text());
    f.BlockAccount = chkBlockAccount->isChecked();
    // An item counts only when the box shows its caption.
    const int index = cmbServerPriority->findText(cmbServerPriority->currentText(), Qt::MatchExactly);
    f.ServerPriority = index;
    f.ResetOn430 = chkResetOn430->isChecked();
    return f;
}

// Fills all widgets first and calls the two click handlers last, because these read the boxes to
// decide what is enabled. chkUseSSLClick is left out, so the port stays as given and is not passed
// through SslPort.
void FrmServerDialog::SetFields(const TServerDialogFields& f) {
    edtServerName->setText(Q(f.ServerName));
    edtServerAddress->setText(Q(f.ServerAddress));
    edtPort->setText(Q(f.Port));
    chkUseSSL->setChecked(f.UseSSL);
    edtMaxConnections->setValue(f.MaxConnections);
    edtHeaderConnections->setValue(f.HeaderConnections);
    edtReserved->setValue(f.Reserved);
    edtRetryLimit->setValue(f.RetryLimit);
    edtRetryTimer->setValue(f.RetryTimer);
    cmbHdrCompression->setCurrentIndex(f.HdrCompression);
    chkUseMsgID->setChecked(f.UseMsgID);
    chkAuthenticate->setChecked(f.Authenticate);
    edtUserID->setText(Q(f.UserID));
    edtPassword->setText(Q(f.Password));
    chkExcludeHeaders->setChecked(f.ExcludeHeaders);
    chkLimit->setChecked(f.Limit);
    edtDLLimit->setText(Q(f.DLLimit));
    (f.LimitCutoff == kCutoffWeek ? rbWeek : f.LimitCutoff == kCutoffMonth ? rbMonth : rbDay)->setChecked(true);
    edtResetHour->setText(Q(f.ResetHour));
    edtResetDOW->setText(Q(f.ResetDOW));
    edtResetDay->setText(Q(f.ResetDay));
    chkBlockAccount->setChecked(f.BlockAccount);
    cmbServerPriority->setCurrentIndex(f.ServerPriority);
    // A negative index selects no item, so the box gets its text here. This has to follow
    // setCurrentIndex, because a change of index rewrites the text of an editable box.
    if (f.ServerPriority < 0)
        cmbServerPriority->setEditText(QStringLiteral("0 - No Alternates"));
    chkResetOn430->setChecked(f.ResetOn430);
    chkAuthenticateClick();
    chkLimitClick();
}

// Tells ShowFailure which widget a failed check belongs to. None has no widget and gives null,
// which the caller has to test for.
QWidget* FrmServerDialog::FieldWidget(TServerField field) const {
    switch (field) {
        case TServerField::ServerName: return edtServerName;
        case TServerField::ServerAddress: return edtServerAddress;
        case TServerField::Port: return edtPort;
        case TServerField::MaxConnections: return edtMaxConnections;
        case TServerField::HeaderConnections: return edtHeaderConnections;
        case TServerField::Reserved: return edtReserved;
        case TServerField::RetryLimit: return edtRetryLimit;
        case TServerField::RetryTimer: return edtRetryTimer;
        case TServerField::UserID: return edtUserID;
        case TServerField::Password: return edtPassword;
        case TServerField::DLLimit: return edtDLLimit;
        case TServerField::ResetHour: return edtResetHour;
        case TServerField::ResetDOW: return edtResetDOW;
        case TServerField::ResetDay: return edtResetDay;
        case TServerField::None: break;
    }
    return nullptr;
}

// Serves the exit checks, the checks on OK and a name that is already taken. The focus moves only
// when Check is 0, no exit check is running and the failure names a field with a widget.
void FrmServerDialog::ShowFailure(const TCheckFailure& failure) {
    ShowNotice(failure.Instruction, failure.Content);
    // The dialog's own checks leave the focus on OK; a refused length or
    // range points at its field, which may not be left (no exit check).
    if (failure.Check == 0 && !inExit_)
        if (QWidget* w = FieldWidget(failure.Field))
            w->setFocus();
}

// Runs the pending exit check, reads the fields, checks them, shows the corrected values and only
// then saves. A failed check or a failed save leaves the dialog open with what the user entered.
void FrmServerDialog::btnOKClick() {
    // The field being left runs its exit check first.
    if (QWidget* f = focusWidget())
        FieldExit(f);
    // With the focus on OK, a message opened further down takes it from the button and not from a
    // field that has an exit check.
    btnOK->setFocus();

    TServerDialogFields fields = Fields();
    // Remembered before the checks run, because they may fill in a priority when none was chosen.
    // Only in that case is the box set again below.
    const bool priorityChosen = fields.ServerPriority >= 0;
    auto failure = CheckServerFields(fields);
    // What the checks filled in shows in the fields.
    edtServerName->setText(Q(fields.ServerName));
    edtPort->setText(Q(fields.Port));
    edtDLLimit->setText(Q(fields.DLLimit));
    edtResetHour->setText(Q(fields.ResetHour));
    edtResetDOW->setText(Q(fields.ResetDOW));
    edtResetDay->setText(Q(fields.ResetDay));
    cmbHdrCompression->setCurrentIndex(fields.HdrCompression);
    if (!priorityChosen)
        cmbServerPriority->setCurrentIndex(fields.ServerPriority);
    // The corrected values are already in the widgets here, so the user sees them together with
    // the message.
    if (failure) {
        ShowFailure(*failure);
        return;
    }
    RefreshConnection(gui_);
    // A false result comes from WriteRow, which has already shown the reason, so nothing more is
    // reported here.
    if (Save(fields))
        accept();
}

FrmServerNew::FrmServerNew(Connection& gui, QWidget* parent) : FrmServerDialog(gui, parent) {
    setObjectName(QStringLiteral("FrmServerNew"));
}

// Frame shared by insert and update: tests the name, runs the write and turns a DatabaseError into
// a message. ownServerId tells the name test which row is being edited; a new server passes 0.
// True means that the write went through.
bool FrmServerDialog::WriteRow(const TServerRecord& record, int ownServerId, const std::function<void()>& write) {
    try {
        if (ServerNameTaken(gui_, record.ServerName, ownServerId)) {
            ShowFailure(NameTakenFailure(record.ServerName));
            return false;
        }
        // The write is passed in as a function so that its errors reach the same handler as those
        // of the name test.
        write();
    } catch (const DatabaseError& e) {
        // The unique index refuses a name that slipped past the check.
        if (e.IsDuplicate())
            ShowFailure(NameTakenFailure(record.ServerName));
        else
            ShowDatabaseError("Unable to save the server", e);
        return false;
    }
    return true;
}

// Inserts the server and then offers to request its newsgroup list. Once the row is written the
// result is true, whatever the user answers and even if the request fails; keeping the dialog open
// would invite a second insert of the same server.
bool FrmServerNew::Save(const TServerDialogFields& fields) {
    const TServerRecord record = RecordFromFields(fields, 0);
    // The id is assigned inside the write, so newServerId_ changes only when the insert succeeds.
    // The list request below depends on it.
    if (!WriteRow(record, 0, [&] { newServerId_ = InsertServer(gui_, record, Now()); }))
        return false;
    if (AskYesNo("Get newsgroup list for this server?",
                 "Would you like Corvane Pro to connect to this server and download the list of available "
                 "newsgroups?")) {
        try {
            // This only places a job in the queue; the list is not fetched while the dialog is
            // closing.
            QueueGroupListJob(gui_, newServerId_, record.ServerName, Now());
        } catch (const DatabaseError& e) {
            // The server is saved; only the list request failed.
            ShowDatabaseError("Unable to request the newsgroup list", e);
        }
    }
    return true;
}

// Loads the stored server into the form. If ReadServer finds no row, the fields keep the defaults
// of the base class and loaded_ is not set.
FrmServerEdit::FrmServerEdit(Connection& gui, int serverId, QWidget* parent)
    : FrmServerDialog(gui, parent), serverId_(serverId) {
    setObjectName(QStringLiteral("FrmServerEdit"));
    if (auto row = ReadServer(gui_, serverId_)) {
        SetFields(FieldsFromRecord(*row));
        loaded_ = true;
    }
    // Taken from the widgets after loading and not from the record. Save compares it with values
    // that went through the same widgets, so a difference made by the form itself does not look
    // like a change by the user.
    baseline_ = BaselineOf(Fields());
}

// The record carries serverId_, so the update goes to the row that was loaded, and WriteRow gets
// the same id for its name test.
bool FrmServerEdit::Save(const TServerDialogFields& fields) {
    const TServerRecord record = RecordFromFields(fields, serverId_);
    if (!WriteRow(record, serverId_, [&] { UpdateServer(gui_, record); }))
        return false;
    // Compared only after a successful write, so the notice speaks of changes that are really
    // stored. It does not affect the result, and the dialog closes either way.
    if (NeedsChangeNotice(baseline_, fields))
        ShowNotice("Some changes will not take effect until your next session",
                   "Changes to the server address, server retry limit, retry timer or authentication credentials "
                   "will not take effect until the next time you start Corvane Pro or disable and then re-enable "
                   "the server.");
    return true;
}

}  // namespace cvp
