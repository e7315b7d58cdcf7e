/*
 * Checks the functions that turn text, dates and numbers into SQL text, and the parsers that read
 * numbers back from text. The tests mostly run tables of inputs and exact expected outputs, so a
 * change in one character of the output fails. Two pieces of process-wide state matter, the
 * selected engine and the numeric locale, and the tests that change either put the old value back
 * before they end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "core/base/ConvertError.h"
#include "core/base/DatabaseEngine.h"
#include "core/db/SqlText.h"

using namespace cvp;

namespace {
// Reads the current engine when constructed, so it must be declared before the first
// SetDatabaseEngine call of a test; the destructor restores it even when the test leaves early.
struct EngineGuard {
    Engine saved = DatabaseEngine();
    ~EngineGuard() { SetDatabaseEngine(saved); }
};
}  // namespace

// Outer blanks and the backtick go for each engine and the quote is doubled; the backslash is
// doubled for MySQL alone, where it is an escape character.
TEST(QuoteSQLText, PerEngine) {
    const std::string text = "  O'Brien\\x`  ";
    struct Case {
        Engine engine;
        std::string expected;
    } cases[] = {
        {Engine::MySQL, "'O''Brien\\\\x'"},
        {Engine::MSSQL, "'O''Brien\\x'"},
        {Engine::ADS, "'O''Brien\\x'"},
        {Engine::None, "'O''Brien\\x'"},
    };
    EngineGuard guard;
    for (const auto& c : cases) {
        SCOPED_TRACE(EngineText(c.engine));
        EXPECT_EQ(QuoteSQLText(text, c.engine), c.expected);
        SetDatabaseEngine(c.engine);
        // Without an engine argument the result must follow the engine just selected.
        EXPECT_EQ(QuoteSQLText(text), c.expected);
    }
}

TEST(QuoteSQLText, EdgeTexts) {
    struct Case {
        std::string in, mysql, other;
    } cases[] = {
        {"   ", "''", "''"},
        {"", "''", "''"},
        {"\t\r\n", "''", "''"},
        {"'", "''''", "''''"},
        {"a''b", "'a''''b'", "'a''''b'"},
        {"\\'", "'\\\\'''", "'\\'''"},                      // a backslash cannot escape the closing quote
        {std::string("a\0b", 3), "'ab'", "'ab'"},           // NUL dropped
        {"`;DROP TABLE x`", "';DROP TABLE x'", "';DROP TABLE x'"},
        {"\xC3\xA9t\xE9", "'\xC3\xA9t\xE9'", "'\xC3\xA9t\xE9'"},  // bytes above 127 pass
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteSQLText(c.in, Engine::MySQL), c.mysql);
        EXPECT_EQ(QuoteSQLText(c.in, Engine::ADS), c.other);
        EXPECT_EQ(QuoteSQLText(c.in, Engine::MSSQL), c.other);
    }
}

TEST(QuoteSQLText, NoEscapeAndAlnum) {
    EngineGuard guard;
    SetDatabaseEngine(Engine::MySQL);
    // Even with MySQL selected the backslash stays single here, while the quote is still doubled
    // and the backtick dropped.
    EXPECT_EQ(QuoteSQLTextNoEscape("  a\\b`'c "), "'a\\b''c'");
    EXPECT_EQ(QuoteSQLTextNoEscape(" "), "''");
    EXPECT_EQ(QuoteSQLAlnum("Error: 430 no such article!"), "'Error 430 no such article'");
    // Quote, semicolon and the byte above 127 are dropped; spaces, hyphens and commas stay.
    EXPECT_EQ(QuoteSQLAlnum("x'; drop--,\xE9Z9"), "'x drop--,Z9'");
    EXPECT_EQ(QuoteSQLAlnum("  "), "''");
}

// The MySQL form leaves month and day unpadded (2009-3-5) but pads the time. Milliseconds are cut,
// not rounded: 999 ms after 07:04:09 still gives 07:04:09. The 2038 row lies one second past the
// range of a signed 32-bit time.
TEST(DateLiterals, Forms) {
    struct Case {
        DateParts p;
        std::string mysql, mssql, mssqlDashes;
    } cases[] = {
        {{2009, 3, 5, 7, 4, 9, 999}, "2009-3-5 07:04:09", "20090305 07:04:09", "2009-03-05 07:04:09"},
        {{2009, 12, 1, 0, 0, 0, 0}, "2009-12-1 00:00:00", "20091201 00:00:00", "2009-12-01 00:00:00"},
        {{1899, 12, 30, 23, 59, 59, 0}, "1899-12-30 23:59:59", "18991230 23:59:59", "1899-12-30 23:59:59"},
        {{1850, 1, 2, 12, 30, 0, 0}, "1850-1-2 12:30:00", "18500102 12:30:00", "1850-01-02 12:30:00"},
        {{2038, 1, 19, 3, 14, 8, 0}, "2038-1-19 03:14:08", "20380119 03:14:08", "2038-01-19 03:14:08"},
    };
    for (const auto& c : cases) {
        TDateTime v = EncodeDateTime(c.p);
        EXPECT_EQ(DateTimeToMySQL(v), c.mysql);
        EXPECT_EQ(DateTimeToMSSQL(false, v), c.mssql);
        EXPECT_EQ(DateTimeToMSSQL(true, v), c.mssqlDashes);
        EXPECT_EQ(DateTimeToADS(v), c.mssqlDashes);
    }
}

TEST(FloatTexts, FixedFormattingWithPoint) {
    // Run under a comma locale when one is installed: the texts must not change.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
        double v;
        std::string sql;
    } cases[] = {
        {0, "0.00"},          {1.5, "1.50"},        {-1.5, "-1.50"},          {0.125, "0.13"},  // half away from zero
        {1.005, "1.00"},      // 1.00499999... in binary
        {-0.001, "0.00"},     {1234567.891, "1234567.89"},
        {999999999999.0, "999999999999.00"},
        {1e15, "1E15"},       // more integer digits than the precision
        {999999999999.999, "1E12"},
        {-999999999999.999, "-1E12"},
        {99.999, "100.00"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    // 999999999999.999 rounds up to 1000000000000, whose thirteenth integer digit forces the
    // exponent form, while 999999999999 still fits. A small negative that rounds to zero loses its
    // sign.
    for (const auto& c : cases)
        EXPECT_EQ(FloatToSQLText(c.v), c.sql) << c.v;
    EXPECT_EQ(FloatToDotText(0, 2.5), "3");
    EXPECT_EQ(FloatToDotText(3, 1.0 / 3), "0.333");
    EXPECT_EQ(FloatToDotText(4, 12345.67891), "12345.6789");
    // A negative number of decimals gives "0" whatever the value.
    EXPECT_EQ(FloatToDotText(-1, 1.0), "0");
    EXPECT_EQ(FormatFloatDot(15, 6, 0.1), "0.100000");
    EXPECT_EQ(FormatFloatDot(4, 2, 123.456), "123.50");  // 4 significant digits first
    // Five integer digits do not fit a precision of 2, so 12345 is rounded to 1.2E4.
    EXPECT_EQ(FormatFloatDot(2, 0, 12345.0), "1.2E4");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Point or comma serves as the decimal mark, but not both and not twice, so "1,234.5" is no
// grouped number. Bad text, "inf", "nan" and overflow give 0, which a caller can't tell from a
// real zero.
TEST(StrToFloatSafe, BothSeparatorsAnyLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    for (const char* loc : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        std::setlocale(LC_NUMERIC, loc);
        struct Case {
            const char* text;
            double v;
        } cases[] = {
            {"1.5", 1.5}, {"1,5", 1.5}, {" -2,25 ", -2.25}, {"+3", 3}, {"1e3", 1000}, {"1,5E-1", 0.15},
            {".5", 0.5},  {"abc", 0},   {"", 0},            {"1.2.3", 0}, {"1,234.5", 0}, {"1 5", 0},
            {"inf", 0},   {"nan", 0},   {"1e999", 0},       {"12abc", 0},
        };
        for (const auto& c : cases)
            EXPECT_DOUBLE_EQ(StrToFloatSafe(c.text), c.v) << loc << " '" << c.text << "'";
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(IntegerTexts, TextToInt64StrToPortMajorVersion) {
    EXPECT_EQ(TextToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(TextToInt64("-9223372036854775808"), INT64_MIN);
    // One above the maximum gives 0 rather than being clamped.
    EXPECT_EQ(TextToInt64("9223372036854775808"), 0);
    EXPECT_EQ(TextToInt64(" 4096 "), 4096);
    EXPECT_EQ(TextToInt64("12.5"), 0);
    EXPECT_EQ(TextToInt64(""), 0);
    // A leading dollar sign marks hexadecimal.
    EXPECT_EQ(TextToInt64("$10"), 16);

    EXPECT_EQ(StrToPort("3307"), 3307);
    EXPECT_EQ(StrToPort(" 119 "), 119);
    // Anything that is no port from 1 to 65535 falls back to 3306, the usual MySQL port.
    for (const char* bad : {"", "33o6", "0", "-1", "70000", "abc"})
        EXPECT_EQ(StrToPort(bad), 3306) << bad;

    EXPECT_EQ(MajorVersion("10.50.1600.1"), 10);
    EXPECT_EQ(MajorVersion("9.00"), 9);
    // The dot is required: a bare "10" throws, as does a missing or non-numeric major part.
    EXPECT_THROW(MajorVersion("10"), EConvertError);
    EXPECT_THROW(MajorVersion("x.1"), EConvertError);
    EXPECT_THROW(MajorVersion(".1"), EConvertError);
}
