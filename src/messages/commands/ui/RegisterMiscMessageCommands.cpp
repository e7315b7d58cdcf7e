#include "messages/commands/ui/RegisterMiscMessageCommands.h"

// Before any Qt header: the data layer uses "slots" as a name.
#include "core/db/Connection.h"

#include <QApplication>

#include "messages/MessageCommands.h"
#include "messages/commands/Regroup.h"
#include "messages/commands/ui/Properties.h"
#include "messages/commands/ui/QueueCommandWindows.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

void Register(const char* name, std::function<void(CommandEnv&)> command) {
    RegisterMessageCommand(name, [command](MessageListController& list) {
        QtQueueCommandDialogs dialogs(list, QApplication::activeWindow());
        CommandEnv env{list.Env().Gui(), list, CurrentSettings(), dialogs};
        command(env);
    });
}

}  // namespace

void RegisterMiscMessageCommands() {
    Register(msgcmd::Regroup, RegroupCommand);
    Register(msgcmd::Properties, [](CommandEnv& e) { ShowMessageProperties(e, QApplication::activeWindow()); });
}

}  // namespace cvp
