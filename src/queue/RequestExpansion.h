#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/db/Connection.h"
#include "core/db/Query.h"
#include "queue/JobModel.h"

// Request expansion: one download request (a queuedata row) becomes one
// staged job per missing part of its message, on the queue thread's own
// connection and in one transaction per request, so that a failure leaves
// the request and no job behind and a rerun adds no duplicate.

namespace cvp {

// Reads every request of queuedata in the table's order; `stop` is asked
// before each row and ends the reading early when it answers true.
std::vector<QueueRequestText> ReadQueueRequests(Connection& conn, const std::function<bool()>& stop);

struct ExpansionOptions {
    bool AutoSave = true;          // the setting AutoSave
    bool AutoSavePriority = true;  // the setting AutoSavePriority
    // While it answers true (the message list loads or sorts), header rows
    // are not changed: the expansion waits before it starts.
    std::function<bool()> ListSorting;
    // Ends that wait (the thread is asked to end): the request stays.
    std::function<bool()> Cancelled;
    int ListPollMs = 1000;
};

enum class ExpansionOutcome {
    Queued,     // jobs were made (or existing ones took the new priority)
    Settled,    // nothing was missing: the header was marked and the request removed
    Gone,       // the header is gone: the request was removed
    Dropped,    // the request could not be expanded: removed with one error block
    Failed,     // a read or write failed: error block written, nothing changed
    Cancelled,  // the wait was ended: nothing changed
};

struct ExpansionResult {
    ExpansionOutcome Outcome = ExpansionOutcome::Failed;
    int JobsAdded = 0;
    int JobsReprioritised = 0;
};

class RequestExpansion {
public:
    explicit RequestExpansion(Connection& conn);
    ~RequestExpansion();
    RequestExpansion(const RequestExpansion&) = delete;
    RequestExpansion& operator=(const RequestExpansion&) = delete;

    // The lookup caches live for one reading of queuedata.
    void ForgetCaches();
    ExpansionResult Expand(const QueueRequestText& request, const ExpansionOptions& options);

private:
    struct Header;
    struct Part;
    struct ServerCycle {
        bool InGroup = false;
        bool ByMessageID = false;
        std::int64_t GroupPriority = 0;
        std::string ServerList;
        std::int64_t NextServerID = 0;
    };

    std::optional<std::int64_t> SourceServer(std::int64_t newsgroupID);
    const ServerCycle& CycleOf(std::int64_t serverID);
    double ExpiryDays(std::int64_t workgroupID, std::int64_t newsgroupID);
    Query& PartsQuery(std::int64_t workgroupID, bool missingOnly);
    void DeleteRequest(const std::string& messageID);

    Connection& conn_;
    Query header_, sourceServer_, saveFolder_, serverPriority_, existingJobs_, insert_, reprioritise_, setItem_,
        expiry_, flags_, deleteRequest_, settle_, attachQueue_;
    std::map<std::pair<std::int64_t, bool>, std::unique_ptr<Query>> parts_;
    std::unordered_map<std::int64_t, std::optional<std::int64_t>> sourceCache_;
    std::unordered_map<std::int64_t, ServerCycle> cycleCache_;
    std::map<std::pair<std::int64_t, std::int64_t>, double> expiryCache_;
};

}  // namespace cvp
