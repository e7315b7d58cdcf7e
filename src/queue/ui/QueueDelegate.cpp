#include "queue/ui/QueueDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <array>

#include "core/base/ColourRules.h"
#include "core/ui/Drawing.h"
#include "queue/QueueViewText.h"
#include "queue/ui/QueueModel.h"

namespace cvp {


namespace {

constexpr int kHintMs = 6000;

QPixmap Draw(int icon) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
        case qsiError:
            p.setBrush(QColor(200, 40, 40));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(QPointF(8, 4.5), QPointF(8, 9));
            p.drawPoint(QPointF(8, 11.5));
            break;
        case qsiHeld:
            p.setBrush(QColor(230, 150, 30));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(3, 3, 3.5, 10), 1, 1);
            p.drawRoundedRect(QRectF(9.5, 3, 3.5, 10), 1, 1);
            break;
        case qsiPending:
            p.setPen(QPen(QColor(120, 120, 120), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(2, 2, 12, 12));
            p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
            p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
            break;
        case qsiWorking: {
            p.setBrush(QColor(40, 150, 60));
            p.setPen(Qt::NoPen);
            QPainterPath arrow;
            arrow.moveTo(6, 2);
            arrow.lineTo(10, 2);
            arrow.lineTo(10, 8);
            arrow.lineTo(13, 8);
            arrow.lineTo(8, 14);
            arrow.lineTo(3, 8);
            arrow.lineTo(6, 8);
            arrow.closeSubpath();
            p.drawPath(arrow);
            break;
        }
        default:
            p.setPen(QPen(QColor(40, 90, 190), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(4, 4, 8, 8));
            for (int k = 0; k < 4; ++k) {
                p.save();
                p.translate(8, 8);
                p.rotate(45.0 * k);
                p.drawLine(QPointF(-7, 0), QPointF(7, 0));
                p.restore();
            }
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(6, 6, 4, 4));
            break;
    }
    return pm;
}

}  // namespace

QPixmap QueueStatusPixmap(int icon) {
    static const std::array<QPixmap, 5> pictures = {Draw(0), Draw(1), Draw(2), Draw(3), Draw(4)};
    return pictures[static_cast<std::size_t>(std::clamp(icon, 0, 4))];
}

QueueDelegate::QueueDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void QueueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int section = index.column();
    const bool ownerDrawn = section == qsStatus || section == qsJob || section == qsSize || section == qsExpires;
    const int fill = HighlightStyle ? HighlightStyle() : 0;
    const bool hasFocus = option.widget && option.widget->hasFocus();
    QStyleOptionViewItem base = option;
    if ((option.state & QStyle::State_Selected) && fill != 0) {
        // Glass or gradient under the cell; the style then draws it unselected
        // with the selection's text colour.
        PaintSelectedRow(*painter, option.rect, fill, hasFocus,
                         FromQColor(option.palette.color(QPalette::Active, QPalette::Highlight)),
                         FromQColor(option.palette.color(QPalette::Inactive, QPalette::Highlight)),
                         FromQColor(option.palette.color(QPalette::Base)));
        base.state &= ~QStyle::State_Selected;
        QColor text = fill == 1 ? option.palette.color(QPalette::Text)
                                : option.palette.color(hasFocus ? QPalette::Active : QPalette::Inactive,
                                                       QPalette::HighlightedText);
        if (hasFocus && SelectedTextColour) {
            const QColor c = SelectedTextColour();
            if (c.isValid()) text = c;
        }
        // Chosen colours may not read on the fill: black or white then.
        text = ToQColor(SelectedRowText(FromQColor(text), fill, hasFocus, option.rect.height(),
                                        FromQColor(option.palette.color(QPalette::Active, QPalette::Highlight)),
                                        FromQColor(option.palette.color(QPalette::Inactive, QPalette::Highlight)),
                                        FromQColor(option.palette.color(QPalette::Base))));
        base.palette.setColor(QPalette::Text, text);
        base.palette.setColor(QPalette::HighlightedText, text);
        base.palette.setBrush(QPalette::Base, Qt::NoBrush);
    } else if (option.state & QStyle::State_Selected) {
        // The style fills the selection in the colours of the window's
        // state; every cell of the row takes one text colour on it, the one
        // chosen for selected rows where it reads there.
        const QPalette::ColorGroup group =
            (option.state & QStyle::State_Active) != 0 ? QPalette::Active : QPalette::Inactive;
        QColor text = option.palette.color(group, QPalette::HighlightedText);
        if (hasFocus && SelectedTextColour) {
            const QColor c = SelectedTextColour();
            if (c.isValid())
                text = c;
        }
        const ColourValue back = FromQColor(option.palette.color(group, QPalette::Highlight));
        text = ToQColor(ReadableTextOn(ColourEnvironment{}, back, {FromQColor(text)}));
        base.palette.setColor(group, QPalette::HighlightedText, text);
    }
    if (!ownerDrawn) {
        QStyledItemDelegate::paint(painter, base, index);
        return;
    }
    QStyleOptionViewItem opt = base;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (opt.rect.width() <= 0)
        return;

    painter->save();
    QRect textRect = opt.rect.adjusted(2, -1, -2, -1);
    if (section == qsStatus) {
        const int icon = index.data(QueueModel::IconRole).toInt();
        if (opt.rect.width() >= 16) {
            // The error picture sits on the cell's top, the others two pixels higher.
            const int top = icon == qsiError ? opt.rect.top() : opt.rect.top() - 2;
            painter->drawPixmap(opt.rect.left() + 2, std::max(top, opt.rect.top() - 2) + (opt.rect.height() - 16) / 2,
                                QueueStatusPixmap(icon));
        }
        textRect = opt.rect.adjusted(20, -1, -2, -1);
    }
    if (section == qsExpires) {
        QFont f = opt.font;
        f.setBold(false);
        f.setItalic(false);
        f.setUnderline(false);
        painter->setFont(f);
    } else {
        painter->setFont(opt.font);
    }
    QColor colour = opt.palette.color(QPalette::Text);
    if ((opt.state & QStyle::State_Selected) != 0)
        colour = opt.palette.color((opt.state & QStyle::State_Active) != 0 ? QPalette::Active : QPalette::Inactive,
                                   QPalette::HighlightedText);
    painter->setPen(colour);
    const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

QString QueueDelegate::CutText(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int section = index.column();
    // The room paint leaves the text (the style's own margins elsewhere).
    const int room =
        section == qsStatus ? opt.rect.width() - 22
        : section == qsJob || section == qsSize || section == qsExpires
            ? opt.rect.width() - 4
            : opt.rect.width() - 2 * (QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    return QFontMetrics(opt.font).horizontalAdvance(opt.text) > room ? opt.text : QString();
}

QSize QueueDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() == qsStatus) {
        size.setWidth(240);
    } else if (index.column() == qsSize) {
        const QString raw = index.data(QueueModel::CellRole).toString();
        size.setWidth(option.fontMetrics.horizontalAdvance(raw) + 8);
    }
    return size;
}

bool QueueDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString hint;
    try {
        hint = HintFor ? HintFor(index) : QString();
    } catch (...) {
        hint.clear();  // a hint that fails is not shown
    }
    // A cell cut short shows its whole text first.
    const QString whole = CutText(option, index);
    if (!whole.isEmpty() && !hint.startsWith(whole))
        hint = hint.isEmpty() ? whole : whole + QLatin1Char('\n') + hint;
    if (hint.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), hint, view, view->visualRect(index), kHintMs);
    return true;
}

}  // namespace cvp
