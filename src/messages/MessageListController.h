#pragma once
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/RowPatches.h"
#include "messages/FoundRowsListing.h"
#include "messages/GroupLoader.h"
#include "messages/ListFilters.h"
#include "messages/ListInteraction.h"
#include "messages/ListNeighbours.h"
#include "messages/MessageList.h"
#include "messages/ViewState.h"

namespace cvp {

class Connection;
struct Settings;

// What the window does with the list's rows and columns (the Qt window
// implements it; tests use the defaults).
class MessageListView {
public:
    virtual ~MessageListView() = default;
    // The rows were replaced, reordered, expanded or collapsed.
    virtual void RowsReset() {}
    // These rows changed in place (flags, tags, bold).
    virtual void RowsChanged(std::size_t first, std::size_t last) {}
    // Top-level rows were appended from row `first` on, behind every row;
    // the rows before, their selection and the focus are as they were.
    virtual void RowsAppended(std::size_t first) { RowsReset(); }
    // Only the selected marks of the rows changed.
    virtual void SelectionChanged() { RowsReset(); }
    // The sort mark of a header section (-1: none).
    virtual void SetSortMark(int section, bool descending) {}
    // Visibility and widths of sections 0 to 9.
    virtual void ApplyColumnLayout(const std::array<bool, 10>& shown, const std::array<int, 10>& widths) {}
    // The current widths of sections 0 to 9.
    virtual std::array<int, 10> CurrentWidths() { return {}; }
    // `UpdateMsgListFont`: the list font with this character set.
    virtual void SetListFont(int charset) {}
    virtual void SetGroupToggleEnabled(bool enabled) {}
    virtual void SetRefreshEnabled(bool enabled) {}
    // Runs `fn` once no box is open over the program's windows (a box the
    // user has yet to answer is not covered by one that comes by itself);
    // at once when none is.
    virtual void WhenNoBoxOpen(std::function<void()> fn) { fn(); }
    // Makes the focused row current and scrolls it into view.
    virtual void ShowFocusedRow() {}
    // Scrolls so that the focused row stands at the top of the view.
    virtual void ShowFocusedRowAtTop() { ShowFocusedRow(); }
    // Where the focused row stands in the view (from the top); -1 when it
    // is not in view.
    virtual int FocusedRowPlace() { return -1; }
    // Scrolls so that the focused row stands at that place again.
    virtual void ShowFocusedRowAt(int place) { ShowFocusedRow(); }
    virtual void FocusList() {}
    virtual void ClearQuickFilter() {}
    // After a double-click request: the pane options of the open group
    // (`PaneSetting` 2, or 1 with the list pane minimized, opens the pane at
    // half height; `AutoZoom` 1 zooms the viewer; either moves the focus to
    // the viewer a moment later).
    virtual void ApplyRequestPane(int paneSetting, int autoZoom) {}
};

// The environment of the list: its connections and neighbours. Null
// pointers get do-nothing defaults.
struct ListEnvironment {
    std::function<Connection&()> Gui;
    std::function<Connection&()> ListLoad;
    std::shared_ptr<ListIni> Ini;
    WorkgroupNavigator* Navigator = nullptr;
    MainNavigator* MainNav = nullptr;
    MessagesHost* Host = nullptr;
    ListViewer* Viewer = nullptr;
    ListDialogs* Dialogs = nullptr;
    ListFilters* Filters = nullptr;
    MessageListView* View = nullptr;
    // True: the loader runs on the calling thread (tests). Otherwise it runs
    // on a thread of its own and its result is posted to the GUI thread.
    bool LoadInline = false;
    int ScalePPI = 96;
};

// The message list of `TFrmMessages` without its widgets: the rows, the
// open-node state, loading a navigator node (`LoadMessages`,
// `SortMessages`), the row patches, sorting in place, the column layout and
// view state, and the navigator marks. GUI thread only, except that the
// loader builds a new row set on its own thread.
class MessageListController {
public:
    explicit MessageListController(ListEnvironment env);
    ~MessageListController();
    MessageListController(const MessageListController&) = delete;
    MessageListController& operator=(const MessageListController&) = delete;

    // --- the rows -----------------------------------------------------------
    MessageList& Rows() { return *rows_; }
    const MessageList& Rows() const { return *rows_; }
    std::int64_t FocusedRow() const { return focused_; }
    void SetFocusedRow(std::int64_t row) { focused_ = row; }
    bool FilteredVisibility() const { return filteredVisibility_; }
    void SetFilteredVisibility(bool on);
    // The hide mode without a repaint (inside a filter pass, whose caller
    // repaints once).
    void SetHideMode(bool on) { filteredVisibility_ = on; }

    // --- the open-node state (what the list shows) ----------------------------
    bool GroupOpen = false;
    bool OpenIsWorkgroup = false;
    int OpenGroupID = 0;
    bool MouseSelecting = false;
    bool SkipSaveDialog = false;
    bool CollapsingAll = false;
    bool DeletePermanently = false;
    int PaneSetting = 0;
    int AutoZoom = 0;
    std::string SaveFolder;
    bool DeleteRunning = false;
    std::string QFListFile;
    bool HeaderShiftClick = false;
    int ThreadExpand = 0;

    int CurrentWorkgroupID = -1;
    int CurrentNewsgroupID = -1;
    bool FolderViewActive = false;
    bool AggregateViewActive = false;
    bool MyPostsView = false;
    std::string LoadedGroupKey;
    std::string MessageViewName;
    std::size_t MessageCount = 0;
    std::size_t UnreadCount = 0;
    bool MessageSortReverse = false;
    bool BodySearchActive = false;
    int DefaultMoveFolderID = 0;
    int ActiveFilterID = -1;
    ColumnWidths GroupColumnWidths = kDefaultColumnWidths;
    std::string HideShowText;
    bool ColumnWidthsApplying = false;
    // The check marks of the show items of sections 2 to 9 (index = section).
    std::array<bool, 10> ColumnShown{true, true, true, true, true, true, true, true, true, true};
    // The load boxes "New", "Unread" and "Kept".
    HeaderBoxes Boxes;
    // Article grouping ("Group") is checked / enabled.
    bool GroupToggle = false;
    bool GroupToggleEnabled = true;
    // The header section that shows the sort mark (-1: none) and its direction.
    int SortSection = -1;
    bool SortDescending = false;

    // --- loading --------------------------------------------------------------
    // `LoadMessages`: opens the node selected in the navigator.
    void LoadMessages();
    // `SortMessages`: loads the navigator's node (or, with reload, the group
    // that is open) by a sort key, focusing selectMessageRef afterwards.
    // `done` runs when the load has ended, however it ended.
    void SortMessages(const std::string& sortKey, const std::string& selectMessageRef, bool reload,
                      std::function<void()> done = {});
    // Reloads the open group with its sort key, focusing the focused message again.
    void Refresh();
    // Whether the list shows rows loaded from the database: a group, a
    // Saved Items folder, Imported Messages or My Posts.
    bool ShowsLoadedRows() const { return GroupOpen || MyPostsView || !LoadedGroupKey.empty(); }
    // After a command failed (its transaction rolled back): reloads
    // whatever the list shows, so that no row keeps a flag that was undone.
    void RefreshAfterFailure() {
        if (ShowsLoadedRows())
            Refresh();
    }
    // Rows of the loaded group may have gone or come back behind the list
    // (Delete All, a restore from the Trash, a purge): `onView` reads the
    // group again now, else it is read again when the list is next opened
    // or shown (RowsOutOfDate).
    void ListOutOfDate(bool onView);
    bool RowsOutOfDate = false;
    // A view that replaces the rows (a search's results, My Posts) takes
    // the list over, before the list comes on view: the group it showed
    // is not read again for that.
    void TakeOver() { RowsOutOfDate = false; }
    // The main window's caption, workspace title and status text of the
    // list, given again when the list comes on view.
    void ShowViewTexts();
    bool LoadRunning() const { return loadRunning_; }
    // Runs `fn` once the list's load has ended, a load asked for while
    // another ran included; at once when no load runs.
    void AfterLoad(std::function<void()> fn);
    // Waits for a loader thread (tests, shutdown); its result still comes
    // through the GUI thread's queue.
    void WaitForLoad();
    // Leaves the list empty with nothing open (Close Message Group).
    void CloseGroup();

    // --- patches --------------------------------------------------------------
    // Applies a patch by the "on show" rule; during a load it is also kept
    // and applied again to the new rows.
    void ApplyPatch(const RowPatch& patch);
    // The sink the list installs for PostRowPatch.
    std::shared_ptr<RowPatchSink> PatchSink() const { return sink_; }

    // `UpdateMessageFlags`: the first row of the Message-ID (in list order)
    // takes the state ("NOTAVAIL", "RETRIEVED" or a file type); repainted.
    void UpdateMessageFlags(const std::string& messageRef, const std::string& state, bool saved);
    // "Color Size Column": the size colours on or off, stored as a setting.
    void ToggleSizeColors();

    // --- containers, counts, viewer ---------------------------------------
    void SetGroupCounts();
    void SetThreadFlag();
    void ApplyFilter();
    // Recounts MessageCount and UnreadCount and shows them.
    void UpdateCounts();
    std::string CountText() const;
    // `ViewMessage`: the focused row into the viewer, the focus to the list.
    void ViewMessage();
    // The open group's pane options after a double-click request.
    void ApplyRequestPane() { env_.View->ApplyRequestPane(PaneSetting, AutoZoom); }
    // Empties the list for the rows a body search adds and marks it busy;
    // the filter in force holds for them.
    void BeginBodySearch(const std::string& title);
    // The body search's rows, page by page, its end and its cancel
    // (FoundRowsListing).
    void AppendTopLevelRows(const std::vector<MessageList::RowData>& rows) { found_.AppendPage(rows); }
    void BodySearchComplete(const std::string& note = {}) { found_.Complete(note); }
    void AskToCancelBodySearch(const std::string& instruction, const std::string& content) {
        found_.AskToCancel(instruction, content);
    }

    // --- sorting --------------------------------------------------------------
    void SortTree(int section, bool descending);
    void AddSortSection(int section);
    // `SaveSort`: sortIndex -1 takes the section with the sort mark.
    void SaveSort(int sortIndex, int workgroupID, int newsgroupID);

    // --- columns and view state -------------------------------------------
    void RestoreHideShow();
    void SaveHideShow();
    // A show command of section 2 to 9 (`mnuShowExpiresClick`, ...).
    void ToggleColumn(int section);
    // `mnuSetDefaultWidthsClick` and `mnuSaveColumnVisDefaultClick`.
    void SetDefaultWidths();
    void SaveColumnVisibilityAsDefault();
    void SaveLastMessage(const std::string& messageRef, int workgroupID, int newsgroupID);
    // The focused message of the open group is stored (at exit and when another group opens).
    void RememberFocusedMessage();

    // --- frame --------------------------------------------------------------
    void UpdateMsgListFont(int charset);
    // A load box was clicked: stored in [HeaderLoading], then Refresh.
    void SetHeaderBox(int box, bool checked);
    void GetHeadersCommand();
    void GetNewHeadersCommand();
    void SetLayout(const std::string& layoutName);
    void DisableMessageLoad();
    void EnableMessageLoad();
    void UnSetWGNewStatus(int workgroupID);
    void UnSetGroupNewStatus(int workgroupID, int newsgroupID);
    void UnSetSubfolderNewStatus(int folderID);
    void UnSetIMNewStatus();

    // --- selection, finding and reading (GUI thread) -----------------------
    // Find's state: the text, "SUBJECT", "AUTHOR" or "MESSAGEID", "DOWN" or "UP".
    std::string FindText;
    std::string FindField = "SUBJECT";
    std::string FindDirection = "DOWN";
    // The Tag of the list toolbar's Zoom (1 while the list is zoomed).
    int ListZoomTag = 0;
    bool ListZoomQueueMinimized = false;

    // `MessageSelectable`: selected, and not hidden while hidden rows are out of view.
    bool MessageSelectable(std::size_t row) const;
    // `MsgSelectCount`: selected rows that are not DUMMY (selected rows the
    // filter hides from view are deselected on the way).
    std::size_t MsgSelectCount();
    std::string MsgSelectSize() const;
    // The selection pass after every selection change: collapsed threads
    // keep no selected hidden replies, a collapsed article group stands for
    // its members; then the status text and the viewer.
    void SelectionPass();
    void SelectAll();
    void SelectLike(const SelectLikeCriteria& criteria);
    // The focused row's author, date, lines and subject for Select Like.
    void CollapseAllThreads();
    void CollapseCurrentThread();
    void ExpandAllThreads();
    void ExpandCurrentThread();
    // `tvMessagesItemCollapse`: the user collapsed a row.
    void RowCollapsed();
    void SkipToNextThread();
    void SkipToPrevThread();
    void ShowRelatedMessage(const std::string& link);
    void FindMessage();
    void FindNextMessage();
    void SKReadFromList();
    // Clears the selection, then selects, focuses and shows the row.
    void FocusAlone(std::size_t row);
    // A mouse button went down on a row of the list: its section, the
    // distance from the section's left edge, whether it hit the expander.
    enum class MouseButton { Left, Middle, Right };
    void MouseDownOnRow(std::int64_t row, int section, int xInSection, MouseButton button, bool shift, bool ctrl,
                        bool onExpander);
    MenuContext MenuState() const;
    // Esc in the list (a zoomed list ends its zoom, else the navigator shows).
    void EscapeInList();
    // "&Zoom" of the list toolbar.
    void ToggleListZoom();

    // --- column sorting, refresh and the global view ----------------------
    // `tvMessagesHeaderColumnClick`.
    void HeaderColumnClick(int section);
    // The global view ("My Posts"): its title, sort key and direction.
    std::string GlobalViewTitle;
    std::string GlobalViewSortKey = "THREAD";
    bool GlobalViewReverse = false;
    // The main window's "My Posts": own posts and the replies to them.
    void OpenMyPosts();
    // `SortGlobalMessages`: loads the rows that `GlobalViewScope` selects.
    void SortGlobalMessages(const std::string& sortKey, const std::string& selectMessageRef,
                            std::function<void()> done = {});
    ListScope GlobalViewScope;
    // `HideMsgColumns`: the [Hidden] keys of Imported Messages and the global view.
    void HideMsgColumns();
    // `tvMessagesHeaderColumnResize`: remembers a width the user gave a section.
    void ColumnResized(int section, int width);

    ListEnvironment& Env() { return env_; }

private:
    // Reads the open group again with its sort key, keeping the focused
    // message where it stood.
    void ReloadOpenGroup(const std::string& focusedRef);
    struct PendingLoad {
        LoadRequest Request;
        std::shared_ptr<std::atomic<bool>> CancelFlag;  // Request.Cancel points into it
        std::string SortKey;
        std::string LayoutName;
        std::function<void()> Done;
        bool Global = false;  // the global view
    };
    void StartLoad(std::unique_ptr<PendingLoad> load);
    // The limit and date-range dialogs of a large load; false (and the load
    // ended) when they were cancelled.
    bool ChooseLimit(LoadRequest& req, std::int64_t limit, std::int64_t headerCount, const std::string& sortKey,
                     const std::function<void()>& done);
    // The request's mode, options and settings for the loader thread.
    void PrepareLoad(LoadRequest& req, const std::string& sortKey, const std::string& selectRef, int threadExpand);
    // Find's column of a row and whether the row is one Find can stop at.
    std::string FindColumnText(std::size_t row) const;
    bool FindRowMatches(std::size_t row) const;
    void FinishLoad(std::unique_ptr<PendingLoad> load, LoadResult result);
    void ShowPlaceholder(const std::string& sortKey, const std::string& layoutName, bool global = false);
    // The headers a load of `scope` will read; nullopt when the count failed,
    // which is told with `intro` before the error and leaves the list empty.
    std::optional<std::int64_t> CountOrReport(const ListScope& scope, const char* intro);
    void ShowGlobalCaptions();
    void EndLoad(const std::function<void()>& done);
    void ClearRows();
    void ApplyPatchTo(const RowPatch& patch);
    void ShowCaptions();
    Connection& Gui();
    std::shared_ptr<const Settings> Snapshot() const;
    void ApplyColumns();
    void ClearMarks(const std::function<bool(const std::vector<MainNavigatorNode>&, int)>& match, int parentTag);

    ListEnvironment env_;
    std::unique_ptr<MessageList> rows_;
    std::int64_t focused_ = -1;
    bool filteredVisibility_ = false;
    std::string aggregateIDs_;
    bool navigatorBold_ = false;

    // The load in progress.
    bool loadRunning_ = false;
    // A node was chosen while a load ran: LoadMessages again once it ends.
    bool loadAgain_ = false;
    // The rows a body search lists into the list.
    FoundRowsListing found_{*this};
    // A global view asked for while a load ran: loaded once it ends. The
    // later of a node and a global view is the one shown.
    struct GlobalAgain {
        std::string SortKey, SelectRef;
        std::function<void()> Done;
    };
    std::optional<GlobalAgain> globalAgain_;
    // Lets go of a global view still waiting (its `done` runs).
    void DropGlobalAgain();
    // The running load's rows are not wanted any more (a body search took
    // the list over): it ends without touching the list.
    bool dropLoad_ = false;
    // What waits for the running load to end, run once it has.
    void RunLoadAgain();
    std::vector<std::function<void()>> afterLoad_;
    // The AfterLoad work, once no load runs or waits.
    void LoadsEnded();
    std::vector<RowPatch> patchesDuringLoad_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::thread loader_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<RowPatchSink> sink_;

    // Defaults for neighbours nobody plugged in.
    WorkgroupNavigator defNavigator_;
    MainNavigator defMainNav_;
    MessagesHost defHost_;
    ListViewer defViewer_;
    ListDialogs defDialogs_;
    ListFilters defFilters_;
    MessageListView defView_;
};

// The height of the list after the window's height changed (`FormResize`):
// it keeps its share; a grown window with the preview pane collapsed gives
// the list all the room, and the list never exceeds the room when shrinking.
int ListHeightAfterResize(int listHeight, int baseHeight, int newWindowHeight, int panelHeight, int splitterHeight,
                          bool previewMinimized);

}  // namespace cvp
