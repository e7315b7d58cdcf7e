#include "messages/ui/FrmMessages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/FileUtils.h"
#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/db/DatabaseError.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/TdcSplitter.h"
#include "engine/RowPatches.h"
#include "messages/HeaderDisplay.h"
#include "messages/ListOps.h"
#include "messages/ListSort.h"
#include "messages/MessageCommands.h"
#include "messages/MessageSource.h"
#include "messages/RowPaint.h"
#include "messages/ViewState.h"
#include "messages/ui/MessageDialogs.h"
#include "messages/ui/MessageFinder.h"
#include "messages/ui/MessageListModel.h"
#include "messages/ui/MessagePane.h"
#include "messages/ui/MessagePrint.h"
#include "messages/ui/MessageRowDelegate.h"
#include "messages/ui/MessageSelect.h"
#include "services/ui/FrmPrinterSelect.h"
#include "services/ui/HelpFile.h"
#include "services/ui/ToolbarCustomize.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"

namespace cvp {

// --- the list control -----------------------------------------------------------

MessageTreeView::MessageTreeView(QWidget* parent) : ListKeys<QTableView>(parent) {
    setObjectName(QStringLiteral("tvMessages"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    setMouseTracking(true);
}

void MessageTreeView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex idx = indexAt(event->pos());
    bool onExpander = false;
    if (idx.isValid() && idx.column() == secSubject && event->button() == Qt::LeftButton) {
        auto* m = static_cast<MessageListModel*>(model());
        const std::size_t r = m->AbsoluteRow(idx.row());
        const MessageList& l = m->List().Rows();
        onExpander = r < l.size() && l.Descendants(r) > 0 &&
                     ExpanderRect(visualRect(idx), l.Level(r)).adjusted(-2, -2, 2, 2).contains(event->pos());
    }
    emit MouseDown(event, onExpander);
    if (PressHandled && PressHandled(event))
        return;
    if (onExpander) {
        emit ExpanderClicked(idx.row());
        return;
    }
    QTableView::mousePressEvent(event);
}

void MessageTreeView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    emit MouseUp();
}

void MessageTreeView::selectAll() {
    if (SelectAllRows)
        SelectAllRows();
    else
        QTableView::selectAll();
}

QSize MessageTreeView::minimumSizeHint() const {
    QSize s = QTableView::minimumSizeHint();
    const int header = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->sizeHint().height();
    // The scroll bar's room whether it shows now or not: a list not on show
    // shows none, and asking less then would give the panes around it other
    // heights below another view than below the list.
    const int scroll =
        horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : horizontalScrollBar()->sizeHint().height();
    s.setHeight(std::max(20, 2 * frameWidth() + header + verticalHeader()->defaultSectionSize() + scroll));
    return s;
}

QSize MessageTreeView::sizeHint() const {
    // What the window keeps for the list where it can: the rows for reading
    // at the list's font.
    QSize s = QTableView::sizeHint();
    const int rows = ReadingLines(font().pointSizeF(), UIFontSize(LookEnvironment{}));
    s.setHeight(minimumSizeHint().height() + (rows - 1) * verticalHeader()->defaultSectionSize());
    return s;
}

void MessageTreeView::focusInEvent(QFocusEvent* event) {
    if (auto* m = static_cast<MessageListModel*>(model()))
        m->ListHasFocus = true;
    QTableView::focusInEvent(event);
}

void MessageTreeView::focusOutEvent(QFocusEvent* event) {
    if (auto* m = static_cast<MessageListModel*>(model()))
        m->ListHasFocus = false;
    QTableView::focusOutEvent(event);
}

// --- the window -----------------------------------------------------------------

int FilterEditWidth(int scalePPI, int screenWidth) {
    if (scalePPI == 96)
        return screenWidth > 1024 ? screenWidth * 180 / 1024 : 0;
    return scalePPI * 180 / 96;
}

FrmMessages::FrmMessages(MessagesNeighbours n, QWidget* parent) : QWidget(parent), n_(std::move(n)) {
    setObjectName(QStringLiteral("FrmMessages"));
    setWindowTitle(tr("Messages"));
    if (!n_.Ini)
        n_.Ini = std::make_shared<NullListIni>();
    dialogs_ = std::make_unique<QtListDialogs>(n_.Ini, this);

    ListEnvironment env = n_;
    if (!env.Dialogs)
        env.Dialogs = dialogs_.get();
    env.View = this;
    list_ = std::make_unique<MessageListController>(env);
    MessageViewer::Environment ve;
    ve.Gui = n_.Gui;
    if (n_.TempFolder)
        ve.TempFolder = n_.TempFolder;
    ve.OpenUrl = [](const std::string& url) { ShellOpen(url); };
    viewer_ = std::make_unique<MessageViewer>(*list_, ve);
    if (!n_.Viewer)
        list_->Env().Viewer = viewer_.get();

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    TBXToolListMenu = new QToolBar(this);
    TBXToolListMenu->setObjectName(QStringLiteral("TBXToolListMenu"));
    TBXToolListMenu->setToolButtonStyle(Qt::ToolButtonTextOnly);
    lay->addWidget(TBXToolListMenu);
    TBXDockFilters = new QWidget(this);
    TBXDockFilters->setObjectName(QStringLiteral("TBXDockFilters"));
    new QVBoxLayout(TBXDockFilters);
    TBXDockFilters->layout()->setContentsMargins(0, 0, 0, 0);
    TBXDockFilters->hide();  // the filter toolbars plug in here
    lay->addWidget(TBXDockFilters);

    tdcSplitMessage = new TdcSplitter(Qt::Vertical, TdcSplitter::Collapse::Second, this);
    tdcSplitMessage->SetAlign(alTop);
    tdcSplitMessage->setObjectName(QStringLiteral("tdcSplitMessage"));
    // The list and the preview keep their shares of the height at every
    // window size; the list never gets less than one row. The list takes
    // three fifths of the panel at first, as far as the list and the
    // article both keep their rows for reading.
    tdcSplitMessage->SetKeepShare(true);
    tdcSplitMessage->SetStartingShare(0.6);
    tvMessages = new MessageTreeView(tdcSplitMessage);
    model_ = new MessageListModel(*list_, this);
    delegate_ = new MessageRowDelegate(*model_, this);
    delegate_->ScalePPI = n_.ScalePPI;
    tvMessages->setModel(model_);
    tvMessages->setItemDelegate(delegate_);
    pnlPreviewPane = new QWidget(tdcSplitMessage);
    pnlPreviewPane->setObjectName(QStringLiteral("pnlPreviewPane"));
    auto* paneLay = new QVBoxLayout(pnlPreviewPane);
    paneLay->setContentsMargins(0, 0, 0, 0);
    pane_ = new MessagePane(*viewer_, pnlPreviewPane);
    paneLay->addWidget(pane_);
    viewer_->SetPaneWidgets(pane_);
    pane_->ListPaneMinimized = [this] { return tdcSplitMessage->isVisible() && tdcSplitMessage->Minimized(); };
    pane_->ZoomViewer = [this] { ZoomViewer(); };
    pane_->EscapeViewer = [this] { EscapeViewer(); };
    pane_->ApplyPane = [this](int setting) { ApplyPane(setting); };
    pane_->ListButtons = [this](bool rows, bool open) {
        listButtonsOn_ = rows;
        groupOpen_ = open;
        RefreshToolbar();
    };
    pane_->MessageCommands = [this](bool on) {
        messageCommandsOn_ = on;
        RefreshToolbar();
    };
    pane_->RunCommand = [this](const std::string& name) { Run(name); };
    pane_->FreezeList = [this] { tvMessages->setUpdatesEnabled(false); };
    pane_->ThawList = [this] { tvMessages->setUpdatesEnabled(true); };
    tdcSplitMessage->addWidget(tvMessages);
    tdcSplitMessage->addWidget(pnlPreviewPane);
    tdcSplitMessage->setStretchFactor(0, 3);
    tdcSplitMessage->setStretchFactor(1, 2);
    lay->addWidget(tdcSplitMessage, 1);

    // The initial display order: Thread, Subject, Score, then the rest.
    tvMessages->horizontalHeader()->moveSection(secScore, 2);

    BuildToolbar();
    BuildMenus();

    connect(tvMessages, &MessageTreeView::ExpanderClicked, this, &FrmMessages::ToggleExpanded);
    connect(tvMessages, &MessageTreeView::MouseDown, this, &FrmMessages::OnMouseDown);
    tvMessages->PressHandled = [this](QMouseEvent* e) {
        // A click in the status column of a container leaves the selection.
        const QModelIndex idx = tvMessages->indexAt(e->pos());
        return e->button() == Qt::LeftButton && idx.isValid() && idx.column() == secThread &&
               e->pos().x() - tvMessages->columnViewportPosition(secThread) <= 20 &&
               list_->Rows().IsDummy(model_->AbsoluteRow(idx.row()));
    };
    connect(tvMessages, &MessageTreeView::MouseUp, this, &FrmMessages::MouseSelectionEnded);
    tvMessages->SelectAllRows = [this] {
        RunGuiCommand(
            "SelectAll", [this] { list_->SelectAll(); }, {}, CommandReport());
    };
    connect(tvMessages->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        OnSelectionChanged();
        if (!syncingSelection_ && !list_->MouseSelecting)
            ScheduleSelectionPass();
    });
    connect(tvMessages, &QAbstractItemView::doubleClicked, this, [this] { Run(msgcmd::DoubleClick); });
    tvMessages->installEventFilter(this);
    QHeaderView* header = tvMessages->horizontalHeader();
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        // The sort is kept in the database: a busy connection must not end
        // the program, and the mark follows the sort in force either way.
        auto mark = [this] { SetSortMark(list_->SortSection, list_->SortDescending); };
        if (RunGuiCommand("HeaderColumnClick", [&] { list_->HeaderColumnClick(section); }, mark, CommandReport()))
            mark();
    });
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int width) {
        if (!FittingColumns(tvMessages->horizontalHeader()))
            list_->ColumnResized(section, width);
    });
    FitListColumns();
    connect(tdcSplitMessage, &TdcSplitter::Minimize, this, [this] {
        mnuZoomViewerTag_ = 0;
        const int panel = tdcSplitMessage->height();
        if (tdcSplitMessage->RestorePos() > panel - 50)
            tdcSplitMessage->SetRestorePos(panel / 2);
        list_->Env().Host->PlaySound(CurrentSettings()->PaneMinimizedSound);
    });
    connect(tdcSplitMessage, &TdcSplitter::Restore, this, [this] {
        if (!list_->Env().Host->LayoutLoading())
            RunGuiCommand(
                "ViewMessage", [this] { list_->ViewMessage(); }, {}, QuietReport());
        list_->Env().Host->PlaySound(CurrentSettings()->PaneRestoredSound);
    });
    connect(tdcSplitMessage, &QSplitter::splitterMoved, this, [this] {
        // A pane dragged down to almost nothing comes back at half the window.
        const QList<int> sizes = tdcSplitMessage->sizes();
        if (sizes.size() >= 2 && sizes[1] <= 19) {
            const int h = tdcSplitMessage->height();
            tdcSplitMessage->SetRestorePos(h / 2);
        }
    });
    timerActivatePane_ = new QTimer(this);
    timerActivatePane_->setObjectName(QStringLiteral("TimerActivatePane"));
    timerActivatePane_->setSingleShot(true);
    timerActivatePane_->setInterval(500);
    connect(timerActivatePane_, &QTimer::timeout, this, [this] { pane_->edtMessagePane->setFocus(); });
    connect(tvMessages->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& c) { OnCurrentChanged(c); });

    // The load boxes come back as they were left ("Kept" never does).
    list_->Boxes.NewOnly = n_.Ini->Read("HeaderLoading", "NewOnly", "0") == "1";
    list_->Boxes.UnreadOnly = n_.Ini->Read("HeaderLoading", "UnreadOnly", "0") == "1";
    chkNewHeaders->setChecked(list_->Boxes.NewOnly);
    chkUnreadHeaders->setChecked(list_->Boxes.UnreadOnly);

    // The subject hint names the message's newsgroup.
    model_->SourceOfMessage = [this](const std::string& ref) -> std::string {
        std::string name;
        RunGuiCommand(
            "SourceOfMessage", [&] { name = MessageSourceName(n_.Gui(), ref); }, {}, QuietReport());
        return name;
    };
    // Shift held at the press on a header: the click adds a sort section.
    tvMessages->horizontalHeader()->viewport()->installEventFilter(this);

    SetRowPatchSink(list_->PatchSink());
    // The loader thread ends before the program closes its connections.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { list_->WaitForLoad(); });
    list_->GroupOpen = false;
    list_->RestoreHideShow();
}

FrmMessages::~FrmMessages() {
    if (list_)
        SetRowPatchSink(nullptr);
}

QAction* FrmMessages::AddTool(const char* caption, const char* name, Group group, std::string command,
                              std::function<void()> own) {
    QAction* a = TBXToolListMenu->addAction(tr(caption));
    a->setObjectName(QString::fromLatin1(name));
    ToolItem item;
    item.action = a;
    item.command = std::move(command);
    item.own = static_cast<bool>(own);
    item.group = group;
    if (own)
        connect(a, &QAction::triggered, this, [this, source = std::string(name), own = std::move(own)] {
            RunGuiCommand(source, own, {}, CommandReport());
        });
    else if (!item.command.empty()) {
        a->setProperty(kMessageCommandProperty, QString::fromStdString(item.command));
        connect(a, &QAction::triggered, this, [this, c = item.command] { Run(c); });
    }
    tools_.push_back(item);
    return a;
}

GuiCommandReport FrmMessages::CommandReport() const {
    GuiCommandReport r;
    r.module = "MessageView";
    if (MessagesHost* host = list_->Env().Host)
        r.log = [host](const std::string& module, const std::string& source, const std::string& description,
                       const std::string& error) { host->LogError(module, source, description, error); };
    return r;
}

void FrmMessages::Run(const std::string& command) {
    RunGuiCommand(command, [&] { RunMessageCommand(command, *list_); }, {}, CommandReport());
}

QAction* FrmMessages::ToolbarAction(const QString& name) const {
    for (const ToolItem& t : tools_)
        if (t.action->objectName() == name)
            return t.action;
    return nullptr;
}

void FrmMessages::RefreshToolbar() {
    for (const ToolItem& t : tools_) {
        bool on = t.own || (!t.command.empty() && HasMessageCommand(t.command));
        switch (t.group) {
            case Group::Message: on = on && messageCommandsOn_; break;
            case Group::List: on = on && listButtonsOn_; break;
            case Group::HeaderCommands: on = on && groupOpen_; break;
            case Group::Always: break;
        }
        t.action->setEnabled(on);
    }
    if (mnuNew)
        mnuNew->setEnabled(GetComposeService() != nullptr);
}

void FrmMessages::BuildToolbar() {
    QToolBar* tb = TBXToolListMenu;
    mnuRefresh = AddTool("&Refresh", "mnuRefresh", Group::Always, {}, [this] { list_->Refresh(); });
    mnuRefresh->setToolTip(tr("Reload Messages"));
    mnuGetHeaders = AddTool("Get &Headers...", "mnuGetHeaders", Group::HeaderCommands, {},
                            [this] { list_->GetHeadersCommand(); });
    mnuGetNewHeaders = AddTool("Get &New Headers", "mnuGetNewHeaders", Group::HeaderCommands, {},
                               [this] { list_->GetNewHeadersCommand(); });
    tb->addSeparator();
    mnuGroupToggle = AddTool("&Group", "mnuGroupToggle", Group::Always, {}, [this] {
        list_->GroupToggle = mnuGroupToggle->isChecked();
        list_->Refresh();
    });
    mnuGroupToggle->setCheckable(true);
    mnuGroupToggle->setToolTip(tr("Group related articles"));
    AddTool("Regroup Articles", "mnuTBRegroup", Group::List, msgcmd::Regroup);
    tb->addSeparator();
    struct Box {
        QCheckBox** box;
        const char* caption;
        const char* name;
        const char* hint;
    } boxes[] = {{&chkNewHeaders, "New", "chkNewHeaders", "Only show new messages"},
                 {&chkUnreadHeaders, "Unread", "chkUnreadHeaders", "Only show unread messages"},
                 {&chkKept, "Kept", "chkKept", "Show only messages marked as \"Keep\""}};
    for (int k = 0; k < 3; ++k) {
        auto* c = new QCheckBox(tr(boxes[k].caption), tb);
        c->setObjectName(QString::fromLatin1(boxes[k].name));
        c->setToolTip(tr(boxes[k].hint));
        tb->addWidget(c);
        *boxes[k].box = c;
        connect(c, &QCheckBox::clicked, this, [this, k](bool on) { list_->SetHeaderBox(k, on); });
    }
    tb->addSeparator();
    mnuNew = AddTool("&New", "mnuNew", Group::Always, {}, [this] { viewer_->NewMessage(list_->Env().Navigator->SelectedNode()); });
    mnuNew->setToolTip(tr("New Message"));
    AddTool("Select All", "mnuTBSelectAll", Group::List, {}, [this] { list_->SelectAll(); });
    AddTool("Select Like...", "mnuTBSelectLike", Group::List, {}, [this] { SelectLike(); });
    AddTool("Move to...", "mnuTBMoveTo", Group::Message, msgcmd::MoveTo);
    tb->addSeparator();
    AddTool("Queue Wizard", "mnuQueueWizard", Group::Message, msgcmd::QueueWizard);
    AddTool("&Normal", "mnuQueueNormal", Group::Message, msgcmd::QueueNormal);
    AddTool("&Priority", "mnuQueuePriority", Group::Message, msgcmd::QueuePriority);
    AddTool("Normal and &Hold", "mnuQueueandHold", Group::Message, msgcmd::QueueAndHold);
    AddTool("&Queue with selected priority", "mnuQueue", Group::Message, msgcmd::QueueWithPriority);
    AddTool("Download Again", "mnuTBDownloadAgain", Group::Message, msgcmd::DownloadAgain);
    AddTool("Dequeue", "mnuTBDequeue", Group::Message, msgcmd::Dequeue);
    tb->addSeparator();
    QAction* copy = AddTool("&Copy...", "mnuTBCopy", Group::Always, {}, [] {});
    auto* copyMenu = new QMenu(this);
    connect(copyMenu->addAction(tr("&Author Information to Clipboard")), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(pane_->lblArticleSender->text()); });
    connect(copyMenu->addAction(tr("&Subject Information to Clipboard")), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(pane_->lblArticleSubject->text()); });
    copy->setMenu(copyMenu);
    AddTool("Keep", "mnuTBMarkKeep", Group::Message, msgcmd::KeepMessage);
    AddTool("Clear Keep", "mnuTBClearKeep", Group::Message, msgcmd::ClearKeep);
    AddTool("Mark Interesting", "mnuTBMarkInteresting", Group::Message, msgcmd::ThreadInteresting);
    AddTool("Mark Uninteresting", "mnuTBMarkUninteresting", Group::Message, msgcmd::ThreadUninteresting);
    AddTool("&Mark Read", "mnuMarkRead", Group::Message, msgcmd::MarkRead);
    AddTool("Mark All Read", "mnuMarkAllRead", Group::List, msgcmd::MarkAllRead);
    tb->addSeparator();
    QAction* save = AddTool("Save...", "mnuTBSave", Group::Message, {}, [] {});
    auto* saveMenu = new QMenu(this);
    const struct {
        const char* caption;
        const char* name;
        const char* command;
    } saves[] = {{"Attachments", "mnuTBSaveAttachments", msgcmd::SaveAttachments},
                 {"Messages", "mnuTBSaveMessages", msgcmd::SaveMessages},
                 {"To NZB", "mnuTBSaveToNZB", msgcmd::ExportNZB},
                 {"To MBox", "mnuTBSavetoMBox", msgcmd::ExportMBox}};
    for (const auto& sv : saves) {
        QAction* a = saveMenu->addAction(tr(sv.caption));
        a->setObjectName(QString::fromLatin1(sv.name));
        a->setProperty(kMessageCommandProperty, QString::fromLatin1(sv.command));
        connect(a, &QAction::triggered, this, [this, c = std::string(sv.command)] { Run(c); });
        tools_.push_back({a, sv.command, false, Group::Always});
    }
    save->setMenu(saveMenu);
    tb->addSeparator();
    AddTool("&Delete", "mnuDeleteSelected", Group::Message, msgcmd::DeleteSelected);
    AddTool("Delete &All", "mnuDeleteAllMsgs", Group::List, msgcmd::DeleteAll);
    AddTool("Delete Permanently", "mnuDeletePermanently", Group::Message, msgcmd::DeletePermanently);
    AddTool("Delete Body", "mnuTBDeleteBody", Group::Always, msgcmd::DeleteBody);
    tb->addSeparator();
    QAction* colours = AddTool("Color Settings", "mnuTBColorSettings", Group::Always, {}, [] {});
    auto* colourMenu = new QMenu(this);
    mnuSizeColorEnabled = colourMenu->addAction(tr("Color Size Column"));
    mnuSizeColorEnabled->setObjectName(QStringLiteral("mnuSizeColorEnabled"));
    mnuSizeColorEnabled->setCheckable(true);
    mnuSizeColorEnabled->setChecked(CurrentSettings()->SizeColorsEnabled);
    connect(mnuSizeColorEnabled, &QAction::triggered, this, [this] {
        try {
            list_->ToggleSizeColors();
        } catch (const DatabaseError& e) {
            ShowMessage("Unable to store the setting", e.what(), TaskIcon::Error);
        }
        mnuSizeColorEnabled->setChecked(CurrentSettings()->SizeColorsEnabled);
    });
    colours->setMenu(colourMenu);
    AddTool("&Print", "mnuPrint", Group::List, {}, [this] { Print(); });
    mnuZoomMessageList = AddTool("&Zoom", "mnuZoomMessageList", Group::Always, {}, [this] { list_->ToggleListZoom(); });
    mnuZoomMessageList->setToolTip(tr("Zoom Message List"));
    mnuMsgTBHelp = AddTool("Help", "mnuMsgTBHelp", Group::Always, {}, [] { OpenHelp(); });
    for (QAction* a : {copy, save, colours})
        if (auto* b = qobject_cast<QToolButton*>(tb->widgetForAction(a)))
            b->setPopupMode(QToolButton::InstantPopup);

    // "Customize..." opens the toolbar editor.
    popMsgToolbar = new QMenu(this);
    popMsgToolbar->setObjectName(QStringLiteral("popMsgToolbar"));
    mnuCustomizeToolbar = popMsgToolbar->addAction(tr("Customize..."));
    mnuCustomizeToolbar->setObjectName(QStringLiteral("mnuCustomizeToolbar"));
    connect(mnuCustomizeToolbar, &QAction::triggered, this, [this] { CustomizeToolbarClick(TBXToolListMenu, this); });
    ApplySavedToolbarLayout(TBXToolListMenu, ToolbarIniPath());
    tb->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tb, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popMsgToolbar->popup(TBXToolListMenu->mapToGlobal(p)); });
    RefreshToolbar();
}

void FrmMessages::BuildMenus() {
    mnuMessages = new QMenu(this);
    mnuMessages->setObjectName(QStringLiteral("mnuMessages"));
    BuildListMenu();
    mnuShowMsgCol = mnuMessages->addMenu(tr("S&how"));
    mnuShowMsgCol->setObjectName(QStringLiteral("mnuShowMsgCol"));
    mnuShowMsgCol->setToolTip(tr("Show/Hide columns"));
    struct Item {
        int section;
        const char* caption;
        const char* name;
    } items[] = {{secScore, "S&core", "mnuShowScore"},   {secLines, "&Lines", "mnuShowLines"},
                 {secParts, "&Parts", "mnuShowParts"},   {secSize, "&Size", "mnuShowSize"},
                 {secDate, "&Date", "mnuShowDate"},      {secExpires, "&Expires", "mnuShowExpires"},
                 {secFrom, "&From", "mnuShowFrom"},      {secMessageID, "&Message-ID", "mnuShowMsgID"}};
    for (const Item& it : items) {
        QAction* a = mnuShowMsgCol->addAction(tr(it.caption));
        a->setObjectName(QString::fromLatin1(it.name));
        a->setCheckable(true);
        mnuShow[static_cast<std::size_t>(it.section)] = a;
        connect(a, &QAction::triggered, this, [this, s = it.section, source = std::string(it.name)] {
            RunGuiCommand(source, [this, s] { list_->ToggleColumn(s); }, {}, CommandReport());
            UpdateShowItems();
        });
    }
    mnuShowMsgCol->addSeparator();
    mnuColumnEditor = mnuShowMsgCol->addAction(tr("&Column Show/Hide Editor"));
    mnuColumnEditor->setObjectName(QStringLiteral("mnuColumnEditor"));
    connect(mnuColumnEditor, &QAction::triggered, this,
            [this] { RunGuiCommand("mnuColumnEditorClick", [this] { ColumnEditor(); }, {}, CommandReport()); });
    mnuSetDefaultWidths = mnuShowMsgCol->addAction(tr("Save column &widths as default"));
    mnuSetDefaultWidths->setObjectName(QStringLiteral("mnuSetDefaultWidths"));
    connect(mnuSetDefaultWidths, &QAction::triggered, this, [this] {
        RunGuiCommand("mnuSetDefaultWidthsClick", [this] { list_->SetDefaultWidths(); }, {}, CommandReport());
    });
    mnuSaveColumnVisDefault = mnuShowMsgCol->addAction(tr("Save column &visibility as default"));
    mnuSaveColumnVisDefault->setObjectName(QStringLiteral("mnuSaveColumnVisDefault"));
    connect(mnuSaveColumnVisDefault, &QAction::triggered, this, [this] {
        RunGuiCommand("mnuSaveColumnVisDefaultClick", [this] { list_->SaveColumnVisibilityAsDefault(); },
                      [this] { UpdateShowItems(); }, CommandReport());
    });

    connect(mnuMessages, &QMenu::aboutToShow, this, &FrmMessages::UpdateListMenu);
    tvMessages->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvMessages, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The menu opened by a press takes that press's release: the
        // selection it made is complete now, and the keys are the list's
        // again once the menu closes.
        if (list_->MouseSelecting)
            MouseSelectionEnded();
        mnuMessages->popup(tvMessages->viewport()->mapToGlobal(p));
    });
    tvMessages->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvMessages->horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        mnuShowMsgCol->popup(tvMessages->horizontalHeader()->mapToGlobal(p));
    });
}

namespace {
// Commands of the popup menu that other subsystems carry out, by item name.
const std::map<std::string, std::string>& MenuCommands() {
    static const std::map<std::string, std::string> m = {{"QueueSelected", msgcmd::QueueNormal},
                                                         {"QueueNormal", msgcmd::QueueNormal},
                                                         {"QueuePriority", msgcmd::QueuePriority},
                                                         {"NormalAndHold", msgcmd::QueueAndHold},
                                                         {"QuickQueue", msgcmd::QuickQueue},
                                                         {"QueueWizard", msgcmd::QueueWizard},
                                                         {"AutoQueue", msgcmd::AutoQueue},
                                                         {"Dequeue", msgcmd::Dequeue},
                                                         {"DownloadAgain", msgcmd::DownloadAgain},
                                                         {"ViewInQueue", msgcmd::ViewInQueue},
                                                         {"SaveMessages", msgcmd::SaveMessages},
                                                         {"SaveAttachments", msgcmd::SaveAttachments},
                                                         {"ToNZB", msgcmd::ExportNZB},
                                                         {"ToMbox", msgcmd::ExportMBox},
                                                         {"Launch", msgcmd::Launch},
                                                         {"ExploreFolder", msgcmd::ExploreFolder},
                                                         {"Keep", msgcmd::KeepMessage},
                                                         {"MoveToDefault", msgcmd::MoveToDefault},
                                                         {"MoveToDialog", msgcmd::MoveTo},
                                                         {"SelectedMessages", msgcmd::DeleteSelected},
                                                         {"SelectedMessagesPermanently", msgcmd::DeletePermanently},
                                                         {"DeleteUnavailable", msgcmd::DeleteUnavailable},
                                                         {"SavedAttachments", msgcmd::DeleteSavedAttachments},
                                                         {"DuplicateMultiPosts", msgcmd::DeleteDuplicates},
                                                         {"DeleteBodies", msgcmd::DeleteBody},
                                                         {"ForceComplete", msgcmd::ForceComplete},
                                                         {"MergePartial", msgcmd::MergePartial},
                                                         {"JoinSingleParts", msgcmd::JoinSingleParts},
                                                         {"CreateKillFilter", msgcmd::CreateKillFilter},
                                                         {"CreateFilter", msgcmd::CreateFilter},
                                                         {"CreateAutomationRule", msgcmd::CreateAutomationRule},
                                                         {"SetScore", msgcmd::SetScore},
                                                         {"TotalSize", msgcmd::TotalSize},
                                                         {"Properties", msgcmd::Properties},
                                                         {"ThreadInteresting", msgcmd::ThreadInteresting},
                                                         {"ThreadUninteresting", msgcmd::ThreadUninteresting},
                                                         {"MarkRead", msgcmd::MarkRead},
                                                         {"MarkUnread", msgcmd::MarkUnread},
                                                         {"MarkNew", msgcmd::MarkNew},
                                                         {"MarkOld", msgcmd::MarkOld},
                                                         {"AllRead", msgcmd::MarkAllRead},
                                                         {"AllUnread", msgcmd::MarkAllUnread},
                                                         {"RegroupArticles", msgcmd::Regroup},
                                                         {"Priority1", msgcmd::QueueAtLevel(1)},
                                                         {"Priority2", msgcmd::QueueAtLevel(2)},
                                                         {"Priority3", msgcmd::QueueAtLevel(3)},
                                                         {"Priority4", msgcmd::QueueAtLevel(4)},
                                                         {"Priority5", msgcmd::QueueAtLevel(5)},
                                                         {"Priority6", msgcmd::QueueAtLevel(6)},
                                                         {"Priority7", msgcmd::QueueAtLevel(7)},
                                                         {"Priority8", msgcmd::QueueAtLevel(8)},
                                                         {"Priority9", msgcmd::QueueAtLevel(9)}};
    return m;
}
}  // namespace

void FrmMessages::BuildListMenu() {
    QMenu* m = mnuMessages;
    std::map<std::string, QMenu*> subs;
    // name, caption, submenu ("" the menu itself), own handler
    struct Def {
        const char* name;
        const char* caption;
        const char* sub;
        std::function<void()> own;
    };
    const std::vector<Def> defs = {
        {"Find", "&Find", "", [this] { Find(); }},
        {"FindAgain", "Find A&gain", "", [this] { list_->FindNextMessage(); }},
        {"-", "", "", {}},
        {"Select", "&Select", "", {}},
        {"SelectAll", "Select &All", "Select", [this] { list_->SelectAll(); }},
        {"SelectLike", "Select &Like...", "Select", [this] { SelectLike(); }},
        {"-", "", "", {}},
        {"QueueSelected", "&Queue Selected", "", {}},
        {"QueueNormal", "&Normal (Q)", "QueueSelected", {}},
        {"QueuePriority", "&Priority (P)", "QueueSelected", {}},
        {"NormalAndHold", "Normal and &Hold", "QueueSelected", {}},
        {"PriorityLevel", "Priority &Level", "QueueSelected", {}},
        {"Priority1", "&1 - Highest", "PriorityLevel", {}},
        {"Priority2", "&2", "PriorityLevel", {}},
        {"Priority3", "&3", "PriorityLevel", {}},
        {"Priority4", "&4", "PriorityLevel", {}},
        {"Priority5", "&5 - Normal", "PriorityLevel", {}},
        {"Priority6", "&6", "PriorityLevel", {}},
        {"Priority7", "&7", "PriorityLevel", {}},
        {"Priority8", "&8", "PriorityLevel", {}},
        {"Priority9", "&9 - Lowest", "PriorityLevel", {}},
        {"QuickQueue", "&Quick Queue", "QueueSelected", {}},
        {"Dequeue", "&Dequeue", "QueueSelected", {}},
        {"QueueWizard", "Queue &Wizard", "", {}},
        {"AutoQueue", "A&uto-Queue", "", {}},
        {"DownloadAgain", "Download &Again", "", {}},
        {"ViewInQueue", "V&iew in Queue", "", {}},
        {"-", "", "", {}},
        {"Save", "Sa&ve", "", {}},
        {"SaveMessages", "Save &Messages", "Save", {}},
        {"SaveAttachments", "Save &Attachments", "Save", {}},
        {"ToNZB", "To &NZB File", "Save", {}},
        {"ToMbox", "To M&box File", "Save", {}},
        {"Launch", "&Launch Attachment", "", {}},
        {"ExploreFolder", "&Explore Attachment Folder", "", {}},
        {"-", "", "", {}},
        {"Mark", "&Mark", "", {}},
        {"MarkRead", "Selected Messages &Read", "Mark", {}},
        {"MarkUnread", "Selected Messages &Unread", "Mark", {}},
        {"MarkNew", "Selected Messages &New", "Mark", {}},
        {"MarkOld", "Selected Messages &Old", "Mark", {}},
        {"AllRead", "All Rea&d", "Mark", {}},
        {"AllUnread", "All Unread", "Mark", {}},
        {"-", "", "Mark", {}},
        {"ThreadInteresting", "Thread &Interesting", "Mark", {}},
        {"ThreadUninteresting", "Thread Un-Interesting", "Mark", {}},
        {"Keep", "&Keep", "", {}},
        {"-", "", "", {}},
        {"Expand", "E&xpand", "", {}},
        {"ExpandAll", "&All Threads (Shift +)", "Expand", [this] { list_->ExpandAllThreads(); }},
        {"ExpandCurrent", "&Current Thread (+)", "Expand", [this] { list_->ExpandCurrentThread(); }},
        {"Collapse", "Collapse", "", {}},
        {"CollapseAll", "All Threads (Shift -)", "Collapse", [this] { list_->CollapseAllThreads(); }},
        {"CollapseCurrent", "Current Thread (-)", "Collapse", [this] { list_->CollapseCurrentThread(); }},
        {"ArticleGrouping", "Article Grouping", "", {}},
        {"RegroupArticles", "&Regroup Articles", "ArticleGrouping", {}},
        {"-", "", "", {}},
        {"MoveTo", "M&ove to", "", {}},
        {"MoveToDefault", "Default Folder", "MoveTo", {}},
        {"MoveToDialog", "Move to...", "MoveTo", {}},
        {"Delete", "&Delete", "", {}},
        {"SelectedMessages", "&Selected Messages", "Delete", {}},
        {"SelectedMessagesPermanently", "Selected Messages &Permanently", "Delete", {}},
        {"DeleteUnavailable", "&Unavailable Messages", "Delete", {}},
        {"SavedAttachments", "Saved &Attachment(s)", "Delete", {}},
        {"DuplicateMultiPosts", "&Duplicate Multi-Posts", "Delete", {}},
        {"DeleteBodies", "Selected &Bodies", "Delete", {}},
        {"CombineMessages", "&Combine Messages", "", {}},
        {"ForceComplete", "&Force Complete", "CombineMessages", {}},
        {"MergePartial", "&Merge Partial Message Sets", "CombineMessages", {}},
        {"JoinSingleParts", "&Join Single Parts", "CombineMessages", {}},
        {"-", "", "", {}},
        {"CreateKillFilter", "Create &Kill Filter", "", {}},
        {"CreateFilter", "Create Filter", "", {}},
        // Enabled only once the automation rules register the command.
        {"CreateAutomationRule", "Create Automation R&ule", "", {}},
        {"SetScore", "Set Score Value", "", {}},
        {"RefreshFilter", "&Refresh Filter", "",
         [this] {
             ClearQuickFilter();
             list_->ApplyFilter();
         }},
        {"TotalSize", "Total Size", "", {}},
        {"-", "", "", {}},
        {"Refresh", "Refresh Message List", "", [this] { list_->Refresh(); }},
        {"CloseGroup", "Close Message Group", "", [this] { list_->CloseGroup(); }},
        {"-", "", "", {}},
        {"Properties", "&Properties", "", {}},
    };
    for (const Def& d : defs) {
        QMenu* target = d.sub[0] ? subs[d.sub] : m;
        if (std::string_view(d.name) == "-") {
            target->addSeparator();
            continue;
        }
        const bool isSub =
            std::any_of(defs.begin(), defs.end(), [&](const Def& o) { return std::string_view(o.sub) == d.name; });
        QAction* a;
        if (isSub) {
            QMenu* sub = target->addMenu(tr(d.caption));
            subs[d.name] = sub;
            a = sub->menuAction();
        } else {
            a = target->addAction(tr(d.caption));
            if (d.own) {
                connect(a, &QAction::triggered, this, [this, source = std::string(d.name), own = d.own] {
                    RunGuiCommand(source, own, {}, CommandReport());
                });
            } else {
                auto it = MenuCommands().find(d.name);
                const std::string cmd = it != MenuCommands().end() ? it->second : std::string(d.name);
                a->setProperty(kMessageCommandProperty, QString::fromStdString(cmd));
                connect(a, &QAction::triggered, this, [this, cmd] { Run(cmd); });
            }
            a->setProperty("own", static_cast<bool>(d.own));
        }
        a->setObjectName(QStringLiteral("mnu") + QString::fromLatin1(d.name));
        a->setProperty("submenu", isSub);
        MenuItems[d.name] = a;
        MenuParents[d.name] = d.sub;
    }
    QAction* regroup = MenuItems["RegroupArticles"];
    regroup->setStatusTip(tr("Reapply article group identifiers using the current threshold value"));
    regroup->setToolTip(regroup->statusTip());
    // The folder items of "Move to" follow the Saved Items folders as they
    // are when the submenu opens.
    if (QMenu* moveTo = MenuItems["MoveTo"]->menu())
        connect(moveTo, &QMenu::aboutToShow, this, [this, moveTo] { FillMoveToFolders(moveTo); });
    // F12 works in the list without the menu.
    MenuItems["Properties"]->setShortcut(QKeySequence(Qt::Key_F12));
    MenuItems["Properties"]->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tvMessages->addAction(MenuItems["Properties"]);
    AddMenuShortcuts();
}

void FrmMessages::AddMenuShortcuts() {
    static const std::pair<const char*, const char*> kKeys[] = {
        {"NormalAndHold", "Ctrl+H"}, {"QueueWizard", "Ctrl+W"},      {"QuickQueue", "Shift+Q"},
        {"Dequeue", "Ctrl+Q"},       {"CreateKillFilter", "Ctrl+K"}, {"ForceComplete", "Ctrl+Alt+F"},
        {"Priority1", "Ctrl+1"},     {"Priority2", "Ctrl+2"},        {"Priority3", "Ctrl+3"},
        {"Priority4", "Ctrl+4"},     {"Priority5", "Ctrl+5"},        {"Priority6", "Ctrl+6"},
        {"Priority7", "Ctrl+7"},     {"Priority8", "Ctrl+8"},        {"Priority9", "Ctrl+9"}};
    for (const auto& [item, keys] : kKeys) {
        const QKeySequence seq(QString::fromLatin1(keys));
        // The menu item shows its key and answers it while the menu is open.
        QAction* shown = MenuItems.at(item);
        shown->setShortcut(seq);
        shown->setShortcutContext(Qt::WidgetShortcut);
        shown->setShortcutVisibleInContextMenu(true);
        // The window answers it otherwise, whatever the menu last showed.
        auto* key = new QAction(shown->text(), this);
        key->setObjectName(QStringLiteral("key") + QString::fromLatin1(item));
        key->setShortcut(seq);
        key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QAction::triggered, this, [this, name = std::string(item)] { RunMenuShortcut(name); });
        addAction(key);
    }
}

void FrmMessages::RunMenuShortcut(const std::string& item) {
    UpdateListMenu();
    for (std::string name = item; !name.empty(); name = MenuParents[name])
        if (!MenuItems.at(name)->isEnabled())
            return;
    MenuItems.at(item)->trigger();
}

void FrmMessages::UpdateListMenu() {
    const std::map<std::string, bool> on = ContextMenuEnabling(list_->MenuState());
    for (auto& [name, action] : MenuItems) {
        bool available = action->property("submenu").toBool() || action->property("own").toBool();
        if (!available) {
            auto it = MenuCommands().find(name);
            available = HasMessageCommand(it != MenuCommands().end() ? it->second : name);
        }
        auto e = on.find(name);
        const bool table = e == on.end() ? true : e->second;
        action->setEnabled(available && table);
    }
    MenuItems["Refresh"]->setEnabled(true);
}

void FrmMessages::FillMoveToFolders(QMenu* menu) {
    for (QAction* a : menu->actions())
        if (a->property("folderItem").toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    MessagesHost::MoveToFolders folders;
    if (!RunGuiCommand(
            "MoveTo", [&] { folders = list_->Env().Host->MoveToFolderItems(list_->CurrentWorkgroupID); }, {},
            OwnReport(
                [this](const std::string& error) { list_->Env().Host->LogError("FrmMessages", "MoveTo", error, ""); })))
        return;
    if (!folders.DefaultCaption.empty())
        MenuItems["MoveToDefault"]->setText(QString::fromStdString(folders.DefaultCaption));
    if (folders.Items.empty())
        return;
    const bool enabled = MenuItems["MoveToDialog"]->isEnabled();
    QAction* sep = menu->addSeparator();
    sep->setProperty("folderItem", true);
    for (const auto& [caption, tag] : folders.Items) {
        // Folder names are the user's own text, never markup or accelerators.
        QString text = QString::fromStdString(caption);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* a = menu->addAction(text);
        a->setProperty("folderItem", true);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, tag = tag] {
            RunGuiCommand("MoveToFolderClick", [this, tag] { RunMoveToFolder(*list_, tag); }, {}, CommandReport());
        });
    }
}

void FrmMessages::UpdateShowItems() {
    for (int s = 2; s < 10; ++s)
        if (mnuShow[static_cast<std::size_t>(s)])
            mnuShow[static_cast<std::size_t>(s)]->setChecked(list_->ColumnShown[static_cast<std::size_t>(s)]);
}

void FrmMessages::ColumnEditor() {
    FrmColumnEditor d(list_->ColumnShown, this);
    if (d.exec() != QDialog::Accepted)
        return;
    const std::array<bool, 10> wanted = d.Checked();
    for (int s : FrmColumnEditor::kOrder)
        if (wanted[static_cast<std::size_t>(s)] != list_->ColumnShown[static_cast<std::size_t>(s)])
            list_->ToggleColumn(s);
    UpdateShowItems();
}

void FrmMessages::DoScale(int scalePPI, int screenWidth) {
    const int w = FilterEditWidth(scalePPI, screenWidth);
    if (w <= 0)
        return;
    for (const char* name : {"edtFilterEdit", "edtQuickFilter"})
        if (auto* e = findChild<QLineEdit*>(QString::fromLatin1(name)))
            e->setFixedWidth(w);
}

// --- MessageListView --------------------------------------------------------

void FrmMessages::ClearQuickFilter() {
    if (ClearQuickFilterHook)
        ClearQuickFilterHook();
}

void FrmMessages::WhenNoBoxOpen(std::function<void()> fn) {
    afterBoxes_.push_back(std::move(fn));
    RunAfterBoxes();
}

void FrmMessages::RunAfterBoxes() {
    if (QWidget* box = QApplication::activeModalWidget()) {
        // Looked at again once it is hidden or gone: a box beneath it is
        // then waited for in turn.
        if (watchedBox_ != box) {
            if (watchedBox_)
                watchedBox_->removeEventFilter(this);
            watchedBox_ = box;
            box->installEventFilter(this);
            connect(box, &QObject::destroyed, this, &FrmMessages::BoxGone, Qt::UniqueConnection);
        }
        return;
    }
    if (watchedBox_)
        watchedBox_->removeEventFilter(this);
    watchedBox_ = nullptr;
    std::vector<std::function<void()>> due;
    due.swap(afterBoxes_);
    for (const auto& fn : due)
        fn();
}

void FrmMessages::BoxGone() {
    // Once the box's own loop has returned.
    QTimer::singleShot(0, this, [this] {
        if (!afterBoxes_.empty())
            RunAfterBoxes();
    });
}

void FrmMessages::RowsReset() {
    model_->RefreshPaintSettings();
    model_->Rebuild();
    MirrorSelection();
    ShowFocusedRow();
}

void FrmMessages::RowsAppended(std::size_t first) {
    // The selection, the focus and the scroll position stay as the user
    // left them while a search lists its rows.
    model_->AppendRows(first);
}

void FrmMessages::ApplyPaintSettings() {
    model_->RefreshPaintSettings();
    tvMessages->viewport()->update();
}

void FrmMessages::RowsChanged(std::size_t first, std::size_t last) {
    model_->RowsChanged(first, last);
    tvMessages->viewport()->update();
}

void FrmMessages::SetSortMark(int section, bool descending) {
    QHeaderView* h = tvMessages->horizontalHeader();
    h->setSortIndicatorShown(section >= 0);
    if (section >= 0)
        h->setSortIndicator(section, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void FrmMessages::ApplyColumnLayout(const std::array<bool, 10>& shown, const std::array<int, 10>& widths) {
    for (int s = 0; s < kSectionCount; ++s) {
        const bool show = shown[static_cast<std::size_t>(s)];
        tvMessages->setColumnHidden(s, !show);
        if (show && widths[static_cast<std::size_t>(s)] > 0)
            tvMessages->setColumnWidth(s, widths[static_cast<std::size_t>(s)]);
    }
    // A group's widths that are still the defaults fit the list's font.
    RefitColumns(tvMessages);
    UpdateShowItems();
}

void FrmMessages::FitListColumns() {
    // The thread column's width follows the font by its own rule.
    std::vector<ColumnFit> fits(kSectionCount);
    for (int s = secSubject; s < kSectionCount; ++s)
        fits[static_cast<std::size_t>(s)].Width = kDefaultColumnWidths[static_cast<std::size_t>(s - 1)];
    const auto text = [](const std::string& t) { return QString::fromStdString(t); };
    fits[secSubject].Bold = true;
    fits[secSubject].Fill = true;
    fits[secParts].Typical = {text(PartsText(123, 124)), text(PartsText(1234, 1234))};
    fits[secLines].Typical = {QStringLiteral("123456")};
    fits[secSize].Typical = {text(SizeText(1023L * 1024 * 1024 + 1)), text(SizeText(1023L * 1024 + 1))};
    fits[secDate].Typical = TypicalDates([](TDateTime d) { return MessageDateTimeText(d); });
    fits[secExpires].Typical = TypicalDates([](TDateTime d) { return MessageDateTimeText(d); })
                               << QStringLiteral("n/a");
    fits[secScore].Typical = {QStringLiteral("-9999")};
    // Those columns hold only what their typical values show: at a larger
    // font they grow with their values, not their designed widths; and the
    // subject gives way to them, so that they are seen up to the date, as
    // far as it keeps a readable width; those that do not fit beside it are
    // scrolled to.
    for (const int s : {secScore, secParts, secLines, secSize, secDate, secExpires}) {
        fits[static_cast<std::size_t>(s)].ScaleWidth = false;
        fits[static_cast<std::size_t>(s)].InView = s != secExpires;
    }
    FitColumns(tvMessages, std::move(fits));
}

std::array<int, 10> FrmMessages::CurrentWidths() {
    std::array<int, 10> w{};
    for (int s = 0; s < kSectionCount; ++s)
        w[static_cast<std::size_t>(s)] = tvMessages->isColumnHidden(s) ? 0 : tvMessages->columnWidth(s);
    return w;
}

void FrmMessages::SetListFont(int) {
    // Windows font charsets have no meaning here; the list shows Unicode.
    auto s = CurrentSettings();
    QFont f = tvMessages->font();
    if (!s->MsgFontName.empty())
        f.setFamily(QString::fromStdString(s->MsgFontName));
    if (s->MsgFontSize > 0)
        f.setPointSize(s->MsgFontSize);
    f.setBold(false);
    f.setItalic(false);
    tvMessages->setFont(f);
    tvMessages->horizontalHeader()->setFont(f);
    tvMessages->verticalHeader()->setDefaultSectionSize(std::max(QFontMetrics(f).height() + 4, 18));
}

void FrmMessages::SetGroupToggleEnabled(bool enabled) { mnuGroupToggle->setEnabled(enabled); }

void FrmMessages::SetRefreshEnabled(bool enabled) { mnuRefresh->setEnabled(enabled); }

void FrmMessages::ShowFocusedRow() {
    const std::int64_t f = list_->FocusedRow();
    if (f < 0)
        return;
    const int row = model_->ModelRow(static_cast<std::size_t>(f));
    if (row < 0)
        return;
    syncingSelection_ = true;
    tvMessages->selectionModel()->setCurrentIndex(model_->index(row, secSubject), QItemSelectionModel::NoUpdate);
    syncingSelection_ = false;
    tvMessages->scrollTo(model_->index(row, secSubject));
}

int FrmMessages::FocusedRowPlace() {
    const std::int64_t f = list_->FocusedRow();
    const int row = f >= 0 ? model_->ModelRow(static_cast<std::size_t>(f)) : -1;
    if (row < 0)
        return -1;
    const int y = tvMessages->rowViewportPosition(row);
    return y >= 0 && y < tvMessages->viewport()->height() ? y : -1;
}

void FrmMessages::ShowFocusedRowAt(int place) {
    ShowFocusedRow();
    const std::int64_t f = list_->FocusedRow();
    const int row = f >= 0 ? model_->ModelRow(static_cast<std::size_t>(f)) : -1;
    if (row < 0)
        return;
    QScrollBar* bar = tvMessages->verticalScrollBar();
    const int off = tvMessages->rowViewportPosition(row) - place;
    if (tvMessages->verticalScrollMode() == QAbstractItemView::ScrollPerPixel)
        bar->setValue(bar->value() + off);
    else if (const int h = tvMessages->rowHeight(row); h > 0)
        bar->setValue(bar->value() + off / h);
}

void FrmMessages::FocusList() { tvMessages->setFocus(); }

void FrmMessages::ShowFocusedRowAtTop() {
    ShowFocusedRow();
    const std::int64_t f = list_->FocusedRow();
    const int row = f >= 0 ? model_->ModelRow(static_cast<std::size_t>(f)) : -1;
    if (row >= 0)
        tvMessages->scrollTo(model_->index(row, secSubject), QAbstractItemView::PositionAtTop);
}

// --- selection: kept in the rows, mirrored into the view by ranges ---------

void FrmMessages::MirrorSelection() {
    const MessageList& l = list_->Rows();
    const auto& proj = model_->Projection();
    QItemSelection sel;
    for (std::size_t k = 0; k < proj.size();) {
        if (!l.Selected(proj[k])) {
            ++k;
            continue;
        }
        std::size_t e = k;
        while (e + 1 < proj.size() && l.Selected(proj[e + 1]))
            ++e;
        sel.select(model_->index(static_cast<int>(k), 0), model_->index(static_cast<int>(e), kSectionCount - 1));
        k = e + 1;
    }
    syncingSelection_ = true;
    tvMessages->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    syncingSelection_ = false;
}

void FrmMessages::OnSelectionChanged() {
    if (syncingSelection_)
        return;
    MessageList& l = list_->Rows();
    const auto& proj = model_->Projection();
    // Rows out of view keep their marks; rows in view take the view's.
    std::vector<std::uint8_t> inView(proj.size(), 0);
    for (const QItemSelectionRange& range : tvMessages->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            inView[static_cast<std::size_t>(r)] = 1;
    for (std::size_t k = 0; k < proj.size(); ++k)
        l.SetSelected(proj[k], inView[k] != 0);
}

void FrmMessages::OnCurrentChanged(const QModelIndex& current) {
    if (syncingSelection_ || !current.isValid())
        return;
    list_->SetFocusedRow(static_cast<std::int64_t>(model_->AbsoluteRow(current.row())));
}

void FrmMessages::ToggleExpanded(int modelRow) {
    MessageList& l = list_->Rows();
    const std::size_t r = model_->AbsoluteRow(modelRow);
    const bool collapsing = l.Expanded(r);
    l.SetExpanded(r, !collapsing);
    const int top = tvMessages->verticalScrollBar() ? tvMessages->verticalScrollBar()->value() : 0;
    RowsReset();
    tvMessages->verticalScrollBar()->setValue(top);
    if (collapsing)
        list_->RowCollapsed();
}

void FrmMessages::SelectionChanged() { MirrorSelection(); }

void FrmMessages::ScheduleSelectionPass() {
    // The view reports the selection before the new current row: the pass
    // runs once both are known.
    if (selectionPassPending_)
        return;
    selectionPassPending_ = true;
    QTimer::singleShot(0, this, [this] {
        selectionPassPending_ = false;
        list_->SelectionPass();
    });
}

void FrmMessages::MouseSelectionEnded() {
    list_->MouseSelecting = false;
    OnSelectionChanged();
    ScheduleSelectionPass();
}

void FrmMessages::OnMouseDown(QMouseEvent* event, bool onExpander) {
    const QModelIndex idx = tvMessages->indexAt(event->pos());
    MessageListController::MouseButton button = event->button() == Qt::MiddleButton
                                                    ? MessageListController::MouseButton::Middle
                                                : event->button() == Qt::LeftButton ? MessageListController::MouseButton::Left
                                                                                    : MessageListController::MouseButton::Right;
    const std::int64_t row = idx.isValid() ? static_cast<std::int64_t>(model_->AbsoluteRow(idx.row())) : -1;
    const int section = idx.isValid() ? idx.column() : -1;
    const int x = idx.isValid() ? event->pos().x() - tvMessages->columnViewportPosition(section) : 0;
    list_->MouseDownOnRow(row, section, x, button, (event->modifiers() & Qt::ShiftModifier) != 0,
                          (event->modifiers() & Qt::ControlModifier) != 0, onExpander);
}

ListAction FrmMessages::ListKeyDownActionOf(const QKeyEvent* e) {
    Key key = KeyFromQt(e->key());
    const bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
    if (keypad && e->key() == Qt::Key_Minus)
        key = Key::NumMinus;
    if (keypad && e->key() == Qt::Key_Plus)
        key = Key::NumPlus;
    return ListKeyDownAction(key, (e->modifiers() & Qt::ShiftModifier) != 0,
                             (e->modifiers() & Qt::ControlModifier) != 0);
}

bool FrmMessages::HandleListKey(QKeyEvent* e) {
    const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
    const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
    ListAction a = ListKeyDownActionOf(e);
    if (a == ListAction::None && !ctrl && !e->text().isEmpty())
        a = ListCharAction(e->text().at(0).toLatin1(), shift);
    switch (a) {
        case ListAction::None: return false;
        case ListAction::EscapeZoomOrNavigator: list_->EscapeInList(); break;
        case ListAction::FindNext: list_->FindNextMessage(); break;
        case ListAction::CollapseAll: list_->CollapseAllThreads(); break;
        case ListAction::ExpandAll: list_->ExpandAllThreads(); break;
        case ListAction::ClearKeep: Run(msgcmd::UnmarkKeep); break;
        case ListAction::PrevThread: list_->SkipToPrevThread(); break;
        case ListAction::NextThread: list_->SkipToNextThread(); break;
        case ListAction::SKRead: list_->SKReadFromList(); break;
        case ListAction::DoubleClick: Run(msgcmd::DoubleClick); break;
        case ListAction::Launch: Run(msgcmd::Launch); break;
        case ListAction::Keep: Run(msgcmd::MarkKeep); break;
        case ListAction::QueuePriority: Run(msgcmd::QueuePriority); break;
        case ListAction::QueueNormal: Run(msgcmd::QueueNormal); break;
        case ListAction::ExpandCurrent: list_->ExpandCurrentThread(); break;
        case ListAction::CollapseCurrent: list_->CollapseCurrentThread(); break;
        case ListAction::ToggleHeaders: {
            // Flips the option for this run; the viewer is not redrawn.
            auto next = std::make_shared<Settings>(*CurrentSettings());
            next->ShowHeaders = !next->ShowHeaders;
            PublishSettings(next);
            pane_->mnuShowHeaders->setChecked(next->ShowHeaders);
            break;
        }
    }
    return true;
}

bool FrmMessages::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched == watchedBox_ && watched)
        BoxGone();
    if (event->type() == QEvent::MouseButtonPress && watched == tvMessages->horizontalHeader()->viewport())
        list_->HeaderShiftClick = (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ShiftModifier) != 0;
    // The list's own keys go before the main window's shortcuts while it has
    // the focus: F3 finds again here and stops the queue elsewhere.
    if (event->type() == QEvent::ShortcutOverride && watched == tvMessages &&
        ListKeyDownActionOf(static_cast<QKeyEvent*>(event)) != ListAction::None) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == tvMessages && HandleListKey(static_cast<QKeyEvent*>(event)))
        return true;
    // A window that a press opened (a question of Launch Attachment) takes
    // the release the list waits for. The pass waits for the press's
    // handler to end: its selection change runs it.
    if (event->type() == QEvent::FocusOut && watched == tvMessages) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
            list_->MouseSelecting = false;
    }
    return QWidget::eventFilter(watched, event);
}

// --- dialogs, printing, zoom ---------------------------------------------------

void FrmMessages::Find() {
    TFrmMessageFinder d(list_->FindText, list_->FindField, list_->FindDirection, this);
    if (d.exec() != QDialog::Accepted)
        return;
    list_->FindText = d.FindText();
    list_->FindField = d.FindField();
    list_->FindDirection = d.FindDirection();
    list_->FindMessage();
}

void FrmMessages::SelectLike() {
    const MessageList& l = list_->Rows();
    const std::int64_t f = list_->FocusedRow();
    if (l.empty())
        return;
    const std::size_t row = f >= 0 && static_cast<std::size_t>(f) < l.size() ? static_cast<std::size_t>(f) : 0;
    TFrmMessageSelect d(model_->CellText(row, secSubject), QString::fromStdString(HeaderTextForDisplay(l.Sender(row))),
                        l.Date(row), l.Lines(row), l.SelectedCount() >= 2, this);
    if (d.exec() != QDialog::Accepted)
        return;
    list_->SelectLike(d.Criteria());
}

void FrmMessages::PrintFocused(QPrinter& printer) {
    std::optional<PrintedMessage> m;
    if (!RunGuiCommand(
            "PrintFocused", [&] { m = viewer_->PrintedFocusedMessage(); }, {},
            PromptReport("Unable to print the message")))
        return;
    if (m)
        PrintMessage(*m, printer);
}

void FrmMessages::Print() {
    if (list_->FocusedRow() < 0)
        return;
    const std::optional<TPrintTarget> target = ChoosePrintTarget(PrintIniOf(*n_.Ini), this);
    if (!target || target->Copies <= 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    ApplyPrintTarget(printer, *target);
    PrintFocused(printer);
}

void FrmMessages::ZoomViewer() {
    MessagesHost& host = *list_->Env().Host;
    const QList<int> sizes = tdcSplitMessage->sizes();
    if (mnuZoomViewerTag_ == 0) {
        if (!host.NavigatorMinimized()) {
            host.SetNavigatorMinimized(true);
            viewerZoomNav_ = true;
        }
        if (!host.QueueMinimized()) {
            host.SetQueueMinimized(true);
            viewerZoomQueue_ = true;
        }
        mnuZoomViewerTag_ = std::max(1, sizes.value(0));
        // The zoom hides the list: only here may it have no height.
        tdcSplitMessage->setCollapsible(0, true);
        tdcSplitMessage->setSizes({0, sizes.value(0) + sizes.value(1)});
        if (tvMessages->hasFocus())
            pane_->edtMessagePane->setFocus();
        return;
    }
    // The main window's panes come back first: the list height is that of
    // the window as it was, not one the window's shrinking scales down again.
    if (viewerZoomNav_)
        host.SetNavigatorMinimized(false);
    if (viewerZoomQueue_)
        host.SetQueueMinimized(false);
    viewerZoomNav_ = viewerZoomQueue_ = false;
    const int panel = tdcSplitMessage->height();
    const int h = mnuZoomViewerTag_ <= 30 ? panel / 2 : mnuZoomViewerTag_;
    // The bar's own height is not the panes': sizes that include it are scaled down.
    tdcSplitMessage->setCollapsible(0, false);
    tdcSplitMessage->setSizes({h, std::max(0, panel - tdcSplitMessage->handleWidth() - h)});
    mnuZoomViewerTag_ = 0;
}

void FrmMessages::EscapeViewer() {
    if (mnuZoomViewerTag_ > 0)
        ZoomViewer();
    if (list_->PaneSetting == 2) {
        const QList<int> sizes = tdcSplitMessage->sizes();
        tdcSplitMessage->SetRestorePos(sizes.value(0));
        tdcSplitMessage->SetMinimized(true);
    }
    focusPreviousChild();
}

void FrmMessages::ApplyPane(int setting) {
    const QList<int> sizes = tdcSplitMessage->sizes();
    const int panel = tdcSplitMessage->height();
    switch (SetPaneAction(setting, tdcSplitMessage->Minimized(), sizes.value(0), panel)) {
        case PaneAction::OpenHalf:
            tdcSplitMessage->SetMinimized(false);
            tdcSplitMessage->setSizes({panel / 2, panel - panel / 2});
            break;
        case PaneAction::Collapse:
            tdcSplitMessage->SetRestorePos(panel / 2);
            tdcSplitMessage->SetMinimized(true);
            break;
        case PaneAction::None: break;
    }
}

void FrmMessages::ApplyRequestPane(int paneSetting, int autoZoom) {
    if (paneSetting == 2 || (paneSetting == 1 && tdcSplitMessage->Minimized())) {
        const int panel = tdcSplitMessage->height();
        tdcSplitMessage->SetMinimized(false);
        tdcSplitMessage->setSizes({panel / 2, panel - panel / 2});
    }
    if (autoZoom == 1)
        ZoomViewer();
    if (paneSetting == 2 || autoZoom == 1)
        timerActivatePane_->start();
}

// --- frame ------------------------------------------------------------------

void FrmMessages::showEvent(QShowEvent* event) {
    list_->MouseSelecting = false;
    list_->DeletePermanently = false;
    QWidget::showEvent(event);
}


}  // namespace cvp
