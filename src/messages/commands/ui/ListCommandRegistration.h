#pragma once
#include <functional>
#include <string>

#include "messages/commands/CommandEnv.h"
#include "messages/commands/MergeSaveDialogs.h"

// The one way a message-list command is registered: its handler runs with
// the program's windows (parented to the active window) and the settings
// current at the time it runs.

namespace cvp {

class MessageListController;

void RunListCommand(MessageListController& list, const std::function<void(CommandEnv&)>& command);
void RunListCommand(MessageListController& list,
                    const std::function<void(CommandEnv&, MergeSaveDialogs&)>& command);

void RegisterListCommand(const std::string& name, std::function<void(CommandEnv&)> command);
// For the merge and save commands, which also ask through the save windows.
void RegisterSaveListCommand(const std::string& name, std::function<void(CommandEnv&, MergeSaveDialogs&)> command);

}  // namespace cvp
