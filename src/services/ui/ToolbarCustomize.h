#pragma once
#include <filesystem>

#include "core/ui/ToolbarEditor.h"

class QToolBar;
class QWidget;

namespace cvp {

// cvp.ini in the data folder; empty while no data folder is known.
std::filesystem::path ToolbarIniPath();
// A window's "Customize" command: the toolbar editor, then the layout
// stored in cvp.ini (a failed write is shown as an error).
void CustomizeToolbarClick(QToolBar* toolbar, QWidget* parent);

}  // namespace cvp
