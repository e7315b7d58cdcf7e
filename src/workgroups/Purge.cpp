/*
 * Stores the purge settings, approves or cancels rows of purgedata, and sends the messages of a
 * navigator node to the Trash. DeleteAllScope first turns the node into a scope, and AddScope then
 * writes that scope's condition into the statements of DeleteAllMessages. Approval, cancelling and
 * deletion write the database first and set DeleteEvent afterwards, so a thread woken by it finds
 * the rows in place. The abort flag and the optimize setting are shared through Control().
 */
#include "workgroups/Purge.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "engine/PurgeMessage.h"
#include "servers/HeaderJobs.h"
#include "services/JobServices.h"
#include "services/StartupServices.h"

namespace cvp {

TPurgeChoice ReadPurgeChoice(IniStore& ini) {
    TPurgeChoice c;
    const std::string option = ini.Read("Purge", "Option", "0");
    // Any text other than "1" or "2", including a missing entry, reads as option 0.
    c.Option = option == "1" ? 1 : option == "2" ? 2 : 0;
    c.AutoOptimize = ini.Read("Purge", "AutoOptimize", "0") == "1";
    return c;
}

void WritePurgeChoice(IniStore& ini, TPurgeChoice choice, Engine engine) {
    // On SQL Server the choice is stored as off, whatever was passed in, and the running setting
    // in Control() follows the stored value.
    const bool optimize = choice.AutoOptimize && engine != Engine::MSSQL;
    ini.Write("Purge", "AutoOptimize", optimize ? "1" : "0");
    Control().PurgeAutoOptimize = optimize;
    ini.Write("Purge", "Option", std::to_string(choice.Option < 0 || choice.Option > 2 ? 0 : choice.Option));
}

std::int64_t ApprovePurge(Connection& gui, int option) {
    ThreadControl& c = Control();
    c.PurgeAbortRequested = false;
    const std::int64_t n = PurgeOptionCount(option);
    Query q(gui);
    // A count of 0 means no limit: every row is approved. Otherwise at most that many waiting rows
    // are picked, with the row limit written in each engine's own syntax.
    if (n == 0) {
        q.SQL.Add("update purgedata set PurgeOK=1");
    } else if (gui.EngineKind() == Engine::MSSQL) {
        q.SQL.Add("update top (" + std::to_string(n) + ") purgedata set PurgeOK=1");
        q.SQL.Add("where PurgeOK=0");
    } else if (gui.EngineKind() == Engine::MySQL) {
        q.SQL.Add("update purgedata set PurgeOK=1");
        q.SQL.Add("where PurgeOK=0 limit " + std::to_string(n));
    } else {
        // Here the limit sits in a subselect, and the outer update finds the picked rows again by
        // JobParams.
        q.SQL.Add("update purgedata set PurgeOK=1");
        q.SQL.Add("where JobParams in (select JobParams from purgedata where PurgeOK=0 limit " + std::to_string(n) +
                  ")");
    }
    q.ExecSQL();
    const std::int64_t approved = q.RowsAffected();
    c.PurgeAbortRequested = false;
    c.DeleteEvent.Set();
    return approved;
}

void CancelPurge(Connection& gui) {
    Query q(gui);
    q.SQL.Add("update purgedata set PurgeOK=0");
    q.ExecSQL();
    ThreadControl& c = Control();
    // The flag is raised before the event, so a thread that wakes on it already sees the abort.
    c.PurgeAbortRequested = true;
    c.DeleteEvent.Set();
}

// RefreshID is the workgroup for a workgroup or any kind of subscription node, the folder's own
// tag for a folder, and 0 for Imported Messages. Node kinds without a deletable scope, such as
// Saved Items itself, give no value.
std::optional<TDeleteAllScope> DeleteAllScope(const TWorkgroupNodeRef& node) {
    TDeleteAllScope s;
    s.Node = node;
    switch (NodeKind(node)) {
        case TNodeKind::Workgroup: s.RefreshID = node.NodeTag; return s;
        case TNodeKind::ImportedMessages: s.RefreshID = 0; return s;
        case TNodeKind::Subscription:
        case TNodeKind::AggregatedGroup:
        case TNodeKind::ServerSubscription: s.RefreshID = NodeWorkgroupID(node); return s;
        case TNodeKind::Folder: s.RefreshID = node.NodeTag; return s;
        default: return std::nullopt;
    }
}

int ProgressPercent(std::int64_t done, std::int64_t total) {
    if (total <= 0)
        return 100;
    // The clamp matters because rows can arrive between the count and the scan: 205 done of 200
    // would give 102 and is shown as 100. An empty total returns 100 above, which also avoids
    // dividing by zero.
    return static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
}

namespace {
// The selection's condition lines, with their parameters bound.
void AddScope(Query& q, Connection& gui, const TDeleteAllScope& scope) {
    const TWorkgroupNodeRef& node = scope.Node;
    switch (NodeKind(node)) {
        case TNodeKind::Workgroup:
            q.SQL.Add("where WorkgroupID=:W and FolderID=0");
            q.ParamByName("W").SetInt(node.NodeTag);
            break;
        case TNodeKind::ImportedMessages: q.SQL.Add("where WorkgroupID=0 and FolderID=0"); break;
        case TNodeKind::Folder:
            q.SQL.Add("where FolderID=:F");
            q.ParamByName("F").SetInt(node.NodeTag);
            break;
        default: {
            const std::vector<int> ids = NodeNewsgroupIDs(node);
            // An empty list would leave the "in" condition without values, so the single id 0
            // stands in for it.
            AddIdList(q, "where FolderID=0 and NewsgroupID in ", ids.empty() ? std::vector<int>{0} : ids);
            if (gui.EngineKind() == Engine::ADS) {
                q.SQL.Add("and WorkgroupID=:W");
                q.ParamByName("W").SetInt(scope.RefreshID);
            }
            break;
        }
    }
    // Kept messages and those already deleted stay out of the scope. Null needs its own test
    // because in SQL a comparison of null with 0 is not true.
    q.SQL.Add("and IsDeleted=0 and (Keep=0 or Keep is null)");
}
}  // namespace

TDeleteAllResult DeleteAllMessages(Connection& gui, const TDeleteAllScope& scope) {
    TDeleteAllResult result;
    if (gui.EngineKind() == Engine::MSSQL) {
        ShowProgress("Deleting selected messages...", "Please wait...", false);
        try {
            Transaction t(gui);
            // Their download jobs go with them, as PurgeMessage takes them on
            // the other engines.
            {
                // This must run before the update below: once IsDeleted is 2, the same condition
                // no longer matches these messages. The query is never opened; it only supplies
                // the text and parameters for DropJobsOf.
                Query scoped(gui);
                scoped.SQL.Add("select MessageRef from wgheaders");
                AddScope(scoped, gui, scope);
                // The scope binds numbers only.
                DropJobsOf(gui, scoped.SQL.Text(), [&](Query& q) {
                    for (std::size_t i = 0; i < scoped.ParamCount(); ++i)
                        q.ParamByName(scoped.Params(i).Name()).SetInt(scoped.Params(i).Value().i);
                });
            }
            Query q(gui);
            q.SQL.Add("update wgheaders set IsDeleted=2");
            AddScope(q, gui, scope);
            q.ExecSQL();
            result.Trashed = q.RowsAffected();
            t.Commit();
        } catch (...) {
            CloseProgress();
            throw;
        }
        CloseProgress();
        Control().DeleteEvent.Set();
        return result;
    }

    // The messages are read first and sent to the Trash afterwards, so that
    // headers arriving meanwhile are left alone. Message-IDs are kept in one
    // buffer: a node may hold millions of them.
    std::string refs;
    // Each entry is the offset just past one Message-ID in refs, and the previous entry is its
    // start. IDs of 2 and 3 bytes give ends 2 and 5, so the second is cut as substr(2, 3).
    std::vector<std::uint32_t> ends;
    std::vector<bool> retrieved;
    ShowProgress("Scanning selected messages...", "Please wait...", true);
    try {
        Query count(gui);
        count.SQL.Add("select Count(MessageRef) as RecCount from wgheaders");
        AddScope(count, gui, scope);
        count.Open();
        const std::int64_t total = count.Eof() ? 0 : count.Fields(0).AsInteger();
        count.Close();

        Query scan(gui);
        scan.SQL.Add("select MessageRef, Retrieved from wgheaders");
        AddScope(scan, gui, scope);
        std::int64_t i = 0;
        for (scan.Open(); !scan.Eof(); scan.Next()) {
            ++i;
            if (!StepProgress("*", "*", ProgressPercent(i, total))) {
                // Cancelling during the scan leaves the messages untouched, since nothing has been
                // marked yet.
                result.Cancelled = true;
                break;
            }
            refs += scan.Fields(0).AsView();
            ends.push_back(static_cast<std::uint32_t>(refs.size()));
            const Field r = scan.Fields(1);
            // A null Retrieved counts as not retrieved, so the message goes the header way below.
            retrieved.push_back(!r.IsNull() && r.AsInteger() == 1);
        }
        scan.Close();

        const std::int64_t n = static_cast<std::int64_t>(ends.size());
        if (!result.Cancelled && StepProgress("Deleting selected messages...", "*", 0)) {
            constexpr std::int64_t kBatch = 1000;
            // Declared outside the batch loop because it must carry the offset from one batch into
            // the next.
            std::size_t begin = 0;
            const std::string article = "PURGEARTICLE", header = "PURGEHEADER";
            for (std::int64_t k = 0; k < n && !result.Cancelled;) {
                // A due renewal of a server connection between batches, never inside one.
                MySQLRefresh(gui.EngineKind(), &gui, Now());
                // Each batch is its own transaction: 2500 messages commit as 1000, 1000 and 500.
                // An exception therefore undoes at most the current batch, and earlier ones stay
                // in the Trash.
                Transaction t(gui);
                // The batch's messages are marked and their jobs dropped in groups.
                PurgeRequests requests(gui, false);
                for (std::int64_t b = 0; b < kBatch && k < n; ++b, ++k) {
                    if (!StepProgress("*", "*", ProgressPercent(k + 1, n))) {
                        // The break leaves only the inner loop, so the messages already added to
                        // this batch are still flushed and committed, and Trashed counts them.
                        result.Cancelled = true;
                        break;
                    }
                    const std::size_t end = ends[static_cast<std::size_t>(k)];
                    requests.Add(std::string_view(refs).substr(begin, end - begin),
                                 retrieved[static_cast<std::size_t>(k)] ? article : header);
                    begin = end;
                    ++result.Trashed;
                }
                // Grouped requests may still be pending here, so they are written before the
                // commit closes the batch.
                requests.Flush();
                t.Commit();
            }
        } else {
            result.Cancelled = true;
        }
    } catch (...) {
        CloseProgress();
        throw;
    }
    CloseProgress();
    // Set after a cancel too, because batches committed before it may have left work.
    Control().DeleteEvent.Set();
    return result;
}

}  // namespace cvp
