// What the queue view shows of its rows: the status cell and its picture,
// the size and expiry cells, the time estimate, the selection summary and
// the line hint.
#include "queue/QueueViewText.h"

#include <gtest/gtest.h>

#include "core/text/TextUtils.h"

namespace cvp {
namespace {

// A message row with raw cells as the rebuild writes them. The size is 3 MiB in bytes, and the
// tests vary only the status and the errors.
QueueRow Row(const std::string& status, const std::string& errors = "0") {
    QueueRow r;
    r.QueueRowTag = 7;
    r.Text = "Get:  pictures";
    r.Cells[qcolStatus] = status;
    r.Cells[qcolErrors] = errors;
    r.Cells[qcolAutoSave] = "<Default folder for Filetype>";
    r.Cells[qcolSize] = "3145728";
    r.Cells[qcolPriority] = "5";
    r.Cells[qcolExpires] = "45000.5000";
    r.Cells[qcolServer] = "alpha";
    r.Cells[qcolHeaderID] = "<m@x>";
    return r;
}

// Puts a D before the number, so an expected text shows where the date formatter was called and
// with what value, whatever the locale.
std::string Stamp(TDateTime d) { return "D" + FixedText(d, 12, 1); }

// An error count decides the picture before anything else: the last case is held and still shows
// the error picture. Hold comes next, then the text: "Active" is working, other texts are
// post-processing and none is pending.
TEST(QueueViewTextTest, StatusCellTextsAndPictures) {
    struct Case {
        const char* status;
        const char* errors;
        const char* text;
        int icon;
    };
    // An empty text falls back to one that fits the state. The time after "Retry after" is
    // reformatted when it is a number and marked "(raw)" when it is not.
    const Case cases[] = {
        {"H1:P999:T", "0", "Queue and Hold", qsiHeld},
        {"H1:P0:THeld by user", "0", "Held by user", qsiHeld},
        {"H1:P999:TNZB: Retry after 45000.5", "0", "NZB: Retry after D45000.5", qsiHeld},
        {"H1:P999:TNZB: Retry after soon", "0", "NZB: Retry after soon (raw)", qsiHeld},
        {"H0:P999:T", "0", "Pending", qsiPending},
        {"H0:P999:TActive", "0", "Active", qsiWorking},
        {"H0:P999:TDecoding...", "0", "Decoding...", qsiPostProcessing},
        {"H0:P999:TAutosave pending...", "0", "Autosave pending...", qsiPostProcessing},
        {"H0:P999:TUnRar", "0", "UnRar", qsiPostProcessing},
        {"H0:P999:T", "2 errors", "(Double-click to view errors)", qsiError},
        {"H1:P999:T30-Message/Part is not available!", "1", "30-Message/Part is not available!", qsiError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const StatusCellView v = QueueStatusCell(Row(c.status, c.errors), Stamp);
        EXPECT_EQ(v.Text, c.text);
        EXPECT_EQ(v.Icon, c.icon);
    }
}

TEST(QueueViewTextTest, SizeAndExpiryCells) {
    struct Case {
        const char* cell;
        const char* shown;
    };
    // The unit changes only above its limit: 1024 stays in bytes and 1025 becomes 1.0K, 1048576 is
    // still 1024.0K and one byte more is 1.0M. Text that is no number counts as 0.
    const Case cases[] = {
        {"n/a", "0"},       {"junk", "0"},       {"1024", "1024"},        {"1025", "1.0K"},
        {"1048576", "1024.0K"}, {"1048577", "1.0M"}, {"5000000000", "4768.4M"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SizeCellText(c.cell), c.shown) << c.cell;
    EXPECT_EQ(ExpiresCellText("45000.5000", Stamp), "D45000.5");
    // A decimal comma must be read like a point.
    EXPECT_EQ(ExpiresCellText("45000,5000", Stamp), "D45000.5");
    EXPECT_EQ(ExpiresCellText("never", Stamp), "");
    // Day 45000 is 2023-03-15, and the half day makes it noon.
    EXPECT_EQ(PlainDateTime(45000.5), "2023-03-15 12:00");
}

TEST(QueueViewTextTest, TimeEstimateAndSelectionSummary) {
    struct Case {
        std::int64_t bytes;
        double rate;
        const char* eta;
    };
    // The rate counts thousands of bytes a second. At 100, 10,000,000 bytes take 100 seconds, cut
    // to 1 min; exactly 3600 seconds stay 60 min, and 5000 seconds become 1:23 hrs. Less than a
    // second, no bytes or no rate give no estimate.
    const Case cases[] = {
        {10'000'000, 100, ", 1 min"},   {360'000'000, 100, ", 60 min"}, {500'000'000, 100, ", 1:23 hrs"},
        {500'000, 100, ", 5 sec"},      {50'000, 100, ""},              {500'000'000, 0, ""},
        {0, 100, ""},                   {7'260'000'000, 100, ", 20:10 hrs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectionETA(c.bytes, c.rate), c.eta) << c.bytes;

    EXPECT_EQ(QueueSelectionSizeText(0), "n/a");
    EXPECT_EQ(QueueSelectionSizeText(1024), "1024 Bytes");
    EXPECT_EQ(QueueSelectionSizeText(1536), "1.5K");
    EXPECT_EQ(QueueSelectionSizeText(2097152 + 1), "2.0M");
    // A message over 2 GiB still counts (64-bit sizes).
    const std::int64_t big = SizeCellBytes("3000000000") + SizeCellBytes("n/a") + SizeCellBytes("1000");
    EXPECT_EQ(big, 3000001000);
    // 3,000,001,000 bytes at 100,000 a second take 30,000 seconds, which is 8:20.
    EXPECT_EQ(SelectionSummary(2, true, big, 100), "2 jobs selected (2861.0M), 8:20 hrs");
    // The flag decides over the count: with false the line speaks of one job although 2 is passed.
    EXPECT_EQ(SelectionSummary(2, false, 1000, 0), "1 job selected (1000 Bytes)");
}

TEST(QueueViewTextTest, LineHints) {
    const QueueRow message = Row("H0:P999:T", "2 errors");
    // The size is 5.1 times 1048576, rounded up to a whole byte. With errors, each detail line
    // ends in a carriage return, the last one too.
    EXPECT_EQ(QueueHintText(message, 5 * 1048576 + 104858, {"30-Message/Part is not available!", "40-No server available!"}, Stamp),
              "Job: Get:  pictures\rAuto-Save: <Default folder for Filetype>\rSize: 5.1M Remaining\rPriority: 5\r"
              "Expires: D45000.5\rServer/Group: alpha\r-------- Error Details --------\r"
              "30-Message/Part is not available!\r40-No server available!\r");
    QueueRow job = Row("H0:P999:T");
    job.Cells[qcolHeaderID] = "n/a";
    // Without a known size the line says "n/a" and drops "Remaining"; without errors the text ends
    // with no line break.
    EXPECT_EQ(QueueHintText(job, std::nullopt, {}, Stamp),
              "Job: Get:  pictures\rAuto-Save: <Default folder for Filetype>\rSize: n/a\rPriority: 5\r"
              "Expires: D45000.5\rServer/Group: alpha\rErrors: No Errors");
    EXPECT_NE(QueueHintText(message, 2048, {}, Stamp).find("Size: 2.0K Remaining\r"), std::string::npos);
    EXPECT_NE(QueueHintText(message, 700, {}, Stamp).find("Size: 700 Bytes Remaining\r"), std::string::npos);
}

}  // namespace
}  // namespace cvp
