// The one-call forms of the Query idiom, on every engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/QueryCalls.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TestDatabase;

// Each test gets a new database with one table t, reached through a single connection. The
// database is declared first, so the connection is destroyed before it.
class QueryCallsTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(GetParam(), "qcalls");
        ASSERT_TRUE(db->Ok());
        conn = db->Open();
        // MSSQL shares the SQLite form of the table, because in these tests its ODBC driver works
        // on SQLite. MySQL needs a length for k, as it cannot put a unique key on a whole text
        // column.
        if (GetParam() != Engine::MySQL)
            conn->ExecRaw("create table t (id integer primary key autoincrement, k text not null unique, n bigint, "
                          "d double, txt text, b blob, at datetime)");
        else
            conn->ExecRaw(
                "create table t (id int auto_increment primary key, k varchar(120) not null unique, n bigint, "
                "d double, txt text, b longblob, at datetime) ENGINE=InnoDB");
    }
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;
};

TEST_P(QueryCallsTest, EveryKindOfArgumentIsBoundAndReadBackUnchanged) {
    const std::string high = "caf\xE9 \x01\xFF";  // bytes, not UTF-8
    // The length is given because the constructor would otherwise stop at the NUL and keep just
    // the "a".
    const std::string blob("a\0b", 3);
    const TDateTime when = EncodeDateTime({2024, 2, 29, 13, 45, 7});
    // Exec returns the number of rows changed, here the one inserted. N is 2^40, or 1099511627776,
    // so a path that narrows integers to 32 bits would lose it.
    EXPECT_EQ(Exec(*conn, "insert into t (k, n, d, txt, b, at) values (:K, :N, :D, :T, :B, :At)",
                   {{"K", "one"},
                    {"N", std::int64_t{1} << 40},
                    {"D", 2.5},
                    {"T", high},
                    Arg::Blob("B", blob),
                    Arg::Date("At", when)}),
              1);
    // Ints of every width, bools and a null.
    EXPECT_EQ(Exec(*conn, "insert into t (k, n, txt) values (:K, :N, :T)",
                   {{"K", std::string("two")}, {"N", true}, Arg::Null("T")}),
              1);

    EXPECT_EQ(QueryValue<std::int64_t>(*conn, "select n from t where k=:K", {{"K", "one"}}), std::int64_t{1} << 40);
    // The bool true was bound as a number and reads back as 1.
    EXPECT_EQ(QueryValue<int>(*conn, "select n from t where k=:K", {{"K", "two"}}), 1);
    EXPECT_EQ(QueryValue<double>(*conn, "select d from t where k=:K", {{"K", "one"}}), 2.5);
    EXPECT_EQ(QueryValue<std::string>(*conn, "select txt from t where k=:K", {{"K", "one"}}), high);
    EXPECT_EQ(QueryValue<std::string>(*conn, "select b from t where k=:K", {{"K", "one"}}), blob);
    TDateTime at = 0;
    // The value is copied out inside the callback. It is compared by its parts down to the second,
    // since a date-time is a floating number of days and tiny differences may remain.
    ForEachRow(*conn, "select at from t where k='one'", [&](const Query& q) { at = q.Fields(0).AsDateTime(); });
    const DateParts p = DecodeDateTime(at);
    EXPECT_EQ(std::vector<int>({p.year, p.month, p.day, p.hour, p.minute, p.second}),
              std::vector<int>({2024, 2, 29, 13, 45, 7}));
}

TEST_P(QueryCallsTest, NoRowAndNullGiveNoValue) {
    Exec(*conn, "insert into t (k) values ('k')");
    // An empty result and a NULL field both come back as nullopt, so the caller cannot tell them
    // apart. A count always yields a row and therefore a value.
    EXPECT_EQ(QueryValue<std::int64_t>(*conn, "select n from t where k=:K", {{"K", "missing"}}), std::nullopt);
    EXPECT_EQ(QueryValue<std::string>(*conn, "select txt from t where k=:K", {{"K", "k"}}), std::nullopt);
    EXPECT_EQ(QueryValue<std::int64_t>(*conn, "select count(*) from t"), 1);
}

TEST_P(QueryCallsTest, ExecCountsChangedRowsAndForEachRowVisitsThemInOrder) {
    for (int i = 0; i < 5; ++i)
        Exec(*conn, "insert into t (k, n) values (:K, :N)", {{"K", "k" + std::to_string(i)}, {"N", i}});
    // The rows hold n from 0 to 4. Those with 3 and 4 become 13 and 14, so two rows are changed.
    EXPECT_EQ(Exec(*conn, "update t set n=n+10 where n>=:Low", {{"Low", 3}}), 2);

    std::vector<std::string> seen;
    // The limit of 20 lets all five rows through, and the return value is the number of rows
    // visited. The descending order puts the two raised rows first.
    const std::size_t n =
        ForEachRow(*conn, "select k, n from t where n<:High order by n desc", {{"High", 20}}, [&](const Query& q) {
            seen.push_back(q.Fields(0).AsString() + "=" + std::to_string(q.FieldByName("n").AsInteger()));
        });
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(seen, (std::vector<std::string>{"k4=14", "k3=13", "k2=2", "k1=1", "k0=0"}));
    EXPECT_EQ(ForEachRow(*conn, "select k from t where n<0", [](const Query&) { FAIL() << "no rows expected"; }), 0u);
}

TEST_P(QueryCallsTest, AMisspeltParameterAndABadStatementFailLoudly) {
    // The statement knows :K but not Key, so the call must throw instead of running with K unset.
    EXPECT_THROW(Exec(*conn, "update t set n=1 where k=:K", {{"Key", "x"}}), DatabaseError);
    EXPECT_THROW(QueryValue<int>(*conn, "select nothing from nowhere"), DatabaseError);
    // The connection goes on working after either failure.
    EXPECT_EQ(QueryValue<int>(*conn, "select count(*) from t"), 0);
}

// A column delivered as one kind and read as another reads alike on every
// engine: numbers as their text, a text as a number.
TEST_P(QueryCallsTest, NumbersReadAsTextAndTextReadAsANumber) {
    // The text has a leading space and a plus sign, which the conversion to a number must accept.
    // The integer needs more than 32 bits and carries a sign.
    Exec(*conn, "insert into t (k, n, d, txt) values ('x', :N, :D, :T)",
         {{"N", std::int64_t{-12345678901234}}, {"D", 2.5}, {"T", " +7.25"}});
    std::vector<std::string> texts;
    double fromText = 0;
    ForEachRow(*conn, "select n, d, txt from t where k='x'", [&](const Query& q) {
        texts = {q.Fields(0).AsString(), q.Fields(1).AsString()};
        fromText = q.Fields(2).AsFloat();
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"-12345678901234", "2.5"}));
    EXPECT_EQ(fromText, 7.25);
    if (GetParam() == Engine::MySQL) {  // an unsigned column beyond the signed range
        // This is 2^64-1. Taken as a signed 64-bit number it would read as -1, so the text has to
        // be made from the unsigned value.
        EXPECT_EQ(QueryValue<std::string>(*conn, "select cast(18446744073709551615 as unsigned)"),
                  "18446744073709551615");
    }
}

// The one-call forms have to behave alike on all three engines, so one set of expectations serves
// them all, apart from the unsigned case, which runs on MySQL alone.
INSTANTIATE_TEST_SUITE_P(Engines, QueryCallsTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         cvp::test::EngineName);
