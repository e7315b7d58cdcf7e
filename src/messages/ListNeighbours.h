#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/DateTime.h"

namespace cvp {

// What the message list uses of its neighbours. Each interface has
// do-nothing defaults, so the list works before its neighbours exist; the
// subsystem that owns one plugs its own in.

// A node of the workgroup navigator, as the list reads it.
struct NavigatorNode {
    int NodeTag = 0;
    int Level = 0;  // 0 workgroup or root node, 1 subscription or folder, 2 one server's subscription
    std::string Text;
    bool Aggregated = false;
    std::string AggregateIDs;  // "12,13": the subscriptions of an aggregated node
    bool HasParent = false;
    int ParentTag = 0;
    bool ParentAggregated = false;
    int GrandparentTag = 0;
    // The node (or, for a node that takes its style from its parent, the
    // parent) is drawn bold: it still shows unread headers.
    bool Bold = false;
};

inline constexpr int kTrashNodeTag = -1;
inline constexpr int kSavedItemsNodeTag = -2;
inline constexpr int kImportedMessagesNodeTag = -3;

// The workgroup navigator (`TFrmWorkgroups`).
class WorkgroupNavigator {
public:
    virtual ~WorkgroupNavigator() = default;
    // The selected node; nullopt when none is selected.
    virtual std::optional<NavigatorNode> SelectedNode() { return std::nullopt; }
    // The focused node (the loader asks for it first).
    virtual std::optional<NavigatorNode> FocusedNode() { return SelectedNode(); }
    // Focuses the node of the loaded group, scanning in tree order: a folder
    // below Saved Items by its id, a subscription by its NewsgroupID (only an
    // aggregated node while the aggregated view is open), a top-level node by
    // the workgroup when newsgroupID is -1. Returns its text; nullopt none.
    virtual std::optional<std::string> FocusGroupNode(int workgroupID, int newsgroupID, bool aggregateView) {
        return std::nullopt;
    }
    // `SetGroup`: focuses the open workgroup (level 0) or subscription
    // (level 1) before a header command.
    virtual void SetGroup(bool isWorkgroup, int groupID, bool aggregateView) {}
    virtual void UpdateWorkgroup(int workgroupID) {}
    virtual void UnboldGroup(int workgroupID, int newsgroupID) {}
    virtual void GetNewHeaders(const std::string& mode) {}
    virtual void GetHeaders() {}
    // `SKReadFromWG`: on to the next workgroup with unread messages.
    virtual void SKReadFromWG() {}
};

// One node of the main window's navigator (`tvNavigator`), for the marks
// that new headers leave on it.
struct MainNavigatorNode {
    int Level = 0;
    int NodeTag = 0;
    int Parent = -1;           // index of the parent node, -1 none
    bool OwnColours = false;   // marked: its own text colour instead of the parent's
};

class MainNavigator {
public:
    virtual ~MainNavigator() = default;
    virtual std::vector<MainNavigatorNode> Nodes() { return {}; }
    // Makes the node use its parent's colours again.
    virtual void ClearMark(int index) {}
};

// The main window's services the list uses.
class MessagesHost {
public:
    virtual ~MessagesHost() = default;
    virtual std::string AppCaption() { return "Corvane Pro"; }
    virtual void SetCaption(const std::string& caption) {}
    virtual void SetWorkspaceTitle(const std::string& title) {}
    // Panel 0 of the status bar.
    virtual void SetStatusText(const std::string& text) {}
    virtual void PlaySound(const std::string& waveFile) {}
    virtual int GetDefaultSubFolder(int workgroupID) { return 0; }
    // The Saved Items folders the "Move to" submenu lists for the group on
    // view (caption, tag; tag 0 is the folder on view itself) and the caption
    // of its default-folder item. Empty without a navigator.
    struct MoveToFolders {
        std::vector<std::pair<std::string, int>> Items;
        std::string DefaultCaption;
    };
    virtual MoveToFolders MoveToFolderItems(int workgroupID) { return {}; }
    virtual void ShowForm(const std::string& formName) {}
    // Loads a saved layout of the main window; false when it has none of that name.
    virtual bool LoadLayout(const std::string& layoutName) { return false; }
    // The navigator tree (the load guard disables it).
    virtual void SetNavigatorEnabled(bool enabled) {}
    virtual void LogError(const std::string& module, const std::string& source, const std::string& description,
                          const std::string& errorText) {}
    virtual void LogFile(const std::string& text) {}
    // The main window's navigator and queue panes (`dcSplitNav`,
    // `dcSplitQueue`): collapsed or not, and collapsing or restoring them.
    virtual bool NavigatorMinimized() { return false; }
    virtual void SetNavigatorMinimized(bool minimized) {}
    virtual bool QueueMinimized() { return false; }
    virtual void SetQueueMinimized(bool minimized) {}
    // The main window is applying a saved layout (`LayoutLoading`).
    virtual bool LayoutLoading() { return false; }
};

// The viewer and the list's own handlers that other issues build.
class ListViewer {
public:
    virtual ~ListViewer() = default;
    // Shows the row in the viewer (`DisplayMessage`); -1 clears it.
    virtual void DisplayMessage(std::int64_t row) {}
    // Shows the message on view again as it stands now, after a command or
    // a thread changed its state under the viewer (Dequeue, its jobs gone).
    // Unlike a selection it asks for nothing: auto-retrieve answers the
    // user's selection only.
    virtual void ShowAgain() {}
    virtual void ClearPreviewPane() {}
    // The row whose message the viewer shows (`edtMessagePane.Tag`), -1 for
    // none: the viewer's own commands act on it.
    virtual std::int64_t ShownRow() const { return -1; }
    // `SetPane`: 1 opens the preview pane, 3 closes it.
    virtual void SetPane(int paneSetting) {}
    // Enables the list-wide commands by whether the list holds real rows.
    virtual void UpdateButtons() {}
};

// The list's small dialogs of the message commands.
struct LimitChoice {
    int Item = 3;  // 0 first, 1 last, 2 date range, 3 all
    std::int64_t First = 0;
    std::int64_t Last = 0;
};

class ListDialogs {
public:
    virtual ~ListDialogs() = default;
    // `TFrmMessageLimit`: nullopt on Cancel. The default answers with the
    // stored choice and the preset counts.
    virtual std::optional<LimitChoice> MessageLimit(std::int64_t limitCount, const std::string& sortKey,
                                                    const std::string& header, int storedChoice);
    // `TFrmLoadDateRange`: the chosen days (start, end); nullopt on Cancel.
    // The default answers yesterday to today.
    virtual std::optional<std::pair<TDateTime, TDateTime>> LoadDateRange();
    // `TFrmColumnSortPrompt`: whether OK was pressed, and "Don't show this
    // again". The default answers OK and asks again.
    struct SortPromptAnswer {
        bool Ok = true;
        bool NoShow = false;
    };
    virtual SortPromptAnswer ColumnSortPrompt() { return {}; }
};

}  // namespace cvp
