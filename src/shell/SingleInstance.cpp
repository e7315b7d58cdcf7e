#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/CommandLine.h"

namespace cvp {

namespace {
constexpr char kHandOverMarker = '\x01';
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

std::string EncodeHandOver(const std::string& nzbPath) {
    std::string m(1, kHandOverMarker);
    m += nzbPath;
    m += '\0';
    return m;
}

std::optional<std::string> AcceptHandOver(const std::string& message) {
    if (message.size() < 2 || message.size() > kMaxHandOverBytes || message[0] != kHandOverMarker)
        return std::nullopt;
    std::string path = message.substr(1);
    if (path.find('\0') != std::string::npos)
        path.resize(path.find('\0'));
    if (path.empty() || !HasNzbExtension(path))
        return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

bool SendHandOver(const fs::path& socketPath, const std::string& nzbPath, int timeoutMs) {
    std::string message = EncodeHandOver(nzbPath);
    if (message.size() > kMaxHandOverBytes)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sp = socketPath.string();
    if (sp.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, sp.c_str(), sp.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::size_t sent = 0;
        while (sent < message.size()) {
            ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        if (sent == message.size()) {
            // Like a blocking send: wait until the receiver has handled it.
            pollfd p{fd, POLLIN, 0};
            char ack = 0;
            ok = poll(&p, 1, timeoutMs) > 0 && recv(fd, &ack, 1, 0) == 1;
        }
    }
    close(fd);
    return ok;
}

}  // namespace cvp
