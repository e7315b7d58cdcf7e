// Cutting an encoded file into parts: lines that cross the reader's 1 MiB
// blocks, CR LF and lone LF ends, a last line without its end, the text
// lines at the head, and the refusal of an over-long line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "posting/AttachmentSplit.h"
#include "posting/ComposeText.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// Lines of 1 to 300 characters; a line count that puts several lines
// across the reader's block edges.
std::vector<std::string> RandomLines(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i)
        lines.emplace_back(1 + rng() % 300, static_cast<char>('!' + rng() % 90));
    return lines;
}

TEST(AttachmentSplit, PartsAreTheLinesInOrderWhateverTheirEnds) {
    test::TempDir dir("cvpsplit");
    struct Case {
        const char* name;
        const char* end;
        bool lastWithoutEnd;
    };
    for (const Case& c : {Case{"crlf", "\r\n", false}, Case{"lf", "\n", false}, Case{"open", "\r\n", true}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = RandomLines(23456, 7);
        std::string file;
        for (std::size_t i = 0; i < lines.size(); ++i)
            file += lines[i] + (c.lastWithoutEnd && i + 1 == lines.size() ? "" : c.end);
        ASSERT_GT(file.size(), 3u << 20);
        const auto path = (dir / (std::string(c.name) + ".uue")).string();
        test::WriteFile(path, file);
        ASSERT_EQ(CountFileLines(path), lines.size());

        const PartPlan plan = PlanParts({"text one", "text two"}, lines.size());
        std::vector<std::string> all = plan.Head;
        all.insert(all.end(), lines.begin(), lines.end());
        ASSERT_EQ(plan.Total, PartCount(all.size()));
        std::size_t expectNumber = 1, from = 0;
        SplitParts(plan, path, [&](std::size_t number, std::string_view text) {
            ASSERT_EQ(number, expectNumber++);
            const std::size_t to = std::min(all.size(), from + kPartLineLimit);
            const std::vector<std::string> part(all.begin() + static_cast<std::ptrdiff_t>(from),
                                                all.begin() + static_cast<std::ptrdiff_t>(to));
            EXPECT_EQ(text, JoinCrLf(part));
            from = to;
        });
        EXPECT_EQ(from, all.size());
        EXPECT_EQ(expectNumber, plan.Total + 1);
    }
}

TEST(AttachmentSplit, ALineOverTheLimitIsRefused) {
    test::TempDir dir("cvpsplit");
    const auto path = (dir / "long.uue").string();
    test::WriteFile(path, std::string(100, 'a') + "\r\n" + std::string(5000, 'b') + "\r\n");
    EXPECT_THROW(CountFileLines(path, 4096), std::runtime_error);
    EXPECT_EQ(CountFileLines(path, 5000), 2u);
    EXPECT_THROW(SplitParts(PlanParts({}, 2), path, [](std::size_t, std::string_view) {}, {}, 4096),
                 std::runtime_error);
}

}  // namespace
}  // namespace cvp
