#include "queue/QueueRequests.h"

#include "core/db/DatabaseError.h"
#include "core/db/Query.h"

namespace cvp {

QueueRequestWriter::QueueRequestWriter(Connection& conn, Options options) : conn_(conn), options_(options) {}

QueueRequestWriter::~QueueRequestWriter() = default;

std::string QueueRequestWriter::Sql(std::size_t rows, bool skipQueued) const {
    const bool flags = options_.FlagColumns;
    std::string sql;
    // SQLite: "or ignore", not "on conflict do nothing": no constraint can
    // stop the statement half way, so it keeps no statement journal (a copy
    // of every page it changes). The two differ only for a NULL in a NOT
    // NULL column, and none is ever bound here.
    if (skipQueued && conn_.EngineKind() == Engine::ADS)
        sql = "insert or ignore into ";
    else
        sql = "insert into ";
    sql += "queuedata (MessageID,Priority,Subject,OnHold,SaveDir,";
    sql += flags ? "SourceOnly,AutoSave,PPSetID) values " : "PPSetID) values ";
    for (std::size_t r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r);
        sql += r ? "," : "";
        sql += "(:M" + n + ",:P" + n + ",:S" + n + ",:H" + n + ",:D" + n;
        sql += flags ? ",:O" + n + ",:A" + n : std::string();
        sql += ",:X" + n + ")";
    }
    // MySQL: not "insert ignore", which would also pass over a value too
    // long for its column and cut it short.
    if (skipQueued && conn_.EngineKind() == Engine::MySQL)
        sql += " on duplicate key update MessageID=MessageID";
    return sql;
}

void QueueRequestWriter::BindRow(Query& q, std::size_t& k, const QueueRequest& r) const {
    q.Params(k++).SetStringRef(r.MessageID);
    q.Params(k++).SetInt(r.Priority);
    q.Params(k++).SetStringRef(r.Subject);
    q.Params(k++).SetInt(r.OnHold ? 1 : 0);
    if (r.SaveDir.empty())
        q.Params(k++).SetNull();
    else
        q.Params(k++).SetStringRef(r.SaveDir);
    if (options_.FlagColumns) {
        q.Params(k++).SetInt(r.SourceOnly ? 1 : 0);
        q.Params(k++).SetInt(r.AutoSave ? 1 : 0);
    }
    q.Params(k++).SetInt(r.PPSetID);
}

Query& QueueRequestWriter::Batch(std::size_t slot) {
    std::unique_ptr<Query>& q = batches_[slot];
    if (!q) {
        q = std::make_unique<Query>(conn_);
        q->SQL.Add(Sql(kBatches[slot], options_.SkipQueued));
    }
    return *q;
}

void QueueRequestWriter::WriteOneByOne() {
    Query q(conn_);
    q.SQL.Add(Sql(1, false));
    for (const QueueRequest& r : requests_) {
        std::size_t k = 0;
        BindRow(q, k, r);
        try {
            q.ExecSQL();
        } catch (const DatabaseError& e) {
            if (!e.IsDuplicate())
                throw;
        }
    }
}

void QueueRequestWriter::Finish() {
    // The requests leave the writer whether or not they are written.
    struct Clear {
        std::vector<QueueRequest>& v;
        ~Clear() { v.clear(); }
    } clear{requests_};
    // An engine without an inserting form that passes over a key conflict
    // alone: a statement each, the conflicts caught.
    if (options_.SkipQueued && conn_.EngineKind() != Engine::ADS && conn_.EngineKind() != Engine::MySQL) {
        WriteOneByOne();
        return;
    }
    std::size_t i = 0;
    while (i < requests_.size()) {
        const std::size_t left = requests_.size() - i;
        std::size_t slot = 0;
        while (kBatches[slot] > left)
            ++slot;
        const std::size_t n = kBatches[slot];
        Query& q = Batch(slot);
        std::size_t k = 0;
        for (std::size_t r = 0; r < n; ++r)
            BindRow(q, k, requests_[i + r]);
        q.ExecSQL();
        i += n;
    }
}

}  // namespace cvp
