// The program killed (SIGKILL, a real child process) while a header job
// spools a group's overview: with its spool file just opened, and again
// after a first file of the group was handed on and the next one opened.
// The spool files the kills leave are recovered once idle long enough (the
// test ages them), and after the last start the header folder is empty
// and every article of the group is there exactly once. On the embedded
// database and MariaDB.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "RoadHarness.h"
#include "schema/Schema108.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::RoadHarness;

constexpr int kArticles = 250;

class KilledHeadersRoad : public RoadHarness {
protected:
    fs::path Headers() const { return data / "Headers"; }

    std::vector<fs::path> SpoolFiles() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(Headers(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file())
                out.push_back(it->path());
        return out;
    }
    int Count(const std::string& ext) const {
        int n = 0;
        for (const fs::path& p : SpoolFiles())
            n += p.extension() == ext;
        return n;
    }

    // Starts the program and kills it once the server saw `command` and a
    // spool file is open; false when that never happened.
    bool KillWhenAsked(const std::string& name, const std::vector<std::string>& args, const std::string& command) {
        std::vector<std::string> a = args;
        a.insert(a.begin(), "-ini:" + data.string());
        Process p(a, Env(), dir / (name + ".log"));
        if (!p.Started())
            return false;
        const auto asked = [&] {
            for (const std::string& c : server.Commands())
                if (c.rfind(command, 0) == 0)
                    return true;
            return false;
        };
        int i = 0;
        for (; i < 60 * 20 && !(asked() && Count(".tmp") > 0); ++i) {
            if (p.Wait(0) != -1)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (i == 60 * 20)
            return false;
        p.Signal(SIGKILL);
        EXPECT_EQ(p.Wait(20), -1000 - SIGKILL);
        // The next attended start would ask whether to repair the database
        // after this abnormal end, and nobody answers here: that question
        // has tests of its own, this road is about the spool files.
        std::error_code ec;
        fs::remove(data / "init.dat", ec);
        return true;
    }

    // What a quarter of an hour without a write does to the killed job's files.
    void AgeSpoolFiles() {
        const time_t then = ::time(nullptr) - 20 * 60;
        for (const fs::path& p : SpoolFiles()) {
            struct timespec ts[2];
            ts[0].tv_sec = ts[1].tv_sec = then;
            ts[0].tv_nsec = ts[1].tv_nsec = 0;
            ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
        }
    }

    test::NntpTestServer server;
};

TEST_P(KilledHeadersRoad, AKilledHeaderJobLeavesNoSpoolFileAndNoMissingOrDoubledHeader) {
    const std::string group = "alt.test.spool";
    server.AddGroup(group, 0, 0, 'y');
    std::set<std::string> ids;
    for (int n = 1; n <= kArticles; ++n) {
        test::NntpTestArticle a;
        a.Number = static_cast<std::uint64_t>(n);
        a.MessageID = "<spool" + std::to_string(n) + "@test.invalid>";
        a.Subject = "Spooled note number " + std::to_string(n * 7919) + " about topic " + std::to_string(n);
        a.From = "poster" + std::to_string(n % 7) + "@example.invalid";
        server.AddArticle(group, a);
        ids.insert(std::to_string(n));
    }

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    // Small requests and spool files: the group takes several of each.
    SetSetting("HeaderRequestSize", "100");
    SetSetting("HeaderBatchSize", "100");
    TServerRecord s;
    s.ServerName = "Scripted";
    s.ServerAddr = "127.0.0.1";
    s.Port = std::to_string(server.Port());
    s.MaxConnections = 1;
    s.RetryLimit = 1;
    s.RetryTimer = 1;
    const int serverID = InsertServer(*gui, s, Now());
    ASSERT_TRUE(QueueGroupListJob(*gui, serverID, s.ServerName, Now()));
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Spool", {group}, s.ServerName);
    ASSERT_GT(wg, 0);
    const std::string ng = One("select NewsgroupID from newsgroups where GroupName='" + group + "'");

    // 1. The spool file is open, the first overview request gets no answer.
    server.SetFault("XOVER", test::NntpTestServer::Fault::Stall);
    ASSERT_TRUE(KillWhenAsked("kill-first", {"-getnewheaders"}, "XOVER")) << Log("kill-first") << ErrorLog();
    ASSERT_EQ(Count(".tmp"), 1) << ::testing::PrintToString(SpoolFiles());
    EXPECT_EQ(fs::file_size(SpoolFiles().front()), 0u);  // nothing was spooled yet
    AgeSpoolFiles();

    // 2. A later request hangs: files before it were handed on, the next is open.
    server.ClearFaults();
    server.SetFault("XOVER 202", test::NntpTestServer::Fault::Stall);
    ASSERT_TRUE(KillWhenAsked("kill-later", {"-autostart", "-getnewheaders"}, "XOVER 202"))
        << Log("kill-later") << ErrorLog() << ::testing::PrintToString(server.Commands());
    EXPECT_GE(Count(".tmp"), 1) << ::testing::PrintToString(SpoolFiles());
    AgeSpoolFiles();

    // The last start finishes the work.
    server.ClearFaults();
    ASSERT_EQ(Run("finish", {"-autostart", "-getnewheaders", "-autoquitwhenidle"}, 120), 0)
        << Log("finish") << ErrorLog();
    EXPECT_TRUE(SpoolFiles().empty()) << ::testing::PrintToString(SpoolFiles());
    const std::vector<std::string> got = Column("select ArticleIndex from wgheaders where NewsgroupID=" + ng);
    EXPECT_EQ(got.size(), ids.size()) << "a header is missing or doubled";
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), ids);
    // One part row per article: none parsed twice under another key.
    EXPECT_EQ(One("select count(*) from " + PartsTableName(wg)), std::to_string(kArticles));
    EXPECT_EQ(One("select count(*) from queue"), "0") << ::testing::PrintToString(Column("select ErrCondition from queue"));
}

INSTANTIATE_TEST_SUITE_P(Engines, KilledHeadersRoad, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
