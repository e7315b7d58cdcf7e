#pragma once
// Opens a fresh database of either engine for the data-layer tests: a
// temporary SQLite file, or a unique MariaDB catalog dropped afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/db/DMADS.h"
#include "core/db/DMMSSQL.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/OdbcConnection.h"
#include "core/db/dmMySQL.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "support/MariaDb.h"
#include "support/TempDir.h"

namespace cvp::test {

// The ODBC data layer on a SQLite file through the SQLite ODBC driver: the
// SQL Server engine's plumbing without a SQL Server. The tests of the other
// engines run on it with SQLite's SQL ("MSSQL" picks this mode).
inline DbErrorKind SqliteOdbcKind(const std::vector<OdbcDiag>& records) {
    for (const OdbcDiag& d : records)
        if (d.native == 19)  // SQLITE_CONSTRAINT: the tests only break unique keys
            return DbErrorKind::Duplicate;
    return OdbcErrorKind(records);
}
inline OdbcParams SqliteOdbcParams(const std::filesystem::path& file) {
    OdbcParams p;
    p.connectionString = "Driver={SQLite3};Database=" + OdbcAttributeValue(file.string()) + ";Timeout=30000;";
    p.lastIdQuery = "select last_insert_rowid()";
    p.classify = SqliteOdbcKind;
    return p;
}

class TestDatabase {
public:
    explicit TestDatabase(Engine engine, const std::string& tag = "db") : engine_(engine) {
        if (engine == Engine::ADS || engine == Engine::MSSQL) {
            dir_ = std::make_unique<TempDir>("cvpdb");
            std::filesystem::create_directories(dir_->Path() / "Data");
            file_ = dir_->Path() / "Data" / "Corvane.add";
            SqliteOptions o;
            o.create = true;
            SqliteConnection c("create", file_, o);
            c.Connect();
            ok_ = true;
        } else {
            if (!TestMariaDb(server_))
                return;
            catalog_ = UniqueCatalogName(tag);
            MariaDbConnection admin("admin", Params(""));
            admin.Connect();
            admin.ExecRaw("CREATE DATABASE " + catalog_ + " CHARACTER SET latin1");
            ok_ = true;
        }
    }
    ~TestDatabase() {
        if (engine_ == Engine::MySQL && ok_) {
            try {
                MariaDbConnection admin("admin", Params(""));
                admin.Connect();
                admin.ExecRaw("DROP DATABASE IF EXISTS " + catalog_);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "cannot drop " << catalog_ << ": " << e.what();
            }
        }
    }
    bool Ok() const { return ok_; }
    Engine EngineKind() const { return engine_; }
    const std::filesystem::path& File() const { return file_; }
    const std::filesystem::path& Folder() const { return dir_->Path(); }
    const std::string& Catalog() const { return catalog_; }

    MariaDbParams Params(const std::string& catalog) const {
        MariaDbParams p;
        p.host = server_.host;
        p.port = server_.port;
        p.user = server_.user;
        p.password = server_.password;
        p.catalog = catalog;
        return p;
    }

    // A new, connected connection to the test database.
    std::unique_ptr<Connection> Open(const std::string& name = "test") const {
        std::unique_ptr<Connection> c;
        if (engine_ == Engine::ADS)
            c = std::make_unique<SqliteConnection>(name, file_);
        else if (engine_ == Engine::MSSQL)
            c = std::make_unique<OdbcConnection>(name, SqliteOdbcParams(file_));
        else
            c = std::make_unique<MariaDbConnection>(name, Params(catalog_));
        c->Connect();
        return c;
    }

    // The engine's data module on the test database.
    std::unique_ptr<DataModule> Module() const {
        if (engine_ == Engine::ADS)
            return std::make_unique<TDMADS>(dir_->Path());
        if (engine_ == Engine::MSSQL)
            return std::make_unique<TDMMSSQL>(SqliteOdbcParams(file_));
        return std::make_unique<TdmMySQL>(Params(catalog_));
    }

private:
    Engine engine_;
    bool ok_ = false;
    std::unique_ptr<TempDir> dir_;
    std::filesystem::path file_;
    MariaDbServer server_;
    std::string catalog_;
};

inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::ADS ? "SQLite" : info.param == Engine::MSSQL ? "SqliteOdbc" : "MariaDB";
}

}  // namespace cvp::test
