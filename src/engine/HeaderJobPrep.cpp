/*
 * Readies a worker for a header job, moving data between the missingheaders table and the worker.
 * PrepareHeaderJob is the entry: it first forgets the group's missing articles if asked, then
 * loads them as ranges or empties the worker's list, then sets the expiry flags. Database errors
 * are reported through TableError and do not stop the preparation.
 */
#include "engine/HeaderJobPrep.h"

#include <algorithm>

#include "core/db/DatabaseError.h"
#include "core/db/EngineSql.h"
#include "engine/GroupStats.h"
#include "engine/ThreadManager.h"
#include "nntp/NntpParsers.h"

namespace cvp {

// After sorting, a run is held as its first number s, last number e and length k, so s + k is the
// only number that extends it. For 9, 5, 6, 6, 7 the second 6 is below 5 + 2 and is ignored, 7
// extends the run and 9 starts another, giving "5-7" and "9".
std::vector<std::string> FoldMissingRuns(std::vector<UInt64> numbers) {
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> out;
    UInt64 s = 0, e = 0, k = 0;
    auto flush = [&] {
        if (k == 0) return;
        out.push_back(s == e ? UInt64ToStr(s) : UInt64ToStr(s) + "-" + UInt64ToStr(e));
    };
    for (UInt64 x : numbers) {
        if (x == 0) continue;
        if (k == 0) {
            s = e = x;
            k = 1;
        } else if (x > s + k) {
            flush();
            s = e = x;
            k = 1;
        } else if (x == s + k) {
            e = x;
            ++k;
        }  // a repeated number
    }
    flush();
    return out;
}

void ClearMissingHeaders(TThreadManager& tm, int newsgroupId) {
    try {
        Query q(tm.Conn());
        q.SQL.Add("delete from missingheaders ");
        q.SQL.Add("where NewsgroupID=:NewsgroupID");
        q.ParamByName("NewsgroupID").SetInt(newsgroupId);
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        tm.TableError("Clearing missing headers", "Unable to update MISSINGHEADERS - possible corruption detected",
                      "MISSINGHEADERS", e.what());
    }
}

void LoadMissingRanges(TThreadManager& tm, TWorkerThread& w) {
    w.MissingRanges.clear();
    if (tm.Cfg().MissingHeaders) {
        std::vector<UInt64> numbers;
        try {
            Query q(tm.Conn());
            q.SQL.Add("Select ArticleIndex from missingheaders" + NoLock(tm.EngineKind()) + " ");
            q.SQL.Add("where NewsgroupID=:NewsgroupID");
            q.ParamByName("NewsgroupID").SetInt(w.Job.NewsgroupID);
            tm.OpenQuery(q);
            for (; !q.Eof(); q.Next())
                if (auto n = ParseArticleNumber(q.Fields(0).AsView())) numbers.push_back(*n);
        } catch (const DatabaseError& e) {
            tm.TableError("Retrieving headers", "Unable to read MISSINGHEADERS - possible corruption detected",
                          "MISSINGHEADERS", e.what());
            return;
        }
        w.MissingRanges = FoldMissingRuns(std::move(numbers));
    }
    // The clean-up follows the read, so entries past two days still reach this job's ranges once.
    // It also runs with the setting off, but a failed read returns before it.
    try {
        Query q(tm.Conn());
        q.SQL.Add("Delete from missingheaders ");
        q.SQL.Add("where AddDate < :AddDate");
        q.ParamByName("AddDate").SetDateTime(tm.Clock() - 2.0);
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        tm.TableError("Retrieving headers", "Unable to reset MISSINGHEADERS - possible corruption detected",
                      "MISSINGHEADERS", e.what());
    }
}

void TResultOps::PrepareHeaderJob(TThreadManager& tm, TWorkerThread& w, const THeaderJobRequest& r) {
    TJobInfo& j = w.Job;
    // Clearing comes before loading, so a request for both does not retry the articles it has just
    // forgotten.
    if (r.ClearMissingHeaders) ClearMissingHeaders(tm, j.NewsgroupID);
    if (r.LoadMissingRanges)
        LoadMissingRanges(tm, w);
    else
        w.MissingRanges.clear();
    const int mode = GetAutoExpireSetting(tm, j.NewsgroupID, j.WorkgroupID);
    j.AutoExpire = mode > 0;
    j.AutoExpireDelete = mode == 2;
}

}  // namespace cvp
