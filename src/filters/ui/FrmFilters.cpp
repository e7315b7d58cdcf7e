/*
 * Shows the saved filters as a tree of two levels, a row for each filter with its criteria as text
 * lines below, and lets the user create, change, delete or choose one. Every item carries a tag in
 * Qt::UserRole, the filter's id or 0 for a line below it, and the handlers work from that tag.
 * After New or Edit is accepted the tree is rebuilt from FilterStore and FocusTag finds the row by
 * id. The choice leaves through active_, which btnApplyClick writes.
 */
#include "filters/ui/FrmFilters.h"

#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "core/ui/Drawing.h"
#include "core/ui/SelectionFillDelegate.h"
#include "filters/FilterLines.h"
#include "filters/FilterStore.h"
#include "filters/ui/FrmFilterBuilder.h"
#include "filters/ui/ListEditorButtons.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The filter tree: with the glass or gradient fill the branch area left of a
// selected row takes the same fill, so the bar runs across the whole row.
class FilterTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    // The base class is not called for a selected row under this fill, so the expand mark it would
    // have drawn has to be drawn here, after the fill, or the row would lose it.
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override {
        const auto* fill = dynamic_cast<const SelectionFillDelegate*>(itemDelegate());
        if (!fill || !selectionModel()->isSelected(index) || rect.isEmpty()) {
            QTreeWidget::drawBranches(painter, rect, index);
            return;
        }
        const QPalette& pal = palette();
        PaintSelectedRow(*painter, rect, fill->Style(), hasFocus(),
                         FromQColor(pal.color(QPalette::Active, QPalette::Highlight)),
                         FromQColor(pal.color(QPalette::Inactive, QPalette::Highlight)),
                         FromQColor(pal.color(QPalette::Base)));
        if (!model()->hasChildren(index))
            return;
        QStyleOption opt;
        opt.initFrom(this);
        const int indent = indentation();
        // The mark takes the one indent step next to the item. With rect from 0 to 39 and an
        // indent of 20 it starts at 39 - 20 + 1 = 20 and covers 20 to 39; in a right-to-left
        // layout the item is on the other side, so it starts at rect.left().
        opt.rect = QRect(isRightToLeft() ? rect.left() : rect.right() - indent + 1, rect.top(), indent, rect.height());
        opt.state = QStyle::State_Item | QStyle::State_Children;
        if (isExpanded(index))
            opt.state |= QStyle::State_Open;
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, painter, this);
    }
};

void Inform(const char* instruction, const char* content) {
    TaskDialog d;
    d.icon = TaskIcon::Information;
    d.instruction = instruction;
    d.content = content;
    Prompts().Show(d);
}
}  // namespace

// Only hour, minute and second go into the QTime, so a fraction of a second does not count:
// 00:00:00 gives the date alone, 00:00:01 gives the date, a blank and the time.
std::string FilterDateText(double day) {
    const DateParts p = DecodeDateTime(day);
    const QDateTime dt(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
    const QLocale loc;
    if (dt.time() == QTime(0, 0))
        return loc.toString(dt.date(), QLocale::ShortFormat).toStdString();
    return (loc.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') + loc.toString(dt.time(), QLocale::LongFormat))
        .toStdString();
}

// active_ is bound to the caller's int, read at the first show and written by Apply, so that
// variable must outlive the dialog.
TFrmFilters::TFrmFilters(Connection& gui, int& activeFilterID, QWidget* parent)
    : QDialog(parent), gui_(gui), active_(activeFilterID) {
    setObjectName(QStringLiteral("FrmFilters"));
    setWindowTitle(tr("Message Filters"));
    auto* lay = new QHBoxLayout(this);
    tvFilters = new FilterTree(this);
    tvFilters->setObjectName(QStringLiteral("tvFilters"));
    tvFilters->setHeaderHidden(true);
    tvFilters->setColumnCount(1);
    lay->addWidget(tvFilters, 1);
    lay->addLayout(EditorButtons(this, Qt::Vertical,
                                 {{&btnNew, "btnNew", "&New", [this] { btnNewClick(); }},
                                  {&btnEdit, "btnEdit", "&Edit", [this] { btnEditClick(); }},
                                  {&btnDelete, "btnDelete", "&Delete", [this] { btnDeleteClick(); }}},
                                 {{&btnApply, "btnApply", "&Apply", [this] { btnApplyClick(); }},
                                  {&btnCancel, "btnCancel", "&Cancel", {}}}));
    connect(tvFilters, &QTreeWidget::itemDoubleClicked, this, [this] { btnApplyClick(); });
    resize(520, 360);
}

void TFrmFilters::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The tree must be filled before FocusTag can search it. ShowEditorOnce keeps a later show
    // from rebuilding the tree, which would lose the user's current row.
    ShowEditorOnce(shown_, tvFilters, [this] {
        LoadFilters();
        FocusTag(active_);
    });
}

// clear() destroys the items, so a QTreeWidgetItem pointer taken before this call must not be used
// after it. Updates are off meanwhile, so the rebuild is not painted step by step.
void TFrmFilters::LoadFilters() {
    tvFilters->setUpdatesEnabled(false);
    tvFilters->clear();
    auto add = [this](QTreeWidgetItem* parent, const std::string& text, int tag) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvFilters);
        item->setText(0, Q(text));
        item->setData(0, Qt::UserRole, tag);
        return item;
    };
    QTreeWidgetItem* all = add(nullptr, std::string(kAllMessagesName), kAllMessagesFilterID);
    // Lines below a filter carry 0, so a search for a filter's own id passes over them.
    add(all, "* no filter parameters *", 0);
    FilterStore store(gui_);
    for (const FilterRow& f : store.List()) {
        QTreeWidgetItem* row = add(nullptr, f.FilterName, f.FilterID);
        bool first = true;
        for (const FilterCriterion& c : store.Criteria(f.FilterID)) {
            add(row, CriterionLineText(c, first, FilterDateText), 0);
            first = false;
        }
    }
    tvFilters->expandAll();
    tvFilters->setUpdatesEnabled(true);
}

void TFrmFilters::FocusTag(int tag) {
    for (QTreeWidgetItemIterator it(tvFilters); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == tag) {
            tvFilters->setCurrentItem(*it);
            return;
        }
}

QTreeWidgetItem* TFrmFilters::FocusedFilterRow() const {
    QTreeWidgetItem* item = tvFilters->currentItem();
    if (item && item->parent())
        item = item->parent();
    return item;
}

void TFrmFilters::btnApplyClick() {
    QTreeWidgetItem* row = FocusedFilterRow();
    // active_ is set before accept(), so the caller finds the new id when exec() returns. With no
    // row focused the choice falls back to all messages.
    active_ = row ? row->data(0, Qt::UserRole).toInt() : kAllMessagesFilterID;
    accept();
}

void TFrmFilters::btnNewClick() {
    TFrmFilterBuilder editor(gui_, this);
    editor.FilterID = 0;
    editor.dtpDate->setDate(QDate::currentDate());
    if ((EditorExec ? EditorExec(editor) : editor.exec()) == QDialog::Accepted) {
        LoadFilters();
        // The editor started with 0 and holds the stored filter's id after OK, which is what finds
        // the new row in the rebuilt tree.
        FocusTag(editor.FilterID);
    }
}

void TFrmFilters::btnEditClick() {
    QTreeWidgetItem* row = FocusedFilterRow();
    if (!row) {
        Inform("No filter has been selected",
               "You must first select a filter from the filter list before it can be edited...");
        return;
    }
    const int id = row->data(0, Qt::UserRole).toInt();
    // A negative tag marks a system filter. The 0 of a criterion line does not get here, because
    // FocusedFilterRow has already gone up to the parent.
    if (id < 0) {
        Inform("This filter cannot be edited", "The selected filter is a system filter and has no editable parameters.");
        return;
    }
    TFrmFilterBuilder editor(gui_, this);
    // LoadFilter goes by FilterID, so the id has to be set first.
    editor.FilterID = id;
    editor.edtFilterName->setText(row->text(0));
    editor.LoadFilter();
    if ((EditorExec ? EditorExec(editor) : editor.exec()) == QDialog::Accepted) {
        LoadFilters();
        FocusTag(editor.FilterID);
    }
}

void TFrmFilters::btnDeleteClick() {
    QTreeWidgetItem* row = FocusedFilterRow();
    if (!row) {
        Inform("No filter has been selected",
               "You must first select a filter from the filter list before it can be deleted...");
        return;
    }
    const int id = row->data(0, Qt::UserRole).toInt();
    if (id < 0) {
        Inform("This filter cannot be deleted", "The selected filter is a system filter and cannot be removed.");
        return;
    }
    TaskDialog d;
    d.icon = TaskIcon::Question;
    d.instruction = "Delete the selected filter?";
    d.commonButtons = kButtonYes | kButtonNo;
    if (Prompts().Show(d).result != kResultYes)
        return;
    FilterStore(gui_).Delete(id);
    LoadFilters();
}

}  // namespace cvp
