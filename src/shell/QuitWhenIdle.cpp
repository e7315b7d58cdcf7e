/*
 * Decides when the program may quit by itself. Poll weighs the job count, the idle threads and a
 * target time by the selected option; AutoQuitReadiness joins two reports into one signal under a
 * mutex; ShutdownCountdown ticks on while threads still run.
 */
#include "shell/QuitWhenIdle.h"

namespace cvp {

namespace {
constexpr double kHour = 1.0 / 24.0;
}

QuitWhenIdleLogic::QuitWhenIdleLogic(Clock clock) : clock_(std::move(clock)) { Reset(); }

void QuitWhenIdleLogic::Reset() {
    option_ = Option::QueueIdle;
    target_ = clock_() + 8 * kHour;
    idlePolls_ = 0;
}

void QuitWhenIdleLogic::SelectOption(Option option) {
    option_ = option;
    // A target already past moves to an hour from now, so that choosing a timed option does not
    // quit at once.
    if (option != Option::QueueIdle && target_ < clock_())
        target_ = clock_() + kHour;
}

std::string QuitWhenIdleLogic::Message() const {
    switch (option_) {
        case Option::QueueIdle: return "Awaiting idle status to shutdown...";
        case Option::QueueIdleOr: return "Awaiting idle status or scheduled time...";
        case Option::Until: return "Waiting for scheduled shutdown time...";
    }
    return {};
}

std::string QuitWhenIdleLogic::StatusText(long long jobsRemaining) {
    return std::to_string(jobsRemaining) + " jobs remaining";
}

QuitWhenIdleLogic::PollResult QuitWhenIdleLogic::Poll(const PollInput& in) {
    if (in.CleanupCycles > 4)
        return PollResult::Quit;
    const bool threadsIdle = in.ParserIdle && in.AutoSaveIdle;
    if (option_ != Option::QueueIdle && clock_() > target_ && threadsIdle)
        return PollResult::Quit;
    if (option_ == Option::Until)
        return PollResult::Wait;
    if (!in.JobsRemaining)
        return PollResult::CountFailed;
    if (*in.JobsRemaining != 0) {
        idlePolls_ = 0;
        return PollResult::Wait;
    }
    // Zero jobs must be counted three times without a nonzero count between: the first two polls
    // wait, the third quits if both threads are idle. A failed count leaves the tally unchanged.
    ++idlePolls_;
    return idlePolls_ > 2 && threadsIdle ? PollResult::Quit : PollResult::Wait;
}

bool AutoQuitReadiness::ReportManagerReady() {
    std::lock_guard lock(mutex_);
    manager_ = true;
    return Check();
}

bool AutoQuitReadiness::ReportQueueReady() {
    std::lock_guard lock(mutex_);
    queue_ = true;
    return Check();
}

bool AutoQuitReadiness::Fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

// Both callers hold mutex_. Only the report that completes the pair gets true; later ones get
// false.
bool AutoQuitReadiness::Check() {
    if (fired_ || !manager_ || !queue_)
        return false;
    fired_ = true;
    return true;
}

ShutdownCountdown::Tick ShutdownCountdown::OnTick(bool anyThreadRunning) {
    Tick t{std::to_string(count_) + " sec", true};
    if (count_ <= 0) {
        t.Continue = false;
        return t;
    }
    --count_;
    t.Continue = anyThreadRunning;
    return t;
}

}  // namespace cvp
