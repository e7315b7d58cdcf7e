#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "attachments/Launch.h"
#include "messages/commands/CommandEnv.h"
#include "messages/commands/MergeSaveDialogs.h"

namespace cvp {

// "Save Attachments": one attachment-save job per selected message, into the
// chosen folder (or a regex subfolder of it); wakes the queue and the
// attachment thread. Messages already waiting for a save are told once.
void SaveAttachmentsCommand(CommandEnv& env, MergeSaveDialogs& dialogs);

// `ReprocessSaveAutoGen`: asks for another pattern for the rows whose
// subjects did not match, and queues their saves, as long as the user wants
// and rows stay unmatched.
void ReprocessSaveAutoGen(CommandEnv& env, std::vector<std::size_t> rows, const std::string& saveDir,
                          const std::string& formatText, int priority, std::int64_t ppSetID);

// "Launch Attachment": the saved files of the focused message (a list to
// choose from when it has several), or of every selected message.
void LaunchCommand(CommandEnv& env, MergeSaveDialogs& dialogs);

// The folder of a saved file: its directory (the path itself when it ends
// with "/"), without a trailing "/", trimmed.
std::string SavedFolderOf(const std::string& savePath);
// "Explore Attachment Folder": the folder of the focused message's last save.
void ExploreCommand(CommandEnv& env, MergeSaveDialogs& dialogs);

}  // namespace cvp
