// The parts of the parser that need no database: spool names and lines.
#include <gtest/gtest.h>

#include <fstream>

#include "nntp/HeaderImport.h"
#include "nntp/HeaderParser.h"
#include "support/TempDir.h"

namespace cvp::test {
namespace {

TEST(SpoolNames, NewsgroupFirstAndTotal) {
    struct Case {
        const char* name;
        int ng, first, total;
    };
    const Case cases[] = {
        {"NG12-1-5000", 12, 1, 5000},     {"NG12-1-1-5000", 12, 1, 5000}, {"NG7-5001-10000", 7, 5001, 10000},
        {"NG12-1-0", 12, 1, 0},           {"NGx-1-2", 0, 1, 2},           {"NG12", 12, 0, 0},
        {"NG12-a-b", 12, 0, 0},           {"NG12-1-2-3-4", 12, 0, 0},
    };
    for (const auto& c : cases) {
        int ng = -1, total = -1, first = -1;
        THeaderParser::ParseSpoolFileName(c.name, ng, total, first);
        EXPECT_EQ(ng, c.ng) << c.name;
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(total, c.total) << c.name;
    }
    EXPECT_EQ(THeaderParser::ShortGroupName("alt.binaries.pictures"), "a.b.p");
    EXPECT_EQ(THeaderParser::ShortGroupName(""), "");
    EXPECT_EQ(THeaderParser::ShortGroupName("misc"), "m");
}

TEST(SpoolLines, EndingsAndTheLineCap) {
    TempDir dir("cvpreader");
    const auto file = dir.Path() / "NG1-1-1.hdr";
    const std::string huge(5 * 1024 * 1024 / 2, 'x');  // 2.5 MiB
    {
        std::ofstream out(file, std::ios::binary);
        out << "one\r\n\r\ntwo\n" << huge << "\r\nafter\r\nlast";
    }
    SpoolLineReader reader(file);
    ASSERT_TRUE(reader.Ok());
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line))
        lines.emplace_back(line);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "two");
    // An over-long line keeps its first MiB; the next line is intact.
    EXPECT_EQ(lines[3].size(), 1024u * 1024u);
    EXPECT_EQ(lines[4], "after");
    EXPECT_EQ(lines[5], "last");
    EXPECT_FALSE(SpoolLineReader(dir.Path() / "missing.hdr").Ok());
}

}  // namespace
}  // namespace cvp::test
