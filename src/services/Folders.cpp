#include "services/Folders.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/base/FileUtils.h"
#include "settings/FolderRules.h"

namespace cvp {

namespace {
fs::path Canonical(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? p.lexically_normal() : c;
}

// True when `inner` is `outer` or lies below it (both canonical).
bool IsSameOrBelow(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;  // a trailing separator
        if (i == inner.end() || *o != *i)
            return false;
    }
    return true;
}
}  // namespace

fs::path ChooseDataFolder(const fs::path& programFolder, const char* xdgDataHome, const char* home,
                          const std::optional<std::string>& iniSwitch) {
    std::error_code ec;
    fs::path folder;
    if (iniSwitch && !iniSwitch->empty()) {
        folder = fs::path(*iniSwitch);
        fs::create_directory(folder, ec);  // one level, as typed
        return folder;
    }
    if (fs::is_regular_file(programFolder / "cvp.ini", ec))
        return programFolder;
    if (xdgDataHome && *xdgDataHome && fs::path(xdgDataHome).is_absolute())
        folder = fs::path(xdgDataHome);
    else if (home && *home)
        folder = fs::path(home) / ".local" / "share";
    else
        return programFolder;
    folder /= "corvane-pro";
    fs::create_directories(folder, ec);
    return folder;
}

fs::path ProgramFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

fs::path ReadmePath() {
    std::error_code ec;
    fs::path dir = ProgramFolder();
    for (int up = 0; up < 5 && !dir.empty(); ++up) {
        if (fs::is_regular_file(dir / "README.md", ec))
            return dir / "README.md";
        if (dir == dir.parent_path())
            break;
        dir = dir.parent_path();
    }
    for (const char* p : {"/usr/share/doc/corvane-pro/README.md", "/usr/local/share/doc/corvane-pro/README.md"})
        if (fs::is_regular_file(p, ec))
            return p;
    return {};
}

fs::path DocumentsFolder(const char* home) {
    if (!home || !*home)
        return ProgramFolder();
    std::error_code ec;
    fs::path docs = fs::path(home) / "Documents";
    if (!fs::is_directory(docs, ec))
        docs = fs::path(home);
    return docs / "Corvane Pro";
}

fs::path DefaultSaveFolder(const fs::path& documentsFolder) {
    const std::string folder = SaveFolderDefault(documentsFolder.string());
    if (!folder.empty())
        return folder;
    return DocumentsFolder(std::getenv("HOME")) / "Download";
}

bool TempFolderIsProtected(const fs::path& tempFolder, const std::vector<fs::path>& protectedFolders) {
    if (tempFolder.empty())
        return true;
    fs::path temp = Canonical(tempFolder);
    if (temp == temp.root_path())
        return true;
    std::vector<fs::path> guarded = protectedFolders;
    if (const char* home = std::getenv("HOME"); home && *home)
        guarded.emplace_back(home);
    for (const fs::path& g : guarded) {
        if (g.empty())
            continue;
        // The temporary folder may not be a protected folder nor hold one.
        if (IsSameOrBelow(temp, Canonical(g)))
            return true;
    }
    return false;
}

std::optional<std::string> ReadCrashMarker(const fs::path& dataFolder) {
    std::ifstream in(dataFolder / "init.dat");
    if (!in)
        return std::nullopt;
    std::string line;
    bool inStartup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inStartup = line == "[Startup]";
            continue;
        }
        if (inStartup && line.rfind("LastStart=", 0) == 0)
            return line.substr(10);
    }
    return std::string("Unknown");
}

void WriteCrashMarker(const fs::path& dataFolder, const std::string& lastStart) {
    std::ofstream out(dataFolder / "init.dat", std::ios::trunc);
    out << "[Startup]\nLastStart=" << lastStart << "\n";
}

void DeleteCrashMarker(const fs::path& dataFolder) {
    std::error_code ec;
    fs::remove(dataFolder / "init.dat", ec);
}

}  // namespace cvp
