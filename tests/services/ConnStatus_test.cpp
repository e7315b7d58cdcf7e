#include "services/ConnStatus.h"

#include <gtest/gtest.h>

namespace cvp {
namespace {

TEST(ConnStatusTest, ParsesTheStatusCell) {
    struct Case {
        const char* cell;
        bool hasBar;
        int percent;
        const char* text;
    } cases[] = {
        {"P999:TIdle", false, 0, "Idle"},
        {"P0:TConnecting...", true, 0, "Connecting..."},
        {"P45:TDownloading...", true, 45, "Downloading..."},
        {"P100:TDone", true, 100, "Done"},
        {"P250:TOver", true, 100, "Over"},
        {"P-5:TOdd", true, 0, "Odd"},
        {"P45TNo colon", true, 0, "No colon"},
        {"P45:Missing t", true, 45, "P45:Missing t"},  // no capital T: the whole cell
        {"Pabc:TNot a number", true, 0, "Not a number"},
        {"", true, 0, ""},
        {"P12345678901234567890:TBig", true, 0, "Big"},
        {"P9990:TStill no bar", false, 0, "Still no bar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        const ConnStatusCell cell = ParseConnStatus(c.cell);
        EXPECT_EQ(cell.HasBar, c.hasBar);
        EXPECT_EQ(cell.Percent, c.percent);
        EXPECT_EQ(cell.Text, c.text);
    }
    EXPECT_EQ(FormatConnStatus(45, "Downloading..."), "P45:TDownloading...");
    EXPECT_EQ(FormatConnStatus(kNoBarPercent, "Idle"), "P999:TIdle");
}

TEST(ConnStatusTest, BarGeometryFollowsThePercent) {
    const ConnRect cell{100, 20, 400, 37};  // third = 100
    const ConnBarGeometry half = LayoutConnBar(cell, 50);
    EXPECT_EQ(half.Shadow1, (ConnRect{106, 23, 197, 36}));
    EXPECT_EQ(half.Shadow2, (ConnRect{105, 23, 198, 37}));
    EXPECT_EQ(half.RaisedFrame, (ConnRect{102, 21, 196, 35}));
    EXPECT_EQ(half.Trough, (ConnRect{104, 23, 194, 33}));
    EXPECT_EQ(half.TextRect, (ConnRect{200, 19, 400, 37}));
    ASSERT_TRUE(half.HasFill);
    EXPECT_EQ(half.Fill.R, 104 + 45);  // 50 * 0.9
    EXPECT_EQ(half.EdgeX, 148);
    EXPECT_TRUE(half.HasSecondEdge);

    const ConnBarGeometry full = LayoutConnBar(cell, 100);
    EXPECT_EQ(full.Fill, full.Trough);
    EXPECT_FALSE(full.HasSecondEdge);
    EXPECT_EQ(LayoutConnBar(cell, 250).Fill, full.Fill);
    EXPECT_FALSE(LayoutConnBar(cell, 0).HasFill);  // the empty trough only

    EXPECT_EQ(Darken({40, 200, 255}, 50), (Rgb{0, 150, 205}));
}

TEST(ConnStatusTest, RowsFollowTheCycleMode) {
    ConnectionRows rows;
    rows.ShowRow(1, "a", "job 1", 2);
    rows.ShowRow(2, "b", "job 2", 2);
    rows.ShowRow(3, "c", "job 3", 2);
    // Mode 0 keeps the row in place and resets its status.
    rows.UpdateStatus(1, 45, "Downloading...");
    rows.ShowRow(1, "a", "job 4", 0);
    EXPECT_EQ(rows.IndexOf(1), 0);
    EXPECT_EQ(rows.Rows()[0].Task, "job 4");
    EXPECT_EQ(rows.Rows()[0].Status, "P999:TIdle");
    // Mode 1 moves it first, mode 2 last.
    rows.ShowRow(3, "c", "job 5", 1);
    EXPECT_EQ(rows.IndexOf(3), 0);
    rows.ShowRow(3, "c", "job 6", 2);
    EXPECT_EQ(rows.IndexOf(3), 2);
    rows.ShowRow(1, "a", "job 7", 7);  // any other mode behaves like 2
    EXPECT_EQ(rows.IndexOf(1), 2);
    rows.RemoveRow(2);
    EXPECT_EQ(rows.Rows().size(), 2u);
    EXPECT_EQ(rows.IndexOf(2), -1);
}

TEST(ConnStatusTest, OnlyExactIdleClearsTheTask) {
    ConnectionRows rows;
    rows.ShowRow(9, "srv (SSL)", "Downloading x", 1);
    EXPECT_TRUE(rows.UpdateStatus(9, kNoBarPercent, "idle"));
    EXPECT_EQ(rows.Rows()[0].Task, "Downloading x");
    EXPECT_EQ(rows.Rows()[0].Status, "P999:Tidle");
    EXPECT_TRUE(rows.UpdateStatus(9, kNoBarPercent, "Idle"));
    EXPECT_EQ(rows.Rows()[0].Task, "");
    EXPECT_FALSE(rows.UpdateStatus(10, 5, "Idle"));  // no row: nothing changes
    EXPECT_EQ(rows.Rows().size(), 1u);
}

TEST(ConnStatusTest, StoredSettingsAndGeometryRules) {
    EXPECT_EQ(SnapConnColumnWidth(10), 30);
    EXPECT_EQ(SnapConnColumnWidth(30), 30);
    EXPECT_EQ(SnapConnColumnWidth(31), 31);
    EXPECT_EQ(ConnColumnKey(0), "Server");
    EXPECT_EQ(ConnColumnKey(1), "Task");
    EXPECT_EQ(ConnColumnKey(2), "Status");
    EXPECT_EQ(ConnColumnKey(3), "");

    struct { const char* stored; int mode; } modes[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"5", 2}, {"-1", 2},
                                                         {"", 1}, {"x", 1}, {"1x", 1}};
    for (const auto& m : modes) EXPECT_EQ(ParseCycleMode(m.stored), m.mode) << m.stored;

    ConnWindowState s;
    s.Restored = s.Undocked = true;
    s.Width = 754, s.Height = 350, s.ScreenWidth = 1920, s.ScreenHeight = 1080;
    EXPECT_EQ(DecideConnGeometrySave(s), ConnGeometrySave::Normal);
    auto with = [s](auto change) { ConnWindowState c = s; change(c); return DecideConnGeometrySave(c); };
    EXPECT_EQ(with([](auto& c) { c.Showing = true; }), ConnGeometrySave::Nothing);
    EXPECT_EQ(with([](auto& c) { c.Restored = false; }), ConnGeometrySave::Nothing);
    EXPECT_EQ(with([](auto& c) { c.Undocked = false; }), ConnGeometrySave::Nothing);
    EXPECT_EQ(with([](auto& c) { c.Maximized = true; c.Width = 1920; c.Height = 1080; }),
              ConnGeometrySave::Maximized);
    EXPECT_EQ(with([](auto& c) { c.Width = 1920; c.Height = 1080; }), ConnGeometrySave::Nothing);
    EXPECT_EQ(with([](auto& c) { c.Width = 1920; c.Height = 1000; }), ConnGeometrySave::Normal);
}

}  // namespace
}  // namespace cvp
