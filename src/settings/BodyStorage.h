#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "core/db/Connection.h"
#include "settings/Settings.h"
#include "settings/SettingsLoader.h"

// Where article bodies live: the one-way conversion of the table wgbodies
// into body files, the move of the body tree to a new folder, and the
// answer of the first run.

namespace cvp {

// rename(2) by default; tests put in a failing one.
using RenameFunction = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Moves one file or folder to `to` (which must not exist, or is replaced
// when it is a file). Across file systems the entry is copied and then
// removed. False with the reason; a failed copy leaves the source whole
// and removes what it copied.
bool MoveEntry(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
               const RenameFunction& rename = {});

struct MoveBodiesHooks {
    RenameFunction Rename;
    // Called before each entry with its number and the count; false cancels
    // (what moved goes back).
    std::function<bool(std::size_t done, std::size_t total)> Step;
};

// Moves every entry directly inside `from` (hidden entries stay) into
// `to`, creating it. Refused when `to` is `from` or lies inside it. A
// failed entry moves back every entry moved so far and gives the reason.
// True when everything moved; nothing to move (or no `from`) counts too.
bool MoveBodies(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
                const MoveBodiesHooks& hooks = {});
// True when the folder exists and holds an entry that is not hidden.
bool FolderHasEntries(const std::filesystem::path& folder);

// The body file's text: every line (cut at CR, LF or CR LF) followed by
// CR LF; an empty body gives an empty file.
std::string BodyFileText(std::string_view article);

struct ConvertHooks {
    // The progress window: the header, the message and a percent (-1 keeps).
    std::function<void(const std::string& header, const std::string& message, int percent)> Progress;
};

struct ConvertResult {
    bool Ok = false;
    // The stored setting names the files (also after some failures: see
    // ConvertBodiesToFiles); the running program then reads them too.
    bool AsFiles = false;
    std::int64_t Written = 0;   // rows written to files and removed
    std::int64_t Orphans = 0;   // rows without a header: left in the table
    std::string Error;          // the reason of a failure
};

// Writes every wgbodies row whose header exists (whatever its Retrieved
// and IsDeleted) to its body file under `bodiesPath`; once every file is on
// the disk, sets the row BodiesAsFiles to "Yes" and removes exactly those
// rows, in one transaction where the tables have them (the setting first).
// The rows are read through one join, streamed. A failure before the files
// are all on the disk changes nothing in the database (files written stay;
// a later conversion replaces them). A failure after it leaves either the
// table with all its rows and the setting as it was, or the setting on
// "Yes" (AsFiles) with every file on the disk: a row is never gone while
// the setting still names the table. Any transaction of its own is ended
// on every path. The caller pauses the threads around it.
ConvertResult ConvertBodiesToFiles(Connection& conn, SettingsRowStore& store, const std::filesystem::path& bodiesPath,
                                   const ConvertHooks& hooks = {});

// The question of the conversion.
TaskDialog ConvertQuestion(std::string_view folderText);
// The folder check of the conversion: the folder exists or is made.
std::optional<TaskDialog> ConvertFolderRefusal(std::string_view folderText);
TaskDialog ConvertFailedBox(const std::string& reason);

// The first-run dialog: the line naming the engine in use ("ADS", "MySQL",
// "MSSQL"; anything else nullopt).
std::optional<std::string> DatabaseLine(std::string_view engine, std::string_view catalog, std::string_view host);
// Its OK: nullopt closes with OK; otherwise the box to show (the dialog
// stays). Refused with the file system chosen: a blank folder, a folder
// that is not an absolute path, a folder that cannot be made.
std::optional<TaskDialog> FirstRunRefusal(bool useFileSystem, std::string_view text);
// The folder stored for an OK with the file system chosen: the text
// without one trailing "/".
std::string FirstRunBodiesPath(std::string_view text);

// What start-up stores for the first-run answer: the row BodiesAsFiles
// ("Yes" when bodies go to files), and the bodies folder (set only when it
// changes). `answer`: nullopt for Cancel, else (useFileSystem, text).
struct FirstRunStore {
    bool BodiesAsFiles = false;
    std::optional<std::string> BodiesPath;
};
FirstRunStore FirstRunAnswer(const std::optional<std::pair<bool, std::string>>& answer);

// The first-run question ("Welcome"), plugged in by the settings window:
// nullopt for Cancel, else (useFileSystem, folder text). Unset, and in an
// unattended run, the default answer is taken: files under the preset
// bodies folder.
using FirstRunQuestion = std::function<std::optional<std::pair<bool, std::string>>(const Settings& values)>;
void SetFirstRunQuestion(FirstRunQuestion question);
FirstRunQuestion CurrentFirstRunQuestion();

// Start-up on a first run (after cvp.ini's folders were read): asks (or
// takes the default), then stores the answer: the row BodiesAsFiles, the
// bodies folder in `values` and in cvp.ini [Folders] BodiesPath when the
// files were chosen. Errors are thrown.
void SettleFirstRun(SettingsRowStore& store, IniFile& cvpIni, Settings& values, bool unattended);

}  // namespace cvp
