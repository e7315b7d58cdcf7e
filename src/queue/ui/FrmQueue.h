#pragma once
#include <QDialog>
#include <QTableView>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/ListKeys.h"
#include "queue/QueueCommands.h"
#include "queue/QueueViewBuilder.h"
#include "queue/QueueZoom.h"
#include "queue/ui/QueueUi.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QTimer;
class QToolBar;

namespace cvp {

class QueueDelegate;
class QueueModel;

// What the queue window needs of the main window and the message list.
struct QueueWindowEnv {
    QueueDialogContext Dialogs;
    ThreadControl* Control = nullptr;  // Control() when null
    // Panel 0 of the status bar (the selection summary): what it shows now,
    // and writing it; and the busy picture of panel 3.
    std::function<std::string()> StatusText;
    std::function<void(const std::string& text)> SetStatusText;
    std::function<void(int image)> SetBusyImage;
    // Whether the message list shows a message; reloading the list.
    std::function<bool(const std::string& messageRef)> ListShowsMessage;
    std::function<void()> ReloadMessageList;
    // The download rate of the status bar (kilobytes per second, 0: none).
    std::function<double()> Rate;
    // The folder dialog of Move To (tests answer it themselves): the chosen
    // folder, or -1 when it was cancelled.
    std::function<int(QWidget* parent)> ChooseMoveFolder;
    // The Stop items changed: the connections pane's Stop, which follows
    // this window's, is brought up to date.
    std::function<void()> StopItemsChanged;
};

// The list control of the queue window: rows of one line, the Delete and
// Escape keys go to the window, Home and End as in every list.
class QueueTableView : public ListKeys<QTableView> {
    Q_OBJECT
public:
    explicit QueueTableView(QWidget* parent = nullptr);

signals:
    void SelectionChanged();

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
};

// The docked queue view `TFrmQueue`: toolbars, the filter bar, the job list
// with its popup menu, and the commands on jobs. The queue thread rebuilds
// the rows (QueueViewBuilder) and the other threads send verbs; both reach
// the window on the GUI thread. While a command runs (its progress window
// and questions let events through) they wait and are applied afterwards.
class FrmQueue : public QWidget, public QueueWindowSink {
    Q_OBJECT
public:
    explicit FrmQueue(QueueWindowEnv env, QWidget* parent = nullptr);
    ~FrmQueue() override;
    static FrmQueue* Instance();

    QueueModel* Model() const { return model_; }
    std::shared_ptr<QueueViewBuilder> Builder() const { return builder_; }
    QueueViewFilter Filter() const;

    // --- controls ---
    QToolBar* TBXToolbarQueue = nullptr;
    QToolBar* tbxQueueFilter = nullptr;
    QueueTableView* tvQueue = nullptr;
    QAction *mnuResyncQueue = nullptr, *mnuRelease = nullptr, *mnuReleaseSelected = nullptr, *mnuReleaseAll = nullptr,
            *mnuStartQueue = nullptr, *mnuHold = nullptr, *mnuHoldSelected = nullptr, *mnuHoldAll = nullptr,
            *mnuPauseQueue = nullptr, *mnuLowerPriority = nullptr, *mnuPriority = nullptr,
            *mnuTBAssignPriority = nullptr, *mnuTBDownloadNext = nullptr, *mnuRetry = nullptr,
            *mnuRestartCycle = nullptr, *mnuTBSkipServer = nullptr, *mnuTBMoveTo = nullptr,
            *mnuTBDownloadTo = nullptr, *mnuQueueTools = nullptr, *mnuQueueSkipServer = nullptr,
            *mnuQueueRestartCycle = nullptr, *mnuDelete = nullptr, *mnuQueueDeleteSelected = nullptr,
            *mnuQueueDeleteAll = nullptr, *mnuTBDeleteSelected = nullptr, *mnuTBDeleteAll = nullptr,
            *mnuQueueInfo = nullptr, *mnuStopQueue = nullptr, *mnuPauseAttachments = nullptr, *mnuZoomQueue = nullptr,
            *mnuQHelp = nullptr, *mnuTBCustomize = nullptr;
    QCheckBox *chkAllJobs = nullptr, *chkActiveJobs = nullptr, *chkErrors = nullptr, *chkHeld = nullptr;
    QLineEdit* edtQueueFilter = nullptr;
    QAction *tbxQueueApplyFilter = nullptr, *tbxQueueClearFilter = nullptr;
    QMenu* mnuQueue = nullptr;  // the list's popup
    QMenu* mnuColumns = nullptr;
    QMenu* mnuDownloadFrom = nullptr;
    QAction *mShowQueue1 = nullptr, *mnuQuickFilter = nullptr, *mnuAssignPriorityLevel = nullptr,
            *DownloadNow1 = nullptr, *SkipCurrentServer1 = nullptr, *RestartServerCycle1 = nullptr,
            *mnuMoveTo = nullptr, *mnuDownloadTo = nullptr, *HoldJob1 = nullptr, *ReleaseJob1 = nullptr,
            *RetryJob1 = nullptr, *mnuFinalize = nullptr, *mnuQSelectAll = nullptr, *DeleteJob1 = nullptr,
            *UnqueueAllJobs1 = nullptr;
    std::array<QAction*, 9> mnuColumn{};  // by section
    QueueZoom Zoom;
    // Runs the window's modal dialogs (tests answer them themselves).
    std::function<int(QDialog&)> ExecDialog = [](QDialog& d) { return d.exec(); };

    // --- QueueWindowSink ---
    void UpdateQueue(const QueueUpdateVerb& verb) override;
    void SwapStore(std::shared_ptr<QueueRowStore> store) override;
    void ShowBusyIcon(int image) override;
    void SetStopItemsEnabled(bool enabled) override;

    // --- the window's own steps ---
    void UpdateButtons();
    void HideQueueColumns();
    // The default widths fit their texts at the list's font, and follow it.
    void FitQueueColumns();
    void RestoreQueueColumns();
    void DoScale(int screenWidth);
    void chkAllJobsClick();
    void chkBoxClick();  // Active, Errors, Held
    void mShowQueue1Click();
    void mnuColumnClick(int section);
    void tvQueueHeaderColumnClick(int section);
    void tvQueueHeaderColumnResize(int section, int newSize);
    void tbxQueueApplyFilterClick();
    void tbxQueueClearFilterClick();
    void mnuQSelectAllClick();
    void tvQueueAfterSelectionChange();
    void tvQueueDblClick();
    void mnuQueuePopup();
    void ApplyPopupState();
    std::optional<std::int64_t> FocusedTag() const;
    QString LineHint(const QModelIndex& index);
    std::vector<std::int64_t> SelectedTags() const;
    // View in Queue: the last row whose Message-ID column is `headerID`
    // becomes the only selected and the focused row, scrolled into view (a
    // quick filter hiding it is cleared first); false when no row shows it.
    bool FocusMessage(const std::string& headerID);
    // The removals of "COMPLETE" verbs waiting for the next batch.
    void FlushRemovals();

    // --- commands ---
    void mnuLowerPriorityClick();
    void mnuPriorityClick();
    void mnuAssignPriorityLevelClick();
    void mnuReleaseSelectedClick();
    void mnuReleaseAllClick();
    void mnuHoldSelectedClick();
    void mnuHoldAllClick();
    void mnuStopQueueClick();
    void mnuQueueDeleteSelectedClick();
    void mnuQueueDeleteAllClick();
    void mnuRetryClick();
    void mnuQueueSkipServerClick();
    void mnuQueueRestartCycleClick();
    void DownloadNow1Click();
    void mnuDownloadToClick();
    void DownloadServerClick(std::int64_t serverID, const std::string& serverName);
    void mnuFinalizeClick();
    void mnuQueueInfoClick();
    void mnuZoomQueueClick();
    void mnuResyncQueueClick();
    void mnuQHelpClick();
    void mnuQuickFilterClick();
    void mnuTBCustomizeClick();
    void mnuPauseAttachmentsClick();
    void mnuMoveToClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildToolbars();
    void BuildPopup();
    QAction* Act(const char* name, const char* caption, const char* hint, void (FrmQueue::*handler)());
    // Runs a command on the rows: pending removals first, verbs and rebuilds
    // that arrive meanwhile afterwards.
    void RunCommand(const std::function<void(QueueCommandContext&)>& body);
    QueueCommandContext Context();
    void PublishFilter();
    ThreadControl& Ctl() const;
    void Later(std::function<void()> step);
    void ApplyVerbNow(const QueueUpdateVerb& verb);
    void SwapNow(std::shared_ptr<QueueRowStore> store);
    // Clears panel 0 when it still shows this window's selection summary.
    void TakeBackSummary();

    QueueWindowEnv env_;
    std::shared_ptr<QueueViewBuilder> builder_;
    QueueModel* model_ = nullptr;
    QueueDelegate* delegate_ = nullptr;
    QTimer* flushTimer_ = nullptr;
    int commandDepth_ = 0;
    std::vector<std::function<void()>> deferred_;
    bool deferredStore_ = false;
    bool restoringColumns_ = false;
    std::string shownSummary_;  // the selection summary last put in panel 0
};

}  // namespace cvp
