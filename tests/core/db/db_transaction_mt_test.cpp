// Two MariaDB sessions forced into a deadlock: the server rolls the victim's
// whole transaction back, and nothing of it may be stored afterwards, not
// even by the runner trying the failed statement again on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/db/RunQuery.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TestDatabase;

namespace {

std::string Value(Connection& conn, int id) {
    Query q(conn);
    q.SQL.Add("select v from d where id=:ID");
    q.ParamByName("ID").SetInt(id);
    q.Open();
    return q.Eof() ? "<none>" : q.Fields(0).AsString();
}

}  // namespace

TEST(Deadlock, TheVictimGetsItsErrorAndKeepsNothing) {
    TestDatabase db(Engine::MySQL, "deadlock");
    ASSERT_TRUE(db.Ok());
    MariaDbConnection a("T1", db.Params(db.Catalog())), b("GUI", db.Params(db.Catalog())),
        watch("watch", db.Params(db.Catalog()));
    a.Connect();
    b.Connect();
    watch.Connect();
    a.ExecRaw("create table d (id int primary key, v int) engine=InnoDB");
    a.ExecRaw("create table note (t varchar(10)) engine=InnoDB");
    a.ExecRaw("insert into d values (1,0),(2,0),(3,0),(4,0),(5,0),(6,0),(7,0),(8,0)");

    // a holds every row but 2 and changed many: the server picks b, the
    // smaller transaction, as the victim.
    a.StartTransaction();
    for (int id : {1, 3, 4, 5, 6, 7, 8})  // by key: only these rows are locked
        a.ExecRaw("update d set v=1 where id=" + std::to_string(id));
    Transaction tb(b);
    Query note(b);
    note.SQL.Add("insert into note values ('b was here')");
    RunMySQLQuery(note, true);
    Query upd(b);
    upd.SQL.Add("update d set v=2 where id=:ID");
    upd.ParamByName("ID").SetInt(2);
    RunMySQLQuery(upd, true);

    const auto aSession = static_cast<std::int64_t>(a.ServerThreadId());
    std::atomic<bool> aFailed{false};
    std::thread other;
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable())
                t.join();
        }
    } join{other};
    other = std::thread([&] {
        try {
            a.ExecRaw("update d set v=1 where id=2");  // waits for b
            a.Commit();
        } catch (const std::exception&) {
            aFailed = true;
        }
    });
    // Until a's statement waits in the server (should it come later on a
    // busy server, it closes the cycle from its side: the victim is b either
    // way, the transaction that changed fewer rows).
    for (int i = 0; i < 400; ++i) {
        Query w(watch);
        w.SQL.Add("select count(*) from information_schema.PROCESSLIST where ID=:ID and INFO like 'update d %'");
        w.ParamByName("ID").SetInt(aSession);
        w.Open();
        if (w.Fields(0).AsInteger() > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

    upd.ParamByName("ID").SetInt(1);
    try {
        RunMySQLQuery(upd, true);
        FAIL() << "no deadlock";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::TransactionRolledBack) << e.Code() << " " << e.what();
        EXPECT_EQ(e.Code(), 1213);
    }
    EXPECT_FALSE(b.InTransaction());
    EXPECT_THROW(tb.Commit(), DatabaseError);
    other.join();
    EXPECT_FALSE(aFailed);

    // a's work is stored; of b's transaction nothing is.
    EXPECT_EQ(Value(watch, 1), "1");
    EXPECT_EQ(Value(watch, 2), "1");
    Query n(watch);
    n.SQL.Add("select count(*) from note");
    n.Open();
    EXPECT_EQ(n.Fields(0).AsInteger(), 0);
}
