/*
 * Runs the list of news servers: a tree over a row model, a toolbar and a popup menu with shared
 * handlers, saved column widths and a print-out. LoadServerQuery is the hub: it reads the rows,
 * swaps them into the model, restores the selection, and passes the enabled servers on, and
 * commands that change a server end in it. Between reloads, single cells change through sinks that
 * are set in the constructor and cleared in the destructor. Commands find their target through
 * SelectedServerID, where 0 means none. busy_ guards the reload, and restoring_ keeps widths being
 * set by the program from being saved as the user's.
 */
#include "servers/ui/FrmServers.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/ListKeys.h"
#include "servers/ServerList.h"
#include "servers/ServerRecord.h"
#include "servers/ui/FrmServerDialog.h"
#include "servers/ui/FrmServerLog.h"
#include "servers/ui/FrmServerStatus.h"
#include "servers/ui/ServerListModel.h"
#include "services/ServerViews.h"
#include "services/StartupServices.h"
#include "services/ui/FrmPrinterSelect.h"
#include "services/ui/HelpFile.h"
#include "services/ui/ToolbarCustomize.h"
#include "services/ui/WindowHelpers.h"

namespace cvp {

namespace {
// cvp.ini [Servers]: the key and default width of each column.
struct ColumnKey {
    const char* key;
    int width;
};
// The position in this table is the column number: widths are restored, fitted and saved by that
// index, so the order must match the kCol constants. An entry left out would not fail to compile
// but leave a null key at the end.
constexpr ColumnKey kColumnKeys[kServerColumns] = {{"Status", 110}, {"Server", 160},  {"Downloaded", 120},
                                                   {"Limit", 120},  {"Total", 120},   {"Enabled", 80},
                                                   {"LastUpdate", 120}};

// Fetched anew at each use, so a hook set after this window was built still counts. It may be
// empty, and callers test it before calling.
const std::function<void()>& Explorer() { return NewsgroupExplorerHook(); }

// The owner deletes the action. Without a hint, Qt derives the tooltip from the caption.
QAction* Action(QObject* owner, const char* name, const char* caption, const char* hint = nullptr) {
    auto* a = new QAction(QString::fromLatin1(caption), owner);
    a->setObjectName(QLatin1String(name));
    if (hint)
        a->setToolTip(QString::fromLatin1(hint));
    return a;
}

// The print-out of one server: the six captions and their values.
QString PrintoutHtml(const TServerPrintout& p) {
    // The array holds pointers into p, which is enough because it is used up before the function
    // returns.
    const std::pair<const char*, const std::string*> rows[] = {
        {"Server Name:", &p.ServerName},         {"Server Address:", &p.ServerAddress}, {"Port:", &p.Port},
        {"RAS Required:", &p.RAS},               {"Authentication:", &p.Authentication},
        {"Download Limit:", &p.DLLimit}};
    QString html = QStringLiteral("<h2>News Server Settings</h2><table cellspacing=\"6\">");
    // Values are escaped so that an angle bracket or ampersand in a server name prints as typed.
    // Both arguments go into one arg call, which fills the places in a single pass: a value
    // containing %2 is not taken for a placeholder.
    for (const auto& [caption, value] : rows)
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(QString::fromLatin1(caption), Q(*value).toHtmlEscaped());
    return html + QStringLiteral("</table>");
}
}  // namespace

// Builds the widgets and connections but reads no servers and no saved widths; LoadServerQuery and
// RestoreServerColumns do that when they are called.
FrmServers::FrmServers(Connection& gui, std::shared_ptr<IniStore> ini, QWidget* parent)
    : QWidget(parent), gui_(gui), ini_(std::move(ini)) {
    setObjectName(QStringLiteral("FrmServers"));

    mnuServerNew = Action(this, "mnuServerNew", "&New", "New Server");
    mnuServerEdit = Action(this, "mnuServerEdit", "&Edit", "Edit Server");
    mnuServerDelete = Action(this, "mnuServerDelete", "&Delete", "Delete Server");
    mnuServerStatus = Action(this, "mnuServerStatus", "&Status");
    mnuServerEnableDisable = Action(this, "mnuServerEnableDisable", "&Disable/Enable");
    mnuServerPrint = Action(this, "mnuServerPrint", "&Print");
    mnuRefreshGroupList = Action(this, "mnuRefreshGroupList", "&Refresh Group List");
    mnuNGExplorer = Action(this, "mnuNGExplorer", "&Newsgroup Explorer");
    mnuHelp = Action(this, "mnuHelp", "Help", "Help");
    auto* tools = new QMenu(this);
    tools->addAction(mnuServerStatus);
    tools->addAction(mnuServerEnableDisable);
    tools->addAction(mnuServerPrint);
    tools->addSeparator();
    tools->addAction(mnuRefreshGroupList);
    tools->addSeparator();
    tools->addAction(mnuNGExplorer);
    mnuServerTools = Action(this, "mnuServerTools", "&Tools", "Tools");
    mnuServerTools->setMenu(tools);

    TBXServersMenu = new QToolBar(this);
    TBXServersMenu->setObjectName(QStringLiteral("TBXServersMenu"));
    TBXServersMenu->setMovable(false);
    TBXServersMenu->setToolButtonStyle(Qt::ToolButtonTextOnly);
    TBXServersMenu->addAction(mnuServerNew);
    TBXServersMenu->addAction(mnuServerEdit);
    TBXServersMenu->addAction(mnuServerDelete);
    TBXServersMenu->addSeparator();
    TBXServersMenu->addAction(mnuServerTools);
    // The toolbar has a button for the action only after addAction. InstantPopup opens the menu on
    // a plain click, as the action itself has no handler.
    if (auto* b = qobject_cast<QToolButton*>(TBXServersMenu->widgetForAction(mnuServerTools)))
        b->setPopupMode(QToolButton::InstantPopup);
    TBXServersMenu->addSeparator();
    TBXServersMenu->addAction(mnuHelp);
    // The toolbar's own menu: the toolbar editor.
    auto* popServersToolbar = new QMenu(this);
    popServersToolbar->setObjectName(QStringLiteral("popServersToolbar"));
    QAction* customize = popServersToolbar->addAction(tr("&Customize..."));
    customize->setObjectName(QStringLiteral("mnuCustomizeToolbar"));
    connect(customize, &QAction::triggered, this, [this] { CustomizeToolbarClick(TBXServersMenu, this); });
    TBXServersMenu->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TBXServersMenu, &QWidget::customContextMenuRequested, this, [this, popServersToolbar](const QPoint& p) {
        popServersToolbar->popup(TBXServersMenu->mapToGlobal(p));
    });
    // Comes after the last action was added, so the saved layout is applied to the complete
    // toolbar.
    ApplySavedToolbarLayout(TBXServersMenu, ToolbarIniPath());

    // The popup has actions of its own because these carry the shortcuts. Each command found in
    // both places is therefore two objects, and both must be connected and enabled together.
    mNewServer1 = Action(this, "mNewServer1", "&New Server");
    mNewServer1->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    mEditServer1 = Action(this, "mEditServer1", "&Edit Server");
    mEditServer1->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    mnuEditCounters = Action(this, "mnuEditCounters", "Edit C&ounters");
    mDeleteServer1 = Action(this, "mDeleteServer1", "&Delete Server");
    mDeleteServer1->setShortcut(QKeySequence(QKeySequence::Delete));
    mnuRefreshGroupList1 = Action(this, "mnuRefreshGroupList1", "&Refresh Group List");
    NewsgroupBrowser1 = Action(this, "NewsgroupBrowser1", "Newsgroup E&xplorer");
    NewsgroupBrowser1->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    mStatus1 = Action(this, "mStatus1", "&Status");
    mStatus1->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    mnuDisableEnable = Action(this, "mnuDisableEnable", "Enable/D&isable");
    mnuDisableEnable->setShortcut(QKeySequence(Qt::Key_Insert));
    mnuCommunicationLog = Action(this, "mnuCommunicationLog", "&Communication Log");
    mnuCommunicationLog->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    mnuServers = new QMenu(this);
    mnuServers->setObjectName(QStringLiteral("mnuServers"));
    for (QAction* a : {mNewServer1, mEditServer1, mnuEditCounters, mDeleteServer1})
        mnuServers->addAction(a);
    mnuServers->addSeparator();
    mnuServers->addAction(mnuRefreshGroupList1);
    mnuServers->addAction(NewsgroupBrowser1);
    mnuServers->addSeparator();
    for (QAction* a : {mStatus1, mnuDisableEnable, mnuCommunicationLog})
        mnuServers->addAction(a);

    model_ = new ServerListModel(this);
    tvServers = new ListKeys<QTreeView>(this);
    tvServers->setObjectName(QStringLiteral("tvServers"));
    // setModel gives the tree a new selection model, so the connections to selectionModel()
    // further down must come after this.
    tvServers->setModel(model_);
    // setItemDelegate does not take ownership; the tree as parent is what deletes the delegate.
    tvServers->setItemDelegate(new ServerListDelegate(tvServers));
    tvServers->setRootIsDecorated(false);
    tvServers->setItemsExpandable(false);
    // A double click opens the status window instead.
    tvServers->setExpandsOnDoubleClick(false);
    tvServers->setUniformRowHeights(true);
    tvServers->setSelectionMode(QAbstractItemView::SingleSelection);
    tvServers->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvServers->setContextMenuPolicy(Qt::CustomContextMenu);
    tvServers->header()->setStretchLastSection(false);
    // The shortcuts of the popup work while the tree has the focus.
    for (QAction* a : mnuServers->actions()) {
        // With the default window-wide context, Delete or Ctrl+E would act on a server while the
        // focus is elsewhere in the window. This context works for widgets the action was added
        // to, hence the addAction below.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        tvServers->addAction(a);
    }
    // These widths are set before sectionResized is connected, so the defaults do not overwrite
    // the saved widths.
    for (int c = 0; c < kServerColumns; ++c)
        tvServers->header()->resizeSection(c, kColumnKeys[c].width);
    FitServerColumns();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TBXServersMenu);
    layout->addWidget(tvServers, 1);

    for (QAction* a : {mnuServerNew, mNewServer1})
        connect(a, &QAction::triggered, this, &FrmServers::mNewServer1Click);
    for (QAction* a : {mnuServerEdit, mEditServer1})
        connect(a, &QAction::triggered, this, &FrmServers::mEditServer1Click);
    for (QAction* a : {mnuServerDelete, mDeleteServer1})
        connect(a, &QAction::triggered, this, &FrmServers::mDeleteServer1Click);
    for (QAction* a : {mnuServerStatus, mStatus1})
        connect(a, &QAction::triggered, this, &FrmServers::tvServersDblClick);
    for (QAction* a : {mnuServerEnableDisable, mnuDisableEnable})
        connect(a, &QAction::triggered, this, &FrmServers::mnuDisableEnableClick);
    for (QAction* a : {mnuRefreshGroupList, mnuRefreshGroupList1})
        connect(a, &QAction::triggered, this, &FrmServers::mnuRefreshGroupListClick);
    for (QAction* a : {mnuNGExplorer, NewsgroupBrowser1})
        connect(a, &QAction::triggered, this, [] {
            if (Explorer())
                Explorer()();
        });
    connect(mnuEditCounters, &QAction::triggered, this, &FrmServers::mnuEditCountersClick);
    connect(mnuCommunicationLog, &QAction::triggered, this, &FrmServers::mnuCommunicationLogClick);
    connect(mnuServerPrint, &QAction::triggered, this, &FrmServers::mnuServerPrintClick);
    connect(mnuHelp, &QAction::triggered, this, [] { OpenHelp(); });
    // The clicked index is dropped: the handler goes by the selected row, which the press has
    // already set.
    connect(tvServers, &QTreeView::doubleClicked, this, [this] { tvServersDblClick(); });
    connect(tvServers, &QTreeView::customContextMenuRequested, this,
            [this](const QPoint& p) { mnuServers->popup(tvServers->viewport()->mapToGlobal(p)); });
    // Mouse events of an item view arrive at its viewport, not at the tree itself.
    tvServers->viewport()->installEventFilter(this);
    // A click makes a row current before it selects it: the commands follow
    // the selection as it is once the click is done.
    connect(tvServers->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(tvServers->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
    connect(tvServers->header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { SaveColumnWidth(column, width); });

    ServerViewSinks sinks;
    sinks.ServerStatsUpdate = [this](int id, bool stamp, double dl, double total) {
        ServerStatsUpdate(id, stamp, dl, total);
    };
    sinks.SetConnectionsCell = [this](int id, const std::string& text) { SetConnectionsCell(id, text); };
    SetServerViewSinks(std::move(sinks));
    // Nothing is selected yet, so this starts the row commands off disabled.
    UpdateButtons();
}

FrmServers::~FrmServers() {
    // The sinks captured this object; one called after its destruction would write to a dead
    // model.
    SetServerViewSinks({});
    // The status window may belong to the top-level window and so outlive this widget, while its
    // reset callback still points here.
    if (status_)
        status_->close();
}

bool FrmServers::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tvServers->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        // Both the event position and indexAt use viewport coordinates, so no mapping is needed.
        const QModelIndex index = tvServers->indexAt(press->position().toPoint());
        // A press on the Enabled cell switches the server; the list is
        // rebuilt after the view has finished with the press.
        if (press->button() == Qt::LeftButton && index.isValid() && index.column() == kColEnabled)
            QMetaObject::invokeMethod(this, &FrmServers::mnuDisableEnableClick, Qt::QueuedConnection);
    }
    // The press is passed on, not swallowed: the view selects the pressed row, and the queued call
    // then finds that row as the selected one.
    return QWidget::eventFilter(watched, event);
}

// A row counts only if it is both current and selected, since a row can stay current after its
// selection was removed.
int FrmServers::SelectedServerID() const {
    const QModelIndex i = tvServers->currentIndex();
    if (!i.isValid() || !tvServers->selectionModel()->isRowSelected(i.row(), {}))
        return 0;
    return model_->index(i.row(), 0).data(ServerListModel::ServerIdRole).toInt();
}

// Goes by the current row alone, without looking at the selection, so callers check
// SelectedServerID first.
QString FrmServers::SelectedServerName() const {
    const QModelIndex i = tvServers->currentIndex();
    return i.isValid() ? model_->index(i.row(), kColServer).data().toString() : QString();
}

void FrmServers::SelectServer(int serverId) {
    const int row = model_->RowOf(serverId);
    // An id that is not in the list leaves the selection as it was.
    if (row < 0)
        return;
    const QModelIndex i = model_->index(row, kColServer);
    // The row comes into view up or down only: the list is often read before
    // it is laid out (at start, behind another view), where bringing the
    // server's name into view would scroll the first column, the
    // connections, out of it for good.
    QScrollBar* across = tvServers->horizontalScrollBar();
    // Saved before the current row changes, because the view may scroll on that change as well as
    // on scrollTo.
    const int left = across->value();
    // Makes the row current and selects it whole, the two things SelectedServerID asks for.
    tvServers->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tvServers->scrollTo(i);
    across->setValue(left);
}

// Rows and enabled servers are read into locals first, so a failed read leaves the shown list
// untouched. A call made while another is still running returns at once.
void FrmServers::LoadServerQuery() {
    if (busy_)
        return;
    busy_ = true;
    // Remembered before SetRows replaces the rows it is looked up in.
    const int selected = SelectedServerID();
    std::vector<TServerListRow> rows;
    std::vector<TEnabledServer> enabled;
    try {
        RefreshConnection(gui_);
        rows = LoadServerRows(gui_);
        enabled = EnabledServers(gui_);
    } catch (const DatabaseError& e) {
        // Cleared before the message, so that cell updates and another reload are not held off
        // while it is open.
        busy_ = false;
        ShowDatabaseError("Unable to read the news servers", e);
        return;
    }
    // The date text has to be filled in before the rows are moved into the model; afterwards the
    // local vector must not be used.
    for (TServerListRow& r : rows)
        r.Cells[kCellLastUpdate] = S(DateTimeText(r.LastGroupCheck));
    model_->SetRows(std::move(rows));
    busy_ = false;
    if (model_->rowCount() > 0) {
        // RowOf gives a negative number for a server that is gone. If server 7 was selected and
        // has been deleted, row is -1 and the first row is selected instead.
        const int row = model_->RowOf(selected);
        SelectServer(model_->Rows()[static_cast<std::size_t>(row < 0 ? 0 : row)].ServerID);
    }
    // Called outright because an empty list never gets to SelectServer.
    UpdateButtons();
    NotifyEnabledServers(enabled);
    // The scheduler re-reads the servers.
    Control().ThreadManagerEvent.Set();
}

// A report that arrives during a reload is dropped, not kept for later.
void FrmServers::ServerStatsUpdate(int serverId, bool stampOnly, double downloadedMB, double totalMB) {
    if (busy_)
        return;
    // Here the two MB figures are ignored. The cell gets the present time, which stands until the
    // next reload puts in the stored LastGroupCheck.
    if (stampOnly) {
        model_->SetCell(serverId, kCellLastUpdate, S(DateTimeText(Now())));
        return;
    }
    model_->SetCell(serverId, kCellDownloaded, DownloadedCellText(downloadedMB));
    model_->SetCell(serverId, kCellTotal, TotalCellText(totalMB));
}

void FrmServers::SetConnectionsCell(int serverId, const std::string& text) {
    if (!busy_)
        model_->SetCell(serverId, kCellConnections, text);
}

// Enables what needs a selected server. New and Help work without one, and Edit Counters is also
// left alone: its handler tells the user when no server is selected.
void FrmServers::UpdateButtons() {
    const bool on = model_->rowCount() > 0 && SelectedServerID() != 0;
    for (QAction* a : {mEditServer1, mDeleteServer1, mStatus1, mnuDisableEnable, mnuServerEdit, mnuServerDelete,
                       mnuServerStatus, mnuServerEnableDisable, mnuServerPrint, mnuCommunicationLog,
                       mnuRefreshGroupList, mnuRefreshGroupList1})
        a->setEnabled(on);
    // The explorer commands need the hook as well, so they stay disabled while none is set.
    for (QAction* a : {NewsgroupBrowser1, mnuNGExplorer})
        a->setEnabled(on && Explorer());
}

void FrmServers::RestoreServerColumns() {
    // Each resizeSection emits sectionResized, and without this flag SaveColumnWidth would write
    // the widths straight back to the ini.
    restoring_ = true;
    for (int c = 0; c < kServerColumns; ++c) {
        // For a default of 120, a stored 150 gives 150, even with blanks around it, while 0, -5 or
        // a word leaves 120.
        int width = kColumnKeys[c].width;
        if (ini_) {
            bool ok = false;
            const int stored = QString::fromStdString(ini_->Read("Servers", kColumnKeys[c].key,
                                                                 std::to_string(width)))
                                   .trimmed()
                                   .toInt(&ok);
            // A width that is no whole number keeps the default.
            if (ok && stored > 0)
                width = stored;
        }
        tvServers->header()->resizeSection(c, width);
    }
    // Still under restoring_, so widths changed by the refit are not saved either.
    RefitColumns(tvServers);
    restoring_ = false;
}

// Gives the column fitter each column's default width and sample texts. The samples go through the
// same formatting functions as real cells where there is one, so a change of format carries over
// to the fit.
void FrmServers::FitServerColumns() {
    std::vector<ColumnFit> fits;
    // Creates one entry per column in table order, which makes the kCol indexes below valid. The
    // Enabled column gets no sample.
    for (const ColumnKey& c : kColumnKeys)
        fits.push_back({c.width});
    const auto text = [](const std::string& t) { return QString::fromStdString(t); };
    fits[kColConnections].Typical = {QStringLiteral("P10, (20), 20 Active")};
    fits[kColServer].Typical = {QStringLiteral("news.example.net")};
    fits[kColDownloaded].Typical = {text(DownloadedCellText(123456.78)) + QStringLiteral("MB")};
    fits[kColLimit].Typical = {text(LimitDisplayText(LimitCellText(true, 2, 99999))), QStringLiteral("No Limit")};
    fits[kColTotal].Typical = {text(TotalCellText(1234567.89))};
    fits[kColLastUpdate].Typical = TypicalDates([](TDateTime t) { return DateTimeText(t); });
    FitColumns(tvServers, std::move(fits));
}

// Meant for widths the user drags: changes made while restoring or fitting are passed over, and
// without an ini nothing is kept. The range test guards the index into kColumnKeys.
void FrmServers::SaveColumnWidth(int column, int width) {
    if (restoring_ || FittingColumns(tvServers->header()) || !ini_ || column < 0 || column >= kServerColumns)
        return;
    ini_->Write("Servers", kColumnKeys[column].key, std::to_string(width));
}

void FrmServers::mNewServer1Click() {
    RefreshConnection(gui_);
    FrmServerNew dialog(gui_, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    LoadServerQuery();
    // The reload went back to the server selected before, or to the first row, so the new one is
    // selected afterwards.
    SelectServer(dialog.NewServerID());
    UpdateButtons();
    HelpFirstWorkgroupHook();
}

void FrmServers::mEditServer1Click() {
    RefreshConnection(gui_);
    const int id = SelectedServerID();
    if (!id) {
        ShowNotice("No server selected", "Please select a server to edit.");
        return;
    }
    FrmServerEdit dialog(gui_, id, this);
    if (dialog.exec() == QDialog::Accepted) {
        LoadServerQuery();
        // LoadServerQuery can return early, when busy or after a failed read, without updating the
        // commands itself.
        UpdateButtons();
    }
}

void FrmServers::mnuEditCountersClick() {
    RefreshConnection(gui_);
    const int id = SelectedServerID();
    if (!id) {
        ShowNotice("No server selected", "Please select a news server to edit.");
        return;
    }
    // The dialog writes the counters itself; the list is read again only after Accepted, so a
    // cancel costs no reload.
    FrmServerCountersEdit dialog(gui_, id, this);
    if (dialog.exec() == QDialog::Accepted) {
        LoadServerQuery();
        UpdateButtons();
    }
}

// One status window at a time: while it is open, a further request does nothing, even for another
// server. This relies on status_ becoming null once the window has deleted itself on closing.
void FrmServers::tvServersDblClick() {
    if (model_->rowCount() == 0 || status_ || !SelectedServerID())
        return;
    // A reset in the status window reloads this list through the callback.
    status_ = new FrmServerStatus(gui_, SelectedServerID(), SelectedServerName(), [this] { LoadServerQuery(); },
                                  window());
    status_->show();
    // Follows show() because PlaceBeside needs the width including the frame.
    status_->PlaceBeside(window());
}

// Serves both menus, the Insert key and a press on the Enabled cell. It switches without asking,
// and the reload shows the new state and wakes the scheduler.
void FrmServers::mnuDisableEnableClick() {
    const int id = SelectedServerID();
    if (!id)
        return;
    try {
        RefreshConnection(gui_);
        ToggleServerDisabled(gui_, id);
    } catch (const DatabaseError& e) {
        ShowDatabaseError("Unable to change the server", e);
        return;
    }
    LoadServerQuery();
}

void FrmServers::mnuCommunicationLogClick() {
    const int id = SelectedServerID();
    if (!id)
        return;
    // Lives on the stack, so exec has to block until the log is closed.
    FrmServerLog log(gui_, id, SelectedServerName(), this);
    log.exec();
}

// The name is passed along with the id. Unlike the commands that change a server, this one does
// not reload the list.
void FrmServers::mnuRefreshGroupListClick() {
    const int id = SelectedServerID();
    if (!id)
        return;
    try {
        RefreshConnection(gui_);
        QueueGroupListJob(gui_, id, S(SelectedServerName()), Now());
    } catch (const DatabaseError& e) {
        ShowDatabaseError("Unable to request the newsgroup list", e);
    }
}

// Prints from a fresh read of the row, not from the list's cells. A DatabaseError goes through to
// the caller, and with no selection or no row nothing is printed.
void FrmServers::PrintServer(QPrinter& printer) {
    const int id = SelectedServerID();
    std::optional<TServerRecord> row;
    if (id)
        row = ReadServer(gui_, id);
    if (!row)
        return;
    QTextDocument doc;
    doc.setHtml(PrintoutHtml(ServerPrintout(*row)));
    doc.print(&printer);
}

void FrmServers::mnuServerPrintClick() {
    if (!SelectedServerID())
        return;
    // Without an ini the choice starts from a default PrintIni.
    const std::optional<TPrintTarget> target =
        ini_ ? ChoosePrintTarget(PrintIniOf(*ini_), this) : ChoosePrintTarget(PrintIni{}, this);
    // A cancelled dialog and a count of zero copies both end here, before a printer is set up.
    if (!target || target->Copies <= 0)
        return;
    QPrinter printer;
    ApplyPrintTarget(printer, *target);
    // Covers the read inside PrintServer too, which does not catch its own errors.
    try {
        RefreshConnection(gui_);
        PrintServer(printer);
    } catch (const DatabaseError& e) {
        ShowDatabaseError("Unable to print the server", e);
    }
}

// Works in three steps: refuse when articles are queued, ask the user, then delete. A failure or a
// No ends it with the list unchanged.
void FrmServers::mDeleteServer1Click() {
    const int id = SelectedServerID();
    if (!id)
        return;
    // Copied up front, since the messages need it and the reload at the end changes the selection.
    const std::string name = S(SelectedServerName());
    try {
        RefreshConnection(gui_);
        // Checked before the question, so the user is not asked to confirm something that would
        // then be refused.
        if (ServerHasJobs(gui_, id)) {
            ShowNotice("Articles are queued for this server",
                       "There are articles queued for this server. The downloads should be completed or removed "
                       "from the queue before this server is removed.");
            return;
        }
    } catch (const DatabaseError& e) {
        ShowDatabaseError("Unable to delete \"" + name + "\"", e);
        return;
    }
    if (!AskYesNo("Delete server \"" + name + "\"?", "Are you sure you want to delete the selected news server?"))
        return;
    try {
        DeleteServer(gui_, id);  // closes the progress window when it fails
    } catch (const DatabaseError&) {
        // The progress window is already closed at this point, so this path returns without
        // CloseProgress.
        ShowNotice("Unable to delete \"" + name + "\"",
                   "Corvane Pro was not able to delete the selected server at this time. Please try again "
                   "later...");
        return;
    }
    // The deleted id is no longer found, so the reload selects the first remaining server.
    LoadServerQuery();
    LoadWorkgroupsHook();
    // On success the progress window is still open and is closed last, after both the servers and
    // the workgroups have been reloaded.
    CloseProgress();
}

}  // namespace cvp
