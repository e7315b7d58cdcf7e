// The "binary message of type" test that filters and rules share.
#include <gtest/gtest.h>

#include "filters/BinaryTypes.h"

namespace cvp {
namespace {

TEST(BinaryTypes, ListedTypesAndTheRarAndParFamiliesAnywhereInTheSubject) {
    const BinaryTypes types({".JPG", "", ".rar", ".par"});
    EXPECT_TRUE(types.Any());
    struct Case {
        const char* lowerSubject;
        bool matches;
    };
    const Case cases[] = {
        {"holiday.jpg (1/3)", true},          // listed in upper case, found in a lower-case subject
        {"\"movie.r07\" yenc (3/50)", true},  // the .rar family
        {"archive.rar", true},
        {"\"repair.par2\" 12 blocks", true},  // the .par family
        {"set.p15", true},
        {"notes.txt", false},
        {"rar without a dot", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(types.MatchesLower(c.lowerSubject), c.matches) << c.lowerSubject;
}

TEST(BinaryTypes, EmptyItemsTestNothing) {
    for (const BinaryTypes& none : {BinaryTypes(), BinaryTypes({"", ""})}) {
        EXPECT_FALSE(none.Any());
        EXPECT_FALSE(none.MatchesLower("anything.jpg"));
    }
    // A plain type is found where it stands, not as a family.
    EXPECT_FALSE(BinaryTypes({".zip"}).MatchesLower("file.z01"));
}

}  // namespace
}  // namespace cvp
