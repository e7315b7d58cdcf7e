#include "maintenance/ui/FrmPauseThreads.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include "maintenance/Cleanup.h"
#include "shell/ui/ShellRegistry.h"

namespace cvp {

namespace {

// Image 7 of the status bar: the cleanup pass runs (a small broom).
QPixmap CleanupPicture(int image) {
    QPixmap p(14, 14);
    p.fill(Qt::transparent);
    if (image != 7)
        return p;
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(120, 80, 30), 2));
    g.drawLine(11, 1, 5, 8);
    g.setPen(QPen(QColor(200, 160, 40), 1));
    g.setBrush(QColor(230, 190, 60));
    g.drawPolygon(QPolygon({QPoint(4, 7), QPoint(8, 10), QPoint(5, 13), QPoint(1, 12)}));
    return p;
}

}  // namespace

void RegisterMaintenanceUi(ShellRegistry& registry) {
    RegisterMaintenanceUi();
    StatusPanelPlugin panel;
    panel.Panel = 4;
    panel.Create = [](FrmMain&, QWidget* parent) -> QWidget* {
        auto* label = new QLabel(parent);
        label->setObjectName("CleanupPanel");
        label->setPixmap(CleanupPicture(-1));
        label->setToolTip("Cleanup");
        QPointer<QLabel> guard(label);
        SetCleanupImageSink([guard](int image) {
            if (guard)
                guard->setPixmap(CleanupPicture(image));
        });
        return label;
    };
    registry.AddStatusPanel(std::move(panel));
}

}  // namespace cvp
