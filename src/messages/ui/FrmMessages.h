#pragma once
#include <QTableView>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "messages/MessageListController.h"

class QAction;
class QCheckBox;
class QMenu;
class QToolBar;

namespace cvp {

class CollapsibleSplitter;
class MessageListModel;
class MessageRowDelegate;
class QtListDialogs;

// The list control: a flat table of the rows in view whose subject column
// draws the tree; clicks on an expander open and close threads.
class MessageTreeView : public QTableView {
    Q_OBJECT
public:
    explicit MessageTreeView(QWidget* parent = nullptr);

signals:
    void ExpanderClicked(int modelRow);
    void MouseDown();
    void MouseUp();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// What the window is built with: the list's environment (its own view and,
// when none is given, its own dialogs are filled in) and the help site (an
// address ending in "/"; empty: Help does nothing).
struct MessagesNeighbours : ListEnvironment {
    std::string HelpSite;
};

// The message window `TFrmMessages`: the list toolbar, the filter dock, the
// list and the preview pane below a collapsible splitter.
class FrmMessages : public QWidget, public MessageListView {
    Q_OBJECT
public:
    explicit FrmMessages(MessagesNeighbours neighbours, QWidget* parent = nullptr);
    ~FrmMessages() override;

    MessageListController& List() { return *list_; }
    MessageListModel* Model() const { return model_; }

    QToolBar* TBXToolListMenu = nullptr;
    QWidget* TBXDockFilters = nullptr;
    CollapsibleSplitter* tdcSplitMessage = nullptr;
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

    // `DoScale`: the filter edit boxes follow the pixel density.
    void DoScale(int scalePPI, int screenWidth);
    // The column editor dialog (`mnuColumnEditorClick`).
    void ColumnEditor();

    // MessageListView
    void RowsReset() override;
    void RowsChanged(std::size_t first, std::size_t last) override;
    void SetSortMark(int section, bool descending) override;
    void ApplyColumnLayout(const std::array<bool, 10>& shown, const std::array<int, 10>& widths) override;
    std::array<int, 10> CurrentWidths() override;
    void SetListFont(int charset) override;
    void SetGroupToggleEnabled(bool enabled) override;
    void SetRefreshEnabled(bool enabled) override;
    void ShowFocusedRow() override;
    void FocusList() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolbar();
    void BuildMenus();
    void MirrorSelection();
    void OnSelectionChanged();
    void OnCurrentChanged(const QModelIndex& current);
    void ToggleExpanded(int modelRow);
    void UpdateShowItems();

    MessagesNeighbours n_;
    std::unique_ptr<QtListDialogs> dialogs_;
    std::unique_ptr<MessageListController> list_;
    MessageListModel* model_ = nullptr;
    MessageRowDelegate* delegate_ = nullptr;
    bool syncingSelection_ = false;
    bool shownOnce_ = false;
};

// The width of the filter edit boxes for a pixel density and screen width;
// 0: leave them as they are.
int FilterEditWidth(int scalePPI, int screenWidth);

}  // namespace cvp
