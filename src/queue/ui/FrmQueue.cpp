/*
 * Shows the download queue as a table and carries out the user's commands on it. The window hands
 * a QueueViewBuilder to SetQueueView; whole new row sets then come in through SwapStore and single
 * changes through UpdateQueue. The view boxes only publish a filter and wake the queue thread,
 * which builds the rows, while the quick filter and column sorting work on the model. Commands go
 * through RunCommand, which holds back arriving changes until the command has ended. Jobs are
 * named by tag, not by row, since rows move.
 */
#include "queue/ui/FrmQueue.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <vector>

#include "core/base/FileUtils.h"
#include "core/base/GuiCommand.h"
#include "core/base/IniFile.h"
#include "core/db/RunQuery.h"
#include "core/text/TextUtils.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/Drawing.h"
#include "core/ui/ToolbarEditor.h"
#include "core/ui/ToolbarLayout.h"
#include "engine/DisplayedRate.h"
#include "queue/Finalize.h"
#include "queue/QueueDetails.h"
#include "queue/QueueMoveTo.h"
#include "queue/QueueViewText.h"
#include "queue/ui/FrmDownloadTo.h"
#include "queue/ui/FrmQueueDetails.h"
#include "queue/ui/FrmQueueInfo.h"
#include "queue/ui/QueueDelegate.h"
#include "queue/ui/QueueModel.h"
#include "servers/ServerList.h"
#include "services/ui/HelpFile.h"
#include "services/ui/WorkgroupPrompts.h"
#include "settings/CvpIni.h"
#include "settings/Settings.h"

namespace cvp {

using namespace queue_ui;

namespace {

// The window built last. The destructor clears it only if it still points to that window.
FrmQueue* g_instance = nullptr;

// Rows that went are taken out of the view at most this often.
constexpr int kFlushMs = 100;

// What the code needs for one column: its menu item, its keys in the ini sections Hidden and
// Queue, and the width used when none is stored or the stored one cannot be read.
struct ColumnDef {
    const char* menuName;
    const char* menuCaption;
    const char* hiddenKey;
    const char* widthKey;
    int defaultWidth;  // read when a hidden column is shown again
};
// Indexed by section number, so the order must match the qs constants and the model's columns; a
// swapped line would hide or size the wrong column.
const ColumnDef kColumns[kQueueSections] = {
    {"mnuColumnStatus", "S&tatus", "QStatus", "Status", 120},
    {"mnuColumnDescription", "&Description", "QDescription", "Description", 250},
    {"mnuColumnErrors", "&Errors", "QErrors", "Errors", 45},
    {"mnuColumnAutoSave", "&Auto-Save Destination", "QAutoSave", "SaveDir", 200},
    {"mnuColumnSize", "&Size", "QSize", "Size", 80},
    {"mnuColumnPriority", "&Priority", "QPriority", "Priority", 45},
    {"mnuColumnExpiry", "&Expiration", "QExpiry", "Expires", 120},
    {"mnuColumnServer", "&Current Server", "QServer", "Server", 120},
    {"mnuColumnMsgID", "&Message-ID", "QMsgID", "Message-ID", 120},
};

QCheckBox* BoxItem(const char* name, const char* caption, const char* hint) {
    auto* c = new QCheckBox(QString::fromLatin1(caption));
    c->setObjectName(QLatin1String(name));
    c->setToolTip(QString::fromLatin1(hint));
    return c;
}

}  // namespace

QueueTableView::QueueTableView(QWidget* parent) : ListKeys<QTableView>(parent) {}

// Passes the protected virtual on as a signal. The base call comes first, so that the view has
// handled the change before listeners run.
void QueueTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    emit SelectionChanged();
}

FrmQueue* FrmQueue::Instance() { return g_instance; }

// The order of the parts matters: BuildPopup adds its shortcuts to tvQueue, the layout needs the
// toolbars, and the builder is made known only when everything it can reach exists.
FrmQueue::FrmQueue(QueueWindowEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
    g_instance = this;
    setObjectName(QStringLiteral("FrmQueue"));
    setWindowTitle(QStringLiteral("Corvane Pro - Queue"));
    if (!env_.Rate)
        env_.Rate = [] { return DisplayedRate(); };
    // The default asks with AskMoveFolder. A result of -1 stands for no folder, whether cancelled
    // or lacking a database or ini, and mnuMoveToClick stops on it.
    if (!env_.ChooseMoveFolder)
        env_.ChooseMoveFolder = [this](QWidget* parent) {
            if (!env_.Dialogs.Gui || !env_.Dialogs.Ini)
                return -1;
            const std::optional<int> folder = AskMoveFolder(*env_.Dialogs.Gui, *env_.Dialogs.Ini, true, parent,
                                                            [this](QDialog& d) { return ExecDialog(d); });
            return folder ? *folder : -1;
        };

    model_ = new QueueModel(this);
    model_->SetDateFormatter([](TDateTime d) { return LocaleDateTime(d); });
    delegate_ = new QueueDelegate(this);
    delegate_->HintFor = [this](const QModelIndex& i) { return LineHint(i); };
    // The delegate calls these functions when it needs the value, and they read the current
    // settings each time, so a changed setting needs no rewiring.
    delegate_->SelectedTextColour = [] {
        auto s = CurrentSettings();
        // With the glass style selected rows keep the normal font colour.
        return ToQColor(ResolveColour(s->ListHighlightStyle == lhsGlass ? s->QueueFontColor : s->QueueHLTextColor));
    };
    delegate_->HighlightStyle = [] { return static_cast<int>(CurrentSettings()->ListHighlightStyle); };
    // Gathers removals. The timer is started by the first removal and not restarted by later ones,
    // so a steady stream of finished jobs still leaves the view about every 100 ms.
    flushTimer_ = new QTimer(this);
    flushTimer_->setSingleShot(true);
    flushTimer_->setInterval(kFlushMs);
    connect(flushTimer_, &QTimer::timeout, this, &FrmQueue::FlushRemovals);

    BuildToolbars();

    tvQueue = new QueueTableView;
    tvQueue->setObjectName(QStringLiteral("tvQueue"));
    tvQueue->setModel(model_);
    tvQueue->setItemDelegate(delegate_);
    tvQueue->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvQueue->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvQueue->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvQueue->setShowGrid(false);
    tvQueue->setWordWrap(false);
    tvQueue->setTextElideMode(Qt::ElideRight);
    tvQueue->verticalHeader()->hide();
    tvQueue->verticalHeader()->setDefaultSectionSize(17);
    tvQueue->verticalHeader()->setMinimumSectionSize(10);
    tvQueue->horizontalHeader()->setFixedHeight(19);
    tvQueue->horizontalHeader()->setSectionsClickable(true);
    tvQueue->horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 shows no mark: the rows are in the queue's own order until a header is clicked.
    tvQueue->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    tvQueue->horizontalHeader()->setHighlightSections(false);
    tvQueue->horizontalHeader()->setStretchLastSection(false);
    tvQueue->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see Escape before the table does.
    tvQueue->installEventFilter(this);
    const int formWidths[kQueueSections] = {200, 250, 45, 200, 45, 50, 120, 120, 120};
    for (int s = 0; s < kQueueSections; ++s)
        tvQueue->horizontalHeader()->resizeSection(s, formWidths[s]);

    BuildPopup();

    // The commands on one row, the quick filter below them.
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterRow->addWidget(tbxQueueFilter);
    filterRow->addStretch(1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(TBXToolbarQueue);
    v->addLayout(filterRow);
    v->addWidget(tvQueue, 1);

    connect(tvQueue->horizontalHeader(), &QHeaderView::sectionClicked, this, &FrmQueue::tvQueueHeaderColumnClick);
    connect(tvQueue->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { tvQueueHeaderColumnResize(section, size); });
    connect(tvQueue, &QueueTableView::SelectionChanged, this, &FrmQueue::tvQueueAfterSelectionChange);
    // Jobs that end, are taken out or read anew leave the selection without
    // a selection change: the summary follows them.
    auto followRows = [this] {
        // An empty shownSummary_ means no summary of this window is showing, so a change of rows
        // must not put one into the status text.
        if (!shownSummary_.empty())
            tvQueueAfterSelectionChange();
    };
    connect(model_, &QAbstractItemModel::rowsRemoved, this, followRows);
    connect(model_, &QAbstractItemModel::modelReset, this, followRows);
    // Finished jobs leave in one relayout (FlushRemovals), as do rows a
    // sort or the quick filter moves or hides.
    connect(model_, &QAbstractItemModel::layoutChanged, this, followRows);
    // What the popup items allow depends on the focused job, so moving the focus alone has to
    // refresh them.
    connect(tvQueue->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateButtons(); });
    connect(tvQueue, &QAbstractItemView::doubleClicked, this, [this] { tvQueueDblClick(); });
    // The item states are refreshed just before the menu opens. For a scroll area Qt gives the
    // position in viewport coordinates, hence the viewport's mapping.
    connect(tvQueue, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        mnuQueuePopup();
        mnuQueue->exec(tvQueue->viewport()->mapToGlobal(p));
    });

    // "Defer Attachment Processing" as the last run left it.
    if (env_.Dialogs.Ini && env_.Dialogs.Ini->Read("Queue", "DeferAttachProcess", "0") == "1") {
        // setChecked does not emit triggered, so the handler does not run and the control flag has
        // to be set by hand.
        mnuPauseAttachments->setChecked(true);
        Ctl().DeferAttachProcess = true;
    }
    // Widths first, then the hidden flags, then the fitting, so that the fit starts from the
    // stored widths and the columns really on view.
    RestoreQueueColumns();
    HideQueueColumns();
    FitQueueColumns();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        DoScale(screen->geometry().width());

    // The sink and the filter are in place before SetQueueView makes the builder known; otherwise
    // a first build could run without the user's filter or with nowhere to deliver its rows.
    builder_ = std::make_shared<QueueViewBuilder>();
    builder_->SetSink(this);
    PublishFilter();
    SetQueueView(builder_);
    UpdateButtons();
}

// The sink is taken away first, because the builder is shared and may outlive the window. A view
// or instance that a newer window has set since is left alone.
FrmQueue::~FrmQueue() {
    builder_->SetSink(nullptr);
    if (CurrentQueueView() == builder_)
        SetQueueView(nullptr);
    if (g_instance == this)
        g_instance = nullptr;
}

// A control given in the environment takes the place of the global one for all of this window's
// flags and wake-ups.
ThreadControl& FrmQueue::Ctl() const { return env_.Control ? *env_.Control : Control(); }

// Makes an action owned by the window. A null hint sets no tips, and a null handler connects
// nothing, as for actions that only open a menu.
QAction* FrmQueue::Act(const char* name, const char* caption, const char* hint, void (FrmQueue::*handler)()) {
    auto* a = new QAction(QString::fromLatin1(caption), this);
    a->setObjectName(QLatin1String(name));
    if (hint) {
        a->setToolTip(QString::fromLatin1(hint));
        a->setStatusTip(QString::fromLatin1(hint));
    }
    if (handler)
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
}

void FrmQueue::BuildToolbars() {
    QStyle* st = style();
    TBXToolbarQueue = new QToolBar(QStringLiteral("Queue"));
    TBXToolbarQueue->setObjectName(QStringLiteral("TBXToolbarQueue"));
    TBXToolbarQueue->setFloatable(false);
    TBXToolbarQueue->setMovable(false);
    TBXToolbarQueue->setIconSize(QSize(16, 16));
    TBXToolbarQueue->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* bar = TBXToolbarQueue;
    // An action added with shown false is part of the bar all the same, only invisible at first.
    auto add = [bar](QAction* a, bool shown = true) {
        bar->addAction(a);
        a->setVisible(shown);
        return a;
    };
    // The tool button exists only once the action is on the bar, so the popup mode is set
    // afterwards. InstantPopup opens the menu from the whole button, since these actions have no
    // command of their own.
    auto withMenu = [bar](QAction* a, std::initializer_list<QAction*> items) {
        auto* m = new QMenu(bar);
        for (QAction* i : items)
            m->addAction(i);
        a->setMenu(m);
        bar->addAction(a);
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
            b->setPopupMode(QToolButton::InstantPopup);
        return a;
    };

    mnuResyncQueue = add(Act("mnuResyncQueue", "Resync Queue Cache", nullptr, &FrmQueue::mnuResyncQueueClick));
    mnuResyncQueue->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    bar->addSeparator();
    mnuReleaseSelected = Act("mnuReleaseSelected", "&Selected Job(s)", nullptr, &FrmQueue::mnuReleaseSelectedClick);
    mnuReleaseAll = Act("mnuReleaseAll", "&All Jobs", nullptr, &FrmQueue::mnuReleaseAllClick);
    mnuRelease = withMenu(Act("mnuRelease", "&Release", "Start Jobs", nullptr), {mnuReleaseSelected, mnuReleaseAll});
    mnuRelease->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
    mnuStartQueue = add(Act("mnuStartQueue", "Start", "Start Queue", &FrmQueue::mnuReleaseAllClick), false);
    mnuHoldSelected = Act("mnuHoldSelected", "&Selected Job(s)", nullptr, &FrmQueue::mnuHoldSelectedClick);
    mnuHoldAll = Act("mnuHoldAll", "&All Jobs", nullptr, &FrmQueue::mnuHoldAllClick);
    mnuHold = withMenu(Act("mnuHold", "&Hold", "Pause Jobs", nullptr), {mnuHoldSelected, mnuHoldAll});
    mnuHold->setIcon(st->standardIcon(QStyle::SP_MediaPause));
    mnuPauseQueue = add(Act("mnuPauseQueue", "Pause", "Pause Queue", nullptr), false);
    mnuLowerPriority =
        add(Act("mnuLowerPriority", "&Lower Priority", "Lower Priority Level", &FrmQueue::mnuLowerPriorityClick));
    mnuLowerPriority->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
    mnuPriority = add(Act("mnuPriority", "Higher &Priority", "Increase Priority Level", &FrmQueue::mnuPriorityClick));
    mnuPriority->setIcon(st->standardIcon(QStyle::SP_ArrowUp));
    mnuTBAssignPriority =
        add(Act("mnuTBAssignPriority", "Assign Priority", nullptr, &FrmQueue::mnuAssignPriorityLevelClick), false);
    mnuTBDownloadNext = add(Act("mnuTBDownloadNext", "Download Next", nullptr, &FrmQueue::DownloadNow1Click), false);
    bar->addSeparator();
    mnuRetry = add(Act("mnuRetry", "Retr&y", "Retry Selected Jobs", &FrmQueue::mnuRetryClick));
    mnuRetry->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    mnuRestartCycle =
        add(Act("mnuRestartCycle", "Restart Server Cycle", nullptr, &FrmQueue::mnuQueueRestartCycleClick), false);
    mnuTBSkipServer = add(Act("mnuTBSkipServer", "Skip Server/Group", nullptr, &FrmQueue::mnuQueueSkipServerClick), false);
    bar->addSeparator();
    mnuTBMoveTo = add(Act("mnuTBMoveTo", "Move To...", nullptr, &FrmQueue::mnuMoveToClick), false);
    mnuTBDownloadTo = add(Act("mnuTBDownloadTo", "Download To...", nullptr, nullptr), false);
    mnuQueueSkipServer = Act("mnuQueueSkipServer", "&Skip Current Server", nullptr, &FrmQueue::mnuQueueSkipServerClick);
    mnuQueueRestartCycle =
        Act("mnuQueueRestartCycle", "&Restart Server Cycle", nullptr, &FrmQueue::mnuQueueRestartCycleClick);
    mnuQueueTools = withMenu(Act("mnuQueueTools", "&Tools", nullptr, nullptr), {mnuQueueSkipServer, mnuQueueRestartCycle});
    mnuQueueTools->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    bar->addSeparator();
    mnuQueueDeleteSelected =
        Act("mnuQueueDeleteSelected", "&Selected Job(s)", nullptr, &FrmQueue::mnuQueueDeleteSelectedClick);
    mnuQueueDeleteAll = Act("mnuQueueDeleteAll", "&All Jobs", nullptr, &FrmQueue::mnuQueueDeleteAllClick);
    mnuDelete = withMenu(Act("mnuDelete", "&Delete", "Delete Jobs", nullptr), {mnuQueueDeleteSelected, mnuQueueDeleteAll});
    mnuDelete->setIcon(st->standardIcon(QStyle::SP_TrashIcon));
    mnuTBDeleteSelected = add(Act("mnuTBDeleteSelected", "Delete", nullptr, &FrmQueue::mnuQueueDeleteSelectedClick), false);
    mnuTBDeleteAll = add(Act("mnuTBDeleteAll", "Delete All", nullptr, &FrmQueue::mnuQueueDeleteAllClick), false);
    bar->addSeparator();
    mnuQueueInfo = add(Act("mnuQueueInfo", "Queue &Info", "Queue Information", &FrmQueue::mnuQueueInfoClick));
    mnuQueueInfo->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));
    bar->addSeparator();
    mnuStopQueue = add(Act("mnuStopQueue", "Stop", "Stop All Online Activity", &FrmQueue::mnuStopQueueClick));
    mnuStopQueue->setIcon(st->standardIcon(QStyle::SP_MediaStop));
    // The status display thread enables it while connections are open.
    mnuStopQueue->setEnabled(false);
    mnuPauseAttachments = add(Act("mnuPauseAttachments", "Defer Attachment Processing",
                                  "Defer attachment processing until Queue is idle", &FrmQueue::mnuPauseAttachmentsClick));
    mnuPauseAttachments->setCheckable(true);
    bar->addSeparator();
    chkAllJobs = BoxItem("chkAllJobs", "All", "Show all jobs");
    chkAllJobs->setChecked(true);
    chkActiveJobs = BoxItem("chkActiveJobs", "Active", "Show active jobs");
    chkErrors = BoxItem("chkErrors", "Errors", "Show jobs with errors");
    chkHeld = BoxItem("chkHeld", "Held", "Show held jobs");
    for (QCheckBox* c : {chkAllJobs, chkActiveJobs, chkErrors, chkHeld})
        bar->addWidget(c);
    // The boxes use clicked, which setChecked does not emit, so the handlers can tick and untick
    // each other's boxes without calling one another.
    connect(chkAllJobs, &QCheckBox::clicked, this, &FrmQueue::chkAllJobsClick);
    for (QCheckBox* c : {chkActiveJobs, chkErrors, chkHeld})
        connect(c, &QCheckBox::clicked, this, &FrmQueue::chkBoxClick);
    bar->addSeparator();
    mnuZoomQueue = add(Act("mnuZoomQueue", "&Zoom", "Zoom", &FrmQueue::mnuZoomQueueClick));
    mnuZoomQueue->setIcon(st->standardIcon(QStyle::SP_TitleBarMaxButton));
    bar->addSeparator();
    mnuQHelp = add(Act("mnuQHelp", "Help", "Help", &FrmQueue::mnuQHelpClick));
    mnuQHelp->setIcon(st->standardIcon(QStyle::SP_MessageBoxQuestion));
    // The items used less often show their picture only (the caption is the
    // hint), so that the view boxes fit beside the commands.
    for (QAction* a : {mnuResyncQueue, mnuQueueInfo, mnuPauseAttachments, mnuZoomQueue, mnuQHelp}) {
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    mnuPauseAttachments->setIcon(st->standardIcon(QStyle::SP_MediaSeekForward));

    // The toolbar's own context menu.
    mnuTBCustomize = Act("mnuTBCustomize", "&Customize...", nullptr, &FrmQueue::mnuTBCustomizeClick);
    TBXToolbarQueue->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TBXToolbarQueue, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // Built anew at each request. The Customize action belongs to the window, so it survives
        // the end of this temporary menu.
        QMenu popToolbar;
        popToolbar.setObjectName(QStringLiteral("popToolbar"));
        popToolbar.addAction(mnuTBCustomize);
        mnuTBCustomize->setEnabled(static_cast<bool>(QueueWindowHooks().EditToolbar));
        popToolbar.exec(TBXToolbarQueue->mapToGlobal(p));
    });

    // The quick filter bar.
    tbxQueueFilter = new QToolBar(QStringLiteral("Queue Filter"));
    tbxQueueFilter->setObjectName(QStringLiteral("tbxQueueFilter"));
    tbxQueueFilter->setFloatable(false);
    tbxQueueFilter->setMovable(false);
    tbxQueueFilter->addWidget(new QLabel(QStringLiteral("Filter ")));
    edtQueueFilter = new QLineEdit;
    edtQueueFilter->setObjectName(QStringLiteral("edtQueueFilter"));
    edtQueueFilter->setFixedWidth(120);
    tbxQueueFilter->addWidget(edtQueueFilter);
    tbxQueueApplyFilter = tbxQueueFilter->addAction(QStringLiteral("Apply"), this, &FrmQueue::tbxQueueApplyFilterClick);
    tbxQueueApplyFilter->setObjectName(QStringLiteral("tbxQueueApplyFilter"));
    tbxQueueClearFilter = tbxQueueFilter->addAction(QStringLiteral("Clear"), this, &FrmQueue::tbxQueueClearFilterClick);
    tbxQueueClearFilter->setObjectName(QStringLiteral("tbxQueueClearFilter"));
    // Close only hides the bar and leaves an applied filter in force; "Unhide Quick Filter" in the
    // popup brings it back.
    QAction* close = tbxQueueFilter->addAction(st->standardIcon(QStyle::SP_TitleBarCloseButton), QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("tbxQueueFilterClose"));
    connect(close, &QAction::triggered, tbxQueueFilter, &QWidget::hide);
    connect(edtQueueFilter, &QLineEdit::returnPressed, this, &FrmQueue::tbxQueueApplyFilterClick);
    // Comes last, when every action is on the bar for the saved layout to arrange. Without a data
    // folder the built-in arrangement stays.
    if (!env_.Dialogs.DataFolder.empty())
        ApplySavedToolbarLayout(TBXToolbarQueue, CvpIniPath(env_.Dialogs.DataFolder));
}

void FrmQueue::BuildPopup() {
    mnuQueue = new QMenu(this);
    mnuQueue->setObjectName(QStringLiteral("mnuQueue"));
    // Adds an item and, if it has a key, binds that key to the table. The shortcut works only
    // while the table or a child of it has the focus, so Ctrl+A and Ctrl+C keep their usual
    // meaning in the quick filter's edit.
    auto item = [this](QAction* a, const char* shortcut = nullptr) {
        mnuQueue->addAction(a);
        if (shortcut) {
            a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            tvQueue->addAction(a);
        }
        return a;
    };
    mShowQueue1 = item(Act("mShowQueue1", "&Show Queue", nullptr, &FrmQueue::mShowQueue1Click), "Ctrl+Q");
    mShowQueue1->setCheckable(true);
    mShowQueue1->setChecked(true);
    mnuColumns = mnuQueue->addMenu(QStringLiteral("Columns"));
    mnuColumns->setObjectName(QStringLiteral("mnuColumns"));
    for (int s = 0; s < kQueueSections; ++s) {
        QAction* a = mnuColumns->addAction(QString::fromLatin1(kColumns[s].menuCaption));
        a->setObjectName(QLatin1String(kColumns[s].menuName));
        a->setCheckable(true);
        a->setChecked(true);
        // Uses triggered, so that HideQueueColumns can untick items without writing to the ini.
        // The section is captured by value because the loop variable changes.
        connect(a, &QAction::triggered, this, [this, s] { mnuColumnClick(s); });
        mnuColumn[static_cast<std::size_t>(s)] = a;
    }
    mnuQuickFilter = item(Act("mnuQuickFilter", "Unhide Quick Filter", "Makes Quick Filter visible if you have hidden it.",
                              &FrmQueue::mnuQuickFilterClick));
    mnuQueue->addSeparator();
    mnuAssignPriorityLevel = item(
        Act("mnuAssignPriorityLevel", "Assign &Priority Level", nullptr, &FrmQueue::mnuAssignPriorityLevelClick), "Ctrl+P");
    DownloadNow1 = item(Act("DownloadNow1", "Download &Next!", nullptr, &FrmQueue::DownloadNow1Click), "Ctrl+N");
    mnuQueue->addSeparator();
    SkipCurrentServer1 = item(
        Act("SkipCurrentServer1", "S&kip Current Server/Group", nullptr, &FrmQueue::mnuQueueSkipServerClick), "Ctrl+K");
    RestartServerCycle1 = item(
        Act("RestartServerCycle1", "Restart Server &Cycle", nullptr, &FrmQueue::mnuQueueRestartCycleClick), "Ctrl+C");
    mnuQueue->addSeparator();
    mnuMoveTo = item(Act("mnuMoveTo", "&Move to...", "Move selected article downloads from Queue to a folder",
                         &FrmQueue::mnuMoveToClick));
    mnuDownloadTo = item(Act("mnuDownloadTo", "D&ownload to...", nullptr, &FrmQueue::mnuDownloadToClick), "Ctrl+T");
    // Empty here; mnuQueuePopup fills it each time the menu opens.
    mnuDownloadFrom = mnuQueue->addMenu(QStringLiteral("Download From..."));
    mnuDownloadFrom->setObjectName(QStringLiteral("mnuDownloadFrom"));
    mnuQueue->addSeparator();
    HoldJob1 = item(Act("HoldJob1", "&Hold Job", nullptr, &FrmQueue::mnuHoldSelectedClick), "Ctrl+H");
    ReleaseJob1 = item(Act("ReleaseJob1", "&Release Job", nullptr, &FrmQueue::mnuReleaseSelectedClick), "Ctrl+L");
    RetryJob1 = item(Act("RetryJob1", "R&etry Job", nullptr, &FrmQueue::mnuRetryClick), "Ctrl+R");
    mnuFinalize = item(Act("mnuFinalize", "&Finalize Job", nullptr, &FrmQueue::mnuFinalizeClick));
    mnuQueue->addSeparator();
    mnuQSelectAll = item(Act("mnuQSelectAll", "Select &All", nullptr, &FrmQueue::mnuQSelectAllClick), "Ctrl+A");
    DeleteJob1 = item(Act("DeleteJob1", "&Delete Selected Job(s)", nullptr, &FrmQueue::mnuQueueDeleteSelectedClick), "Del");
    mnuQueue->addSeparator();
    UnqueueAllJobs1 = item(Act("UnqueueAllJobs1", "&Unqueue All Jobs", nullptr, &FrmQueue::mnuQueueDeleteAllClick), "Ctrl+U");
}

// ---- the filter boxes, Show Queue, the snapshot the queue thread reads ----

QueueViewFilter FrmQueue::Filter() const {
    QueueViewFilter f;
    f.All = chkAllJobs->isChecked();
    f.Active = chkActiveJobs->isChecked();
    f.Errors = chkErrors->isChecked();
    f.Held = chkHeld->isChecked();
    return f;
}

// The boxes are widgets and may be read only on the GUI thread, so the builder is given a copy of
// their state.
void FrmQueue::PublishFilter() { builder_->PublishFilter(Filter()); }

// "All" and the three narrower boxes exclude each other. Unticking "All" while none of the others
// is ticked leaves nothing to show, so Show Queue is unticked with it.
void FrmQueue::chkAllJobsClick() {
    if (chkAllJobs->isChecked()) {
        for (QCheckBox* c : {chkActiveJobs, chkErrors, chkHeld})
            c->setChecked(false);
        mShowQueue1->setChecked(true);
    } else {
        mShowQueue1->setChecked(chkActiveJobs->isChecked() || chkErrors->isChecked() || chkHeld->isChecked());
    }
    PublishFilter();
    // The filter is published before the wake-up; the other way round the thread could rebuild
    // with the old one.
    Ctl().QueueEvent.Set();
}

// Touching a narrower box switches "All" off, even when that click unticked it. Unticking the last
// one therefore leaves no box ticked and turns Show Queue off; "All" does not come back by itself.
void FrmQueue::chkBoxClick() {
    chkAllJobs->setChecked(false);
    mShowQueue1->setChecked(chkActiveJobs->isChecked() || chkErrors->isChecked() || chkHeld->isChecked());
    PublishFilter();
    Ctl().QueueEvent.Set();
}

void FrmQueue::mShowQueue1Click() {
    // The item has already flipped: unticked now means it was ticked.
    if (!mShowQueue1->isChecked()) {
        for (QCheckBox* c : {chkAllJobs, chkActiveJobs, chkErrors, chkHeld})
            c->setChecked(false);
    } else if (!chkActiveJobs->isChecked() && !chkErrors->isChecked() && !chkHeld->isChecked()) {
        // Showing the queue again with no narrower box ticked would give an empty view, so "All"
        // is ticked.
        chkAllJobs->setChecked(true);
    }
    PublishFilter();
    Ctl().QueueEvent.Set();
}

// ---- columns ----

void FrmQueue::RestoreQueueColumns() {
    // The resize signal is already connected; without this flag each restored width would be
    // handled as if the user had dragged it.
    restoringColumns_ = true;
    for (int s = 0; s < kQueueSections; ++s) {
        // A missing key gives the default through Read's fallback. Text that is no number puts the
        // default back, and a negative width becomes 0.
        std::int64_t w = kColumns[s].defaultWidth;
        if (env_.Dialogs.Ini &&
            !TryTextToInt64(env_.Dialogs.Ini->Read("Queue", kColumns[s].widthKey, std::to_string(w)), w))
            w = kColumns[s].defaultWidth;
        tvQueue->horizontalHeader()->resizeSection(s, static_cast<int>(std::max<std::int64_t>(w, 0)));
    }
    restoringColumns_ = false;
}

void FrmQueue::FitQueueColumns() {
    // One entry per column in section order, so that the qs constants can index it. The sample
    // texts stand for the content a column usually has to fit.
    std::vector<ColumnFit> fits;
    for (const ColumnDef& c : kColumns)
        fits.push_back({c.defaultWidth});
    // The status text stands right of its picture.
    fits[qsStatus].Typical = {QStringLiteral("Queue and Hold"), QStringLiteral("Held by user")};
    fits[qsStatus].Extra = 16;
    fits[qsStatus].Rows = true;  // a reason (an error, a hold) is longer than these
    fits[qsJob].Fill = true;
    fits[qsAutoSave].Typical = {QStringLiteral("<Default folder for Filetype>")};
    fits[qsSize].Typical = {QStringLiteral("9999.9M"), QStringLiteral("999.9K")};
    fits[qsExpires].Typical = TypicalDates([](TDateTime d) { return QString::fromStdString(LocaleDateTime(d)); });
    fits[qsServer].Typical = {QStringLiteral("Priority Group 10")};
    FitColumns(tvQueue, std::move(fits));
}

void FrmQueue::HideQueueColumns() {
    if (!env_.Dialogs.Ini)
        return;
    // Painting is off while the columns vanish, so the table is redrawn once instead of for each
    // column.
    tvQueue->setUpdatesEnabled(false);
    for (int s = 0; s < kQueueSections; ++s) {
        // Only "1" hides a column; a missing key leaves it on view.
        if (env_.Dialogs.Ini->Read("Hidden", kColumns[s].hiddenKey, "0") != "1")
            continue;
        tvQueue->horizontalHeader()->setSectionHidden(s, true);
        mnuColumn[static_cast<std::size_t>(s)]->setChecked(false);
    }
    tvQueue->setUpdatesEnabled(true);
}

void FrmQueue::mnuColumnClick(int section) {
    QAction* a = mnuColumn[static_cast<std::size_t>(section)];
    QHeaderView* h = tvQueue->horizontalHeader();
    // The item has already flipped.
    if (!a->isChecked()) {
        if (env_.Dialogs.Ini)
            env_.Dialogs.Ini->Write("Hidden", kColumns[section].hiddenKey, "1");
        // Hiding makes the header report a width of 0. The resize handler ignores it, so the
        // stored width survives for when the column is shown again.
        h->setSectionHidden(section, true);
        return;
    }
    if (env_.Dialogs.Ini)
        env_.Dialogs.Ini->Write("Hidden", kColumns[section].hiddenKey, "0");
    std::int64_t w = kColumns[section].defaultWidth;
    if (env_.Dialogs.Ini &&
        !TryTextToInt64(env_.Dialogs.Ini->Read("Queue", kColumns[section].widthKey, std::to_string(w)), w))
        w = kColumns[section].defaultWidth;
    // Covers the refit as well, so that none of these widths is stored as the user's choice.
    restoringColumns_ = true;
    h->setSectionHidden(section, false);
    // At least 30 pixels, or a column stored with a width of 0 would come back ticked in the menu
    // but invisible.
    h->resizeSection(section, static_cast<int>(std::max<std::int64_t>(w, 30)));
    RefitColumns(tvQueue);
    restoringColumns_ = false;
}

// Stores a width only when the user dragged it: restoring, fitting and changes made while the
// window is hidden are ignored.
void FrmQueue::tvQueueHeaderColumnResize(int section, int newSize) {
    if (restoringColumns_ || FittingColumns(tvQueue->horizontalHeader()) || !isVisible() || section < 0 ||
        section >= kQueueSections)
        return;
    // A hidden column reports 0, which must not overwrite its stored width.
    if (!mnuColumn[static_cast<std::size_t>(section)]->isChecked() || newSize == 0)
        return;
    if (newSize < 0)
        newSize = 30;
    if (env_.Dialogs.Ini)
        env_.Dialogs.Ini->Write("Queue", kColumns[section].widthKey, std::to_string(newSize));
}

// Qt moves the sort mark by itself when a header is clicked, so each path here sets the mark
// explicitly to match the order the rows really have.
void FrmQueue::tvQueueHeaderColumnClick(int section) {
    QHeaderView* h = tvQueue->horizontalHeader();
    if (section == qsErrors || section == qsMessageID) {
        // Not sortable: keep the mark where it was.
        if (model_->SortSection() >= 0)
            h->setSortIndicator(model_->SortSection(), model_->SortOrder());
        else
            h->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    if (section == qsStatus) {
        // The queue thread rebuilds the rows in its own order.
        h->setSortIndicator(-1, Qt::AscendingOrder);
        Ctl().QueueEvent.Set();
        return;
    }
    // A new column starts ascending and a repeated click turns the order round: clicking Size
    // three times gives ascending, descending, ascending.
    Qt::SortOrder order = Qt::AscendingOrder;
    if (model_->SortSection() == section)
        order = model_->SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    model_->SortBy(section, order);
    h->setSortIndicator(section, order);
}

// The edit keeps the share of the width that 120 pixels have at 1024. A screen 1920 wide gives
// 1920 * 120 / 1024 = 225; up to 1024 it stays at 120.
void FrmQueue::DoScale(int screenWidth) {
    // Qt scales the window itself; the filter edit follows the screen width.
    if (screenWidth > 1024)
        edtQueueFilter->setFixedWidth(screenWidth * 120 / 1024);
}

// ---- rows: verbs, rebuilds, removals ----

void FrmQueue::Later(std::function<void()> step) { deferred_.push_back(std::move(step)); }

// A reload touches no row and is passed on at once as a wake-up. Every other verb waits while a
// command runs, because a dialog inside the command can let verbs arrive, and the rows the command
// works on must not change under it.
void FrmQueue::UpdateQueue(const QueueUpdateVerb& verb) {
    if (verb.Command == kVerbReload) {
        Ctl().QueueEvent.Set();
        return;
    }
    if (commandDepth_ > 0) {
        Later([this, verb] { ApplyVerbNow(verb); });
        return;
    }
    ApplyVerbNow(verb);
}

void FrmQueue::ApplyVerbNow(const QueueUpdateVerb& in) {
    QueueUpdateVerb verb = in;
    if (verb.Command == kVerbError) {
        // A count that is no number changes no row; the error stands all the same.
        std::int64_t n = 0;
        if (!TryTextToInt64(verb.Text, n)) {
            Ctl().QueueHasErrors = true;
            return;
        }
        // Rewritten from the parsed number, so the model gets the count in plain decimal form.
        verb.Text = std::to_string(n);
    }
    // The model changes the row and returns what else is to be done, so that the control flags are
    // set here and not in the model.
    const auto e = model_->ApplyVerb(verb, Filter());
    if (e.HasErrors)
        Ctl().QueueHasErrors = true;
    if (e.WakeQueue)
        Ctl().QueueEvent.Set();
    // Removed rows stay in the model until the flush. An active timer is left running, since
    // restarting it would put the flush off with every new removal.
    if (model_->HasPendingRemovals() && !flushTimer_->isActive())
        flushTimer_->start();
}

void FrmQueue::FlushRemovals() {
    // Nothing is lost by leaving here: RunCommand flushes when the outermost command ends.
    if (commandDepth_ > 0)
        return;
    model_->FlushRemovals();
    UpdateButtons();
}

// Replaces all rows. During a command the new store waits its turn among the deferred steps, and
// deferredStore_ makes RunCommand ask for another build afterwards.
void FrmQueue::SwapStore(std::shared_ptr<QueueRowStore> store) {
    if (commandDepth_ > 0) {
        deferredStore_ = true;
        Later([this, store] { SwapNow(store); });
        return;
    }
    SwapNow(std::move(store));
}

void FrmQueue::SwapNow(std::shared_ptr<QueueRowStore> store) {
    const QModelIndex current = tvQueue->currentIndex();
    // The tag is kept because the same job may stand in another row of the new store. -1 means no
    // focus, and only positive tags are looked up again.
    const std::int64_t focusedTag = current.isValid() ? model_->TagAt(current.row()) : -1;
    const int column = current.isValid() ? current.column() : 0;
    model_->Swap(std::move(store));
    // The new rows come in the queue's own order, so a sort mark from before would be wrong.
    tvQueue->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // The focused job keeps the focus, and becomes the selection.
    int row = focusedTag > 0 ? model_->RowOfTag(focusedTag) : -1;
    QItemSelectionModel* sel = tvQueue->selectionModel();
    if (row >= 0) {
        sel->setCurrentIndex(model_->index(row, column),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else if (model_->rowCount() > 0) {
        // The focused job is gone: the first row gets the focus but is not selected, so that a
        // following command does not act on a job the user never chose.
        sel->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
    }
    UpdateButtons();
}

void FrmQueue::ShowBusyIcon(int image) {
    if (env_.SetBusyImage)
        env_.SetBusyImage(image);
}

// The callback lets a Stop item elsewhere follow this one.
void FrmQueue::SetStopItemsEnabled(bool enabled) {
    mnuStopQueue->setEnabled(enabled);
    if (env_.StopItemsChanged)
        env_.StopItemsChanged();
}

// ---- buttons, selection, hints ----

void FrmQueue::UpdateButtons() {
    // These items need both a row and a database connection. The popup's items follow finer rules
    // of their own in ApplyPopupState.
    const bool any = model_->rowCount() > 0 && env_.Dialogs.Gui;
    for (QAction* a : {mnuPriority, mnuLowerPriority, mnuRetry, mnuReleaseSelected, mnuHoldSelected, mnuQueueSkipServer,
                       mnuQueueRestartCycle, mnuQueueDeleteSelected})
        a->setEnabled(any);
    // The popup's items carry keys (Del, Ctrl+L, Ctrl+U...) and Move To is
    // on the toolbar: they follow the rows and the focus as they are now,
    // not as they were when the popup last opened.
    ApplyPopupState();
    mnuZoomQueue->setEnabled(CurrentZoomSplitters() != nullptr);
}

// The selection model does not promise rows in display order, so they are sorted first: picking
// row 7 and then row 2 gives the tag of row 2 first. Commands thus work from top to bottom.
std::vector<std::int64_t> FrmQueue::SelectedTags() const {
    QModelIndexList rows = tvQueue->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::int64_t> tags;
    tags.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& i : rows)
        tags.push_back(model_->TagAt(i.row()));
    return tags;
}

// Clears the status text only while it still is this window's. Without a way to read the text, it
// is taken to be unchanged.
void FrmQueue::TakeBackSummary() {
    // A text another list has put there since stays.
    if (env_.SetStatusText && !shownSummary_.empty() && (!env_.StatusText || env_.StatusText() == shownSummary_))
        env_.SetStatusText("");
    // Forgotten in every case; an empty value tells the row handlers that there is no summary to
    // follow up.
    shownSummary_.clear();
}

// Spontaneous events come from the window system, as when a minimised window is restored. They do
// not change whether the queue is on view, so the summary is left alone; hideEvent uses the same
// test.
void FrmQueue::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        tvQueueAfterSelectionChange();
}

void FrmQueue::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Panel 0 speaks of the selected jobs only while the queue is on view.
    if (!event->spontaneous())
        TakeBackSummary();
}

void FrmQueue::tvQueueAfterSelectionChange() {
    // A failure while setting the buttons must not keep the summary from being updated.
    try {
        UpdateButtons();
    } catch (...) {
    }
    // The summary of jobs that are gone, or of a queue not on view, is taken back.
    if (model_->rowCount() == 0 || !isVisible()) {
        TakeBackSummary();
        return;
    }
    // Gives the table a focused row without selecting it. The current row changes but the
    // selection does not, so this does not call the handler again.
    if (!tvQueue->currentIndex().isValid())
        tvQueue->selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
    const QModelIndexList rows = tvQueue->selectionModel()->selectedRows();
    // No job selected (the last one went, or none was chosen): nothing to
    // sum up, rather than "1 job selected".
    if (rows.isEmpty()) {
        TakeBackSummary();
        return;
    }
    std::int64_t bytes = 0;
    for (const QModelIndex& i : rows)
        if (const QueueRow* r = model_->RowAt(i.row()))
            bytes += SizeCellBytes(r->Cells[qcolSize]);  // 64-bit: a message over 2 GiB counts
    // The plural form needs more than one selected row and the keyboard focus in the table. The
    // count and the bytes passed on cover all selected rows either way.
    const bool plural = rows.size() > 1 && tvQueue->hasFocus();
    if (env_.SetStatusText) {
        // Remembered exactly as shown, since TakeBackSummary compares the status text with it.
        shownSummary_ = SelectionSummary(static_cast<std::size_t>(rows.size()), plural, bytes, env_.Rate());
        env_.SetStatusText(shownSummary_);
    }
}

// Builds the hint for the cell under the mouse. The Message-ID column shows its own full text, as
// the cell may be cut short; other columns describe the whole job.
QString FrmQueue::LineHint(const QModelIndex& index) {
    if (!CurrentSettings()->ShowQueueHints || !index.isValid())
        return {};
    const QueueRow* row = model_->RowAt(index.row());
    if (!row)
        return {};
    if (index.column() == qsMessageID)
        return model_->data(index, Qt::DisplayRole).toString();
    std::optional<std::int64_t> remaining;
    std::vector<std::string> errors;
    // The database is asked only for what the row can have: remaining bytes for a message's job,
    // error texts when the error count is not "0".
    if (env_.Dialogs.Gui) {
        if (row->IsMessageRow())
            remaining = RemainingBytes(*env_.Dialogs.Gui, row->Cells[qcolHeaderID]);
        if (row->Cells[qcolErrors] != "0")
            errors = ErrorConditions(*env_.Dialogs.Gui, *row);
    }
    // A copy, so that the converted text goes into the hint and not into the store.
    QueueRow shown = *row;
    shown.Text = S(WireText(row->Text));
    std::string text = QueueHintText(shown, remaining, errors, LocaleDateTime);
    // The hint text separates lines with carriage returns, and the tooltip needs line feeds.
    // Trailing ones are cut, so "A\r\r" ends up as "A" without blank lines below it.
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return Q(text);
}

void FrmQueue::tbxQueueApplyFilterClick() {
    const std::string text = S(edtQueueFilter->text());
    // Applying an empty text is the same as clearing; both go one way, so that edit and model
    // agree.
    if (text.empty()) {
        tbxQueueClearFilterClick();
        return;
    }
    model_->SetQuickFilter(text);
    UpdateButtons();
}

void FrmQueue::tbxQueueClearFilterClick() {
    edtQueueFilter->clear();
    model_->SetQuickFilter({});
    UpdateButtons();
}

void FrmQueue::mnuQSelectAllClick() {
    tvQueue->selectAll();
    // Called directly as well, because selectAll causes no selection change when every row was
    // selected already.
    tvQueueAfterSelectionChange();
}

// Selects and scrolls to the job of a message, and returns false when the queue holds none. A
// quick filter that hides the job is cleared, but only after the store has shown that the job
// exists.
bool FrmQueue::FocusMessage(const std::string& headerID) {
    // "n/a" stands in the column of jobs that belong to no message.
    if (IsBlankText(headerID) || headerID == "n/a")
        return false;
    auto lastRowOf = [&]() -> int {
        // Searches from the bottom, so of several jobs for one message the lowest row wins. Rows
        // marked as removed but not yet flushed do not count.
        for (int r = model_->rowCount() - 1; r >= 0; --r)
            if (const QueueRow* row = model_->RowAt(r); row && !row->Removed && row->Cells[qcolHeaderID] == headerID)
                return r;
        return -1;
    };
    int found = lastRowOf();
    if (found < 0 && !model_->QuickFilter().empty()) {
        const auto& store = model_->Store();
        bool hidden = false;
        // The store also holds the rows the quick filter hides, which the model's row count leaves
        // out.
        for (std::size_t i = 0; i < store.Size() && !hidden; ++i)
            hidden = !store.At(i).Removed && store.At(i).Cells[qcolHeaderID] == headerID;
        if (!hidden)
            return false;
        tbxQueueClearFilterClick();
        found = lastRowOf();
    }
    if (found < 0)
        return false;
    const QModelIndex index = model_->index(found, 0);
    tvQueue->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tvQueue->scrollTo(index);
    return true;
}

bool FrmQueue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tvQueue && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // While zoomed, Escape ends the zoom and is consumed. In the normal view it goes on to the
        // table.
        if (k->key() == Qt::Key_Escape && Zoom.Zoomed()) {
            if (ZoomSplitters* s = CurrentZoomSplitters())
                Zoom.End(*s);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::optional<std::int64_t> FrmQueue::FocusedTag() const {
    const QModelIndex current = tvQueue->currentIndex();
    if (!current.isValid())
        return std::nullopt;
    return model_->TagAt(current.row());
}

void FrmQueue::ApplyPopupState() {
    // Worked out from the whole store, rows hidden by the quick filter included, together with the
    // focused job. No focused row is passed as an empty optional.
    const QueuePopupState s = QueuePopup(model_->Store(), FocusedTag());
    DownloadNow1->setEnabled(s.DownloadNow);
    DeleteJob1->setEnabled(s.DeleteJob);
    UnqueueAllJobs1->setEnabled(s.UnqueueAllJobs);
    mnuDownloadTo->setEnabled(s.DownloadTo);
    mnuMoveTo->setEnabled(s.MoveTo);
    mnuTBMoveTo->setEnabled(s.TBMoveTo);
    ReleaseJob1->setEnabled(s.ReleaseJob);
    HoldJob1->setEnabled(s.HoldJob);
    RetryJob1->setEnabled(s.RetryJob);
    mnuFinalize->setEnabled(s.Finalize);
}

void FrmQueue::mnuQueuePopup() {
    const std::optional<std::int64_t> focused = FocusedTag();
    ApplyPopupState();
    // "Download From...": the enabled servers as they are now.
    mnuDownloadFrom->clear();
    if (env_.Dialogs.Gui) {
        RunGuiCommand(
            "mnuDownloadFrom",
            [&] {
                for (const TEnabledServer& server : EnabledServers(*env_.Dialogs.Gui)) {
                    QAction* a = mnuDownloadFrom->addAction(WireText(server.ServerName));
                    a->setData(server.ServerID);
                    // Copies for the handler, which runs after the list of servers is gone.
                    const std::int64_t id = server.ServerID;
                    const std::string name = server.ServerName;
                    connect(a, &QAction::triggered, this, [this, id, name] { DownloadServerClick(id, name); });
                }
            },
            {}, QuietReport());
    }
    // Stays disabled when no server could be listed or no job has the focus.
    mnuDownloadFrom->setEnabled(!mnuDownloadFrom->isEmpty() && focused.has_value());
}

// ---- commands ----

QueueCommandContext FrmQueue::Context() {
    QueueCommandContext ctx;
    ctx.Gui = env_.Dialogs.Gui;
    // Points into the model. It stays valid during a command because SwapStore puts replacements
    // off until the command ends; it must not be kept longer.
    ctx.Store = &model_->Store();
    ctx.Filter = Filter();
    ctx.Control = env_.Control;
    ctx.ListShowsMessage = env_.ListShowsMessage;
    ctx.ReloadMessageList = env_.ReloadMessageList;
    return ctx;
}

// The frame for commands that change jobs. It settles pending removals, runs the body while
// arriving changes are put aside, then applies those in order and refreshes the view. The body
// receives a context made for this one run.
void FrmQueue::RunCommand(const std::function<void(QueueCommandContext&)>& body) {
    if (!env_.Dialogs.Gui)
        return;
    // Done before the body reads the selection, so that it gets no job that has already gone.
    model_->FlushRemovals();
    // A counter and not a flag, since a command can start while another has a dialog open. Only
    // the outermost one does the work after the body.
    ++commandDepth_;
    QueueCommandContext ctx = Context();
    RunGuiCommand(
        "QueueCommand", [&] { body(ctx); }, {}, PromptReport("The queue could not be changed"));
    --commandDepth_;
    if (commandDepth_ > 0)
        return;
    // The body changes the store directly, so the model has to be told before deferred steps build
    // on it.
    model_->StoreChanged();
    // What arrived meanwhile, in its order. A rebuild that came during the
    // command may predate its changes: ask for a fresh one.
    auto steps = std::move(deferred_);
    // The list is taken over and emptied before the steps run. With the depth back at 0 they act
    // at once, and anything put off meanwhile lands in a fresh list instead of the one being
    // walked.
    deferred_.clear();
    for (auto& step : steps)
        step();
    if (deferredStore_) {
        deferredStore_ = false;
        Ctl().QueueEvent.Set();
    }
    // Jobs that the command or the steps took out leave at once, without waiting for the timer,
    // and the buttons and the summary below then see the final rows.
    model_->FlushRemovals();
    UpdateButtons();
    tvQueueAfterSelectionChange();
}

// The pattern of the commands below: SelectedTags is read inside the body, after RunCommand has
// flushed the removals, and ApplyWake passes the command's result on to the control.
void FrmQueue::mnuLowerPriorityClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(LowerPriority(c, SelectedTags()), Ctl()); });
}

void FrmQueue::mnuPriorityClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(HigherPriority(c, SelectedTags()), Ctl()); });
}

void FrmQueue::mnuAssignPriorityLevelClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(AssignPriorityLevel(c, SelectedTags()), Ctl()); });
}

void FrmQueue::mnuReleaseSelectedClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(ReleaseSelected(c, SelectedTags()), Ctl()); });
}

// The commands for all jobs take no tags, so neither the selection nor the focus matters to them.
void FrmQueue::mnuReleaseAllClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(ReleaseAll(c), Ctl()); });
}

void FrmQueue::mnuHoldSelectedClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(HoldSelected(c, SelectedTags()), Ctl()); });
}

void FrmQueue::mnuHoldAllClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(HoldAll(c), Ctl()); });
}

void FrmQueue::mnuStopQueueClick() {
    // Both Stop items stay off until the status display thread finds no connection.
    SetStopItemsEnabled(false);
    RunCommand([this](QueueCommandContext& c) { ApplyWake(StopQueue(c), Ctl()); });
}

void FrmQueue::mnuQueueDeleteSelectedClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(DeleteSelected(c, SelectedTags()), Ctl()); });
}

void FrmQueue::mnuQueueDeleteAllClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(DeleteAll(c), Ctl()); });
}

void FrmQueue::mnuRetryClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(RetryJobs(c, SelectedTags()), Ctl()); });
}

void FrmQueue::mnuQueueSkipServerClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(SkipServer(c, SelectedTags()), Ctl()); });
}

void FrmQueue::mnuQueueRestartCycleClick() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(RestartServerCycle(c, SelectedTags()), Ctl()); });
}

void FrmQueue::DownloadNow1Click() {
    RunCommand([this](QueueCommandContext& c) { ApplyWake(DownloadNext(c, SelectedTags()), Ctl()); });
}

void FrmQueue::mnuDownloadToClick() {
    RunCommand([this](QueueCommandContext& c) {
        // The dialog runs inside the command, so changes to the queue wait until it closes and the
        // selection still names the same jobs afterwards.
        FrmDownloadTo dlg(env_.Dialogs, this);
        std::optional<std::string> folder;
        if (ExecDialog(dlg) == QDialog::Accepted)
            folder = dlg.Folder();
        // Called after a cancel too. No value means cancelled, while an empty string means the
        // default folders, so the two must not be merged.
        ApplyWake(DownloadTo(c, SelectedTags(), folder), Ctl());
    });
}

void FrmQueue::DownloadServerClick(std::int64_t serverID, const std::string& serverName) {
    // Capturing by reference is enough, because RunCommand finishes the body before it returns.
    RunCommand([&](QueueCommandContext& c) { ApplyWake(DownloadFrom(c, SelectedTags(), serverID, serverName), Ctl()); });
}

void FrmQueue::mnuFinalizeClick() {
    // Goes through RunCommand for its deferral and refresh, but has no ApplyWake step of its own.
    RunCommand([this](QueueCommandContext& c) { FinalizeJobs(c, SelectedTags(), CurrentFinalizeOptions()); });
}

void FrmQueue::mnuQueueInfoClick() {
    if (!env_.Dialogs.Gui)
        return;
    // Runs before the dialog is built, so that the figures it reads come after the refresh.
    MySQLRefresh(env_.Dialogs.Gui->EngineKind(), env_.Dialogs.Gui, Now());
    FrmQueueInfo dlg(*env_.Dialogs.Gui, this);
    ExecDialog(dlg);
}

// Opens the details of the focused job, not of the whole selection.
void FrmQueue::tvQueueDblClick() {
    const QModelIndex current = tvQueue->currentIndex();
    const QueueRow* row = current.isValid() ? model_->RowAt(current.row()) : nullptr;
    if (!row || !env_.Dialogs.Gui)
        return;
    std::vector<QueueDetailRow> rows;
    // The details are loaded into rows of their own before the dialog opens. This is no
    // RunCommand, so the queue may be rebuilt while the dialog is open, and the pointer into the
    // store must not be used from then on.
    if (!RunGuiCommand(
            "tvQueueDblClick", [&] { rows = LoadQueueDetails(*env_.Dialogs.Gui, *row); }, {},
            PromptReport("The job details cannot be read")))
        return;
    FrmQueueDetails dlg(*env_.Dialogs.Gui, rows, Ctl(), this);
    ExecDialog(dlg);
}

void FrmQueue::mnuZoomQueueClick() {
    ZoomSplitters* s = CurrentZoomSplitters();
    if (!s)
        return;
    Zoom.Toggle(*s);
    // The focus goes to the table because eventFilter watches only there for the Escape that ends
    // the zoom.
    if (Zoom.Zoomed())
        tvQueue->setFocus();
}

// Only wakes the queue thread; the new rows arrive later through SwapStore.
void FrmQueue::mnuResyncQueueClick() { Ctl().QueueEvent.Set(); }

void FrmQueue::mnuQHelpClick() { OpenHelp(); }

void FrmQueue::mnuQuickFilterClick() { tbxQueueFilter->setVisible(true); }

void FrmQueue::mnuTBCustomizeClick() {
    const auto& edit = QueueWindowHooks().EditToolbar;
    if (!edit)
        return;
    // Tells the editor whether the buttons show captions at present.
    const bool captions = TBXToolbarQueue->toolButtonStyle() != Qt::ToolButtonIconOnly;
    const std::optional<int> width = edit(TBXToolbarQueue, captions, this);
    // No width means that the editing was given up, so nothing is saved.
    if (!width)
        return;
    // The width is kept on the bar itself as well as in the saved layout.
    TBXToolbarQueue->setProperty("Tag", *width);
    RunGuiCommand(
        "mnuTBCustomizeClick",
        [&] {
            IniFile ini(CvpIniPath(env_.Dialogs.DataFolder));
            SaveToolbarLayout(ini, TBXToolbarQueue, *width);
        },
        {}, PromptReport("The toolbar layout could not be saved"));
}

void FrmQueue::mnuPauseAttachmentsClick() {
    // The item has already flipped.
    const bool deferred = mnuPauseAttachments->isChecked();
    if (env_.Dialogs.Ini)
        env_.Dialogs.Ini->Write("Queue", "DeferAttachProcess", deferred ? "1" : "0");
    // Set even without an ini, so the choice takes effect in this run though it is not remembered
    // for the next.
    Ctl().DeferAttachProcess = deferred;
}

// Moves the messages of the selected jobs to a folder and then takes the jobs off the queue. The
// references are collected before the folder is asked for, so a selection with no message to move
// brings up no question.
void FrmQueue::mnuMoveToClick() {
    if (!env_.Dialogs.Gui)
        return;
    model_->FlushRemovals();
    const std::vector<std::int64_t> selected = SelectedTags();
    const std::vector<std::string> refs = MoveToMessageRefs(model_->Store(), selected);
    if (refs.empty())
        return;
    const int folder = env_.ChooseMoveFolder(this);
    if (folder < 0)
        return;
    // The jobs are deleted only after a completed move; any other outcome leaves them in the
    // queue, so no message loses its download without having reached the folder.
    if (MoveQueuedMessages(*env_.Dialogs.Gui, refs, folder) == MoveOutcome::Moved)
        mnuQueueDeleteSelectedClick();
}

}  // namespace cvp
