#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Connection.h"

namespace cvp {

class Query;

// One statement run for many rows chosen by a key column: the keys go in
// groups as "<column> in (:K0,...)" appended to the statement head, so that
// a command on many rows costs a few hundred statements (and round trips to
// a server) instead of one a row. The head may carry parameters of its own,
// set before the first key. Flush() runs what is
// gathered; the destructor runs nothing, so a failure never writes half a
// group after the caller's transaction has gone.
class KeyBatch {
public:
    static constexpr std::size_t kKeysPerStatement = 500;

    KeyBatch(Connection& conn, std::string head, std::string keyColumn);
    ~KeyBatch();
    KeyBatch(const KeyBatch&) = delete;
    KeyBatch& operator=(const KeyBatch&) = delete;

    // The statement's own parameters, set once for every group.
    struct HeadParam {
        std::string Name;
        std::string Text;
        bool IsInt = false;
        std::int64_t Int = 0;
    };
    void SetHeadString(std::string name, std::string value);
    void SetHeadInt(std::string name, std::int64_t value);
    // For a select: each group's statement is opened and `row` called for
    // every row it gives (at Flush, and when a group is full).
    void SetRowHandler(std::function<void(Query&)> row) { row_ = std::move(row); }
    // On the embedded database, for a statement on the rows of `table`: the
    // keys are looked up in groups as they come (the key's index alone), and
    // Flush runs the statement once a row, "<head> rowid=:KeyRowID", lowest
    // rowid first. Changes to many scattered rows then visit the table's
    // pages and its indexes in order, each page once, instead of in the
    // order of the keys. Other engines run the groups as before. Set before
    // the first key.
    void InRowidOrder(const std::string& table);

    // Adds a key (copied); runs a full group at once.
    void Add(std::string_view key);
    // Runs the keys gathered; rows changed by all groups so far.
    void Flush();
    std::size_t Pending() const { return keys_.size() + (lookup_ ? lookup_->Pending() + rowids_.size() : 0); }
    std::int64_t RowsAffected() const { return affected_; }

private:
    Query& StatementFor(std::size_t count);
    void SetHeadParams(Query& q) const;

    Connection& conn_;
    std::string head_;
    std::string column_;
    std::vector<HeadParam> headParams_;
    std::function<void(Query&)> row_;
    std::unique_ptr<KeyBatch> lookup_;  // InRowidOrder: the keys' rowids
    std::vector<std::int64_t> rowids_;
    std::unique_ptr<Query> byRowid_;
    std::vector<std::string> keys_;
    std::unique_ptr<Query> full_;
    std::unique_ptr<Query> tail_;
    std::size_t tailCount_ = 0;
    std::int64_t affected_ = 0;
};

}  // namespace cvp
