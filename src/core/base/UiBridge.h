#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace cvp {

// How plain code reaches the GUI thread. Threads never touch widgets: they
// post a function that the GUI thread runs. Post is the default; Call blocks
// until the function has run and is used only where a result is needed, and
// never by a thread the GUI may be waiting for.
class UiBridge {
public:
    virtual ~UiBridge() = default;
    virtual void Post(std::function<void()> fn) = 0;
    // As Post, run no sooner than `ms` from now (a GUI with timers waits;
    // the default runs it as Post does).
    virtual void PostAfter(int ms, std::function<void()> fn) {
        (void)ms;
        Post(std::move(fn));
    }
    // True once fn has run. False when the call was refused and fn did not
    // run: a GUI that no longer turns its event loop, or threads being
    // terminated (the GUI may be joining the caller), would never answer.
    virtual bool Call(std::function<void()> fn) = 0;
};

// Runs everything at once on the calling thread (tests and the headless tools).
class DirectUiBridge final : public UiBridge {
public:
    void Post(std::function<void()> fn) override { fn(); }
    bool Call(std::function<void()> fn) override {
        fn();
        return true;
    }
};

// A bridge onto a GUI that runs an event loop on one thread. Call posts the
// function and waits for it, but never for ever: it is refused (and
// reported) once the loop has ended or while the threads are being
// terminated, and a waiting caller gives up as soon as either happens
// before its function has started. A function that was given up never runs
// later, so it may refer to the caller's stack.
class EventLoopUiBridge : public UiBridge {
public:
    bool Call(std::function<void()> fn) final;
    // The GUI's event loop has ended for good: nothing posted runs any more.
    void MarkLoopEnded() { loopEnded_->store(true); }
    bool LoopEnded() const { return loopEnded_->load(); }

protected:
    // True on the GUI thread, where Call runs the function at once.
    virtual bool OnGuiThreadNow() const = 0;
    // Tells about a refused call; the default writes it to stderr.
    virtual void Refused(const std::string& reason);
    // Shared with whatever watches the loop (it may outlive the bridge).
    std::shared_ptr<std::atomic<bool>> loopEnded_ = std::make_shared<std::atomic<bool>>(false);
};

// The bridge the program uses; the shell installs its Qt bridge at start-up.
UiBridge& Ui();
void SetUiBridge(std::shared_ptr<UiBridge> bridge);

}  // namespace cvp
