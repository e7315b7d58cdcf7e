/*
 * Checks, loads and saves the watch folder settings and builds the list of save folders offered to
 * the user. Load cleans what it reads: numbers are brought into range, texts are trimmed, and
 * options that depend on another are switched off without it. Save writes the values as they
 * stand, so such rules take effect at the next Load.
 */
#include "backup/AutoWatchSettings.h"

#include <algorithm>
#include <fstream>

#include "core/base/IniFile.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {

// Folder indexes start at 0 but section names at 1: index 0 is WatchFolder1, index 3 is
// WatchFolder4.
std::string Section(int i) { return "WatchFolder" + std::to_string(i + 1); }

std::int64_t Number(const std::string& text, std::int64_t def) {
    std::int64_t v = 0;
    return TryTextToInt64(text, v) ? v : def;
}

// Strips spaces and tabs at both ends and keeps those inside; a text of nothing else becomes
// empty.
std::string TrimmedText(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

AutoWatchFolderCheck ValidateAutoWatchFolder(const std::string& path) {
    // Characters, not bytes: a UTF-8 sequence counts once.
    std::size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: for C3 A9 only C3
    // adds one.
    for (unsigned char c : path)
        chars += (c & 0xC0) != 0x80;
    if (chars < 3)
        return AutoWatchFolderCheck::TooShort;
    if (chars >= 200)
        return AutoWatchFolderCheck::TooLong;
    std::string folder = path;
    // Drops trailing slashes, so /a/b// is tested as /a/b. The size test keeps the last character,
    // which leaves the root as a single slash.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return AutoWatchFolderCheck::Ok;
    std::filesystem::create_directories(folder, ec);
    return !ec && std::filesystem::is_directory(folder, ec) ? AutoWatchFolderCheck::Ok : AutoWatchFolderCheck::NotCreated;
}

std::vector<std::string> AutoWatchMruFolders(const std::filesystem::path& dataFolder,
                                             const std::vector<std::string>& defaults) {
    std::vector<std::string> list;
    std::ifstream in(dataFolder / "MRUList.txt", std::ios::binary);
    std::string line;
    // The cap of 1000 counts the kept lines, not the empty ones. Defaults are added after it and
    // may take the list beyond it.
    while (in && std::getline(in, line) && list.size() < 1000) {
        // The file is opened in binary mode, so a Windows line ending leaves its carriage return
        // on the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            list.push_back(line);
    }
    // Folds A to Z only; other letters must match exactly.
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return s;
    };
    for (const auto& d : defaults) {
        if (d.empty())
            continue;
        bool present = false;
        // Compares with the growing list, so a default repeated among the defaults is also added
        // once.
        for (const auto& e : list)
            present = present || lower(e) == lower(d);
        if (!present)
            list.push_back(d);
    }
    return list;
}

std::filesystem::path AutoWatchIniPath(const std::filesystem::path& dataFolder) { return dataFolder / "autowatch.ini"; }

AutoWatchSettings AutoWatchSettings::Load(const std::filesystem::path& iniFile) {
    AutoWatchSettings s;
    std::error_code ec;
    if (!std::filesystem::exists(iniFile, ec))
        return s;
    const IniFile ini(iniFile);
    s.DeleteAfterImport = ini.ReadString("Global", "DeleteAfterImport", "0") == "1";
    s.UseRecycleBin = s.DeleteAfterImport && ini.ReadString("Global", "UseRecycleBin", "0") == "1";
    for (int i = 0; i < kFolders; ++i) {
        AutoWatchFolder& f = s.Folders[static_cast<std::size_t>(i)];
        f.Enabled = ini.ReadString(Section(i), "Enabled", "0") == "1";
        if (!f.Enabled)
            continue;
        f.Folder = TrimmedText(ini.ReadString(Section(i), "Folder", ""));
        // Clamped while still 64 bits wide, so a huge number cannot wrap in the cast: 12 gives 9,
        // -3 gives 0, and a text that is no number gives 0.
        f.Priority = static_cast<int>(std::clamp<std::int64_t>(Number(ini.ReadString(Section(i), "Priority", "0"), 0), 0, 9));
        f.AutoSave = TrimmedText(ini.ReadString(Section(i), "AutoSave", ""));
        f.PPProfile = std::max<std::int64_t>(0, Number(ini.ReadString(Section(i), "PPProfile", "0"), 0));
        // Needs the priority read above: a folder that only imports has nothing to hold in the
        // queue.
        f.QueueHold = f.Priority > 0 && ini.ReadString(Section(i), "QueueHold", "0") == "1";
    }
    return s;
}

void AutoWatchSettings::Save(const std::filesystem::path& iniFile) const {
    IniFile ini(iniFile);
    ini.WriteString("Global", "DeleteAfterImport", DeleteAfterImport ? "1" : "0");
    ini.WriteString("Global", "UseRecycleBin", UseRecycleBin ? "1" : "0");
    for (int i = 0; i < kFolders; ++i) {
        const AutoWatchFolder& f = Folders[static_cast<std::size_t>(i)];
        if (!f.Enabled) {
            ini.WriteString(Section(i), "Enabled", "0");
            continue;
        }
        ini.WriteString(Section(i), "Enabled", "1");
        ini.WriteString(Section(i), "Folder", f.Folder);
        ini.WriteString(Section(i), "Priority", std::to_string(f.Priority));
        ini.WriteString(Section(i), "AutoSave", f.AutoSave);
        ini.WriteString(Section(i), "PPProfile", std::to_string(f.PPProfile));
        ini.WriteString(Section(i), "QueueHold", f.QueueHold ? "1" : "0");
    }
}

}  // namespace cvp
