/*
 * Shows the workgroups, folders and trash as a tree with a toolbar and two context menus, and
 * copies the same kind of nodes into the main navigator. The nodes live in core_, as Tree and
 * Mirror; core_.Changed runs SyncTrees, which turns them into widget items, so items_ and
 * mirrorItems_ match those lists index by index. User input goes the other way: the selection and
 * expansion handlers write into core_.Tree, unless syncing_ says that SyncTrees caused the signal.
 * Actions carry a command name, which Run looks up among the view's own handlers before it asks
 * host_. Handlers that change data do so inside Guard, and several then reload the nodes.
 */
#include "workgroups/ui/FrmWorkgroups.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPageSize>
#include <QPointer>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/RunQuery.h"
#include "core/text/TextUtils.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/Drawing.h"
#include "core/ui/ListKeys.h"
#include "services/CommandNames.h"
#include "services/ListViewState.h"
#include "services/Logs.h"
#include "services/ShellServices.h"
#include "services/StartupServices.h"
#include "services/ui/HelpFile.h"
#include "services/ui/NavigatorImages.h"
#include "services/ui/ToolbarCustomize.h"
#include "services/ui/WindowHelpers.h"
#include "settings/Settings.h"
#include "workgroups/Folders.h"
#include "workgroups/HeaderRequests.h"
#include "workgroups/MoveSubscription.h"
#include "workgroups/MoveToMenu.h"
#include "workgroups/NavigatorTree.h"
#include "workgroups/PrintOut.h"
#include "workgroups/Purge.h"
#include "workgroups/ui/WorkgroupDialogs.h"

namespace cvp {

namespace {
// The QPointer turns null by itself when the view is destroyed, so Instance() gives null before
// the first view exists and after the last one set here is gone.
QPointer<FrmWorkgroups>& TheInstance() {
    static QPointer<FrmWorkgroups> instance;
    return instance;
}

// The columns: caption, cvp.ini key and default width.
struct ColumnDef {
    const char* caption;
    const char* key;
    int width;
};
// The position in this array is the logical section number. The count of nine and the last index 8
// are also written out in BuildTree, RestoreWGColumns and FillItem, so a new column has to be
// added in those places too, and kStatusSection must still point at the Status entry.
const ColumnDef kColumns[] = {
    {"Workgroups and Folders", "Folders", 250}, {"Server", "Server", 100},
    {"Last Update", "LastUpdate", 120},         {"Expiry", "Expiry", 100},
    {"Message Count", "MsgCount", 90},          {"High", "High", 100},
    {"Low", "Low", 100},                        {"Status (Click to Refresh)", "Status", 120},
    {"Last New Header", "LastNewHeader", 120},
};
// A logical index into kColumns, not a place on the screen: moving header sections, as BuildTree
// does with section 8, leaves it unchanged. Clicks on cells and on the header are compared with
// it.
constexpr int kStatusSection = 7;

// An item of a menu or the toolbar: its name, caption, hint, short cut and
// the command it runs (null: the name).
struct ItemDef {
    // A single dash stands for a separator. BuildToolbar tests for it before it makes an action,
    // which is why the other fields may be null in such a row.
    const char* name;
    const char* caption;
    const char* hint;
    const char* shortcut;
    // Lets items with different names share one command: mRemoveNewsgroup1 runs
    // cmd::DeleteWorkgroup, just as the "Delete Workgroup" item does.
    const char* command;
};
// The first three items have no command of their own, so they run handlers that choose by the
// selected node. The mnuTools row gives only caption and hint; BuildToolbar puts the action of the
// kTools menu in its place.
const ItemDef kToolbar[] = {
    {"mnuNew", "&New", "New Workgroup or Folder", nullptr, nullptr},
    {"mnuEdit", "&Edit", "Edit Workgroup or Folder", nullptr, nullptr},
    {"mnuDelete", "&Delete", "Delete", nullptr, nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {"mnuGetHeaders", "&Get Headers...", "Show get headers dialog...", nullptr, cmd::GetHeaders},
    {"mnuGetNewHeaders", "Get &New Headers", "Get new headers for selected item", nullptr, cmd::GetNewHeadersSelected},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {"mnuTools", "&Tools", "Tools", nullptr, nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {"mnuPrint", "&Print", "Print", nullptr, nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {"mnuHelp", "Help", "Help", nullptr, nullptr},
};
// The trash menu offers these commands too, but under other names. The name is what CommandState
// is asked about, so the two sets can be enabled differently.
const ItemDef kTools[] = {
    {"mnuBrowseTrash", "&Browse Trash", "Browse deleted messages", nullptr, cmd::BrowseDeletedMessages},
    {"mnuPurgeTrash", "&Purge Trash", "Purge deleted messages", nullptr, cmd::PurgeDeletedMessages},
    {"mnuCancelPurge", "&Cancel Purge", "Cancel current purge", nullptr, cmd::CancelPurge},
};
// Where the name is itself a command constant, the command field stays null and the name is run.
// Commands that OwnCommands does not list, such as cmd::GetHeaders, are passed on to the host.
const ItemDef kTreeMenu[] = {
    {cmd::BrowseMessages, "&Browse Messages (Enter)", "Load messages for the selected Workgroup or Newsgroup", nullptr,
     nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {cmd::GetHeaders, "Get &Headers...", "Launch Get Headers dialog", nullptr, nullptr},
    {cmd::GetNewHeadersSelected, "Get New Headers", "Get NEW headers for the selected Workgroup or Newsgroup", nullptr,
     nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {cmd::NewHeadersForWorkgroups, "Get New Headers for Multiple Workgroups", "Get NEW headers for multiple Workgroups",
     nullptr, nullptr},
    {cmd::NewHeadersForNewsgroups, "Get New Headers for Multiple Newsgroups",
     "Get NEW headers for multiple Newsgroups subsciptions in the selected Workgroup", nullptr, nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {cmd::WorkgroupMarkRead, "Mark Read", "Mark messages in the selected Workgroup or Newsgroup as Read", "Ctrl+R",
     nullptr},
    {cmd::DeleteAllMessages, "Delete &All Messages", "Delete messages in the selected Workgroup or Newsgroup", "Ctrl+D",
     nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {"mnuExpandAll", "Expand All", nullptr, nullptr, nullptr},
    {"mnuCollapseAll", "Collapse All", nullptr, nullptr, nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {cmd::NewWorkgroup, "&New Workgroup", "Create a new Workgroup", "Ctrl+N", nullptr},
    {cmd::EditWorkgroup, "&Edit Workgroup", "Edit the selected Workgroup", "Ctrl+E", nullptr},
    {cmd::DeleteWorkgroup, "&Delete Workgroup", "Delete the selected Workgroup", nullptr, nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {cmd::AddSubscriptionFromServer, "Add subscription from another news server", nullptr, nullptr, nullptr},
    {cmd::ServerConversion, "&Server Conversion", "Switch subscriptions from one news server to another", nullptr,
     nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {cmd::PostToNewsgroup, "&Post to Newsgroup", "Post a new message to the selected Newsgroup", nullptr, nullptr},
    {"mRemoveNewsgroup1", "&Remove Newsgroup", "Remove the selected Newsgroup subscription", nullptr,
     cmd::DeleteWorkgroup},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {cmd::NewFolder, "New &Folder", "Create a new \"Saved Items\" folder", nullptr, nullptr},
    {cmd::RenameFolder, "&Modify Folder Settings", "Rename folder and/or set the default save path", nullptr, nullptr},
    {cmd::RemoveFolder, "Remove F&older", "Delete the selected folder", nullptr, nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {cmd::ServerGroupAccess, "Manage server newsgroup access",
     "Control which server can access the selected newsgroup when \"Skip server if newsgroup is not in the server "
     "group list\" is enabled",
     nullptr, nullptr},
    {cmd::WorkgroupProperties, "Properties", "View Properties of the selected Workgroup or Newsgroup", "F12", nullptr},
};
const ItemDef kTrashMenu[] = {
    {cmd::BrowseDeletedMessages, "&Browse Deleted Messages", nullptr, nullptr, nullptr},
    {cmd::PurgeDeletedMessages, "&Purge Deleted Messages", nullptr, nullptr, nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {cmd::CancelPurge, "&Cancel Purge", nullptr, nullptr, nullptr},
    {"-", nullptr, nullptr, nullptr, nullptr},
    {"mnuTrashProperties", "Properties", nullptr, "F12", cmd::WorkgroupProperties},
};

// Ties a command name to a member function without arguments, which Run calls on the current view.
struct OwnCommand {
    const char* name;
    void (FrmWorkgroups::*handler)();
};

QString Text(const std::string& bytes) { return WireText(bytes); }
}  // namespace

// The connection function is copied twice, into gui_ and into core_, so gui must not be moved from
// in the initialiser list. In the body the toolbar step comes before BuildMenus, which connects a
// menu made there, and UpdateButtons comes last because it walks the finished actions.
FrmWorkgroups::FrmWorkgroups(std::function<Connection&()> gui, std::shared_ptr<IniStore> ini, WorkgroupsHost* host,
                             QWidget* parent)
    : QWidget(parent), gui_(gui), ini_(std::move(ini)), host_(host), core_(gui) {
    setObjectName(QStringLiteral("FrmWorkgroups"));
    setWindowTitle(tr("Workgroups"));
    TheInstance() = this;
    // A shared host with the default behaviour takes the place of a null pointer, so the rest of
    // the class can call host_ without testing it.
    static WorkgroupsHost noHost;
    if (!host_)
        host_ = &noHost;
    // The connection is fetched through Gui() each time core_ asks for a refresh, instead of being
    // bound once here.
    core_.RefreshConnection = [this] {
        Connection& c = Gui();
        MySQLRefresh(c.EngineKind(), &c, Now());
    };
    core_.Options.DateTimeText = [](TDateTime t) { return DateTimeText(t).toStdString(); };
    core_.Options.DecimalSeparator = UserNumberFormat().decimalSeparator;
    // Without settings the default of the option stays. LoadWorkgroups reads the setting again, so
    // a changed value takes effect at the next load.
    if (auto s = CurrentSettings())
        core_.Options.NGAbbreviations = s->NGAbbreviations;
    // From here on a change in core_ reaches the widgets through this one call. Nothing else in
    // this class builds tree items.
    core_.Changed = [this] { SyncTrees(); };

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    BuildToolbar();
    BuildTree();
    BuildMenus();
    lay->addWidget(TBXWGMenu);
    lay->addWidget(tvWorkgroups);
    UpdateButtons();
}

FrmWorkgroups::~FrmWorkgroups() {
    // The mirror belongs to the navigator, which may outlive this view.
    for (QTreeWidgetItem* m : mirrorItems_)
        if (m && !m->parent())
            delete m;
}

FrmWorkgroups* FrmWorkgroups::Instance() { return TheInstance(); }

// Calls the supplied function every time, so no reference to a connection is kept between
// commands.
Connection& FrmWorkgroups::Gui() { return gui_(); }

// ---- building ---------------------------------------------------------------

void FrmWorkgroups::BuildToolbar() {
    // Besides the toolbar this makes the menus of the tree, since both go through the add lambda
    // below. BuildMenus later only connects a signal.
    TBXWGMenu = new QToolBar(this);
    TBXWGMenu->setObjectName(QStringLiteral("TBXWGMenu"));
    TBXWGMenu->setToolButtonStyle(Qt::ToolButtonTextOnly);
    TBXWGMenu->setContextMenuPolicy(Qt::CustomContextMenu);
    // Makes one action from a table row, puts it into the given widget if there is one, and
    // records it in actions_ under its name. UpdateButtons, Action and Actions find it there, so
    // an item made without this lambda would not be greyed or looked up.
    auto add = [this](QWidget* into, const ItemDef& d) {
        auto* a = new QAction(tr(d.caption), this);
        a->setObjectName(QString::fromLatin1(d.name));
        if (d.hint) {
            a->setToolTip(tr(d.hint));
            a->setStatusTip(tr(d.hint));
        }
        if (d.shortcut) {
            a->setShortcut(QKeySequence(QString::fromLatin1(d.shortcut)));
            // With this context the key works while the focus is in a widget that holds the
            // action, or in a child of it. That is why the build lambda below also adds the menu
            // actions to the view itself.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        // mnuPurgeTrash has a command and runs cmd::PurgeDeletedMessages; mnuExpandAll has none
        // and runs under its own name.
        const QString command = QString::fromLatin1(d.command ? d.command : d.name);
        // UpdateButtons reads this property to ask whether the command is available, and the build
        // lambda compares it to find two items for the same command.
        a->setProperty(kCommandProperty, command);
        connect(a, &QAction::triggered, this, [this, command] { Run(command); });
        actions_.emplace(a->objectName(), a);
        if (into)
            into->addAction(a);
        return a;
    };
    mnuTools = new QMenu(this);
    mnuTools->setObjectName(QStringLiteral("mnuToolsMenu"));
    for (const ItemDef& d : kTools)
        add(mnuTools, d);
    for (const ItemDef& d : kToolbar) {
        if (std::strcmp(d.name, "-") == 0) {
            TBXWGMenu->addSeparator();
            continue;
        }
        if (std::strcmp(d.name, "mnuTools") == 0) {
            // The menu's own action becomes the toolbar button. It does not go through add, so it
            // is not in actions_ and UpdateButtons passes it over; the entries of the menu are
            // enabled one by one.
            auto* tools = mnuTools->menuAction();
            tools->setText(tr(d.caption));
            tools->setToolTip(tr(d.hint));
            tools->setObjectName(QStringLiteral("mnuTools"));
            TBXWGMenu->addAction(tools);
            // A click anywhere on the button opens the menu at once. The action behind it has no
            // command that a plain click could run.
            if (auto* b = qobject_cast<QToolButton*>(TBXWGMenu->widgetForAction(tools)))
                b->setPopupMode(QToolButton::InstantPopup);
            continue;
        }
        add(TBXWGMenu, d);
    }
    popWorkgroupsToolbar = new QMenu(this);
    popWorkgroupsToolbar->setObjectName(QStringLiteral("popWorkgroupsToolbar"));
    QAction* customize = popWorkgroupsToolbar->addAction(tr("&Customize..."));
    customize->setObjectName(QStringLiteral("mnuCustomizeToolbar"));
    connect(customize, &QAction::triggered, this, [this] { CustomizeToolbarClick(TBXWGMenu, this); });
    // Comes after the buttons were added and named, so that a saved layout has actions to arrange.
    ApplySavedToolbarLayout(TBXWGMenu, ToolbarIniPath());
    connect(TBXWGMenu, &QToolBar::customContextMenuRequested, this,
            [this](const QPoint& p) { popWorkgroupsToolbar->popup(TBXWGMenu->mapToGlobal(p)); });

    // The tree's menus.
    auto build = [&](QMenu* menu, const ItemDef* defs, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (std::strcmp(defs[i].name, "-") == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* a = add(menu, defs[i]);
            // Their short cuts work while the view has the focus; a key that
            // an item of the other menu answers for the same command is only
            // shown (two of them would make it answer neither).
            const QList<QAction*> answering = actions();
            // actions() lists what was added to the view so far, and the new action is not yet
            // among it, so it cannot match itself. Example: "Properties" in mnuWorkgroups is added
            // with F12; the trash menu's "Properties" then has the same key and the same command,
            // counts as answered, and stays in its menu only. An action without a short cut is
            // never answered and is added.
            const bool answered = std::any_of(answering.begin(), answering.end(), [a](const QAction* o) {
                return !a->shortcut().isEmpty() && o->shortcut() == a->shortcut() &&
                       o->property(kCommandProperty) == a->property(kCommandProperty);
            });
            if (!answered)
                addAction(a);
        }
    };
    mnuWorkgroups = new QMenu(this);
    mnuWorkgroups->setObjectName(QStringLiteral("mnuWorkgroups"));
    // Built before mnuTrash, so where both menus have the same key for one command, this menu's
    // action is the one that answers.
    build(mnuWorkgroups, kTreeMenu, std::size(kTreeMenu));
    mnuTrash = new QMenu(this);
    mnuTrash->setObjectName(QStringLiteral("mnuTrash"));
    build(mnuTrash, kTrashMenu, std::size(kTrashMenu));
}

void FrmWorkgroups::BuildMenus() {
    // The enabled states depend on the selected node and on what the host offers, so they are
    // worked out afresh at each opening, also when something other than ShowContextMenu pops up
    // the menu.
    connect(mnuWorkgroups, &QMenu::aboutToShow, this, &FrmWorkgroups::UpdateButtons);
}

// Sets up the columns, their fitting and the signals of the tree. Columns and labels come first,
// since the header sections have to exist before they can be moved, sized or fitted; the items
// themselves are made later by SyncTrees.
void FrmWorkgroups::BuildTree() {
    tvWorkgroups = new ListKeys<QTreeWidget>(this);
    tvWorkgroups->setObjectName(QStringLiteral("tvWorkgroups"));
    tvWorkgroups->setColumnCount(9);
    QStringList headers;
    for (const ColumnDef& c : kColumns)
        headers << tr(c.caption);
    tvWorkgroups->setHeaderLabels(headers);
    tvWorkgroups->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click opens the messages of the node through MessageView, so it must not fold or
    // unfold the row as well.
    tvWorkgroups->setExpandsOnDoubleClick(false);
    tvWorkgroups->setUniformRowHeights(true);
    tvWorkgroups->setContextMenuPolicy(Qt::CustomContextMenu);
    SetVistaTreeGlyphs(tvWorkgroups);  // the Vista look (VistaLook is always on here)
    tvWorkgroups->setDragEnabled(true);
    // Drops are handled by the view itself (a subscription onto a
    // workgroup), never by the tree's own item move.
    tvWorkgroups->setAcceptDrops(true);
    // Drag events arrive at the viewport, not at the tree widget, and eventFilter answers them
    // there.
    tvWorkgroups->viewport()->setAcceptDrops(true);
    tvWorkgroups->setDragDropMode(QAbstractItemView::DragDrop);
    QHeaderView* header = tvWorkgroups->header();
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    // "Last New Header" stands right after "Last Update".
    header->moveSection(8, 3);
    // One entry for each logical section, in the order of kColumns, because the lines below
    // address them by that index.
    std::vector<ColumnFit> fits;
    for (int i = 0; i < 9; ++i) {
        tvWorkgroups->setColumnWidth(i, kColumns[i].width);
        // Rows with unread messages are bold in every column.
        fits.push_back({kColumns[i].width, {}, true});
    }
    // The samples are made with the same DateTimeText that core_ gets for its node texts, so they
    // have the format of the real cells. The word "Never" is added as one more possible text.
    const QStringList dates = TypicalDates([](TDateTime t) { return DateTimeText(t); }) << QStringLiteral("Never");
    fits[1].Typical = {QStringLiteral("news.example.net")};
    fits[2].Typical = dates;
    fits[3].Typical = {QStringLiteral("365.00 days")};
    fits[4].Typical = {QStringLiteral("1234567")};
    fits[5].Typical = fits[6].Typical = {QStringLiteral("123456789")};
    // This column has two kinds of content, the prompt to click and a line of counts, so both are
    // given as samples.
    fits[kStatusSection].Typical = {QString::fromLatin1(kClickToRefresh),
                                    QStringLiteral("12345 Total, 1234 Unread, 123 New")};
    fits[8].Typical = dates;
    FitColumns(tvWorkgroups, std::move(fits));
    connect(tvWorkgroups, &QTreeWidget::itemSelectionChanged, this, &FrmWorkgroups::tvWorkgroupsAfterSelectionChange);
    connect(tvWorkgroups, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) { OnItemExpanded(i, true); });
    connect(tvWorkgroups, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) { OnItemExpanded(i, false); });
    connect(tvWorkgroups, &QTreeWidget::itemDoubleClicked, this, [this] { MessageView(); });
    // RefreshGroupCounts takes no node. The mouse press has already moved the selection, and
    // tvWorkgroupsAfterSelectionChange has stored it in core_.Tree.Selected before the click is
    // reported.
    connect(tvWorkgroups, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem*, int column) {
        if (column == kStatusSection)
            Guard("RefreshGroupCounts", [this] { core_.RefreshGroupCounts(); });
    });
    connect(tvWorkgroups, &QTreeWidget::customContextMenuRequested, this, &FrmWorkgroups::ShowContextMenu);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == kStatusSection)
            Guard("RefreshAllGroupCounts", [this] { core_.RefreshAllGroupCounts(); });
    });
    // Saves a column width only when it comes from the user: not while RestoreWGColumns has
    // tracking off, not during automatic fitting, and not before the host has finished starting
    // up. The range test keeps section a valid index into kColumns, 0 to 8.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (!trackWidths_ || FittingColumns(tvWorkgroups->header()) || !host_->StartupComplete() || section < 0 ||
            section > 8)
            return;
        // The width is written as decimal text under the key of the column, which RestoreWGColumns
        // parses back. The signal comes repeatedly while a border is dragged, and each step goes
        // through here.
        RunGuiCommand(
            "tvWorkgroupsColumnResize", [&] { ini_->Write("Workgroups", kColumns[section].key, std::to_string(size)); },
            {}, QuietReport());
    });
    // Two filters are needed: key presses reach the tree, while mouse and drag events reach its
    // viewport.
    tvWorkgroups->installEventFilter(this);
    tvWorkgroups->viewport()->installEventFilter(this);
}

void FrmWorkgroups::RestoreWGColumns() {
    // Tracking is off while widths are set, as each setColumnWidth would otherwise be written
    // straight back to the ini file.
    trackWidths_ = false;
    for (int i = 0; i < 9; ++i) {
        int width = kColumns[i].width;
        // Values from 0 to 9999 are taken. A stored "180" gives 180, while "12000", "-5" or "wide"
        // leaves the default from kColumns.
        std::int64_t stored = 0;
        // A width that is not a whole number keeps the default.
        if (TryTextToInt64(ini_->Read("Workgroups", kColumns[i].key, std::to_string(width)), stored) && stored >= 0 &&
            stored < 10000)
            width = static_cast<int>(stored);
        tvWorkgroups->setColumnWidth(i, width);
    }
    // Runs before tracking is switched on again, so widths changed by the refit are not saved as
    // the user's choice.
    RefitColumns(tvWorkgroups);
    trackWidths_ = true;
}

void FrmWorkgroups::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Resizing counts as the user's from the moment the view is shown, even if RestoreWGColumns
    // has not run.
    trackWidths_ = true;
}

// ---- the trees ------------------------------------------------------------------

void FrmWorkgroups::FillItem(QTreeWidgetItem* item, const TNavNode& n, bool mirror) {
    // Copies one core_ node into its widget item; SyncTrees uses it for new items and for
    // refreshing existing ones. A mirror item gets the caption, icon and new-data mark, but not
    // the other columns, as it sits in the navigator's tree.
    item->setText(0, Text(n.Text));
    // The caption is not part of n.Columns, so everything shifts by one: Columns[0] goes to
    // section 1, Server, and Columns[6] to section 7, Status.
    if (!mirror)
        for (int c = 0; c < 8; ++c) {
            item->setText(c + 1, Text(n.Columns[static_cast<std::size_t>(c)]));
            // Dates and servers outgrow their columns: whole on hover.
            item->setToolTip(c + 1, item->text(c + 1));
        }
    // TagPath reads this value back to recognise a node after a rebuild, so each item needs it,
    // mirrored or not.
    item->setData(0, Qt::UserRole, n.NodeTag);
    // A negative index means no icon. The two trees take their pictures from different image sets,
    // so the same index goes through a different function.
    item->setIcon(0, n.ImageIndex < 0 ? QIcon() : mirror ? NavBarImage(n.ImageIndex) : WGBrowseImage(n.ImageIndex));
    if (mirror) {
        item->setData(0, kNewMarkRole, n.NewData);
        // Stays invalid for a node without new data or when there are no settings. Storing an
        // invalid value also removes the colour of an earlier mark, so the item returns to the
        // normal text colour.
        QVariant colour;
        if (n.NewData)
            if (auto s = CurrentSettings())
                colour = QBrush(ToQColor(ResolveColour(s->NavNewData)));
        item->setData(0, Qt::ForegroundRole, colour);
    }
    QFont f = item->font(0);
    // Column 0 speaks for the whole row, because the font is set for all its columns together.
    // Rows whose weight has not changed are left alone.
    if (f.bold() != n.Bold) {
        f.setBold(n.Bold);
        for (int c = 0; c < (mirror ? 1 : 9); ++c)
            item->setFont(c, f);
    }
}

namespace {

// A node of a tree by the tags on its way down from `top` (exclusive): how a
// node is found again after its tree was built anew.
std::vector<int> TagPath(const QTreeWidgetItem* item, const QTreeWidgetItem* top) {
    // Walks upwards and inserts at the front, so the outermost tag comes first: a node tagged 12
    // below one tagged 3 gives {3, 12}. With a null top the walk ends at the tree's top level.
    // Siblings with equal tags would give equal paths.
    std::vector<int> path;
    for (; item && item != top; item = item->parent())
        path.insert(path.begin(), item->data(0, Qt::UserRole).toInt());
    return path;
}

// Starts at the parent, so top does not count as lying below itself, and a null item gives false.
bool Below(const QTreeWidgetItem* item, const QTreeWidgetItem* top) {
    for (item = item ? item->parent() : nullptr; item; item = item->parent())
        if (item == top)
            return true;
    return false;
}

// The paths of the open nodes among `items`.
std::set<std::vector<int>> OpenPaths(const std::vector<QTreeWidgetItem*>& items, const QTreeWidgetItem* top) {
    std::set<std::vector<int>> open;
    for (const QTreeWidgetItem* item : items)
        if (item && item->isExpanded())
            open.insert(TagPath(item, top));
    return open;
}

}  // namespace

void FrmWorkgroups::SyncTrees() {
    // While syncing_ is set, the selection and expansion handlers return at once; otherwise the
    // signals caused by rebuilding would overwrite core_ with half-built states. The old value is
    // kept so that a nested call does not end the protection of the outer one.
    const bool was = syncing_;
    syncing_ = true;
    // The workgroup tree. A rebuild keeps the nodes the user opened.
    const TNavTree& tree = core_.Tree;
    // A new structure number or a different count means that the items no longer match the nodes,
    // so all are made again. Otherwise the existing items are only refilled, which keeps the
    // scroll position and the item pointers.
    if (tree.Structure() != treeStructure_ || static_cast<int>(items_.size()) != tree.Count()) {
        // Has to be read before clear(), which deletes the items that the paths are taken from.
        const std::set<std::vector<int>> opened = OpenPaths(items_, nullptr);
        tvWorkgroups->setUpdatesEnabled(false);
        tvWorkgroups->clear();
        items_.assign(static_cast<std::size_t>(tree.Count()), nullptr);
        // Relies on a parent standing before its children in core_.Tree: items_[n.Parent] must
        // already be filled when a child is made.
        for (int i = 0; i < tree.Count(); ++i) {
            const TNavNode& n = tree.At(i);
            auto* item = n.Parent < 0 ? new QTreeWidgetItem(tvWorkgroups)
                                      : new QTreeWidgetItem(items_[static_cast<std::size_t>(n.Parent)]);
            FillItem(item, n, false);
            items_[static_cast<std::size_t>(i)] = item;
        }
        // A second pass, once each item has its place. A node is open if core_ says so or if the
        // user had it open before. The result is written back to core_, because OnItemExpanded
        // ignores the signals that come during a sync.
        for (int i = 0; i < tree.Count(); ++i) {
            QTreeWidgetItem* item = items_[static_cast<std::size_t>(i)];
            const bool open = tree.At(i).Expanded || opened.count(TagPath(item, nullptr)) > 0;
            core_.Tree.At(i).Expanded = open;
            item->setExpanded(open);
        }
        treeStructure_ = tree.Structure();
        tvWorkgroups->setUpdatesEnabled(true);
    } else {
        for (int i = 0; i < tree.Count(); ++i)
            FillItem(items_[static_cast<std::size_t>(i)], tree.At(i), false);
    }
    QTreeWidgetItem* selected = Item(tree.Selected);
    // The selection is touched only if it differs from core_, so a plain refresh of texts does not
    // scroll the tree away from where the user is reading.
    if (selected != tvWorkgroups->currentItem() || (selected && !selected->isSelected())) {
        if (selected) {
            tvWorkgroups->setCurrentItem(selected);
            tvWorkgroups->scrollToItem(selected);
        } else {
            // Both are needed: the current item is separate from the selection and would keep the
            // keyboard position on a node that core_ does not regard as selected.
            tvWorkgroups->clearSelection();
            tvWorkgroups->setCurrentItem(nullptr);
        }
    }

    // The mirror under the navigator's Workgroups root.
    if (QTreeWidgetItem* root = host_->MirrorRoot()) {
        const TNavTree& mirror = core_.Mirror;
        // Besides the structure and the count, the root item itself is compared, since a navigator
        // that was built again has a new root without any mirror items under it.
        if (mirror.Structure() != mirrorStructure_ || root != mirrorRootSeen_ ||
            static_cast<int>(mirrorItems_.size()) != mirror.Count()) {
            // The navigator's node and the nodes the user opened stay. The
            // node on view is first moved off the old nodes without a
            // command (taken away selected, the next node would be opened:
            // a restore in the Trash switched to the Workgroups view).
            QTreeWidget* navigator = root->treeWidget();
            QTreeWidgetItem* current = navigator ? navigator->currentItem() : nullptr;
            std::optional<std::vector<int>> onView;
            std::set<std::vector<int>> opened;
            // The old items belong to the root they were made under. With a different root they
            // are not read at all, and neither the open nodes nor the node on view are carried
            // over.
            if (root == mirrorRootSeen_) {
                if (Below(current, root)) {
                    onView = TagPath(current, root);
                    host_->SelectNavigatorNode(root);
                }
                opened = OpenPaths(mirrorItems_, root);
                // Everything under the root is taken out and deleted, so this node of the
                // navigator must hold mirror items only.
                for (QTreeWidgetItem* old : root->takeChildren())
                    delete old;
            }
            mirrorItems_.assign(static_cast<std::size_t>(mirror.Count()), nullptr);
            // As in the first tree, parents must come before children. Top-level mirror nodes hang
            // directly under the navigator's root.
            for (int i = 0; i < mirror.Count(); ++i) {
                const TNavNode& n = mirror.At(i);
                auto* item = new QTreeWidgetItem(n.Parent < 0 ? root : mirrorItems_[static_cast<std::size_t>(n.Parent)]);
                FillItem(item, n, true);
                mirrorItems_[static_cast<std::size_t>(i)] = item;
            }
            // Becomes the new item with the tag path of the node that was on view. The first match
            // wins, and it stays null if that node no longer exists.
            QTreeWidgetItem* again = nullptr;
            for (int i = 0; i < mirror.Count(); ++i) {
                QTreeWidgetItem* item = mirrorItems_[static_cast<std::size_t>(i)];
                const std::vector<int> path = TagPath(item, root);
                item->setExpanded(mirror.At(i).Expanded || opened.count(path) > 0);
                if (onView && !again && path == *onView)
                    again = item;
            }
            // Only a root met for the first time is opened; later rebuilds leave it as the user
            // has it.
            if (mirrorRootSeen_ != root)
                root->setExpanded(true);
            mirrorStructure_ = mirror.Structure();
            mirrorRootSeen_ = root;
            // The node on view is found again; else the navigator's
            // selection goes back to the one for the view on show, not to
            // this view's selection; a node of another root stays as it is.
            if (again)
                host_->SelectNavigatorNode(again);
            else if (!host_->NavigatorFollowView() && (onView || !current) && mirror.Selected >= 0)
                host_->SelectNavigatorNode(MirrorItem(mirror.Selected));
        } else {
            for (int i = 0; i < mirror.Count(); ++i)
                FillItem(mirrorItems_[static_cast<std::size_t>(i)], mirror.At(i), true);
        }
    }
    // Puts back the earlier value instead of false, for the case that this call ran inside another
    // one.
    syncing_ = was;
}

// Gives null for any index outside items_, including the -1 that stands for no selection, so
// callers need to test only the result.
QTreeWidgetItem* FrmWorkgroups::Item(int index) const {
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Compares pointers, so null or an item of another tree gives -1. The index found is valid for
// core_.Tree as well.
int FrmWorkgroups::IndexOf(QTreeWidgetItem* item) const {
    for (std::size_t i = 0; item && i < items_.size(); ++i)
        if (items_[i] == item)
            return static_cast<int>(i);
    return -1;
}

// The same search in the mirror. The navigator routines use its -1 to recognise nodes that do not
// belong to this view.
int FrmWorkgroups::MirrorIndexOf(QTreeWidgetItem* item) const {
    for (std::size_t i = 0; item && i < mirrorItems_.size(); ++i)
        if (mirrorItems_[i] == item)
            return static_cast<int>(i);
    return -1;
}

QTreeWidgetItem* FrmWorkgroups::MirrorItem(int index) const {
    return index >= 0 && index < static_cast<int>(mirrorItems_.size()) ? mirrorItems_[static_cast<std::size_t>(index)]
                                                                        : nullptr;
}

// Takes an index into core_.Tree. An index without an item clears the selection and stores -1.
void FrmWorkgroups::SelectNode(int index) {
    QTreeWidgetItem* item = Item(index);
    if (item) {
        tvWorkgroups->setCurrentItem(item);
        tvWorkgroups->scrollToItem(item);
    } else {
        tvWorkgroups->clearSelection();
    }
    // Stored here as well, because no signal comes if the item was already selected, and
    // tvWorkgroupsAfterSelectionChange does nothing during a sync.
    core_.Tree.Selected = item ? index : -1;
}

// Carries the user's selection into core_ and brings the actions in line with it. After a reload
// some commands call it directly, since the selection signals of SyncTrees are ignored on purpose.
void FrmWorkgroups::tvWorkgroupsAfterSelectionChange() {
    if (syncing_)
        return;
    const QList<QTreeWidgetItem*> sel = tvWorkgroups->selectedItems();
    core_.Tree.Selected = sel.isEmpty() ? -1 : IndexOf(sel.front());
    ListView().MyPostsView() = false;
    UpdateButtons();
}

// Keeps the open state in core_, where the next rebuild looks for it. Top-level nodes also change
// their icon; the trash keeps the one that Control() gives, open or closed.
void FrmWorkgroups::OnItemExpanded(QTreeWidgetItem* item, bool expanded) {
    if (syncing_)
        return;
    const int i = IndexOf(item);
    if (i < 0)
        return;
    TNavNode& n = core_.Tree.At(i);
    n.Expanded = expanded;
    if (n.Level == 0) {
        if (n.NodeTag == TrashNodeTag)
            n.ImageIndex = Control().TrashImageIndex;
        else if (expanded)
            n.ImageIndex = kImgWorkgroupOpen;
        else
            n.ImageIndex = n.NodeTag == SavedItemsNodeTag ? kImgSavedItems : kImgWorkgroupClosed;
        // Set directly, because FillItem is not run for this change.
        item->setIcon(0, WGBrowseImage(n.ImageIndex));
    }
    // Closing a node selects it, so the selection cannot stay on a child that is now hidden.
    if (!expanded)
        SelectNode(i);
}

// The menu is chosen by the selected node; pos serves only to place it and is relative to the
// viewport. The states are refreshed here for mnuTrash too, which has no aboutToShow connection.
void FrmWorkgroups::ShowContextMenu(const QPoint& pos) {
    UpdateButtons();
    const auto node = Selected();
    QMenu* menu = node && node->Level == 0 && node->NodeTag == TrashNodeTag ? mnuTrash : mnuWorkgroups;
    menu->popup(tvWorkgroups->viewport()->mapToGlobal(pos));
}

// Empty when no node is selected. The handlers that work on a node test this first and then do
// nothing.
std::optional<TWorkgroupNodeRef> FrmWorkgroups::Selected() const { return core_.SelectedRef(); }

// ---- the routines of the navigator --------------------------------------------------

void FrmWorkgroups::Guard(const char* source, const std::function<void()>& fn) {
    // Runs fn through RunGuiCommand, with source naming the routine in the report and the error
    // going to the log under its module. Callers pass lambdas that capture their locals by
    // reference, so fn has to run before this returns.
    GuiCommandReport report = WindowCommandReport("Workgroups", "The command failed");
    report.log = [](const std::string& module, const std::string& src, const std::string& description,
                    const std::string& error) { cvp::LogError(module, src, description, error); };
    RunGuiCommand(source, fn, {}, report);
}

void FrmWorkgroups::LoadWorkgroups() {
    // Read before the load, so that the nodes are built with the present setting.
    if (auto s = CurrentSettings())
        core_.Options.NGAbbreviations = s->NGAbbreviations;
    if (!core_.LoadWorkgroups())
        return;
    if (core_.LastLoadHadWorkgroups())
        UpdateButtons();
}

void FrmWorkgroups::UpdateGroups(int w, int n) { core_.UpdateGroups(w, n); }
void FrmWorkgroups::UpdateWorkgroup(int w) { core_.UpdateWorkgroup(w); }
void FrmWorkgroups::UnboldGroup(int w, int n) { core_.UnboldGroup(w, n); }
void FrmWorkgroups::UpdateTrash() { core_.UpdateTrash(); }

void FrmWorkgroups::MarkNewData(int workgroupID, const std::vector<int>& newsgroupIDs) {
    core_.MarkNewData(workgroupID, newsgroupIDs);
}

// Refills only the marked mirror nodes. FillItem works out the colour again from the settings, so
// this is enough after NavNewData has changed. A mirror node without an item is skipped.
void FrmWorkgroups::RepaintNewDataMarks() {
    for (int m = 0; m < core_.Mirror.Count(); ++m)
        if (QTreeWidgetItem* item = MirrorItem(m); item && core_.Mirror.At(m).NewData)
            FillItem(item, core_.Mirror.At(m), true);
}

// Nodes from other parts of the navigator are ignored, as they have no index in the mirror. The
// item is refilled at once, without waiting for a sync.
void FrmWorkgroups::ClearNewDataMark(QTreeWidgetItem* mirrorItem) {
    const int m = MirrorIndexOf(mirrorItem);
    if (m < 0)
        return;
    core_.ClearNewData(m);
    FillItem(mirrorItem, core_.Mirror.At(m), true);
}

// An action is enabled if two things agree: the table entry for its name and the kind of the
// selected node, and the availability of its command, either in this view or in the host.
void FrmWorkgroups::UpdateButtons() {
    const TNavState state = NavigatorState(core_.Tree);
    for (auto& [name, action] : actions_) {
        const QString command = action->property(kCommandProperty).toString();
        bool enabled = true;
        // A negative result means that the table says nothing about this item for this node; 1
        // enables it and any other value disables it.
        const int table = CommandState(name.toLatin1().constData(), state);
        // An item the table leaves as it is takes the state its last node
        // gave it, or its own (enabled) one: the empty tree of a view not
        // loaded yet greys it only while the tree stays empty.
        if (table >= 0 && state != TNavState::EmptyTree)
            tableState_[name] = table;
        // Example: a workgroup gives 0 for an item, which is remembered and greys it. If the next
        // node gives a negative value, the remembered 0 keeps it grey. A 0 from the empty tree is
        // applied but not remembered, so it ends with the first loaded node.
        if (table >= 0)
            enabled = table == 1;
        else if (auto it = tableState_.find(name); it != tableState_.end())
            enabled = it->second == 1;
        // Commands handled by the view itself count as available without asking the host.
        const auto& own = OwnCommands();
        const bool mine = std::any_of(own.begin(), own.end(), [&](const char* c) { return command == QLatin1String(c); });
        bool available = mine || host_->HasCommand(command);
        // The toolbar's general commands are there when the command they
        // hand over to for this node is.
        if (const char* target = DispatchTarget(command, state))
            available = host_->HasCommand(QString::fromLatin1(target));
        action->setEnabled(enabled && available);
    }
}

// Names the command that a general toolbar item will hand over to, so that UpdateButtons can ask
// the host about that one. Null means that the view does the work itself or nothing is handed
// over. It has to agree with mnuNewClick, mnuEditClick and mnuDeleteClick.
const char* FrmWorkgroups::DispatchTarget(const QString& command, TNavState state) {
    const bool workgroupBranch = state == TNavState::Workgroup || state == TNavState::Subscription;
    if (command == QLatin1String("mnuNew"))
        return state == TNavState::SavedItems || state == TNavState::Folder ? nullptr : cmd::NewWorkgroup;
    if (command == QLatin1String("mnuEdit"))
        return state == TNavState::Workgroup ? cmd::EditWorkgroup : nullptr;
    if (command == QLatin1String("mnuDelete"))
        return workgroupBranch ? cmd::DeleteWorkgroup : nullptr;
    return nullptr;
}

// The view's own handlers come first, then the host. For an own command the result is true even if
// the handler found no suitable node and did nothing.
bool FrmWorkgroups::Run(const QString& name) {
    // Must hold the same names as OwnCommands. A name found only here would run but could be
    // greyed, and one found only there would be enabled and then passed to the host.
    static const OwnCommand own[] = {
        {"mnuNew", &FrmWorkgroups::mnuNewClick},
        {"mnuEdit", &FrmWorkgroups::mnuEditClick},
        {"mnuDelete", &FrmWorkgroups::mnuDeleteClick},
        {cmd::BrowseMessages, &FrmWorkgroups::mBrowseMessages1Click},
        {cmd::WorkgroupMarkRead, &FrmWorkgroups::mnuWGMarkReadClick},
        {cmd::NewsgroupMarkRead, &FrmWorkgroups::mnuNGMarkReadClick},
        {cmd::MarkAllWorkgroupsRead, &FrmWorkgroups::mnuWGRootMarkAllReadClick},
        {cmd::DeleteAllMessages, &FrmWorkgroups::mnuDeleteAllMessagesClick},
        {"mnuExpandAll", &FrmWorkgroups::ExpandAll},
        {"mnuCollapseAll", &FrmWorkgroups::CollapseAll},
        {cmd::NewFolder, &FrmWorkgroups::mNewFolder1Click},
        {cmd::RenameFolder, &FrmWorkgroups::mRenameFolder1Click},
        {cmd::RemoveFolder, &FrmWorkgroups::mRemoveFolder1Click},
        {cmd::BrowseDeletedMessages, &FrmWorkgroups::BrowseDeletedMessages1Click},
        {cmd::PurgeDeletedMessages, &FrmWorkgroups::PurgeDeletedMessages1Click},
        {cmd::PurgeTrash, &FrmWorkgroups::PurgeDeletedMessages1Click},
        {cmd::CancelPurge, &FrmWorkgroups::CancelPurge1Click},
        {"mnuPrint", &FrmWorkgroups::mnuPrintClick},
        {"mnuHelp", &FrmWorkgroups::mnuHelpClick},
    };
    for (const OwnCommand& c : own)
        if (name == QLatin1String(c.name)) {
            (this->*c.handler)();
            return true;
        }
    return host_->RunCommand(name);
}

const std::vector<const char*>& FrmWorkgroups::OwnCommands() {
    static const std::vector<const char*> names{"mnuNew",
                                                "mnuEdit",
                                                "mnuDelete",
                                                cmd::BrowseMessages,
                                                cmd::WorkgroupMarkRead,
                                                cmd::NewsgroupMarkRead,
                                                cmd::MarkAllWorkgroupsRead,
                                                cmd::DeleteAllMessages,
                                                "mnuExpandAll",
                                                "mnuCollapseAll",
                                                cmd::NewFolder,
                                                cmd::RenameFolder,
                                                cmd::RemoveFolder,
                                                cmd::BrowseDeletedMessages,
                                                cmd::PurgeDeletedMessages,
                                                cmd::PurgeTrash,
                                                cmd::CancelPurge,
                                                "mnuPrint",
                                                "mnuHelp"};
    return names;
}

// Returns a single action for the name, or null. Where a name was recorded more than once, Actions
// gives all of them.
QAction* FrmWorkgroups::Action(const QString& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

std::vector<QAction*> FrmWorkgroups::Actions(const QString& name) const {
    std::vector<QAction*> out;
    auto [a, b] = actions_.equal_range(name);
    for (auto it = a; it != b; ++it)
        out.push_back(it->second);
    return out;
}

// ---- opening, skipping, expanding -----------------------------------------------------

void FrmWorkgroups::MessageView() {
    // Opens whatever is selected. The trash has its own form; for other nodes the list is loaded
    // first, then its form is shown, and finally the navigator is moved to the same node.
    const auto node = Selected();
    if (!node)
        return;
    if (node->Level == 0 && node->NodeTag == TrashNodeTag) {
        host_->ShowForm(QStringLiteral("FrmTrash"));
        return;
    }
    ListViewState& list = ListView();
    list.MyPostsView() = false;
    // LoadMessages is a hook that may be unset, in which case the form is still shown.
    if (list.LoadMessages)
        Guard("LoadMessages", [&] { list.LoadMessages(); });
    host_->ShowForm(QStringLiteral("FrmMessages"));
    // The Saved Items root is refused by the list, which keeps its group.
    if (!(node->Level == 0 && node->NodeTag == SavedItemsNodeTag))
        FollowInNavigator(core_.Tree.Selected);
}

void FrmWorkgroups::FollowInNavigator(int treeIndex) {
    // The node opened is the one on view, also while the list still loads
    // the group it showed before; and a restart opens it again.
    if (const int m = core_.MirrorOf(treeIndex); m >= 0) {
        // SyncTrees falls back on this index when it has to choose a navigator node after a
        // rebuild, so it is stored along with the visible selection.
        core_.Mirror.Selected = m;
        host_->SelectNavigatorNode(MirrorItem(m));
    }
}

// Unlike a plain MessageView, the key of the loaded group is emptied first, so LoadMessages does
// not meet the key left by an earlier load.
void FrmWorkgroups::mBrowseMessages1Click() {
    ListView().LoadedGroupKey().clear();
    MessageView();
}

// Goes to the next node with unread messages and opens it. With nothing selected, the first node
// is selected before the search; a negative result means there is none left, and the user is told.
void FrmWorkgroups::SKReadFromWG() {
    if (core_.Tree.Selected < 0 && !core_.Tree.Empty())
        SelectNode(0);
    const int next = core_.NextUnread(ListView().CurrentWorkgroupID());
    if (next < 0) {
        TaskDialog d;
        d.instruction = "There are no more Workgroups or Folders containing unread messages";
        d.icon = TaskIcon::Information;
        Prompts().Show(d);
        return;
    }
    SelectNode(next);
    // Set again here, because SelectNode raises no signal when the node found is the one already
    // selected.
    ListView().MyPostsView() = false;
    UpdateButtons();
    host_->ShowForm(QStringLiteral("FrmMessages"));
    ListViewState& list = ListView();
    if (list.LoadMessages)
        Guard("LoadMessages", [&] { list.LoadMessages(); });
    // The main navigator follows: it would otherwise still point at the
    // workgroup left behind, and a restart would open that one.
    FollowInNavigator(next);
    // Comes last, after the form is on show and the messages of the new node have been asked for.
    if (list.FocusFirstUnread)
        list.FocusFirstUnread();
}

void FrmWorkgroups::ExpandAll() {
    if (core_.Tree.Empty())
        return;
    tvWorkgroups->setUpdatesEnabled(false);
    tvWorkgroups->expandAll();
    tvWorkgroups->setUpdatesEnabled(true);
    // Opening the branches moves the rows, so the selected one is brought back into sight.
    if (QTreeWidgetItem* s = Item(core_.Tree.Selected))
        tvWorkgroups->scrollToItem(s);
}

void FrmWorkgroups::CollapseAll() {
    if (core_.Tree.Empty())
        return;
    tvWorkgroups->setUpdatesEnabled(false);
    tvWorkgroups->collapseAll();
    tvWorkgroups->setUpdatesEnabled(true);
    // The selected node may have been a child that is now hidden, so the selection goes to the
    // first node, which exists because the tree is not empty.
    SelectNode(0);
    tvWorkgroups->scrollToItem(Item(0));
}

// Handles keys on the tree, and drags and the middle button on its viewport. Returning true keeps
// the event from the tree, so its own handling does not run as well.
bool FrmWorkgroups::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tvWorkgroups && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool shift = k->modifiers() & Qt::ShiftModifier;
        switch (k->key()) {
            case Qt::Key_Space: SKReadFromWG(); return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: MessageView(); return true;
            case Qt::Key_Escape: host_->ShowForm(QStringLiteral("FrmServers")); return true;
            case Qt::Key_Minus:
            case Qt::Key_Underscore:
                // Only with Shift does the key act on all nodes. Without it the event goes on to
                // the tree and its own handling of plus and minus.
                if (shift) {
                    CollapseAll();
                    return true;
                }
                break;
            case Qt::Key_Plus:
            case Qt::Key_Equal:
                if (shift) {
                    ExpandAll();
                    return true;
                }
                break;
            default: break;
        }
    }
    if (watched == tvWorkgroups->viewport() &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        // Enter and move events are derived from QDropEvent, so this one cast serves all three
        // types.
        auto* d = static_cast<QDropEvent*>(event);
        // A drag from another widget gives -1, and so does a place without a row as the target;
        // DropAccepted refuses both.
        const int dragged = d->source() == tvWorkgroups ? IndexOf(tvWorkgroups->currentItem()) : -1;
        const int target = IndexOf(tvWorkgroups->itemAt(d->position().toPoint()));
        const bool accept = DropAccepted(dragged, target);
        if (event->type() == QEvent::DragEnter) {
            // Entering is always allowed; each move decides.
            d->setDropAction(Qt::MoveAction);
            d->accept();
        } else if (event->type() == QEvent::DragMove) {
            d->setDropAction(Qt::MoveAction);
            d->setAccepted(accept);
        } else {
            // Tells the source that nothing was moved. With MoveAction the tree would remove the
            // dragged row itself, while here the rows change only when the data has been moved and
            // loaded again.
            d->setDropAction(Qt::IgnoreAction);
            d->accept();
            if (accept) {
                // After the drag's own event loop has ended.
                QMetaObject::invokeMethod(this, [this, dragged, target] { tvWorkgroupsDragDrop(dragged, target); },
                                          Qt::QueuedConnection);
            }
        }
        return true;
    }
    if (watched == tvWorkgroups->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::MiddleButton) {
            // Without settings the button acts as if MMB_SKRead were on. The press is swallowed in
            // either case, so the middle button does not change the selection.
            auto s = CurrentSettings();
            if (!s || s->MMB_SKRead)
                SKReadFromWG();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- moving a subscription by drag and drop ---------------------------------------------

bool FrmWorkgroups::DropAccepted(int dragged, int target) const {
    // The indices may be -1 from the event filter, or may have been taken before the tree changed,
    // so they are checked before NodeRefOf uses them.
    if (dragged < 0 || target < 0 || dragged >= core_.Tree.Count() || target >= core_.Tree.Count())
        return false;
    return SubscriptionDropAccepted(NodeRefOf(core_.Tree, dragged), NodeRefOf(core_.Tree, target));
}

void FrmWorkgroups::tvWorkgroupsDragDrop(int dragged, int target) {
    // Tested again because this call comes through the event queue after the drop, when the
    // indices may no longer fit core_.Tree.
    if (!DropAccepted(dragged, target))
        return;
    const TWorkgroupNodeRef from = NodeRefOf(core_.Tree, dragged);
    const TWorkgroupNodeRef to = NodeRefOf(core_.Tree, target);
    if (from.Aggregated) {
        ShowMessage("Cannot move aggregated group...",
                    "Only individual newsgroups can be moved. Please select and move each newsgroup separately.",
                    TaskIcon::Information);
        return;
    }
    const int oldW = DraggedWorkgroupID(from);
    if (oldW == to.NodeTag) {
        // Moving onto its own workgroup would copy the parts onto
        // themselves and remove the body folders.
        ShowMessage("The subscription is already in this workgroup",
                    "\"" + from.Text + "\" already belongs to workgroup \"" + to.Text + "\".", TaskIcon::Information);
        return;
    }
    TaskDialog ask;
    ask.instruction = "Move subscription?";
    ask.content = "Are you sure you want to move \"" + from.Text + "\" to workgroup \"" + to.Text + "\"?";
    ask.icon = TaskIcon::Question;
    ask.commonButtons = kButtonYes | kButtonNo;
    if (Prompts().Show(ask).result != kResultYes)
        return;
    Guard("tvWorkgroupsDragDrop", [&] {
        RefreshConnection(Gui());
        const auto settings = CurrentSettings();
        // Without settings, bodies are taken to be stored as files.
        const bool asFiles = !settings || settings->BodiesAsFiles;
        ShowProgress("Moving parts to new Workgroup...", "Scanning...", false);
        const TMoveSubscriptionResult r =
            MoveSubscription(Gui(), from.NodeTag, oldW, to.NodeTag, asFiles, BodiesPath ? BodiesPath() : std::string(),
                             [](int k, int n, int parts) {
                                 // Reports whole percentages, rounded down: article 5 of 8 gives 5
                                 // * 100 / 8 = 62. The division needs n to be above 0.
                                 StepProgress("*",
                                              "Article " + std::to_string(k) + " of " + std::to_string(n) + " (" +
                                                  std::to_string(parts) + " parts)",
                                              k * 100 / n);
                             });
        CloseProgress();
        // File errors do not undo the move. At most five are listed, to keep the message short,
        // and the reload below takes place regardless.
        if (!r.FileErrors.empty()) {
            std::string list;
            for (std::size_t i = 0; i < r.FileErrors.size() && i < 5; ++i)
                list += "\r" + r.FileErrors[i];
            ShowMessage("Some message bodies could not be moved",
                        "Their files were left in the old workgroup's folder:" + list, TaskIcon::Error);
        }
        LoadWorkgroups();
        // Called by hand because selection changes made during the reload are ignored by the
        // handler; this brings the stored selection and the buttons up to date.
        tvWorkgroupsAfterSelectionChange();
    });
}

// ---- the main navigator's mirror ------------------------------------------------------

void FrmWorkgroups::NavigatorSelect(QTreeWidgetItem* node) {
    // Finds the tree node that belongs to the clicked mirror node and opens it. A node that is not
    // in the mirror leaves only the refresh of the buttons.
    const int m = MirrorIndexOf(node);
    if (m >= 0) {
        const TNavNode& mn = core_.Mirror.At(m);
        // A top-level node may have more than one counterpart, so the search goes on from i + 1
        // until a suitable one turns up. A workgroup (tag 0 or above) or the imported messages are
        // opened and end the loop; the trash opens its form; other tags are passed over.
        if (mn.Level == 0) {
            for (int i = core_.Counterpart(m, false); i >= 0; i = core_.Counterpart(m, false, i + 1)) {
                const int tag = core_.Tree.At(i).NodeTag;
                if (tag >= 0 || tag == ImportedMessagesNodeTag) {
                    SelectNode(i);
                    ListView().MyPostsView() = false;
                    MessageView();
                    break;
                }
                if (tag == TrashNodeTag)
                    BrowseDeletedMessages1Click();
            }
        } else if (const int c = core_.Counterpart(m, false); c >= 0) {
            SelectNode(c);
            ListView().MyPostsView() = false;
            MessageView();
        }
    }
    UpdateButtons();
}

// Opens nothing itself. It only empties the key of the loaded group, so a later load does not find
// the old one.
void FrmWorkgroups::NavigatorDoubleClick(QTreeWidgetItem* node) {
    if (MirrorIndexOf(node) >= 0)
        ListView().LoadedGroupKey().clear();
}

// Returns the name of the popup menu for the node, or an empty string if there is none. On the way
// it selects the matching tree node, because the menu's commands work on the selection; for the
// trash the selection is left alone.
QString FrmWorkgroups::NavigatorRightClick(QTreeWidgetItem* node) {
    const int m = MirrorIndexOf(node);
    if (m < 0)
        return {};
    const TNavNode& mn = core_.Mirror.At(m);
    if (mn.Level == 0) {
        for (int i = core_.Counterpart(m, true); i >= 0; i = core_.Counterpart(m, true, i + 1)) {
            const int tag = core_.Tree.At(i).NodeTag;
            if (tag == TrashNodeTag)
                return QStringLiteral("popTrash");
            SelectNode(i);
            if (tag >= 0)
                return QStringLiteral("popWorkgroups");
            if (tag == ImportedMessagesNodeTag)
                return QStringLiteral("popImportedMsgs");
            if (tag == SavedItemsNodeTag)
                return QStringLiteral("popSavedItemsRoot");
        }
        return {};
    }
    const int c = core_.Counterpart(m, true);
    if (c < 0)
        return {};
    SelectNode(c);
    // Decided by the parent: a child of the Saved Items root is a folder, and any other lower node
    // gets the newsgroup menu.
    return core_.Tree.ParentTag(c) == SavedItemsNodeTag ? QStringLiteral("popSavedItem") : QStringLiteral("popNewsgroup");
}

// Offers help only when the tree is empty or does not start with a workgroup. Choice 0 shows this
// view and starts a new workgroup, choice 1 asks the host for cmd::ServerListNew, and any other
// choice does nothing.
void FrmWorkgroups::HelpFirstWorkgroup() {
    // Workgroups come first in the tree: a workgroup's tag there means one exists.
    if (!core_.Tree.Empty() && core_.Tree.At(0).NodeTag >= 0)
        return;
    FrmSubscriptionHelper helper(window());
    if (helper.exec() != QDialog::Accepted)
        return;
    if (helper.ChosenIndex() == 0) {
        host_->ShowForm(QStringLiteral("FrmWorkgroups"));
        Run(QString::fromLatin1(cmd::NewWorkgroup));
    } else if (helper.ChosenIndex() == 1) {
        host_->RunCommand(QString::fromLatin1(cmd::ServerListNew));
    }
}

// ---- commands ----------------------------------------------------------------------

void FrmWorkgroups::mnuNewClick() {
    // A new folder is made on the Saved Items root or on one of its children. The tag alone is not
    // enough, so it counts as the root only at level 0. Everything else, including no selection,
    // leads to a new workgroup.
    const auto node = Selected();
    if (node && (node->NodeTag == SavedItemsNodeTag ? node->Level == 0 : node->ParentTag == SavedItemsNodeTag))
        mNewFolder1Click();
    else
        Run(QString::fromLatin1(cmd::NewWorkgroup));
}

void FrmWorkgroups::mnuEditClick() {
    const auto node = Selected();
    if (!node)
        return;
    // Only workgroups and folders can be edited; for other kinds the click has no effect.
    switch (NodeKind(*node)) {
        case TNodeKind::Workgroup: Run(QString::fromLatin1(cmd::EditWorkgroup)); break;
        case TNodeKind::Folder: mRenameFolder1Click(); break;
        default: break;
    }
}

void FrmWorkgroups::mnuDeleteClick() {
    const auto node = Selected();
    if (!node)
        return;
    // Workgroups and the three kinds of subscription share one command, which takes its target
    // from the selection. Folders are removed by this view.
    switch (NodeKind(*node)) {
        case TNodeKind::Workgroup:
        case TNodeKind::Subscription:
        case TNodeKind::AggregatedGroup:
        case TNodeKind::ServerSubscription: Run(QString::fromLatin1(cmd::DeleteWorkgroup)); break;
        case TNodeKind::Folder: mRemoveFolder1Click(); break;
        default: break;
    }
}

void FrmWorkgroups::mnuWGMarkReadClick() {
    const auto node = Selected();
    if (!node)
        return;
    // A top-level node with a tag above 0 is a workgroup. Other nodes go to the newsgroup routine,
    // so one menu item and its short cut serve both.
    if (!(node->Level == 0 && node->NodeTag > 0)) {
        mnuNGMarkReadClick();
        return;
    }
    Guard(cmd::WorkgroupMarkRead, [&] {
        RefreshConnection(Gui());
        // The nodes are refreshed only if something was marked, and then just this workgroup,
        // while the newsgroup routine below reloads the whole tree.
        if (mnuWGMarkRead(Gui(), *node))
            core_.UpdateWorkgroup(node->NodeTag);
    });
}

void FrmWorkgroups::mnuNGMarkReadClick() {
    const auto node = Selected();
    if (!node)
        return;
    Guard(cmd::NewsgroupMarkRead, [&] {
        RefreshConnection(Gui());
        if (mnuNGMarkRead(Gui(), *node))
            LoadWorkgroups();
    });
}

void FrmWorkgroups::mnuWGRootMarkAllReadClick() {
    Guard(cmd::MarkAllWorkgroupsRead, [&] {
        RefreshConnection(Gui());
        mnuWGRootMarkAllRead(Gui());
        LoadWorkgroups();
    });
}

void FrmWorkgroups::mnuDeleteAllMessagesClick() {
    const auto node = Selected();
    if (!node)
        return;
    const std::string name = Text(node->Text).toStdString();
    TaskDialog d;
    d.instruction = "Delete all messages in \"" + name + "\"?";
    d.content = "Are you sure you want to delete all messages in " + name + "?";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    if (Prompts().Show(d).result != kResultYes)
        return;
    // Worked out after the user has agreed. If the node has no scope for deleting, nothing
    // happens.
    const auto scope = DeleteAllScope(*node);
    if (!scope)
        return;
    Guard(cmd::DeleteAllMessages, [&] {
        RefreshConnection(Gui());
        DeleteAllMessages(Gui(), *scope);
        core_.UpdateWorkgroup(scope->RefreshID);
        // The open list must not keep rows that are in the Trash now.
        if (ListView().ListOutOfDate)
            ListView().ListOutOfDate();
    });
}

void FrmWorkgroups::mNewFolder1Click() {
    Guard(cmd::NewFolder, [&] {
        RefreshConnection(Gui());
        // Without an ID the dialog creates a folder; mRenameFolder1Click opens the same dialog
        // with the tag and text of an existing one. The tree is loaded again only if the dialog
        // was accepted.
        FrmFolderDialog dialog(Gui(), std::nullopt, {}, window());
        if (dialog.exec() == QDialog::Accepted) {
            LoadWorkgroups();
            tvWorkgroupsAfterSelectionChange();
        }
    });
}

void FrmWorkgroups::mRenameFolder1Click() {
    const auto node = Selected();
    if (!node)
        return;
    Guard(cmd::RenameFolder, [&] {
        RefreshConnection(Gui());
        FrmFolderDialog dialog(Gui(), node->NodeTag, node->Text, window());
        if (dialog.exec() == QDialog::Accepted) {
            LoadWorkgroups();
            tvWorkgroupsAfterSelectionChange();
        }
    });
}

void FrmWorkgroups::mRemoveFolder1Click() {
    const auto node = Selected();
    if (!node)
        return;
    RefreshConnection(Gui());
    TaskDialog d;
    d.instruction = "Delete folder \"" + Text(node->Text).toStdString() + "\"?";
    d.content = "Are you sure you want to remove this folder?";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    if (Prompts().Show(d).result != kResultYes)
        return;
    Guard(cmd::RemoveFolder, [&] {
        // Returns how many body folders could not be moved. That does not stop the removal from
        // being shown: the count goes to the log and the tree is still reloaded. An unset
        // BodiesPath is passed as an empty path.
        const int failed = RemoveFolder(Gui(), node->NodeTag, BodiesPath ? BodiesPath() : std::string());
        if (failed > 0)
            cvp::LogError("Workgroups", "RemoveFolder", "Body files of kept messages could not be moved",
                          std::to_string(failed) + " folder(s) stay under -1");
        LoadWorkgroups();
        tvWorkgroupsAfterSelectionChange();
    });
}

// The cvp:: prefix is needed, as the member function of the same name would otherwise hide the
// free one.
TMoveToMenu FrmWorkgroups::MoveToMenuOf(int workgroupID) { return cvp::GetDefaultSubFolder(Gui(), workgroupID); }

int FrmWorkgroups::GetDefaultSubFolder(int workgroupID) {
    RefreshConnection(Gui());
    return cvp::GetDefaultSubFolder(Gui(), workgroupID).DefaultFolderID;
}

void FrmWorkgroups::BrowseDeletedMessages1Click() { host_->ShowForm(QStringLiteral("FrmTrash")); }

void FrmWorkgroups::PurgeDeletedMessages1Click() {
    Guard(cmd::PurgeDeletedMessages, [&] {
        RefreshConnection(Gui());
        FrmPurgeSet dialog(*ini_, Gui().EngineKind(), window());
        // Leaves only the lambda; a cancelled dialog approves no purge.
        if (dialog.exec() != QDialog::Accepted)
            return;
        ApprovePurge(Gui(), dialog.Option());
    });
}

void FrmWorkgroups::CancelPurge1Click() {
    Guard(cmd::CancelPurge, [&] {
        RefreshConnection(Gui());
        CancelPurge(Gui());
    });
}

void FrmWorkgroups::mnuHelpClick() { OpenHelp(); }

// ---- printing ------------------------------------------------------------------------

void FrmWorkgroups::PrintReport(const TGroupReport& report, const TPrintTarget& target, int job) {
    // Prints one workgroup as one document: the report becomes an HTML table, which QTextDocument
    // lays out and breaks into pages.
    QPrinter printer(QPrinter::HighResolution);
    ApplyPrintTarget(printer, target, job);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QStringLiteral("Corvane Pro - ") + Text(report.Workgroup));
    QString html = QStringLiteral("<html><body style=\"font-family: Arial; font-size: 10pt\">");
    // Names may contain characters such as < or &, which would be read as markup, so texts from
    // the report are escaped here and in the cells below.
    html += QStringLiteral("<p><b>Workgroup:</b> %1</p>").arg(Text(report.Workgroup).toHtmlEscaped());
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\"><tr>");
    // The headings must stand in the order of the cells in report.Lines, since the rows below are
    // written out without any matching.
    for (const char* h : {"Newsgroup", "Server", "Last Update", "Expiry", "Message Count"})
        html += QStringLiteral("<th align=\"left\">%1</th>").arg(tr(h));
    html += QStringLiteral("</tr>");
    for (const auto& line : report.Lines) {
        html += QStringLiteral("<tr>");
        for (const std::string& cell : line)
            html += QStringLiteral("<td style=\"white-space: nowrap\">%1</td>").arg(Text(cell).toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></body></html>");
    QTextDocument doc;
    doc.setHtml(html);
    doc.print(&printer);
}

void FrmWorkgroups::mnuPrintClick() {
    TaskDialog d;
    d.instruction = "What would you like to print?";
    d.content = "You can print the subscriptions for a single Workgroup or for all Workgroups at once.";
    d.icon = TaskIcon::Question;
    // The numbers are the IDs that come back in the answer: 200 for the selected workgroup, which
    // is preset, and 201 for all.
    d.radios = {{200, "&Selected Workgroup"}, {201, "&All Workgroups"}};
    d.defaultRadio = 200;
    d.commonButtons = kButtonOK | kButtonCancel;
    const TaskAnswer a = Prompts().Show(d);
    if (a.result != kResultOK)
        return;
    RefreshConnection(Gui());
    // ChoosePrinter, if set, replaces the usual printer dialog.
    auto choose = [this]() -> std::optional<TPrintTarget> {
        if (ChoosePrinter)
            return ChoosePrinter();
        return ChoosePrintTarget(PrintIniOf(*ini_), window());
    };
    std::vector<int> roots;
    if (a.radio == 201) {
        roots = PrintableWorkgroups(core_.Tree);
    } else {
        // Gives a reason and, if there is something to print, the index of the node to start from
        // in core_.Tree. The two refusals have different messages because the user can act on the
        // first by selecting something.
        const auto [what, root] = PrintRootOf(core_.Tree);
        if (what == TPrintSelection::NothingSelected) {
            ShowMessage("No Workgroup or newsgroup selected", "Please select a Workgroup or newsgroup to print.",
                        TaskIcon::Information);
            return;
        }
        if (what == TPrintSelection::NothingToPrint) {
            ShowMessage("Nothing to print for the selected item...", "", TaskIcon::Information);
            return;
        }
        roots.push_back(root);
    }
    // The printer is asked for only now, when it is known that there is something to print.
    const std::optional<TPrintTarget> target = choose();
    if (!target || target->Copies <= 0)
        return;
    // Numbers the documents from 0, so three workgroups are printed as jobs 0, 1 and 2 with the
    // same target.
    int job = 0;
    for (int root : roots)
        PrintReport(GroupReport(core_.Tree, root), *target, job++);
}

}  // namespace cvp
