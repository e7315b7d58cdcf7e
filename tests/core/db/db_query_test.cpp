/*
 * Follows a statement from its text to its rows. ParseSql splits the text and turns named
 * parameters into the placeholders of an engine; a Query binds values to them, runs on a
 * Connection and gives the rows back; a KeyBatch collects keys and runs one statement over many of
 * them. The order of use is the same throughout: add the SQL, set the parameters, then Open and
 * read, or ExecSQL. The QueryTest cases repeat on each engine with a new table, while the tests of
 * connection errors, sessions and late binding fix their engine themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/db/KeyBatch.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TestDatabase;

// ---------------------------------------------------------------------------
// Placeholder rewriting

TEST(ParseSql, NamedParametersBecomeEnginePlaceholders) {
    struct Case {
        const char* sql;
        Engine engine;
        ParamStyle style;
        const char* text;
        // One entry for each value to bind, holding the index of its name in order of first use.
        // For ":A, :b, :a" the names are A=0 and b=1, as case is ignored. Positional placeholders
        // need {0, 1, 0}; numbered ones reuse ?1 and need just {0, 1}.
        std::vector<int> slots;
        std::size_t names;
    };
    const Case cases[] = {
        // A name used twice binds once on SQLite, twice on MariaDB.
        {"select :A, :b, :a", Engine::ADS, ParamStyle::Numbered, "select ?1, ?2, ?1", {0, 1}, 2},
        {"select :A, :b, :a", Engine::MySQL, ParamStyle::Positional, "select ?, ?, ?", {0, 1, 0}, 2},
        // Literals, quoted names and comments keep their colons.
        {"select ':X', \"a:Y\", `c:Z`, :P -- :Q\n", Engine::MySQL, ParamStyle::Positional,
         "select ':X', \"a:Y\", `c:Z`, ? -- :Q\n", {0}, 1},
        {"select 'it''s :X', [a:b], /* :C */ :P", Engine::ADS, ParamStyle::Numbered,
         "select 'it''s :X', [a:b], /* :C */ ?1", {0}, 1},
        // MariaDB backslash escapes and # comments; SQLite has neither.
        {"select 'a\\':X', :P # :Q", Engine::MySQL, ParamStyle::Positional, "select 'a\\':X', ? # :Q", {0}, 1},
        // Times inside literals, assignment operator, a cast-like "::".
        {"where d>'12:30:00' and x=:P and @v:=1", Engine::MySQL, ParamStyle::Positional,
         "where d>'12:30:00' and x=? and @v:=1", {0}, 1},
    };
    for (const Case& c : cases) {
        SqlDialect d = DialectOf(c.engine, c.style);
        ParsedSql p = ParseSql(c.sql, d);
        // Fatal because the lines below read the first statement. The SQL is added to each message
        // to tell which case failed.
        ASSERT_EQ(p.statements.size(), 1u) << c.sql;
        EXPECT_EQ(p.statements[0].text, c.text) << c.sql;
        EXPECT_EQ(p.statements[0].placeholders, c.slots) << c.sql;
        EXPECT_EQ(p.names.size(), c.names) << c.sql;
    }
}

TEST(ParseSql, SplitsStatementsAtTopLevelSemicolons) {
    ParsedSql p = ParseSql("insert into t values (:A,';');\r\nselect :A as x;  \r\n",
                           DialectOf(Engine::MySQL, ParamStyle::Positional));
    // The semicolon inside the literal does not split, and the blanks after the last one do not
    // make a third statement. The line break before the second statement is kept, while the blanks
    // at its end are dropped.
    ASSERT_EQ(p.statements.size(), 2u);
    EXPECT_EQ(p.statements[0].text, "insert into t values (?,';')");
    EXPECT_EQ(p.statements[1].text, "\r\nselect ? as x");
    // Names are shared by the whole text: A appears in both statements but is one parameter, set
    // once.
    EXPECT_EQ(p.names.size(), 1u);
    // Numbered placeholders restart in every statement.
    ParsedSql q = ParseSql("select :B; select :A, :B", DialectOf(Engine::ADS, ParamStyle::Numbered));
    EXPECT_EQ(q.statements[1].text, " select ?1, ?2");
    // B is met first and gets index 0, A gets 1. The second statement starts with A, so its ?1
    // takes slot 1 and its ?2 takes slot 0.
    EXPECT_EQ(q.statements[1].placeholders, (std::vector<int>{1, 0}));
}

// ---------------------------------------------------------------------------
// Both engines

class QueryTest : public ::testing::TestWithParam<Engine> {
protected:
    // Gives each test a new table t with a unique k, which the duplicate tests need. On MySQL the
    // engine is named as InnoDB because the transaction test needs a table that can roll back.
    void SetUp() override {
        db = std::make_unique<TestDatabase>(GetParam(), "query");
        ASSERT_TRUE(db->Ok());
        conn = db->Open();
        if (GetParam() != Engine::MySQL)  // SQLite, directly or through ODBC
            conn->ExecRaw(
                "create table t (id integer primary key autoincrement, k text not null unique, n bigint, "
                "d double, txt text, b blob)");
        else
            conn->ExecRaw(
                "create table t (id int auto_increment primary key, k varchar(120) not null unique, n bigint, "
                "d double, txt text, b longblob) ENGINE=InnoDB");
    }
    // Clears and adds the same text on every call, on purpose:
    // PreparedStatementsAreReusedPerConnection checks that this does not prepare the statement
    // again. Rows start with n=1, a value that later tests rely on.
    void Insert(Query& q, const std::string& k) {
        q.SQL.Clear();
        q.SQL.Add("insert into t (k, n) values (:K, :N)");
        q.ParamByName("K").SetString(k);
        q.ParamByName("N").SetInt(1);
        q.ExecSQL();
    }
    // Uses a Query of its own, so it does not disturb one the test still holds open.
    std::int64_t Count() {
        Query q(*conn);
        q.SQL.Add("select count(*) as c from t");
        q.Open();
        return q.FieldByName("c").AsInteger();
    }
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;
};

TEST_P(QueryTest, ValuesRoundTripUnchanged) {
    std::string high;
    // The counter is an int because an unsigned char could never pass 0xFF and the loop would not
    // end. The result holds each of the 128 high bytes once.
    for (int c = 0x80; c <= 0xFF; ++c)
        high += static_cast<char>(c);
    std::string blob("a\0b\0\0\xff\x80z", 8);
    // The ends of the signed 64-bit range would show any detour through a double, which cannot
    // hold the largest value exactly.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const std::int64_t small = std::numeric_limits<std::int64_t>::min();

    Query ins(*conn);
    // The two added lines form one statement; the line break between them separates the words.
    ins.SQL.Add("insert into t (k, n, d, txt, b)");
    ins.SQL.Add("values (:K, :N, :D, :Txt, :B)");
    struct Row {
        std::string k;
        std::int64_t n;
        double d;
        std::string txt;
        std::string b;
    };
    // Besides the extremes, the rows hold an empty blob, an empty text and a blob of a single NUL
    // byte, values that are easily mixed up with NULL or with each other.
    const Row rows[] = {{"high", big, 45000.123456789, high, blob},
                        {"low", small, -1.5, "plain ':x' text", std::string()},
                        {"empty", 0, 0, "", std::string(1, '\0')}};
    for (const Row& r : rows) {
        ins.ParamByName("K").SetString(r.k);
        ins.ParamByName("N").SetInt(r.n);
        ins.ParamByName("D").SetFloat(r.d);
        // Passed by reference, so the text must stay alive and unchanged until the statement has
        // run; the rows array outlives the loop.
        ins.ParamByName("Txt").SetStringRef(r.txt);
        ins.ParamByName("B").SetBlob(r.b);
        ins.ExecSQL();
        EXPECT_EQ(ins.RowsAffected(), 1);
    }
    // NULLs
    ins.ParamByName("K").SetString("null");
    // Must clear the values left from the last row, since parameters keep what they were given
    // until they are set again.
    for (const char* p : {"N", "D", "Txt", "B"})
        ins.ParamByName(p).SetNull();
    ins.ExecSQL();

    Query sel(*conn);
    sel.SQL.Add("select * from t where k=:K");
    for (const Row& r : rows) {
        // The statement says :K and the column is n, yet "k" and "N" are asked for: parameter and
        // field names ignore case.
        sel.ParamByName("k").SetString(r.k);
        sel.Open();
        ASSERT_FALSE(sel.Eof()) << r.k;
        EXPECT_EQ(sel.FieldByName("N").AsInteger(), r.n);
        EXPECT_DOUBLE_EQ(sel.FieldByName("d").AsFloat(), r.d);
        EXPECT_EQ(sel.FieldByName("txt").AsString(), r.txt);
        EXPECT_EQ(sel.FieldByName("B").AsBlob(), r.b);
        // An empty text must stay distinct from NULL, which the row "empty" puts to the test.
        EXPECT_FALSE(sel.FieldByName("txt").IsNull());
        sel.Next();
        EXPECT_TRUE(sel.Eof());
        sel.Close();
    }
    sel.ParamByName("K").SetString("null");
    sel.Open();
    ASSERT_FALSE(sel.Eof());
    for (const char* f : {"n", "d", "txt", "b"}) {
        EXPECT_TRUE(sel.FieldByName(f).IsNull()) << f;
        // A NULL reads as an empty text and as 0 without an error, so only IsNull tells it from a
        // stored empty value.
        EXPECT_EQ(sel.FieldByName(f).AsString(), "") << f;
        EXPECT_EQ(sel.FieldByName(f).AsInteger(), 0) << f;
    }
    EXPECT_THROW(sel.FieldByName("nosuch"), DatabaseError);
    EXPECT_THROW(sel.ParamByName("nosuch"), DatabaseError);
}

TEST_P(QueryTest, RepeatedNamesAndColonsInLiterals) {
    Query q(*conn);
    // Of the five names after a colon, only :V and :v count, and they are one parameter. The ':V'
    // and the '12:30' are literals, and :W stands in a comment.
    q.SQL.Add("select :V as a, ':V' as lit, :v + 1 as b, '12:30' as t -- :W");
    q.SQL.Add("");
    EXPECT_EQ(q.ParamCount(), 1u);
    q.ParamByName("v").SetInt(41);
    q.Open();
    EXPECT_EQ(q.FieldByName("a").AsInteger(), 41);
    // The parameter is bound as a number, so the second use gives 41 + 1 = 42.
    EXPECT_EQ(q.FieldByName("b").AsInteger(), 42);
    EXPECT_EQ(q.FieldByName("lit").AsString(), ":V");
    EXPECT_EQ(q.FieldByName("t").AsString(), "12:30");
}

TEST_P(QueryTest, DuplicateKeyIsRecognisedByCode) {
    Query q(*conn);
    Insert(q, "same");
    try {
        Insert(q, "same");
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        // The kind is what callers can test on any engine; the code below it differs from engine
        // to engine.
        EXPECT_EQ(e.Kind(), DbErrorKind::Duplicate) << e.what();
        if (GetParam() == Engine::MySQL)
            EXPECT_EQ(e.Code(), 1062);
        else if (GetParam() == Engine::MSSQL)
            EXPECT_EQ(e.Code(), 19);  // SQLITE_CONSTRAINT, as the ODBC driver reports it
        else
            EXPECT_EQ(e.Code(), 2067);  // SQLITE_CONSTRAINT_UNIQUE
    }
    // A syntax error is not a duplicate, and the query stays usable.
    Query bad(*conn);
    bad.SQL.Add("insert into nosuchtable values (1)");
    try {
        bad.ExecSQL();
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::Other);
    }
    Insert(q, "other");
    // The first "same" and "other" are stored. The failed insert left nothing behind and did not
    // spoil the query it ran on.
    EXPECT_EQ(Count(), 2);
}

TEST_P(QueryTest, TransactionsCommitAndRollBack) {
    Query q(*conn);
    {
        Transaction tx(*conn);
        Insert(q, "a");
        Insert(q, "b");
        // Leaves without Commit: rolled back.
    }
    EXPECT_EQ(Count(), 0);
    EXPECT_FALSE(conn->InTransaction());
    {
        Transaction tx(*conn);
        Insert(q, "c");
        tx.Commit();
    }
    conn->StartTransaction();
    Insert(q, "d");
    conn->Rollback();
    // Only "c" was committed: "a" and "b" went when their scope ended, "d" with the explicit
    // Rollback.
    EXPECT_EQ(Count(), 1);
    // Rows written in a transaction are visible to another connection only after commit.
    auto other = db->Open("other");
    Transaction tx(*conn);
    Insert(q, "e");
    Query o(*other);
    o.SQL.Add("select count(*) as c from t");
    o.Open();
    // The other connection still counts 1, although "e" is already written in the open
    // transaction.
    EXPECT_EQ(o.FieldByName("c").AsInteger(), 1);
    // Closed before the commit, so that the reader holds no result open meanwhile and the next
    // Open runs the statement anew.
    o.Close();
    tx.Commit();
    o.Open();
    EXPECT_EQ(o.FieldByName("c").AsInteger(), 2);
}

TEST_P(QueryTest, LastInsertIdRowsAffectedAndStatementLists) {
    Query q(*conn);
    Insert(q, "x");
    std::int64_t first = q.LastInsertId();
    Insert(q, "y");
    // The table numbers its rows one by one, and no other insert comes between the two.
    EXPECT_EQ(q.LastInsertId(), first + 1);

    Query upd(*conn);
    upd.SQL.Add("update t set n=n+:Add where k<>:K");
    upd.ParamByName("Add").SetInt(5);
    upd.ParamByName("K").SetString("nothing");
    upd.ExecSQL();
    // No row has the key "nothing", so both rows change. With K set to "x" just "y" is left, and
    // Add keeps its 5 from the first run.
    EXPECT_EQ(upd.RowsAffected(), 2);
    upd.ParamByName("K").SetString("x");
    upd.ExecSQL();
    EXPECT_EQ(upd.RowsAffected(), 1);

    // An insert and the read of its new id, opened as one query.
    Query add(*conn);
    add.SQL.Add("insert into t (k, n) values (:K, 0);");
    add.SQL.Add(GetParam() == Engine::MySQL ? "select Last_Insert_ID() as QueueID"
                                            : "select last_insert_rowid() as QueueID");
    add.ParamByName("K").SetString("z");
    // The text holds two statements. Open has to run the insert and then deliver the rows of the
    // select, which yields the id of the third row.
    add.Open();
    EXPECT_EQ(add.FieldByName("QueueID").AsInteger(), first + 2);
    add.Close();
}

TEST_P(QueryTest, PreparedStatementsAreReusedPerConnection) {
    Query q(*conn);
    Insert(q, "p0");
    // Taken after the first insert, so the one preparation that the text needs is already counted.
    std::uint64_t prepares = conn->PrepareCount();
    for (int i = 1; i < 20; ++i)
        Insert(q, "p" + std::to_string(i));  // Clear/Add of the same text each time
    EXPECT_EQ(conn->PrepareCount(), prepares);
    // Another query object with the same text takes the cached statement.
    Query q2(*conn);
    Insert(q2, "q");
    EXPECT_EQ(conn->PrepareCount(), prepares);
    // A different text is prepared once, then reused.
    Query sel(*conn);
    // The query is not closed between the passes. Starting over must give its statement back, or
    // the next pass would need to prepare another and the count would rise by more than one.
    for (int i = 0; i < 5; ++i) {
        sel.SQL.Clear();
        sel.SQL.Add("select n from t where k=:K");
        sel.ParamByName("K").SetString("p3");
        sel.Open();
        EXPECT_EQ(sel.FieldByName("n").AsInteger(), 1);
    }
    EXPECT_EQ(conn->PrepareCount(), prepares + 1);
    // Two queries open on the same text at once each get a statement.
    Query a(*conn), b(*conn);
    // Both queries are open on one text, so sharing a statement would make them share a position.
    // After a.Next() a stands on "p1" while b must still be on "p0".
    for (Query* x : {&a, &b}) {
        x->SQL.Add("select k from t order by k");
        x->Open();
    }
    a.Next();
    EXPECT_EQ(a.FieldByName("k").AsString(), "p1");
    EXPECT_EQ(b.FieldByName("k").AsString(), "p0");
}

TEST_P(QueryTest, ReadsAndWritesInterleaveOnOneConnection) {
    Query q(*conn);
    for (int i = 0; i < 50; ++i)
        Insert(q, "r" + std::to_string(i));
    Query rd(*conn), wr(*conn);
    rd.SQL.Add("select id, k from t order by id");
    wr.SQL.Add("update t set txt=:T where id=:ID");
    int n = 0;
    // Each row read is followed by a write on the same connection, while the reading query is
    // still open. The update touches txt and not id, so the order of the rows being read is not
    // disturbed.
    for (rd.Open(); !rd.Eof(); rd.Next()) {
        wr.ParamByName("T").SetString(rd.FieldByName("k").AsString() + "!");
        wr.ParamByName("ID").SetInt(rd.FieldByName("id").AsInteger());
        wr.ExecSQL();
        ++n;
    }
    EXPECT_EQ(n, 50);
    Query chk(*conn);
    chk.SQL.Add("select count(*) as c from t where txt like '%!'");
    chk.Open();
    // Every key must have reached its own row with the "!" added; a lost write would lower the
    // count.
    EXPECT_EQ(chk.FieldByName("c").AsInteger(), 50);
}

TEST_P(QueryTest, LongValuesAndDates) {
    std::string big(300000, 'x');
    // Every seventh byte takes the low byte of its index. As 7 and 256 have no common factor, all
    // 256 byte values occur, NUL among them, in a value of 300000 bytes.
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>(i & 0xff);
    Query q(*conn);
    q.SQL.Add("insert into t (k, b, txt) values ('big', :B, :T)");
    // Passed by reference, so the buffer must not change before ExecSQL is done.
    q.ParamByName("B").SetBlobRef(big);
    q.ParamByName("T").SetString(std::string(1000, 'y'));
    q.ExecSQL();
    Query sel(*conn);
    sel.SQL.Add("select b, txt from t where k='big'");
    sel.Open();
    EXPECT_EQ(sel.FieldByName("b").AsBlob(), big);
    EXPECT_EQ(sel.FieldByName("txt").AsString(), std::string(1000, 'y'));

    // A date-time parameter reads back as the same day and second.
    TDateTime when = EncodeDateTime({2024, 2, 29, 13, 45, 7, 0});
    Query d(*conn);
    // The select has no table column to take a type from, so on MySQL the cast makes the result a
    // date-time.
    d.SQL.Add(GetParam() == Engine::MySQL ? "select cast(:W as datetime) as w" : "select :W as w");
    d.ParamByName("W").SetDateTime(when);
    d.Open();
    // The unit is a day, so 1.0 / 86400 / 2 allows a difference of half a second.
    EXPECT_NEAR(d.FieldByName("w").AsDateTime(), when, 1.0 / 86400 / 2);
}

TEST_P(QueryTest, QueriesOnAClosedConnectionFailClearly) {
    Query q(*conn);
    q.SQL.Add("select 1 as one");
    q.Open();
    EXPECT_EQ(q.FieldByName("one").AsInteger(), 1);
    // Cuts the connection while q still has a result open. Opening it again must report the loss
    // instead of connecting silently.
    conn->Disconnect();
    try {
        q.Open();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::ConnectionLost);
    }
    conn->Connect();
    // The same object works again after Connect, without setting its SQL anew.
    q.Open();
    EXPECT_EQ(q.FieldByName("one").AsInteger(), 1);
}

// Date-times that come back as text read alike on both engines: the zero
// date is 0, milliseconds count, a stored number of days is that number.
TEST_P(QueryTest, DateTextsReadAlikeOnBothEngines) {
    if (GetParam() == Engine::MSSQL)
        GTEST_SKIP() << "the SQLite ODBC driver of these tests drops fractions of a second";
    // Builds the expected value from its parts, with the time left at midnight unless given.
    auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        return EncodeDateTime(DateParts{y, mo, d, h, mi, s, ms});
    };
    // The cases include a month and day of one digit and a bare number: 39877.25 stands for a
    // number of days plus a quarter, which is six hours.
    const std::pair<const char*, double> cases[] = {
        {"2009-03-05 07:04:09", at(2009, 3, 5, 7, 4, 9)},
        {"2009-3-5", at(2009, 3, 5)},
        {"2009-03-05 07:04:09.250", at(2009, 3, 5, 7, 4, 9, 250)},
        {"0000-00-00 00:00:00", 0.0},
        {"39877.25", 39877.25},
    };
    Query q(*conn);
    q.SQL.Add("select :T as d");
    for (const auto& [text, value] : cases) {
        q.ParamByName("T").SetString(text);
        q.Open();
        EXPECT_DOUBLE_EQ(q.FieldByName("d").AsDateTime(), value) << text;
        q.Close();
    }
}

// Statements on many rows chosen by key: groups of keys (a full group and a
// tail), the head's own parameters, a select's rows handed over, and on the
// embedded database the rows changed one by one in rowid order (keys whose
// text order differs from it), each once, a missing key changing nothing.
TEST_P(QueryTest, KeyBatchesRunInGroupsOrByRowid) {
    const int n = 1203;
    {
        // One transaction holds all the inserts, so they are committed once instead of row by row.
        Transaction t(*conn);
        Query q(*conn);
        // 7919 and 1203 have no common factor, so the products modulo n give each key exactly once
        // but in scrambled order: k0, k701, k199 and so on. Key order and row order therefore
        // differ.
        for (int i = 0; i < n; ++i)
            Insert(q, "k" + std::to_string((i * 7919) % n));
        t.Commit();
    }
    const bool rowids = GetParam() == Engine::ADS;
    if (rowids) {
        conn->ExecRaw("create table seen (pos integer primary key, id integer)");
        // Writes down the id of each row at the moment it is updated. Since pos counts upwards,
        // reading seen by pos gives the order in which the batch worked.
        conn->ExecRaw("create trigger seen_t after update on t begin insert into seen (id) values (new.id); end");
    }
    // The head ends with "where" because the batch adds the condition on the key column itself.
    KeyBatch update(*conn, "update t set n=:N, txt=:T where", "k");
    update.SetHeadInt("N", 9);
    update.SetHeadString("T", "done");
    update.InRowidOrder("t");
    for (int k = 0; k < n; k += 2)
        update.Add("k" + std::to_string(k));
    // A key given twice and a key without a row: neither may add to the number of rows changed on
    // the embedded database.
    update.Add("k0");
    update.Add("missing");
    // Runs whatever is still waiting; without it the tail that does not fill a group would never
    // be sent.
    update.Flush();
    EXPECT_EQ(update.Pending(), 0u);
    // The even numbers from 0 to 1202 make (1203 + 1) / 2 = 602 keys.
    const std::int64_t changed = (n + 1) / 2;
    if (rowids) {  // elsewhere a key given twice in two groups counts as the engine counts it
        EXPECT_EQ(update.RowsAffected(), changed);
    }
    Query q(*conn);
    q.SQL.Add("select count(*) from t where n=9 and txt='done'");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), changed);
    q.Close();
    if (rowids) {
        Query seen(*conn);
        seen.SQL.Add("select id from seen order by pos");
        std::vector<std::int64_t> ids;
        for (seen.Open(); !seen.Eof(); seen.Next())
            ids.push_back(seen.Fields(0).AsInteger());
        EXPECT_EQ(static_cast<std::int64_t>(ids.size()), changed);
        // Rising order together with no equal neighbours means that each row was updated once, in
        // order of id, which is the rowid of this table.
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    }

    std::vector<std::string> found;
    // This head already has a condition, so it ends with "and" before the key condition is added.
    KeyBatch select(*conn, "select k from t where n=:N and", "k");
    select.SetHeadInt("N", 1);
    // The handler gets each selected row while the batch runs and copies the text out.
    select.SetRowHandler([&](Query& row) { found.push_back(row.Fields(0).AsString()); });
    for (const char* key : {"k1", "k2", "k3", "missing"})
        select.Add(key);
    select.Flush();
    // Sorted because the select asks for no order. Of the keys given, k2 was set to n=9 by the
    // update above and no longer matches n=1, and "missing" has no row.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"k1", "k3"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         cvp::test::EngineName);

TEST(ConnectErrors, KindsComeFromCodes) {
    cvp::test::MariaDbServer s;
    ASSERT_TRUE(cvp::test::TestMariaDb(s));
    MariaDbParams p{s.host, s.port, s.user, s.password, "cvpt_no_such_catalog_x", 5};
    MariaDbConnection c("gui", p);
    try {
        c.Connect();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::UnknownDatabase);
        // 1049 is the server's own number for an unknown database.
        EXPECT_EQ(e.Code(), 1049);
    }
    // The catalog is emptied so that the wrong password is the one thing left to fail. The changed
    // parameters are handed over with SetParams before each new attempt.
    p.catalog.clear();
    p.password = "wrong-password";
    c.SetParams(p);
    try {
        c.Connect();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::AccessDenied);
    }
    p.port = 1;  // nothing listens there
    // The right password is put back, so the failure can only come from the port.
    p.password = s.password;
    c.SetParams(p);
    EXPECT_THROW(c.Connect(), DatabaseError);
    EXPECT_FALSE(c.Connected());

    cvp::test::TempDir dir;
    // SQLite creates a missing file but not a missing directory, so a path through "nosuch" cannot
    // be opened.
    SqliteConnection missing("gui", dir / "nosuch" / "Corvane.add");
    try {
        missing.Connect();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::CannotConnect);
    }
}

TEST(SqliteQuery, SelectStarFollowsAlteredTables) {
    TestDatabase db(Engine::ADS);
    auto conn = db.Open();
    conn->ExecRaw("create table s (a int); insert into s values (1)");
    Query q(*conn);
    q.SQL.Add("select * from s");
    q.Open();
    EXPECT_EQ(q.FieldCount(), 1);
    q.Close();
    conn->ExecRaw("alter table s add column b text default 'x'");
    // The text of q is unchanged, so a statement kept from the first run must be brought up to
    // date: it has to show two columns now. The row from before gets the default 'x' in the new
    // one.
    q.Open();
    ASSERT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(q.FieldByName("b").AsString(), "x");
}

TEST(MariaDbSession, CharsetStrictModeAndLocalInfile) {
    TestDatabase db(Engine::MySQL, "session");
    ASSERT_TRUE(db.Ok());
    auto conn = db.Open();
    Query q(*conn);
    q.SQL.Add("select @@session.sql_mode as m, @@character_set_client as cc, @@character_set_results as cr, "
              "@@character_set_connection as cn");
    q.Open();
    // The exact list matters. The strict mode covers tables of every storage engine, and no mode
    // that forbids zero dates is present, which lets the table below have its zero default.
    EXPECT_EQ(q.FieldByName("m").AsString(), "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION");
    for (const char* f : {"cc", "cr", "cn"})
        EXPECT_EQ(q.FieldByName(f).AsString(), "latin1") << f;
    q.Close();
    // Old schemas' zero-date defaults still work.
    conn->ExecRaw("create table z (d datetime not null default '0000-00-00 00:00:00', s char(3)) ENGINE=MyISAM");
    conn->ExecRaw("insert into z (s) values ('abc')");
    Query z(*conn);
    z.SQL.Add("select d, s from z");
    z.Open();
    // The zero date is not an error when read; it comes back as 0.
    EXPECT_EQ(z.FieldByName("d").AsDateTime(), 0.0);
    z.Close();
    // A value too long for its column is refused, never cut: also in a table
    // without transactions and in a later row of one statement.
    Query ins(*conn);
    // The first row fits char(3) and the second, "abcd", does not. A mode that is strict for
    // transactional tables alone would let MyISAM cut the later row with a warning.
    ins.SQL.Add("insert into z (s) values (:A), (:B)");
    ins.ParamByName("A").SetString("xy");
    ins.ParamByName("B").SetString("abcd");
    try {
        ins.ExecSQL();
        FAIL() << "a value too long for its column was stored";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::ValueTooLong) << e.what();
        EXPECT_EQ(e.Code(), 1406);
    }
    // The shorter column would cut the stored 'abc', so the change must be refused.
    EXPECT_THROW(conn->ExecRaw("alter table z modify s char(2)"), DatabaseError);
    Query cut(*conn);
    // Asks for 'abc' alone, since MyISAM cannot roll back and the row "xy" may have stayed from
    // the failed insert.
    cut.SQL.Add("select count(*) from z where s='abc'");
    cut.Open();
    EXPECT_EQ(cut.Fields(0).AsInteger(), 1);
    cut.Close();
    // The client never sends local files.
    EXPECT_THROW(conn->ExecRaw("load data local infile '/etc/hostname' into table z"), DatabaseError);
}

// A procedure that returns a result and then fails: the failure comes with
// the second result, and must not be reported as success.
TEST(MariaDbSession, FailureAfterAFirstResultIsAnError) {
    TestDatabase db(Engine::MySQL, "rres");
    ASSERT_TRUE(db.Ok());
    MariaDbConnection conn("gui", db.Params(db.Catalog()));
    conn.Connect();
    // The procedure can be created although the table does not exist, because the server looks the
    // table up when the insert runs.
    conn.ExecRaw("create procedure p() begin select 1; insert into nosuch values (1); end");
    // The first result is good, so ExecRaw has to read on to the end to find the error. Results
    // left unread would also block the next statement on this connection.
    EXPECT_THROW(conn.ExecRaw("call p()"), DatabaseError);
    // The session is usable afterwards.
    conn.ExecRaw("select 1");
}

// SQLite reads bound values again at every step, long after Open returned:
// a parameter set by reference whose buffer then changes, or a parameter
// set anew for the next run while rows are read, must not change the rows
// of the open result.
TEST(SqliteQuery, RowsFollowTheValuesBoundAtOpen) {
    TestDatabase db(Engine::ADS);
    ASSERT_TRUE(db.Ok());
    SqliteConnection conn("gui", db.File());
    conn.Connect();
    conn.ExecRaw("create table t (v text); insert into t values ('a'), ('b'), ('z')");
    // Runs the change after Open and before the rows are read, then returns the values joined into
    // one text.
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
    // With "b" bound, the rows are a and z, giving "az". If the later "z" reached the open
    // statement, b would pass and z would drop out, giving "ab".
    q.SQL.Add("select v from t where v <> :X order by rowid");

    std::string buffer = "b";
    q.ParamByName("X").SetStringRef(buffer);
    // The byte is changed in place, so the address and length that the parameter refers to stay
    // the same and only the content differs.
    EXPECT_EQ(rows(q, [&] { buffer[0] = 'z'; }), "az");

    q.ParamByName("X").SetString("b");
    // The new value is meant for the next run; the result that is open must go on with "b".
    EXPECT_EQ(rows(q, [&] { q.ParamByName("X").SetString("z"); }), "az");
}
