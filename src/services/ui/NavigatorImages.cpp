#include "services/ui/NavigatorImages.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace cvp {

namespace {
QIcon Standard(QStyle::StandardPixmap p) { return QApplication::style()->standardIcon(p); }

// The Trash with a mark: it holds messages.
QIcon FullTrash() {
    QPixmap pm = Standard(QStyle::SP_TrashIcon).pixmap(16, 16);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(200, 40, 40));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(9, 9, 6, 6));
    return QIcon(pm);
}

QIcon Shared(int index) {
    switch (index) {
        case 0: return Standard(QStyle::SP_DirClosedIcon);
        case 1: return Standard(QStyle::SP_DirOpenIcon);
        case 2: return Standard(QStyle::SP_TrashIcon);
        case 3: return FullTrash();
        case 5: return Standard(QStyle::SP_DirHomeIcon);
        case 6: return Standard(QStyle::SP_DirIcon);
        case 7: return Standard(QStyle::SP_FileIcon);
        default: return {};
    }
}
}  // namespace

QIcon NavBarImage(int index) {
    switch (index) {
        case 4: return Standard(QStyle::SP_DialogSaveButton);
        case 8: return Standard(QStyle::SP_DriveNetIcon);
        case 9: return Standard(QStyle::SP_BrowserReload);
        case 10: return Standard(QStyle::SP_DirLinkIcon);
        case 11: return Standard(QStyle::SP_MessageBoxCritical);
        case 12: return Standard(QStyle::SP_MediaPlay);
        case 13: return Standard(QStyle::SP_FileDialogInfoView);
        case 14: return Standard(QStyle::SP_ArrowDown);
        default: return Shared(index);
    }
}

QIcon WGBrowseImage(int index) {
    return index == 8 ? Standard(QStyle::SP_MessageBoxWarning) : Shared(index);
}

}  // namespace cvp
