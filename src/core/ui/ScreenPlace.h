#pragma once
#include <QList>
#include <QRect>

class QWidget;

namespace cvp {

// Where a window comes back: on the screens there are now. A window that
// lies wholly within the screens' available areas taken together (on one
// monitor, or stretched across two) keeps its place and size. One whose
// rectangle meets none of them (a monitor removed since) goes to the
// primary screen's area, at its top left, no larger than the area. One
// that hangs off them is moved the least it must to lie wholly on them,
// keeping its size where it can (across the screens, or on one of them);
// where it cannot, it is made as wide or as high as the screen that leaves
// it the most and placed within that screen.
QRect OntoScreens(const QRect& window, const QList<QRect>& available, const QRect& primary);
// The same against the screens of the display now.
QRect OntoScreens(const QRect& window);

// Gives a top-level window the place a run stored for it, kept on the
// screens: `stored` is the place of its frame (what move() takes) and the
// size of its inside (what resize() takes). The frame it has is counted in,
// so that the whole window, title bar and all, lies on the screens.
void PlaceOnScreens(QWidget& window, const QRect& stored);

}  // namespace cvp
