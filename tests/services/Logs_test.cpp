#include "services/Logs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/DateTime.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(ErrorLogLinesTest, TrimDropsOldestWholeBlocks) {
    ErrorLogLines log;
    for (int i = 0; i < 58; ++i)  // 406 lines: past the limit
        log.AddBlock("t", "M" + std::to_string(i), "S", "D", "E");
    ASSERT_EQ(log.lines.size(), 406u);
    // Exactly 400 lines are not trimmed.
    ErrorLogLines exact;
    exact.lines.assign(400, "x");
    EXPECT_FALSE(exact.AddBlock("t", "M", "S", "D", "E"));
    EXPECT_EQ(exact.lines.size(), 407u);

    EXPECT_TRUE(log.AddBlock("t", "Newest", "S", "D", "E"));
    ASSERT_LE(log.lines.size(), 207u);
    ASSERT_EQ(log.lines.size() % 7, 0u);  // only whole blocks
    EXPECT_EQ(log.lines.front().rfind("== t ", 0), 0u);
    EXPECT_EQ(log.lines[log.lines.size() - 6], "Module: Newest");
    // The newest old blocks stay, the oldest went.
    EXPECT_EQ(log.lines[log.lines.size() - 13], "Module: M57");
    for (const auto& l : log.lines)
        EXPECT_NE(l, "Module: M0");
    EXPECT_EQ(log.lines[log.lines.size() - 2], " Error:E");
}

// A server's words go into the logs as they came: control bytes and bytes
// that are no UTF-8 reach neither the panes nor the files.
TEST(ShellLogsTest, ServerTextIsMadeSafeForTheLogs) {
    TempDir dir;
    ShellLogs logs(dir.Path(), nullptr, [] { return EncodeDateTime({2026, 3, 5, 9, 7, 3}); });
    const std::string reply = "411 no\x1b[2J such\r\ngroup \xFF\xFE";
    logs.LogError("ThreadManager", "Job ended in error", "Get new headers in a.b (server \x07X)", reply);
    logs.LogEvent("Reply", reply);
    ASSERT_TRUE(logs.WriteExitFiles());
    const std::string r = "\xEF\xBF\xBD";
    const std::string safe = "411 no" + r + "[2J such  group \xC3\xBF\xC3\xBE";
    EXPECT_EQ(ReadFile(dir / "ErrorLog.log"), "== 2026-03-05 09:07:03 " + std::string(46, '=') +
                                                  "\nModule: ThreadManager\nSource: Job ended in error\n"
                                                  "Get new headers in a.b (server " +
                                                  r + "X)\n\n Error:" + safe + "\n\n");
    EXPECT_EQ(logs.EventLines(), (std::vector<std::string>{"2026-03-05 09:07:03: Reply", "       " + safe, ""}));
}

// A data folder that cannot take the logs at exit: the Error Log's blocks
// go to stderr, so that an unattended run's reasons are not lost.
TEST(ShellLogsTest, AnErrorLogThatCannotBeWrittenGoesToStderr) {
    TempDir dir;
    ShellLogs logs(dir / "gone", nullptr, [] { return EncodeDateTime({2026, 3, 5, 9, 7, 3}); });
    logs.LogError("Parser", "Storing headers", "Unable to insert into WGHEADERS", "database or disk is full");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(logs.WriteExitFiles());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find((dir / "gone" / "ErrorLog.log").string()), std::string::npos) << err;
    EXPECT_NE(err.find("Module: Parser\nSource: Storing headers\nUnable to insert into WGHEADERS\n\n"
                       " Error:database or disk is full\n"),
              std::string::npos)
        << err;
}

TEST(ShellLogsTest, EventRolloverFilesNeverOverwrite) {
    TempDir dir;
    double now = EncodeDateTime({2026, 3, 5, 9, 7, 3});
    ShellLogs logs(dir.Path(), nullptr, [&] { return now; });
    logs.SetEventLimit(5);
    for (int i = 0; i < 6; ++i)
        logs.LogEvent("E" + std::to_string(i), "d");  // 6 events, two rollovers in the same second
    EXPECT_TRUE(fs::exists(dir / "EventLog20260305090703.log"));
    EXPECT_TRUE(fs::exists(dir / "EventLog20260305090703-1.log"));
    EXPECT_EQ(logs.EventLines().front(),
              "=== Older events saved to: " + (dir / "EventLog20260305090703-1.log").string() + " ===");
    std::string first = ReadFile(dir / "EventLog20260305090703.log");
    EXPECT_NE(first.find("2026-03-05 09:07:03: E0\n       d\n\n"), std::string::npos);

    logs.LogError("M", "S", "first", "n/a");
    ASSERT_TRUE(logs.WriteExitFiles());
    logs.ClearErrors();
    ASSERT_TRUE(logs.WriteExitFiles());  // the same second again
    // The error log has one name and holds the last exit's pane (empty);
    // the event logs never replace each other.
    EXPECT_EQ(ReadFile(dir / "ErrorLog.log"), "");
    EXPECT_TRUE(fs::exists(dir / "EventLog20260305090703-2.log"));
    EXPECT_TRUE(fs::exists(dir / "EventLog20260305090703-3.log"));
}

// A rollover whose file cannot be written keeps the pane's lines and says
// so in the Error Log, once until a rollover succeeds again.
TEST(ShellLogsTest, ARolloverThatCannotBeWrittenKeepsTheEvents) {
    TempDir dir;
    const fs::path folder = dir / "data";  // not there yet: nothing can be written
    double now = EncodeDateTime({2026, 3, 5, 9, 7, 3});
    ShellLogs logs(folder, nullptr, [&] { return now; });
    logs.SetEventLimit(5);
    const auto failures = [&] {
        std::size_t n = 0;
        for (const auto& l : logs.ErrorLines())
            n += l == "Unable to save the older events: the Event Log keeps them" ? 1 : 0;
        return n;
    };
    for (int i = 0; i < 4; ++i)
        logs.LogEvent("E" + std::to_string(i), "d");
    // Two failed rollovers: every event is still in the pane, told once.
    ASSERT_EQ(logs.EventLines().size(), 12u);
    EXPECT_EQ(logs.EventLines().front(), "2026-03-05 09:07:03: E0");
    for (const auto& l : logs.EventLines())
        EXPECT_EQ(l.find("Older events saved to"), std::string::npos) << l;
    EXPECT_EQ(failures(), 1u);
    EXPECT_NE(std::find(logs.ErrorLines().begin(), logs.ErrorLines().end(),
                        "Source: " + (folder / "EventLog20260305090703.log").string()),
              logs.ErrorLines().end());
    EXPECT_FALSE(logs.ErrorsSeen);

    // Once the folder can be written, the next event saves them all.
    fs::create_directories(folder);
    logs.LogEvent("E4", "d");
    const std::string saved = ReadFile(folder / "EventLog20260305090703.log");
    EXPECT_NE(saved.find("E0\n"), std::string::npos);
    EXPECT_NE(saved.find("E3\n"), std::string::npos);
    ASSERT_EQ(logs.EventLines().size(), 4u);
    EXPECT_EQ(logs.EventLines().front(),
              "=== Older events saved to: " + (folder / "EventLog20260305090703.log").string() + " ===");
    // A later failure is told again.
    fs::remove_all(folder);
    for (int i = 5; i < 7; ++i)
        logs.LogEvent("E" + std::to_string(i), "d");
    EXPECT_EQ(failures(), 2u);
    EXPECT_EQ(logs.EventLines().size(), 10u);
}

// The panes' Save: LF line ends; saving over a file replaces it whole, and
// a write failing in the middle (a file size limit) leaves the old file.
TEST(ShellLogsTest, SavedPaneReplacesTheFileWholeOrNotAtAll) {
    TempDir dir;
    const fs::path file = dir / "ErrorLog.log";
    WriteFile(file, "old\n");
    ASSERT_TRUE(WriteLines(file, {"a", "", "b"}));
    EXPECT_EQ(ReadFile(file), "a\n\nb\n");
    const std::vector<std::string> many(100, std::string(60, 'x'));
    EXPECT_EQ(test::RunWithFileSizeLimit(300, [&] { return WriteLines(file, many) ? 1 : 0; }), 0);
    EXPECT_EQ(ReadFile(file), "a\n\nb\n");
    EXPECT_EQ(test::EntriesIn(dir.Path()), 1u);
    EXPECT_FALSE(WriteLines(dir / "missing" / "x.log", many));
}

TEST(ShellLogsTest, PruneKeepsTheNewestFiles) {
    TempDir dir;
    for (int i = 0; i < 5; ++i) {
        fs::path p = dir / ("EventLog2026010100000" + std::to_string(i) + ".log");
        WriteFile(p, "x");
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    WriteFile(dir / "ErrorLog1.log", "keep");
    EXPECT_EQ(PruneOldLogs(dir.Path(), "EventLog", 2), 3u);
    EXPECT_FALSE(fs::exists(dir / "EventLog20260101000000.log"));
    EXPECT_TRUE(fs::exists(dir / "EventLog20260101000003.log"));
    EXPECT_TRUE(fs::exists(dir / "EventLog20260101000004.log"));
    EXPECT_TRUE(fs::exists(dir / "ErrorLog1.log"));
}

class RecordingPlayer : public SoundPlayer {
public:
    std::vector<std::string> played;
    bool Play(const std::string& f, std::string&) override {
        played.push_back(f);
        return true;
    }
};

TEST(ShellLogsTest, MissingErrorSoundDoesNotRecurse) {
    TempDir dir;
    auto player = std::make_shared<RecordingPlayer>();
    ShellLogs logs(dir.Path(), player, [] { return 46000.0; });
    logs.PostErrorSound = (dir / "missing.wav").string();
    logs.LogError("Queue", "Step", "Failed", "boom");
    EXPECT_EQ(logs.ErrorLines().size(), 7u);  // one block, no report about the sound
    EXPECT_FALSE(logs.ErrorsSeen);

    // Another missing sound is reported once, and its report does not loop.
    logs.PlayEVSound((dir / "other.wav").string());
    ASSERT_EQ(logs.ErrorLines().size(), 14u);
    EXPECT_EQ(logs.ErrorLines()[8], "Module: PlayEVSound");
    EXPECT_EQ(logs.ErrorLines()[10], "Sound file does not exist!");

    // An existing sound plays; an empty name plays nothing and logs nothing.
    WriteFile(dir / "ok.wav", "RIFF");
    logs.PlayEVSound((dir / "ok.wav").string());
    logs.PlayEVSound("");
    EXPECT_EQ(player->played.size(), 1u);
    EXPECT_EQ(logs.ErrorLines().size(), 14u);
}

}  // namespace
}  // namespace cvp
