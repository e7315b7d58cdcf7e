#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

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
