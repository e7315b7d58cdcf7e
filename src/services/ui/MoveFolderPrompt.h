#pragma once
#include <functional>
#include <optional>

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

}  // namespace cvp
