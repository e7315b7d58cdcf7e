#pragma once
#include <optional>
#include <string>

#include "messages/commands/CommandEnv.h"

namespace cvp {

// What the Queue Wizard is preset with: the focused message (or the row
// after a focused container), its group's name and its cleaned subject.
struct WizardPreset {
    std::string MessageRef;
    std::string GroupName;
    std::string Subject;
    int WorkgroupID = 0;
};
std::optional<WizardPreset> PrepareQueueWizard(CommandEnv& env);

// The save folder of a Quick Queue path option (0 the default folders,
// 1 "%SUBJECT%", 2 "%GROUP%/%SUBJECT%"); nullopt for no option.
std::optional<std::string> QuickQueueFolder(int pathOption);

// "Queue &Wizard", "&Quick Queue", "A&uto-Queue" and "Download &Again".
void QueueWizardCommand(CommandEnv& env);
void QuickQueueCommand(CommandEnv& env);
void AutoQueueCommand(CommandEnv& env);
void DownloadAgainCommand(CommandEnv& env);

}  // namespace cvp
