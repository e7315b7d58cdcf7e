/*
 * Works out the folder defaults, keeps the auto-delete exclusion list and moves waiting header
 * files to a new folder. The folder functions share one slot numbering: 0 to 3 are the save
 * folders, 4 to 7 the working folders and 8 the one that may stay blank. The exclusion functions
 * rely on a list sorted without regard to case, which AddExclusion maintains and ReadExclusions
 * builds through it.
 */
#include "settings/FolderRules.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/base/IniFile.h"
#include "settings/BodyStorage.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

// Indexed by slot, so the order must match the cases of FolderBoxDefault.
constexpr std::array<std::string_view, 9> kTitles{
    "Select the default destination folder for picture attachments",
    "Select the default destination folder for audio attachments",
    "Select the default destination folder for video attachments",
    "Select the default destination folder for other attachments",
    "Select a folder for temporary files",
    "Select a folder for body storage",
    "Select a folder for header files",
    "Select a folder for import batches",
    "Select a folder for the global descript.ion file",
};

// Must treat as equal what SameTextAscii treats as equal, since AddExclusion uses both on the same
// list.
bool LessNoCase(const std::string& a, const std::string& b) { return LowerCaseAscii(a) < LowerCaseAscii(b); }

}  // namespace

std::string SaveFolderDefault(std::string_view documentsFolder) {
    const std::string downloads = DownloadsFolder("");
    if (!downloads.empty())
        return (fs::path(downloads) / "Corvane Pro").string();
    if (documentsFolder.empty())
        return {};
    // "/docs" and "/docs/" both give "/docs/Download".
    std::string d(documentsFolder);
    if (d.back() != '/')
        d += '/';
    return d + "Download";
}

std::string FolderBoxDefault(std::size_t slot, std::string_view data, std::string_view docs) {
    switch (slot) {
        case 0:
        case 1:
        case 2:
        case 3: return SaveFolderDefault(docs);
        // The name is appended as it is, so `data` needs its final "/": "/data/" gives
        // "/data/Temp", but "/data" would give "/dataTemp".
        case 4: return std::string(data) + "Temp";
        case 5: return std::string(data) + "Bodies";
        case 6: return std::string(data) + "Headers";
        case 7: {
            std::string d(data);
            // "/data/" becomes "/data"; the length test keeps a lone "/" from turning into an
            // empty path.
            if (d.size() > 1 && d.back() == '/')
                d.pop_back();
            return d;
        }
        default: return {};
    }
}

std::string LeaveFolderBox(std::size_t slot, std::string_view text, std::string_view data, std::string_view docs) {
    // The global descript.ion folder may stay blank.
    if (!IsBlankText(text) || slot >= 8)
        return std::string(text);
    return FolderBoxDefault(slot, data, docs);
}

std::string_view FolderBrowserTitle(std::size_t slot) { return slot < kTitles.size() ? kTitles[slot] : ""; }

// Going through AddExclusion sorts the entries and drops repeats, keeping the first spelling:
// ".NFO,.nfo,.jpg" gives ".jpg", ".NFO".
std::vector<std::string> ReadExclusions(std::string_view commaText) {
    std::vector<std::string> list;
    for (std::string& item : CommaTextToList(commaText))
        if (!item.empty())
            AddExclusion(list, item);
    return list;
}

std::string ExclusionsText(const std::vector<std::string>& list) {
    return list.empty() ? std::string() : ListToCommaText(list);
}

bool AddExclusion(std::vector<std::string>& list, const std::string& entry) {
    for (const std::string& e : list)
        if (SameTextAscii(e, entry))
            return false;
    // upper_bound needs the list already sorted by LessNoCase; an entry put in by other means
    // could send later ones to the wrong place.
    list.insert(std::upper_bound(list.begin(), list.end(), entry, LessNoCase), entry);
    return true;
}

void RemoveExclusions(std::vector<std::string>& list, std::vector<std::size_t> indexes) {
    // Erasing from the highest index down keeps the remaining indexes valid, and dropping repeats
    // keeps one index from removing two entries: {3, 1, 1} erases 3, then 1. Indexes past the end
    // are skipped.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        if (*it < list.size())
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
}

std::string ExclusionFromTyped(std::string_view typed) {
    if (IsBlankText(typed))
        return {};
    // " JPG " becomes ".jpg" and ".Nfo" becomes ".nfo". The blank test comes first because front()
    // needs a character to look at.
    std::string t = LowerCaseAscii(Trim(typed));
    if (t.front() != '.')
        t.insert(t.begin(), '.');
    return t;
}

bool MoveHeaderSpool(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code ec;
    // No old folder means there is nothing to move, which counts as success.
    if (from.empty() || !fs::is_directory(from, ec))
        return true;
    // The files are collected before the first one is moved, so a ".tmp" file found late in the
    // listing still refuses the change with nothing touched.
    std::vector<fs::path> spool;
    for (const auto& e : fs::directory_iterator(from, ec)) {
        const std::string ext = LowerCaseAscii(e.path().extension().string());
        if (ext == ".tmp") {
            error = "Headers are being downloaded into " + from.string() +
                    "; change the headers folder when no header download is running.";
            return false;
        }
        if (ext == ".hdr" && e.is_regular_file(ec))
            spool.push_back(e.path());
    }
    // When the folder cannot be opened the loop makes no pass and the error shows up here.
    if (ec) {
        error = ec.message();
        return false;
    }
    if (spool.empty())
        return true;
    // create_directories also returns false when it made nothing new, so the folder is looked for
    // once more before this counts as a failure.
    if (!fs::is_directory(to, ec) && !fs::create_directories(to, ec) && !fs::is_directory(to)) {
        error = "Unable to create " + to.string() + ": " + ec.message();
        return false;
    }
    std::vector<std::pair<fs::path, fs::path>> moved;
    for (const fs::path& p : spool) {
        const fs::path target = to / p.filename();
        std::string why;
        if (!MoveEntry(p, target, why)) {
            // Undone in reverse order. A failure while moving back is dropped, so the caller gets
            // the reason of the first failure.
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                std::string ignored;
                MoveEntry(it->second, it->first, ignored);
            }
            error = "Unable to move " + p.string() + ": " + why;
            return false;
        }
        moved.emplace_back(p, target);
    }
    return true;
}

}  // namespace cvp
