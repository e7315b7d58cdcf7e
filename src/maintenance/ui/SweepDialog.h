#pragma once

class QWidget;

namespace cvp {

// Shows the "Sweep Database" dialog modally over owner. True after a sweep
// ran to its end; false after Skip, Cancel, the close button or a failure.
// The storage and engine maintenance windows go on with their own steps
// either way.
bool RunSweepDatabase(QWidget* owner);

}  // namespace cvp
