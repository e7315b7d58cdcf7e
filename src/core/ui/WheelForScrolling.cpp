#include "core/ui/WheelForScrolling.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace cvp {

namespace {

class WheelForScrolling final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* box = qobject_cast<QWidget*>(watched);
        if (!box || box->hasFocus())
            return false;
        // The box's turn ends here: the scroll area around it takes the wheel.
        for (QWidget* w = box->parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
                QCoreApplication::sendEvent(area->viewport(), event);
                event->accept();
                return true;
            }
        event->ignore();
        return true;
    }
};

}  // namespace

void KeepWheelForScrolling(QWidget* page) {
    if (!page)
        return;
    auto* filter = new WheelForScrolling(page);
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractSpinBox*>(w))
            continue;
        // With the wheel focus, the wheel would give the box the focus first.
        if (w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(filter);
    }
}

}  // namespace cvp
