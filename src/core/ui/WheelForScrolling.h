#pragma once

class QWidget;

namespace cvp {

// The combo and spin boxes under `page` (a page that scrolls) take the
// mouse wheel only while they have the focus: a wheel turned over one that
// has not scrolls the page, as over any other control, instead of changing
// its value unseen. A click or Tab still gives a box the focus; the wheel
// no longer does. Call it once the page's controls are made.
void KeepWheelForScrolling(QWidget* page);

}  // namespace cvp
