#pragma once
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

// The selected node of the workgroup navigator as a value, for the windows
// and commands that act on it (header requests, mark-read, properties). The
// navigator fills it from its tree; readers never touch the tree itself.

namespace cvp {

// The tags of the root nodes that are not workgroups.
inline constexpr int TrashNodeTag = -1;
inline constexpr int SavedItemsNodeTag = -2;
inline constexpr int ImportedMessagesNodeTag = -3;

struct TWorkgroupNodeRef {
    int Level = 0;       // 0: a root node
    int NodeTag = 0;     // WorkgroupID, NewsgroupID or folder id, by kind
    int ParentTag = 0;   // the parent's NodeTag (level 1 and 2)
    bool Aggregated = false;
    // On an aggregated group: its NewsgroupIDs joined by "," (the first is
    // NodeTag), ascending.
    std::string AggregateIDs;
    int GrandparentTag = 0;  // the workgroup of a level-2 node
    std::string Text;        // the node's text (a group or workgroup name)
    std::string ParentText;
};

enum class TNodeKind {
    Trash,
    SavedItems,
    ImportedMessages,
    Workgroup,
    Folder,               // level 1 under Saved Items
    Subscription,         // level 1 under a workgroup, one newsgroup
    AggregatedGroup,      // level 1, one group name on several servers
    ServerSubscription,   // level 2: one server's subscription of an aggregated group
    Unknown,
};

// What a node stands for, by the navigator's rules: the level first, then
// the parent's tag (a tag alone never tells the kind).
inline TNodeKind NodeKind(const TWorkgroupNodeRef& node) {
    if (node.Level == 0) {
        switch (node.NodeTag) {
            case TrashNodeTag: return TNodeKind::Trash;
            case SavedItemsNodeTag: return TNodeKind::SavedItems;
            case ImportedMessagesNodeTag: return TNodeKind::ImportedMessages;
            default: return node.NodeTag > 0 ? TNodeKind::Workgroup : TNodeKind::Unknown;
        }
    }
    if (node.Level == 1) {
        if (node.ParentTag == SavedItemsNodeTag)
            return TNodeKind::Folder;
        if (node.ParentTag > 0)
            return node.Aggregated ? TNodeKind::AggregatedGroup : TNodeKind::Subscription;
        return TNodeKind::Unknown;
    }
    if (node.Level == 2 && node.GrandparentTag > 0)
        return TNodeKind::ServerSubscription;
    return TNodeKind::Unknown;
}

// The workgroup a node belongs to: the workgroup itself, the parent of a
// subscription, the grandparent of a per-server subscription; 0 otherwise.
inline int NodeWorkgroupID(const TWorkgroupNodeRef& node) {
    switch (NodeKind(node)) {
        case TNodeKind::Workgroup: return node.NodeTag;
        case TNodeKind::Subscription:
        case TNodeKind::AggregatedGroup: return node.ParentTag;
        case TNodeKind::ServerSubscription: return node.GrandparentTag;
        default: return 0;
    }
}

// The ids of an AggregateIDs text. The list comes from the tree; anything
// that is not a whole number (after trimming blanks) is dropped, so the ids
// can be bound one by one.
inline std::vector<int> AggregateIDList(std::string_view ids) {
    std::vector<int> out;
    while (!ids.empty()) {
        std::size_t comma = ids.find(',');
        std::string_view item = ids.substr(0, comma);
        ids = comma == std::string_view::npos ? std::string_view() : ids.substr(comma + 1);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        int v = 0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
        if (!item.empty() && ec == std::errc() && end == item.data() + item.size())
            out.push_back(v);
    }
    return out;
}

// The newsgroups a subscription node stands for: every id of an aggregated
// group, else the node's own tag; empty for nodes that are no subscription.
inline std::vector<int> NodeNewsgroupIDs(const TWorkgroupNodeRef& node) {
    switch (NodeKind(node)) {
        case TNodeKind::AggregatedGroup: return AggregateIDList(node.AggregateIDs);
        case TNodeKind::Subscription:
        case TNodeKind::ServerSubscription: return {node.NodeTag};
        default: return {};
    }
}

}  // namespace cvp
