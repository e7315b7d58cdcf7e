// How many parts a message's yEnc data announce, read from one of its parts
// as the scheduler reads it: total= of the =ybegin line, or for the first
// part its size= at that part's length.
#include <gtest/gtest.h>

#include <string>

#include "core/text/YencKeywords.h"

using namespace cvp;

namespace {

TEST(YencKeywords, PartsAMessageAnnounces) {
    const std::string data = "=ydata\r\n";
    const struct {
        const char* name;
        std::string article;
        std::int64_t parts;
    } cases[] = {
        {"total=",
         "Subject: x\r\n\r\n=ybegin part=1 total=10 line=128 size=194694 name=f.bin\r\n"
         "=ypart begin=1 end=20000\r\n" +
             data,
         10},
        {"size= past the listed parts",
         "=ybegin part=1 line=128 size=194694 name=f.bin\r\n=ypart begin=1 end=20000\r\n" + data, 10},
        {"size= of a part not the first",
         "=ybegin part=2 line=128 size=194694 name=f.bin\r\n"
         "=ypart begin=20001 end=40000\r\n" +
             data,
         0},
        {"a single-part file", "=ybegin line=128 size=5 name=f.bin\r\n" + data + "=yend size=5\r\n", 0},
        {"no yEnc", "just text\r\nbegin 644 f.bin\r\n", 0},
        {"an absurd total", "=ybegin part=1 total=100001 line=128 size=10 name=f.bin\r\n=ypart begin=1 end=10\r\n", 0},
        {"total= and size= disagree: the poster's count",
         "=ybegin part=1 total=3 line=128 size=100 name=f.bin\r\n"
         "=ypart begin=1 end=10\r\n",
         3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(YencDeclaredParts(c.article, kMaxDeclaredParts), c.parts) << c.name;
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
