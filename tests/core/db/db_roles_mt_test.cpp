#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TestDatabase;

// The seven start-up roles work at once, each thread on its own connection,
// as the program's threads do: writes in batched transactions into one
// shared table, reads of their own rows, and one duplicate each.
class RolesTest : public ::testing::TestWithParam<Engine> {};

TEST_P(RolesTest, SevenThreadsUseTheirRoleConnectionsAtOnce) {
    TestDatabase db(GetParam(), "roles");
    ASSERT_TRUE(db.Ok());
    std::unique_ptr<DataModule> dm = db.Module();
    dm->ConnectStartupRoles();
    dm->Conn(Role::GUI).ExecRaw(GetParam() == Engine::MySQL
                                    ? "create table work (role varchar(20), n int, body longblob, "
                                      "primary key (role, n)) ENGINE=InnoDB"
                                    : "create table work (role text, n int, body blob, primary key (role, n))");

    constexpr int kRows = 150, kBatch = 25;
    std::vector<std::string> errors(kStartupRoles.size());
    std::vector<std::int64_t> seen(kStartupRoles.size(), -1);
    std::vector<int> duplicates(kStartupRoles.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kStartupRoles.size(); ++t) {
        threads.emplace_back([&, t] {
            try {
                Connection& conn = dm->Conn(kStartupRoles[t]);
                const std::string role = RoleName(kStartupRoles[t]);
                Query ins(conn), cnt(conn);
                ins.SQL.Add("insert into work (role, n, body) values (:Role, :N, :Body)");
                cnt.SQL.Add("select count(*) as c, sum(n) as s from work where role=:Role");
                std::string body(64, static_cast<char>(0x80 + t));
                for (int n = 0; n < kRows;) {
                    Transaction tx(conn);
                    for (int k = 0; k < kBatch; ++k, ++n) {
                        ins.ParamByName("Role").SetString(role);
                        ins.ParamByName("N").SetInt(n);
                        ins.ParamByName("Body").SetBlobRef(body);
                        ins.ExecSQL();
                    }
                    tx.Commit();
                    cnt.ParamByName("Role").SetString(role);
                    cnt.Open();
                    seen[t] = cnt.FieldByName("c").AsInteger();
                    cnt.Close();
                }
                try {
                    ins.ParamByName("N").SetInt(0);
                    ins.ExecSQL();
                } catch (const DatabaseError& e) {
                    duplicates[t] += e.IsDuplicate() ? 1 : 0;
                }
            } catch (const std::exception& e) {
                errors[t] = e.what();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (std::size_t t = 0; t < kStartupRoles.size(); ++t) {
        EXPECT_EQ(errors[t], "") << RoleName(kStartupRoles[t]);
        EXPECT_EQ(seen[t], kRows) << RoleName(kStartupRoles[t]);
        EXPECT_EQ(duplicates[t], 1) << RoleName(kStartupRoles[t]);
    }
    Query all(dm->Conn(Role::GUI));
    all.SQL.Add("select count(*) as c from work");
    all.Open();
    EXPECT_EQ(all.FieldByName("c").AsInteger(), static_cast<std::int64_t>(kRows * kStartupRoles.size()));
    all.Close();
    dm->DisconnectAll();
}

INSTANTIATE_TEST_SUITE_P(Engines, RolesTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         cvp::test::EngineName);
