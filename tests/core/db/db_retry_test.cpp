#include <gtest/gtest.h>

#include <stdexcept>

#include "core/base/Prompter.h"
#include "core/db/RunQuery.h"
#include "core/db/SessionState.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TestDatabase;

namespace {

class RetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(Engine::MySQL, "retry");
        ASSERT_TRUE(db->Ok());
        dm = std::make_unique<TdmMySQL>(db->Params(db->Catalog()));
        dm->ConnectStartupRoles();
        admin = std::make_unique<MariaDbConnection>("admin", db->Params(""));
        admin->Connect();
    }
    void TearDown() override {
        SetPrompter(nullptr);
        if (dm)
            dm->DisconnectAll();
    }
    void Kill(MariaDbConnection& c) { admin->ExecRaw("KILL " + std::to_string(c.ServerThreadId())); }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<TdmMySQL> dm;
    std::unique_ptr<MariaDbConnection> admin;
};

TEST_F(RetryTest, RunnerReconnectsAfterTheServerDroppedTheSession) {
    MariaDbConnection& gui = dm->mySQLDatabaseGUI();
    Query& q = dm->QryUpdate;
    q.SQL.Add("select 41 + 1 as v");
    q.Open();  // the statement is prepared and cached on the old session
    unsigned long before = gui.ServerThreadId();
    Kill(gui);

    RunMySQLQuery(q, false);
    EXPECT_EQ(q.FieldByName("v").AsInteger(), 42);
    EXPECT_NE(gui.ServerThreadId(), before);
    EXPECT_TRUE(gui.Connected());

    // Without the runner too: any statement outside a transaction opens a
    // new session and runs once more, a query's and a raw one.
    before = gui.ServerThreadId();
    Kill(gui);
    q.Open();
    EXPECT_EQ(q.FieldByName("v").AsInteger(), 42);
    EXPECT_NE(gui.ServerThreadId(), before);
    before = gui.ServerThreadId();
    Kill(gui);
    gui.ExecRaw("set @x = 1");
    EXPECT_NE(gui.ServerThreadId(), before);
    // And a transaction begun on a session that went while idle.
    Kill(gui);
    gui.StartTransaction();
    gui.Rollback();
    // A connection the program closed stays closed.
    gui.Disconnect();
    try {
        q.Open();
        FAIL() << "a closed connection was opened by a statement";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::ConnectionLost) << e.Code() << " " << e.what();
    }
    EXPECT_FALSE(gui.Connected());
    gui.Connect();

    // Executing statements too.
    Query w(dm->mySQLDatabaseT1());
    w.SQL.Add("create table t (a int)");
    Kill(dm->mySQLDatabaseT1());
    RunMySQLQuery(w, true);
    Query ins(dm->mySQLDatabaseT1());
    ins.SQL.Add("insert into t values (:A)");
    ins.ParamByName("A").SetInt(1);
    RunMySQLQuery(ins, true);
    EXPECT_EQ(ins.RowsAffected(), 1);
}

TEST_F(RetryTest, PersistentFailureIsAnError) {
    MariaDbConnection& gui = dm->mySQLDatabaseGUI();
    Query& q = dm->QryUpdate;
    q.SQL.Add("select 1 as v");
    MariaDbParams bad = db->Params(db->Catalog());
    bad.password = "not-the-password";
    gui.SetParams(bad);
    Kill(gui);
    try {
        RunMySQLQuery(q, false);
        FAIL() << "reported success without a connection";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::AccessDenied) << e.what();
    }
    EXPECT_FALSE(q.Active());
    // The connection phase gives up after its attempts as well.
    try {
        RunMySQLQuery(q, true);
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::AccessDenied);
    }
}

TEST_F(RetryTest, RefreshRenewsTheGuiConnectionAfterThreeHours) {
    MariaDbConnection& gui = dm->mySQLDatabaseGUI();
    const TDateTime now = Now();
    const double hour = 1.0 / 24, second = 1.0 / 86400;

    unsigned long id = gui.ServerThreadId();
    SetLastDBRefresh(now - 3 * hour + 60 * second);
    MySQLRefresh(Engine::MySQL, &gui, now);
    EXPECT_EQ(gui.ServerThreadId(), id);
    EXPECT_EQ(LastDBRefresh(), now - 3 * hour + 60 * second);

    SetLastDBRefresh(now - 3 * hour - second);
    MySQLRefresh(Engine::MySQL, &gui, now);
    EXPECT_NE(gui.ServerThreadId(), id);
    EXPECT_EQ(LastDBRefresh(), now);

    // The embedded engine only stamps the time.
    SetLastDBRefresh(now - 10);
    MySQLRefresh(Engine::ADS, nullptr, now);
    EXPECT_EQ(LastDBRefresh(), now);

    // Inside a transaction a renewal would drop the caller's work: it waits.
    id = gui.ServerThreadId();
    SetLastDBRefresh(now - 3 * hour - second);
    {
        Transaction t(gui);
        MySQLRefresh(Engine::MySQL, &gui, now);
        EXPECT_EQ(gui.ServerThreadId(), id);
        EXPECT_TRUE(gui.InTransaction());
        t.Commit();
    }
    MySQLRefresh(Engine::MySQL, &gui, now);
    EXPECT_NE(gui.ServerThreadId(), id);
}

TEST_F(RetryTest, RefreshFailureAsksAndCancelLeavesItClosed) {
    MariaDbConnection& gui = dm->mySQLDatabaseGUI();
    MariaDbParams bad = db->Params(db->Catalog());
    bad.password = "not-the-password";
    gui.SetParams(bad);
    auto prompter = std::make_shared<ScriptedPrompter>();
    prompter->answers = {TaskAnswer{kResultOK, 0, false}, TaskAnswer{kResultCancel, 0, false}};
    SetPrompter(prompter);

    const TDateTime now = Now(), last = now - 0.5;
    SetLastDBRefresh(last);
    MySQLRefresh(Engine::MySQL, &gui, now);  // never throws
    ASSERT_EQ(prompter->shown.size(), 2u);  // OK tried again, Cancel gave up
    const TaskDialog& d = prompter->shown[0];
    EXPECT_EQ(d.title, "Corvane Pro");
    EXPECT_EQ(d.instruction, "Try again to reconnect to MySQL server?");
    EXPECT_EQ(d.content, "Corvane Pro was not able to reconnect to your MySQL server...\r\r");
    EXPECT_EQ(d.footer, "If this error persists, you will have to restart Corvane Pro");
    EXPECT_EQ(d.icon, TaskIcon::Error);
    EXPECT_EQ(d.footerIcon, TaskIcon::Warning);
    EXPECT_EQ(d.commonButtons, unsigned(kButtonOK | kButtonCancel));
    EXPECT_EQ(d.expandButtonText, "Error Details");
    EXPECT_EQ(d.collapseButtonText, "Hide");
    EXPECT_NE(d.expandedText.find("Access denied"), std::string::npos) << d.expandedText;
    EXPECT_EQ(d.expandedText.find('\r'), std::string::npos);
    EXPECT_EQ(LastDBRefresh(), last);
    EXPECT_FALSE(gui.Connected());

    // Nobody there to answer (an unattended run takes each dialog's default
    // answer): asked once, it gives up rather than trying again for ever.
    struct NobodyThere final : Prompter {
        int asked = 0;
        TaskAnswer Show(const TaskDialog& d) override {
            if (++asked > 3)
                throw std::runtime_error("asked again and again");
            return DefaultAnswer(d);
        }
    };
    auto nobody = std::make_shared<NobodyThere>();
    SetPrompter(nobody);
    EXPECT_NO_THROW(MySQLRefresh(Engine::MySQL, &gui, now));
    EXPECT_EQ(nobody->asked, 1);
    EXPECT_EQ(LastDBRefresh(), last);
    EXPECT_FALSE(gui.Connected());
    SetPrompter(prompter);

    // The next GUI operation tries again, and succeeds once the login works.
    gui.SetParams(db->Params(db->Catalog()));
    MySQLRefresh(Engine::MySQL, &gui, now);
    EXPECT_TRUE(gui.Connected());
    EXPECT_EQ(LastDBRefresh(), now);
    EXPECT_EQ(prompter->shown.size(), 2u);
}

// The server rolls an open transaction back when the session drops. The
// runner must not reconnect and run the statement on its own outside it,
// which would leave the later half of the transaction stored.
TEST_F(RetryTest, LostSessionInsideATransactionIsAnError) {
    MariaDbConnection conn("gui", db->Params(db->Catalog()));
    conn.Connect();
    conn.ExecRaw("create table t (a int) engine=InnoDB");
    {
        Transaction t(conn);
        Query ins(conn);
        ins.SQL.Add("insert into t values (:A)");
        ins.ParamByName("A").SetInt(1);
        RunMySQLQuery(ins, true);
        Kill(conn);
        ins.ParamByName("A").SetInt(2);
        try {
            RunMySQLQuery(ins, true);
            FAIL() << "the statement ran outside its lost transaction";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.Kind(), DbErrorKind::ConnectionLost) << e.what();
        }
        // Nor later, with the runner or without it, a query's or a raw
        // statement: the transaction's statements fail until its owner ends it.
        EXPECT_THROW(RunMySQLQuery(ins, true), DatabaseError);
        EXPECT_THROW(ins.ExecSQL(), DatabaseError);
        EXPECT_THROW(conn.ExecRaw("insert into t values (3)"), DatabaseError);
        EXPECT_FALSE(conn.Connected());
        EXPECT_THROW(t.Commit(), DatabaseError);
        // Ended: the next statement opens a new session.
        ins.ParamByName("A").SetInt(4);
        ins.ExecSQL();
    }
    Query count(*admin);
    count.SQL.Add("select count(*) from " + db->Catalog() + ".t");
    count.Open();
    EXPECT_EQ(count.Fields(0).AsInteger(), 1);  // the 4 alone
    count.Close();
}

// A change whose session ends while it runs is not sent again: the server
// may have made it. A procedure that stores a row and then ends its own
// session (as an administrator's KILL CONNECTION would end it at that
// moment) stores one row, whichever way it is run, and the caller hears of
// the loss; the next statement opens a new session. Marked idempotent, the
// statement is sent again, by the one layer that does so: twice, four
// times through the runner. A session the server closed while it was idle
// never got the change, which then runs on a new one.
TEST_F(RetryTest, AChangeWhoseSessionEndsWhileItRunsIsNotRunAgain) {
    MariaDbConnection& conn = dm->mySQLDatabaseT1();
    conn.ExecRaw("create table t (a int)");  // MyISAM, as the program's tables
    conn.ExecRaw("create procedure store_then_end() begin insert into t values (1); kill connection_id(); end");
    auto rows = [&] {
        Query count(*admin);
        count.SQL.Add("select count(*) from " + db->Catalog() + ".t");
        count.Open();
        const std::int64_t n = count.Fields(0).AsInteger();
        count.Close();
        return n;
    };
    enum class Way { Query, Raw, Runner };
    struct Case {
        const char* name;
        Way way;
        bool idempotent;
        bool killedWhileIdle;
        std::int64_t rows;
        bool lost;  // the caller gets ConnectionLost
    };
    const Case cases[] = {
        {"a statement", Way::Query, false, false, 1, true},
        {"a raw statement", Way::Raw, false, false, 1, true},
        {"the runner", Way::Runner, false, false, 1, true},
        {"an idempotent statement", Way::Query, true, false, 2, true},
        {"an idempotent raw statement", Way::Raw, true, false, 2, true},
        {"an idempotent statement through the runner", Way::Runner, true, false, 4, true},
        {"a statement on a session killed while idle", Way::Query, false, true, 1, false},
        {"the runner on a session killed while idle", Way::Runner, false, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn.ExecRaw("delete from t");
        const std::string sql = c.killedWhileIdle ? "insert into t values (2)" : "call store_then_end()";
        Query q(conn);
        q.SQL.Add(sql);
        q.SetIdempotent(c.idempotent);
        if (c.killedWhileIdle)
            Kill(conn);
        try {
            switch (c.way) {
                case Way::Query: q.ExecSQL(); break;
                case Way::Raw: conn.ExecRaw(sql, c.idempotent); break;
                case Way::Runner: RunMySQLQuery(q, true); break;
            }
            EXPECT_FALSE(c.lost) << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(c.lost) << e.what();
            EXPECT_EQ(e.Kind(), DbErrorKind::ConnectionLost) << e.Code() << " " << e.what();
            EXPECT_TRUE(e.MayHaveRun()) << e.what();
        }
        EXPECT_EQ(rows(), c.rows);
        // A new session at the next statement.
        Query ins(conn);
        ins.SQL.Add("insert into t values (3)");
        ins.ExecSQL();
        EXPECT_EQ(ins.RowsAffected(), 1);
        EXPECT_EQ(rows(), c.rows + 1);
    }
}

// A statement that reads what its session holds answers only on that
// session: on a new one a user variable is NULL and the id of the last
// insert 0. It fails with the session instead of answering wrongly, with
// or without the runner; the next statement opens a new session.
TEST_F(RetryTest, AReadOfTheSessionsOwnStateFailsWithTheSession) {
    MariaDbConnection& conn = dm->mySQLDatabaseT1();
    conn.ExecRaw("create table t (id int auto_increment primary key, a int)");
    struct Case {
        const char* name;
        const char* setUp;  // on the session that is then killed
        const char* sql;
    };
    const Case cases[] = {
        {"a user variable", "set @v = 5", "select @v as v"},
        {"the last insert's id", "insert into t (a) values (1)", "select last_insert_id() as v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool runner : {false, true}) {
            SCOPED_TRACE(runner ? "runner" : "statement");
            conn.ExecRaw(c.setUp);
            Kill(conn);
            Query q(conn);
            q.SQL.Add(c.sql);
            try {
                if (runner)
                    RunMySQLQuery(q, false);
                else
                    q.Open();
                ADD_FAILURE() << "answered on a new session: "
                              << (q.Fields(0).IsNull() ? "NULL" : q.Fields(0).AsString());
            } catch (const DatabaseError& e) {
                EXPECT_EQ(e.Kind(), DbErrorKind::ConnectionLost) << e.what();
            }
            Query ok(conn);
            ok.SQL.Add("select 7 as v");
            ok.Open();
            EXPECT_EQ(ok.Fields(0).AsInteger(), 7);
            ok.Close();
        }
    }
}

// What work keeps in its session (a SET SESSION value, a temporary table's
// rows) is not in the new session the connection opens after the server
// ended the old one. The work's state is set up again there before the work
// goes on, whether the loss was met by a statement or not yet.
TEST_F(RetryTest, SessionStateIsSetUpAgainOnANewSession) {
    MariaDbConnection& conn = dm->mySQLDatabaseT1();
    struct Case {
        const char* name;
        std::vector<std::string> setUp;
        const char* read;
        const char* value;
    };
    const Case cases[] = {
        {"a session value",
         {"set session innodb_lock_wait_timeout=7"},
         "select @@session.innodb_lock_wait_timeout",
         "7"},
        {"a temporary table",
         {"create temporary table if not exists keys_t (k int)", "delete from keys_t", "insert into keys_t values (5)"},
         "select max(k) from keys_t",
         "5"},
    };
    auto read = [&](const char* sql) {
        Query q(conn);
        q.SQL.Add(sql);
        q.Open();
        std::string v = q.Fields(0).IsNull() ? "NULL" : q.Fields(0).AsString();
        q.Close();
        return v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionState state(conn, c.setUp);
        EXPECT_TRUE(state.Ensure());
        EXPECT_FALSE(state.Ensure());
        EXPECT_EQ(read(c.read), c.value);
        // Ended while idle, not yet noticed.
        unsigned long before = conn.ServerThreadId();
        Kill(conn);
        EXPECT_TRUE(state.Ensure());
        EXPECT_NE(conn.ServerThreadId(), before);
        EXPECT_EQ(read(c.read), c.value);
        // Ended, and a statement opened a new session without the state.
        Kill(conn);
        Query other(conn);
        other.SQL.Add("select 1");
        other.Open();
        other.Close();
        EXPECT_FALSE(state.Intact());
        EXPECT_TRUE(state.Ensure());
        EXPECT_TRUE(state.Intact());
        EXPECT_EQ(read(c.read), c.value);
    }
}

// A server that stops answering: the read time-out ends the wait as a lost
// session, and the runner's reconnect path carries on with a new one.
TEST_F(RetryTest, ReadTimeOutEndsTheWaitAndTheSessionIsRenewed) {
    MariaDbParams p = db->Params(db->Catalog());
    p.readTimeoutSeconds = 1;
    MariaDbConnection conn("T1", p);
    conn.Connect();
    const unsigned long first = conn.ServerThreadId();
    Query stuck(conn);
    stuck.SQL.Add("select sleep(30) as s");
    try {
        stuck.Open();
        FAIL() << "the answer came although the server did not send it in time";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::ConnectionLost) << e.Code() << " " << e.what();
    }
    EXPECT_FALSE(conn.Connected());
    Query q(conn);
    q.SQL.Add("select 7 as v");
    RunMySQLQuery(q, false);
    EXPECT_EQ(q.FieldByName("v").AsInteger(), 7);
    EXPECT_NE(conn.ServerThreadId(), first);
    try {
        admin->ExecRaw("KILL " + std::to_string(first));  // the abandoned sleep
    } catch (const DatabaseError&) {
        // The server noticed the dropped client already.
    }
}

// Every role has bounded waits; the roles that run schema upgrades and
// table maintenance wait hours, the thread roles minutes.
TEST_F(RetryTest, EveryRoleHasReadAndWriteTimeOuts) {
    for (std::size_t k = 0; k < kRoleCount; ++k) {
        const Role r = static_cast<Role>(k);
        if (!dm->HasRole(r))
            continue;
        const MariaDbParams& p = dm->MySQL(r).Params();
        SCOPED_TRACE(RoleName(r));
        EXPECT_GT(p.readTimeoutSeconds, 0u);
        EXPECT_GT(p.writeTimeoutSeconds, 0u);
        const bool longWork = r == Role::GUI || r == Role::CreateDB || r == Role::DBM || r == Role::Maint ||
                              r == Role::PowerPurge;
        EXPECT_EQ(p.readTimeoutSeconds >= kMariaDbLongReadTimeout, longWork);
    }
}

}  // namespace
