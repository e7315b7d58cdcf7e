/*
 * Runs the caller's dialog between one ini read and one ini write, so the folder carries over to
 * the next export.
 */
#include "messages/commands/ExportOpeners.h"

#include "messages/ViewState.h"

namespace cvp {

bool OpenExportDialog(ListIni& ini, const std::string& section, const ExportDialogFn& dialog) {
    const std::string last = ini.Read(section, "Folder", "");
    const std::optional<std::string> ended = dialog(last);
    if (!ended)
        return false;
    ini.Write(section, "Folder", *ended);
    return true;
}

}  // namespace cvp
