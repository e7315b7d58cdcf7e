/*
 * Gathers functions in a shared State and has the GUI bridge run them together. The first call
 * added while no run is pending posts State::Run through Ui(); later ones join the list until Run
 * takes it. The posted lambda co-owns State, so a waiting batch outlives its UiBatch.
 */
#include "core/base/UiBatch.h"

#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/UiBridge.h"

namespace cvp {

struct UiBatch::State {
    std::mutex Lock;
    std::vector<std::function<void()>> Calls;
    std::unordered_map<std::uint64_t, std::size_t> Latest;  // key -> index in Calls
    bool Posted = false;
    std::uint64_t Posts = 0;
    int GapMs = 0;
    std::chrono::steady_clock::time_point LastRun{};

    void Run() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(Lock);
            // Taken under the lock but run outside it, so a function may add to this batch; that
            // call goes into a new post.
            calls.swap(Calls);
            // The indexes point into the list just taken and would be wrong for the new one.
            Latest.clear();
            Posted = false;
            LastRun = std::chrono::steady_clock::now();
        }
        for (auto& fn : calls)
            if (fn)
                fn();
    }
};

UiBatch::UiBatch(int gapMs) : s_(std::make_shared<State>()) { s_->GapMs = gapMs; }

void UiBatch::Post(std::function<void()> fn) { Add(std::move(fn), 0, 0); }
void UiBatch::PostLatest(std::uint64_t key, std::function<void()> fn) { Add(std::move(fn), key, 1); }
void UiBatch::PostBarrier(std::uint64_t key, std::function<void()> fn) { Add(std::move(fn), key, 2); }

std::uint64_t UiBatch::Posts() const {
    std::lock_guard lock(s_->Lock);
    return s_->Posts;
}

void UiBatch::Add(std::function<void()> fn, std::uint64_t key, int mode) {
    int wait = 0;
    {
        std::lock_guard lock(s_->Lock);
        if (mode == 1) {
            auto it = s_->Latest.find(key);
            if (it != s_->Latest.end()) {
                // Keeps the old place: PostLatest(7, a), Post(b), PostLatest(7, c) runs c, then b.
                s_->Calls[it->second] = std::move(fn);
            } else {
                s_->Latest.emplace(key, s_->Calls.size());
                s_->Calls.push_back(std::move(fn));
            }
        } else {
            // Forgetting the key leaves its waiting call in the list, but a later PostLatest is
            // appended behind the barrier.
            if (mode == 2)
                s_->Latest.erase(key);
            s_->Calls.push_back(std::move(fn));
        }
        if (s_->Posted)
            return;
        s_->Posted = true;
        ++s_->Posts;
        if (s_->GapMs > 0) {
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - s_->LastRun)
                                   .count();
            // With a gap of 100 ms and 30 ms since the last run began, waits 70; after 250 ms,
            // none.
            wait = since < s_->GapMs ? static_cast<int>(s_->GapMs - since) : 0;
        }
    }
    // Posted after the lock is released: DirectUiBridge calls Run at once, and Run takes the same
    // non-recursive mutex.
    if (wait > 0)
        Ui().PostAfter(wait, [s = s_] { s->Run(); });
    else
        Ui().Post([s = s_] { s->Run(); });
}

}  // namespace cvp
