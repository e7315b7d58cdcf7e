// The merge, join, save, launch, size and saved-file commands of the message
// list, with the program's windows.

#include <QApplication>

#include "core/db/Connection.h"
#include "messages/MessageCommands.h"
#include "messages/commands/Duplicates.h"
#include "messages/commands/MergeJoin.h"
#include "messages/commands/SaveAttachments.h"
#include "messages/commands/SaveMessages.h"
#include "messages/commands/SavedFiles.h"
#include "messages/commands/TotalSize.h"
#include "messages/commands/ui/ListCommandRegistration.h"
#include "messages/commands/ui/MergeSaveWindows.h"
#include "messages/commands/ui/RegisterMessageCommandsUi.h"
#include "services/ShellServices.h"

namespace cvp {

void RegisterSaveMergeCommands() {
    RegisterSaveListCommand(msgcmd::MergePartial, [](CommandEnv& e, MergeSaveDialogs&) { MergeMessages(e); });
    RegisterSaveListCommand(msgcmd::JoinSingleParts, JoinParts);
    RegisterSaveListCommand(msgcmd::SaveMessages, SaveMessagesCommand);
    RegisterSaveListCommand(msgcmd::SaveAttachments, SaveAttachmentsCommand);
    RegisterSaveListCommand(msgcmd::Launch, LaunchCommand);
    RegisterSaveListCommand(msgcmd::ExploreFolder, ExploreCommand);
    RegisterSaveListCommand(msgcmd::TotalSize, TotalSizeCommand);
    RegisterSaveListCommand(msgcmd::DeleteDuplicates, DeleteDuplicates);
    RegisterSaveListCommand(msgcmd::DeleteBody, [](CommandEnv& e, MergeSaveDialogs&) { DeleteSelectedBodies(e); });
    RegisterSaveListCommand(msgcmd::DeleteSavedAttachments,
                            [](CommandEnv& e, MergeSaveDialogs& w) { DeleteSavedAttachments(e, w, DataFolder()); });
}

}  // namespace cvp
