/*
 * Checks charset tables, conversions and the clean-up of text for one line against fixed inputs
 * and expected bytes. The table tests go from names to code pages and back, with unknown names and
 * numbers among them, and from eight threads together. The conversion test walks the loaded map
 * itself, so a named record added there is tried as well, but the expected count must follow. The
 * later tests fix how bytes are told apart and which reading is tried next when one fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/text/CodePages.h"

using namespace cvp;

TEST(CharsetMap, LookUps) {
    EXPECT_EQ(CharsetToCodePage("windows-1251"), 1251);
    EXPECT_EQ(CharsetToCodePage("WINDOWS-1251"), 1251);
    // The "windows-" prefix without a number gives 1252, while a name that matches nothing gives
    // the default code page.
    EXPECT_EQ(CharsetToCodePage("windows-abc"), 1252);
    EXPECT_EQ(CharsetToCodePage("windows-0"), DefaultAsciiCodePage);
    EXPECT_EQ(CharsetToCodePage("no-such-charset"), DefaultAsciiCodePage);
    EXPECT_EQ(CharsetToCodePage("US-ASCII"), DefaultAsciiCodePage);
    EXPECT_EQ(CharsetToCodePage("KOI8-R"), 20878);
    EXPECT_EQ(CharsetToCodePage("ks_c_5601-1987"), 949);

    EXPECT_EQ(CodePageToCharset(DefaultAsciiCodePage), "");
    EXPECT_EQ(CodePageToCharset(12345), "");
    EXPECT_EQ(CodePageToCharset(932), "iso-2022-jp");
    EXPECT_EQ(CodePageToCharset(65001), "utf-8");
    EXPECT_EQ(CodePageToCharsetDescription(1250), "Central European (Windows)");
    EXPECT_EQ(CodePageToCharsetDescription(1), "");

    EXPECT_EQ(CodePageToGDICharset(65001), 0);
    EXPECT_EQ(CodePageToGDICharset(1251), 204);
    EXPECT_EQ(CodePageToGDICharset(12345), 0);

    EXPECT_EQ(CharsetDescriptionToCodePage("us ascii"), DefaultAsciiCodePage);
    EXPECT_EQ(CharsetDescriptionToCodePage("Unicode (UTF-8)"), 65001);
    EXPECT_EQ(CharsetDescriptionToCodePage("nothing"), DefaultAsciiCodePage);

    auto list = ListCharsetDescriptions();
    // front() and back() need a list that is not empty, so a wrong size ends the test here.
    ASSERT_EQ(list.size(), 28u);
    EXPECT_EQ(list.front(), "US ASCII");
    EXPECT_EQ(list.back(), "Unicode (UTF-8)");
    EXPECT_EQ(BuiltinCharsets().size(), 36u);
}

TEST(CharsetMap, ConcurrentFirstLookUpsAgree) {
    std::vector<std::thread> threads;
    // Sized before the threads start: each thread writes its own element, so no lock is needed and
    // no element moves.
    std::vector<int> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[i] = CharsetToCodePage("iso-8859-7"); });
    for (auto& t : threads)
        t.join();
    for (int r : results)
        EXPECT_EQ(r, 28597);
}

TEST(Conversions, IconvNamesOfTheMapConvert) {
    // Every MIME name of the map that glibc knows converts plain ASCII.
    int converted = 0;
    for (const auto& rec : LoadCharsetMap()) {
        if (rec.WebCharset.empty() || rec.WebCharset == "hz-gb-2312")
            continue;
        std::string out;
        EXPECT_TRUE(ConvertCharset("abc", rec.WebCharset, "utf-8", out)) << rec.WebCharset;
        EXPECT_EQ(out, "abc") << rec.WebCharset;
        ++converted;
    }
    // Keeps the loop from passing by skipping records; a named record added to the map changes
    // this number.
    EXPECT_EQ(converted, 34);
    std::string out;
    ASSERT_TRUE(ConvertCharset("\xC1\xC2", "koi8-r", "utf-8", out));
    EXPECT_EQ(out, "\xD0\xB0\xD0\xB1");  // а б
    ASSERT_TRUE(ConvertCharset("caf\xC3\xA9", "utf-8", "iso-8859-1", out));
    EXPECT_EQ(out, "caf\xE9");
    EXPECT_FALSE(ConvertCharset("\xFF", "utf-8", "iso-8859-1", out));
    EXPECT_FALSE(ConvertCharset("x", "no-such", "utf-8", out));
    // E9 takes two bytes in UTF-8, so the output outgrows a buffer of the input's size.
    ASSERT_TRUE(ConvertCharset(std::string(100000, '\xE9'), "iso-8859-1", "utf-8", out));
    EXPECT_EQ(out.size(), 200000u);
}

// A byte beyond ASCII (or an escape) at every place of texts of every
// length up to a few blocks, and texts without one.
TEST(Conversions, AsciiTextsAreToldByEveryByte) {
    for (std::size_t n = 0; n <= 200; ++n) {
        std::string text(n, 'a');
        // Runs from '!' (33) to 'z' (122), so the text itself holds no control character.
        for (std::size_t i = 0; i < n; ++i)
            text[i] = static_cast<char>('!' + i % 90);
        EXPECT_TRUE(IsAsciiText(text)) << n;
        EXPECT_TRUE(IsPlainAsciiText(text)) << n;
        for (std::size_t at = 0; at < n; ++at) {
            // 80 and FF are the ends of the range beyond ASCII. The escape, 1B, lies below 80, so
            // only IsPlainAsciiText refuses it.
            for (const unsigned char c : {0x80, 0xFF, 0xC3, 0x1B}) {
                std::string t = text;
                t[at] = static_cast<char>(c);
                EXPECT_EQ(IsAsciiText(t), c == 0x1B) << n << " " << at << " " << int(c);
                EXPECT_FALSE(IsPlainAsciiText(t)) << n << " " << at << " " << int(c);
            }
        }
        if (HasFailure())
            return;
    }
}

TEST(Conversions, TextToUtf8FallsBackInOrder) {
    EXPECT_EQ(TextToUtf8("caf\xE9", "iso-8859-1"), "caf\xC3\xA9");
    EXPECT_EQ(TextToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(TextToUtf8("caf\xC3\xA9", "us-ascii"), "caf\xC3\xA9");
    // Not valid UTF-8, so read as Windows-1252, where 80 is the euro sign; 81 has no character
    // there and becomes U+0081.
    EXPECT_EQ(TextToUtf8("\x80 caf\xE9"), "\xE2\x82\xAC caf\xC3\xA9");
    EXPECT_EQ(TextToUtf8("\x81"), "\xC2\x81");
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
    // Refused are an overlong "/", the surrogate U+D800 and a three-byte sequence cut after two
    // bytes.
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));
    EXPECT_FALSE(IsValidUtf8("\xE2\x82"));
}

// Text from outside shown on one line: decoded as a window decodes it, line
// breaks made blanks, every other control character replaced.
TEST(Conversions, LineSafeTextReplacesControlsAndDecodesInvalidUtf8) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // CR and LF each become a blank of their own, so "\r\n" gives two. The text with a NUL needs
    // its length, 12, or it would end at the NUL; its literal is split because "de" would
    // otherwise extend the escape \x07.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"411 no such group", "411 no such group"},
        {"tab\tkept", "tab\tkept"},
        {"411 gone\r\n", "411 gone  "},
        {"a\x1b[31mred\x1b[0m", "a" + r + "[31mred" + r + "[0m"},
        {std::string("nul\0bel\x07"
                     "del\x7f",
                     12),
         "nul" + r + "bel" + r + "del" + r},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // valid UTF-8 stays
        {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},              // not UTF-8: Windows-1252
        {"\xC2\x85next\xC2\x9B", r + "next" + r},                  // C1 controls written in UTF-8
        {"x\x81y", "x" + r + "y"},                                 // a byte Windows-1252 leaves undefined
        {"\xC3", "\xC3\x83"},                                      // a cut sequence is no UTF-8
    };
    for (const Case& c : cases) {
        const std::string out = LineSafeText(c.in);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_TRUE(IsValidUtf8(out)) << c.in;
    }
}
