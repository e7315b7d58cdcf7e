#include "engine/JobCache.h"

#include "core/base/Ascii.h"
#include "engine/EngineSql.h"
#include "engine/ThreadManager.h"
#include "queue/JobModel.h"

namespace cvp {

// ---- the typed table ----------------------------------------------------------

bool ServerListHolds(const std::string& list, int serverID) {
    return list.find("[" + std::to_string(serverID) + "]") != std::string::npos;
}

bool CacheRowBefore(const TCacheRow& a, const TCacheRow& b, int qdlOrder) {
    if (a.Priority != b.Priority)
        return a.Priority < b.Priority;
    auto byExpiry = [&](bool newestFirst) -> int {
        const bool an = a.Expires <= 0, bn = b.Expires <= 0;
        if (an != bn)
            return an ? -1 : 1;  // NULL first
        if (an || a.Expires == b.Expires)
            return 0;
        return (a.Expires < b.Expires) != newestFirst ? -1 : 1;
    };
    int c = 0;
    switch (qdlOrder) {
        case 1: c = byExpiry(true); break;
        case 2: c = a.QueueID < b.QueueID ? -1 : (a.QueueID > b.QueueID ? 1 : 0); break;
        case 3: c = a.QueueID > b.QueueID ? -1 : (a.QueueID < b.QueueID ? 1 : 0); break;
        default: c = byExpiry(false); break;
    }
    if (c != 0)
        return c < 0;
    return a.QueueID < b.QueueID;
}

void TJobCache::Clear() {
    rows_.clear();
    index_.clear();
}

bool TJobCache::Insert(TCacheRow row) {
    if (index_.count(row.QueueID))
        return false;
    index_.emplace(row.QueueID, rows_.size());
    rows_.push_back(std::move(row));
    return true;
}

const TCacheRow* TJobCache::Find(int queueID) const {
    auto it = index_.find(queueID);
    return it == index_.end() ? nullptr : &rows_[it->second];
}

TCacheRow* TJobCache::Find(int queueID) {
    auto it = index_.find(queueID);
    return it == index_.end() ? nullptr : &rows_[it->second];
}

bool TJobCache::Remove(int queueID) {
    auto it = index_.find(queueID);
    if (it == index_.end())
        return false;
    const std::size_t at = it->second;
    index_.erase(it);
    if (at + 1 != rows_.size()) {
        rows_[at] = std::move(rows_.back());
        index_[rows_[at].QueueID] = at;
    }
    rows_.pop_back();
    return true;
}

const TCacheRow* TJobCache::First(const TCacheSearch& s, int qdlOrder) const {
    const std::string entry = "[" + std::to_string(s.ServerID) + "]";
    const TCacheRow* best = nullptr;
    for (const TCacheRow& r : rows_) {
        if (s.InGroup) {
            const bool cycling = r.ServerPriority == s.GroupPriority && r.ServerList.find(entry) != std::string::npos;
            const bool bound = r.ServerID == s.ServerID && r.ServerPriority == 0;
            if (!cycling && !bound)
                continue;
        } else if (r.ServerID != s.ServerID) {
            continue;
        }
        if (s.InProcess && r.InProcess != *s.InProcess)
            continue;
        if (s.JobTypeIs && r.JobType != *s.JobTypeIs)
            continue;
        if (s.JobTypeIsNot && r.JobType == *s.JobTypeIsNot)
            continue;
        if (s.MaxBytes && r.Bytes > *s.MaxBytes)
            continue;
        if (s.HeaderID && r.HeaderID != *s.HeaderID)
            continue;
        if (!best || CacheRowBefore(r, *best, qdlOrder))
            best = &r;
    }
    return best;
}

// ---- loading from `queue` -----------------------------------------------------

namespace {

const char* kCacheColumns =
    "select QueueID, JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, MsgDate, Bytes, "
    "JobParams, Priority, Expires, NextServerID, RetryServerID, HeaderID, SaveDir, Retries, InProcess, "
    "ServerList, ServerPriority ";

std::string SortLine(int qdlOrder) {
    switch (qdlOrder) {
        case 1: return "order by Priority ASC, Expires DESC, QueueID ASC";
        case 2: return "order by Priority ASC, QueueID ASC";
        case 3: return "order by Priority ASC, QueueID DESC";
        default: return "order by Priority ASC, Expires ASC, QueueID ASC";
    }
}

std::string Text(const Field& f) { return f.IsNull() ? std::string() : Trim(f.AsView()); }
int Int(const Field& f) { return f.IsNull() ? 0 : static_cast<int>(f.AsInteger()); }
TDateTime Date(const Field& f) {
    if (f.IsNull())
        return 0;
    const TDateTime d = f.AsDateTime();
    return d > 0 ? d : 0;
}

}  // namespace

std::size_t TThreadManager::LoadCacheRows(Query& q) {
    std::size_t read = 0;
    for (OpenQuery(q); !q.Eof(); q.Next()) {
        ++read;
        TCacheRow r;
        r.QueueID = Int(q.Fields(0));
        r.JobType = Text(q.Fields(1));
        r.Description = Text(q.Fields(2));
        r.ServerID = Int(q.Fields(3));
        r.WorkgroupID = Int(q.Fields(4));
        r.NewsgroupID = Int(q.Fields(5));
        r.ArticleIndex = Text(q.Fields(6));
        r.MsgDate = Date(q.Fields(7));
        r.Bytes = q.Fields(8).IsNull() ? 0 : q.Fields(8).AsInteger();
        r.JobParams = Text(q.Fields(9));
        r.Priority = Int(q.Fields(10));
        r.Expires = Date(q.Fields(11));
        r.NextServerID = Int(q.Fields(12));
        r.RetryServerID = Int(q.Fields(13));
        r.HeaderID = Text(q.Fields(14));
        r.SaveDir = Text(q.Fields(15));
        r.Retries = Int(q.Fields(16));
        r.InProcess = Int(q.Fields(17));
        r.ServerList = Text(q.Fields(18));
        r.ServerPriority = Int(q.Fields(19));
        cache_.Insert(std::move(r));
    }
    q.Close();
    return read;
}

const std::string& TThreadManager::RememberedHeader(int serverId) const {
    static const std::string none;
    auto it = remembered_.find(serverId);
    return it == remembered_.end() ? none : it->second;
}

void TThreadManager::SetRememberedHeader(int serverId, std::string headerId) {
    remembered_[serverId] = std::move(headerId);
}

void TThreadManager::ResetQueueMemoryTable() {
    c_.CacheDirty = false;
    reloadWhenEmpty_ = true;
    cache_.Clear();
    const Engine e = conn_.EngineKind();
    const int order = settings_->QDLOrder;
    struct Group {
        int ServerID, ServerPriority;
        std::string ServerList;
    };
    try {
        // Urgent jobs, every one of them.
        {
            Query q(conn_);
            q.SQL.Add(std::string(kCacheColumns) + "from queue" + NoLock(e) + " ");
            q.SQL.Add("where Priority <= 1 ");
            q.SQL.Add("and JobType <> :SaveAttach ");
            q.SQL.Add("and InProcess=0 and OnHold=0 and Error=0 ");
            q.SQL.Add(SortLine(order));
            q.ParamByName("SaveAttach").SetString(kJobSaveAttach);
            LoadCacheRows(q);
        }
        std::vector<Group> groups;
        {
            Query q(conn_);
            q.SQL.Add("select ServerID, ServerPriority, ServerList ");
            q.SQL.Add("from queue" + NoLock(e) + " group by ServerID, ServerPriority, ServerList");
            for (OpenQuery(q); !q.Eof(); q.Next())
                groups.push_back({Int(q.Fields(0)), Int(q.Fields(1)), Text(q.Fields(2))});
            q.Close();
        }
        for (const Group& g : groups) {
            const std::string& remembered = RememberedHeader(g.ServerID);
            auto groupQuery = [&](Query& q, bool byHeader) {
                // Each group takes at most 1000 rows; a remembered message on
                // MariaDB takes all of its rows.
                const bool limited = !(byHeader && e == Engine::MySQL);
                q.SQL.Add((limited ? SelectTop(e, 1000) : std::string("select ")) +
                          std::string(kCacheColumns).substr(7) + "from queue" + NoLock(e) + " ");
                q.SQL.Add("where Priority > 1 ");
                q.SQL.Add("and ServerID=:ServerID ");
                q.SQL.Add("and ServerPriority=:ServerPriority ");
                if (!g.ServerList.empty()) {
                    q.SQL.Add("and ServerList=:ServerList ");
                    q.ParamByName("ServerList").SetString(g.ServerList);
                }
                q.SQL.Add("and JobType <> :SaveAttach ");
                q.SQL.Add("and InProcess=0 and OnHold=0 and Error=0 ");
                if (byHeader) {
                    q.SQL.Add("and HeaderID = :HeaderID");
                    q.ParamByName("HeaderID").SetString(remembered);
                } else {
                    q.SQL.Add(SortLine(order));
                }
                if (limited)
                    q.SQL.Add(LimitTail(e, 1000));
                q.ParamByName("ServerID").SetInt(g.ServerID);
                q.ParamByName("ServerPriority").SetInt(g.ServerPriority);
                q.ParamByName("SaveAttach").SetString(kJobSaveAttach);
            };
            std::size_t read = 0;
            if (!remembered.empty()) {
                Query q(conn_);
                groupQuery(q, true);
                read = LoadCacheRows(q);
            }
            if (read == 0) {
                Query q(conn_);
                groupQuery(q, false);
                LoadCacheRows(q);
            }
        }
    } catch (const std::exception& ex) {
        // The rows read so far stay; the old count stays.
        TableError("ResetQueueMemoryTable", "Unable to read QUEUE - possible corruption detected", "QUEUE",
                   ex.what());
        return;
    }
    lastLoadCount_ = cache_.Count();
    LogSchedulerEvent("Processing Queue Jobs", "Loaded " + std::to_string(lastLoadCount_) + " jobs into queue cache...");
}

void TThreadManager::RefreshCacheIfDue() {
    if (c_.CacheDirty) {
        ResetQueueMemoryTable();
    } else if (lastLoadCount_ > 800) {
        if (cache_.Count() < lastLoadCount_ / 4)
            ResetQueueMemoryTable();
    } else if (cache_.Count() == 0 && reloadWhenEmpty_) {
        ResetQueueMemoryTable();
        if (cache_.Count() == 0)
            reloadWhenEmpty_ = false;
    }
}

}  // namespace cvp
