#pragma once
#include <functional>
#include <optional>

#include "messages/commands/CommandEnv.h"

namespace cvp {

// Filing messages into Saved Items folders (wgheaders.FolderID) and taking
// them back (target 0). Moving 0 keeps the headers of removed workgroups
// (WorkgroupID -1) in their folder, whichever item asked for it. One
// transaction per command; Cancel stops between rows and keeps what moved.

// How the target was chosen: it decides which folder node is refreshed.
enum class MoveSource { Dialog, DefaultFolder, FolderItem };

// `mnuMovetoClick`: `chooseFolder` shows "Move message(s)" and returns its
// FolderID after OK (nullopt otherwise).
void MoveToDialog(CommandEnv& env, const std::function<std::optional<int>()>& chooseFolder);
// `mnuMovetoDefaultFolderClick`: the open group's DefaultMoveFolderID.
void MoveToDefaultFolder(CommandEnv& env);
// `MoveToSelected`: a folder item of "M&ove to" (0: "[Original Workgroup]").
void MoveToFolder(CommandEnv& env, int folderTag);

// The moving itself and its closing steps, for a chosen target.
void MoveSelectedMessages(CommandEnv& env, int target, MoveSource source);

}  // namespace cvp
