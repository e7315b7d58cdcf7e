// Job assignment: the next job an idle worker's connection may run, picked
// from the job cache, copied into the worker's record, marked in process in
// `queue` and in the cache, and handed over.
#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "core/base/Ascii.h"
#include "core/text/TextUtils.h"
#include "core/db/EngineSql.h"
#include "engine/ThreadManager.h"
#include "engine/JobModel.h"

namespace cvp {

namespace {

constexpr const char* kInvalidParams = "Invalid job parameters";
constexpr const char* kNewsgroupMissing = "Newsgroup not found in database.";

bool IsArticleJob(const std::string& jobType) { return jobType.compare(0, 7, kJobGetBody) == 0; }

// An article number of a row: empty reads as 0 (the article goes by its
// Message-ID); anything else must be a number.
UInt64 RowArticleIndex(const std::string& text) {
    const std::string t = Trim(text);
    return t.empty() ? 0 : StrToUInt64(t);
}

}  // namespace

std::string TThreadManager::LookupGroupName(int newsgroupId) {
    // Names read in this pass are taken again (the pass forgets them).
    if (auto it = groupNames_.find(newsgroupId); it != groupNames_.end())
        return it->second;
    try {
        Query q(conn_);
        q.SQL.Add("select GroupName from newsgroups where NewsgroupID=:NewsgroupID");
        q.ParamByName("NewsgroupID").SetInt(newsgroupId);
        OpenQuery(q);
        std::string name = q.Eof() || q.Fields(0).IsNull() ? std::string() : Trim(q.Fields(0).AsView());
        q.Close();
        if (!name.empty())
            groupNames_[newsgroupId] = name;
        return name;
    } catch (const DatabaseError& e) {
        TableError("Reading newsgroups", "Unable to query NEWSGROUPS - possible corruption detected", "NEWSGROUPS",
                   e.what());
        return {};
    }
}

namespace {
// 1: the server carries the group, 0: it does not, -1: the read failed.
int ServerCarries(TThreadManager& tm, int serverId, const std::string& groupName) {
    try {
        Query q(tm.Conn());
        q.SQL.Add("select NewsgroupID from newsgroups ");
        q.SQL.Add("where ServerID=:ServerID ");
        q.SQL.Add("and GroupName=:GroupName");
        q.ParamByName("ServerID").SetInt(serverId);
        q.ParamByName("GroupName").SetString(groupName);
        tm.OpenQuery(q);
        const bool found = !q.Eof();
        q.Close();
        return found ? 1 : 0;
    } catch (const DatabaseError& e) {
        tm.TableError("Newsgroup Check", "Unable to read NEWSGROUPS - possible corruption detected", "NEWSGROUPS",
                      e.what());
        return -1;
    }
}
}  // namespace

bool TThreadManager::CheckNewsgroup(TPoolWorker& pw, const std::string& groupName) {
    if (!settings_->SkipOnNoGroup)
        return true;
    const int r = ServerCarries(*this, pw.Server.ServerID, groupName);
    if (r == 0)
        LogSchedulerEvent("Processing Queue Job", "Server " + pw.Server.ServerName + " skipped - " + groupName +
                                                      " not in server group list...");
    return r == 1;
}

bool TThreadManager::CheckNzbNewsgroups(TPoolWorker& pw, const std::string& groupList) {
    if (!settings_->SkipOnNoGroup)
        return true;
    std::string carried;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = groupList.find(',', start);
        const std::string piece =
            groupList.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const int r = ServerCarries(*this, pw.Server.ServerID, piece);
        if (r < 0)
            return false;
        if (r == 1)
            carried += (carried.empty() ? "" : ",") + piece;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    pw.Worker->Job.GroupList = carried;
    if (carried.empty()) {
        LogSchedulerEvent("Processing Queue Job",
                          "Server " + pw.Server.ServerName + " skipped - NZB groups not in server group list...");
        return false;
    }
    return true;
}

// Ends the job being assigned in error (the worker stays idle).
bool TThreadManager::EndJobInError(TPoolWorker& pw, int queueId, const std::string& text) {
    TJobInfo& j = pw.Worker->Job;
    UpdateJobWithError(queueId, text);
    JobEndedInError(j, text);
    UpdateQueueStatus(queueId, j.HeaderID, j.Kind);
    j.QueueID = 0;
    return false;
}

// The job's group name, which goes on the wire; false: the job ended in
// error (no such group, or a name that is no single token).
bool TThreadManager::TakeGroupName(TPoolWorker& pw, int queueId) {
    TJobInfo& j = pw.Worker->Job;
    j.GroupName = LookupGroupName(j.NewsgroupID);
    if (j.GroupName.empty()) {
        NewsgroupMissing(pw, queueId);
        return false;
    }
    if (!IsPrintableToken(j.GroupName))
        return EndJobInError(pw, queueId, "Invalid newsgroup name");
    return true;
}

void TThreadManager::AssignJob(TPoolWorker& pw) {
    if (!pw.Server.Enabled)
        return;
    TWorkerThread& w = *pw.Worker;
    // The caller holds the worker's JobMutex: the worker never sees a
    // half-filled record.
    const int serverId = pw.Server.ServerID;
    const std::string remembered = RememberedHeader(serverId);
    TJobInfo& j = w.Job;
    const TDateTime now = Clock();
    j.WorkgroupID = j.NewsgroupID = j.ServerID = 0;
    j.Description.clear();
    j.GroupName.clear();
    j.GroupList.clear();
    j.HeaderID.clear();
    j.MessageID.clear();
    j.SaveDir.clear();
    j.BodyStageFolder.clear();
    j.SinceDate = j.MsgDate = now;
    j.ArticleIndex = j.FirstArticle = j.LastArticle = 0;
    j.PriorityArticle = j.AutoExpire = j.AutoExpireDelete = j.AutoSave = false;
    j.Bytes = 0;
    j.Retries = 0;
    w.ResultLines.clear();
    w.MissingRanges.clear();
    w.NewMissingHeaders.clear();
    w.RefetchedHeaders.clear();
    w.Server = pw.Server;
    w.Settings = workerSettings_;
    w.TakenBack = 0;

    const Settings& s = *settings_;
    const int order = s.QDLOrder;
    // A job that another connection still transfers (held and released
    // meanwhile, taken back while it ran) waits until that connection hands
    // it back: its part is fetched and stored once. A removed worker's job
    // waits for nobody: what that worker reads is never taken.
    // Called alone, outside a walk, it reads them now.
    std::unordered_set<int> heldNow;
    if (!heldInWalk_)
        CollectHeldJobs(heldNow, &w, false);
    const std::unordered_set<int>& heldElsewhere = heldInWalk_ ? *heldInWalk_ : heldNow;
    const std::unordered_set<int>* held = heldElsewhere.empty() ? nullptr : &heldElsewhere;
    const TCacheRow* found = nullptr;
    bool startsMessage = true;  // no started message of the server waits
    if (pw.Server.LimitReached) {
        // Over the allowance: the server's group lists, and its headers
        // when they do not count.
        TCacheSearch search;
        search.ServerID = serverId;
        search.InProcess = 0;
        search.Held = held;
        search.JobTypeIs = kJobGetGroups;
        found = cache_.First(search, order);
        if (!found && pw.Server.ExcludeHeaders) {
            search.JobTypeIs = kJobGetHeaders;
            found = cache_.First(search, order);
        }
    } else {
        TCacheSearch search;
        search.ServerID = serverId;
        search.InProcess = 0;
        search.Held = held;
        if (pw.Server.Priority != 0) {
            search.InGroup = true;
            search.GroupPriority = pw.Server.Priority;
        }
        if (!pw.Server.HeaderConn)
            search.JobTypeIsNot = kJobGetHeaders;
        const bool segments = s.GroupSegments && !remembered.empty();
        if (pw.Server.SmallOnly)
            search.MaxBytes = s.SmallMsgSize;
        else if (segments)
            search.HeaderID = remembered;
        found = cache_.First(search, order);
        // The parts of a message are spread over the expiry order by their
        // numbers, so messages posted together would interleave and each
        // would be whole (and saved) only near the end of the whole fetch.
        // The server's connections finish the message they started first;
        // a job of a higher priority still goes before, and the message is
        // taken up again after it.
        if (found && !segments && !pw.Server.SmallOnly) {
            if (auto it = started_.find(serverId); it != started_.end() && !it->second.empty()) {
                if (found->HeaderID == it->second) {
                    startsMessage = false;
                } else {
                    TCacheSearch same = search;
                    same.HeaderID = it->second;
                    if (const TCacheRow* part = cache_.First(same, order)) {
                        startsMessage = false;
                        if (part->Priority == found->Priority)
                            found = part;
                    }
                }
            }
        }
        if (!found && segments) {
            if (cache_.Count() < 500) {
                ResetQueueMemoryTable();
                found = cache_.First(search, order);
            }
            if (!found) {
                SetRememberedHeader(serverId, {});
                search.HeaderID.reset();
                found = cache_.First(search, order);
            }
        }
    }
    if (!found)
        return;

    const TCacheRow row = *found;
    const int queueId = row.QueueID;
    CurrentQueueID = queueId;
    j.QueueID = queueId;
    w.HandedOver = false;  // the worker waits for this job's hand-over
    if (heldInWalk_)
        heldInWalk_->insert(queueId);
    j.Description = row.Description;
    j.WorkgroupID = row.WorkgroupID;
    j.NewsgroupID = row.NewsgroupID;
    j.ServerID = row.ServerID;

    if (row.JobType == kJobGetGroups) {
        const TGroupListRequest g = ParseGroupListJobParams(row.JobParams);
        j.Kind = g.Kind;
        if (g.Kind == TJobKind::jkNewGroups)
            j.SinceDate = g.SinceDate;
    } else if (row.JobType == kJobGetHeaders) {
        j.Kind = TJobKind::jkHeaders;
        THeaderJobRequest r;
        try {
            r = ParseHeaderJobParams(row.JobParams, row.MsgDate, now);
        } catch (const EConvertError&) {
            EndJobInError(pw, queueId, kInvalidParams);
            return;
        }
        j.HeaderMode = r.HeaderMode;
        j.FirstArticle = r.FirstArticle;
        j.LastArticle = r.LastArticle;
        j.SinceDate = r.SinceDate;
        j.MsgDate = r.MsgDate;
        if (r.HasToDate)
            j.ToDate = r.ToDate;
        ops_->PrepareHeaderJob(*this, w, r);
        if (!TakeGroupName(pw, queueId))
            return;
    } else if (IsArticleJob(row.JobType)) {
        j.Kind = TJobKind::jkArticle;
        try {
            j.ArticleIndex = RowArticleIndex(row.ArticleIndex);
        } catch (const EConvertError&) {
            EndJobInError(pw, queueId, kInvalidParams);
            return;
        }
        j.HeaderID = row.HeaderID;
        j.SaveDir = row.SaveDir;
        j.Retries = row.Retries;
        j.Bytes = static_cast<int>(row.Bytes);
        j.MessageID = row.JobParams;
        j.AutoSave = row.JobType == kJobGetBodyA;
        j.PriorityArticle = row.Priority < 5;
        j.MsgDate = row.MsgDate;
        j.Expires = row.Expires;
        if (s.BodiesAsFiles)
            j.BodyStageFolder = s.BodiesPath;
        if (startsMessage)
            started_[serverId] = Trim(row.HeaderID) != Trim(row.JobParams) ? row.HeaderID : std::string();
        // The parts of a multi-part message stay with the server that
        // started it.
        if (s.GroupSegments && RememberedHeader(serverId).empty() && Trim(row.HeaderID) != Trim(row.JobParams))
            SetRememberedHeader(serverId, row.HeaderID);
        // What goes on the wire is one token.
        if (j.MessageID.empty() || !IsPrintableToken(j.MessageID)) {
            EndJobInError(pw, queueId, "Invalid Message-ID");
            return;
        }
        if (j.WorkgroupID <= 0) {
            try {
                Query q(conn_);
                q.SQL.Add("select Reference from wgheaders" + NoLock(conn_.EngineKind()) + " ");
                q.SQL.Add("where MessageRef=:MessageRef");
                q.ParamByName("MessageRef").SetString(j.HeaderID);
                OpenQuery(q);
                j.GroupList = q.Eof() || q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
                q.Close();
            } catch (const DatabaseError& e) {
                j.QueueID = 0;
                TableError("Retrieving body: " + j.MessageID, "Unable to query WGHEADERS - possible corruption detected",
                           "WGHEADERS", e.what());
                return;
            }
        } else {
            if (!TakeGroupName(pw, queueId))
                return;
        }
        if (pw.Server.Priority != 0) {
            const bool carried =
                j.WorkgroupID <= 0 ? CheckNzbNewsgroups(pw, j.GroupList) : CheckNewsgroup(pw, j.GroupName);
            if (!carried) {
                // Offered to the servers that remain, in another pass.
                if (!GetNextServer(pw)) {
                    UpdateJobWithError(queueId, "40-No server available!");
                    JobEndedInError(j, "40-No server available!");
                    UpdateQueueStatus(pw);
                }
                j.QueueID = 0;
                UpdateQueueStatus(queueId, j.HeaderID, j.Kind);
                w.ResultTaken = true;
                c_.ThreadManagerEvent.Set();
                return;
            }
        }
    } else if (row.JobType == kJobSendMessage) {
        try {
            j.ArticleIndex = StrToUInt64(Trim(row.ArticleIndex));
        } catch (const EConvertError&) {
            EndJobInError(pw, queueId, kInvalidParams);
            return;
        }
        j.Kind = TJobKind::jkPost;
        if (!ops_->PreparePostJob(*this, w)) {
            const bool readFailed = j.QueueID != 0;
            j.QueueID = 0;
            if (readFailed)
                TableError("Preparing outgoing message", "Unable to query OUTBOX - possible corruption detected",
                           "OUTBOX", "n/a");
            return;
        }
    } else {
        EndJobInError(pw, queueId, kJobKindNotAvailable);
        return;
    }

    // The hand-over.
    if (c_.QueueShowsRows)
        ShowJobActive(pw);
    if (TCacheRow* cached = cache_.Find(queueId))
        cached->InProcess = 1;
    pendingHandOvers_.push_back({queueId, row.WorkgroupID, &w});
    if (!batchHandOvers_) {
        FlushHandOvers();
        ForgetGoneHandOvers(&w);
    }
}

void TThreadManager::FlushHandOvers() {
    if (pendingHandOvers_.empty())
        return;
    std::vector<PendingHandOver> pending;
    pending.swap(pendingHandOvers_);
    // The job must still wait in the workgroup the cache knows: a job
    // removed or moved since the cache was loaded would store its part
    // where its rows no longer are.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const PendingHandOver& a, const PendingHandOver& b) { return a.WorkgroupID < b.WorkgroupID; });
    // One statement for the jobs of a walk (per workgroup); each worker is
    // woken only once its row is marked.
    constexpr std::size_t kBatch = 200;
    for (std::size_t from = 0; from < pending.size();) {
        std::size_t to = from;
        while (to < pending.size() && to - from < kBatch && pending[to].WorkgroupID == pending[from].WorkgroupID)
            ++to;
        std::string in = "QueueID in (";
        for (std::size_t i = from; i < to; ++i)
            in += (i > from ? ",:Q" : ":Q") + std::to_string(i - from);
        in += ") and coalesce(WorkgroupID, 0)=:W";
        auto bind = [&](Query& q) {
            for (std::size_t i = from; i < to; ++i)
                q.ParamByName("Q" + std::to_string(i - from)).SetInt(pending[i].QueueID);
            q.ParamByName("W").SetInt(pending[from].WorkgroupID);
        };
        std::unordered_set<int> marked;
        try {
            Query q(conn_);
            q.SQL.Add("update queue set ");
            q.SQL.Add("InProcess=1 ");
            q.SQL.Add("where InProcess=0 and " + in);
            bind(q);
            // Sent again after a session lost while it ran: the rows it
            // marked then are found by the check below.
            q.SetIdempotent();
            ExecQuery(q);
            if (q.RowsAffected() < static_cast<std::int64_t>(to - from)) {
                Query check(conn_);
                check.SQL.Add("select QueueID from queue where InProcess=1 and " + in);
                bind(check);
                for (OpenQuery(check); !check.Eof(); check.Next())
                    marked.insert(static_cast<int>(check.Fields(0).AsInteger()));
                check.Close();
            } else {
                for (std::size_t i = from; i < to; ++i)
                    marked.insert(pending[i].QueueID);
            }
        } catch (const DatabaseError& e) {
            // The records stay unwoken and their workers forget them (as
            // for jobs gone), and the jobs wait in the table again: a lost
            // session opened again at once pauses nothing that would.
            TableError("Assigning next job", "Unable to update QUEUE - possible corruption detected", "QUEUE", e);
            for (std::size_t i = from; i < pending.size(); ++i) {
                if (TCacheRow* cached = cache_.Find(pending[i].QueueID))
                    cached->InProcess = 0;
                PendingHandOver back = pending[i];
                back.NotMarked = true;
                goneHandOvers_.push_back(back);
            }
            return;
        }
        for (std::size_t i = from; i < to; ++i) {
            if (marked.count(pending[i].QueueID)) {
                toWake_.push_back(pending[i].Worker);
                continue;
            }
            cache_.Remove(pending[i].QueueID);
            goneHandOvers_.push_back(pending[i]);
            c_.CacheDirty = true;
        }
        from = to;
    }
    // Inside the walk's transaction the workers wait for its commit.
    if (!walkTransaction_)
        WakeHandedOver();
}

void TThreadManager::ForgetGoneHandOvers(TWorkerThread* lockedByCaller) {
    std::vector<PendingHandOver> gone;
    gone.swap(goneHandOvers_);
    std::vector<int> unmarked;
    for (const PendingHandOver& g : gone) {
        TJobInfo& j = g.Worker->Job;
        std::string headerId;
        TJobKind kind = TJobKind::jkArticle;
        {
            std::unique_lock<std::mutex> lock(g.Worker->JobMutex, std::defer_lock);
            if (g.Worker != lockedByCaller)
                lock.lock();
            // Its worker has not started it (a job starts at its hand-over).
            if (j.QueueID != g.QueueID)
                continue;
            headerId = j.HeaderID;
            kind = j.Kind;
            j.QueueID = 0;
        }
        if (g.NotMarked)
            unmarked.push_back(g.QueueID);
        else
            LogSchedulerEvent("Processing Queue Job",
                              "Job " + std::to_string(g.QueueID) + " was removed or moved meanwhile; not started...");
        UpdateQueueStatus(g.QueueID, headerId, kind);
    }
    ReleaseJobs(unmarked);
}

void TThreadManager::WakeHandedOver() {
    for (TWorkerThread* w : toWake_)
        w->HandOver();
    toWake_.clear();
}

void TThreadManager::NewsgroupMissing(TPoolWorker& pw, int queueId) {
    TJobInfo& j = pw.Worker->Job;
    try {
        Query q(conn_);
        q.SQL.Add("update queue set ");
        q.SQL.Add("Error=1,");
        q.SQL.Add("ErrCondition=:ErrCondition ");
        q.SQL.Add("where QueueID=:QueueID");
        q.ParamByName("ErrCondition").SetString(kNewsgroupMissing);
        q.ParamByName("QueueID").SetInt(queueId);
        ExecQuery(q);
    } catch (const DatabaseError& e) {
        j.QueueID = 0;
        TableError("Assigning job", "Unable to update QUEUE - possible corruption detected", "QUEUE", e.what());
        return;
    }
    cache_.Remove(queueId);
    JobEndedInError(j, kNewsgroupMissing);
    UpdateQueueStatus(queueId, j.HeaderID, j.Kind);
    j.QueueID = 0;
}

}  // namespace cvp
