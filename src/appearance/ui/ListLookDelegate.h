#pragma once
#include "appearance/ListLooks.h"
#include "core/ui/SelectionFillDelegate.h"

class QAbstractItemView;

namespace cvp {

// The drawing of a tree without a delegate of its own: the selection fill
// of the highlight style, then grid lines in the group's colours.
class ListLookDelegate : public SelectionFillDelegate {
public:
    ListLookDelegate(const ListLook& look, QObject* parent);
    const ListLook& Look() const { return look_; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ListLook look_;
};

// Gives the tree the look: its own delegate (message list, queue) reads the
// palette; a plain one is replaced by a ListLookDelegate.
void ApplyListLook(QAbstractItemView* tree, const ListLook& look);

}  // namespace cvp
