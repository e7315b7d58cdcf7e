#include "queue/RequestExpansion.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_set>

#include "core/base/Ascii.h"
#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "engine/ServerGroups.h"
#include "messages/RowPatches.h"
#include "schema/Schema108.h"
#include "shell/ShellServices.h"

namespace cvp {

namespace {

constexpr const char* kSource = "Queuing new jobs";

// A read or write that failed: the block's description and the error text.
struct StepFailure {
    std::string Description;
    std::string Text;
};

template <class Fn>
auto Step(const std::string& description, Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const DatabaseError& e) {
        throw StepFailure{description, e.what()};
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

void BlockUnableToQueue(const std::string& messageID, const std::string& text) {
    LogError("Queue", kSource, "Unable to queue message " + messageID, text);
}

}  // namespace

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

struct RequestExpansion::Header {
    std::int64_t WorkgroupID = 0, NewsgroupID = 0, FolderID = 0, TotalParts = 0;
    TDateTime MsgDate = 0;
    bool Retrieved = false, HasAttachment = false;
};

struct RequestExpansion::Part {
    std::string MessageID, MessageRef;
    std::int64_t ByteCount = 0, PartNo = 0, GotPart = 0, NewsgroupID = 0;
};

RequestExpansion::RequestExpansion(Connection& conn)
    : conn_(conn), header_(conn), sourceServer_(conn), saveFolder_(conn), serverPriority_(conn),
      existingJobs_(conn), insert_(conn), reprioritise_(conn), setItem_(conn), expiry_(conn), flags_(conn),
      deleteRequest_(conn), settle_(conn), attachQueue_(conn) {
    Lines(header_, {"select WorkgroupID,MsgDate,NewsgroupID,", "FolderID,TotalParts,Retrieved,HasAttachment from wgheaders",
                    "where MessageRef=:MessageRef"});
    Lines(sourceServer_, {"select ServerID from newsgroups", "where NewsgroupID=:NewsgroupID"});
    Lines(saveFolder_, {"select SaveFolder from workgroups", "where WorkgroupID=:WorkgroupID"});
    Lines(serverPriority_, {"select Priority,UseMsgID from servers", "where ServerID=:ServerID"});
    Lines(existingJobs_, {"select JobParams from queue", "where HeaderID=:HeaderID"});
    Lines(insert_, {"insert into queue (JobType,Description,ServerID,", "WorkgroupID,NewsgroupID,ArticleIndex,MsgDate,Bytes,",
                    "JobParams,HeaderID,Priority,Expires,SaveDir,", "ServerPriority,NextServerID,ServerList,OnHold,InProcess)",
                    "values", "(:JobType,:Description,:ServerID,:WorkgroupID,:NewsgroupID,",
                    ":ArticleIndex,:MsgDate,:Bytes,:JobParams,:HeaderID,:Priority,",
                    ":Expires,:SaveDir,:ServerPriority,:NextServerID,:ServerList,", ":OnHold,2)"});
    Lines(reprioritise_, {"update queue set", "Priority=:Priority", "where JobParams=:JobParams"});
    Lines(setItem_, {"insert into ppsetitems (SetID, QueueID) values (:SetID,:QueueID)"});
    // The longest expiry among the workgroup's subscriptions of the part's group name.
    Lines(expiry_, {"select max(workgrpdtl.Expiry) from workgrpdtl",
                    "inner join newsgroups on newsgroups.NewsgroupID=workgrpdtl.NewsgroupID",
                    "where workgrpdtl.WorkgroupID=:WorkgroupID",
                    "and newsgroups.GroupName=(select GroupName from newsgroups where NewsgroupID=:NewsgroupID)"});
    Lines(flags_, {"update wgheaders set", "IsAvailable=1,", "IsRead=0,", "Retrieved=0,", "HasAttachment=0,",
                   "FileType=NULL,", "IsSaved=0,", "IsQueued=1", "where MessageRef=:MessageRef"});
    Lines(deleteRequest_, {"delete from queuedata", "where MessageID=:MessageID"});
    Lines(settle_, {"update wgheaders set", "IsAvailable=1,", "IsRead=case when Retrieved=1 and HasAttachment=1 then 0 "
                    "else IsRead end,", "IsQueued=0", "where MessageRef=:MessageRef"});
    Lines(attachQueue_, {"insert into attachqueue (", "HeaderID,QueueID,SaveDir,Priority) values (",
                         ":HeaderID,0,:SaveDir,0)"});
}

RequestExpansion::~RequestExpansion() = default;

void RequestExpansion::ForgetCaches() {
    sourceCache_.clear();
    cycleCache_.clear();
    expiryCache_.clear();
}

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

void RequestExpansion::DeleteRequest(const std::string& messageID) {
    Step("Unable to remove queue request from QUEUEDATA - possible corruption detected", [&] {
        deleteRequest_.ParamByName("MessageID").SetString(messageID);
        deleteRequest_.ExecSQL();
    });
}

ExpansionResult RequestExpansion::Expand(const QueueRequestText& req, const ExpansionOptions& options) {
    ExpansionResult result;
    // Header rows do not change under a list that is loading or sorting.
    while (options.ListSorting && options.ListSorting()) {
        if (options.Cancelled && options.Cancelled()) {
            result.Outcome = ExpansionOutcome::Cancelled;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(options.ListPollMs));
    }

    const std::string& msg = req.MessageID;
    std::string laterBlock;  // written once the transaction has ended
    bool wakeAutoSave = false;
    try {
        Transaction t(conn_);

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
            }
            header_.Close();
            return r;
        });

        if (!h) {
            DeleteRequest(msg);
            t.Commit();
            ClearQueuedFlag(msg);
            result.Outcome = ExpansionOutcome::Gone;
            return result;
        }
        if (h->WorkgroupID < 0) {
            DeleteRequest(msg);
            t.Commit();
            BlockUnableToQueue(msg, "Invalid WorkgroupID: " + std::to_string(h->WorkgroupID));
            ClearQueuedFlag(msg);
            result.Outcome = ExpansionOutcome::Dropped;
            return result;
        }

        // The source server: an imported message keeps its server id in NewsgroupID.
        std::int64_t source = h->NewsgroupID;
        if (h->WorkgroupID > 0) {
            std::optional<std::int64_t> s = SourceServer(h->NewsgroupID);
            if (!s) {
                // Its newsgroup is gone: the request could never be expanded.
                DeleteRequest(msg);
                t.Commit();
                BlockUnableToQueue(msg, "Invalid NewsgroupID: " + std::to_string(h->NewsgroupID));
                ClearQueuedFlag(msg);
                result.Outcome = ExpansionOutcome::Dropped;
                return result;
            }
            source = *s;
        }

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
                laterBlock = "No segments found for message";
            Step("Unable to update WGHEADERS - possible corruption detected", [&] {
                settle_.ParamByName("MessageRef").SetString(msg);
                settle_.ExecSQL();
            });
            if (options.AutoSave && h->HasAttachment && (req.Priority >= 5 || options.AutoSavePriority)) {
                try {
                    attachQueue_.ParamByName("HeaderID").SetString(msg);
                    attachQueue_.ParamByName("SaveDir").SetString(saveDir);
                    attachQueue_.ExecSQL();
                    wakeAutoSave = true;
                } catch (const DatabaseError&) {
                    // Without the row there is nothing to wake the attachment thread for.
                }
            }
            DeleteRequest(msg);
            t.Commit();
            if (!laterBlock.empty())
                BlockUnableToQueue(msg, laterBlock);
            if (wakeAutoSave)
                Control().AutoSaveEvent.Set();
            ClearQueuedFlag(msg);
            result.Outcome = ExpansionOutcome::Settled;
            return result;
        }

        // Parts that have a job already take the new priority instead of a second job.
        std::unordered_set<std::string> existing = Step(ReadDescription("QUEUE"), [&] {
            std::unordered_set<std::string> s;
            existingJobs_.ParamByName("HeaderID").SetString(msg);
            for (existingJobs_.Open(); !existingJobs_.Eof(); existingJobs_.Next())
                s.insert(existingJobs_.Fields(0).AsString());
            existingJobs_.Close();
            return s;
        });

        bool anyUnavailable = false;
        const char* jobType = req.AutoSave ? kJobGetBodyA : kJobGetBody;
        for (const Part& p : parts) {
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
                    continue;
                }
                server = *s;
            }
            if (existing.count(p.MessageRef)) {
                Step("Unable to add new job to QUEUE - possible corruption detected", [&] {
                    reprioritise_.ParamByName("Priority").SetInt(req.Priority);
                    reprioritise_.ParamByName("JobParams").SetString(p.MessageRef);
                    reprioritise_.ExecSQL();
                });
                ++result.JobsReprioritised;
                continue;
            }
            const ServerCycle& cycle = CycleOf(server);
            const double days = ExpiryDays(h->WorkgroupID, newsgroup);
            const bool cycling = !req.SourceOnly && cycle.InGroup;
            const std::int64_t queueID = Step("Unable to add new job to QUEUE - possible corruption detected", [&] {
                Query& q = insert_;
                q.ParamByName("JobType").SetString(jobType);
                q.ParamByName("Description").SetString(PartDescription(p.PartNo, h->TotalParts, req.Subject));
                q.ParamByName("ServerID").SetInt(server);
                q.ParamByName("WorkgroupID").SetInt(h->WorkgroupID);
                q.ParamByName("NewsgroupID").SetInt(newsgroup);
                q.ParamByName("ArticleIndex").SetString(cycle.ByMessageID ? std::string("0") : p.MessageID);
                q.ParamByName("MsgDate").SetDateTime(h->MsgDate);
                q.ParamByName("Bytes").SetInt(p.ByteCount);
                q.ParamByName("JobParams").SetString(p.MessageRef);
                q.ParamByName("HeaderID").SetString(msg);
                q.ParamByName("Priority").SetInt(req.Priority);
                q.ParamByName("Expires").SetDateTime(PartExpires(h->MsgDate, days, p.PartNo));
                q.ParamByName("SaveDir").SetString(saveDir);
                q.ParamByName("ServerPriority").SetInt(cycling ? cycle.GroupPriority : 0);
                q.ParamByName("NextServerID").SetInt(cycling ? cycle.NextServerID : 0);
                if (cycling)
                    q.ParamByName("ServerList").SetString(cycle.ServerList);
                else
                    q.ParamByName("ServerList").SetNull();
                q.ParamByName("OnHold").SetInt(req.OnHold ? 1 : 0);
                q.ExecSQL();
                return q.LastInsertId();
            });
            existing.insert(p.MessageRef);
            ++result.JobsAdded;
            if (req.PPSetID > 0 && queueID > 0) {
                try {
                    setItem_.ParamByName("SetID").SetInt(req.PPSetID);
                    setItem_.ParamByName("QueueID").SetInt(queueID);
                    setItem_.ExecSQL();
                } catch (const DatabaseError&) {
                    // The job runs without its post-processing set.
                }
            }
        }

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
        t.Commit();
    } catch (const StepFailure& f) {
        // The transaction is rolled back: the request stays, no job was made.
        LogError("Queue", kSource, f.Description, f.Text);
        result = ExpansionResult{};
        result.Outcome = ExpansionOutcome::Failed;
        return result;
    } catch (const DatabaseError& e) {
        // Beginning or committing the transaction.
        LogError("Queue", kSource, "Unable to add new job to QUEUE - possible corruption detected", e.what());
        result = ExpansionResult{};
        result.Outcome = ExpansionOutcome::Failed;
        return result;
    }
    if (!laterBlock.empty())
        BlockUnableToQueue(msg, laterBlock);
    result.Outcome = ExpansionOutcome::Queued;
    return result;
}

}  // namespace cvp
