#include "messages/commands/ui/RegisterMessageCommandsUi.h"

// Before any Qt header: the data layer uses "slots" as a name.
#include "core/db/Connection.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>

#include "messages/MessageCommands.h"
#include "messages/commands/Completion.h"
#include "messages/commands/QueueMessages.h"
#include "messages/commands/QueueWizard.h"
#include "messages/commands/ReQueue.h"
#include "messages/commands/ui/QueueCommandWindows.h"
#include "messages/commands/ui/RegisterMiscMessageCommands.h"
#include "messages/commands/ui/MergeSaveWindows.h"
#include "messages/commands/ui/RegisterDeleteMarkCommands.h"
#include "settings/Settings.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {

namespace {

// Runs a command with the program's windows and the current settings.
void With(MessageListController& list, const std::function<void(CommandEnv&)>& command) {
    QtQueueCommandDialogs dialogs(list, QApplication::activeWindow());
    CommandEnv env{list.Env().Gui(), list, CurrentSettings(), dialogs};
    command(env);
}

void Register(const char* name, std::function<void(CommandEnv&)> command) {
    RegisterMessageCommand(name, [command](MessageListController& list) { With(list, command); });
}

// "Priority &Level": the nine levels as a menu at the pointer.
void ChoosePriorityLevel(CommandEnv& env) {
    if (env.List.FocusedRow() < 0)
        return;
    QMenu menu;
    static const char* const kLevels[] = {"&1 - Highest", "&2", "&3", "&4", "&5 - Normal",
                                          "&6",           "&7", "&8", "&9 - Lowest"};
    for (int i = 0; i < 9; ++i) {
        QAction* a = menu.addAction(QObject::tr(kLevels[i]));
        a->setObjectName(QStringLiteral("mnuPriority%1").arg(i + 1));
        a->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)));
        a->setData(i + 1);
    }
    if (QAction* chosen = menu.exec(QCursor::pos()))
        QueueWithPriority(env, chosen->data().toInt(), false);
}

}  // namespace

void RegisterMessageCommandsUi(ShellRegistry&) {
    Register(cvp::msgcmd::QueueNormal, [](CommandEnv& e) { QueueWithPriority(e, 5, false); });
    Register(cvp::msgcmd::QueuePriority, [](CommandEnv& e) { QueueWithPriority(e, 1, false); });
    Register(cvp::msgcmd::QueueAndHold, [](CommandEnv& e) { QueueWithPriority(e, 5, true); });
    Register(cvp::msgcmd::QueueWithPriority, ChoosePriorityLevel);
    for (int level = 1; level <= 9; ++level)
        RegisterMessageCommand(msgcmd::QueueAtLevel(level), [level](MessageListController& list) {
            With(list, [level](CommandEnv& e) { QueueWithPriority(e, level, false); });
        });
    Register(cvp::msgcmd::QueueWizard, QueueWizardCommand);
    Register(cvp::msgcmd::QuickQueue, QuickQueueCommand);
    Register(cvp::msgcmd::AutoQueue, AutoQueueCommand);
    Register(cvp::msgcmd::DownloadAgain, DownloadAgainCommand);
    Register(cvp::msgcmd::Dequeue, DequeueSelected);
    Register(cvp::msgcmd::ViewInQueue, ViewInQueue);
    Register(cvp::msgcmd::ForceComplete, ForceSelectedComplete);
    Register(cvp::msgcmd::DoubleClick, DoubleClickRow);
    RegisterMiscMessageCommands();
    RegisterSaveMergeCommands();
    RegisterDeleteMarkCommands();
}

}  // namespace cvp
