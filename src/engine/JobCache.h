#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/DateTime.h"

// The scheduler's cache of waiting jobs: a selection of the `queue` rows
// that the job assignment searches instead of the table. It holds copies;
// every change that must last is written to `queue` as well.

namespace cvp {

// One cached job, the `queue` columns of the same names. Texts are trimmed;
// numbers from NULL columns are 0; MsgDate and Expires are 0 (NULL) when
// the stored value is 0 or less.
struct TCacheRow {
    int QueueID = 0;
    std::string JobType;
    std::string Description;
    int ServerID = 0;
    int WorkgroupID = 0;
    int NewsgroupID = 0;
    std::string ArticleIndex;
    TDateTime MsgDate = 0;
    std::int64_t Bytes = 0;
    std::string JobParams;
    int Priority = 0;
    TDateTime Expires = 0;
    int NextServerID = 0;
    int RetryServerID = 0;
    std::string HeaderID;
    std::string SaveDir;
    int Retries = 0;
    int InProcess = 0;
    std::string ServerList;
    int ServerPriority = 0;
};

// A search of the job assignment: every condition set must hold.
struct TCacheSearch {
    int ServerID = 0;
    // Priority group search: the rows of group `GroupPriority` whose
    // ServerList holds the entry of ServerID, or the rows bound to ServerID
    // (ServerPriority 0). Otherwise: ServerID equal, whatever the group.
    bool InGroup = false;
    int GroupPriority = 0;
    std::optional<int> InProcess;
    std::optional<std::string> JobTypeIs;
    std::optional<std::string> JobTypeIsNot;
    std::optional<std::int64_t> MaxBytes;
    std::optional<std::string> HeaderID;
    // Jobs a connection still holds (taken back and waiting again while it
    // transfers them): skipped until it hands them back. Null: none.
    const std::unordered_set<int>* Held = nullptr;
};

// The order of waiting jobs (setting QDLOrder): priority first, then 1
// newest expiry, 2 oldest job, 3 newest job, any other value oldest expiry;
// an expiry that is NULL comes first; ties go by QueueID.
bool CacheRowBefore(const TCacheRow& a, const TCacheRow& b, int qdlOrder);
bool JobBefore(int priorityA, TDateTime expiresA, int queueA, int priorityB, TDateTime expiresB, int queueB,
               int qdlOrder);

// One row per QueueID; used by the scheduler thread alone. The rows keep
// their place; a list of them in the order of the last search's QDLOrder
// lets a search stop at its first match (the sort keys of a cached row
// never change).
class TJobCache {
public:
    void Clear();
    // False (nothing changed) when the QueueID is already cached.
    bool Insert(TCacheRow row);
    std::size_t Count() const { return rows_.size(); }
    const TCacheRow* Find(int queueID) const;
    TCacheRow* Find(int queueID);
    bool Remove(int queueID);
    // The first row of the search in the QDLOrder order; nullptr for none.
    const TCacheRow* First(const TCacheSearch& search, int qdlOrder);
    const std::vector<TCacheRow>& Rows() const { return rows_; }

private:
    void Sort(int qdlOrder);
    std::vector<TCacheRow> rows_;
    std::unordered_map<int, std::size_t> index_;
    // QueueIDs in order; removed ones are skipped (and dropped at the next sort).
    std::vector<int> order_;
    int orderQdl_ = -1;
    bool orderValid_ = false;
};

// True when `list` holds the entry "[" + serverID + "]" (so [3] never
// matches [13] or [30]).
bool ServerListHolds(const std::string& list, int serverID);

}  // namespace cvp
