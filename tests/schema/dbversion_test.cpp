/*
 * Checks how database version texts are compared, chained and judged, on plain strings with no
 * database open. CompareDBVersions yields a sign, or no value for text that is not number, dot,
 * number. The chain test uses that sign to prove that the known list rises, then checks single
 * hops of NextDBVersion along it. CheckDBVersion turns a stored text into a state, with a message
 * when the state is Newer or Unknown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/DBVersion.h"

namespace cvp {
namespace {

TEST(DBVersion, ComparesAsNumbersInText) {
    const std::vector<std::string> ordered = {"1.0", "9.0", "10.0", "98.0", "98.1", "99.0", "108.0", "109.0"};
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        for (std::size_t j = 0; j < ordered.size(); ++j) {
            const auto c = CompareDBVersions(ordered[i], ordered[j]);
            ASSERT_TRUE(c.has_value()) << ordered[i] << " " << ordered[j];
            // Comparing two booleans tests both directions at once: "9.0" against "10.0" must be
            // negative, and the swapped pair must not be.
            EXPECT_EQ(*c < 0, i < j) << ordered[i] << " vs " << ordered[j];
            EXPECT_EQ(*c == 0, i == j) << ordered[i] << " vs " << ordered[j];
        }
    }
    // Plain text order would put "10.0" before "9.0" and "108.0" before "98.0".
    EXPECT_LT(*CompareDBVersions("9.0", "10.0"), 0);
    EXPECT_GT(*CompareDBVersions("108.0", "98.1"), 0);
    for (const char* bad : {"", "12", ".5", "12.", "1.0.0", "abc", "12.x", " 12.0", "12.0 ", "-1.0", "1,0"})
        EXPECT_FALSE(CompareDBVersions(bad, "1.0").has_value()) << '"' << bad << '"';
}

TEST(DBVersion, TheChainKnows109VersionsInOrder) {
    const auto& known = KnownDBVersions();
    // 1.0 to 98.0 are 98 versions, 98.1 is one more, and 99.0 to 108.0 add ten, so 109.
    ASSERT_EQ(known.size(), 109u);
    EXPECT_EQ(known.front(), "1.0");
    EXPECT_EQ(known.back(), kCurrentDBVersion);
    for (std::size_t i = 1; i < known.size(); ++i)
        EXPECT_LT(*CompareDBVersions(known[i - 1], known[i]), 0) << known[i - 1] << " " << known[i];
    EXPECT_EQ(NextDBVersion("1.0"), "2.0");
    EXPECT_EQ(NextDBVersion("97.0"), "98.0");
    EXPECT_EQ(NextDBVersion("98.0"), "98.1");
    EXPECT_EQ(NextDBVersion("98.1"), "99.0");
    EXPECT_EQ(NextDBVersion("107.0"), "108.0");
    EXPECT_FALSE(NextDBVersion("108.0").has_value());
    // Well-formed text is not enough: 12.5 compares as a number but is no link of the chain, so it
    // has no successor.
    EXPECT_FALSE(NextDBVersion("12.5").has_value());
}

TEST(DBVersion, ClassifiesStoredVersions) {
    struct Case {
        std::string stored;
        DBVersionState state;
    };
    // 108.1 and 12.5 are both outside the chain, yet only the one past the current version counts
    // as Newer. 098.0 is Unknown although its number matches a known version.
    const std::vector<Case> cases = {
        {"108.0", DBVersionState::Current}, {"1.0", DBVersionState::Older},
        {"11.0", DBVersionState::Older},    {"44.0", DBVersionState::Older},
        {"98.1", DBVersionState::Older},    {"107.0", DBVersionState::Older},
        {"109.0", DBVersionState::Newer},   {"108.1", DBVersionState::Newer},
        {"200.0", DBVersionState::Newer},   {"12.5", DBVersionState::Unknown},
        {"12", DBVersionState::Unknown},    {"", DBVersionState::Unknown},
        {"0.0", DBVersionState::Unknown},   {"108.0 ", DBVersionState::Unknown},
        {"098.0", DBVersionState::Unknown}, {"version 9", DBVersionState::Unknown},
        {"\x01\xff", DBVersionState::Unknown},
    };
    for (const auto& c : cases) {
        const auto check = CheckDBVersion(c.stored);
        EXPECT_EQ(check.state, c.state) << '"' << c.stored << '"';
        const bool refused = c.state == DBVersionState::Newer || c.state == DBVersionState::Unknown;
        EXPECT_EQ(check.message.empty(), !refused) << '"' << c.stored << '"';
    }
    EXPECT_NE(CheckDBVersion("109.0").message.find("newer"), std::string::npos);
    EXPECT_NE(CheckDBVersion("12.5").message.find("unknown"), std::string::npos);
}

}  // namespace
}  // namespace cvp
