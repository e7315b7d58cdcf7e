// Export and import of the configuration text files by level: 0 the
// Settings file, 1 also the Groups file, 2 also the Data file.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup/BackupTables.h"
#include "backup/CvpFormat.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"

namespace cvp {

enum class ExportLevel { Settings = 0, Groups = 1, All = 2 };

inline constexpr const char* kDataFileName = "Data.cvp";

struct TransferEnv {
    Connection* conn = nullptr;
    std::filesystem::path dataFolder;  // cvp.ini, "Quick Filters.txt"
    // The Data file's own export and import (level 2); unset: that file is
    // left out.
    std::function<void(Connection&, CvpWriter&)> exportData;
    std::function<void(ImportPass&, CvpReader&)> importData;

    // Import only. The worker threads are paused for the whole import when
    // set (waitForPause: the pause window; unset: a bounded wait).
    ThreadControl* control = nullptr;
    std::function<bool()> waitForPause;
    // A file the folder does not hold: asks for one ("Open Settings Data",
    // "Open Groups Data", "Open Data"); an empty path cancels.
    std::function<std::filesystem::path(const std::string& title)> chooseFile;
    // Records skipped by an import, one line each.
    std::function<void(const std::string& source, const std::string& description, const std::string& text)> logError;
    // The programs a file would have run, before anything is stored; false
    // leaves the file out (ImportDeclined). Unset: no question.
    std::function<bool(const std::vector<std::string>& programs)> confirmPrograms;
    // Parts tables of a workgroup; unset: the engine's statements on conn.
    std::function<void(int)> createPartsTable, dropPartsTable;
};

// True while an export or import runs (GUI thread): timers that write
// through the GUI connection wait until it has ended.
bool ConfigTransferRunning();

// Writes the level's files into `folder`. A file that exists (in any letter
// case) is replaced only when the user agrees; an error shows its reason
// and leaves the old file; a folder that does not exist is named in one
// message and nothing is written. True when every file was written or
// skipped; `written` (when given) gets the files written.
bool ExportConfigFiles(const TransferEnv& env, const std::filesystem::path& folder, ExportLevel level,
                       std::vector<std::filesystem::path>* written = nullptr);

enum class ImportOutcome { Complete, Cancelled, Failed };

// Reads the level's files from `folder` (names in any letter case). Each
// file is checked whole before its tables are touched, then stored in one
// transaction; a bad file changes nothing and stops the import (files read
// before stay imported). Programs a file names are listed for the user to
// confirm first (unless env.confirmPrograms answers).
ImportOutcome ImportConfigFiles(const TransferEnv& env, const std::filesystem::path& folder, ExportLevel level);

// The user did not confirm the programs of a file.
struct ImportDeclined {};

// One file: checked, then stored in one transaction. Throws CvpFormatError,
// DatabaseError or ImportDeclined (nothing changed).
enum class CvpFileKind { Settings, Groups, Data };
void ImportCvpFile(const TransferEnv& env, ImportRun& run, const std::filesystem::path& file, CvpFileKind kind);
// One file written to `target` (replaced when complete). Throws
// CvpWriteError or DatabaseError.
void ExportCvpFile(const TransferEnv& env, const std::filesystem::path& target, CvpFileKind kind);

}  // namespace cvp
