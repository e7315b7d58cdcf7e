/*
 * Keeps the subscription rows in step with what finished jobs learned: the group's article range
 * and count, the last header, the estimate in days of how long the server keeps articles, and the
 * list of missing headers. It also marks headers that have dropped below the group's first article
 * and can delete them. The TResultOps methods at the end forward to the free functions, which take
 * their input from the worker and its job and run their SQL through the scheduler's connection.
 * Updates of a subscription wait for the navigator's tree first. Statement errors are caught where
 * they occur, and are either reported through TableError or passed over.
 */
#include "engine/GroupStats.h"

#include <cmath>
#include <optional>
#include <vector>

#include "core/db/DatabaseError.h"
#include "core/db/EngineSql.h"
#include "engine/ThreadManager.h"
#include "engine/RowPatches.h"
#include "nntp/NntpParsers.h"
#include "services/WorkgroupViews.h"

namespace cvp {

namespace {

constexpr double kMaxExpiry = 9999;

// Limits an estimate to 0..9999 days. The test is negated because comparisons with NaN are false:
// `days < 0` would let a NaN through to the database.
double ClampExpiry(double days) {
    if (!(days >= 0)) return 0;  // negative or not a number
    return days > kMaxExpiry ? kMaxExpiry : days;
}

// The scheduler waits while the navigator rebuilds its tree (or the
// auto-queue, which writes meanwhile, holds it) before it changes a
// subscription; a stop ends the wait.
void WaitForTree(TThreadManager& tm) {
    const ThreadControl& c = tm.Ctl();
    tm.WaitOutsideWalk([&c] { return static_cast<bool>(c.WorkgroupTreeBusy); });
}

// A transaction of the step's own unless the walk already holds one.
struct OwnTransaction {
    // Stays empty when the connection is already in a transaction. Commit then does nothing, and
    // the step's rows wait for the commit of whoever opened the outer one.
    std::optional<Transaction> t;
    explicit OwnTransaction(Connection& c) {
        if (!c.InTransaction()) t.emplace(c);
    }
    // Asks the connection again, so a transaction that has ended in the meantime is not committed
    // a second time.
    void Commit(Connection& c) {
        if (t && c.InTransaction()) t->Commit();
    }
};

// "where NewsgroupID=:NewsgroupID", with WorkgroupID on the embedded
// database for the expiry updates of article jobs.
void WhereSubscription(TThreadManager& tm, Query& q, int workgroupId, int newsgroupId) {
    if (tm.EngineKind() == Engine::ADS) {
        q.SQL.Add("where WorkgroupID=:WorkgroupID ");
        q.SQL.Add("and NewsgroupID=:NewsgroupID");
        q.ParamByName("WorkgroupID").SetInt(workgroupId);
    } else {
        q.SQL.Add("where NewsgroupID=:NewsgroupID");
    }
    q.ParamByName("NewsgroupID").SetInt(newsgroupId);
}

// Stores an estimate, overwriting what is there; whether it may grow or shrink is for the callers
// to decide beforehand. With `withWorkgroup` false, workgroupId is ignored and the row is found by
// NewsgroupID alone.
void WriteExpiry(TThreadManager& tm, int workgroupId, int newsgroupId, double age, bool withWorkgroup) {
    WaitForTree(tm);
    try {
        Query q(tm.Conn());
        q.SQL.Add("update workgrpdtl set ");
        q.SQL.Add("Expiry=:Expiry ");
        if (withWorkgroup) {
            WhereSubscription(tm, q, workgroupId, newsgroupId);
        } else {
            q.SQL.Add("where NewsgroupID=:NewsgroupID");
            q.ParamByName("NewsgroupID").SetInt(newsgroupId);
        }
        // Limited first, then rounded to a hundredth of a day: 12.3456 becomes 1234.56, then 1235,
        // and is stored as 12.35. LengthenJobExpiry relies on this rounding when it compares.
        q.ParamByName("Expiry").SetFloat(std::round(ClampExpiry(age) * 100) / 100);
        tm.ExecQuery(q);
    } catch (const DatabaseError&) {
        // The estimate is refined again by the next article.
    }
}

}  // namespace

// Subscription and workgroup codes are one higher than the setting they stand for, so that 0 can
// mean "ask the next level"; the global setting is used as it is. Subscription 0 and workgroup 3
// give 2; subscription 1 gives 0 whatever the others say. The result is held within 0..2.
int ResolveAutoExpire(int subscriptionCode, int workgroupCode, int globalSetting) {
    int r;
    if (subscriptionCode > 0)
        r = subscriptionCode - 1;
    else if (workgroupCode > 0)
        r = workgroupCode - 1;
    else
        r = globalSetting;
    return r < 0 ? 0 : r > 2 ? 2 : r;
}

// A date later than `now` counts as age 0.
double ExpiryAge(TDateTime now, TDateTime date) { return ClampExpiry(now - date); }

// Reads the subscription's code and, only if that leaves the choice open, the workgroup's. A
// failed read is reported and gives 0, without falling back to the next level.
int GetAutoExpireSetting(TThreadManager& tm, int newsgroupId, int workgroupId) {
    int sub = 0, wg = 0;
    try {
        Query q(tm.Conn());
        q.SQL.Add("select AutoExpire,WorkgroupID from workgrpdtl" + NoLock(tm.EngineKind()) + " ");
        q.SQL.Add("where NewsgroupID=:NewsgroupID and WorkgroupID=:WorkgroupID");
        q.ParamByName("NewsgroupID").SetInt(newsgroupId);
        q.ParamByName("WorkgroupID").SetInt(workgroupId);
        tm.OpenQuery(q);
        // No row and a null both leave 0, which passes the choice on to the workgroup.
        if (!q.Eof() && !q.Fields(0).IsNull()) sub = static_cast<int>(q.Fields(0).AsInteger());
    } catch (const DatabaseError& e) {
        tm.TableError("GetAutoExpireSetting", "Unable to read workgrpdtl - possible corruption detected", "WORKGRPDTL",
                      e.what());
        return 0;
    }
    // A code above 0 decides alone, so the zeros for the other levels have no effect and the
    // second query is saved.
    if (sub > 0) return ResolveAutoExpire(sub, 0, 0);
    try {
        Query q(tm.Conn());
        q.SQL.Add("select AutoExpire from workgroups" + NoLock(tm.EngineKind()) + " ");
        q.SQL.Add("where WorkgroupID=:WorkgroupID");
        q.ParamByName("WorkgroupID").SetInt(workgroupId);
        tm.OpenQuery(q);
        if (!q.Eof() && !q.Fields(0).IsNull()) wg = static_cast<int>(q.Fields(0).AsInteger());
    } catch (const DatabaseError& e) {
        tm.TableError("GetAutoExpireSetting", "Unable to read workgroups - possible corruption detected", "WORKGROUPS",
                      e.what());
        return 0;
    }
    return ResolveAutoExpire(sub, wg, tm.Cfg().GlobalAutoExpire);
}

// Works in steps: read the stored estimate and last header, work out the new values, update the
// subscription, then bring the missing headers up to date. If the read fails nothing is written;
// if the update fails it is reported and the later steps still run.
void PostGroupStats(TThreadManager& tm, TWorkerThread& w) {
    const TJobInfo& j = w.Job;
    if (w.GroupHigh == kNoArticle) return;  // the group was never selected
    // 0 means that LastHeader stays out of the update.
    UInt64 newLast = 0;
    double days = 0;
    try {
        Query q(tm.Conn());
        q.SQL.Add("select Expiry,LastHeader from workgrpdtl" + NoLock(tm.EngineKind()) + " ");
        q.SQL.Add("where NewsgroupID=:NewsgroupID");
        q.ParamByName("NewsgroupID").SetInt(j.NewsgroupID);
        tm.OpenQuery(q);
        if (q.Eof()) {
            newLast = w.LastHeader;
        } else {
            days = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsFloat();
            const UInt64 stored = ArticleNumberOrZero(q.Fields(1).AsView());
            // The last header only moves forward, and a refresh job leaves it alone. With 500
            // stored, a worker that reached 650 stores 650, while one that reached 450 gives 0 and
            // leaves the 500.
            newLast = j.HeaderMode != THeaderMode::hmRefresh && stored < w.LastHeader ? w.LastHeader : 0;
        }
    } catch (const DatabaseError& e) {
        tm.TableError("Updating group statistics", "Unable to read WORKGRPDTL - possible corruption detected",
                      "WORKGRPDTL", e.what());
        return;
    }
    // The estimate only grows here: to the age the oldest header had when the job started.
    if (j.StartTime - w.OldestHeaderDate > days) days = j.StartTime - w.OldestHeaderDate;
    days = std::round(ClampExpiry(days) * 100) / 100;

    // Held within 0 and the largest signed 32-bit number: -1 is stored as 0, and 3000000000 as
    // 2147483647.
    const std::int64_t count = w.GroupCount < 0 ? 0 : w.GroupCount > 2147483647 ? 2147483647 : w.GroupCount;
    try {
        Query q(tm.Conn());
        q.SQL.Add("update workgrpdtl set ");
        q.SQL.Add("MessageLow=:MessageLow,");
        q.SQL.Add("MessageHigh=:MessageHigh,");
        q.SQL.Add("MessageCount=:MessageCount,");
        // LastNewHeader changes only when the job brought new headers, whereas LastUpdate is set
        // in both branches below. Both share the StartTime parameter.
        if (w.NewHeaders) q.SQL.Add("LastNewHeader=:StartTime,");
        if (newLast > 0) {
            q.SQL.Add("Expiry=:Expiry,");
            q.SQL.Add("LastUpdate=:StartTime,");
            q.SQL.Add("LastHeader=:LastHeader ");
            // Bound here because the LastHeader parameter exists only in this form of the
            // statement; the parameters below occur in both.
            q.ParamByName("LastHeader").SetString(UInt64ToStr(newLast));
        } else {
            q.SQL.Add("LastUpdate=:StartTime,");
            q.SQL.Add("Expiry=:Expiry ");
        }
        q.SQL.Add("where NewsgroupID=:NewsgroupID");
        // Article numbers are 64-bit unsigned and are passed as text, as the LastHeader read above
        // also takes them.
        q.ParamByName("MessageLow").SetString(UInt64ToStr(w.GroupLow));
        q.ParamByName("MessageHigh").SetString(UInt64ToStr(w.GroupHigh));
        q.ParamByName("MessageCount").SetInt(count);
        q.ParamByName("StartTime").SetDateTime(j.StartTime);
        q.ParamByName("Expiry").SetFloat(days);
        q.ParamByName("NewsgroupID").SetInt(j.NewsgroupID);
        WaitForTree(tm);
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        tm.TableError("Updating group statistics", "Unable to update WORKGRPDTL - Possible corruption detected",
                      "WORKGRPDTL", e.what());
    }

    // Refetched headers leave the list even when MissingHeaders is switched off; that setting
    // governs only the recording of new ones.
    if (!w.RefetchedHeaders.empty() || (tm.Cfg().MissingHeaders && !w.NewMissingHeaders.empty())) {
        OwnTransaction t(tm.Conn());
        // The deletes come before the inserts, so a number that is in both lists ends up recorded.
        // The other way round its new entry would be deleted again.
        for (const std::string& n : w.RefetchedHeaders) {
            try {
                Query q(tm.Conn());
                q.SQL.Add("delete from missingheaders ");
                q.SQL.Add("where NewsgroupID=:NewsgroupID ");
                q.SQL.Add("and ArticleIndex=:ArticleIndex");
                q.ParamByName("NewsgroupID").SetInt(j.NewsgroupID);
                q.ParamByName("ArticleIndex").SetString(n);
                tm.ExecQuery(q);
            } catch (const DatabaseError&) {
                // An entry left behind ages out after two days.
            }
        }
        if (tm.Cfg().MissingHeaders) {
            // Read once, so that the entries of one job share the same AddDate.
            const TDateTime now = tm.Clock();
            for (const std::string& n : w.NewMissingHeaders) {
                try {
                    Query q(tm.Conn());
                    q.SQL.Add("insert into missingheaders (");
                    q.SQL.Add("NewsgroupID, ArticleIndex, AddDate) values (");
                    q.SQL.Add(":NewsgroupID,:ArticleIndex,:AddDate)");
                    q.ParamByName("NewsgroupID").SetInt(j.NewsgroupID);
                    q.ParamByName("ArticleIndex").SetString(n);
                    q.ParamByName("AddDate").SetDateTime(now);
                    tm.ExecQuery(q);
                } catch (const DatabaseError& e) {
                    tm.TableError("Retrieving headers",
                                  "Unable to insert into MISSINGHEADERS - possible corruption detected",
                                  "MISSINGHEADERS", e.what());
                    // The first failed insert ends the loop, which avoids one error report per
                    // remaining number. The commit below still runs for the entries already made.
                    break;
                }
            }
        }
        t.Commit(tm.Conn());
    }
    // Reached even when the update above failed, so the dialog still gets the range the server
    // gave; a failed read returns before this.
    w.MissingRanges.clear();
    PostResetRequestRange(j.NewsgroupID, w.GroupLow, w.GroupHigh);
}

// Works in two stages: headers below groupLow become unavailable, then, if deleteExpired is set,
// the unavailable ones are marked deleted and queued for purging. Rows with Retrieved set are left
// out of both stages. An error ends the work, but what was done up to then is still committed.
void AutoExpireHeaders(TThreadManager& tm, int newsgroupId, bool deleteExpired, UInt64 groupLow) {
    Connection& conn = tm.Conn();
    // References are collected first and updated afterwards, so no row is changed while the query
    // that selects on IsAvailable is still being read.
    std::vector<std::string> refs;
    try {
        Query q(conn);
        q.SQL.Add("select MessageRef,ArticleIndex from wgheaders" + NoLock(tm.EngineKind()) + " ");
        q.SQL.Add("where NewsgroupID=:NewsgroupID ");
        q.SQL.Add("and IsAvailable = 1 and Retrieved = 0");
        q.ParamByName("NewsgroupID").SetInt(newsgroupId);
        tm.OpenQuery(q);
        for (; !q.Eof(); q.Next()) {
            // A header whose number is not a number is left alone.
            const std::optional<std::uint64_t> n = ParseArticleNumber(q.Fields(1).AsView());
            // Strictly below: with groupLow 1000, article 999 expires and 1000 stays. A groupLow
            // of 0 expires nothing, and an article number of 0 is passed over.
            if (n && *n > 0 && *n < groupLow) refs.push_back(q.Fields(0).AsString());
        }
    } catch (const DatabaseError& e) {
        tm.TableError("Auto-Delete Expired Headers", "Unable to read WGHEADERS - possible corruption detected",
                      "WGHEADERS", e.what());
        return;
    }
    OwnTransaction t(conn);
    for (const std::string& ref : refs) {
        try {
            Query q(conn);
            q.SQL.Add("update wgheaders set ");
            q.SQL.Add("IsAvailable=0 ");
            q.SQL.Add("where MessageRef = :MessageRef");
            q.ParamByName("MessageRef").SetString(ref);
            tm.ExecQuery(q);
        } catch (const DatabaseError& e) {
            tm.TableError("Expiring old headers", "Unable to update WGHEADERS - possible corruption detected",
                          "WGHEADERS", e.what());
            // Keeps the headers marked so far and skips the delete stage.
            t.Commit(conn);
            return;
        }
    }
    if (deleteExpired) {
        // The list is read anew rather than reused, so that headers made unavailable by earlier
        // runs are picked up along with those just marked. IsDeleted=0 keeps headers already
        // deleted from being queued for purging again.
        refs.clear();
        try {
            Query q(conn);
            q.SQL.Add("select MessageRef from wgheaders" + NoLock(tm.EngineKind()) + " ");
            q.SQL.Add("where NewsgroupID=:NewsgroupID ");
            q.SQL.Add("and IsAvailable=0 and IsDeleted=0 and Retrieved=0");
            q.ParamByName("NewsgroupID").SetInt(newsgroupId);
            tm.OpenQuery(q);
            for (; !q.Eof(); q.Next()) refs.push_back(q.Fields(0).AsString());
        } catch (const DatabaseError& e) {
            tm.TableError("Auto-Delete Expired Headers", "Unable to read WGHEADERS - possible corruption detected",
                          "WGHEADERS", e.what());
            t.Commit(conn);
            return;
        }
        for (const std::string& ref : refs) {
            // The header row itself stays in the table here: it is flagged, and a PURGEHEADER
            // entry with its reference is added for the removal.
            try {
                Query q(conn);
                q.SQL.Add("update wgheaders set ");
                q.SQL.Add("IsDeleted=1,");
                q.SQL.Add("HowDeleted=:HowDeleted,");
                q.SQL.Add("IsQueued=0 ");
                q.SQL.Add("where MessageRef=:MessageRef");
                q.ParamByName("HowDeleted").SetString("E");
                q.ParamByName("MessageRef").SetString(ref);
                tm.ExecQuery(q);
            } catch (const DatabaseError& e) {
                tm.TableError("Expiring old headers", "Unable to update WGHEADERS - possible corruption detected",
                              "WGHEADERS", e.what());
                // Leaves before the insert below, so a header that could not be marked gets no
                // purge entry.
                break;
            }
            try {
                Query q(conn);
                q.SQL.Add("insert into purgedata (");
                q.SQL.Add("JobType,JobParams,PurgeOK) values (");
                q.SQL.Add(":JobType,:JobParams,0)");
                q.ParamByName("JobType").SetString("PURGEHEADER");
                q.ParamByName("JobParams").SetString(ref);
                tm.ExecQuery(q);
            } catch (const DatabaseError& e) {
                tm.TableError("Expiring old headers", "Unable to update PURGEDATA - possible corruption detected",
                              "PURGEDATA", e.what());
                break;
            }
        }
    }
    t.Commit(conn);
}

// Raises the estimate to the message's age, and only if that is greater than the stored value. It
// acts only when `expires` lies before the message's date. The update goes by newsgroup alone,
// which is why WriteExpiry gets 0 as the workgroup.
void LengthenExpiry(TThreadManager& tm, int newsgroupId, TDateTime expires, TDateTime msgDate) {
    if (newsgroupId <= 0 || !(expires < msgDate)) return;
    double stored = 0;
    try {
        Query q(tm.Conn());
        q.SQL.Add("select Expiry from workgrpdtl" + NoLock(tm.EngineKind()) + " ");
        q.SQL.Add("where NewsgroupID=:NewsgroupID");
        q.ParamByName("NewsgroupID").SetInt(newsgroupId);
        tm.OpenQuery(q);
        if (q.Eof()) return;
        stored = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsFloat();
    } catch (const DatabaseError&) {
        return;
    }
    const double age = ExpiryAge(tm.Clock(), msgDate);
    if (age > stored) WriteExpiry(tm, 0, newsgroupId, age, false);
}

namespace {

// The subscription's stored estimate; nothing when there is no row or the
// read failed.
std::optional<double> StoredExpiry(TThreadManager& tm, int workgroupId, int newsgroupId) {
    try {
        Query q(tm.Conn());
        q.SQL.Add("select Expiry from workgrpdtl" + NoLock(tm.EngineKind()) + " ");
        WhereSubscription(tm, q, workgroupId, newsgroupId);
        tm.OpenQuery(q);
        // A missing row differs from a null estimate: the null counts as 0 days, which lets
        // LengthenJobExpiry write a first value, while ShortenJobExpiry stops when there is no
        // row.
        if (q.Eof()) return std::nullopt;
        return q.Fields(0).IsNull() ? 0 : q.Fields(0).AsFloat();
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
}

}  // namespace

void LengthenJobExpiry(TThreadManager& tm, TWorkerThread& w) {
    const TJobInfo& j = w.Job;
    const TDateTime now = tm.Clock();
    // Needs a workgroup, and both dates must lie in the past; otherwise the ages compared below
    // would mean nothing.
    if (j.WorkgroupID <= 0 || !(now > j.Expires) || !(now > j.MsgDate)) return;
    const double age = ExpiryAge(now, j.MsgDate);
    // The article was still delivered after its expected expiry.
    if (!(age > now - j.Expires)) return;
    // The parts of one download all bring the same estimate (it is kept to
    // a hundredth of a day): once it is stored, the update and the
    // navigator's refresh would change nothing, and each of them would have
    // the scheduler wait for the tree the refresh before it keeps busy.
    const std::optional<double> stored = StoredExpiry(tm, j.WorkgroupID, j.NewsgroupID);
    // Compares with the value WriteExpiry would store; 0.005 is half a step and absorbs
    // floating-point noise. An age of 12.3456 rounds to 12.35: with 12.35 stored nothing happens,
    // with 12.34 the update runs. If the read gave nothing, the update is tried all the same.
    if (stored && std::fabs(*stored - std::round(age * 100) / 100) < 0.005) return;
    WriteExpiry(tm, j.WorkgroupID, j.NewsgroupID, age, true);
    // The ids are copied into the function because it may run after this call has returned, when
    // `j` can no longer be relied on. The refresh is requested even if the write failed, since
    // WriteExpiry keeps that to itself.
    tm.RunAfterCommit([wg = j.WorkgroupID, ng = j.NewsgroupID] { PostUpdateGroups(wg, ng); });
}

// The counterpart of LengthenJobExpiry: it only lowers the estimate. With 12.35 stored, an article
// 9 days old brings it down to 9, and one 15 days old changes nothing. Without a stored row or
// after a failed read it does nothing, and it asks for no navigator refresh.
void ShortenJobExpiry(TThreadManager& tm, TWorkerThread& w) {
    const TJobInfo& j = w.Job;
    const std::optional<double> stored = StoredExpiry(tm, j.WorkgroupID, j.NewsgroupID);
    if (!stored) return;
    const double age = ExpiryAge(tm.Clock(), j.MsgDate);
    if (age < *stored) WriteExpiry(tm, j.WorkgroupID, j.NewsgroupID, age, true);
}

// Whatever building or posting the patch throws ends here, so a display update cannot interrupt
// the caller's work.
void SetListRowComplete(const std::string& messageRef, int workgroupId, bool complete) {
    try {
        PostRowPatch(PatchComplete(messageRef, workgroupId, complete));
    } catch (...) {
    }
}

// The cvp:: is needed: inside the member, the plain name would find the member itself, which hides
// the free function of the same name.
void TResultOps::PostGroupStats(TThreadManager& tm, TWorkerThread& worker) { cvp::PostGroupStats(tm, worker); }
void TResultOps::AutoExpire(TThreadManager& tm, int newsgroupId, bool deleteExpired, UInt64 groupLow) {
    AutoExpireHeaders(tm, newsgroupId, deleteExpired, groupLow);
}
void TResultOps::LengthenJobExpiry(TThreadManager& tm, TWorkerThread& worker) { cvp::LengthenJobExpiry(tm, worker); }
void TResultOps::ShortenJobExpiry(TThreadManager& tm, TWorkerThread& worker) { cvp::ShortenJobExpiry(tm, worker); }

}  // namespace cvp
