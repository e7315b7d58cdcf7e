/*
 * Runs message-list commands and registers them by name. Each run builds its dialogs and
 * CommandEnv on the stack, so they last until the command returns and nothing carries over to the
 * next run.
 */
#include "messages/commands/ui/ListCommandRegistration.h"

#include <QApplication>

#include "core/db/Connection.h"
#include "messages/MessageCommands.h"
#include "messages/commands/ui/MergeSaveWindows.h"
#include "messages/commands/ui/QueueCommandWindows.h"
#include "settings/Settings.h"

namespace cvp {

void RunListCommand(MessageListController& list, const std::function<void(CommandEnv&)>& command) {
    QtQueueCommandDialogs dialogs(list, QApplication::activeWindow());
    CommandEnv env{list.Env().Gui(), list, CurrentSettings(), dialogs};
    command(env);
}

void RunListCommand(MessageListController& list,
                    const std::function<void(CommandEnv&, MergeSaveDialogs&)>& command) {
    // Read once so both sets of windows share a parent; it is null when no window of the program
    // is active.
    QWidget* parent = QApplication::activeWindow();
    QtQueueCommandDialogs queueDialogs(list, parent);
    QtMergeSaveDialogs windows(list, parent);
    CommandEnv env{list.Env().Gui(), list, CurrentSettings(), queueDialogs};
    command(env, windows);
}

void RegisterListCommand(const std::string& name, std::function<void(CommandEnv&)> command) {
    // The stored function's type picks the RunListCommand overload, here the one without save
    // windows.
    RegisterMessageCommand(name, [command](MessageListController& list) { RunListCommand(list, command); });
}

void RegisterSaveListCommand(const std::string& name, std::function<void(CommandEnv&, MergeSaveDialogs&)> command) {
    RegisterMessageCommand(name, [command](MessageListController& list) { RunListCommand(list, command); });
}

}  // namespace cvp
