/*
 * Edits one automation rule in a dialog, then stores it or runs it straight from the boxes.
 * FormShow fills the lists and the stored rule at the first showing; ToRule reads the boxes back
 * into a Rule, and ShowRule writes the tidied texts into them again. WorkgroupIDs, NewsgroupIDs
 * and FolderIDs run parallel to the rows of their combo boxes, so list and vector have to be
 * filled together. UpdateStatus derives what is enabled from the ticked boxes and runs on their
 * toggled signals, which makes the order in which code ticks and fills controls matter.
 */
#include "automation/ui/FrmAutoFilterBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "automation/CopySources.h"
#include "automation/RuleRun.h"
#include "automation/RuleStore.h"
#include "automation/ui/AutomationUi.h"
#include "automation/ui/CopyDialogs.h"
#include "core/base/Ascii.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/text/TextUtils.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/WholeNumberEdit.h"
#include "services/ui/ExpressionEditPrompt.h"

namespace cvp {

namespace {

// The builder constructed last, or null once that one is destroyed. It does not own the dialog.
TFrmAutoFilterBuilder* g_instance = nullptr;

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// These 132 characters have to fit the 200 that edtBinaryList accepts; a longer default would be
// cut off when the constructor sets it.
const char* kDefaultBinary =
    ".jpg,.jpeg,.png,.bmp,.pcx,.gif,.mpg,.mpeg,.avi,.mp3,.wav,.wmv,.wma,.zip,.rar,.par,.txt,.nfo,.doc,.rtf,.exe,.com,"
    ".ogg,.nzb,.ape,.flac";

// The index is set after the items because Qt selects the first row when a filled list had none. A
// current of -1 therefore really leaves the box without a choice, which the rows for a second term
// use to say "no second term".
QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items, int current) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setCurrentIndex(current);
    return c;
}
// A maxLength of 0 or less leaves the box at Qt's own limit.
QLineEdit* Edit(QWidget* parent, const char* name, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}
QLineEdit* Number(QWidget* parent, const char* name) {
    auto* e = new WholeNumberEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Twenty characters hold every 64-bit number, the longest being -9223372036854775808 with its
    // sign.
    e->setMaxLength(20);
    e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);  // the rule editor's boxes read from the left
    return e;
}
QCheckBox* Check(QWidget* parent, const char* name, const QString& caption) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// The row number is what counts, not the text: TextOpCode and TextOpItem translate between rows
// and stored operators, so a new order here would change the meaning of what is saved and loaded.
const QStringList kTextOps = {QStringLiteral("Contains"), QStringLiteral("Does not contain"),
                              QStringLiteral("Regular Expression")};
// Shared by the Lines, Size, Parts and Score rows. Both NumberOpCode and ScoreOpCode are given
// these row numbers, so the order has to suit the two of them.
const QStringList kNumberOps = {QStringLiteral("is greater than"), QStringLiteral("is less than"),
                                QStringLiteral("is equal to")};
// Row 0 is "and", row 1 is "or"; LoadCriteria sets these numbers directly.
const QStringList kJoins = {QStringLiteral("and"), QStringLiteral("or")};

// No choice gives an empty code instead of passing -1 to JoinCode. ShowRule takes an empty score
// join to mean that there is no second score term.
std::string JoinOf(const QComboBox* c) { return c->currentIndex() < 0 ? "" : JoinCode(c->currentIndex()); }

// The shared progress window over a scan of the rule (Cancel allowed),
// open while the object lives; a failure closes it and is shown.
class RunProgress {
public:
    explicit RunProgress(const std::string& header) { ShowProgress(header, "", true); }
    ~RunProgress() { CloseProgress(); }
    // A copy would close the shared window a second time, perhaps while the other object still
    // needs it.
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;
    GuiCommandReport Failed() const {
        GuiCommandReport failed = PromptReport("Unable to execute Automation Rule");
        failed.closeProgress = true;
        return failed;
    }
};

}  // namespace

TFrmAutoFilterBuilder* TFrmAutoFilterBuilder::Instance() { return g_instance; }

// Builds and connects the controls but loads no data. What to edit is held in members such as
// RecordID, DataFolder, PresetWorkgroupID and AutoExecute, which FormShow reads at the first
// showing, so they have to be set between construction and showing.
TFrmAutoFilterBuilder::TFrmAutoFilterBuilder(Connection& gui, QWidget* parent) : QDialog(parent), gui_(gui) {
    g_instance = this;
    setObjectName(QStringLiteral("FrmAutoFilterBuilder"));
    setWindowTitle(tr("Workgroup Automation Rule"));
    // The rule's settings scroll where the screen is too small for them (a
    // large font, a low screen); the buttons below always stay in view.
    auto* outer = new QVBoxLayout(this);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("scrRule"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll_);
    auto* top = new QVBoxLayout(content_);
    top->setContentsMargins(0, 0, 0, 0);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_, 1);

    auto* head = new QGridLayout;
    edtDescription = Edit(this, "edtDescription", static_cast<int>(kRuleDescriptionMax));
    cmbWorkgroup = Combo(this, "cmbWorkgroup", {}, -1);
    cmbNewsgroup = Combo(this, "cmbNewsgroup", {}, -1);
    head->addWidget(new QLabel(tr("Description:"), this), 0, 0);
    head->addWidget(edtDescription, 0, 1, 1, 3);
    auto* lblWorkgroup = new QLabel(tr("&Workgroup:"), this);
    lblWorkgroup->setBuddy(cmbWorkgroup);
    head->addWidget(lblWorkgroup, 1, 0);
    head->addWidget(cmbWorkgroup, 1, 1);
    head->addWidget(new QLabel(tr("Newsgroup:"), this), 1, 2);
    head->addWidget(cmbNewsgroup, 1, 3);
    top->addLayout(head);

    auto* grpFilter = new QGroupBox(tr(" Filter Settings "), this);
    grpFilter->setObjectName(QStringLiteral("grpFilter"));
    auto* g = new QGridLayout(grpFilter);
    int row = 0;
    // Adds one text criterion to the grid and moves row on past it. With a join it takes two grid
    // rows, as for Subject and Author; with null pointers for the second term it takes one, as for
    // Message-ID. The second term's boxes start at -1, while the first operator starts at
    // "Contains".
    auto textRow = [&](QCheckBox*& chk, const char* chkName, const QString& caption, QComboBox*& op1,
                       const char* op1Name, QLineEdit*& e1, const char* e1Name, QComboBox** join, const char* joinName,
                       QComboBox** op2, const char* op2Name, QLineEdit** e2, const char* e2Name) {
        chk = Check(grpFilter, chkName, caption);
        op1 = Combo(grpFilter, op1Name, kTextOps, 0);
        e1 = Edit(grpFilter, e1Name, static_cast<int>(kRuleCriterionMax));
        g->addWidget(chk, row, 0);
        g->addWidget(op1, row, 1);
        g->addWidget(e1, row, 2, 1, 3);
        ++row;
        if (join) {
            *join = Combo(grpFilter, joinName, kJoins, -1);
            *op2 = Combo(grpFilter, op2Name, kTextOps, -1);
            *e2 = Edit(grpFilter, e2Name, static_cast<int>(kRuleCriterionMax));
            auto* h = new QHBoxLayout;
            h->addWidget(*join);
            g->addLayout(h, row, 0);
            g->addWidget(*op2, row, 1);
            g->addWidget(*e2, row, 2, 1, 3);
            ++row;
        }
    };
    textRow(chkSubject, "chkSubject", tr("&Subject"), cmbSubjOp1, "cmbSubjOp1", edtSubj1, "edtSubj1", &cmbSubjJoin,
            "cmbSubjJoin", &cmbSubjOp2, "cmbSubjOp2", &edtSubj2, "edtSubj2");
    textRow(chkAuthor, "chkAuthor", tr("&Author"), cmbAuthOp1, "cmbAuthOp1", edtAuth1, "edtAuth1", &cmbAuthJoin,
            "cmbAuthJoin", &cmbAuthOp2, "cmbAuthOp2", &edtAuth2, "edtAuth2");
    textRow(chkMessageID, "chkMessageID", tr("Message-ID"), cmbMessageIDOp, "cmbMessageIDOp", edtMessageID,
            "edtMessageID", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // How "Contains" reads a term: typed without quotes, "Delete me" finds
    // every message that holds "me".
    lblTermsNote = new QLabel(tr("Contains: blanks separate alternatives (Delete me finds delete or me); double quotes "
                                 "make one phrase (\"Delete me\"); word+other needs both, word-other the first "
                                 "without the second."),
                              grpFilter);
    lblTermsNote->setObjectName(QStringLiteral("lblTermsNote"));
    lblTermsNote->setWordWrap(true);
    lblTermsNote->setMinimumHeight(lblTermsNote->fontMetrics().lineSpacing() * 2);
    g->addWidget(lblTermsNote, row++, 1, 1, 4);
    auto numberRow = [&](QCheckBox*& chk, const char* chkName, const QString& caption, QComboBox*& op,
                         const char* opName, QLineEdit*& e, const char* eName, const QString& unit) {
        chk = Check(grpFilter, chkName, caption);
        op = Combo(grpFilter, opName, kNumberOps, 0);
        e = Number(grpFilter, eName);
        g->addWidget(chk, row, 0);
        g->addWidget(op, row, 1);
        g->addWidget(e, row, 2);
        if (!unit.isEmpty())
            g->addWidget(new QLabel(unit, grpFilter), row, 3);
        ++row;
    };
    numberRow(chkLines, "chkLines", tr("&Lines"), cmbLinesOp, "cmbLinesOp", edtLines, "edtLines", {});
    numberRow(chkSize, "chkSize", tr("Si&ze"), cmbSizeOp, "cmbSizeOp", edtSize, "edtSize", tr("(Bytes)"));
    numberRow(chkParts, "chkParts", tr("&Parts"), cmbPartsOp, "cmbPartsOp", edtParts, "edtParts", {});
    chkScoreFilter = Check(grpFilter, "chkScoreFilter", tr("Sc&ore"));
    // Unlike the other number rows, the first score operator starts without a choice. LoadCriteria
    // and Import read -1 here as "the first score term is still free", so a default of 0 would
    // send the first stored score row to the second term.
    cmbScoreOp1 = Combo(grpFilter, "cmbScoreOp1", kNumberOps, -1);
    edtScore1 = Number(grpFilter, "edtScore1");
    cmbScoreJoin = Combo(grpFilter, "cmbScoreJoin", kJoins, -1);
    cmbScoreOp2 = Combo(grpFilter, "cmbScoreOp2", kNumberOps, -1);
    edtScore2 = Number(grpFilter, "edtScore2");
    g->addWidget(chkScoreFilter, row, 0);
    g->addWidget(cmbScoreOp1, row, 1);
    g->addWidget(edtScore1, row, 2);
    ++row;
    g->addWidget(cmbScoreJoin, row, 0);
    g->addWidget(cmbScoreOp2, row, 1);
    g->addWidget(edtScore2, row, 2);
    ++row;
    chkAge = Check(grpFilter, "chkAge", tr("A&ge"));
    // AgeOpCode and AgeOpItem work on these row numbers: 0 is older, 1 is newer.
    cmbAgeOp = Combo(grpFilter, "cmbAgeOp", {tr("is older than"), tr("is newer than")}, 0);
    // The age is a plain text box with room for decimals, not one of the whole number boxes, since
    // it counts in days and may be a part of one.
    edtAge = Edit(grpFilter, "edtAge", 10);
    edtAge->setText(QStringLiteral("0.00"));
    g->addWidget(chkAge, row, 0);
    g->addWidget(cmbAgeOp, row, 1);
    g->addWidget(edtAge, row, 2);
    g->addWidget(new QLabel(tr("days"), grpFilter), row, 3);
    ++row;
    chkExpired = Check(grpFilter, "chkExpired", tr("&Expired"));
    chkRead = Check(grpFilter, "chkRead", tr("&Read"));
    g->addWidget(chkExpired, row, 0);
    g->addWidget(chkRead, row, 1);
    ++row;
    chkBinary = Check(grpFilter, "chkBinary", tr("&Binary"));
    edtBinaryList = Edit(grpFilter, "edtBinaryList", 200);
    edtBinaryList->setText(QString::fromLatin1(kDefaultBinary));
    g->addWidget(chkBinary, row, 0);
    g->addWidget(edtBinaryList, row, 1, 1, 4);
    ++row;
    g->addWidget(new QLabel(tr("[.rar or .par includes all rar, par and par2 file sets (for example .r00, .r01, etc.)]"),
                            grpFilter),
                 row++, 1, 1, 4);
    auto* note = new QLabel(tr("<b>Note:</b> (These extensions are used to detect possible binaries by scanning the "
                               "subject line only.  If the poster did not add the file name to the subject, Corvane "
                               "Pro will not detect the message as containing the specified binary type.)"),
                            grpFilter);
    note->setWordWrap(true);
    note->setMinimumHeight(note->fontMetrics().lineSpacing() * 3);
    g->addWidget(note, row++, 1, 1, 4);
    Button2 = new QPushButton(tr("Copy settings from..."), grpFilter);
    Button2->setObjectName(QStringLiteral("Button2"));
    g->addWidget(Button2, row++, 4);
    g->setColumnStretch(2, 1);
    top->addWidget(grpFilter);

    auto* grpActions = new QGroupBox(tr(" Actions "), this);
    grpActions->setObjectName(QStringLiteral("grpActions"));
    auto* a = new QGridLayout(grpActions);
    chkMove = Check(grpActions, "chkMove", tr("&Move messages to:"));
    cmbFolderList = Combo(grpActions, "cmbFolderList", {}, -1);
    btnNew = new QPushButton(tr("&New"), grpActions);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    btnNew->setToolTip(tr("Create a new folder"));
    a->addWidget(chkMove, 0, 0);
    a->addWidget(cmbFolderList, 0, 1, 1, 2);
    a->addWidget(btnNew, 0, 3);
    chkDelete = Check(grpActions, "chkDelete", tr("&Delete"));
    chkBodyOnly = Check(grpActions, "chkBodyOnly", tr("Body Only"));
    chkIgnoreBranch = Check(grpActions, "chkIgnoreBranch", tr("Ignore Replies"));
    a->addWidget(chkDelete, 1, 0);
    a->addWidget(chkBodyOnly, 1, 1);
    a->addWidget(chkIgnoreBranch, 1, 2);
    chkAutoQueue = Check(grpActions, "chkAutoQueue", tr("D&ownload bodies"));
    // The row is the priority minus one. The initial row 4 is therefore "5 - Normal", and ToRule
    // adds the one back.
    cmbPriority = Combo(grpActions, "cmbPriority",
                        {tr("1 - Highest"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                         tr("5 - Normal"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                         tr("9 - Lowest")},
                        4);
    chkQueueAsHold = Check(grpActions, "chkQueueAsHold", tr("&Hold"));
    a->addWidget(chkAutoQueue, 2, 0);
    a->addWidget(cmbPriority, 2, 1);
    a->addWidget(chkQueueAsHold, 2, 2);
    lblAutoSave = new QLabel(tr("Auto-Save:"), grpActions);
    cmbSaveDir = Combo(grpActions, "cmbSaveDir", {}, -1);
    cmbSaveDir->setEditable(true);
    // Qt gives an editable combo box a completer that fills in a listed item while the user types.
    // Without it a typed path stays exactly as typed, even if it is the beginning of a listed
    // folder.
    cmbSaveDir->setCompleter(nullptr);
    btnBrowse = new QPushButton(tr("&Browse"), grpActions);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    a->addWidget(lblAutoSave, 3, 0);
    a->addWidget(cmbSaveDir, 3, 1, 1, 2);
    a->addWidget(btnBrowse, 3, 3);
    lblAutoSaveNote =
        new QLabel(tr("(Leave blank to use the default folders for each file type or workgroup override)"), grpActions);
    a->addWidget(lblAutoSaveNote, 4, 1, 1, 3);
    chkMarkInteresting = Check(grpActions, "chkMarkInteresting", tr("Mark &Interesting"));
    chkMarkKeep = Check(grpActions, "chkMarkKeep", tr("Mark &Keep"));
    chkMarkRead = Check(grpActions, "chkMarkRead", tr("Mark Read"));
    a->addWidget(chkMarkInteresting, 5, 0);
    a->addWidget(chkMarkKeep, 5, 1);
    a->addWidget(chkMarkRead, 5, 2);
    chkScore = Check(grpActions, "chkScore", tr("S&core"));
    edtScoreValue = Number(grpActions, "edtScoreValue");
    edtScoreValue->setToolTip(tr("Score Value"));
    a->addWidget(chkScore, 6, 0);
    a->addWidget(edtScoreValue, 6, 1);
    a->setColumnStretch(1, 1);
    top->addWidget(grpActions);

    auto* bottom = new QHBoxLayout;
    chkAutoDisable = Check(this, "chkAutoDisable", tr("Disable after"));
    dtpExpires = new QDateEdit(this);
    dtpExpires->setObjectName(QStringLiteral("dtpExpires"));
    dtpExpires->setCalendarPopup(true);
    MakeOkCancel(this, this, btnOK, btnCancel);
    btnExecute = new QPushButton(tr("E&xecute"), this);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    bottom->addWidget(chkAutoDisable);
    bottom->addWidget(dtpExpires);
    bottom->addStretch(1);
    bottom->addWidget(btnExecute);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    outer->addLayout(bottom);
    bottom_ = bottom;

    // An automatic run starts half a second after FormShow instead of inside it. btnExecuteClick
    // does not return before the run is through, and calling it from showEvent would hold up the
    // showing of the dialog itself.
    TimerAutoExecute = new QTimer(this);
    TimerAutoExecute->setSingleShot(true);
    TimerAutoExecute->setInterval(500);
    connect(TimerAutoExecute, &QTimer::timeout, this, [this] {
        TimerAutoExecute->stop();
        btnExecuteClick();
    });

    // One toggled box settles the whole form again. This does not run in circles: UpdateStatus
    // changes ticks only through SetDeleted, which blocks the signals of the boxes it changes. The
    // three mark boxes are not connected, as no other control depends on them.
    for (QCheckBox* c : {chkSubject, chkAuthor, chkMessageID, chkLines, chkParts, chkSize, chkBinary, chkScoreFilter,
                         chkAge, chkExpired, chkRead, chkMove, chkAutoQueue, chkQueueAsHold, chkScore})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateStatus(); });
    for (QCheckBox* c : {chkDelete, chkBodyOnly, chkIgnoreBranch})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateStatus(); });
    // Choosing a join gives the second operator its first row, so a second term is not left
    // without one. The signal also comes when code sets the join; LoadCriteria and Import set the
    // join first and the operator after it, so the stored operator replaces this default.
    auto joinSelects = [this](QComboBox* join, QComboBox* op2) {
        connect(join, &QComboBox::currentIndexChanged, this, [join, op2] {
            if (join->currentIndex() >= 0 && op2->currentIndex() < 0)
                op2->setCurrentIndex(0);
        });
    };
    joinSelects(cmbSubjJoin, cmbSubjOp2);
    joinSelects(cmbAuthJoin, cmbAuthOp2);
    joinSelects(cmbScoreJoin, cmbScoreOp2);
    // An emptied first term takes its second one with it; blanks alone count as empty.
    // editingFinished comes from the user's editing and not from setText, so filling the boxes
    // from a stored rule does not set this off.
    auto firstLeft = [this](QLineEdit* first, QComboBox* join, QComboBox* op2, QLineEdit* second) {
        connect(first, &QLineEdit::editingFinished, this, [first, join, op2, second] {
            if (TrimView(S(first->text())).empty()) {
                join->setCurrentIndex(-1);
                op2->setCurrentIndex(-1);
                second->clear();
            }
        });
    };
    firstLeft(edtSubj1, cmbSubjJoin, cmbSubjOp2, edtSubj2);
    firstLeft(edtAuth1, cmbAuthJoin, cmbAuthOp2, edtAuth2);
    // A term can be longer than its box is wide; the tip shows it whole.
    for (QLineEdit* e : {edtSubj1, edtSubj2, edtAuth1, edtAuth2, edtMessageID})
        connect(e, &QLineEdit::textChanged, e, [e](const QString& t) { e->setToolTip(t); });
    // Each term box's right-click menu opens the expression editor on it.
    AddExpressionEditorMenus({{edtSubj1, "mnuSubj1Editor"}, {edtSubj2, "mnuSubj2Editor"},
                              {edtAuth1, "mnuAuth1Editor"}, {edtAuth2, "mnuAuth2Editor"},
                              {edtMessageID, "mnuMessageIDEditor"}},
                             [this](QLineEdit* target) { OpenExpressionEditor(target); });
    // The activated signal comes only when the user picks a row. FormShow and Import set the
    // workgroup with setCurrentIndex and do not have their newsgroup list replaced by this
    // handler.
    connect(cmbWorkgroup, &QComboBox::activated, this, [this] { cmbWorkgroupChange(); });
    connect(btnNew, &QPushButton::clicked, this, [this] { btnNewClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString start = TrimView(S(cmbSaveDir->currentText())).empty() ? QString() : cmbSaveDir->currentText();
        const QString dir = QFileDialog::getExistingDirectory(
            this, tr("Select a destination folder for any attachments in the articles that will be downloaded"), start);
        // A cancelled folder dialog returns an empty string, and the path typed before stays.
        if (!dir.isEmpty())
            cmbSaveDir->setEditText(dir);
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnExecute, &QPushButton::clicked, this, [this] { btnExecuteClick(); });
}

// Adds up the settings, the button row, the spacing between them and the margins, since a scroll
// area by itself would ask for much less than its content needs. The width of the scroll bar is
// included from the start, so that a bar that appears on a low screen does not cover part of the
// boxes.
QSize TFrmAutoFilterBuilder::sizeHint() const {
    // Every setting in view, as far as the screen has room.
    const QMargins m = layout()->contentsMargins();
    QSize want(content_->sizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width(),
               content_->sizeHint().height() + layout()->spacing() + bottom_->sizeHint().height());
    want += QSize(m.left() + m.right(), m.top() + m.bottom());
    if (const QScreen* s = screen()) {
        // Room for the title bar above.
        constexpr int kTitleBar = 40;
        const QRect room = s->availableGeometry();
        // On a screen with 768 usable rows the dialog asks for 728 at most; the settings then
        // scroll and the buttons stay in view.
        want = want.boundedTo(QSize(room.width(), room.height() - kTitleBar));
    }
    return want;
}

// The box's own length limit goes along, so the expression can be held to what the box accepts.
// Without a returned term the box keeps its text.
void TFrmAutoFilterBuilder::OpenExpressionEditor(QLineEdit* box) {
    if (std::optional<QString> term = AskExpression(box->text(), box->maxLength(), this))
        box->setText(*term);
}

TFrmAutoFilterBuilder::~TFrmAutoFilterBuilder() {
    // An older dialog that ends after a newer one was made must not clear the newer one's entry.
    if (g_instance == this)
        g_instance = nullptr;
}

void TFrmAutoFilterBuilder::showEvent(QShowEvent* e) {
    // Its own size before the dialog is placed (a first showing would take
    // at most two thirds of the screen).
    if (!shown_ && !e->spontaneous())
        resize(sizeHint());
    QDialog::showEvent(e);
    // Loading happens once. The flag is set before FormShow, so a further show event during the
    // loading does not start it again, and hiding and showing the dialog later keeps what the user
    // has entered.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// A real change of the tick emits toggled, so for a connected box UpdateStatus has already run
// when this returns. Callers rely on it: they tick a box first and fill the controls that depend
// on it afterwards.
void TFrmAutoFilterBuilder::SetChecked(QCheckBox* box, bool on) { box->setChecked(on); }

// Rebuilds the folder list together with FolderIDs. With FolderID 0 the list is only filled and
// nothing is chosen; any other FolderID also ticks the move box, provided there are folders.
// Callers that must not have the box ticked set FolderID to 0 for the call.
void TFrmAutoFilterBuilder::LoadFolders() {
    FolderIDs.clear();
    cmbFolderList->clear();
    int position = 0;
    for (const RuleStore::Choice& folder : RuleStore(gui_).Folders()) {
        const int id = folder.ID;
        if (id == FolderID && FolderID != 0)
            position = static_cast<int>(FolderIDs.size());
        FolderIDs.push_back(id);
        cmbFolderList->addItem(Q(Trim(folder.Name)));
    }
    if (FolderID != 0 && !FolderIDs.empty()) {
        // Ticked before the row is chosen, because UpdateStatus clears the folder choice as long
        // as the move box is off.
        SetChecked(chkMove, true);
        cmbFolderList->setCurrentIndex(position);
    } else {
        // Needed although nothing was chosen: adding the first item made Qt select row 0.
        cmbFolderList->setCurrentIndex(-1);
    }
}

// Row 0 is "[Any Newsgroup]" with ID 0, and the workgroup's groups follow. With oncePerName a
// group is skipped when its name equals the one before it: a, a, b with IDs 4, 7, 9 give the IDs
// 0, 4, 9. Only neighbours are compared. A stored rule is loaded without this, since its newsgroup
// may be the very entry that would be skipped, here 7.
void TFrmAutoFilterBuilder::FillNewsgroups(int workgroupID, bool oncePerName) {
    NewsgroupIDs = {0};
    cmbNewsgroup->clear();
    cmbNewsgroup->addItem(tr("[Any Newsgroup]"));
    std::string last;
    for (const RuleStore::Choice& group : RuleStore(gui_).WorkgroupNewsgroups(workgroupID)) {
        const std::string name = Trim(group.Name);
        // The size test lets the first group through even if its name is empty, which would
        // otherwise equal the initial value of last.
        if (oncePerName && NewsgroupIDs.size() > 1 && name == last)
            continue;
        last = name;
        NewsgroupIDs.push_back(group.ID);
        cmbNewsgroup->addItem(Q(name));
    }
}

// Fills the form from the database in a fixed order: the lists come first because a stored rule's
// IDs are looked up in them, then the rule's settings, its criteria and its exclusive actions. The
// preset workgroup and UpdateStatus come last.
void TFrmAutoFilterBuilder::FormShow() {
    // 1. The folder history, the default folders, the workgroups' folders.
    const FolderChoices choices = LoadFolderChoices(&gui_, DataFolder, DefaultFolders);
    cmbSaveDir->clear();
    for (const std::string& f : choices.Items)
        cmbSaveDir->addItem(Q(f));
    // Remembers how many of the listed folders are history, the others being default and workgroup
    // folders. btnOKClick hands the number back to SaveRule together with the list.
    SaveDirTag = choices.HistoryCount;
    // Adding the first folder to the empty list also put it into the edit field; a new rule has to
    // start with a blank path.
    cmbSaveDir->setEditText(QString());
    // 2. The workgroups.
    FilterID = 0;
    WorkgroupIDs = {0};
    cmbWorkgroup->clear();
    cmbWorkgroup->addItem(tr("[All Workgroups]"));
    for (const RuleStore::Choice& workgroup : RuleStore(gui_).Workgroups()) {
        WorkgroupIDs.push_back(workgroup.ID);
        cmbWorkgroup->addItem(Q(Trim(workgroup.Name)));
    }
    const QDate weekAhead = QDate::currentDate().addDays(7);
    // An ID of 0 is not looked up at all. A rule that is no longer stored gives no value and is
    // treated like a new one.
    std::optional<Rule> stored = RecordID > 0 ? RuleStore(gui_).Load(RecordID) : std::nullopt;
    if (!stored) {
        // 3. A new rule (or one that has gone).
        dtpExpires->setDate(weekAhead);
        NewsgroupIDs = {0};
        cmbNewsgroup->clear();
        cmbNewsgroup->addItem(tr("[Any Newsgroup]"));
        cmbWorkgroup->setCurrentIndex(0);
        cmbNewsgroup->setCurrentIndex(0);
        cmbNewsgroup->setEnabled(false);
        LoadFolders();
    } else {
        const Rule& r = *stored;
        FilterID = r.FilterID;
        const auto wg = std::find(WorkgroupIDs.begin(), WorkgroupIDs.end(), r.WorkgroupID);
        // A workgroup that is not in the list leaves the box without a choice.
        cmbWorkgroup->setCurrentIndex(wg == WorkgroupIDs.end() ? -1 : static_cast<int>(wg - WorkgroupIDs.begin()));
        SetChecked(chkAutoDisable, r.Expires);
        if (r.Expires && r.ExpDate) {
            // The stored date counts in days with the time as the fraction; the floor keeps the
            // day alone, so 45000.75 is shown as day 45000.
            const DateParts d = DecodeDateTime(std::floor(*r.ExpDate));
            dtpExpires->setDate(QDate(d.year, d.month, d.day));
        } else {
            dtpExpires->setDate(weekAhead);
        }
        SetChecked(chkMarkInteresting, r.MarkInteresting);
        SetChecked(chkMarkKeep, r.MarkKeep);
        SetChecked(chkMarkRead, r.MarkRead);
        SetChecked(chkScore, r.SetScore);
        if (r.SetScore)
            edtScoreValue->setText(QString::number(r.ScoreValue));
        FolderID = r.FolderID;
        SetChecked(chkAutoQueue, r.AutoQueue);
        SetChecked(chkQueueAsHold, r.QueueAsHold);
        // Priorities 1 to 9 are the rows 0 to 8. A rule that does not download keeps the initial
        // "5 - Normal" in the box.
        if (r.AutoQueue)
            cmbPriority->setCurrentIndex(r.Priority - 1);
        cmbSaveDir->setEditText(Q(r.SaveDir));
        edtDescription->setText(Q(r.Description));
        if (r.WorkgroupID != 0) {
            // Every entry is listed here, equal names too, so that the stored newsgroup ID can be
            // found among them.
            FillNewsgroups(r.WorkgroupID, false);
            const auto ng = std::find(NewsgroupIDs.begin(), NewsgroupIDs.end(), r.NewsgroupID);
            cmbNewsgroup->setCurrentIndex(ng == NewsgroupIDs.end() ? -1 : static_cast<int>(ng - NewsgroupIDs.begin()));
            cmbNewsgroup->setEnabled(true);
        } else {
            NewsgroupIDs = {0};
            cmbNewsgroup->clear();
            cmbNewsgroup->addItem(tr("[Any Newsgroup]"));
            cmbNewsgroup->setCurrentIndex(0);
            cmbNewsgroup->setEnabled(false);
        }
        const int folder = FolderID;
        FolderID = 0;  // the move box is ticked below, with the delete rule's exclusions
        LoadFolders();
        FolderID = folder;
        LoadCriteria(RuleStore(gui_).Criteria(FilterID));
        // 6. A deleting rule shows no other action.
        if (r.Delete) {
            // Delete has to be ticked first. Its signal lets SetDeleted enable the two boxes
            // below; ticked while Delete is still off, each of them would be unticked at once by
            // the UpdateStatus that its own signal starts.
            SetChecked(chkDelete, true);
            SetChecked(chkBodyOnly, r.BodyOnly);
            SetChecked(chkIgnoreBranch, r.IgnoreBranch);
        } else if (FolderID != 0) {
            SetChecked(chkMove, true);
            int position = 0;
            for (std::size_t i = 0; i < FolderIDs.size(); ++i)
                if (FolderIDs[i] == FolderID)
                    position = static_cast<int>(i);
            cmbFolderList->setCurrentIndex(FolderIDs.empty() ? -1 : position);
        }
    }
    // Comes after the rule's own workgroup and takes its place. A preset that is not in the list
    // changes nothing.
    if (PresetWorkgroupID != 0) {
        const auto wg = std::find(WorkgroupIDs.begin(), WorkgroupIDs.end(), PresetWorkgroupID);
        if (wg != WorkgroupIDs.end())
            cmbWorkgroup->setCurrentIndex(static_cast<int>(wg - WorkgroupIDs.begin()));
    }
    // Called even if no box was ticked above: without a signal nothing would have run it, and the
    // fields of all unticked criteria would still be enabled.
    UpdateStatus();
    if (AutoExecute)
        TimerAutoExecute->start();
}

// Puts the stored criterion rows into the boxes, which must still be in their initial state,
// because a filled first term decides where the next row goes. Two Subject rows, "linux" and then
// "kernel" joined with OR, end up as edtSubj1 = linux, join row 1 and edtSubj2 = kernel. A third
// Subject row would overwrite the second. Rows with an unknown field name are passed over.
void TFrmAutoFilterBuilder::LoadCriteria(const std::vector<RuleCriterion>& rows) {
    for (const RuleCriterion& c : rows) {
        const std::string op = Trim(c.FilterOp);
        // Anything but exactly "OR" counts as "and", an empty join too.
        const bool orJoin = Trim(c.FilterJoin) == "OR";
        auto text = [&](QCheckBox* chk, QComboBox* op1, QLineEdit* e1, QComboBox* join, QComboBox* op2,
                        QLineEdit* e2) {
            SetChecked(chk, true);
            // Message-ID has no second term and passes no join, so its row always goes into the
            // single box.
            if (!join || TrimView(S(e1->text())).empty()) {
                op1->setCurrentIndex(TextOpItem(op));
                e1->setText(Q(c.FilterValue));
            } else {
                join->setCurrentIndex(orJoin ? 1 : 0);
                op2->setCurrentIndex(TextOpItem(op));
                e2->setText(Q(c.FilterValue));
            }
        };
        auto number = [&](QCheckBox* chk, QComboBox* cmb, QLineEdit* e) {
            SetChecked(chk, true);
            // An operator that is none of the three leaves the box on the row it already has.
            if (op == ">" || op == "<" || op == "=")
                cmb->setCurrentIndex(NumberOpItem(op));
            e->setText(Q(Trim(c.FilterValue)));
        };
        const std::string& f = c.FilterField;
        if (f == "Subject")
            text(chkSubject, cmbSubjOp1, edtSubj1, cmbSubjJoin, cmbSubjOp2, edtSubj2);
        else if (f == "Author")
            text(chkAuthor, cmbAuthOp1, edtAuth1, cmbAuthJoin, cmbAuthOp2, edtAuth2);
        else if (f == "MessageID")
            text(chkMessageID, cmbMessageIDOp, edtMessageID, nullptr, nullptr, nullptr);
        else if (f == "Lines")
            number(chkLines, cmbLinesOp, edtLines);
        else if (f == "Parts")
            number(chkParts, cmbPartsOp, edtParts);
        else if (f == "Size")
            number(chkSize, cmbSizeOp, edtSize);
        else if (f == "Score") {
            // The tick comes first: while it is off, each UpdateStatus sets the score operators
            // back to -1 and the values to 0, and would wipe out what is filled in here.
            SetChecked(chkScoreFilter, true);
            if (cmbScoreOp1->currentIndex() < 0) {
                // Whatever ScoreOpItem returns other than 0 or 1 becomes row 2, "is equal to". The
                // box must not stay at -1, because that is how the next score row would recognise
                // a free first term and overwrite this one.
                cmbScoreOp1->setCurrentIndex(ScoreOpItem(op) == 0 ? 0 : ScoreOpItem(op) == 1 ? 1 : 2);
                edtScore1->setText(Q(Trim(c.FilterValue)));
            } else {
                cmbScoreJoin->setCurrentIndex(orJoin ? 1 : 0);
                cmbScoreOp2->setCurrentIndex(ScoreOpItem(op));
                edtScore2->setText(Q(Trim(c.FilterValue)));
            }
        } else if (f == "Age") {
            SetChecked(chkAge, true);
            if (op == ">" || op == "<")
                cmbAgeOp->setCurrentIndex(AgeOpItem(op));
            edtAge->setText(Q(Trim(c.FilterValue)));
        } else if (f == "Expired")
            SetChecked(chkExpired, true);
        else if (f == "Read")
            SetChecked(chkRead, true);
        else if (f == "Binary") {
            SetChecked(chkBinary, true);
            edtBinaryList->setText(Q(c.FilterValue));
        }
    }
}

// Settles which controls are enabled from the ticks alone, so it can be called at any time and as
// often as needed. The criteria are independent of each other. Among the actions Delete excludes
// the rest, which is why SetDeleted runs before the remaining ones are looked at.
void TFrmAutoFilterBuilder::UpdateStatus() {
    auto enable = [](bool on, std::initializer_list<QWidget*> ws) {
        for (QWidget* w : ws)
            w->setEnabled(on);
    };
    enable(chkSubject->isChecked(), {cmbSubjOp1, edtSubj1, cmbSubjJoin, cmbSubjOp2, edtSubj2});
    enable(chkAuthor->isChecked(), {cmbAuthOp1, edtAuth1, cmbAuthJoin, cmbAuthOp2, edtAuth2});
    enable(chkMessageID->isChecked(), {cmbMessageIDOp, edtMessageID});
    enable(chkLines->isChecked(), {cmbLinesOp, edtLines});
    enable(chkParts->isChecked(), {cmbPartsOp, edtParts});
    enable(chkSize->isChecked(), {cmbSizeOp, edtSize});
    enable(chkScoreFilter->isChecked(), {cmbScoreOp1, edtScore1, cmbScoreJoin, cmbScoreOp2, edtScore2});
    // An unticked score is also emptied, not just disabled. That frees the first term again for
    // LoadCriteria and Import, which look at the operator to see whether it is taken.
    if (!chkScoreFilter->isChecked()) {
        for (QComboBox* c : {cmbScoreOp1, cmbScoreJoin, cmbScoreOp2})
            c->setCurrentIndex(-1);
        edtScore1->setText(QStringLiteral("0"));
        edtScore2->setText(QStringLiteral("0"));
    }
    enable(chkAge->isChecked(), {cmbAgeOp, edtAge});
    enable(chkBinary->isChecked(), {edtBinaryList});
    SetDeleted();
    // SetDeleted has already unticked and disabled the other actions, so nothing below is left to
    // decide.
    if (chkDelete->isChecked())
        return;
    edtScoreValue->setEnabled(chkScore->isChecked());
    // Without the move action no folder stays chosen. Code that selects a folder therefore has to
    // tick the move box first, or the choice is lost at the next call.
    if (!chkMove->isChecked())
        cmbFolderList->setCurrentIndex(-1);
    enable(chkMove->isChecked(), {cmbFolderList, btnNew});
    enable(chkAutoQueue->isChecked(), {cmbPriority, chkQueueAsHold, cmbSaveDir, btnBrowse, lblAutoSave, lblAutoSaveNote});
}

// Applies the rule that Delete stands alone. Switching it on unticks the other actions, and
// switching it off enables them again but does not bring their ticks back. Body Only and Ignore
// Replies work the other way round: they can be ticked only under Delete and are cleared without
// it.
void TFrmAutoFilterBuilder::SetDeleted() {
    // UpdateStatus calls this from a toggled signal. Unblocked, each tick changed here would start
    // another UpdateStatus in the middle of this one.
    const QSignalBlocker b1(chkBodyOnly), b2(chkIgnoreBranch);
    if (chkDelete->isChecked()) {
        chkBodyOnly->setEnabled(true);
        chkIgnoreBranch->setEnabled(true);
        for (QCheckBox* c : {chkMove, chkAutoQueue, chkMarkInteresting, chkMarkRead, chkMarkKeep, chkQueueAsHold, chkScore}) {
            const QSignalBlocker b(c);
            c->setChecked(false);
            c->setEnabled(false);
        }
        cmbFolderList->setCurrentIndex(-1);
        for (QWidget* w : std::initializer_list<QWidget*>{cmbPriority, cmbFolderList, btnNew, cmbSaveDir, btnBrowse,
                                                          lblAutoSave, lblAutoSaveNote, edtScoreValue})
            w->setEnabled(false);
    } else {
        chkBodyOnly->setChecked(false);
        chkIgnoreBranch->setChecked(false);
        chkBodyOnly->setEnabled(false);
        chkIgnoreBranch->setEnabled(false);
        // chkQueueAsHold is left out on purpose of this list: it depends on the download box as
        // well, and UpdateStatus sets it right after this call.
        for (QCheckBox* c : {chkMove, chkAutoQueue, chkMarkInteresting, chkMarkKeep, chkMarkRead, chkScore})
            c->setEnabled(true);
    }
}

void TFrmAutoFilterBuilder::cmbWorkgroupChange() {
    const int i = cmbWorkgroup->currentIndex();
    // Covers both row 0, "[All Workgroups]", and no choice at all. A newsgroup can be picked only
    // within one workgroup; the old rows may stay in the disabled box, since row 0 stands for any
    // newsgroup.
    if (i <= 0) {
        cmbNewsgroup->setCurrentIndex(0);
        cmbNewsgroup->setEnabled(false);
        return;
    }
    FillNewsgroups(WorkgroupIDs.at(static_cast<std::size_t>(i)), true);
    cmbNewsgroup->setCurrentIndex(0);
    cmbNewsgroup->setEnabled(true);
}

// Lets the NewFolder callback, if one is set, make a folder and finds it by comparing the IDs
// before and after: with 3, 5 before and 3, 8, 5 after, ID 8 is new and row 1 is chosen. If
// nothing is new, the state that LoadFolders leaves behind stands.
void TFrmAutoFilterBuilder::btnNewClick() {
    const std::vector<int> before = FolderIDs;
    if (NewFolder)
        NewFolder();
    LoadFolders();
    // The folder just made is the one the user wants to move to.
    for (std::size_t i = 0; i < FolderIDs.size(); ++i)
        if (std::find(before.begin(), before.end(), FolderIDs[i]) == before.end()) {
            // The order matters: UpdateStatus would drop the folder choice while the move box is
            // off.
            SetChecked(chkMove, true);
            cmbFolderList->setCurrentIndex(static_cast<int>(i));
            break;
        }
}

// Reads all boxes into a Rule without changing or checking anything. Texts of unticked criteria
// are copied as well; the flag next to them tells whether they count. RecordID and FilterID come
// from the dialog, so the result still belongs to the rule that was opened, even after settings
// were copied from another one.
Rule TFrmAutoFilterBuilder::ToRule() const {
    Rule r;
    r.RecordID = RecordID;
    r.FilterID = FilterID;
    r.Description = S(edtDescription->text());
    const int wi = cmbWorkgroup->currentIndex();
    // Both tests are needed before the lookup: -1 means no choice, and the upper bound keeps the
    // index inside the vector. Without a workgroup the newsgroup is not read either.
    if (wi >= 0 && static_cast<std::size_t>(wi) < WorkgroupIDs.size()) {
        r.WorkgroupID = WorkgroupIDs[static_cast<std::size_t>(wi)];
        const int ni = cmbNewsgroup->currentIndex();
        r.NewsgroupID = ni >= 0 && static_cast<std::size_t>(ni) < NewsgroupIDs.size()
                            ? NewsgroupIDs[static_cast<std::size_t>(ni)]
                            : 0;
    }
    r.Subject = chkSubject->isChecked();
    r.Subj1 = {TextOpCode(cmbSubjOp1->currentIndex()), S(edtSubj1->text())};
    r.SubjJoin = JoinOf(cmbSubjJoin);
    r.Subj2 = {TextOpCode(cmbSubjOp2->currentIndex()), S(edtSubj2->text())};
    r.Author = chkAuthor->isChecked();
    r.Auth1 = {TextOpCode(cmbAuthOp1->currentIndex()), S(edtAuth1->text())};
    r.AuthJoin = JoinOf(cmbAuthJoin);
    r.Auth2 = {TextOpCode(cmbAuthOp2->currentIndex()), S(edtAuth2->text())};
    r.MessageID = chkMessageID->isChecked();
    r.MsgID = {TextOpCode(cmbMessageIDOp->currentIndex()), S(edtMessageID->text())};
    r.Lines = chkLines->isChecked();
    r.LinesOp = NumberOpCode(cmbLinesOp->currentIndex());
    r.LinesValue = S(edtLines->text());
    r.Parts = chkParts->isChecked();
    r.PartsOp = NumberOpCode(cmbPartsOp->currentIndex());
    r.PartsValue = S(edtParts->text());
    r.Size = chkSize->isChecked();
    r.SizeOp = NumberOpCode(cmbSizeOp->currentIndex());
    r.SizeValue = S(edtSize->text());
    r.Age = chkAge->isChecked();
    r.AgeOp = AgeOpCode(cmbAgeOp->currentIndex());
    r.AgeValue = S(edtAge->text());
    r.Expired = chkExpired->isChecked();
    r.Read = chkRead->isChecked();
    r.Score = chkScoreFilter->isChecked();
    // ScoreOpCode is not asked about -1; no choice becomes an empty operator.
    r.ScoreOp1 = cmbScoreOp1->currentIndex() < 0 ? "" : ScoreOpCode(cmbScoreOp1->currentIndex());
    r.Score1 = S(edtScore1->text());
    r.ScoreJoin = JoinOf(cmbScoreJoin);
    r.ScoreOp2 = cmbScoreOp2->currentIndex() < 0 ? "" : ScoreOpCode(cmbScoreOp2->currentIndex());
    r.Score2 = S(edtScore2->text());
    r.Binary = chkBinary->isChecked();
    r.BinaryList = S(edtBinaryList->text());
    r.Move = chkMove->isChecked();
    const int fi = cmbFolderList->currentIndex();
    // The folder counts only together with the move action; otherwise the rule gets 0.
    r.FolderID = r.Move && fi >= 0 && static_cast<std::size_t>(fi) < FolderIDs.size()
                     ? FolderIDs[static_cast<std::size_t>(fi)]
                     : 0;
    r.AutoQueue = chkAutoQueue->isChecked();
    r.Priority = cmbPriority->currentIndex() + 1;
    // No choice in the box gives -1 + 1 = 0, which is not on the scale from 1 to 9; the rule then
    // gets 5, the normal priority.
    if (r.Priority < 1)
        r.Priority = 5;
    r.Delete = chkDelete->isChecked();
    r.BodyOnly = r.Delete && chkBodyOnly->isChecked();
    r.IgnoreBranch = r.Delete && chkIgnoreBranch->isChecked();
    r.MarkInteresting = chkMarkInteresting->isChecked();
    r.MarkKeep = chkMarkKeep->isChecked();
    r.MarkRead = chkMarkRead->isChecked();
    r.SaveDir = S(cmbSaveDir->currentText());
    r.QueueAsHold = chkQueueAsHold->isChecked();
    r.SetScore = chkScore->isChecked();
    std::int64_t v = 0;
    TryTextToInt64(S(edtScoreValue->text()), v);
    r.ScoreValue = v;
    r.Expires = chkAutoDisable->isChecked();
    if (r.Expires) {
        const QDate d = dtpExpires->date();
        // The rule ends at midnight of the chosen day, a whole number of days, and FormShow turns
        // it back into the same date.
        r.ExpDate = EncodeDateTime({d.year(), d.month(), d.day(), 0, 0, 0, 0});
    }
    return r;
}

// Writes back the texts and ticks listed here and leaves the operators of the text and number rows
// as they are. It is meant for a Rule that came from ToRule, not for showing another rule, because
// scope and actions are not touched.
void TFrmAutoFilterBuilder::ShowRule(const Rule& r) {
    // The tidied texts and boxes (what a refusal leaves behind).
    SetChecked(chkSubject, r.Subject);
    edtSubj1->setText(Q(r.Subj1.Value));
    edtSubj2->setText(Q(r.Subj2.Value));
    SetChecked(chkAuthor, r.Author);
    edtAuth1->setText(Q(r.Auth1.Value));
    edtAuth2->setText(Q(r.Auth2.Value));
    SetChecked(chkMessageID, r.MessageID);
    SetChecked(chkBinary, r.Binary);
    edtBinaryList->setText(Q(r.BinaryList));
    // Without a join there is no second score term, so its operator goes and its value returns to
    // 0.
    if (r.ScoreJoin.empty()) {
        cmbScoreJoin->setCurrentIndex(-1);
        cmbScoreOp2->setCurrentIndex(-1);
        edtScore2->setText(QStringLiteral("0"));
    }
    SetChecked(chkScoreFilter, r.Score);
    // Writing the same text again would still move the cursor, so the path is set only if it
    // differs.
    if (r.SaveDir != S(cmbSaveDir->currentText()))
        cmbSaveDir->setEditText(Q(r.SaveDir));
}

// Tidying works on a Rule, not on controls: the boxes are read, tidied as a Rule and written back.
// A ToRule after this sees the tidied values.
void TFrmAutoFilterBuilder::TidyControls() {
    Rule r = ToRule();
    TidyRule(r);
    ShowRule(r);
}

void TFrmAutoFilterBuilder::Refuse(const RuleRefusal& r) {
    ShowMessage(r.Instruction, r.Content, r.Error ? TaskIcon::Error : TaskIcon::Information);
}

// Saves the rule and closes the dialog only if that worked. A refused or failed save shows the
// rule again in its tidied form and leaves the dialog open, so the user can correct it.
void TFrmAutoFilterBuilder::btnOKClick() {
    // Taking the focus ends the editing in the box the user was in, so that its editingFinished
    // handler runs before the boxes are read.
    btnOK->setFocus();
    Rule r = ToRule();
    RuleSaveOptions o;
    o.DataFolder = DataFolder;
    for (int i = 0; i < cmbSaveDir->count(); ++i)
        o.History.Items.push_back(S(cmbSaveDir->itemText(i)));
    o.History.HistoryCount = SaveDirTag;
    o.MRULimit = MRULimit;
    // The whole day without the time, on the same scale as the expiry date from ToRule.
    o.Today = std::floor(Now());
    std::optional<RuleRefusal> refusal;
    if (!RunGuiCommand(
            "btnOKClick", [&] { refusal = SaveRule(gui_, r, o); }, {}, OwnReport([&](const std::string& error) {
                ShowRule(r);
                ShowMessage("Unable to save Automation Rule", error, TaskIcon::Error);
            })))
        return;
    // The boxes are brought up to date before a refusal is shown, so the message speaks about what
    // the user then sees.
    ShowRule(r);
    if (refusal) {
        Refuse(*refusal);
        return;
    }
    FilterID = r.FilterID;
    accept();
}

// Runs the rule as it stands in the boxes; it is not saved by this. The checks come first, then
// the Auto-Save folder, then the question, and the run is last, so each return above it leaves the
// messages untouched. An automatic run skips the questions but not the checks: one that fails
// shows its message and leaves the dialog open.
void TFrmAutoFilterBuilder::btnExecuteClick() {
    if (cmbWorkgroup->currentIndex() < 0) {
        cmbWorkgroup->setCurrentIndex(0);
        cmbNewsgroup->setCurrentIndex(0);
    }
    if (cmbNewsgroup->currentIndex() < 0)
        cmbNewsgroup->setCurrentIndex(0);
    // As with OK, this ends the editing in the current box before anything is read.
    btnExecute->setFocus();
    // Tidied before the Rule is read, so the tests for criteria and actions below judge the same
    // values that the run will use.
    TidyControls();
    Rule r = ToRule();
    if (!r.AnyCriterion()) {
        ShowMessage("No criteria selected", "You have not selected any filter criteria for this Automation Rule.",
                    TaskIcon::Information);
        return;
    }
    if (!r.AnyAction()) {
        ShowMessage("No action selected",
                    "You have not selected any actions for this Automation Rule to perform on messages matching your "
                    "filter criteria.",
                    TaskIcon::Information);
        return;
    }
    if (auto refusal = CheckRuleNumbers(r)) {
        Refuse(*refusal);
        return;
    }
    if (r.Move && cmbFolderList->currentIndex() < 0) {
        ShowMessage("No subfolder selected",
                    "You have selected the action \"Move to folder\" and have not selected a target folder.",
                    TaskIcon::Information);
        return;
    }
    // Remembered for LoadFolders: after "New" without a new folder, it selects this folder again.
    FolderID = r.FolderID;
    std::string path = Trim(r.SaveDir);
    // Only an absolute path loses its trailing slash. Any other text is kept as typed, and further
    // down it is neither looked for on the disk nor created.
    if (IsAbsoluteTyped(path))
        path = WithoutTrailingSlash(path);
    cmbSaveDir->setEditText(Q(path));
    r.SaveDir = path;
    if (!path.empty()) {
        if (FolderTooShort(path)) {
            ShowMessage("Invalid Auto-Save Path",
                        "The specified auto-save path of \"" + path +
                            "\" is not valid because it is too short. Corvane Pro requires this path to be at least 3 "
                            "characters or more in length.",
                        TaskIcon::Information);
            return;
        }
        std::error_code ec;
        // The error code keeps is_directory from throwing; a path that cannot be examined counts
        // as missing and leads to the question below.
        if (IsAbsoluteTyped(path) && !std::filesystem::is_directory(path, ec)) {
            TaskDialog d;
            d.instruction = "Create new Auto-Save folder?";
            d.content = "The specified Auto-Save folder \"" + path + "\" does not exist. Would you like to create it?";
            d.icon = TaskIcon::Question;
            d.commonButtons = kButtonOK | kButtonCancel;
            // AutoExecute is tested first, so an automatic run shows no question and goes straight
            // on to create the folder.
            if (!AutoExecute && Prompts().Show(d).result != kResultOK)
                return;
            std::string expanded;
            if (!CreateSaveFolder(path, Now(), expanded)) {
                ShowMessage("Unable to create folder",
                            "Corvane Pro was not able to create \"" + path +
                                "\"\r\rPlease ensure that you have sufficient rights to do this and that there are no "
                                "invalid characters in the folder name and path.",
                            TaskIcon::Error);
                return;
            }
        }
    }
    if (!AutoExecute) {
        // A rule that takes messages away says first how many it takes.
        std::string count;
        if (r.Delete || r.Move) {
            const std::optional<std::size_t> n = CountTargets(r);
            // No number means that the count was cancelled or failed. Either way the rule is not
            // run, and a failure has already been reported.
            if (!n)
                return;
            count = "\r\r" + TargetsText(r, *n);
        }
        TaskDialog d;
        d.instruction = "Execute Automation Rule?";
        d.content = "Corvane Pro is ready to execute this rule on \r\rWorkgroup: " + S(cmbWorkgroup->currentText()) +
                    "\rNewsgroup: " + S(cmbNewsgroup->currentText()) + count;
        d.icon = TaskIcon::Question;
        d.commonButtons = kButtonOK | kButtonCancel;
        if (Prompts().Show(d).result != kResultOK)
            return;
    }
    {
        // The block ends the life of the progress window: it stays open while the views are
        // refreshed and is gone before the dialog closes.
        const RunProgress progress("Executing Rule...");
        // The outcome is not tested, because a run that was cancelled or failed may already have
        // changed messages, and the refresh below is needed then too.
        RunGuiCommand(
            "btnExecuteClick", [&] { RuleRun(gui_, r, RuleRunHooks::Program()).Run(AllWorkgroups()); }, {},
            progress.Failed());
        StepProgress("*", "Refreshing Workgroups...", 100);
        // The run may have moved, deleted or marked messages.
        ShowRuleRunResults();
    }
    if (AutoExecute)
        reject();
}

// The workgroups handed to both the count and the run, so the number in the question and the run
// start from the same list. IDs 0, 3, 7 give 3, 7, and 0 alone gives an empty list. An empty
// vector is tested for as well, because stepping past its end would be undefined.
std::vector<int> TFrmAutoFilterBuilder::AllWorkgroups() const {
    // Item 0 of the list is "[All Workgroups]".
    return {WorkgroupIDs.size() > 1 ? WorkgroupIDs.begin() + 1 : WorkgroupIDs.end(), WorkgroupIDs.end()};
}

// Goes through the messages as the run would, but only counts. The result stays empty if the user
// cancels or the count fails, because a partial number would mislead in the question. The progress
// window closes on return, before that question is shown.
std::optional<std::size_t> TFrmAutoFilterBuilder::CountTargets(const Rule& r) {
    const RunProgress progress("Counting matching messages...");
    std::optional<std::size_t> n;
    RunGuiCommand(
        "CountTargets",
        [&] {
            const RuleRunResult counted = RuleRun(gui_, r, RuleRunHooks::Program()).CountMatches(AllWorkgroups());
            if (!counted.Cancelled)
                n = RuleTargetCount(counted, r);
        },
        {}, progress.Failed());
    return n;
}

// Words the line for the question before a run. It is called for deleting and moving rules only,
// so what is left after the Delete cases is a move. One message under Delete reads "This rule
// deletes 1 matching message: it goes to the Trash."
std::string TFrmAutoFilterBuilder::TargetsText(const Rule& r, std::size_t n) const {
    const std::string messages = std::to_string(n) + (n == 1 ? " matching message" : " matching messages");
    if (n == 0)
        return std::string("No message matches this rule: nothing will be ") + (r.Delete ? "deleted." : "moved.");
    // Has to come before the plain Delete case, as a body-only rule has both flags set.
    if (r.Delete && r.BodyOnly)
        return "This rule deletes the stored bodies of " + messages + ".";
    if (r.Delete)
        return "This rule deletes " + messages + (n == 1 ? ": it goes" : ": they go") + " to the Trash.";
    return "This rule moves " + messages + " to the folder \"" + S(cmbFolderList->currentText()) + "\".";
}

// Asks for the kind of source, then for the source, and imports it. Cancelling either dialog
// leaves the rule as it was. ExecCopyDialog, when set, is called in place of exec and has to
// return a dialog result in the same way.
void TFrmAutoFilterBuilder::Button2Click() {
    auto run = [this](QDialog& d) { return ExecCopyDialog ? ExecCopyDialog(d) : d.exec(); };
    TFrmAutoFilterCopy kind(this);
    if (run(kind) != QDialog::Accepted)
        return;
    const std::string mode = kind.ItemIndex() == 0 ? kCopyRules : kCopyMessageFilters;
    TFrmFilterCopy list(gui_, mode, this);
    if (run(list) == QDialog::Accepted)
        Import(mode, list.FilterID);
}

// Copies another source into the boxes; nothing is stored until OK. The criteria are replaced,
// whereas a rule's actions are added to those already ticked. The dialog keeps its own RecordID
// and FilterID, so the copy goes into the rule being edited and the source is not changed.
void TFrmAutoFilterBuilder::Import(const std::string& mode, std::int64_t filterID) {
    // 1. The criteria start afresh.
    for (QCheckBox* c : {chkSubject, chkAuthor, chkMessageID, chkLines, chkSize, chkScoreFilter, chkBinary, chkExpired,
                         chkRead, chkParts, chkAge})
        c->setChecked(false);
    // The score operator in particular has to be back at -1, or the first imported score row would
    // be taken for the second term.
    for (QComboBox* c : {cmbSubjOp1, cmbSubjOp2, cmbSubjJoin, cmbAuthOp1, cmbAuthJoin, cmbAuthOp2, cmbMessageIDOp,
                         cmbLinesOp, cmbSizeOp, cmbScoreOp1, cmbScoreJoin, cmbScoreOp2})
        c->setCurrentIndex(-1);
    for (QLineEdit* e : {edtSubj1, edtSubj2, edtAuth1, edtAuth2, edtMessageID, edtBinaryList})
        e->clear();
    for (QLineEdit* e : {edtLines, edtSize, edtScore1, edtScore2})
        e->setText(QStringLiteral("0"));
    // 2. The criteria rows.
    const bool rules = mode == kCopyRules;
    for (const RuleCriterion& c : CopySourceRows(gui_, mode, filterID)) {
        const std::string& f = c.FilterField;
        const std::string op = Trim(c.FilterOp);
        const int join = JoinItem(c.FilterJoin);
        // Fills the terms as LoadCriteria does: the first row of a field goes into the first box,
        // a later one into the second, and the empty texts from step 1 make this work.
        auto text = [&](QCheckBox* chk, QComboBox* op1, QLineEdit* e1, QComboBox* j, QComboBox* op2, QLineEdit* e2) {
            chk->setChecked(true);
            if (!j || TrimView(S(e1->text())).empty()) {
                op1->setCurrentIndex(TextOpItem(op));
                e1->setText(Q(c.FilterValue));
            } else {
                j->setCurrentIndex(join);
                op2->setCurrentIndex(TextOpItem(op));
                e2->setText(Q(c.FilterValue));
            }
        };
        auto number = [&](QCheckBox* chk, QComboBox* cmb, QLineEdit* e) {
            chk->setChecked(true);
            if (op == ">" || op == "<" || op == "=")
                cmb->setCurrentIndex(NumberOpItem(op));
            e->setText(Q(c.FilterValue));
        };
        if (f == "Subject")
            text(chkSubject, cmbSubjOp1, edtSubj1, cmbSubjJoin, cmbSubjOp2, edtSubj2);
        else if (f == "Author")
            text(chkAuthor, cmbAuthOp1, edtAuth1, cmbAuthJoin, cmbAuthOp2, edtAuth2);
        else if (f == "MessageID")
            text(chkMessageID, cmbMessageIDOp, edtMessageID, nullptr, nullptr, nullptr);
        else if (f == "Lines")
            number(chkLines, cmbLinesOp, edtLines);
        else if (f == "Parts")
            number(chkParts, cmbPartsOp, edtParts);
        else if (f == "Size")
            number(chkSize, cmbSizeOp, edtSize);
        else if (f == "Age") {
            chkAge->setChecked(true);
            if (op == ">" || op == "<")
                cmbAgeOp->setCurrentIndex(AgeOpItem(op));
            edtAge->setText(Q(c.FilterValue));
        } else if (f == "IsRead") {
            // This row states its value, and only "Yes" ticks the box; with another value it stays
            // clear. A rule's Read row further down needs no value.
            if (Trim(c.FilterValue) == "Yes")
                chkRead->setChecked(true);
        } else if (rules && f == "Read") {
            // Read and Expired rows are taken from rules only; in a message filter they are passed
            // over.
            chkRead->setChecked(true);
        } else if (rules && f == "Expired") {
            chkExpired->setChecked(true);
        } else if (f == "Score") {
            // The number is converted before anything is ticked or filled. A value that is not a
            // whole number ends the import with an exception.
            std::int64_t v = 0;
            if (!TryTextToInt64(c.FilterValue, v))
                throw std::invalid_argument("'" + c.FilterValue + "' is not a valid integer value");
            chkScoreFilter->setChecked(true);
            if (cmbScoreOp1->currentIndex() < 0) {
                cmbScoreOp1->setCurrentIndex(ScoreOpItem(op));
                edtScore1->setText(QString::number(v));
            } else {
                cmbScoreJoin->setCurrentIndex(join);
                cmbScoreOp2->setCurrentIndex(ScoreOpItem(op));
                edtScore2->setText(QString::number(v));
            }
        } else if (f == "Binary") {
            chkBinary->setChecked(true);
            edtBinaryList->setText(Q(c.FilterValue));
        }
    }
    // A message filter has criteria but no workgroup, expiry or actions, so its import is complete
    // here.
    if (!rules)
        return;
    // 3. A rule's scope and actions (switched on, never off).
    const std::optional<std::int64_t> record = RuleStore(gui_).RecordOfFilter(filterID);
    std::optional<Rule> r = record ? RuleStore(gui_).Load(*record) : std::nullopt;
    if (!r)
        return;
    const auto wg = std::find(WorkgroupIDs.begin(), WorkgroupIDs.end(), r->WorkgroupID);
    cmbWorkgroup->setCurrentIndex(wg == WorkgroupIDs.end() ? -1 : static_cast<int>(wg - WorkgroupIDs.begin()));
    if (r->Expires && r->ExpDate) {
        chkAutoDisable->setChecked(true);
        const DateParts d = DecodeDateTime(std::floor(*r->ExpDate));
        dtpExpires->setDate(QDate(d.year, d.month, d.day));
    } else {
        dtpExpires->setDate(QDate::currentDate().addDays(7));
    }
    if (r->MarkInteresting)
        chkMarkInteresting->setChecked(true);
    if (r->MarkKeep)
        chkMarkKeep->setChecked(true);
    if (r->MarkRead)
        chkMarkRead->setChecked(true);
    if (r->SetScore) {
        chkScore->setChecked(true);
        edtScoreValue->setText(QString::number(r->ScoreValue));
    }
    FolderID = r->FolderID;
    if (r->AutoQueue)
        chkAutoQueue->setChecked(true);
    if (r->QueueAsHold)
        chkQueueAsHold->setChecked(true);
    // Asks the box and not the source rule: a download box that was ticked before the import takes
    // over the priority too.
    if (chkAutoQueue->isChecked())
        cmbPriority->setCurrentIndex(r->Priority - 1);
    cmbSaveDir->setEditText(Q(r->SaveDir));
    if (r->WorkgroupID != 0) {
        const bool enabled = cmbNewsgroup->isEnabled();
        // Equal names are all listed, as in FormShow, so that the source rule's newsgroup ID can
        // be found.
        FillNewsgroups(r->WorkgroupID, false);
        const auto ng = std::find(NewsgroupIDs.begin(), NewsgroupIDs.end(), r->NewsgroupID);
        cmbNewsgroup->setCurrentIndex(ng == NewsgroupIDs.end() ? -1 : static_cast<int>(ng - NewsgroupIDs.begin()));
        cmbNewsgroup->setEnabled(enabled);
    } else {
        NewsgroupIDs = {0};
        cmbNewsgroup->clear();
        cmbNewsgroup->addItem(tr("[Any Newsgroup]"));
        cmbNewsgroup->setCurrentIndex(0);
        cmbNewsgroup->setEnabled(false);
    }
    const int folder = FolderID;
    // LoadFolders would tick the move box for any FolderID but 0. It is hidden for the call,
    // because the code below ticks that box only if the source rule does not delete.
    FolderID = 0;
    LoadFolders();
    FolderID = folder;
    if (r->Delete) {
        // Ticked before the two boxes below for the same reason as in FormShow: without Delete
        // their ticks would be cleared at once.
        chkDelete->setChecked(true);
        if (r->BodyOnly)
            chkBodyOnly->setChecked(true);
        if (r->IgnoreBranch)
            chkIgnoreBranch->setChecked(true);
    } else if (FolderID != 0) {
        chkMove->setChecked(true);
        int position = 0;
        for (std::size_t i = 0; i < FolderIDs.size(); ++i)
            if (FolderIDs[i] == FolderID)
                position = static_cast<int>(i);
        cmbFolderList->setCurrentIndex(FolderIDs.empty() ? -1 : position);
    }
    // Settles the mixture of old and imported ticks. If Delete is on, even from before the import,
    // the other actions just ticked are cleared again.
    UpdateStatus();
}

}  // namespace cvp
