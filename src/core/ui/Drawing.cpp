#include "core/ui/Drawing.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionHeader>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTreeView>
#include <algorithm>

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
    const ColourValue c = ResolveColour(colour);
    return GradientFillRect(painter, rect, 255, ShiftColour(c, 25), ShiftColour(c, -25), 0);
}

void PaintHighlightGradient(QPainter& painter, const QRect& rect, ColourValue colour, ColourValue colour2, bool framed) {
    colour = ResolveColour(colour);
    const auto rows = HighlightGradientRows(rect.height(), colour, ResolveColour(colour2));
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

void FillRows(QPainter& painter, const QRect& rect, const std::vector<ColourValue>& rows) {
    const int n = std::min(rect.height(), static_cast<int>(rows.size()));
    int y = 0;
    while (y < n) {
        // Runs of one colour (the fade's flat lower half) go in one fill.
        int end = y + 1;
        while (end < n && rows[static_cast<std::size_t>(end)] == rows[static_cast<std::size_t>(y)]) ++end;
        painter.fillRect(QRect(rect.left(), rect.top() + y, rect.width(), end - y), ToQColor(rows[static_cast<std::size_t>(y)]));
        y = end;
    }
}

bool FillGradientBands(QPainter& painter, const QRect& rect, int steps, ColourValue from, ColourValue to) {
    return GradientFillRect(painter, rect, steps, from, to, 0);
}

namespace {
// The row colours of the last few fills, by kind, height and colours: a
// repaint of a list draws the same selection many times (GUI thread only).
struct RowsKey {
    int kind, height;
    ColourValue a, b, c;
    bool operator==(const RowsKey&) const = default;
};
const std::vector<ColourValue>& CachedRows(const RowsKey& key, std::vector<ColourValue> (*make)(const RowsKey&)) {
    static std::vector<std::pair<RowsKey, std::vector<ColourValue>>> cache;
    for (const auto& e : cache)
        if (e.first == key) return e.second;
    if (cache.size() >= 16) cache.erase(cache.begin());
    cache.emplace_back(key, make(key));
    return cache.back().second;
}
}  // namespace

void FillGlass(QPainter& painter, const QRect& rect, ColourValue colour, ColourValue back) {
    FillRows(painter, rect, CachedRows({0, rect.height(), ResolveColour(colour), ResolveColour(back), 0},
                                       [](const RowsKey& k) { return GlassRows(k.height, k.a, k.b); }));
}

void FillFade(QPainter& painter, const QRect& rect, ColourValue to, ColourValue from) {
    FillRows(painter, rect, CachedRows({1, rect.height(), ResolveColour(to), ResolveColour(from), 0},
                                       [](const RowsKey& k) { return FadeRows(k.height, k.a, k.b); }));
}

void DrawGlassSelection(QPainter& painter, const QRect& rect, ColourValue select, ColourValue back) {
    FillRows(painter, rect, CachedRows({2, rect.height(), ResolveColour(select), ResolveColour(back), 0},
                                       [](const RowsKey& k) { return GlassSelectionRows(k.height, k.a, k.b); }));
}

void DrawGlassSelectionInactive(QPainter& painter, const QRect& rect, ColourValue select, ColourValue back) {
    FillRows(painter, rect,
             CachedRows({3, rect.height(), ResolveColour(select), ResolveColour(back), QtSystemColour(15)},
                        [](const RowsKey& k) { return GlassSelectionInactiveRows(k.height, k.a, k.b, k.c); }));
}

void DrawGradientSelection(QPainter& painter, const QRect& rect, ColourValue select) {
    PaintGradient(painter, rect, select);
}

bool PaintSelectedRow(QPainter& painter, const QRect& rect, int style, bool focused, ColourValue focusedSelect,
                      ColourValue hideSelect, ColourValue back) {
    if (style == 1) {  // glass
        if (focused)
            DrawGlassSelection(painter, rect, focusedSelect, back);
        else
            DrawGlassSelectionInactive(painter, rect, hideSelect, back);
        return true;
    }
    if (style == 2) {  // gradient
        DrawGradientSelection(painter, rect, focused ? focusedSelect : hideSelect);
        return true;
    }
    return false;
}

namespace {
// The lines of a glass or gradient fill; none for the flat style.
std::vector<ColourValue> StyleLines(int style, bool focused, int height, ColourValue select, ColourValue back) {
    if (style == 1)
        return focused ? GlassSelectionRows(height, select, ResolveColour(back))
                       : GlassSelectionInactiveRows(height, select, ResolveColour(back), QtSystemColour(15));
    if (style == 2)
        return GradientSelectionRows(height, select);
    return {};
}
}  // namespace

std::vector<ColourValue> SelectedRowLines(int style, bool focused, int height, ColourValue focusedSelect,
                                          ColourValue hideSelect, ColourValue back) {
    const ColourValue select = ResolveColour(focused ? focusedSelect : hideSelect);
    std::vector<ColourValue> rows = StyleLines(style, focused, height, select, back);
    if (rows.empty())
        rows.assign(static_cast<std::size_t>(std::max(height, 0)), select);
    return rows;
}

ColourValue SelectedRowFill(int style, bool focused, int height, ColourValue focusedSelect, ColourValue hideSelect,
                            ColourValue back) {
    const ColourValue select = ResolveColour(focused ? focusedSelect : hideSelect);
    const std::vector<ColourValue> rows = StyleLines(style, focused, height, select, back);
    return rows.empty() ? select : rows[rows.size() / 2];
}

ColourValue SelectedRowText(ColourValue preferred, int style, bool focused, int height, ColourValue focusedSelect,
                            ColourValue hideSelect, ColourValue back) {
    const ColourValue fill = SelectedRowFill(style, focused, height, focusedSelect, hideSelect, back);
    return ReadableTextOn(ColourEnvironment{}, fill, {ResolveColour(preferred)});
}

ColourValue FromQColor(const QColor& c) {
    return static_cast<ColourValue>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

ColourValue QtSystemColour(int index) {
    const QPalette pal = QApplication::palette();
    QColor c;
    switch (index) {
        case 2: c = pal.color(QPalette::Highlight); break;                   // active caption
        case 4: case 30: c = pal.color(QPalette::Window); break;             // menu, menu bar
        case 5: c = pal.color(QPalette::Base); break;                        // window
        case 6: case 21: c = pal.color(QPalette::Shadow); break;             // frame, dark shadow
        case 7: case 8: case 18: c = pal.color(QPalette::Text); break;       // menu, window, button text
        case 9: case 14: c = pal.color(QPalette::HighlightedText); break;    // caption text, highlight text
        case 13: case 29: c = pal.color(QPalette::Highlight); break;         // highlight
        case 15: c = pal.color(QPalette::Button); break;                     // button face
        case 16: c = pal.color(QPalette::Dark); break;                       // button shadow
        case 17:  // grey text: it reads on the window colour, not greyed out as disabled text is
            return ReadableGrey(FromQColor(pal.color(QPalette::Text)), FromQColor(pal.color(QPalette::Base)));
        case 19: c = pal.color(QPalette::Disabled, QPalette::Text); break;   // inactive caption text
        case 20: c = pal.color(QPalette::Light); break;                      // button highlight
        case 22: c = pal.color(QPalette::Midlight); break;
        case 23: c = pal.color(QPalette::ToolTipText); break;
        case 24: c = pal.color(QPalette::ToolTipBase); break;
        case 26: c = pal.color(QPalette::Link); break;
        default: c = pal.color(QPalette::Window); break;
    }
    return FromQColor(c);
}

ColourValue ResolveColour(ColourValue c) {
    if ((c & 0x80000000u) == 0) return c & 0xFFFFFF;
    return QtSystemColour(static_cast<int>(c & 0xFF));
}

ColourValue CaptionColour(ColourValue c) {
    if (c == kSysActiveCaption)
        return 0x6A240A;
    if (c == kSysGradientActiveCaption)
        return 0xF0CAA6;
    return ResolveColour(c);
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

namespace {
// The tree's style with the Vista branch glyphs: a hollow triangle pointing
// right for a closed node, a filled one pointing down and right for an open
// one, 11 by 11 pixels, and no connecting lines; everything else is the
// application's style.
class VistaGlyphStyle final : public QProxyStyle {
public:
    VistaGlyphStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_IndicatorBranch) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        if (!(option->state & State_Children))
            return;
        const QRect box(option->rect.center() - QPoint(5, 5), QSize(11, 11));
        const bool open = option->state & State_Open;
        const QColor ink = option->palette.color(QPalette::WindowText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPolygonF glyph;
        if (open)
            glyph << QPointF(box.right() - 0.5, box.top() + 2.5) << QPointF(box.right() - 0.5, box.bottom() - 0.5)
                  << QPointF(box.left() + 2.5, box.bottom() - 0.5);
        else
            glyph << QPointF(box.left() + 2.5, box.top() + 0.5) << QPointF(box.right() - 1.5, box.center().y() + 0.5)
                  << QPointF(box.left() + 2.5, box.bottom() + 0.5);
        painter->setPen(QPen(ink, 1));
        painter->setBrush(open ? QBrush(ink) : QBrush(Qt::NoBrush));
        painter->drawPolygon(glyph);
        painter->restore();
    }
};
}  // namespace

void SetVistaTreeGlyphs(QTreeView* tree) {
    if (!tree || HasVistaTreeGlyphs(tree))
        return;
    tree->setRootIsDecorated(true);
    tree->setItemsExpandable(true);
    auto* style = new VistaGlyphStyle;
    style->setParent(tree);
    tree->setStyle(style);
}

bool HasVistaTreeGlyphs(const QTreeView* tree) { return tree && dynamic_cast<VistaGlyphStyle*>(tree->style()); }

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
