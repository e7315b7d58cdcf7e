#pragma once
#include <QLoggingCategory>

namespace cvp {

// The controls' creation trace ("CVP: Creating ... object..."): debug output
// that stays silent unless asked for, as a debugger's trace would be
// (QT_LOGGING_RULES="cvp.controls.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcControls)

}  // namespace cvp
