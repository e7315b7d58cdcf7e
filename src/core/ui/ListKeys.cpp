#include "core/ui/ListKeys.h"

#include <QHeaderView>
#include <QListView>
#include <QTableView>
#include <QTreeView>

namespace cvp {

namespace {

bool Enabled(const QModelIndex& index) { return index.isValid() && (index.flags() & Qt::ItemIsEnabled); }

// The focus cell's column, else the one at the list's left edge.
int StayingColumn(const QModelIndex& current, int leftEdge) {
    if (current.isValid())
        return current.column();
    return leftEdge >= 0 ? leftEdge : 0;
}

// The first or last row of `parent` in the column that is neither hidden nor
// disabled, by the row numbers `count` long that `rowAt` gives in view order.
template <class RowAt, class Hidden>
QModelIndex EndRowOf(const QAbstractItemModel& model, const QModelIndex& parent, int column, bool last, int count,
                     RowAt rowAt, Hidden hidden) {
    for (int k = 0; k < count; ++k) {
        const int row = rowAt(last ? count - 1 - k : k);
        if (row < 0 || hidden(row))
            continue;
        const QModelIndex index = model.index(row, column, parent);
        if (Enabled(index))
            return index;
    }
    return {};
}

}  // namespace

QModelIndex ListRowEnd(const QTableView& view, bool last) {
    const QAbstractItemModel* model = view.model();
    if (!model)
        return {};
    const QModelIndex root = view.rootIndex();
    const int column = StayingColumn(view.currentIndex(), view.columnAt(0));
    // The rows in the order they are shown (a moved row header moves them).
    const QHeaderView* rows = view.verticalHeader();
    return EndRowOf(
        *model, root, column, last, model->rowCount(root), [rows](int visual) { return rows->logicalIndex(visual); },
        [&view](int row) { return view.isRowHidden(row); });
}

QModelIndex ListRowEnd(const QTreeView& view, bool last) {
    const QAbstractItemModel* model = view.model();
    if (!model)
        return {};
    const int column = StayingColumn(view.currentIndex(), view.columnAt(0));
    auto endOf = [&](const QModelIndex& parent) {
        return EndRowOf(
            *model, parent, column, last, model->rowCount(parent), [](int row) { return row; },
            [&view, &parent](int row) { return view.isRowHidden(row, parent); });
    };
    QModelIndex at = endOf(view.rootIndex());
    // End: down the last open branch to its last row in view.
    while (last && at.isValid() && view.isExpanded(at.siblingAtColumn(0))) {
        const QModelIndex below = endOf(at.siblingAtColumn(0));
        if (!below.isValid())
            break;
        at = below;
    }
    return at;
}

QModelIndex ListRowEnd(const QListView& view, bool last) {
    const QAbstractItemModel* model = view.model();
    if (!model)
        return {};
    const QModelIndex root = view.rootIndex();
    return EndRowOf(
        *model, root, view.modelColumn(), last, model->rowCount(root), [](int row) { return row; },
        [&view](int row) { return view.isRowHidden(row); });
}

bool IsCtrlRowEndKey(const QEvent* event) {
    if (!event || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return (key->key() == Qt::Key_Home || key->key() == Qt::Key_End) && (key->modifiers() & Qt::ControlModifier);
}

}  // namespace cvp
