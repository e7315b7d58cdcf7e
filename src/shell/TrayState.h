#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The tray icon's picture and hint, and the lock of the restore.

namespace cvp {

enum class TrayState { Online, Paused, Offline };
// Online wins over paused, paused over offline.
TrayState TrayStateOf(int activeConnections, bool pauseAllThreads);

struct TrayLook {
    std::string Icon;       // "ONLINE", "ZONLINE", "OFFLINE" or "ZOFFLINE"
    std::string StateText;  // "(Online)", "(Paused)", "(Offline)" or the rate
    friend bool operator==(const TrayLook&, const TrayLook&) = default;
};
// Going to the tray: the plain icons and the state words.
TrayLook TrayLookOnMinimize(TrayState state);
struct TrayTick {
    int ActiveConnections = 0;
    bool PauseAllThreads = false;
    bool QueueHasErrors = false;
    bool PowerPurgeRunning = false;
    std::string RateText;  // the bandwidth label's caption
};
// The look of a timer tick; nullopt while a PowerPurge runs (nothing changes).
std::optional<TrayLook> TrayLookOnTick(const TrayTick& tick);
std::string TrayHint(std::string_view appCaption, const TrayLook& look);

// A lock password of blanks only is no lock.
bool TrayLocked(std::string_view trayPassword);
// Compares the typed text with the trimmed password, in time independent of
// where they differ.
bool TrayPasswordMatches(std::string_view typed, std::string_view trayPassword);

// The wait after a wrong password: 1 s, doubling up to 30 s; a right one
// starts over.
class LockBackoff {
public:
    std::chrono::milliseconds Failed();
    void Succeeded() {
        next_ = std::chrono::milliseconds(0);
        notBefore_ = {};
    }
    std::chrono::milliseconds Current() const { return next_; }
    // The wait is served by refusing guesses until it has passed, never by
    // blocking the caller.
    void HoldFor(std::chrono::milliseconds wait) { notBefore_ = std::chrono::steady_clock::now() + wait; }
    std::chrono::milliseconds Remaining() const {
        const auto left = notBefore_ - std::chrono::steady_clock::now();
        return left.count() > 0 ? std::chrono::ceil<std::chrono::milliseconds>(left) : std::chrono::milliseconds(0);
    }

private:
    std::chrono::milliseconds next_{0};
    std::chrono::steady_clock::time_point notBefore_{};
};

}  // namespace cvp
