#include "services/JobServices.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/Ascii.h"
#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/DataModule.h"
#include "core/db/DatabaseError.h"
#include "core/db/KeyBatch.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "schema/Schema108.h"
#include "services/ServerGroups.h"

namespace cvp {

namespace {

void Sql(Query& q, std::initializer_list<const char*> lines) {
    q.SQL.Clear();
    for (const char* l : lines)
        q.SQL.Add(l);
}

// Deletes the set when none of its items is left.
void DropSetWhenEmpty(Connection& gui, std::int64_t setID) {
    Query count(gui);
    Sql(count, {"select count(*) as Cnt from ppsetitems", "where SetID=:SetID"});
    count.ParamByName("SetID").SetInt(setID);
    count.Open();
    const bool empty = count.Eof() || count.Fields(0).AsInteger() == 0;
    count.Close();
    if (!empty)
        return;
    Query del(gui);
    Sql(del, {"delete from ppsets", "where SetID=:SetID"});
    del.ParamByName("SetID").SetInt(setID);
    del.ExecSQL();
}

}  // namespace

void DeleteJob(Connection& gui, const std::string& HeaderID, bool WakeQueue, bool ClearQueued) {
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    {
        // Inside a command's transaction the jobs go with it.
        std::optional<Transaction> t;
        if (!gui.InTransaction())
            t.emplace(gui);
        std::vector<std::pair<std::int64_t, std::int64_t>> items;  // SetID, QueueID
        Query sel(gui);
        Sql(sel, {"select SetID, QueueID from ppsetitems",
                  "where QueueID IN (select QueueID from queue where HeaderID=:HeaderID)", "order by SetID"});
        sel.ParamByName("HeaderID").SetString(HeaderID);
        for (sel.Open(); !sel.Eof(); sel.Next())
            items.emplace_back(sel.Fields(0).IsNull() ? 0 : sel.Fields(0).AsInteger(), sel.Fields(1).AsInteger());
        sel.Close();

        Query delItem(gui);
        Sql(delItem, {"delete from ppsetitems", "where QueueID=:QueueID"});
        std::int64_t previous = 0;
        for (const auto& [setID, queueID] : items) {
            if (previous > 0 && previous != setID)
                DropSetWhenEmpty(gui, previous);
            previous = setID;
            delItem.ParamByName("QueueID").SetInt(queueID);
            delItem.ExecSQL();
        }
        if (previous > 0)
            DropSetWhenEmpty(gui, previous);

        Query delJobs(gui);
        Sql(delJobs, {"delete from queue", "where HeaderID=:HeaderID"});
        delJobs.ParamByName("HeaderID").SetString(HeaderID);
        delJobs.ExecSQL();

        if (ClearQueued) {
            Query clear(gui);
            Sql(clear, {"update wgheaders set IsQueued=0", "where MessageRef=:HeaderID"});
            clear.ParamByName("HeaderID").SetString(HeaderID);
            clear.ExecSQL();
        }
        if (t)
            t->Commit();
    }
    if (WakeQueue)
        Control().QueueEvent.Set();
}

void DropJobsOf(Connection& conn, const std::string& refs, const std::function<void(Query&)>& bind) {
    const std::string jobs = "select QueueID from queue where HeaderID in (" + refs + ")";
    const char* statements[] = {
        // Sets whose every item belongs to one of the jobs (items of jobs
        // that are done keep their set).
        "delete from ppsets where SetID in (select i.SetID from ppsetitems i where i.QueueID in (@J)) and not exists "
        "(select 1 from ppsetitems o where o.SetID=ppsets.SetID and not exists (select 1 from queue q where "
        "q.QueueID=o.QueueID and q.HeaderID in (@R)))",
        "delete from ppsetitems where QueueID in (@J)",
        "delete from attachqueue where HeaderID in (@R)",
        "delete from queue where HeaderID in (@R)",
    };
    for (const char* text : statements) {
        std::string sql = text;
        for (std::size_t at; (at = sql.find("@J")) != std::string::npos;)
            sql.replace(at, 2, jobs);
        for (std::size_t at; (at = sql.find("@R")) != std::string::npos;)
            sql.replace(at, 2, refs);
        Query q(conn);
        q.SQL.Add(sql);
        bind(q);
        q.ExecSQL();
    }
}

MessageJobsDrop::MessageJobsDrop(Connection& conn)
    : conn_(conn),
      find_(std::make_unique<KeyBatch>(conn, "select distinct HeaderID from queue where", "HeaderID")),
      requests_(std::make_unique<KeyBatch>(conn, "delete from attachqueue where", "HeaderID")) {
    find_->SetRowHandler([this](Query& q) { queued_.push_back(q.Fields(0).AsString()); });
}

MessageJobsDrop::~MessageJobsDrop() = default;

void MessageJobsDrop::Add(std::string_view messageRef) {
    find_->Add(messageRef);
    requests_->Add(messageRef);
}

void MessageJobsDrop::Flush() {
    find_->Flush();
    requests_->Flush();
    std::vector<std::string> queued;
    queued.swap(queued_);
    // Messages with jobs are few among those that go.
    for (const std::string& ref : queued)
        DropJobsOf(conn_, ":Ref", [&ref](Query& q) { q.ParamByName("Ref").SetString(ref); });
}

void PurgeBody(Connection& gui, const std::string& MessageRef, bool bodiesAsFiles,
               const std::filesystem::path& bodiesPath) {
    std::int64_t workgroupID = 0;
    {
        Query q(gui);
        Sql(q, {"select WorkgroupID from wgheaders", "where MessageRef=:MessageRef"});
        q.ParamByName("MessageRef").SetString(MessageRef);
        q.Open();
        if (!q.Eof() && !q.Fields(0).IsNull())
            workgroupID = q.Fields(0).AsInteger();
        q.Close();
    }
    MySQLRefresh(gui.EngineKind(), &gui, Now());

    Transaction t(gui);
    if (!bodiesAsFiles) {
        Query del(gui);
        Sql(del, {"delete from wgbodies", "where HeaderID=:MessageRef"});
        del.ParamByName("MessageRef").SetString(MessageRef);
        del.ExecSQL();
    }
    // The table name is made from an integer, never from outside text.
    Query parts(gui);
    parts.SQL.Add("update " + PartsTableName(static_cast<int>(workgroupID)) + " set GotPart=0");
    parts.SQL.Add("where HeaderID=:MessageRef");
    parts.ParamByName("MessageRef").SetString(MessageRef);
    parts.ExecSQL();

    Query saved(gui);
    Sql(saved, {"update wgheaders set IsSaved=2", "where MessageRef=:MessageRef"});
    saved.ParamByName("MessageRef").SetString(MessageRef);
    saved.ExecSQL();
    t.Commit();
    // The files only once the rows say they are gone: a failed update
    // leaves the message with its bodies. A folder that is missing or
    // cannot be removed is no error.
    if (bodiesAsFiles && !bodiesPath.empty())
        ShellDeleteFile(BodyFolder(bodiesPath, workgroupID, MessageRef).string(), bodiesPath);
}

namespace {

std::int64_t RestoreFailedSaves(Connection& gui, const char* match, const std::function<void(Query&)>& bind) {
    Query q(gui);
    Sql(q, {"insert into attachqueue (HeaderID,QueueID,SaveDir,Priority)", "select HeaderID,0,SaveDir,0 from queue",
            match, "and JobType='SAVEATTACH' and Error=1",
            "and not exists (select 1 from attachqueue where attachqueue.HeaderID=queue.HeaderID)"});
    bind(q);
    q.ExecSQL();
    return q.RowsAffected();
}

}  // namespace

std::int64_t RestoreFailedSaveRow(Connection& gui, std::int64_t queueID) {
    return RestoreFailedSaves(gui, "where QueueID=:Key", [&](Query& q) { q.ParamByName("Key").SetInt(queueID); });
}

std::int64_t RestoreFailedSaveRows(Connection& gui, const std::string& headerID) {
    return RestoreFailedSaves(gui, "where HeaderID=:Key", [&](Query& q) { q.ParamByName("Key").SetString(headerID); });
}

std::int64_t RetryJobInError(Connection& gui, std::int64_t queueID, std::string_view jobType,
                             std::string_view jobParams, std::int64_t workgroupID, std::int64_t newsgroupID) {
    std::string lastHeader;
    if (jobType == "GETHEADERS" && jobParams == "ALL") {
        // Go on after the last header already fetched for this subscription.
        Query q(gui);
        Sql(q, {"select LastHeader from workgrpdtl", "where WorkgroupID=:W and NewsgroupID=:N"});
        q.ParamByName("W").SetInt(workgroupID);
        q.ParamByName("N").SetInt(newsgroupID);
        q.Open();
        if (!q.Eof() && !q.Fields(0).IsNull())
            lastHeader = Trim(q.Fields(0).AsString());
        q.Close();
        if (lastHeader == "0")
            lastHeader.clear();
    }
    RestoreFailedSaveRow(gui, queueID);
    Query q(gui);
    if (!lastHeader.empty()) {
        Sql(q, {"update queue set", "JobParams=:JobParams,", "InProcess=0,", "Retries=0,", "Error=0,",
                "ErrCondition=NULL"});
        q.ParamByName("JobParams").SetString(lastHeader);
    } else {
        Sql(q, {"update queue set", "Error=0,", "Retries=0,", "InProcess=0,", "ErrCondition=NULL"});
    }
    // Jobs with a worker (1) or waiting for the attachment thread (3) stay.
    q.SQL.Add("where QueueID=:QueueID");
    q.SQL.Add("and (InProcess IS NULL or (InProcess <> 1 and InProcess <> 3))");
    q.ParamByName("QueueID").SetInt(queueID);
    q.ExecSQL();
    return q.RowsAffected();
}

std::vector<JobInError> JobsInError(Connection& gui) {
    std::vector<JobInError> jobs;
    Query q(gui);
    Sql(q, {"select QueueID, ServerPriority, JobType, HeaderID, Description, ErrCondition, OnHold, HoldReason,",
            "WorkgroupID from queue", "where Error=1", "order by QueueID"});
    auto text = [&q](int col) { return q.Fields(col).IsNull() ? std::string() : Trim(q.Fields(col).AsView()); };
    for (q.Open(); !q.Eof(); q.Next()) {
        JobInError j;
        j.QueueID = q.Fields(0).AsInteger();
        j.ServerPriority = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
        j.JobType = text(2);
        j.HeaderID = text(3);
        j.Description = text(4);
        j.ErrCondition = text(5);
        j.Held = !q.Fields(6).IsNull() && q.Fields(6).AsInteger() == 1;
        j.HoldReason = text(7);
        j.WorkgroupID = q.Fields(8).IsNull() ? 0 : q.Fields(8).AsInteger();
        jobs.push_back(std::move(j));
    }
    q.Close();
    return jobs;
}

int ResetJobsInError(Connection& gui, const std::vector<JobInError>& jobs) {
    std::optional<Transaction> t;
    if (!gui.InTransaction())
        t.emplace(gui);
    // The first enabled priority group and its servers; the table does not
    // change inside the transaction, so one look serves every job.
    bool groupLooked = false;
    std::optional<ServerGroup> group;
    Query own(gui);
    Sql(own, {"update queue set", "Error=0,", "Retries=0,", "ErrCondition=NULL", "where QueueID=:QueueID"});
    Query grouped(gui);
    Sql(grouped, {"update queue set", "NextServerID=:NextServerID,", "ServerList=:ServerList,", "InProcess=0,",
                  "Retries=0,", "Error=0,", "ErrCondition=NULL,", "ServerPriority=:P", "where QueueID=:QueueID"});
    int reset = 0;
    for (const JobInError& j : jobs) {
        if (j.ServerPriority <= 0) {
            RestoreFailedSaveRow(gui, j.QueueID);
            own.ParamByName("QueueID").SetInt(j.QueueID);
            own.ExecSQL();
            ++reset;
            continue;
        }
        if (!groupLooked) {
            group = FirstServerGroup(gui);
            groupLooked = true;
        }
        if (!group)
            continue;  // no enabled group: the job stays in error
        RestoreFailedSaveRow(gui, j.QueueID);
        grouped.ParamByName("NextServerID").SetInt(group->NextServerID);
        grouped.ParamByName("ServerList").SetString(group->ServerList);
        grouped.ParamByName("P").SetInt(group->Priority);
        grouped.ParamByName("QueueID").SetInt(j.QueueID);
        grouped.ExecSQL();
        ++reset;
    }
    if (t)
        t->Commit();
    return reset;
}

int ResetJobsWithErrors(Connection& gui) {
    StepProgress("Resetting jobs with errors...", "*", 100);
    Transaction t(gui);
    const int reset = ResetJobsInError(gui, JobsInError(gui));
    t.Commit();
    return reset;
}

bool HeldForALaterRun(std::string_view reason) {
    return !reason.empty() && reason != kUserHoldReason && reason != kServerLimitReached;
}

namespace {

// One count read by `lines`; nullopt (and the error's text) when it failed.
std::optional<long long> CountOf(Connection& gui, std::initializer_list<const char*> lines,
                                 std::string* error) noexcept {
    try {
        Query q(gui);
        Sql(q, lines);
        q.Open();
        long long n = q.Eof() ? 0 : q.Fields(0).AsInteger();
        q.Close();
        return n;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

}  // namespace

std::optional<long long> CountActiveJobs(Connection& gui, std::string* error) noexcept {
    return CountOf(gui, {"select count(*) as ActiveCnt from queue", "where OnHold=0", "and Error=0"}, error);
}

std::optional<long long> CountWaitingWork(Connection& gui, bool queueThreadRuns, bool saveThreadRuns,
                                          std::string* error) noexcept {
    // A save that waits only in attachqueue (its message was there already,
    // its last part failed, or its record was cut after the job's row went)
    // is work as well, unless a held row of its message waits for the next
    // run; one with a waiting row of its own is counted by that row.
    const char* saves = saveThreadRuns ? "+ (select count(*) from attachqueue where not exists (select 1 from queue "
                                         "where queue.HeaderID=attachqueue.HeaderID and (queue.OnHold=1 or "
                                         "queue.Error=0)))"
                                       : "";
    if (!queueThreadRuns)
        return CountOf(gui,
                       {"select (select count(*) from queue", "where OnHold=0", "and Error=0",
                        "and (InProcess<>2 or InProcess is null))", saves, "as WaitingCnt"},
                       error);
    return CountOf(gui,
                   {"select (select count(*) from queue where OnHold=0 and Error=0)",
                    "+ (select count(*) from queuedata)", saves, "as WaitingCnt"},
                   error);
}

long long HoldQueue(Connection& gui) {
    Query q(gui);
    // A job whose InProcess was never set is waiting as well.
    Sql(q, {"update queue set", "OnHold=1,", "HoldReason=:Reason", "where Error=0",
            "and OnHold=0 and (InProcess <= 1 or InProcess IS NULL)"});
    q.ParamByName("Reason").SetString(kShutdownHoldReason);
    q.ExecSQL();
    return q.RowsAffected();
}

long long ReleaseHeldJobs(Connection& gui, bool keepUsersFailedJobs) {
    Query q(gui);
    Sql(q, {"update queue set", "OnHold=0,", "HoldReason=NULL", "where OnHold=1"});
    if (keepUsersFailedJobs) {
        q.SQL.Add("and not (coalesce(Error,0)=1 and (HoldReason is null or HoldReason='' or HoldReason=:User))");
        q.ParamByName("User").SetString(kUserHoldReason);
    }
    q.ExecSQL();
    return q.RowsAffected();
}

int CheckReadable(Connection& gui) noexcept {
    int failed = 0;
    for (const char* sql : {"select Count(MessageRef) from wgheaders", "select Count(*) from settings"}) {
        try {
            Query q(gui);
            q.SQL.Add(sql);
            q.Open();
            q.Close();
        } catch (const std::exception&) {
            ++failed;
        }
    }
    return failed;
}

void LogFileRow(DataModule& dm, const std::string& text, TDateTime when) {
    Query& q = dm.QryGUILog;
    q.ParamByName("EventDate").SetDateTime(when);
    q.ParamByName("EventText").SetString(text.size() > kMaxLogFileText ? text.substr(0, kMaxLogFileText) : text);
    q.ExecSQL();
}

}  // namespace cvp
