#include "support/SmallDisk.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/TempDir.h"

namespace cvp::test {

int RunOnSmallDisk(const std::filesystem::path& folder, const std::string& size, const std::function<int()>& body) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // _exit, never exit: the parent's fixtures must not be torn down here.
        if (!EnterPrivateMounts() || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
            std::perror("small disk");
            ::_exit(90);
        }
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

}  // namespace cvp::test
