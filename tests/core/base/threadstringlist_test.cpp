#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/base/ThreadStringList.h"
#include "support/TempDir.h"

using namespace cvp;

TEST(TThreadStringList, AddKeepsOrderAndDuplicates) {
    TThreadStringList l;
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
    EXPECT_EQ(test::ReadFile(dir / "out.txt"), "first\r\nsecond\r\n");
    std::ostringstream os;
    l.SaveToStream(os);
    EXPECT_EQ(os.str(), "first\r\nsecond\r\n");
    EXPECT_THROW(l.SaveToFile(dir / "missing" / "out.txt"), std::system_error);
    EXPECT_EQ(l.Count(), 2);  // the lines stay
}

TEST(TThreadStringList, LockIsReentrantForItsHolder) {
    TThreadStringList l;
    l.SetCapacity(10);
    auto& lines = l.LockList();
    lines.push_back("x");
    EXPECT_EQ(l.Add("y"), 1);  // same thread: does not block
    EXPECT_EQ(l.Count(), 2);
    l.UnlockList();
}
