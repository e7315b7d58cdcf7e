#pragma once
#include <QPointer>
#include <QTableView>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/base/GuiCommand.h"
#include "core/ui/ListKeys.h"
#include "messages/MessageListController.h"
#include "messages/MessageViewer.h"

class QAction;
class QCheckBox;
class QKeyEvent;
class QPrinter;
class QTimer;
class QMenu;
class QToolBar;

namespace cvp {

class TdcSplitter;
class MessagePane;
class MessageListModel;
class MessageRowDelegate;
class QtListDialogs;

// The list control: a flat table of the rows in view whose subject column
// draws the tree; clicks on an expander open and close threads; Home and
// End as in every list.
class MessageTreeView : public ListKeys<QTableView> {
    Q_OBJECT
public:
    explicit MessageTreeView(QWidget* parent = nullptr);

signals:
    void ExpanderClicked(int modelRow);
    void MouseDown(QMouseEvent* event, bool onExpander);
    void MouseUp();

public:
    // Answers true when a press is handled by the window alone.
    std::function<bool(QMouseEvent*)> PressHandled;
    // Select All of the list (Ctrl+A, the Edit menu's): the list's own rule,
    // which knows the rows in collapsed threads and under a filter.
    std::function<void()> SelectAllRows;
    void selectAll() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

public:
    // The header and one whole row: the least the list is shrunk to.
    QSize minimumSizeHint() const override;
    // The header and the rows kept for reading (ReadingLines).
    QSize sizeHint() const override;
};

// What the window is built with: the list's environment (its own view and,
// when none is given, its own dialogs are filled in).
struct MessagesNeighbours : ListEnvironment {
    // The private temporary folder for extracted attachments (null: the
    // system's temporary folder).
    std::function<std::string()> TempFolder;
};

// The message window `TFrmMessages`: the list toolbar, the filter dock, the
// list and the preview pane below a collapsible splitter.
class FrmMessages : public QWidget, public MessageListView {
    Q_OBJECT
public:
    explicit FrmMessages(MessagesNeighbours neighbours, QWidget* parent = nullptr);
    ~FrmMessages() override;

    MessageListController& List() { return *list_; }
    MessageViewer& Viewer() { return *viewer_; }
    MessagePane* Pane() const { return pane_; }
    MessageListModel* Model() const { return model_; }

    QToolBar* TBXToolListMenu = nullptr;
    QWidget* TBXDockFilters = nullptr;
    TdcSplitter* tdcSplitMessage = nullptr;
    MessageTreeView* tvMessages = nullptr;
    QWidget* pnlPreviewPane = nullptr;
    QAction* mnuRefresh = nullptr;
    QAction* mnuGetHeaders = nullptr;
    QAction* mnuGetNewHeaders = nullptr;
    QAction* mnuGroupToggle = nullptr;
    QAction* mnuMsgTBHelp = nullptr;
    QCheckBox* chkNewHeaders = nullptr;
    QCheckBox* chkUnreadHeaders = nullptr;
    QCheckBox* chkKept = nullptr;
    QMenu* mnuMessages = nullptr;     // the list's popup menu
    QMenu* mnuShowMsgCol = nullptr;   // "S&how"
    std::array<QAction*, 10> mnuShow{};  // the show items of sections 2 to 9
    QAction* mnuColumnEditor = nullptr;
    QAction* mnuSetDefaultWidths = nullptr;
    QAction* mnuSaveColumnVisDefault = nullptr;
    QAction* mnuSizeColorEnabled = nullptr;
    QAction* mnuZoomMessageList = nullptr;
    QAction* mnuNew = nullptr;
    QMenu* popMsgToolbar = nullptr;
    QAction* mnuCustomizeToolbar = nullptr;
    // The popup menu's items by their names in the enabling table.
    std::map<std::string, QAction*> MenuItems;
    // The submenu each item of the list menu stands in ("" the menu itself).
    std::map<std::string, std::string> MenuParents;

    // The find dialog, then the search (`Find1Click`).
    void Find();
    // `SelectLike1Click`.
    void SelectLike();
    // `mnuPrintClick` with the printer chosen (tests print to a PDF file).
    void PrintFocused(QPrinter& printer);
    // `mnuPrintClick`: the print dialog, then the report.
    void Print();
    // `mnuZoomViewerClick`.
    void ZoomViewer();
    // Esc in the viewer.
    void EscapeViewer();
    // `SetPane`.
    void ApplyPane(int paneSetting);
    // The list's popup menu enabling (`mnuMessages1Popup`).
    void UpdateListMenu();
    void FillMoveToFolders(QMenu* menu);
    // Keys of the list (also called by tests).
    bool HandleListKey(QKeyEvent* event);
    // What the key does in the list by the key-down table (None: not a key of the list's own).
    static ListAction ListKeyDownActionOf(const QKeyEvent* event);
    // The enabled state of the toolbar items from the window's state.
    void RefreshToolbar();
    QAction* ToolbarAction(const QString& name) const;

    // `DoScale`: the filter edit boxes follow the pixel density.
    void DoScale(int scalePPI, int screenWidth);
    // The column editor dialog (`mnuColumnEditorClick`).
    void ColumnEditor();
    // The rows drawn again with the settings in force (a changed highlight
    // style or colour after Settings › OK).
    void ApplyPaintSettings();

    // MessageListView
    void RowsReset() override;
    void RowsAppended(std::size_t first) override;
    void RowsChanged(std::size_t first, std::size_t last) override;
    void SetSortMark(int section, bool descending) override;
    void ApplyColumnLayout(const std::array<bool, 10>& shown, const std::array<int, 10>& widths) override;
    std::array<int, 10> CurrentWidths() override;
    void SetListFont(int charset) override;
    void SetGroupToggleEnabled(bool enabled) override;
    void SetRefreshEnabled(bool enabled) override;
    void ShowFocusedRow() override;
    int FocusedRowPlace() override;
    void ShowFocusedRowAt(int place) override;
    void ShowFocusedRowAtTop() override;
    void SelectionChanged() override;
    void FocusList() override;
    void ApplyRequestPane(int paneSetting, int autoZoom) override;
    void WhenNoBoxOpen(std::function<void()> fn) override;
    // Empties the quick-filter box of the filter toolbars plugged into
    // TBXDockFilters (they set the hook); applies nothing.
    void ClearQuickFilter() override;
    std::function<void()> ClearQuickFilterHook;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The default column widths fit their texts at the list's font, and follow it.
    void FitListColumns();
    enum class Group { Always, Message, List, HeaderCommands };
    struct ToolItem {
        QAction* action = nullptr;
        std::string command;  // a message command of another subsystem
        bool own = false;     // carried out by the window itself
        Group group = Group::Always;
    };
    QAction* AddTool(const char* caption, const char* name, Group group, std::string command,
                     std::function<void()> own = {});
    void BuildToolbar();
    void BuildMenus();
    void BuildListMenu();
    // The list menu's keys: active while the window has the focus, and
    // only for an item that the menu would enable now.
    void AddMenuShortcuts();
    void RunMenuShortcut(const std::string& item);
    void Run(const std::string& command);
    // How this view's failed commands are reported (its host's Error Log).
    GuiCommandReport CommandReport() const;
    void MirrorSelection();
    void OnSelectionChanged();
    void ScheduleSelectionPass();
    // The press on the list is over (its release, or a window that took
    // the release): the selection pass follows what it selected.
    void MouseSelectionEnded();
    void OnMouseDown(QMouseEvent* event, bool onExpander);
    void OnCurrentChanged(const QModelIndex& current);
    void ToggleExpanded(int modelRow);
    void UpdateShowItems();

    MessagesNeighbours n_;
    std::unique_ptr<QtListDialogs> dialogs_;
    std::unique_ptr<MessageListController> list_;
    // What waits for the modal box on show to go (WhenNoBoxOpen), and that box.
    std::vector<std::function<void()>> afterBoxes_;
    QPointer<QWidget> watchedBox_;
    void RunAfterBoxes();
    void BoxGone();
    std::unique_ptr<MessageViewer> viewer_;
    MessagePane* pane_ = nullptr;
    std::vector<ToolItem> tools_;
    bool messageCommandsOn_ = false, listButtonsOn_ = false, groupOpen_ = false;
    bool selectionPassPending_ = false;
    int mnuZoomViewerTag_ = 0;  // the list height before the viewer zoom
    bool viewerZoomNav_ = false, viewerZoomQueue_ = false;
    QTimer* timerActivatePane_ = nullptr;
    MessageListModel* model_ = nullptr;
    MessageRowDelegate* delegate_ = nullptr;
    bool syncingSelection_ = false;
};

// The width of the filter edit boxes for a pixel density and screen width;
// 0: leave them as they are.
int FilterEditWidth(int scalePPI, int screenWidth);

}  // namespace cvp
