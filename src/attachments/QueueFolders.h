#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"

// What the save-folder dialogs share: the folder box's choices and the
// folder history file MRUList.txt, the checks of a typed folder, the Queue
// Wizard's composed folder, the post-processing profiles and the pattern
// files of the regex subfolders.

namespace cvp {

// The longest folder a job or an attachment save can keep (the width of
// queue.SaveDir and attachqueue.SaveDir), in bytes.
inline constexpr std::size_t kMaxSaveDirBytes = 200;

// A typed folder is absolute when it starts with "/" (IsAbsoluteFolder of
// the attachment thread, once trimmed); only an absolute one is tested and
// created. Relative folders lie under the default folders.
bool IsAbsoluteTyped(std::string_view text);
// The text without one trailing "/".
std::string WithoutTrailingSlash(std::string_view text);
// Fewer than 3 characters once trimmed.
bool FolderTooShort(std::string_view text);
bool FolderTooLong(std::string_view text);

// Expands the date placeholders ("<d>", "<m>", "<y>") of an absolute folder
// and creates it with its missing parents. False when it cannot be made;
// `expanded` is the folder tried either way.
bool CreateSaveFolder(std::string_view folder, TDateTime today, std::string& expanded);

// The folder box: the history first (HistoryCount lines of MRUList.txt),
// then the default folders and the workgroups' save folders not yet listed.
struct FolderChoices {
    std::vector<std::string> Items;
    int HistoryCount = 0;
};
std::filesystem::path MRUListPath(const std::filesystem::path& dataFolder);
std::vector<std::string> ReadFolderHistory(const std::filesystem::path& dataFolder);
// `defaults`: the picture, audio, video and other folders, in this order.
// `gui` may be null (no workgroup folders then).
FolderChoices LoadFolderChoices(Connection* gui, const std::filesystem::path& dataFolder,
                                const std::vector<std::string>& defaults);
// The new history: `folder` first, then the old history lines that differ
// from it, at most `mruLimit` lines (none with a limit of 0 or less).
std::vector<std::string> NewFolderHistory(const FolderChoices& choices, const std::string& folder, int mruLimit);
// Writes it to MRUList.txt (CR LF line ends). Throws std::system_error.
void StoreFolderHistory(const std::filesystem::path& dataFolder, const FolderChoices& choices,
                        const std::string& folder, int mruLimit);

// The save folder of a workgroup, trimmed ("" when it has none).
std::string WorkgroupSaveFolder(Connection& gui, int workgroupID);

// The Queue Wizard's folder from the folder box and the two subfolder boxes.
struct WizardFolderInput {
    std::string Typed;  // the folder box as typed
    bool AddNewsgroup = false;
    std::string Newsgroup;
    bool AddSubject = false;
    std::string Subject;
};
enum class FolderProblem { None, TooShort, TooLong, CannotCreate };
struct WizardFolderResult {
    FolderProblem Problem = FolderProblem::None;
    std::string SaveDir;     // the request's folder, placeholders kept
    std::string BoxText;     // what the folder box shows afterwards
    std::string Expanded;    // the folder created (absolute folders)
    bool StoreHistory = false;
};
// Composes, tests and (for an absolute folder) creates the folder. The
// newsgroup and subject become one safe folder level each.
WizardFolderResult ComposeWizardFolder(const WizardFolderInput& input, TDateTime today);

// The post-processing profiles by name: "<No Post Processing>" (id 0) first.
struct PPProfileName {
    std::int64_t ID = 0;
    std::string Description;
};
std::vector<PPProfileName> LoadPPProfiles(Connection& gui);

// Pattern files (".rgx"): section [Patterns], keys "Search" and "Format".
// Reading gives empty texts for missing keys. Both throw std::system_error
// when the file cannot be read or written.
void SavePatternFile(const std::filesystem::path& file, const std::string& search, const std::string& format);
std::pair<std::string, std::string> LoadPatternFile(const std::filesystem::path& file);

}  // namespace cvp
