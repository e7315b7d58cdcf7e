#pragma once
// Newsgroup list storage: the groups of a LIST or NEWGROUPS result stored
// in `newsgroups` for the job's server.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/WidePageCache.h"

namespace cvp {

class TThreadManager;
class TWorkerThread;
class Connection;
class Query;

// One result line ("name count") as stored: Name empty when the line is
// skipped (no name, or one longer than 100 bytes); Count 0 when it is not
// a number from 0 to 2147483647.
struct TGroupResultLine {
    std::string_view Name;
    std::int32_t Count = 0;
};
TGroupResultLine ReadGroupResultLine(std::string_view line);

// What one store did (for the progress texts and the tests).
struct TGroupStoreCounts {
    std::size_t Updated = 0, Inserted = 0, Skipped = 0, Removed = 0;
    bool Failed = false;
};

// Stores the result lines of a group-list job of serverId on conn: known
// names are marked available with their new count, new names added once
// each (IsNew 1, Available 1); after a full list (fullList) every group the
// server did not list is marked unavailable and deleted unless a
// subscription holds it. `progress` receives the percentage and its text.
// Throws DatabaseError; the caller reports it.
class TNewsgroupStore {
public:
    TNewsgroupStore(Connection& conn, int serverId);
    TNewsgroupStore(const TNewsgroupStore&) = delete;
    TNewsgroupStore& operator=(const TNewsgroupStore&) = delete;
    std::function<void(int percent, const std::string& text)> Progress;
    // Steps, so that the scheduler can report each failure with its own text.
    // The known rows a full list leaves out are marked unavailable by
    // RemoveUnavailable, before the deletion; MarkAllUnavailable writes
    // nothing (the step stays for the scheduler's order).
    void LoadExisting();
    void MarkAllUnavailable();
    void StoreLines(const std::vector<std::string>& lines);
    void RemoveUnavailable();
    void StampLastGroupCheck(TDateTime startTime);
    TGroupStoreCounts Counts;
    // Store everything at once, in one transaction (tests and benchmarks).
    void StoreAll(const std::vector<std::string>& lines, bool fullList, TDateTime startTime);

private:
    // A row of the server as this store knows it (loaded, then as written).
    struct Known {
        std::int64_t Id = 0;
        std::int32_t Count = 0;
        bool Available = false;
        bool Listed = false;  // written available by this store
        bool Queued = false;  // in updates_
    };
    void FlushInserts();
    void FlushUpdates();
    void WriteAvailable(const std::vector<std::int64_t>& ids, const std::vector<std::int32_t>* counts);
    Connection& conn_;
    int serverId_;
    // A whole list touches every page of the table and its two name indexes
    // in one transaction: with the default page cache SQLite spills pages to
    // its journal long before the commit, and each multi-row statement keeps
    // a statement journal. Both stay in memory while the store lives (made
    // before the list's transaction starts).
    WidePageCache wide_;
    // Names looked up by view: a list line needs no string of its own.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using NameEq = std::equal_to<>;
    std::unordered_map<std::string, Known, NameHash, NameEq> existing_;  // the server's rows before this store
    std::unordered_set<std::string, NameHash, NameEq> added_;            // names inserted by this store
    std::vector<std::pair<std::string_view, std::int32_t>> pending_;
    std::vector<Known*> updates_;  // known rows waiting for their write, each once
    std::unique_ptr<Query> insert_, setCounts_, setUnavailable_;
};

// The scheduler's step after a group-list job.
void UpdateNewsgroups(TThreadManager& tm, TWorkerThread& worker);

}  // namespace cvp
