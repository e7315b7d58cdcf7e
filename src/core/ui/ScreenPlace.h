#pragma once
#include <QList>
#include <QRect>

class QWidget;

namespace cvp {

// Where a window comes back: on a screen there is now, and no larger than
// that screen. A window whose rectangle meets none of the screens'
// available areas (a monitor removed since) goes to the primary screen's
// area, at its top left; otherwise it stays on the screen it overlaps most,
// where it is, unless it is wider or higher than that screen's area: then
// it is made as wide or as high as the area and placed within it that way.
// A window partly off its screen but no larger than it keeps its place.
QRect OntoScreens(const QRect& window, const QList<QRect>& available, const QRect& primary);
// The same against the screens of the display now.
QRect OntoScreens(const QRect& window);

// Gives a top-level window the place a run stored for it, kept on the
// screens: `stored` is the place of its frame (what move() takes) and the
// size of its inside (what resize() takes). The frame it has is counted in,
// so that the whole window, title bar and all, fits a screen.
void PlaceOnScreens(QWidget& window, const QRect& stored);

}  // namespace cvp
