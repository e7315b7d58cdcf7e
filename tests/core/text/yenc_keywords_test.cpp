// How many parts a message's yEnc data announce, read from its first and
// last stored parts as the scheduler reads them: total= of the first part's
// =ybegin line, one part for a =ybegin without part=, else where the last
// part there is ends in the file against size=.
#include <gtest/gtest.h>

#include <string>

#include "core/text/YencKeywords.h"

using namespace cvp;

namespace {

// A part as a poster writes it: "=ybegin" with `begin` keywords, then
// "=ypart begin=.. end=.." when `from` is above 0.
std::string Part(const std::string& begin, std::int64_t from = 0, std::int64_t to = 0) {
    std::string a = "Subject: x\r\n\r\n=ybegin " + begin + " name=f.bin\r\n";
    if (from > 0)
        a += "=ypart begin=" + std::to_string(from) + " end=" + std::to_string(to) + "\r\n";
    return a + "=ydata\r\n=yend size=1\r\n";
}

TEST(YencKeywords, PartsAMessageAnnounces) {
    const struct {
        const char* name;
        std::string first, last;  // the last: "" when the first is the only part there
        std::int64_t lastNumber;
        std::int64_t parts;
    } cases[] = {
        {"total=", Part("part=1 total=10 line=128 size=194694", 1, 20000), "", 1, 10},
        {"total= and size= disagree: the poster's count", Part("part=1 total=3 line=128 size=100", 1, 10), "", 1, 3},
        {"a single-part file", Part("line=128 size=5"), "", 1, 1},
        {"only the first part: size= past it", Part("part=1 line=128 size=194694", 1, 20000), "", 1, 10},
        {"only a later part: the rest after it", Part("part=2 line=128 size=194694", 20001, 40000), "", 2, 10},
        {"the last part reaches the end", Part("part=1 line=128 size=60000", 1, 20000),
         Part("part=3 line=128 size=60000", 40001, 60000), 3, 3},
        {"a first part a little shorter than the others, the file whole", Part("part=1 line=128 size=59990", 1, 19990),
         Part("part=3 line=128 size=59990", 39991, 59990), 3, 3},
        {"a first part a little shorter, the last part missing", Part("part=1 line=128 size=59990", 1, 19990),
         Part("part=2 line=128 size=59990", 19991, 39990), 2, 3},
        {"the last stored part of another file", Part("part=1 line=128 size=60000", 1, 20000),
         Part("part=3 line=128 size=99", 40001, 60000), 3, 0},
        {"no yEnc", "just text\r\nbegin 644 f.bin\r\n", "", 1, 0},
        {"an absurd total", Part("part=1 total=100001 line=128 size=10", 1, 10), "", 1, 0},
    };
    for (const auto& c : cases) {
        const TYencHead first = ReadYencHead(c.first);
        const TYencHead last = c.last.empty() ? first : ReadYencHead(c.last);
        EXPECT_EQ(YencDeclaredParts(first, last, c.lastNumber, kMaxDeclaredParts), c.parts) << c.name;
    }
}

TEST(YencKeywords, KeywordLinesAsTheDecoderReadsThem) {
    TKeywordNotes notes;
    const TKeyword k =
        ParseYencKeywordLine("ybegin part=1 total=20 line=128 size=300 odd=1 name=  My \"File\"?.rar  ", &notes);
    EXPECT_EQ(k.Kind, TKeywordKind::Begin);
    EXPECT_EQ(k.Total, 20);
    EXPECT_EQ(k.Size, 300);
    EXPECT_EQ(k.Name, "My File.rar");
    EXPECT_EQ(k.RawName, "My \"File\"?.rar");
    EXPECT_EQ(notes.UnknownKeywords, "odd=1");
    TKeywordNotes none;
    EXPECT_EQ(ParseYencKeywordLine("yfoo bar", &none).Kind, TKeywordKind::Unknown);
    EXPECT_TRUE(none.UnknownLine);
}

}  // namespace
