#include "attachments/StagedSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "attachments/SaveNames.h"
#include "core/base/FileUtils.h"
#include "core/base/Paths.h"

namespace cvp {

namespace {

constexpr std::string_view kPartSuffix = ".part";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool IsJobTag(std::string_view t) {
    if (t.empty())
        return false;
    if (t.front() == 'm') {
        if (t.size() != 17)
            return false;
        for (char c : t.substr(1))
            if (!IsHexDigit(c))
                return false;
        return true;
    }
    if (t.size() > 19)
        return false;
    for (char c : t)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// `mode`: the permissions of a file that O_CREAT makes (the umask applies).
int OpenNoFollow(const std::string& path, int flags, mode_t mode = 0) {
    for (;;) {
        int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

// Reads up to n bytes; fewer only at the end of the file. -1 on error.
ssize_t ReadFully(int fd, char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Whether two regular files hold the same bytes.
bool SameContents(const std::string& a, const std::string& b, std::uint64_t size) {
    int fa = OpenNoFollow(a, O_RDONLY);
    if (fa < 0)
        return false;
    int fb = OpenNoFollow(b, O_RDONLY);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    std::vector<char> ba(1 << 20), bb(1 << 20);
    bool same = true;
    std::uint64_t left = size;
    while (same) {
        ssize_t ra = ReadFully(fa, ba.data(), ba.size());
        ssize_t rb = ReadFully(fb, bb.data(), bb.size());
        if (ra < 0 || rb < 0 || ra != rb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(ra)) != 0) {
            same = false;
            break;
        }
        if (ra == 0)
            break;
        left -= std::min<std::uint64_t>(left, static_cast<std::uint64_t>(ra));
    }
    ::close(fa);
    ::close(fb);
    return same && left == 0;
}

void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string SaveJobTag(std::int64_t queueID, std::string_view headerID) {
    if (queueID > 0)
        return std::to_string(queueID);
    // FNV-1a: stable from run to run, unlike std::hash.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : headerID) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[18];
    std::snprintf(buf, sizeof buf, "m%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::string TemporarySaveName(std::string_view component, std::string_view tag) {
    const std::size_t fixed = 1 + 1 + tag.size() + kPartSuffix.size();
    std::string name = SanitizeOutsideName(component, kMaxNameBytes > fixed + 1 ? kMaxNameBytes - fixed : 1);
    if (name.empty())
        name = "attachment";
    return "." + name + "." + std::string(tag) + std::string(kPartSuffix);
}

bool IsTemporarySaveName(std::string_view fileName, std::string* tag) {
    if (fileName.size() < 1 + 1 + 1 + 1 + kPartSuffix.size() || fileName.front() != '.')
        return false;
    if (fileName.substr(fileName.size() - kPartSuffix.size()) != kPartSuffix)
        return false;
    std::string_view rest = fileName.substr(1, fileName.size() - 1 - kPartSuffix.size());
    std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::string_view t = rest.substr(dot + 1);
    // The name between: what CleanFileName leaves never starts with a dot.
    if (!IsJobTag(t) || rest.front() == '.')
        return false;
    if (tag)
        *tag = std::string(t);
    return true;
}

int RemoveJobTemporaries(const std::string& folder, std::string_view tag) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> doomed;
    while (dirent* e = ::readdir(dir)) {
        std::string t;
        if (IsTemporarySaveName(e->d_name, &t) && t == tag)
            doomed.emplace_back(e->d_name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : doomed) {
        std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

int RemoveStaleTemporaries(const std::string& folder, long long olderThanSeconds, long long nowSeconds) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
        if (IsTemporarySaveName(e->d_name))
            names.emplace_back(e->d_name);
    ::closedir(dir);
    const long long now = nowSeconds >= 0
                              ? nowSeconds
                              : static_cast<long long>(
                                    std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            now - static_cast<long long>(st.st_mtime) > olderThanSeconds && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

StagedFile OpenStagedFile(const std::string& folder, const std::string& component, std::string_view tag) {
    StagedFile f;
    f.tempPath = folder + "/" + TemporarySaveName(component, tag);
    // A temporary of this job left by a run that was killed gives way.
    struct stat st {};
    if (::lstat(f.tempPath.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = EEXIST;
            return f;
        }
        ::unlink(f.tempPath.c_str());
    }
    // Plain data: without a mode, O_CREAT took whatever the stack held
    // (set-id and sticky bits seen), and a saved file could be executable.
    f.fd = OpenNoFollow(f.tempPath, O_WRONLY | O_CREAT | O_EXCL, 0644);
    return f;
}

PublishResult PublishStagedFile(const std::string& tempPath, const std::string& folder, const std::string& component,
                                bool takeIdentical, const std::function<bool(const std::string& path)>& mayTake) {
    PublishResult r;
    int fd = OpenNoFollow(tempPath, O_RDONLY);
    if (fd < 0) {
        r.error = errno;
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = errno ? errno : EINVAL;
        ::close(fd);
        return r;
    }
    if (::fdatasync(fd) != 0) {
        r.error = errno;
        ::close(fd);
        return r;
    }
    ::close(fd);
    // No hidden files: a final name never starts with a dot.
    const std::string visible = VisibleFileName(component, ".");
    SaveNameCandidates names(folder, visible.empty() ? std::string("attachment") : visible);
    r.ext = names.Ext();
    for (int n = 0; n < SaveNameCandidates::kMaxTries; ++n) {
        std::string name = names.Name(n);
        auto joined = SafeJoin(folder, name);
        if (!joined)
            continue;
        const std::string path = joined->string();
        int e = RenameNoReplace(tempPath, path);
        if (e == 0) {
            SyncFolder(folder);
            r.ok = true;
            r.path = path;
            r.name = name;
            return r;
        }
        if (e != EEXIST) {
            r.error = e;
            return r;
        }
        struct stat other {};
        if (takeIdentical && ::lstat(path.c_str(), &other) == 0 && S_ISREG(other.st_mode) &&
            other.st_size == st.st_size && (!mayTake || mayTake(path)) &&
            SameContents(tempPath, path, static_cast<std::uint64_t>(st.st_size))) {
            ::unlink(tempPath.c_str());
            r.ok = true;
            r.reused = true;
            r.path = path;
            r.name = name;
            return r;
        }
    }
    r.error = EEXIST;
    return r;
}

bool IsDiskFullError(int error) { return error == ENOSPC || error == EDQUOT; }

void SaveTestHold(const char* point) {
    static const char* const hold = std::getenv("CVP_TEST_SAVE_HOLD");
    if (!hold || !*hold)
        return;
    std::string_view s(hold);
    std::string_view name = s.substr(0, s.find(':'));
    if (name != point)
        return;
    static int arrivals = 0;
    int wanted = 1;
    if (std::size_t colon = s.find(':'); colon != std::string_view::npos)
        wanted = std::atoi(std::string(s.substr(colon + 1)).c_str());
    if (++arrivals != wanted)
        return;
    if (const char* signal = std::getenv("CVP_TEST_SAVE_HOLD_SIGNAL")) {
        int fd = ::open(signal, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t w = ::write(fd, point, std::strlen(point));
            (void)w;
            ::close(fd);
        }
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace cvp
