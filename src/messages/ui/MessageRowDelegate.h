#pragma once
#include <QStyledItemDelegate>

namespace cvp {

class MessageListModel;

// Where the tree of the subject column goes: the indent of a level (deep
// chains are drawn no deeper than kMaxDrawnLevel) and the expander box.
inline constexpr int kIndentStep = 14;
inline constexpr int kMaxDrawnLevel = 40;
QRect ExpanderRect(const QRect& cell, std::uint32_t level);
int SubjectTextLeft(const QRect& cell, std::uint32_t level);

// Draws every cell of the list (`tvMessagesItemDraw`): the status icons,
// box and thread count, the subject with its tree lines, expander, colours
// and prefixes, parts, sizes with their colour scale, dates or ages,
// expiries, senders and scores.
class MessageRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    MessageRowDelegate(MessageListModel& model, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int ScalePPI = 96;

private:
    MessageListModel& model_;
};

}  // namespace cvp
