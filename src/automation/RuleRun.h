#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "automation/Rule.h"
#include "core/base/DateTime.h"
#include "core/db/Connection.h"

namespace cvp {

// What a run reaches outside the tables. Empty slots take the program's own
// (the clock, the shared progress window, the event log, PurgeBody with the
// current settings, QueueEvent and DeleteEvent).
struct RuleRunHooks {
    bool Caseless = true;   // `PCRECaselessMatch`
    int Par2VolOption = 0;  // 0 queue, 1 queue held, 2 do not queue PAR2 volumes
    std::function<TDateTime()> Clock;
    std::function<bool(const std::string& header, const std::string& message, int percent)> Step;
    std::function<void(const std::string& event, const std::string& detail)> LogEvent;
    std::function<void(const std::string& messageRef)> PurgeBody;
    std::function<void()> WakeQueue;
    std::function<void()> WakeDelete;
    // A stored rule that could not be run (RunStoredRules); the error log
    // when empty.
    std::function<void(const Rule& rule, const std::string& error)> RuleFailed;
    // On the embedded database, a scan of at least this many candidates that
    // reads most of the table is parted among several connections, each
    // over a range of rowids on a thread of its own.
    std::int64_t ParallelScanFrom = 200000;
    // The hooks with every empty slot filled from the program and the
    // current settings.
    static RuleRunHooks Program();
};

// The sizes of the six action lists of one workgroup's run.
struct RuleActionCounts {
    std::size_t Moved = 0, Queued = 0, Deleted = 0, Marked = 0, Read = 0, Scored = 0;
};
// "Moved n, Queued n, Deleted n, Marked n, Read n, Scored (v) n"
std::string RuleSummaryText(const RuleActionCounts& counts, std::int64_t scoreValue);

struct RuleRunResult {
    std::int64_t Matches = 0;
    bool Cancelled = false;
    bool Scanned = false;  // some workgroup had candidate headers
    std::size_t ScanParts = 0;              // the most connections one workgroup's scan read with
    std::vector<RuleActionCounts> Actions;  // one per workgroup scanned
};

// Runs a rule (tidied, checked) over the stored headers of its scope: the
// candidates of each workgroup (in no folder, not deleted, not queued),
// narrowed for a one-newsgroup rule to every newsgroup row of that group's
// name; the matches are acted on per workgroup in one transaction, after
// the scan or a cancel. Errors are thrown; the workgroup's actions are then
// rolled back and the run stops.
class RuleRun {
public:
    RuleRun(Connection& gui, const Rule& rule, RuleRunHooks hooks);

    // The rule's scope: its workgroup and newsgroup, or for WorkgroupID 0
    // each of `allWorkgroups` in order (any newsgroup), until a cancel. An
    // all-workgroups run records one date and the sum of its matches.
    RuleRunResult Run(const std::vector<int>& allWorkgroups);
    // One workgroup; `record` writes the run into the rule's row.
    RuleRunResult ExecuteFilter(int workgroupID, int newsgroupID, bool record = true);
    // What Run would do, found by the same scan of the same scope and
    // nothing done: the sizes of the action lists (`Actions`, a move to a
    // folder that has gone counting 0); no record, no event, no wake-up.
    RuleRunResult CountMatches(const std::vector<int>& allWorkgroups);

private:
    Connection& gui_;
    const Rule& rule_;
    RuleRunHooks hooks_;
    bool countOnly_ = false;
};

// The messages a run would delete (the Delete action) or move (Move) in
// all: the sum of the lists of every workgroup counted.
std::size_t RuleTargetCount(const RuleRunResult& counted, const Rule& rule);

// The workgroups an all-workgroups run visits: every workgroup that is not a
// Saved Items folder, by description.
std::vector<int> RuleWorkgroupIDs(Connection& gui);

// Runs every stored rule of the workgroup (0: every rule) that is neither
// switched off nor past its "Disable after" date, as the editor's Execute
// would, without questions. A rule whose run fails (a value it cannot read,
// a database error; its workgroup's actions are rolled back) is reported
// through `RuleFailed` and the next rule runs. Returns the number of rules
// run through.
int RunStoredRules(Connection& gui, int workgroupID, const RuleRunHooks& hooks);

}  // namespace cvp
