// The navigator's node trees from the database: order, tags, aggregation,
// images, columns and bold marks; the selection kept over a rebuild; the
// refreshes between rebuilds; counts; the rules that read the selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/Progress.h"
#include "services/Logs.h"
#include "workgroups/NavDb.h"

namespace cvp {
namespace {

using test::HeaderRow;

// One line per node: indent by level, tag, text, image, "B" when bold, the
// aggregated ids.
std::vector<std::string> Dump(const TNavTree& t) {
    std::vector<std::string> out;
    for (const TNavNode& n : t.Nodes()) {
        std::string s(static_cast<std::size_t>(n.Level) * 2, ' ');
        s += std::to_string(n.NodeTag) + " " + n.Text;
        if (n.ImageIndex >= 0)
            s += " i" + std::to_string(n.ImageIndex);
        if (n.Bold)
            s += " B";
        if (n.Aggregated)
            s += " [" + n.AggregateIDs + "]";
        out.push_back(s);
    }
    return out;
}

int IndexOf(const TNavTree& t, int level, int tag, int parentTag) {
    for (int i = 0; i < t.Count(); ++i)
        if (t.At(i).Level == level && t.At(i).NodeTag == tag && t.ParentTag(i) == parentTag)
            return i;
    return -1;
}

class NavigatorTest : public test::NavDbTest {};

TEST_P(NavigatorTest, TheTreesFollowTheDatabase) {
    Fixture();
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    EXPECT_EQ(Dump(core.Tree), (std::vector<std::string>{
                                   "1 Binaries i0 B",
                                   "  10 alt.binaries.test B [10,11,12]",
                                   "    10 alt.binaries.test B",
                                   "    11 alt.binaries.test",
                                   "    12 alt.binaries.test i8",
                                   "  20 comp.lang.c",
                                   "2 Discussions i0",
                                   "  21 gone.group i8",
                                   "  30 misc.test",
                                   "3 Empty i0",
                                   "-3 Imported Messages i7",
                                   "-2 Saved Items i5 B",
                                   "  5 Archive i6",
                                   "  4 Keepers i6 B",
                                   "-1 Trash i2",
                               }));
    // The mirror: the aggregated group is one node without children.
    EXPECT_EQ(Dump(core.Mirror), (std::vector<std::string>{
                                     "1 Binaries i0 B",
                                     "  10 alt.binaries.test B",
                                     "  20 comp.lang.c",
                                     "2 Discussions i0",
                                     "  21 gone.group",
                                     "  30 misc.test",
                                     "3 Empty i0",
                                     "-3 Imported Messages i7",
                                     "-2 Saved Items i5 B",
                                     "  5 Archive i6",
                                     "  4 Keepers i6 B",
                                     "-1 Trash i2",
                                 }));
    // Columns: the aggregated node says "[Multiple Servers]" (and, once
    // marked unread, "(Click to Refresh)"); its first child took over what
    // it showed.
    const TNavNode& agg = core.Tree.At(1);
    EXPECT_EQ(agg.Columns,
              (std::array<std::string, 8>{"[Multiple Servers]", "", "", "", "", "", kClickToRefresh, ""}));
    const TNavNode& first = core.Tree.At(2);
    EXPECT_EQ(first.Columns, (std::array<std::string, 8>{"Alpha", DisplayStamp(46000.5), "7.00 days", "42", "100", "1",
                                                         kClickToRefresh, "Never"}));
    EXPECT_EQ(core.Tree.At(3).Columns[kColServer], "Beta");
    EXPECT_EQ(core.Tree.At(3).Columns[kColLastUpdate], "Never");
    EXPECT_EQ(core.Tree.At(3).Columns[kColExpiry], "0.00 days");
    EXPECT_EQ(core.Tree.At(0).Columns[kColStatus], kClickToRefresh);
    EXPECT_EQ(core.Tree.At(0).Columns[kColServer], "");
    EXPECT_TRUE((core.Tree.At(14).Columns == std::array<std::string, 8>{}));  // Trash

    // Nothing was selected: the first node is, and the mirror follows.
    EXPECT_EQ(core.Tree.Selected, 0);
    EXPECT_EQ(core.Mirror.Selected, 0);
    EXPECT_TRUE(core.LastLoadHadWorkgroups());
}

TEST_P(NavigatorTest, AbbreviatedNamesStillAggregateByTheFullName) {
    Fixture();
    TNavigatorCore core = Core();
    core.Options.NGAbbreviations = true;
    core.Options.DecimalSeparator = ',';
    ASSERT_TRUE(core.LoadWorkgroups());
    EXPECT_EQ(core.Tree.At(1).Text, "a.b.test");
    EXPECT_EQ(core.Tree.At(1).AggregateIDs, "10,11,12");
    EXPECT_EQ(core.Mirror.At(1).Text, "a.b.test");
    EXPECT_EQ(core.Tree.At(2).Columns[kColExpiry], "7,00 days");
}

TEST_P(NavigatorTest, WithoutWorkgroupsTheSpecialNodesRemainAndNothingIsSelected) {
    AddWorkgroup(4, "Keepers", 1);
    Header({"<i@x>", 0, 0, 0, 0});
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    EXPECT_EQ(Dump(core.Tree), (std::vector<std::string>{"-3 Imported Messages i7 B", "-2 Saved Items i5",
                                                         "  4 Keepers i6", "-1 Trash i2"}));
    EXPECT_EQ(core.Tree.Selected, -1);
    EXPECT_FALSE(core.LastLoadHadWorkgroups());
    // Without imported headers the tree still holds Saved Items and Trash.
    Exec("delete from wgheaders");
    ASSERT_TRUE(core.LoadWorkgroups());
    EXPECT_EQ(Dump(core.Tree), (std::vector<std::string>{"-2 Saved Items i5", "  4 Keepers i6", "-1 Trash i2"}));
}

TEST_P(NavigatorTest, TheSelectionComesBackAtItsPlace) {
    Fixture();
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    struct Case {
        const char* what;
        int level, tag, parentTag;       // the node selected before the rebuild
        int wantLevel, wantTag, wantParent;
        const char* sql;                 // a change made before the rebuild
    };
    const Case cases[] = {
        {"a workgroup", 0, 2, 0, 0, 2, 0, nullptr},
        {"a subscription", 1, 30, 2, 1, 30, 2, nullptr},
        {"a folder, by Saved Items and its position", 1, 4, -2, 1, 4, -2, nullptr},
        {"the Trash", 0, -1, 0, 0, -1, 0, nullptr},
        {"Imported Messages is not found by its text", 0, -3, 0, 0, 1, 0, nullptr},
        {"a per-server subscription: the child at its position under the first node", 2, 11, 10, 1, 20, 1, nullptr},
        {"the last subscription removed: its predecessor", 1, 30, 2, 1, 21, 2,
         "delete from workgrpdtl where NewsgroupID=30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sql)
            Exec(c.sql);
        const int before = IndexOf(core.Tree, c.level, c.tag, c.parentTag);
        ASSERT_GE(before, 0);
        core.Tree.Selected = before;
        ASSERT_TRUE(core.LoadWorkgroups());
        ASSERT_GE(core.Tree.Selected, 0);
        const TNavNode& s = core.Tree.At(core.Tree.Selected);
        EXPECT_EQ(s.Level, c.wantLevel);
        EXPECT_EQ(s.NodeTag, c.wantTag);
        EXPECT_EQ(core.Tree.ParentTag(core.Tree.Selected), c.wantParent);
        // The selection is in view, and the mirror selects the same thing.
        if (s.Parent >= 0) {
            EXPECT_TRUE(core.Tree.At(s.Parent).Expanded);
        }
        ASSERT_GE(core.Mirror.Selected, 0);
        EXPECT_EQ(core.Mirror.At(core.Mirror.Selected).NodeTag, s.Level == 2 ? core.Tree.At(s.Parent).NodeTag : s.NodeTag);
    }
    // Only the workgroup that held the selection comes back open.
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh, LastHeader) values (2, 30, '0', '0', '0')");
    core.Tree.Selected = IndexOf(core.Tree, 1, 21, 2);
    ASSERT_TRUE(core.LoadWorkgroups());
    for (int i = 0; i < core.Tree.Count(); ++i) {
        const TNavNode& n = core.Tree.At(i);
        if (n.Level != 0)
            continue;
        const bool holder = n.NodeTag == 2;
        EXPECT_EQ(n.Expanded, holder) << n.Text;
        if (n.NodeTag > 0) {
            EXPECT_EQ(n.ImageIndex, holder ? 1 : 0) << n.Text;
        }
    }
}

TEST_P(NavigatorTest, ImportedMessagesGoWhenNoneIsLeftAndTurnPlainWhenRead) {
    Fixture();
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    // Read: the rebuild's own re-test made the node plain.
    int imported = core.Tree.RootWithTag(ImportedMessagesNodeTag);
    ASSERT_GE(imported, 0);
    EXPECT_FALSE(core.Tree.At(imported).Bold);
    EXPECT_FALSE(core.Mirror.At(core.Mirror.RootWithTag(ImportedMessagesNodeTag)).Bold);
    Exec("update wgheaders set IsRead=0 where MessageRef='<m5@x>'");
    core.UpdateWorkgroup(0);
    EXPECT_TRUE(core.Tree.At(imported).Bold);
    // Filed away: nothing of WorkgroupID 0 is left unfiled, the node goes.
    Exec("update wgheaders set FolderID=5 where MessageRef='<m5@x>'");
    core.UpdateWorkgroup(0);
    EXPECT_EQ(core.Tree.RootWithTag(ImportedMessagesNodeTag), -1);
    EXPECT_EQ(core.Mirror.RootWithTag(ImportedMessagesNodeTag), -1);
    EXPECT_EQ(core.Tree.At(core.Tree.Count() - 1).NodeTag, TrashNodeTag);
}

TEST_P(NavigatorTest, ReadingOneServerOfAnAggregatedGroupUnboldsOnlyThatChild) {
    Fixture();
    Header({"<m8@x>", 1, 11});  // another server's copy is unread too
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    const int agg = IndexOf(core.Tree, 1, 10, 1);
    ASSERT_TRUE(core.Tree.At(agg + 1).Bold);
    ASSERT_TRUE(core.Tree.At(agg + 2).Bold);
    Exec("update wgheaders set IsRead=1 where MessageRef='<m1@x>'");
    core.UnboldGroup(1, 10);
    EXPECT_FALSE(core.Tree.At(agg + 1).Bold);
    EXPECT_TRUE(core.Tree.At(agg + 2).Bold);
    EXPECT_TRUE(core.Tree.At(agg).Bold);
    // The navigator shows the group as one node: it turns plain at once,
    // while its workgroup stays marked.
    const int m = core.MirrorOf(agg);
    EXPECT_FALSE(core.Mirror.At(m).Bold);
    EXPECT_TRUE(core.Mirror.At(core.Mirror.At(m).Parent).Bold);
    // Marked unread again: the child and the navigator's node of the group
    // are marked again.
    Exec("update wgheaders set IsRead=0 where MessageRef='<m1@x>'");
    core.UnboldGroup(1, 10);
    EXPECT_TRUE(core.Tree.At(agg + 1).Bold);
    EXPECT_TRUE(core.Tree.At(agg).Bold);
    EXPECT_TRUE(core.Mirror.At(m).Bold);
    EXPECT_TRUE(core.Mirror.At(core.Mirror.At(m).Parent).Bold);
}

TEST_P(NavigatorTest, FolderTestsSetSavedItemsByItsFolders) {
    Fixture();
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    const int saved = core.Tree.RootWithTag(SavedItemsNodeTag);
    Exec("update wgheaders set IsRead=1 where MessageRef='<m6@x>'");
    core.UpdateWorkgroup(4);
    EXPECT_FALSE(core.Tree.At(saved).Bold);
    EXPECT_FALSE(core.Mirror.At(core.Mirror.RootWithTag(SavedItemsNodeTag)).Bold);
    Header({"<m9@x>", 2, 30, 5});
    core.UpdateWorkgroup(4);  // any folder's id re-tests them all
    EXPECT_TRUE(core.Tree.At(saved).Bold);
    EXPECT_TRUE(core.Tree.At(IndexOf(core.Tree, 1, 5, -2)).Bold);
    EXPECT_FALSE(core.Tree.At(IndexOf(core.Tree, 1, 4, -2)).Bold);
    // Negative ids do nothing.
    core.UpdateWorkgroup(-1);
    EXPECT_TRUE(core.Tree.At(saved).Bold);
}

TEST_P(NavigatorTest, MarkingAWorkgroupReadUnboldsItAndItsSubscriptions) {
    Fixture();
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    Exec("update wgheaders set IsRead=1 where WorkgroupID=1");
    core.UpdateWorkgroup(1);
    for (int i = 0; i <= 5; ++i)
        EXPECT_FALSE(core.Tree.At(i).Bold) << i;
    EXPECT_FALSE(core.Mirror.At(0).Bold);
    EXPECT_FALSE(core.Mirror.At(1).Bold);
    // New unread headers of one subscription: UpdateWorkgroup finds them again.
    Header({"<n1@x>", 1, 20});
    core.UpdateWorkgroup(1);
    EXPECT_TRUE(core.Tree.At(0).Bold);
    EXPECT_TRUE(core.Tree.At(5).Bold);
    EXPECT_FALSE(core.Tree.At(1).Bold);
    EXPECT_TRUE(core.Mirror.At(2).Bold);
}

TEST_P(NavigatorTest, UpdateGroupsRewritesTheStatisticsOfTheSubscription) {
    Fixture();
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    core.Tree.At(3).Columns[kColStatus] = "1 Total, 0 Unread, 0 New";
    Exec("update workgrpdtl set MessageCount=9, MessageHigh='900', Expiry=2.5 where NewsgroupID=11");
    Header({"<n2@x>", 1, 11});
    core.UpdateGroups(1, 11);
    const TNavNode& child = core.Tree.At(3);
    EXPECT_EQ(child.Columns[kColMsgCount], "9");
    EXPECT_EQ(child.Columns[kColHigh], "900");
    EXPECT_EQ(child.Columns[kColExpiry], "2.50 days");
    EXPECT_EQ(child.Columns[kColStatus], kClickToRefresh);
    EXPECT_EQ(child.Columns[kColServer], "Beta");
    EXPECT_TRUE(child.Bold);
    EXPECT_EQ(core.Tree.At(1).Columns[kColServer], "[Multiple Servers]");
    EXPECT_EQ(core.Tree.At(1).Columns[kColMsgCount], "");
    // The mirror marks the group and its workgroup.
    EXPECT_TRUE(core.Mirror.At(1).Bold);
    EXPECT_TRUE(core.Mirror.At(0).Bold);
}

TEST_P(NavigatorTest, ABusyTreeIsLeftAlone) {
    Fixture();
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    const auto before = Dump(core.Tree);
    AddWorkgroup(6, "Added");
    Control().WorkgroupTreeBusy.Take();
    EXPECT_FALSE(core.LoadWorkgroups());
    core.UpdateWorkgroup(6);
    Control().WorkgroupTreeBusy.Give();
    EXPECT_EQ(Dump(core.Tree), before);
}

// The tree has more than one owner: a rebuild that turns the event loop
// lets the auto-queue take the tree too, and the rebuild's end leaves the
// auto-queue's hold in place (and the other way round).
TEST_P(NavigatorTest, ARebuildReleasesOnlyItsOwnHoldOnTheTree) {
    Fixture();
    TNavigatorCore core = Core();
    bool took = false;
    core.RefreshConnection = [&] {
        if (took)
            return;
        took = true;
        Control().WorkgroupTreeBusy.Take();  // the auto-queue, run from the event loop
    };
    ASSERT_TRUE(core.LoadWorkgroups());
    ASSERT_TRUE(took);
    EXPECT_TRUE(Control().WorkgroupTreeBusy);
    EXPECT_FALSE(core.LoadWorkgroups());  // still held: no rebuild under the auto-queue
    Control().WorkgroupTreeBusy.Give();
    EXPECT_FALSE(Control().WorkgroupTreeBusy);
    EXPECT_TRUE(core.LoadWorkgroups());
}

TEST_P(NavigatorTest, CountsCoverTheNodesRowsButNeverDeletedOnes) {
    Fixture();
    Header({"<d1@x>", 1, 12, 0, 0, 1});  // deleted
    Header({"<n3@x>", 1, 12, 0, 0, 0, 0, 0, 1});
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    EXPECT_EQ(core.GetGroupCounts(0, 0, "10,11,12"), "3 Total, 2 Unread, 1 New");
    EXPECT_EQ(core.GetGroupCounts(1, 0, "W"), "4 Total, 2 Unread, 1 New");
    EXPECT_EQ(core.GetGroupCounts(0, 0, "F"), "1 Total, 1 Unread, 0 New");
    EXPECT_EQ(core.GetGroupCounts(0, 20, "N"), "1 Total, 0 Unread, 0 New");
    core.Tree.Selected = IndexOf(core.Tree, 1, 4, -2);
    core.RefreshGroupCounts();
    EXPECT_EQ(core.Tree.At(core.Tree.Selected).Columns[kColStatus], "1 Total, 1 Unread, 0 New");

    // All nodes, with a progress window that can be cancelled.
    struct CancelAfter : ProgressSink {
        int steps = 0, limit = 0;
        void Show(const std::string&, const std::string&, bool) override {}
        bool Step(const std::string&, const std::string&, int) override { return ++steps <= limit; }
        void Close() override {}
    };
    auto sink = std::make_shared<CancelAfter>();
    sink->limit = 3;
    SetProgressSink(sink);
    EXPECT_FALSE(core.RefreshAllGroupCounts());
    SetProgressSink(nullptr);
    EXPECT_EQ(core.Tree.At(0).Columns[kColStatus], "4 Total, 2 Unread, 1 New");
    EXPECT_EQ(core.Tree.At(1).Columns[kColStatus], "3 Total, 2 Unread, 1 New");
    EXPECT_EQ(core.Tree.At(3).Columns[kColStatus], kClickToRefresh);  // not reached
}

TEST_P(NavigatorTest, CounterpartsFollowTagsAndParentsButRightClicksStayOnLevelOne) {
    Fixture();
    // A folder whose id equals a NewsgroupID of a subscription.
    AddWorkgroup(30, "Thirty", 1);
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    auto mirror = [&](int level, int tag, int parentTag) { return IndexOf(core.Mirror, level, tag, parentTag); };
    const int folder = mirror(1, 30, -2);
    const int sub = mirror(1, 30, 2);
    ASSERT_GE(folder, 0);
    ASSERT_GE(sub, 0);
    EXPECT_EQ(core.Counterpart(folder, true), IndexOf(core.Tree, 1, 30, -2));
    EXPECT_EQ(core.Counterpart(sub, true), IndexOf(core.Tree, 1, 30, 2));
    EXPECT_EQ(core.Counterpart(mirror(0, 2, 0), false), IndexOf(core.Tree, 0, 2, 0));
    EXPECT_EQ(core.Counterpart(mirror(1, 10, 1), false), IndexOf(core.Tree, 1, 10, 1));
    EXPECT_EQ(core.Counterpart(mirror(0, -1, 0), true), IndexOf(core.Tree, 0, -1, 0));
    // A workgroup whose id equals an aggregated group's tag (10) and holds a
    // subscription (11) that is also a server's child of that group:
    // selecting the subscription's mirror node finds the child first, a
    // right click only looks at level 1.
    AddWorkgroup(10, "Tens");
    Subscribe(10, 11);
    ASSERT_TRUE(core.LoadWorkgroups());
    const int tens = IndexOf(core.Mirror, 1, 11, 10);
    ASSERT_GE(tens, 0);
    EXPECT_EQ(core.Counterpart(tens, false), IndexOf(core.Tree, 2, 11, 10));
    EXPECT_EQ(core.Counterpart(tens, true), IndexOf(core.Tree, 1, 11, 10));
}

TEST_P(NavigatorTest, SpaceJumpsDownToTheNextUnreadWorkgroupOrFolder) {
    Fixture();
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    core.Tree.Selected = -1;
    EXPECT_EQ(core.NextUnread(-1), 0);   // Binaries
    EXPECT_EQ(core.NextUnread(1), IndexOf(core.Tree, 1, 4, -2));  // on view: the folder is next
    core.Tree.Selected = IndexOf(core.Tree, 0, 3, 0);
    EXPECT_EQ(core.NextUnread(1), IndexOf(core.Tree, 1, 4, -2));
    core.Tree.Selected = core.Tree.Count() - 1;
    EXPECT_EQ(core.NextUnread(1), -1);  // only downwards
    EXPECT_EQ(core.FindGroupNode(true, 2, false), IndexOf(core.Tree, 0, 2, 0));
    EXPECT_EQ(core.FindGroupNode(false, 10, false), -1);  // an aggregated node only in the aggregated view
    EXPECT_EQ(core.FindGroupNode(false, 10, true), IndexOf(core.Tree, 1, 10, 1));
}

TEST_P(NavigatorTest, TheTrashImageFollowsTheDeleteThread) {
    Fixture();
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    Control().TrashImageIndex = 3;
    core.UpdateTrash();
    EXPECT_EQ(core.Tree.At(core.Tree.Count() - 1).ImageIndex, 3);
    EXPECT_EQ(core.Mirror.At(core.Mirror.Count() - 1).ImageIndex, 3);
    ASSERT_TRUE(core.LoadWorkgroups());  // a rebuild keeps it
    EXPECT_EQ(core.Tree.At(core.Tree.Count() - 1).ImageIndex, 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, NavigatorTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         [](const auto& info) { return info.param == Engine::ADS ? "SQLite" : "MariaDB"; });

// The command table over the seven tree states.
TEST(NavigatorStateTest, TheCommandTableByTreeState) {
    TNavTree t;
    EXPECT_EQ(NavigatorState(t), TNavState::EmptyTree);
    auto node = [](int tag) {
        TNavNode n;
        n.NodeTag = tag;
        return n;
    };
    const int wg = t.Add(-1, node(1));
    const int sub = t.Add(wg, node(10));
    const int child = t.Add(sub, node(10));
    const int imported = t.Add(-1, node(-3));
    const int saved = t.Add(-1, node(-2));
    const int folder = t.Add(saved, node(4));
    const int trash = t.Add(-1, node(-1));
    const std::pair<int, TNavState> cases[] = {
        {-1, TNavState::NothingSelected}, {wg, TNavState::Workgroup},     {sub, TNavState::Subscription},
        {child, TNavState::Subscription}, {imported, TNavState::ImportedOrTrash}, {trash, TNavState::ImportedOrTrash},
        {saved, TNavState::SavedItems},   {folder, TNavState::Folder},
    };
    for (const auto& [sel, state] : cases) {
        t.Selected = sel;
        EXPECT_EQ(NavigatorState(t), state) << sel;
    }
    EXPECT_EQ(CommandState("mnuNew", TNavState::ImportedOrTrash), -1);
    EXPECT_EQ(CommandState("Properties1", TNavState::EmptyTree), 0);
    EXPECT_EQ(CommandState("Properties1", TNavState::Folder), -1);
    EXPECT_EQ(CommandState("mNewFolder1", TNavState::SavedItems), 1);
    EXPECT_EQ(CommandState("mNewWorkgroup1", TNavState::Folder), 0);
    EXPECT_EQ(NavigatorCommands().size(), 25u);
}

}  // namespace
}  // namespace cvp
