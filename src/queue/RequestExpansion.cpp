/*
 * Turns request rows of queuedata into download jobs in the table queue, or settles or drops a
 * request when there is nothing to fetch. The caller reads the requests into memory, passes them
 * one by one to Expand and calls Flush at the end. Expand runs ExpandOne under a savepoint inside
 * a transaction that several requests share, so a failed request can be undone alone. What the
 * user or other threads should notice about a finished request is put off through After and runs
 * once the shared transaction has committed. Lookups of servers, groups and expiry are cached
 * across requests until ForgetCaches.
 */
#include "queue/RequestExpansion.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <unordered_set>

#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "core/text/HeaderWords.h"
#include "core/text/TextUtils.h"
#include "engine/RowPatches.h"
#include "schema/Schema108.h"
#include "services/DatabaseTrouble.h"
#include "services/ServerGroups.h"
#include "services/ShellServices.h"

namespace cvp {

namespace {

constexpr const char* kSource = "Queuing new jobs";
constexpr const char* kSavedBefore = "its attachments were saved before; Save Attachments saves them again";

// A read or write that failed: the block's description and the error.
struct StepFailure {
    std::string Description;
    DatabaseError Error;
};

// Runs fn and returns its result, turning a DatabaseError into a StepFailure that carries the
// description for the log. StepFailure is no DatabaseError, so Expand can catch it apart from
// errors raised outside a step, and it would pass unchanged through an outer Step.
template <class Fn>
auto Step(const std::string& description, Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const DatabaseError& e) {
        throw StepFailure{description, e};
    }
}

std::string ReadDescription(const std::string& table) {
    return "Unable to read " + table + " - possible corruption detected";
}

void Lines(Query& q, std::initializer_list<const char*> lines) {
    q.SQL.Clear();
    for (const char* l : lines)
        q.SQL.Add(l);
}

std::int64_t IntOr(const Query& q, const char* name, std::int64_t def) {
    Field f = q.FieldByName(name);
    return f.IsNull() ? def : f.AsInteger();
}

std::string TextOr(const Query& q, const char* name) {
    Field f = q.FieldByName(name);
    return f.IsNull() ? std::string() : f.AsString();
}

// The list row of a request that ends without jobs loses its queued mark.
void ClearQueuedFlag(const std::string& messageID) {
    RowPatch p;
    p.MessageRef = messageID;
    p.Flags[6] = '0';
    p.ViewAfter = true;
    PostRowPatch(std::move(p));
}

// A failure of the expansion's statements, judged by the error itself (the
// statements that undo the request have run on the connection since): a
// database out of reach is every thread's (reported once, waited for); a
// lock conflict with another session on a server (a deadlock, a lock wait
// that ran out) has undone the request, which stays in queuedata and is
// expanded again, in a transaction of its own, at the next reading. Both
// give true. Anything else is the queue's own.
bool ReportFailure(Connection& conn, const std::string& description, const DatabaseError& failure) {
    if (ReportDatabaseTrouble(Control(), conn, failure) || ReportDatabaseTrouble(Control(), conn, failure.what()))
        return true;
    if (conn.EngineKind() != Engine::ADS &&
        (failure.IsTransactionRolledBack() || failure.Kind() == DbErrorKind::Busy)) {
        LogEvent(kSource, std::string("A lock conflict with another session; the request is tried again (") +
                              failure.what() + ")");
        return true;
    }
    LogError("Queue", kSource, description, failure.what());
    return false;
}

// Told by the message as the list shows it.
void BlockUnableToQueue(const std::string& subject, const std::string& messageID, const std::string& text) {
    LogError("Queue", kSource, "Unable to queue message " + MessageAsListed(subject, messageID), text);
}

// A request that saves nothing because the message was saved before: what
// the user asked for, not a failure, told in the Event Log by the subject
// the list shows.
void NoteSavedBefore(const std::string& subject, const std::string& messageID) {
    LogEvent("Not saved again", MessageAsListed(subject, messageID) + ": " + kSavedBefore);
}

}  // namespace

// Copies the table into memory and closes the query before anything is expanded, because expansion
// deletes rows from this same table. When stop returns true, the requests read so far are
// returned; a DatabaseError goes to the caller. A null priority is taken as 5 and the value is
// held between 1 and 9, so 12 becomes 9.
std::vector<QueueRequestText> ReadQueueRequests(Connection& conn, const std::function<bool()>& stop) {
    std::vector<QueueRequestText> out;
    Query q(conn);
    q.SQL.Add("select * from queuedata");
    for (q.Open(); !q.Eof(); q.Next()) {
        if (stop && stop())
            break;
        QueueRequestText r;
        r.MessageID = TextOr(q, "MessageID");
        r.Subject = TextOr(q, "Subject");
        r.SaveDir = TextOr(q, "SaveDir");
        // One digit each in the request's text form: 1 to 9, and flags.
        r.Priority = static_cast<int>(std::clamp<std::int64_t>(IntOr(q, "Priority", 5), 1, 9));
        r.OnHold = IntOr(q, "OnHold", 0) == 1;
        r.SourceOnly = IntOr(q, "SourceOnly", 0) == 1;
        r.AutoSave = IntOr(q, "AutoSave", 0) == 1;
        r.PPSetID = IntOr(q, "PPSetID", 0);
        out.push_back(std::move(r));
    }
    q.Close();
    return out;
}

// What ExpandOne needs of the message's wgheaders row. Saved is true only for IsSaved 1, so a
// message marked 2 counts as not saved and may be saved again.
struct RequestExpansion::Header {
    std::int64_t WorkgroupID = 0, NewsgroupID = 0, FolderID = 0, TotalParts = 0;
    TDateTime MsgDate = 0;
    bool Retrieved = false, HasAttachment = false, Saved = false;
};

// One row of the workgroup's parts table. MessageRef becomes the job's JobParams, the key by which
// existing jobs are matched, while MessageID supplies the job's ArticleIndex. GotPart is 0 or 2 in
// the rows ExpandOne loads.
struct RequestExpansion::Part {
    std::string MessageID, MessageRef;
    std::int64_t ByteCount = 0, PartNo = 0, GotPart = 0, NewsgroupID = 0;
};

// The statements are built once and rerun with new parameters for each request. They all use the
// one connection, so their work falls inside the transaction and savepoint that Expand opens on
// it.
RequestExpansion::RequestExpansion(Connection& conn)
    : conn_(conn),
      header_(conn),
      sourceServer_(conn),
      saveFolder_(conn),
      serverPriority_(conn),
      existingJobs_(conn),
      newJobs_(conn),
      reprioritise_(conn),
      setItem_(conn),
      expiry_(conn),
      flags_(conn),
      deleteRequest_(conn),
      settle_(conn),
      attachQueue_(conn),
      heldSave_(conn) {
    Lines(header_,
          {"select WorkgroupID,MsgDate,NewsgroupID,",
           "FolderID,TotalParts,Retrieved,HasAttachment,IsSaved from wgheaders", "where MessageRef=:MessageRef"});
    Lines(sourceServer_, {"select ServerID from newsgroups", "where NewsgroupID=:NewsgroupID"});
    Lines(saveFolder_, {"select SaveFolder from workgroups", "where WorkgroupID=:WorkgroupID"});
    Lines(serverPriority_, {"select Priority,UseMsgID from servers", "where ServerID=:ServerID"});
    // Only a part's download job is that part's job: a save job of the
    // message (one in error too) carries its Message-ID, which is also the
    // first part's.
    Lines(existingJobs_,
          {"select JobParams from queue", "where HeaderID=:HeaderID", "and (JobType=:GetBody or JobType=:GetBodyA)"});
    Lines(reprioritise_, {"update queue set", "Priority=:Priority", "where JobParams=:JobParams",
                          "and (JobType=:GetBody or JobType=:GetBodyA)"});
    Lines(setItem_, {"insert into ppsetitems (SetID, QueueID) values (:SetID,:QueueID)"});
    Lines(newJobs_, {"select QueueID, JobParams from queue", "where HeaderID=:HeaderID and InProcess=2"});
    // The longest expiry among the workgroup's subscriptions of the part's group name.
    Lines(expiry_, {"select max(workgrpdtl.Expiry) from workgrpdtl",
                    "inner join newsgroups on newsgroups.NewsgroupID=workgrpdtl.NewsgroupID",
                    "where workgrpdtl.WorkgroupID=:WorkgroupID",
                    "and newsgroups.GroupName=(select GroupName from newsgroups where NewsgroupID=:NewsgroupID)"});
    // IsSaved 2 (saved before, its body dropped or asked for again) stays:
    // the attachment thread then saves the new download as a copy of its
    // own beside the earlier file.
    Lines(flags_,
          {"update wgheaders set", "IsAvailable=1,", "IsRead=0,", "Retrieved=0,", "HasAttachment=0,", "FileType=NULL,",
           "IsSaved=case when IsSaved=2 then 2 else 0 end,", "IsQueued=1", "where MessageRef=:MessageRef"});
    Lines(deleteRequest_, {"delete from queuedata", "where MessageID=:MessageID"});
    Lines(settle_, {"update wgheaders set", "IsAvailable=1,", "IsRead=case when Retrieved=1 and HasAttachment=1 then 0 "
                    "else IsRead end,", "IsQueued=0", "where MessageRef=:MessageRef"});
    Lines(attachQueue_, {"insert into attachqueue (", "HeaderID,QueueID,SaveDir,Priority) values (",
                         ":HeaderID,0,:SaveDir,0)"});
    // The save of a held request: a save job on hold, which the attachment
    // thread passes over until it is released.
    Lines(heldSave_,
          {"insert into queue (JobType,Description,ServerID,WorkgroupID,NewsgroupID,ArticleIndex,MsgDate,",
           "Bytes,JobParams,HeaderID,Priority,Expires,SaveDir,ServerPriority,NextServerID,ServerList,OnHold,",
           "HoldReason,InProcess) values ('SAVEATTACH',:Description,0,0,0,'0',:Now,0,:HeaderID,:HeaderID,0,",
           ":Now,:SaveDir,0,0,NULL,1,'Held by user',0)"});
}

// A group still open here is rolled back, so the owner must call Flush first to keep its last
// requests. Abandon throws nothing, which a destructor needs.
RequestExpansion::~RequestExpansion() {
    if (groupOpen_)
        Abandon();
}

// Changes to servers, newsgroups and subscriptions that were already looked up are seen only after
// this call. It also ends the life of any reference CycleOf has returned, so it must not run in
// the middle of an expansion. The prepared statements stay.
void RequestExpansion::ForgetCaches() {
    sourceCache_.clear();
    cycleCache_.clear();
    expiryCache_.clear();
}

// Three answers are kept apart: no value when the newsgroup row is gone, 0 when its ServerID is
// null, else the id. The missing row is cached too, so many parts from one lost group cost a
// single query.
std::optional<std::int64_t> RequestExpansion::SourceServer(std::int64_t newsgroupID) {
    auto it = sourceCache_.find(newsgroupID);
    if (it != sourceCache_.end())
        return it->second;
    std::optional<std::int64_t> id = Step(ReadDescription("NEWSGROUPS"), [&]() -> std::optional<std::int64_t> {
        sourceServer_.ParamByName("NewsgroupID").SetInt(newsgroupID);
        sourceServer_.Open();
        std::optional<std::int64_t> r;
        if (!sourceServer_.Eof())
            r = sourceServer_.Fields(0).IsNull() ? 0 : sourceServer_.Fields(0).AsInteger();
        sourceServer_.Close();
        return r;
    });
    sourceCache_.emplace(newsgroupID, id);
    return id;
}

const RequestExpansion::ServerCycle& RequestExpansion::CycleOf(std::int64_t serverID) {
    auto it = cycleCache_.find(serverID);
    if (it != cycleCache_.end())
        return it->second;
    ServerCycle c = Step(ReadDescription("SERVERS"), [&] {
        ServerCycle r;
        serverPriority_.ParamByName("ServerID").SetInt(serverID);
        serverPriority_.Open();
        if (!serverPriority_.Eof()) {
            r.InGroup = IntOr(serverPriority_, "Priority", 0) >= 1;
            r.ByMessageID = IntOr(serverPriority_, "UseMsgID", 0) == 1;
        }
        serverPriority_.Close();
        // A server of any group starts its jobs at the first enabled group.
        if (r.InGroup) {
            // If no group comes back, InGroup turns false and the jobs stay with their own server.
            if (auto g = FirstServerGroup(conn_)) {
                r.GroupPriority = g->Priority;
                r.ServerList = g->ServerList;
                r.NextServerID = g->NextServerID;
            } else {
                r.InGroup = false;
            }
        }
        return r;
    });
    return cycleCache_.emplace(serverID, std::move(c)).first->second;
}

// The days belong to the pair of workgroup and newsgroup, since the parts of one message may sit
// in different groups. A workgroup below 1 gets 0 without a query. The maximum over no matching
// subscription is null, which becomes 0 as well.
double RequestExpansion::ExpiryDays(std::int64_t workgroupID, std::int64_t newsgroupID) {
    if (workgroupID < 1)
        return 0;
    const auto key = std::make_pair(workgroupID, newsgroupID);
    auto it = expiryCache_.find(key);
    if (it != expiryCache_.end())
        return it->second;
    // A part whose group has no subscription in the workgroup gets no days.
    double days = Step(ReadDescription("WORKGRPDTL"), [&] {
        expiry_.ParamByName("WorkgroupID").SetInt(workgroupID);
        expiry_.ParamByName("NewsgroupID").SetInt(newsgroupID);
        expiry_.Open();
        double d = expiry_.Eof() || expiry_.Fields(0).IsNull() ? 0.0 : expiry_.Fields(0).AsFloat();
        expiry_.Close();
        return d;
    });
    expiryCache_.emplace(key, days);
    return days;
}

// Keeps one statement per workgroup and kind, since a table name is part of the SQL text and
// cannot be a parameter. The missingOnly form lists the parts still to fetch; the other only
// serves to see whether the message has any part row at all.
Query& RequestExpansion::PartsQuery(std::int64_t workgroupID, bool missingOnly) {
    auto& slot = parts_[{workgroupID, missingOnly}];
    if (!slot) {
        // The table name is made from an integer, never from outside text.
        slot = std::make_unique<Query>(conn_);
        slot->SQL.Add("select MessageID,MessageRef,ByteCount,Part,GotPart,NewsgroupID from " +
                      PartsTableName(static_cast<int>(workgroupID)));
        slot->SQL.Add("where HeaderID=:HeaderID");
        slot->SQL.Add(missingOnly ? "and (GotPart=0 or GotPart=2)" : "limit 1");
    }
    return *slot;
}

// Runs inside the request's savepoint, so the row goes in the same commit that brings its jobs. A
// failure before that leaves the request in queuedata.
void RequestExpansion::DeleteRequest(const std::string& messageID) {
    Step("Unable to remove queue request from QUEUEDATA - possible corruption detected", [&] {
        deleteRequest_.ParamByName("MessageID").SetString(messageID);
        deleteRequest_.ExecSQL();
    });
}

namespace {
// The length of the insert's column list, of which 17 are parameters and the last, InProcess, is
// the literal 2. Changing the list means changing this number and the Params calls in InsertJobs
// along with it.
constexpr std::size_t kJobColumns = 18;
constexpr std::size_t kRowsPerInsert = 32;
}  // namespace

// One statement is kept per row count, at most 32 of them given the chunks of InsertJobs. Each row
// takes 18 numbers but uses 17: row 0 has P0 to P16 and row 1 starts at P18. The gap does no harm,
// as the names need only be distinct and InsertJobs fills them by position.
Query& RequestExpansion::InsertQuery(std::size_t rows) {
    auto& slot = inserts_[rows];
    if (!slot) {
        slot = std::make_unique<Query>(conn_);
        slot->SQL.Add("insert into queue (JobType,Description,ServerID,WorkgroupID,NewsgroupID,ArticleIndex,MsgDate,");
        slot->SQL.Add("Bytes,JobParams,HeaderID,Priority,Expires,SaveDir,ServerPriority,NextServerID,ServerList,");
        slot->SQL.Add("OnHold,InProcess) values");
        for (std::size_t r = 0; r < rows; ++r) {
            std::string line = "(";
            for (std::size_t c = 0; c + 1 < kJobColumns; ++c)
                line += ":P" + std::to_string(r * kJobColumns + c) + ",";
            line += "2)";  // staged
            if (r + 1 < rows)
                line += ",";
            slot->SQL.Add(line);
        }
    }
    return *slot;
}

void RequestExpansion::InsertJobs(const JobCommon& common, const std::vector<JobRow>& jobs) {
    // Many rows per statement: one round trip per chunk instead of per part.
    for (std::size_t start = 0; start < jobs.size(); start += kRowsPerInsert) {
        // 70 jobs become chunks of 32, 32 and 6, which use two statements from the cache. An empty
        // list runs nothing.
        const std::size_t n = std::min(kRowsPerInsert, jobs.size() - start);
        Query& q = InsertQuery(n);
        // k runs on across the rows, 17 parameters for each, so the calls below must follow the
        // column order of InsertQuery exactly.
        std::size_t k = 0;
        for (std::size_t r = 0; r < n; ++r) {
            const JobRow& j = jobs[start + r];
            q.Params(k++).SetStringRef(common.JobType);
            q.Params(k++).SetStringRef(j.Description);
            q.Params(k++).SetInt(j.ServerID);
            q.Params(k++).SetInt(common.WorkgroupID);
            q.Params(k++).SetInt(j.NewsgroupID);
            q.Params(k++).SetStringRef(j.ArticleIndex);
            q.Params(k++).SetDateTime(common.MsgDate);
            q.Params(k++).SetInt(j.Bytes);
            q.Params(k++).SetStringRef(j.JobParams);
            q.Params(k++).SetStringRef(common.HeaderID);
            q.Params(k++).SetInt(common.Priority);
            q.Params(k++).SetDateTime(j.Expires);
            q.Params(k++).SetStringRef(common.SaveDir);
            q.Params(k++).SetInt(j.ServerPriority);
            q.Params(k++).SetInt(j.NextServerID);
            if (j.ServerList.empty())
                q.Params(k++).SetNull();
            else
                q.Params(k++).SetStringRef(j.ServerList);
            q.Params(k++).SetInt(common.OnHold ? 1 : 0);
        }
        q.ExecSQL();
    }
}

// The inserts hand back no ids, so the staged rows of the message are read back and matched by
// JobParams against the jobs just added, which keeps out other staged rows of the same message.
// The ids are collected and the query is closed before the first insert into ppsetitems.
void RequestExpansion::LinkToSet(std::int64_t setID, const std::string& headerID, const std::vector<JobRow>& jobs) {
    std::unordered_set<std::string> added;
    for (const JobRow& j : jobs)
        added.insert(j.JobParams);
    std::vector<std::int64_t> ids = Step(ReadDescription("QUEUE"), [&] {
        std::vector<std::int64_t> v;
        newJobs_.ParamByName("HeaderID").SetString(headerID);
        for (newJobs_.Open(); !newJobs_.Eof(); newJobs_.Next())
            if (added.count(newJobs_.Fields(1).AsString()))
                v.push_back(newJobs_.Fields(0).AsInteger());
        newJobs_.Close();
        return v;
    });
    for (std::int64_t id : ids) {
        try {
            setItem_.ParamByName("SetID").SetInt(setID);
            setItem_.ParamByName("QueueID").SetInt(id);
            setItem_.ExecSQL();
        } catch (const DatabaseError&) {
            // The job runs without its post-processing set.
        }
    }
}

// Works through one request in a fixed order: header, source server, save folder, missing parts,
// existing jobs, then the writes. It neither opens nor commits a transaction and relies on
// Expand's savepoint to undo it when a step throws. The outcome is Gone without a header, Dropped
// when the workgroup or newsgroup id is unusable, Settled when no part is missing, and Queued
// otherwise.
ExpansionResult RequestExpansion::ExpandOne(const QueueRequestText& req, const ExpansionOptions& options) {
    ExpansionResult result;
    const std::string& msg = req.MessageID;
    std::string laterBlock;  // told once the group has committed
    {
        std::optional<Header> h = Step(ReadDescription("WGHEADERS"), [&] {
            std::optional<Header> r;
            header_.ParamByName("MessageRef").SetString(msg);
            header_.Open();
            if (!header_.Eof()) {
                r.emplace();
                r->WorkgroupID = IntOr(header_, "WorkgroupID", 0);
                r->NewsgroupID = IntOr(header_, "NewsgroupID", 0);
                r->FolderID = IntOr(header_, "FolderID", 0);
                r->TotalParts = IntOr(header_, "TotalParts", 0);
                Field date = header_.FieldByName("MsgDate");
                r->MsgDate = date.IsNull() ? 0 : date.AsDateTime();
                r->Retrieved = IntOr(header_, "Retrieved", 0) == 1;
                r->HasAttachment = IntOr(header_, "HasAttachment", 0) == 1;
                r->Saved = IntOr(header_, "IsSaved", 0) == 1;
            }
            header_.Close();
            return r;
        });

        if (!h) {
            DeleteRequest(msg);
            After([msg] { ClearQueuedFlag(msg); });
            result.Outcome = ExpansionOutcome::Gone;
            return result;
        }
        // A request that can never be expanded goes, with one error block.
        auto drop = [&](const std::string& why) {
            DeleteRequest(msg);
            After([msg, why, subject = req.Subject] {
                BlockUnableToQueue(subject, msg, why);
                ClearQueuedFlag(msg);
            });
            result.Outcome = ExpansionOutcome::Dropped;
            return result;
        };
        if (h->WorkgroupID < 0)
            return drop("Invalid WorkgroupID: " + std::to_string(h->WorkgroupID));

        // The source server: an imported message keeps its server id in NewsgroupID.
        std::int64_t source = h->NewsgroupID;
        if (h->WorkgroupID > 0) {
            std::optional<std::int64_t> s = SourceServer(h->NewsgroupID);
            if (!s)  // its newsgroup is gone
                return drop("Invalid NewsgroupID: " + std::to_string(h->NewsgroupID));
            source = *s;
        }

        // The request's own folder wins. Only a blank one is replaced by the workgroup's
        // SaveFolder, and only for a message with a nonzero FolderID and a workgroup above 0; the
        // result may still be empty.
        std::string saveDir = req.SaveDir;
        if (IsBlankText(saveDir) && h->FolderID != 0 && h->WorkgroupID > 0) {
            saveDir = Step(ReadDescription("Workgroups"), [&] {
                saveFolder_.ParamByName("WorkgroupID").SetInt(h->WorkgroupID);
                saveFolder_.Open();
                std::string f = saveFolder_.Eof() ? std::string() : TextOr(saveFolder_, "SaveFolder");
                saveFolder_.Close();
                return f;
            });
        }

        const std::string partsTable = PartsTableName(static_cast<int>(h->WorkgroupID));
        std::vector<Part> parts = Step(ReadDescription(partsTable), [&] {
            std::vector<Part> v;
            Query& q = PartsQuery(h->WorkgroupID, true);
            q.ParamByName("HeaderID").SetString(msg);
            for (q.Open(); !q.Eof(); q.Next()) {
                Part p;
                p.MessageID = TextOr(q, "MessageID");
                p.MessageRef = TextOr(q, "MessageRef");
                p.ByteCount = IntOr(q, "ByteCount", 0);
                p.PartNo = IntOr(q, "Part", 0);
                p.GotPart = IntOr(q, "GotPart", 0);
                p.NewsgroupID = IntOr(q, "NewsgroupID", 0);
                v.push_back(std::move(p));
            }
            q.Close();
            return v;
        });

        // An empty list has two meanings, told apart by a second query: no part is missing, or the
        // message has no part rows at all. The latter adds an error block, yet both are settled
        // and lose their request.
        if (parts.empty()) {
            // Nothing is missing: the message is there already.
            const bool noParts = Step(ReadDescription(partsTable), [&] {
                Query& q = PartsQuery(h->WorkgroupID, false);
                q.ParamByName("HeaderID").SetString(msg);
                q.Open();
                const bool none = q.Eof();
                q.Close();
                return none;
            });
            if (noParts)
                After([msg, subject = req.Subject] {
                    BlockUnableToQueue(subject, msg, "No segments found for message");
                });
            Step("Unable to update WGHEADERS - possible corruption detected", [&] {
                settle_.ParamByName("MessageRef").SetString(msg);
                settle_.ExecSQL();
            });
            // With auto-save on and an attachment present, priority 5 to 9 is enough, while a
            // lower one such as 3 also needs AutoSavePriority.
            if (options.AutoSave && h->HasAttachment && (req.Priority >= 5 || options.AutoSavePriority)) {
                if (h->Saved) {
                    // Saved before: another copy is made only when asked
                    // for (Save Attachments), not by a download request.
                    After([msg, subject = req.Subject] { NoteSavedBefore(subject, msg); });
                } else if (req.OnHold) {
                    // The queue row and the attachqueue row belong to one step: if either insert
                    // fails, the request is undone as a whole, so neither row is left without the
                    // other.
                    Step("Unable to add new job to QUEUE - possible corruption detected", [&] {
                        std::string description = "Save: " + req.Subject;
                        if (description.size() > 250)
                            description = Trim(CutToBytes(description, 250)) + "...";
                        heldSave_.ParamByName("Description").SetString(description);
                        heldSave_.ParamByName("Now").SetDateTime(Now());
                        heldSave_.ParamByName("HeaderID").SetString(msg);
                        heldSave_.ParamByName("SaveDir").SetString(saveDir);
                        heldSave_.ExecSQL();
                        attachQueue_.ParamByName("HeaderID").SetString(msg);
                        attachQueue_.ParamByName("SaveDir").SetString(saveDir);
                        attachQueue_.ExecSQL();
                    });
                    ++result.JobsAdded;
                } else {
                    try {
                        attachQueue_.ParamByName("HeaderID").SetString(msg);
                        attachQueue_.ParamByName("SaveDir").SetString(saveDir);
                        attachQueue_.ExecSQL();
                        // The event is set after the commit, because a thread woken earlier might
                        // not find the row yet.
                        After([] { Control().AutoSaveEvent.Set(); });
                    } catch (const DatabaseError&) {
                        // Without the row there is nothing to wake the attachment thread for.
                    }
                }
            }
            DeleteRequest(msg);
            After([msg] { ClearQueuedFlag(msg); });
            result.Outcome = ExpansionOutcome::Settled;
            return result;
        }

        // Parts that have a job already take the new priority instead of a second job.
        std::unordered_set<std::string> existing = Step(ReadDescription("QUEUE"), [&] {
            std::unordered_set<std::string> s;
            existingJobs_.ParamByName("HeaderID").SetString(msg);
            existingJobs_.ParamByName("GetBody").SetString(kJobGetBody);
            existingJobs_.ParamByName("GetBodyA").SetString(kJobGetBodyA);
            for (existingJobs_.Open(); !existingJobs_.Eof(); existingJobs_.Next())
                s.insert(existingJobs_.Fields(0).AsString());
            existingJobs_.Close();
            return s;
        });

        bool anyUnavailable = false;
        std::vector<JobRow> jobs;
        for (const Part& p : parts) {
            // Noted before any continue, so a part that is skipped or already has a job still
            // leads to the reset of GotPart further down.
            anyUnavailable = anyUnavailable || p.GotPart == 2;
            std::int64_t newsgroup = p.NewsgroupID != 0 ? p.NewsgroupID : h->NewsgroupID;
            std::int64_t server = source;
            if (h->WorkgroupID < 1) {
                newsgroup = 0;
            } else if (newsgroup != h->NewsgroupID) {
                std::optional<std::int64_t> s = SourceServer(newsgroup);
                if (!s) {
                    // A cross-posted part whose group is gone cannot be fetched.
                    laterBlock = "Invalid NewsgroupID: " + std::to_string(newsgroup);
                    // This part is left out and the others go on. laterBlock keeps just the last
                    // such group, so the user gets one error block per request.
                    continue;
                }
                server = *s;
            }
            // Only the priority changes on an existing job; its hold, folder and server stay as
            // they were.
            if (existing.count(p.MessageRef)) {
                Step("Unable to add new job to QUEUE - possible corruption detected", [&] {
                    reprioritise_.ParamByName("Priority").SetInt(req.Priority);
                    reprioritise_.ParamByName("JobParams").SetString(p.MessageRef);
                    reprioritise_.ParamByName("GetBody").SetString(kJobGetBody);
                    reprioritise_.ParamByName("GetBodyA").SetString(kJobGetBodyA);
                    reprioritise_.ExecSQL();
                });
                ++result.JobsReprioritised;
                continue;
            }
            const ServerCycle& cycle = CycleOf(server);
            // SourceOnly keeps the job on its own server even if that server belongs to a group.
            // The priority and next server are then 0 and the server list stays empty, which
            // InsertJobs stores as null.
            const bool cycling = !req.SourceOnly && cycle.InGroup;
            JobRow j;
            j.Description = PartDescription(p.PartNo, h->TotalParts, req.Subject);
            j.ServerID = server;
            j.NewsgroupID = newsgroup;
            j.ArticleIndex = cycle.ByMessageID ? std::string("0") : p.MessageID;
            j.Bytes = p.ByteCount;
            j.JobParams = p.MessageRef;
            j.Expires = PartExpires(h->MsgDate, ExpiryDays(h->WorkgroupID, newsgroup), p.PartNo);
            j.ServerPriority = cycling ? cycle.GroupPriority : 0;
            j.NextServerID = cycling ? cycle.NextServerID : 0;
            if (cycling)
                j.ServerList = cycle.ServerList;
            jobs.push_back(std::move(j));
            // Guards against a second parts row with the same MessageRef: it takes the branch for
            // existing jobs and adds no duplicate.
            existing.insert(p.MessageRef);
        }

        Step("Unable to add new job to QUEUE - possible corruption detected", [&] {
            JobCommon common{req.AutoSave ? kJobGetBodyA : kJobGetBody, h->WorkgroupID, h->MsgDate, msg,
                             req.Priority, saveDir, req.OnHold};
            InsertJobs(common, jobs);
        });
        result.JobsAdded = static_cast<int>(jobs.size());
        // The jobs must be in the table by now, as LinkToSet finds their ids by reading them back.
        if (req.PPSetID > 0 && !jobs.empty())
            LinkToSet(req.PPSetID, msg, jobs);

        // Parts marked 2 are asked for again, so they go back to 0. The statement covers the whole
        // message and not just the parts that got a new job.
        if (anyUnavailable) {
            Step("Unable to update " + partsTable + " - possible corruption detected", [&] {
                Query q(conn_);
                q.SQL.Add("update " + partsTable + " set GotPart=0");
                q.SQL.Add("where HeaderID=:HeaderID");
                q.SQL.Add("and GotPart=2");
                q.ParamByName("HeaderID").SetString(msg);
                q.ExecSQL();
            });
        }
        Step("Unable to update WGHEADERS - possible corruption detected", [&] {
            flags_.ParamByName("MessageRef").SetString(msg);
            flags_.ExecSQL();
        });
        DeleteRequest(msg);
        if (!laterBlock.empty())
            After([msg, laterBlock, subject = req.Subject] { BlockUnableToQueue(subject, msg, laterBlock); });
    }
    result.Outcome = ExpansionOutcome::Queued;
    return result;
}

// Adds to the list that Flush runs in order after a commit and that Abandon empties. An action
// must own what it uses, as it may run long after the request that made it.
void RequestExpansion::After(std::function<void()> action) { afterCommit_.push_back(std::move(action)); }

// Gives up the whole group and not just one request: the rollback brings its rows back to
// queuedata and none of its actions run. Outcomes already returned for its earlier requests no
// longer hold.
void RequestExpansion::Abandon() noexcept {
    try {
        conn_.Rollback();
    } catch (...) {
        // A lost session has rolled back on its own.
    }
    groupOpen_ = false;
    afterCommit_.clear();
}

// Commits the group and then runs its actions, so nothing is announced that the database could
// still undo. It also returns true when no group is open. On failure the group is abandoned,
// metTrouble_ takes the answer of ReportFailure, and the group's requests remain in queuedata.
bool RequestExpansion::Flush() {
    metTrouble_ = false;
    if (!groupOpen_)
        return true;
    try {
        conn_.Commit();
    } catch (const DatabaseError& e) {
        Abandon();
        metTrouble_ = ReportFailure(conn_, "Unable to add new job to QUEUE - possible corruption detected", e);
        return false;
    }
    groupOpen_ = false;
    // The list is moved out first, so an action that calls After adds to a fresh list and does not
    // disturb this loop.
    auto actions = std::move(afterCommit_);
    afterCommit_.clear();
    for (auto& a : actions)
        a();
    return true;
}

// Expands one request and returns its outcome, which is provisional: until the group commits, a
// later failure can still undo it. The transaction may remain open on return, so the caller has to
// end a run of calls with Flush. Database failures are reported here and come back as Failed.
ExpansionResult RequestExpansion::Expand(const QueueRequestText& req, const ExpansionOptions& options) {
    ExpansionResult result;
    metTrouble_ = false;
    // Header rows do not change under a list that is loading or sorting;
    // nothing is held meanwhile.
    if (options.ListSorting && options.ListSorting()) {
        // The open group is committed before the wait, since its locks would otherwise last as
        // long as the list is sorting. Cancelling the wait therefore costs no earlier request.
        if (!Flush()) {
            result.Outcome = ExpansionOutcome::Failed;
            return result;
        }
        while (options.ListSorting()) {
            if (options.Cancelled && options.Cancelled()) {
                result.Outcome = ExpansionOutcome::Cancelled;
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(options.ListPollMs));
        }
    }

    // Each request is all or nothing: a savepoint of its own inside the
    // group's transaction, which a few requests share so that commits stay few.
    const std::size_t actionsBefore = afterCommit_.size();
    try {
        if (!groupOpen_) {
            conn_.StartTransaction();
            groupOpen_ = true;
            groupCount_ = 0;
            groupStart_ = std::chrono::steady_clock::now();
        }
        conn_.ExecRaw("SAVEPOINT cvp_request");
    } catch (const DatabaseError& e) {
        // Without a savepoint this request could not be undone alone, so the whole group is given
        // up.
        Abandon();
        metTrouble_ = ReportFailure(conn_, "Unable to add new job to QUEUE - possible corruption detected", e);
        result.Outcome = ExpansionOutcome::Failed;
        return result;
    }
    std::optional<StepFailure> failure;
    try {
        result = ExpandOne(req, options);
        conn_.ExecRaw("RELEASE SAVEPOINT cvp_request");
    } catch (const StepFailure& f) {
        failure = f;
    } catch (const DatabaseError& e) {
        failure = StepFailure{"Unable to add new job to QUEUE - possible corruption detected", e};
    }
    if (failure) {
        // This request leaves nothing behind; the group's others are kept.
        afterCommit_.resize(actionsBefore);
        // Going back to the savepoint undoes this request, the release drops the savepoint, and
        // Flush commits the others at once, which frees their locks. If the server has already
        // ended the transaction, as after a deadlock, the savepoint is gone, the rollback throws
        // and the whole group is abandoned.
        try {
            conn_.ExecRaw("ROLLBACK TO SAVEPOINT cvp_request");
            conn_.ExecRaw("RELEASE SAVEPOINT cvp_request");
            Flush();
        } catch (const DatabaseError&) {
            Abandon();
        }
        // Comes after Flush, which resets metTrouble_, so that the answer for this request's own
        // error is the one that stays.
        metTrouble_ = ReportFailure(conn_, failure->Description, failure->Error);
        // The release may have failed after ExpandOne returned, so counts of jobs that are now
        // undone are cleared.
        result = ExpansionResult{};
        result.Outcome = ExpansionOutcome::Failed;
        return result;
    }
    ++groupCount_;
    const auto elapsed = std::chrono::steady_clock::now() - groupStart_;
    // The limits are looked at only when a request has finished. With GroupRequests 4, the fourth
    // request commits all four, and GroupMs can end the group sooner when requests take long.
    if (groupCount_ >= options.GroupRequests || elapsed >= std::chrono::milliseconds(options.GroupMs)) {
        if (!Flush())
            result.Outcome = ExpansionOutcome::Failed;
    }
    return result;
}

}  // namespace cvp
