/*
 * Draws the row icons of the message list in code and hands them out by index. RowIconPixmap
 * paints the whole set once, on its first call, and afterwards returns references into it. Draw
 * first looks for the index among the attachment classes, whose icons are a lettered badge with a
 * small mark on top, and then among the single icons. The helpers share one painter and set the
 * pens and brushes they need, so the order of drawing decides what covers what.
 */
#include "messages/ui/MessageIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

#include "messages/RowPaint.h"

namespace cvp {

namespace {

// The attachment classes: their colour and letter; the icons of a class
// come as not saved, saved, saved with the body deleted.
struct ClassLook {
    // The first of three neighbouring indexes: this one, plus 1 for saved, plus 2 for saved with
    // the body deleted.
    int notSaved;
    // A separate index outside those three, drawn as the badge with the new mark.
    int newParts;
    QColor colour;
    QChar letter;
};

// The first indexes are three apart, so the triples meet without overlapping: 8 to 10, 11 to 13,
// up to 26 to 28. A new class needs a free triple and a free index for new parts.
const ClassLook kClasses[] = {
    {8, 30, QColor(0x8e, 0x44, 0xad), QChar('M')},   // audio
    {11, 31, QColor(0x27, 0xae, 0x60), QChar('P')},  // picture
    {14, 32, QColor(0xd3, 0x54, 0x00), QChar('V')},  // video
    {17, 33, QColor(0xc0, 0x39, 0x2b), QChar('E')},  // program
    {20, 34, QColor(0x29, 0x80, 0xb9), QChar('T')},  // text
    {23, 35, QColor(0x7f, 0x60, 0x00), QChar('Z')},  // archive
    {26, 36, QColor(0x60, 0x60, 0x60), QChar('?')},  // unknown
};

// Fills 1.5 to 13.5 of the 16 pixels, which leaves a little room at the edges for the marks. The
// font is sized in pixels so that the letter fits the badge whatever the screen resolution. The
// painter is left with a white pen and a bold font.
void Badge(QPainter& p, const QColor& c, QChar letter) {
    p.setPen(c.darker(140));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(1.5, 1.5, 12, 12), 2, 2);
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(1.5, 1.5, 12, 12), Qt::AlignCenter, QString(letter));
}

// Reaches beyond the badge at the lower right so that it stands out from the badge's colour.
void SavedTick(QPainter& p) {
    p.setPen(QPen(QColor(0x1e, 0x84, 0x49), 2));
    p.drawLine(QPointF(9, 12), QPointF(11, 14.5));
    p.drawLine(QPointF(11, 14.5), QPointF(15, 9));
}

void Deleted(QPainter& p) {
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.5));
    p.drawLine(QPointF(10, 10), QPointF(15, 15));
    p.drawLine(QPointF(15, 10), QPointF(10, 15));
}

// The mark is a filled dot in the upper right corner, away from the place of the tick and the
// cross.
void NewStar(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf1, 0xc4, 0x0f));
    p.drawEllipse(QPointF(12.5, 3.5), 3.2, 3.2);
}

QPixmap Draw(int index) {
    QPixmap pm(kRowIconSize, kRowIconSize);
    // A new pixmap has undefined contents, so it is cleared before anything is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    for (const ClassLook& c : kClasses) {
        // Index 12, for example, lies in the picture triple 11 to 13 and is its first index plus
        // 1, so it gets the tick; index 31 matches the same class through newParts.
        if (index >= c.notSaved && index <= c.notSaved + 2) {
            Badge(p, c.colour, c.letter);
            if (index == c.notSaved + 1)
                SavedTick(p);
            if (index == c.notSaved + 2)
                Deleted(p);
            return pm;
        }
        if (index == c.newParts) {
            Badge(p, c.colour, c.letter);
            NewStar(p);
            return pm;
        }
    }
    switch (index) {
        case icoQueued:  // a download arrow
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x21, 0x6f, 0xc4));
            p.drawRect(QRectF(6, 2, 4, 6));
            p.drawPolygon(QPolygonF({QPointF(2.5, 8), QPointF(13.5, 8), QPointF(8, 14)}));
            break;
        case icoLock:
            p.setPen(QPen(QColor(0x6b, 0x55, 0x10), 1.5));
            p.setBrush(Qt::NoBrush);
            // Qt counts angles in sixteenths of a degree, so this is the upper half of the oval.
            // The body is painted next and covers the lower ends of the shackle.
            p.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
            p.setBrush(QColor(0xe0, 0xb0, 0x20));
            p.drawRect(QRectF(3.5, 6.5, 9, 7));
            break;
        case icoCompleteSet:
            p.setPen(QPen(QColor(0x1e, 0x84, 0x49), 2.2));
            p.drawLine(QPointF(3, 8), QPointF(6.5, 12));
            p.drawLine(QPointF(6.5, 12), QPointF(13, 4));
            break;
        case icoIncomplete:
            p.setPen(QColor(0xa0, 0x20, 0x20));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
            p.setBrush(QColor(0xd0, 0x30, 0x30));
            // Starts at twelve o'clock and runs 200 degrees counterclockwise, leaving the rest of
            // the circle open.
            p.drawPie(QRectF(2.5, 2.5, 11, 11), 90 * 16, 200 * 16);
            break;
        case icoNotAvailable:
            p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
            p.drawLine(QPointF(4, 4), QPointF(12, 12));
            p.drawLine(QPointF(12, 4), QPointF(4, 12));
            break;
        case icoThreadContainer:
            p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.2));
            p.drawLine(QPointF(4, 2), QPointF(4, 13));
            p.drawLine(QPointF(4, 7), QPointF(12, 7));
            p.drawLine(QPointF(4, 13), QPointF(12, 13));
            break;
        case icoArticleGroup:
            p.setPen(QColor(0x50, 0x50, 0x90));
            p.setBrush(QColor(0xc8, 0xc8, 0xf0));
            // Drawn from the back sheet to the front one, each partly covering the sheet before
            // it.
            p.drawRect(QRectF(5.5, 1.5, 9, 9));
            p.drawRect(QRectF(3.5, 3.5, 9, 9));
            p.drawRect(QRectF(1.5, 5.5, 9, 9));
            break;
        case icoNoAttachment:
            p.setPen(QColor(0x60, 0x60, 0x60));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(3.5, 1.5, 9, 13));
            for (int y = 5; y <= 11; y += 3)
                p.drawLine(QPointF(5, y), QPointF(11, y));
            break;
        case icoSeveral:
        case icoSeveralNewParts:
            Badge(p, QColor(0x16, 0xa0, 0x85), QChar('*'));
            if (index == icoSeveralNewParts)
                NewStar(p);
            break;
        case icoPlaceholder:
            p.setPen(QColor(0x21, 0x6f, 0xc4));
            p.setBrush(QColor(0xdd, 0xea, 0xf7));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, QStringLiteral("i"));
            break;
        case icoCorrupt:
            Badge(p, QColor(0xc0, 0x10, 0x10), QChar('!'));
            break;
        // An index without a drawing stays a fully transparent icon.
        default: break;
    }
    return pm;
}

}  // namespace

// The set is built on the first call and not at program start, because a QPixmap needs the
// application object to exist. The reference stays valid while the program runs. An index out of
// range gives a null pixmap, which draws nothing.
const QPixmap& RowIconPixmap(int index) {
    static const std::array<QPixmap, kRowIconCount> icons = [] {
        std::array<QPixmap, kRowIconCount> a;
        for (int i = 0; i < kRowIconCount; ++i)
            a[static_cast<std::size_t>(i)] = Draw(i);
        return a;
    }();
    static const QPixmap none;
    return index >= 0 && index < kRowIconCount ? icons[static_cast<std::size_t>(index)] : none;
}

}  // namespace cvp
