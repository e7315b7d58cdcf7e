#include "messages/commands/ui/RegisterMiscMessageCommands.h"

#include <QApplication>

#include "core/db/Connection.h"
#include "messages/MessageCommands.h"
#include "messages/commands/Regroup.h"
#include "messages/commands/ui/ListCommandRegistration.h"
#include "messages/commands/ui/Properties.h"

namespace cvp {

void RegisterMiscMessageCommands() {
    RegisterListCommand(msgcmd::Regroup, RegroupCommand);
    RegisterListCommand(msgcmd::Properties, [](CommandEnv& e) { ShowMessageProperties(e, QApplication::activeWindow()); });
}

}  // namespace cvp
