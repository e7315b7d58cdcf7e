#include "support/FileSizeLimit.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iterator>

#include "support/TempDir.h"

namespace cvp::test {

namespace {

// Runs `body` in a child process after `prepare` (in the child too): what
// `body` returned (0-125), 126 when it threw, `unprepared` when `prepare`
// failed, -1 when the child did not end normally.
int RunInChild(const std::function<bool()>& prepare, int unprepared, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // _exit, never exit: the parent's fixtures must not be torn down here.
        if (!prepare())
            ::_exit(unprepared);
        int code = 126;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

int RunWithFileSizeLimit(std::size_t limit, const std::function<int()>& body) {
    return RunInChild(
        [limit] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
        },
        127, body);
}

int RunOnSmallDisk(const std::filesystem::path& folder, const std::string& size, const std::function<int()>& body) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return RunInChild(
        [&] {
            if (EnterPrivateMounts() && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0)
                return true;
            std::perror("small disk");
            return false;
        },
        90, body);
}

std::size_t EntriesIn(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace cvp::test
