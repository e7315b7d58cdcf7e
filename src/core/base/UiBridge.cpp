#include "core/base/UiBridge.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>

#include "core/base/ThreadControl.h"

namespace cvp {

namespace {
std::shared_ptr<UiBridge>& Slot() {
    static std::shared_ptr<UiBridge> bridge = std::make_shared<DirectUiBridge>();
    return bridge;
}

// One blocking call, shared by the caller and the posted function.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable done;
    std::function<void()>* fn = nullptr;  // null once the caller gave up
    bool started = false;
    bool finished = false;
    std::exception_ptr error;  // rethrown on the caller's thread
};

// How often a waiting caller looks whether it should give up.
constexpr auto kRecheck = std::chrono::milliseconds(50);
}  // namespace

UiBridge& Ui() { return *std::atomic_load(&Slot()); }

void SetUiBridge(std::shared_ptr<UiBridge> bridge) {
    std::atomic_store(&Slot(), bridge ? std::move(bridge) : std::make_shared<DirectUiBridge>());
}

void EventLoopUiBridge::Refused(const std::string& reason) {
    std::fprintf(stderr, "Corvane Pro: a call into the window was refused: %s\n", reason.c_str());
}

bool EventLoopUiBridge::Call(std::function<void()> fn) {
    if (!fn)
        return true;
    if (OnGuiThreadNow()) {
        fn();
        return true;
    }
    auto why = [this]() -> const char* {
        if (LoopEnded())
            return "the event loop has ended";
        if (Control().TerminateThreads.load())
            return "the threads are being terminated";
        return nullptr;
    };
    if (const char* reason = why()) {
        Refused(reason);
        return false;
    }
    auto call = std::make_shared<PendingCall>();
    call->fn = &fn;
    Post([call] {
        std::function<void()>* f = nullptr;
        {
            std::lock_guard lock(call->mutex);
            if (!call->fn)
                return;  // the caller has given up and gone
            call->started = true;
            f = call->fn;
        }
        std::exception_ptr error;
        try {
            (*f)();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(call->mutex);
        call->error = error;
        call->finished = true;
        call->done.notify_all();
    });
    std::unique_lock lock(call->mutex);
    while (!call->finished) {
        call->done.wait_for(lock, kRecheck);
        if (call->finished || call->started)
            continue;  // once started it runs to its end
        if (const char* reason = why()) {
            call->fn = nullptr;
            lock.unlock();
            Refused(reason);
            return false;
        }
    }
    if (call->error)
        std::rethrow_exception(call->error);
    return true;
}

}  // namespace cvp
