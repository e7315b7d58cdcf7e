/*
 * Opens an SQLite file, runs SQL on it and turns the rows of one table into the reads, inserts and
 * updates that a settings store offers. SqliteDb owns the sqlite3 handle; its Statement objects
 * and SqliteSettingsStore only borrow it, so the database must outlive both. Schema and
 * transaction commands go through Exec, while statements with parameters or results go through
 * Statement. A failed open, prepare, step or Exec surfaces as SqliteError. A NULL value is kept
 * apart from empty text throughout.
 */
#pragma once
// The table `settings` of an SQLite database file as a SettingsRowStore,
// through the sqlite3 C API, for the tests and the benchmark.
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "settings/SettingsLoader.h"

namespace cvp::test {

class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SqliteDb {
public:
    explicit SqliteDb(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            // A failed sqlite3_open normally still hands back a handle, and the message belongs to
            // it, so the text is copied before the close. The close has to be here because a
            // destructor does not run when its constructor throws.
            std::string message = sqlite3_errmsg(db_);
            sqlite3_close(db_);
            throw SqliteError(message);
        }
    }
    ~SqliteDb() { sqlite3_close(db_); }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    sqlite3* Handle() const { return db_; }

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The error text is allocated by SQLite and may be null, so it is copied first and
            // then released with sqlite3_free, which accepts null.
            std::string message = error ? error : "sqlite3_exec failed";
            sqlite3_free(error);
            throw SqliteError(message);
        }
    }

    // The table as a new embedded database has it.
    void CreateSettingsTable() {
        Exec("create table settings (SettingName Char(20) NOT NULL, SettingValue Char(200))");
        // This index is what makes PutRow replace a row of the same name and what makes a
        // duplicate in InsertMissing fail.
        Exec("create unique index SettingName on settings (SettingName)");
    }

    // Sets a row directly, as another program (or an older version) would.
    void PutRow(std::string_view name, const char* value) {
        // A replaced row is deleted and inserted afresh with a new rowid, so it moves to the end
        // of Dump.
        Statement st(db_, "insert or replace into settings (SettingName, SettingValue) values (?, ?)");
        st.Text(1, name);
        if (value) st.Text(2, value);
        else sqlite3_bind_null(st.Get(), 2);
        st.Done();
    }

    // One line per row in insertion order: the name, a tab, and the value in
    // double quotes or NULL.
    std::string Dump() {
        Statement st(db_, "select SettingName, SettingValue from settings order by rowid");
        std::string out;
        while (st.Row()) {
            out += reinterpret_cast<const char*>(sqlite3_column_text(st.Get(), 0));
            out += '\t';
            // The type is asked first because sqlite3_column_text gives a null pointer for NULL,
            // from which no std::string may be built.
            if (sqlite3_column_type(st.Get(), 1) == SQLITE_NULL) out += "NULL";
            else out += "\"" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.Get(), 1))) + "\"";
            out += '\n';
        }
        return out;
    }

    // A prepared statement, finalised when it goes.
    class Statement {
    public:
        Statement(sqlite3* db, const char* sql) : db_(db) {
            // On failure SQLite leaves st_ null, so nothing needs finalising although the
            // destructor will not run.
            if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) throw SqliteError(sqlite3_errmsg(db));
        }
        ~Statement() { sqlite3_finalize(st_); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        sqlite3_stmt* Get() const { return st_; }
        void Text(int index, std::string_view text) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may die right after the
            // call. Parameter indexes start at 1.
            sqlite3_bind_text(st_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        bool Row() {
            const int rc = sqlite3_step(st_);
            if (rc == SQLITE_ROW) return true;
            if (rc != SQLITE_DONE) throw SqliteError(sqlite3_errmsg(db_));
            return false;
        }
        void Done() {
            if (Row()) throw SqliteError("statement returned rows");
            // The reset lets the statement be bound and run again, as InsertMissing does for each
            // row; clearing keeps a value of the last row from leaking into the next.
            sqlite3_reset(st_);
            sqlite3_clear_bindings(st_);
        }

    private:
        sqlite3* db_;
        sqlite3_stmt* st_ = nullptr;
    };

private:
    sqlite3* db_ = nullptr;
};

class SqliteSettingsStore : public SettingsRowStore {
public:
    explicit SqliteSettingsStore(SqliteDb& db) : db_(db) {}

    SettingRows ReadAllRows() override {
        SqliteDb::Statement st(db_.Handle(), "select SettingName, SettingValue from settings");
        SettingRows rows;
        while (st.Row()) {
            std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st.Get(), 0));
            if (sqlite3_column_type(st.Get(), 1) == SQLITE_NULL) rows.emplace(std::move(name), std::nullopt);
            else rows.emplace(std::move(name), std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.Get(), 1))));
        }
        return rows;
    }

    void InsertMissing(const std::vector<SettingRow>& rows) override {
        // Stands outside the try, so a begin that fails is not followed by a rollback.
        db_.Exec("begin");
        try {
            SqliteDb::Statement st(db_.Handle(), "insert into settings (SettingName, SettingValue) values (?, ?)");
            for (const auto& row : rows) {
                st.Text(1, row.Name);
                if (row.Value) st.Text(2, *row.Value);
                else sqlite3_bind_null(st.Get(), 2);
                st.Done();
            }
            db_.Exec("commit");
        } catch (...) {
            // A duplicate name throws in Done and lands here, so the rows inserted before it go
            // too. Unwinding has already finalised the statement.
            db_.Exec("rollback");
            throw;
        }
    }

    bool UpdateRow(std::string_view name, const std::optional<std::string>& value) override {
        SqliteDb::Statement st(db_.Handle(), "update settings set SettingValue = ? where SettingName = ?");
        if (value) st.Text(1, *value);
        else sqlite3_bind_null(st.Get(), 1);
        st.Text(2, name);
        st.Done();
        // SQLite counts the rows the where clause matched, even if the value stays the same, so
        // false means that no row has this name.
        return sqlite3_changes(db_.Handle()) > 0;
    }

private:
    SqliteDb& db_;
};

}  // namespace cvp::test
