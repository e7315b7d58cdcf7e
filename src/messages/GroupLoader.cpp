#include "messages/GroupLoader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <optional>
#include <unordered_map>

#include "core/base/Ascii.h"
#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/db/SessionState.h"
#include "core/db/SqlText.h"
#include "core/db/SqliteConnection.h"
#include "core/text/UInt64Lib.h"
#include "engine/PurgeMessage.h"
#include "messages/ListOps.h"
#include "messages/ListSort.h"
#include "messages/Threading.h"

namespace cvp {

ListScope ListScope::Workgroup(int wg) {
    ListScope s;
    s.kind = Kind::Workgroup;
    s.WorkgroupID = wg;
    return s;
}

ListScope ListScope::Subscription(int wg, int ng) {
    ListScope s;
    s.kind = Kind::Subscription;
    s.WorkgroupID = wg;
    s.NewsgroupID = ng;
    return s;
}

ListScope ListScope::Aggregate(int wg, std::vector<std::int64_t> ids) {
    ListScope s;
    s.kind = Kind::Aggregate;
    s.WorkgroupID = wg;
    if (!ids.empty())
        s.NewsgroupID = static_cast<int>(ids.front());
    s.AggregateIDs = std::move(ids);
    return s;
}

ListScope ListScope::Folder(int folderID) {
    ListScope s;
    s.kind = Kind::Folder;
    s.WorkgroupID = folderID;
    return s;
}

ListScope ListScope::Imported() {
    ListScope s;
    s.kind = Kind::Imported;
    s.WorkgroupID = 0;
    s.NewsgroupID = 0;
    return s;
}

std::optional<std::vector<std::int64_t>> ParseAggregateIDs(std::string_view text) {
    std::vector<std::int64_t> ids;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(',', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view piece = TrimView(text.substr(pos, end - pos));
        pos = end + 1;
        if (piece.empty() || piece.size() > 18 ||
            !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        ids.push_back(std::stoll(std::string(piece)));
    }
    if (ids.empty())
        return std::nullopt;
    return ids;
}

namespace {

// Opens `q` over the scope's temporary table, filled by `table` on the
// session in use. Should the server have dropped that session meanwhile,
// the read runs on a new one without the table and fails: the table is
// filled again there and read once more.
void OpenPrepared(Query& q, SessionState& table) {
    try {
        q.Open();
    } catch (const DatabaseError&) {
        if (table.Intact())
            throw;
        table.SetUp();
        q.Open();
    }
}

// The rows of a scope, without the deleted test and the boxes.
std::string ScopeCondition(const ListScope& s) {
    using K = ListScope::Kind;
    switch (s.kind) {
        case K::Folder: return "wgheaders.FolderID=:WorkgroupID";
        case K::Workgroup:
        case K::Imported: return "wgheaders.WorkgroupID=:WorkgroupID and wgheaders.FolderID=0";
        case K::Subscription:
            return "wgheaders.WorkgroupID=:WorkgroupID and wgheaders.NewsgroupID=:NewsgroupID and wgheaders.FolderID=0";
        case K::Aggregate: {
            std::string in;
            for (std::size_t k = 0; k < s.AggregateIDs.size(); ++k)
                in += (k ? ",:A" : ":A") + std::to_string(k);
            if (in.empty())
                in = "NULL";
            return "wgheaders.WorkgroupID=:WorkgroupID and wgheaders.NewsgroupID in (" + in +
                   ") and wgheaders.FolderID=0";
        }
        case K::Condition: return "(" + s.Condition + ")";
    }
    return "1=0";
}

std::string Filters(const HeaderBoxes& b) {
    std::string f = " and wgheaders.IsDeleted=0";
    if (b.NewOnly)
        f += " and wgheaders.IsNew <> 0";
    if (b.UnreadOnly)
        f += " and wgheaders.IsRead=0";
    if (b.KeptOnly)
        f += " and wgheaders.Keep=1";
    return f;
}

void BindScope(Query& q, const ListScope& s) {
    using K = ListScope::Kind;
    if (s.kind == K::Condition) {
        if (s.Bind)
            s.Bind(q);
        return;
    }
    q.ParamByName("WorkgroupID").SetInt(s.WorkgroupID);
    if (s.kind == K::Subscription)
        q.ParamByName("NewsgroupID").SetInt(s.NewsgroupID);
    if (s.kind == K::Aggregate)
        for (std::size_t k = 0; k < s.AggregateIDs.size(); ++k)
            q.ParamByName("A" + std::to_string(k)).SetInt(s.AggregateIDs[k]);
}

// The order column of a flat key; empty for a key without one.
std::string FlatOrderColumn(const std::string& key) {
    if (key == "DATE" || key == "EXPIRY")
        return "wgheaders.MsgDate";
    if (key == "AUTHOR")
        return "wgheaders.Sender";
    if (key == "SIZE")
        return "CAST(wgheaders.TotalBytes AS INTEGER)";
    if (key == "SCORE")
        return "wgheaders.ScoreValue";
    if (key == "LINES")
        return "wgheaders.TotalLines";
    return {};
}

// Threads are read in any order and put in date order in memory (a sort
// in the database costs more than the whole threading), unless a limit
// needs the database to choose the oldest or newest rows.
std::string OrderColumn(const LoadRequest& r) {
    if (IsThreadKey(r.SortKey))
        return r.Limit == LimitMode::First || r.Limit == LimitMode::Last ? "wgheaders.MsgDate" : "";
    return FlatOrderColumn(r.SortKey);
}

// How the statement reads: descending in SQL, and reversed in memory after.
struct Direction {
    bool sqlDesc = false;
    bool reverseAfter = false;
    bool limited = false;
};

Direction DirectionOf(const LoadRequest& r, bool hasOrder) {
    Direction d;
    const bool threaded = IsThreadKey(r.SortKey);
    d.limited = r.Limit == LimitMode::First || r.Limit == LimitMode::Last;
    if (threaded) {
        // LAST reads the newest first; the records are put in date order after.
        d.sqlDesc = r.Limit == LimitMode::Last;
        return d;
    }
    if (!hasOrder)
        return d;
    switch (r.Limit) {
        case LimitMode::First:
            d.reverseAfter = r.Reverse;
            break;
        case LimitMode::Last:
            d.sqlDesc = true;
            d.reverseAfter = !r.Reverse;
            break;
        default: d.sqlDesc = r.Reverse; break;
    }
    return d;
}

class Throttle {
public:
    explicit Throttle(int ms) : interval_(std::chrono::milliseconds(ms)) {}
    bool Due() {
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < interval_)
            return false;
        last_ = now;
        return true;
    }

private:
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point last_{};
};

struct Cols {
    int ref, subject, threadSubject, articleIndex, workgroupID, newsgroupID, sender, retrieved, isRead, keep, msgDate,
        totalLines, totalBytes, availParts, totalParts, complete, isAvailable, hasAttachment, fileType, isSaved,
        scoreValue, isCorrupt, isQueued, isNew, reference;
};

int Col(const Query& q, const char* name) {
    int c = q.FindField(name);
    if (c < 0)
        throw DatabaseError(DbErrorKind::Other, 0, std::string("The header query has no column ") + name);
    return c;
}

Cols FindCols(const Query& q) {
    return Cols{Col(q, "MessageRef"),    Col(q, "Subject"),     Col(q, "ThreadSubject"), Col(q, "ArticleIndex"),
                Col(q, "WorkgroupID"),   Col(q, "NewsgroupID"), Col(q, "Sender"),        Col(q, "Retrieved"),
                Col(q, "IsRead"),        Col(q, "Keep"),        Col(q, "MsgDate"),       Col(q, "TotalLines"),
                Col(q, "TotalBytes"),    Col(q, "AvailParts"),  Col(q, "TotalParts"),    Col(q, "Complete"),
                Col(q, "IsAvailable"),   Col(q, "HasAttachment"), Col(q, "FileType"),    Col(q, "IsSaved"),
                Col(q, "ScoreValue"),    Col(q, "IsCorrupt"),   Col(q, "IsQueued"),      Col(q, "IsNew"),
                Col(q, "Reference")};
}

// Every engine reads NULL as 0 and as no bytes: no separate test per column.
std::int64_t Int(const Query& q, int c) { return q.Fields(c).AsInteger(); }

std::string_view Text(const Query& q, int c) { return q.Fields(c).AsView(); }

// One row of the header query, as the screening and the row building need it.
struct HeaderRow {
    std::string_view ref, subject, threadSubject, articleIndex, sender, fileType, reference;
    std::int64_t workgroupID, newsgroupID, totalLines, totalBytes, availParts, totalParts, score, isNew;
    TDateTime msgDate;
    double expiry = 0;
    HeaderFlagColumns flagCols;
};

HeaderRow ReadRow(const Query& q, const Cols& c) {
    HeaderRow h{};
    h.ref = Text(q, c.ref);
    h.subject = Text(q, c.subject);
    h.threadSubject = Text(q, c.threadSubject);
    h.articleIndex = Text(q, c.articleIndex);
    h.sender = Text(q, c.sender);
    h.fileType = Text(q, c.fileType);
    h.reference = Text(q, c.reference);
    h.workgroupID = Int(q, c.workgroupID);
    h.newsgroupID = Int(q, c.newsgroupID);
    h.totalLines = Int(q, c.totalLines);
    h.totalBytes = TextToInt64(Text(q, c.totalBytes));
    h.availParts = Int(q, c.availParts);
    h.totalParts = Int(q, c.totalParts);
    h.score = Int(q, c.scoreValue);
    h.isNew = Int(q, c.isNew);
    {
        Field f = q.Fields(c.msgDate);
        h.msgDate = f.IsNull() ? 0 : f.AsDateTime();
    }
    auto& fc = h.flagCols;
    fc.IsAvailable = Int(q, c.isAvailable);
    fc.Complete = Int(q, c.complete);
    fc.Retrieved = Int(q, c.retrieved);
    fc.IsRead = Int(q, c.isRead);
    fc.Keep = Int(q, c.keep);
    fc.HasAttachment = Int(q, c.hasAttachment);
    fc.IsCorrupt = Int(q, c.isCorrupt);
    fc.IsSaved = Int(q, c.isSaved);
    fc.IsQueued = Int(q, c.isQueued);
    fc.IsNew = h.isNew;
    fc.FileType = h.fileType;
    return h;
}

// Subscription expiries by (WorkgroupID, NewsgroupID): both keys, so that a
// newsgroup in two workgroups takes each one's own.
using ExpiryMap = std::unordered_map<std::uint64_t, double>;
std::uint64_t ExpiryKey(std::int64_t wg, std::int64_t ng) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(wg)) << 32) | static_cast<std::uint32_t>(ng);
}
ExpiryMap ReadExpiries(Connection& conn) {
    ExpiryMap m;
    Query q(conn);
    q.SQL.Add("select WorkgroupID, NewsGroupID, Expiry from workgrpdtl");
    for (q.Open(); !q.Eof(); q.Next())
        m.emplace(ExpiryKey(q.Fields(0).AsInteger(), q.Fields(1).AsInteger()),
                  q.Fields(2).IsNull() ? 0.0 : q.Fields(2).AsFloat());
    q.Close();
    return m;
}

// The score a row shows: the computed one for an own post or reply whose
// stored score is 0 while AutoScoreReplies is on (and then written back).
std::int64_t ShownScore(int tag, std::int64_t stored, long long computed, const GroupLoadSettings& s, bool message,
                        std::string_view ref, LoadResult& out) {
    if (message && tag == kTagOwnPost && s.AutoScoreReplies && stored == 0 && computed != 0) {
        out.AutoScores.emplace_back(std::string(ref), computed);
        return computed;
    }
    return stored;
}

// What becomes of each row read: the screening, then a record of the
// threaded table or a row of the flat list.
struct RowSink {
    const LoadRequest& req;
    const ExpiryMap& expiries;
    bool threaded = false;
    bool keepThreadSubjects = false;

    void Take(const Query& q, const Cols& c, ArticleTable& table, LoadResult& out) const {
        const GroupLoadSettings& st = req.Settings;
        HeaderRow h = ReadRow(q, c);
        if (!expiries.empty()) {
            auto e = expiries.find(ExpiryKey(h.workgroupID, h.newsgroupID));
            h.expiry = e == expiries.end() ? 0 : e->second;
        }
        const bool retrieved = h.flagCols.Retrieved == 1;

        // Screening: kill filters, then ignored threads.
        bool killedShown = false;
        if (req.KillFilters) {
            long long filterID =
                req.KillFilters->KillFilter(static_cast<int>(h.newsgroupID), h.sender, h.subject);
            if (filterID > 0 && st.KillMarksDeleted) {
                out.PurgeList.push_back({retrieved, std::string(h.ref)});
                out.KillMarkList.emplace_back(filterID, std::string(h.ref));
                return;
            }
            killedShown = filterID > 0;
            if (killedShown && h.flagCols.IsRead != 1)
                out.KillReadList.emplace_back(h.ref);
        }
        int trackState = 0;
        long long computed = 0;
        if (req.Tracking)
            req.Tracking->TrackedMessage(h.ref, h.reference, trackState, computed);
        if (trackState == 2) {
            out.PurgeList.push_back({retrieved, std::string(h.ref)});
            out.IgnoredList.emplace_back(h.ref);
            return;
        }

        const bool isRead = h.flagCols.IsRead == 1 || killedShown;
        StatusFlags flags = MessageFlags(h.flagCols);
        if (killedShown)
            flags[sfReadKeep] = WithReadBit(flags[sfReadKeep], true);

        if (threaded) {
            ArticleTable::Input in;
            in.MessageRef = h.ref;
            in.ThreadSubject = keepThreadSubjects ? h.threadSubject : std::string_view();
            in.Subject = h.subject;
            in.Sender = h.sender;
            const bool numbered = StrToUInt64(h.articleIndex) > 0;
            if (numbered || (req.GroupToggle && IsArticleGroupKey(h.reference)))
                in.Reference = h.reference;
            in.MsgDate = h.msgDate;
            in.Expiry = h.expiry;
            in.TotalLines = h.totalLines;
            in.TotalBytes = h.totalBytes;
            in.AvailParts = static_cast<std::int32_t>(h.availParts);
            in.TotalParts = static_cast<std::int32_t>(h.totalParts);
            in.ScoreValue = h.score;
            in.IsNew = static_cast<int>(h.isNew);
            in.IsRead = isRead;
            in.Flags = flags;
            in.TrackState = trackState;
            in.TrackScore = computed;
            table.Add(in);
        } else {
            MessageList::RowData d;
            d.Subject = h.subject;
            d.Sender = h.sender;
            d.MessageRef = h.ref;
            d.Flags = flags;
            d.AvailParts = static_cast<std::int32_t>(h.availParts);
            d.TotalParts = static_cast<std::int32_t>(h.totalParts);
            d.Lines = h.totalLines;
            d.Size = h.totalBytes;
            d.Date = h.msgDate;
            d.Expiry = h.expiry;
            d.Tag = RowTagFor(trackState, static_cast<int>(h.isNew));
            d.Score = ShownScore(d.Tag, h.score, computed, st, true, h.ref, out);
            d.Bold = h.flagCols.IsRead != 1 && !killedShown && !st.NoBold;
            out.Rows.Append(d);
        }
    }
};

bool LoadCancelled(const LoadRequest& req) {
    return (req.Cancel && req.Cancel->load(std::memory_order_relaxed)) || Control().TerminateThreads;
}

void BindRequest(Query& q, const LoadRequest& req) {
    BindScope(q, req.Scope);
    if (req.Limit == LimitMode::DateRange) {
        q.ParamByName("RangeStart").SetDateTime(req.RangeStart);
        q.ParamByName("RangeEnd").SetDateTime(req.RangeEnd);
    }
}

// A threaded load of many rows from the embedded database is read by
// several threads, each over its own range of row ids on a connection of
// its own: reading and screening the rows cost more than all the threading
// after them. The ranges are joined in row-id order.
constexpr unsigned kMaxReaders = 4;

unsigned ReaderCount(const Connection& conn, const LoadRequest& req) {
    if (!IsThreadKey(req.SortKey) || req.Limit == LimitMode::First || req.Limit == LimitMode::Last)
        return 1;
    if (req.HeaderCount < req.ParallelReadFrom || !dynamic_cast<const SqliteConnection*>(&conn))
        return 1;
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxReaders);
}

void ReadRanges(SqliteConnection& conn, const LoadRequest& req, const RowSink& sink, unsigned readers,
                std::int64_t expected, ArticleTable& table, LoadResult& out,
                const std::function<void(std::int64_t)>& step) {
    std::int64_t low = 0, high = -1;
    {
        Query q(conn);
        q.SQL.Add("select min(rowid), max(rowid) from wgheaders");
        q.Open();
        if (!q.Eof() && !q.Fields(0).IsNull()) {
            low = q.Fields(0).AsInteger();
            high = q.Fields(1).AsInteger();
        }
        q.Close();
    }
    if (high < low)
        return;
    const std::int64_t span = (high - low) / readers + 1;
    std::string sql = SelectStatement(req) + " and wgheaders.rowid >= :RowLow and wgheaders.rowid <= :RowHigh";
    // When the scope holds most of the table, each range is read straight
    // from the table's pages: walking a WorkgroupID or FolderID index costs
    // a seek into the table per row and the index pages besides.
    if (req.Limit != LimitMode::DateRange && expected > 0 && expected * 2 >= high - low + 1) {
        const std::string from = " from wgheaders where ";
        if (const std::size_t at = sql.find(from); at != std::string::npos)
            sql.replace(at, from.size(), " from wgheaders not indexed where ");
    }
    const std::filesystem::path file = conn.Path();
    const SqliteOptions options = conn.Options();

    struct Part {
        ArticleTable table;
        LoadResult lists;
        std::exception_ptr error;
    };
    std::vector<Part> parts(readers);
    std::atomic<std::int64_t> rowsRead{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable finished;
    unsigned done = 0;

    auto work = [&](unsigned k) {
        Part& part = parts[k];
        try {
            // The first range reads into the table that keeps every record.
            ArticleTable& into = k == 0 ? table : part.table;
            if (k > 0 && expected > 0) {
                const auto n = static_cast<std::size_t>(expected / readers);
                part.table.Reserve(n + n / 4 + 64);
            }
            SqliteConnection own("ListLoad" + std::to_string(k + 1), file, options);
            own.Connect();
            if (req.Scope.Prepare)
                req.Scope.Prepare(own);
            Query q(own);
            q.SQL.Add(sql);
            BindRequest(q, req);
            q.ParamByName("RowLow").SetInt(low + static_cast<std::int64_t>(k) * span);
            q.ParamByName("RowHigh").SetInt(k + 1 == readers ? high : low + static_cast<std::int64_t>(k + 1) * span - 1);
            q.Open();
            const Cols c = q.Eof() ? Cols{} : FindCols(q);
            for (; !q.Eof(); q.Next()) {
                if (failed.load(std::memory_order_relaxed) || LoadCancelled(req)) {
                    part.lists.Cancelled = true;
                    break;
                }
                ++part.lists.RowsRead;
                rowsRead.fetch_add(1, std::memory_order_relaxed);
                sink.Take(q, c, into, part.lists);
            }
            q.Close();
        } catch (...) {
            part.error = std::current_exception();
            failed = true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        finished.notify_one();
    };

    std::vector<std::thread> threads;
    auto joinAll = [&] {
        for (auto& t : threads)
            t.join();
    };
    try {
        for (unsigned k = 0; k < readers; ++k)
            threads.emplace_back(work, k);
    } catch (...) {
        failed = true;
        joinAll();
        throw;
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (done < threads.size()) {
            finished.wait_for(lock, std::chrono::milliseconds(20));
            lock.unlock();
            step(rowsRead.load(std::memory_order_relaxed));
            lock.lock();
        }
    }
    joinAll();
    for (const Part& p : parts)
        if (p.error)
            std::rethrow_exception(p.error);
    std::vector<ArticleTable> tables;
    for (unsigned k = 1; k < readers; ++k)
        tables.push_back(std::move(parts[k].table));
    table.Append(tables, readers);
    for (unsigned k = 0; k < readers; ++k) {
        Part& p = parts[k];
        out.RowsRead += p.lists.RowsRead;
        out.Cancelled = out.Cancelled || p.lists.Cancelled;
        for (auto& e : p.lists.PurgeList)
            out.PurgeList.push_back(std::move(e));
        for (auto& e : p.lists.KillMarkList)
            out.KillMarkList.push_back(std::move(e));
        for (auto& e : p.lists.IgnoredList)
            out.IgnoredList.push_back(std::move(e));
        for (auto& e : p.lists.KillReadList)
            out.KillReadList.push_back(std::move(e));
    }
}

}  // namespace

std::string CountStatement(const ListScope& scope, const HeaderBoxes& boxes) {
    return "select Count(*) as Headers from wgheaders where " + ScopeCondition(scope) +
           (scope.GlobalView ? std::string() : Filters(boxes));
}

std::int64_t CountHeaders(Connection& conn, const ListScope& scope, const HeaderBoxes& boxes) {
    Query q(conn);
    q.SQL.Add(CountStatement(scope, boxes));
    BindScope(q, scope);
    if (scope.Prepare) {
        SessionState table(conn, scope.Prepare);
        table.SetUp();
        OpenPrepared(q, table);
    } else {
        q.Open();
    }
    std::int64_t n = q.Eof() ? 0 : q.FieldByName("Headers").AsInteger();
    q.Close();
    return n;
}

std::string SelectStatement(const LoadRequest& r) {
    // The expiry of each subscription is looked up in memory (by workgroup
    // and newsgroup), not joined row by row.
    std::string sql =
        "select wgheaders.MessageRef as MessageRef, wgheaders.Subject as Subject, "
        "wgheaders.ThreadSubject as ThreadSubject, wgheaders.ArticleIndex as ArticleIndex, "
        "wgheaders.WorkgroupID as WorkgroupID, "
        "wgheaders.NewsgroupID as NewsgroupID, wgheaders.Sender as Sender, wgheaders.Retrieved as Retrieved, "
        "wgheaders.IsRead as IsRead, wgheaders.Keep as Keep, wgheaders.MsgDate as MsgDate, ";
    sql +=
        "wgheaders.TotalLines as TotalLines, wgheaders.TotalBytes as TotalBytes, "
        "wgheaders.AvailParts as AvailParts, wgheaders.TotalParts as TotalParts, wgheaders.Complete as Complete, "
        "wgheaders.IsAvailable as IsAvailable, wgheaders.HasAttachment as HasAttachment, "
        "wgheaders.FileType as FileType, wgheaders.IsSaved as IsSaved, wgheaders.ScoreValue as ScoreValue, "
        "wgheaders.IsCorrupt as IsCorrupt, wgheaders.IsQueued as IsQueued, wgheaders.IsNew as IsNew, "
        "wgheaders.Reference as Reference from wgheaders";
    sql += " where " + ScopeCondition(r.Scope) + (r.Scope.GlobalView ? std::string() : Filters(r.Boxes));
    if (r.Limit == LimitMode::DateRange)
        sql += " and wgheaders.MsgDate >= :RangeStart and wgheaders.MsgDate <= :RangeEnd";
    const std::string column = OrderColumn(r);
    const Direction d = DirectionOf(r, !column.empty());
    if (!column.empty())
        sql += " order by " + column + (d.sqlDesc ? " DESC" : "");
    if (d.limited)
        sql += " limit " + std::to_string(std::max<std::int64_t>(r.RowLimit, 0));
    return sql;
}

LoadResult RunGroupLoad(Connection& conn, const LoadRequest& req) {
    LoadResult out;
    const bool threaded = IsThreadKey(req.SortKey);
    out.Threaded = threaded;
    const GroupLoadSettings& st = req.Settings;
    Throttle throttle(req.ProgressIntervalMs);
    auto progress = [&](const std::string& h, const std::string& m, int pc, bool force) {
        if (req.Progress && (force || throttle.Due()))
            req.Progress(h, m, pc);
    };
    try {
        if (!conn.Connected())
            conn.Connect();
        std::optional<SessionState> scopeTable;
        if (req.Scope.Prepare) {
            scopeTable.emplace(conn, req.Scope.Prepare);
            scopeTable->SetUp();
        }
        const unsigned readers = ReaderCount(conn, req);
        Query q(conn);
        Cols c{};
        if (readers <= 1) {
            q.SQL.Add(SelectStatement(req));
            BindRequest(q, req);
            if (scopeTable)
                OpenPrepared(q, *scopeTable);
            else
                q.Open();
            if (q.Eof()) {
                q.Close();
                out.NoRows = true;
                return out;
            }
            c = FindCols(q);
        }
        const ExpiryMap expiries = req.Scope.kind == ListScope::Kind::Imported || req.Scope.GlobalView
                                       ? ExpiryMap()
                                       : ReadExpiries(conn);
        const Direction dir = DirectionOf(req, !OrderColumn(req).empty());
        const std::int64_t expected =
            req.Limit == LimitMode::First || req.Limit == LimitMode::Last
                ? std::min(req.RowLimit, std::max<std::int64_t>(req.HeaderCount, req.RowLimit))
                : req.HeaderCount;
        const std::string loadingText =
            req.Limit == LimitMode::DateRange ? "*" : "Loading " + std::to_string(expected) + " messages...";
        const std::string escText = req.Limit == LimitMode::DateRange ? "*" : "(ESC to cancel)";
        progress(loadingText, escText, 0, true);

        ArticleTable table;
        if (expected > 0) {
            const auto n = static_cast<std::size_t>(expected);
            if (threaded)
                table.Reserve(n + n / 16 + 64);  // and some containers
            else
                out.Rows.Reserve(n);
        }
        const RowSink sink{req, expiries, threaded, req.SortKey == "SUBJECT" || req.GroupToggle};

        auto readProgress = [&](std::int64_t rows) {
            if (expected > 0)
                progress("*", "*", static_cast<int>(std::min<std::int64_t>(100, rows * 100 / expected)), false);
        };
        if (readers > 1) {
            ReadRanges(static_cast<SqliteConnection&>(conn), req, sink, readers, expected, table, out, readProgress);
            if (out.RowsRead == 0 && !out.Cancelled) {
                out.NoRows = true;
                return out;
            }
        } else {
            for (; !q.Eof(); q.Next()) {
                if (LoadCancelled(req)) {
                    out.Cancelled = true;
                    break;
                }
                ++out.RowsRead;
                if ((out.RowsRead & 255) == 0)
                    readProgress(static_cast<std::int64_t>(out.RowsRead));
                sink.Take(q, c, table, out);
            }
            q.Close();
        }

        if (threaded) {
            // Threading wants the articles oldest first; rows read in date
            // order (the common case: headers are stored as they come) keep
            // their order of reading.
            if (!std::is_sorted(table.msgDate.begin(), table.msgDate.end())) {
                table.listOrder.resize(table.size());
                for (std::size_t k = 0; k < table.size(); ++k)
                    table.listOrder[k] = static_cast<std::int32_t>(k);
                std::stable_sort(table.listOrder.begin(), table.listOrder.end(), [&](std::int32_t a, std::int32_t b) {
                    return table.msgDate[static_cast<std::size_t>(a)] < table.msgDate[static_cast<std::size_t>(b)];
                });
            }
            progress("Threading...", "Processing...", 0, true);
            std::vector<std::int32_t> roots =
                ThreadArticles(table, req.GroupToggle, [&](const char* header, int pc) { progress(header, "*", pc, false); });
            progress("Sorting...", "Processing...", 0, true);
            if (req.SortKey == "SUBJECT")
                SortSubjects(table, roots, st.SortFullSubject);
            else
                SortThreads(table, roots, st.ForumStyleSort, st.SortFullSubject);
            progress("Setting up view...", "Building " + std::to_string(roots.size()) + " threads...", 0, true);
            // Nothing reads the References any more: the rows' tracking was
            // found while they were screened, and containers have none.
            table.ReleaseScratch();

            // The list takes the loaded columns over; rows are placed by record.
            MessageList& rows = out.Rows;
            RowVector<std::int8_t> isNew;
            RowVector<std::uint8_t> isRead, container;
            RowVector<std::int8_t> trackStates;
            RowVector<std::int64_t> trackScores;
            isNew.swap(table.isNew);
            isRead.swap(table.isRead);
            container.swap(table.container);
            trackStates.swap(table.trackState);
            trackScores.swap(table.trackScore);
            rows.AdoptColumns(std::move(table.Columns()));
            auto visit = [&](std::int32_t a, std::int64_t parentRow) -> std::int64_t {
                const auto ai = static_cast<std::size_t>(a);
                const bool isContainer = container[ai] != 0;
                const std::size_t row = rows.AppendStored(ai, isContainer, 0, !isRead[ai] && !st.NoBold, parentRow);
                int trackState = trackStates[ai];
                long long computed = trackScores[ai];
                // A container's Message-ID may carry a mark of its own.
                if (isContainer && req.Tracking)
                    req.Tracking->TrackedMessage(rows.MessageRef(row), std::string_view(), trackState, computed);
                const int tag = RowTagFor(trackState, isNew[ai]);
                rows.SetTag(row, tag);
                if (trackState != 0)
                    rows.SetScore(row,
                                  ShownScore(tag, rows.Score(row), computed, st, !isContainer, rows.MessageRef(row), out));
                return static_cast<std::int64_t>(row);
            };
            auto rowParent = [&](std::int64_t row) { return rows.Parent(static_cast<std::size_t>(row)); };
            if (req.Reverse)
                for (auto it = roots.rbegin(); it != roots.rend(); ++it)
                    WalkThread(table, *it, visit, rowParent);
            else
                for (std::int32_t r : roots)
                    WalkThread(table, r, visit, rowParent);
            table = ArticleTable();
            rows.Finish();
            SetThreadFlag(rows);
            if (req.GroupToggle)
                SetGroupCounts(rows, req.FilteredVisibility, st.NoBold);
            if (req.ThreadExpand == 1)
                rows.ExpandAll(true);
        } else {
            out.Rows.Finish();
            if (dir.reverseAfter) {
                std::vector<std::uint32_t> roots = out.Rows.Roots();
                std::reverse(roots.begin(), roots.end());
                out.Rows.ReorderRoots(roots);
            }
            // The database ordered by date; the expiry column decides.
            if (req.SortKey == "EXPIRY")
                SortTree(out.Rows, secExpires, req.Reverse);
        }
        RemoveEmptyContainers(out.Rows);
        if (!TrimView(req.SelectMessageRef).empty())
            out.SelectIndex = out.Rows.Find(TrimView(req.SelectMessageRef));
    } catch (const std::exception& e) {
        out.Rows.Clear();
        out.SelectIndex = -1;
        out.Error = e.what();
    }
    return out;
}

bool HasLoadResults(const LoadResult& r) {
    return !r.PurgeList.empty() || !r.KillMarkList.empty() || !r.IgnoredList.empty() || !r.KillReadList.empty() ||
           !r.AutoScores.empty();
}

void WriteLoadResults(Connection& gui, const LoadResult& r,
                      const std::function<void(const std::string&, const std::string&, int)>& step) {
    if (!HasLoadResults(r))
        return;
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    auto show = [&](const std::string& h, const std::string& m, int pc) {
        if (step)
            step(h, m, pc);
    };
    Transaction tx(gui);
    if (!r.PurgeList.empty()) {
        show("Deleting Messages...", "Moving kill filtered messages to trash...", 0);
        for (std::size_t k = 0; k < r.PurgeList.size(); ++k) {
            show("*", "*", static_cast<int>((k + 1) * 100 / r.PurgeList.size()));
            const PurgeEntry& e = r.PurgeList[k];
            PurgeMessage(gui, e.MessageRef, e.Retrieved ? "PURGEARTICLE" : "PURGEHEADER", false);
        }
    }
    if (!r.KillMarkList.empty() || !r.IgnoredList.empty())
        show("Updating Headers...", "Marking header deletion flags...", 0);
    {
        Query q(gui);
        q.SQL.Add("update wgheaders set DeleteID=:FilterID, HowDeleted=:How where MessageRef=:MessageID");
        for (std::size_t k = 0; k < r.KillMarkList.size(); ++k) {
            show("*", "*", static_cast<int>((k + 1) * 100 / r.KillMarkList.size()));
            q.ParamByName("FilterID").SetInt(r.KillMarkList[k].first);
            q.ParamByName("How").SetString("K");
            q.ParamByName("MessageID").SetString(r.KillMarkList[k].second);
            q.ExecSQL();
        }
    }
    {
        Query q(gui);
        q.SQL.Add("update wgheaders set HowDeleted=:How where MessageRef=:MessageID");
        for (std::size_t k = 0; k < r.IgnoredList.size(); ++k) {
            show("*", "*", static_cast<int>((k + 1) * 100 / r.IgnoredList.size()));
            q.ParamByName("How").SetString("I");
            q.ParamByName("MessageID").SetString(r.IgnoredList[k]);
            q.ExecSQL();
        }
    }
    if (!r.KillReadList.empty()) {
        show("Updating Headers...", "Marking kill filtered messages as read...", 0);
        Query q(gui);
        q.SQL.Add("update wgheaders set IsRead=1 where MessageRef=:MessageID");
        for (std::size_t k = 0; k < r.KillReadList.size(); ++k) {
            show("*", "*", static_cast<int>((k + 1) * 100 / r.KillReadList.size()));
            q.ParamByName("MessageID").SetString(r.KillReadList[k]);
            q.ExecSQL();
        }
    }
    {
        Query q(gui);
        q.SQL.Add("update wgheaders set ScoreValue=:Score where MessageRef=:MessageID");
        for (const auto& [ref, score] : r.AutoScores) {
            q.ParamByName("Score").SetInt(score);
            q.ParamByName("MessageID").SetString(ref);
            q.ExecSQL();
        }
    }
    tx.Commit();
}

}  // namespace cvp
