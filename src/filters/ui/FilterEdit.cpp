/*
 * Two modal dialogs for editing one kill filter: an editor for its scope and patterns, and a
 * picker for a newsgroup within a workgroup. The scope lives in the editor's id fields and the
 * read-only boxes only show it, so the handlers change id and text together. The patterns stay in
 * the combo boxes until OK, which asks, converts, checks and saves in that order. The editor is
 * accepted only after the save went through; an earlier exit from OK leaves it open with its
 * entries.
 */
#include "filters/ui/FilterEdit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "messages/commands/CommandEnv.h"
#include "services/ui/WorkgroupPrompts.h"

namespace cvp {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }


QToolButton* Ellipsis(QWidget* parent, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QStringLiteral("..."));
    return b;
}

// The box starts on kAnyPattern, its one list entry, so the user can pick it again after typing.
// NoInsert keeps Enter from adding typed text to that list.
QComboBox* PatternBox(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItem(QString::fromLatin1(kAnyPattern));
    // The limit also holds for text set by code, so a longer preset is cut to its first 200
    // characters.
    c->lineEdit()->setMaxLength(200);
    c->setCurrentText(QString::fromLatin1(kAnyPattern));
    c->setMinimumWidth(300);
    return c;
}

}  // namespace

// --- the newsgroup picker ----------------------------------------------------

TFrmNGSelect::TFrmNGSelect(Connection& gui, std::int64_t workgroupID, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmNGSelect"));
    setWindowTitle(tr("Corvane Pro - Newsgroup Filter"));
    auto* lay = new QVBoxLayout(this);
    grdNewsgroups = new QTableWidget(this);
    grdNewsgroups->setObjectName(QStringLiteral("grdNewsgroups"));
    grdNewsgroups->setColumnCount(2);
    grdNewsgroups->setHorizontalHeaderLabels({tr("Newsgroup"), tr("Server")});
    grdNewsgroups->setColumnWidth(0, 230);
    grdNewsgroups->setColumnWidth(1, 208);
    grdNewsgroups->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdNewsgroups->setSelectionMode(QAbstractItemView::SingleSelection);
    grdNewsgroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdNewsgroups->verticalHeader()->hide();
    grdNewsgroups->horizontalHeader()->setStretchLastSection(true);
    grdNewsgroups->setMinimumSize(470, 220);
    lay->addWidget(grdNewsgroups);
    // The roles only place the buttons: nothing listens to the box's own accepted and rejected
    // signals, and the clicks are connected one by one below.
    auto* box = new QDialogButtonBox(this);
    btnSelect = box->addButton(tr("&Select"), QDialogButtonBox::AcceptRole);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnSelect->setDefault(true);
    btnClear = box->addButton(tr("&Clear"), QDialogButtonBox::RejectRole);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    lay->addWidget(box);

    // Grid row k shows rows_[k], and btnSelectClick indexes rows_ by grid row, so sorting the grid
    // alone would return the wrong newsgroup.
    rows_ = WorkgroupSubscriptions(gui, workgroupID);
    grdNewsgroups->setRowCount(static_cast<int>(rows_.size()));
    for (std::size_t k = 0; k < rows_.size(); ++k) {
        grdNewsgroups->setItem(static_cast<int>(k), 0, new QTableWidgetItem(Q(rows_[k].GroupName)));
        grdNewsgroups->setItem(static_cast<int>(k), 1, new QTableWidgetItem(Q(rows_[k].ServerName)));
    }
    if (!rows_.empty())
        grdNewsgroups->selectRow(0);
    // Without subscriptions the dialog can only be cancelled, which the editor takes as the whole
    // workgroup.
    btnSelect->setEnabled(!rows_.empty());
    connect(btnSelect, &QPushButton::clicked, this, &TFrmNGSelect::btnSelectClick);
    connect(grdNewsgroups, &QTableWidget::cellDoubleClicked, this, &TFrmNGSelect::btnSelectClick);
    connect(btnClear, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmNGSelect::btnSelectClick() {
    // currentRow is -1 when no cell is current; the dialog then stays open.
    const int row = grdNewsgroups->currentRow();
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    // The results are set before accept, so the caller finds them when exec returns.
    NewsgroupID = rows_[static_cast<std::size_t>(row)].NewsgroupID;
    GroupName = rows_[static_cast<std::size_t>(row)].GroupName;
    accept();
}

// --- the editor ----------------------------------------------------------------

TFrmFilterEdit::TFrmFilterEdit(Connection& gui, QWidget* parent) : QDialog(parent), gui_(gui) {
    setObjectName(QStringLiteral("FrmFilterEdit"));
    setWindowTitle(tr("Corvane Pro - New Kill Filter"));
    auto* grid = new QGridLayout(this);
    elledtWorkgroup = new QLineEdit(QString::fromLatin1(kGlobalScope), this);
    elledtWorkgroup->setObjectName(QStringLiteral("elledtWorkgroup"));
    elledtWorkgroup->setReadOnly(true);
    btnWorkgroup = Ellipsis(this, "elledtWorkgroupEllipsis");
    elledtNewsgroup = new QLineEdit(QString::fromLatin1(kAllNewsgroups), this);
    elledtNewsgroup->setObjectName(QStringLiteral("elledtNewsgroup"));
    elledtNewsgroup->setReadOnly(true);
    btnNewsgroup = Ellipsis(this, "elledtNewsgroupEllipsis");
    cmbAuthor = PatternBox(this, "cmbAuthor");
    cmbSubject = PatternBox(this, "cmbSubject");
    grid->addWidget(new QLabel(tr("Workgroup:"), this), 0, 0);
    grid->addWidget(elledtWorkgroup, 0, 1);
    grid->addWidget(btnWorkgroup, 0, 2);
    grid->addWidget(new QLabel(tr("Newsgroup:"), this), 1, 0);
    grid->addWidget(elledtNewsgroup, 1, 1);
    grid->addWidget(btnNewsgroup, 1, 2);
    grid->addWidget(new QLabel(tr("Author Contains:"), this), 2, 0);
    grid->addWidget(cmbAuthor, 2, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Subject Contains:"), this), 3, 0);
    grid->addWidget(cmbSubject, 3, 1, 1, 2);
    Label5 = new QLabel(tr("(Note: use /R as the first two characters for regular expressions)"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    grid->addWidget(Label5, 4, 0, 1, 3);
    auto* box = new QDialogButtonBox(this);
    // OK has no direct link to accept, because btnOKClick may have to keep the dialog open.
    btnOK = box->addButton(tr("&OK"), QDialogButtonBox::ActionRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = box->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    grid->addWidget(box, 5, 0, 1, 3);
    connect(btnWorkgroup, &QToolButton::clicked, this, &TFrmFilterEdit::elledtWorkgroupEllipsisClick);
    connect(btnNewsgroup, &QToolButton::clicked, this, &TFrmFilterEdit::elledtNewsgroupEllipsisClick);
    connect(btnOK, &QPushButton::clicked, this, &TFrmFilterEdit::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(sizeHint());
}

// The ids go in first because both scope texts are looked up from them, and the newsgroup text
// needs the workgroup as well. A FilterID of 0 stands for a new filter and keeps the title given
// at construction.
void TFrmFilterEdit::Preset(const KillFilterRow& row) {
    FilterID = row.FilterID;
    WorkgroupID = row.WorkgroupID;
    NewsgroupID = row.NewsgroupID;
    elledtWorkgroup->setText(Q(WorkgroupScopeText(gui_, WorkgroupID)));
    elledtNewsgroup->setText(Q(NewsgroupScopeText(gui_, WorkgroupID, NewsgroupID)));
    cmbAuthor->setCurrentText(Q(KillPatternBoxText(row.Author)));
    cmbSubject->setCurrentText(Q(KillPatternBoxText(row.Subject)));
    if (row.FilterID != 0)
        setWindowTitle(tr("Corvane Pro - Modify Kill Filter"));
}

// Cancelling the workgroup picker is a choice too: it resets the scope to global instead of
// leaving it as it was.
void TFrmFilterEdit::elledtWorkgroupEllipsisClick() {
    if (const std::optional<WorkgroupChoice> picked = AskWorkgroup(gui_, this, Exec)) {
        WorkgroupID = picked->WorkgroupID;
        elledtWorkgroup->setText(Q(picked->Description));
        // A newsgroup is picked from one workgroup's subscriptions, so a change of workgroup drops
        // it; 0 covers all newsgroups of the new one.
        NewsgroupID = 0;
        elledtNewsgroup->setText(QString::fromLatin1(kAllInWorkgroup));
    } else {
        WorkgroupID = 0;
        elledtWorkgroup->setText(QString::fromLatin1(kGlobalScope));
        NewsgroupID = 0;
        elledtNewsgroup->setText(QString::fromLatin1(kAllNewsgroups));
    }
}

void TFrmFilterEdit::elledtNewsgroupEllipsisClick() {
    // The picker lists the subscriptions of one workgroup, so under the global scope there is
    // nothing to offer and both ids stay unchanged.
    if (WorkgroupID == 0) {
        Inform("SelectWorkgroupFirst", "Please select a Workgroup",
               "You must select a Workgroup before you will be able to select an individual newsgroup "
               "subscription.");
        return;
    }
    TFrmNGSelect picker(gui_, WorkgroupID, this);
    if (Exec(picker) == QDialog::Accepted) {
        NewsgroupID = picker.NewsgroupID;
        elledtNewsgroup->setText(Q(picker.GroupName));
    } else {
        // Clear, Escape and closing the window all end here and widen the filter to the whole
        // workgroup.
        NewsgroupID = 0;
        elledtNewsgroup->setText(QString::fromLatin1(kAllInWorkgroup));
    }
}

void TFrmFilterEdit::btnOKClick() {
    const std::string authorBox = S(cmbAuthor->currentText());
    const std::string subjectBox = S(cmbSubject->currentText());
    // The question comes only when the two boxes together would match every message. Answering no
    // goes back to the editor with nothing written.
    if (KillsEverything(authorBox, subjectBox) &&
        !AskYesNo("KillAllMessages", "Create kill filter to kill all messages?",
                  "Using a value of [Any] for both the Author and Subject will result in all messages being kill "
                  "filtered.\r\rAre you sure this is what you want to do?"))
        return;
    KillFilterRow row;
    row.FilterID = FilterID;
    row.WorkgroupID = WorkgroupID;
    row.NewsgroupID = NewsgroupID;
    row.Author = StoredKillPattern(authorBox);
    row.Subject = StoredKillPattern(subjectBox);
    // The stored form is checked, not the box text. Author comes before subject, so when both are
    // bad the author is reported and gets the focus, and the subject's turn comes at the next OK.
    for (const auto& [box, pattern] : {std::pair{cmbAuthor, row.Author}, std::pair{cmbSubject, row.Subject}}) {
        if (auto error = KillPatternError(pattern)) {
            Inform("KillFilterBadRegex", "The regular expression is not valid",
                   "\"" + pattern + "\" cannot be used as a kill filter: " + *error);
            box->setFocus();
            return;
        }
    }
    // SaveKillFilter's result becomes FilterID, so the caller can read it after OK. When
    // RunGuiCommand returns false the editor stays open, and OK can be tried again.
    if (!RunGuiCommand(
            "btnOKClick", [&] { FilterID = SaveKillFilter(gui_, row); }, {},
            PromptReport("The kill filter could not be saved", TaskIcon::Information, {}, "KillFilterNotSaved")))
        return;
    accept();
}

}  // namespace cvp
