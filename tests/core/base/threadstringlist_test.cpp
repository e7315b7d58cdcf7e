/*
 * Covers TThreadStringList from one thread: indexes, splitting text into lines, saving, and the
 * explicit lock. Text goes in with any kind of line break and comes out with CR LF after each
 * line. A failed save must change neither the lines in memory nor the file already on disk.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/base/ThreadStringList.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

using namespace cvp;

TEST(TThreadStringList, AddKeepsOrderAndDuplicates) {
    TThreadStringList l;
    // Add returns the index of the new line; duplicates and empty lines count like others.
    EXPECT_EQ(l.Add("a"), 0);
    EXPECT_EQ(l.Add("a"), 1);
    EXPECT_EQ(l.Add(""), 2);
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(l.Get(1), "a");
    EXPECT_THROW(l.Get(3), std::out_of_range);
    EXPECT_THROW(l.Get(-1), std::out_of_range);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
}

TEST(TThreadStringList, SetTextSplitsAtEveryLineBreak) {
    // A break ends a line and does not open another, so "a\r\n" is one line. CR LF counts as one
    // break, but LF CR as two: "a\n\r" gives "a" and an empty line. A zero byte is ordinary
    // content.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"a\n\r", {"a", ""}},
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
    };
    TThreadStringList l;
    for (const auto& c : cases) {
        l.SetText(c.text);
        TThreadStringList::Locked locked(l);
        EXPECT_EQ(locked.Lines(), c.lines);
    }
}

TEST(TThreadStringList, SavesWithCrLf) {
    test::TempDir dir;
    TThreadStringList l;
    l.SetText("first\nsecond");
    l.SaveToFile(dir / "out.txt");
    // The last line gets its CR LF even though the input had none.
    EXPECT_EQ(test::ReadFile(dir / "out.txt"), "first\r\nsecond\r\n");
    std::ostringstream os;
    l.SaveToStream(os);
    EXPECT_EQ(os.str(), "first\r\nsecond\r\n");
    EXPECT_THROW(l.SaveToFile(dir / "missing" / "out.txt"), std::system_error);
    EXPECT_EQ(l.Count(), 2);  // the lines stay
}

// A write failing in the middle (a file size limit) leaves the old file whole.
TEST(TThreadStringList, FailedSaveLeavesTheOldFile) {
    test::TempDir dir;
    const auto file = dir / "out.txt";
    test::WriteFile(file, "old\r\n");
    TThreadStringList l;
    for (int i = 0; i < 100; ++i)
        l.Add("line " + std::to_string(i) + std::string(40, 'x'));
    // The 100 lines take 4890 bytes with their breaks, far over the limit of 200, so the write
    // fails partway.
    const int got = test::RunWithFileSizeLimit(200, [&] {
        try {
            l.SaveToFile(file);
            return 1;
        } catch (const std::system_error& e) {
            // rfind from position 0 tests for a prefix; the rest of the message may vary.
            return std::string(e.what()).rfind("cannot write " + file.string(), 0) == 0 ? 0 : 2;
        }
    });
    EXPECT_EQ(got, 0) << "1: reported success, 2: another message";
    EXPECT_EQ(test::ReadFile(file), "old\r\n");
    // Only out.txt may remain: a failed save leaves no partial file beside it.
    EXPECT_EQ(test::EntriesIn(dir.Path()), 1u);
    try {
        l.SaveToFile(dir / "missing" / "out.txt");
        ADD_FAILURE() << "no folder, yet saved";
    } catch (const std::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cannot create ", 0), 0u) << e.what();
    }
}

TEST(TThreadStringList, LockIsReentrantForItsHolder) {
    TThreadStringList l;
    l.SetCapacity(10);
    // LockList must be paired with UnlockList, and the reference is for use only between the two.
    auto& lines = l.LockList();
    lines.push_back("x");
    // The line pushed directly took index 0, so this one gets 1.
    EXPECT_EQ(l.Add("y"), 1);  // same thread: does not block
    EXPECT_EQ(l.Count(), 2);
    l.UnlockList();
}
