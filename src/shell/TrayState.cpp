/*
 * Turns connection and pause values into the tray icon's name and hint text, and separately
 * supplies the password test and the growing wait that a caller combines to guard the restore.
 */
#include "shell/TrayState.h"

#include <algorithm>

#include "core/base/Ascii.h"

namespace cvp {

TrayState TrayStateOf(int activeConnections, bool pauseAllThreads) {
    if (activeConnections > 0) return TrayState::Online;
    return pauseAllThreads ? TrayState::Paused : TrayState::Offline;
}

TrayLook TrayLookOnMinimize(TrayState state) {
    switch (state) {
        case TrayState::Online: return {"ONLINE", "(Online)"};
        case TrayState::Paused: return {"OFFLINE", "(Paused)"};
        case TrayState::Offline: break;
    }
    return {"OFFLINE", "(Offline)"};
}

std::optional<TrayLook> TrayLookOnTick(const TrayTick& tick) {
    if (tick.PowerPurgeRunning) return std::nullopt;
    const TrayState state = TrayStateOf(tick.ActiveConnections, tick.PauseAllThreads);
    // Starting from the minimise look keeps one icon table for both paths. With active
    // connections, queue errors and a rate text of "5 KB/s", the result is "ZONLINE" with "5
    // KB/s".
    TrayLook look = TrayLookOnMinimize(state);
    if (state == TrayState::Online) look.StateText = tick.RateText;
    if (tick.QueueHasErrors) look.Icon = "Z" + look.Icon;
    return look;
}

std::string TrayHint(std::string_view appCaption, const TrayLook& look) {
    std::string hint(appCaption);
    hint += ' ';
    hint += look.StateText;
    return hint;
}

bool TrayLocked(std::string_view trayPassword) { return !TrimView(trayPassword).empty(); }

bool TrayPasswordMatches(std::string_view typed, std::string_view trayPassword) {
    const std::string_view want = TrimView(trayPassword);
    // Every byte of the longer text is looked at, whatever matched before.
    const std::size_t n = std::max(typed.size(), want.size());
    // Missing bytes count as 0 below, so without this start value "ab" would match "ab" followed
    // by a NUL byte.
    unsigned diff = typed.size() == want.size() ? 0u : 1u;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char a = i < typed.size() ? static_cast<unsigned char>(typed[i]) : 0;
        const unsigned char b = i < want.size() ? static_cast<unsigned char>(want[i]) : 0;
        diff |= static_cast<unsigned>(a ^ b);
    }
    return diff == 0;
}

std::chrono::milliseconds LockBackoff::Failed() {
    using std::chrono::milliseconds;
    // Failures in a row give 1000, 2000, 4000, 8000, 16000 and then 30000 ms, as 32000 is cut.
    // Remaining() stays unchanged until the caller hands the wait to HoldFor.
    next_ = next_.count() == 0 ? milliseconds(1000) : std::min(next_ * 2, milliseconds(30000));
    return next_;
}

}  // namespace cvp
