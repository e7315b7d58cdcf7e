/*
 * Gathers keys and runs one statement for each group of them, at once when a group is full and
 * otherwise on Flush(). In rowid order, a second batch first turns the keys into rowids, and the
 * statement then runs once per rowid. The caller must end with Flush(), or the last partial group
 * is never run.
 */
#include "core/db/KeyBatch.h"

#include <algorithm>

#include "core/db/Query.h"

namespace cvp {

KeyBatch::KeyBatch(Connection& conn, std::string head, std::string keyColumn)
    : conn_(conn), head_(std::move(head)), column_(std::move(keyColumn)) {
    keys_.reserve(kKeysPerStatement);
}

KeyBatch::~KeyBatch() = default;

void KeyBatch::SetHeadString(std::string name, std::string value) {
    headParams_.push_back(HeadParam{std::move(name), std::move(value), false, 0});
}

void KeyBatch::SetHeadInt(std::string name, std::int64_t value) {
    headParams_.push_back(HeadParam{std::move(name), {}, true, value});
}

void KeyBatch::SetHeadParams(Query& q) const {
    for (const HeadParam& p : headParams_) {
        Param& param = q.ParamByName(p.Name);
        if (p.IsInt)
            param.SetInt(p.Int);
        else
            param.SetString(p.Text);
    }
}

// Keeps one statement for full groups and one for the latest partial size. 1200 keys run the full
// statement twice, then a tail of 200; a later tail of 200 reuses it, while one of 150 rebuilds
// it.
Query& KeyBatch::StatementFor(std::size_t count) {
    std::unique_ptr<Query>& q = count == kKeysPerStatement ? full_ : tail_;
    if (q && (count == kKeysPerStatement || tailCount_ == count))
        return *q;
    q = std::make_unique<Query>(conn_);
    std::string in = column_ + " in (";
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0)
            in += ',';
        in += ":K" + std::to_string(k);
    }
    in += ')';
    q->SQL.Add(head_);
    q->SQL.Add(in);
    // Head values are bound only when a statement is built, so a later change does not reach one
    // already kept.
    SetHeadParams(*q);
    if (count != kKeysPerStatement)
        tailCount_ = count;
    return *q;
}

void KeyBatch::InRowidOrder(const std::string& table) {
    if (conn_.EngineKind() != Engine::ADS)
        return;
    lookup_ = std::make_unique<KeyBatch>(conn_, "select rowid from " + table + " where", column_);
    lookup_->SetRowHandler([this](Query& q) { rowids_.push_back(q.Fields(0).AsInteger()); });
}

void KeyBatch::Add(std::string_view key) {
    if (lookup_) {
        lookup_->Add(key);
        return;
    }
    keys_.emplace_back(key);
    if (keys_.size() == kKeysPerStatement)
        Flush();
}

void KeyBatch::Flush() {
    if (lookup_) {
        lookup_->Flush();
        std::vector<std::int64_t> rowids;
        // Emptied before anything runs, so a failure does not leave these rowids for the next
        // Flush().
        rowids.swap(rowids_);
        std::sort(rowids.begin(), rowids.end());
        // unique() drops only neighbouring duplicates, hence the sort before it.
        rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
        if (rowids.empty())
            return;
        if (!byRowid_) {
            byRowid_ = std::make_unique<Query>(conn_);
            byRowid_->SQL.Add(head_);
            byRowid_->SQL.Add("rowid=:KeyRowID");
            SetHeadParams(*byRowid_);
        }
        Param& id = byRowid_->ParamByName("KeyRowID");
        for (const std::int64_t rowid : rowids) {
            id.SetInt(rowid);
            byRowid_->ExecSQL();
            affected_ += byRowid_->RowsAffected();
        }
        return;
    }
    if (keys_.empty())
        return;
    // The group leaves the batch whether or not its statement succeeds.
    std::vector<std::string> keys;
    keys.swap(keys_);
    keys_.reserve(kKeysPerStatement);
    Query& q = StatementFor(keys.size());
    // The keys follow the head's own parameters, in order.
    const std::size_t first = q.ParamCount() - keys.size();
    // With two head parameters and 500 keys there are 502 parameters, so the keys start at index
    // 2.
    for (std::size_t k = 0; k < keys.size(); ++k)
        q.Params(first + k).SetStringRef(keys[k]);
    if (row_) {
        for (q.Open(); !q.Eof(); q.Next())
            row_(q);
        q.Close();
        return;
    }
    q.ExecSQL();
    affected_ += q.RowsAffected();
}

}  // namespace cvp
