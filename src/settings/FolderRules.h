#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The rules of the Default Folders page and of the auto-delete exclusion
// list, without the windows.

namespace cvp {

// The save folder of a user who chose none, the same for a new data folder
// and for a blanked box: "Corvane Pro" under the XDG download folder (else
// under ~/Downloads); `documentsFolder` + "Download" when no home folder is
// known; empty when neither is.
std::string SaveFolderDefault(std::string_view documentsFolder);

// The text a blank folder box gets when it is left, by its index in
// FolderSlots() (SettingsCommit.h); empty for the global descript.ion
// folder, which may stay blank. `dataFolder` and `documentsFolder` end
// with "/".
std::string FolderBoxDefault(std::size_t slot, std::string_view dataFolder, std::string_view documentsFolder);
// The box's text after leaving it: unchanged unless blank.
std::string LeaveFolderBox(std::size_t slot, std::string_view text, std::string_view dataFolder,
                           std::string_view documentsFolder);
// The folder browser's title of each box.
std::string_view FolderBrowserTitle(std::size_t slot);

// The exclusion list: read from its comma text ([AutoDelete] Exclusions),
// kept sorted ignoring case, duplicates (ignoring case) dropped.
std::vector<std::string> ReadExclusions(std::string_view commaText);
std::string ExclusionsText(const std::vector<std::string>& list);
// Adds an entry in its sorted place; false (list unchanged) when an equal
// entry, ignoring case, is there.
bool AddExclusion(std::vector<std::string>& list, const std::string& entry);
// Removes the entries at the given indexes.
void RemoveExclusions(std::vector<std::string>& list, std::vector<std::size_t> indexes);
// The extension the "Add Exclusion" dialog gives for what was typed: empty
// (the dialog's Cancel) when it is blank; otherwise trimmed (a file's
// extension never holds blanks), lower case, with a "." in front when it
// does not start with one.
std::string ExclusionFromTyped(std::string_view typed);

// The header spool (".hdr" files waiting for the parser, ".tmp" files a
// worker is still writing) follows a new headers folder: refused while a
// ".tmp" file is there; otherwise every ".hdr" file is moved (across file
// systems copied, then removed). False with the reason; on a failure the
// files moved so far go back.
bool MoveHeaderSpool(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

}  // namespace cvp
