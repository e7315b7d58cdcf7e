/*
 * Builds the filter editor dialog and converts between its controls and a filter's stored list of
 * criteria. On the first show LoadFilter spreads the criteria of FilterID over the boxes; on OK,
 * StoreFilter tidies the controls, has CheckNumbers test the number boxes, gathers the criteria
 * with CriteriaFromControls and closes the dialog once FilterStore reports them stored.
 * UpdateStatus keeps the look of the rows in step with their check boxes and has to be called
 * after code ticks or unticks one. A small multi-line editor for long search terms returns its
 * text joined into one line.
 */
#include "filters/ui/FrmFilterBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"
#include "core/ui/DialogButtons.h"
#include "filters/CriteriaSet.h"
#include "services/ui/ExpressionEditPrompt.h"
#include "services/ui/HelpFile.h"

namespace cvp {

namespace {
// The length is passed along, so a zero byte inside the string does not cut the text short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

// Starting text of edtBinaryList. A stored Binary criterion replaces it in LoadFilter; a filter
// without one keeps this list in its greyed box.
const char* const kDefaultBinaryList =
    ".jpg,.jpeg,.png,.bmp,.pcx,.gif,.mpg,.mpeg,.avi,.mp3,.wav,.wmv,.wma,.zip,.rar,.par,.txt,.nfo,.doc,.rtf,.exe,"
    ".com,.ogg,.nzb,.ape,.flac";

// Builds a named combo box; a start of -1 leaves it with nothing selected, which the join and
// second operator boxes use to say that there is no second term. The index is set after the items
// because Qt selects item 0 when the first item enters an empty box.
QComboBox* Combo(QWidget* parent, const char* name, std::initializer_list<const char*> items, int start) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    for (const char* i : items)
        c->addItem(QString::fromUtf8(i));
    c->setCurrentIndex(start);
    return c;
}

// Operator codes and the items of each kind of operator box.
const char* TermOp(int index) { return index == 0 ? "=" : index == 1 ? "#" : "RX"; }
// Reverse of TermOp, for the item order Contains, Does not contain, Regular Expression. An
// operator other than "=" and "#" counts as a regular expression, so the result is a valid index
// for whatever text was stored.
int TermIndex(const std::string& op) { return op == "=" ? 0 : op == "#" ? 1 : 2; }
// The position in this table is the item index of cmbDateOp: "is on or before" is item 3 and so
// "<=". A change to the order of the items must be made here too.
const char* kDateOps[] = {"=", "<", ">", "<=", ">=", "#"};
// Same order as the items in numberOps of the constructor: index 0 is "is greater than", 1 "is
// less than", 2 "is equal to". The Score boxes use it for writing, while LoadFilter reads their
// operator through its own scoreIndex.
const char* kNumberOps[] = {">", "<", "="};

// Position of op among the n entries, or -1 for an operator the table does not hold; setOp in
// LoadFilter relies on the -1 to leave its box alone.
int IndexOf(const char* const* ops, int n, const std::string& op) {
    for (int i = 0; i < n; ++i)
        if (op == ops[i])
            return i;
    return -1;
}

// Enables or disables a control and colours it to match: a disabled box takes the button colour as
// its background. The colours come from the style's standard palette and not from the widget's
// own, which an earlier call has already changed, so switching back on restores the normal look.
void Paint(QWidget* w, bool on) {
    w->setEnabled(on);
    QPalette p = w->palette();
    p.setColor(QPalette::Base, on ? w->style()->standardPalette().color(QPalette::Base)
                                  : w->style()->standardPalette().color(QPalette::Button));
    p.setColor(QPalette::Text, on ? w->style()->standardPalette().color(QPalette::Text)
                                  : w->style()->standardPalette().color(QPalette::Disabled, QPalette::Text));
    w->setPalette(p);
}
}  // namespace

// --- small widgets ----------------------------------------------------------

YesNoEitherGroup::YesNoEitherGroup(const QString& caption, const QString& hint, QWidget* parent) : QWidget(parent) {
    // The outer widget carries the value and the tooltip; the group box inside it draws the frame
    // and the caption.
    auto* box = new QGroupBox(caption, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
    auto* lay = new QHBoxLayout(box);
    // Button ids equal the positions in Items, so 0 is Either, 1 Yes and 2 No. LoadFilter and
    // CriteriaFromControls use these numbers directly.
    auto* group = new QButtonGroup(this);
    const char* texts[] = {"Either", "Yes", "No"};
    for (int i = 0; i < 3; ++i) {
        Items[static_cast<std::size_t>(i)] = new QRadioButton(tr(texts[i]), box);
        group->addButton(Items[static_cast<std::size_t>(i)], i);
        lay->addWidget(Items[static_cast<std::size_t>(i)]);
    }
    // Starts on Either, which CriteriaFromControls takes as no condition at all.
    Items[0]->setChecked(true);
    setToolTip(hint);
}

// Falls back to 0, Either, if no button is checked.
int YesNoEitherGroup::ItemIndex() const {
    for (int i = 0; i < 3; ++i)
        if (Items[static_cast<std::size_t>(i)]->isChecked())
            return i;
    return 0;
}

// The index is not checked and must be 0, 1 or 2. The other two buttons go off by themselves
// because radio buttons in one group exclude each other.
void YesNoEitherGroup::SetItemIndex(int index) { Items[static_cast<std::size_t>(index)]->setChecked(true); }

// --- expression editor --------------------------------------------------------

TFrmExpressionEditor::TFrmExpressionEditor(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmExpressionEditor"));
    setWindowTitle(tr("Expression Editor"));
    auto* lay = new QVBoxLayout(this);
    edtExpression = new QPlainTextEdit(this);
    edtExpression->setObjectName(QStringLiteral("edtExpression"));
    edtExpression->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edtExpression->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edtExpression->setLineWrapMode(QPlainTextEdit::NoWrap);
    lay->addWidget(edtExpression, 1);
    auto* row = new QHBoxLayout;
    lblCharsRem = new QLabel(tr("200 characters remaining"), this);
    lblCharsRem->setObjectName(QStringLiteral("lblCharsRem"));
    row->addWidget(lblCharsRem, 1);
    AddOkCancel(row, this, this, btnOK, btnCancel, {.okDefault = false});
    lay->addLayout(row);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(edtExpression, &QPlainTextEdit::textChanged, this, [this] {
        // A text longer than the maximum cannot be typed.
        const QString t = edtExpression->toPlainText();
        // Text beyond the limit is cut from the end, also when it was pasted or set by code.
        // Signals are blocked while the text is replaced, or this handler would call itself; the
        // cursor is then moved to the end because setPlainText puts it back at the start.
        if (t.size() > maxLength_) {
            QSignalBlocker block(edtExpression);
            edtExpression->setPlainText(t.left(maxLength_));
            edtExpression->moveCursor(QTextCursor::End);
        }
        edtExpressionChange();
    });
    resize(420, 220);
}

// Sets the limit and refreshes the counter. Text already in the box is not cut until its next
// change, so EditExpressionText sets the limit before it sets the text.
void TFrmExpressionEditor::SetMaxLength(int n) {
    maxLength_ = n;
    edtExpressionChange();
}

void TFrmExpressionEditor::edtExpressionChange() {
    // Line breaks count as the two characters they are in the term's form.
    const QString t = edtExpression->toPlainText();
    // toPlainText gives a line break as one character, so the breaks are added once more. With a
    // limit of 200, "ab", a break and "cd" make 5 + 1 = 6 used and 194 remaining.
    const int used = static_cast<int>(t.size() + t.count('\n'));
    lblCharsRem->setText(QString::number(maxLength_ - used) + tr(" characters remaining"));
}

// Turns the editor's lines into the single line a term box can hold, with one space for a break.
// Empty lines at the start vanish because out is still empty there, while an empty line further
// down leaves an extra space: "a", "", "b" becomes "a", two spaces, "b". The result is no longer
// than the text it came from, so it still fits the box whose limit the editor was given.
QString TFrmExpressionEditor::JoinLines(const QString& text) {
    QString out;
    for (const QString& line : text.split('\n')) {
        if (out.isEmpty())
            out = line;
        else
            out += QLatin1Char(' ') + line;
    }
    return out;
}

// --- filter editor ------------------------------------------------------------

TFrmFilterBuilder::TFrmFilterBuilder(Connection& gui, QWidget* parent) : QDialog(parent), gui_(gui) {
    setObjectName(QStringLiteral("FrmFilterBuilder"));
    setWindowTitle(tr("Filter Editor"));
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    auto* lay = new QVBoxLayout(this);

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(tr("Filter Name"), this), 0, 0);
    edtFilterName = new QLineEdit(this);
    edtFilterName->setObjectName(QStringLiteral("edtFilterName"));
    edtFilterName->setMaxLength(50);
    top->addWidget(edtFilterName, 0, 1);
    btnFilterBuilderHelp = new QToolButton(this);
    btnFilterBuilderHelp->setObjectName(QStringLiteral("btnFilterBuilderHelp"));
    btnFilterBuilderHelp->setText(QStringLiteral("?"));
    btnFilterBuilderHelp->setAutoRaise(true);
    btnFilterBuilderHelp->setToolTip(tr("Full-Text Search Help"));
    top->addWidget(btnFilterBuilderHelp, 0, 2);
    top->addWidget(new QLabel(tr("Message Groups"), this), 1, 0);
    // The item index is the stored HideGroups value, 0 to 2, in LoadFilter and StoreFilter alike,
    // so the order of these items is part of the stored form.
    cmbGroupOptions = Combo(this, "cmbGroupOptions",
                            {"No special article group handling",
                             "Hide article group if any message within it does NOT match this filter",
                             "Show all messages in article group if ANY message matches this filter"},
                            0);
    top->addWidget(cmbGroupOptions, 1, 1, 1, 2);
    lay->addLayout(top);

    // The condition rows share one grid, and row counts the next free line. A block that adds
    // controls must advance it, or the following block lands on top of them.
    auto* g = new QGridLayout;
    int row = 0;
    auto check = [&](const char* name, const char* caption) {
        auto* c = new QCheckBox(tr(caption), this);
        c->setObjectName(QString::fromLatin1(name));
        // clicked comes from the user and not from setChecked, so LoadFilter and StoreFilter,
        // which tick and untick by code, call UpdateStatus themselves.
        connect(c, &QCheckBox::clicked, this, [this] { UpdateStatus(); });
        return c;
    };
    auto term = [&](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        // The expression editor takes its own limit from this maxLength, so changing it here
        // changes both.
        e->setMaxLength(200);
        // The box shows its whole text as a hint.
        connect(e, &QLineEdit::textChanged, e, [e](const QString& t) { e->setToolTip(t); });
        return e;
    };
    auto number = [&](const char* name) {
        auto* e = new WholeNumberEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    // TermOp and TermIndex depend on this order.
    const auto termOps = {"Contains", "Does not contain", "Regular Expression"};
    const auto numberOps = {"is greater than", "is less than", "is equal to"};

    chkSubject = check("chkSubject", "&Subject");
    cmbSubjOp1 = Combo(this, "cmbSubjOp1", termOps, 0);
    edtSubj1 = term("edtSubj1");
    // Join and second operator start without a selection: a chosen join is what makes the second
    // term count in CriteriaFromControls.
    cmbSubjJoin = Combo(this, "cmbSubjJoin", {"and", "or"}, -1);
    cmbSubjOp2 = Combo(this, "cmbSubjOp2", termOps, -1);
    edtSubj2 = term("edtSubj2");
    chkAuthor = check("chkAuthor", "&Author");
    cmbAuthOp1 = Combo(this, "cmbAuthOp1", termOps, 0);
    edtAuth1 = term("edtAuth1");
    cmbAuthJoin = Combo(this, "cmbAuthJoin", {"and", "or"}, -1);
    cmbAuthOp2 = Combo(this, "cmbAuthOp2", termOps, -1);
    edtAuth2 = term("edtAuth2");
    // Subject and Author have the same two-line layout: check box, operator and term above, then
    // join, operator and second term below. The join box sits in the check box column.
    for (auto [chk, op1, e1, join, op2, e2] :
         {std::tuple{chkSubject, cmbSubjOp1, edtSubj1, cmbSubjJoin, cmbSubjOp2, edtSubj2},
          std::tuple{chkAuthor, cmbAuthOp1, edtAuth1, cmbAuthJoin, cmbAuthOp2, edtAuth2}}) {
        g->addWidget(chk, row, 0);
        g->addWidget(op1, row, 1);
        g->addWidget(e1, row, 2, 1, 3);
        ++row;
        g->addWidget(join, row, 0);
        g->addWidget(op2, row, 1);
        g->addWidget(e2, row, 2, 1, 3);
        ++row;
    }
    chkMessageID = check("chkMessageID", "Message-ID");
    cmbMessageIDOp = Combo(this, "cmbMessageIDOp", termOps, 0);
    edtMessageID = term("edtMessageID");
    g->addWidget(chkMessageID, row, 0);
    g->addWidget(cmbMessageIDOp, row, 1);
    g->addWidget(edtMessageID, row, 2, 1, 3);
    ++row;
    chkDate = check("chkDate", "&Date");
    // Six items in the order of kDateOps.
    cmbDateOp = Combo(this, "cmbDateOp",
                      {"is on", "is before", "is after", "is on or before", "is on or after", "is not on"}, 0);
    dtpDate = new QDateEdit(QDate::currentDate(), this);
    dtpDate->setObjectName(QStringLiteral("dtpDate"));
    dtpDate->setCalendarPopup(true);
    dtpDate->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    g->addWidget(chkDate, row, 0);
    g->addWidget(cmbDateOp, row, 1);
    g->addWidget(dtpDate, row, 2);
    ++row;
    chkAge = check("chkAge", "A&ge");
    cmbAgeOp = Combo(this, "cmbAgeOp", {"is older than", "is newer than"}, 0);
    edtAge = new QLineEdit(QStringLiteral("0.00"), this);
    edtAge->setObjectName(QStringLiteral("edtAge"));
    edtAge->setMaxLength(10);
    // Leaving the box or pressing Enter rewrites the age with two decimals. StoreFilter calls the
    // same handler for text that is still being typed.
    connect(edtAge, &QLineEdit::editingFinished, this, [this] { edtAgeExit(); });
    g->addWidget(chkAge, row, 0);
    g->addWidget(cmbAgeOp, row, 1);
    g->addWidget(edtAge, row, 2);
    g->addWidget(new QLabel(tr("days"), this), row, 3);
    ++row;
    chkLines = check("chkLines", "&Lines");
    cmbLinesOp = Combo(this, "cmbLinesOp", numberOps, 0);
    edtLines = number("edtLines");
    chkParts = check("chkParts", "&Parts");
    cmbPartsOp = Combo(this, "cmbPartsOp", numberOps, 0);
    edtParts = number("edtParts");
    chkSize = check("chkSize", "Si&ze");
    cmbSizeOp = Combo(this, "cmbSizeOp", numberOps, 0);
    edtSize = number("edtSize");
    for (auto [chk, op, e, label] : {std::tuple{chkLines, cmbLinesOp, edtLines, ""},
                                     std::tuple{chkParts, cmbPartsOp, edtParts, ""},
                                     std::tuple{chkSize, cmbSizeOp, edtSize, "(Bytes)"}}) {
        g->addWidget(chk, row, 0);
        g->addWidget(op, row, 1);
        g->addWidget(e, row, 2);
        if (*label)
            g->addWidget(new QLabel(tr(label), this), row, 3);
        ++row;
    }
    chkScoreFilter = check("chkScoreFilter", "Sc&ore");
    // The first Score operator starts at -1, unlike those of the other number rows. LoadFilter
    // reads that as "first Score not filled yet", and StoreFilter as "no Score condition".
    cmbScoreOp1 = Combo(this, "cmbScoreOp1", numberOps, -1);
    edtScore1 = number("edtScore1");
    cmbScoreJoin = Combo(this, "cmbScoreJoin", {"and", "or"}, -1);
    cmbScoreOp2 = Combo(this, "cmbScoreOp2", numberOps, -1);
    edtScore2 = number("edtScore2");
    g->addWidget(chkScoreFilter, row, 0);
    g->addWidget(cmbScoreOp1, row, 1);
    g->addWidget(edtScore1, row, 2);
    ++row;
    g->addWidget(cmbScoreJoin, row, 0);
    g->addWidget(cmbScoreOp2, row, 1);
    g->addWidget(edtScore2, row, 2);
    ++row;
    chkBinary = check("chkBinary", "&Binary");
    edtBinaryList = new QLineEdit(QString::fromLatin1(kDefaultBinaryList), this);
    edtBinaryList->setObjectName(QStringLiteral("edtBinaryList"));
    edtBinaryList->setMaxLength(200);
    // Shows the long list from its beginning instead of its end.
    edtBinaryList->setCursorPosition(0);
    g->addWidget(chkBinary, row, 0);
    g->addWidget(edtBinaryList, row, 1, 1, 4);
    ++row;
    lay->addLayout(g);
    // The notes below the binary list wrap; outside the grid they take the
    // height they need.
    auto* notes = new QGridLayout;
    notes->addWidget(new QLabel(tr("Note:"), this), 0, 0, Qt::AlignTop);
    auto* note = new QLabel(tr("(These extensions are used to detect possible binaries by scanning the subject line.  "
                               "Messages with downloaded attachments are automatically considered binary messages.)"),
                            this);
    note->setWordWrap(true);
    notes->addWidget(note, 0, 1);
    auto* sets = new QLabel(tr("[.rar or .par includes all rar, par and par2 file sets (for example .r00, .r01, etc.)]"),
                            this);
    sets->setWordWrap(true);
    notes->addWidget(sets, 1, 1);
    notes->setColumnStretch(1, 1);
    lay->addLayout(notes);

    auto* states = new QGroupBox(tr("Message Status Filters"), this);
    auto* sg = new QGridLayout(states);
    // Holds the address of the member pointer, so the loop below can create a group and store it
    // in its member in one step.
    struct R {
        YesNoEitherGroup** g;
        const char* name;
        const char* caption;
        const char* hint;
    } radios[] = {{&rgrpComplete, "rgrpComplete", " &Complete ", "Message is complete"},
                  {&rgrpAvailable, "rgrpAvailable", " A&vailable ", "Message is available"},
                  {&rgrpRead, "rgrpRead", " &Read ", "Message has been marked read"},
                  {&rgrpRetrieved, "rgrpRetrieved", " Re&trieved ", "Message has been downloaded"},
                  {&rgrpSaved, "rgrpSaved", " Saved Attach&ments ", "Message has saved attachments"},
                  {&rgrpQueued, "rgrpQueued", " &Queued ", "Message is in the download queue"},
                  {&rgrpNew, "rgrpNew", " &New ", "Message is new"},
                  {&rgrpTracked, "rgrpTracked", " Trac&ked ", "Message is tracked (interesting or reply to your posts)"},
                  {&rgrpGrouped, "rgrpGrouped", "Gro&uped", "Message is grouped"}};
    int k = 0;
    for (const R& r : radios) {
        *r.g = new YesNoEitherGroup(tr(r.caption), tr(r.hint), states);
        (*r.g)->setObjectName(QString::fromLatin1(r.name));
        // Fills three columns row by row: Queued is entry 5 and goes to row 5 / 3 = 1, column 5 %
        // 3 = 2.
        sg->addWidget(*r.g, k / 3, k % 3);
        ++k;
    }
    lay->addWidget(states);

    lay->addLayout(OkCancelRow(this, this, btnOK, btnCancel));

    // OK goes through StoreFilter, which calls accept itself after a successful store; a refused
    // filter leaves the dialog open with its contents.
    connect(btnOK, &QPushButton::clicked, this, [this] { StoreFilter(); });
    connect(btnFilterBuilderHelp, &QToolButton::clicked, this, [] { OpenHelp(); });
    for (auto [join, op2] : {std::pair{cmbSubjJoin, cmbSubjOp2}, std::pair{cmbAuthJoin, cmbAuthOp2},
                             std::pair{cmbScoreJoin, cmbScoreOp2}})
        connect(join, &QComboBox::activated, this, [join, op2](int) {
            // Choosing a join gives the second operator its first item, so a joined term is not
            // left without an operator. An operator picked earlier is kept. activated is raised by
            // the user's choice and not by setCurrentIndex, so LoadFilter sets both boxes itself.
            if (join->currentIndex() >= 0 && op2->currentIndex() < 0)
                op2->setCurrentIndex(0);
        });
    connect(edtSubj1, &QLineEdit::editingFinished, this, [this] { edtSubj1Exit(); });
    connect(edtAuth1, &QLineEdit::editingFinished, this, [this] { edtAuth1Exit(); });
    // The Subject and Author term boxes get a menu entry for the larger editor; the handler is
    // told which box it was called for.
    AddExpressionEditorMenus({{edtSubj1, "mnuSubj1Editor"}, {edtSubj2, "mnuSubj2Editor"},
                              {edtAuth1, "mnuAuth1Editor"}, {edtAuth2, "mnuAuth2Editor"}},
                             [this](QLineEdit* target) { OpenExpressionEditor(target); });
    UpdateStatus();
}

// Fills the controls at the first show, so FilterID must be set before then; 0 or less means a new
// filter, which keeps the constructor's defaults. Later shows leave the user's entries alone.
void TFrmFilterBuilder::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!loaded_) {
        loaded_ = true;
        if (FilterID > 0)
            LoadFilter();
        UpdateStatus();
    }
}

void TFrmFilterBuilder::LoadFilter() {
    // Set here as well as in showEvent, so that a direct call before the dialog is shown is not
    // followed by a second load.
    loaded_ = true;
    FilterStore store(gui_);
    if (auto f = store.ByID(FilterID)) {
        // A stored value outside 0 to 2 has no item, and the box then stays as it is.
        if (f->HideGroups >= 0 && f->HideGroups <= 2)
            cmbGroupOptions->setCurrentIndex(f->HideGroups);
    }
    // An operator missing from the table leaves the box on its present item instead of clearing
    // it.
    auto setOp = [](QComboBox* box, const char* const* ops, int n, const std::string& op) {
        const int i = IndexOf(ops, n, op);
        if (i >= 0)
            box->setCurrentIndex(i);
    };
    // A state criterion that is present means Yes or No: a value other than "Yes" shows as No.
    // Either is shown by the absence of the criterion.
    auto yesNo = [](YesNoEitherGroup* g, const FilterCriterion& c) { g->SetItemIndex(c.FilterValue == "Yes" ? 1 : 2); };
    // A stored number the pass cannot test is shown as stored and told
    // once the filter is loaded: saving it again is refused.
    std::vector<std::pair<std::string, std::string>> untestable;
    // Two separate tests. SetValueText decides whether the box takes the value, and if not the
    // trimmed raw text is shown; ReadNumberOperand decides whether the filter pass can test it,
    // and if not the value is noted for the message at the end.
    auto numberValue = [&untestable](WholeNumberEdit* e, const std::string& field, const std::string& v) {
        if (!e->SetValueText(Q(v)))
            e->setText(Q(Trim(v)));
        if (!ReadNumberOperand(field, v))
            untestable.emplace_back(field, Trim(v));
    };
    // Differs from numberValue: a Score the box refuses becomes 0 and is not reported, while one
    // it takes but the pass cannot test is.
    auto scoreValue = [&untestable](WholeNumberEdit* e, const std::string& v) {
        if (!e->SetValueText(Q(v)))
            e->SetValue(0);
        else if (!ReadNumberOperand("Score", v))
            untestable.emplace_back("Score", Trim(v));
    };
    // Gives a valid index for an unknown operator too, taking it as "is equal to". The Score
    // branch needs this, since an index of -1 in cmbScoreOp1 would mark the first place as still
    // free.
    auto scoreIndex = [](const std::string& op) { return op == ">" ? 0 : op == "<" ? 1 : 2; };
    // The order of the criteria matters for fields with two places: the first Subject, Author or
    // Score goes to the upper row and the next to the lower. A third would overwrite the second.
    for (const FilterCriterion& c : store.Criteria(FilterID)) {
        const std::string& f = c.FilterField;
        if (f == "Subject" || f == "Author") {
            const bool subj = f == "Subject";
            (subj ? chkSubject : chkAuthor)->setChecked(true);
            QLineEdit* e1 = subj ? edtSubj1 : edtAuth1;
            // A blank first box marks the upper place as free. The first criterion's join is
            // therefore not shown, and CriteriaFromControls writes it back as AND.
            if (e1->text().trimmed().isEmpty()) {
                (subj ? cmbSubjOp1 : cmbAuthOp1)->setCurrentIndex(TermIndex(c.FilterOp));
                e1->setText(Q(c.FilterValue));
            } else {
                (subj ? cmbSubjJoin : cmbAuthJoin)->setCurrentIndex(c.FilterJoin == "OR" ? 1 : 0);
                (subj ? cmbSubjOp2 : cmbAuthOp2)->setCurrentIndex(TermIndex(c.FilterOp));
                (subj ? edtSubj2 : edtAuth2)->setText(Q(c.FilterValue));
            }
        } else if (f == "MessageID") {
            chkMessageID->setChecked(true);
            cmbMessageIDOp->setCurrentIndex(TermIndex(c.FilterOp));
            edtMessageID->setText(Q(c.FilterValue));
        } else if (f == "Date") {
            chkDate->setChecked(true);
            setOp(cmbDateOp, kDateOps, 6, c.FilterOp);
            // The value is a day number whose fraction is the time of day; floor drops that, so
            // 45000.75 is read as day 45000.
            const DateParts d = DecodeDateTime(std::floor(StrToFloatSafe(c.FilterValue)));
            dtpDate->setDate(QDate(d.year, d.month, d.day));
        } else if (f == "Age") {
            chkAge->setChecked(true);
            if (c.FilterOp == ">")
                cmbAgeOp->setCurrentIndex(0);
            else if (c.FilterOp == "<")
                cmbAgeOp->setCurrentIndex(1);
            edtAge->setText(Q(c.FilterValue));
        } else if (f == "Lines" || f == "Parts" || f == "Size") {
            QCheckBox* chk = f == "Lines" ? chkLines : f == "Parts" ? chkParts : chkSize;
            QComboBox* op = f == "Lines" ? cmbLinesOp : f == "Parts" ? cmbPartsOp : cmbSizeOp;
            WholeNumberEdit* e = f == "Lines" ? edtLines : f == "Parts" ? edtParts : edtSize;
            chk->setChecked(true);
            setOp(op, kNumberOps, 3, c.FilterOp);
            numberValue(e, f, c.FilterValue);
        } else if (f == "Score") {
            chkScoreFilter->setChecked(true);
            // The operator index, not the text, shows whether the first place is taken, because an
            // unused Score box holds 0 and not a blank.
            if (cmbScoreOp1->currentIndex() < 0) {
                cmbScoreOp1->setCurrentIndex(scoreIndex(c.FilterOp));
                scoreValue(edtScore1, c.FilterValue);
            } else {
                cmbScoreJoin->setCurrentIndex(c.FilterJoin == "OR" ? 1 : 0);
                cmbScoreOp2->setCurrentIndex(scoreIndex(c.FilterOp));
                scoreValue(edtScore2, c.FilterValue);
            }
        } else if (f == "Binary") {
            chkBinary->setChecked(true);
            edtBinaryList->setText(Q(c.FilterValue));
        } else if (f == "Complete") {
            yesNo(rgrpComplete, c);
        } else if (f == "IsNew") {
            yesNo(rgrpNew, c);
        } else if (f == "IsQueued") {
            yesNo(rgrpQueued, c);
        } else if (f == "IsTracked") {
            yesNo(rgrpTracked, c);
        } else if (f == "Available") {
            yesNo(rgrpAvailable, c);
        } else if (f == "IsRead") {
            yesNo(rgrpRead, c);
        } else if (f == "Retrieved") {
            yesNo(rgrpRetrieved, c);
        } else if (f == "Grouped") {
            yesNo(rgrpGrouped, c);
        } else if (f == "IsSaved") {
            yesNo(rgrpSaved, c);
        }
    }
    // Needed because the ticks above came from setChecked. It has to follow the loop: with Score
    // unticked it resets the Score boxes.
    UpdateStatus();
    if (!untestable.empty()) {
        TaskDialog d;
        d.icon = TaskIcon::Information;
        d.instruction = "Filter value cannot be tested";
        // One paragraph for each noted value, with a separator before all but the first. The
        // filter stays loaded and can be edited; CheckNumbers refuses it later if the value is
        // still there.
        for (const auto& [field, value] : untestable)
            d.content += (d.content.empty() ? "" : "\r\r") + std::string("The stored ") + field + " value \"" + value +
                         "\" of this filter cannot be tested, so the filter does not test it. " +
                         NumberOperandRangeText(field);
        d.content += "\r\rCorrect the value before you save the filter.";
        Prompts().Show(d);
    }
}

// Enables the controls of the ticked rows and greys the others. It can be called as often as
// wanted, and the greyed rows keep their contents, apart from Score.
void TFrmFilterBuilder::UpdateStatus() {
    const std::vector<std::pair<QCheckBox*, std::vector<QWidget*>>> groups = {
        {chkSubject, {cmbSubjOp1, edtSubj1, cmbSubjJoin, cmbSubjOp2, edtSubj2}},
        {chkAuthor, {cmbAuthOp1, edtAuth1, cmbAuthJoin, cmbAuthOp2, edtAuth2}},
        {chkMessageID, {cmbMessageIDOp, edtMessageID}},
        {chkDate, {cmbDateOp, dtpDate}},
        {chkAge, {cmbAgeOp, edtAge}},
        {chkLines, {cmbLinesOp, edtLines}},
        {chkParts, {cmbPartsOp, edtParts}},
        {chkSize, {cmbSizeOp, edtSize}},
        {chkScoreFilter, {cmbScoreOp1, edtScore1, cmbScoreJoin, cmbScoreOp2, edtScore2}},
        {chkBinary, {edtBinaryList}},
    };
    for (const auto& [chk, controls] : groups)
        for (QWidget* w : controls)
            Paint(w, chk->isChecked());
    // An unticked Score goes back to the empty state of a new dialog. Ticking it again therefore
    // needs a new choice of operator, or StoreFilter switches it off.
    if (!chkScoreFilter->isChecked()) {
        cmbScoreOp1->setCurrentIndex(-1);
        cmbScoreJoin->setCurrentIndex(-1);
        cmbScoreOp2->setCurrentIndex(-1);
        edtScore1->SetValue(0);
        edtScore2->SetValue(0);
    }
}

// Reads the text as a number and writes it back with two decimals and the user's decimal
// separator, so "1.5" becomes "1.50" where that is a point.
void TFrmFilterBuilder::edtAgeExit() {
    const char sep = UserNumberFormat().decimalSeparator;
    edtAge->setText(Q(FixedText(StrToFloatSafe(S(edtAge->text())), 8, 2, sep)));
}

// A second Subject term does not outlive the first: once the first box is left blank, join,
// operator and second term are cleared.
void TFrmFilterBuilder::edtSubj1Exit() {
    if (edtSubj1->text().trimmed().isEmpty()) {
        cmbSubjJoin->setCurrentIndex(-1);
        cmbSubjOp2->setCurrentIndex(-1);
        edtSubj2->clear();
    }
}

// The same rule for Author.
void TFrmFilterBuilder::edtAuth1Exit() {
    if (edtAuth1->text().trimmed().isEmpty()) {
        cmbAuthJoin->setCurrentIndex(-1);
        cmbAuthOp2->setCurrentIndex(-1);
        edtAuth2->clear();
    }
}

std::optional<QString> EditExpressionText(const QString& text, int maxLength, QWidget* parent,
                                          const TFrmFilterBuilder::EditorExec& exec) {
    // Runs the editor on a copy of the text; a result of nullopt means cancelled, which differs
    // from an accepted empty text. A given exec replaces the dialog's own exec, so the editor can
    // be driven without a user.
    TFrmExpressionEditor editor(parent);
    editor.SetMaxLength(maxLength);
    editor.edtExpression->setPlainText(text);
    editor.edtExpressionChange();
    if ((exec ? exec(editor) : editor.exec()) != QDialog::Accepted)
        return std::nullopt;
    return TFrmExpressionEditor::JoinLines(editor.edtExpression->toPlainText());
}

// Registers the editor with the expression prompt service, so code that uses the service need not
// include this dialog. The registered function passes no exec, and the dialog runs modally.
void InstallExpressionEditPrompt() {
    SetExpressionEditPrompt(
        [](const QString& text, int maxLength, QWidget* parent) { return EditExpressionText(text, maxLength, parent); });
}

// The box's own length limit goes to the editor, and cancelling leaves the box untouched.
void TFrmFilterBuilder::OpenExpressionEditor(QLineEdit* box, const EditorExec& exec) {
    if (std::optional<QString> term = EditExpressionText(box->text(), box->maxLength(), this, exec))
        box->setText(*term);
}

// Writes the controls as criteria in a fixed order, upper row before lower, which is the order
// LoadFilter needs to put them back. It changes and checks nothing; StoreFilter has tidied the
// controls and run CheckNumbers before.
std::vector<FilterCriterion> TFrmFilterBuilder::CriteriaFromControls() const {
    std::vector<FilterCriterion> out;
    auto add = [&](const std::string& join, const char* field, const std::string& op, const std::string& value) {
        FilterCriterion c;
        c.FilterJoin = join;
        c.FilterField = field;
        c.FilterOp = op;
        c.FilterValue = value;
        out.push_back(std::move(c));
    };
    auto joinOf = [](QComboBox* j) { return std::string(j->currentIndex() == 1 ? "OR" : "AND"); };
    // With no operator selected it falls back to ">", which also keeps -1 from being used as a
    // table index.
    auto numberOp = [](QComboBox* c) { return std::string(c->currentIndex() >= 0 ? kNumberOps[c->currentIndex()] : ">"); };
    if (chkSubject->isChecked()) {
        add("AND", "Subject", TermOp(cmbSubjOp1->currentIndex()), S(edtSubj1->text()));
        // The second term needs both a chosen join and some text; a join alone adds nothing.
        if (cmbSubjJoin->currentIndex() >= 0 && !edtSubj2->text().trimmed().isEmpty())
            add(joinOf(cmbSubjJoin), "Subject", TermOp(cmbSubjOp2->currentIndex()), S(edtSubj2->text()));
    }
    if (chkAuthor->isChecked()) {
        add("AND", "Author", TermOp(cmbAuthOp1->currentIndex()), S(edtAuth1->text()));
        if (cmbAuthJoin->currentIndex() >= 0 && !edtAuth2->text().trimmed().isEmpty())
            add(joinOf(cmbAuthJoin), "Author", TermOp(cmbAuthOp2->currentIndex()), S(edtAuth2->text()));
    }
    if (chkMessageID->isChecked())
        add("AND", "MessageID", TermOp(cmbMessageIDOp->currentIndex()), S(edtMessageID->text()));
    if (chkDate->isChecked()) {
        const QDate d = dtpDate->date();
        // Only year, month and day are given, so the operand stands for the day without a time.
        const double day = EncodeDateTime(DateParts{d.year(), d.month(), d.day()});
        // The lower bound of 0 turns a box without a selection into "=" instead of reading before
        // the start of the table.
        add("AND", "Date", kDateOps[std::max(0, cmbDateOp->currentIndex())],
            DateOperandText(day, UserNumberFormat().decimalSeparator));
    }
    if (chkAge->isChecked())
        add("AND", "Age", cmbAgeOp->currentIndex() == 1 ? "<" : ">", S(edtAge->text()));
    if (chkLines->isChecked())
        add("AND", "Lines", numberOp(cmbLinesOp), edtLines->StoredText());
    if (chkParts->isChecked())
        add("AND", "Parts", numberOp(cmbPartsOp), edtParts->StoredText());
    if (chkSize->isChecked())
        add("AND", "Size", numberOp(cmbSizeOp), edtSize->StoredText());
    if (chkScoreFilter->isChecked()) {
        add("AND", "Score", numberOp(cmbScoreOp1), edtScore1->StoredText());
        // The join alone decides here, as it does in CheckNumbers; StoreFilter has already cleared
        // a join that lacks its operator.
        if (cmbScoreJoin->currentIndex() >= 0)
            add(joinOf(cmbScoreJoin), "Score", numberOp(cmbScoreOp2), edtScore2->StoredText());
    }
    if (chkBinary->isChecked())
        add("AND", "Binary", "=", S(edtBinaryList->text()));
    // Pairs the groups with the field names LoadFilter compares against. A new state needs an
    // entry here and a branch there, or it is lost on the next save.
    const std::pair<YesNoEitherGroup*, const char*> states[] = {
        {rgrpComplete, "Complete"}, {rgrpNew, "IsNew"},         {rgrpTracked, "IsTracked"},
        {rgrpQueued, "IsQueued"},   {rgrpAvailable, "Available"}, {rgrpRead, "IsRead"},
        {rgrpRetrieved, "Retrieved"}, {rgrpGrouped, "Grouped"}, {rgrpSaved, "IsSaved"}};
    // Either adds no criterion, so a filter with nine groups on Either and no row ticked has an
    // empty list.
    for (const auto& [g, field] : states)
        if (g->ItemIndex() != 0)
            add("AND", field, "=", g->ItemIndex() == 1 ? "Yes" : "No");
    return out;
}

// Tests the number boxes in use with the same ReadNumberOperand as LoadFilter. It stops at the
// first value that fails, explains the permitted range and selects the text for retyping; false
// means that nothing may be stored.
bool TFrmFilterBuilder::CheckNumbers() {
    struct Box {
        QCheckBox* on;
        // Whether the box takes part at all once its row is ticked: true for the single boxes, and
        // for the second Score only with a join chosen.
        bool second;
        const char* field;
        const char* label;
        WholeNumberEdit* edit;
    };
    const bool score2 = cmbScoreJoin->currentIndex() >= 0;
    const Box boxes[] = {{chkLines, true, "Lines", "Lines", edtLines},
                         {chkParts, true, "Parts", "Parts", edtParts},
                         {chkSize, true, "Size", "Size", edtSize},
                         {chkScoreFilter, true, "Score", "Score", edtScore1},
                         {chkScoreFilter, score2, "Score", "second Score", edtScore2}};
    for (const Box& b : boxes) {
        if (!b.on->isChecked() || !b.second)
            continue;
        const std::string value = b.edit->StoredText();
        if (ReadNumberOperand(b.field, value))
            continue;
        TaskDialog d;
        d.icon = TaskIcon::Information;
        d.instruction = "Filter value cannot be tested";
        d.content = std::string("The ") + b.label + " value \"" + value + "\" cannot be tested. " +
                    NumberOperandRangeText(b.field);
        Prompts().Show(d);
        b.edit->setFocus();
        b.edit->selectAll();
        return false;
    }
    return true;
}

bool TFrmFilterBuilder::StoreFilter() {
    // The exit handler of the box being edited runs first; the age is
    // always written in its two-decimal form.
    QWidget* editing = focusWidget();
    // The focused box was noted in the line before, since moving the focus to OK loses it.
    btnOK->setFocus();
    edtAgeExit();
    if (editing == edtSubj1)
        edtSubj1Exit();
    if (editing == edtAuth1)
        edtAuth1Exit();
    if (edtFilterName->text().trimmed().isEmpty())
        edtFilterName->setText(QStringLiteral("My Filter"));
    // A term typed only into the second box moves up to the first: blank and "foo" become "foo"
    // and blank. If both are blank the row is unticked, so no empty Subject or Author term is
    // stored.
    for (auto [chk, e1, e2] : {std::tuple{chkSubject, edtSubj1, edtSubj2}, std::tuple{chkAuthor, edtAuth1, edtAuth2}}) {
        if (e1->text().trimmed().isEmpty()) {
            e1->setText(e2->text());
            e2->clear();
        }
        if (e1->text().trimmed().isEmpty())
            chk->setChecked(false);
    }
    if (edtMessageID->text().trimmed().isEmpty())
        chkMessageID->setChecked(false);
    // The second Score needs a join and an operator. If one is missing, both are cleared and the
    // value returns to 0, so later steps can go by the join alone.
    if (cmbScoreJoin->currentIndex() < 0 || cmbScoreOp2->currentIndex() < 0) {
        cmbScoreJoin->setCurrentIndex(-1);
        cmbScoreOp2->setCurrentIndex(-1);
        edtScore2->SetValue(0);
    }
    if (cmbScoreOp1->currentIndex() < 0)
        chkScoreFilter->setChecked(false);
    // Spaces are removed from the extension list: ".jpg, .png" is stored as ".jpg,.png". A blank
    // list switches the Binary condition off.
    if (!edtBinaryList->text().trimmed().isEmpty())
        edtBinaryList->setText(edtBinaryList->text().remove(QLatin1Char(' ')));
    else
        chkBinary->setChecked(false);
    // The rows may have been unticked by code above, which raises no clicked signal. This also
    // empties the Score boxes if Score was switched off.
    UpdateStatus();
    // Runs after the tidying, so switched-off rows are not tested, and before the store is
    // touched.
    if (!CheckNumbers())
        return false;

    FilterDefinition def;
    def.FilterID = FilterID;
    def.FilterName = S(edtFilterName->text());
    def.HideGroups = cmbGroupOptions->currentIndex();
    def.Criteria = CriteriaFromControls();
    const FilterStoreResult r = FilterStore(gui_).Store(def);
    // A refused or failed store shows the message for its outcome and returns false with the
    // dialog open, so the entries can be corrected and OK pressed again. For a duplicate the focus
    // goes to the name, the box to change.
    if (r.Outcome != FilterStoreOutcome::Stored) {
        const auto m = StoreMessage(r.Outcome, gui_.EngineKind(), Trim(def.FilterName).empty() ? "My Filter"
                                                                                               : Trim(def.FilterName),
                                    FilterID > 0);
        TaskDialog d;
        d.icon = m.Error ? TaskIcon::Error : TaskIcon::Information;
        d.instruction = m.Heading;
        d.content = m.Text;
        if (!r.Detail.empty())
            d.expandedText = r.Detail;
        Prompts().Show(d);
        if (r.Outcome == FilterStoreOutcome::Duplicate)
            edtFilterName->setFocus();
        return false;
    }
    // The id is read back from def after the store, so the caller finds in FilterID what Store
    // left there. It must be set before accept lets the caller go on.
    FilterID = def.FilterID;
    accept();
    return true;
}

}  // namespace cvp
