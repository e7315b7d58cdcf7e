#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/BodyFiles.h"  // BodiesPathUsable
#include "core/db/Connection.h"

// How a deleted message is recorded and removed: wgheaders.IsDeleted
// (0 live, 1 in the Trash, 2 marked on SQL Server), HowDeleted and DeleteID,
// and one purgedata row (the Trash entry, keyed by the Message-ID) per
// message in the Trash. PurgeOK 0 waits and can be restored; 1 is approved
// for the delete thread.

namespace cvp {

inline constexpr const char* kPurgeArticle = "PURGEARTICLE";
inline constexpr const char* kPurgeHeader = "PURGEHEADER";

// The entry kind of a message: its body was retrieved, so its attachment
// and message-text rows go with it.
inline const char* PurgeJobType(bool retrieved) { return retrieved ? kPurgeArticle : kPurgeHeader; }

// The Trash window's short text of a deletion reason: "D", "E", "I", "A:n",
// "F:n", "K:n" (n the DeleteID), "M" for anything else.
std::string HowDeletedCode(const std::string& howDeleted, std::int64_t deleteID);

// True unless the Trash lives in tables without transactions (MariaDB
// tables made without -innodb are MyISAM).
bool TrashIsTransactional(Connection& conn);

// A step of a message's purge that failed: what the error log and the
// repair request name.
class PurgeStepError : public std::runtime_error {
public:
    PurgeStepError(std::string description, std::string table, bool bodyRows, DbErrorKind kind,
                   const std::string& message)
        : std::runtime_error(message), Description(std::move(description)), Table(std::move(table)),
          BodyRows(bodyRows), Kind(kind) {}
    std::string Description;
    std::string Table;
    bool BodyRows;  // the wgbodies delete: the delete thread ends after it
    DbErrorKind Kind;
    // A lost session, a busy table or a rolled-back transaction: nothing is
    // damaged, the same work can be tried again.
    bool Transient() const {
        return Kind == DbErrorKind::ConnectionLost || Kind == DbErrorKind::Busy ||
               Kind == DbErrorKind::TransactionRolledBack;
    }
};

struct PurgeStores {
    bool BodiesAsFiles = false;
    std::filesystem::path BodiesPath;
    // Tables with transactions: the entry is claimed first (the caller's
    // transaction makes the purge whole). Without: the entry goes last, so
    // a purge cut short is finished by the next one.
    bool Transactional = true;
    // Only approved entries (the delete thread); false: any entry (the
    // Trash window's purge of chosen messages).
    bool ApprovedOnly = true;
    // Called before the header row goes (the delete thread waits for the
    // message list there).
    std::function<void()> BeforeHeader;
};

enum class PurgeOutcome {
    Purged,       // every store of the message is gone
    NotTaken,     // no (approved) entry any more: restored or cancelled meanwhile
    LiveDropped,  // the header is live again: its stale entry was dropped, nothing else
    UnknownType,  // neither PURGEARTICLE nor PURGEHEADER: untouched
};

struct PurgeResult {
    PurgeOutcome Outcome = PurgeOutcome::NotTaken;
    std::int64_t WorkgroupID = 0;
    // The body folder to remove once the caller's transaction is committed.
    std::filesystem::path Folder;
};

// Removes one message's stores (body rows, attachments, parts, message
// text, header) and its Trash entry inside the caller's open transaction.
// A missing header counts as workgroup 0. Failures throw PurgeStepError.
PurgeResult PurgeOneMessage(Connection& conn, const std::string& jobType, const std::string& key,
                            const PurgeStores& stores);

// Body folders whose messages are being purged, written to a list file in
// the data folder before the rows' commit and taken off after the folders
// are gone. A crash in between leaves the list: Recover removes each listed
// folder whose header is gone and keeps the others.
class PurgePendingList {
public:
    explicit PurgePendingList(std::filesystem::path file) : file_(std::move(file)) {}
    struct Item {
        std::int64_t WorkgroupID;
        std::string Key;
    };
    // Adds the items and writes the list durably. False when it could not be written.
    bool Add(const std::vector<Item>& items);
    // Takes the items off (rewrites or removes the file).
    void Remove(const std::vector<Item>& items);
    // Items in the file now (bounded read).
    std::vector<Item> Read() const;
    // Removes the listed folders of messages without a header and takes
    // them off the list; a folder that stays, stays listed for the next
    // start. Returns the folders removed.
    int Recover(Connection& conn, const std::filesystem::path& bodiesPath);
    const std::filesystem::path& File() const { return file_; }
    // True the first time only: a folder that cannot be removed is reported
    // once, not at every purge.
    bool FirstFailure() { return !failureReported_.exchange(true); }

private:
    bool WriteLocked();
    std::filesystem::path file_;
    std::mutex mutex_;
    std::vector<Item> items_;
    std::atomic<bool> failureReported_{false};
};

// The list in the data folder ("PurgePending.lst"), shared by the delete
// thread and the Trash window.
PurgePendingList& SharedPurgePendingList();
// Tests point it elsewhere.
void SetPurgePendingListFile(const std::filesystem::path& file);

// Removes the folders after their rows' commit (under a usable bodies path
// only), several at once (maintenance/FolderRemoval.h). Returns those that
// stayed (a file that cannot be deleted); the first time for `list` the
// error log says which and why.
std::vector<PurgePendingList::Item> RemoveBodyFolders(PurgePendingList& list, const std::filesystem::path& bodiesPath,
                                                      const std::vector<PurgePendingList::Item>& items);
// RemoveBodyFolders, then takes those that went off the list.
void RemovePurgedFolders(PurgePendingList& list, const std::filesystem::path& bodiesPath,
                         const std::vector<PurgePendingList::Item>& items);

}  // namespace cvp
