#pragma once
#include <filesystem>
#include <memory>

#include "core/db/DataModule.h"
#include "core/db/SqliteConnection.h"

namespace cvp {

// How long a GUI statement waits for another role's write transaction: the
// window is frozen meanwhile, so the wait is short and its end is the
// caller's Busy error (the runners do not repeat it). Thread roles wait for
// the default SqliteOptions::busyTimeoutMs.
inline constexpr int kSqliteGuiBusyTimeoutMs = 2000;

// The page cache of the GUI connection (384 MiB at most, taken as used): a
// command over rows spread through a large group (marking or deleting
// 100,000 of a million) changes nearly every page of the header table and
// of two of its indexes, some 300 MB; a smaller cache spills them into the
// log page by page while the statements still run (twice the time at 256
// MiB), and a cache given back after each command costs more in re-reading
// and re-allocating than it saves.
inline constexpr std::int64_t kSqliteGuiCacheKiB = 384 * 1024;

// The settings of a role's connection: the GUI waits briefly for others'
// writes, keeps a large page cache and hands its checkpoints to a thread of
// their own (a big command would otherwise copy its pages back into the file
// before the window answers again); the thread roles checkpoint after their
// own commits.
SqliteOptions AdsRoleOptions(Role role);
// Tests shorten every role's wait for a lock to `ms` (0: the roles' own);
// set before the data module is made.
void SetSqliteBusyTimeoutCap(int ms);

// The data module of the embedded engine ("ADS"): one SQLite connection per
// role on the database file Data/Corvane.add under the data folder.
class TDMADS final : public DataModule {
public:
    explicit TDMADS(const std::filesystem::path& dataFolder);
    Engine EngineKind() const override { return Engine::ADS; }

    // Data/Corvane.add under the data folder.
    static std::filesystem::path DatabaseFile(const std::filesystem::path& dataFolder);
    const std::filesystem::path& DictionaryPath() const { return file_; }

    SqliteConnection& Sqlite(Role role) const { return static_cast<SqliteConnection&>(Conn(role)); }
    SqliteConnection& AdsGUIConnection() const { return Sqlite(Role::GUI); }
    SqliteConnection& AdsT1Connection() const { return Sqlite(Role::T1); }
    SqliteConnection& AdsT3Connection() const { return Sqlite(Role::T3); }
    SqliteConnection& AdsT4Connection() const { return Sqlite(Role::T4); }
    SqliteConnection& AdsT5Connection() const { return Sqlite(Role::T5); }
    SqliteConnection& AdsParserConnection() const { return Sqlite(Role::Parser); }
    SqliteConnection& AdsAttachSaveConnection() const { return Sqlite(Role::AttachSave); }
    SqliteConnection& AdsPowerPurgeConn() const { return Sqlite(Role::PowerPurge); }
    SqliteConnection& AdsCreateDBConn() const { return Sqlite(Role::CreateDB); }
    SqliteConnection& AdsOptimizeConn() const { return Sqlite(Role::Optimize); }

    // Message, body and outbox stores (plain inserts with bound values).
    Query GUIStoreMsg, GUIStoreBody, QrySavetoOutbox;
    Query QryParserAddParts;
    Query QryCreateDB, QryOptimize;

private:
    std::filesystem::path file_;
};

// The instance while the embedded engine is in use (created at start-up,
// before any other thread exists; freed at exit after the threads ended).
extern std::unique_ptr<TDMADS> DMADS;

}  // namespace cvp
