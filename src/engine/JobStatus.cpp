// What the scheduler reports: the queue-window row of each job, the
// communication log of each server, the activity log, and the totals of
// the status bar.
#include <cstddef>
#include <iterator>
#include <memory>

#include "core/base/Ascii.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"
#include "core/db/EngineSql.h"
#include "engine/ThreadManager.h"
#include "engine/QueueView.h"

namespace cvp {

namespace {
std::int64_t Int(const Field& f) { return f.IsNull() ? 0 : f.AsInteger(); }
}  // namespace

void TThreadManager::PostQueueVerb(const char* command, const std::string& text, const std::string& sizeText) {
    if (!c_.QueueShowsRows)
        return;
    QueueUpdateVerb v;
    v.QueueID = CurrentQueueID;
    v.HeaderKey = ViewHeaderID;
    v.Command = command;
    v.Text = text;
    v.SizeText = sizeText;
    try {
        PostQueueUpdate(std::move(v));
    } catch (...) {
    }
}

void TThreadManager::ShowJobActive(TPoolWorker& pw) {
    if (!c_.QueueShowsRows)
        return;
    CurrentQueueID = pw.Worker->Job.QueueID;
    ViewHeaderID = pw.Worker->Job.HeaderID;
    ViewText = "Active";
    PostQueueVerb(kVerbStart, ViewText, "");
}

void TThreadManager::ShowJobServer(TPoolWorker& pw) {
    CurrentQueueID = pw.Worker->Job.QueueID;
    ViewHeaderID = pw.Worker->Job.HeaderID;
    PostQueueVerb(kVerbServer, ViewServer, "");
}

void TThreadManager::QueueViewProgress() {
    if (JobProgress == LastJobProgress && JobProgressText == LastJobProgressText)
        return;
    LastJobProgress = JobProgress;
    LastJobProgressText = JobProgressText;
    PostQueueVerb(kVerbInProgress, JobProgressText, ViewSize);
}

void TThreadManager::UpdateQueueStatus(TPoolWorker& pw) {
    const TJobInfo& j = pw.Worker->Job;
    UpdateQueueStatus(j.QueueID, j.HeaderID, j.Kind);
}

void TThreadManager::UpdateQueueStatus(int queueId, const std::string& headerId, TJobKind kind) {
    if (!c_.QueueShowsRows)
        return;
    // Never while the walk holds the database's write lock: the holder of
    // the flag may be waiting for it.
    if (!walkTransaction_)
        WaitWhile(c_.QueueEditInProgress, o_.Timings.BusyPollMs);
    CurrentQueueID = queueId;
    const Engine e = conn_.EngineKind();
    try {
        if (kind == TJobKind::jkArticle) {
            // The row shows the whole message.
            ViewHeaderID = headerId;
            Query& q = Statement(kMessageStatus, {"select Count(JobType) as JobCount, sum(Bytes) as BytesRemain, "
                                                  "sum(OnHold) as HoldCount, sum(Error) as ErrorCount from queue" +
                                                      NoLock(e) + " ",
                                                  "where HeaderID=:HeaderID"});
            q.ParamByName("HeaderID").SetString(headerId);
            OpenQuery(q);
            const std::int64_t jobs = q.Eof() ? 0 : Int(q.Fields(0));
            const std::int64_t bytes = q.Eof() ? 0 : Int(q.Fields(1));
            const std::int64_t held = q.Eof() ? 0 : Int(q.Fields(2));
            const std::int64_t errors = q.Eof() ? 0 : Int(q.Fields(3));
            q.Close();
            if (jobs == 0) {
                PostQueueVerb(kVerbComplete, "", "");
                return;
            }
            ViewSize = std::to_string(bytes);
            if (jobs == held) {
                PostQueueVerb(kVerbHold, "Held by user", ViewSize);
                if (errors > 0) {
                    ViewCount = errors;
                    PostQueueVerb(kVerbError, std::to_string(ViewCount), ViewSize);
                }
            } else if (jobs == errors) {
                ViewCount = errors;
                PostQueueVerb(kVerbError, std::to_string(ViewCount), ViewSize);
            } else {
                ViewText = std::to_string(jobs) + (jobs < 2 ? " part remaining" : " parts remaining");
                PostQueueVerb(kVerbInProgress, ViewText, ViewSize);
            }
            return;
        }
        ViewHeaderID.clear();
        ViewSize.clear();
        Query& q = Statement(kJobStatus, {"select Error, OnHold, ErrCondition, HoldReason from queue" + NoLock(e) + " ",
                                          "where QueueID=:QueueID"});
        q.ParamByName("QueueID").SetInt(queueId);
        OpenQuery(q);
        if (q.Eof()) {
            q.Close();
            PostQueueVerb(kVerbComplete, "", "");
            return;
        }
        const bool error = Int(q.Fields(0)) != 0;
        const bool held = Int(q.Fields(1)) != 0;
        const std::string condition = q.Fields(2).IsNull() ? std::string() : Trim(q.Fields(2).AsView());
        const std::string reason = q.Fields(3).IsNull() ? std::string() : Trim(q.Fields(3).AsView());
        q.Close();
        if (error && held) {
            ViewText = condition;
            PostQueueVerb(kVerbHold, "Held by user", ViewSize);
            PostQueueVerb(kVerbErrorText, ViewText, ViewSize);
        } else if (held) {
            ViewText = reason;
            PostQueueVerb(kVerbHoldText, ViewText, ViewSize);
        } else if (error) {
            ViewText = condition;
            PostQueueVerb(kVerbErrorText, ViewText, ViewSize);
        } else {
            ViewText = "Active";
            PostQueueVerb(kVerbInProgress, ViewText, ViewSize);
        }
    } catch (const DatabaseError& ex) {
        TableError("Updating job status", "Unable to read QUEUE - possible corruption detected", "QUEUE", ex.what());
    }
}

bool TThreadManager::WriteCommLog(std::uint64_t threadId, int serverId, TDateTime eventDate, const std::string& text) {
    const std::string eventText(CutToBytes(std::to_string(threadId) + "-" + text, 255));
    try {
        Query q(conn_);
        q.SQL.Add("insert into commlog (ServerID, EventDate, EventText) values");
        q.SQL.Add("(:ServerID,:EventDate,:EventText)");
        q.ParamByName("ServerID").SetInt(serverId);
        q.ParamByName("EventDate").SetDateTime(eventDate);
        q.ParamByName("EventText").SetString(eventText);
        ExecQuery(q);
        return true;
    } catch (const DatabaseError& e) {
        TableError("Writing to communications log", "Unable to insert new record...", "COMMLOG", e.what());
        return false;
    }
}

void TThreadManager::UpdateCommLog(TPoolWorker& pw) {
    // Taken here, written after the walk (FlushCommLogs): the walk's
    // transaction holds no log rows.
    std::vector<std::string> lines = pw.Worker->TakeCommLogLines();
    if (!settings_->CommLogEnabled)
        return;
    for (std::string& line : lines)
        pendingCommLog_.push_back({pw.Worker->ThreadId, pw.Server.ServerID, std::move(line)});
    // A log that cannot be written for long (its table failing again and
    // again) keeps its newest lines only.
    if (pendingCommLog_.size() > kMaxPendingCommLines)
        pendingCommLog_.erase(pendingCommLog_.begin(),
                              pendingCommLog_.begin() +
                                  static_cast<std::ptrdiff_t>(pendingCommLog_.size() - kMaxPendingCommLines));
}

void TThreadManager::FlushCommLogs() {
    {
        // The lines of jobs still running, so that a long job's log is
        // written as it goes rather than held until it ends.
        std::lock_guard lock(workersMutex_);
        for (auto& pw : workers_)
            if (pw && pw->Worker)
                UpdateCommLog(*pw);
    }
    if (pendingCommLog_.empty())
        return;
    std::vector<PendingCommLine> lines;
    lines.swap(pendingCommLog_);
    // A line stays for the next flush until it is known to be stored: a
    // batch cut short (its session gone, a failed statement, the threads
    // pausing) goes on where it stopped. One transaction for the batch on
    // the engines whose tables always have them (nothing of it is stored
    // until the commit); MariaDB's tables may have none (MyISAM), so there
    // each line is stored by its own statement.
    std::unique_ptr<Transaction> t;
    if (conn_.EngineKind() != Engine::MySQL && !conn_.InTransaction()) {
        try {
            t = std::make_unique<Transaction>(conn_);
        } catch (const DatabaseError&) {
            // Busy: statement by statement.
        }
    }
    std::size_t stored = 0, ran = 0;
    for (; ran < lines.size() && !c_.PauseAllThreads; ++ran) {
        const PendingCommLine& l = lines[ran];
        const std::size_t colon = l.Line.find(':');
        const std::string date = l.Line.substr(0, colon);
        const std::string text = colon == std::string::npos ? std::string() : l.Line.substr(colon + 1);
        // A line whose insert failed stays, the rest with it (the failure
        // is reported: the threads pause for the repair, or wait for the
        // database); a line the server may have stored before its session
        // went may come twice, which a log bears better than a gap.
        if (!WriteCommLog(l.ThreadId, l.ServerId, StrToFloatSafe(date), text))
            break;
        if (!t)
            stored = ran + 1;
    }
    if (t) {
        const bool whole = ran == lines.size() || c_.PauseAllThreads;
        if (whole && ran > 0) {
            try {
                t->Commit();
                stored = ran;
            } catch (const DatabaseError& e) {
                TableError("Writing to communications log", "Unable to insert new record...", "COMMLOG", e.what());
            }
        }
        // Otherwise rolled back: nothing of the batch is stored.
        t.reset();
    }
    pendingCommLog_.assign(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(stored)),
                           std::make_move_iterator(lines.end()));
}

void TThreadManager::UpdateJobLog(TPoolWorker& pw) {
    std::vector<std::string> lines = pw.Worker->TakeJobLogLines();
    if (lines.empty() || !o_.LoggingEnabled)
        return;
    for (const std::string& line : lines) {
        try {
            const std::size_t a = line.find('|');
            const std::size_t b = a == std::string::npos ? a : line.find('|', a + 1);
            if (b == std::string::npos)
                continue;
            Query q(conn_);
            q.SQL.Add("insert into logfile (EventDate, ThreadID, EventText) values");
            q.SQL.Add("(:EventDate,:ThreadID,:EventText)");
            q.ParamByName("EventDate").SetDateTime(StrToFloatSafe(line.substr(0, a)));
            q.ParamByName("ThreadID").SetString(CutToBytes(line.substr(a + 1, b - a - 1), 10));
            q.ParamByName("EventText").SetString(CutToBytes(line.substr(b + 1), 255));
            ExecQuery(q);
        } catch (const std::exception&) {
            // The job log is best effort.
        }
    }
}

void TThreadManager::GetBytesRemaining() {
    const int active = c_.ActiveConnections;
    const Engine e = conn_.EngineKind();
    const std::string sum = e == Engine::MSSQL ? "select sum(cast(Bytes as BigInt)) as TotBytes,"
                                               : "select sum(Bytes) as TotBytes,";
    try {
        if (active > 0) {
            if (CountsCycle == 0 || counters_->BytesRemaining == 0) {
                ++CountsCycle;
                Query q(conn_);
                q.SQL.Add(sum);
                q.SQL.Add("Count(QueueID) as TotCount ");
                q.SQL.Add("from queue" + NoLock(e) + " ");
                q.SQL.Add("where OnHold=0 ");
                q.SQL.Add("and Error=0");
                OpenQuery(q);
                counters_->BytesRemaining = q.Eof() ? 0 : Int(q.Fields(0));
                counters_->JobsRemaining = q.Eof() ? 0 : Int(q.Fields(1));
                q.Close();
            }
        } else if (CountsCycle == 0) {
            ++CountsCycle;
            Query q(conn_);
            q.SQL.Add(sum);
            q.SQL.Add("Count(QueueID) as TotCount ");
            q.SQL.Add("from queue" + NoLock(e));
            OpenQuery(q);
            counters_->BytesQueued = q.Eof() ? 0 : Int(q.Fields(0));
            counters_->JobsQueued = q.Eof() ? 0 : Int(q.Fields(1));
            counters_->QueuedKnown = true;
            q.Close();
        }
    } catch (const DatabaseError& ex) {
        if (active == 0)
            counters_->QueuedKnown = false;
        TableError("GetBytesRemaining", "Unable to read QUEUE - possible corruption detected", "QUEUE", ex.what());
        return;
    }
    CountsCycle = CountsCycle > 5 ? 0 : CountsCycle + 1;
}

}  // namespace cvp
