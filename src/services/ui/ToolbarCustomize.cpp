#include "services/ui/ToolbarCustomize.h"

#include <QToolBar>
#include <exception>

#include "core/base/Prompter.h"
#include "core/ui/ToolbarEditor.h"
#include "settings/CvpIni.h"
#include "settings/Settings.h"
#include "services/ShellServices.h"

namespace cvp {

std::filesystem::path ToolbarIniPath() {
    const std::filesystem::path folder = DataFolder();
    return folder.empty() ? std::filesystem::path() : CvpIniPath(folder);
}

void CustomizeToolbarClick(QToolBar* toolbar, QWidget* parent) {
    const std::filesystem::path ini = ToolbarIniPath();
    const auto settings = CurrentSettings();
    const int style = settings ? settings->ListHighlightStyle : 0;
    try {
        if (ini.empty()) {
            // No data folder: the toolbar changes for this run only.
            if (const auto width = EditToolbar(toolbar, false, parent, style)) toolbar->setProperty("Tag", *width);
            return;
        }
        CustomizeToolbar(toolbar, ini, parent, style);
    } catch (const std::exception& e) {
        TaskDialog d;
        d.title = "Corvane Pro";
        d.instruction = "The toolbar layout could not be saved";
        d.content = e.what();
        d.icon = TaskIcon::Error;
        d.commonButtons = kButtonOK;
        Prompts().Show(d);
    }
}

}  // namespace cvp
