#include "core/ui/Drawing.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTreeView>

namespace cvp {

QColor ToQColor(ColourValue c) {
    const Rgb x = Components(c);
    return QColor(x.r, x.g, x.b);
}

bool GradientFillRect(QPainter& painter, const QRect& rect, int steps, ColourValue start, ColourValue end,
                      int direction) {
    const auto bands = GradientBands(rect.width(), rect.height(), steps, start, end, direction);
    if (bands.empty()) return false;
    for (const GradientBand& b : bands) {
        if (b.to <= b.from) continue;
        const QRect r = direction == 0 ? QRect(rect.left(), rect.top() + b.from, rect.width(), b.to - b.from)
                                       : QRect(rect.left() + b.from, rect.top(), b.to - b.from, rect.height());
        painter.fillRect(r, ToQColor(b.colour));
    }
    return true;
}

bool PaintGradient(QPainter& painter, const QRect& rect, ColourValue colour) {
    return GradientFillRect(painter, rect, 255, ShiftColour(colour, 25), ShiftColour(colour, -25), 0);
}

void PaintHighlightGradient(QPainter& painter, const QRect& rect, ColourValue colour, ColourValue colour2, bool framed) {
    const auto rows = HighlightGradientRows(rect.height(), colour, colour2);
    for (int k = 0; k < static_cast<int>(rows.size()); ++k)
        painter.fillRect(QRect(rect.left(), rect.top() + k, rect.width(), 1), ToQColor(rows[static_cast<std::size_t>(k)]));
    if (framed) {
        painter.save();
        painter.setPen(ToQColor(ShiftColour(colour, -40)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        painter.restore();
    }
}

void PaintGradientBitmap(QPainter& painter, const QRect& rect, ColourValue top, ColourValue bottom, ColourValue left,
                         ColourValue right, bool mirror) {
    const int w = rect.width(), h = rect.height();
    const auto px = GradientBitmapPixels(w, h, top, bottom, left, right, mirror);
    if (px.empty()) return;
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const Rgb c = Components(px[static_cast<std::size_t>(y) * w + x]);
            line[x] = qRgb(c.r, c.g, c.b);
        }
    }
    painter.drawImage(rect.topLeft(), image);
}

void DrawThemedText(const QString& className, const QString& state, QPainter& painter, const QRect& rect,
                    const QString& text, int alignment) {
    QWidget* widget = painter.device() && painter.device()->devType() == QInternal::Widget
                          ? static_cast<QWidget*>(painter.device())
                          : nullptr;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (className.compare(QLatin1String("HEADER"), Qt::CaseInsensitive) == 0 && style) {
        QStyleOptionHeader opt;
        opt.rect = rect;
        opt.text = text;
        opt.textAlignment = Qt::Alignment(alignment);
        opt.state = QStyle::State_Enabled;
        if (state.compare(QLatin1String("HOT"), Qt::CaseInsensitive) == 0) opt.state |= QStyle::State_MouseOver;
        if (widget) opt.palette = widget->palette();
        style->drawControl(QStyle::CE_HeaderLabel, &opt, &painter, widget);
        return;
    }
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.drawText(rect, alignment, text);
    painter.restore();
}

void SetVistaTreeGlyphs(QTreeView* tree) {
    if (!tree) return;
    tree->setRootIsDecorated(true);
    tree->setItemsExpandable(true);
    // No connecting lines: the style draws only the arrows.
    tree->setStyleSheet(QStringLiteral("QTreeView::branch { border-image: none; }"));
}

int RichEditLineCount(const QTextEdit* edit) {
    if (!edit) return 0;
    int lines = 0;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    return lines;
}

int RichEditLastVisibleLine(const QTextEdit* edit) {
    if (!edit) return 0;
    const QRect vp = edit->viewport()->rect();
    const QPoint probe(vp.left() + 1, vp.bottom() - 2);
    const QTextCursor c = edit->cursorForPosition(probe);
    int line = 0;
    for (QTextBlock b = edit->document()->begin(); b.isValid() && b != c.block(); b = b.next())
        line += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    if (const QTextLayout* layout = c.block().layout())
        line += std::max(0, layout->lineForTextPosition(c.positionInBlock()).lineNumber());
    return line;
}

int ScreenPixelsPerInch() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? static_cast<int>(s->logicalDotsPerInchX()) : 96;
}

}  // namespace cvp
