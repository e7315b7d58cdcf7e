// Articles of messages made by the NZB import, fetched by the real workers
// from the NNTP test server: an article the server has lost (430) holds a
// recently posted message's job for a later try, and ends an older one as
// a missing part; the articles it has are fetched.
#include <ctime>

#include "ArticleSupport.h"
#include "core/db/SqlText.h"
#include "queue/NzbImport.h"
#include "queue/RequestExpansion.h"

#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"

namespace cvp {
namespace {

using test::ArticleDbTest;
using test::FileSpec;

class NzbArticlesTest : public ArticleDbTest {};

TEST_P(NzbArticlesTest, ALostArticleHoldsARecentPostAndEndsAnOlderOne) {
    test::NntpTestServer server;
    const std::string group = "alt.binaries.nzbhold";
    server.AddGroup(group, 1, 4);
    // Of each file the server has part 1 only: part 2 answers 430.
    server.AddArticle(group, test::ServerArticle(1, "<new1@nzb.test>", "=ybegin line=128 size=4 name=new.bin\r\nabcd\r\n"));
    server.AddArticle(group, test::ServerArticle(2, "<old1@nzb.test>", "=ybegin line=128 size=4 name=old.bin\r\nefgh\r\n"));
    AddServerAndGroup(server.Port(), group, 2);

    const std::time_t nowUnix = std::time(nullptr);
    const std::string recent = std::to_string(nowUnix - 3600);          // an hour ago
    const std::string old = std::to_string(nowUnix - 3 * 24 * 3600);    // three days ago
    const std::vector<FileSpec> files = {
        {"p <p@x>", "fresh - \"new.bin\" yEnc (1/2)", recent, {group},
         {{"1", "100", "new1@nzb.test"}, {"2", "100", "new2@nzb.test"}}},
        {"p <p@x>", "stale - \"old.bin\" yEnc (1/2)", old, {group},
         {{"1", "100", "old1@nzb.test"}, {"2", "100", "old2@nzb.test"}}},
    };
    const auto nzb = test::WriteNzb(dir, "hold.nzb", files);
    NzbImportOptions o;
    o.Queue = true;
    o.Priority = 3;
    const NzbImportReport report = ImportNzbFile(*conn, nzb.string(), o);
    ASSERT_EQ(report.Imported, 2) << report.Summary();
    ASSERT_EQ(report.Queued, 2);
    EXPECT_EQ(report.SourceServerID, 1);

    // The queue thread's expansion makes one job a part; released as it does.
    {
        RequestExpansion x(*conn);
        ExpansionOptions eo;
        for (const auto& r : ReadQueueRequests(*conn, [] { return false; }))
            ASSERT_EQ(x.Expand(r, eo).Outcome, ExpansionOutcome::Queued);
        ASSERT_TRUE(x.Flush());
    }
    Exec("update queue set InProcess=0 where InProcess=2");
    ASSERT_EQ(Count("queue"), 4);
    auto job = [&](const std::string& messageId) {
        return std::stoi(One("select QueueID from queue where JobParams='" + messageId + "'"));
    };
    const int held = job("<new2@nzb.test>"), lost = job("<old2@nzb.test>");
    EXPECT_EQ(Col(held, "WorkgroupID"), "0");

    Run();
    ASSERT_TRUE(Eventually([&] {
        return Col(held, "OnHold") == "1" && Col(lost, "Error") == "1" &&
               Count("queue", "JobParams in ('<new1@nzb.test>','<old1@nzb.test>')") == 0;
    })) << Col(held, "OnHold") << " " << Col(lost, "Error") << " " << Count("queue");
    Stop();

    // Held: no error, a retry time about two hours on.
    const std::string reason = Col(held, "HoldReason");
    ASSERT_EQ(reason.rfind("NZB: Retry after ", 0), 0u) << reason;
    EXPECT_NEAR(StrToFloatSafe(reason.substr(17)), Now() + 2.0 / 24.0, 0.01);
    EXPECT_EQ(Col(held, "Error"), "0");
    // Older: a missing part; its message is left incomplete.
    EXPECT_EQ(Col(lost, "OnHold"), "0");
    EXPECT_EQ(Col(lost, "ErrCondition"), "30-MessagePart is not available");
    EXPECT_EQ(Cols("select Complete from wgheaders where MessageRef='<old1@nzb.test>'"), "0");
    // The server was asked for both lost articles, and answered 430.
    int asked = 0;
    for (const auto& c : server.Commands())
        if (c.find("new2@nzb.test") != std::string::npos || c.find("old2@nzb.test") != std::string::npos)
            ++asked;
    EXPECT_GE(asked, 2);
    // The parts the server had were fetched, the older lost one is marked
    // unavailable, the held one waits untouched.
    std::string got;
    Query q(*conn);
    q.SQL.Add("select MessageRef, GotPart from wgparts00 order by MessageRef");
    for (q.Open(); !q.Eof(); q.Next())
        got += q.Fields(0).AsString() + "=" + q.Fields(1).AsString() + " ";
    EXPECT_EQ(got, "<new1@nzb.test>=1 <new2@nzb.test>=0 <old1@nzb.test>=1 <old2@nzb.test>=2 ");
}

INSTANTIATE_TEST_SUITE_P(Engines, NzbArticlesTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
