#include "core/base/Process.h"
#include "core/base/Ascii.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace cvp {

namespace {

// Starts the program; 0 when it could not be started, with the reason in
// `error`.
pid_t Spawn(const std::vector<std::string>& args, const std::string& directory, int& error) {
    error = ENOENT;
    if (args.empty() || args.front().empty())
        return 0;
    posix_spawn_file_actions_t actions;
    if ((error = posix_spawn_file_actions_init(&actions)) != 0)
        return 0;
    // Only the standard handles pass to the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling and an empty mask.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    error = rc;
    return rc == 0 ? pid : 0;
}

unsigned WaitExit(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return 0;
    if (WIFEXITED(status))
        return static_cast<unsigned>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<unsigned>(WTERMSIG(status));
    return 0;
}

}  // namespace

TProcess::TProcess() : shared_(std::make_shared<Shared>()) { shared_->owner = this; }

TProcess::~TProcess() {
    // Waits for a running OnFinished, then keeps later ones from starting.
    std::lock_guard lock(shared_->mutex);
    shared_->owner = nullptr;
}

std::shared_ptr<TProcessThread> TProcess::Execute() {
    Directory = Trim(Directory);
    auto handle = std::make_shared<TProcessThread>();
    std::thread([handle, shared = shared_, args = Arguments, dir = Directory, wait = Wait, onFinished = OnFinished] {
        int error = 0;
        pid_t pid = Spawn(args, dir, error);
        if (pid == 0) {
            handle->startError_.store(error != 0 ? error : ENOENT);
            handle->Done.Set();
            return;
        }
        handle->pid_.store(pid);
        handle->started_.store(true);
        // The child is always reaped; its exit code is reported only when
        // the caller asked to wait.
        unsigned code = WaitExit(pid);
        if (wait) {
            handle->exitCode_.store(code);
            {
                std::lock_guard lock(shared->mutex);
                if (shared->owner && onFinished)
                    onFinished(*shared->owner, code);
            }
            handle->Finished.Set();
        }
        handle->Done.Set();
    }).detach();
    return handle;
}

}  // namespace cvp
