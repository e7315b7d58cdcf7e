#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace cvp {

// The platform date-time: days since 1899-12-30 00:00, the fraction being the
// time of day. Values are local wall-clock time unless a name says UTC.
using TDateTime = double;

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

TDateTime EncodeDateTime(const DateParts& p);
DateParts DecodeDateTime(TDateTime value);

// Wall-clock conversions. FromUnixUTC/ToUnixUTC keep UTC; the Local forms
// shift by the local time zone, as the program's "now" does.
TDateTime FromUnixUTC(std::int64_t seconds, int milliseconds = 0);
std::int64_t ToUnixUTC(TDateTime value);
TDateTime FromTimePointLocal(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point ToTimePointLocal(TDateTime value);

// The current local date-time.
TDateTime Now();

// The stored text of a date-time value: a decimal number written with "."
// (as many digits as needed to read it back exactly).
std::string DateTimeToText(TDateTime value);
// Reads a stored date-time text written with "." or "," as the decimal
// separator; nullopt when it is not a number.
std::optional<TDateTime> TextToDateTime(const std::string& text);

}  // namespace cvp
