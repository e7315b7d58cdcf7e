/*
 * Keeps a tool button inside a line edit and reports its mouse activity as the edit's own signals.
 * Clicks come from the button's clicked signal, while press, move, release and double click are
 * picked up by an event filter. UpdateEditRect places the button and reserves its width in the
 * text margins, so it has to run after each change of size or font.
 */
#include "core/ui/EllipseEdit.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include "core/ui/ControlTrace.h"

namespace cvp {

QPixmap TEllipseEdit::EllipsisGlyph() {
    QImage img(10, 8, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Each x0 is a dot's left column: the dots fill columns 1-2, 4-5 and 7-8, leaving one clear
    // column at either end.
    for (int x0 : {1, 4, 7})
        for (int y = 3; y <= 4; ++y)
            for (int x = x0; x <= x0 + 1; ++x) img.setPixelColor(x, y, Qt::black);
    return QPixmap::fromImage(img);
}

TEllipseEdit::TEllipseEdit(QWidget* parent) : QLineEdit(parent) {
    qCDebug(lcControls, "CVP: Creating TEllipseEdit object...");
    setFocusPolicy(Qt::StrongFocus);
    resize(150, EditHeight());
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("EllipsisButton"));
    button_->setAutoRaise(true);
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setCursor(Qt::ArrowCursor);
    button_->setIcon(QIcon(EllipsisGlyph()));
    button_->setIconSize(QSize(10, 8));
    button_->installEventFilter(this);
    connect(button_, &QToolButton::clicked, this, [this] { emit OnEllipsisClick(button_); });
    // A hidden widget gets its resize event only before it is shown, so the resize above has not
    // placed the button yet.
    UpdateEditRect();
}

int TEllipseEdit::EditHeight() const {
    // The text height and the allowance of a framed edit (8 border heights).
    return fontMetrics().height() + 8;
}

QSize TEllipseEdit::sizeHint() const { return QSize(150, EditHeight()); }
QSize TEllipseEdit::minimumSizeHint() const { return QSize(EditHeight() * 2, EditHeight()); }

void TEllipseEdit::UpdateEditRect() {
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    // With height 24, width 150 and frame 2 the side is 20 and the button starts at x = 128,
    // ending at the frame. The max keeps a side of at least 1 in a very low edit.
    const int side = std::max(1, height() - 2 * frame);
    button_->setGeometry(width() - frame - side, frame, side, side);
    // The text stops where the button begins.
    setTextMargins(0, 0, side, 0);
}

void TEllipseEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    UpdateEditRect();
}

void TEllipseEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The height follows the font; a stored height does not stay.
        resize(width(), EditHeight());
        updateGeometry();
        // Resizing to the size it already has sends no resize event, so the button is placed here
        // as well.
        UpdateEditRect();
    } else if (event->type() == QEvent::EnabledChange) {
        button_->setEnabled(isEnabled());
    }
}

bool TEllipseEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* m = static_cast<QMouseEvent*>(event);
                // The coordinates are relative to the button, not to the edit.
                emit OnEllipsisMouseDown(button_, m->button(), m->modifiers(), m->position().toPoint().x(),
                                         m->position().toPoint().y());
                break;
            }
            case QEvent::MouseMove: {
                auto* m = static_cast<QMouseEvent*>(event);
                // A move event has no single button that caused it, so the set of held buttons is
                // passed.
                emit OnEllipsisMouseMove(button_, m->buttons(), m->modifiers(), m->position().toPoint().x(),
                                         m->position().toPoint().y());
                break;
            }
            case QEvent::MouseButtonRelease: {
                auto* m = static_cast<QMouseEvent*>(event);
                emit OnEllipsisMouseUp(button_, m->button(), m->modifiers(), m->position().toPoint().x(),
                                       m->position().toPoint().y());
                break;
            }
            // Qt sends this in place of the second press, so a double click gives one mouse-down
            // signal but two mouse-up signals.
            case QEvent::MouseButtonDblClick: emit OnEllipsisDblClick(button_); break;
            default: break;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

}  // namespace cvp
