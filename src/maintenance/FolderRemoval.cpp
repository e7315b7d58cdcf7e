/*
 * Deletes message body folders below one bodies directory, working through open directory handles
 * instead of path strings. BodyFolderRemover keeps the root handle and one cached handle per
 * workgroup; Remove checks the name, opens the folder relative to that handle, has EmptyFolder
 * clear it recursively and then unlinks it. Failures are gathered, not thrown: the first errno is
 * kept while the rest is still deleted. ForEachSideBySide spreads such calls over threads, and the
 * removals share only the handle map behind its mutex.
 */
#include "maintenance/FolderRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "core/base/FileUtils.h"

namespace cvp {

namespace {

// Sub-folders (never written by the program) are followed this deep at most.
constexpr int kMaxDepth = 16;

bool IsFolderName(std::string_view name) {
    // Also keeps "..", slashes and the empty name away from openat and unlinkat.
    return name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Takes the result of the call just made, as errno belongs to it; an entry that had already
// vanished counts as removed.
bool Gone(int rc) { return rc == 0 || errno == ENOENT; }

// The errno of the first failure, for the report.
bool Kept(bool ok, int& error) {
    if (!ok && error == 0)
        error = errno;
    return ok;
}

// Empties the folder behind the open handle `fd` (which it closes): files
// and links unlinked relative to the handle, sub-folders entered by handle
// without following links. True when nothing is left; `error` takes the
// errno of the first entry that stayed.
bool EmptyFolder(int fd, bool countBytes, std::int64_t& bytes, int depth, int& error) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // Recorded before close, which may change errno. On success the DIR owns fd and closedir
        // ends it.
        Kept(false, error);
        ::close(fd);
        return false;
    }
    const int at = ::dirfd(dir);
    bool clean = true;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        unsigned char type = e->d_type;
        struct stat st {};
        bool stated = false;
        // A stat is made only when readdir gives no type or a file's size is wanted.
        if (type == DT_UNKNOWN || (countBytes && type == DT_REG)) {
            if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Kept stands left of && here and below, so it runs even when clean is already
                // false; the other order would skip the later unlinks too.
                clean = Kept(errno == ENOENT, error) && clean;
                continue;
            }
            stated = true;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            const int sub = depth < kMaxDepth ? ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            if (sub < 0) {
                // No openat was made at the depth limit, so errno is set by hand for the report.
                if (depth >= kMaxDepth)
                    errno = ELOOP;
                clean = Kept(depth < kMaxDepth && errno == ENOENT, error) && clean;
                continue;
            }
            clean = EmptyFolder(sub, countBytes, bytes, depth + 1, error) && clean;
            clean = Kept(Gone(::unlinkat(at, name, AT_REMOVEDIR)), error) && clean;
            continue;
        }
        if (stated && S_ISREG(st.st_mode))
            bytes += static_cast<std::int64_t>(st.st_size);
        clean = Kept(Gone(::unlinkat(at, name, 0)), error) && clean;
    }
    ::closedir(dir);
    return clean;
}

}  // namespace

BodyFolderRemover::BodyFolderRemover(const std::filesystem::path& bodiesPath) {
    if (BodiesPathUsable(bodiesPath))
        root_ = ::open(bodiesPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

BodyFolderRemover::~BodyFolderRemover() {
    for (const auto& [id, fd] : workgroups_)
        if (fd >= 0)
            ::close(fd);
    if (root_ >= 0)
        ::close(root_);
}

int BodyFolderRemover::Workgroup(std::int64_t workgroupID) {
    std::lock_guard lock(mutex_);
    auto it = workgroups_.find(workgroupID);
    if (it == workgroups_.end()) {
        const int fd = root_ < 0 ? -1
                                 : ::openat(root_, std::to_string(workgroupID).c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A failed open is cached as -1 as well, so this object does not try that workgroup again.
        it = workgroups_.emplace(workgroupID, fd).first;
    }
    return it->second;
}

FolderRemoved BodyFolderRemover::Remove(std::int64_t workgroupID, std::string_view name, bool countBytes) {
    FolderRemoved r;
    if (!IsFolderName(name))
        return r;
    const int parent = Workgroup(workgroupID);
    if (parent < 0)
        return r;
    const std::string n(name);
    const int fd = ::openat(parent, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return r;
        r.Existed = true;
        // A link or a file where the folder belongs goes as such.
        if (errno == ELOOP || errno == ENOTDIR)
            r.Removed = Kept(Gone(::unlinkat(parent, n.c_str(), 0)), r.Error);
        else
            Kept(false, r.Error);
        return r;
    }
    r.Existed = true;
    // EmptyFolder closes fd. Its result is joined last below, so the folder itself is tried even
    // when something in it stayed.
    const bool clean = EmptyFolder(fd, countBytes, r.Bytes, 0, r.Error);
    r.Removed = Kept(Gone(::unlinkat(parent, n.c_str(), AT_REMOVEDIR)), r.Error) && clean;
    return r;
}

void BodyFolderRemover::Sync() {
    std::lock_guard lock(mutex_);
    for (const auto& [id, fd] : workgroups_)
        if (fd >= 0)
            ::fsync(fd);
}

void ForEachSideBySide(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
    constexpr std::size_t kPerHelper = 8;
    // With 20 items and 8 threads, min(7, 20 / 8) starts 2 helpers; below 8 items the calling
    // thread works alone.
    const std::size_t helpers = std::min(threads > 0 ? threads - 1 : 0, count / kPerHelper);
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        // fetch_add hands out each index once; a thread stops at the first one past the end.
        for (std::size_t i; (i = next.fetch_add(1)) < count;)
            work(i);
    };
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (std::size_t h = 0; h < helpers; ++h) {
        try {
            pool.emplace_back(run);
        } catch (const std::system_error&) {
            break;  // no thread to be had: this one does the rest
        }
    }
    run();
    for (std::thread& t : pool)
        t.join();
}

}  // namespace cvp
