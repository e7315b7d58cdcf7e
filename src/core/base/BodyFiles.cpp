/*
 * Names, writes and removes the files that hold message parts. Writing goes through a temporary
 * file and a rename, so a final name appears with its whole content. A part can be written
 * directly, or staged at the top of the bodies folder and later placed or discarded; a sweep
 * removes staged files left behind. Clearing the store walks workgroup, message and file level and
 * touches only names of the expected shape.
 */
#include "core/base/BodyFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

// IsStagedBodyName recognises leftovers by these two texts, so files staged under other values
// would escape the sweep.
constexpr std::string_view kStagedPrefix = ".cvb-staged-";
constexpr std::string_view kStagedSuffix = ".tmp";

// Atomic, so two threads never draw the same number; the process id in the tail keeps processes
// apart.
std::atomic<unsigned> tempCounter{0};

// A name no other writer of this process uses at the same time.
std::string UniqueTail() { return std::to_string(::getpid()) + "-" + std::to_string(tempCounter++); }

// Creates `path` (which must not exist) holding `text`. Nothing is left
// when it fails.
bool WriteNewFile(const fs::path& path, std::string_view text, std::string& error, int& errorNumber) {
    // O_EXCL makes an existing name fail with EEXIST instead of truncating another writer's file.
    // Nothing is unlinked on this failure, since the file is not ours.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        errorNumber = errno;
        error = std::strerror(errorNumber);
        return false;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated with nothing advanced.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before close and unlink, which may overwrite errno.
            errorNumber = errno;
            error = std::strerror(errorNumber);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so an error here also discards the
    // file.
    if (::close(fd) != 0) {
        errorNumber = errno;
        error = std::strerror(errorNumber);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

// Accepts what a 64-bit id prints as: an optional minus and up to 19 digits. "42" and "-1" pass,
// "-" and "12a" do not.
bool IsWorkgroupFolderName(std::string_view name) {
    if (!name.empty() && name.front() == '-')
        name.remove_prefix(1);
    return !name.empty() && name.size() <= 19 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Lower case only: a folder name with A to F in it is not taken for a message folder.
bool IsMessageFolderName(std::string_view name) {
    return name.size() == 32 && std::all_of(name.begin(), name.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A real folder: not a link to one.
bool IsFolder(const fs::path& path) {
    // Looks at the entry itself, so a link to a folder is no folder. An entry that cannot be
    // examined gives false as well.
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

bool IsStagedBodyName(std::string_view name) {
    // The size test comes first so that the subtraction below cannot wrap. It also demands at
    // least one character between the 12 of the prefix and the 4 of the suffix.
    return name.size() > kStagedPrefix.size() + kStagedSuffix.size() &&
           name.substr(0, kStagedPrefix.size()) == kStagedPrefix &&
           name.substr(name.size() - kStagedSuffix.size()) == kStagedSuffix;
}

}  // namespace

fs::path BodyFolder(const fs::path& bodiesPath, std::int64_t workgroupID, std::string_view headerRef) {
    return bodiesPath / std::to_string(workgroupID) / MD5Hex(headerRef);
}

fs::path BodyFilePath(const fs::path& bodiesPath, std::int64_t workgroupID, std::string_view headerRef,
                      std::string_view partMessageID) {
    // The part key is the two texts joined, trimmed as a whole.
    std::string key(headerRef);
    // For the texts "abc" and "def" the hash is taken over "abcdef", so the same part under
    // another message gets another name.
    key.append(partMessageID);
    return BodyFolder(bodiesPath, workgroupID, headerRef) / (MD5Hex(key) + ".cvb");
}

fs::path OldBodyFilePath(const fs::path& bodiesPath, std::int64_t workgroupID, std::string_view headerRef,
                         std::string_view partMessageID) {
    return BodyFolder(bodiesPath, workgroupID, headerRef) / (MD5Hex(partMessageID) + ".cvb");
}

fs::path ExistingBodyFilePath(const fs::path& bodiesPath, std::int64_t workgroupID, std::string_view headerRef,
                              std::string_view partMessageID) {
    fs::path current = BodyFilePath(bodiesPath, workgroupID, headerRef, partMessageID);
    // A failing check sets the code instead of throwing and counts as absent.
    std::error_code ec;
    if (fs::exists(current, ec))
        return current;
    fs::path old = OldBodyFilePath(bodiesPath, workgroupID, headerRef, partMessageID);
    if (fs::exists(old, ec))
        return old;
    return current;
}

bool WriteBodyFile(const fs::path& path, std::string_view text, std::string& error) {
    // Put beside the target because rename cannot cross file systems. The folder must exist
    // already; it is not created here.
    const fs::path tmp = path.string() + "." + UniqueTail() + std::string(kStagedSuffix);
    int errorNumber = 0;
    if (!WriteNewFile(tmp, text, error, errorNumber))
        return false;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

fs::path StageBodyFile(const fs::path& bodiesPath, std::string_view text, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(bodiesPath, ec)) {
        fs::create_directories(bodiesPath, ec);
        // Judged by looking again, so a folder that another thread made meanwhile counts as
        // success. A plain file in the way leaves the code clear and gets the second message.
        if (!fs::is_directory(bodiesPath, ec)) {
            error = ec ? ec.message() : "Not a folder: " + bodiesPath.string();
            return {};
        }
    }
    // A name left by an earlier process with the same id is passed over.
    for (int attempt = 0; attempt < 8; ++attempt) {
        fs::path staged = bodiesPath / (std::string(kStagedPrefix) + UniqueTail() + std::string(kStagedSuffix));
        int errorNumber = 0;
        if (WriteNewFile(staged, text, error, errorNumber))
            return staged;
        // Only a taken name is worth another try; a full disk or a missing permission would fail
        // the same way again. After eight taken names `error` holds the text of the last one.
        if (errorNumber != EEXIST)
            return {};
    }
    return {};
}

bool PlaceStagedBody(const fs::path& staged, const fs::path& path, std::string& error) {
    // An existing file at the final name is replaced. On failure the caller still owns the staged
    // file and has to discard it or try again.
    if (::rename(staged.c_str(), path.c_str()) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}

void DiscardStagedBody(const fs::path& staged) {
    if (!staged.empty())
        ::unlink(staged.c_str());
}

// Goes by name alone, not by process id, so it must run before workers stage anything, or it would
// take their files too. Subfolders are not searched.
std::size_t RemoveStagedBodies(const fs::path& bodiesPath) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(bodiesPath, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsStagedBodyName(it->path().filename().string()))
            continue;
        // A separate code, so one file that cannot be removed does not end the loop, which stops
        // on `ec`.
        std::error_code rec;
        if (it->is_regular_file(rec) && fs::remove(it->path(), rec))
            ++removed;
    }
    return removed;
}

bool BodiesPathUsable(const fs::path& bodiesPath) {
    if (bodiesPath.empty() || !bodiesPath.is_absolute())
        return false;
    // Normalising first exposes a root in disguise: "/data/.." becomes "/" and is refused.
    const fs::path norm = bodiesPath.lexically_normal();
    return norm != norm.root_path();
}

// Each level is checked for name and type before going deeper, so foreign files and folders
// survive. A failure is counted and the walk continues.
BodyFilesRemoved RemoveBodyFiles(const fs::path& bodiesPath) {
    BodyFilesRemoved result;
    if (!BodiesPathUsable(bodiesPath))
        return result;
    auto fail = [&](const fs::path& path, const std::error_code& ec) {
        // Every failure is counted, but only the first keeps its text.
        if (result.Failed++ == 0)
            result.FirstError = path.string() + ": " + ec.message();
    };
    // Lists a folder completely before anything in it is deleted, since whether a running iterator
    // sees such changes is unspecified. A folder that cannot be read yields an empty list.
    auto entries = [](const fs::path& folder) {
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path());
        return out;
    };
    for (const fs::path& workgroup : entries(bodiesPath)) {
        if (!IsWorkgroupFolderName(workgroup.filename().string()) || !IsFolder(workgroup))
            continue;
        for (const fs::path& message : entries(workgroup)) {
            if (!IsMessageFolderName(message.filename().string()) || !IsFolder(message))
                continue;
            for (const fs::path& file : entries(message)) {
                std::error_code ec;
                // Skips links and folders that happen to end in ".cvb".
                if (file.extension() != ".cvb" || fs::symlink_status(file, ec).type() != fs::file_type::regular)
                    continue;
                if (fs::remove(file, ec))
                    ++result.Removed;
                else
                    fail(file, ec);
            }
            // Only an empty folder goes.
            std::error_code ec;
            fs::remove(message, ec);
        }
        std::error_code ec;
        // Comes after its message folders, so a workgroup emptied above goes too. One that still
        // holds something makes remove fail, which is expected and not counted.
        fs::remove(workgroup, ec);
    }
    return result;
}

}  // namespace cvp
