/*
 * Decides which queue rows belong to a newsgroup or a workgroup, and deletes them or gives them
 * another workgroup. InProcess splits them into held (1 or 3) and idle, two conditions that
 * complement each other, so a job in scope is either free to go or makes the change fail. No
 * transaction is opened here: deletes made before a throw are undone by the caller's.
 */
#include "workgroups/SubscriptionJobs.h"

#include <vector>

#include "core/base/ThreadControl.h"
#include "core/db/Query.h"

namespace cvp {

namespace {

// The scope's jobs; :G is bound. The column names are constants.
std::string ScopeCondition(JobScope scope) {
    const std::string column = scope == JobScope::Newsgroup ? "NewsgroupID" : "WorkgroupID";
    // The outer brackets let callers append further conditions with "and" without breaking up the
    // "or".
    return "(" + column + "=:G or HeaderID in (select MessageRef from wgheaders where " + column + "=:G))";
}

constexpr const char* kHeld = "(InProcess=1 or InProcess=3)";
// In SQL a null compared with <> is not true, so null is named here; without it such a job would
// be neither idle nor held.
constexpr const char* kIdle = "(InProcess IS NULL or (InProcess <> 1 and InProcess <> 3))";

// The scheduler reloads its cache once the change is committed: a reload
// inside the transaction would read the old rows and keep them.
void MarkCacheStale(Connection& gui) {
    gui.RunAfterCommit([] { Control().CacheDirty = true; });
}

void Exec(Connection& gui, const std::string& sql, int id) {
    Query q(gui);
    q.SQL.Add(sql);
    q.ParamByName("G").SetInt(id);
    q.ExecSQL();
}

}  // namespace

JobsHeldError::JobsHeldError()
    : std::runtime_error(
          "A download of this newsgroup is in progress. Wait until it has finished (or stop the connections), "
          "then try again.") {}

std::int64_t HeldJobCount(Connection& gui, JobScope scope, int id) {
    Query q(gui);
    q.SQL.Add("select count(*) from queue where " + ScopeCondition(scope) + " and " + kHeld);
    q.ParamByName("G").SetInt(id);
    q.Open();
    const std::int64_t n = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return n;
}

void DeleteIdleJobs(Connection& gui, JobScope scope, int id) {
    const std::string jobs = "select QueueID from queue where " + ScopeCondition(scope) + " and " + kIdle;
    // Read before the items are deleted, since the items are the link from a job to its set.
    std::vector<std::int64_t> sets;
    {
        Query q(gui);
        q.SQL.Add("select distinct SetID from ppsetitems where QueueID in (" + jobs + ")");
        q.ParamByName("G").SetInt(id);
        for (q.Open(); !q.Eof(); q.Next())
            if (!q.Fields(0).IsNull())
                sets.push_back(q.Fields(0).AsInteger());
        q.Close();
    }
    Exec(gui, "delete from ppsetitems where QueueID in (" + jobs + ")", id);
    Exec(gui, "delete from attachqueue where QueueID in (" + jobs + ")", id);
    // The queue rows go last, because the two deletes above find their rows through them.
    Exec(gui, "delete from queue where " + ScopeCondition(scope) + " and " + kIdle, id);
    for (std::int64_t set : sets) {
        Query q(gui);
        q.SQL.Add("delete from ppsets where SetID=:S and not exists (select 1 from ppsetitems where SetID=:S)");
        q.ParamByName("S").SetInt(set);
        q.ExecSQL();
    }
    MarkCacheStale(gui);
    if (HeldJobCount(gui, scope, id) > 0)
        throw JobsHeldError();
}

void MoveSubscriptionJobs(Connection& gui, int newsgroupID, int oldW, int newW) {
    if (HeldJobCount(gui, JobScope::Newsgroup, newsgroupID) > 0)
        throw JobsHeldError();
    Query q(gui);
    // Jobs in scope that store into a workgroup other than oldW keep their WorkgroupID.
    q.SQL.Add("update queue set WorkgroupID=:W where WorkgroupID=:Old and " + ScopeCondition(JobScope::Newsgroup));
    q.ParamByName("W").SetInt(newW);
    q.ParamByName("Old").SetInt(oldW);
    q.ParamByName("G").SetInt(newsgroupID);
    q.ExecSQL();
    MarkCacheStale(gui);
}

}  // namespace cvp
