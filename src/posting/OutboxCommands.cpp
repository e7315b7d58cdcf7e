/*
 * Reads the outbox with the state of each row's posting jobs, and resends or deletes single rows.
 * The two tables are linked by text: a job carries the MsgID of its row as decimal digits in
 * queue.ArticleIndex. ReadOutbox derives Job and ErrCondition from the queue, and SentCellText
 * later turns those fields into display text without touching the database. The resend and the
 * delete do not rely on that earlier state: each looks the jobs up again through JobsOf inside its
 * own transaction and backs off when one of them has not failed.
 */
#include "posting/OutboxCommands.h"

#include <cstdio>
#include <unordered_map>

#include "core/base/Ascii.h"
#include "core/db/Query.h"
#include "core/text/CodePages.h"
#include "engine/PostBuilder.h"
#include "posting/OutboxWriter.h"

namespace cvp {

namespace {

// NULL and an empty string come out the same, so callers cannot tell them apart.
std::string Text(Query& q, const char* name) {
    Field f = q.FieldByName(name);
    return f.IsNull() ? std::string() : f.AsString();
}

// NULL reads as 0. The value is narrowed to int, which is why the 64-bit MsgID is read without
// this helper.
int Int(Query& q, const char* name) {
    Field f = q.FieldByName(name);
    return f.IsNull() ? 0 : static_cast<int>(f.AsInteger());
}

struct JobOfRow {
    std::int64_t QueueID = 0;
    bool Failed = false;
    std::string ErrCondition;
};

// The posting jobs of a row, by its key text.
std::vector<JobOfRow> JobsOf(Connection& gui, std::int64_t msgID) {
    Query q(gui);
    q.SQL.Add("select QueueID,Error,ErrCondition from queue ");
    q.SQL.Add("where JobType='SENDMESSAGE' ");
    q.SQL.Add("and ArticleIndex=:Key");
    // The id is bound as text to match the stored form: row 42 looks for '42'.
    q.ParamByName("Key").SetString(std::to_string(msgID));
    std::vector<JobOfRow> jobs;
    for (q.Open(); !q.Eof(); q.Next()) {
        JobOfRow j;
        j.QueueID = q.Fields(0).AsInteger();
        // Only an Error of exactly 1 counts as failed; NULL, 0 or another number means the job
        // still waits. ReadOutbox applies the same test, and the two must agree or the window
        // would show a state the commands do not act on.
        j.Failed = !q.Fields(1).IsNull() && q.Fields(1).AsInteger() == 1;
        j.ErrCondition = q.Fields(2).IsNull() ? std::string() : q.Fields(2).AsString();
        jobs.push_back(std::move(j));
    }
    return jobs;
}

// One job that has not failed outweighs the failed ones: the row becomes Waiting at once, and an
// error text taken from an earlier job is cleared. With failed jobs only, the last in the list
// supplies ErrCondition. A failed job 5 followed by a waiting job 9 gives Waiting and no error
// text.
void StateOf(const std::vector<JobOfRow>& jobs, OutboxRow& row) {
    row.Job = PostJobState::None;
    for (const auto& j : jobs) {
        if (!j.Failed) {
            row.Job = PostJobState::Waiting;
            row.ErrCondition.clear();
            return;
        }
        row.Job = PostJobState::Failed;
        row.ErrCondition = j.ErrCondition;
    }
}

}  // namespace

std::vector<OutboxRow> ReadOutbox(Connection& gui) {
    std::vector<OutboxRow> rows;
    {
        Query q(gui);
        q.SQL.Add("select outbox.*,servers.ServerName ");
        q.SQL.Add("from outbox ");
        q.SQL.Add("inner join servers on outbox.ServerID=servers.ServerID ");
        q.SQL.Add("order by MsgID");
        for (q.Open(); !q.Eof(); q.Next()) {
            OutboxRow r;
            r.MsgID = q.FieldByName("MsgID").AsInteger();
            r.ServerID = Int(q, "ServerID");
            r.ServerName = Text(q, "ServerName");
            r.Sender = Text(q, "Sender");
            r.Identity = Text(q, "Identity");
            r.Organization = Text(q, "Organization");
            r.ReplyTo = Text(q, "ReplyTo");
            r.Newsgroups = Text(q, "Newsgroups");
            r.Subject = Text(q, "Subject");
            r.Body = Text(q, "Body");
            r.ReferList = Text(q, "ReferList");
            r.FollowUp = Text(q, "FollowUp");
            Field sent = q.FieldByName("DateSent");
            if (!sent.IsNull())
                r.DateSent = sent.AsDateTime();
            r.NoArchive = Int(q, "NoArchive");
            r.ProfileID = Int(q, "ProfileID");
            r.Charset = Int(q, "Charset");
            r.Codepage = Int(q, "Codepage");
            r.PostReply = Text(q, "PostReply");
            rows.push_back(std::move(r));
        }
    }
    // The jobs of every row in one pass.
    Query q(gui);
    q.SQL.Add("select ArticleIndex,Error,ErrCondition,QueueID from queue ");
    q.SQL.Add("where JobType='SENDMESSAGE' ");
    // The order matters to StateOf, which keeps the error text of the last failed job, here the
    // one with the highest QueueID.
    q.SQL.Add("order by QueueID");
    std::unordered_map<std::string, std::vector<JobOfRow>> jobs;
    for (q.Open(); !q.Eof(); q.Next()) {
        JobOfRow j;
        j.Failed = !q.Fields(1).IsNull() && q.Fields(1).AsInteger() == 1;
        j.ErrCondition = q.Fields(2).IsNull() ? std::string() : q.Fields(2).AsString();
        j.QueueID = q.Fields(3).AsInteger();
        // A job with a NULL ArticleIndex lands under the empty key, which matches no row because
        // to_string gives at least one digit.
        jobs[q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString()].push_back(std::move(j));
    }
    for (auto& r : rows) {
        // A row without an entry keeps its default state, PostJobState::None.
        auto it = jobs.find(std::to_string(r.MsgID));
        if (it != jobs.end())
            StateOf(it->second, r);
    }
    return rows;
}

int RowAfterRefresh(const std::vector<OutboxRow>& rows, std::int64_t msgID) {
    if (rows.empty())
        return -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].MsgID == msgID)
            return static_cast<int>(i);
    return 0;
}

// Each body line counts two extra bytes for its CR LF. A 5-byte subject with body lines of 2 and 0
// bytes gives 5 + 10 + 4 + 2 = 21.
std::int64_t ResendBytes(std::string_view subject, std::string_view body) {
    std::int64_t bytes = static_cast<std::int64_t>(subject.size()) + 10;
    for (const auto& line : PostBodyLines(body))
        bytes += static_cast<std::int64_t>(line.size()) + 2;
    return bytes;
}

ResendOutcome ResendOutboxRow(Connection& gui, const OutboxRow& row) {
    Transaction t(gui);
    // Read afresh because row.Job dates from the last ReadOutbox and a job may have been added or
    // have failed since then.
    const auto jobs = JobsOf(gui, row.MsgID);
    for (const auto& j : jobs)
        if (!j.Failed)
            return ResendOutcome::AlreadyQueued;
    // The loop above has returned for a job that waits, so whatever is left has failed. Clearing
    // InProcess along with the error fields puts the job back into the state of a newly inserted
    // one.
    if (!jobs.empty()) {
        Query q(gui);
        q.SQL.Add("update queue set ");
        q.SQL.Add("Error=0,ErrCondition=NULL,Retries=0,InProcess=0 ");
        q.SQL.Add("where QueueID=:QueueID");
        q.ParamByName("QueueID").SetInt(jobs.front().QueueID);
        q.ExecSQL();
        t.Commit();
        return ResendOutcome::Retried;
    }
    const std::string key = std::to_string(row.MsgID);
    Query job(gui);
    // The same columns and constants as the job insert in StoreOutboxArticle; a change to one
    // belongs in the other, or resent rows would get different jobs from first sends.
    job.SQL.Add("insert into queue (JobType,Description,");
    job.SQL.Add("ServerID,WorkgroupID,NewsgroupID,ArticleIndex,MsgDate,");
    job.SQL.Add("Bytes,JobParams,Priority,Expires,");
    job.SQL.Add("InProcess,OnHold) values (");
    job.SQL.Add("'SENDMESSAGE',:Description,:ServerID,0,0,:ArticleIndex,NULL,:Bytes,:JobParams,1,:Expires,0,0)");
    job.ParamByName("Description").SetString(SendJobDescription(row.Subject));
    job.ParamByName("ServerID").SetInt(row.ServerID);
    job.ParamByName("ArticleIndex").SetString(key);
    job.ParamByName("Bytes").SetInt(ResendBytes(row.Subject, row.Body));
    job.ParamByName("JobParams").SetString(key);
    job.ParamByName("Expires").SetDateTime(Now());
    job.ExecSQL();
    t.Commit();
    return ResendOutcome::Queued;
}

DeleteOutcome DeleteOutboxRow(Connection& gui, std::int64_t msgID) {
    Transaction t(gui);
    const auto jobs = JobsOf(gui, msgID);
    // Every job is checked before the first delete runs, so a refusal leaves both tables
    // untouched.
    for (const auto& j : jobs)
        if (!j.Failed)
            return DeleteOutcome::Queued;
    for (const auto& j : jobs) {
        Query q(gui);
        q.SQL.Add("delete from queue ");
        q.SQL.Add("where QueueID=:QueueID");
        q.ParamByName("QueueID").SetInt(j.QueueID);
        q.ExecSQL();
    }
    Query q(gui);
    q.SQL.Add("delete from outbox ");
    q.SQL.Add("where MsgID=:MsgID");
    q.ParamByName("MsgID").SetInt(msgID);
    q.ExecSQL();
    t.Commit();
    return DeleteOutcome::Deleted;
}

std::string DateSentText(TDateTime value) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const DateParts p = DecodeDateTime(value);
    // 1899-12-30 was a Saturday.
    long long days = static_cast<long long>(value < 0 ? value - 1 : value);
    // The subtraction above moves a whole negative value one day too far: -3.0 became -4, and this
    // brings it back to -3.
    if (value < 0 && static_cast<double>(days + 1) == value)
        ++days;
    // Day 0 is a Saturday, so adding 6 makes Sunday index 0: day 0 gives 6 (Sat), day 2 gives 8 %
    // 7 = 1 (Mon). The second + 7 is for days before the epoch, where % can yield a negative
    // index.
    const int dow = static_cast<int>(((days + 6) % 7 + 7) % 7);
    // Hours 0 and 12 both show as 12; hour 13 shows as 1.
    const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %d/%d/%d %d:%02d %s", kDays[dow], p.month, p.day, p.year, hour12, p.minute,
                  p.hour < 12 ? "am" : "pm");
    return buf;
}

// The failed state is tested before the date, so a row with a failed job reads "Not Sent" even if
// DateSent is set. ErrCondition stands in when the server's reply is blank.
std::string SentCellText(const OutboxRow& row) {
    // The server's words as it sent them; the job keeps a reduced text.
    if (row.Job == PostJobState::Failed)
        return "Not Sent \xE2\x80\x93 " + (IsBlankText(row.PostReply) ? row.ErrCondition : LineSafeText(row.PostReply));
    if (row.DateSent)
        return DateSentText(*row.DateSent);
    return "Not Sent";
}

}  // namespace cvp
