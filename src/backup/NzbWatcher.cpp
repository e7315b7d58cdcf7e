#include "backup/NzbWatcher.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/base/Progress.h"
#include "core/db/Connection.h"
#include "queue/NzbImport.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

bool IsNzb(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".nzb";
}

// The path as a file URL's path part: every byte but the unreserved ones
// and "/" percent-encoded.
std::string UrlPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string LocalStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

}  // namespace

NzbWatcher::NzbWatcher(Connection& gui, fs::path iniFile, NzbWatcherHooks hooks)
    : gui_(gui), ini_(std::move(iniFile)), hooks_(std::move(hooks)) {}

fs::path NzbWatcher::DefaultTrashFolder() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
        return fs::path(x) / "Trash";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".local/share/Trash";
}

bool NzbWatcher::MoveToTrash(const fs::path& file, const fs::path& trash, std::string& error) {
    std::error_code ec;
    fs::create_directories(trash / "files", ec);
    fs::create_directories(trash / "info", ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    const std::string base = file.filename().string();
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        const fs::path info = trash / "info" / (name + ".trashinfo");
        // The info file is made exclusively first: it reserves the name.
        std::FILE* f = std::fopen(info.c_str(), "wx");
        if (!f)
            continue;
        const std::string text = "[Trash Info]\nPath=" + UrlPath(fs::absolute(file, ec).string()) +
                                 "\nDeletionDate=" + LocalStamp() + "\n";
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        std::fclose(f);
        const fs::path target = trash / "files" / name;
        if (written && !fs::exists(target, ec)) {
            fs::rename(file, target, ec);
            if (ec) {
                // Another file system: copy, then remove the original.
                ec.clear();
                fs::copy_file(file, target, ec);
                if (!ec)
                    fs::remove(file, ec);
            }
            if (!ec)
                return true;
            error = ec.message();
        }
        fs::remove(info, ec);
        if (!error.empty())
            return false;
    }
    error = "no free name in the trash";
    return false;
}

bool NzbWatcher::SetAside(const fs::path& file, const std::string& suffix) {
    // Never over an earlier file of that name: "<name>.2<suffix>" and on.
    for (int n = 1; n < 1000; ++n) {
        const std::string target = file.string() + (n == 1 ? "" : "." + std::to_string(n)) + suffix;
        const int e = RenameNoReplace(file.string(), target);
        if (e == 0)
            return true;
        if (e != EEXIST)
            break;
    }
    failed_.insert(file);  // never again this session
    return false;
}

void NzbWatcher::Fail(const fs::path& file, const std::string& reason) {
    if (hooks_.LogError)
        hooks_.LogError("Auto-Watch: " + file.string(), "Unable to import the NZB file", reason);
    deferred_.erase(file);
    SetAside(file, ".error");
}

void NzbWatcher::Take(const fs::path& file, const AutoWatchFolder& folder, const AutoWatchSettings& settings) {
    NzbImportOptions o;
    o.Queue = folder.Priority > 0;
    o.Priority = o.Queue ? folder.Priority : 5;
    o.OnHold = o.Queue && folder.QueueHold;
    o.SaveDir = folder.AutoSave;
    if (o.Queue && folder.PPProfile > 0 && hooks_.CreatePPSet) {
        try {
            o.PPSetID = static_cast<int>(hooks_.CreatePPSet(gui_, folder.PPProfile));
        } catch (const std::exception& e) {
            if (hooks_.LogError)
                hooks_.LogError("Auto-Watch: " + file.string(), "Unable to create the post-processing set", e.what());
        }
    }
    try {
        const NzbImportReport r = ImportNzbFile(gui_, file.string(), o);
        ++imported_;
        deferred_.erase(file);
        if (hooks_.LogEvent)
            hooks_.LogEvent("Auto-Watch NZB file imported", r.Summary());
    } catch (const NzbError& e) {
        // A fault of the file itself: set aside for good.
        Fail(file, e.what());
        return;
    } catch (const std::exception& e) {
        // The database (busy, lost): the file is fine and is tried again
        // at a later look; the reason is logged once.
        if (deferred_.insert(file).second && hooks_.LogError)
            hooks_.LogError("Auto-Watch: " + file.string(), "Unable to import the NZB file now; it is tried again",
                            e.what());
        return;
    }
    std::error_code ec;
    std::string error;
    if (settings.DeleteAfterImport) {
        if (settings.UseRecycleBin) {
            const fs::path trash = hooks_.TrashFolder.empty() ? DefaultTrashFolder() : hooks_.TrashFolder;
            if (MoveToTrash(file, trash, error))
                return;
        } else if (fs::remove(file, ec)) {
            return;
        } else {
            error = ec.message();
        }
        if (hooks_.LogError)
            hooks_.LogError("Auto-Watch: " + file.string(), "Unable to delete the imported NZB file", error);
    }
    // Kept (or not deletable): renamed so that it is not imported again.
    SetAside(file, ".imported");
}

int NzbWatcher::Poll() {
    imported_ = 0;
    // Not while the GUI connection is inside a transaction of a long job
    // that pumps events (an mbox import), nor while a progress window is
    // open: the import would fail for no fault of the file.
    if (gui_.InTransaction() || ProgressWindowOpen())
        return 0;
    const AutoWatchSettings settings = AutoWatchSettings::Load(ini_);
    std::map<fs::path, Seen> now;
    for (const AutoWatchFolder& folder : settings.Folders) {
        if (!folder.Enabled || folder.Folder.empty())
            continue;
        std::error_code ec;
        std::vector<fs::path> files;
        for (auto it = fs::directory_iterator(folder.Folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file(ec) && IsNzb(it->path()) && !failed_.count(it->path()))
                files.push_back(it->path());
            if (files.size() >= 10000)
                break;
        }
        for (const fs::path& p : files) {
            Seen s;
            s.Size = fs::file_size(p, ec);
            if (ec)
                continue;
            s.Time = fs::last_write_time(p, ec);
            if (ec)
                continue;
            // Taken when its size and time stood still since the last look
            // (a file still being written is left for the next one).
            auto before = seen_.find(p);
            if (before != seen_.end() && before->second.Size == s.Size && before->second.Time == s.Time && s.Size > 0)
                Take(p, folder, settings);
            else
                now[p] = s;
        }
    }
    seen_.swap(now);
    return imported_;
}

}  // namespace cvp
