#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/DatabaseEngine.h"

namespace cvp {

// The outcome of one statement: the engine's error number and text on failure.
struct SqlOutcome {
    bool ok = true;
    int code = 0;
    std::string message;
    static SqlOutcome Failed(int code, std::string message) { return {false, code, std::move(message)}; }
};

using SqlRow = std::vector<std::optional<std::string>>;  // nullopt: NULL

// What the schema code needs of a connection: fixed statements (no value
// from outside ever reaches them), rows as text, transactions. Failures come
// back as outcomes so that each statement's handler can decide.
class SchemaDb {
public:
    virtual ~SchemaDb() = default;
    virtual Engine EngineKind() const = 0;
    virtual SqlOutcome Exec(const std::string& sql) = 0;
    // Rows of a statement with the names of its columns.
    virtual SqlOutcome SelectWithNames(const std::string& sql, std::vector<std::string>& columns,
                                       std::vector<SqlRow>& rows) = 0;
    SqlOutcome Select(const std::string& sql, std::vector<SqlRow>& rows) {
        std::vector<std::string> columns;
        return SelectWithNames(sql, columns, rows);
    }
    virtual SqlOutcome Begin() = 0;
    virtual SqlOutcome Commit() = 0;
    virtual SqlOutcome Rollback() = 0;
};

// A failure that leaves the schema code: a statement without a handler, or
// a damaged database. Carries the engine's error number when there is one.
class SchemaError : public std::runtime_error {
public:
    SchemaError(std::string message, int code = 0) : std::runtime_error(std::move(message)), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

}  // namespace cvp
