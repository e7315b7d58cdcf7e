#pragma once
#include <string>
#include <vector>

#include "core/db/Connection.h"

// The folder list of the move dialog (`TFrmSavedItem`) and its default
// buttons, without the window. GUI connection.

namespace cvp {

inline constexpr const char* kOriginalWorkgroup = "<Original Workgroup>";

struct TMoveFolderEntry {
    std::string Text;  // the flag ("1" the default of the group on view, else "0") and the display text
    int FolderID = 0;  // 0: "<Original Workgroup>"
    bool IsDefault() const { return !Text.empty() && Text[0] == '1'; }
    std::string DisplayText() const { return Text.empty() ? Text : Text.substr(1); }
};

// What the dialog knows when it loads its list.
struct TMoveContext {
    bool FolderViewActive = false;  // the list shows a Saved Items folder
    bool FromQueue = false;         // shown by the queue window
    int DefaultMoveFolderID = 0;
    bool SelectLast = false;        // "Select last used folder"
    std::string LastUsedFolder;
};

struct TMoveFolderList {
    std::vector<TMoveFolderEntry> Entries;
    int Selected = -1;                     // -1: no entry
    bool OkEnabled = false;
    bool WorkgroupButtonsEnabled = true;   // "&Workgroup Default" and "&Use Global"
};

// `LoadFolders`: the entries and the preselection.
TMoveFolderList LoadMoveFolders(Connection& gui, const TMoveContext& context);

// "&Global Default": this folder becomes the only one with IsDefault 1.
void SetGlobalDefaultFolder(Connection& gui, int folderID);
// "&Workgroup Default" (folderID) and "&Use Global" (0): the workgroup's MoveTo.
void SetWorkgroupMoveTo(Connection& gui, int workgroupID, int folderID);

}  // namespace cvp
