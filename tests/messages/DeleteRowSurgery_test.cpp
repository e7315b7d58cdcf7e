// The row surgery of the delete and move commands on the list core alone:
// the reselection anchors and removals applied in one compaction.
#include "messages/RowSurgery.h"

#include <gtest/gtest.h>

#include "messages/ListOps.h"

namespace cvp {
namespace {

struct Row {
    const char* ref;
    int parent = -1;
    bool selected = false;
    bool hidden = false;
    bool dummy = false;
};

MessageList Make(const std::vector<Row>& fixture) {
    MessageList rows;
    for (const Row& r : fixture) {
        MessageList::RowData d;
        d.MessageRef = r.ref;
        d.Subject = r.ref;
        d.Dummy = r.dummy;
        d.Flags = {'1', '1', '0', '0', '0', '0', '0', '0', 'U'};
        rows.Append(d, r.parent);
    }
    rows.Finish();
    for (std::size_t i = 0; i < fixture.size(); ++i) {
        rows.SetSelected(i, fixture[i].selected);
        rows.SetHidden(i, fixture[i].hidden);
        rows.SetExpanded(i, true);
    }
    return rows;
}

std::vector<std::string> Refs(const MessageList& rows) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back(std::string(rows.Level(i), '.') + std::string(rows.IsDummy(i) ? "#" : "") +
                      std::string(rows.IsDummy(i) ? rows.Subject(i) : rows.MessageRef(i)));
    return out;
}

TEST(RowSurgery, Anchors) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool filtered;
        std::string topFirst, topAbove, nextOfAbove;
    } cases[] = {
        {"first row selected", {{"a", -1, true}, {"b"}}, false, "a", "", "a"},
        {"a hidden row above is passed over", {{"a"}, {"h", -1, false, true}, {"b", -1, true}, {"c"}}, true, "b", "a", "b"},
        {"hidden rows in view count", {{"a"}, {"h", -1, false, true}, {"b", -1, true}}, false, "b", "h", "b"},
        {"a selected hidden row is no anchor", {{"a"}, {"h", -1, true, true}, {"b"}}, true, "", "b", ""},
        {"nothing selected", {{"a"}, {"b"}}, false, "", "b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageList rows = Make(c.rows);
        EXPECT_EQ(GetTopVisibleItem(rows, c.filtered, true), c.topFirst);
        EXPECT_EQ(GetTopVisibleItem(rows, c.filtered, false), c.topAbove);
        EXPECT_EQ(GetNextVisibleItem(rows, c.filtered, c.topAbove), c.nextOfAbove);
    }
    MessageList rows = Make({{"a"}, {"b"}});
    EXPECT_EQ(GetNextVisibleItem(rows, false, "missing"), "");
    EXPECT_EQ(GetNextVisibleItem(rows, false, "b"), "");
}

TEST(RowSurgery, RemovalsPromoteChildrenPruneContainersAndMoveTheFocus) {
    // r ─ m ─ m1, m2;  g (container) ─ x;  z
    MessageList rows = Make({{"r"}, {"m", 0}, {"m1", 1}, {"m2", 1}, {"g", -1, false, false, true}, {"x", 4}, {"z"}});
    RowRemoval removal(rows);
    EXPECT_TRUE(removal.HasChildren(1));
    removal.Remove(5);  // the container's only child
    EXPECT_FALSE(removal.HasChildren(4));
    removal.Remove(1);  // m1 and m2 move up under r
    EXPECT_TRUE(removal.HasChildren(0));
    removal.MakeContainer(0);
    std::int64_t focus = 5;  // x left: the row in its place (z)
    EXPECT_EQ(removal.Apply(&focus), 3u);  // m, x and the empty container
    EXPECT_EQ(Refs(rows), (std::vector<std::string>{"#r", ".m1", ".m2", "z"}));
    EXPECT_EQ(focus, 3);
    EXPECT_EQ(rows.Find("r"), -1);
    EXPECT_EQ(rows.Find("z"), 3);
    EXPECT_EQ(rows.CountMessages().Messages, 3u);
}

TEST(RowSurgery, SubtreesNestedContainersAndThePlaceholder) {
    MessageList rows = Make({{"g1", -1, false, false, true}, {"g2", 0, false, false, true}, {"y", 1}, {"t"}, {"a", 3},
                             {"b", 4}});
    rows.SetTag(0, kTagPlain);
    RowRemoval removal(rows);
    removal.Remove(2);       // g2, then g1, left empty: both pruned, innermost first
    removal.RemoveSubtree(4);  // a with b
    EXPECT_FALSE(removal.HasChildren(3));
    std::int64_t focus = 5;
    removal.Apply(&focus);
    EXPECT_EQ(Refs(rows), (std::vector<std::string>{"t"}));
    EXPECT_EQ(focus, 0);  // the last row when none follows

    MessageList placeholder = Make({{"", -1, false, false, true}});
    placeholder.SetTag(0, kTagPlaceholder);
    RowRemoval keep(placeholder);
    std::int64_t none = -1;
    EXPECT_EQ(keep.Apply(&none), 0u);
    EXPECT_EQ(placeholder.size(), 1u);
}

}  // namespace
}  // namespace cvp
