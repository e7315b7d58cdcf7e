#pragma once
#include <QString>

class QApplication;
class QWidget;

namespace cvp {

// The platform's version and style tests. This platform always has the
// newer look and never the Aero style or the taskbar of the seventh version.
bool IsWindowsVistaOrLater();
bool IsAeroStyleActive();
bool IsWindows7OrLater();

// The interface font of a window and its controls. Nothing when scalePPI is
// above 96 (a scaled display keeps the design's font, scaled); otherwise
// the form takes the font, then every control that does not follow its
// parent's font (one with a font of its own) takes its family and size with
// its style kept. A status bar on the form keeps its font, and so does
// everything inside it.
void ApplyUIFont(QWidget* form, int scalePPI, const QString& fontName, int pointSize);
// One control and everything inside it; an error in one subtree is dropped.
void ApplyUIFontToChildren(QWidget* control, const QString& fontName, int pointSize);
// One control, only when it has a font of its own.
void ApplyUIFontToControl(QWidget* control, const QString& fontName, int pointSize);

// A small dialog at least as wide as its caption in a bold title font, with
// room for the title bar's icon and buttons, so that the title bar shows
// the whole caption. Call it once the caption and the layout are set; a
// fixed-size layout keeps the width too.
void KeepCaptionWhole(QWidget* window);

// The hints' look: white at the top to RGB 229, 229, 240 at the bottom, a
// rounded frame in RGB 118, black text with "&" shown as is, faded in.
QString HintStyleSheet();
// The application's interface font and hint look, set once at start.
void InstallInterfaceLook(QApplication& app, const QString& fontName, int pointSize);
// The value of QT_SCALE_FACTOR for "-scaleto:n" (n pixels per inch instead
// of 96); empty for 0 and below.
QString ScaleFactorFor(int scaleTo);

}  // namespace cvp
