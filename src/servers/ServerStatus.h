#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"
#include "servers/ServerRecord.h"

// The figures of the server status window and the counter dialog: the two
// download counters in MB, what is left of the allowance, their resets.

namespace cvp {

struct TServerStatusTexts {
    std::string Downloaded;  // "<MB>MB Downloaded Since <date>"
    std::string Remaining;   // "<MB>MB Remaining Per Limit of <n>MB" or "No download limit on this server"
    std::string Used;        // "<n>% Downloaded", or "(no limit)"
    std::string Total;       // "<MB>MB Total Since <date>", or the overflow text
    int BarPosition = 0;     // 0-100
};

// The texts for a row; the two reset times come as the user's date-time
// texts.
TServerStatusTexts StatusTexts(const TServerRecord& server, const std::string& lastLimitResetText,
                               const std::string& lastTotalResetText);

// The counter reset choices (the radio ids of the reset question).
inline constexpr int kResetLimitCounter = 200;
inline constexpr int kResetTotalCounter = 201;
inline constexpr int kResetBothCounters = 202;
// Sets the chosen counters to 0 and their reset times to `now` in one
// statement (any other id resets both); the jobs held for the used-up
// allowance go back to the queue with it.
void ResetCounters(Connection& gui, int serverId, int choice, TDateTime now);

// The counter dialog's texts: MB with two decimals (12 significant digits).
std::string CounterMBText(std::int64_t bytes);

// The counter dialog's OK: both texts read as MB ("12,5" and "12.5" alike).
// Either the two byte counts or the refusal to show.
struct TCounterInput {
    std::int64_t BytesPerLimit = 0;
    std::int64_t BytesTotal = 0;
    std::string Instruction;  // empty: accepted
    std::string Content;
};
TCounterInput ReadCounterInput(const std::string& perLimitMB, const std::string& totalMB);

// Sets both counters; the reset times stay. Jobs held for an allowance no
// longer used up go back to the queue with it.
void SetCounters(Connection& gui, int serverId, std::int64_t bytesPerLimit, std::int64_t bytesTotal);

}  // namespace cvp
