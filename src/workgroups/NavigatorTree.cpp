/*
 * Keeps a tree as one flat vector in display order, where a node stores its Parent index and its
 * Level. A subtree is therefore one contiguous run, which SubtreeEnd finds by level and on which
 * Add, Remove and Children rely. Add and Remove also shift the stored Parent indexes and Selected,
 * so an index held by a caller across them can go stale.
 */
#include "workgroups/NavigatorTree.h"

#include <stdexcept>

namespace cvp {

void TNavTree::Clear() {
    nodes_.clear();
    Selected = -1;
    ++structure_;
}

int TNavTree::SubtreeEnd(int index) const {
    const int level = At(index).Level;
    int i = index + 1;
    // The first node at the same or a shallower level ends the run: levels 0, 1, 2, 1, 0 give 4
    // for index 0.
    while (i < Count() && At(i).Level > level)
        ++i;
    return i;
}

int TNavTree::Add(int parent, TNavNode node) {
    node.Parent = parent;
    node.Level = parent < 0 ? 0 : At(parent).Level + 1;
    const int at = parent < 0 ? Count() : SubtreeEnd(parent);
    nodes_.insert(nodes_.begin() + at, std::move(node));
    // Parents at or past the insertion point moved by one. With roots at 0 and 1 and a child at 2
    // under root 1, adding below root 0 inserts at 1, and that child, now at 3, gets Parent 2.
    for (int i = at + 1; i < Count(); ++i)
        if (nodes_[static_cast<std::size_t>(i)].Parent >= at)
            ++nodes_[static_cast<std::size_t>(i)].Parent;
    if (Selected >= at)
        ++Selected;
    ++structure_;
    return at;
}

void TNavTree::Remove(int index) {
    const int end = SubtreeEnd(index);
    const int n = end - index;
    nodes_.erase(nodes_.begin() + index, nodes_.begin() + end);
    // No survivor points into the removed run, since it held whole subtrees; parents before it
    // keep their index.
    for (int i = index; i < Count(); ++i)
        if (nodes_[static_cast<std::size_t>(i)].Parent >= end)
            nodes_[static_cast<std::size_t>(i)].Parent -= n;
    // A selection inside the removed run is cleared, not moved to a neighbour.
    if (Selected >= end)
        Selected -= n;
    else if (Selected >= index)
        Selected = -1;
    ++structure_;
}

std::vector<int> TNavTree::Children(int index) const {
    std::vector<int> out;
    const int level = index < 0 ? 0 : At(index).Level + 1;
    const int end = index < 0 ? Count() : SubtreeEnd(index);
    for (int i = index + 1; i < end; ++i)
        if (At(i).Level == level)
            out.push_back(i);
    return out;
}

int TNavTree::ChildCount(int index) const { return static_cast<int>(Children(index).size()); }

int TNavTree::SiblingIndex(int index) const {
    int k = 0;
    const TNavNode& n = At(index);
    for (int i = n.Parent + 1; i < index; ++i)
        if (At(i).Level == n.Level)
            ++k;
    return k;
}

int TNavTree::ParentTag(int index) const {
    const int p = At(index).Parent;
    return p < 0 ? 0 : At(p).NodeTag;
}

int TNavTree::FirstWithTag(int tag, int from) const {
    for (int i = from < 0 ? 0 : from; i < Count(); ++i)
        if (At(i).NodeTag == tag)
            return i;
    return -1;
}

int TNavTree::RootWithTag(int tag) const {
    for (int i = 0; i < Count(); ++i)
        if (At(i).Level == 0 && At(i).NodeTag == tag)
            return i;
    return -1;
}

int TNavTree::ChildWithTag(int parent, int tag) const {
    for (int c : Children(parent))
        if (At(c).NodeTag == tag)
            return c;
    return -1;
}

TWorkgroupNodeRef NodeRefOf(const TNavTree& tree, int index) {
    TWorkgroupNodeRef r;
    const TNavNode& n = tree.At(index);
    r.Level = n.Level;
    r.NodeTag = n.NodeTag;
    r.Aggregated = n.Aggregated;
    r.AggregateIDs = n.AggregateIDs;
    r.Text = n.Text;
    if (n.Parent >= 0) {
        const TNavNode& p = tree.At(n.Parent);
        r.ParentTag = p.NodeTag;
        r.ParentText = p.Text;
        if (p.Parent >= 0)
            r.GrandparentTag = tree.At(p.Parent).NodeTag;
    }
    return r;
}

}  // namespace cvp
