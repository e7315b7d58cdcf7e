// MariaDB and SQLite connections for the schema tests, reached through
// the schema code's own connection interface.
#pragma once
#include <mysql.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/db/MariaDbConnection.h"
#include "schema/MySqlSteps.h"
#include "schema/SchemaDb.h"
#include "support/MariaDb.h"

namespace cvp {

// One MariaDB session in the program's sql_mode and character set.
class MariaDbSession : public SchemaDb {
public:
    // conn_ is null when Connect was not called or failed. A derived destructor runs before this
    // one and can still use the session.
    ~MariaDbSession() override {
        if (conn_) mysql_close(conn_);
    }
    // Throws SchemaError with the server's error number.
    void Connect(const std::string& host, unsigned port, const std::string& user, const std::string& password,
                 const std::string& catalog) {
        conn_ = mysql_init(nullptr);
        unsigned timeout = 10;
        mysql_options(conn_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        if (!mysql_real_connect(conn_, host.c_str(), user.c_str(), password.c_str(),
                                catalog.empty() ? nullptr : catalog.c_str(), port, nullptr, 0)) {
            // The error text and number are read from the handle, so they must be taken before
            // mysql_close frees it.
            SchemaError e(mysql_error(conn_), static_cast<int>(mysql_errno(conn_)));
            mysql_close(conn_);
            // Keeps the destructor from closing the handle a second time.
            conn_ = nullptr;
            throw e;
        }
        // The program's own session mode: the upgrade chain must run under it.
        Exec(std::string("SET SESSION sql_mode='") + kMariaDbSqlMode + "'");
        Exec("SET NAMES latin1");
    }
    Engine EngineKind() const override { return Engine::MySQL; }
    SqlOutcome Exec(const std::string& sql) override {
        // Recorded before it runs, so the list also holds statements that fail, the transaction
        // statements and the two that Connect sends.
        executed.push_back(sql);
        if (mysql_real_query(conn_, sql.data(), sql.size()) != 0)
            return SqlOutcome::Failed(static_cast<int>(mysql_errno(conn_)), mysql_error(conn_));
        // A result set must be fetched and freed even if nobody wants it, or the server connection
        // refuses the next statement as out of sync.
        if (MYSQL_RES* r = mysql_store_result(conn_)) mysql_free_result(r);
        return {};
    }
    SqlOutcome SelectWithNames(const std::string& sql, std::vector<std::string>& columns,
                               std::vector<SqlRow>& rows) override {
        rows.clear();
        columns.clear();
        executed.push_back(sql);
        if (mysql_real_query(conn_, sql.data(), sql.size()) != 0)
            return SqlOutcome::Failed(static_cast<int>(mysql_errno(conn_)), mysql_error(conn_));
        MYSQL_RES* r = mysql_store_result(conn_);
        // A statement that yields no result set succeeds with no columns and no rows.
        if (!r) return {};
        const unsigned n = mysql_num_fields(r);
        for (unsigned i = 0; i < n; ++i) columns.emplace_back(mysql_fetch_field_direct(r, i)->name);
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            SqlRow out;
            // The client library gives SQL NULL as a null pointer, which becomes nullopt and so
            // stays distinct from an empty string.
            for (unsigned i = 0; i < n; ++i) out.push_back(row[i] ? std::optional<std::string>(row[i]) : std::nullopt);
            rows.push_back(std::move(out));
        }
        mysql_free_result(r);
        return {};
    }
    SqlOutcome Begin() override { return Exec("START TRANSACTION"); }
    SqlOutcome Commit() override { return Exec("COMMIT"); }
    SqlOutcome Rollback() override { return Exec("ROLLBACK"); }

    // Fails the test but does not stop it; the result lets a caller skip the steps that depend on
    // this one.
    bool Must(const std::string& sql) {
        const SqlOutcome r = Exec(sql);
        if (!r.ok) ADD_FAILURE() << r.message << "\n" << sql;
        return r.ok;
    }
    // Rows with NULL as "~", fields joined by "|".
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<SqlRow> rows;
        const SqlOutcome r = Select(sql, rows);
        EXPECT_TRUE(r.ok) << r.message << "\n" << sql;
        std::vector<std::string> out;
        for (const auto& row : rows) {
            std::string s;
            // The fields a, NULL and b become "a|~|b". CatalogColumns and CatalogIndexes take rows
            // in this form.
            for (std::size_t i = 0; i < row.size(); ++i) s += (i ? "|" : "") + row[i].value_or("~");
            out.push_back(s);
        }
        return out;
    }
    std::vector<std::string> executed;

protected:
    MYSQL* conn_ = nullptr;
};

// A catalog of its own on the test server, dropped at the end.
class TestCatalog final : public MariaDbSession {
public:
    // Returns false without a test failure when there is no test server, and with one when the
    // server cannot be reached or a statement fails. The session starts without a catalog, since
    // its own is yet to be made.
    bool Open(const std::string& tag) {
        if (!test::TestMariaDb(server)) return false;
        try {
            Connect(server.host, server.port, server.user, server.password, "");
        } catch (const SchemaError& e) {
            ADD_FAILURE() << e.what();
            return false;
        }
        // Set before the catalog is created, so the destructor drops it even if a later step
        // fails.
        name_ = test::UniqueCatalogName(tag);
        return Must(MySqlCreateDatabaseStatement(name_)) && Must("USE `" + name_ + "`");
    }
    // Only the name: the catalog is made by the code under test.
    bool Reserve(const std::string& tag) {
        if (!test::TestMariaDb(server)) return false;
        try {
            Connect(server.host, server.port, server.user, server.password, "");
        } catch (const SchemaError& e) {
            ADD_FAILURE() << e.what();
            return false;
        }
        name_ = test::UniqueCatalogName(tag);
        return true;
    }
    // Runs while the base class still holds the session open. IF EXISTS covers a catalog that was
    // only reserved and never made.
    ~TestCatalog() override {
        if (conn_ && !name_.empty()) Must("DROP DATABASE IF EXISTS `" + name_ + "`");
    }
    const std::string& Name() const { return name_; }
    test::MariaDbServer server;

private:
    std::string name_;
};

// An SQLite file through the schema interface.
class SqliteDb final : public SchemaDb {
public:
    explicit SqliteDb(const std::string& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw SchemaError(sqlite3_errmsg(db_));
    }
    // SQLite refuses to close while a statement is open; SelectWithNames finalizes its own before
    // it returns.
    ~SqliteDb() override { sqlite3_close(db_); }
    Engine EngineKind() const override { return Engine::ADS; }
    // sqlite3_exec runs several statements separated by semicolons and stops at the first that
    // fails.
    SqlOutcome Exec(const std::string& sql) override {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The extended code keeps the detail: a broken unique constraint gives 2067, where the
            // plain code is 19 for constraints of every kind. The message is allocated by SQLite
            // and must be freed with sqlite3_free.
            SqlOutcome r = SqlOutcome::Failed(sqlite3_extended_errcode(db_), err ? err : "");
            sqlite3_free(err);
            return r;
        }
        return {};
    }
    SqlOutcome SelectWithNames(const std::string& sql, std::vector<std::string>& columns,
                               std::vector<SqlRow>& rows) override {
        rows.clear();
        columns.clear();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return SqlOutcome::Failed(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
        const int n = sqlite3_column_count(st);
        for (int i = 0; i < n; ++i) columns.emplace_back(sqlite3_column_name(st, i));
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            SqlRow row;
            for (int i = 0; i < n; ++i) {
                // The pointer holds only until the next step, so the text is copied into the row
                // at once.
                const unsigned char* t = sqlite3_column_text(st, i);
                row.push_back(t ? std::optional<std::string>(reinterpret_cast<const char*>(t)) : std::nullopt);
            }
            rows.push_back(std::move(row));
        }
        SqlOutcome r;
        // The loop also ends on an error in mid-result. The outcome is then a failure, though the
        // rows read so far stay in the list.
        if (rc != SQLITE_DONE) r = SqlOutcome::Failed(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
        sqlite3_finalize(st);
        return r;
    }
    SqlOutcome Begin() override { return Exec("BEGIN"); }
    SqlOutcome Commit() override { return Exec("COMMIT"); }
    SqlOutcome Rollback() override { return Exec("ROLLBACK"); }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace cvp
