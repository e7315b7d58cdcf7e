#include "core/db/SqlText.h"

#include <cstdio>

#include "core/base/ConvertError.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {

std::string Enclose(std::string_view body) {
    std::string out;
    out.reserve(body.size() + 2);
    out.push_back('\'');
    for (char c : body) {
        if (c == '\'')
            out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// Trims, drops backticks and NUL bytes (a NUL would end the statement text
// early on some engines) and, when asked, doubles backslashes.
std::string QuoteBody(std::string_view text, bool doubleBackslashes) {
    std::string t = Trim(text);
    std::string body;
    body.reserve(t.size());
    for (char c : t) {
        if (c == '`' || c == '\0')
            continue;
        if (c == '\\' && doubleBackslashes)
            body.push_back('\\');
        body.push_back(c);
    }
    return body;
}

std::string Two(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string TimePart(const DateParts& p) { return Two(p.hour) + ":" + Two(p.minute) + ":" + Two(p.second); }

}  // namespace

std::string QuoteSQLText(std::string_view text) { return QuoteSQLText(text, DatabaseEngine()); }

std::string QuoteSQLText(std::string_view text, Engine engine) {
    return Enclose(QuoteBody(text, engine == Engine::MySQL));
}

std::string QuoteSQLTextNoEscape(std::string_view text) { return Enclose(QuoteBody(text, false)); }

std::string QuoteSQLAlnum(std::string_view text) {
    std::string t = Trim(text);
    std::string body;
    for (char c : t) {
        if (c == ' ' || c == ',' || c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            body.push_back(c);
    }
    return Enclose(body);
}

std::string DateTimeToMySQL(TDateTime value) {
    DateParts p = DecodeDateTime(value);
    return std::to_string(p.year) + "-" + std::to_string(p.month) + "-" + std::to_string(p.day) + " " + TimePart(p);
}

std::string DateTimeToMSSQL(bool withDashes, TDateTime value) {
    DateParts p = DecodeDateTime(value);
    if (withDashes)
        return std::to_string(p.year) + "-" + Two(p.month) + "-" + Two(p.day) + " " + TimePart(p);
    return std::to_string(p.year) + Two(p.month) + Two(p.day) + " " + TimePart(p);
}

std::string DateTimeToADS(TDateTime value) { return DateTimeToMSSQL(true, value); }

std::string FloatToSQLText(double value) { return FixedText(value, 12, 2, '.'); }

std::string FloatToDotText(int decimals, double value) {
    if (decimals < 0 || decimals > 18)
        return "0";
    return FixedText(value, 15, decimals, '.');
}

std::string FormatFloatDot(int precision, int digits, double value) { return FixedText(value, precision, digits, '.'); }

double StrToFloatSafe(std::string_view text) {
    // The program's own decimal separator is "."; a text written with ","
    // (a Windows locale, a user's typing) is read as well.
    double v = 0;
    if (TryTextToDouble(text, '.', v))
        return v;
    std::string commasToPoints(text), pointsToCommas(text);
    for (char& c : commasToPoints)
        if (c == ',')
            c = '.';
    if (TryTextToDouble(commasToPoints, '.', v))
        return v;
    for (char& c : pointsToCommas)
        if (c == '.')
            c = ',';
    if (TryTextToDouble(pointsToCommas, ',', v))
        return v;
    return 0;
}

std::int64_t TextToInt64(std::string_view text) {
    std::int64_t v = 0;
    return TryTextToInt64(Trim(text), v) ? v : 0;
}

int StrToPort(std::string_view text) {
    std::int64_t v = 0;
    if (!TryTextToInt64(Trim(text), v) || v < 1 || v > 65535)
        return 3306;
    return static_cast<int>(v);
}

int MajorVersion(std::string_view version) {
    std::size_t dot = version.find('.');
    if (dot == std::string_view::npos)
        throw EConvertError("'' is not a valid integer value");
    return StrToIntStrict(version.substr(0, dot));
}

}  // namespace cvp
