/*
 * Turns the date text of a message header into seconds since 1970 in UTC, and from there into a
 * local date-time. The parser works from left to right on a view that ReadInt and SkipBlanks
 * shorten as they read, while MonthIndex only looks at it, so the parser steps past the month
 * itself. A required field that cannot be read ends the parse with nullopt, which the local
 * conversion turns into 0.
 */
#include "core/text/Rfc822Date.h"

#include <climits>
#include <ctime>

#include "core/base/Ascii.h"
#include "core/base/DateTime.h"

namespace cvp {

namespace {

// Compares three letters only, with 0x20 set to ignore case, so "Sep" and "SEPTEMBER" both give 8;
// the index counts from 0.
int MonthIndex(std::string_view m) {
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (m.size() < 3) return -1;
    for (int i = 0; i < 12; ++i) {
        bool eq = true;
        for (int k = 0; k < 3; ++k)
            if ((m[k] | 0x20) != names[i][k]) eq = false;
        if (eq) return i;
    }
    return -1;
}

// Takes at most maxDigits digits and leaves further ones in `s`; without a digit it fails and `s`
// stays as it was.
bool ReadInt(std::string_view& s, int maxDigits, int& value) {
    int n = 0;
    value = 0;
    while (n < static_cast<int>(s.size()) && n < maxDigits && IsDigitAscii(s[n])) value = value * 10 + (s[n++] - '0');
    if (n == 0) return false;
    s.remove_prefix(n);
    return true;
}

void SkipBlanks(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == ',')) s.remove_prefix(1);
}

}  // namespace

std::optional<std::int64_t> ParseRfc822Date(std::string_view s) {
    SkipBlanks(s);
    // Optional day name.
    if (!s.empty() && !IsDigitAscii(s.front())) {
        while (!s.empty() && s.front() != ' ' && s.front() != ',') s.remove_prefix(1);
        SkipBlanks(s);
    }
    int day, year, hour, minute, second = 0;
    if (!ReadInt(s, 2, day)) return std::nullopt;
    SkipBlanks(s);
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    int month = MonthIndex(s);
    if (month < 0) return std::nullopt;
    while (!s.empty() && s.front() != ' ' && s.front() != '-') s.remove_prefix(1);
    SkipBlanks(s);
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    // The drop in size tells how many digits the year had: "49" becomes 2049, "50" 1950 and "103"
    // 2003, while four digits stay as written.
    std::size_t before = s.size();
    if (!ReadInt(s, 4, year)) return std::nullopt;
    if (before - s.size() <= 2) year += year < 50 ? 2000 : 1900;
    else if (before - s.size() == 3) year += 1900;
    SkipBlanks(s);
    if (!ReadInt(s, 2, hour) || s.empty() || s.front() != ':') return std::nullopt;
    s.remove_prefix(1);
    if (!ReadInt(s, 2, minute)) return std::nullopt;
    if (!s.empty() && s.front() == ':') {
        s.remove_prefix(1);
        if (!ReadInt(s, 2, second)) return std::nullopt;
    }
    // Second 60 is let through for leap seconds.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    SkipBlanks(s);
    int offsetMin = 0;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        int sign = s.front() == '-' ? -1 : 1;
        s.remove_prefix(1);
        int hhmm;
        std::size_t b = s.size();
        if (!ReadInt(s, 4, hhmm)) return std::nullopt;
        // One or two digits are whole hours: "+02" becomes 200, thus 120 minutes.
        if (b - s.size() <= 2) hhmm *= 100;
        offsetMin = sign * ((hhmm / 100) * 60 + hhmm % 100);
    } else if (!s.empty()) {
        // The name ends at a blank or "("; an unknown one leaves the offset at 0.
        std::string_view z = s.substr(0, s.find_first_of(" \t("));
        struct Zone { const char* name; int minutes; };
        static const Zone zones[] = {{"GMT", 0},       {"UT", 0},        {"UTC", 0},       {"Z", 0},
                                     {"EST", -5 * 60}, {"EDT", -4 * 60}, {"CST", -6 * 60}, {"CDT", -5 * 60},
                                     {"MST", -7 * 60}, {"MDT", -6 * 60}, {"PST", -8 * 60}, {"PDT", -7 * 60}};
        for (const Zone& zone : zones)
            if (SameTextAscii(z, zone.name))
                offsetMin = zone.minutes;
    }
    std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day));
    // The offset is east of UTC, so it is subtracted: 12:00 -0500 gives 17:00.
    return days * 86400 + hour * 3600 + minute * 60 + second - static_cast<std::int64_t>(offsetMin) * 60;
}

TDateTime Rfc822ToLocal(std::string_view text) {
    auto unix = ParseRfc822Date(text);
    if (!unix) return 0;
    // The local offset is looked up once per hour of UTC time; overview
    // lines come in long runs of close dates.
    thread_local std::int64_t cachedHour = INT64_MIN;
    // Belongs to cachedHour, whose start value no quotient by 3600 can equal, so a thread's first
    // call does the lookup.
    thread_local std::int64_t cachedOffset = 0;
    // Rounds down before 1970 too: -1 gives hour -1, not 0.
    std::int64_t hour = *unix / 3600 - (*unix % 3600 < 0 ? 1 : 0);
    if (hour != cachedHour) {
        time_t t = static_cast<time_t>(hour * 3600);
        struct tm local;
        localtime_r(&t, &local);
        cachedOffset = local.tm_gmtoff;
        cachedHour = hour;
    }
    return FromUnixUTC(*unix + cachedOffset);
}

}  // namespace cvp
