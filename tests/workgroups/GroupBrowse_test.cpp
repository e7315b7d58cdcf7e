// The newsgroup explorer's rows: per server or all, the bound filter with
// its wildcards, New and Unavailable states, the subscribing workgroup, the
// bold marks and hidden groups left out; unhiding and subscribing.
#include <gtest/gtest.h>

#include <algorithm>

#include "servers/GroupBrowse.h"
#include "servers/ServersDb.h"
#include "workgroups/SubscriptionConvert.h"

namespace cvp {
namespace {

class GroupBrowseTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        AddServer(1, "Zeta");
        AddServer(2, "Alpha");
        AddGroup(10, 1, "alt.binaries.Test", 1);
        AddGroup(11, 1, "alt.chat");
        AddGroup(12, 1, "comp.lang.c");
        AddGroup(13, 1, "alt.hidden");
        AddGroup(20, 2, "alt.x_y");
        AddGroup(21, 2, "alt.xzy");
        Exec("update newsgroups set Available=1, MsgCount=NewsgroupID*10");
        Exec("update newsgroups set Available=0 where NewsgroupID=11");
        Exec("update newsgroups set Hidden=1 where NewsgroupID=13");
        AddWorkgroup(5, "Films");
        Subscribe(5, 12);
    }
    static std::vector<std::string> Names(const TExplorerServer& s) {
        std::vector<std::string> out;
        for (const auto& g : s.Groups)
            out.push_back(g.GroupName);
        return out;
    }
};

TEST_P(GroupBrowseTest, RowsFilterAndMarks) {
    std::vector<int> percents;
    std::vector<TExplorerServer> all = LoadExplorer(*conn, 0, "", false, [&](const std::string&, int p) {
        percents.push_back(p);
    });
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].ServerName, "Alpha");  // by name
    EXPECT_FALSE(all[0].Bold);
    const TExplorerServer& zeta = all[1];
    EXPECT_TRUE(zeta.Bold);
    EXPECT_EQ(Names(zeta), (std::vector<std::string>{"alt.binaries.Test", "alt.chat", "comp.lang.c"}));
    EXPECT_EQ(zeta.Groups[0].State, "New");
    EXPECT_EQ(zeta.Groups[1].State, "Unavailable");
    EXPECT_EQ(zeta.Groups[2].State, "");
    EXPECT_EQ(zeta.Groups[2].Workgroup, "Films");
    EXPECT_EQ(zeta.Groups[2].MsgCount, 120);
    for (int p : percents)
        EXPECT_LE(p, 100);

    // The filter matches anywhere, letter case ignored; "_" is a wildcard.
    EXPECT_EQ(Names(LoadExplorer(*conn, 1, "  TEST ", false).at(0)), std::vector<std::string>{"alt.binaries.Test"});
    std::vector<std::string> wild = Names(LoadExplorer(*conn, 2, "x_y", false).at(0));
    std::sort(wild.begin(), wild.end());  // "_" sorts by the engine's collation
    EXPECT_EQ(wild, (std::vector<std::string>{"alt.x_y", "alt.xzy"}));
    EXPECT_EQ(Names(LoadExplorer(*conn, 1, "'; drop table newsgroups; --", false).at(0)), std::vector<std::string>{});
    EXPECT_EQ(Names(LoadExplorer(*conn, 1, "", true).at(0)), std::vector<std::string>{"alt.binaries.Test"});
    // An unknown server still gets its node.
    EXPECT_EQ(LoadExplorer(*conn, 99, "", false).at(0).ServerName, "* Unknown Server *");

    EXPECT_EQ(UnhideNewsgroups(*conn, 1), 1);
    EXPECT_EQ(LoadExplorer(*conn, 1, "hidden", false).at(0).Groups.size(), 1u);
    // Subscribing keeps one workgroup per newsgroup row.
    AddWorkgroup(6, "Other");
    EXPECT_EQ(SubscribeNewsgroup(*conn, 6, 12), "Films");
    EXPECT_EQ(SubscribeNewsgroup(*conn, 6, 10), "");
    EXPECT_EQ(SubscribeNewsgroup(*conn, 6, 10), "");
    EXPECT_EQ(Count("workgrpdtl", "NewsgroupID=10"), 1);
    EXPECT_EQ(Count("workgrpdtl", "NewsgroupID=12 and WorkgroupID=5"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, GroupBrowseTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         [](const auto& info) { return info.param == Engine::ADS ? "SQLite" : "MariaDB"; });

}  // namespace
}  // namespace cvp
