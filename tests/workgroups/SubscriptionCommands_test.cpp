// The navigator's subscription commands: properties and details figures
// (FolderID rules, integer-division completion), Apply on one row, access
// by server, conversion to another server and adding subscriptions from
// other servers.
#include <gtest/gtest.h>

#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "engine/JobParams.h"
#include "schema/Schema108.h"
#include "servers/GroupAccess.h"
#include "servers/ServersDb.h"
#include "workgroups/SubscriptionConvert.h"
#include "workgroups/WorkgroupEditor.h"
#include "workgroups/GroupProperties.h"

namespace cvp {
namespace {

TEST(PropertiesIDsTest, ByNodeKind) {
    auto node = [](int level, int tag, int parent, int grand = 0) {
        TWorkgroupNodeRef n;
        n.Level = level;
        n.NodeTag = tag;
        n.ParentTag = parent;
        n.GrandparentTag = grand;
        return n;
    };
    // The first id is the workgroup, or a negative number for a special node: -1 Trash, -2 Saved
    // Items, -3 Imported Messages. The second is the newsgroup or folder, and 0 when the node
    // stands for the whole.
    const struct {
        TWorkgroupNodeRef node;
        std::pair<int, int> ids;
    } cases[] = {
        {node(0, 5, 0), {5, 0}},
        {node(0, TrashNodeTag, 0), {-1, 0}},
        {node(0, ImportedMessagesNodeTag, 0), {-3, 0}},
        {node(1, 9, SavedItemsNodeTag), {-2, 9}},
        {node(1, 10, 5), {5, 10}},
        {node(2, 11, 10, 5), {5, 11}},  // the workgroup, not the aggregated node
    };
    for (const auto& c : cases)
        EXPECT_EQ(PropertiesIDs(c.node), c.ids) << c.node.Level << " " << c.node.NodeTag;
    // Percentages are cut: 2 * 100 / 3 gives 66. With a total of 0 the two helpers differ on
    // purpose of use: PercentText shows "0%" for a figure, StepPercent gives 100 for a progress
    // step.
    EXPECT_EQ(PercentText(2, 3), "66%");
    EXPECT_EQ(PercentText(5, 0), "0%");
    EXPECT_EQ(StepPercent(3, 2), 100);  // a stale count never goes past 100
    EXPECT_EQ(StepPercent(1, 0), 100);
}

// Replaces the dialogs with a scripted prompter that records what would have been shown, so
// commands that ask or warn can run unattended.
class SubscriptionCommandsTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        // Clears any signal left by an earlier test, so the conversion test can tell that its own
        // call set the event.
        Control().QueueEvent.Reset();
    }
    void TearDown() override { SetPrompter(nullptr); }
    // Writes just the columns that the figures are built from. Each header is inserted as new and
    // not retrieved; read, deleted, complete and the part counts vary per call.
    void Header(const std::string& ref, int wg, int ng, int folder, int read, int deleted, int complete, int avail,
                int total) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID,");
        q.SQL.Add("FolderID, IsNew, IsRead, IsDeleted, Retrieved, Complete, AvailParts, TotalParts)");
        q.SQL.Add("values (:R, 's', 'x@y', 's', :W, :N, :F, 1, :Rd, :D, 0, :C, :A, :T)");
        q.ParamByName("R").SetString(ref);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("F").SetInt(folder);
        q.ParamByName("Rd").SetInt(read);
        q.ParamByName("D").SetInt(deleted);
        q.ParamByName("C").SetInt(complete);
        q.ParamByName("A").SetInt(avail);
        q.ParamByName("T").SetInt(total);
        q.ExecSQL();
    }
    // A row that isn't there gives "<missing>", so a renamed or dropped row fails its comparison
    // with a readable message.
    std::string Row(const TGroupProperties& p, const std::string& name) {
        for (const auto& r : p.Rows)
            if (r.Name == name)
                return r.Value;
        return "<missing>";
    }
    std::shared_ptr<ScriptedPrompter> prompter;
};

TEST_P(SubscriptionCommandsTest, PropertiesAndDetailsFigures) {
    AddServer(1, "Alpha");
    AddServer(2, "Beta");
    AddGroup(10, 1, "alt.bin");
    AddGroup(11, 2, "alt.bin");
    AddGroup(20, 1, "comp.misc");
    AddWorkgroup(5, "Films");
    AddWorkgroup(6, "Other");
    AddWorkgroup(9, "Keep", 1);
    Subscribe(5, 10);
    Subscribe(5, 11);
    Subscribe(5, 20);
    Subscribe(6, 12);
    // Group 10: three in the workgroup (two complete), one filed in a folder.
    Header("<a>", 5, 10, 0, 1, 0, 1, 3, 4);
    Header("<b>", 5, 10, 0, 0, 1, 1, 2, 2);
    Header("<c>", 5, 10, 0, 0, 0, 0, 0, 3);
    Header("<f>", 5, 10, 9, 1, 1, 1, 9, 9);
    Header("<d>", 5, 11, 0, 1, 0, 0, 1, 1);
    Header("<i>", 0, 0, 0, 0, 0, 0, 0, 0);

    TWorkgroupNodeRef wg;
    wg.NodeTag = 5;
    wg.Text = "Films";
    TGroupProperties p = ReadGroupProperties(*conn, 5, 0, wg, {});
    EXPECT_EQ(p.Kind, TPropertiesKind::Workgroup);
    EXPECT_EQ(p.Parent, "Workgroups");
    EXPECT_EQ(Row(p, "Newsgroup Subscriptions"), "3");
    EXPECT_EQ(p.SubscriptionCount, 3);
    // <a>, <b>, <c> and <d> count; <f> sits in folder 9 and <i> has workgroup 0. <a> and <d> are
    // read, the other two unread. <b> is deleted but still part of the total.
    EXPECT_EQ(Row(p, "Total Messages"), "4");  // the filed one never counts
    EXPECT_EQ(Row(p, "Unread Messages"), "2");
    EXPECT_EQ(Row(p, "Read Messages"), "2");
    EXPECT_EQ(Row(p, "Deleted Messages"), "1");
    EXPECT_TRUE(p.Details && p.ExpirationEnabled && !p.SubscriptionItems);

    TWorkgroupNodeRef sub;
    sub.Level = 1;
    sub.ParentTag = 5;
    sub.NodeTag = 10;
    sub.Text = "alt.bin";
    sub.ParentText = "Films";
    // The list carries the subscription's server texts by position: the server name comes first
    // and the highest article last. The workgroup call above passes none.
    p = ReadGroupProperties(*conn, 5, 10, sub, {"Alpha", "2026-01-01 10:00:00", "1.00 days", "77", "5", "99"});
    EXPECT_EQ(p.Kind, TPropertiesKind::Subscription);
    EXPECT_EQ(p.Parent, "Films");
    EXPECT_EQ(Row(p, "Server"), "Alpha");
    EXPECT_EQ(Row(p, "Highest Article on Server"), "99");
    EXPECT_EQ(Row(p, "Total Messages"), "3");
    // Two of the three messages are complete, giving 66%. The parts are summed over the messages
    // before dividing: 3+2+0 of 4+2+3 is 5 of 9, or 55%.
    EXPECT_EQ(Row(p, "Multi-part message completion"), "66%");
    EXPECT_EQ(Row(p, "Multi-part parts completion"), "55%");  // 5 of 9
    EXPECT_TRUE(p.SubscriptionItems);

    sub.Aggregated = true;
    sub.AggregateIDs = "10,11";
    // For an aggregated node AggregateIDs decides what is counted, not the single id passed in.
    // Group 11 adds <d>, which is incomplete, so 2 of 4 messages gives 50%.
    p = ReadGroupProperties(*conn, 5, 10, sub, {});
    EXPECT_EQ(p.Kind, TPropertiesKind::Aggregated);
    EXPECT_EQ(Row(p, "Server"), "[Multiple Servers]");
    EXPECT_EQ(Row(p, "Total Messages"), "4");
    EXPECT_EQ(Row(p, "Multi-part message completion"), "50%");
    EXPECT_FALSE(p.ExpirationEnabled);

    TWorkgroupNodeRef n;
    n.NodeTag = TrashNodeTag;
    // <b> and <f> are the deleted ones. Unlike the workgroup figures, the Trash ignores the
    // folder.
    EXPECT_EQ(Row(ReadGroupProperties(*conn, -1, 0, n, {}), "Messages Waiting to be Purged"), "2");  // the filed one too
    n.NodeTag = SavedItemsNodeTag;
    p = ReadGroupProperties(*conn, -2, 0, n, {});
    EXPECT_EQ(Row(p, "Number of Folders"), "1");
    EXPECT_EQ(Row(p, "Total Messages"), "1");
    n.Level = 1;
    n.ParentTag = SavedItemsNodeTag;
    n.NodeTag = 9;
    EXPECT_EQ(Row(ReadGroupProperties(*conn, -2, 9, n, {}), "Deleted Messages"), "1");
    // Clears the level and parent left from the folder node, which would otherwise make this look
    // like a child of Saved Items.
    n = {};
    n.NodeTag = ImportedMessagesNodeTag;
    EXPECT_EQ(Row(ReadGroupProperties(*conn, -3, 0, n, {}), "Total Messages"), "1");

    // Details: by group name, a subscription without headers reads 0%.
    int steps = 0;
    // The callback allows eight calls, enough for the three subscriptions to be read to the end.
    const std::vector<TSubscriptionDetails> details = ReadSubscriptionDetails(*conn, 5, [&](int) { return ++steps < 9; });
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(details[0].GroupName, "alt.bin");
    EXPECT_EQ(details[2].GroupName, "comp.misc");
    EXPECT_EQ(details[2].Figures.Total, 0);
    EXPECT_EQ(PercentText(details[2].Figures.Complete, details[2].Figures.Total), "0%");
    // This callback refuses as soon as it is given 2, so one row has been collected by then and is
    // returned.
    EXPECT_EQ(ReadSubscriptionDetails(*conn, 5, [](int n) { return n < 2; }).size(), 1u);  // Cancel keeps the rows so far

    // Apply writes one row.
    ApplyGroupAutoExpire(*conn, 5, 10, 3);
    // The rows come back in the order 10, 11, 12, 20, so the 3 belongs to group 10 and "~" marks
    // the rows that were not written. With 0 as the newsgroup, the next call writes the
    // workgroup's own row instead.
    EXPECT_EQ(Column("select AutoExpire from workgrpdtl order by NewsgroupID"),
              (std::vector<std::string>{"3", "~", "~", "~"}));  // the others untouched
    ApplyGroupAutoExpire(*conn, 5, 0, 2);
    EXPECT_EQ(Column("select AutoExpire from workgroups order by WorkgroupID"),
              (std::vector<std::string>{"2", "~", "~"}));
    ApplySubscriptionAutoExpire(*conn, 11, 1);
    EXPECT_EQ(SubscriptionAutoExpire(*conn, 11), 1);
}

TEST_P(SubscriptionCommandsTest, AccessStatesToggle) {
    AddServer(1, "Alpha");
    AddServer(2, "Beta");
    AddServer(3, "Gamma");
    AddServer(4, "Delta");
    // The quote in the name checks that it reaches the SQL properly when rows are read, added and
    // removed.
    AddGroup(10, 1, "it's.odd");
    AddGroup(11, 2, "it's.odd");
    AddGroup(12, 3, "it's.odd");
    AddWorkgroup(5, "W");
    Subscribe(5, 10);
    Subscribe(5, 11);
    // The list starts from one newsgroup but has a row for every server, sorted by server name, so
    // Delta (4) comes before Gamma (3). A subscribed group reads "Header Source", one that is only
    // in newsgroups "Enabled", and a server without the group "Disabled".
    TGroupAccessList list = LoadGroupAccess(*conn, 12);
    EXPECT_EQ(list.GroupName, "it's.odd");
    ASSERT_EQ(list.Rows.size(), 4u);
    std::vector<std::string> states;
    for (const auto& r : list.Rows)
        states.push_back(r.ServerName + "=" + GroupAccessText(r.Access));
    EXPECT_EQ(states, (std::vector<std::string>{"Alpha=Header Source", "Beta=Header Source", "Delta=Disabled",
                                                "Gamma=Enabled"}));
    // Alpha's group is subscribed, so the toggle refuses, warns through the prompter and returns
    // false.
    EXPECT_FALSE(ToggleGroupAccess(*conn, list.GroupName, list.Rows[0]));
    EXPECT_EQ(prompter->shown.at(0).instruction, "This newsgroup/server cannot be disabled");
    EXPECT_TRUE(ToggleGroupAccess(*conn, list.GroupName, list.Rows[2]));  // Delta gets a row
    EXPECT_EQ(One("select IsNew from newsgroups where ServerID=4 and GroupName='it''s.odd'"), "1");
    EXPECT_EQ(One("select MsgCount from newsgroups where ServerID=4"), "0");
    // The same row object is passed again without reloading the list, and the second toggle must
    // undo the first. After Gamma is toggled too, only the two subscribed rows are left.
    EXPECT_TRUE(ToggleGroupAccess(*conn, list.GroupName, list.Rows[2]));  // and loses it again
    EXPECT_TRUE(ToggleGroupAccess(*conn, list.GroupName, list.Rows[3]));  // Gamma loses its row
    EXPECT_EQ(Column("select ServerID from newsgroups order by ServerID"), (std::vector<std::string>{"1", "2"}));
    // A stale "Enabled" never removes a subscribed row.
    TServerAccessRow stale{1, "Alpha", TGroupAccess::Enabled};
    ToggleGroupAccess(*conn, list.GroupName, stale);
    EXPECT_EQ(Count("newsgroups", "ServerID=1"), 1);
}

TEST_P(SubscriptionCommandsTest, ConversionRepointsResetsAndQueuesCatchup) {
    AddServer(1, "Old");
    AddServer(2, "New", 1);  // disabled: the jobs are still written
    AddGroup(10, 1, "alt.a");
    AddGroup(11, 1, "alt.b");
    AddGroup(12, 1, "alt.c");
    AddGroup(13, 1, "alt.d");
    AddGroup(20, 2, "alt.a");
    AddGroup(22, 2, "alt.c");
    AddWorkgroup(5, "W");
    AddWorkgroup(6, "Elsewhere");
    CreateWorkgroupPartsTable(*conn, 5);
    // The checks below read this table without a where clause, so it must hold only the one row
    // inserted next.
    Exec("delete from wgparts05");
    // Starts with counters that aren't 0, so the resets checked after the conversion can be seen.
    Subscribe(5, 10, 45000.5, "700", 0, "5", "900");
    Subscribe(5, 11);
    Subscribe(5, 12);
    Subscribe(6, 22);  // the target of alt.c is held
    Subscribe(6, 13);  // another workgroup: not converted without "all"
    AddHeader("<a1>", 5, 10);
    // Article numbers are valid only on the server that assigned them. 4711 would point at another
    // article on the new server, so the conversion must set it to 0 while moving the part to group
    // 20.
    Exec("insert into wgparts05 (HeaderID, MessageID, MessageRef, NewsgroupID) values ('<a1>', '4711', '<p1>', 10)");
    Exec("insert into wgautomate (WorkgroupID, NewsgroupID) values (5, 10)");

    TConvertRequest r;
    r.SourceServerID = 1;
    r.TargetServerID = 2;
    r.WorkgroupID = 5;
    r.Priority = 1;
    r.Now = 45002.5;
    TConvertResult res = ConvertSubscriptions(*conn, r);
    // The sources are alt.a, alt.b and alt.c of workgroup 5. Moved and Skipped add up to only 2
    // because alt.b, which the target server lacks, is in neither count.
    EXPECT_EQ(res.Sources, 3);
    EXPECT_EQ(res.Moved, 1);    // alt.a
    EXPECT_EQ(res.Skipped, 1);  // alt.c; alt.b silently stays
    EXPECT_TRUE(Control().QueueEvent.IsSet());
    EXPECT_EQ(One("select MessageHigh from workgrpdtl where NewsgroupID=20"), "0");
    EXPECT_EQ(One("select LastHeader from workgrpdtl where NewsgroupID=20"), "0");
    EXPECT_EQ(One("select MessageCount from workgrpdtl where NewsgroupID=20"), "0");
    EXPECT_EQ(Count("workgrpdtl", "NewsgroupID=10"), 0);
    // Headers, parts and automation rows must follow the subscription to group 20, or they would
    // be left pointing at a group the workgroup no longer holds.
    EXPECT_EQ(One("select NewsgroupID from wgheaders where MessageRef='<a1>'"), "20");
    EXPECT_EQ(One("select IsNew from wgheaders where MessageRef='<a1>'"), "1");
    EXPECT_EQ(One("select MessageID from wgparts05"), "0");
    EXPECT_EQ(One("select NewsgroupID from wgparts05"), "20");
    EXPECT_EQ(One("select NewsgroupID from wgautomate"), "20");
    EXPECT_EQ(Count("newsgroups", "ServerID=1"), 4);  // the old rows stay
    Query q(*conn);
    q.SQL.Add("select Description, JobParams, ServerID, WorkgroupID, NewsgroupID, Priority, MsgDate from queue");
    q.Open();
    // Exactly one job is expected, for the one subscription that moved. It is addressed to the
    // target server and group and takes the priority of the request.
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fields(0).AsString(), "Catchup in alt.a");
    EXPECT_EQ(ParseHeaderJobParams(q.Fields(1).AsString(), 0, 1).HeaderMode, THeaderMode::hmCatchup);
    EXPECT_EQ(q.Fields(2).AsInteger(), 2);
    EXPECT_EQ(q.Fields(4).AsInteger(), 20);
    EXPECT_EQ(q.Fields(5).AsInteger(), 1);
    EXPECT_TRUE(q.Fields(6).IsNull());
    q.Next();
    EXPECT_TRUE(q.Eof());
    q.Close();

    // "Add newsgroup to server": alt.b is created on the target and moved.
    r.AddMissing = true;
    res = ConvertSubscriptions(*conn, r);
    EXPECT_EQ(res.Moved, 1);
    EXPECT_EQ(One("select IsNew from newsgroups where ServerID=2 and GroupName='alt.b'"), "1");
    // The same server on both sides moves nothing.
    r.TargetServerID = 1;
    r.AllWorkgroups = true;
    res = ConvertSubscriptions(*conn, r);
    EXPECT_EQ(res.Moved, 0);
    EXPECT_EQ(res.Skipped, 2);  // alt.c of W and alt.d of Elsewhere
    // Cancel stops before the first.
    r.TargetServerID = 2;
    // AddMissing and AllWorkgroups are still set, so alt.d could be created on the target and
    // moved. A count of 0 therefore shows that the callback stopped the run.
    res = ConvertSubscriptions(*conn, r, [](int, const std::string&) { return false; });
    EXPECT_TRUE(res.Cancelled);
    EXPECT_EQ(res.Moved, 0);
}

TEST_P(SubscriptionCommandsTest, AddFromOtherServersKeepsOneWorkgroupPerRow) {
    AddServer(1, "Alpha");
    AddServer(2, "Beta");
    AddServer(3, "Gamma");
    AddGroup(10, 1, "alt.a");
    AddGroup(11, 1, "alt.b");
    AddGroup(20, 2, "alt.a");
    AddGroup(21, 2, "alt.b");
    AddGroup(30, 3, "alt.a");
    AddWorkgroup(5, "W");
    AddWorkgroup(6, "Other");
    Subscribe(5, 10);
    Subscribe(5, 11);
    Subscribe(6, 21);
    // A newsgroup of 0 takes all the workgroup's groups, here alt.a and alt.b, and looks for each
    // on the three servers. Groups 20 and 30 are added, and 10 and 11 are passed over silently as
    // already present. Beta's alt.b belongs to Other and Gamma has none, which gives the two
    // messages.
    const std::vector<std::string> skipped = AddSubscriptionsFromServers(*conn, 5, 0, {1, 2, 3});
    EXPECT_EQ(skipped, (std::vector<std::string>{"alt.b (already subscribed in Other)", "alt.b (not in group list)"}));
    EXPECT_EQ(Column("select NewsgroupID from workgrpdtl where WorkgroupID=5 order by NewsgroupID"),
              (std::vector<std::string>{"10", "11", "20", "30"}));
    // A new subscription starts at 0, since it can't take over article numbers from another
    // server.
    EXPECT_EQ(One("select MessageHigh from workgrpdtl where NewsgroupID=30"), "0");
    // Again: everything is there now, only the skips repeat.
    EXPECT_EQ(AddSubscriptionsFromServers(*conn, 5, 10, {2, 3}), std::vector<std::string>{});
    // Four rows belong to W and one to Other, so the second call added no duplicates.
    EXPECT_EQ(Count("workgrpdtl"), 5);
}

INSTANTIATE_TEST_SUITE_P(Engines, SubscriptionCommandsTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         [](const auto& info) { return info.param == Engine::ADS ? "SQLite" : "MariaDB"; });

}  // namespace
}  // namespace cvp
