#include "messages/commands/ui/RegisterMessageCommandsUi.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>

#include "core/db/Connection.h"
#include "messages/MessageCommands.h"
#include "messages/commands/Completion.h"
#include "messages/commands/QueueMessages.h"
#include "messages/commands/QueueWizard.h"
#include "messages/commands/ReQueue.h"
#include "messages/commands/ui/ListCommandRegistration.h"
#include "messages/commands/ui/MergeSaveWindows.h"
#include "messages/commands/ui/QueueCommandWindows.h"
#include "messages/commands/ui/RegisterDeleteMarkCommands.h"
#include "messages/commands/ui/RegisterMiscMessageCommands.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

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
    RegisterListCommand(cvp::msgcmd::QueueNormal, [](CommandEnv& e) { QueueWithPriority(e, 5, false); });
    RegisterListCommand(cvp::msgcmd::QueuePriority, [](CommandEnv& e) { QueueWithPriority(e, 1, false); });
    RegisterListCommand(cvp::msgcmd::QueueAndHold, [](CommandEnv& e) { QueueWithPriority(e, 5, true); });
    RegisterListCommand(cvp::msgcmd::QueueWithPriority, ChoosePriorityLevel);
    for (int level = 1; level <= 9; ++level)
        RegisterListCommand(msgcmd::QueueAtLevel(level),
                            [level](CommandEnv& e) { QueueWithPriority(e, level, false); });
    RegisterListCommand(cvp::msgcmd::QueueWizard, QueueWizardCommand);
    RegisterListCommand(cvp::msgcmd::QuickQueue, QuickQueueCommand);
    RegisterListCommand(cvp::msgcmd::AutoQueue, AutoQueueCommand);
    RegisterListCommand(cvp::msgcmd::DownloadAgain, DownloadAgainCommand);
    RegisterListCommand(cvp::msgcmd::Dequeue, DequeueSelected);
    RegisterListCommand(cvp::msgcmd::ViewInQueue, ViewInQueue);
    RegisterListCommand(cvp::msgcmd::ForceComplete, ForceSelectedComplete);
    RegisterListCommand(cvp::msgcmd::DoubleClick, DoubleClickRow);
    RegisterMiscMessageCommands();
    RegisterSaveMergeCommands();
    RegisterDeleteMarkCommands();
}

}  // namespace cvp
