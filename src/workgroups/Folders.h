#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Connection.h"

// Saved Items folders: the folder record, the checks and writes of the new
// and modify dialogs, and removing a folder. GUI connection; messages go
// through Prompts().

namespace cvp {

// A workgroup or a folder by its id and name.
struct TWorkgroupChoice {
    int WorkgroupID = 0;
    std::string Description;
};
// The workgroups (or, with `folders`, the Saved Items folders) in name order.
std::vector<TWorkgroupChoice> WorkgroupChoices(Connection& gui, bool folders = false);
// The names of the stored list layouts, in name order (the layout boxes of
// the workgroup and folder dialogs).
std::vector<std::string> LayoutNames(Connection& gui);

struct TFolderSettings {
    std::string Name;
    std::string SaveFolder;  // "Save attachments to:" ("" none)
    int PaneSetting = 0;     // 0 leave, 1 open when browsing, 2 open on double-click, 3 close
    int AutoZoom = 0;        // 1 only with PaneSetting 1 or 2
    std::string LayoutName;
    int MsgLimit = 0;        // 0: the global setting
};

// The pane rule: zoom is offered only with pane option 1 or 2.
inline bool ZoomAllowed(int paneSetting) { return paneSetting == 1 || paneSetting == 2; }

// The save folder as it is kept: trimmed and without one trailing "/".
// Nullopt for the root folder, which cannot be a save folder.
std::optional<std::string> CleanSaveFolder(std::string_view typed);

// The folder's row; nullopt when there is none.
std::optional<TFolderSettings> ReadFolder(Connection& gui, int folderID);

// True when a workgroup or another folder (not `exceptID`) has that name.
bool FolderNameInUse(Connection& gui, const std::string& name, int exceptID = 0);

// The OK step of the new (editID nullopt) and modify dialogs: checks in
// order (name, save folder, creating a missing save folder after asking,
// unique name), each refusal told through a message; then writes. On a
// refusal the dialog stays open: false, with the save folder field as
// cleaned. Returns true once the row is written; `createdID` gets a new
// folder's id. Database errors are thrown.
bool SaveFolderSettings(Connection& gui, TFolderSettings& settings, std::optional<int> editID,
                        int* createdID = nullptr);

// Removes a folder in one transaction: its messages go back to their
// newsgroups (FolderID 0); messages kept after their subscription went
// (WorkgroupID -1) become Imported Messages (WorkgroupID and NewsgroupID 0)
// and, after the commit, their body folders move from BodiesPath/-1/ to
// BodiesPath/0/ (nothing moves when bodiesPath is empty or relative).
// Returns the number of body folders that could not be moved.
int RemoveFolder(Connection& gui, int folderID, const std::filesystem::path& bodiesPath);

}  // namespace cvp
