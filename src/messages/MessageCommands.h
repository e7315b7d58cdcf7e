#pragma once
#include <functional>
#include <memory>
#include <string>

namespace cvp {

class MessageListController;

// Commands of the message window that other subsystems carry out (queueing,
// keeping, launching, saving, deleting, kill filters, thread tracking,
// regrouping, exports, moving). The window owns their keys, buttons and
// enabling; a subsystem plugs its handler in under the command's name, and
// a command without a handler stays disabled.
using MessageCommandHandler = std::function<void(MessageListController& list)>;

void RegisterMessageCommand(const std::string& name, MessageCommandHandler handler);
void UnregisterMessageCommand(const std::string& name);
bool HasMessageCommand(const std::string& name);
// Runs the handler; false when there is none.
bool RunMessageCommand(const std::string& name, MessageListController& list);

// An action of the message window that runs one of these commands carries
// its name in this property (the start-up check of the tests finds them by
// it).
inline constexpr const char* kMessageCommandProperty = "messageCommand";

// Moving the selected messages to one folder of the "Move to" submenu (its
// tag); false when no handler is plugged in.
using MoveToFolderHandler = std::function<void(MessageListController& list, int folderTag)>;
void SetMoveToFolderHandler(MoveToFolderHandler handler);
bool RunMoveToFolder(MessageListController& list, int folderTag);

// The names: one spelling each, here. They are the program's own and also
// name the command in logs, so they never change.
namespace msgcmd {
inline constexpr const char* DoubleClick = "tvMessagesDblClick";       // request the focused message
inline constexpr const char* Launch = "mnuLaunch1Click";
inline constexpr const char* MarkKeep = "MarkKeep";
inline constexpr const char* UnmarkKeep = "UnmarkKeep";
inline constexpr const char* QueuePriority = "Queueaspriority1Click";
inline constexpr const char* QueueNormal = "Addtoqueue1Click";
inline constexpr const char* QueueAndHold = "QueueandHold1Click";
inline constexpr const char* QueueWizard = "QueueWizard1Click";
inline constexpr const char* QueueWithPriority = "mnuQueueClick";
inline constexpr const char* SaveAttachments = "SaveAttachments1Click";
inline constexpr const char* SaveMessages = "SaveMessages1Click";
inline constexpr const char* CreateKillFilter = "CreateKillFilter1Click";
inline constexpr const char* ThreadInteresting = "ThreadInteresting1Click";
inline constexpr const char* ThreadUninteresting = "mnuThreadUnInterestingClick";
inline constexpr const char* DeleteFromPane = "DeleteFromPane";
inline constexpr const char* DeleteSelected = "SelectedMessages1Click";
inline constexpr const char* DeleteAll = "mnuDeleteAllMsgsClick";
inline constexpr const char* DeletePermanently = "mnuDeletePermanentlyClick";
inline constexpr const char* DeleteBody = "mnuDeleteBodyClick";
inline constexpr const char* MarkRead = "mnuMarkReadClick";
inline constexpr const char* MarkAllRead = "mnuMarkAllReadClick";
inline constexpr const char* Regroup = "mnuRegroupArticlesClick";
inline constexpr const char* ExportNZB = "mnuExportNZBClick";
inline constexpr const char* ExportMBox = "mnuExportMBoxClick";
inline constexpr const char* DownloadAgain = "DownloadAgain1Click";
inline constexpr const char* Dequeue = "mDequeue1Click";
inline constexpr const char* MoveTo = "mnuMovetoClick";
inline constexpr const char* KeepMessage = "mnuKeepMessageClick";
inline constexpr const char* ClearKeep = "TBXItem14Click";
inline constexpr const char* AutoQueue = "mnuAutoQueueClick";
inline constexpr const char* QuickQueue = "QuickQueue";
inline constexpr const char* ViewInQueue = "ViewInQueue";
inline constexpr const char* ForceComplete = "ForceComplete";
inline constexpr const char* DeleteUnavailable = "mnuDeleteUnavailableClick";
inline constexpr const char* DeleteSavedAttachments = "SavedAttachments1Click";
inline constexpr const char* DeleteDuplicates = "DuplicateMultiPosts";
inline constexpr const char* MarkUnread = "MarkUnread";
inline constexpr const char* MarkNew = "MarkNew";
inline constexpr const char* MarkOld = "MarkOld";
inline constexpr const char* MarkAllUnread = "AllUnread";
inline constexpr const char* MoveToDefault = "MoveToDefault";
inline constexpr const char* MergePartial = "MergePartial";
inline constexpr const char* JoinSingleParts = "JoinSingleParts";
inline constexpr const char* ExploreFolder = "ExploreFolder";
inline constexpr const char* TotalSize = "TotalSize";
inline constexpr const char* Properties = "Properties";
inline constexpr const char* CreateFilter = "CreateFilter";
inline constexpr const char* CreateAutomationRule = "CreateAutomationRule";
// The plain "Set Score Value", which the scoring commands' own submenu
// takes the place of.
inline constexpr const char* SetScore = "SetScore";
// "Priority Level" 1 to 9 (Ctrl+1 .. Ctrl+9).
inline std::string QueueAtLevel(int level) { return "mnuPriority" + std::to_string(level) + "Click"; }
}  // namespace msgcmd

// The posting subsystem's compose window, as Reply and New use it.
class ComposeService {
public:
    virtual ~ComposeService() = default;
    // `ComposeWindowOpen`.
    virtual bool WindowOpen() = 0;
    virtual void BringToFront() = 0;
    // Opens a compose window in mode "REPLY" (replying to the Message-ID)
    // or "NEW" (to the workgroup's newsgroups) and sets ComposeWindowOpen.
    // `selectedText`: the viewer's selection (UTF-8, "" none), which a reply
    // quotes instead of the whole body.
    virtual void Open(const std::string& sendMode, const std::string& replyMessageRef, int workgroupID,
                      const std::string& selectedText) = 0;
};
void SetComposeService(std::shared_ptr<ComposeService> service);
std::shared_ptr<ComposeService> GetComposeService();

}  // namespace cvp
