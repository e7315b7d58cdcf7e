#include "engine/NewsgroupStore.h"

#include <charconv>
#include <optional>

#include "core/base/Ascii.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "engine/EngineSql.h"
#include "engine/ThreadManager.h"

namespace cvp {

namespace {

constexpr std::size_t kMaxGroupName = 100;
// Rows per multi-row INSERT (5 parameters each).
constexpr std::size_t kInsertRows = 200;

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

void TNewsgroupStore::LoadExisting() {
    existing_.clear();
    added_.clear();
    Query q(conn_);
    q.SQL.Add("select GroupName from newsgroups" + NoLock(conn_.EngineKind()) + " ");
    q.SQL.Add("where ServerID=:ServerID");
    q.ParamByName("ServerID").SetInt(serverId_);
    q.Open();
    for (; !q.Eof(); q.Next()) existing_.insert(q.Fields(0).AsString());
}

void TNewsgroupStore::MarkAllUnavailable() {
    Query q(conn_);
    q.SQL.Add("update newsgroups set ");
    q.SQL.Add("Available=0 ");
    q.SQL.Add("where ServerID = :ServerID");
    q.ParamByName("ServerID").SetInt(serverId_);
    q.ExecSQL();
}

void TNewsgroupStore::FlushInserts() {
    if (pending_.empty()) return;
    // A full batch reuses one statement; parameters go by position (three
    // a row), so a batch costs no name lookups.
    std::unique_ptr<Query> partial;
    Query* q = nullptr;
    if (pending_.size() == kInsertRows && insert_) {
        q = insert_.get();
    } else {
        auto made = std::make_unique<Query>(conn_);
        made->SQL.Add("insert into newsgroups (ServerID, GroupName, IsNew, MsgCount, Available) values ");
        std::string values;
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            const std::string k = std::to_string(i);
            values += (i ? ",(" : "(") + std::string(":S") + k + ",:N" + k + ",1,:C" + k + ",1)";
        }
        made->SQL.Add(values);
        q = made.get();
        if (pending_.size() == kInsertRows)
            insert_ = std::move(made);
        else
            partial = std::move(made);
    }
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        q->Params(3 * i).SetInt(serverId_);
        q->Params(3 * i + 1).SetString(pending_[i].first);
        q->Params(3 * i + 2).SetInt(pending_[i].second);
    }
    q->ExecSQL();
    Counts.Inserted += pending_.size();
    pending_.clear();
}

void TNewsgroupStore::StoreLines(const std::vector<std::string>& lines) {
    if (!update_) {
        update_ = std::make_unique<Query>(conn_);
        update_->SQL.Add("update newsgroups set ");
        update_->SQL.Add("Available=1,");
        update_->SQL.Add("MsgCount=:MsgCount ");
        // By the name's index: every row of the list has the same ServerID,
        // so a plan by the server's index would scan the whole list per row
        // (the unary plus keeps the planner off it).
        update_->SQL.Add("where GroupName=:GroupName ");
        update_->SQL.Add("and +ServerID=:ServerID");
    }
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
        const std::string name(g.Name);
        if (existing_.count(name)) {
            update_->ParamByName("MsgCount").SetInt(g.Count);
            update_->ParamByName("GroupName").SetString(name);
            update_->ParamByName("ServerID").SetInt(serverId_);
            update_->ExecSQL();
            ++Counts.Updated;
        } else if (added_.insert(name).second) {
            pending_.emplace_back(g.Name, g.Count);
            if (pending_.size() >= kInsertRows) FlushInserts();
        } else {
            ++Counts.Skipped;  // a name repeated in one reply is stored once
        }
    }
    FlushInserts();
}

void TNewsgroupStore::RemoveUnavailable() {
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
    if (fullList && conn.Connected()) {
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
