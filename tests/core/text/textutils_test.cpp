/*
 * Pins the exact results of the text helpers for search expressions, article ordering, tag and
 * field splitting, and number and size display, edge cases included. Most tests hand literals to
 * free functions and compare the result, so they can run in any order. The size test is the
 * exception: it writes files to a temporary directory and changes a number format that later calls
 * read, so it sets the format first and puts it back last. The splitter checks also depend on
 * order, because each fetch shortens the string that the next one reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/text/TextUtils.h"
#include "support/TempDir.h"

using namespace cvp;

// Unquoted blanks separate alternatives, and one match is enough. Inside an alternative, "+"
// requires the next piece and "-" forbids it. An empty piece is never found: "-beach" fails on
// "city.jpg" because its first piece is empty, and "a++b" fails on its middle one. A trailing
// operator, as in "a+", adds no condition.
TEST(MatchSearchText, Expressions) {
    struct Case {
        const char* expr;
        const char* text;
        bool match;
    } cases[] = {
        {"linux iso", "Some ISO image", true},
        {"linux iso", "LINUX distro", true},
        {"linux iso", "windows", false},
        {"\"red car\"", "a Red Car here", true},
        {"\"red car\"", "red cars", true},
        {"\"red car\"", "car red", false},
        {"\"red car\"", "red  car", false},
        {"jpg+beach", "beach.JPG", true},
        {"jpg+beach", "beach.png", false},
        {"jpg-beach", "city.jpg", true},
        {"jpg-beach", "beach.jpg", false},
        {"-beach", "city.jpg", false},
        {"+jpg", "a.jpg", false},
        {"a+", "abc", true},
        {"a-", "abc", true},
        {"a++b", "ab", false},
        {"x  y", "y", true},          // empty term between: harmless
        {"x  y", "z", false},
        {"", "", true},
        {"  ", "\t", true},
        {"", "text", false},
        {"text", "", false},
        {"\"a-b\"", "x a-b y", true},  // operators inside quotes are text
        {"\"a+b c\"", "a+b c", true},
        {"\"a b\"+c", "a b c", true},
        {"\"a b\"-c", "a b c", false},
        {"caf\xC3\xA9", "CAF\xC3\xA9", true},  // ASCII case only
        {"\xC3\xA9", "\xC3\x89", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchSearchText(c.expr, c.text), c.match) << "'" << c.expr << "' on '" << c.text << "'";
}

// The term level does not split at blanks, so "red car" must occur whole. A blank term matches
// only blank text.
TEST(MatchSearchTerm, BlanksInsideATermArePartOfThePiece) {
    EXPECT_TRUE(MatchSearchTerm("red car", "a red car"));
    EXPECT_FALSE(MatchSearchTerm("red car", "red"));
    EXPECT_TRUE(MatchSearchTerm(" ", ""));
    EXPECT_FALSE(MatchSearchTerm("", "x"));
    EXPECT_TRUE(MatchSearchTerm("a--b", "a"));  // an empty piece under "-" is never found
}

// Positions count from 1, so 0 is free to mean "not found". An empty needle also gives 0, unlike
// std::string::find, which would report a match at the start.
TEST(FastPos, PlainSearch) {
    EXPECT_EQ(FastPos("bc", "abcbc"), 2u);
    EXPECT_EQ(FastPos("", "abc"), 0u);
    EXPECT_EQ(FastPos("a", ""), 0u);
    EXPECT_EQ(FastPos("abcd", "abc"), 0u);
    EXPECT_EQ(FastPos("c", "abc"), 3u);
    // The explicit lengths keep the NUL bytes in both views; built from plain literals, the needle
    // would be empty.
    EXPECT_EQ(FastPos(std::string_view("\0b", 2), std::string_view("a\0b", 3)), 2u);
    std::string longText(100000, 'x');
    longText += "needle";
    EXPECT_EQ(FastPos("needle", longText), 100001u);
}

namespace {
// Carries the member names the comparisons read. The tests fill it by position, so the order of
// the members matters. FirstChild does not own its target, which must outlive the parent.
struct Art {
    TDateTime MsgDate = 0;
    std::string Subject, ThreadSubject;
    Art* FirstChild = nullptr;
};
}  // namespace

TEST(ArticleComparisons, SubjectDateAndNewestThread) {
    Art a{1, "Re: apple", "apple"}, b{2, "banana", "Apple"}, c{0.5, "apple (1/2)", "APPLE"};
    EXPECT_EQ(CompareArticlesByDate(a, b), -1);
    EXPECT_EQ(CompareArticlesByDate(b, a), 1);
    EXPECT_EQ(CompareArticlesByDate(a, a), 0);
    // Thread subjects equal (case aside): by date.
    EXPECT_GT(CompareArticlesBySubject(a, c, false), 0);
    EXPECT_LT(CompareArticlesBySubject(a, b, false), 0);
    // Full subjects: "Re: apple" > "banana"? 'R' (82) vs 'B' (66).
    EXPECT_GT(CompareArticlesBySubject(a, b, true), 0);
    // Full subjects compare in upper case: 'A' (65) from "apple (1/2)" comes before 'R' (82) from
    // "Re: apple".
    EXPECT_LT(CompareArticlesBySubject(c, a, true), 0);
    EXPECT_EQ(CompareTextUpperAscii("abc", "ABCD"), -1);
    EXPECT_EQ(CompareTextUpperAscii("a_", "AZ"), 1);  // '_' (95) after 'Z' (90)

    // Root 10, first reply 5 (older), its reply 20: the chain stops at 5.
    Art r3{20, "", "", nullptr}, r2{5, "", "", &r3}, root{10, "", "", &r2};
    EXPECT_EQ(ThreadNewestDate(root), 10);
    // Here the dates rise along the chain, 10, 15, 30, so the walk reaches the last reply.
    Art s3{30, "", "", nullptr}, s2{15, "", "", &s3}, root2{10, "", "", &s2};
    EXPECT_EQ(ThreadNewestDate(root2), 30);
    // Newest threads sort first: 30 against 10 gives -1, the reverse of CompareArticlesByDate,
    // where the older article comes first.
    EXPECT_EQ(CompareThreadsByNewest(root2, root), -1);
    EXPECT_EQ(CompareThreadsByNewest(root, root2), 1);
    EXPECT_EQ(CompareThreadsByNewest(root, root), 0);
    // Works with owning pointers too.
    struct Owned {
        TDateTime MsgDate;
        std::unique_ptr<Owned> FirstChild;
    } leaf{3, nullptr}, top{1, std::make_unique<Owned>(Owned{2, nullptr})};
    EXPECT_EQ(ThreadNewestDate(top), 2);
    EXPECT_EQ(ThreadNewestDate(leaf), 3);
}

// Compares two list entries, given by index, as numbers: "10" is above "9", though as text it
// would sort below. Text that is no integer throws, and so does 2147483648, one more than a 32-bit
// int holds.
TEST(CompareIntegerStrings, StrictIntegers) {
    std::vector<std::string> l = {"10", "9", "-3", "x", "2147483648"};
    EXPECT_EQ(CompareIntegerStrings(l, 0, 1), 1);
    EXPECT_EQ(CompareIntegerStrings(l, 2, 1), -1);
    EXPECT_EQ(CompareIntegerStrings(l, 0, 0), 0);
    EXPECT_THROW(CompareIntegerStrings(l, 0, 3), EConvertError);
    EXPECT_THROW(CompareIntegerStrings(l, 4, 0), EConvertError);
    std::vector<std::string> sorted = {"100", "20", "3", "-1"};
    // The function takes a list and two indexes, so each comparison wraps its two values in a
    // small list of their own. Indexes into the vector being sorted would not do, as its elements
    // move.
    std::sort(sorted.begin(), sorted.end(), [&](const std::string& x, const std::string& y) {
        std::vector<std::string> pair = {x, y};
        return CompareIntegerStrings(pair, 0, 1) < 0;
    });
    EXPECT_EQ(sorted, (std::vector<std::string>{"-1", "3", "20", "100"}));
}

// The read flag comes back as the text "1" or "0", the keep flag as a bool. The value 3 counts as
// both read and kept, 1 as read only, 2 as kept only.
TEST(Flags, ReadKeepAndQueueTags) {
    EXPECT_EQ(IsReadFlag("3"), "1");
    EXPECT_EQ(IsReadFlag("1"), "1");
    EXPECT_EQ(IsReadFlag("2"), "0");
    EXPECT_EQ(IsReadFlag(""), "0");
    EXPECT_TRUE(IsKeepFlag("2"));
    EXPECT_TRUE(IsKeepFlag("3"));
    EXPECT_FALSE(IsKeepFlag("1"));
    EXPECT_EQ(GetQueueTagValue("H1:P999:THeld by user", "H"), "1");
    EXPECT_EQ(GetQueueTagValue("H1:P999:THeld by user", "P"), "999");
    EXPECT_EQ(GetQueueTagValue("H1:P999:THeld by user", "T"), "Held by user");
    EXPECT_EQ(GetQueueTagValue("H0:P42:T", "T"), "");
    // A P value ends at the next colon, so without one the result is empty. T instead runs to the
    // end of the tag.
    EXPECT_EQ(GetQueueTagValue("H0:P42", "P"), "");
    // With no T in the tag the result is not empty but all that follows the first character.
    EXPECT_EQ(GetQueueTagValue("H0:P42", "T"), "0:P42");
    EXPECT_EQ(GetQueueTagValue("", "H"), "");
    EXPECT_EQ(GetQueueTagValue("H", "P"), "");
}

// Field indexes start at 0, and an index out of range gives "", just as an empty field does; only
// the count tells them apart. Blank text has no fields, while an empty delimiter leaves the whole
// text as one.
TEST(Splitters, DelimitedFieldsAndTokens) {
    EXPECT_EQ(CountDelimitedFields("NG12-3-100", "-"), 3);
    EXPECT_EQ(GetDelimitedField("NG12-3-100", 0, "-"), "NG12");
    EXPECT_EQ(GetDelimitedField("NG12-3-100", 1, "-"), "3");
    EXPECT_EQ(GetDelimitedField("NG12-3-100", 2, "-"), "100");
    EXPECT_EQ(GetDelimitedField("NG12-3-100", 3, "-"), "");
    EXPECT_EQ(GetDelimitedField("NG12-3-100", -1, "-"), "");
    EXPECT_EQ(CountDelimitedFields("  ", "-"), 0);
    EXPECT_EQ(CountDelimitedFields(" x ", "-"), 1);
    EXPECT_EQ(CountDelimitedFields("a--b", "-"), 3);
    EXPECT_EQ(GetDelimitedField("a--b", 1, "-"), "");
    EXPECT_EQ(GetDelimitedField("a--b", 2, "-"), "b");
    EXPECT_EQ(CountDelimitedFields("a::b", "::"), 2);
    EXPECT_EQ(GetDelimitedField("a::b::c", 2, "::"), "c");
    EXPECT_EQ(CountDelimitedFields("ab", ""), 1);
    EXPECT_EQ(GetDelimitedField("ab", 0, ""), "ab");

    // Fetching cuts the piece and its delimiter off the caller's string. FetchTrimmed trims both
    // the piece and the rest; with no delimiter left it takes everything and empties the string.
    std::string t = "3 / 10)";
    EXPECT_EQ(FetchTrimmed("/", t), "3");
    EXPECT_EQ(t, "10)");
    EXPECT_EQ(FetchTrimmed("/", t), "10)");
    EXPECT_EQ(t, "");
    // FetchToken keeps the blanks that FetchTrimmed would remove.
    std::string u = " a; b ;c";
    EXPECT_EQ(FetchToken(u, ";"), " a");
    EXPECT_EQ(u, " b ;c");
    EXPECT_EQ(FetchToken(u, "::"), " b ;c");
    EXPECT_EQ(u, "");
}

TEST(SmallTexts, DigitsTokensGroupNamesPadding) {
    EXPECT_TRUE(IsDigitText("7"));
    EXPECT_TRUE(IsDigitText("345"));
    EXPECT_FALSE(IsDigitText(""));
    EXPECT_FALSE(IsDigitText("a"));
    EXPECT_FALSE(IsDigitText("31"));  // not a run of "0123456789"
    EXPECT_TRUE(IsPrintableToken(""));
    EXPECT_TRUE(IsPrintableToken("<abc@d.e>"));
    EXPECT_FALSE(IsPrintableToken("a b"));
    EXPECT_FALSE(IsPrintableToken("a\x7f"));
    EXPECT_FALSE(IsPrintableToken("\xC3\xA9"));
    EXPECT_EQ(AbbreviateGroupName("alt.binaries.pictures"), "a.b.pictures");
    EXPECT_EQ(AbbreviateGroupName("misc"), "misc");
    EXPECT_EQ(AbbreviateGroupName(""), "");
    EXPECT_EQ(AbbreviateGroupName("a.b"), "a.b");
    // The final dot makes the last component empty, so "lang" is no longer last and is shortened
    // too.
    EXPECT_EQ(AbbreviateGroupName("comp.lang."), "c.l.");
    // The second argument sets the width by its length as text: 100 gives three places, -100 gives
    // four. A minus sign uses up one place, and longer numbers are not cut.
    EXPECT_EQ(ZeroPadToWidth(5, 100), "005");
    EXPECT_EQ(ZeroPadToWidth(-5, 100), "-05");
    EXPECT_EQ(ZeroPadToWidth(1234, 10), "1234");
    EXPECT_EQ(ZeroPadToWidth(7, -100), "0007");
}

TEST(SizeTexts, FormatSizeFileSizeThousands) {
    SetUserNumberFormat({'.', ','});
    EXPECT_EQ(FormatSize(0), "n/a");
    // A unit starts only above its limit: 1024 stays in bytes, and 1048576 is still 1024.0K.
    EXPECT_EQ(FormatSize(1024), "1024");
    EXPECT_EQ(FormatSize(1025), "1.0K");
    EXPECT_EQ(FormatSize(1048576), "1024.0K");
    EXPECT_EQ(FormatSize(1572864), "1.5M");
    EXPECT_EQ(FormatSize(-5), "-5");
    EXPECT_EQ(FormatSize(1126), "1.1K");  // 1.0996 rounds up

    test::TempDir dir;
    test::WriteFile(dir / "big.bin", std::string(2097152, 'x'));
    test::WriteFile(dir / "mid.bin", std::string(1536, 'x'));
    test::WriteFile(dir / "small.bin", std::string(10, 'x'));
    EXPECT_EQ(FileSizeText((dir / "big.bin").string()), "2.0M (2,097,152 Bytes)");
    EXPECT_EQ(FileSizeText((dir / "mid.bin").string()), "1.5K (1,536 Bytes)");
    EXPECT_EQ(FileSizeText((dir / "small.bin").string()), "10");
    // The name may be a pattern; this one matches only small.bin. A file that is not found reads
    // as "0".
    EXPECT_EQ(FileSizeText((dir / "sm*.bin").string()), "10");
    EXPECT_EQ(FileSizeText((dir / "none.bin").string()), "0");

    EXPECT_EQ(ThousandsText(""), "0");
    EXPECT_EQ(ThousandsText("123"), "123");
    EXPECT_EQ(ThousandsText("1234567"), "1,234,567");
    EXPECT_EQ(ThousandsText("-1234"), "-1,234");
    // Only the integer part is grouped; the decimals stay as written, trailing zero included.
    EXPECT_EQ(ThousandsText("1234.50"), "1,234.50");
    EXPECT_EQ(ThousandsText("9223372036854775807"), "9,223,372,036,854,775,807");
    EXPECT_THROW(ThousandsText("12a"), EConvertError);

    SetUserNumberFormat({',', '.'});
    EXPECT_EQ(FormatSize(1572864), "1,5M");
    EXPECT_EQ(FileSizeText((dir / "big.bin").string()), "2,0M (2.097.152 Bytes)");
    // The format outlives this test, so the swapped separators must not be left behind for other
    // tests.
    SetUserNumberFormat({'.', ','});
}

TEST(SmallTexts, TimeStampAndTrim) {
    std::string ts = TimeStampText();
    ASSERT_EQ(ts.size(), 12u);
    EXPECT_TRUE(std::all_of(ts.begin(), ts.end(), [](char c) { return c >= '0' && c <= '9'; }));
    // Comparing as text works because both sides are four digits.
    EXPECT_GE(ts.substr(0, 4), "2024");
    // The length keeps the leading NUL, which would otherwise end the literal. Nine bytes reach
    // through \x01, so Trim has control bytes to strip at both ends.
    EXPECT_EQ(Trim(std::string("\0 \t a b \x01\x20", 9)), "a b");
    EXPECT_EQ(LowerCaseAscii("AbC\xC3\x89"), "abc\xC3\x89");
    EXPECT_EQ(UpperCaseAscii("aBc\xC3\xA9"), "ABC\xC3\xA9");
}

// The width counts bytes, and a cut inside a character moves back to its start: "a€b" at 3 would
// leave two of the three bytes of €, so only "a" remains; at 4 the € fits. Continuation bytes
// without a lead byte are cut at the width, not back to nothing.
TEST(SmallTexts, CutToBytesKeepsWholeUtf8Characters) {
    const std::string e = "\xc3\xa9";           // é, two bytes
    const std::string euro = "\xe2\x82\xac";    // €, three bytes
    struct Case {
        std::string text;
        std::size_t width;
        std::string expected;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {"ab" + e, 3, "ab"},                 // would split é
        {"ab" + e, 4, "ab" + e},
        {"a" + euro + "b", 2, "a"},          // inside €
        {"a" + euro + "b", 3, "a"},
        {"a" + euro + "b", 4, "a" + euro},
        {"ab\xe9\xe9", 3, "ab\xe9"},         // Windows-1252 bytes are cut at the width
        {"\x80\x80\x80\x80\x80", 2, "\x80\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(CutToBytes(c.text, c.width)), c.expected) << c.text << " / " << c.width;
}
