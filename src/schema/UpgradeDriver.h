#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "schema/MySqlSteps.h"
#include "schema/SchemaDb.h"

namespace cvp {

// The nine folder settings that step 80.0 -> 81.0 moves from the settings
// table to cvp.ini [Folders], in the order they are moved.
const std::vector<std::string>& FolderSettingNames();

// What the upgrade needs besides the connection.
struct UpgradeOptions {
    bool useInnoDB = false;
    // The splash text ("Updating database to version 2.0...").
    std::function<void(const std::string&)> splash;
    // The splash text of long work the user may stop there (the body
    // search index rebuilt); false once stopped.
    std::function<bool(const std::string&)> splashProgress;

    // Step 80.0 -> 81.0. The folder globals by name, holding their present
    // values (start-up presets) on entry and the moved values afterwards.
    std::map<std::string, std::string>* folderGlobals = nullptr;
    std::string defaultDownloadFolder;  // ProductDocumentsFolder + "Download"
    // cvp.ini [Folders]: the key's value when present, and a write.
    std::function<std::optional<std::string>(const std::string& key)> readFolderKey;
    std::function<void(const std::string& key, const std::string& value)> writeFolderKey;

    // MariaDB: how long a column added at start waits for a table another
    // session has in use (the server's own wait is a day); then the start
    // stops as on a locked embedded database, and the next start tries
    // again.
    int lockWaitSeconds = 10;

    // Tests: called after each statement of a step has run (1-based count).
    std::function<void(const UpgradeStep& step, std::size_t statementsDone)> afterStatement;
};

// Points the folder step at cvp.ini section [Folders] of the given file.
void UseFolderSection(UpgradeOptions& options, const std::filesystem::path& cvpIni);

// The steps of the chain for an engine (MariaDB: 108 steps; the embedded
// database is created at the current version and has none).
const std::vector<UpgradeStep>& UpgradeStepsFor(Engine engine);

// Brings the database from DBVersion to the current version, one step per
// version. True: at the current version. False: a step stopped (its message
// was shown) or the stored version is one this program cannot use; the
// version row and DBVersion stay at the last completed step. A failure
// without a handler is reported in one dialog and gives False as well.
bool UpdDatabase(SchemaDb& db, std::string& DBVersion, const UpgradeOptions& options);

// Writes the version row so that exactly one "DBVersion" row holds
// `version`; throws SchemaError when it cannot.
void WriteDBVersion(SchemaDb& db, const std::string& version);

// The stored version: nullopt when there is no row; throws SchemaError when
// the settings table cannot be read.
std::optional<std::string> ReadDBVersion(SchemaDb& db);

// A failure the next run of a half-done step meets on MariaDB and that
// means the statement's work is already there (column or key exists, column
// or key already dropped, table exists / already dropped).
bool AlreadyApplied(const std::string& sql, int code);

}  // namespace cvp
