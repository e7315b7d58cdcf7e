#include "engine/NewsgroupStore.h"

#include <charconv>
#include <optional>

#include "core/base/Ascii.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/db/EngineSql.h"
#include "engine/ThreadManager.h"

namespace cvp {

namespace {

constexpr std::size_t kMaxGroupName = 100;
// Rows per multi-row INSERT (5 parameters each).
constexpr std::size_t kInsertRows = 200;
// Rows per batched UPDATE of known groups.
constexpr std::size_t kUpdateRows = 200;
// The SQLite page cache while a list is stored (KiB).
constexpr std::int64_t kListCacheKiB = 128 * 1024;

// The statement of a batch of `rows` rows: a full batch (`full` rows) keeps
// its statement in `kept` for the next one; a shorter one is made into
// `partial`. Parameters go by position, so a batch costs no name lookups.
Query& BatchQuery(Connection& conn, std::unique_ptr<Query>& kept, std::unique_ptr<Query>& partial, std::size_t rows,
                  std::size_t full, const std::function<std::string()>& sql) {
    if (rows == full && kept) return *kept;
    std::unique_ptr<Query>& slot = rows == full ? kept : partial;
    slot = std::make_unique<Query>(conn);
    slot->SQL.Add(sql());
    return *slot;
}

}  // namespace

TGroupResultLine ReadGroupResultLine(std::string_view line) {
    TGroupResultLine r;
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return r;
    const std::string_view name = line.substr(0, blank);
    if (TrimView(name).empty() || name.size() > kMaxGroupName) return r;
    r.Name = name;
    const std::string_view rest = TrimView(line.substr(blank + 1));
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    r.Count = ec == std::errc() && p == rest.data() + rest.size() && v >= 0 && v <= 2147483647
                  ? static_cast<std::int32_t>(v)
                  : 0;
    return r;
}

TNewsgroupStore::TNewsgroupStore(Connection& conn, int serverId)
    : conn_(conn), serverId_(serverId), wide_(conn, kListCacheKiB) {}

void TNewsgroupStore::LoadExisting() {
    existing_.clear();
    added_.clear();
    updates_.clear();
    Query q(conn_);
    q.SQL.Add("select NewsgroupID, GroupName, MsgCount, Available from newsgroups" + NoLock(conn_.EngineKind()) + " ");
    q.SQL.Add("where ServerID=:ServerID");
    q.ParamByName("ServerID").SetInt(serverId_);
    q.Open();
    for (; !q.Eof(); q.Next()) {
        Known k;
        k.Id = q.Fields(0).AsInteger();
        k.Count = static_cast<std::int32_t>(q.Fields(2).AsInteger());
        k.Available = q.Fields(3).AsInteger() != 0;
        existing_.emplace(q.Fields(1).AsString(), k);
    }
}

void TNewsgroupStore::MarkAllUnavailable() {
    // Every known row the list leaves out ends unavailable: written once the
    // list is stored (RemoveUnavailable), and only where it changes, so a
    // re-list does not write every row twice. Nothing is written here.
}

void TNewsgroupStore::WriteAvailable(const std::vector<std::int64_t>& ids, const std::vector<std::int32_t>* counts) {
    // By the primary key, many rows a statement (a round trip each on a
    // server); with counts: Available 1 and each row's count, else Available 0.
    // A full batch keeps its statement, parameters by position.
    std::unique_ptr<Query> partial;
    Query& q = BatchQuery(conn_, counts ? setCounts_ : setUnavailable_, partial, ids.size(), kUpdateRows, [&] {
        std::string sql =
            counts ? "update newsgroups set Available=1, MsgCount=case NewsgroupID" : "update newsgroups set Available=0";
        if (counts) {
            for (std::size_t i = 0; i < ids.size(); ++i)
                sql += " when :I" + std::to_string(i) + " then :C" + std::to_string(i);
            sql += " end";
        }
        sql += " where NewsgroupID in (";
        for (std::size_t i = 0; i < ids.size(); ++i) sql += (i ? ",:K" : ":K") + std::to_string(i);
        return sql + ")";
    });
    std::size_t at = 0;
    if (counts)
        for (std::size_t i = 0; i < ids.size(); ++i) {
            q.Params(at++).SetInt(ids[i]);
            q.Params(at++).SetInt((*counts)[i]);
        }
    for (std::size_t i = 0; i < ids.size(); ++i) q.Params(at++).SetInt(ids[i]);
    q.ExecSQL();
}

void TNewsgroupStore::FlushUpdates() {
    if (updates_.empty()) return;
    std::vector<std::int64_t> ids;
    std::vector<std::int32_t> counts;
    for (const Known* k : updates_) {
        ids.push_back(k->Id);
        counts.push_back(k->Count);
    }
    WriteAvailable(ids, &counts);
    for (Known* k : updates_) {
        k->Available = true;
        k->Listed = true;
        k->Queued = false;
    }
    updates_.clear();
}

void TNewsgroupStore::FlushInserts() {
    if (pending_.empty()) return;
    // Three parameters a row.
    std::unique_ptr<Query> partial;
    Query& q = BatchQuery(conn_, insert_, partial, pending_.size(), kInsertRows, [&] {
        std::string sql = "insert into newsgroups (ServerID, GroupName, IsNew, MsgCount, Available) values ";
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            const std::string k = std::to_string(i);
            sql += (i ? ",(" : "(") + std::string(":S") + k + ",:N" + k + ",1,:C" + k + ",1)";
        }
        return sql;
    });
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        q.Params(3 * i).SetInt(serverId_);
        q.Params(3 * i + 1).SetString(pending_[i].first);
        q.Params(3 * i + 2).SetInt(pending_[i].second);
    }
    q.ExecSQL();
    Counts.Inserted += pending_.size();
    pending_.clear();
}

void TNewsgroupStore::StoreLines(const std::vector<std::string>& lines) {
    const std::size_t n = lines.size();
    added_.reserve(added_.size() + n);
    int last = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const int percent = static_cast<int>((i + 1) * 100 / n);
        if (percent != last && Progress) Progress(percent, "Updating group list " + std::to_string(percent) + "%");
        last = percent;
        const TGroupResultLine g = ReadGroupResultLine(lines[i]);
        if (g.Name.empty()) {
            ++Counts.Skipped;
            continue;
        }
        if (auto known = existing_.find(g.Name); known != existing_.end()) {
            // Known: available with the listed count (the last of a name
            // listed twice). A row that already holds both is left alone.
            Known& k = known->second;
            if (k.Queued || !k.Available || k.Count != g.Count) {
                k.Count = g.Count;
                if (!k.Queued) updates_.push_back(&k);
                k.Queued = true;
                if (updates_.size() >= kUpdateRows) FlushUpdates();
            } else {
                k.Listed = true;
            }
            ++Counts.Updated;
        } else if (added_.find(g.Name) == added_.end()) {
            added_.emplace(g.Name);
            pending_.emplace_back(g.Name, g.Count);
            if (pending_.size() >= kInsertRows) FlushInserts();
        } else {
            ++Counts.Skipped;  // a name repeated in one reply is stored once
        }
    }
    FlushUpdates();
    FlushInserts();
}

void TNewsgroupStore::RemoveUnavailable() {
    // The known rows the list did not hold become unavailable first.
    std::vector<std::int64_t> gone;
    auto flush = [&] {
        if (!gone.empty()) WriteAvailable(gone, nullptr);
        gone.clear();
    };
    for (auto& [name, k] : existing_)
        if (!k.Listed && k.Available) {
            gone.push_back(k.Id);
            k.Available = false;
            if (gone.size() >= kUpdateRows) flush();
        }
    flush();
    Query q(conn_);
    q.SQL.Add("delete from newsgroups ");
    q.SQL.Add("where ServerID = :ServerID and Available = 0 ");
    q.SQL.Add("and not exists (select 1 from workgrpdtl w where w.NewsgroupID = newsgroups.NewsgroupID)");
    q.ParamByName("ServerID").SetInt(serverId_);
    q.ExecSQL();
    Counts.Removed += static_cast<std::size_t>(q.RowsAffected());
}

void TNewsgroupStore::StampLastGroupCheck(TDateTime startTime) {
    Query q(conn_);
    q.SQL.Add("update servers set ");
    q.SQL.Add("LastGroupCheck=:LastGroupCheck ");
    q.SQL.Add("where ServerID=:ServerID");
    q.ParamByName("LastGroupCheck").SetDateTime(startTime);
    q.ParamByName("ServerID").SetInt(serverId_);
    q.ExecSQL();
}

void TNewsgroupStore::StoreAll(const std::vector<std::string>& lines, bool fullList, TDateTime startTime) {
    Transaction t(conn_);
    LoadExisting();
    if (fullList) MarkAllUnavailable();
    StoreLines(lines);
    if (fullList) RemoveUnavailable();
    StampLastGroupCheck(startTime);
    t.Commit();
}

void UpdateNewsgroups(TThreadManager& tm, TWorkerThread& w) {
    const TJobInfo& j = w.Job;
    const int serverId = w.Server.ServerID;
    const bool fullList = j.Kind == TJobKind::jkGroupList;
    Connection& conn = tm.Conn();
    tm.CurrentQueueID = j.QueueID;
    tm.ViewHeaderID.clear();
    tm.ViewSize.clear();
    tm.JobProgress = 0;
    tm.JobProgressText = "Loading existing newsgroups...";
    tm.QueueViewProgress();

    TNewsgroupStore store(conn, serverId);
    store.Progress = [&tm](int percent, const std::string& text) {
        tm.JobProgress = percent;
        tm.JobProgressText = text;
        tm.QueueViewProgress();
    };
    // One transaction for the whole list unless the walk holds one already.
    std::optional<Transaction> t;
    if (!conn.InTransaction()) t.emplace(conn);
    auto commit = [&] {
        if (t && conn.InTransaction()) t->Commit();
        t.reset();
    };
    auto finish = [&] {
        commit();
        tm.StampOnly = true;
        tm.PostServerStats(serverId, 0, 0);
        tm.StampOnly = false;
        PostLoadNewsgroups(serverId);
    };

    try {
        store.LoadExisting();
    } catch (const DatabaseError& e) {
        tm.TableError("Adding new groups", "Unable to query NEWSGROUPS - possible corruption detected", "NEWSGROUPS",
                      e.what());
        commit();
        return;
    }
    bool linesFailed = false;
    try {
        if (fullList) store.MarkAllUnavailable();
        tm.JobProgress = 0;
        tm.JobProgressText = "Updating group list 0%";
        store.StoreLines(w.ResultLines);
    } catch (const DatabaseError& e) {
        tm.TableError("Adding new newgroup", "Unable to insert into NEWSGROUPS - possible corruption detected",
                      "NEWSGROUPS", e.what());
        linesFailed = true;
    }
    // Only a list stored whole says which groups the server no longer has:
    // after a failure part way, the groups not reached yet are still listed.
    if (fullList && !linesFailed && conn.Connected()) {
        tm.JobProgressText = "Removing unavailable groups: 0%";
        tm.QueueViewProgress();
        try {
            store.RemoveUnavailable();
        } catch (const DatabaseError& e) {
            tm.TableError("Adding new groups", "Unable to query NEWSGROUPS - possible corruption detected",
                          "NEWSGROUPS", e.what());
            commit();
            return;
        }
        tm.JobProgressText = "Removing unavailable groups: 100%";
        tm.QueueViewProgress();
    }
    if (!linesFailed && !tm.Ctl().PauseAllThreads && !tm.Ctl().TerminateThreads) {
        try {
            store.StampLastGroupCheck(j.StartTime);
        } catch (const DatabaseError& e) {
            tm.TableError("Updating newsgroups", "Unable to update SERVERS - possible corruption detected", "SERVERS",
                          e.what());
        }
    }
    finish();
}

void TResultOps::UpdateNewsgroups(TThreadManager& tm, TWorkerThread& worker) { cvp::UpdateNewsgroups(tm, worker); }

}  // namespace cvp
