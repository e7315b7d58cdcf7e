#pragma once
#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QModelIndex>

class QListView;
class QTableView;
class QTreeView;

namespace cvp {

// The row Home (`last` false) or End goes to in a list: the first or last
// row the user can move to (shown and enabled; in a tree the last one open
// to view), in the focus cell's column (the column at the list's left edge
// without one); invalid when the list has no such row.
QModelIndex ListRowEnd(const QTableView& view, bool last);
QModelIndex ListRowEnd(const QTreeView& view, bool last);
QModelIndex ListRowEnd(const QListView& view, bool last);
// Home or End held with Ctrl.
bool IsCtrlRowEndKey(const QEvent* event);

// A list the user moves in, with the keys every list of the program shares:
// Home and End go to the first and last row and select it, Ctrl+Home and
// Ctrl+End alike, Shift extending the selection from the row the user was
// on, as Up and Down do. A list's rows are its items, not its columns: the
// focus cell keeps its column, so a wide list never scrolls sideways to its
// last column. The view's other keys stay its own.
// Use: `new ListKeys<QTreeWidget>(parent)`, or derive a list control from
// `ListKeys<QTableView>`.
template <class View>
class ListKeys : public View {
public:
    using View::View;

protected:
    QModelIndex moveCursor(typename View::CursorAction action, Qt::KeyboardModifiers modifiers) override {
        if (action != View::MoveHome && action != View::MoveEnd)
            return View::moveCursor(action, modifiers);
        const QModelIndex to = ListRowEnd(*this, action == View::MoveEnd);
        return to.isValid() ? to : this->currentIndex();
    }
    // Ctrl moves the focus alone with the other keys; with Home and End it
    // selects as they do alone.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override {
        if (!IsCtrlRowEndKey(event))
            return View::selectionCommand(index, event);
        const auto* key = static_cast<const QKeyEvent*>(event);
        const QKeyEvent plain(QEvent::KeyPress, key->key(), key->modifiers() & ~Qt::ControlModifier);
        return View::selectionCommand(index, &plain);
    }
};

}  // namespace cvp
