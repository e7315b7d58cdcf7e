// Transactions on both engines: what the connection believes must match
// what the engine did, or a later statement lands outside its transaction.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/db/BufferedLogVfs.h"
#include "core/db/RunQuery.h"
#include "core/db/WalCheckpointer.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TestDatabase;

namespace {

// The first column of the first row of a statement.
std::int64_t One(Connection& conn, const std::string& sql) {
    Query q(conn);
    q.SQL.Add(sql);
    q.Open();
    return q.Fields(0).AsInteger();
}

std::int64_t CountRows(Connection& conn, const std::string& table) { return One(conn, "select count(*) from " + table); }

// How many statements a MariaDB session has executed so far, measured so
// that the measuring statements themselves do not count.
class StatementCounter {
public:
    explicit StatementCounter(Connection& conn) : conn_(conn) {
        const std::int64_t a = Read();
        own_ = Read() - a;
        start_ = Read();
    }
    std::int64_t Since() { return Read() - start_ - own_; }

private:
    std::int64_t Read() {
        Query q(conn_);
        q.SQL.Add("select VARIABLE_VALUE from information_schema.SESSION_STATUS "
                  "where VARIABLE_NAME='COM_STMT_EXECUTE'");
        q.Open();
        return q.Fields(0).AsInteger();
    }
    Connection& conn_;
    std::int64_t own_ = 0, start_ = 0;
};

int CountStatement(unsigned, void* counter, void*, void*) {
    ++*static_cast<int*>(counter);
    return 0;
}

}  // namespace

// A COMMIT the engine refuses (here a deferred foreign key still broken)
// leaves the transaction open; the guard must roll it back, or the next
// transaction on the connection fails and the locks stay held.
TEST(Transactions, RefusedCommitIsRolledBack) {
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
    EXPECT_EQ(CountRows(conn, "c"), 0);
    t2.Commit();
}

// A ROLLBACK the engine refuses (here by its authorizer) leaves the
// transaction open: it must still count as open, so that no new one starts
// on top of it (MariaDB would commit the old one's work then), and a later
// rollback still undoes its rows.
TEST(Transactions, RefusedRollbackKeepsTheTransactionOpen) {
    TestDatabase db(Engine::ADS);
    ASSERT_TRUE(db.Ok());
    SqliteConnection conn("gui", db.File());
    conn.Connect();
    conn.ExecRaw("create table t (a int)");
    auto refuseRollback = [](void*, int action, const char* what, const char*, const char*, const char*) {
        return action == SQLITE_TRANSACTION && what && std::strcmp(what, "ROLLBACK") == 0 ? SQLITE_DENY : SQLITE_OK;
    };
    conn.StartTransaction();
    conn.ExecRaw("insert into t values (1)");
    sqlite3_set_authorizer(conn.Handle(), refuseRollback, nullptr);
    EXPECT_THROW(conn.Rollback(), DatabaseError);
    EXPECT_TRUE(conn.InTransaction());
    EXPECT_THROW(conn.StartTransaction(), DatabaseError);
    sqlite3_set_authorizer(conn.Handle(), nullptr, nullptr);
    conn.Rollback();
    EXPECT_FALSE(conn.InTransaction());
    EXPECT_EQ(CountRows(conn, "t"), 0);
}

// SQLite rolls a whole transaction back on its own after some errors (here
// a full database): the error says so and the connection is outside any
// transaction, ready for the next one.
TEST(Transactions, SqliteRollbackOnItsOwnIsReported) {
    TestDatabase db(Engine::ADS);
    ASSERT_TRUE(db.Ok());
    SqliteConnection conn("T1", db.File());
    conn.Connect();
    conn.ExecRaw("create table t (a blob); create table u (b int)");
    conn.ExecRaw("pragma max_page_count=20");
    Transaction tx(conn);
    conn.ExecRaw("insert into u values (1)");
    Query big(conn);
    big.SQL.Add("insert into t values (zeroblob(200000))");
    try {
        big.ExecSQL();
        FAIL() << "the database took more than its pages";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::TransactionRolledBack) << e.Code() << " " << e.what();
    }
    EXPECT_FALSE(conn.InTransaction());
    EXPECT_EQ(CountRows(conn, "u"), 0);
    Transaction next(conn);
    conn.ExecRaw("insert into u values (2)");
    next.Commit();
    EXPECT_EQ(CountRows(conn, "u"), 1);
}

// MariaDB ends an open transaction with a COMMIT of its own when another
// one begins: a second Transaction on the connection must be refused, not
// commit the first one's work behind its back.
TEST(Transactions, SecondBeginDoesNotCommitTheFirst) {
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
    EXPECT_EQ(CountRows(conn, "t"), 0);
}

// A transaction lost with its session (here a reconnect in between) must not
// commit as if it had run: on MariaDB a bare COMMIT outside a transaction
// succeeds without doing anything.
TEST(Transactions, CommitAfterTheSessionWasRenewedIsAnError) {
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

// A lock wait that runs out on MariaDB is Busy: the runner does not send the
// statement again (each try would wait the whole time-out once more), and
// inside a transaction the transaction stays open with its earlier work.
TEST(Transactions, MariaDbLockWaitIsBusyAndTriedOnce) {
    TestDatabase db(Engine::MySQL, "lockwait");
    ASSERT_TRUE(db.Ok());
    MariaDbConnection holder("holder", db.Params(db.Catalog())), gui("gui", db.Params(db.Catalog()));
    holder.Connect();
    gui.Connect();
    holder.ExecRaw("create table r (id int primary key, v int) engine=InnoDB");
    holder.ExecRaw("create table w (a int) engine=InnoDB");
    holder.ExecRaw("insert into r values (1, 0)");
    gui.ExecRaw("set session innodb_lock_wait_timeout=1");
    Transaction hold(holder);
    holder.ExecRaw("update r set v=1 where id=1");

    Query upd(gui);
    upd.SQL.Add("update r set v=:V where id=1");
    upd.ParamByName("V").SetInt(2);
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "on its own");
        std::unique_ptr<Transaction> t;
        if (inTransaction) {
            t = std::make_unique<Transaction>(gui);
            gui.ExecRaw("insert into w values (5)");
        }
        StatementCounter executed(gui);
        try {
            RunMySQLQuery(upd, true);
            FAIL() << "the locked row was updated";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.Kind(), DbErrorKind::Busy) << e.Code() << " " << e.what();
            EXPECT_EQ(e.Code(), 1205);
        }
        EXPECT_EQ(executed.Since(), 1);
        EXPECT_EQ(gui.InTransaction(), inTransaction);
        if (t)
            t->Commit();
    }
    hold.Rollback();
    EXPECT_EQ(CountRows(gui, "w"), 1);
}

// The embedded engine: the GUI connection waits only briefly for another
// role's write transaction, and the runner does not try again blindly.
TEST(Transactions, SqliteGuiWaitIsShortAndNotRepeated) {
    TestDatabase db(Engine::ADS);
    ASSERT_TRUE(db.Ok());
    TDMADS dm(db.Folder());
    dm.ConnectStartupRoles();
    EXPECT_LE(dm.AdsGUIConnection().Options().busyTimeoutMs, 5000);
    EXPECT_GE(dm.AdsT1Connection().Options().busyTimeoutMs, 10000);
    dm.AdsT1Connection().ExecRaw("create table w (a int)");
    Transaction writer(dm.AdsT1Connection());
    dm.AdsT1Connection().ExecRaw("insert into w values (1)");

    int statements = 0;
    sqlite3_trace_v2(dm.AdsGUIConnection().Handle(), SQLITE_TRACE_STMT, CountStatement, &statements);
    Query& q = dm.QryUpdate;
    q.SQL.Add("insert into w values (2)");
    try {
        RunAdsQuery(q, true);
        FAIL() << "wrote past another connection's write lock";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::Busy) << e.what();
    }
    EXPECT_EQ(statements, 1);
    sqlite3_trace_v2(dm.AdsGUIConnection().Handle(), 0, nullptr, nullptr);
    // Reads do not wait for writers.
    Query r(dm.AdsGUIConnection());
    r.SQL.Add("select count(*) from w");
    RunAdsQuery(r, false);
    EXPECT_EQ(r.Fields(0).AsInteger(), 0);
    r.Close();
    writer.Commit();
    RunAdsQuery(q, true);
    EXPECT_EQ(CountRows(dm.AdsGUIConnection(), "w"), 2);
    dm.DisconnectAll();
}

// Every connection's wait for another connection's write lock is counted
// while it waits (the header import lets such writers in), whether the wait
// ends in the lock or in a busy error; a connection told not to count never
// does. The count is watched, not timed.
TEST(Transactions, SqliteLockWaitsAreCountedWhileTheyLast) {
    TestDatabase db(Engine::ADS);
    ASSERT_TRUE(db.Ok());
    SqliteConnection holder("holder", db.File());
    holder.Connect();
    holder.ExecRaw("create table w (a int)");
    struct Case {
        const char* name;
        bool inTransaction;  // BEGIN IMMEDIATE is what waits
        int timeoutMs;
        bool countWaits;
        bool releaseWhileWaiting;  // else the wait runs out
    };
    const Case cases[] = {
        {"statement that gets the lock", false, 30000, true, true},
        {"transaction that gets the lock", true, 30000, true, true},
        {"statement that runs out", false, 1500, true, false},
        {"transaction that runs out", true, 1500, true, false},
        {"uncounted connection", false, 600, false, false},
    };
    int value = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SqliteLockWaiters(), 0);
        SqliteOptions options;
        options.busyTimeoutMs = c.timeoutMs;
        options.countWaits = c.countWaits;
        SqliteConnection waiter("waiter", db.File(), options);
        waiter.Connect();
        auto hold = std::make_unique<Transaction>(holder);
        holder.ExecRaw("insert into w values (0)");
        const int mine = ++value;
        std::atomic<bool> done{false};
        std::optional<DbErrorKind> failed;
        std::thread writer([&] {
            try {
                std::optional<Transaction> t;
                if (c.inTransaction)
                    t.emplace(waiter);
                waiter.ExecRaw("insert into w values (" + std::to_string(mine) + ")");
                if (t)
                    t->Commit();
            } catch (const DatabaseError& e) {
                failed = e.Kind();
            }
            done = true;
        });
        int most = 0;
        bool countedBeforeRelease = false;
        for (int i = 0; i < 20000 && !done; ++i) {
            most = std::max(most, SqliteLockWaiters());
            if (c.releaseWhileWaiting && most == 1 && hold) {
                countedBeforeRelease = true;
                hold->Commit();
                hold.reset();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writer.join();
        hold.reset();
        EXPECT_EQ(SqliteLockWaiters(), 0);
        EXPECT_EQ(most, c.countWaits ? 1 : 0);
        EXPECT_EQ(countedBeforeRelease, c.releaseWhileWaiting);
        EXPECT_EQ(failed, c.releaseWhileWaiting ? std::nullopt : std::optional(DbErrorKind::Busy));
        EXPECT_EQ(One(holder, "select count(*) from w where a=" + std::to_string(mine)),
                  c.releaseWhileWaiting ? 1 : 0);
        EXPECT_FALSE(waiter.InTransaction());
    }
}

namespace {

std::int64_t Pragma(Connection& conn, const std::string& name) { return One(conn, "PRAGMA " + name); }

// Rows of about a page each: `rows` rows leave about as many frames in the log.
void InsertPages(Connection& conn, int first, int rows) {
    Transaction t(conn);
    Query q(conn);
    q.SQL.Add("insert into big (id, b) values (:ID, zeroblob(4000))");
    for (int i = first; i < first + rows; ++i) {
        q.ParamByName("ID").SetInt(i);
        q.ExecSQL();
    }
    t.Commit();
}

std::string IntegrityCheck(Connection& conn) {
    Query check(conn);
    check.SQL.Add("PRAGMA integrity_check");
    check.Open();
    return check.Fields(0).AsString();
}

std::uintmax_t WalSize(const std::filesystem::path& database) {
    std::error_code ec;
    const std::uintmax_t n = std::filesystem::file_size(database.string() + "-wal", ec);
    return ec ? 0 : n;
}

}  // namespace

// The GUI connection does not copy its log back after its own commits (a big
// command would wait for it); the file's checkpoint thread does, and cuts the
// log file to nothing once the database is idle. So do the scheduler's,
// the attachment thread's (the download waits on them) and the delete
// thread's (its purge groups are timed); the cleanup thread keeps SQLite's
// automatic checkpoint.
TEST(Transactions, SqliteGuiCommitsAreCheckpointedOnTheirOwnThread) {
    TestDatabase db(Engine::ADS);
    ASSERT_TRUE(db.Ok());
    TDMADS dm(db.Folder());
    dm.ConnectStartupRoles();
    SqliteConnection& gui = dm.AdsGUIConnection();
    EXPECT_EQ(Pragma(gui, "wal_autocheckpoint"), 0);
    EXPECT_EQ(Pragma(gui, "cache_size"), -kSqliteGuiCacheKiB);
    EXPECT_EQ(Pragma(gui, "journal_size_limit"), kWalSizeLimit);
    EXPECT_EQ(Pragma(dm.AdsT1Connection(), "wal_autocheckpoint"), 0);
    EXPECT_EQ(Pragma(dm.AdsAttachSaveConnection(), "wal_autocheckpoint"), 0);
    EXPECT_EQ(Pragma(dm.AdsT3Connection(), "wal_autocheckpoint"), 0);
    EXPECT_EQ(Pragma(dm.AdsT5Connection(), "wal_autocheckpoint"), 1000);
    gui.ExecRaw("create table big (id integer primary key, b blob)");

    WalCheckpointer::SetIdleTruncate(std::chrono::milliseconds(300));
    const std::shared_ptr<WalCheckpointer> checkpoints = WalCheckpointer::For(dm.DictionaryPath());
    InsertPages(gui, 0, 3000);
    ASSERT_TRUE(checkpoints->WaitIdle(std::chrono::seconds(60), true));
    const WalCheckpointer::Counts done = checkpoints->Done();
    EXPECT_GE(done.passes, 1u);
    EXPECT_GE(done.complete, 1u);
    EXPECT_GE(done.truncations, 1u);
    EXPECT_EQ(done.failures, 0u);
    EXPECT_EQ(WalSize(dm.DictionaryPath()), 0u);
    EXPECT_EQ(CountRows(dm.AdsT1Connection(), "big"), 3000);
    dm.DisconnectAll();
}

// A pass never waits for nor blocks the others: with a reader holding an
// older snapshot it copies what it may, another role still writes at once,
// and the log is only cut after the reader has gone.
TEST(Transactions, SqliteBackgroundCheckpointLeavesReadersAndWritersAlone) {
    TestDatabase db(Engine::ADS);
    ASSERT_TRUE(db.Ok());
    TDMADS dm(db.Folder());
    dm.ConnectStartupRoles();
    SqliteConnection& gui = dm.AdsGUIConnection();
    SqliteConnection& reader = dm.AdsT3Connection();
    SqliteConnection& writer = dm.AdsT1Connection();
    reader.Connect();
    gui.ExecRaw("create table big (id integer primary key, b blob)");
    WalCheckpointer::SetIdleTruncate(std::chrono::milliseconds(300));
    const std::shared_ptr<WalCheckpointer> checkpoints = WalCheckpointer::For(dm.DictionaryPath());
    InsertPages(gui, 0, 10);
    ASSERT_TRUE(checkpoints->WaitIdle(std::chrono::seconds(60), true));

    reader.ExecRaw("BEGIN");
    EXPECT_EQ(CountRows(reader, "big"), 10);  // the read transaction's snapshot
    InsertPages(gui, 10, 3000);
    ASSERT_TRUE(checkpoints->WaitIdle(std::chrono::seconds(60), true));
    EXPECT_EQ(checkpoints->Done().truncations, 0u);
    EXPECT_GT(WalSize(dm.DictionaryPath()), 3000u * 4000);
    // Another role writes without waiting (its busy time-out is long: a
    // blocked write would hang here rather than fail).
    const auto before = std::chrono::steady_clock::now();
    writer.ExecRaw("insert into big (id, b) values (-1, x'00')");
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(CountRows(reader, "big"), 10);
    reader.ExecRaw("COMMIT");

    InsertPages(gui, 5000, 1);  // the next GUI commit asks again
    ASSERT_TRUE(checkpoints->WaitIdle(std::chrono::seconds(60), true));
    EXPECT_GE(checkpoints->Done().truncations, 1u);
    EXPECT_EQ(WalSize(dm.DictionaryPath()), 0u);
    EXPECT_EQ(CountRows(reader, "big"), 3012);
    dm.DisconnectAll();
}

// A program that ends right after a big GUI commit, its checkpoint still
// running or not begun, loses nothing: the commit is in the log, and the
// next connection finds the file whole.
TEST(Transactions, SqliteExitRightAfterAGuiCommitKeepsIt) {
    TestDatabase db(Engine::ADS);
    ASSERT_TRUE(db.Ok());
    {
        TDMADS dm(db.Folder());
        dm.AdsGUIConnection().Connect();
        dm.AdsGUIConnection().ExecRaw("create table big (id integer primary key, b blob)");
        dm.DisconnectAll();
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            SqliteConnection gui("gui", TDMADS::DatabaseFile(db.Folder()), AdsRoleOptions(Role::GUI));
            gui.Connect();
            InsertPages(gui, 0, 4000);
            _exit(0);  // with the connection open: no checkpoint at close
        } catch (...) {
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(WalSize(TDMADS::DatabaseFile(db.Folder())), 0u);
    SqliteConnection after("after", TDMADS::DatabaseFile(db.Folder()));
    after.Connect();
    EXPECT_EQ(CountRows(after, "big"), 4000);
    EXPECT_EQ(IntegrityCheck(after), "ok");
}

// The GUI connection's log writes go out in blocks. Every commit must still
// be in the file when the commit returns: another connection sees it at once
// (it reads the log through its own handle), and a program that ends right
// after the commit keeps it, also when a small cache made the transaction
// write pages twice (frames overwritten in place, checksums rewritten at the
// commit: the last write is then a header away from the log's end).
TEST(Transactions, SqliteGuiLogWritesInBlocksKeepEveryCommit) {
    TestDatabase db(Engine::ADS);
    ASSERT_TRUE(db.Ok());
    const std::filesystem::path file = TDMADS::DatabaseFile(db.Folder());
    {
        TDMADS dm(db.Folder());
        dm.AdsGUIConnection().Connect();
        dm.AdsGUIConnection().ExecRaw("create table big (id integer primary key, b blob)");
        dm.DisconnectAll();
    }
    ASSERT_TRUE(AdsRoleOptions(Role::GUI).bufferedLog);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int step = 10;
        try {
            SqliteConnection gui("gui", file, AdsRoleOptions(Role::GUI));
            gui.Connect();
            sqlite3_vfs* vfs = nullptr;
            if (sqlite3_file_control(gui.Handle(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs ||
                std::strcmp(vfs->zName, BufferedLogVfs()) != 0)
                _exit(2);
            SqliteConnection other("other", file);
            other.Connect();
            // Commits of one frame, about one block, a block and a frame, many blocks.
            int rows = 0;
            for (const int n : {1, 29, 30, 31, 700}) {
                ++step;
                InsertPages(gui, rows, n);
                rows += n;
                if (CountRows(other, "big") != rows)
                    _exit(step);
            }
            ++step;
            gui.ExecRaw("PRAGMA cache_size=8");
            {
                Transaction t(gui);
                gui.ExecRaw("insert into big (id, b) with recursive n(i) as (select 100000 union all "
                            "select i+1 from n where i<100299) select i, zeroblob(4000) from n");
                gui.ExecRaw("update big set b=randomblob(4000) where id>=100000");
                gui.ExecRaw("update big set b=zeroblob(3999) where id>=100000 and id%2=0");
                t.Commit();
            }
            if (One(other, "select count(*) from big where length(b)=3999") != 150)
                _exit(step);
            _exit(0);  // with both connections open: no checkpoint at close
        } catch (...) {
        }
        _exit(step);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "failed at step " << WEXITSTATUS(status);
    EXPECT_GT(WalSize(file), 0u);
    SqliteConnection after("after", file);
    after.Connect();
    EXPECT_EQ(CountRows(after, "big"), 791 + 300);
    EXPECT_EQ(One(after, "select count(*) from big where length(b)=3999"), 150);
    EXPECT_EQ(One(after, "select count(*) from big where length(b)=4000 and id>=100000"), 150);
    EXPECT_EQ(IntegrityCheck(after), "ok");
}

// A GUI transaction that wrote pages to the log before its end (a small
// cache spills them) and is then rolled back leaves frames that are no
// commit's. Another connection's commit takes their place in the log; the
// GUI connection's next read or write must not put its old frames back over
// it.
TEST(Transactions, SqliteRolledBackGuiFramesNeverOverwriteLaterCommits) {
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "connection closed in the transaction" : "ROLLBACK");
        TestDatabase db(Engine::ADS);
        ASSERT_TRUE(db.Ok());
        const std::filesystem::path file = TDMADS::DatabaseFile(db.Folder());
        SqliteConnection gui("gui", file, AdsRoleOptions(Role::GUI));
        gui.Connect();
        gui.ExecRaw("create table big (id integer primary key, b blob)");
        SqliteConnection other("other", file);
        other.Connect();
        gui.ExecRaw("PRAGMA cache_size=8");
        // An empty log: the rollback reloads its pages from the database file.
        gui.ExecRaw("PRAGMA wal_checkpoint(TRUNCATE)");
        gui.ExecRaw("BEGIN IMMEDIATE");
        gui.ExecRaw("insert into big (id, b) with recursive n(i) as (select 1 union all select i+1 from n "
                    "where i<300) select i, randomblob(4000) from n");
        if (closed) {
            gui.Disconnect();
            gui.Connect();
        } else {
            gui.ExecRaw("ROLLBACK");
        }
        InsertPages(other, 1000, 400);
        EXPECT_EQ(One(gui, "select count(*) from big where length(b)=4000 and b=zeroblob(4000)"), 400);
        InsertPages(gui, 5000, 3);
        EXPECT_EQ(CountRows(other, "big"), 403);
        EXPECT_EQ(IntegrityCheck(other), "ok");
    }
}
