#include "maintenance/ui/SweepDialog.h"

namespace cvp {

// Placeholder until the sweep dialog is built: nothing swept.
bool RunSweepDatabase(QWidget*) { return false; }

}  // namespace cvp
