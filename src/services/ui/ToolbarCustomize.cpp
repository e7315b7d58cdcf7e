/*
 * Runs the toolbar editor as a GUI command; whether a data folder is known decides if the layout
 * goes to the ini file or lasts for this run.
 */
#include "services/ui/ToolbarCustomize.h"

#include <QToolBar>

#include "core/base/GuiCommand.h"
#include "core/ui/ToolbarEditor.h"
#include "services/ShellServices.h"
#include "settings/CvpIni.h"
#include "settings/Settings.h"

namespace cvp {

std::filesystem::path ToolbarIniPath() {
    const std::filesystem::path folder = DataFolder();
    // An empty folder gives an empty path, the mark CustomizeToolbarClick tests for.
    return folder.empty() ? std::filesystem::path() : CvpIniPath(folder);
}

void CustomizeToolbarClick(QToolBar* toolbar, QWidget* parent) {
    // The lambda below captures these locals by reference, so it has to run before this function
    // returns.
    const std::filesystem::path ini = ToolbarIniPath();
    const auto settings = CurrentSettings();
    const int style = settings ? settings->ListHighlightStyle : 0;
    RunGuiCommand(
        "CustomizeToolbarClick",
        [&] {
            if (ini.empty()) {
                // No data folder: the toolbar changes for this run only.
                if (const auto width = EditToolbar(toolbar, false, parent, style))
                    toolbar->setProperty("Tag", *width);
                return;
            }
            CustomizeToolbar(toolbar, ini, parent, style);
        },
        {}, PromptReport("The toolbar layout could not be saved"));
}

}  // namespace cvp
