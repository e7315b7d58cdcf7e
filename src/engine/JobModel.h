#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/DateTime.h"

// The job model of the download queue: the processing states of a job, the
// texts of its queue-view row, the update verbs that other threads send to
// that view, one download request as the queue thread reads it, and the
// rows of the queue view as plain data.

namespace cvp {

// queue.InProcess.
enum TJobProcessState : int {
    jpWaiting = 0,      // eligible for the scheduler when neither held nor in error
    jpAssigned = 1,     // with a worker
    jpStaged = 2,       // made by the queue thread, released at the end of its batch
    jpSavePending = 3,  // every part is in; the attachment thread saves and deletes it
};

// queue.JobType values.
inline constexpr const char* kJobGetGroups = "GETGROUPS";
inline constexpr const char* kJobGetHeaders = "GETHEADERS";
inline constexpr const char* kJobGetBody = "GETBODY";
inline constexpr const char* kJobGetBodyA = "GETBODYA";
inline constexpr const char* kJobSendMessage = "SENDMESSAGE";
inline constexpr const char* kJobSaveAttach = "SAVEATTACH";

// "no progress" in a status text.
inline constexpr int kNoProgress = 999;
// The status cell of a queue-view row: "H" + hold flag + ":P" + progress +
// ":T" + status text ("H0:P999:TActive"). GetQueueTagValue reads it back.
std::string QueueStatusText(bool onHold, int progress, std::string_view text);

// One download request (a queuedata row) as the queue thread takes it.
struct QueueRequestText {
    std::int64_t PPSetID = 0;
    int Priority = 5;  // 1 (first) to 9 (last)
    bool OnHold = false;
    std::string MessageID{};
    std::string Subject{};
    std::string SaveDir{};
    bool SourceOnly = false;
    bool AutoSave = false;
};

// The Description of an article part: "Get part 03 of 12: <subject>", the
// part number zero-padded to the width of the total; a text over 254
// characters becomes its first 250, trimmed, and "...".
std::string PartDescription(std::int64_t part, std::int64_t totalParts, std::string_view subject);
// The subject of an article part's Description (what follows "Get part n of
// m: "); any other text as it is.
std::string_view PartDescriptionSubject(std::string_view description);
// The ordering key of an article part: the post date plus the expiry days,
// plus one second per part number, so that a message's parts sort in order.
TDateTime PartExpires(TDateTime msgDate, double expiryDays, std::int64_t part);

// The Expires cell of a queue-view row: the day number in fixed notation,
// 12 significant digits, 4 decimals, the user's decimal separator.
std::string QueueExpiresText(TDateTime expires);

// --- the queue view -----------------------------------------------------

// A verb that a thread sends to the queue view about one job or message.
struct QueueUpdateVerb {
    std::int64_t QueueID = 0;
    std::string HeaderKey{};  // a message row's HeaderID; empty: the job row QueueID
    int Progress = 0;         // not read
    std::string Command{};
    std::string Text{};
    std::string Spare{};     // not read
    std::string SizeText{};  // replaces the size cell when not empty
};

inline constexpr const char* kVerbReload = "RELOAD";
inline constexpr const char* kVerbError = "ERROR";
inline constexpr const char* kVerbErrorText = "ERRORTEXT";
inline constexpr const char* kVerbHold = "HOLD";
inline constexpr const char* kVerbHoldText = "HOLDTEXT";
inline constexpr const char* kVerbInProgress = "INPROGRESS";
inline constexpr const char* kVerbStart = "START";
inline constexpr const char* kVerbComplete = "COMPLETE";
// The Server cell of the row becomes Text (the scheduler names the server or
// the priority group that takes the job).
inline constexpr const char* kVerbServer = "SERVER";

// The cells of a queue-view row.
enum QueueColumn : int {
    qcolStatus = 0,
    qcolErrors,
    qcolAutoSave,
    qcolSize,
    qcolPriority,
    qcolExpires,
    qcolServer,
    qcolHeaderID,
};
inline constexpr int kQueueColumnCount = 8;

struct QueueRow {
    std::int64_t QueueRowTag = 0;  // the QueueID the row was built from
    std::string Text;              // the job's description
    std::array<std::string, kQueueColumnCount> Cells;
    bool Hidden = false;  // hidden by the quick filter
    bool Removed = false;  // gone (a deferred removal not yet compacted)
    // A message row stands for every job of its HeaderID; a job row ("n/a")
    // for its QueueID alone.
    bool IsMessageRow() const;
};

// Which jobs the view shows (its "All", "Active", "Errors", "Held" boxes).
struct QueueViewFilter {
    bool All = true;
    bool Active = false;
    bool Errors = false;
    bool Held = false;
    // The view shows rows at all ("&Show Queue").
    bool ShowQueue() const { return All || Active || Errors || Held; }
};

// The rows of the queue view in query order, found by QueueID or by a
// message's HeaderID. Plain data for the commands; the window wraps it in
// its model and changes it only in the GUI thread.
class QueueRowStore {
public:
    void Clear();
    // Room for `rows` rows, so that a large rebuild does not move its rows around.
    void Reserve(std::size_t rows);
    std::size_t Append(QueueRow row);
    std::size_t Size() const { return rows_.size(); }
    bool Empty() const { return rows_.empty(); }
    QueueRow& At(std::size_t index) { return rows_.at(index); }
    const QueueRow& At(std::size_t index) const { return rows_.at(index); }
    const std::vector<QueueRow>& Rows() const { return rows_; }

    std::optional<std::size_t> FindByTag(std::int64_t queueID) const;
    std::optional<std::size_t> FindByHeader(const std::string& headerID) const;
    // The row a verb addresses: by HeaderKey when given, else by QueueID.
    std::optional<std::size_t> Find(std::int64_t queueID, const std::string& headerKey) const;

    // Removes the rows at the given indexes (any order, duplicates allowed),
    // and every row marked removed.
    void Remove(std::vector<std::size_t> indexes);

    // With deferred removal a "COMPLETE" only marks its row removed: the row
    // leaves the look-ups at once but keeps its place (the other rows keep
    // their indexes) until Compact(). A view over a large store removes rows
    // in batches so.
    void SetDeferRemoval(bool on) { deferRemoval_ = on; }
    bool MarkRemoved(std::size_t index);
    std::size_t RemovedCount() const { return removed_; }
    void Compact() { Remove({}); }

    // What applying a verb asks of the others.
    struct VerbEffect {
        bool WakeQueue = false;  // the view must be rebuilt
        bool HasErrors = false;  // some job is in error
        bool Changed = false;    // a row changed or went
        std::optional<std::size_t> Row;  // the row addressed (its index before any removal)
        bool Removed = false;    // that row went
    };
    VerbEffect Apply(const QueueUpdateVerb& verb, const QueueViewFilter& filter);

private:
    void Reindex();
    std::vector<QueueRow> rows_;
    bool deferRemoval_ = false;
    std::size_t removed_ = 0;
    std::unordered_map<std::int64_t, std::size_t> byTag_;
    std::unordered_map<std::string, std::size_t> byHeader_;
};

}  // namespace cvp
