#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"
#include "workgroups/NavigatorTree.h"

// The workgroup navigator without its widgets: the tree of workgroups,
// subscriptions, Imported Messages, Saved Items folders and Trash and its
// mirror under the main navigator's Workgroups root, built from the
// database; the refreshes that follow the headers between two rebuilds;
// the message counts of the Status column; and the rules by which the
// commands read the selection. GUI thread only; the widgets copy the nodes.

namespace cvp {

// Image indexes of the navigator's image list.
enum TNavImage : int {
    kImgWorkgroupClosed = 0,
    kImgWorkgroupOpen = 1,
    kImgTrashEmpty = 2,
    kImgTrashFull = 3,
    kImgSavedItems = 5,
    kImgFolder = 6,
    kImgImported = 7,
    kImgUnavailable = 8,
};

struct TNavigatorOptions {
    // `NGAbbreviations`: group names shortened (every component but the last
    // cut to its first character).
    bool NGAbbreviations = false;
    // Date-times of the Last Update and Last New Header columns in the
    // user's format; the default writes "yyyy-mm-dd hh:nn:ss".
    std::function<std::string(TDateTime)> DateTimeText;
    // The decimal separator of the Expiry column.
    char DecimalSeparator = '.';
};

class TNavigatorCore {
public:
    explicit TNavigatorCore(std::function<Connection&()> gui);

    TNavTree Tree;    // `tvWorkgroups`
    TNavTree Mirror;  // the children of the main navigator's Workgroups root
    TNavigatorOptions Options;
    // Renews the GUI connection when due, before each routine reads.
    std::function<void()> RefreshConnection;
    // Runs after each change of the nodes (the widgets copy them).
    std::function<void()> Changed;

    // `LoadWorkgroups`: rebuilds both trees, keeping the selection where it
    // can. Does nothing while the tree is busy. False when it did nothing.
    bool LoadWorkgroups();
    // False after a rebuild that found no workgroup (the commands are then
    // not enabled for the selection).
    bool LastLoadHadWorkgroups() const { return lastLoadHadWorkgroups_; }

    // The refreshes between rebuilds. UpdateGroups comes from other threads
    // (posted to the GUI thread): while the tree is busy it waits and runs
    // once the routine that holds the tree has ended. UpdateWorkgroup and
    // UnboldGroup come from the GUI thread and are skipped while it is busy.
    // UnboldGroup re-tests one subscription both ways: plain without unread
    // headers, bold again with them (messages marked unread).
    void UpdateGroups(int workgroupID, int newsgroupID);
    void UpdateWorkgroup(int workgroupID);
    void UnboldGroup(int workgroupID, int newsgroupID);
    void HighlightNGroupsFull();
    void HighlightNGroupsWG(int workgroupID);
    void UpdateTrash();

    // The counts text "n Total, u Unread, w New". Kind "W" a workgroup, "N"
    // a subscription, "F" a folder (id 0: every folder), anything else a
    // comma-separated list of NewsgroupIDs.
    std::string GetGroupCounts(int workgroupID, int id, const std::string& kind);
    void RefreshGroupCounts();
    void RefreshNodeCounts(int index);
    // With the shared progress window; false when cancelled.
    bool RefreshAllGroupCounts();

    // The selection, read by the rules of the node kinds.
    std::optional<TWorkgroupNodeRef> SelectedRef() const;
    // The mirror node that stands for a node of the tree (an aggregated
    // group's children: the group's); -1 none.
    int MirrorOf(int treeIndex) const;
    // The counterpart in the tree of a mirror node: the first node, in
    // display order, that matches the node's tag (and its parent's), from
    // `from` on. A selected mirror subscription or folder matches below the
    // root level, a right-clicked one on level 1 only.
    int Counterpart(int mirrorIndex, bool rightClick, int from = 0) const;
    // `SKReadFromWG`: the next workgroup or folder, from the selection (or
    // the first node) down, that is bold and is not the one on view; -1 none.
    int NextUnread(int currentWorkgroupID) const;
    // `SetGroup` and the list's own lookup: the node of an open group.
    int FindGroupNode(bool isWorkgroup, int groupID, bool aggregateView) const;

    // The new-data mark of the header parser: the first mirror node, in
    // display order, below the workgroup's node whose tag is one of the
    // newsgroups, and that workgroup's node. False when there is none.
    bool MarkNewData(int workgroupID, const std::vector<int>& newsgroupIDs);
    // Clears the mark of one mirror node.
    void ClearNewData(int mirrorIndex);

private:
    struct Busy;
    Connection& Gui();
    void Refresh();
    void Notify();
    bool ProbeWorkgroup(int workgroupID, bool unreadOnly);
    bool ProbeFolder(int folderID);
    bool ProbeSubscription(int newsgroupID);
    std::vector<int> UnreadNewsgroups(int workgroupID);
    void BoldingPass(int newsgroupID);
    // A subscription node with unread headers: it, its parent (and the
    // workgroup above an aggregated group) and their mirror nodes bold.
    void BoldSubscription(int treeIndex);
    void UnboldWorkgroupChildren(int workgroupID);
    void AddSubscriptions(int workgroupNode, int mirrorNode, int workgroupID);
    void FillSubscriptionColumns(TNavNode& node, const struct TSubscriptionRow& row) const;
    void RunPending();

    std::function<Connection&()> gui_;
    bool lastLoadHadWorkgroups_ = false;
    std::vector<std::pair<int, int>> pendingUpdates_;
};

// The tree states of the command table (`UpdateButtons`).
enum class TNavState {
    EmptyTree,
    NothingSelected,
    Workgroup,
    ImportedOrTrash,  // any root with a tag of 0 or less but Saved Items
    SavedItems,
    Subscription,     // any node below a workgroup
    Folder,
};
TNavState NavigatorState(const TNavTree& tree);

// The state of one command in a tree state: 1 enabled, 0 disabled, -1 left
// as it is.
int CommandState(const char* command, TNavState state);
// The commands of the table, in its order.
const std::vector<const char*>& NavigatorCommands();

}  // namespace cvp
