/*
 * Runs the compose window for a Usenet article that is new, a reply or a re-sent outbox row. The
 * constructor keeps the request and builds the widgets; the first showEvent runs FormShow, which
 * fills them according to SendMode. From then on ServerID, GroupList, ProfileID, CodePage,
 * References and SignatureLines hold the article's state, while the read-only boxes show parts of
 * it, so code that changes one side has to update the other. btnSendClick checks that state,
 * gathers it with the typed text into a SendRequest, has StoreSend put it in the outbox and then
 * signals the queue. Modified decides whether closeEvent asks before the text is lost.
 */
#include "posting/ui/FrmSendMessage.h"
#include "posting/ui/FrmSenderIdentity.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/GuiCommand.h"
#include "core/base/IniFile.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/db/DatabaseError.h"
#include "core/text/CodePages.h"
#include "core/text/HeaderWords.h"
#include "engine/PostBuilder.h"
#include "messages/HeaderDisplay.h"
#include "messages/XFace.h"
#include "posting/ComposeProfiles.h"
#include "posting/ComposeText.h"
#include "posting/OutboxWriter.h"
#include "posting/ReplySource.h"
#include "posting/SpellPass.h"
#include "services/ui/ShellHost.h"
#include "settings/CvpIni.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"

namespace cvp {

namespace {

// Q and S convert as UTF-8 in both directions, so the std::string values in this window have to be
// UTF-8, whatever code page the article will be posted in.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Used twice: as the widget's minimum width, and as the floor for the width stored in the ini
// file.
constexpr int kMinWidth = 748;

// Returns the whole answer; callers compare its result with the kResult value of the button they
// wait for, so closing the box in another way counts as not agreeing.
TaskAnswer Ask(const std::string& instruction, const std::string& content, TaskIcon icon, unsigned buttons) {
    TaskDialog d;
    d.instruction = instruction;
    d.content = content;
    d.icon = icon;
    d.commonButtons = buttons;
    return Prompts().Show(d);
}

void Tell(const std::string& instruction, const std::string& content) {
    Ask(instruction, content, TaskIcon::Information, kButtonOK);
}

// A box the user cannot type in looks so: the window's colour behind its
// text instead of the colour of an entry field.
void ReadOnlyLook(QWidget* box) {
    // The disabled group is left alone, so a disabled box keeps the look the style gives it.
    QPalette p = box->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        p.setColor(g, QPalette::Base, p.color(g, QPalette::Window));
    box->setPalette(p);
}

// The dialog's result is compared with this number in OfferIdentity, so it must differ from the
// results of the common buttons.
constexpr int kCreateIdentity = 100;

// "the system's short date, then the long time; no time at midnight".
std::string DateTimeText(TDateTime t) {
    // Hour, minute and second are what counts as time here: 2 May at 00:00:00 gives the date
    // alone, at 00:00:01 the date, a space and the long time.
    const DateParts p = DecodeDateTime(t);
    const QDate date(p.year, p.month, p.day);
    const QTime time(p.hour, p.minute, p.second);
    const QLocale locale = QLocale::system();
    QString text = locale.toString(date, QLocale::ShortFormat);
    if (time != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(time, QLocale::LongFormat);
    return S(text);
}

}  // namespace

// Reads nothing from the database or the ini file; that waits for the first showing, so a window
// that was created but not yet shown has empty boxes.
FrmSendMessage::FrmSendMessage(ComposeEnv env, ComposeRequest request)
    : QWidget(nullptr, Qt::Window), env_(std::move(env)), request_(std::move(request)) {
    // Qt deletes the window once a close is accepted, so it must be created with new, and its
    // pointer must not be used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Corvane Pro - New Message"));
    setMinimumWidth(kMinWidth);
    // The pointer is held for the window's life, so the same settings object serves from set-up to
    // Send. The defaults stand in when there is none, which lets the other methods dereference
    // settings_ without a check.
    settings_ = CurrentSettings();
    if (!settings_)
        settings_ = std::make_shared<Settings>(DefaultSettings());
    SendMode = request_.SendMode;
    ReplyMessageRef = request_.ReplyMessageRef;
    SelectedText = request_.SelectedText;
    BuildWidgets();
}

FrmSendMessage::~FrmSendMessage() = default;

// Gui, like Temp, is called without a check and has to be set, as an empty std::function throws
// std::bad_function_call. The pickers, Navigator, Dictionaries, MakeSpeller and QueueEvent may be
// left empty; their callers test them first.
Connection& FrmSendMessage::Gui() { return env_.Gui(); }

void FrmSendMessage::BuildWidgets() {
    auto* root = new QVBoxLayout(this);

    // Post message to.
    auto* dest = new QGroupBox(QStringLiteral("Post message to"), this);
    auto* dg = new QGridLayout(dest);
    edtServer = new QLineEdit(dest);
    edtServer->setObjectName(QStringLiteral("edtServer"));
    edtServer->setReadOnly(true);
    ReadOnlyLook(edtServer);
    edtServer->setContextMenuPolicy(Qt::ActionsContextMenu);
    // With ActionsContextMenu the action itself is the box's right-click menu. FormShow enables it
    // for replies only, since it reads the replied article again.
    RestoreDefaultSettings1 = new QAction(QStringLiteral("Restore Default Settings"), edtServer);
    edtServer->addAction(RestoreDefaultSettings1);
    connect(RestoreDefaultSettings1, &QAction::triggered, this, [this] { RestoreDefaultSettings1Click(); });
    edtNewsgroups = new QLineEdit(dest);
    edtNewsgroups->setObjectName(QStringLiteral("edtNewsgroups"));
    edtNewsgroups->setReadOnly(true);
    ReadOnlyLook(edtNewsgroups);
    cmbFollowUp = new QComboBox(dest);
    cmbFollowUp->setObjectName(QStringLiteral("cmbFollowUp"));
    cmbFollowUp->setEditable(true);
    btnDestination = new QPushButton(QStringLiteral("Select..."), dest);
    btnDestination->setObjectName(QStringLiteral("btnDestination"));
    connect(btnDestination, &QPushButton::clicked, this, [this] { btnDestinationClick(); });
    dg->addWidget(new QLabel(QStringLiteral("Server:"), dest), 0, 0);
    dg->addWidget(edtServer, 0, 1);
    dg->addWidget(btnDestination, 0, 2);
    dg->addWidget(new QLabel(QStringLiteral("Newsgroups:"), dest), 1, 0);
    dg->addWidget(edtNewsgroups, 1, 1, 1, 2);
    dg->addWidget(new QLabel(QStringLiteral("Followup-To:"), dest), 2, 0);
    dg->addWidget(cmbFollowUp, 2, 1, 1, 2);

    // Newsgroup Identity.
    jvGradNGIdent = new QGroupBox(QStringLiteral("Newsgroup Identity"), this);
    jvGradNGIdent->setObjectName(QStringLiteral("jvGradNGIdent"));
    auto* ig = new QGridLayout(jvGradNGIdent);
    // Makes the identity boxes. They are read-only because their text comes from a profile or from
    // the re-sent row, and Send copies it from the boxes into the message.
    auto field = [&](const char* name) {
        auto* e = new QLineEdit(jvGradNGIdent);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        ReadOnlyLook(e);
        return e;
    };
    edtName = field("edtName");
    edtEMailFrom = field("edtEMailFrom");
    edtOrganization = field("edtOrganization");
    edtReplyTo = field("edtReplyTo");
    edtSignature = new QPlainTextEdit(jvGradNGIdent);
    edtSignature->setObjectName(QStringLiteral("edtSignature"));
    edtSignature->setReadOnly(true);
    ReadOnlyLook(edtSignature);
    edtSignature->setMaximumHeight(60);
    btnIdentity = new QPushButton(QStringLiteral("Select..."), jvGradNGIdent);
    btnIdentity->setObjectName(QStringLiteral("btnIdentity"));
    btnIdentity->setEnabled(static_cast<bool>(env_.PickIdentity));
    connect(btnIdentity, &QPushButton::clicked, this, [this] { btnIdentityClick(); });
    pnlXFace = new QWidget(jvGradNGIdent);
    pnlXFace->setObjectName(QStringLiteral("pnlXFace"));
    auto* xl = new QVBoxLayout(pnlXFace);
    xl->setContentsMargins(0, 0, 0, 0);
    imgXFace = new QLabel(pnlXFace);
    // An X-Face picture is 48 by 48 pixels, so it is shown unscaled.
    imgXFace->setFixedSize(48, 48);
    xl->addWidget(imgXFace);
    pnlXFace->hide();
    ig->addWidget(new QLabel(QStringLiteral("Name:"), jvGradNGIdent), 0, 0);
    ig->addWidget(edtName, 0, 1);
    ig->addWidget(new QLabel(QStringLiteral("Organization:"), jvGradNGIdent), 0, 2);
    ig->addWidget(edtOrganization, 0, 3);
    ig->addWidget(new QLabel(QStringLiteral("Address:"), jvGradNGIdent), 1, 0);
    ig->addWidget(edtEMailFrom, 1, 1);
    ig->addWidget(new QLabel(QStringLiteral("Reply-To:"), jvGradNGIdent), 1, 2);
    ig->addWidget(edtReplyTo, 1, 3);
    ig->addWidget(new QLabel(QStringLiteral("Signature:"), jvGradNGIdent), 2, 0);
    ig->addWidget(edtSignature, 2, 1, 1, 3);
    ig->addWidget(pnlXFace, 0, 4, 2, 1);
    ig->addWidget(btnIdentity, 2, 4);

    // Subject and options.
    auto* opts = new QGridLayout();
    edtSubject = new QLineEdit(this);
    edtSubject->setObjectName(QStringLiteral("edtSubject"));
    // The limit holds for setText as well as for typing, so a reply subject, or one with an
    // attachment name added, is cut at 255 characters.
    edtSubject->setMaxLength(255);
    edtSubject->installEventFilter(this);
    chkNoArchive = new QCheckBox(QStringLiteral("&X-No-Archive"), this);
    chkMultiple = new QCheckBox(QStringLiteral("&Multiple Messages"), this);
    cmbCharSet = new QComboBox(this);
    cmbCharSet->setObjectName(QStringLiteral("cmbCharSet"));
    // Filled after the first showing: the box follows its entries.
    cmbCharSet->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The activated signal comes from a choice by the user, not from setCurrentIndex. FormShow can
    // therefore select an entry without cmbCharSetSelect overwriting CodePage and CharsetNo.
    connect(cmbCharSet, qOverload<int>(&QComboBox::activated), this, [this](int i) { cmbCharSetSelect(i); });
    cmbSpellDictionary = new QComboBox(this);
    cmbSpellDictionary->setObjectName(QStringLiteral("cmbSpellDictionary"));
    btnCheckNow = new QPushButton(QStringLiteral("C&heck Now"), this);
    // Stays disabled until FormShow has found at least one dictionary.
    btnCheckNow->setEnabled(false);
    connect(btnCheckNow, &QPushButton::clicked, this, [this] { btnCheckNowClick(); });
    opts->addWidget(new QLabel(QStringLiteral("Subject:"), this), 0, 0);
    opts->addWidget(edtSubject, 0, 1, 1, 5);
    opts->addWidget(new QLabel(QStringLiteral("Character Set:"), this), 1, 0);
    opts->addWidget(cmbCharSet, 1, 1);
    opts->addWidget(new QLabel(QStringLiteral("Dictionary:"), this), 1, 2);
    opts->addWidget(cmbSpellDictionary, 1, 3);
    opts->addWidget(btnCheckNow, 1, 4);
    auto* checks = new QHBoxLayout();
    checks->addWidget(chkNoArchive);
    checks->addWidget(chkMultiple);
    checks->addStretch();
    opts->addLayout(checks, 2, 1, 1, 5);

    edtMessage = new QPlainTextEdit(this);
    edtMessage->setObjectName(QStringLiteral("edtMessage"));
    edtMessage->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edtMessage->installEventFilter(this);
    // Text that comes without a key press (paste from the menu, a drop)
    // changes the message too; ROT13 and the spell checker keep the mark
    // as it was, and the set-up clears it at its end.
    connect(edtMessage, &QPlainTextEdit::textChanged, this, [this] { Modified = true; });
    connect(edtSubject, &QLineEdit::textChanged, this, [this] { Modified = true; });
    edtMessage->setContextMenuPolicy(Qt::CustomContextMenu);
    mnuROT13 = new QAction(QStringLiteral("&ROT13 Encode/Decode"), this);
    connect(mnuROT13, &QAction::triggered, this, [this] { mnuROT13Click(); });
    connect(edtMessage, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu lives on the stack for one showing, while its action belongs to the window and
        // outlives it. The enabled state is worked out on each opening because it depends on the
        // selection at that moment.
        QMenu popTextEdit(this);
        mnuROT13->setEnabled(ROT13Enabled());
        popTextEdit.addAction(mnuROT13);
        popTextEdit.exec(edtMessage->mapToGlobal(at));
    });

    auto* attach = new QHBoxLayout();
    edtAttachment = new QLineEdit(this);
    edtAttachment->setObjectName(QStringLiteral("edtAttachment"));
    QAction* browse = edtAttachment->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browse->setToolTip(QStringLiteral("Browse"));
    connect(browse, &QAction::triggered, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Attachment"));
        if (!file.isEmpty())
            edtAttachment->setText(file);
    });
    attach->addWidget(new QLabel(QStringLiteral("Attachment:"), this));
    attach->addWidget(edtAttachment);
    btnSend = new QPushButton(QStringLiteral("&Send"), this);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    attach->addWidget(btnSend);
    attach->addWidget(btnCancel);
    // Escape goes through the Cancel button's click, so it ends in closeEvent and asks the same
    // question about unsent text.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, [this] { btnCancel->click(); });

    // ReplySetUp starts this when the article cannot be found. That happens inside showEvent, so
    // the close is put off for half a second and comes from the event loop, after the showing has
    // finished.
    TimerCancel = new QTimer(this);
    TimerCancel->setInterval(500);
    TimerCancel->setSingleShot(true);
    connect(TimerCancel, &QTimer::timeout, this, [this] {
        TimerCancel->stop();
        // A set-up that failed closes the window; nothing was typed yet.
        Modified = false;
        btnCancelClick();
    });

    auto* top = new QHBoxLayout();
    top->addWidget(dest, 1);
    root->addLayout(top);
    root->addWidget(jvGradNGIdent);
    root->addLayout(opts);
    root->addWidget(edtMessage, 1);
    root->addLayout(attach);
}

// Opens the ini file anew on each call, so a value written by another window in the meantime is
// seen. Numbers come back as text; callers pass them through NumberOr with a fallback.
std::string FrmSendMessage::IniRead(const char* section, const char* key, const char* def) {
    return IniFile(CvpIniPath(env_.DataFolder)).ReadString(section, key, def);
}

void FrmSendMessage::IniWrite(const char* section, const char* key, const std::string& value) {
    // The preference is lost on a failure; the article is not.
    RunGuiCommand(
        "IniWrite", [&] { IniFile(CvpIniPath(env_.DataFolder)).WriteString(section, key, value); }, {}, QuietReport());
}

// Show events also come when a window is restored after being minimized; setUpDone_ keeps those
// from filling the boxes again over what the user typed.
void FrmSendMessage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!setUpDone_)
        FormShow();
}

// The order of the steps matters. The mode's set-up fills GroupList, from which ProfileFill picks
// the profile and the follow-up list is built, and it settles CodePage, from which the charset
// entry is found. The follow-up question can replace the groups, so it comes after ShowDestination
// has written the boxes.
void FrmSendMessage::FormShow() {
    if (setUpDone_)
        return;
    // Set before the work starts, because the dialogs below run their own event loops and another
    // show event may arrive while one is open.
    setUpDone_ = true;
    const Settings& s = *settings_;
    // 2. Geometry.
    const int width = std::max(kMinWidth, NumberOr(IniRead("SendSize", "Width", "599"), 599));
    const int height = NumberOr(IniRead("SendSize", "Height", "547"), 547);
    const int top = NumberOr(IniRead("SendPosition", "Top", "0"), 0);
    const int left = NumberOr(IniRead("SendPosition", "Left", "0"), 0);
    resize(width, height);
    move(left, top);
    // 3. Dictionaries.
    if (env_.Dictionaries)
        for (const auto& d : env_.Dictionaries())
            cmbSpellDictionary->addItem(Q(d));
    if (cmbSpellDictionary->count() > 0) {
        const std::string stored = IniRead("SpellCheck", "Dictionary", "1");
        // The second dictionary is the default when there are two or more, otherwise the first. A
        // stored index past the end falls back the same way: with one dictionary, the default "1"
        // is not below the count of 1 and becomes 0.
        int index = NumberOr(stored, cmbSpellDictionary->count() >= 2 ? 1 : 0);
        if (index >= cmbSpellDictionary->count())
            index = cmbSpellDictionary->count() >= 2 ? 1 : 0;
        cmbSpellDictionary->setCurrentIndex(index);
        btnCheckNow->setEnabled(true);
    }
    // 4. Charsets and the last choice.
    for (const auto& d : ListCharsetDescriptions())
        cmbCharSet->addItem(Q(d));
    // The mask keeps the low byte, so the value lies between 0 and 255 whatever the ini file
    // holds. Both numbers are used below for a new message only.
    const int iniCharset = NumberOr(IniRead("SendMessage", "Charset", "0"), 0) & 0xFF;
    const int iniCodepage = NumberOr(IniRead("SendMessage", "Codepage", "0"), 0);
    // 5. Maximized when the stored size fills the screen.
    if (QScreen* screen = this->screen()) {
        // One side reaching the screen's size is enough to maximize: a stored height of 1080 does
        // so on a screen 1080 high, even with a narrow width.
        const QSize avail = screen->size();
        if (width >= avail.width() || height >= avail.height())
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    // 6. The viewer's font.
    QFont font = edtMessage->font();
    if (!s.ViewerTextFontName.empty())
        font.setFamily(Q(s.ViewerTextFontName));
    if (s.ViewerTextFontSize > 0)
        font.setPointSize(s.ViewerTextFontSize);
    font.setBold(s.ViewerTextFontBold);
    font.setItalic(s.ViewerTextFontItalic);
    edtMessage->setFont(font);
    // 7.
    GroupList.clear();
    SignatureLines.clear();
    XFaceData.clear();
    QuoteHeader.clear();
    PendingFollowUp.clear();
    RestoreDefaultSettings1->setEnabled(SendMode == "REPLY");
    // 8. Charset of the text.
    if (SendMode == "NEW") {
        // A new message starts with the charset last used for one, and a re-sent row with its own.
        // A reply gets its charset in ReplySetUp, if the article's header names one.
        CharsetNo = iniCharset;
        CodePage = iniCodepage;
    } else if (SendMode == "RESEND") {
        CharsetNo = request_.Charset;
        CodePage = request_.Codepage;
    }
    // 9. The mode's set-up.
    bool ok = true;
    // A database error is shown but leaves ok true, so the remaining steps still run and the
    // window stays open for the user to complete by hand. A false ok means the cancel timer is
    // already running.
    try {
        if (SendMode == "REPLY") {
            ok = ReplySetUp();
        } else if (SendMode == "NEW") {
            // No article is being answered, so there is no group to look up and no thread to
            // continue.
            ReplyNewsgroupID = 0;
            References.clear();
            NewDestinationSetUp();
        } else {
            // The boxes are filled from the stored row first. LoadProfile below then replaces
            // name, address, organization and Reply-To with the profile's present values; if the
            // row has no profile, or it is not found, the stored values remain.
            ServerID = request_.ServerID;
            ProfileID = request_.ProfileID;
            edtServer->setText(Q(request_.ServerName));
            edtNewsgroups->setText(Q(request_.Newsgroups));
            edtNewsgroups->setToolTip(edtNewsgroups->text());
            edtSubject->setText(Q(request_.Subject));
            // Puts in the body as stored. If loading the profile throws, this text stays in the
            // editor; otherwise it is replaced below by the body without its signature.
            edtMessage->setPlainText(Q(request_.Body));
            chkNoArchive->setChecked(request_.NoArchive);
            edtEMailFrom->setText(Q(request_.Sender));
            edtName->setText(Q(request_.Identity));
            edtOrganization->setText(Q(request_.Organization));
            edtReplyTo->setText(Q(request_.ReplyTo));
            // The re-sent article keeps its thread and follow-up.
            References = request_.ReferList;
            // The list has to match the newsgroups box: Send refuses an empty GroupList, even
            // though the names it stores are taken from the box.
            GroupList = GroupListOf(request_.Newsgroups);
            LoadProfile();
            // The stored body ends with the signature Send added then; Send
            // adds the profile's as it is now, so the old one (changed
            // since or not) is not kept in the text to edit.
            SetMessageLines(WithoutSignature(PostBodyLines(request_.Body), SignatureLines));
        }
    } catch (const DatabaseError& e) {
        Ask("Database error", e.what(), TaskIcon::Error, kButtonOK);
    }
    if (!ok)
        return;
    // 10-12.
    if (SendMode != "RESEND") {
        // Has its own try block so that an error here does not skip the charset, follow-up and
        // focus steps. A re-sent row is left out because its destination and identity were filled
        // above.
        try {
            ShowDestination();
            ProfileFill();
        } catch (const DatabaseError& e) {
            Ask("Database error", e.what(), TaskIcon::Error, kButtonOK);
        }
    }
    References = DropTildeReferences(References);
    if (SendMode != "RESEND")
        XFacePreview(false);
    // 13. Charset entry.
    const std::string description = CodePageToCharsetDescription(CodePage);
    if (description.empty()) {
        cmbCharSet->setCurrentIndex(cmbCharSet->count() > 0 ? 0 : -1);
    } else {
        int found = -1;
        for (int i = 0; i < cmbCharSet->count(); ++i)
            if (SameTextAscii(S(cmbCharSet->itemText(i)), description)) {
                found = i;
                break;
            }
        cmbCharSet->setCurrentIndex(found);
    }
    // 14. Follow-up list.
    cmbFollowUp->clear();
    for (const auto& g : GroupList)
        cmbFollowUp->addItem(Q(g));
    // Adding the first item to an empty combo box selects it. The selection is undone so that the
    // article does not get a Followup-To the user never chose.
    cmbFollowUp->setCurrentIndex(-1);
    cmbFollowUp->setEditText(SendMode == "RESEND" ? Q(request_.FollowUp) : QString());
    // 15.
    if (SendMode == "REPLY")
        FollowupQuestion();
    // 16. Focus.
    if (SendMode != "REPLY") {
        edtSubject->setFocus();
    } else if (s.PostCursorTop) {
        if (s.PostInsertLine) {
            // A separate cursor inserts the two empty lines above the quoted text; the editor's
            // own cursor is then moved to the very top, so that typing starts there.
            QTextCursor c(edtMessage->document());
            c.movePosition(QTextCursor::Start);
            c.insertText(QStringLiteral("\n\n"));
        }
        edtMessage->setFocus();
        QTextCursor c = edtMessage->textCursor();
        c.movePosition(QTextCursor::Start);
        edtMessage->setTextCursor(c);
    } else {
        edtMessage->appendPlainText(QString());
        edtMessage->setFocus();
        QTextCursor c = edtMessage->textCursor();
        // The cursor goes to the end and the scroll bar to its maximum, so the place to type is in
        // view below a long quotation.
        c.movePosition(QTextCursor::End);
        edtMessage->setTextCursor(c);
        edtMessage->verticalScrollBar()->setValue(edtMessage->verticalScrollBar()->maximum());
    }
    Modified = false;
}

void FrmSendMessage::NotFound() {
    Tell("Unable to locate original message",
         "Corvane Pro was not able to retrieve the contents of the original message you are replying to from the "
         "database.");
}

// Gives the article's group, header lines and text through the output parameters;
// RestoreDefaultSettings1Click uses this shorter read, while ReplySetUp takes the fuller
// ReplySource.
bool FrmSendMessage::ReadReplyArticle(int& newsgroupID, std::vector<std::string>& headerLines,
                                      std::string& messageTxt) {
    return cvp::ReadReplyArticle(Gui(), ReplyMessageRef, newsgroupID, headerLines, messageTxt);
}

// Fills the window from the replied article. Returns false after telling the user and starting the
// cancel timer when the header or the text is missing; FormShow must then stop, as the window is
// about to close.
bool FrmSendMessage::ReplySetUp() {
    const Settings& s = *settings_;
    const ReplySource source = ReadReplySource(Gui(), ReplyMessageRef);
    // The charset of the replied article.
    if (source.CharsetHeaderText) {
        // The charset header is used before the check for the main header. An article that names
        // no charset leaves CodePage and CharsetNo as they were.
        const std::string charset = ContentTypeCharset(PostBodyLines(*source.CharsetHeaderText));
        if (!charset.empty()) {
            CodePage = CharsetToCodePage(charset);
            CharsetNo = CodePageToGDICharset(CodePage);
        }
    }
    if (!source.HeaderFound) {
        NotFound();
        TimerCancel->start();
        return false;
    }
    ReplyNewsgroupID = source.NewsgroupID;
    // The header import stored the subject and sender with their encoded
    // words already made UTF-8: read again by the article's charset, those
    // bytes would be decoded twice. They are read as the viewer reads them.
    const std::string subject = HeaderTextForDisplay(source.Subject);
    edtSubject->setText(Q(ReplySubject(subject)));
    // The new thread list is made from the article's own references and the article's id, which is
    // how news readers hang the reply under it.
    References = ReplyReferences(source.Reference, ReplyMessageRef);
    AttributionValues values;
    values.Sender = HeaderTextForDisplay(source.Sender);
    values.Subject = subject;
    values.MessageRef = ReplyMessageRef;
    values.DateText = source.MsgDate ? DateTimeText(*source.MsgDate) : std::string();

    if (!source.MessageFound) {
        NotFound();
        TimerCancel->start();
        return false;
    }
    const std::vector<std::string> header = PostBodyLines(source.HeaderText);
    const std::string& messageTxt = source.MessageTxt;
    const ReplyHeaderDestinations d = ReplyDestinationsOf(header);
    GroupList = d.Groups;
    // Kept aside until the end of FormShow, where FollowupQuestion lets the user decide between
    // these groups and the original ones.
    PendingFollowUp = d.FollowupTo;
    if (GroupList.empty()) {
        Tell("Unable to read newsgroup list from header information",
             "Your message will only be posted to the current newsgroup. You can override this by manually "
             "selecting which groups to post to by clicking the \"Select\" button in \"Post message to...\".");
        // The article's own group, as the message says.
        if (const std::string own = GetFullNGName(Gui(), ReplyNewsgroupID); !own.empty())
            GroupList.push_back(own);
    }
    if (s.ReplyWithOriginal) {
        const std::vector<std::string> attribution = AttributionLines(s.Attribution, values);
        std::vector<std::string> lines;
        for (const auto& l : attribution) {
            lines.push_back(l);
            // The attribution lines are joined without a separator: "On Monday" and "Ann wrote:"
            // become "On MondayAnn wrote:". SpellPass hands this string to the spell checker along
            // with the reply prefix.
            QuoteHeader += l;
        }
        // With no selected text the whole article is quoted. A selection is split into lines as it
        // stands, and QuoteLines is told which of the two it gets.
        bool whole = SelectedText.empty();
        // Hides the ReplySource of the same name until the end of this block; here source means
        // the lines to quote.
        const std::vector<std::string> source =
            whole ? ReplyTextLines(header, messageTxt) : PostBodyLines(SelectedText);
        QuoteOptions o;
        o.ReplyPrefix = s.ReplyPrefix;
        o.LineWrapping = s.LineWrapping;
        o.WrapColumn = s.WrapColumn;
        for (auto& l : QuoteLines(source, whole, o))
            lines.push_back(std::move(l));
        SetMessageLines(lines);
    }
    ReplyServerSetUp(true);
    return true;
}

// Sets ServerID from the group being answered, or to 0 if no server is found; Send refuses 0 until
// one is picked. With substitute true, the server the user chose to post through instead takes its
// place. Restoring passes false because it needs the group's own server.
void FrmSendMessage::ReplyServerSetUp(bool substitute) {
    const int server = NewsgroupServerID(Gui(), ReplyNewsgroupID);
    if (server == 0) {
        Tell("Unable to determine news server",
             "Corvane Pro was not able to determine which news server to use for posting. Please select the server "
             "manually.");
        ServerID = 0;
    } else {
        ServerID = server;
    }
    if (substitute)
        ServerID = ApplySubstituteServer(Gui(), ServerID);
}

// Takes the destination from what is selected in the navigator: a subscription gives its group and
// server directly, another kind of node opens the picker. With no tree, no usable node or a
// cancelled picker, the groups stay empty and the user has to choose them by hand.
void FrmSendMessage::NewDestinationSetUp() {
    ReplyNewsgroupID = 0;
    const TNavTree* tree = env_.Navigator ? env_.Navigator() : nullptr;
    if (!tree)
        return;
    const NewDestination d = NewDestinationOf(*tree);
    std::string serverName;
    bool lookup = false;
    if (d.Kind == NewDestinationKind::None)
        return;
    if (d.Kind == NewDestinationKind::Subscription) {
        GroupList.push_back(GetFullNGName(Gui(), d.NewsgroupID));
        serverName = d.ServerName;
        lookup = true;
    } else if (env_.PickFromWorkgroup) {
        const auto choices = PickerChoices(*tree, tree->Selected, settings_->NGAbbreviations, Gui());
        if (auto choice = env_.PickFromWorkgroup(choices, this)) {
            GroupList.push_back(choice->GroupName);
            serverName = choice->ServerName;
            lookup = true;
        }
    }
    if (!lookup)
        return;
    const int server = ServerIDByName(Gui(), serverName);
    // A server name without an id makes the group useless too, so both are reset. The -1 also
    // tells ShowDestination to leave the boxes untouched.
    if (server < 0) {
        GroupList.clear();
        ServerID = -1;
        return;
    }
    ServerID = ApplySubstituteServer(Gui(), server);
}

// Copies ServerID and GroupList into the boxes. Call it after changing either, as Send stores the
// newsgroups from the box's text. A negative ServerID means there is no destination to show; 0
// still shows the groups.
void FrmSendMessage::ShowDestination() {
    if (ServerID < 0)
        return;
    edtServer->setText(Q(ServerNameOf(Gui(), ServerID)));
    edtNewsgroups->setText(Q(ListToCommaText(GroupList)));
    edtNewsgroups->setToolTip(edtNewsgroups->text());
}

// Makes one profile the current identity. SignatureLines is what Send adds to the article, and the
// signature box is just its display. The X-Face data is stored here, but the picture changes only
// when the caller runs XFacePreview.
void FrmSendMessage::FillFromProfile(const ComposeProfile& p) {
    ProfileID = p.ProfileID;
    jvGradNGIdent->setTitle(Q(IdentityCaption(p.ProfileName)));
    edtName->setText(Q(p.Identity));
    edtOrganization->setText(Q(p.Organization));
    edtEMailFrom->setText(Q(p.NetAddress));
    edtReplyTo->setText(Q(p.ReplyTo));
    SignatureLines = p.SignatureLines();
    XFaceData = p.XFace;
    QString sig;
    for (std::size_t i = 0; i < SignatureLines.size(); ++i) {
        if (i)
            sig += QLatin1Char('\n');
        sig += Q(SignatureLines[i]);
    }
    edtSignature->setPlainText(sig);
}

// Needs GroupList filled, since the profile is looked up by the groups, with the default from the
// ini file passed along. The profile can tick X-No-Archive here but does not untick it.
void FrmSendMessage::ProfileFill() {
    ProfileID = GetProfile(Gui(), GroupList, IniRead("SendMessage", "DefaultProfile", "0"));
    if (auto p = FindComposeProfile(Gui(), ProfileID)) {
        if (p->XNoArchive)
            chkNoArchive->setChecked(true);
        FillFromProfile(*p);
    }
}

void FrmSendMessage::LoadProfile() {
    if (ProfileID <= 0)
        return;
    // Cleared first so that a profile that is not found leaves no earlier signature behind for
    // Send or WithoutSignature to use.
    SignatureLines.clear();
    if (auto p = LoadComposeProfile(Gui(), ProfileID))
        FillFromProfile(*p);
    XFacePreview(true);
}

// Shows the picture decoded from XFaceData, or hides its panel when that is blank. With clear set,
// the old picture is dropped as well as hidden.
void FrmSendMessage::XFacePreview(bool clear) {
    if (!IsBlankText(XFaceData)) {
        const QImage image = XFacePicture(XFaceData);
        if (!image.isNull()) {
            imgXFace->setPixmap(QPixmap::fromImage(image));
            pnlXFace->show();
        }
        return;
    }
    pnlXFace->hide();
    if (clear)
        imgXFace->clear();
}

void FrmSendMessage::FollowupQuestion() {
    if (!FollowupNeedsQuestion(PendingFollowUp))
        return;
    TaskDialog d;
    d.instruction = "Followup-To?";
    d.content = "The author of the message you are replying to has requested that follow-up messages be posted to:"
                "\r\r" + PendingFollowUp + "\r\r";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonOK | kButtonCancel;
    d.radios = {{200, "Post to &followup group(s)"}, {201, "Post to &original group(s)"}};
    d.defaultRadio = 200;
    const TaskAnswer a = Prompts().Show(d);
    // Just OK together with the first choice switches the groups. GroupList and the box are
    // changed together; Cancel, or the second choice, keeps the original groups.
    if (a.result == kResultOK && a.radio == 200) {
        GroupList = GroupListOf(PendingFollowUp);
        edtNewsgroups->setText(Q(PendingFollowUp));
        edtNewsgroups->setToolTip(edtNewsgroups->text());
    }
}

// Records the current profile for the replied group and the chosen groups, so ProfileID and
// GroupList must already have their new values when this is called.
void FrmSendMessage::SaveProfileToGroups() {
    cvp::SaveProfileToGroups(Gui(), ProfileID, ReplyNewsgroupID, GroupList);
}

void FrmSendMessage::btnDestinationClick() {
    if (!env_.PickDestination)
        return;
    // The picker gets 0 in place of a negative ServerID, so "no server" reaches it as one value.
    auto chosen = env_.PickDestination(ServerID >= 0 ? ServerID : 0, GroupList, this);
    if (!chosen)
        return;
    try {
        GroupList.clear();
        // Asked while ServerID still holds the old server, because the pair of old and new is what
        // gets saved. There is no question without a known old server or when the server stays the
        // same.
        if (ServerID > 0 && ServerID != chosen->ServerID) {
            const std::string oldName = ServerNameOf(Gui(), ServerID);
            const std::string newName = ServerNameOf(Gui(), chosen->ServerID);
            if (Ask("Always use substitute server?",
                    "Always post replies to messages on server \"" + oldName + "\" through server \"" + newName +
                        "\"?",
                    TaskIcon::Question, kButtonYes | kButtonNo)
                    .result == kResultYes)
                SaveSubstituteServer(Gui(), ServerID, chosen->ServerID);
        }
        ServerID = chosen->ServerID;
        GroupList = chosen->Groups;
        cmbFollowUp->setCurrentIndex(-1);
        const QString typed = cmbFollowUp->currentText();
        cmbFollowUp->clear();
        for (const auto& g : GroupList)
            cmbFollowUp->addItem(Q(g));
        cmbFollowUp->setCurrentIndex(-1);
        cmbFollowUp->setEditText(typed);
        ShowDestination();
        SaveProfileToGroups();
    } catch (const DatabaseError& e) {
        Ask("Database error", e.what(), TaskIcon::Error, kButtonOK);
    }
}

void FrmSendMessage::RestoreDefaultSettings1Click() {
    if (SendMode != "REPLY")
        return;
    try {
        int newsgroupID = 0;
        std::vector<std::string> header;
        std::string body;
        // Reads the article again instead of relying on GroupList, which the user may have changed
        // since the window opened.
        if (!ReadReplyArticle(newsgroupID, header, body)) {
            NotFound();
            return;
        }
        ReplyNewsgroupID = newsgroupID;
        GroupList = ReplyDestinationsOf(header).Groups;
        if (GroupList.empty())
            Tell("Unable to read newsgroup list from header information",
                 "Your message will only be posted to the current newsgroup. You can override this by manually "
                 "selecting which groups to post to by clicking the \"Select\" button in \"Post message to...\".");
        // False keeps ServerID at the group's own server. The substitute is stored under that id,
        // so the delete below would look for the wrong entry if it had been applied.
        ReplyServerSetUp(false);
        if (ServerID > 0)
            DeleteSubstituteServer(Gui(), ServerID);
        edtServer->setText(Q(ServerNameOf(Gui(), ServerID)));
        edtNewsgroups->setText(Q(ListToCommaText(GroupList)));
        edtNewsgroups->setToolTip(edtNewsgroups->text());
        // Saved before the clear and put back afterwards, so a follow-up the user typed survives
        // the new list.
        const QString typed = cmbFollowUp->currentText();
        cmbFollowUp->clear();
        for (const auto& g : GroupList)
            cmbFollowUp->addItem(Q(g));
        cmbFollowUp->setCurrentIndex(-1);
        cmbFollowUp->setEditText(typed);
    } catch (const DatabaseError& e) {
        Ask("Database error", e.what(), TaskIcon::Error, kButtonOK);
    }
}

// Returns true only if the send can go on: the user chose to create an identity and the sender box
// now holds an address. When profiles exist, the dialog just has OK, the answer is false and the
// user picks a profile before sending again.
bool FrmSendMessage::OfferIdentity() {
    TaskDialog d;
    d.icon = TaskIcon::Information;
    d.instruction = "No identity profile selected";
    d.content = "You must select or create an identity profile to be used when sending this message.";
    d.commonButtons = kButtonOK;
    // A first post: no profile to select yet, so the answer opens the
    // identity editor and the send goes on with the profile made there.
    const bool none = env_.PickIdentity && !AnyProfile(Gui());
    if (none) {
        d.commonButtons = kButtonCancel;
        d.buttons = {{kCreateIdentity, "&Create Identity..."}};
        d.defaultButton = kCreateIdentity;
    }
    if (Prompts().Show(d).result != kCreateIdentity || !none)
        return false;
    btnIdentityClick();
    return !Trim(S(edtEMailFrom->text())).empty();
}

void FrmSendMessage::btnIdentityClick() {
    if (!env_.PickIdentity)
        return;
    if (auto id = env_.PickIdentity(this)) {
        try {
            if (auto p = LoadComposeProfile(Gui(), *id)) {
                // An explicit choice of identity sets the box both ways, unlike ProfileFill, so a
                // profile without X-No-Archive unticks it.
                chkNoArchive->setChecked(p->XNoArchive);
                FillFromProfile(*p);
                SaveProfileToGroups();
            }
        } catch (const DatabaseError& e) {
            Ask("Database error", e.what(), TaskIcon::Error, kButtonOK);
        }
    }
    XFacePreview(true);
}

void FrmSendMessage::cmbCharSetSelect(int index) {
    if (index < 0)
        return;
    // Code page and GDI charset describe the same choice and are stored with the article side by
    // side, so they have to change together.
    CodePage = CharsetDescriptionToCodePage(S(cmbCharSet->itemText(index)));
    CharsetNo = CodePageToGDICharset(CodePage);
}

bool FrmSendMessage::ROT13Enabled() const { return edtMessage->textCursor().hasSelection(); }

void FrmSendMessage::mnuROT13Click() {
    QTextCursor c = edtMessage->textCursor();
    if (!c.hasSelection())
        return;
    const int start = c.selectionStart();
    // The selection gives its line breaks as U+2029, and insertText starts a new paragraph at that
    // character, so a selection over several lines can be put back as lines.
    const std::u16string text = c.selectedText().toStdU16String();
    const std::u16string rot = Rot13Text(text);
    // Replacing the text fires textChanged, which sets Modified; the earlier value is put back
    // below because encoding counts as a way of viewing, not as typing.
    const bool modified = Modified;
    c.insertText(QString::fromStdU16String(rot));
    // Selects the replaced text again, so using the menu a second time turns it back: "uryyb"
    // becomes "hello" and then "uryyb" again.
    c.setPosition(start);
    c.setPosition(start + static_cast<int>(rot.size()), QTextCursor::KeepAnchor);
    edtMessage->setTextCursor(c);
    Modified = modified;
}

// Gives one string per paragraph of the editor, without line ends. Lines that are merely wrapped
// on screen stay one string; WrapBody makes the real breaks at Send.
std::vector<std::string> FrmSendMessage::MessageLines() const {
    std::vector<std::string> lines;
    for (QTextBlock b = edtMessage->document()->begin(); b.isValid(); b = b.next())
        lines.push_back(S(b.text()));
    // An empty editor holds one empty block: no line.
    if (lines.size() == 1 && lines[0].empty())
        lines.clear();
    return lines;
}

// Joins the lines with a newline between them and none at the end, so MessageLines reads the same
// list back. It fires textChanged; a caller that must keep Modified has to save it first.
void FrmSendMessage::SetMessageLines(const std::vector<std::string>& lines) {
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += QLatin1Char('\n');
        text += Q(lines[i]);
    }
    edtMessage->setPlainText(text);
}

// Returns whether the send may go on. Without a dictionary or a speller nothing is checked and the
// answer is true; the check on demand also gives true, so only a cancelled check at Send, answered
// with No, stops it.
bool FrmSendMessage::SpellPass(bool onDemand) {
    if (cmbSpellDictionary->currentIndex() < 0 || !env_.MakeSpeller)
        return true;
    auto speller = env_.MakeSpeller(S(cmbSpellDictionary->currentText()), this);
    if (!speller)
        return true;
    SpellCheckCancelled = false;
    std::vector<std::string> lines = MessageLines();
    const SpellPassOptions o{settings_->ReplyPrefix, QuoteHeader};
    bool goOn = true;
    if (onDemand) {
        CheckNowSpellPass(lines, o, *speller, [] { Tell("Spell-check has been cancelled...", ""); });
    } else {
        goOn = SendSpellPass(lines, o, *speller, [] {
            return Ask("Continue sending without spell-check?",
                       "Spell-check was cancelled. Do you want to continue sending this message anyway?",
                       TaskIcon::Question, kButtonYes | kButtonNo)
                       .result == kResultYes;
        });
    }
    // The editor is rewritten only if the speller changed something, as setting the text drops the
    // undo history and moves the cursor to the top.
    if (lines != MessageLines()) {
        const bool modified = Modified;
        SetMessageLines(lines);
        Modified = modified;
    }
    return goOn;
}

void FrmSendMessage::btnCheckNowClick() {
    IniWrite("SpellCheck", "Dictionary", std::to_string(cmbSpellDictionary->currentIndex()));
    if (cmbSpellDictionary->currentIndex() < 0)
        return;
    SpellPass(true);
}

void FrmSendMessage::btnSendClick() {
    const Settings& s = *settings_;
    // 1. Attachment.
    std::string attachment = Trim(S(edtAttachment->text()));
    if (!attachment.empty()) {
        std::string path = S(edtAttachment->text());
        // Quotes are removed anywhere in the path, since a path copied from a file manager often
        // comes with them: "C:\my files\a.txt" in quotes becomes the bare path before the check.
        path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
        path = Trim(path);
        std::error_code ec;
        // With the error code an unreadable path gives false instead of an exception, so it is
        // reported like a missing file; a folder is refused too.
        if (!std::filesystem::is_regular_file(path, ec)) {
            Tell("Attachment file does not exist", "The attachment " + S(edtAttachment->text()) + " does not exist.");
            return;
        }
        attachment = path;
        if (Ask("Append attachment name to subject?",
                "Would you like the name of the file attachment to be added to the subject of this message?",
                TaskIcon::Question, kButtonYes | kButtonNo)
                .result == kResultYes)
            edtSubject->setText(edtSubject->text() + QLatin1Char(' ') +
                                Q(std::filesystem::path(path).filename().string()));
    }
    // 2-3.
    if (ServerID < 1 || GroupList.empty()) {
        Tell("No news server and/or newsgroup selected",
             "You must select a news server and at least one newsgroup in order to post a Usenet message.");
        return;
    }
    if (Trim(S(edtEMailFrom->text())).empty() && !OfferIdentity())
        return;
    // Becomes true only after StoreSend reports success. An early return or a failure inside the
    // command leaves it false, and the window stays open with the text intact.
    bool stored = false;
    std::string subject;
    RunGuiCommand(
        "btnSendClick",
        [&] {
            // 4-5.
            SetProfileNoArchive(Gui(), ProfileID, chkNoArchive->isChecked());
            IniWrite("SpellCheck", "Dictionary", std::to_string(cmbSpellDictionary->currentIndex()));
            // FormShow reads these defaults for new messages. Saving them from a reply would let
            // the answered article's charset become the default for the next new one.
            if (SendMode == "NEW") {
                IniWrite("SendMessage", "Charset", std::to_string(CharsetNo));
                IniWrite("SendMessage", "Codepage", std::to_string(CodePage));
            }
            // 6. Spell check.
            if (!SpellPass(false))
                return;
            // 7-8.
            const std::vector<std::string> typed = MessageLines();
            // A message with an attachment may have an empty text; without one, blanks and empty
            // lines alone do not count as a message.
            if (attachment.empty() && Trim(S(edtMessage->toPlainText())).empty()) {
                Tell("Messages is empty", "You cannot post an empty message.");
                return;
            }
            if (Trim(S(edtSubject->text())).empty() &&
                Ask("No subject entered, send message anyway?",
                    "You have not entered a subject for this message. Do you want to send this message anyway?",
                    TaskIcon::Question, kButtonYes | kButtonNo)
                        .result != kResultYes)
                return;
            // 9. Store.
            SendRequest r;
            OutboxMessage& m = r.Message;
            m.Sender = S(edtEMailFrom->text());
            m.Identity = S(edtName->text());
            m.Organization = S(edtOrganization->text());
            m.ReplyTo = S(edtReplyTo->text());
            m.ServerID = ServerID;
            m.Newsgroups = S(edtNewsgroups->text());
            m.Subject = S(edtSubject->text());
            m.ReferList = References;
            // Takes the edit text, so a follow-up that was typed counts the same as one picked
            // from the list.
            m.FollowUp = S(cmbFollowUp->currentText());
            m.NoArchive = chkNoArchive->isChecked() ? 1 : 0;
            m.ProfileID = ProfileID;
            m.Charset = CharsetNo;
            m.Codepage = CodePage;
            // The reply prefix is passed along with the column, so the wrapping can tell quoted
            // lines from the user's own. The signature is handed over separately and does not go
            // through this step.
            r.TextLines = s.LineWrapping ? WrapBody(typed, s.ReplyPrefix, s.WrapColumn) : typed;
            r.Signature = SignatureLines;
            r.AttachmentPath = attachment;
            // Passes StoreSend's progress calls on to the program's global progress window; the
            // answer of Step goes back to StoreSend unchanged.
            struct GlobalProgress final : ProgressSink {
                void Show(const std::string& h, const std::string& m, bool c) override { ShowProgress(h, m, c); }
                bool Step(const std::string& h, const std::string& m, int p) override { return StepProgress(h, m, p); }
                void Close() override { CloseProgress(); }
            } progress;
            const SendOutcome o = StoreSend(Gui(), r, env_.Temp(), progress);
            // A refusal is an ordinary outcome with its own text, not an exception; the latter is
            // reported by the PromptReport below.
            if (!o.Stored) {
                Tell(o.Refusal.Instruction, o.Refusal.Content);
                return;
            }
            stored = true;
            // Copied out because the request ends with this lambda, while the status line needs
            // the subject afterwards.
            subject = m.Subject;
        },
        {}, PromptReport("Unable to store your message", TaskIcon::Error, "Your message was not stored: "));
    if (!stored)
        return;
    // 10.
    if (env_.QueueEvent)
        env_.QueueEvent();
    // The post goes out with the queue; the status line says so again once it has.
    if (ShellHost* main = ShellHost::Instance())
        main->ShowStatusLine(QStringLiteral("Message queued for posting: ") + Q(subject));
    // The article is in the outbox now, so closing must not ask whether to discard it.
    Modified = false;
    if (chkMultiple->isChecked()) {
        edtMessage->clear();
        edtAttachment->clear();
        // Clearing the editor fired textChanged and set the mark again. Subject, groups and
        // identity stay for the next message.
        Modified = false;
    } else {
        close();
    }
}

void FrmSendMessage::btnCancelClick() { close(); }

// Every way of closing ends here. A refusal keeps the window and its text, and saves no geometry.
void FrmSendMessage::closeEvent(QCloseEvent* event) {
    if (Modified &&
        Ask("Discard your message?", "Your message has not been posted. Are you sure you want to exit?",
            TaskIcon::Question, kButtonYes | kButtonNo)
                .result != kResultYes) {
        event->ignore();
        return;
    }
    // For a maximized window the size before maximizing is stored, so the next window does not
    // open at the size of the full screen.
    const QRect g = isMaximized() ? normalGeometry() : geometry();
    IniWrite("SendSize", "Width", std::to_string(g.width()));
    IniWrite("SendSize", "Height", std::to_string(g.height()));
    IniWrite("SendPosition", "Top", std::to_string(g.top()));
    IniWrite("SendPosition", "Left", std::to_string(g.left()));
    event->accept();
    // Sent while the window still exists; because of WA_DeleteOnClose, a listener must not keep
    // the pointer for later.
    emit Closed();
}

// Marks the message as changed on key presses that carry text, and passes each event on, so the
// editors still handle it. Tab moves the focus out of the subject and is left out there, but it
// types a character in the message. Escape carries text as well, and counting it would make an
// untouched window ask before closing.
bool FrmSendMessage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (watched == edtSubject && !k->text().isEmpty() && k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab)
            Modified = true;
        if (watched == edtMessage && !k->text().isEmpty() && k->key() != Qt::Key_Escape)
            Modified = true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace cvp
