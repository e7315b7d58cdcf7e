#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/DirectDelete.h"
#include "messages/GetArticle.h"
#include "messages/MessageListController.h"
#include "settings/Settings.h"

namespace cvp {

class Connection;
class Regex;

// The questions the queue commands ask through windows of their own; the
// defaults answer Cancel (tests and headless runs script them).
class QueueCommandDialogs {
public:
    virtual ~QueueCommandDialogs() = default;

    // "Incomplete Articles" with the subjects one a line: 1 "Force Complete
    // and Queue", 2 "Queue Available Parts", 0 closed otherwise.
    virtual int ShowIncomplete(const std::string& subjects) { return 0; }

    // "Auto Subfolder Regex " preset with a sample subject and a format.
    struct Patterns {
        std::string Search;
        std::string Format;
    };
    virtual std::optional<Patterns> SubfolderAutoGen(const std::string& sampleSubject, const std::string& format) {
        return std::nullopt;
    }

    // The Queue Wizard (also for Download Again) preset with the group name
    // and the cleaned subject.
    struct WizardChoice {
        int Priority = 5;
        bool OnHold = false;
        std::string SaveDir;
        bool SourceOnly = false;
        bool AutoSaveText = false;
        bool AutoGenSubfolder = false;
        std::string SearchPattern;
        std::string FormatPattern;
        std::int64_t ProfileID = 0;
    };
    virtual std::optional<WizardChoice> QueueWizard(const std::string& groupName, const std::string& subject,
                                                    int workgroupID) {
        return std::nullopt;
    }

    // Quick Queue: the path option (0, 1, 2; -1 none chosen), auto-save of
    // text messages and the profile.
    struct QuickChoice {
        int PathOption = 0;
        bool AutoSaveText = false;
        std::int64_t ProfileID = 0;
    };
    virtual std::optional<QuickChoice> QuickQueue() { return std::nullopt; }

    // "Auto-Queue Messages" (it queues by itself).
    virtual void AutoQueue() {}

    // Focuses the queue window's row of the message; false when it has none.
    virtual bool FocusInQueue(const std::string& messageRef) { return false; }
};

// What a command works with: the GUI connection, the list core, a settings
// snapshot, the dialogs.
struct CommandEnv {
    Connection& Gui;
    MessageListController& List;
    std::shared_ptr<const Settings> Options;
    QueueCommandDialogs& Dialogs;

    MessageList& Rows() { return List.Rows(); }
    MessagesHost& Host() { return *List.Env().Host; }
    // The open Saved Items folder's own save folder, else empty.
    std::string FolderSaveFolder() const { return List.FolderViewActive ? List.SaveFolder : std::string(); }
    PrecacheWriter Writer() { return PrecacheWriter(Gui, Host(), FolderSaveFolder(), Options->NoBold); }
    // Repaints the list.
    void Repaint();
};

// The Decision of every command that writes: one transaction, the queue
// thread kept off queuedata while it is open (QueueInsertInProgress), a
// commit also after Cancel. On a database error the transaction is rolled
// back, the error reported once (with what stays of the command where the
// tables cannot undo it) and the list reloaded, so that the rows match the
// database again; false then. Files to delete (body folders) are
// removed only after the commit.
class CommandBatch {
public:
    explicit CommandBatch(CommandEnv& env, bool holdQueueInsert = true);
    ~CommandBatch();
    CommandBatch(const CommandBatch&) = delete;
    CommandBatch& operator=(const CommandBatch&) = delete;
    // Runs `work` in the batch; see above.
    bool Run(const std::string& source, const std::function<void()>& work);
    // A body folder (or file) to remove after the commit.
    void DeleteAfterCommit(std::filesystem::path path) { deletes_.push_back(std::move(path)); }
    // What the work has done so far ("8 of the 200 messages were queued
    // before the error"): a failure tells it where the database's tables
    // keep every change as it is made (MariaDB's MyISAM), so that the
    // rollback leaves that part in place.
    void TellDone(std::function<std::string()> done) { done_ = std::move(done); }

private:
    CommandEnv& env_;
    bool hold_;
    bool wasHeld_ = false;
    std::vector<std::filesystem::path> deletes_;
    std::function<std::string()> done_;
};

// DeleteStoredBody: engine/DirectDelete.h.

// The WorkgroupID of the message's header; nullopt without a header.
std::optional<std::int64_t> MessageWorkgroup(Connection& gui, const std::string& messageRef);

// The Message-ID of the first list row of `ref` (messages only), or -1.
std::int64_t FindMessageRow(const MessageList& rows, std::string_view ref);

// When no row is selected, the focused row becomes the selection.
void SelectFocusedWhenNone(MessageListController& list);

// The compiled sub-folder rule (nullopt when the pattern does not compile).
std::optional<Regex> CompileSubfolderPattern(const std::string& pattern, bool caseless);
// The save folder of a subject under the rule: `saveDir` joined with the
// safe relative folder made from the subject; nullopt without a match.
std::optional<std::string> SubfolderSaveDir(const Regex& search, const std::string& format,
                                            const std::string& saveDir, std::string_view subject);

// Yes/No question titled "Corvane Pro"; true for Yes.
bool AskYesNo(const std::string& id, const std::string& instruction, const std::string& content);
void Inform(const std::string& id, const std::string& instruction, const std::string& content);

}  // namespace cvp
