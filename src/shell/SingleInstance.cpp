#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/CommandLine.h"

namespace cvp {

namespace {
constexpr char kHandOverMarker = '\x01';
constexpr char kHandOverFolderMarker = '\x02';
}

fs::path RuntimeFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return RuntimeFolderFrom(std::getenv("XDG_RUNTIME_DIR"),
                             tmp && *tmp && fs::path(tmp).is_absolute() ? fs::path(tmp) : fs::path("/tmp"));
}

fs::path RuntimeFolderFrom(const char* xdgRuntimeDir, const fs::path& tempBase) {
    if (xdgRuntimeDir && *xdgRuntimeDir && fs::path(xdgRuntimeDir).is_absolute()) {
        std::error_code ec;
        if (fs::is_directory(xdgRuntimeDir, ec))
            return fs::path(xdgRuntimeDir);
    }
    fs::path folder = tempBase / ("corvane-pro-" + std::to_string(getuid()));
    mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return folder;
}

fs::path LockFilePath(const fs::path& runtimeFolder) { return runtimeFolder / "corvane-pro.lock"; }
fs::path HandOverSocketPath(const fs::path& runtimeFolder) { return runtimeFolder / "corvane-pro.socket"; }

SocketAddressPath::SocketAddressPath(const fs::path& socketPath) : path_(socketPath.string()) {
    // Qt's local server takes one byte fewer than the address holds.
    if (path_.size() + 2 <= sizeof(sockaddr_un::sun_path))
        return;
    folderFd_ = open(socketPath.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ >= 0)
        path_ = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + socketPath.filename().string();
}

SocketAddressPath::~SocketAddressPath() {
    if (folderFd_ >= 0)
        close(folderFd_);
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        close(fd_);
}

bool InstanceLock::Acquire(const fs::path& lockFile) {
    if (fd_ >= 0)
        return true;
    int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = lockFile.string() + ": " + std::strerror(errno);
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
            return false;
        error_ = lockFile.string() + ": " + std::strerror(err);
        return true;
    }
    fd_ = fd;
    return true;
}

std::string EncodeHandOver(const std::string& nzbPath, const std::string& dataFolder) {
    std::string m;
    if (!dataFolder.empty()) {
        m += kHandOverFolderMarker;
        m += dataFolder;
        m += '\0';
    } else {
        m += kHandOverMarker;
    }
    m += nzbPath;
    m += '\0';
    return m;
}

std::size_t HandOverMessageLength(std::string_view received) {
    std::size_t zero = received.find('\0');
    if (zero != std::string_view::npos && !received.empty() && received[0] == kHandOverFolderMarker)
        zero = received.find('\0', zero + 1);
    return zero == std::string_view::npos ? 0 : zero + 1;
}

std::string HandOverDataFolder(const std::string& message) {
    if (message.empty() || message[0] != kHandOverFolderMarker)
        return {};
    const std::size_t zero = message.find('\0');
    return zero == std::string::npos ? std::string() : message.substr(1, zero - 1);
}

bool SameDataFolder(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
    if (ea || eb)
        return a.lexically_normal() == b.lexically_normal();
    // "DIR" and "DIR/" are one folder.
    auto bare = [](fs::path p) { return p.has_filename() ? p : p.parent_path(); };
    return bare(ca) == bare(cb);
}

std::optional<std::string> AcceptHandOver(const std::string& message) {
    if (message.size() < 2 || message.size() > kMaxHandOverBytes)
        return std::nullopt;
    std::string path;
    if (message[0] == kHandOverMarker) {
        path = message.substr(1);
    } else if (message[0] == kHandOverFolderMarker && message.find('\0') != std::string::npos) {
        path = message.substr(message.find('\0') + 1);
    } else {
        return std::nullopt;
    }
    if (path.find('\0') != std::string::npos)
        path.resize(path.find('\0'));
    if (path.empty() || !HasNzbExtension(path))
        return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

namespace {

// Connects and sends the whole message; the socket, or -1 when nobody
// listens (or the message cannot be sent).
int ConnectAndSend(const fs::path& socketPath, const std::string& nzbPath, const std::string& dataFolder = {}) {
    const std::string message = EncodeHandOver(nzbPath, dataFolder);
    if (message.size() > kMaxHandOverBytes)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const SocketAddressPath address(socketPath);
    const std::string& sp = address.Path();
    if (sp.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, sp.c_str(), sp.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    std::size_t sent = 0;
    while (sent < message.size()) {
        ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        sent += static_cast<std::size_t>(n);
    }
    return fd;
}

// The answer on a connection: nullopt while none came within timeoutMs;
// NoListener when the peer closed without one.
std::optional<HandOverResult> ReadReply(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return std::nullopt;
    char reply = 0;
    if (ready < 0 || recv(fd, &reply, 1, 0) != 1)
        return HandOverResult::NoListener;
    switch (static_cast<HandOverReply>(reply)) {
        case HandOverReply::Taken: return HandOverResult::Taken;
        case HandOverReply::Ending: return HandOverResult::Ending;
        case HandOverReply::OtherDataFolder: return HandOverResult::OtherDataFolder;
        default: return HandOverResult::Rejected;
    }
}

std::string Why(HandOverResult r) {
    switch (r) {
        case HandOverResult::Rejected: return "it did not accept the file";
        case HandOverResult::Ending: return "it is ending and has not ended yet";
        case HandOverResult::OtherDataFolder: return "it runs on another data folder";
        // The message was sent: a busy instance may still read it later.
        case HandOverResult::NoAnswer: return "it did not answer in time (it may still take the file when it does)";
        default: return "it does not listen for files handed over";
    }
}

}  // namespace

HandOverResult SendHandOverMessage(const fs::path& socketPath, const std::string& nzbPath, int timeoutMs) {
    const int fd = ConnectAndSend(socketPath, nzbPath);
    if (fd < 0)
        return HandOverResult::NoListener;
    // Like a blocking send: wait until the receiver has handled it.
    const std::optional<HandOverResult> r = ReadReply(fd, timeoutMs);
    close(fd);
    return r.value_or(HandOverResult::NoAnswer);
}

HandOverOutcome HandOverOrTakeLock(InstanceLock& lock, const fs::path& runtimeFolder, const std::string& nzbPath,
                                   std::chrono::milliseconds patience, const std::string& dataFolder,
                                   const std::function<bool()>& stopped) {
    using Clock = std::chrono::steady_clock;
    constexpr int kSliceMs = 100;
    const Clock::time_point deadline = Clock::now() + patience;
    const auto left = [&] {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    const auto taken = [] { return HandOverOutcome{HandOverOutcome::Kind::LockTaken, {}}; };
    const auto ended = [&stopped] { return stopped && stopped(); };
    // Ended before a message went out, the running instance has not got the
    // file; ended while a sent one waits for its answer, a busy instance may
    // still read it and take the file.
    const HandOverOutcome endedFirst{HandOverOutcome::Kind::Failed,
                                     "this start was ended before the running instance took it"};
    const HandOverOutcome endedUnanswered{
        HandOverOutcome::Kind::Failed,
        "this start was ended before the running instance answered (it may still take the file when it does)"};
    const fs::path socketPath = HandOverSocketPath(runtimeFolder);
    const fs::path lockFile = LockFilePath(runtimeFolder);
    HandOverResult last = HandOverResult::NoListener;
    for (;;) {
        if (const int fd = ConnectAndSend(socketPath, nzbPath, dataFolder); fd >= 0) {
            // Sent: the answer is awaited on this connection only, so that a
            // busy receiver never gets the path twice.
            std::optional<HandOverResult> r;
            while (!r && left() > 0) {
                if (ended()) {
                    close(fd);
                    return endedUnanswered;
                }
                r = ReadReply(fd, std::min(kSliceMs, left()));
                // Ended without answering: this start runs in its place.
                if (!r && lock.Acquire(lockFile)) {
                    close(fd);
                    return taken();
                }
            }
            close(fd);
            // Time ran out on a new try: one that said it is ending still is.
            last = r ? *r : last == HandOverResult::Ending ? last : HandOverResult::NoAnswer;
            if (last == HandOverResult::Taken)
                return {HandOverOutcome::Kind::Delivered, {}};
            if (last == HandOverResult::Rejected || last == HandOverResult::OtherDataFolder)
                return {HandOverOutcome::Kind::Failed, Why(last)};
        } else {
            last = HandOverResult::NoListener;
        }
        // Ending, still starting, or gone: the lock tells which.
        if (lock.Acquire(lockFile))
            return taken();
        if (left() <= 0)
            return {HandOverOutcome::Kind::Failed, Why(last)};
        if (ended())
            return endedFirst;
        poll(nullptr, 0, std::min(kSliceMs, left()));
    }
}

}  // namespace cvp
