#pragma once
#include <QColor>
#include <QRect>
#include <QString>

#include "core/base/ColourRules.h"

class QPainter;
class QTextEdit;
class QTreeView;

namespace cvp {

QColor ToQColor(ColourValue c);

// Banded linear gradient (direction 0 top to bottom, 1 left to right);
// False and nothing painted when steps is below 1.
bool GradientFillRect(QPainter& painter, const QRect& rect, int steps, ColourValue start, ColourValue end,
                      int direction);
// The gradient highlight bar: 255 bands from colour +25 to colour -25.
bool PaintGradient(QPainter& painter, const QRect& rect, ColourValue colour);
// The glass highlight bar, optionally framed in colour -40.
void PaintHighlightGradient(QPainter& painter, const QRect& rect, ColourValue colour, ColourValue colour2, bool framed);
// The two-axis banner gradient.
void PaintGradientBitmap(QPainter& painter, const QRect& rect, ColourValue top, ColourValue bottom, ColourValue left,
                         ColourValue right, bool mirror);
// Text in the style of a column header ("HEADER", state "HOT" or "NORMAL")
// through the widget style; other class names draw plain text.
void DrawThemedText(const QString& className, const QString& state, QPainter& painter, const QRect& rect,
                    const QString& text, int alignment);
// Triangle expand/collapse glyphs drawn by the style, no connecting lines.
void SetVistaTreeGlyphs(QTreeView* tree);
// Rich-text viewer helpers: the index of the last visible line, the number
// of lines as laid out.
int RichEditLastVisibleLine(const QTextEdit* edit);
int RichEditLineCount(const QTextEdit* edit);
// Horizontal pixels per logical inch of the screen.
int ScreenPixelsPerInch();

}  // namespace cvp
