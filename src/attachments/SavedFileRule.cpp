#include "attachments/SavedFileRule.h"

#include <algorithm>
#include <sys/stat.h>
#include <system_error>

#include "core/base/Ascii.h"
#include "core/db/Query.h"
#include "attachments/QueueFolders.h"

namespace fs = std::filesystem;

namespace cvp {

namespace {

void AddRoot(std::vector<fs::path>& roots, const std::string& text) {
    const std::string folder = Trim(text);
    if (folder.empty() || folder[0] != '/')
        return;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::path(folder), ec);
    if (ec || root.empty() || root == root.root_path())
        return;  // the whole file system is no save folder
    if (std::find(roots.begin(), roots.end(), root) == roots.end())
        roots.push_back(std::move(root));
}

bool Under(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty())
            continue;  // a trailing "/" of the root
        if (p == path.end() || *p != *r)
            return false;
    }
    return p != path.end();
}

}  // namespace

std::vector<fs::path> SaveRoots(Connection& gui, const Settings& options, const fs::path& dataFolder) {
    std::vector<fs::path> roots;
    for (const std::string* f : {&options.PicFolder, &options.AudFolder, &options.VidFolder, &options.GenFolder})
        AddRoot(roots, *f);
    Query q(gui);
    q.SQL.Add("select SaveFolder from workgroups");
    for (q.Open(); !q.Eof(); q.Next())
        if (!q.Fields(0).IsNull())
            AddRoot(roots, q.Fields(0).AsString());
    q.Close();
    if (!dataFolder.empty())
        for (const std::string& line : ReadFolderHistory(dataFolder))
            AddRoot(roots, line);
    return roots;
}

SavedFileFate DeleteSavedFile(const std::string& savePath, const std::vector<fs::path>& roots) {
    if (savePath.empty() || savePath[0] != '/')
        return SavedFileFate::Missing;
    const fs::path path(savePath);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return SavedFileFate::Missing;
    if (!S_ISREG(st.st_mode))
        return SavedFileFate::Refused;
    // The folder as it really is, links in it resolved; the file itself is
    // no link (lstat above).
    std::error_code ec;
    const fs::path folder = fs::canonical(path.parent_path(), ec);
    if (ec)
        return SavedFileFate::Refused;
    const fs::path real = folder / path.filename();
    if (!std::any_of(roots.begin(), roots.end(), [&](const fs::path& r) { return Under(real, r); }))
        return SavedFileFate::Refused;
    if (!fs::remove(real, ec) || ec)
        return SavedFileFate::Refused;
    return SavedFileFate::Deleted;
}

}  // namespace cvp
