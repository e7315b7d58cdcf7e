/*
 * Shows servers and their newsgroups as a two-level tree and runs commands on the selected rows.
 * LoadGroupList reads the rows with the current server choice, filter and New box, and swaps them
 * into servers_, which the tree model reads by reference rather than copying. The menu handlers
 * work out their targets from the tree's current row or selection, do their database work inside
 * Guard, and the ones that change subscriptions or hidden groups load the list again. Pointers and
 * indexes taken from the tree hold only until that next load.
 */
#include "workgroups/ui/FrmGroupBrowse.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "servers/ServerRecord.h"
#include "services/ui/WindowHelpers.h"
#include "servers/NewsgroupList.h"
#include "workgroups/SubscriptionConvert.h"
#include "workgroups/WorkgroupEditor.h"
#include "workgroups/ui/FrmWorkgroups.h"
#include "workgroups/ui/WorkgroupDialogs.h"

namespace cvp {

namespace {
// The one place that remembers the open window. QPointer turns null by itself when the widget is
// destroyed, so the destructor has nothing to reset. It is returned by reference so that the
// constructor can assign to it.
QPointer<FrmGroupBrowse>& TheInstance() {
    static QPointer<FrmGroupBrowse> instance;
    return instance;
}
// Internal ids: a server node carries 0, a group row its server's index + 1.
}  // namespace

// Two levels over the loaded rows: servers, then their groups.
class ExplorerModel final : public QAbstractItemModel {
public:
    // Keeps a reference to the caller's vector, not a copy. The vector must outlive the model's
    // use, and its contents may change only inside Reset, or the view would hold indexes to rows
    // that are gone.
    explicit ExplorerModel(const std::vector<TExplorerServer>& servers, QObject* parent)
        : QAbstractItemModel(parent), servers_(servers) {}
    // Runs the change between Qt's begin and end reset signals, which makes attached views drop
    // their indexes, selection and expanded state. The change should be short and not throw, since
    // endResetModel must follow.
    void Reset(const std::function<void()>& change) {
        beginResetModel();
        change();
        endResetModel();
    }
    // The internal id is what tells the levels apart. A server in row 2 gets id 0, and its groups
    // get id 3, so a group index alone is enough to find its server. Only server rows are
    // range-checked here; a group row is checked when Group reads it through at().
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (!parent.isValid())
            return row >= 0 && row < static_cast<int>(servers_.size()) ? createIndex(row, column, quintptr(0))
                                                                         : QModelIndex();
        if (parent.internalId() != 0)
            return {};
        return createIndex(row, column, quintptr(parent.row() + 1));
    }
    // The reverse of index: a group with id 3 belongs to the server in row 2. The parent is given
    // in column 0 because rowCount reports children only under that column.
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid() || child.internalId() == 0)
            return {};
        return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
    }
    // Without a parent this counts the servers. Groups have no children, and neither do the other
    // columns of a server row, so both give 0.
    int rowCount(const QModelIndex& parent = {}) const override {
        if (!parent.isValid())
            return static_cast<int>(servers_.size());
        if (parent.internalId() != 0 || parent.column() != 0)
            return 0;
        return static_cast<int>(servers_.at(static_cast<std::size_t>(parent.row())).Groups.size());
    }
    int columnCount(const QModelIndex& = {}) const override { return 4; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* kCaptions[] = {"New", "Newsgroups", "Workgroup", "Message Count"};
        return QString::fromLatin1(kCaptions[section]);
    }
    // Accepts an index of either level: a server index uses its own row, a group index its id less
    // 1. The index must be valid.
    const TExplorerServer& Server(const QModelIndex& i) const {
        const std::size_t s = i.internalId() == 0 ? static_cast<std::size_t>(i.row()) : i.internalId() - 1;
        return servers_.at(s);
    }
    // Null for an invalid index or a server row, which lets callers use it as the test for the
    // level. The pointer leads into the server's Groups vector and dies with the next Reset.
    const TExplorerGroup* Group(const QModelIndex& i) const {
        if (!i.isValid() || i.internalId() == 0)
            return nullptr;
        return &Server(i).Groups.at(static_cast<std::size_t>(i.row()));
    }
    // A server row has text only in column 1. Bold marks a group whose State is "New", or a server
    // whose Bold flag is set. The message count is right-aligned in both levels.
    QVariant data(const QModelIndex& i, int role) const override {
        if (!i.isValid())
            return {};
        const TExplorerGroup* g = Group(i);
        if (role == Qt::DisplayRole) {
            if (!g)
                return i.column() == 1 ? Q(Server(i).ServerName) : QVariant();
            switch (i.column()) {
                case 0: return Q(g->State);
                case 1: return WireText(g->GroupName);  // an item view shows it as plain text
                case 2: return Q(g->Workgroup);
                default: return QString::number(g->MsgCount);
            }
        }
        if (role == Qt::FontRole && (g ? g->State == "New" : Server(i).Bold)) {
            QFont f;
            f.setBold(true);
            return f;
        }
        if (role == Qt::TextAlignmentRole && i.column() == 3)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

private:
    // Refers to the window's servers_ member, so moving a new list into that member is all it
    // takes to change what the model serves.
    const std::vector<TExplorerServer>& servers_;
};

FrmGroupBrowse* FrmGroupBrowse::Instance() { return TheInstance(); }
bool FrmGroupBrowse::RefreshWanted() { return TheInstance() != nullptr; }

// Builds the widgets and connections but neither loads nor shows anything; LoadGroupList does
// both. Closing the window deletes it, which also empties the remembered instance.
FrmGroupBrowse::FrmGroupBrowse(Connection& gui, bool bodiesAsFiles, std::filesystem::path bodiesPath, QWidget* parent)
    : QWidget(parent, Qt::Window), gui_(gui), bodiesAsFiles_(bodiesAsFiles), bodiesPath_(std::move(bodiesPath)) {
    setWindowTitle(QStringLiteral("Newsgroup Explorer"));
    setAttribute(Qt::WA_DeleteOnClose);
    TheInstance() = this;
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setFloatable(false);
    bar->setMovable(false);
    mnuServers = new QMenu(QStringLiteral("Load Group List"), this);
    auto* serversButton = new QToolButton(bar);
    serversButton->setText(QStringLiteral("Load Group List"));
    serversButton->setMenu(mnuServers);
    serversButton->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(serversButton);
    bar->addWidget(new QLabel(QStringLiteral(" Filter "), bar));
    edtFilter = new QLineEdit(bar);
    edtFilter->setMinimumWidth(200);
    bar->addWidget(edtFilter);
    bar->addAction(QStringLiteral("Apply Filter"), this, [this] { LoadGroupList(); });
    bar->addAction(QStringLiteral("Clear Filter"), this, [this] {
        edtFilter->clear();
        LoadGroupList();
    });
    chkNew = new QCheckBox(QStringLiteral("&New"), bar);
    bar->addWidget(chkNew);
    layout->addWidget(bar);
    model_ = new ExplorerModel(servers_, this);
    tvNewsgroups = new QTreeView(this);
    tvNewsgroups->setModel(model_);
    // The expand arrows and indentation go to column 1, where the names are, instead of the
    // default first column.
    tvNewsgroups->setTreePosition(1);
    // Lets the view take one row's height for all rows instead of measuring each, which matters
    // with long group lists.
    tvNewsgroups->setUniformRowHeights(true);
    tvNewsgroups->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvNewsgroups->setContextMenuPolicy(Qt::CustomContextMenu);
    tvNewsgroups->setColumnWidth(0, 90);
    tvNewsgroups->setColumnWidth(1, 325);
    tvNewsgroups->setColumnWidth(2, 200);
    tvNewsgroups->setColumnWidth(3, 150);
    tvNewsgroups->setMinimumSize(800, 400);
    layout->addWidget(tvNewsgroups, 1);
    StatusBar = new QLabel(this);
    StatusBar->setTextFormat(Qt::PlainText);
    layout->addWidget(StatusBar);

    popGroupContext = new QMenu(this);
    QMenu* server = popGroupContext->addMenu(QStringLiteral("&Server"));
    server->addAction(QStringLiteral("Get &New Groups"), this, &FrmGroupBrowse::mnuGetNewGroupsClick);
    server->addAction(QStringLiteral("&Refresh Group List"), this, &FrmGroupBrowse::mnuRefreshGroupListClick);
    server->addAction(QStringLiteral("&Unhide Hidden Groups"), this, &FrmGroupBrowse::mnuUnHideClick);
    QMenu* group = popGroupContext->addMenu(QStringLiteral("&Newsgroup"));
    group->addAction(QStringLiteral("&Subscribe"), this, &FrmGroupBrowse::mnuSubscribeClick);
    group->addAction(QStringLiteral("&Unsubscribe"), this, &FrmGroupBrowse::mnuUnsubscribeClick);
    group->addAction(QStringLiteral("&Hide"), this, &FrmGroupBrowse::mnuDeleteClick);
    popGroupContext->addAction(QStringLiteral("Get new groups for &All Servers"), this,
                               &FrmGroupBrowse::mnuGetAllNewGroupsClick);
    // A scroll area reports the click in viewport coordinates, so the viewport, not the tree
    // widget, must map it to the screen.
    connect(tvNewsgroups, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popGroupContext->popup(tvNewsgroups->viewport()->mapToGlobal(p)); });
    connect(edtFilter, &QLineEdit::returnPressed, this, [this] { LoadGroupList(); });
    connect(chkNew, &QCheckBox::toggled, this, [this] { LoadGroupList(); });
    // The server menu is filled anew each time it opens, so it follows the servers in the
    // database.
    connect(mnuServers, &QMenu::aboutToShow, this, &FrmGroupBrowse::LoadServerMenu);

    // Kept as a replaceable function rather than a direct dialog call. A result of 0 means that no
    // workgroup was chosen, and mnuSubscribeClick then stops.
    PickWorkgroup = [this]() -> int {
        FrmWGSelect pick(gui_, this);
        return pick.exec() == QDialog::Accepted ? pick.WorkgroupID : 0;
    };
}

FrmGroupBrowse::~FrmGroupBrowse() = default;

// The common frame for the commands: RefreshConnection runs before the body, and both run inside
// RunGuiCommand with this window's failure report. Calls may nest, as when a handler's body calls
// LoadGroupList.
void FrmGroupBrowse::Guard(const std::function<void()>& fn) {
    RunGuiCommand(
        "FrmGroupBrowse",
        [&] {
            RefreshConnection(gui_);
            fn();
        },
        {}, WindowCommandReport("Workgroups", "The command failed"));
}

// The entry for all servers is added before the database is read, so it does not depend on that
// read. Choosing an entry stores its ServerID, with 0 for all servers, and loads at once; later
// loads keep that choice.
void FrmGroupBrowse::LoadServerMenu() {
    mnuServers->clear();
    mnuServers->addAction(QStringLiteral("<All Servers>"), this, [this] {
        ServerID = 0;
        LoadGroupList();
    });
    Guard([&] {
        for (const auto& [id, name] : ServerNames(gui_)) {
            // The id is copied into the action because the action runs long after the loop
            // variable is gone.
            mnuServers->addAction(Q(name), this, [this, id = id] {
                ServerID = id;
                LoadGroupList();
            });
        }
    });
}

// The selection is remembered as a position counted over server and group rows together, not by
// name. After a load that adds or drops rows, the same position may therefore hold another group.
void FrmGroupBrowse::LoadGroupList() {
    // The absolute position of the selected row, restored when it is there.
    int position = 0;
    const QModelIndex current = tvNewsgroups->currentIndex();
    if (current.isValid()) {
        if (current.internalId() == 0) {
            for (int s = 0; s < current.row(); ++s)
                position += 1 + static_cast<int>(servers_[static_cast<std::size_t>(s)].Groups.size());
        } else {
            // With 3 groups under the first server, the second group of the second server gets (1
            // + 3) + 1 + 1 = 6.
            for (int s = 0; s < static_cast<int>(current.internalId() - 1); ++s)
                position += 1 + static_cast<int>(servers_[static_cast<std::size_t>(s)].Groups.size());
            position += 1 + current.row();
        }
    }
    Guard([&] {
        ShowProgress("", "Please wait...", false);
        // The new rows are collected in a local list first, so a load that throws leaves servers_
        // and the tree as they were.
        std::vector<TExplorerServer> loaded =
            LoadExplorer(gui_, ServerID, S(edtFilter->text()), chkNew->isChecked(), [](const std::string& name, int p) {
                StepProgress("Loading newsgroups for " + name, "*", p);
            });
        model_->Reset([&] { servers_ = std::move(loaded); });
        CloseProgress();
    });
    // The reset collapsed the tree, so each server is opened again.
    for (int s = 0; s < model_->rowCount(); ++s)
        tvNewsgroups->expand(model_->index(s, 0));
    // Position 0 stands both for no current row and for the first server, and nothing is restored
    // for it.
    if (position > 0) {
        // Walks the servers, taking off 1 + size for each one passed. With position 6 and 3 groups
        // in the first server, 6 is beyond it and leaves 2; in the second server that is group row
        // 1. When the new list is too short, no row is selected.
        int at = position;
        for (int s = 0; s < static_cast<int>(servers_.size()); ++s) {
            const int size = static_cast<int>(servers_[static_cast<std::size_t>(s)].Groups.size());
            QModelIndex target;
            if (at == 0)
                target = model_->index(s, 1);
            else if (at <= size)
                target = model_->index(at - 1, 1, model_->index(s, 0));
            if (target.isValid()) {
                tvNewsgroups->setCurrentIndex(target);
                tvNewsgroups->scrollTo(target);
                break;
            }
            at -= 1 + size;
        }
    }
    show();
}

// Clears the filter text, while the chosen server and the New box stay in force for the load.
void FrmGroupBrowse::RefreshGroupList() {
    StatusBar->clear();
    edtFilter->clear();
    LoadGroupList();
}

// Works from a server row or from one of its groups. 0 means no current row, and the server
// commands then do nothing.
int FrmGroupBrowse::CurrentServer() const {
    const QModelIndex i = tvNewsgroups->currentIndex();
    return i.isValid() ? model_->Server(i).ServerID : 0;
}

// Asking for column 1 gives one index per selected row. Server rows drop out because Group returns
// null for them. The pointers lead into servers_ and must not be used after a reload.
std::vector<const TExplorerGroup*> FrmGroupBrowse::SelectedGroups() const {
    std::vector<const TExplorerGroup*> out;
    for (const QModelIndex& i : tvNewsgroups->selectionModel()->selectedRows(1))
        if (const TExplorerGroup* g = model_->Group(i))
            out.push_back(g);
    return out;
}

void FrmGroupBrowse::mnuGetNewGroupsClick() {
    const int s = CurrentServer();
    if (!s)
        return;
    Guard([&] {
        // Searches the loaded rows because the job also needs the server's name, which
        // CurrentServer does not return.
        for (const TExplorerServer& srv : servers_)
            if (srv.ServerID == s)
                StatusBar->setText(QueueNewGroupsJob(gui_, s, srv.ServerName, Now())
                                       ? QStringLiteral("New groups requested")
                                       : QStringLiteral("A group list job of this server is queued already"));
    });
}

// Takes the servers from the database, not from the tree, so a narrowed list does not limit it.
// Only the jobs really queued are counted.
void FrmGroupBrowse::mnuGetAllNewGroupsClick() {
    Guard([&] {
        int queued = 0;
        for (const auto& [id, name] : ServerNames(gui_))
            queued += QueueNewGroupsJob(gui_, id, name, Now()) ? 1 : 0;
        StatusBar->setText(QStringLiteral("New groups requested from %1 server(s)").arg(queued));
    });
}

void FrmGroupBrowse::mnuRefreshGroupListClick() {
    const int s = CurrentServer();
    if (!s)
        return;
    Guard([&] {
        for (const TExplorerServer& srv : servers_)
            if (srv.ServerID == s && QueueGroupListJob(gui_, s, srv.ServerName, Now()))
                StatusBar->setText(QStringLiteral("Group list requested"));
    });
}

void FrmGroupBrowse::mnuUnHideClick() {
    const int s = CurrentServer();
    if (!s)
        return;
    Guard([&] {
        UnhideNewsgroups(gui_, s);
        // The tree shows its loaded copy, so the groups brought back appear only after another
        // load.
        LoadGroupList();
    });
}

void FrmGroupBrowse::mnuSubscribeClick() {
    const std::vector<const TExplorerGroup*> groups = SelectedGroups();
    if (groups.empty())
        return;
    const int W = PickWorkgroup ? PickWorkgroup() : 0;
    if (W <= 0)
        return;
    std::vector<int> ids;
    // The ids keep the order of the selected groups, so ids[i] and groups[i] are the same
    // newsgroup in the loop below.
    for (const TExplorerGroup* g : groups)
        ids.push_back(g->NewsgroupID);
    Guard([&] {
        std::vector<std::string> skipped;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // A non-empty answer names the workgroup that already holds the group. That group is
            // noted and the loop goes on, so one refusal does not stop the others.
            const std::string held = SubscribeNewsgroup(gui_, W, ids[i]);
            if (!held.empty())
                skipped.push_back(groups[i]->GroupName + " (already subscribed in " + held + ")");
        }
        if (!skipped.empty()) {
            std::string text;
            for (const std::string& s : skipped)
                text += s + "\r";
            ShowNotice("Some newsgroups were not subscribed", text);
        }
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->LoadWorkgroups();
        // Comes last because it replaces the rows that the group pointers lead into.
        LoadGroupList();
    });
}

void FrmGroupBrowse::mnuUnsubscribeClick() {
    std::vector<int> ids;
    std::string names;
    // Groups with no workgroup are passed over, and if none remain, no question is asked. Each
    // name is preceded by a line break, so the list starts on its own line below the question.
    for (const TExplorerGroup* g : SelectedGroups())
        if (!g->Workgroup.empty()) {
            ids.push_back(g->NewsgroupID);
            names += "\r" + g->GroupName;
        }
    if (ids.empty())
        return;
    if (!AskYesNo("Unsubscribe from group?", "Are you sure you want to unsubscribe from:" + names +
                                                 "?\r\rWarning! All messages for this Newsgroup will be removed "
                                                 "except for retrieved messages stored in a Saved Items folder."))
        return;
    Guard([&] {
        // A Cancel in its progress window may leave some groups still subscribed, so both windows
        // are loaded again whatever the outcome, and the returned ids are not needed.
        UnsubscribeGroups(gui_, ids, bodiesAsFiles_, bodiesPath_);
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->LoadWorkgroups();
        LoadGroupList();
    });
}

void FrmGroupBrowse::mnuDeleteClick() {
    const int s = CurrentServer();
    std::vector<std::string> names;
    for (const TExplorerGroup* g : SelectedGroups())
        names.push_back(g->GroupName);
    if (!s || names.empty())
        return;
    Guard([&] {
        HideNewsgroups(gui_, s, names);
        LoadGroupList();
    });
}

}  // namespace cvp
