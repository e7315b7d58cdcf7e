#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "attachments/SavedFileRule.h"
#include "messages/commands/CommandEnv.h"
#include "messages/commands/MergeSaveDialogs.h"

namespace cvp {

// Runs a command's work; a database error is reported once and the list
// reloaded to match the database; false then.
bool RunGuarded(CommandEnv& env, const std::string& source, const std::function<void()>& work);

// SaveRoots, DeleteSavedFile: attachments/SavedFileRule.h.

// The walk of the saved-file and body commands over the selection: each
// selectable row, and with a collapsed row its descendants (`handle` gets
// the row and whether it was selected itself). With several selected rows a
// progress window with Cancel.
void WalkSelection(CommandEnv& env, const std::string& header,
                   const std::function<void(std::size_t row, bool selected)>& handle);

// "Saved Attachment(s)": deletes the saved files of the selected messages
// and forgets where they were saved; lists the files that were not there
// and those it refused.
void DeleteSavedAttachments(CommandEnv& env, MergeSaveDialogs& dialogs, const std::filesystem::path& dataFolder);

// "Selected Bodies": drops the stored bodies of the retrieved messages among
// the selection; their headers and texts stay.
void DeleteSelectedBodies(CommandEnv& env);

}  // namespace cvp
