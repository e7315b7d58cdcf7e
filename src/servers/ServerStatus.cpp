/*
 * Turns a server's two byte counters into the texts and bar of the status window, and resets or
 * sets them. CounterMBText and ReadCounterInput are the two directions of the counter dialog, and
 * SetCounters stores the byte counts it is given. Both writers change the row first and then
 * release jobs held for the allowance, inside the caller's transaction or one of their own.
 */
#include "servers/ServerStatus.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/db/Query.h"
#include "core/text/TextUtils.h"
#include "services/ServerGroups.h"

namespace cvp {

namespace {
constexpr double kBytesPerMB = 1048576.0;
// 2^63: the first byte count a signed 64-bit column cannot hold.
constexpr double kCounterLimit = 9223372036854775808.0;

std::string MB(double mb, int precision) { return FixedText(mb, precision, 2, UserNumberFormat().decimalSeparator); }

// A number written with "." or "," as the decimal separator.
std::optional<double> ReadNumber(const std::string& text) {
    double v = 0;
    if (TryTextToDouble(text, '.', v) || TryTextToDouble(text, ',', v))
        return v;
    return std::nullopt;
}
}  // namespace

TServerStatusTexts StatusTexts(const TServerRecord& s, const std::string& lastLimitResetText,
                               const std::string& lastTotalResetText) {
    TServerStatusTexts t;
    const double total = static_cast<double>(s.BytesTotal) / kBytesPerMB;
    // A negative sum is read as a signed 64-bit counter that ran past its end.
    t.Total = total >= 0 ? MB(total, 15) + "MB Total Since " + lastTotalResetText : "* Byte count exceeded capacity *";
    const double used = static_cast<double>(s.BytesPerLimit) / kBytesPerMB;
    t.Downloaded = MB(used, 15) + "MB Downloaded Since " + lastLimitResetText;
    // Total and Downloaded are already filled, so they show for an unlimited server too.
    if (!s.LimitEnabled) {
        t.Remaining = "No download limit on this server";
        t.BarPosition = 0;
        t.Used = "(no limit)";
        return t;
    }
    t.Remaining = MB(static_cast<double>(s.DLLimit) - used, 15) + "MB Remaining Per Limit of " +
                  std::to_string(s.DLLimit) + "MB";
    // Also keeps the division below away from a limit of 0.
    if (s.DLLimit < 1) {
        t.BarPosition = 100;
        t.Used = "100% Downloaded";
        return t;
    }
    // Whole MB are used, rounded down: 499.9 of 500 gives 49900 / 500 = 99, so 100% waits for the
    // full limit. The text may pass 100, the bar may not: 600 of 500 reads 120% with the bar at
    // 100.
    const std::int64_t percent = static_cast<std::int64_t>(std::trunc(used)) * 100 / s.DLLimit;
    t.BarPosition = static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
    t.Used = std::to_string(percent) + "% Downloaded";
    return t;
}

void ResetCounters(Connection& gui, int serverId, int choice, TDateTime now) {
    std::optional<Transaction> t;
    if (!gui.InTransaction())
        t.emplace(gui);
    Query q(gui);
    q.SQL.Add("update servers set");
    if (choice == kResetLimitCounter)
        q.SQL.Add("BytesPerLimit=0, LastLimitReset=:Now");
    else if (choice == kResetTotalCounter)
        q.SQL.Add("BytesTotal=0, LastTotalReset=:Now");
    else
        q.SQL.Add("BytesPerLimit=0, BytesTotal=0, LastLimitReset=:Now, LastTotalReset=:Now");
    q.SQL.Add("where ServerID=:ServerID");
    q.ParamByName("Now").SetDateTime(now);
    q.ParamByName("ServerID").SetInt(serverId);
    q.ExecSQL();
    ReleaseAllowanceHolds(gui, serverId);
    if (t)
        t->Commit();
}

// Two decimals lose bytes: 1000000 shows as 0.95, which ReadCounterInput turns into 996147, so
// text and counter do not round-trip exactly.
std::string CounterMBText(std::int64_t bytes) { return MB(static_cast<double>(bytes) / kBytesPerMB, 12); }

TCounterInput ReadCounterInput(const std::string& perLimitMB, const std::string& totalMB) {
    TCounterInput r;
    auto perLimit = ReadNumber(perLimitMB);
    if (!perLimit) {
        r.Instruction = "Invalid limit value";
        r.Content = "The value entered for \"MB Downloaded towards Limit\" is not valid.";
        return r;
    }
    auto total = ReadNumber(totalMB);
    if (!total) {
        r.Instruction = "Invalid total value";
        r.Content = "The value entered for \"Total MB Downloaded\" is not valid.";
        return r;
    }
    // Cutting to whole bytes comes before the sign test, so a tiny negative such as -0.0000001 MB
    // becomes 0 and is accepted.
    const double a = std::trunc(*perLimit * kBytesPerMB);
    const double b = std::trunc(*total * kBytesPerMB);
    if (a < 0 || b < 0) {
        r.Instruction = "Negative values cannot be used";
        return r;
    }
    // The negated form also refuses NaN, for which a "less than" test is false. It must precede
    // the casts, since converting a double outside the 64-bit range is undefined. 8796093022208 MB
    // is exactly 2^63 bytes, the first whole number of MB refused.
    if (!(a < kCounterLimit) || !(b < kCounterLimit)) {
        r.Instruction = "The value entered is too large";
        r.Content = "A download counter cannot exceed 8796093022207 MB.";
        return r;
    }
    r.BytesPerLimit = static_cast<std::int64_t>(a);
    r.BytesTotal = static_cast<std::int64_t>(b);
    return r;
}

void SetCounters(Connection& gui, int serverId, std::int64_t bytesPerLimit, std::int64_t bytesTotal) {
    // Filled just when no transaction is open, so the commit at the end cannot finish one that
    // belongs to the caller.
    std::optional<Transaction> t;
    if (!gui.InTransaction())
        t.emplace(gui);
    Query q(gui);
    q.SQL.Add("update servers set");
    q.SQL.Add("BytesPerLimit=:BytesPerLimit, BytesTotal=:BytesTotal");
    q.SQL.Add("where ServerID=:ServerID");
    q.ParamByName("BytesPerLimit").SetInt(bytesPerLimit);
    q.ParamByName("BytesTotal").SetInt(bytesTotal);
    q.ParamByName("ServerID").SetInt(serverId);
    q.ExecSQL();
    ReleaseAllowanceHolds(gui, serverId);
    if (t)
        t->Commit();
}

}  // namespace cvp
