#pragma once
#include <functional>
#include <optional>
#include <string>

namespace cvp {

class ListIni;

// "To &NZB File" and "To M&box File" of the message list open the export
// dialogs of the backup subsystem at the folder each remembers in cvp.ini
// ([NZBExport] or [MBoxExport] Folder). Until those dialogs exist the
// commands are not registered, so their items stay disabled.
inline constexpr const char* kNZBExportSection = "NZBExport";
inline constexpr const char* kMBoxExportSection = "MBoxExport";

// The dialog: given the folder to start in, the folder it ended in after
// OK, nullopt after Cancel. It exports the selected rows itself.
using ExportDialogFn = std::function<std::optional<std::string>(const std::string& lastFolder)>;

// Opens the dialog at the remembered folder (empty when none) and, after
// OK, remembers the folder it ended in; Cancel writes nothing. False after
// Cancel.
bool OpenExportDialog(ListIni& ini, const std::string& section, const ExportDialogFn& dialog);

}  // namespace cvp
