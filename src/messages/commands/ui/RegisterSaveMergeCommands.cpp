// The merge, join, save, launch, size and saved-file commands of the message
// list, with the program's windows.

// Before any Qt header: the data layer uses "slots" as a name.
#include "core/db/Connection.h"

#include <QApplication>

#include "messages/MessageCommands.h"
#include "messages/commands/Duplicates.h"
#include "messages/commands/MergeJoin.h"
#include "messages/commands/SaveAttachments.h"
#include "messages/commands/SaveMessages.h"
#include "messages/commands/SavedFiles.h"
#include "messages/commands/TotalSize.h"
#include "messages/commands/ui/MergeSaveWindows.h"
#include "messages/commands/ui/QueueCommandWindows.h"
#include "messages/commands/ui/RegisterMessageCommandsUi.h"
#include "queue/ui/QueueUi.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

void Register(const char* name, std::function<void(CommandEnv&, MergeSaveDialogs&)> command) {
    RegisterMessageCommand(name, [command](MessageListController& list) {
        QWidget* parent = QApplication::activeWindow();
        QtQueueCommandDialogs queueDialogs(list, parent);
        QtMergeSaveDialogs windows(list, parent);
        CommandEnv env{list.Env().Gui(), list, CurrentSettings(), queueDialogs};
        command(env, windows);
    });
}

}  // namespace

void RegisterSaveMergeCommands() {
    Register("MergePartial", [](CommandEnv& e, MergeSaveDialogs&) { MergeMessages(e); });
    Register("JoinSingleParts", JoinParts);
    Register(msgcmd::SaveMessages, SaveMessagesCommand);
    Register(msgcmd::SaveAttachments, SaveAttachmentsCommand);
    Register(msgcmd::Launch, LaunchCommand);
    Register("ExploreFolder", ExploreCommand);
    Register("TotalSize", TotalSizeCommand);
    Register("DuplicateMultiPosts", DeleteDuplicates);
    Register(msgcmd::DeleteBody, [](CommandEnv& e, MergeSaveDialogs&) { DeleteSelectedBodies(e); });
    Register("SavedAttachments1Click", [](CommandEnv& e, MergeSaveDialogs& w) {
        DeleteSavedAttachments(e, w, ProgramDialogContext().DataFolder);
    });
}

}  // namespace cvp
