#include "appearance/ui/ListLookDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTableView>
#include <typeinfo>

#include "core/ui/Drawing.h"

namespace cvp {

ListLookDelegate::ListLookDelegate(const ListLook& look, QObject* parent)
    : SelectionFillDelegate(look.HighlightStyle, parent), look_(look) {}

void ListLookDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    SelectionFillDelegate::paint(p, option, index);
    // A table draws its own grid.
    if (qobject_cast<const QTableView*>(option.widget))
        return;
    p->save();
    if (look_.HorizontalLines) {
        p->setPen(ToQColor(ResolveColour(look_.HorzLineColor)));
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    }
    if (look_.VerticalLines) {
        p->setPen(ToQColor(ResolveColour(look_.VertLineColor)));
        p->drawLine(option.rect.topRight(), option.rect.bottomRight());
    }
    p->restore();
}

void ApplyListLook(QAbstractItemView* tree, const ListLook& look) {
    if (!tree)
        return;
    QAbstractItemDelegate* current = tree->itemDelegate();
    const bool plain = !current || typeid(*current) == typeid(ListLookDelegate) ||
                       typeid(*current) == typeid(QStyledItemDelegate) ||
                       typeid(*current) == typeid(SelectionFillDelegate);
    if (!plain)
        return;
    auto* d = new ListLookDelegate(look, tree);
    tree->setItemDelegate(d);
    if (current && current->parent() == tree)
        current->deleteLater();
    tree->viewport()->update();
}

}  // namespace cvp
