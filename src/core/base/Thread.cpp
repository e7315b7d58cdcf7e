#include "core/base/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>

namespace cvp {

Thread::~Thread() {
    if (thread_.joinable()) {
        stop_.request_stop();
        thread_.join();
    }
}

void Thread::Start() {
    if (thread_.joinable())
        return;
    running_.store(true);
    thread_ = std::thread([this] {
        std::string shortName = name_.substr(0, 15);  // the kernel's limit
        pthread_setname_np(pthread_self(), shortName.c_str());
        std::string error;
        try {
            Execute();
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown exception";
        }
        running_.store(false);
        if (OnTerminate)
            OnTerminate(*this, error);
    });
}

void Thread::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void Thread::LowerCurrentPriority(int niceDelta) {
    // Per-thread nice value on Linux: setpriority on the thread id.
    auto tid = static_cast<id_t>(syscall(SYS_gettid));
    int current = getpriority(PRIO_PROCESS, tid);
    setpriority(PRIO_PROCESS, tid, current + niceDelta);
}

}  // namespace cvp
