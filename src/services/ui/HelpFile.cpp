/*
 * Opens the local help file or the documentation site with the desktop's opener. When that fails,
 * a message gives the path or address, so the user can still reach the help by hand.
 */
#include "services/ui/HelpFile.h"

#include <filesystem>
#include <string>

#include "core/base/FileUtils.h"
#include "core/base/Prompter.h"
#include "services/Folders.h"

namespace cvp {

void OpenHelp() {
    const fs::path readme = ReadmePath();
    // An empty path means no README.md was found; the message names the places it may be put.
    if (readme.empty()) {
        ShowMessage("Help is not available",
                    "The file README.md is neither beside the program (" + ProgramFolder().string() +
                        ") or a folder above it, nor in /usr/share/doc/corvane-pro.",
                    TaskIcon::Information);
        return;
    }
    // Without a desktop, nothing may be set to open a .md file: say where it is.
    if (!DesktopOpenerTakes(readme.string()))
        ShowMessage("No program opens the help",
                    "The help is the file " + readme.string() + ". Open it with a text editor or a web browser.",
                    TaskIcon::Information);
}

void OpenHelpSite(const std::string& site) {
    // The opener's result decides: the message appears only when it returns false.
    if (!DesktopOpenerTakes(site))
        ShowMessage("No program opens the web site",
                    "The online documentation is at " + site + ". Open it with a web browser.", TaskIcon::Information);
}

}  // namespace cvp
