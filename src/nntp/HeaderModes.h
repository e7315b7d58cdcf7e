#pragma once
// The date-window ("SINCE") and new-header modes of the header job, and the
// date scans that find article numbers by the dates of single headers.
#include <cstdint>
#include <functional>

#include "core/base/DateTime.h"

namespace cvp {

// Which bound a scan looks for, and in which mode's variant.
enum class TScanKind : std::uint8_t {
    SinceLower,     // the first article newer than a date (date window)
    NewLowerXover,  // the same for new headers with overview
    NewLowerHead,   // the same for new headers without overview
    Upper,          // the last article not newer than a date
};

enum class TProbeOutcome : std::uint8_t { Found, NotFound, Raised423, RaisedOther };

// The answer to one probe: found with the header's date, not found (another
// reply), or raised (423 and 430 apart from every other code).
struct TProbeAnswer {
    TProbeOutcome Outcome = TProbeOutcome::NotFound;
    TDateTime Date = 0;
};

using TScanProbe = std::function<TProbeAnswer(std::uint64_t number)>;

// Probes single headers between lo and hi from mid, halving towards the
// bound; returns the number where it stopped. `logNntpError` is called for
// each raised probe the variant reports in the job log; `failed` tells
// that the scan ended on an error.
std::uint64_t DateScan(TScanKind kind, std::uint64_t lo, std::uint64_t hi, std::uint64_t mid, TDateTime bound,
                       const TScanProbe& probe, const std::function<void()>& logNntpError, bool& failed);

// The article count of new headers from start to high: negative when the
// server's high mark lies below the start. 64-bit, so that a renumbering
// gap above 2^31 counts as it is.
inline std::int64_t NewHeaderSpan(std::uint64_t start, std::uint64_t high) {
    if (high < start) return -1;
    const std::uint64_t d = high - start;
    return d > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(d);
}

// The most gaps one job records; beyond it recording stops for the job.
inline constexpr std::size_t kMaxNewMissingHeaders = 20000;

}  // namespace cvp
