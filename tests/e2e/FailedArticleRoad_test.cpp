// Articles that never arrive whole, served by the scripted server of the
// tests to unattended runs, each the only segment of an NZB.
//
// One larger than a stored part may be (64 MiB of empty lines): the run
// fetches it once, ends its job in error with the reason, and ends with
// exit status 3. Ended by SIGTERM while other work still runs, a run whose
// job ended so says 3 as well, not 0.
//
// One cut off by the server on every try: the Error Log says that the
// connection closed during the article, naming the server and the part.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "RoadHarness.h"
#include "core/base/BodyFiles.h"
#include "core/base/ThreadControl.h"
#include "support/NntpTestServer.h"

#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"

namespace cvp {
namespace {

using test::NntpTestServer;
using test::RoadHarness;

class FailedArticleRoad : public RoadHarness {
protected:
    // An NZB of one file per Message-ID (without brackets), one segment each.
    fs::path Nzb(const std::string& name, const std::vector<std::pair<std::string, std::size_t>>& segments) {
        std::vector<test::FileSpec> files;
        for (const auto& [id, bytes] : segments)
            files.push_back({"p <p@x>",
                             "\"" + id.substr(0, id.find('@')) + ".bin\" yEnc (1/1)",
                             "1700000000",
                             {"alt.binaries.big"},
                             {{"1", std::to_string(bytes), id}}});
        return test::WriteNzb(dir, name + ".nzb", files);
    }
    std::size_t Fetches(const NntpTestServer& server, const std::string& id) const {
        const auto c = server.Commands();
        return static_cast<std::size_t>(std::count(c.begin(), c.end(), "ARTICLE <" + id + ">"));
    }
};

TEST_P(FailedArticleRoad, AnOversizedArticleIsFetchedOnceAndEndsTheRunInError) {
    NntpTestServer server;
    server.AddGroup("alt.binaries.big", 0, 0);
    // Empty lines only: the article is its header and the cap of empty lines.
    std::string crlf;
    crlf.reserve(kMaxBodyFileBytes);
    for (std::size_t i = 0; i < kMaxBodyFileBytes / 2; ++i)
        crlf += "\r\n";
    std::uint64_t number = 0;
    for (const char* id : {"big@oversize.test", "big2@oversize.test"}) {
        test::NntpTestArticle a;
        a.Number = ++number;
        a.MessageID = std::string("<") + id + ">";
        a.Subject = "big";
        a.Body = number == 1 ? crlf : std::move(crlf);  // the server keeps its own copies
        server.AddArticle("alt.binaries.big", a);
    }
    test::NntpTestArticle slow;
    slow.Number = ++number;
    slow.MessageID = "<slow@oversize.test>";
    server.AddArticle("alt.binaries.big", slow);
    // Never answered: the second run still has work when it is ended.
    server.SetFault("ARTICLE <SLOW@", NntpTestServer::Fault::Stall);

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");

    const fs::path nzb = Nzb("big", {{"big@oversize.test", kMaxBodyFileBytes}});
    ASSERT_EQ(Run("big", {"-autostart", "-autoquitwhenidle", nzb.string()}, 300), kExitRunFailures)
        << Log("big") << ErrorLog() << ::testing::PrintToString(server.Commands());
    EXPECT_EQ(Fetches(server, "big@oversize.test"), 1u) << ::testing::PrintToString(server.Commands());
    EXPECT_EQ(One("select ErrCondition from queue where Error=1"), "21-article larger than 64 MiB");
    EXPECT_EQ(One("select count(*) from queue where Error=0"), "0");
    EXPECT_EQ(Occurrences(ErrorLog(), "Download incomplete"), 1u) << ErrorLog();
    EXPECT_NE(ErrorLog().find("article larger than 64 MiB"), std::string::npos) << ErrorLog();
    EXPECT_EQ(ErrorLog().find("Body file too large"), std::string::npos) << ErrorLog();

    // SIGTERM while a part is still on its way: the job that ended in error
    // still counts.
    const fs::path more = Nzb("more", {{"big2@oversize.test", kMaxBodyFileBytes}, {"slow@oversize.test", 100}});
    Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", more.string()}, Env(), dir / "term.log");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(Within(240, [&] { return One("select count(*) from queue where Error=1") == "2"; }))
        << ReadFile(dir / "term.log") << ErrorLog();
    ASSERT_TRUE(Within(60, [&] { return Fetches(server, "slow@oversize.test") >= 1; }))
        << ::testing::PrintToString(server.Commands());
    EXPECT_EQ(run.Wait(1), -1);  // still running
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(120), kExitRunFailures) << ReadFile(dir / "term.log");
    EXPECT_EQ(Fetches(server, "big2@oversize.test"), 1u);
}

TEST_P(FailedArticleRoad, AnArticleCutOnEveryTryIsNamedWithTheServerInTheErrorLog) {
    NntpTestServer server;
    server.AddGroup("alt.binaries.big", 0, 0);
    test::NntpTestArticle a;
    a.Number = 1;
    a.MessageID = "<cut@oversize.test>";
    a.Body = std::string(20000, 'c') + "\r\n";
    server.AddArticle("alt.binaries.big", a);
    // The reply stops after its first 300 bytes, every time.
    server.SetFault("ARTICLE <CUT@", NntpTestServer::Fault::Drop, 300);

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const fs::path nzb = Nzb("cut", {{"cut@oversize.test", 20000}});
    ASSERT_EQ(Run("cut", {"-autostart", "-autoquitwhenidle", nzb.string()}, 120), kExitRunFailures)
        << Log("cut") << ErrorLog() << ::testing::PrintToString(server.Commands());
    // Tried again as the server's retry limit allows, then given up.
    EXPECT_EQ(Fetches(server, "cut@oversize.test"), 2u) << ::testing::PrintToString(server.Commands());
    const std::string log = ErrorLog();
    EXPECT_EQ(Occurrences(log, "Download incomplete"), 1u) << log;
    EXPECT_NE(log.find("Connection to Scripted closed during the article <cut@oversize.test>"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("no additional information"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Engines, FailedArticleRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
