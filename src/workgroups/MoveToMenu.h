#pragma once
#include <string>
#include <vector>

#include "core/db/Connection.h"

// The folder entries of the message list's "M&ove to" submenu and the
// default move-to folder of the group on view (`GetDefaultSubFolder`). The
// message list builds its submenu from the value: its three fixed entries,
// then one entry per item (clicking one moves the selected messages to the
// folder of the item's tag; 0 takes them out of any folder).

namespace cvp {

inline constexpr const char* kNoDefaultFolderCaption = "Move to [No Default Selected] Folder";
inline constexpr const char* kInitialDefaultFolderCaption = "M&ove to [No Default Selected] Folder";

struct TMoveToItem {
    std::string Caption;
    int Tag = 0;
};

struct TMoveToMenu {
    std::vector<TMoveToItem> Items;  // the folders by name
    std::string DefaultCaption;      // the caption of `mnuMovetoDefaultFolder`
    int DefaultFolderID = 0;         // 0: none
};

// workgroupID: the workgroup (or folder) the list shows, 0 for Imported
// Messages. The folder the list shows appears as "[Original Workgroup]"
// with tag 0. Database errors are thrown.
TMoveToMenu GetDefaultSubFolder(Connection& gui, int workgroupID);

}  // namespace cvp
