#pragma once
#include <QStyledItemDelegate>

namespace cvp {

// Selected rows in the lists' glass (1) or gradient (2) fill, drawn under the
// cell; the flat style (0) leaves the selection to the widget style.
class SelectionFillDelegate : public QStyledItemDelegate {
public:
    SelectionFillDelegate(int style, QObject* parent) : QStyledItemDelegate(parent), style_(style) {}
    int Style() const { return style_; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int style_;
};

// Gives the view the fill of `style` (the `ListHighlightStyle` numbering);
// a style outside 1..2 leaves the view's delegate as it is.
void ApplyListHighlightStyle(class QAbstractItemView* view, int style);

}  // namespace cvp
