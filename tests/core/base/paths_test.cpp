#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <string>

#include "core/base/Paths.h"
#include "support/TempDir.h"

using namespace cvp;

namespace {
bool ValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}
}  // namespace

TEST(SanitizeOutsideName, Table) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"file.jpg", "file.jpg"},
        {"  spaced name.rar  ", "spaced name.rar"},
        {"a/b\\c", "abc"},
        {"../../etc/passwd", "....etcpasswd"},
        {"..", ""},
        {".", ""},
        {"/..", ""},
        {"./", ""},
        {"", ""},
        {"   ", ""},
        {"\x01\x02\x7f", ""},
        {"a\tb\r\nc\x7f" "d", "abcd"},
        {std::string("a\0b", 3), "ab"},
        {"...", "..."},
        {"-rf", "-rf"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SanitizeOutsideName(c.in), c.out) << "'" << c.in << "'";

    std::string longName = std::string(300, 'x') + ".jpg";
    std::string s = SanitizeOutsideName(longName);
    EXPECT_EQ(s.size(), kMaxNameBytes);
    EXPECT_EQ(s.substr(s.size() - 4), ".jpg");
    std::string utf8;
    for (int i = 0; i < 200; ++i)
        utf8 += "\xC3\xA9";
    s = SanitizeOutsideName(utf8 + ".txt");
    EXPECT_LE(s.size(), kMaxNameBytes);
    EXPECT_TRUE(ValidUtf8(s));
    EXPECT_EQ(s.substr(s.size() - 4), ".txt");
    s = SanitizeOutsideName(utf8, 9);
    EXPECT_EQ(s.size(), 8u);
    EXPECT_TRUE(ValidUtf8(s));
}

// One rule cuts and numbers every saved or listed name: the end of the stem
// goes, the ending stays (an extension of up to 20 letters, with the short
// segments before it), and a twin's number stands before the extension of
// what the cut keeps, so that a long name's twin keeps its whole ending.
TEST(NumberedFileName, TheCutAndTheNumberKeepTheEnding) {
    std::string cyrillic;
    for (int k = 0; k < 130; ++k)
        cyrillic += "\xd0\x96";  // 260 bytes
    const std::string ext20 = "." + std::string(20, 'e'), ext21 = "." + std::string(21, 'e');
    const struct {
        std::string name;
        std::uint64_t n;
        std::size_t max;
        std::string want;
    } cases[] = {
        {"photo.jpg", 1, 255, "photo-1.jpg"},
        {"a.tar.gz", 2, 255, "a.tar-2.gz"},
        {"noext", 3, 255, "noext-3"},
        {".hidden", 1, 255, ".hidden-1"},
        {"photo.jpg", 12, 10, "pho-12.jpg"},
        // A long name's twin keeps the whole ending its cut keeps.
        {cyrillic + ".tar.gz", 1, 255, cyrillic.substr(0, 246) + ".tar-1.gz"},
        {cyrillic + ".part07.rar", 10, 255, cyrillic.substr(0, 240) + ".part07-10.rar"},
        {std::string(300, 'x') + ext20, 1, 255, std::string(232, 'x') + "-1" + ext20},
        // An extension of more than 20 letters is none: cut at the width.
        {std::string(300, 'x') + ext21, 1, 255, std::string(253, 'x') + "-1"},
    };
    for (const auto& c : cases) {
        const std::string got = NumberedFileName(c.name, c.n, c.max);
        EXPECT_EQ(got, c.want) << c.name.size() << " bytes, n " << c.n;
        EXPECT_LE(got.size(), c.max);
        EXPECT_TRUE(ValidUtf8(got));
    }
    // The cut itself: 20 letters after the dot stay, 21 do not.
    EXPECT_EQ(CutFileName(std::string(300, 'x') + ext20, 255), std::string(234, 'x') + ext20);
    EXPECT_EQ(CutFileName(std::string(300, 'x') + ext21, 255), std::string(255, 'x'));
    EXPECT_EQ(CutFileName(cyrillic + ".tar.gz", 255), cyrillic.substr(0, 248) + ".tar.gz");
}

TEST(SafeJoin, StaysUnderTheRoot) {
    test::TempDir dir;
    fs::create_directories(dir / "root" / "sub");
    fs::create_directories(dir / "outside");
    fs::path root = dir / "root";
    EXPECT_EQ(SafeJoin(root, "file.bin"), root / "file.bin");
    EXPECT_EQ(SafeJoin(root, "../x"), root / "..x");  // separators removed, stays inside
    for (const char* refused : {"..", ".", "", " ", "/", "\\..\\"})
        EXPECT_FALSE(SafeJoin(root, refused).has_value()) << refused;

    // A symbolic link below the root that leads out of it is refused.
    fs::create_directory_symlink(dir / "outside", root / "escape");
    EXPECT_FALSE(SafeJoin(root, "escape").has_value());
    fs::create_symlink(dir / "outside" / "f", root / "dangling-out");
    EXPECT_FALSE(SafeJoin(root, "dangling-out").has_value());
    fs::create_symlink("dangling-out", root / "chain");  // relative, through another dangling link
    EXPECT_FALSE(SafeJoin(root, "chain").has_value());
    fs::create_symlink("loop2", root / "loop1");
    fs::create_symlink("loop1", root / "loop2");
    EXPECT_FALSE(SafeJoin(root, "loop1").has_value());
    fs::create_symlink("not-there-yet", root / "dangling-in");
    EXPECT_TRUE(SafeJoin(root, "dangling-in").has_value());
    // A link that stays inside is fine, and so is a root reached through a link.
    fs::create_directory_symlink(root / "sub", root / "inner");
    EXPECT_TRUE(SafeJoin(root, "inner").has_value());
    fs::create_directory_symlink(root, dir / "rootlink");
    EXPECT_TRUE(SafeJoin(dir / "rootlink", "file.bin").has_value());

    EXPECT_TRUE(IsInside(root, root));
    EXPECT_TRUE(IsInside(root.string() + "/", root / "sub" / "x"));
    EXPECT_FALSE(IsInside(dir / "roo", root));
    EXPECT_FALSE(IsInside(root, dir / "rootx"));
    EXPECT_FALSE(IsInside(root, root / ".." / "outside"));
    EXPECT_EQ(ToStoredPath("C:\\Data\\Bodies\\"), "C:/Data/Bodies/");
}

TEST(TempFiles, PrivateFolderUniqueFilesAndOwnDeletesOnly) {
    test::TempDir dir;
    TempFiles temp(dir / "Temp");
    struct stat st {};
    ASSERT_EQ(::stat(temp.Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(IsInside(dir / "Temp", temp.Folder()));

    std::set<fs::path> made;
    for (int i = 0; i < 200; ++i) {
        fs::path p = temp.MakeTempFile("NG", ".tmp");
        EXPECT_TRUE(made.insert(p).second) << p;
        EXPECT_EQ(p.parent_path(), temp.Folder());
        EXPECT_EQ(p.extension(), ".tmp");
        EXPECT_EQ(p.filename().string().rfind("NG", 0), 0u);
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
    }
    // A second object gets its own folder.
    TempFiles other(dir / "Temp");
    EXPECT_NE(other.Folder(), temp.Folder());
    fs::path theirs = other.MakeTempFile();

    test::WriteFile(temp.Folder() / "user-file.txt", "keep me");
    test::WriteFile(dir / "Temp" / "foreign.txt", "keep me");
    fs::remove(*made.begin());  // already gone: not counted
    EXPECT_EQ(temp.RemoveMadeFiles(), 199u);
    EXPECT_EQ(temp.RemoveMadeFiles(), 0u);
    for (const auto& p : made)
        EXPECT_FALSE(fs::exists(p));
    EXPECT_TRUE(fs::exists(temp.Folder() / "user-file.txt"));
    EXPECT_TRUE(fs::exists(dir / "Temp" / "foreign.txt"));
    EXPECT_TRUE(fs::exists(theirs));
    EXPECT_THROW(TempFiles(dir / "Temp" / "foreign.txt"), std::system_error);
}
