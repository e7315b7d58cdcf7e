#include "core/ui/SelectionFillDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "core/ui/Drawing.h"

namespace cvp {

void SelectionFillDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const bool focused = (option.state & QStyle::State_HasFocus) || (option.widget && option.widget->hasFocus());
    if ((option.state & QStyle::State_Selected) &&
        PaintSelectedRow(*p, option.rect, style_, focused,
                         FromQColor(option.palette.color(QPalette::Active, QPalette::Highlight)),
                         FromQColor(option.palette.color(QPalette::Inactive, QPalette::Highlight)),
                         FromQColor(option.palette.color(QPalette::Base)))) {
        o.state &= ~QStyle::State_Selected;
        // The glass bar is light: its text keeps the normal colour, a
        // marked item's own too. Other fills take the selection's text of
        // the fill drawn (the unfocused one is another colour than the
        // focused one), over an item's own colour, which is often the
        // selection's (blue on blue).
        if (style_ != 1)
            o.palette.setColor(QPalette::Text, option.palette.color(focused ? QPalette::Active : QPalette::Inactive,
                                                                    QPalette::HighlightedText));
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &o, p, widget);
}

void ApplyListHighlightStyle(QAbstractItemView* view, int style) {
    if (!view || (style != 1 && style != 2)) return;
    view->setItemDelegate(new SelectionFillDelegate(style, view));
}

}  // namespace cvp
