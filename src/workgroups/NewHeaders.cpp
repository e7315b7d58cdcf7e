#include "workgroups/NewHeaders.h"

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "servers/HeaderJobs.h"
#include "workgroups/DeadlockRepeat.h"
#include "workgroups/HeaderRequests.h"

namespace cvp {

namespace {

// The subscriptions of workgroup W on enabled servers, by group name; with
// `ids` only those newsgroups.
std::vector<THeaderSubscription> EnabledSubscriptions(Connection& gui, int W, const std::vector<int>* ids) {
    TWorkgroupNodeRef node;
    if (ids) {
        // Read per newsgroup, then keep W's rows: a newsgroup row belongs to
        // one workgroup, but a stale tree must not queue for another.
        node.Level = 1;
        node.ParentTag = W;
        node.Aggregated = ids->size() > 1;
        node.NodeTag = ids->empty() ? 0 : ids->front();
        for (std::size_t i = 0; i < ids->size(); ++i)
            node.AggregateIDs += (i ? "," : "") + std::to_string((*ids)[i]);
        if (ids->empty())
            return {};
    } else {
        node.Level = 0;
        node.NodeTag = W;
    }
    std::vector<THeaderSubscription> rows = RequestSubscriptions(gui, node);
    std::erase_if(rows, [W](const THeaderSubscription& s) { return s.WorkgroupID != W; });
    return rows;
}

struct ProgressScope {
    ProgressScope(const std::string& header, const std::string& message) { ShowProgress(header, message, false); }
    ~ProgressScope() { CloseProgress(); }
};

// The job insert of every command here (it clears the group's new marks in
// the same transaction). A new-headers job of the subscription that an
// earlier run left (in error: its server was down; or held for the next
// run) is this request: taken up instead, or it would stay beside the new
// job for ever, and fetch the same headers again once retried. A deadlock
// victim on SQL Server runs it again. On MariaDB a failing insert ends the
// command: false, and the caller closes the progress window and tells the
// user (ShowCorruption). Other engines pass the error on.
bool InsertNewHeadersJob(Connection& gui, const THeaderJob& job) {
    try {
        RepeatOnDeadlock(gui.EngineKind(), [&] {
            Transaction t(gui);
            if (TakeUpHeaderJobs(gui, job.WorkgroupID, job.NewsgroupID, &job.JobParams) == 0)
                InsertHeaderJob(gui, job);
            else if (job.ClearIsNew)
                ClearNewMarks(gui, job.WorkgroupID, job.NewsgroupID);
            t.Commit();
        });
        return true;
    } catch (const DatabaseError&) {
        if (gui.EngineKind() != Engine::MySQL)
            throw;
        return false;
    }
}

void ShowCorruption() {
    ShowMessage("Database corruption detected!",
                "Database corruption was detectd while trying to add a job to the Queue. Please repair your "
                "database...",
                TaskIcon::Error);
}

}  // namespace

TNewHeadersResult GetNewHeadersSelected(Connection& gui, const TWorkgroupNodeRef& node, int priority, TDateTime now) {
    TNewHeadersResult result;
    std::vector<THeaderSubscription> rows;
    {
        ProgressScope progress("Processing header request(s)...", "Please wait...");
        if (node.Level == 0) {
            // Imported Messages, Saved Items and Trash have no subscription.
            if (node.NodeTag > 0)
                rows = EnabledSubscriptions(gui, node.NodeTag, nullptr);
            const int count = static_cast<int>(rows.size());
            for (int k = 0; k < count; ++k) {
                if (!StepProgress("*", rows[k].GroupName + "...", (k + 1) * 100 / count))
                    break;
                if (!InsertNewHeadersJob(gui,
                                         HeaderRequestJob(rows[k], THeaderRequestKind::NewHeaders, {}, priority, now))) {
                    result.InsertFailed = true;
                    break;
                }
                ++result.Queued;
            }
        } else {
            StepProgress("*", "*", 50);
            const std::vector<int> ids = NodeNewsgroupIDs(node);
            rows = EnabledSubscriptions(gui, NodeWorkgroupID(node), &ids);
            if (rows.empty())
                result.Refused = true;
            for (const THeaderSubscription& s : rows) {
                if (!InsertNewHeadersJob(gui, HeaderRequestJob(s, THeaderRequestKind::NewHeaders, {}, priority, now))) {
                    result.InsertFailed = true;
                    break;
                }
                ++result.Queued;
            }
        }
    }
    if (result.InsertFailed) {
        ShowCorruption();
        return result;
    }
    if (result.Refused) {
        ShowMessage("The server is disabled", "You cannot retrieve headers while the news server is disabled.",
                    TaskIcon::Information);
        return result;
    }
    Control().QueueEvent.Set();
    return result;
}

int GetNewHeadersForWorkgroups(Connection& gui, const std::vector<int>& workgroupIDs, int priority, TDateTime now) {
    int queued = 0;
    bool failed = false;
    {
        ProgressScope progress("Processing header request(s)...", "Please wait...");
        const int n = static_cast<int>(workgroupIDs.size());
        for (int i = 0; i < n && !failed; ++i) {
            const int percent = (i + 1) * 100 / n;
            StepProgress("*", "*", percent);
            for (const THeaderSubscription& s : EnabledSubscriptions(gui, workgroupIDs[i], nullptr)) {
                StepProgress("*", s.GroupName, percent);
                if (!InsertNewHeadersJob(gui, HeaderRequestJob(s, THeaderRequestKind::NewHeaders, {}, priority, now))) {
                    failed = true;
                    break;
                }
                ++queued;
            }
        }
    }
    if (failed) {
        ShowCorruption();
        return queued;
    }
    Control().QueueEvent.Set();
    return queued;
}

int GetNewHeadersForNewsgroups(Connection& gui, int W, const std::vector<std::pair<int, std::string>>& picked,
                               int priority, TDateTime now) {
    int queued = 0;
    bool failed = false;
    {
        ProgressScope progress("Queuing request...", "Please wait...");
        const int n = static_cast<int>(picked.size());
        for (int i = 0; i < n && !failed; ++i) {
            const auto& [G, text] = picked[i];
            StepProgress("*", text, (i + 1) * 100 / n);
            const std::vector<int> one{G};
            for (THeaderSubscription s : EnabledSubscriptions(gui, W, &one)) {
                THeaderJob job = HeaderRequestJob(s, THeaderRequestKind::NewHeaders, {}, priority, now);
                job.Description = "Get new headers in " + text;
                if (!InsertNewHeadersJob(gui, job)) {
                    failed = true;
                    break;
                }
                ++queued;
            }
        }
    }
    if (failed) {
        ShowCorruption();
        return queued;
    }
    Control().QueueEvent.Set();
    return queued;
}

std::pair<std::string, std::string> GetHeadersRefusal(const TWorkgroupNodeRef* node) {
    if (!node)
        return {"No Workgroup or newsgroup selected",
                "You must select a workgroup or a newsgroup within a workgroup in order to queue a header retrieval "
                "job."};
    const TNodeKind kind = NodeKind(*node);
    if (kind == TNodeKind::SavedItems || kind == TNodeKind::Folder)
        return {"You cannot retrieve header for a \"Saved Items\" folder",
                "You can only retrieve headers for Workgroups or newsgroups, not folders."};
    if (kind == TNodeKind::Trash)
        return {"-", ""};
    return {};
}

}  // namespace cvp
