// The SQL Server engine's ODBC layer: error classes, the diagnostic list,
// real FreeTDS against a fake TDS endpoint, and the data module's statements.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/db/DMMSSQL.h"
#include "core/db/RunQuery.h"
#include "support/FakeTdsServer.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::FakeTdsServer;
using cvp::test::TestDatabase;

namespace {

OdbcParams FreeTds(const std::string& connectionString) {
    OdbcParams p;
    p.connectionString = connectionString;
    p.loginTimeoutSeconds = 10;
    return p;
}

DatabaseError ConnectError(OdbcConnection& c) {
    try {
        c.Connect();
    } catch (const DatabaseError& e) {
        return e;
    }
    ADD_FAILURE() << "connected";
    return DatabaseError(DbErrorKind::Other, 0, "");
}

}  // namespace

TEST(OdbcErrors, KindsComeFromNativeNumbersAndStates) {
    struct Case {
        std::vector<OdbcDiag> records;
        DbErrorKind kind;
        int code;
    } cases[] = {
        {{{"23000", 2627, "Violation of PRIMARY KEY constraint"}, {"01000", 3621, "statement terminated"}},
         DbErrorKind::Duplicate, 2627},
        {{{"23000", 2601, "Cannot insert duplicate key row"}}, DbErrorKind::Duplicate, 2601},
        // 515 (NULL into NOT NULL) shares SQLSTATE 23000 but is no duplicate.
        {{{"23000", 515, "Cannot insert the value NULL"}}, DbErrorKind::Other, 515},
        {{{"42000", 4060, "Cannot open database"}, {"28000", 18456, "Login failed"}}, DbErrorKind::UnknownDatabase,
         4060},
        {{{"28000", 18456, "Login failed for user"}}, DbErrorKind::AccessDenied, 18456},
        {{{"28000", 18452, "untrusted domain"}}, DbErrorKind::AccessDenied, 18452},
        {{{"08001", 17, "SQL Server does not exist or access denied"}}, DbErrorKind::CannotConnect, 17},
        {{{"08001", 20009, "Unable to connect: Adaptive Server is unavailable"}}, DbErrorKind::CannotConnect, 20009},
        {{{"08S01", 20004, "Read from the server failed"}}, DbErrorKind::ConnectionLost, 20004},
        {{{"01000", 20017, "Unexpected EOF from the server"}}, DbErrorKind::ConnectionLost, 20017},
        {{{"08S01", 0, "Communication link failure"}}, DbErrorKind::ConnectionLost, 0},
        // A deadlock victim keeps its number; the message text decides
        // nothing. The server has rolled its transaction back, and the
        // ROLLBACK that follows finds none open.
        {{{"40001", 1205, "deadlocked on lock resources"}}, DbErrorKind::TransactionRolledBack, 1205},
        {{{"25000", 3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION"}},
         DbErrorKind::TransactionRolledBack, 3903},
        {{{"40001", 0, "serialization failure"}}, DbErrorKind::TransactionRolledBack, 0},
        // A lock time-out ends the statement only.
        {{{"HY000", 1222, "Lock request time out period exceeded"}}, DbErrorKind::Busy, 1222},
        {{{"42S02", 208, "Invalid object name 'connect'"}}, DbErrorKind::Other, 208},
        {{}, DbErrorKind::Other, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OdbcErrorKind(c.records), c.kind) << (c.records.empty() ? "" : c.records[0].message);
        EXPECT_EQ(OdbcErrorCode(c.records), c.code);
    }
    EXPECT_TRUE(IsMsSqlDeadlock(DatabaseError(DbErrorKind::Other, 1205, "any text")));
    EXPECT_FALSE(IsMsSqlDeadlock(DatabaseError(DbErrorKind::Other, 1204, "deadlock")));
}

// Real FreeTDS: a deadlock victim's statement, or the ROLLBACK that finds
// the transaction already gone, leaves the connection outside any
// transaction, so that the next command can start one.
TEST(OdbcFreeTds, ATransactionTheServerRolledBackIsClosed) {
    FakeTdsServer server({0, "", 1000});
    OdbcConnection conn("adoConnGUI", FreeTds(server.ConnectionString()));
    conn.Connect();
    struct Case {
        int number;
        bool onRollback;
    } cases[] = {{1205, false}, {3903, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        conn.StartTransaction();
        server.FailNextBatch(c.number);
        try {
            if (c.onRollback)
                conn.Rollback();
            else
                conn.ExecRaw("update queue set Priority=1");
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.Kind(), DbErrorKind::TransactionRolledBack) << e.what();
            EXPECT_EQ(e.Code(), c.number);
        }
        EXPECT_FALSE(conn.InTransaction());
        EXPECT_TRUE(conn.Connected());
        EXPECT_NO_THROW(conn.Rollback());
        ASSERT_NO_THROW(conn.StartTransaction());
        conn.Commit();
    }
    // A lock time-out ends only its statement: the transaction stays open.
    conn.StartTransaction();
    server.FailNextBatch(1222);
    try {
        conn.ExecRaw("update queue set Priority=1");
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::Busy) << e.what();
    }
    EXPECT_TRUE(conn.InTransaction());
    conn.Rollback();
}

TEST(OdbcErrors, AttributeValuesAreQuotedWhereTheyHoldSeparators) {
    EXPECT_EQ(OdbcAttributeValue("plain"), "plain");
    EXPECT_EQ(OdbcAttributeValue("a;PWD=x"), "{a;PWD=x}");
    EXPECT_EQ(OdbcAttributeValue("b}c{"), "{b}}c{}");
    EXPECT_EQ(OdbcAttributeValue(" lead"), "{ lead}");
    EXPECT_EQ(OdbcAttributeValue(""), "");
}

TEST(OdbcDiagnostics, EveryRecordOfTheLastFailureIsKept) {
    TestDatabase db(Engine::MSSQL, "diag");
    ASSERT_TRUE(db.Ok());
    auto conn = db.Open();
    auto& odbc = static_cast<OdbcConnection&>(*conn);
    EXPECT_EQ(ADOErrorNumbers(odbc), "");  // no failure yet
    conn->ExecRaw("create table u (k text primary key)");
    conn->ExecRaw("insert into u values ('a')");
    try {
        conn->ExecRaw("insert into u values ('a')");
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.IsDuplicate());
        ASSERT_FALSE(odbc.Errors().empty());
        EXPECT_EQ(odbc.Errors()[0].native, 19);
        EXPECT_EQ(odbc.Errors()[0].sqlState.size(), 5u);
        EXPECT_NE(std::string(e.what()).find(odbc.Errors()[0].message), std::string::npos);
    }
    EXPECT_EQ(ADOErrorNumbers(odbc), "[19]");
    // A later success leaves the list of the failure; the next failure replaces it.
    conn->ExecRaw("insert into u values ('b')");
    EXPECT_EQ(ADOErrorNumbers(odbc), "[19]");
    EXPECT_THROW(conn->ExecRaw("select * from nosuchtable"), DatabaseError);
    EXPECT_NE(ADOErrorNumbers(odbc), "[19]");
    // Other engines have no such list.
    TestDatabase lite(Engine::ADS, "diag2");
    EXPECT_EQ(ADOErrorNumbers(*lite.Open()), "");
}

// Real FreeTDS against the fake endpoint: the server's error numbers reach
// the error list unchanged and decide the kind.
TEST(OdbcFreeTds, RefusedLoginsAreClassedByTheServersNumber) {
    struct Case {
        int number;
        DbErrorKind kind;
    } cases[] = {{18456, DbErrorKind::AccessDenied}, {4060, DbErrorKind::UnknownDatabase},
                 {18452, DbErrorKind::AccessDenied}};
    for (const Case& c : cases) {
        FakeTdsServer server({c.number, "Login refused by the fake server.", 0});
        OdbcConnection conn("adoConnGUI", FreeTds(server.ConnectionString("UID=corvane;PWD={p;w}}d};")));
        const DatabaseError e = ConnectError(conn);
        EXPECT_EQ(e.Kind(), c.kind) << c.number << ": " << e.what();
        EXPECT_EQ(e.Code(), c.number);
        EXPECT_NE(ADOErrorNumbers(conn).find("[" + std::to_string(c.number) + "]"), std::string::npos)
            << ADOErrorNumbers(conn);
        EXPECT_EQ(std::string(e.what()).find("p;w}d"), std::string::npos) << "the password is never shown";
        EXPECT_FALSE(conn.Connected());
        EXPECT_EQ(server.Logins(), 1);
    }
}

TEST(OdbcFreeTds, NoServerAndALostServer) {
    int closedPort = 0;
    {
        FakeTdsServer gone({});
        closedPort = gone.Port();
    }
    OdbcConnection none("adoConnGUI", FreeTds("Driver={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(closedPort) +
                                              ";TDS_Version=7.4;UID=sa;PWD=x;"));
    EXPECT_EQ(ConnectError(none).Kind(), DbErrorKind::CannotConnect);

    FakeTdsServer server({0, "", 0});  // logs in, then drops at the first batch
    OdbcConnection conn("adoConnT1", FreeTds(server.ConnectionString()));
    conn.Connect();
    ASSERT_TRUE(conn.Connected());
    Query q(conn);
    q.SQL.Add("select 1 as one");
    try {
        q.Open();
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::ConnectionLost) << e.what();
    }
    EXPECT_FALSE(conn.Connected());
}

// The server ends the session while the connection is idle (its idle
// time-out, a restart). FreeTDS finds that out only when a statement meets
// the closed session; its own word on its link (SQL_ATTR_CONNECTION_DEAD)
// then makes that failure a lost session: a read runs again at once on a
// new session, a change (which may have run) goes back to its caller, and
// the next change runs on a new session instead of into the dead one.
TEST(OdbcFreeTds, AStatementThatMeetsASessionEndedWhileIdleOpensANewOne) {
    struct Case {
        const char* name;
        const char* first;
        bool firstFails;
    } cases[] = {
        {"a read", "select 1 as one", false},
        {"a change", "update queue set Priority=2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTdsServer server({.closeIdleAfter = 1});
        OdbcParams params = FreeTds(server.ConnectionString());
        params.queryTimeoutSeconds = 5;  // a statement sent into the dead session ends
        OdbcConnection conn("adoConnT1", params);
        conn.Connect();
        conn.ExecRaw("update queue set Priority=1");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.Closed() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(server.Closed(), 1);
        try {
            conn.ExecRaw(c.first);
            EXPECT_FALSE(c.firstFails) << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(c.firstFails) << e.what();
            EXPECT_EQ(e.Kind(), DbErrorKind::ConnectionLost) << e.what();
        }
        EXPECT_NO_THROW(conn.ExecRaw("update queue set Priority=3"));
        EXPECT_EQ(server.Logins(), 2);
        EXPECT_TRUE(conn.Connected());
    }
}

TEST(DMMSSQL, ElevenConnectionsAndTheEnginesStatements) {
    TDMMSSQL dm(FreeTds("Driver={FreeTDS};Server=nowhere;"));
    const std::pair<Role, const char*> roles[] = {
        {Role::GUI, "adoConnGUI"},       {Role::T1, "adoConnT1"},         {Role::T3, "adoConnT3"},
        {Role::T4, "adoConnT4"},         {Role::T5, "adoConnT5"},         {Role::Parser, "adoConnParser"},
        {Role::AttachSave, "adoConnAttachSave"}, {Role::PowerPurge, "adoConnPowerPurge"},
        {Role::Optimize, "adoConnOptimize"}, {Role::ListLoad, "adoConnListLoad"},
        {Role::Search, "adoConnSearch"}};
    int count = 0;
    for (std::size_t k = 0; k < kRoleCount; ++k)
        count += dm.HasRole(static_cast<Role>(k)) ? 1 : 0;
    EXPECT_EQ(count, 11);  // the Header Search has its own
    for (const auto& [role, name] : roles) EXPECT_EQ(dm.Conn(role).Name(), name);
    EXPECT_FALSE(dm.HasRole(Role::CreateDB));  // creation uses the GUI connection
    EXPECT_EQ(dm.adoConnGUI().Params().loginTimeoutSeconds, 120u);

    // Queries belong to their role's connection.
    EXPECT_EQ(&dm.QryQueueAdd.Conn(), &dm.Conn(Role::GUI));
    EXPECT_EQ(&dm.QryQueueInsert.Conn(), &dm.Conn(Role::T4));
    EXPECT_EQ(&dm.QryGroupHeaders.Conn(), &dm.Conn(Role::Parser));
    EXPECT_EQ(&dm.QryWGAttach.Conn(), &dm.Conn(Role::AttachSave));
    EXPECT_EQ(&dm.QryOptimize.Conn(), &dm.Conn(Role::Optimize));

    // Reads of the engine carry the lock hint; the texts as the engine sends them.
    EXPECT_EQ(dm.QryServers.SQL.Text(), "select *, password as passwrd\r\nfrom servers with (NOLOCK)\r\norder by ServerName");
    EXPECT_EQ(dm.QryT3Queue.SQL.Text(), "select * from purgedata with (NOLOCK)\r\nwhere PurgeOK=1");
    EXPECT_EQ(dm.QryBody.SQL.Text(), "select * from wgbodies\r\nwhere PartID=:PartID");
    EXPECT_EQ(dm.QryHeaderDel.SQL.Text(), "update wgheaders set\r\nIsDeleted=:PurgeType\r\nwhere MessageRef=:MessageID");
    for (Query* q : {&dm.QryNGSelect, &dm.QryKillFilters, &dm.QryOutbox})
        for (const char* table : {"workgrpdtl as W", "killfilter as K", "outbox"}) {
            if (q->SQL.Text().find(std::string("from ") + table) != std::string::npos) {
                EXPECT_NE(q->SQL.Text().find(std::string("from ") + table + " with (NOLOCK)"), std::string::npos);
            }
        }
    // New ids come back as a row: NewQueueID from the queue thread, QueueID from the GUI.
    EXPECT_NE(dm.QryQueueInsert.SQL.Text().find(":OnHold,2)\r\nselect @@IDENTITY as NewQueueID"), std::string::npos);
    EXPECT_NE(dm.QryQueueAdd.SQL.Text().find(":OnHold,:InProcess) \r\nselect @@IDENTITY as QueueID"),
              std::string::npos);
    EXPECT_NE(dm.QrySaveToOutbox.SQL.Text().find("(Sender,[Identity],"), std::string::npos);
    EXPECT_NE(dm.QryGUIStoreHeader.SQL.Text().find(":IsNew,0,0)"), std::string::npos);
    EXPECT_EQ(dm.QryHeaderDel.ParamCount(), 2u);
    EXPECT_EQ(dm.QryGUIStoreHeader.ParamCount(), 23u);
    EXPECT_EQ(dm.QryQueueAdd.ParamCount(), 18u);
    EXPECT_EQ(dm.QryHeaderMark.ParamByName("HowDeleted").Value().Bytes(), "M");
}

TEST(DMMSSQL, RunnerClosesAnOpenQueryAndRetries) {
    TestDatabase db(Engine::MSSQL, "runner");
    ASSERT_TRUE(db.Ok());
    auto dm = db.Module();
    Connection& gui = dm->Conn(Role::GUI);
    gui.Connect();
    gui.ExecRaw("create table r (n integer)");
    gui.ExecRaw("insert into r values (1)");
    gui.ExecRaw("insert into r values (2)");
    Query& q = dm->QryUpdate;
    q.SQL.Clear();
    q.SQL.Add("select n from r order by n");
    q.Open();  // left open on its first row
    ASSERT_FALSE(q.Eof());
    RunMSSQLQuery(q, false);
    EXPECT_EQ(q.FieldByName("n").AsInteger(), 1);
    // A closed connection is opened by the runner.
    q.Close();
    gui.Disconnect();
    RunMSSQLQuery(q, false);
    EXPECT_TRUE(gui.Connected());
    q.Close();
    // A persistent failure is raised after the attempts.
    q.SQL.Clear();
    q.SQL.Add("select * from nosuchtable");
    EXPECT_THROW(RunMSSQLQuery(q, false), DatabaseError);
    dm->DisconnectAll();
}

// Every statement of the engine has a time-out: the roles of long single
// statements (creation and upgrades on GUI, the purge, the optimizer) hours,
// the thread roles minutes. A server that stops answering then ends in the
// runner's retries and its error, never in a thread that waits for ever.
TEST(DMMSSQL, EveryRoleHasAQueryTimeOutAndAHungServerEndsInTheRunnersError) {
    TDMMSSQL dm(FreeTds("Driver={FreeTDS};Server=nowhere;"));
    for (std::size_t k = 0; k < kRoleCount; ++k) {
        const Role r = static_cast<Role>(k);
        if (!dm.HasRole(r))
            continue;
        SCOPED_TRACE(RoleName(r));
        const bool longWork = r == Role::GUI || r == Role::PowerPurge || r == Role::Optimize;
        EXPECT_EQ(dm.Odbc(r).Params().queryTimeoutSeconds, longWork ? kMsSqlLongQueryTimeout : kMsSqlQueryTimeout);
        EXPECT_EQ(dm.Odbc(r).Params().loginTimeoutSeconds, 120u);
    }
    // The same after new parameters, and for the creation's own connection.
    dm.SetParams(FreeTds("Driver={FreeTDS};Server=elsewhere;"));
    EXPECT_EQ(dm.adoConnT1().Params().queryTimeoutSeconds, kMsSqlQueryTimeout);
    EXPECT_EQ(TDMMSSQL::RoleParams(Role::GUI, {}).queryTimeoutSeconds, kMsSqlLongQueryTimeout);

    // A thread role's statement against a server that hangs after the
    // login: the time-out (shortened here) drops the session, the runner
    // reconnects and tries again, then raises the loss.
    FakeTdsServer server({});
    OdbcParams p = TDMMSSQL::RoleParams(Role::T1, FreeTds(server.ConnectionString()));
    ASSERT_GT(p.queryTimeoutSeconds, 0u);
    p.queryTimeoutSeconds = 1;
    OdbcConnection conn("adoConnT1", p);
    conn.Connect();
    server.StallBatches();
    Query q(conn);
    q.SQL.Add("select 1 as one");
    const auto started = std::chrono::steady_clock::now();
    try {
        RunMSSQLQuery(q, false);
        ADD_FAILURE() << "a hung server answered";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::ConnectionLost) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_GE(server.Logins(), 2);  // the runner's reconnect
    EXPECT_FALSE(conn.Connected());
}
