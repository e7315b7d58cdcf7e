#include "core/base/BodyFiles.h"

#include <gtest/gtest.h>

#include <vector>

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

// A replaced store's body files go, in every workgroup's folder, and their
// folders with them; what the program did not make there stays, and no
// link is followed out of the bodies folder.
TEST(BodyFilesTest, RemovingTheStoreTakesOnlyItsBodyFiles) {
    test::TempDir dir;
    const fs::path bodies = dir.Path() / "Bodies", outside = dir.Path() / "outside";
    fs::create_directories(outside / kHeaderMd5);
    test::WriteFile(outside / "keep.cvb", "not ours");
    test::WriteFile(outside / kHeaderMd5 / "keep.cvb", "not ours");
    const std::vector<fs::path> gone = {BodyFilePath(bodies, 3, "<a@b>", "<p1@x>"),
                                        OldBodyFilePath(bodies, 3, "<a@b>", "<p2@x>"),
                                        BodyFilePath(bodies, -1, "<a@b>", "<p1@x>"),
                                        BodyFilePath(bodies, 12, "<c@d>", "<p1@x>")};
    for (const fs::path& f : gone) {
        fs::create_directories(f.parent_path());
        test::WriteFile(f, "body");
    }
    const std::vector<fs::path> stay = {
        bodies / "3" / "notes.txt",                                           // beside the message folders
        BodyFolder(bodies, 12, "<e@f>") / "readme.txt",                       // in a message folder
        bodies / "Imported" / kHeaderMd5 / (std::string(kPartMd5) + ".cvb"),  // not a workgroup's folder
        bodies / "4" / "Some Folder" / (std::string(kPartMd5) + ".cvb"),      // not a message's folder
        bodies / ".cvb-staged-1-1.tmp",                                       // a part being stored
    };
    for (const fs::path& f : stay) {
        fs::create_directories(f.parent_path());
        test::WriteFile(f, "other");
    }
    fs::create_directory_symlink(outside, bodies / "5");
    fs::create_directory_symlink(outside / kHeaderMd5, bodies / "3" / "0123456789abcdef0123456789abcdef");
    fs::create_symlink(outside / "keep.cvb", BodyFolder(bodies, 12, "<c@d>") / "link.cvb");

    // A folder the program never deletes in: nothing goes.
    EXPECT_EQ(RemoveBodyFiles("Bodies").Removed, 0u);
    EXPECT_EQ(RemoveBodyFiles(fs::path()).Removed, 0u);
    for (const fs::path& f : gone)
        EXPECT_TRUE(fs::exists(f)) << f;

    const BodyFilesRemoved r = RemoveBodyFiles(bodies);
    EXPECT_EQ(r.Removed, gone.size());
    EXPECT_EQ(r.Failed, 0u) << r.FirstError;
    for (const fs::path& f : gone)
        EXPECT_FALSE(fs::exists(f)) << f;
    for (const fs::path& f : stay)
        EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_FALSE(fs::exists(bodies / "-1"));
    EXPECT_FALSE(fs::exists(BodyFolder(bodies, 3, "<a@b>")));
    EXPECT_TRUE(fs::is_symlink(BodyFolder(bodies, 12, "<c@d>") / "link.cvb"));
    EXPECT_EQ(test::ReadFile(outside / "keep.cvb"), "not ours");
    EXPECT_EQ(test::ReadFile(outside / kHeaderMd5 / "keep.cvb"), "not ours");
}

}  // namespace
}  // namespace cvp
