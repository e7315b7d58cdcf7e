// Before any Qt header: the data layer uses "slots" as a name.
#include "core/db/Query.h"

#include "messages/ui/FrmMessages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "core/base/Prompter.h"
#include "core/db/DatabaseError.h"
#include "messages/ListOps.h"
#include "messages/ListSort.h"
#include "messages/RowPatches.h"
#include "messages/ui/CollapsibleSplitter.h"
#include "messages/ui/MessageDialogs.h"
#include "messages/ui/MessageListModel.h"
#include "messages/ui/MessageRowDelegate.h"
#include "settings/Settings.h"

namespace cvp {

// --- the list control -----------------------------------------------------------

MessageTreeView::MessageTreeView(QWidget* parent) : QTableView(parent) {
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
    emit MouseDown();
    const QModelIndex idx = indexAt(event->pos());
    if (idx.isValid() && idx.column() == secSubject && event->button() == Qt::LeftButton) {
        auto* m = static_cast<MessageListModel*>(model());
        const std::size_t r = m->AbsoluteRow(idx.row());
        const MessageList& l = m->List().Rows();
        if (r < l.size() && l.Descendants(r) > 0 &&
            ExpanderRect(visualRect(idx), l.Level(r)).adjusted(-2, -2, 2, 2).contains(event->pos())) {
            emit ExpanderClicked(idx.row());
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void MessageTreeView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    emit MouseUp();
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

    tdcSplitMessage = new CollapsibleSplitter(Qt::Vertical, this);
    tdcSplitMessage->setObjectName(QStringLiteral("tdcSplitMessage"));
    tvMessages = new MessageTreeView(tdcSplitMessage);
    tvMessages->setMinimumHeight(20);
    model_ = new MessageListModel(*list_, this);
    delegate_ = new MessageRowDelegate(*model_, this);
    delegate_->ScalePPI = n_.ScalePPI;
    tvMessages->setModel(model_);
    tvMessages->setItemDelegate(delegate_);
    pnlPreviewPane = new QWidget(tdcSplitMessage);
    pnlPreviewPane->setObjectName(QStringLiteral("pnlPreviewPane"));
    new QVBoxLayout(pnlPreviewPane);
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
    connect(tvMessages, &MessageTreeView::MouseDown, this, [this] { list_->MouseSelecting = true; });
    connect(tvMessages, &MessageTreeView::MouseUp, this, [this] {
        list_->MouseSelecting = false;
        OnSelectionChanged();
    });
    connect(tvMessages->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnSelectionChanged(); });
    connect(tvMessages->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& c) { OnCurrentChanged(c); });

    // The load boxes come back as they were left ("Kept" never does).
    list_->Boxes.NewOnly = n_.Ini->Read("HeaderLoading", "NewOnly", "0") == "1";
    list_->Boxes.UnreadOnly = n_.Ini->Read("HeaderLoading", "UnreadOnly", "0") == "1";
    chkNewHeaders->setChecked(list_->Boxes.NewOnly);
    chkUnreadHeaders->setChecked(list_->Boxes.UnreadOnly);

    // The subject hint names the message's newsgroup.
    model_->SourceOfMessage = [this](const std::string& ref) -> std::string {
        try {
            Query q(n_.Gui());
            q.SQL.Add("select Groupname, wgheaders.WorkgroupID from wgheaders");
            q.SQL.Add("inner join newsgroups on wgheaders.NewsgroupID=newsgroups.NewsgroupID");
            q.SQL.Add("where MessageRef=:Ref");
            q.ParamByName("Ref").SetString(ref);
            q.Open();
            std::string source;
            if (!q.Eof())
                source = q.Fields(1).AsInteger() == 0 ? "Imported Message-ID File" : q.Fields(0).AsString();
            q.Close();
            return source;
        } catch (const std::exception&) {
            return {};
        }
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

void FrmMessages::BuildToolbar() {
    QToolBar* tb = TBXToolListMenu;
    auto add = [&](const char* caption, const char* name) {
        QAction* a = tb->addAction(tr(caption));
        a->setObjectName(QString::fromLatin1(name));
        // Commands of other parts of the window connect here; until then disabled.
        a->setEnabled(false);
        return a;
    };
    mnuRefresh = add("&Refresh", "mnuRefresh");
    mnuRefresh->setEnabled(true);
    connect(mnuRefresh, &QAction::triggered, this, [this] { list_->Refresh(); });
    mnuGetHeaders = add("Get &Headers...", "mnuGetHeaders");
    mnuGetHeaders->setEnabled(true);
    connect(mnuGetHeaders, &QAction::triggered, this, [this] { list_->GetHeadersCommand(); });
    mnuGetNewHeaders = add("Get &New Headers", "mnuGetNewHeaders");
    mnuGetNewHeaders->setEnabled(true);
    connect(mnuGetNewHeaders, &QAction::triggered, this, [this] { list_->GetNewHeadersCommand(); });
    tb->addSeparator();
    mnuGroupToggle = add("&Group", "mnuGroupToggle");
    mnuGroupToggle->setCheckable(true);
    mnuGroupToggle->setEnabled(true);
    connect(mnuGroupToggle, &QAction::toggled, this, [this](bool on) { list_->GroupToggle = on; });
    add("Regroup Articles", "mnuTBRegroup");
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
    add("&New", "mnuTBNew");
    add("Select All", "mnuTBSelectAll");
    add("Select Like...", "mnuTBSelectLike");
    add("Move to...", "mnuTBMoveTo");
    tb->addSeparator();
    add("Queue Wizard", "mnuTBQueueWizard");
    add("&Normal", "mnuTBNormal");
    add("&Priority", "mnuTBPriority");
    add("Normal and &Hold", "mnuTBNormalHold");
    add("&Queue with selected priority", "mnuTBQueuePriority");
    add("Download Again", "mnuTBDownloadAgain");
    add("Dequeue", "mnuTBDequeue");
    tb->addSeparator();
    add("&Copy...", "mnuTBCopy");
    add("Keep", "mnuTBKeep");
    add("Clear Keep", "mnuTBClearKeep");
    add("Mark Interesting", "mnuTBInteresting");
    add("Mark Uninteresting", "mnuTBUninteresting");
    add("&Mark Read", "mnuTBMarkRead");
    add("Mark All Read", "mnuTBMarkAllRead");
    tb->addSeparator();
    add("Save...", "mnuTBSave");
    tb->addSeparator();
    add("&Delete", "mnuTBDelete");
    add("Delete &All", "mnuTBDeleteAll");
    add("Delete Permanently", "mnuTBDeletePermanently");
    add("Delete Body", "mnuTBDeleteBody");
    tb->addSeparator();
    QAction* colours = add("Color Settings", "mnuTBColorSettings");
    colours->setEnabled(true);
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
    add("&Print", "mnuTBPrint");
    add("&Tools", "mnuTBTools");
    add("&Zoom", "mnuTBZoom");
    mnuMsgTBHelp = add("Help", "mnuMsgTBHelp");
    mnuMsgTBHelp->setEnabled(!n_.HelpSite.empty());
    connect(mnuMsgTBHelp, &QAction::triggered, this, [this] {
        QDesktopServices::openUrl(
            QUrl(QString::fromStdString(n_.HelpSite) + QStringLiteral("wiki/tiki-index.php?page=Browsing+Messages")));
    });
}

void FrmMessages::BuildMenus() {
    mnuMessages = new QMenu(this);
    mnuMessages->setObjectName(QStringLiteral("mnuMessages"));
    mnuShowMsgCol = mnuMessages->addMenu(tr("S&how"));
    mnuShowMsgCol->setObjectName(QStringLiteral("mnuShowMsgCol"));
    struct Item {
        int section;
        const char* caption;
        const char* name;
    } items[] = {{secParts, "&Parts", "mnuShowParts"},       {secLines, "&Lines", "mnuShowLines"},
                 {secSize, "&Size", "mnuShowSize"},          {secDate, "&Date", "mnuShowDate"},
                 {secExpires, "&Expires", "mnuShowExpires"}, {secFrom, "&From", "mnuShowFrom"},
                 {secMessageID, "&Message-ID", "mnuShowMsgID"}, {secScore, "S&core", "mnuShowScore"}};
    for (const Item& it : items) {
        QAction* a = mnuShowMsgCol->addAction(tr(it.caption));
        a->setObjectName(QString::fromLatin1(it.name));
        a->setCheckable(true);
        mnuShow[static_cast<std::size_t>(it.section)] = a;
        connect(a, &QAction::triggered, this, [this, s = it.section] {
            list_->ToggleColumn(s);
            UpdateShowItems();
        });
    }
    mnuShowMsgCol->addSeparator();
    mnuColumnEditor = mnuShowMsgCol->addAction(tr("&Column Show/Hide Editor"));
    mnuColumnEditor->setObjectName(QStringLiteral("mnuColumnEditor"));
    connect(mnuColumnEditor, &QAction::triggered, this, &FrmMessages::ColumnEditor);
    mnuSetDefaultWidths = mnuShowMsgCol->addAction(tr("Save column &widths as default"));
    mnuSetDefaultWidths->setObjectName(QStringLiteral("mnuSetDefaultWidths"));
    connect(mnuSetDefaultWidths, &QAction::triggered, this, [this] { list_->SetDefaultWidths(); });
    mnuSaveColumnVisDefault = mnuShowMsgCol->addAction(tr("Save column &visibility as default"));
    mnuSaveColumnVisDefault->setObjectName(QStringLiteral("mnuSaveColumnVisDefault"));
    connect(mnuSaveColumnVisDefault, &QAction::triggered, this, [this] { list_->SaveColumnVisibilityAsDefault(); });

    tvMessages->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvMessages, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { mnuMessages->popup(tvMessages->viewport()->mapToGlobal(p)); });
    tvMessages->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvMessages->horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        mnuShowMsgCol->popup(tvMessages->horizontalHeader()->mapToGlobal(p));
    });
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

void FrmMessages::RowsReset() {
    model_->RefreshPaintSettings();
    model_->Rebuild();
    MirrorSelection();
    ShowFocusedRow();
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
    UpdateShowItems();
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

void FrmMessages::FocusList() { tvMessages->setFocus(); }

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
    l.SetExpanded(r, !l.Expanded(r));
    const int top = tvMessages->verticalScrollBar() ? tvMessages->verticalScrollBar()->value() : 0;
    RowsReset();
    tvMessages->verticalScrollBar()->setValue(top);
}

bool FrmMessages::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched == tvMessages->horizontalHeader()->viewport())
        list_->HeaderShiftClick = (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ShiftModifier) != 0;
    return QWidget::eventFilter(watched, event);
}

// --- frame ------------------------------------------------------------------

void FrmMessages::showEvent(QShowEvent* event) {
    list_->MouseSelecting = false;
    list_->DeletePermanently = false;
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        // The list takes three fifths of the panel at first.
        const int total = tdcSplitMessage->height();
        if (total > 0)
            tdcSplitMessage->setSizes({total * 3 / 5, total - total * 3 / 5});
    }
}

void FrmMessages::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int oldHeight = event->oldSize().height();
    if (oldHeight <= 0 || !tdcSplitMessage)
        return;
    const QList<int> sizes = tdcSplitMessage->sizes();
    if (sizes.size() < 2)
        return;
    const int panel = tdcSplitMessage->height();
    const int h = ListHeightAfterResize(sizes[0], oldHeight, event->size().height(), panel,
                                        tdcSplitMessage->handleWidth(), tdcSplitMessage->Minimized());
    tdcSplitMessage->setSizes({h, std::max(0, panel - tdcSplitMessage->handleWidth() - h)});
}

}  // namespace cvp
