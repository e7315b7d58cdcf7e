#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/DatabaseEngine.h"
#include "core/db/Connection.h"

namespace cvp {

// The lower-cased name when `argument` names a table of the catalog (the
// fixed tables, or "wgparts" followed by digits), any letter case; nothing
// otherwise. Only such names reach a maintenance statement.
std::optional<std::string> CatalogTable(const std::string& argument);

// What a maintenance step found: ok, and the engine's own words.
struct MaintOutcome {
    bool ok = true;
    std::string text;
};

// Check, repair, optimize and compact the tables of the database in use, on
// the maintenance connections of the engine:
// - embedded database: one connection; check by integrity_check, repair by
//   REINDEX then check again, optimize by ANALYZE, compact by VACUUM,
//   PRAGMA optimize and a truncating log checkpoint;
// - MariaDB: the server's CHECK / REPAIR / OPTIMIZE TABLE on the maintenance
//   connection, every result row read; the check after a repair on the
//   second connection;
// - SQL Server: the ShrinkDB and DefragDB procedures; a repair does nothing.
// The table names given must be CatalogTable names.
class EngineMaintenance {
public:
    EngineMaintenance(Engine engine, Connection& maint, Connection* check = nullptr)
        : engine_(engine), maint_(maint), check_(check ? *check : maint) {}

    Engine EngineKind() const { return engine_; }

    MaintOutcome Check(const std::string& table);
    // The start-up check of the whole embedded database (quick_check).
    MaintOutcome QuickCheck();
    MaintOutcome Repair(const std::string& table);
    MaintOutcome Optimize(const std::string& table);
    // Embedded database only: rewrites the file when there is room for two
    // copies of it; `background` compacts only when a quarter of the file's
    // pages are free. ok with an empty text when nothing needed doing.
    MaintOutcome Compact(bool background);

    // SQL Server: statements that hit a time-out or a deadlock are run again,
    // at most this many times, waiting longer each time; `stop` ends the
    // waits early (the program is closing).
    int MaxTries = 10;
    int FirstRetryDelayMs = 200;
    std::function<bool()> stop;
    // Free bytes where the database file lives (replaced by tests).
    std::function<std::uintmax_t(const std::string& folder)> FreeBytes;

private:
    MaintOutcome MySqlTool(Connection& conn, const std::string& statementKind, const std::string& table,
                           const std::string& option);
    MaintOutcome RunWithRetries(const std::string& sql);
    std::string SqliteFile();

    Engine engine_;
    Connection& maint_;
    Connection& check_;
};

}  // namespace cvp
