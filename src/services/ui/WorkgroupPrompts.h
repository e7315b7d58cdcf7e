#pragma once
#include <functional>
#include <optional>
#include <string>

class QDialog;
class QWidget;

namespace cvp {

class Connection;
class IniStore;

// "Move message(s)": the Saved Items folder picker of the workgroup view, for
// the windows of other subsystems (the message list, the queue). The
// workgroup view registers it. `fromQueue`: asked for queue jobs. `exec`
// shows the dialog modally and returns its result.
using DialogExec = std::function<int(QDialog& dialog)>;
using MoveFolderPrompt = std::function<std::optional<int>(Connection& gui, IniStore& ini, bool fromQueue,
                                                          QWidget* parent, const DialogExec& exec)>;

void SetMoveFolderPrompt(MoveFolderPrompt prompt);
// The chosen folder (0: back to their newsgroup); nullopt when the user
// cancelled or no picker is registered. Without `exec` the dialog runs its
// own exec().
std::optional<int> AskMoveFolder(Connection& gui, IniStore& ini, bool fromQueue, QWidget* parent,
                                 const DialogExec& exec = {});

// The workgroup picker of the workgroup view (one workgroup, no folder), for
// the windows of other subsystems (the filter editor's scope).
struct WorkgroupChoice {
    int WorkgroupID = 0;
    std::string Description;
};
using WorkgroupPrompt =
    std::function<std::optional<WorkgroupChoice>(Connection& gui, QWidget* parent, const DialogExec& exec)>;

void SetWorkgroupPrompt(WorkgroupPrompt prompt);
// The chosen workgroup; nullopt when the user picked none ("&Clear",
// Cancel) or no picker is registered.
std::optional<WorkgroupChoice> AskWorkgroup(Connection& gui, QWidget* parent, const DialogExec& exec = {});

}  // namespace cvp
