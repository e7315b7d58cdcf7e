#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "messages/ListFilters.h"
#include "messages/MessageList.h"

namespace cvp {

class Connection;
class Query;

// What a load shows: a value, so that it can travel to the loader thread.
struct ListScope {
    enum class Kind {
        Workgroup,     // a whole workgroup
        Subscription,  // one subscription of a workgroup
        Aggregate,     // one group name subscribed on several servers
        Folder,        // a Saved Items folder (WorkgroupID is the folder's)
        Imported,      // Imported Messages (workgroup 0)
        Condition,     // rows of every group matching a condition (global views)
    };
    Kind kind = Kind::Workgroup;
    int WorkgroupID = 0;
    int NewsgroupID = -1;
    std::vector<std::int64_t> AggregateIDs;
    // Kind::Condition: a condition on wgheaders built by the program (never
    // typed by the user), its values bound by `Bind` under names that begin
    // with "C".
    std::string Condition;
    std::function<void(Query&)> Bind;
    // Kind::Condition: run on each connection before it counts or reads the
    // rows (a global view fills its temporary table there); may be empty.
    std::function<void(Connection&)> Prepare;
    // A global view: deleted and filed rows count as well, the load boxes
    // do not apply, and every row shows the Expiry 0.
    bool GlobalView = false;

    static ListScope Workgroup(int wg);
    static ListScope Subscription(int wg, int ng);
    static ListScope Aggregate(int wg, std::vector<std::int64_t> ids);
    static ListScope Folder(int folderID);
    static ListScope Imported();
};

// The aggregate ids of a navigator node ("12,13,14"): integers only, or
// nullopt when the text holds anything else.
std::optional<std::vector<std::int64_t>> ParseAggregateIDs(std::string_view text);

// The three load boxes of the list toolbar.
struct HeaderBoxes {
    bool NewOnly = false;
    bool UnreadOnly = false;
    bool KeptOnly = false;
};

// How much of a large group to load.
enum class LimitMode { All, First, Last, DateRange };

// The settings a load reads, taken from the snapshot when it starts.
struct GroupLoadSettings {
    bool NoBold = false;
    bool AutoScoreReplies = false;
    bool KillMarksDeleted = false;  // KillFilterAction "MarkDeleted"
    bool ForumStyleSort = false;
    bool SortFullSubject = false;
};

// Progress of a load as the loader reports it (on its own thread).
using LoadProgress = std::function<void(const std::string& header, const std::string& message, int percent)>;

struct LoadRequest {
    ListScope Scope;
    std::string SortKey = "THREAD";
    bool Reverse = false;  // MessageSortReverse
    HeaderBoxes Boxes;
    LimitMode Limit = LimitMode::All;
    std::int64_t RowLimit = 0;
    TDateTime RangeStart = 0, RangeEnd = 0;
    std::int64_t HeaderCount = 0;  // from the count, for the progress texts
    bool GroupToggle = false;      // article grouping ("Group") on
    int ThreadExpand = 0;          // 1: every row expanded
    bool FilteredVisibility = false;
    std::string SelectMessageRef;
    GroupLoadSettings Settings;
    std::shared_ptr<const KillFilterSet> KillFilters;
    std::shared_ptr<const TrackingTable> Tracking;
    // Set by the GUI thread to stop the reading; the rows read so far stay.
    const std::atomic<bool>* Cancel = nullptr;
    LoadProgress Progress;
    // Progress steps at most this often.
    int ProgressIntervalMs = 50;
    // A threaded load of at least this many headers from the embedded
    // database is read by several threads.
    std::int64_t ParallelReadFrom = 200000;
};

// A row removed by a kill filter or an ignored thread, to be purged.
struct PurgeEntry {
    bool Retrieved = false;
    std::string MessageRef;
};

struct LoadResult {
    MessageList Rows;
    bool Threaded = false;
    bool Cancelled = false;
    // The SELECT returned no row at all.
    bool NoRows = false;
    // A database or threading failure: no rows, the text for the user.
    std::string Error;
    std::int64_t SelectIndex = -1;
    std::size_t RowsRead = 0;
    std::vector<PurgeEntry> PurgeList;
    std::vector<std::pair<long long, std::string>> KillMarkList;  // FilterID, Message-ID
    std::vector<std::string> IgnoredList;
    // Unread headers that a kill filter shows as read ("MarkRead"): stored
    // read, so that the workgroups and the database count what the list shows.
    std::vector<std::string> KillReadList;
    std::vector<std::pair<std::string, long long>> AutoScores;  // Message-ID, score
    // The tag and bold state of every row were set, threads flagged.
};

// The header count of a load (step 10 of the loader).
std::int64_t CountHeaders(Connection& conn, const ListScope& scope, const HeaderBoxes& boxes);
// The statement texts, for tests and the error log.
std::string CountStatement(const ListScope& scope, const HeaderBoxes& boxes);
std::string SelectStatement(const LoadRequest& req);

// Reads, screens and builds the rows of a load on `conn` (the loader
// thread's connection). Never throws: failures come back in Error.
LoadResult RunGroupLoad(Connection& conn, const LoadRequest& req);

// Whether a finished load left anything for WriteLoadResults.
bool HasLoadResults(const LoadResult& result);

// Writes the kill and ignore results and the computed scores of a finished
// load in one transaction on the GUI connection: the purges first, then
// HowDeleted 'K' with the filter's DeleteID, then 'I', then the read marks
// of the kill filters, then the scores.
// `step` shows progress (header, message, percent). Throws DatabaseError.
void WriteLoadResults(Connection& gui, const LoadResult& result,
                      const std::function<void(const std::string&, const std::string&, int)>& step = {});

}  // namespace cvp
