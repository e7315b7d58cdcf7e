/*
 * Checks three attachment helpers: the category letter taken from a file name's extension, the
 * folder path expanded from a message's subject, and the uuencoding of a file into a temporary
 * one. The first two compare results with fixed strings. The third writes a file, encodes it,
 * checks header, trailer and line layout, then compares Python's decoding with the source bytes.
 */
#include "engine/AttachmentUtility.h"

#include <gtest/gtest.h>

#include <string>

#include "YencTestUtil.h"
#include "attachments/SaveNames.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

TEST(FileTypeCategory, Classes) {
    // Letter case does not matter, and only a dot in the last path component counts: "dir.v1/file"
    // has no extension and gets "U", as does "trailing.".
    const std::pair<const char*, const char*> cases[] = {
        {"movie.part1.rar", "Z"}, {"archive.r07", "Z"},  {"data.001", "Z"},     {"set.par2", "U"},
        {"clip.mp4", "U"},        {"photo.JPEG", "P"},   {"readme", "U"},       {"song.mp3", "M"},
        {"x.7z", "Z"},            {"main.c", "P"},       {"a.vol12+3.p01", "Z"}, {"film.M2V", "V"},
        {"a.flac", "M"},          {"notes.nfo", "T"},    {"setup.exe", "E"},    {"x.***", "*"},
        {"movie.avi", "V"},       {"trailing.", "U"},    {"dir.v1/file", "U"},  {"x.zip", "Z"},
    };
    for (const auto& [name, want] : cases) {
        std::string got;
        FileTypeCategory(name, got);
        EXPECT_EQ(got, want) << name;
    }
}

// A subject is cut to 25 bytes for a folder name, at a character's start.
TEST(ExpandSaveDirMacros, SubjectCutKeepsWholeCharacters) {
    const TDateTime day = EncodeDateTime(DateParts{2024, 5, 6});
    // "Привет мир " takes 20 bytes and "эт" 4 more; the next letter needs two and would end at 26,
    // so the cut falls at 24.
    EXPECT_EQ(ExpandSaveDirMacros("/d/%SUBJECT%", "Привет мир это тема", "g", day), "/d/Привет мир эт");
    EXPECT_EQ(ExpandSaveDirMacros("/d/%subject%", "abcdefghijklmnopqrstuvwxyz", "g", day),
              "/d/abcdefghijklmnopqrstuvwxy");
    // Dots that start a subject go: no hidden folder.
    EXPECT_EQ(ExpandSaveDirMacros("/d/%SUBJECT%", "...and then", "g", day), "/d/and then");
    EXPECT_EQ(ExpandSaveDirMacros("/d/%SUBJECT%", ".NET tips", "g", day), "/d/NET tips");
}

TEST(UUEncodeFile, DecodesWithBinasciiAndNamesOnlyTheFile) {
    test::TempDir dir;
    TempFiles temps(dir.Path());
    // A full line holds 45 bytes, so 44, 45 and 46 straddle its edge; the last size is 2049 full
    // lines and one byte.
    for (std::size_t size : {0u, 1u, 44u, 45u, 46u, 100000u, 45u * 1024u * 2u + 46u}) {
        std::string data = test::RandomBytes(size, static_cast<std::uint32_t>(size));
        auto src = dir / ("in" + std::to_string(size) + ".bin");
        test::WriteFile(src, data);
        std::string temp;
        UUEncodeFile(src.string(), temp, temps);
        std::string text = test::ReadFile(temp);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("begin 644 in" + std::to_string(size) + ".bin\r\n", 0), 0u) << text.substr(0, 80);
        EXPECT_EQ(text.substr(text.size() - 8), "`\r\nend\r\n");
        if (size == 0) {
            EXPECT_EQ(text, "begin 644 in0.bin\r\n`\r\nend\r\n");
        }
        if (size == 46) {
            auto lines = text.substr(text.find("\r\n") + 2);
            EXPECT_EQ(lines.find("\r\n"), 61u);  // "M" and 60 characters
            EXPECT_EQ(lines[0], 'M');
            std::string second = lines.substr(63, lines.find("\r\n", 63) - 63);
            ASSERT_EQ(second.size(), 5u);
            EXPECT_EQ(second[0], '!');
            // One byte fills only the first two characters of its group; the other two encode
            // zero, written as a backquote.
            EXPECT_EQ(second.substr(3), "``");
        }
        // Python's binascii decodes every line back to the bytes.
        int status = -1;
        std::string out = test::RunCommand(
            std::string(test::SystemPython()) +
                " -c 'import sys,binascii; ls=open(sys.argv[1],\"rb\").read().split(b\"\\r\\n\"); "
                "assert ls[0].startswith(b\"begin 644 \"); i=ls.index(b\"`\"); "
                "sys.stdout.buffer.write(b\"\".join(binascii.a2b_uu(l) for l in ls[1:i]))' " +
                temp,
            &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(out, data) << size;
    }
    // A missing source must throw, since an empty one encodes successfully.
    EXPECT_THROW(
        {
            std::string t;
            UUEncodeFile((dir / "missing").string(), t, temps);
        },
        std::exception);
}

}  // namespace
}  // namespace cvp
