#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cvp {

namespace fs = std::filesystem;

inline constexpr std::size_t kMaxHandOverBytes = 4096;

// The private folder of the lock file and the hand-over socket:
// $XDG_RUNTIME_DIR, else corvane-pro-<uid> (mode 0700, owned by us) in
// $TMPDIR or /tmp. Empty when no safe folder can be had: the program then
// cannot tell whether another instance runs (it says so in the Error Log).
fs::path RuntimeFolder();
// The same from given values: the runtime folder variable (null: unset) and
// the folder the fallback is made in.
fs::path RuntimeFolderFrom(const char* xdgRuntimeDir, const fs::path& tempBase);
fs::path LockFilePath(const fs::path& runtimeFolder);
fs::path HandOverSocketPath(const fs::path& runtimeFolder);

// A socket file's path as bind() and connect() take it. A socket address
// holds at most 107 bytes of path (Qt's local server 106): a longer one (a
// runtime folder deep in a long TMPDIR) is reached through an open
// descriptor of its folder, /proc/self/fd/N/<name>, while this object lives.
class SocketAddressPath {
public:
    explicit SocketAddressPath(const fs::path& socketPath);
    ~SocketAddressPath();
    SocketAddressPath(const SocketAddressPath&) = delete;
    SocketAddressPath& operator=(const SocketAddressPath&) = delete;
    const std::string& Path() const { return path_; }

private:
    int folderFd_ = -1;
    std::string path_;
};

// The single-instance lock: an exclusive lock on a file, held until the
// process ends (the kernel drops it with the process, also after a crash).
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // True when this process is the first instance; false when another
    // process holds the lock. A lock that cannot be checked counts as first
    // and leaves its reason in Error().
    bool Acquire(const fs::path& lockFile);
    const std::string& Error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

// The message a later instance sends: a marker byte, the path, a zero byte;
// with its data folder, another marker, the folder, a zero byte, the path, a
// zero byte (a receiver takes a file only for its own data folder).
std::string EncodeHandOver(const std::string& nzbPath, const std::string& dataFolder = {});
// The length of the first whole message in `received` (its last zero byte
// included); 0 while it is not complete.
std::size_t HandOverMessageLength(std::string_view received);
// The path of a received message (without its last zero byte), when it is
// one, names an existing regular file ending in ".nzb" and fits the size
// cap; nullopt otherwise.
std::optional<std::string> AcceptHandOver(const std::string& message);
// The sender's data folder a message names; empty when it names none.
std::string HandOverDataFolder(const std::string& message);
// Whether two data folders are the same folder (as the file system resolves
// them, links and "." and ".." included).
bool SameDataFolder(const fs::path& a, const fs::path& b);

// The running instance's answer to a hand-over, one byte.
enum class HandOverReply : char {
    Rejected = 0,         // not an NZB file it can read: trying again does not help
    Taken = 1,            // it has the path
    Ending = 2,           // it is ending and takes nothing more
    OtherDataFolder = 3,  // it runs on another data folder than the sender's
};

// What a sender learns.
enum class HandOverResult {
    Taken,
    Rejected,
    Ending,
    OtherDataFolder,
    NoListener,  // nobody listens on the socket
    NoAnswer,    // sent, but no answer within the time
};

// Sends the path to the running instance and waits (at most timeoutMs) until
// it has handled it.
HandOverResult SendHandOverMessage(const fs::path& socketPath, const std::string& nzbPath, int timeoutMs = 5000);

// A later start with an NZB path: hands it to the running instance, or
// takes the instance lock once that instance has ended (the start then runs
// as the first instance with the NZB). Tries again while the running one
// ends, is still starting (nobody listens yet) or is busy, for at most
// `patience`. With `dataFolder`, an instance of another data folder does not
// take the file (its downloads would go into that folder's queue). The wait
// ends early, failed, once `stopped` says so (this start was ended).
struct HandOverOutcome {
    enum class Kind { Delivered, LockTaken, Failed } What = Kind::Failed;
    std::string Reason;  // for Failed: what the running instance did
};
HandOverOutcome HandOverOrTakeLock(InstanceLock& lock, const fs::path& runtimeFolder, const std::string& nzbPath,
                                   std::chrono::milliseconds patience, const std::string& dataFolder = {},
                                   const std::function<bool()>& stopped = {});

}  // namespace cvp
