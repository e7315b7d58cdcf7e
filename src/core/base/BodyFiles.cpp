#include "core/base/BodyFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagedPrefix = ".cvb-staged-";
constexpr std::string_view kStagedSuffix = ".tmp";

std::atomic<unsigned> tempCounter{0};

// A name no other writer of this process uses at the same time.
std::string UniqueTail() { return std::to_string(::getpid()) + "-" + std::to_string(tempCounter++); }

// Creates `path` (which must not exist) holding `text`. Nothing is left
// when it fails.
bool WriteNewFile(const fs::path& path, std::string_view text, std::string& error, int& errorNumber) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        errorNumber = errno;
        error = std::strerror(errorNumber);
        return false;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            errorNumber = errno;
            error = std::strerror(errorNumber);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        errorNumber = errno;
        error = std::strerror(errorNumber);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

bool IsStagedBodyName(std::string_view name) {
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
    std::error_code ec;
    if (fs::exists(current, ec))
        return current;
    fs::path old = OldBodyFilePath(bodiesPath, workgroupID, headerRef, partMessageID);
    if (fs::exists(old, ec))
        return old;
    return current;
}

bool WriteBodyFile(const fs::path& path, std::string_view text, std::string& error) {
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
        if (errorNumber != EEXIST)
            return {};
    }
    return {};
}

bool PlaceStagedBody(const fs::path& staged, const fs::path& path, std::string& error) {
    if (::rename(staged.c_str(), path.c_str()) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}

void DiscardStagedBody(const fs::path& staged) {
    if (!staged.empty())
        ::unlink(staged.c_str());
}

std::size_t RemoveStagedBodies(const fs::path& bodiesPath) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(bodiesPath, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsStagedBodyName(it->path().filename().string()))
            continue;
        std::error_code rec;
        if (it->is_regular_file(rec) && fs::remove(it->path(), rec))
            ++removed;
    }
    return removed;
}

}  // namespace cvp
