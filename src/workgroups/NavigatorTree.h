#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "services/NodeData.h"

// The nodes of a navigator tree without its widget: the workgroup tree of
// the workgroup view and the mirror of it under the main navigator's
// Workgroups root. The nodes are kept in display order (a node, then its
// descendants), so an index is the node's absolute index in the tree.

namespace cvp {

// The Status column's text while it shows no counts.
inline constexpr const char* kClickToRefresh = "(Click to Refresh)";

// The column texts of the workgroup tree, sections 1 to 8.
enum TWorkgroupColumn : int {
    kColServer = 0,
    kColLastUpdate = 1,
    kColExpiry = 2,
    kColMsgCount = 3,
    kColHigh = 4,
    kColLow = 5,
    kColStatus = 6,
    kColLastNewHeader = 7,
};

// What every node carries (`TWorkgroupNodeData`) and what the tree shows of it.
struct TNavNode {
    int NodeTag = 0;
    bool Aggregated = false;
    std::string AggregateIDs;
    std::string Text;  // bytes as stored (group names as the server sent them)
    std::array<std::string, 8> Columns{};
    int ImageIndex = -1;  // -1: none
    bool Bold = false;
    bool Expanded = false;
    int Parent = -1;
    int Level = 0;
    // Mirror nodes only: new headers arrived since the group was last
    // opened; the node shows its text in the `NavNewData` colour.
    bool NewData = false;
};

class TNavTree {
public:
    int Count() const { return static_cast<int>(nodes_.size()); }
    bool Empty() const { return nodes_.empty(); }
    TNavNode& At(int i) { return nodes_.at(static_cast<std::size_t>(i)); }
    const TNavNode& At(int i) const { return nodes_.at(static_cast<std::size_t>(i)); }
    const std::vector<TNavNode>& Nodes() const { return nodes_; }

    void Clear();
    // Adds the node as the last child of `parent` (-1: as the last root) and
    // returns its index.
    int Add(int parent, TNavNode node);
    // Removes the node with its descendants.
    void Remove(int index);

    // The children of a node (-1: the roots), in order.
    std::vector<int> Children(int index) const;
    int ChildCount(int index) const;
    // The position among its siblings, from 0.
    int SiblingIndex(int index) const;
    // One past the node's last descendant.
    int SubtreeEnd(int index) const;
    int ParentTag(int index) const;  // 0 for a root
    // The first node at or after `from` with the tag; -1 none.
    int FirstWithTag(int tag, int from = 0) const;
    // The first root with the tag; -1 none.
    int RootWithTag(int tag) const;
    // The first child of `parent` (-1: the roots) with the tag; -1 none.
    int ChildWithTag(int parent, int tag) const;

    // The selected node; -1 none. The widget keeps it current.
    int Selected = -1;
    // Changes with every Add, Remove and Clear: a widget that mirrors the
    // nodes rebuilds its items when it differs from what it last saw.
    std::uint64_t Structure() const { return structure_; }

private:
    std::vector<TNavNode> nodes_;
    std::uint64_t structure_ = 0;
};

// The node's data as the readers of the selection take it.
TWorkgroupNodeRef NodeRefOf(const TNavTree& tree, int index);

}  // namespace cvp
