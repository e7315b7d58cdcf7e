/*
 * Lists the kill filters in a grid for editing and sets the action for a hit. OpenQuery is the one
 * place that fills the grid: it reads the filters in the order of orderBy_ into rows_, and grid
 * row i shows rows_[i], which is how the handlers get from the current row to a filter. New, Edit
 * and Delete, once confirmed, and a click on a column title end in OpenQuery with the id to focus.
 * The action radios work apart from the grid and write to the settings at once, without an OK
 * step.
 */
#include "filters/ui/FrmKillFilters.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/Prompter.h"
#include "core/ui/ListKeys.h"
#include "core/ui/SelectionFillDelegate.h"
#include "filters/ui/FilterEdit.h"
#include "filters/ui/ListEditorButtons.h"
#include "messages/HeaderDisplay.h"
#include "settings/DbSettingsStore.h"
#include "settings/Settings.h"
#include "settings/SettingsLoader.h"

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The grid's columns and the fields they show.
struct GridColumn {
    const char* caption;
    const char* field;
};
// The order here has to match the texts in OpenQuery, as one column number stands for both. The
// field becomes SortField when its title is clicked.
constexpr GridColumn kColumns[] = {{"Workgroup", "DESCRIPTION"},
                                   {"Newsgroup", "GROUPNAME"},
                                   {"Author Contains", "AUTHOR"},
                                   {"Subject Contains", "SUBJECT"}};
}  // namespace

TFrmKillFilters::TFrmKillFilters(Connection& gui, QWidget* parent) : QDialog(parent), gui_(gui) {
    setObjectName(QStringLiteral("FrmKillFilters"));
    setWindowTitle(tr("Corvane Pro - Kill Filters"));
    auto* lay = new QVBoxLayout(this);
    rgrpOptions = new QGroupBox(tr(" Kill Filter Actions "), this);
    rgrpOptions->setObjectName(QStringLiteral("rgrpOptions"));
    auto* radios = new QHBoxLayout(rgrpOptions);
    rbMarkRead = new QRadioButton(tr("Mark Matching Messages as Read"), rgrpOptions);
    rbMarkRead->setObjectName(QStringLiteral("rbMarkRead"));
    rbDelete = new QRadioButton(tr("Delete Matching Messages"), rgrpOptions);
    rbDelete->setObjectName(QStringLiteral("rbDelete"));
    radios->addWidget(rbMarkRead);
    radios->addWidget(rbDelete);
    lay->addWidget(rgrpOptions);

    grdKillFilters = new ListKeys<QTableWidget>(0, 4, this);
    grdKillFilters->setObjectName(QStringLiteral("grdKillFilters"));
    QStringList captions;
    for (const GridColumn& c : kColumns)
        captions << tr(c.caption);
    grdKillFilters->setHorizontalHeaderLabels(captions);
    grdKillFilters->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdKillFilters->setSelectionMode(QAbstractItemView::SingleSelection);
    grdKillFilters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdKillFilters->verticalHeader()->hide();
    grdKillFilters->setWordWrap(false);
    grdKillFilters->verticalHeader()->setDefaultSectionSize(grdKillFilters->fontMetrics().height() + 6);
    grdKillFilters->horizontalHeader()->setStretchLastSection(true);
    // Only the arrow and the clicks are turned on, not the table's own sorting, which would move
    // grid rows away from their places in rows_.
    grdKillFilters->horizontalHeader()->setSortIndicatorShown(true);
    grdKillFilters->horizontalHeader()->setSectionsClickable(true);
    lay->addWidget(grdKillFilters, 1);

    lay->addLayout(EditorButtons(this, Qt::Horizontal,
                                 {{&btnNew, "btnNew", "&New", [this] { btnNewClick(); }},
                                  {&btnEdit, "btnEdit", "&Edit", [this] { btnEditClick(); }},
                                  {&btnDelete, "btnDelete", "&Delete", [this] { btnDeleteClick(); }}},
                                 {{&btnClose, "btnClose", "&Close", {}}}));
    btnEdit->setDefault(true);

    connect(grdKillFilters, &QTableWidget::cellDoubleClicked, this, [this] {
        if (!rows_.empty())
            btnEditClick();
    });
    connect(grdKillFilters->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { grdKillFiltersTitleClick(c); });
    // A choice toggles both radios, one off and one on. Acting on the one that goes on gives one
    // write for each choice.
    connect(rbMarkRead, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rgrpOptionsClick();
    });
    connect(rbDelete, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rgrpOptionsClick();
    });
    resize(680, 380);
}

void TFrmKillFilters::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // orderBy_ is empty until the first show sets it, so it doubles as the mark that the dialog is
    // loaded. showing_ covers a show event that arrives while the loading is still under way.
    if (showing_ || !orderBy_.empty())
        return;
    // Checking a radio below fires its toggled handler. While showing_ is set rgrpOptionsClick
    // returns at once, so opening the dialog writes no setting. A stored action other than
    // "MarkRead" checks rbDelete.
    showing_ = true;
    ApplyListHighlightStyle(grdKillFilters, CurrentSettings()->ListHighlightStyle);
    SortField = "AUTHOR";
    (CurrentSettings()->KillFilterAction == "MarkRead" ? rbMarkRead : rbDelete)->setChecked(true);
    sortColumn_ = 2;
    descending_ = false;
    orderBy_ = KillFilterOrderBy(SortField, false);
    OpenQuery(0);
    showing_ = false;
}

void TFrmKillFilters::OpenQuery(std::int64_t focusID) {
    rows_ = KillFilterGridRows(gui_, orderBy_);

    grdKillFilters->setRowCount(static_cast<int>(rows_.size()));
    // The first row is selected unless focusID is found, so 0 or an id that is gone falls back to
    // it. -1 means an empty grid, where nothing is selected.
    int focusRow = rows_.empty() ? -1 : 0;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const Row& r = rows_[static_cast<std::size_t>(i)];
        // WorkgroupID 3 with NewsgroupID 0 shows the workgroup's description and kAllInWorkgroup;
        // 0 and 0 show kGlobalScope and kAllNewsgroups. A NewsgroupID other than 0 shows the
        // group's name whatever the workgroup is.
        const std::string texts[4] = {
            r.WorkgroupID == 0 ? kGlobalScope : r.Description,
            r.NewsgroupID != 0 ? r.GroupName : (r.WorkgroupID != 0 ? kAllInWorkgroup : kAllNewsgroups),
            KillPatternBoxText(r.Author), KillPatternBoxText(r.Subject)};
        for (int c = 0; c < 4; ++c)
            grdKillFilters->setItem(i, c, new QTableWidgetItem(Q(HeaderTextForDisplay(texts[c]))));
        if (focusID != 0 && r.FilterID == focusID)
            focusRow = i;
    }
    if (focusRow >= 0)
        grdKillFilters->selectRow(focusRow);
    // Room for every caption and text; the subject takes what is left.
    grdKillFilters->resizeColumnsToContents();
    for (int c = 0; c < 3; ++c)
        grdKillFilters->setColumnWidth(c, std::max(grdKillFilters->columnWidth(c), 110));
    grdKillFilters->horizontalHeader()->setSortIndicator(sortColumn_,
                                                         descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    UpdateButtons();
}

void TFrmKillFilters::grdKillFiltersTitleClick(int column) {
    if (column < 0 || column >= 4)
        return;
    const std::string field = kColumns[column].field;
    // A new column starts ascending, the same one turns round. From the opening state, AUTHOR
    // ascending, a click on column 2 gives AUTHOR descending, and a click on column 3 then gives
    // SUBJECT ascending.
    if (field != SortField) {
        SortField = field;
        descending_ = false;
    } else {
        descending_ = !descending_;
    }
    sortColumn_ = column;
    orderBy_ = KillFilterOrderBy(SortField, descending_);
    // CurrentFilterID() is read before OpenQuery replaces rows_, so the same filter stays selected
    // at its new place.
    OpenQuery(CurrentFilterID());
}

std::int64_t TFrmKillFilters::CurrentFilterID() const {
    const int r = grdKillFilters->currentRow();
    return r >= 0 && r < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(r)].FilterID : 0;
}

void TFrmKillFilters::UpdateButtons() {
    const bool any = !rows_.empty();
    btnEdit->setEnabled(any);
    btnDelete->setEnabled(any);
}

int TFrmKillFilters::RunEditor(TFrmFilterEdit& editor) { return EditorExec ? EditorExec(editor) : editor.exec(); }

void TFrmKillFilters::btnNewClick() {
    TFrmFilterEdit editor(gui_, this);
    if (RunEditor(editor) == QDialog::Accepted)
        OpenQuery(editor.FilterID);
}

void TFrmKillFilters::btnEditClick() {
    const int r = grdKillFilters->currentRow();
    if (r < 0 || r >= static_cast<int>(rows_.size()))
        return;
    // This is a copy, not a reference, so the values hold while the editor is open, whatever
    // happens to rows_.
    const Row row = rows_[static_cast<std::size_t>(r)];
    TFrmFilterEdit editor(gui_, this);
    editor.setWindowTitle(tr("Corvane Pro - Modify Kill Filter"));
    KillFilterRow k;
    k.FilterID = row.FilterID;
    k.WorkgroupID = row.WorkgroupID;
    k.NewsgroupID = row.NewsgroupID;
    k.Author = row.Author;
    k.Subject = row.Subject;
    editor.Preset(k);
    if (RunEditor(editor) == QDialog::Accepted)
        OpenQuery(row.FilterID);
}

void TFrmKillFilters::btnDeleteClick() {
    const std::int64_t id = CurrentFilterID();
    if (id == 0)
        return;
    TaskDialog d;
    d.id = "DeleteKillFilter";
    d.icon = TaskIcon::Question;
    d.instruction = "Delete selected Kill Filter?";
    d.content = "Are you sure you want to delete the selected Kill Filter?";
    d.commonButtons = kButtonYes | kButtonNo;
    if (Prompts().Show(d).result != kResultYes)
        return;
    DeleteKillFilter(gui_, id);
    OpenQuery(0);
}

void TFrmKillFilters::rgrpOptionsClick() {
    if (showing_)
        return;
    const std::string value = rbMarkRead->isChecked() ? "MarkRead" : "MarkDeleted";
    // The change is made on a copy, so code that reads CurrentSettings() sees the old action until
    // PublishSettings puts the copy in force.
    auto next = std::make_shared<Settings>(*CurrentSettings());
    next->KillFilterAction = value;
    DbSettingsStore store(gui_);
    // The in-memory action follows only a stored one.
    if (WriteSetting(store, *next, "KillFilterAction") == WriteOutcome::Written)
        PublishSettings(next);
}

// Returns only when the dialog is closed. There is no result to pass on, since each change was
// stored when it was made.
void ShowKillFilters(Connection& gui, QWidget* parent) {
    TFrmKillFilters w(gui, parent);
    w.exec();
}

}  // namespace cvp
