#pragma once
#include <chrono>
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
#include "engine/JobModel.h"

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
    // Requests that share one transaction (each under a savepoint of its
    // own), and the longest time a group stays open before it commits.
    int GroupRequests = 1;
    int GroupMs = 0;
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
    // An open group is rolled back: its requests stay for the next reading.
    ~RequestExpansion();
    RequestExpansion(const RequestExpansion&) = delete;
    RequestExpansion& operator=(const RequestExpansion&) = delete;

    // The lookup caches live for one reading of queuedata.
    void ForgetCaches();
    // Expands one request. Its changes are committed with its group: at
    // once with one request per group, else by a later Expand or by Flush.
    ExpansionResult Expand(const QueueRequestText& request, const ExpansionOptions& options);
    // Commits the open group and then tells the others (list rows, error
    // blocks, the attachment thread). False when the commit failed: the
    // group's requests stay, with one error block.
    bool Flush();
    // The last Expand or Flush failed because the database was out of reach
    // (reported as such and waited for) or a lock conflict with another
    // session undid it (the request is expanded again at the next reading),
    // not because of the request.
    bool MetDatabaseTrouble() const { return metTrouble_; }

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

    // One staged job of the request; the values all its jobs share.
    struct JobRow {
        std::string Description, ArticleIndex, JobParams, ServerList;
        std::int64_t ServerID = 0, NewsgroupID = 0, Bytes = 0, ServerPriority = 0, NextServerID = 0;
        TDateTime Expires = 0;
    };
    struct JobCommon {
        std::string JobType;
        std::int64_t WorkgroupID = 0;
        TDateTime MsgDate = 0;
        std::string HeaderID;
        int Priority = 5;
        std::string SaveDir;
        bool OnHold = false;
    };

    ExpansionResult ExpandOne(const QueueRequestText& request, const ExpansionOptions& options);
    void After(std::function<void()> action);
    void Abandon() noexcept;
    Query& InsertQuery(std::size_t rows);
    void InsertJobs(const JobCommon& common, const std::vector<JobRow>& jobs);
    void LinkToSet(std::int64_t setID, const std::string& headerID, const std::vector<JobRow>& jobs);
    std::optional<std::int64_t> SourceServer(std::int64_t newsgroupID);
    const ServerCycle& CycleOf(std::int64_t serverID);
    double ExpiryDays(std::int64_t workgroupID, std::int64_t newsgroupID);
    Query& PartsQuery(std::int64_t workgroupID, bool missingOnly);
    void DeleteRequest(const std::string& messageID);

    Connection& conn_;
    bool metTrouble_ = false;
    Query header_, sourceServer_, saveFolder_, serverPriority_, existingJobs_, newJobs_, reprioritise_, setItem_,
        expiry_, flags_, deleteRequest_, settle_, attachQueue_, heldSave_;
    std::map<std::pair<std::int64_t, bool>, std::unique_ptr<Query>> parts_;
    std::map<std::size_t, std::unique_ptr<Query>> inserts_;
    std::unordered_map<std::int64_t, std::optional<std::int64_t>> sourceCache_;
    std::unordered_map<std::int64_t, ServerCycle> cycleCache_;
    std::map<std::pair<std::int64_t, std::int64_t>, double> expiryCache_;
    bool groupOpen_ = false;
    int groupCount_ = 0;
    std::chrono::steady_clock::time_point groupStart_;
    std::vector<std::function<void()>> afterCommit_;
};

}  // namespace cvp
