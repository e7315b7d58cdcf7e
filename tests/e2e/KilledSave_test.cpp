// The program killed (SIGKILL, a real child process) while it saves a
// multi-part file: in the middle of the decoding, after the file took its
// name but before the save was recorded, and after the record; each time
// started again. In the end every post is one file, byte-exact, under its
// own name: no truncated file, no numbered copy, no temporary left, the
// queue empty and the database sound. On the embedded database and MariaDB.
#include <gtest/gtest.h>

#include <set>

#include "RoadHarness.h"
#include "attachments/StagedSave.h"
#include "schema/Schema108.h"

namespace cvp {
namespace {

using test::InnPost;
using test::RoadHarness;

class KilledSaveRoad : public RoadHarness {
protected:
    // Runs the download with the attachment thread held at `point` and kills
    // the program there; false when the point was never reached.
    bool KillAt(const std::string& name, const std::string& point) {
        const fs::path held = dir / (name + ".held");
        std::vector<std::string> env = Env();
        env.push_back("CVP_TEST_SAVE_HOLD=" + point);
        env.push_back("CVP_TEST_SAVE_HOLD_SIGNAL=" + held.string());
        Process p({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle"}, env, dir / (name + ".log"));
        if (!p.Started())
            return false;
        for (int i = 0; i < 120 * 20 && !fs::exists(held); ++i) {
            if (p.Wait(0) != -1)
                return false;  // it ended without reaching the point
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!fs::exists(held))
            return false;
        p.Signal(SIGKILL);
        EXPECT_EQ(p.Wait(20), -1000 - SIGKILL);
        return true;
    }

    // Every file under the save folder (descript.ion aside), by path.
    std::vector<fs::path> SavedFiles() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(saves, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file() && it->path().filename() != "descript.ion")
                out.push_back(it->path());
        return out;
    }

    // No file under its final name is anything but one of the posts, whole.
    void ExpectOnlyWholeFiles(const std::map<std::string, std::string>& sums, int& finals, int& temporaries) {
        finals = temporaries = 0;
        for (const fs::path& f : SavedFiles()) {
            SCOPED_TRACE(f.string());
            if (IsTemporarySaveName(f.filename().string())) {
                ++temporaries;
                continue;
            }
            ++finals;
            auto it = sums.find(f.filename().string());
            ASSERT_NE(it, sums.end()) << "a file under a name no post has";
            EXPECT_EQ(test::Sha256(f), it->second) << "a truncated or foreign file under a post's name";
        }
    }

    std::string Count(const std::string& table) { return One("select count(*) from " + table); }
};

TEST_P(KilledSaveRoad, AKillAtAnyPointOfASaveLeavesOneWholeFilePerPost) {
    const std::string group = inn.NewGroup("kill");
    std::vector<InnPost> seeded;
    test::InnSeedOptions seed = SeedOptions(group, group, group, 0, 3, 90000);
    seed.Parts = 4;
    ASSERT_TRUE(inn.Seed(seed, dir / "posted", seeded));
    std::map<std::string, std::string> sums;  // file name -> SHA-256 of the original
    for (const InnPost& p : seeded)
        if (p.Yenc && p.YencName.find("repost") == std::string::npos)
            sums[p.DataFile.filename().string()] = test::Sha256(dir / "posted" / p.DataFile);
    ASSERT_EQ(sums.size(), 3u);

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(2);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Kill", {group}, "Test INN");
    ASSERT_GT(wg, 0);
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 90), 0) << Log("headers");
    const std::string ng = One("select NewsgroupID from newsgroups where GroupName='" + group + "'");
    int incompleteAsked = 0;
    ASSERT_GE(test::QueueSubscriptionRows(*gui, options, wg, std::stoi(ng), incompleteAsked).size(), 3u);
    // The repost of a first part alone stays out.
    EXPECT_EQ(incompleteAsked, 1);

    int finals = 0, temporaries = 0;
    // 1. In the middle of decoding the first file: its second part written.
    ASSERT_TRUE(KillAt("kill-decode", "decode:2")) << Log("kill-decode") << ErrorLog();
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyWholeFiles(sums, finals, temporaries));
    EXPECT_EQ(finals, 0);
    EXPECT_EQ(temporaries, 1);

    // 2. The first file has its name, the save is not recorded yet.
    ASSERT_TRUE(KillAt("kill-renamed", "renamed:1")) << Log("kill-renamed") << ErrorLog();
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyWholeFiles(sums, finals, temporaries));
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(temporaries, 0);
    EXPECT_EQ(One("select count(*) from wgheaders where IsSaved<>0"), "0");
    const std::string jobsBefore = Count("attachqueue");
    EXPECT_NE(jobsBefore, "0");

    // 3. The save is recorded, the program stops before anything else: the
    // next start takes the file that is there, it makes no copy.
    ASSERT_TRUE(KillAt("kill-committed", "committed:1")) << Log("kill-committed") << ErrorLog();
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyWholeFiles(sums, finals, temporaries));
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(temporaries, 0);
    EXPECT_EQ(One("select count(*) from wgheaders where IsSaved=1"), "1");

    // The last start finishes the work.
    ASSERT_EQ(Run("finish", {"-autostart", "-autoquitwhenidle"}, 120), 0) << Log("finish") << ErrorLog();
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyWholeFiles(sums, finals, temporaries));
    EXPECT_EQ(finals, 3);
    EXPECT_EQ(temporaries, 0);
    std::set<std::string> names;
    for (const fs::path& f : SavedFiles())
        names.insert(f.filename().string());
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(Count("queue"), "0") << ::testing::PrintToString(Column("select ErrCondition from queue"));
    EXPECT_EQ(Count("attachqueue"), "0");
    EXPECT_EQ(One("select count(*) from wgheaders where IsSaved=1"), std::to_string(sums.size()));
    // Each file's record names the file that is there.
    std::set<std::string> recorded;
    for (const std::string& path : Column("select SavePath from wgattach where SavePath like '/%'")) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(test::Sha256(path), sums[fs::path(path).filename().string()]);
        recorded.insert(path);
    }
    EXPECT_EQ(recorded.size(), 3u);
    if (GetParam() == Engine::ADS) {
        EXPECT_EQ(Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    } else {
        Query q(*gui);
        q.SQL.Add("CHECK TABLE queue, attachqueue, wgattach, wgheaders, " + PartsTableName(wg));
        for (q.Open(); !q.Eof(); q.Next())
            if (q.FieldByName("Msg_type").AsString() == "status") {
                EXPECT_EQ(q.FieldByName("Msg_text").AsString(), "OK") << q.FieldByName("Table").AsString();
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, KilledSaveRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
