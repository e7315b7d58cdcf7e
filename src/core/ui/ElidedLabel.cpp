/*
 * Draws a label's text on one line, shortened to the width left inside margins and indent.
 * Painting asks ShownText for the string and TextRect for its place; nothing is cached, so a
 * resize or new text needs no extra step.
 */
#include "core/ui/ElidedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace cvp {

namespace {
const QString kEllipsis = QStringLiteral("\u2026");
}  // namespace

QRect ElidedLabel::TextRect() const {
    QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // The indent, as QLabel counts it: none given means none for text.
    if (indent() > 0) {
        if (alignment() & Qt::AlignRight)
            r.setRight(r.right() - indent());
        else if (!(alignment() & Qt::AlignHCenter))
            r.setLeft(r.left() + indent());
    }
    return r;
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    // indent() is -1 when unset, hence the max. With margin 2, indent 4, a 12-pixel ellipsis and
    // no contents margins the width is 4 + 4 + 12 = 20.
    const int width =
        m.left() + m.right() + 2 * margin() + std::max(0, indent()) + fontMetrics().horizontalAdvance(kEllipsis);
    return {width, QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, TextRect().width()));
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    style()->drawItemText(&p, TextRect(), QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextSingleLine,
                          palette(), isEnabled(), ShownText(), foregroundRole());
}

}  // namespace cvp
