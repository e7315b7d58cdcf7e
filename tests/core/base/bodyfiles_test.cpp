#include "core/base/BodyFiles.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

// Digests computed with Python's hashlib.md5.
constexpr const char* kHeaderMd5 = "88619db570587f35a6761a4982138641";  // "<a@b>"
constexpr const char* kPartMd5 = "e90fd2f8b2134bd055f59f50a49ff7da";    // "<a@b><p1@x>"
constexpr const char* kOldMd5 = "d14e6942de746184bd7a1ce117e522ab";     // "<p1@x>"

TEST(BodyFilesTest, NamesFollowTheWorkgroupAndBothDigests) {
    fs::path root = "/bodies";
    EXPECT_EQ(BodyFolder(root, 7, "<a@b>"), root / "7" / kHeaderMd5);
    EXPECT_EQ(BodyFilePath(root, 7, "<a@b>", "<p1@x>"), root / "7" / kHeaderMd5 / (std::string(kPartMd5) + ".cvb"));
    EXPECT_EQ(OldBodyFilePath(root, -1, "<a@b>", "<p1@x>"), root / "-1" / kHeaderMd5 / (std::string(kOldMd5) + ".cvb"));
    // Blanks around the whole key do not change the name.
    EXPECT_EQ(BodyFilePath(root, 7, " <a@b>", "<p1@x> "), BodyFilePath(root, 7, "<a@b>", "<p1@x>"));
}

TEST(BodyFilesTest, ReadersTakeTheCurrentNameFirstThenTheOlderOne) {
    test::TempDir dir;
    fs::path current = BodyFilePath(dir.Path(), 3, "<a@b>", "<p1@x>");
    fs::path old = OldBodyFilePath(dir.Path(), 3, "<a@b>", "<p1@x>");
    EXPECT_EQ(ExistingBodyFilePath(dir.Path(), 3, "<a@b>", "<p1@x>"), current);  // neither exists
    fs::create_directories(old.parent_path());
    test::WriteFile(old, "old");
    EXPECT_EQ(ExistingBodyFilePath(dir.Path(), 3, "<a@b>", "<p1@x>"), old);
    test::WriteFile(current, "new");
    EXPECT_EQ(ExistingBodyFilePath(dir.Path(), 3, "<a@b>", "<p1@x>"), current);
}

}  // namespace
}  // namespace cvp
