/*
 * Keeps the part, header and queue tables in step when a part cannot be had. One path takes a job
 * that no server could fill: it updates the part, then the header, then the list row, and asks
 * AnyPart whether the message still has something to offer. The other path puts an unreadable part
 * and its message back in line for download. Both report database failures through the thread
 * manager instead of passing them on. A separate hook runs a reset, installed by window code,
 * through the UI queue.
 */
#include "engine/Unavailable.h"

#include <mutex>

#include "core/base/Ascii.h"
#include "core/base/UiBridge.h"
#include "core/text/TextUtils.h"
#include "engine/ArticleStore.h"
#include "core/db/EngineSql.h"
#include "engine/MessageRowMarks.h"
#include "schema/Schema108.h"

namespace cvp {

// One row is enough to answer, so the query is limited to it through SelectTop or LimitTail,
// depending on the engine. Rows are matched on HeaderID, the message they belong to, while a
// single part is addressed by MessageRef.
bool AnyPart(TThreadManager& tm, const std::string& parts, const std::string& headerId, int gotPart) {
    const Engine e = tm.EngineKind();
    Query q(tm.Conn());
    q.SQL.Add(SelectTop(e, 1) + "HeaderID from " + parts + " ");
    q.SQL.Add("where HeaderID=:HeaderID ");
    q.SQL.Add("and GotPart=" + std::to_string(gotPart) + LimitTail(e, 1));
    q.ParamByName("HeaderID").SetString(headerId);
    tm.OpenQuery(q);
    return !q.Eof();
}

namespace {

// The text in `set` becomes part of the statement, so callers pass fixed assignments and bind
// nothing through it. In wgheaders MessageRef holds the header's id; messageId serves the error
// report alone.
bool UpdateHeader(TThreadManager& tm, const std::string& set, const std::string& headerId,
                  const std::string& messageId) {
    try {
        Query q(tm.Conn());
        q.SQL.Add("update wgheaders set ");
        q.SQL.Add(set + " ");
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("MessageRef").SetString(headerId);
        tm.ExecQuery(q);
        return true;
    } catch (const DatabaseError& e) {
        tm.TableError("Marking header table: " + messageId, "Unable to update WGHEADERS - possible corruption detected",
                      "WGHEADERS", e.what());
        return false;
    }
}

std::mutex g_rangeMutex;
std::function<void()> g_rangeReset;

}  // namespace

// With parts at GotPart 1, 2 and 2 the message stays available but incomplete; at 2, 2 and 2 it
// also loses IsAvailable. The updates set fixed values, so a retried job can run through all steps
// again and end with the same rows.
bool MarkUnavailable(TThreadManager& tm, TWorkerThread& w) {
    const TJobInfo& j = w.Job;
    const std::string parts = PartsTableName(j.WorkgroupID);
    const std::string step = "Marking parts table: " + j.MessageID;
    try {
        Query q(tm.Conn());
        q.SQL.Add("update " + parts + " set ");
        q.SQL.Add("GotPart=2 ");
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("MessageRef").SetString(j.MessageID);
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        // The header steps still run.
        tm.TableError(step, "Unable to update " + parts + " - possible corruption detected", parts, e.what());
    }
    if (!UpdateHeader(tm, "Complete=0", j.HeaderID, j.MessageID))
        return false;
    SetListRowComplete(j.WorkgroupID, j.HeaderID, false);
    try {
        // This must follow the update above: a part still at 0 would count as waiting and keep its
        // own message available.
        if (AnyPart(tm, parts, j.HeaderID, 0) || AnyPart(tm, parts, j.HeaderID, 1))
            return true;
    } catch (const DatabaseError& e) {
        tm.TableError(step, "Unable to read " + parts + " - possible corruption detected", parts, e.what());
        return false;
    }
    if (!UpdateHeader(tm, "IsAvailable=0", j.HeaderID, j.MessageID))
        return false;
    UpdateMessageRow(j.WorkgroupID, j.NewsgroupID, j.HeaderID, kMarkNotAvail, false);
    return true;
}

// The steps run in a fixed order and a failed one ends the call. A deleted header is noticed
// first, before the part is touched, and the part waits again before the request that will look
// for it is written.
void RequeueSegment(TThreadManager& tm, int workgroupId, const std::string& headerId,
                    const std::string& partMessageID, const std::string& saveDir, bool priorityArticle) {
    const std::string step = "Redownload segment";
    std::string subject;
    try {
        Query q(tm.Conn());
        q.SQL.Add("select Subject from wgheaders" + NoLock(tm.EngineKind()) + " ");
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("MessageRef").SetString(headerId);
        tm.OpenQuery(q);
        if (q.Eof()) {
            tm.ReportError(step, "Could not redownload a missing segment because the header has already been deleted.",
                           "Segment header not available");
            return;
        }
        subject = q.Fields(0).AsString();
    } catch (const DatabaseError& e) {
        tm.TableError(step, "Unable to read WGHEADERS - possible corruption detected", "WGHEADERS", e.what());
        return;
    }
    // The part waits again, so that the message's request makes a job for
    // it and the completion runs once it is stored.
    const std::string parts = PartsTableName(workgroupId);
    try {
        Query q(tm.Conn());
        q.SQL.Add("update " + parts + " set GotPart=0 ");
        q.SQL.Add("where MessageRef=:MessageRef");
        q.ParamByName("MessageRef").SetString(partMessageID);
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        tm.TableError(step, "Unable to update " + parts + " - possible corruption detected", parts, e.what());
        return;
    }
    try {
        Query q(tm.Conn());
        q.SQL.Add("insert into queuedata (");
        q.SQL.Add("MessageID,Priority,Subject,OnHold,PPSetID,SaveDir,SourceOnly) values (");
        q.SQL.Add(":MessageID,:Priority,:Subject,0,0,:SaveDir,0)");
        q.ParamByName("MessageID").SetString(headerId);
        q.ParamByName("Priority").SetInt(priorityArticle ? 1 : 5);
        q.ParamByName("Subject").SetString(CutToBytes(subject, 255));
        // A blank folder is stored as NULL, so readers of the row meet one form of "no folder".
        if (IsBlankText(saveDir))
            q.ParamByName("SaveDir").SetNull();
        else
            q.ParamByName("SaveDir").SetString(CutToBytes(saveDir, 200));
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        // A request for the message that still waits serves as well.
        if (!e.IsDuplicate()) {
            // Other failures end here without waking the queue thread; a duplicate request falls
            // through to the wake-up below.
            tm.TableError(step, "Unable to write to QUEUEDATA - possible corruption detected", "QUEUEDATA", e.what());
            return;
        }
    }
    // The queue thread reads the request on its own connection: wake it
    // once the walk's transaction has made the row visible.
    tm.SetAfterCommit(tm.Ctl().QueueEvent);
}

void SetRequestRangeReset(std::function<void()> reset) {
    std::lock_guard lock(g_rangeMutex);
    g_rangeReset = std::move(reset);
}

void ResetRequestRange() {
    Ui().Post([] {
        // The reset is looked up when the posted call runs, so the one installed by then counts.
        // It is copied out and called with the mutex released, which lets it call
        // SetRequestRangeReset itself without a deadlock.
        std::function<void()> reset;
        {
            std::lock_guard lock(g_rangeMutex);
            reset = g_rangeReset;
        }
        try {
            if (reset)
                reset();
        } catch (...) {
        }
    });
}

// The cvp:: prefix is needed: without it the name would find this member and call itself without
// end.
bool TResultOps::MarkUnavailable(TThreadManager& tm, TWorkerThread& w) { return cvp::MarkUnavailable(tm, w); }

}  // namespace cvp
