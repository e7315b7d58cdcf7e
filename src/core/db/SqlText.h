#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/DatabaseEngine.h"
#include "core/base/DateTime.h"

namespace cvp {

// SQL text helpers.
//
// Values from outside always reach SQL as bound parameters. These quoting
// helpers exist only for the few statements that cannot take a parameter
// (and for the engine-neutral in-memory queue table); they trim the text and
// drop backticks, so never use them where a value must stay unchanged.

// The SQL string literal of `text`, quotes included: trimmed (codes 0-32 at
// both ends), backticks and NUL bytes dropped, single quotes doubled and,
// on MySQL only, backslashes doubled. Blank text gives ''.
std::string QuoteSQLText(std::string_view text);
std::string QuoteSQLText(std::string_view text, Engine engine);
// As QuoteSQLText without the backslash rule (engine-neutral statements).
std::string QuoteSQLTextNoEscape(std::string_view text);
// A literal keeping only blanks, commas, hyphens, ASCII digits and letters.
std::string QuoteSQLAlnum(std::string_view text);

// Date-time literal bodies (the caller adds the quotes); milliseconds are
// dropped. MySQL: "2009-3-5 07:04:09"; SQL Server: "20090305 07:04:09", or
// "2009-03-05 07:04:09" with dashes; the embedded database as SQL Server
// with dashes.
std::string DateTimeToMySQL(TDateTime value);
std::string DateTimeToMSSQL(bool withDashes, TDateTime value);
std::string DateTimeToADS(TDateTime value);

// Fixed-point texts that always use "." whatever the locale. When the
// integer part needs more digits than `precision`, the text falls back to
// exponent notation ("1.5E20"). Values that are not finite give "0".
std::string FloatToSQLText(double value);                    // precision 12, 2 decimals
std::string FloatToDotText(int decimals, double value);      // precision 15
std::string FormatFloatDot(int precision, int digits, double value);

// Reads a decimal number written with "." or ","; 0 when it is none.
double StrToFloatSafe(std::string_view text);
// A signed 64-bit integer (decimal, or hex with "$"/"0x"); 0 when the text
// is not one. Surrounding blanks are ignored.
std::int64_t TextToInt64(std::string_view text);
// A TCP port 1-65535; 3306 (the MySQL default) for anything else.
int StrToPort(std::string_view text);
// The number before the first "." of a product version ("10.50.1600.1" -> 10).
// Throws EConvertError when there is no "." or the part is not a number.
int MajorVersion(std::string_view version);

}  // namespace cvp
