/*
 * Writes, measures, deletes and opens files, and derives folder names, digests, date-expanded
 * paths, process priority and worker pauses from small building blocks. The whole-file writer is
 * the core: text and piecewise callers meet in one function that fills a hidden neighbour file and
 * renames it over the target. Errors come back as return values or error codes, while an exception
 * thrown by a caller's producer passes through after clean-up. The functions keep nothing between
 * calls, but the disk guard sets the shared terminate flag and the pause helpers act on the thread
 * control handed to them, where a pause must be requested before the workers are woken.
 */
#include "core/base/FileUtils.h"
#include "core/base/PauseWait.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/base/DatabaseEngine.h"
#include "core/base/Process.h"
#include "core/base/Prompter.h"
#include "core/base/Ascii.h"

namespace cvp {

int RenameNoReplace(const std::string& from, const std::string& to) {
    // The kernel checks for the taken name and renames in one step, so no other process can create
    // `to` between the check and the rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int e = errno;
    // EINVAL comes from a file system that does not know the flag and ENOSYS from a kernel without
    // the call. Any other error, EEXIST included, is the real answer and must not lead to the
    // fallback.
    if (e != EINVAL && e != ENOSYS)
        return e;
    // A file system without the flag: a hard link fails on a taken name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

namespace {

// ".<name>.XXXXXX" beside `file`, made with O_EXCL so that no other file is
// ever opened. The name is cut so that the suffix still fits.
int CreateHiddenBeside(const fs::path& file, mode_t mode, std::string& temp) {
    std::string name = file.filename().string();
    // 200 bytes of the name plus two dots and six random letters make 208, which stays below the
    // usual limit of 255 bytes for a file name.
    std::size_t cut = std::min<std::size_t>(name.size(), 200);
    // UTF-8 continuation bytes have the form 10xxxxxx. If byte 200 is the third byte of a
    // character, the cut moves back to 198, its first byte, so the whole character is dropped
    // rather than split.
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a UTF-8 sequence
    name.resize(cut);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    // Only a name that is already taken earns another try with fresh letters. Any other failure of
    // open, such as a missing folder or no permission, would just repeat and is returned at once
    // with errno set.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        std::string suffix;
        // The "- 1" leaves out the terminating NUL of the literal, so the index runs over the 62
        // letters and digits.
        for (unsigned char r : random)
            suffix.push_back(kLetters[r % (sizeof kLetters - 1)]);
        temp = (folder / ("." + name + "." + suffix)).string();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// One write may take only part of the bytes, so the view shrinks by what was taken until it is
// empty. On false, errno tells why, and callers read it straight away.
bool WriteAllTo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno. EIO is put there because the caller stores
            // errno as its failure code, and a 0 would count as success.
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool WriteWholeFile(const fs::path& file, std::string_view bytes, WholeFileError* error, WholeFileOptions options) {
    // The result of `put` can be ignored here, since the writer remembers the first error itself
    // and reports it at the end.
    return WriteWholeFile(
        file, [bytes](const WholeFilePut& put) { put(bytes); }, error, options);
}

bool WriteWholeFile(const fs::path& file, const std::function<void(const WholeFilePut& put)>& produce,
                    WholeFileError* error, WholeFileOptions options) {
    auto fail = [&](int code, bool created) {
        if (error)
            *error = {std::error_code(code, std::generic_category()), created};
        return false;
    };
    fs::path real = file;
    std::error_code ec;
    // A rename replaces the link itself, not what it points to, so the target's real path is
    // worked out first. The temporary file then also lies in the target's folder, on the same file
    // system, as rename requires.
    if (fs::is_symlink(file, ec)) {
        fs::path target = fs::canonical(file, ec);
        if (!ec)
            real = target;
    }
    // The mode of the file replaced, exactly; a new file's less the umask.
    std::optional<mode_t> keep;
    struct stat st {};
    // When nothing is there yet, or it is not a regular file, `keep` stays empty and the mode in
    // the options applies.
    if (::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A file this user may not write stays, as it would for a write in place.
        if (!options.replaceReadOnly && ::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(errno, false);
        keep = st.st_mode & 07777;
    }
    std::string temp;
    const int fd = CreateHiddenBeside(real, keep ? *keep : options.newFileMode, temp);
    if (fd < 0)
        return fail(errno, false);

    constexpr std::size_t kBuffer = 65536;
    std::string buffer;
    // Holds the first error. Once it is not 0, nothing more is written, and each later step leaves
    // it alone so that the original cause is reported.
    int code = 0;
    auto flush = [&] {
        if (code == 0 && !WriteAllTo(fd, buffer))
            code = errno;
        buffer.clear();
        return code == 0;
    };
    const WholeFilePut put = [&](std::string_view piece) {
        if (code != 0)
            return false;
        // With 40000 bytes buffered, a piece of 30000 would make 70000, so the buffer is written
        // out first and the piece then starts a new one. A piece of 65536 or more finds the buffer
        // empty after this check, so writing it directly below keeps the pieces in order.
        if (buffer.size() + piece.size() > kBuffer && !flush())
            return false;
        if (piece.size() < kBuffer) {
            buffer.append(piece);
            return true;
        }
        if (!WriteAllTo(fd, piece))
            code = errno;
        return code == 0;
    };
    // The producer is the caller's code and may throw. The descriptor and the temporary file must
    // go before the exception travels on, and the target has not been touched yet.
    try {
        produce(put);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // The last buffered bytes go out first. The mode is then set explicitly because open applied
    // the umask and was given only the lower nine bits, while `keep` also holds the set-id and
    // sticky bits.
    if (flush() && keep && ::fchmod(fd, *keep) != 0)
        code = errno;
    // The data must reach the disk before the rename does. Otherwise a crash could leave the final
    // name on a file whose content was never stored.
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    // The close runs whatever happened before, but its error counts only when no earlier one is
    // held, as some file systems report a failed write only here.
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temp.c_str(), real.c_str()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(temp.c_str());
        return fail(code, true);
    }
    // The new folder entry reaches the disk too.
    const fs::path folder = real.parent_path().empty() ? fs::path(".") : real.parent_path();
    // The target is already replaced at this point, so a folder that cannot be opened or synced
    // does not turn the result into a failure.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

namespace {

// An empty string becomes "/", so callers check for an empty folder before they come here.
std::string WithSlash(std::string s) {
    if (s.empty() || s.back() != '/')
        s.push_back('/');
    return s;
}

void WarnFolder(const std::string& folder) {
    ShowMessage("Could not create directory: \r" + folder, "", TaskIcon::Warning);
}

}  // namespace

std::string GetTempFolder(const std::string& tempFolder, const std::string& fallback) {
    std::error_code ec;
    if (tempFolder.empty()) {
        WarnFolder(tempFolder);
        return fallback;
    }
    if (!fs::is_directory(tempFolder, ec)) {
        fs::create_directory(tempFolder, ec);
        if (ec) {
            WarnFolder(tempFolder);
            return fallback;
        }
    }
    // Checked again after the creation, so that the path is returned only when a folder is really
    // there.
    if (!fs::is_directory(tempFolder, ec)) {
        WarnFolder(tempFolder);
        return fallback;
    }
    return tempFolder;
}

fs::path MakeTempFileName(TempFiles& temp) { return temp.MakeTempFile("CP", ".tmp"); }

bool ForceFolder(const std::string& path) {
    std::string p = path;
    // One trailing slash is dropped, but a lone "/" is kept because it is the root folder itself.
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty())
        return false;
    std::error_code ec;
    if (fs::is_directory(p, ec))
        return true;
    fs::create_directories(p, ec);
    // The answer comes from looking at the folder, not from create_directories, which also returns
    // false when the folder already existed, for example because another thread made it in the
    // meantime.
    return fs::is_directory(p, ec);
}

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
    if (folder.empty())
        return std::nullopt;
    // A download folder may not exist yet: ask for its nearest existing parent.
    std::error_code ec;
    // The path is made absolute so that the climb through its parents ends at "/", which has no
    // relative part, instead of running out at an empty path.
    fs::path p = fs::absolute(folder, ec);
    if (ec)
        return std::nullopt;
    while (!fs::exists(p, ec) && p.has_relative_path())
        p = p.parent_path();
    struct statvfs st {};
    if (statvfs(p.c_str(), &st) != 0)
        return std::nullopt;
    // f_bavail leaves out the blocks reserved for the superuser, and it counts in units of
    // f_frsize. Both are widened first so that the product is not computed in a narrower type.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

bool FreeSpaceIsEnough(std::uint64_t freeBytes, long long lowDiskMB) {
    // The division drops the started megabyte. With a limit of 500, a volume with 500.9 MB free
    // gives 500 > 500 and so counts as full; 501 MB is enough.
    return static_cast<long long>(freeBytes / 1048576u) > lowDiskMB;
}

bool FolderHasFreeSpace(const std::string& folder, long long lowDiskMB, bool diskFullAutoStop) {
    auto free = FreeBytes(folder);
    // An unreadable volume counts as having room, so a failed query neither blocks the work nor
    // ends the threads.
    if (!free || FreeSpaceIsEnough(*free, lowDiskMB))
        return true;
    if (diskFullAutoStop)
        Control().TerminateThreads.store(true);
    return false;
}

bool DataFolderHasFreeSpace(const std::string& folder, const std::string& mysqlHost, long long lowDiskMB,
                            bool diskFullAutoStop) {
    if (DatabaseEngine() == Engine::MySQL && !SameTextAscii(mysqlHost, "localhost") && mysqlHost != "127.0.0.1")
        return true;
    return FolderHasFreeSpace(folder, lowDiskMB, diskFullAutoStop);
}

bool ShellDeleteFile(const std::string& path, const fs::path& managedRoot) {
    if (path.empty() || managedRoot.empty())
        return false;
    std::error_code ec;
    fs::path target = fs::absolute(path, ec);
    if (ec || !IsInside(managedRoot, target))
        return false;
    // Both paths are compared in resolved form, so another spelling of the root, such as one with
    // "/." at its end, is still recognised and refused.
    if (fs::weakly_canonical(target, ec) == fs::weakly_canonical(fs::absolute(managedRoot), ec))
        return false;
    // The link itself is looked at, not its target, so a dangling link can be deleted too.
    // remove_all likewise removes a link without touching what it points to.
    if (!fs::exists(fs::symlink_status(target, ec)))
        return false;
    fs::remove_all(target, ec);
    return !ec;
}

void ShellOpen(const std::string& fileOrURL) {
    if (fileOrURL.empty())
        return;
    TProcess process;
    // A leading "-" would read as an option of xdg-open.
    std::string arg = fileOrURL.front() == '-' ? "./" + fileOrURL : fileOrURL;
    process.Arguments = {"xdg-open", arg};
    process.Execute();
}

std::optional<std::string> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "");
    for (std::string dir; std::getline(ss, dir, ':');) {
        // An empty entry in PATH traditionally means the current folder; it is skipped here, so a
        // program is not picked up from there.
        if (dir.empty())
            continue;
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        // Folders usually carry the execute bit as well, so the regular-file test is needed beside
        // access.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

namespace {
// An "http://" or "https://" address, which the opener takes as it is.
bool IsWebAddress(std::string_view text) {
    for (std::string_view scheme : {"http://", "https://"})
        if (text.size() > scheme.size() && SameTextAscii(text.substr(0, scheme.size()), scheme))
            return true;
    return false;
}
}  // namespace

bool DesktopOpenerTakes(const std::string& path) {
    // GIO's opener answers as soon as a program has taken the file, and
    // fails when none is set for the type or a type it is a kind of;
    // xdg-open where there is no GIO. A path never reads as an option.
    std::error_code ec;
    const bool url = IsWebAddress(path);
    // A web address must stay as it is, while a file path becomes absolute and so begins with "/",
    // whatever its first character was.
    const std::string file = url ? path : fs::absolute(path, ec).string();
    std::vector<std::string> argv;
    if (auto gio = FindOnPath("gio"))
        argv = {*gio, "open", file};
    else if (auto xdg = FindOnPath("xdg-open"))
        argv = {*xdg, file};
    else
        return false;
    TProcess p;
    p.Arguments = argv;
    p.Directory = url ? std::string() : fs::path(file).parent_path().string();
    p.Wait = true;
    // An opener that runs the program itself (xdg-open without a desktop)
    // is still at work when the wait ends: the file is being opened.
    constexpr int kOpenerWaitMs = 5000;
    const std::shared_ptr<TProcessThread> run = p.Execute();
    // The wait runs out only while the opener is still running, and that counts as taken. When it
    // ended in time, it must have started and returned 0.
    if (!run->Done.WaitFor(kOpenerWaitMs))
        return true;
    return run->Started() && run->ExitCode() == 0;
}

std::string LocalAppDataFolder(const std::string& fallback) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute path is accepted; a relative one would depend on the current folder, so the
    // search goes on to HOME.
    if (xdg && xdg[0] == '/')
        return WithSlash(std::string(TrimView(xdg)));
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return WithSlash(std::string(home)) + ".local/share/";
    return fallback;
}

namespace {
// A folder of ~/.config/user-dirs.dirs ("XDG_DOCUMENTS_DIR", ...) with a
// trailing "/", or "" when the file does not name it.
std::string XdgUserDir(const std::string& home, std::string_view name) {
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    std::string config = (cfg && cfg[0] == '/') ? std::string(cfg) : home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = std::string(name) + "=";
    // Bounded: the file is a handful of short lines.
    for (int n = 0; n < 1000 && std::getline(in, line); ++n) {
        // The first line with a usable value wins. With home "/home/u", the line
        // XDG_DOCUMENTS_DIR="$HOME/Docs" loses its quotes, gives "/home/u/Docs" and is returned as
        // "/home/u/Docs/". A value that starts with neither "$HOME" nor "/" is passed over.
        std::string_view l = TrimView(line);
        if (l.substr(0, key.size()) != key)
            continue;
        std::string_view v = l.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        std::string value;
        if (v.substr(0, 5) == "$HOME")
            value = home + std::string(v.substr(5));
        else if (!v.empty() && v.front() == '/')
            value = std::string(v);
        if (!value.empty())
            return WithSlash(value);
    }
    return {};
}
}  // namespace

std::string DocumentsFolder(const std::string& fallback) {
    const char* homeEnv = std::getenv("HOME");
    if (!homeEnv || homeEnv[0] != '/')
        return fallback;
    const std::string home = homeEnv;
    std::string dir = XdgUserDir(home, "XDG_DOCUMENTS_DIR");
    return dir.empty() ? WithSlash(home) : dir;
}

std::string DownloadsFolder(const std::string& fallback) {
    const char* homeEnv = std::getenv("HOME");
    if (!homeEnv || homeEnv[0] != '/')
        return fallback;
    const std::string home = homeEnv;
    std::string dir = XdgUserDir(home, "XDG_DOWNLOAD_DIR");
    return dir.empty() ? WithSlash(home) + "Downloads/" : dir;
}

std::int64_t FolderSize(const std::string& folder, bool recursive) {
    std::int64_t total = 0;
    std::error_code ec;
    // An empty name means the current folder. A folder that cannot be opened counts as 0 bytes.
    fs::directory_iterator it(folder.empty() ? "." : folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        // symlink_status does not follow links, so a link is neither a regular file nor a folder
        // here. It adds nothing to the total, and the recursion cannot run in circles through it.
        fs::file_status st = it->symlink_status(ec);
        if (ec)
            continue;
        if (fs::is_regular_file(st)) {
            auto size = it->file_size(ec);
            if (!ec)
                total += static_cast<std::int64_t>(size);
        } else if (fs::is_directory(st) && recursive) {
            // The dot rule applies to folders only: hidden files in a visited folder are still
            // counted.
            std::string name = it->path().filename().string();
            if (!name.empty() && name.front() != '.')
                total += FolderSize(it->path().string(), true);
        }
    }
    return total;
}

namespace {
std::string HexOf(const unsigned char* bytes, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high half of the byte comes first: 0xA3 gives "a" and then "3".
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 15]);
    }
    return out;
}
}  // namespace

std::string DigestToHex(const std::array<unsigned char, 16>& digest) { return HexOf(digest.data(), digest.size()); }

std::string MD5Hex(std::string_view text) {
    std::string_view t = TrimView(text);
    std::array<unsigned char, 16> digest{};
    unsigned int len = 0;
    EVP_Digest(t.data(), t.size(), digest.data(), &len, EVP_md5(), nullptr);
    return DigestToHex(digest);
}

std::string SHA256Hex(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
    return HexOf(digest.data(), digest.size());
}

std::string CleanFileName(std::string_view name, LeadingDots leading) {
    std::string s(name);
    for (char& c : s) {
        switch (c) {
            case '"': case '&': case '*': case '/': case ':': case ';':
            case '<': case '>': case '?': case '^':
                c = '_';
                break;
            default:
                break;
        }
    }
    // This also takes the underscores that the replacement above has just put at the end: "What?"
    // turns into "What_" and then "What".
    while (!s.empty() && s.back() == '_')
        s.pop_back();
    s = SanitizeOutsideName(s);
    // No hidden files, nothing that reads as a program option.
    if (leading == LeadingDots::KeepEnding)
        return SanitizeOutsideName(VisibleFileName(s, ".-"));
    // A name made of nothing but dots and dashes ends up empty.
    s.erase(0, std::min(s.find_first_not_of(".-"), s.size()));
    return SanitizeOutsideName(s);
}

std::string VisibleFileName(std::string_view name, std::string_view leading) {
    // The clamp matters because find_first_not_of gives npos for a name made only of such
    // characters, and substr would throw on that position.
    const std::size_t lead = std::min(name.find_first_not_of(leading), name.size());
    const std::string_view rest = name.substr(lead);
    // ".rar" has the run "." and the rest "rar" without a dot, so it becomes "_.rar". "..a.txt"
    // still has its own dot and becomes "a.txt"; "--list" has no dot in its run and becomes
    // "list".
    if (lead > 0 && !rest.empty() && name.substr(0, lead).find('.') != std::string_view::npos &&
        rest.find('.') == std::string_view::npos)
        return "_." + std::string(rest);
    return std::string(rest);
}

std::string ExpandDateMacros(std::string_view path) { return ExpandDateMacros(path, Now()); }

std::string ExpandDateMacros(std::string_view path, TDateTime today) {
    DateParts d = DecodeDateTime(today);
    char dd[8], mm[8], yy[16];
    std::snprintf(dd, sizeof dd, "%02d", d.day);
    std::snprintf(mm, sizeof mm, "%02d", d.month);
    std::snprintf(yy, sizeof yy, "%d", d.year);
    std::string s(path);
    // One pass is made for each macro. The values are digits only, so no pass can create a new
    // macro. For 5 March 2024, "<y>-<M>/<d>" becomes "2024-03/05".
    for (auto [macro, value] : {std::pair<char, const char*>{'d', dd}, {'m', mm}, {'y', yy}}) {
        std::string out;
        for (std::size_t i = 0; i < s.size();) {
            // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, so "<D>"
            // matches as well.
            if (i + 3 <= s.size() && s[i] == '<' && (s[i + 1] | 0x20) == macro && s[i + 2] == '>') {
                out += value;
                i += 3;
            } else {
                out.push_back(s[i++]);
            }
        }
        s.swap(out);
    }
    return s;
}

bool SetProcessPriority(int level) {
    // Indexed by level: level 2 is the normal nice value 0, lower levels yield more and higher
    // ones go below 0, down to -15 for level 5.
    static constexpr int kNice[] = {19, 10, 0, -5, -10, -15};
    if (level < 0 || level > 5)
        return true;
    // On Linux a nice value belongs to a thread: set it on every thread.
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return setpriority(PRIO_PROCESS, 0, kNice[level]) == 0;
    bool ok = true;
    while (dirent* e = readdir(dir)) {
        // Skips "." and ".."; the other entries are named by thread id.
        if (e->d_name[0] == '.')
            continue;
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(std::atoi(e->d_name)), kNice[level]) != 0)
            ok = false;
    }
    closedir(dir);
    return ok;
}

bool WaitForThreadsPaused(ThreadControl& control, std::chrono::milliseconds timeout,
                          const std::function<bool()>& cancelled) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the cancel and the deadline, so threads that have already paused give true
        // even with a timeout of 0. The steady clock keeps the limit unaffected by changes of the
        // system time.
        if (AllThreadsPaused(control))
            return true;
        if (cancelled && cancelled())
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool PauseWorkerThreads(ThreadControl& control, const std::function<bool()>& waitForPause) {
    // The request comes before the events are set, so a thread woken from its wait already finds
    // the pause. In the other order it could look too early and go back to sleep without pausing.
    control.TakePause(PauseHold::Maintenance);
    for (Event* e : {&control.QueueEvent, &control.DeleteEvent, &control.HeaderParserEvent, &control.CleanupEvent,
                     &control.AutoSaveEvent})
        e->Set();
    bool ok = waitForPause ? waitForPause() : WaitForThreadsPaused(control, std::chrono::seconds(60));
    // On success the maintenance hold stays in place, so the caller has to give it back when its
    // work is done.
    if (ok)
        return true;
    if (control.GivePause(PauseHold::Maintenance))
        control.WakeResumed();
    return false;
}

}  // namespace cvp
