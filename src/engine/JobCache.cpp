/*
 * Keeps the waiting jobs of the `queue` table in memory and finds the next one that fits a server.
 * RefreshCacheIfDue decides when to reload; ResetQueueMemoryTable then empties the cache and
 * refills it by group queries or, on the embedded database, by LoadCacheByScan. Both ways end in
 * LoadCacheRows, which inserts the rows into the TJobCache. Searches go through TJobCache::First,
 * which sorts only when its order list is out of date. The job order is written twice, in
 * JobBefore and in SortLine, and a change to one needs the same change in the other.
 */
#include "engine/JobCache.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <tuple>

#include "core/base/Ascii.h"
#include "core/db/EngineSql.h"
#include "engine/ThreadManager.h"
#include "engine/JobModel.h"

namespace cvp {

// ---- the typed table ----------------------------------------------------------

bool ServerListHolds(const std::string& list, int serverID) {
    // The brackets are part of the search text, so server 1 is not found in a list that holds only
    // "[12]".
    return list.find("[" + std::to_string(serverID) + "]") != std::string::npos;
}

// A lower Priority always wins; qdlOrder decides only between equal priorities: 1 latest expiry
// first, 2 lowest QueueID, 3 highest QueueID, any other value earliest expiry first. A job
// compared with itself gives false, as std::sort requires.
bool JobBefore(int priorityA, TDateTime expiresA, int queueA, int priorityB, TDateTime expiresB, int queueB,
               int qdlOrder) {
    if (priorityA != priorityB)
        return priorityA < priorityB;
    auto byExpiry = [&](bool newestFirst) -> int {
        const bool an = expiresA <= 0, bn = expiresB <= 0;
        if (an != bn)
            return an ? -1 : 1;  // NULL first
        if (an || expiresA == expiresB)
            return 0;
        // The inequality flips the direction: with expiries 10 and 20, job A goes first normally,
        // and B goes first when newestFirst is set.
        return (expiresA < expiresB) != newestFirst ? -1 : 1;
    };
    int c = 0;
    switch (qdlOrder) {
        case 1: c = byExpiry(true); break;
        case 2: c = queueA < queueB ? -1 : (queueA > queueB ? 1 : 0); break;
        case 3: c = queueA > queueB ? -1 : (queueA < queueB ? 1 : 0); break;
        default: c = byExpiry(false); break;
    }
    if (c != 0)
        return c < 0;
    return queueA < queueB;
}

bool CacheRowBefore(const TCacheRow& a, const TCacheRow& b, int qdlOrder) {
    return JobBefore(a.Priority, a.Expires, a.QueueID, b.Priority, b.Expires, b.QueueID, qdlOrder);
}

void TJobCache::Clear() {
    rows_.clear();
    index_.clear();
    order_.clear();
    orderValid_ = false;
}

// Refuses a QueueID that is already present and keeps the first row. Loading depends on this,
// since overlapping group queries can read the same job twice.
bool TJobCache::Insert(TCacheRow row) {
    if (index_.count(row.QueueID))
        return false;
    // The position is taken before the row is appended, so the old size is the new row's index.
    index_.emplace(row.QueueID, rows_.size());
    rows_.push_back(std::move(row));
    orderValid_ = false;
    return true;
}

const TCacheRow* TJobCache::Find(int queueID) const {
    auto it = index_.find(queueID);
    return it == index_.end() ? nullptr : &rows_[it->second];
}

// The caller may change the row in place, but QueueID must stay as it is because index_ is keyed
// by it, and a new Priority or Expires does not move the job in order_ until the next Sort.
TCacheRow* TJobCache::Find(int queueID) {
    auto it = index_.find(queueID);
    return it == index_.end() ? nullptr : &rows_[it->second];
}

// Fills the gap with the last row instead of shifting the others: removing A from A, B, C leaves
// C, B, and index_ is corrected for C. A row pointer obtained earlier may therefore show another
// job afterwards and must not be kept across this call.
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
    // The order list keeps the id; searches skip it.
    return true;
}

// Sorts ids rather than rows, so Remove can move rows about without spoiling the order.
void TJobCache::Sort(int qdlOrder) {
    order_.clear();
    order_.reserve(rows_.size());
    for (const TCacheRow& r : rows_)
        order_.push_back(r.QueueID);
    std::sort(order_.begin(), order_.end(), [this, qdlOrder](int a, int b) {
        return CacheRowBefore(rows_[index_.at(a)], rows_[index_.at(b)], qdlOrder);
    });
    orderQdl_ = qdlOrder;
    orderValid_ = true;
}

// Returns the first job in sort order that meets every condition set in the search, or null.
// Removed ids are skipped through index_ and trigger a new sort only when they pile up: a list of
// 1000 ids is sorted again once fewer than 468 rows remain.
const TCacheRow* TJobCache::First(const TCacheSearch& s, int qdlOrder) {
    // Ids removed since the last sort make up at most half the list.
    if (!orderValid_ || orderQdl_ != qdlOrder || order_.size() > 2 * rows_.size() + 64)
        Sort(qdlOrder);
    const std::string entry = "[" + std::to_string(s.ServerID) + "]";
    for (int id : order_) {
        auto it = index_.find(id);
        if (it == index_.end())
            continue;
        const TCacheRow& r = rows_[it->second];
        // In a group search a job fits in two ways: it has the group's priority and lists this
        // server, or it is bound to this very server with ServerPriority 0. Outside a group only
        // ServerID counts.
        if (s.InGroup) {
            const bool cycling = r.ServerPriority == s.GroupPriority && r.ServerList.find(entry) != std::string::npos;
            const bool bound = r.ServerID == s.ServerID && r.ServerPriority == 0;
            if (!cycling && !bound)
                continue;
        } else if (r.ServerID != s.ServerID) {
            continue;
        }
        // From here on a condition that is not set lets every row pass. MaxBytes is inclusive, so
        // a job of exactly that size still fits.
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
        if (s.Held && s.Held->count(r.QueueID))
            continue;
        return &r;
    }
    return nullptr;
}

// ---- loading from `queue` -----------------------------------------------------

namespace {

// LoadCacheRows reads these columns by position, 0 to 19, so the order here and there must change
// together. The text must also begin with "select ", whose seven characters the group query cuts
// off to put its own row limit in.
const char* kCacheColumns =
    "select QueueID, JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, MsgDate, Bytes, "
    "JobParams, Priority, Expires, NextServerID, RetryServerID, HeaderID, SaveDir, Retries, InProcess, "
    "ServerList, ServerPriority ";

// The SQL counterpart of JobBefore. It decides which rows survive the limit of 1000, while First
// sorts the loaded rows again itself.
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
// Null, zero and negative dates all become 0, which JobBefore treats as no expiry and puts first.
TDateTime Date(const Field& f) {
    if (f.IsNull())
        return 0;
    const TDateTime d = f.AsDateTime();
    return d > 0 ? d : 0;
}

}  // namespace

// Runs the prepared query and adds its rows to the cache. The result counts the rows read, not
// those inserted: duplicates and staged jobs count too, so 0 means that the query found nothing.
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
        // An article job bound to no server (see BindJobsOfNoServer).
        if (r.ServerID == 0 && r.ServerPriority == 0 && (r.JobType == kJobGetBody || r.JobType == kJobGetBodyA))
            unboundLoaded_ = true;
        if (NeedsLowFolder(r.JobType)) {
            // Staged jobs that the queue thread released after this pass's
            // hold: the next pass holds them, and loads the cache again.
            c_.CacheDirty = true;
            continue;
        }
        cache_.Insert(std::move(r));
    }
    q.Close();
    return read;
}

// The reference returned for an unknown server is to a shared empty string. Callers treat empty as
// no remembered message, so storing an empty id has the same effect as having no entry.
const std::string& TThreadManager::RememberedHeader(int serverId) const {
    static const std::string none;
    auto it = remembered_.find(serverId);
    return it == remembered_.end() ? none : it->second;
}

void TThreadManager::SetRememberedHeader(int serverId, std::string headerId) {
    remembered_[serverId] = std::move(headerId);
}

// The embedded database has no index that serves the per-group sorts, so
// its load reads the keys of every row once and picks the same rows the
// group queries would: every urgent job; per (ServerID, ServerPriority,
// ServerList) group of any row, the remembered message's rows or else the
// first 1000 by the sort order (a group without a list takes the rows of
// every list of its server and priority). The picked rows are then read
// whole by their QueueID.
void TThreadManager::LoadCacheByScan(int order) {
    struct Key {
        int QueueID, ServerID, ServerPriority, Priority;
        TDateTime Expires;
        std::string ServerList;
        bool Remembered;  // a row of its server's remembered message
    };
    struct Group {
        int ServerID, ServerPriority;
        std::string ServerList;
        bool operator<(const Group& o) const {
            return std::tie(ServerID, ServerPriority, ServerList) < std::tie(o.ServerID, o.ServerPriority, o.ServerList);
        }
    };
    std::vector<Key> keys;
    // The waiting rows change little between loads.
    keys.reserve(std::max<std::size_t>(lastScanKeys_ + lastScanKeys_ / 8, 4096));
    std::set<Group> groups;
    // Points into the set, whose elements keep their address when others are inserted, so it stays
    // valid through the loop.
    const Group* lastGroup = nullptr;
    {
        Query q(conn_);
        q.SQL.Add("select QueueID, ServerID, ServerPriority, ServerList, Priority, Expires,");
        q.SQL.Add("InProcess=0 and OnHold=0 and Error=0 and JobType <> :SaveAttach from queue");
        q.ParamByName("SaveAttach").SetString(kJobSaveAttach);
        for (OpenQuery(q); !q.Eof(); q.Next()) {
            const int serverId = Int(q.Fields(1)), serverPriority = Int(q.Fields(2));
            std::string list = Text(q.Fields(3));
            // Only waiting rows become keys, but every row adds its group. A group without a list
            // whose sole row is on hold thus still lets waiting jobs of its server and priority be
            // picked. The key copies the list here, before the group below may move it away.
            if (Int(q.Fields(6)) != 0)
                keys.push_back({Int(q.Fields(0)), serverId, serverPriority, Int(q.Fields(4)), Date(q.Fields(5)), list,
                                false});
            // Neighbouring rows mostly share their group.
            if (!(lastGroup && lastGroup->ServerID == serverId && lastGroup->ServerPriority == serverPriority &&
                  lastGroup->ServerList == list))
                lastGroup = &*groups.insert(Group{serverId, serverPriority, std::move(list)}).first;
        }
        q.Close();
    }
    lastScanKeys_ = keys.size();
    // The rows of the remembered messages, by their index.
    std::unordered_set<int> remembered;
    // This query does not check the state of the rows; that is harmless because the ids only mark
    // keys, and keys hold waiting rows only.
    for (const auto& [serverId, headerId] : remembered_) {
        if (headerId.empty())
            continue;
        Query q(conn_);
        q.SQL.Add("select QueueID from queue where HeaderID=:HeaderID and ServerID=:ServerID");
        q.ParamByName("HeaderID").SetString(headerId);
        q.ParamByName("ServerID").SetInt(serverId);
        for (OpenQuery(q); !q.Eof(); q.Next())
            remembered.insert(Int(q.Fields(0)));
        q.Close();
    }
    if (!remembered.empty())
        for (Key& k : keys)
            k.Remembered = remembered.count(k.QueueID) != 0;
    auto before = [order](const Key* a, const Key* b) {
        return JobBefore(a->Priority, a->Expires, a->QueueID, b->Priority, b->Expires, b->QueueID, order);
    };
    std::vector<int> picked;
    std::unordered_set<int> seen;
    // Adds the best `limit` rows to the selection. Sorting is needed only to choose which rows to
    // drop, since the cache sorts for itself later. The limit applies before duplicates are left
    // out, so a group whose best rows were already picked adds nothing in their place.
    auto pick = [&](std::vector<const Key*>& rows, std::size_t limit) {
        if (rows.size() > limit) {
            std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(limit), rows.end(), before);
            rows.resize(limit);
        }
        for (const Key* k : rows)
            if (seen.insert(k->QueueID).second)
                picked.push_back(k->QueueID);
    };
    // The lists below hold pointers into keys, so keys must not grow or be reordered from here on.
    std::vector<const Key*> urgent;
    std::map<std::pair<int, int>, std::vector<const Key*>> byServer;
    // Urgent jobs are kept apart so that all of them are loaded and none uses up a place in its
    // group's 1000.
    for (const Key& k : keys) {
        if (k.Priority <= 1)
            urgent.push_back(&k);
        else
            byServer[{k.ServerID, k.ServerPriority}].push_back(&k);
    }
    pick(urgent, urgent.size());
    for (const Group& g : groups) {
        std::vector<const Key*> rows, message;
        for (const Key* k : byServer[{g.ServerID, g.ServerPriority}])
            if (g.ServerList.empty() || k->ServerList == g.ServerList) {
                rows.push_back(k);
                if (k->Remembered)
                    message.push_back(k);
            }
        pick(message.empty() ? rows : message, 1000);
    }
    // The picked rows whole, a bounded number per statement.
    constexpr std::size_t kBatch = 500;
    // With 1200 picked jobs this makes statements of 500, 500 and 200 ids. Placeholders are
    // numbered from Q0 in each statement, hence i - from both in the name and in the parameter
    // position.
    for (std::size_t from = 0; from < picked.size(); from += kBatch) {
        const std::size_t to = std::min(picked.size(), from + kBatch);
        Query q(conn_);
        std::string in = "where QueueID in (";
        for (std::size_t i = from; i < to; ++i)
            in += (i > from ? ",:Q" : ":Q") + std::to_string(i - from);
        q.SQL.Add(std::string(kCacheColumns) + "from queue");
        q.SQL.Add(in + ")");
        for (std::size_t i = from; i < to; ++i)
            q.Params(i - from).SetInt(picked[i]);
        LoadCacheRows(q);
    }
}

void TThreadManager::ResetQueueMemoryTable() {
    // Jobs handed out in this walk are marked first, so that the load sees
    // them in process.
    FlushHandOvers();
    // Cleared before the load, not after it, because LoadCacheRows may set the flag again for
    // staged jobs and that request must survive.
    c_.CacheDirty = false;
    reloadWhenEmpty_ = true;
    ++cacheLoads_;
    cache_.Clear();
    unboundLoaded_ = false;
    const Engine e = conn_.EngineKind();
    const int order = settings_->QDLOrder;
    struct Group {
        int ServerID, ServerPriority;
        std::string ServerList;
    };
    try {
        if (e == Engine::ADS) {
            LoadCacheByScan(order);
            lastLoadCount_ = cache_.Count();
            LogSchedulerEvent("Processing Queue Jobs",
                              "Loaded " + std::to_string(lastLoadCount_) + " jobs into queue cache...");
            return;
        }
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
        // Groups come from all rows of the queue, whatever their state; the filters for waiting
        // jobs apply only in the queries per group.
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
                // Without a list there is no condition on it, so the group takes rows of every
                // list of its server and priority. Insert drops those that another group also
                // brings.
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
            // A remembered message narrows the group to that message's jobs. Only when it has no
            // waiting job left here does the group fall back to its first 1000 in sort order.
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

// A dirty flag always forces a reload. Otherwise a load of more than 800 jobs is repeated when
// under a quarter remains, so 2000 jobs reload below 500, while a smaller load is repeated only
// when the cache is empty.
void TThreadManager::RefreshCacheIfDue() {
    if (c_.CacheDirty) {
        ResetQueueMemoryTable();
        // The queue changed: jobs may have been taken from their workers.
        TakeBackLeftJobs();
    } else if (lastLoadCount_ > 800) {
        if (cache_.Count() < lastLoadCount_ / 4)
            ResetQueueMemoryTable();
    } else if (cache_.Count() == 0 && reloadWhenEmpty_) {
        // The reload sets reloadWhenEmpty_ again, so it is turned off only afterwards, if still
        // nothing came. This stops an idle queue from being read on every call, until a later
        // reload turns it back on.
        ResetQueueMemoryTable();
        if (cache_.Count() == 0)
            reloadWhenEmpty_ = false;
    }
}

}  // namespace cvp
