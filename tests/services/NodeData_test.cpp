// What a navigator node stands for, by level and parent.
#include <gtest/gtest.h>

#include "services/NodeData.h"

namespace cvp {
namespace {

TEST(NodeDataTest, KindsFollowLevelAndParent) {
    struct Case {
        TWorkgroupNodeRef node;
        TNodeKind kind;
        int workgroup;
        std::vector<int> newsgroups;
    };
    // The defaults give a plain node: not aggregated, an empty ID list and a grandparent tag of 0.
    auto node = [](int level, int tag, int parent, bool agg = false, std::string ids = "", int grand = 0) {
        TWorkgroupNodeRef n;
        n.Level = level;
        n.NodeTag = tag;
        n.ParentTag = parent;
        n.Aggregated = agg;
        n.AggregateIDs = std::move(ids);
        n.GrandparentTag = grand;
        return n;
    };
    // A tag alone does not settle the kind: 4 at level 0 is a workgroup, but at level 1 under the
    // saved items node it is a folder with workgroup 0. A level 2 node takes its workgroup from
    // the grandparent, so parent 11 with grandparent 4 gives workgroup 4.
    const Case cases[] = {
        {node(0, TrashNodeTag, 0), TNodeKind::Trash, 0, {}},
        {node(0, SavedItemsNodeTag, 0), TNodeKind::SavedItems, 0, {}},
        {node(0, ImportedMessagesNodeTag, 0), TNodeKind::ImportedMessages, 0, {}},
        {node(0, 4, 0), TNodeKind::Workgroup, 4, {}},
        {node(1, 4, SavedItemsNodeTag), TNodeKind::Folder, 0, {}},
        {node(1, 12, 4), TNodeKind::Subscription, 4, {12}},
        {node(1, 11, 4, true, "11, 21,x,31"), TNodeKind::AggregatedGroup, 4, {11, 21, 31}},
        {node(2, 21, 11, false, "", 4), TNodeKind::ServerSubscription, 4, {21}},
        {node(1, 5, -7), TNodeKind::Unknown, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NodeKind(c.node), c.kind) << c.node.Level << "/" << c.node.NodeTag;
        EXPECT_EQ(NodeWorkgroupID(c.node), c.workgroup) << c.node.NodeTag;
        EXPECT_EQ(NodeNewsgroupIDs(c.node), c.newsgroups) << c.node.NodeTag;
    }
    // A piece between commas that is not wholly a number is dropped, not cut short: "2) or (1=1"
    // goes, while 1 and 3 stay.
    EXPECT_EQ(AggregateIDList("1,2) or (1=1, 3"), (std::vector<int>{1, 3}));
    EXPECT_TRUE(AggregateIDList("").empty());
}

}  // namespace
}  // namespace cvp
