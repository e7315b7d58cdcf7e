/*
 * Builds the list of Message-IDs that are the user's own posts or refer to one, and offers it to
 * queries as a temporary table. FindMyPosts collects the own IDs in a hash set, then reads the
 * headers once and tests their References against it. MyPostsScope keeps the result in state
 * shared by the copies of its Prepare function, which fills the table on the connection it is
 * given. The condition from MyPostsWhere only names that table, so Prepare has to run on a
 * connection before a query with the condition does.
 */
#include "messages/MyPosts.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "core/base/Ascii.h"
#include "core/db/Connection.h"
#include "core/db/Query.h"
#include "messages/GroupLoader.h"

namespace cvp {

namespace {

// is_transparent here, together with std::equal_to<>, lets find() take a string_view, so testing a
// token builds no std::string.
struct RefHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using RefSet = std::unordered_set<std::string, RefHash, std::equal_to<>>;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when one blank-separated token of `references` is in `own`.
bool RefersToOwn(std::string_view references, const RefSet& own) {
    std::size_t i = 0;
    const std::size_t n = references.size();
    while (i < n) {
        while (i < n && IsBlank(references[i]))
            ++i;
        const std::size_t start = i;
        while (i < n && !IsBlank(references[i]))
            ++i;
        // Trailing blanks leave start equal to i at the end of the text, and the empty token is
        // not looked up. The whole token has to match, upper and lower case included.
        if (i > start && own.find(references.substr(start, i - start)) != own.end())
            return true;
    }
    return false;
}

// Rows per INSERT when filling the table.
constexpr std::size_t kInsertBatch = 100;

// With table t and 2 rows this gives "insert into t (MessageRef) values (:M0),(:M1)".
// FillMessageRefTable binds the values by these same names, so both must change together. It
// passes at least 1 row, since 0 would leave the statement without values.
std::string InsertText(const std::string& table, std::size_t rows) {
    std::string sql = "insert into " + table + " (MessageRef) values ";
    for (std::size_t k = 0; k < rows; ++k)
        sql += (k ? ",(:M" : "(:M") + std::to_string(k) + ")";
    return sql;
}

}  // namespace

MyPostsMatches FindMyPosts(Connection& conn) {
    MyPostsMatches out;
    RefSet own;
    {
        Query q(conn);
        q.SQL.Add("select MessageID from trackmsgs where OfInterest=0");
        for (q.Open(); !q.Eof(); q.Next()) {
            std::string id = Trim(q.Fields(0).AsView());
            // Counted before the checks below, so blank, overlong and repeated IDs are included
            // and OwnPosts can exceed the own entries in Refs.
            ++out.OwnPosts;
            if (id.empty() || id.size() > kMaxMyPostsRef)
                continue;
            // The set takes a copy, which leaves id intact to be moved into Refs afterwards.
            if (own.insert(id).second)
                out.Refs.push_back(std::move(id));
        }
        q.Close();
    }
    if (own.empty())
        return out;
    // Headers without References reply to nothing: most binary posts.
    Query q(conn);
    q.SQL.Add("select MessageRef, Reference from wgheaders where Reference <> ''");
    for (q.Open(); !q.Eof(); q.Next()) {
        if (q.Fields(1).IsNull() || !RefersToOwn(q.Fields(1).AsView(), own))
            continue;
        const std::string_view ref = q.Fields(0).AsView();
        // An own post that answers another own post is in Refs already. Replies are not added to
        // the set, so a message counts only when its References name an own post directly.
        if (own.find(ref) == own.end() && ref.size() <= kMaxMyPostsRef)
            out.Refs.emplace_back(ref);
    }
    q.Close();
    return out;
}

// The leading # is what makes a table private to the session on SQL Server; the other engines get
// that from their create statement.
std::string MyPostsTable(Engine engine) { return engine == Engine::MSSQL ? "#myposts" : "tmpmyposts"; }

std::string MyPostsWhere(Engine engine) {
    return "wgheaders.MessageRef in (select MessageRef from " + MyPostsTable(engine) + ")";
}

void FillMyPostsTable(Connection& conn, const std::vector<std::string>& refs) {
    if (!conn.Connected())
        conn.Connect();
    FillMessageRefTable(conn, MyPostsTable(conn.EngineKind()), refs);
}

// The table outlives a call, so it is created only when missing, then emptied and filled anew. The
// values in refs must be distinct, because the column is the primary key. When an insert fails, a
// transaction begun here is rolled back and the exception passes on; a transaction of the caller's
// is left for the caller to end.
void FillMessageRefTable(Connection& conn, const std::string& table, const std::vector<std::string>& refs) {
    if (!conn.Connected())
        conn.Connect();
    const Engine engine = conn.EngineKind();
    switch (engine) {
        // WHERE 1=0 selects no row: the SELECT is there for the column's definition alone.
        case Engine::MySQL:
            // The column as the headers' own (type, character set, collation).
            conn.ExecRaw("CREATE TEMPORARY TABLE IF NOT EXISTS " + table +
                         " (PRIMARY KEY (MessageRef)) SELECT MessageRef FROM wgheaders WHERE 1=0");
            break;
        // Temporary tables live in tempdb, so the existence test has to look there. The column is
        // as wide as kMaxMyPostsRef, the limit by which FindMyPosts drops longer values.
        case Engine::MSSQL:
            conn.ExecRaw("IF OBJECT_ID('tempdb.." + table + "') IS NULL CREATE TABLE " + table +
                         " (MessageRef VARCHAR(120) NOT NULL PRIMARY KEY)");
            break;
        default:
            conn.ExecRaw("create temp table if not exists " + table + " (MessageRef text not null primary key)");
            break;
    }
    // Only the session's own table is written: no lock of the shared file
    // is taken, so a search fills its table while a download writes.
    const bool own = !conn.InTransaction();
    if (own)
        conn.StartSessionTransaction();
    try {
        conn.ExecRaw("delete from " + table);
        Query full(conn);
        full.SQL.Add(InsertText(table, kInsertBatch));
        // 250 refs run the full statement at 0 and 100, then a part statement with 50 rows at 200.
        // The full one is built once and only rebound. Empty refs skip the loop and leave the
        // table empty.
        for (std::size_t at = 0; at < refs.size(); at += kInsertBatch) {
            const std::size_t n = std::min(kInsertBatch, refs.size() - at);
            Query part(conn);
            Query& q = n == kInsertBatch ? full : part;
            if (n != kInsertBatch)
                part.SQL.Add(InsertText(table, n));
            for (std::size_t k = 0; k < n; ++k)
                q.ParamByName("M" + std::to_string(k)).SetString(refs[at + k]);
            q.ExecSQL();
        }
        if (own)
            conn.Commit();
    } catch (...) {
        if (own)
            conn.Rollback();
        throw;
    }
}

ListScope MyPostsScope(Connection& conn) {
    // The GUI connection counts the view first on every load: it scans
    // again (a refresh shows new replies), the loader's connections take
    // its result. The command's own scan serves the first load.
    struct State {
        std::mutex Mutex;
        // Used only to compare addresses; the scans run on the connection passed to Prepare.
        Connection* Gui = nullptr;
        bool Fresh = true;
        std::shared_ptr<const std::vector<std::string>> Refs;
    };
    auto state = std::make_shared<State>();
    state->Gui = &conn;
    state->Refs = std::make_shared<const std::vector<std::string>>(FindMyPosts(conn).Refs);

    ListScope scope;
    scope.kind = ListScope::Kind::Condition;
    scope.GlobalView = true;
    scope.Condition = MyPostsWhere(conn.EngineKind());
    scope.Prepare = [state](Connection& c) {
        std::shared_ptr<const std::vector<std::string>> refs;
        {
            // The lock is held during a rescan, so another connection waits and then gets the new
            // list. The table is filled after the lock is released, from a shared pointer that
            // keeps this list alive even if Refs is replaced meanwhile.
            std::lock_guard lock(state->Mutex);
            // The first GUI call finds Fresh true, uses the list from the start and clears the
            // mark; the second and later ones scan. Should the scan throw, the former list stays
            // in place.
            if (&c == state->Gui && !state->Fresh)
                state->Refs = std::make_shared<const std::vector<std::string>>(FindMyPosts(c).Refs);
            if (&c == state->Gui)
                state->Fresh = false;
            refs = state->Refs;
        }
        FillMyPostsTable(c, *refs);
    };
    return scope;
}

}  // namespace cvp
