/*
 * Converts between calendar parts, TDateTime (days since 1899-12-30 with the time as a fraction),
 * Unix seconds, system clock time points and text. Calendar conversions go through day numbers
 * counted from 1970-01-01, shifted by kUnixEpochDays. Local time points pass through DateParts,
 * because the C library applies the time zone to separate fields. Text is tried as an SQL date
 * first and as a plain number second.
 */
#include "core/base/DateTime.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace cvp {

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of a year; January and
    // February belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0, 31,
    // 61 and so on.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves the origin to 1970-01-01. That date
    // gives 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

namespace {

constexpr std::int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a TDateTime
constexpr double kMsPerDay = 86400000.0;

// The inverse of DaysFromCivil, with the same March-based years and eras.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day count first, so that dividing by 365 gives the year
    // within the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

}  // namespace

TDateTime EncodeDateTime(const DateParts& p) {
    std::int64_t days = DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) + kUnixEpochDays;
    double frac = (p.hour * 3600000.0 + p.minute * 60000.0 + p.second * 1000.0 + p.millisecond) / kMsPerDay;
    // Before 1899-12-30 the platform keeps the time of day positive while
    // the day counts backwards, so the fraction is subtracted.
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

DateParts DecodeDateTime(TDateTime value) {
    double whole = std::trunc(value);
    // The absolute value undoes the subtraction in EncodeDateTime: -1.25 is day -1 at 06:00, that
    // is 1899-12-29 06:00. Rounding to whole milliseconds absorbs the inexactness of the double.
    std::int64_t msOfDay = std::llround(std::fabs(value - whole) * kMsPerDay);
    std::int64_t days = static_cast<std::int64_t>(whole);
    if (msOfDay >= 86400000LL) {  // rounding up to the next midnight: the next calendar day,
        msOfDay -= 86400000LL;      // also before 1899-12-30 where the day counts backwards
        days += 1;
    }
    DateParts p;
    CivilFromDays(days - kUnixEpochDays, p.year, p.month, p.day);
    p.hour = static_cast<int>(msOfDay / 3600000);
    p.minute = static_cast<int>(msOfDay / 60000 % 60);
    p.second = static_cast<int>(msOfDay / 1000 % 60);
    p.millisecond = static_cast<int>(msOfDay % 1000);
    return p;
}

TDateTime FromUnixUTC(std::int64_t seconds, int milliseconds) {
    return static_cast<double>(kUnixEpochDays) + (static_cast<double>(seconds) * 1000.0 + milliseconds) / kMsPerDay;
}

std::int64_t ToUnixUTC(TDateTime value) {
    // Adding a half and taking the floor rounds to the nearest second, also for times before 1970,
    // where a cast alone would round towards zero.
    return static_cast<std::int64_t>(std::floor((value - kUnixEpochDays) * 86400.0 + 0.5));
}

TDateTime FromTimePointLocal(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(tp.time_since_epoch()).count();
    // Rounds down before 1970 so that the millisecond part stays within 0..999: -1 ms becomes
    // second -1 and 999 ms.
    std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    DateParts p{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms - static_cast<std::int64_t>(secs) * 1000)};
    return EncodeDateTime(p);
}

std::chrono::system_clock::time_point ToTimePointLocal(TDateTime value) {
    DateParts p = DecodeDateTime(value);
    std::tm local{};
    local.tm_year = p.year - 1900;
    local.tm_mon = p.month - 1;
    local.tm_mday = p.day;
    local.tm_hour = p.hour;
    local.tm_min = p.minute;
    local.tm_sec = p.second;
    // Lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    std::time_t secs = mktime(&local);
    return std::chrono::system_clock::from_time_t(secs) + std::chrono::milliseconds(p.millisecond);
}

TDateTime Now() { return FromTimePointLocal(std::chrono::system_clock::now()); }

std::string DateTimeToText(TDateTime value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);  // shortest exact form, always "."
    return std::string(buf, res.ptr);
}

namespace {

// Reads 1 to maxDigits digits at t[i].
bool ReadNumber(std::string_view t, std::size_t& i, std::size_t maxDigits, int& out) {
    std::size_t start = i;
    out = 0;
    // The digit limit keeps the value within an int. Fewer digits are accepted, so 2024-1-5 is a
    // valid date.
    while (i < t.size() && i - start < maxDigits && t[i] >= '0' && t[i] <= '9')
        out = out * 10 + (t[i++] - '0');
    return i > start;
}

bool Expect(std::string_view t, std::size_t& i, char c) {
    if (i >= t.size() || t[i] != c)
        return false;
    ++i;
    return true;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::optional<TDateTime> SqlDateText(std::string_view t) {
    DateParts p;
    std::size_t i = 0;
    if (!ReadNumber(t, i, 4, p.year) || !Expect(t, i, '-') || !ReadNumber(t, i, 2, p.month) || !Expect(t, i, '-') ||
        !ReadNumber(t, i, 2, p.day))
        return std::nullopt;
    p.hour = p.minute = p.second = 0;
    if (i < t.size()) {
        if (t[i] != ' ' && t[i] != 'T')
            return std::nullopt;
        ++i;
        if (!ReadNumber(t, i, 2, p.hour) || !Expect(t, i, ':') || !ReadNumber(t, i, 2, p.minute))
            return std::nullopt;
        if (i < t.size() && t[i] == ':') {
            ++i;
            if (!ReadNumber(t, i, 2, p.second))
                return std::nullopt;
            if (i < t.size() && t[i] == '.') {
                ++i;
                // Milliseconds from however many fraction digits there are.
                int scale = 100;
                std::size_t start = i;
                // Digits add 100, 10 and 1 times their value; after the third the scale is 0, so
                // the rest are read but cut off: .25 is 250 ms and .1239 is 123 ms.
                for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, scale /= 10)
                    p.millisecond += (t[i] - '0') * scale;
                if (i == start)
                    return std::nullopt;
            }
        }
        if (i != t.size())
            return std::nullopt;
    }
    // MySQL's zero date maps to 0.0, whatever time follows it. This must come before the range
    // check, which rejects month 0.
    if (p.year == 0 && p.month == 0 && p.day == 0)
        return 0.0;
    // The month is tested before DaysInMonth, which uses it as an array index.
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > DaysInMonth(p.year, p.month) || p.hour > 23 ||
        p.minute > 59 || p.second > 59)
        return std::nullopt;
    return EncodeDateTime(p);
}

}  // namespace

std::optional<TDateTime> TextToDateTime(std::string_view text) {
    // Blanks around the text are ignored; blanks inside a number are not.
    std::size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
    if (b == std::string_view::npos)
        return std::nullopt;
    std::string t(text.substr(b, e - b + 1));
    if (std::optional<TDateTime> date = SqlDateText(t))
        return date;
    // A decimal comma is accepted as well, so 3,5 reads as 3.5.
    for (char& c : t)
        if (c == ',')
            c = '.';
    double v = 0;
    const char* first = t.data();
    // from_chars does not accept a leading plus sign.
    if (*first == '+')
        ++first;
    auto res = std::from_chars(first, t.data() + t.size(), v);
    // The whole text must be used up, and the finite test is needed because from_chars also reads
    // inf and nan.
    if (res.ec != std::errc() || res.ptr != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace cvp
