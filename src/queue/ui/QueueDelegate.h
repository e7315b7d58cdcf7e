#pragma once
#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>

namespace cvp {

// The five pictures of the status cell (QueueStatusIcon order).
QPixmap QueueStatusPixmap(int icon);

// Draws the owner-drawn cells of the queue view (Status with its picture,
// Job, Size, Expires: one line, an ellipsis when the text does not fit) and
// shows the line hint for 6 seconds, after the whole text of a cell cut short.
class QueueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QueueDelegate(QObject* parent = nullptr);
    // The hint of a cell; an empty text shows none.
    std::function<QString(const QModelIndex& index)> HintFor;
    // The text colour of selected rows while the view has the focus (null: the style's).
    std::function<QColor()> SelectedTextColour;
    // The fill of selected rows: 0 flat (the style's), 1 glass, 2 gradient.
    std::function<int()> HighlightStyle;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Fitting a column to its contents: Status leaves room for its picture,
    // Size measures the byte count as stored.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The cell's whole text when it does not fit its cell (empty: it fits).
    QString CutText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace cvp
