/*
 * Shows how clicking column headers sorts the message list, with lines of text, a picture and a
 * check box. SortHintPicture paints the picture when the dialog is built, taking style, palette,
 * font and pixel ratio from the dialog, so it resembles the headers the user sees. Nothing here
 * acts on the state of chkNoShow.
 */
#include "messages/ui/ColumnSortPrompt.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionHeader>
#include <QVBoxLayout>

#include "messages/ui/MessageDialogs.h"

namespace cvp {

namespace {

// A list header drawn by the current style: the left-most column (the
// thread order), Subject, From and Date sorted, with the pointer clicking
// on Date.
QPixmap SortHintPicture(QWidget* owner) {
    struct Column {
        const char* text;
        int width;
        QStyleOptionHeader::SortIndicator sort;
    };
    const Column columns[] = {{"", 22, QStyleOptionHeader::None},
                              {"Subject", 150, QStyleOptionHeader::None},
                              {"From", 90, QStyleOptionHeader::None},
                              {"Date", 90, QStyleOptionHeader::SortDown}};
    const int headerHeight = owner->fontMetrics().height() + 10;
    int width = 0;
    for (const Column& c : columns)
        width += c.width;
    const qreal dpr = owner->devicePixelRatioF();
    // The pixmap is allocated in device pixels but painted in logical ones. The columns add up to
    // 352, so with a font height of 16 the picture is 353 by 70, and at a ratio of 2 it holds 706
    // by 140 pixels.
    QPixmap pm(QSize(width + 1, headerHeight + 44) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(owner->palette().color(QPalette::Base));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    int x = 0;
    QRect dateRect;
    for (std::size_t k = 0; k < std::size(columns); ++k) {
        QStyleOptionHeader o;
        // Has to come first: initFrom also sets the rectangle and state from the owner, which the
        // lines below replace or extend.
        o.initFrom(owner);
        o.rect = QRect(x, 0, columns[k].width, headerHeight);
        o.text = QObject::tr(columns[k].text);
        o.section = static_cast<int>(k);
        o.sortIndicator = columns[k].sort;
        o.position = k == 0 ? QStyleOptionHeader::Beginning
                            : k + 1 == std::size(columns) ? QStyleOptionHeader::End : QStyleOptionHeader::Middle;
        o.state |= QStyle::State_Raised | QStyle::State_Horizontal;
        // Date is the only sorted column, so dateRect ends up as its rectangle, starting at x =
        // 262. The pointer below is placed by it; with no sorted column it would stay empty.
        if (columns[k].sort != QStyleOptionHeader::None) {
            o.state |= QStyle::State_Sunken;
            dateRect = o.rect;
        }
        p.save();  // the style may leave a clip or pen behind
        owner->style()->drawControl(QStyle::CE_Header, &o, &p, owner);
        p.restore();
        x += columns[k].width;
    }
    // Rows below the header, faint.
    p.setPen(owner->palette().color(QPalette::Mid));
    // pm.height() is in device pixels, hence the division. With a header of 26 and a logical
    // height of 70, the lines fall at 36, 48 and 60.
    for (int y = headerHeight + 10; y < pm.height() / dpr; y += 12)
        p.drawLine(QPointF(4, y), QPointF(width - 4, y));
    // The pointer, its tip on the Date column.
    const QPointF tip(dateRect.center().x() - 4, dateRect.center().y() + 2);
    // Each corner is an offset from the tip, so moving the tip moves the whole arrow; closeSubpath
    // draws the last edge back to it.
    QPainterPath arrow;
    arrow.moveTo(tip);
    arrow.lineTo(tip + QPointF(0, 19));
    arrow.lineTo(tip + QPointF(4.5, 15));
    arrow.lineTo(tip + QPointF(8, 22));
    arrow.lineTo(tip + QPointF(10.5, 21));
    arrow.lineTo(tip + QPointF(7, 14));
    arrow.lineTo(tip + QPointF(13, 14));
    arrow.closeSubpath();
    // Fixed black and white, unlike the palette colours above, keep the pointer visible on light
    // and dark themes.
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    return pm;
}

}  // namespace

TFrmColumnSortPrompt::TFrmColumnSortPrompt(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmColumnSortPrompt"));
    setWindowTitle(tr("Corvane Pro"));
    auto* lay = new QVBoxLayout(this);
    for (const char* line : {"Clicking on the column header changes the current message list sort order.",
                             "Clicking the same column as the current sort order will sort in reverse order.",
                             "* click the left-most column to sort by Thread (the default)",
                             "Holding SHIFT while clicking on a column will perform a subsort on that column."})
        lay->addWidget(new QLabel(tr(line), this));
    imgSort = new QLabel(this);
    imgSort->setObjectName(QStringLiteral("imgSort"));
    imgSort->setPixmap(SortHintPicture(this));
    imgSort->setAlignment(Qt::AlignCenter);
    lay->addSpacing(6);
    lay->addWidget(imgSort);
    lay->addSpacing(6);
    chkNoShow = new QCheckBox(tr("&Don't show this again"), this);
    chkNoShow->setObjectName(QStringLiteral("chkNoShow"));
    lay->addWidget(chkNoShow);
    lay->addWidget(OkCancelButtons(this));
}

}  // namespace cvp
