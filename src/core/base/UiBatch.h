#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace cvp {

// Calls for the GUI thread gathered into one post: while a batch waits for
// the GUI, later calls join it and run after the earlier ones, in order. A
// thread that reports thousands of small changes a second then costs the
// GUI one event per turn of its loop, not one per change.
class UiBatch {
public:
    // gapMs: a batch runs no sooner than that after the one before it, so
    // a window that repaints for each batch does so at most that often.
    explicit UiBatch(int gapMs = 0);
    // Runs fn on the GUI thread after every call added before it.
    void Post(std::function<void()> fn);
    // As Post, but a call of the same key still waiting is replaced in its
    // place: only the newest report of a kind runs.
    void PostLatest(std::uint64_t key, std::function<void()> fn);
    // As Post, and a later PostLatest of that key goes after this call
    // (what came before belongs to an older state of the key).
    void PostBarrier(std::uint64_t key, std::function<void()> fn);

    // Posts to the GUI so far (for tests).
    std::uint64_t Posts() const;

private:
    struct State;
    void Add(std::function<void()> fn, std::uint64_t key, int mode);
    std::shared_ptr<State> s_;
};

}  // namespace cvp
