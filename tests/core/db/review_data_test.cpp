#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/base/IniFile.h"
#include "core/db/RunQuery.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TestDatabase;
namespace fs = std::filesystem;

// A COMMIT the engine refuses (here a deferred foreign key still broken)
// leaves the transaction open; the guard must roll it back, or the next
// transaction on the connection fails and the locks stay held.
TEST(ReviewTransaction, RefusedCommitIsRolledBack) {
    TestDatabase db(Engine::ADS);
    ASSERT_TRUE(db.Ok());
    SqliteConnection conn("gui", db.File());
    conn.Connect();
    conn.ExecRaw("create table p (id integer primary key);"
                 "create table c (pid integer references p(id) deferrable initially deferred)");
    {
        Transaction t(conn);
        conn.ExecRaw("insert into c values (7)");
        EXPECT_THROW(t.Commit(), DatabaseError);
    }
    EXPECT_FALSE(conn.InTransaction());
    // The refused row is gone and a new transaction starts.
    Transaction t2(conn);
    Query q(conn);
    q.SQL.Add("select count(*) from c");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 0);
    q.Close();
    t2.Commit();
}

// The server rolls an open transaction back when the session drops. The
// runner must not reconnect and run the statement on its own outside it,
// which would leave the later half of the transaction stored.
TEST(ReviewRetry, LostSessionInsideATransactionIsAnError) {
    TestDatabase db(Engine::MySQL, "rtx");
    ASSERT_TRUE(db.Ok());
    MariaDbConnection conn("gui", db.Params(db.Catalog()));
    conn.Connect();
    MariaDbConnection admin("admin", db.Params(db.Catalog()));
    admin.Connect();
    conn.ExecRaw("create table t (a int) engine=InnoDB");
    {
        Transaction t(conn);
        Query ins(conn);
        ins.SQL.Add("insert into t values (:A)");
        ins.ParamByName("A").SetInt(1);
        RunMySQLQuery(ins, true);
        admin.ExecRaw("KILL " + std::to_string(conn.ServerThreadId()));
        ins.ParamByName("A").SetInt(2);
        try {
            RunMySQLQuery(ins, true);
            FAIL() << "the statement ran outside its lost transaction";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.Kind(), DbErrorKind::ConnectionLost) << e.what();
        }
        EXPECT_THROW(t.Commit(), DatabaseError);
    }
    Query count(admin);
    count.SQL.Add("select count(*) from t");
    count.Open();
    EXPECT_EQ(count.Fields(0).AsInteger(), 0);
    count.Close();
}

// A file that exists but cannot be read must not be taken for an empty one:
// writing a key would then replace it and lose every other key.
TEST(ReviewIni, UnreadableFileIsNotReplaced) {
    cvp::test::TempDir dir;
    fs::path file = dir / "cvp.ini";
    cvp::test::WriteFile(file, "[Main]\nKeep=1\nOther=2\n");
    auto attempt = [&]() -> int {
        try {
            IniFile(file).WriteString("Main", "New", "3");
            return 1;
        } catch (const std::system_error&) {
            return 0;
        } catch (...) {
            return 2;
        }
    };
    int result = -1;
    if (::geteuid() != 0) {
        fs::permissions(file, fs::perms::owner_write);
        result = attempt();
    } else {
        // Root reads every file: run the write as an unprivileged user.
        const uid_t nobody = 65534;
        fs::permissions(dir.Path(), fs::perms::all);
        ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
        fs::permissions(file, fs::perms::owner_write);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(3);
            ::_exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        result = WEXITSTATUS(status);
    }
    EXPECT_EQ(result, 0) << "the write of an unreadable file did not fail";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(cvp::test::ReadFile(file), "[Main]\nKeep=1\nOther=2\n");
}

// SQLite reads bound values again at every step, long after Open returned:
// a parameter set by reference whose buffer then changes, or a parameter
// set anew for the next run while rows are read, must not change the rows
// of the open result.
TEST(ReviewSqliteParams, RowsFollowTheValuesBoundAtOpen) {
    TestDatabase db(Engine::ADS);
    ASSERT_TRUE(db.Ok());
    SqliteConnection conn("gui", db.File());
    conn.Connect();
    conn.ExecRaw("create table t (v text); insert into t values ('a'), ('b'), ('z')");
    auto rows = [](Query& q, auto change) {
        std::string got;
        q.Open();
        change();
        for (; !q.Eof(); q.Next())
            got += q.Fields(0).AsString();
        q.Close();
        return got;
    };
    Query q(conn);
    q.SQL.Add("select v from t where v <> :X order by rowid");

    std::string buffer = "b";
    q.ParamByName("X").SetStringRef(buffer);
    EXPECT_EQ(rows(q, [&] { buffer[0] = 'z'; }), "az");

    q.ParamByName("X").SetString("b");
    EXPECT_EQ(rows(q, [&] { q.ParamByName("X").SetString("z"); }), "az");
}

// A procedure that returns a result and then fails: the failure comes with
// the second result, and must not be reported as success.
TEST(ReviewMariaDb, FailureAfterAFirstResultIsAnError) {
    TestDatabase db(Engine::MySQL, "rres");
    ASSERT_TRUE(db.Ok());
    MariaDbConnection conn("gui", db.Params(db.Catalog()));
    conn.Connect();
    conn.ExecRaw("create procedure p() begin select 1; insert into nosuch values (1); end");
    EXPECT_THROW(conn.ExecRaw("call p()"), DatabaseError);
    // The session is usable afterwards.
    conn.ExecRaw("select 1");
}

// MariaDB ends an open transaction with a COMMIT of its own when another
// one begins: a second Transaction on the connection must be refused, not
// commit the first one's work behind its back.
TEST(ReviewTransaction, SecondBeginDoesNotCommitTheFirst) {
    TestDatabase db(Engine::MySQL, "rnest");
    ASSERT_TRUE(db.Ok());
    MariaDbConnection conn("gui", db.Params(db.Catalog()));
    conn.Connect();
    conn.ExecRaw("create table t (a int) engine=InnoDB");
    {
        Transaction outer(conn);
        conn.ExecRaw("insert into t values (1)");
        EXPECT_THROW(Transaction inner(conn), DatabaseError);
        EXPECT_TRUE(conn.InTransaction());
    }
    Query count(conn);
    count.SQL.Add("select count(*) from t");
    count.Open();
    EXPECT_EQ(count.Fields(0).AsInteger(), 0);
    count.Close();
}

// A transaction lost with its session (here a reconnect in between) must not
// commit as if it had run: on MariaDB a bare COMMIT outside a transaction
// succeeds without doing anything.
TEST(ReviewTransaction, CommitAfterTheSessionWasRenewedIsAnError) {
    TestDatabase db(Engine::MySQL, "rlost");
    ASSERT_TRUE(db.Ok());
    MariaDbConnection conn("gui", db.Params(db.Catalog()));
    conn.Connect();
    conn.ExecRaw("create table t (a int) engine=InnoDB");
    Transaction t(conn);
    conn.ExecRaw("insert into t values (1)");
    conn.Disconnect();
    conn.Connect();
    EXPECT_THROW(t.Commit(), DatabaseError);
}
