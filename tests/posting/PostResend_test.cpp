// Posting through the real scheduler and workers, on both engines: an
// article keeps the Message-ID it got in the outbox, so a resend after a
// connection lost between the article's end and the server's answer leaves
// one copy on the server (the NNTP test server drops; INN answers
// "441 435 Duplicate", which counts as sent); a refusal shows in the outbox
// as the server wrote it.
#include "../engine/ArticleSupport.h"

#include "core/text/TextUtils.h"
#include "nntp/ArticleJob.h"
#include "posting/OutboxCommands.h"
#include "posting/OutboxWriter.h"
#include "posting/ProfileStore.h"

namespace cvp {
namespace {

using test::InnServer;
using test::NntpTestArticle;
using test::NntpTestServer;

class PostResendTest : public test::ArticleDbTest {
protected:
    void Serve(const std::string& host, int port) {
        test::ServerRow s;
        s.Addr = host;
        s.Port = port;
        AddServer(s);
        Exec("update servers set RetryLimit=1, RetryTimer=0");
    }
    // One outbox row and its job, as the compose window stores them.
    std::int64_t Store(const std::string& group, const std::string& subject) {
        OutboxMessage m;
        m.Sender = "jane@example.invalid";
        m.Identity = "Jane Tester";
        m.ServerID = 1;
        m.Newsgroups = group;
        const std::string body = "The text.\r\n";
        Transaction t(*conn);
        const std::int64_t id = StoreOutboxArticle(*conn, m, subject, body, 20);
        t.Commit();
        return id;
    }
    // Runs the scheduler until no posting job waits (sent or failed).
    void RunPosts() {
        ctl.TerminateThreads = false;
        Run();
        ASSERT_TRUE(Eventually([&] { return Count("queue", "JobType='SENDMESSAGE' and Error=0") == 0; }, 60))
            << One("select ErrCondition from queue");
        Stop();
    }
    // How many articles of `group` on INN carry `subject`; -1: unread.
    static int CopiesOnInn(InnServer& inn, const std::string& group, const std::string& subject) {
        std::string reply;
        std::vector<std::string> lines;
        if (!inn.ReadOverview(group, "", reply, lines)) {
            ADD_FAILURE() << "INN's overview of " << group << ": " << reply;
            return -1;
        }
        int copies = 0;
        for (const auto& l : lines)
            copies += l.find("\t" + subject + "\t") != std::string::npos ? 1 : 0;
        return copies;
    }
    OutboxRow Row(std::int64_t msgID) {
        for (const OutboxRow& r : ReadOutbox(*conn))
            if (r.MsgID == msgID)
                return r;
        ADD_FAILURE() << "no outbox row " << msgID;
        return {};
    }
};

TEST_P(PostResendTest, DropAfterTheArticleThenResendLeavesOneCopy) {
    NntpTestServer srv;
    Serve("127.0.0.1", srv.Port());
    const std::int64_t id = Store("alt.test", "dropped answer");
    const std::string messageID = One("select MessageID from outbox");
    ASSERT_EQ(messageID.front(), '<');
    ASSERT_NE(messageID.find("@example.invalid>"), std::string::npos);

    // The server takes the whole article, then the connection goes.
    srv.SetFault("POST", NntpTestServer::Fault::Drop, 0);
    RunPosts();
    EXPECT_EQ(Count("queue", "Error=1"), 1);
    EXPECT_EQ(Count("outbox", "DateSent is null"), 1);
    ASSERT_EQ(srv.PostedArticles().size(), 1u);
    EXPECT_NE(srv.PostedArticles()[0].find("\r\nMessage-ID: " + messageID + "\r\n"), std::string::npos);

    // "Resend now": the same article, which the server has already.
    srv.ClearFaults();
    ASSERT_EQ(ResendOutboxRow(*conn, Row(id)), ResendOutcome::Retried);
    RunPosts();
    EXPECT_EQ(Count("queue"), 0) << One("select ErrCondition from queue");
    EXPECT_EQ(Count("outbox", "DateSent is null"), 0);
    EXPECT_EQ(One("select MessageID from outbox"), messageID);
    EXPECT_EQ(srv.PostedArticles().size(), 1u);
    int posts = 0;
    for (const auto& c : srv.Commands())
        posts += c == "POST" ? 1 : 0;
    EXPECT_EQ(posts, 2);
}

// A refusal: the job keeps the reduced text, the outbox the server's line.
TEST_P(PostResendTest, TheOutboxShowsTheServersRefusalAsItCame) {
    NntpTestServer srv;
    Serve("127.0.0.1", srv.Port());
    srv.SetPostReply("441 No valid newsgroups in \"a.b.c\"");
    const std::int64_t id = Store("a.b.c", "refused");
    RunPosts();
    EXPECT_EQ(One("select ErrCondition from queue"), "441-No valid newsgroups in a.b.c");
    EXPECT_EQ(SentCellText(Row(id)), "Not Sent \xE2\x80\x93 441 No valid newsgroups in \"a.b.c\"");
    // Sent at last: the refusal goes.
    srv.SetPostReply("240 Article posted");
    ASSERT_EQ(ResendOutboxRow(*conn, Row(id)), ResendOutcome::Retried);
    RunPosts();
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(One("select PostReply from outbox"), "");
}

// INN refuses a second copy of a Message-ID with "441 435 Duplicate": the
// resend of a sent article counts as sent and INN holds it once.
TEST_P(PostResendTest, InnsDuplicateAnswerCountsAsSent) {
    InnServer inn;
    ASSERT_TRUE(inn.Ok());
    const std::string group = inn.NewGroup("resend");
    ASSERT_FALSE(group.empty());
    Serve(inn.Host(), inn.Port());
    const std::string subject = "resent " + InnServer::UniqueTag();
    const std::int64_t id = Store(group, subject);
    RunPosts();
    ASSERT_EQ(Count("queue"), 0) << One("select ErrCondition from queue");
    ASSERT_EQ(ResendOutboxRow(*conn, Row(id)), ResendOutcome::Queued);
    RunPosts();
    EXPECT_EQ(Count("queue"), 0) << One("select ErrCondition from queue");
    EXPECT_EQ(Count("outbox", "DateSent is null"), 0);
    EXPECT_EQ(CopiesOnInn(inn, group, subject), 1);
    EXPECT_NE(One("select count(*) from commlog where EventText like '%435 Duplicate%'"), "0");
}

// A session lost on every send of the delete of a sent post's queue row
// (a trigger that ends it before the delete, eight times): the row goes at
// a later pass, the post is not sent again, and the queue empties, so an
// unattended run ends.
TEST_P(PostResendTest, ASentPostWhoseRowOutlivesItsSessionIsRemovedLater) {
    if (GetParam() != Engine::MySQL)
        GTEST_SKIP() << "a trigger that ends its own session";
    InnServer inn;
    ASSERT_TRUE(inn.Ok());
    const std::string group = inn.NewGroup("cutpost");
    ASSERT_FALSE(group.empty());
    Serve(inn.Host(), inn.Port());
    conn->ExecRaw("create table cutonce (What varchar(20) not null) engine=MyISAM");
    conn->ExecRaw("create trigger cutremoved before delete on queue for each row begin if exists (select 1 from "
                  "cutonce) then delete from cutonce limit 1; kill connection_id(); end if; end");
    for (int i = 0; i < 8; ++i)
        Exec("insert into cutonce values ('x')");
    const std::string subject = "cut " + InnServer::UniqueTag();
    Store(group, subject);
    RunPosts();
    EXPECT_EQ(Count("queue"), 0) << One("select ErrCondition from queue");
    EXPECT_EQ(One("select count(*) from cutonce"), "0");
    EXPECT_EQ(Count("outbox", "DateSent is null"), 0);
    EXPECT_EQ(CopiesOnInn(inn, group, subject), 1);
    EXPECT_EQ(One("select count(*) from commlog where EventText like '%435 Duplicate%'"), "0");
}

// A refusal whose words say "duplicate" (a spam filter's about the text)
// is a failure; only the server's word on the Message-ID (a STAT after the
// refusal) makes it a post that went out before.
TEST_P(PostResendTest, ARefusalSayingDuplicateCountsAsSentOnlyWhenTheServerHasTheArticle) {
    NntpTestServer srv;
    Serve("127.0.0.1", srv.Port());
    srv.SetPostReply("441 Duplicate content refused by the spam filter");
    const std::int64_t id = Store("alt.test", "filtered");
    const std::string messageID = One("select MessageID from outbox");
    RunPosts();
    EXPECT_EQ(Count("queue", "Error=1"), 1) << One("select ErrCondition from queue");
    EXPECT_EQ(Count("outbox", "DateSent is null"), 1);
    EXPECT_EQ(SentCellText(Row(id)), "Not Sent \xE2\x80\x93 441 Duplicate content refused by the spam filter");
    const auto asked = srv.Commands();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "STAT " + messageID), asked.end())
        << ::testing::PrintToString(asked);

    // The same refusal for an article the server does hold (sent before
    // the filter came on): it was posted.
    srv.AddGroup("alt.test", 0, 0);
    NntpTestArticle a;
    a.Number = 1;
    a.MessageID = messageID;
    srv.AddArticle("alt.test", a);
    ASSERT_EQ(ResendOutboxRow(*conn, Row(id)), ResendOutcome::Retried);
    RunPosts();
    EXPECT_EQ(Count("queue"), 0) << One("select ErrCondition from queue");
    EXPECT_EQ(Count("outbox", "DateSent is null"), 0);
}

// A profile saved with a Message-ID header of its own: the article still
// carries one Message-ID, the outbox row's, and INN takes it (a second
// header made INN answer "441 Duplicate Message-ID header field", which
// counted as sent while nothing was posted).
TEST_P(PostResendTest, AProfilesOwnMessageIDDoesNotDoubleTheArticles) {
    InnServer inn;
    ASSERT_TRUE(inn.Ok());
    const std::string group = inn.NewGroup("ownid");
    ASSERT_FALSE(group.empty());
    Serve(inn.Host(), inn.Port());
    const std::string tag = InnServer::UniqueTag();
    const std::string own = "<own." + tag + "@example.invalid>";
    // Saved as a profile of an earlier version could save it.
    ProfileFields f;
    f.ProfileName = "Own id";
    f.Identity = "Jane Tester";
    f.NetAddress = "jane@example.invalid";
    f.CustomHeaders = "X-Own: yes\r\nMessage-ID: " + own;
    OutboxMessage m;
    m.Sender = "jane@example.invalid";
    m.Identity = "Jane Tester";
    m.ServerID = 1;
    m.Newsgroups = group;
    m.ProfileID = ProfileStore(*conn).Insert(f);
    ASSERT_GT(m.ProfileID, 0);
    const std::string subject = "own id " + tag;
    {
        Transaction t(*conn);
        StoreOutboxArticle(*conn, m, subject, "The text.\r\n", 20);
        t.Commit();
    }
    const std::string messageID = One("select MessageID from outbox");
    RunPosts();
    EXPECT_EQ(Count("queue"), 0) << One("select ErrCondition from queue");
    EXPECT_EQ(Count("outbox", "DateSent is null"), 0);
    std::string text;
    ASSERT_TRUE(inn.ReadArticle(messageID, text)) << "the article is not on the server";
    EXPECT_NE(text.find("\r\nX-Own: yes\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(own), std::string::npos) << text;
}

TEST(PostResend, TheDuplicateAnswers) {
    EXPECT_TRUE(PostAlreadyOnServer(441, "441 435 Duplicate"));
    EXPECT_TRUE(PostAlreadyOnServer(441, "441 435"));
    // Words prove nothing: a spam filter's or a header's "duplicate".
    EXPECT_FALSE(PostAlreadyOnServer(441, "441 Duplicate article"));
    EXPECT_FALSE(PostAlreadyOnServer(441, "441 Duplicate Message-ID header field"));
    EXPECT_FALSE(PostAlreadyOnServer(441, "441 4350 lines is too long"));
    EXPECT_FALSE(PostAlreadyOnServer(441, "441 Posting failed"));
    EXPECT_FALSE(PostAlreadyOnServer(440, "440 Posting not permitted"));
    EXPECT_FALSE(PostAlreadyOnServer(240, "240 Article posted"));
}

INSTANTIATE_TEST_SUITE_P(Engines, PostResendTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
