// Download requests written several rows a statement, on SQLite and on
// MariaDB: every row as given across the statement sizes, requests already
// queued passed over (and only those), and the flag columns left alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "queue/QueueRequests.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

class QueueRequestsTest : public test::SchemaDbTest {
protected:
    static std::string Id(std::size_t i) { return "<r" + std::to_string(i) + "@x>"; }
    static QueueRequest Request(std::size_t i) {
        QueueRequest r;
        r.MessageID = Id(i);
        r.Priority = static_cast<int>(1 + i % 9);
        r.Subject = "subject " + std::to_string(i);
        r.OnHold = i % 2 == 1;
        r.SaveDir = i % 3 == 0 ? "" : "/srv/d" + std::to_string(i);
        r.SourceOnly = i % 4 == 1;
        r.AutoSave = i % 5 == 1;
        r.PPSetID = static_cast<int>(i % 7);
        return r;
    }
    // One row as text, the columns in order ("~" for NULL).
    std::string Row(const std::string& id) {
        Query q(*conn);
        q.SQL.Add("select Priority,Subject,OnHold,SaveDir,SourceOnly,AutoSave,PPSetID from queuedata where MessageID=:M");
        q.ParamByName("M").SetString(id);
        q.Open();
        if (q.Eof())
            return "<none>";
        std::string s;
        for (int c = 0; c < 7; ++c)
            s += (c ? "|" : "") + (q.Fields(c).IsNull() ? std::string("~") : q.Fields(c).AsString());
        return s;
    }
    static std::string Expected(const QueueRequest& r, bool flags) {
        return std::to_string(r.Priority) + "|" + r.Subject + "|" + (r.OnHold ? "1" : "0") + "|" +
               (r.SaveDir.empty() ? "~" : r.SaveDir) + "|" + (flags ? (r.SourceOnly ? "1" : "0") : "~") + "|" +
               (flags ? (r.AutoSave ? "1" : "0") : "~") + "|" + std::to_string(r.PPSetID);
    }
};

TEST_P(QueueRequestsTest, EveryRowAsGivenAndQueuedOnesPassedOver) {
    struct C {
        std::size_t count;
        bool skipQueued, flags;
        std::vector<std::size_t> queued;  // requested before, with another subject
    };
    // Sizes across the statement sizes: one short of, at and past a full
    // statement, and a mix of every size.
    const std::vector<C> cases = {
        {1, false, true, {}},       {5, false, false, {}},         {255, true, true, {}},
        {256, true, false, {0}},    {257, true, true, {0, 256}},   {600, true, false, {3, 299, 599}},
        {600, false, true, {}},
    };
    for (const C& c : cases) {
        const std::string name = std::to_string(c.count) + (c.skipQueued ? " skipping" : "") +
                                  (c.flags ? " with flags" : "");
        Exec("delete from queuedata");
        for (std::size_t i : c.queued)
            Exec("insert into queuedata (MessageID,Priority,Subject,OnHold) values ('" + Id(i) + "',9,'before',0)");
        Transaction tx(*conn);
        QueueRequestWriter w(*conn, {.SkipQueued = c.skipQueued, .FlagColumns = c.flags});
        for (std::size_t i = 0; i < c.count; ++i)
            w.Add(Request(i));
        EXPECT_EQ(w.Pending(), c.count);
        EXPECT_EQ(Count("queuedata"), static_cast<std::int64_t>(c.queued.size())) << name;  // nothing before Finish
        w.Finish();
        EXPECT_EQ(w.Pending(), 0u);
        tx.Commit();
        EXPECT_EQ(Count("queuedata"), static_cast<std::int64_t>(c.count)) << name;
        for (std::size_t i = 0; i < c.count; ++i) {
            const bool before = std::find(c.queued.begin(), c.queued.end(), i) != c.queued.end();
            const std::string expected =
                before ? std::string("9|before|0|~|~|~|~")
                       : Expected(Request(i), c.flags);
            ASSERT_EQ(Row(Id(i)), expected) << name << " row " << i;
        }
    }
}

TEST_P(QueueRequestsTest, ARequestQueuedAlreadyFailsUnlessPassedOver) {
    Exec("insert into queuedata (MessageID,Priority,Subject,OnHold) values ('" + Id(300) + "',9,'before',0)");
    {
        Transaction tx(*conn);
        QueueRequestWriter w(*conn, {});
        for (std::size_t i = 0; i < 400; ++i)
            w.Add(Request(i));
        try {
            w.Finish();
            ADD_FAILURE() << "the repeated request was written";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.IsDuplicate()) << e.what();
        }
        EXPECT_EQ(w.Pending(), 0u);  // a failed Finish forgets its requests too
    }
    EXPECT_EQ(Count("queuedata"), 1);
    EXPECT_EQ(Row(Id(300)), "9|before|0|~|~|~|~");
}

TEST_P(QueueRequestsTest, PassingOverIsForTheKeyAlone) {
    // A Message-ID too long for the server's column is refused there, not
    // cut short and stored; SQLite stores it whole.
    QueueRequest r = Request(1);
    r.MessageID = "<" + std::string(150, 'm') + "@x>";
    Transaction tx(*conn);
    QueueRequestWriter w(*conn, {.SkipQueued = true});
    w.Add(Request(0));
    w.Add(r);
    if (GetParam() == Engine::MySQL) {
        EXPECT_THROW(w.Finish(), DatabaseError);
        return;
    }
    w.Finish();
    tx.Commit();
    EXPECT_EQ(Count("queuedata"), 2);
    EXPECT_EQ(Row(r.MessageID), Expected(r, true));
}

INSTANTIATE_TEST_SUITE_P(Engines, QueueRequestsTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
