#include "settings/ui/SamplePanel.h"

#include <QMouseEvent>
#include <QPainter>

#include "core/base/ColourRules.h"
#include "core/ui/Drawing.h"

namespace cvp {

QFont PanelFont(const PanelLook& look, const QFont& base) {
    QFont f = base;
    if (!look.Face.empty())
        f.setFamily(QString::fromStdString(look.Face));
    if (look.Size > 0)
        f.setPointSize(look.Size);
    f.setBold(look.Bold);
    f.setItalic(look.Italic);
    return f;
}

SamplePanel::SamplePanel(const QString& caption, QWidget* parent) : QFrame(parent), caption_(caption) {
    setFrameShape(QFrame::Box);
    setMinimumHeight(28);
    setCursor(Qt::PointingHandCursor);
}

void SamplePanel::SetLook(const PanelLook& look, std::optional<TColor> greyBase) {
    look_ = look;
    greyBase_ = greyBase;
    updateGeometry();
    update();
}

TColor SamplePanel::TextColour() const {
    if (greyBase_ && IsGreyText(look_.Text))
        return GreyTextOn(ResolveColour(*greyBase_), ResolveColour(look_.Back));
    return ResolveColour(look_.Text);
}

QSize SamplePanel::sizeHint() const {
    QFontMetrics m(PanelFont(look_, font()));
    return {m.horizontalAdvance(caption_) + 24, std::max(28, m.height() + 12)};
}

void SamplePanel::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        p.fillRect(contentsRect(), ToQColor(ResolveColour(look_.Back)));
        p.setFont(PanelFont(look_, font()));
        p.setPen(ToQColor(TextColour()));
        p.drawText(contentsRect(), Qt::AlignCenter, caption_);
    }
    QFrame::paintEvent(event);
}

void SamplePanel::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

}  // namespace cvp
