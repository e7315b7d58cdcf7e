#pragma once

namespace cvp {

// Connect and read time-outs of network connections, in milliseconds. A value
// outside kMinTimeoutMs..kMaxTimeoutMs is replaced by its default wherever it
// is read (the settings loader, the connection): 0 or below would fail every
// wait that is not instant or wait for ever, a huge one would never end a
// stalled transfer.
inline constexpr int kDefaultConnectTimeoutMs = 60000;
inline constexpr int kDefaultReadTimeoutMs = 30000;
inline constexpr int kMinTimeoutMs = 100;
inline constexpr int kMaxTimeoutMs = 600000;

constexpr bool IsValidTimeoutMs(long long ms) { return ms >= kMinTimeoutMs && ms <= kMaxTimeoutMs; }
constexpr int ConnectTimeoutOrDefault(long long ms) {
    return IsValidTimeoutMs(ms) ? static_cast<int>(ms) : kDefaultConnectTimeoutMs;
}
constexpr int ReadTimeoutOrDefault(long long ms) {
    return IsValidTimeoutMs(ms) ? static_cast<int>(ms) : kDefaultReadTimeoutMs;
}

}  // namespace cvp
