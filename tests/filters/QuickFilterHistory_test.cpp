// The quick-filter history files, checked by Python's own reading of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/QuickFilter.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::TempDir;
using test::WriteFile;

// Applying texts one after the other, as the quick filter does.
std::vector<std::string> Apply(const std::filesystem::path& file, const std::vector<std::string>& texts) {
    for (const auto& t : texts)
        EXPECT_TRUE(QuickFilterHistory::Save(file, QuickFilterHistory::Merge(t, QuickFilterHistory::Load(file))));
    return QuickFilterHistory::Load(file);
}

TEST(QuickFilterHistory, NewestFirstNoCaseDuplicatesAtMostTwenty) {
    TempDir dir("cvp-qf");
    const auto file = dir / QuickFilterHistory::FileName(3);
    EXPECT_EQ(file.filename(), "QF3.txt");
    EXPECT_TRUE(QuickFilterHistory::Load(file).empty());

    EXPECT_EQ(Apply(file, {"Foo", "bar", "foo"}), (std::vector<std::string>{"foo", "bar"}));
    std::vector<std::string> many;
    for (int i = 1; i <= 21; ++i)
        many.push_back("text " + std::to_string(i));
    auto h = Apply(file, many);
    ASSERT_EQ(h.size(), 20u);
    EXPECT_EQ(h.front(), "text 21");
    EXPECT_EQ(h.back(), "text 2");

    // A text with a trailing blank and one with 8-bit letters stay as typed.
    h = Apply(file, {"caf\xc3\xa9 ", "CAF\xc3\xa9 "});
    EXPECT_EQ(h.front(), "CAF\xc3\xa9 ");
    EXPECT_EQ(h.size(), 20u);

    // Python reads the file: CR LF after every entry, at most 20 lines,
    // newest first, no two entries that differ only in letter case.
    const std::string script =
        "import sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "assert data.endswith(b'\\r\\n'), 'no CR LF at the end'\n"
        "assert data.count(b'\\r\\n') == data.count(b'\\n') == data.count(b'\\r'), 'bare CR or LF'\n"
        "lines = data.decode('utf-8').split('\\r\\n')[:-1]\n"
        "assert len(lines) <= 20, len(lines)\n"
        "assert len({l.casefold() for l in lines}) == len(lines), 'case duplicates'\n"
        "print(len(lines), lines[0].strip(), lines[1])\n";
    WriteFile(dir / "check.py", script);
    int status = -1;
    const std::string out = RunCommand(std::string(test::SystemPython()) + " " + (dir / "check.py").string() + " " +
                                           file.string() + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "20 CAF\xc3\xa9 text 21\n");
}

TEST(QuickFilterHistory, ReadingIsBoundedAndAcceptsWindowsFiles) {
    TempDir dir("cvp-qf");
    const auto file = dir / "QF0.txt";
    // Every line ending, a blank line, a Windows-1252 line and an over-long
    // line (cut at 1 KiB); then more than 20 lines.
    std::string data = "one\rtwo\nthree\r\n\r\ncaf\xe9\r\n" + std::string(5000, 'x') + "\r\n";
    for (int i = 0; i < 30; ++i)
        data += "more " + std::to_string(i) + "\r\n";
    WriteFile(file, data);
    auto h = QuickFilterHistory::Load(file);
    ASSERT_EQ(h.size(), 20u);
    EXPECT_EQ(h[0], "one");
    EXPECT_EQ(h[1], "two");
    EXPECT_EQ(h[2], "three");
    EXPECT_EQ(h[3], "");
    EXPECT_EQ(h[4], "caf\xc3\xa9");
    EXPECT_EQ(h[5].size(), QuickFilterHistory::kMaxLineBytes);
    EXPECT_EQ(h[6], "more 0");

    // A history that cannot be written leaves the old file alone.
    EXPECT_FALSE(QuickFilterHistory::Save(dir / "missing-folder" / "QF1.txt", {"x"}));
}

TEST(QuickFilterHistory, MergeUsesTheGivenComparison) {
    auto exact = [](const std::string& a, const std::string& b) { return a == b; };
    EXPECT_EQ(QuickFilterHistory::Merge("Foo", {"foo", "Foo", "bar"}, exact),
              (std::vector<std::string>{"Foo", "foo", "bar"}));
    EXPECT_EQ(QuickFilterHistory::Merge("", {"a", "A"}), (std::vector<std::string>{"a"}));
}

TEST(QuickFilter, BadPatternText) {
    QuickFilter q("![x", 2, true);
    EXPECT_EQ(q.Status(), QuickFilter::State::BadPattern);
    EXPECT_EQ(QuickFilterBadPatternText(q.Pattern()),
              "Your Quick Filter regular expression of \"[x\" could not be compiled by the PCRE engine.");
}

}  // namespace
}  // namespace cvp
