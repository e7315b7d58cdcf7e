#pragma once
#include <QColor>
#include <QRect>
#include <QString>
#include <vector>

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
// The highlight bars take a colour as the settings store it: a system
// colour's code is resolved on the palette (ResolveColour), as every fill
// below resolves it.
// The gradient highlight bar: 255 bands from colour +25 to colour -25.
bool PaintGradient(QPainter& painter, const QRect& rect, ColourValue colour);
// The glass highlight bar, from colour2 at the top to colour at the middle,
// optionally framed in colour -40.
void PaintHighlightGradient(QPainter& painter, const QRect& rect, ColourValue colour, ColourValue colour2, bool framed);
// The fills of a selected row by the lists' `HighlightStyle`: 0 flat,
// 1 glass, 2 gradient (the settings' lhsFlat, lhsGlass, lhsGradient).
// Paints one colour per row of rect from the top (rows beyond the list are
// left alone).
void FillRows(QPainter& painter, const QRect& rect, const std::vector<ColourValue>& rows);
bool FillGradientBands(QPainter& painter, const QRect& rect, int steps, ColourValue from, ColourValue to);
void FillGlass(QPainter& painter, const QRect& rect, ColourValue colour, ColourValue back);
void FillFade(QPainter& painter, const QRect& rect, ColourValue to, ColourValue from);
void DrawGlassSelection(QPainter& painter, const QRect& rect, ColourValue select, ColourValue back);
// The unfocused glass blends with the button face of the application's palette.
void DrawGlassSelectionInactive(QPainter& painter, const QRect& rect, ColourValue select, ColourValue back);
void DrawGradientSelection(QPainter& painter, const QRect& rect, ColourValue select);
// A selected row's background in the given style: glass or gradient with the
// focused or the unfocused selection colour. False for the flat style, whose
// fill is the caller's own brush.
bool PaintSelectedRow(QPainter& painter, const QRect& rect, int style, bool focused, ColourValue focusedSelect,
                      ColourValue hideSelect, ColourValue back);
// The colours PaintSelectedRow paints, one per line of a row `height`
// pixels high from the top; the flat style's lines are all the selection
// colour.
std::vector<ColourValue> SelectedRowLines(int style, bool focused, int height, ColourValue focusedSelect,
                                          ColourValue hideSelect, ColourValue back);
// The colour PaintSelectedRow paints behind the text (its middle line) in a
// row `height` pixels high; the flat style's is the selection colour.
ColourValue SelectedRowFill(int style, bool focused, int height, ColourValue focusedSelect, ColourValue hideSelect,
                            ColourValue back);
// The text colour for that fill: `preferred` where it reads, else black or
// white, whichever reads better.
ColourValue SelectedRowText(ColourValue preferred, int style, bool focused, int height, ColourValue focusedSelect,
                            ColourValue hideSelect, ColourValue back);
// The system colours in the platform's numbering (5 window, 8 window text,
// 13 highlight, 15 button face ...) from the application's palette.
ColourValue QtSystemColour(int index);
// A colour value with system colours resolved through the palette.
ColourValue ResolveColour(ColourValue c);
// As ResolveColour, but the caption colours (active caption and the one its
// gradient fades to), which the palette has no counterpart for, are the
// classic dark blue and light blue: the title bars and the connections'
// progress bars are drawn in them.
ColourValue CaptionColour(ColourValue c);
ColourValue FromQColor(const QColor& c);

// The two-axis banner gradient.
void PaintGradientBitmap(QPainter& painter, const QRect& rect, ColourValue top, ColourValue bottom, ColourValue left,
                         ColourValue right, bool mirror);
// Text in the style of a column header ("HEADER", state "HOT" or "NORMAL")
// through the widget style; other class names draw plain text.
void DrawThemedText(const QString& className, const QString& state, QPainter& painter, const QRect& rect,
                    const QString& text, int alignment);
// The Vista look of a tree's branches, whatever the application's style: a
// hollow triangle pointing right for a closed node, a filled one pointing
// down and right for an open one, no connecting lines.
void SetVistaTreeGlyphs(QTreeView* tree);
bool HasVistaTreeGlyphs(const QTreeView* tree);
// Rich-text viewer helpers: the index of the last visible line, the number
// of lines as laid out.
int RichEditLastVisibleLine(const QTextEdit* edit);
int RichEditLineCount(const QTextEdit* edit);
// Horizontal pixels per logical inch of the screen.
int ScreenPixelsPerInch();

}  // namespace cvp
