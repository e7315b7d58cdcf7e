// The communication log: its order, the progress guard and the saved file.
#include <gtest/gtest.h>

#include "ServersDb.h"
#include "servers/CommLog.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::EngineName;

TEST(CommLogTest, ProgressNeverDividesByZeroNorPassesAHundred) {
    // A total of 0 gives 100 instead of a division, and a position past the total is capped: 5 of
    // 4 would be 125.
    EXPECT_EQ(CommLogPercent(1, 0), 100);
    EXPECT_EQ(CommLogPercent(5, 4), 100);  // rows arrived after the count
    EXPECT_EQ(CommLogPercent(1, 4), 25);
    EXPECT_EQ(CommLogPercent(4, 4), 100);
    EXPECT_EQ(CommLogPercent(0, 3), 0);
}

TEST(CommLogTest, SavedFileIsOneLinePerRowWithCrLf) {
    test::TempDir dir("commlog");
    const auto file = dir.Path() / "News.log";
    std::vector<std::pair<std::string, std::string>> lines = {
        {"3/1/2026 10:00:00 AM", "200 news.example ready"}, {"3/1/2026 10:00:01 AM", "AUTHINFO USER me"},
        {"3/1/2026 10:00:01 AM", "caf\xc3\xa9 \xe2\x82\xac"}};
    std::vector<int> steps;
    ASSERT_TRUE(SaveCommLog(file, lines, [&](int p) { steps.push_back(p); }));
    // The two accented characters are UTF-8 bytes, and the file must hold them unchanged.
    EXPECT_EQ(test::ReadFile(file),
              "[3/1/2026 10:00:00 AM] 200 news.example ready\r\n"
              "[3/1/2026 10:00:01 AM] AUTHINFO USER me\r\n"
              "[3/1/2026 10:00:01 AM] caf\xc3\xa9 \xe2\x82\xac\r\n");
    // The callback runs once per row with the percentage cut to a whole number: 1 of 3 is 33, 2 of
    // 3 is 66.
    EXPECT_EQ(steps, (std::vector<int>{33, 66, 100}));
    // Saving over a file replaces it; no rows give an empty file.
    ASSERT_TRUE(SaveCommLog(file, {}));
    EXPECT_EQ(test::ReadFile(file), "");
    // A folder that does not exist makes the save return false.
    EXPECT_FALSE(SaveCommLog(dir.Path() / "missing" / "x.log", lines));

    // A write failing in the middle (a file size limit) leaves the old file whole.
    test::WriteFile(file, "old\r\n");
    // Each row takes 85 bytes on disk: 23 for the bracketed date and space, 60 for the text, 2 for
    // CR LF. The limit of 300 therefore falls inside the fourth row.
    std::vector<std::pair<std::string, std::string>> many(100, {"3/1/2026 10:00:00 AM", std::string(60, 'x')});
    EXPECT_EQ(test::RunWithFileSizeLimit(300, [&] { return SaveCommLog(file, many) ? 1 : 0; }), 0);
    EXPECT_EQ(test::ReadFile(file), "old\r\n");
    // The log is the folder's one entry, so the failed save left no partial file beside it.
    EXPECT_EQ(test::EntriesIn(dir.Path()), 1u);

    EXPECT_EQ(ProposedLogFileName("News"), "News.log");
    // A typed name never leads out of the chosen folder.
    EXPECT_EQ(ProposedLogFileName("../../etc/passwd").find('/'), std::string::npos);
    EXPECT_NE(ProposedLogFileName("..").front(), '.');
    // The slash turns into an underscore while the backslash is dropped.
    EXPECT_EQ(ProposedLogFileName("a/b\\c"), "a_bc.log");
    // A name of nothing but slashes falls back to "Server" rather than "___".
    EXPECT_EQ(ProposedLogFileName("///"), "Server.log");
}

class CommLogDbTest : public test::ServersDbTest {
protected:
    void Log(int server, TDateTime when, const std::string& text) {
        Query q(*conn);
        q.SQL.Add("insert into commlog (ServerID, EventDate, EventText) values (:S, :D, :T)");
        q.ParamByName("S").SetInt(server);
        q.ParamByName("D").SetDateTime(when);
        q.ParamByName("T").SetString(text);
        q.ExecSQL();
    }
};

// Rows go in out of order, with two sharing 45000.5, so insertion order cannot pass. Server 2's
// row is the oldest and would come first if the server were ignored.
TEST_P(CommLogDbTest, RowsComeOldestFirstAndByTextWithinADate) {
    Log(1, 45000.5, "b second");
    Log(1, 45000.25, "z first");
    Log(1, 45000.5, "a second");
    Log(2, 45000.1, "other server");
    Log(1, 45001, "<b>markup</b>");
    std::vector<int> steps;
    auto rows = LoadCommLog(*conn, 1, [&](int p) { steps.push_back(p); });
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].EventText, "z first");
    EXPECT_EQ(rows[1].EventText, "a second");
    EXPECT_EQ(rows[2].EventText, "b second");
    EXPECT_EQ(rows[3].EventText, "<b>markup</b>");
    // The date makes a round trip through the database; 1e-6 of a day is about 0.09 seconds.
    EXPECT_NEAR(rows[0].EventDate, 45000.25, 1e-6);
    EXPECT_EQ(steps.back(), 100);
    EXPECT_TRUE(LoadCommLog(*conn, 3).empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, CommLogDbTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
