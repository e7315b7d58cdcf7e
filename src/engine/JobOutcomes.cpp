// Job outcomes: what the scheduler does with a worker's finished or failed
// job. Every job ends done (its row removed), failed (marked in error),
// moved on (another server, or held for later) or retried by the same
// worker.
#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/Ascii.h"
#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "core/text/TextUtils.h"
#include "engine/JobModel.h"
#include "engine/ThreadManager.h"
#include "services/Logs.h"

namespace cvp {

namespace {

constexpr const char* kPartNotAvailable = "30-Message/Part is not available!";

// An article the database refused for its size (bodies kept in the
// database): the queue row's text, and the Error Log's with what to change.
std::string TooLargeForDatabaseText(std::size_t bytes, bool whatToDo) {
    std::string text =
        "21-Article of " + std::to_string(bytes) + " bytes is larger than the MySQL server takes in one statement";
    return whatToDo ? text + ": raise the server's max_allowed_packet (in its configuration, my.cnf) above the "
                             "article's size, or keep the bodies as files (Settings, Use File System)"
                    : text + ", see the Error Log";
}

// Letters, digits, blanks, commas, hyphens, full stops and colons only,
// trimmed, at most 118. The text becomes the status text of a queue-window
// row (a Retry keeps what stands before a ";"), shown on one line: quotes,
// brackets, semicolons and control bytes go, while an address and its port
// ("127.0.0.1:9") read as they are.
std::string CleanErrorText(const std::string& text) {
    std::string out;
    for (unsigned char ch : text)
        if (std::isalnum(ch) && ch < 128)
            out += static_cast<char>(ch);
        else if (ch == ' ' || ch == ',' || ch == '-' || ch == '.' || ch == ':')
            out += static_cast<char>(ch);
    out = Trim(out);
    if (out.size() > 118)
        out.resize(118);
    return out;
}

// A newsgroup list is asked for by the user, who waits for it in the
// workgroup editor: its failure is told in one box that names the server,
// what went wrong and what to check (the queue and the Error Log keep the
// same). Posted: the scheduler goes on while the box is up.
void TellGroupListFailed(const TNNTPServer& s, const TWorkerThread& w, const TWorkerError& failure) {
    TaskDialog d;
    d.id = "GroupListFailed";
    d.icon = TaskIcon::Error;
    d.instruction = "Unable to get the newsgroup list from \"" + s.ServerName + "\"";
    // Unreached by this job's connect, the worker's report of it says where
    // it looked and what to check.
    if (failure.Kind == TWorkerFailure::Connection && w.LastConnect == TWorkerThread::TConnectOutcome::Failed)
        d.content = w.ErrorDescription + "\r\r" + w.ErrorDetail;
    else
        d.content = s.ServerName + " (" + s.ServerAddr + ":" + std::to_string(s.Port) +
                    "): " + (failure.FromReply() ? std::to_string(failure.ReplyCode) + " " : std::string()) +
                    failure.Text +
                    "\r\rCheck the server's login and settings with Edit Server; the Error Log has the details.";
    Ui().Post([d] { Prompts().Show(d); });
}

void Done(TWorkerThread& w) {
    w.Job.QueueID = 0;
    w.ResultTaken = true;
}

// A job row as a worker of a server (`serverId`, of priority group
// `serverPriority`, 0 for none) holds it: in process, not bound to another
// server, and, for a server of a group, not moved on to another group (Skip
// Current Server/Group, Retry, Restart Server Cycle).
bool StillWithServer(const Query& q, int serverId, int serverPriority) {
    auto num = [&](int i) { return q.Fields(i).IsNull() ? 0 : q.Fields(i).AsInteger(); };
    if (num(2) != 1)
        return false;
    if (num(1) == 0)
        return num(0) == serverId;
    return serverPriority == 0 || num(1) == serverPriority;
}

constexpr const char* kHeldColumns = "select ServerID, ServerPriority, InProcess, QueueID from queue";

}  // namespace

bool TThreadManager::JobLeftWorker(const TPoolWorker& pw) {
    const int id = pw.Worker->Job.QueueID;
    if (id <= 0)
        return false;
    try {
        Query q(conn_);
        q.SQL.Add(kHeldColumns);
        q.SQL.Add("where QueueID=:QueueID");
        q.ParamByName("QueueID").SetInt(id);
        OpenQuery(q);
        const bool left = q.Eof() || !StillWithServer(q, pw.Server.ServerID, pw.Server.Priority);
        q.Close();
        return left;
    } catch (const DatabaseError&) {
        return false;
    }
}

void TThreadManager::TakeBackLeftJobs() {
    struct Held {
        TWorkerThread* Worker;
        int QueueID, ServerID, ServerPriority;
    };
    std::vector<Held> held;
    // Put back at the start of their cycle by the user: taken back even
    // where they stay in their worker's group.
    const std::vector<int> asked = c_.TakeBackRequests();
    {
        // Only this thread removes workers: the records outlive the lock.
        std::lock_guard lock(workersMutex_);
        for (auto& pw : workers_) {
            TWorkerThread& w = *pw->Worker;
            std::lock_guard jobLock(w.JobMutex);
            if (w.Job.Kind != TJobKind::jkArticle || w.Job.QueueID <= 0)
                continue;
            if (std::find(asked.begin(), asked.end(), w.Job.QueueID) != asked.end())
                w.TakenBack = w.Job.QueueID;
            else
                held.push_back({&w, w.Job.QueueID, pw->Server.ServerID, pw->Server.Priority});
        }
    }
    constexpr std::size_t kBatch = 200;
    for (std::size_t from = 0; from < held.size(); from += kBatch) {
        const std::size_t to = std::min(held.size(), from + kBatch);
        std::unordered_map<int, bool> with;  // QueueID: still with the server of its worker
        try {
            Query q(conn_);
            std::string in = "where QueueID in (";
            for (std::size_t i = from; i < to; ++i)
                in += (i > from ? ",:Q" : ":Q") + std::to_string(i - from);
            q.SQL.Add(kHeldColumns);
            q.SQL.Add(in + ")");
            for (std::size_t i = from; i < to; ++i)
                q.ParamByName("Q" + std::to_string(i - from)).SetInt(held[i].QueueID);
            for (OpenQuery(q); !q.Eof(); q.Next()) {
                const int id = static_cast<int>(q.Fields(3).AsInteger());
                for (std::size_t i = from; i < to; ++i)
                    if (held[i].QueueID == id)
                        with[id] = StillWithServer(q, held[i].ServerID, held[i].ServerPriority);
            }
            q.Close();
        } catch (const DatabaseError&) {
            return;  // not known: the workers go on as they are
        }
        for (std::size_t i = from; i < to; ++i) {
            const auto it = with.find(held[i].QueueID);
            if (it == with.end() || !it->second)
                held[i].Worker->TakenBack = held[i].QueueID;
        }
    }
}

std::string CleanJobErrorText(const std::string& text) { return CleanErrorText(text); }

std::string TThreadManager::JobServerName(const TJobInfo& j) {
    for (const auto& pw : workers_)
        if (pw->Worker && (&pw->Worker->Job == &j || (j.QueueID != 0 && pw->Worker->Job.QueueID == j.QueueID)))
            return pw->Server.ServerName;
    return {};
}

void TThreadManager::JobEndedInError(const TJobInfo& j, const std::string& reason) {
    ++c_.RunFailures;
    if (j.Kind != TJobKind::jkArticle) {
        // The queue row keeps a reduced text; the log says which job, where
        // and why, as it came.
        const std::string server = JobServerName(j);
        ReportError("Job ended in error", server.empty() ? j.Description : j.Description + " (server " + server + ")",
                    reason);
        return;
    }
    if (Trim(j.HeaderID).empty() || !unsavedMessages_.insert(Trim(j.HeaderID)).second)
        return;
    // The message's subject names the file ("Get part 2 of 3: " goes: the
    // line stands for every part of it that fails).
    ReportError("Download incomplete", std::string(PartDescriptionSubject(j.Description)), reason);
}

int TThreadManager::CountSegmentRedownload(const std::string& partMessageID) {
    return ++segmentRedownloads_[partMessageID];
}

void TThreadManager::DecrementJobsRemaining() { LowerJobCount(*counters_, false); }

namespace {
void LowerBytesRemaining(EngineCounters& c, std::int64_t bytes) {
    std::int64_t v = c.BytesRemaining.load();
    while (!c.BytesRemaining.compare_exchange_weak(v, std::max<std::int64_t>(v - bytes, 0))) {
    }
}
}  // namespace

TJobOutcome TThreadManager::RetryResult(TPoolWorker& pw, bool resetRetries) {
    AppendStep("->UpdateConnections()");
    UpdateConnections(pw.Worker->ThreadId, 999, "Retrying momentarily...");
    if (resetRetries)
        pw.Worker->Job.Retries = 0;
    pw.Worker->ResultTaken = true;
    return TJobOutcome::Retry;
}

void TThreadManager::RecordPostReply(std::int64_t msgID, const std::string& reply) {
    try {
        Query q(conn_);
        q.SQL.Add("update outbox set ");
        q.SQL.Add("PostReply=:PostReply ");
        q.SQL.Add("where MsgID=:MsgID");
        q.ParamByName("PostReply").SetString(CutToBytes(reply, 255));
        q.ParamByName("MsgID").SetInt(msgID);
        ExecQuery(q);
    } catch (const DatabaseError&) {
        // The outbox then shows the job's own text.
    }
}

void TThreadManager::RemoveJob(TPoolWorker& pw) {
    const int id = pw.Worker->Job.QueueID;
    try {
        Query& q = Statement(kRemoveJob, {"delete from queue ", "where QueueID=:QueueID"});
        q.ParamByName("QueueID").SetInt(id);
        // A row deleted is gone: sent again after a session lost while it ran.
        q.SetIdempotent();
        ExecQuery(q);
    } catch (const DatabaseError& e) {
        // Its row stays in process, and would keep its message from being
        // combined: the job waits again and is done once more. A message
        // posted is not posted again: its row goes at a later pass.
        if (TableError("Retrieving headers", "Unable to remove job from QUEUE - possible corruption detected", "QUEUE",
                       e)) {
            if (pw.Worker->Job.Kind != TJobKind::jkPost) {
                ReleaseJobs({id});
                UpdateQueueStatus(pw);
                return;
            }
            removesDue_.push_back(id);
        }
    }
    cache_.Remove(id);
    UpdateQueueStatus(pw);
}

void TThreadManager::RemoveDueJobs() {
    std::vector<int> left;
    for (const int id : removesDue_) {
        try {
            Query q(conn_);
            q.SQL.Add("delete from queue where QueueID=:QueueID");
            q.ParamByName("QueueID").SetInt(id);
            q.SetIdempotent();
            ExecQuery(q);
        } catch (const DatabaseError& e) {
            if (TableError("Retrieving headers", "Unable to remove job from QUEUE - possible corruption detected",
                           "QUEUE", e))
                left.push_back(id);
        }
    }
    removesDue_ = std::move(left);
}

void TThreadManager::DropGoneJob(TPoolWorker& pw) {
    const int id = pw.Worker->Job.QueueID;
    try {
        Query q(conn_);
        q.SQL.Add("update queue set ");
        q.SQL.Add("InProcess=0 ");
        q.SQL.Add("where QueueID=:QueueID and InProcess=1");
        q.ParamByName("QueueID").SetInt(id);
        // A fixed value: sent again after a session lost while it ran.
        q.SetIdempotent();
        ExecQuery(q);
    } catch (const DatabaseError& e) {
        if (TableError("Assigning job", "Unable to update QUEUE - possible corruption detected", "QUEUE", e))
            releaseDue_ = true;
    }
    cache_.Remove(id);
    c_.CacheDirty = true;
    LogSchedulerEvent("Processing Queue Job",
                      "Job " + std::to_string(id) + " was removed or moved while it ran; its part was dropped...");
    UpdateQueueStatus(pw);
}

void TThreadManager::DropTakenBackJob(TPoolWorker& pw) {
    const int id = pw.Worker->Job.QueueID;
    // Another worker that holds the job now (it came back to this server)
    // keeps its row as it is.
    for (const auto& other : workers_) {
        if (other.get() == &pw)
            continue;
        std::lock_guard jobLock(other->Worker->JobMutex);
        if (other->Worker->Job.QueueID == id) {
            LogSchedulerEvent("Processing Queue Job",
                              "Job " + std::to_string(id) +
                                  " was taken back while it ran; another connection has it now...");
            return;
        }
    }
    DropGoneJob(pw);
}

void TThreadManager::UpdateJobWithError(int queueId, const std::string& errorText) {
    try {
        Query q(conn_);
        q.SQL.Add("update queue set ");
        q.SQL.Add("Error=1,");
        q.SQL.Add("InProcess=0,");
        q.SQL.Add("ErrCondition=:ErrCondition ");
        q.SQL.Add("where QueueID=:QueueID");
        q.ParamByName("ErrCondition").SetString(CleanErrorText(errorText));
        q.ParamByName("QueueID").SetInt(queueId);
        ExecQuery(q);
    } catch (const DatabaseError& e) {
        TableError("Assigning job", "Unable to update QUEUE - possible corruption detected", "QUEUE", e.what());
    }
    cache_.Remove(queueId);
}

bool TThreadManager::HoldNZBJob(TPoolWorker& pw) {
    const TJobInfo& j = pw.Worker->Job;
    const TDateTime now = Clock();
    if (j.WorkgroupID != 0 || !(j.MsgDate > now - 1.5))
        return false;
    // Read back from the 18th character by the clean-up thread and the
    // queue window.
    const TDateTime retry = now + 2.0 / 24.0;
    const std::string reason = "NZB: Retry after " + FixedText(retry, 12, 4, UserNumberFormat().decimalSeparator);
    try {
        Query q(conn_);
        q.SQL.Add("update queue set ");
        q.SQL.Add("OnHold=1,");
        q.SQL.Add("InProcess=0,");
        q.SQL.Add("HoldReason=:HoldReason ");
        q.SQL.Add("where QueueID=:QueueID");
        q.ParamByName("HoldReason").SetString(reason);
        q.ParamByName("QueueID").SetInt(j.QueueID);
        ExecQuery(q);
    } catch (const DatabaseError& e) {
        TableError("NZB Temporary Hold", "Unable to update QUEUE - possible corruption detected", "QUEUE", e.what());
    }
    cache_.Remove(j.QueueID);
    c_.QueueEvent.Set();
    // The Error Log is read by people: the date as they read it.
    JobEndedInError(j, "Held for a later try: NZB: Retry after " + DisplayStamp(retry));
    return true;
}

TJobOutcome TThreadManager::ProcessData(TPoolWorker& pw) {
    TWorkerThread& w = *pw.Worker;
    TJobInfo& j = w.Job;
    SetStep("ProcessData");
    if (j.Kind != TJobKind::jkPost) {
        AppendStep("->PostBytesRetrieved()");
        PostBytesRetrieved(pw.Server.ServerID, j.BytesRead);
    }
    AppendStep("->UpdateCommLog()");
    UpdateCommLog(pw);
    LoginOutcome(pw);
    DecrementJobsRemaining();
    switch (j.Kind) {
        case TJobKind::jkGroupList:
        case TJobKind::jkNewGroups:
            AppendStep("->UpdateNewsgroups()");
            ops_->UpdateNewsgroups(*this, w);
            AppendStep("->RemoveJob()");
            RemoveJob(pw);
            break;
        case TJobKind::jkHeaders:
            AppendStep("->PostGroupStats()");
            ops_->PostGroupStats(*this, w);
            if (j.AutoExpire) {
                CurrentQueueID = j.QueueID;
                ViewHeaderID.clear();
                ViewSize.clear();
                JobProgressText = "Expiring old headers...";
                JobProgress = 0;
                QueueViewProgress();
                AppendStep("->AutoExpire()");
                ops_->AutoExpire(*this, j.NewsgroupID, j.AutoExpireDelete, w.GroupLow);
            }
            AppendStep("->RemoveJob()");
            RemoveJob(pw);
            AppendStep("->RefreshGroup()");
            ops_->RefreshGroup(*this, j.WorkgroupID, j.NewsgroupID);
            break;
        case TJobKind::jkArticle: {
            LowerBytesRemaining(*counters_, j.BytesRead);
            AppendStep("->SaveArticle()");
            const TStoreResult stored = ops_->SaveArticle(*this, w);
            if (stored == TStoreResult::Gone) {
                AppendStep("->DropGoneJob()");
                DropGoneJob(pw);
                ops_->ClearArticleScratch(*this);
                Done(w);
                return TJobOutcome::Done;
            }
            if (stored == TStoreResult::Lost) {
                // Its part is fetched again.
                AppendStep("->ReleaseJobs()");
                ReleaseJobs({j.QueueID});
                UpdateQueueStatus(pw);
                ops_->ClearArticleScratch(*this);
                Done(w);
                return TJobOutcome::Done;
            }
            if (stored == TStoreResult::TooLarge) {
                // No other server helps, and the part is no less available.
                AppendStep("->UpdateJobWithError()");
                UpdateJobWithError(j.QueueID, TooLargeForDatabaseText(w.ArticleText.size(), false));
                JobEndedInError(j, TooLargeForDatabaseText(w.ArticleText.size(), true));
                UpdateQueueStatus(pw);
                ops_->ClearArticleScratch(*this);
                Done(w);
                return TJobOutcome::Done;
            }
            if (stored == TStoreResult::Stored) {
                ops_->LengthenJobExpiry(*this, w);
            } else {
                // A table's failure paused the threads: no server is to
                // blame, and the job waits again after the pause (its part
                // is fetched again then, or in the next run).
                if (c_.TerminateThreads || c_.PauseAllThreads) {
                    ops_->ClearArticleScratch(*this);
                    Done(w);
                    return TJobOutcome::Done;
                }
                if (pw.Server.Priority != 0) {
                    AppendStep("->GetNextServer()");
                    if (GetNextServer(pw)) {
                        Done(w);
                        c_.ThreadManagerEvent.Set();
                        return TJobOutcome::Done;
                    }
                    if (c_.TerminateThreads || c_.PauseAllThreads) {
                        Done(w);
                        return TJobOutcome::Done;
                    }
                    AppendStep("->MarkPartUnavailable()");
                    if (!ops_->MarkUnavailable(*this, w))
                        return RetryResult(pw, true);
                    AppendStep("->UpdateJobWithErrors()");
                } else {
                    AppendStep("->MarkUnavailable()");
                    if (!ops_->MarkUnavailable(*this, w))
                        return RetryResult(pw, true);
                    AppendStep("->UpdateJobWithError()");
                }
                UpdateJobWithError(j.QueueID, kPartNotAvailable);
                JobEndedInError(j, kPartNotAvailable);
                AppendStep("->UpdateQueueStatus()");
                UpdateQueueStatus(pw);
            }
            AppendStep("->ArticleJobFinished()");
            const TArticleFinish finished = ops_->ArticleJobFinished(*this, w);
            if (finished == TArticleFinish::Done) {
                AppendStep("->RemoveJob()");
                RemoveJob(pw);
            } else if (finished == TArticleFinish::Interrupted && !c_.PauseAllThreads && !c_.TerminateThreads) {
                // Cut by a lost session that was opened again at once: no
                // pause gives the job back, so it waits again here and its
                // message is combined when its part comes again.
                AppendStep("->ReleaseJobs()");
                ReleaseJobs({j.QueueID});
                UpdateQueueStatus(pw);
            }
            ops_->ClearArticleScratch(*this);
            break;
        }
        case TJobKind::jkPost: {
            LowerBytesRemaining(*counters_, j.BytesRead);
            AppendStep("->UpdateOutbox()");
            try {
                Query q(conn_);
                q.SQL.Add("update outbox set ");
                q.SQL.Add("DateSent=:DateSent,PostReply='' ");
                q.SQL.Add("where MsgID=:MsgID");
                q.ParamByName("DateSent").SetDateTime(Clock());
                q.ParamByName("MsgID").SetInt(static_cast<std::int64_t>(j.ArticleIndex));
                ExecQuery(q);
                PostRefreshOutbox();
                // The job is "Send " and the subject.
                const std::string& d = j.Description;
                PostStatusLine("Message posted: " + (d.rfind("Send ", 0) == 0 ? d.substr(5) : d));
            } catch (const DatabaseError& e) {
                TableError("Posting message", "Unable to update OUTBOX - possible corruption detected", "OUTBOX",
                           e.what());
            }
            AppendStep("->RemoveJob()");
            RemoveJob(pw);
            break;
        }
    }
    Done(w);
    return TJobOutcome::Done;
}

void TThreadManager::EndArticlePart(TPoolWorker& pw) {
    TWorkerThread& w = *pw.Worker;
    ops_->ShortenJobExpiry(*this, w);
    UpdateJobWithError(w.Job.QueueID, kPartNotAvailable);
    JobEndedInError(w.Job, kPartNotAvailable);
    UpdateQueueStatus(pw);
    ops_->ArticleJobFinished(*this, w);
    ops_->ClearArticleScratch(*this);
    Done(w);
}

TJobOutcome TThreadManager::ProcessError(TPoolWorker& pw) {
    TWorkerThread& w = *pw.Worker;
    TJobInfo& j = w.Job;
    ViewServer.clear();
    w.ResultTaken = true;
    if (j.Kind != TJobKind::jkPost)
        PostBytesRetrieved(pw.Server.ServerID, j.BytesRead);
    UpdateCommLog(pw);
    const TWorkerError failure = std::exchange(w.Error, {});
    const int code = failure.StoredCode();
    const std::string e = std::to_string(code) + "-" + failure.Text;
    const std::string& text = failure.Text;
    if (j.Kind == TJobKind::jkArticle && w.JobTakenBack()) {
        // This scheduler took the job from the worker (held, moved, finalized,
        // removed): whatever the worker met says nothing of the part, and
        // the row may be another worker's by now.
        DropTakenBackJob(pw);
        Done(w);
        c_.ThreadManagerEvent.Set();
        return TJobOutcome::Done;
    }
    const bool silent = w.LastConnect == TWorkerThread::TConnectOutcome::NoGreeting;
    if (silent || w.LastConnect == TWorkerThread::TConnectOutcome::LoginRefused || failure.LoginRefused()) {
        // A refused login, or a server that does not greet, says nothing
        // about the job: it waits, and the server's connections wait before
        // they try again.
        const std::string held = silent ? ServerSilent(pw) : LoginRefused(pw, code, text);
        ReleaseJobs({j.QueueID});
        if (o_.AutoQuitWhenIdle)
            HoldServerJobs(pw, held);
        Done(w);
        return TJobOutcome::Done;
    }
    LoginOutcome(pw);
    auto fail = [&] {
        UpdateJobWithError(j.QueueID, e);
        JobEndedInError(j, e);
        UpdateQueueStatus(pw);
        Done(w);
    };
    auto halted = [&] { return c_.TerminateThreads || c_.PauseAllThreads; };
    switch (j.Kind) {
        case TJobKind::jkHeaders:
            // The statistics of a failed header job count all the same.
            ops_->PostGroupStats(*this, w);
            fail();
            break;
        case TJobKind::jkGroupList:
        case TJobKind::jkNewGroups:
        case TJobKind::jkPost:
            if (j.Kind != TJobKind::jkPost)
                TellGroupListFailed(pw.Server, w, failure);
            fail();
            if (j.Kind == TJobKind::jkPost)
                RecordPostReply(static_cast<std::int64_t>(j.ArticleIndex), failure.OutboxReply());
            PostRefreshOutbox();  // an open outbox shows the refusal
            break;
        case TJobKind::jkArticle:
            if (JobLeftWorker(pw)) {
                // Taken from this server meanwhile: its failure here says
                // nothing of the part; a job moved on goes to its server at
                // the next pass.
                DropGoneJob(pw);
                Done(w);
                c_.ThreadManagerEvent.Set();
                break;
            }
            if (pw.Server.Priority != 0) {
                if (GetNextServer(pw)) {
                    Done(w);
                    c_.ThreadManagerEvent.Set();
                    break;
                }
                if (halted())
                    break;  // the job stays with the worker, which drops it
                if (!failure.ArticleUnavailable()) {
                    fail();
                    break;
                }
            } else if (!failure.ArticleUnavailable()) {
                fail();
                break;
            }
            if (HoldNZBJob(pw)) {
                Done(w);
            } else if (ops_->MarkUnavailable(*this, w)) {
                EndArticlePart(pw);
            } else {
                return RetryResult(pw, false);
            }
            break;
    }
    return TJobOutcome::Done;
}

}  // namespace cvp
