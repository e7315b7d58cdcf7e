/*
 * Decides whether a purge may start, paces its progress bar and resumes the paused threads
 * afterwards.
 */
#include "shell/PowerPurgeLaunch.h"

#include <algorithm>

#include "core/base/ThreadControl.h"

namespace cvp {

bool PowerPurgeRefused(Engine engine, bool useInnoDB) { return engine == Engine::MySQL && useInnoDB; }

std::optional<PurgeProgressClimb::Step> PurgeProgressClimb::Tick(
    const std::function<std::optional<int>()>& readPercent,
    const std::function<std::optional<std::string>()>& readText) {
    // A new percent is read only when the bar has reached the last target: a first reading of 30
    // is climbed in 30 ticks before the next one. A reading below the bar leaves it standing, and
    // after a target of 100 no more are taken.
    if (shown_ >= target_ && target_ < 100) {
        const std::optional<int> p = readPercent ? readPercent() : std::nullopt;
        target_ = p ? std::clamp(*p, 0, 100) : 100;
    }
    std::optional<std::string> read = readText ? readText() : std::nullopt;
    std::string text = read ? std::move(*read) : previous_;
    std::optional<Step> step;
    if (shown_ < target_) {
        ++shown_;
        step = Step{shown_, text};
    } else if (text != previous_) {
        step = Step{shown_, text};
    }
    previous_ = std::move(text);
    return step;
}

bool ResumeAfterPurge(ThreadControl& control) {
    if (control.ShuttingDown.load())
        return false;
    // Gives back the purge's own pause; a user's Stop or a repair still held
    // keeps the threads paused.
    if (control.GivePause(PauseHold::Maintenance))
        control.WakeResumed();
    return true;
}

}  // namespace cvp
