#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cvp {

// The platform date-time: days since 1899-12-30 00:00, the fraction being the
// time of day. Values are local wall-clock time unless a name says UTC.
using TDateTime = double;

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

TDateTime EncodeDateTime(const DateParts& p);
// Days from 1970-01-01 of a civil date (proleptic Gregorian); m 1..12.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d);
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
// Reads a stored date-time text: a number of days written with "." or ","
// as the decimal separator (settings), or the form the database engines
// give as text, "yyyy-mm-dd[ hh:nn[:ss[.zzz]]]" (also with "T" between, and
// month, day and hour without padding), whose zero date "0000-00-00" is 0.
// Blanks around it are ignored; nullopt for anything else, a month 13 or
// a 31 April included. The one reader of date texts for every store.
std::optional<TDateTime> TextToDateTime(std::string_view text);

}  // namespace cvp
