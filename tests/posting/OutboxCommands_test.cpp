/*
 * Checks the outbox commands against the database on both engines: reading the rows with their job
 * state, resending, deleting, and choosing the row to select afterwards. Each test stores messages
 * through the outbox writer, which also queues a send job for each, and then alters or removes
 * those jobs with SQL to reach the waiting, failed and jobless states. No scheduler runs here, so
 * a job changes only by such statements or by the command under test. The last test covers the
 * size and date texts and needs no database.
 */
#include "posting/OutboxCommands.h"

#include <gtest/gtest.h>

#include "core/db/Query.h"
#include "posting/OutboxWriter.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

class OutboxCommandsTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        test::SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("insert into servers (ServerID, ServerName, ServerAddr) values (1, 'news.one', 'a')");
        Exec("insert into servers (ServerID, ServerName, ServerAddr) values (2, 'news.two', 'b')");
    }
    // The closing 99 is the size given for the first job; the resend test shows that a new job
    // gets a size computed anew.
    std::int64_t Store(int serverID, const std::string& subject, const std::string& body = "body\r\n") {
        OutboxMessage m;
        m.Sender = "jane@example.com";
        m.Identity = "Jane";
        m.ServerID = serverID;
        m.Newsgroups = "cvp.test";
        m.ReferList = "<r@x>";
        m.FollowUp = "cvp.follow";
        return StoreOutboxArticle(*conn, m, subject, body, 99);
    }
    // A send job carries its message's MsgID as text in ArticleIndex, hence the quotes.
    std::int64_t Jobs(std::int64_t msgID) {
        return Count("queue", "JobType='SENDMESSAGE' and ArticleIndex='" + std::to_string(msgID) + "'");
    }
    // Reads the outbox anew on each call, so the job state in the returned row is current. That
    // matters for resending, which is given the row. A missing row fails the test and yields an
    // empty one.
    OutboxRow RowOf(std::int64_t msgID) {
        for (auto& r : ReadOutbox(*conn))
            if (r.MsgID == msgID)
                return r;
        ADD_FAILURE() << "no row " << msgID;
        return {};
    }
};

TEST_P(OutboxCommandsTest, RowsOfExistingServersWithTheirJobState) {
    const auto a = Store(1, "first");
    // No server 7 exists, so this row stays in the table but must not be listed.
    const auto gone = Store(7, "server deleted");
    const auto b = Store(2, "second");
    const auto c = Store(1, "third");
    Exec("update queue set Error=1, ErrCondition='441-Postings to \"g\" are not allowed here' where ArticleIndex='" +
         std::to_string(b) + "'");
    Exec("delete from queue where ArticleIndex='" + std::to_string(c) + "'");
    Exec("update outbox set DateSent='2026-12-15 14:05:00' where MsgID=" + std::to_string(c));

    const auto rows = ReadOutbox(*conn);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].MsgID, a);
    EXPECT_EQ(rows[1].MsgID, b);
    EXPECT_EQ(rows[2].MsgID, c);
    for (const auto& r : rows)
        EXPECT_NE(r.MsgID, gone);
    EXPECT_EQ(rows[0].ServerName, "news.one");
    EXPECT_EQ(rows[1].ServerName, "news.two");
    EXPECT_EQ(rows[0].Job, PostJobState::Waiting);
    EXPECT_EQ(rows[1].Job, PostJobState::Failed);
    EXPECT_EQ(rows[2].Job, PostJobState::None);
    EXPECT_EQ(rows[0].ReferList, "<r@x>");
    EXPECT_EQ(rows[0].FollowUp, "cvp.follow");
    EXPECT_EQ(SentCellText(rows[0]), "Not Sent");
    EXPECT_EQ(SentCellText(rows[1]), "Not Sent \xE2\x80\x93 441-Postings to \"g\" are not allowed here");
    EXPECT_EQ(SentCellText(rows[2]), "Tue, 12/15/2026 2:05 pm");
}

TEST_P(OutboxCommandsTest, ResendQueuesOnceAndRetriesAFailedJob) {
    const auto sent = Store(1, "abc", "d\r\n");
    Exec("delete from queue");
    Exec("update outbox set DateSent='2026-12-15 14:05:00'");
    // A sent row: queued again, once.
    EXPECT_EQ(ResendOutboxRow(*conn, RowOf(sent)), ResendOutcome::Queued);
    EXPECT_EQ(ResendOutboxRow(*conn, RowOf(sent)), ResendOutcome::AlreadyQueued);
    EXPECT_EQ(Jobs(sent), 1);
    // 3 for the subject, 3 for the one body line with its line end, and 10 more.
    EXPECT_EQ(One("select Bytes from queue"), "16");
    EXPECT_EQ(One("select Description from queue"), "Send abc");
    EXPECT_EQ(One("select JobParams from queue"), std::to_string(sent));
    EXPECT_EQ(One("select Priority from queue"), "1");
    EXPECT_EQ(One("select ServerID from queue"), "1");
    EXPECT_EQ(Count("outbox", "DateSent is null"), 0);  // until the scheduler posts it anew

    // A refused post: the same job runs again.
    Exec("update queue set Error=1, ErrCondition='441 no', Retries=3");
    // Kept to show that a retry resets the failed job in place and does not replace it with a new
    // row.
    const std::string queueID = One("select QueueID from queue");
    EXPECT_EQ(RowOf(sent).Job, PostJobState::Failed);
    EXPECT_EQ(ResendOutboxRow(*conn, RowOf(sent)), ResendOutcome::Retried);
    EXPECT_EQ(Jobs(sent), 1);
    EXPECT_EQ(One("select QueueID from queue"), queueID);
    EXPECT_EQ(One("select Error from queue"), "0");
    EXPECT_EQ(One("select ErrCondition from queue"), "~");
    EXPECT_EQ(One("select Retries from queue"), "0");
    EXPECT_EQ(ResendOutboxRow(*conn, RowOf(sent)), ResendOutcome::AlreadyQueued);
}

TEST_P(OutboxCommandsTest, DeleteRefusedWhileQueuedAndTakesAFailedJobAlong) {
    const auto waiting = Store(1, "waiting");
    const auto failed = Store(1, "failed");
    const auto orphan = Store(1, "no job");
    const auto other = Store(2, "other");
    Exec("update queue set Error=1 where ArticleIndex='" + std::to_string(failed) + "'");
    Exec("delete from queue where ArticleIndex='" + std::to_string(orphan) + "'");

    // A waiting job protects its message: the deletion is refused and the row stays.
    EXPECT_EQ(DeleteOutboxRow(*conn, waiting), DeleteOutcome::Queued);
    EXPECT_EQ(Count("outbox", "MsgID=" + std::to_string(waiting)), 1);
    EXPECT_EQ(DeleteOutboxRow(*conn, failed), DeleteOutcome::Deleted);
    EXPECT_EQ(Count("outbox", "MsgID=" + std::to_string(failed)), 0);
    EXPECT_EQ(Jobs(failed), 0);
    EXPECT_EQ(DeleteOutboxRow(*conn, orphan), DeleteOutcome::Deleted);
    EXPECT_EQ(Jobs(waiting), 1);
    EXPECT_EQ(Jobs(other), 1);

    // The selection after a re-read: the same row, else the first.
    const auto rows = ReadOutbox(*conn);
    // The rows left are waiting and other, so other sits at index 1. The deleted row falls back to
    // index 0, and an empty list gives -1.
    EXPECT_EQ(RowAfterRefresh(rows, other), 1);
    EXPECT_EQ(RowAfterRefresh(rows, failed), 0);
    EXPECT_EQ(RowAfterRefresh({}, other), -1);
}

INSTANTIATE_TEST_SUITE_P(Engines, OutboxCommandsTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

TEST(OutboxText, ResendBytesAndSentDates) {
    struct Bytes {
        const char* subject;
        const char* body;
        std::int64_t bytes;
    };
    // The size is the subject, each body line plus 2, and 10. CR, LF and CRLF each end one line,
    // and a final line end adds no empty line. In the last case the lines a, b, an empty one and c
    // give 3+3+2+3, with 1 and 10 making 22.
    for (const Bytes& b : {Bytes{"abc", "d\n", 16}, Bytes{"abc", "d\r\n", 16}, Bytes{"abc", "d", 16},
                           Bytes{"", "", 10}, Bytes{"s", "a\rb\r\n\nc", 1 + 3 + 3 + 2 + 3 + 10}})
        EXPECT_EQ(ResendBytes(b.subject, b.body), b.bytes) << b.body;
    struct Date {
        DateParts at;
        const char* text;
    };
    // Covers midnight and noon on the 12-hour clock, a leap day, seconds that are cut and not
    // rounded (11:59:59 stays 11:59), and 1899-12-30, day zero of OLE dates.
    for (const Date& d : {Date{{2026, 12, 15, 14, 5}, "Tue, 12/15/2026 2:05 pm"},
                          Date{{2026, 1, 4, 0, 0}, "Sun, 1/4/2026 12:00 am"},
                          Date{{2026, 7, 1, 12, 30}, "Wed, 7/1/2026 12:30 pm"},
                          Date{{2000, 2, 29, 11, 59, 59}, "Tue, 2/29/2000 11:59 am"},
                          Date{{1899, 12, 30, 9, 0}, "Sat, 12/30/1899 9:00 am"}})
        EXPECT_EQ(DateSentText(EncodeDateTime(d.at)), d.text);
}

}  // namespace
}  // namespace cvp
