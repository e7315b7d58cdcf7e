/*
 * Puts the workgroup tree into the main window and ties it to the message list.
 * RegisterWorkgroupsUi leaves factories and handlers with the registry; the view is built later
 * through Create, and the startup hook then joins the tree to the list with BindMessageList. Small
 * adapter classes carry calls between the main window, the tree and the list. Handlers look the
 * view up through FrmWorkgroups::Instance() when they are called and do nothing when it is
 * missing. The adapters that the list points to are kept in Links().
 */
#include "workgroups/ui/RegisterWorkgroupsUi.h"

#include <QLabel>
#include <QPointer>
#include <QTreeWidget>

#include "core/base/GuiCommand.h"
#include "core/base/ThreadControl.h"
#include "core/db/DataModule.h"
#include "messages/ui/FrmMessages.h"
#include "services/CommandNames.h"
#include "services/IniFileStore.h"
#include "services/ListViewState.h"
#include "services/ServerViews.h"
#include "services/ShellServices.h"
#include "services/WorkgroupViews.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/CvpIni.h"
#include "settings/Settings.h"
#include "workgroups/MoveToMenu.h"
#include "workgroups/Purge.h"
#include "workgroups/ui/FrmWorkgroups.h"
#include "workgroups/ui/WorkgroupDialogs.h"

namespace cvp {

namespace {

// The main window as the workgroup view sees it.
class MainHost final : public WorkgroupsHost {
public:
    explicit MainHost(ShellHost& main) : main_(&main) {}
    void ShowForm(const QString& formName) override {
        if (main_)
            main_->ShowForm(formName);
    }
    bool RunCommand(const QString& name) override { return main_ && main_->RunCommand(name); }
    bool HasCommand(const QString& name) const override { return main_ && main_->HasCommand(name); }
    QTreeWidgetItem* MirrorRoot() override { return main_ ? main_->NavigatorRoot(kNavWorkgroups) : nullptr; }
    void SelectNavigatorNode(QTreeWidgetItem* node) override {
        if (main_)
            main_->SelectNavigatorNode(node);
    }
    bool NavigatorFollowView() override {
        if (main_)
            main_->NavigatorFollowView();
        return main_ != nullptr;
    }
    bool StartupComplete() const override { return main_ && main_->StartupComplete(); }

private:
    // Turns null when the main window is destroyed. The methods above test it first and then do
    // nothing, or answer false or null, instead of calling into a dead window.
    QPointer<ShellHost> main_;
};

// The view with the host it owns.
class WorkgroupsView final : public FrmWorkgroups {
public:
    // host has to come from new: the base gets the raw pointer to work with, while host_ takes
    // ownership of the same object and deletes it. The caller must not delete it or give it to a
    // second view.
    WorkgroupsView(std::function<Connection&()> gui, std::shared_ptr<IniStore> ini, MainHost* host, QWidget* parent)
        : FrmWorkgroups(std::move(gui), std::move(ini), host, parent), host_(host) {}
    ~WorkgroupsView() override = default;

private:
    std::unique_ptr<MainHost> host_;
};

// The navigator as the message list reads it.
NavigatorNode ListNode(const TNavTree& tree, int index) {
    const TWorkgroupNodeRef r = NodeRefOf(tree, index);
    NavigatorNode n;
    n.NodeTag = r.NodeTag;
    n.Level = r.Level;
    n.Text = r.Text;
    n.Aggregated = r.Aggregated;
    n.AggregateIDs = r.AggregateIDs;
    n.HasParent = r.Level > 0;
    n.ParentTag = r.ParentTag;
    n.GrandparentTag = r.GrandparentTag;
    // Parent is an index into the tree, unlike ParentTag, and is negative where there is no
    // parent. It is tested before At, so a root gets ParentAggregated false without a lookup.
    const int parent = tree.At(index).Parent;
    n.ParentAggregated = parent >= 0 && tree.At(parent).Aggregated;
    n.Bold = tree.At(index).Bold;
    return n;
}

// The node of the group the list has open: a Saved Items folder, a whole
// workgroup (newsgroup -1; workgroup 0 is Imported Messages) or a
// subscription; -1 none.
int OpenGroupNode(const TNavTree& t, int workgroupID, int newsgroupID, bool aggregateView, bool folder) {
    // The first match in tree order wins. folder is tested first and takes workgroupID as the
    // folder's tag; otherwise newsgroupID -1 asks for a root. With 0 and -1 the root tagged
    // ImportedMessagesNodeTag matches, with 5 and -1 the root tagged 5. With 5 and 12 it is a node
    // tagged 12 below a parent other than Saved Items; workgroupID is not compared in that case.
    // An aggregated node counts only when aggregateView is set, a plain one either way.
    for (int i = 0; i < t.Count(); ++i) {
        const TNavNode& n = t.At(i);
        const int parentTag = t.ParentTag(i);
        bool match = false;
        if (folder)
            match = n.Level == 1 && parentTag == SavedItemsNodeTag && n.NodeTag == workgroupID;
        else if (newsgroupID == -1)
            match = n.Level == 0 && n.NodeTag == (workgroupID == 0 ? ImportedMessagesNodeTag : workgroupID);
        else
            match = n.Level >= 1 && parentTag != SavedItemsNodeTag && n.NodeTag == newsgroupID &&
                    (!n.Aggregated || aggregateView);
        if (match)
            return i;
    }
    return -1;
}

class ListNavigator final : public WorkgroupNavigator {
public:
    std::optional<NavigatorNode> SelectedNode() override {
        FrmWorkgroups* w = FrmWorkgroups::Instance();
        if (!w || w->Core().Tree.Selected < 0)
            return std::nullopt;
        return ListNode(w->Core().Tree, w->Core().Tree.Selected);
    }
    std::optional<std::string> FocusGroupNode(int workgroupID, int newsgroupID, bool aggregateView) override {
        FrmWorkgroups* w = FrmWorkgroups::Instance();
        if (!w)
            return std::nullopt;
        // ListView() tells whether the list shows a folder, which decides how workgroupID is read
        // in the search. If nothing is found, SelectNode is not called and the caller gets no
        // name.
        const int i =
            OpenGroupNode(w->Core().Tree, workgroupID, newsgroupID, aggregateView, ListView().FolderViewActive());
        if (i < 0)
            return std::nullopt;
        w->SelectNode(i);
        return w->Core().Tree.At(i).Text;
    }
    void SetGroup(bool isWorkgroup, int groupID, bool aggregateView) override {
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            if (const int i = w->Core().FindGroupNode(isWorkgroup, groupID, aggregateView); i >= 0)
                w->SelectNode(i);
    }
    void UpdateWorkgroup(int workgroupID) override {
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->UpdateWorkgroup(workgroupID);
    }
    void UnboldGroup(int workgroupID, int newsgroupID) override {
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->UnboldGroup(workgroupID, newsgroupID);
    }
    // The string argument is not used: the command runs by its name through the view and works on
    // the node selected there, so the wanted node has to be selected beforehand.
    void GetNewHeaders(const std::string&) override {
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->Run(QString::fromLatin1(cmd::GetNewHeadersSelected));
    }
    void GetHeaders() override {
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->Run(QString::fromLatin1(cmd::GetHeaders));
    }
    void SKReadFromWG() override {
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->SKReadFromWG();
    }
};

// Hands the list a flat copy of the main window's navigator. An index into that copy is the link
// back to the tree items, so Nodes has to be called before ClearMark, and again whenever the
// navigator's items change: items_ holds plain pointers that do not follow such changes.
class ListMainNavigator final : public MainNavigator {
public:
    explicit ListMainNavigator(ShellHost& main) : main_(&main) {}
    std::vector<MainNavigatorNode> Nodes() override {
        items_.clear();
        std::vector<MainNavigatorNode> out;
        if (!main_)
            return out;
        // Walks depth first, parent before children. The index is taken from out before the node
        // is added, and out and items_ grow together, so out[i] describes items_[i]. Two roots,
        // the first with two children, give indices 0 to 3 with the parents -1, 0, 0, -1. Parent
        // is such an index and not a tag.
        std::function<void(QTreeWidgetItem*, int, int)> walk = [&](QTreeWidgetItem* it, int level, int parent) {
            const int index = static_cast<int>(out.size());
            MainNavigatorNode n;
            n.Level = level;
            n.NodeTag = it->data(0, Qt::UserRole).toInt();
            n.Parent = parent;
            n.OwnColours = it->data(0, kNewMarkRole).toBool();
            out.push_back(n);
            items_.push_back(it);
            for (int i = 0; i < it->childCount(); ++i)
                walk(it->child(i), level + 1, index);
        };
        for (int i = 0; i < main_->Navigator()->topLevelItemCount(); ++i)
            walk(main_->Navigator()->topLevelItem(i), 0, -1);
        return out;
    }
    void ClearMark(int index) override {
        if (index < 0 || index >= static_cast<int>(items_.size()))
            return;
        QTreeWidgetItem* it = items_[static_cast<std::size_t>(index)];
        it->setData(0, kNewMarkRole, false);
        // An empty QVariant takes the item's own colour away, so it is drawn in the default colour
        // again.
        it->setData(0, Qt::ForegroundRole, QVariant());
        // The workgroup view keeps the marks of its mirror across rebuilds.
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->ClearNewDataMark(it);
    }

private:
    QPointer<ShellHost> main_;
    std::vector<QTreeWidgetItem*> items_;
};

// The main window's services for the list, with the default move-to folder
// from the folders.
class ListHost final : public MessagesHost {
public:
    // inner is borrowed and must outlive this object. It is called without a null test, so a
    // ListHost is made only when there is a host to wrap.
    explicit ListHost(MessagesHost* inner) : inner_(inner) {}
    std::string AppCaption() override { return inner_->AppCaption(); }
    void SetCaption(const std::string& c) override { inner_->SetCaption(c); }
    void SetWorkspaceTitle(const std::string& t) override { inner_->SetWorkspaceTitle(t); }
    void SetStatusText(const std::string& t) override { inner_->SetStatusText(t); }
    void PlaySound(const std::string& f) override { inner_->PlaySound(f); }
    // This method and MoveToFolderItems are answered from the workgroup tree; the others pass
    // straight on to inner. Without a view there is no default folder to give, and the answer is
    // 0.
    int GetDefaultSubFolder(int workgroupID) override {
        FrmWorkgroups* w = FrmWorkgroups::Instance();
        return w ? w->GetDefaultSubFolder(workgroupID) : 0;
    }
    MoveToFolders MoveToFolderItems(int workgroupID) override {
        MoveToFolders out;
        FrmWorkgroups* w = FrmWorkgroups::Instance();
        if (!w)
            return out;
        const TMoveToMenu m = w->MoveToMenuOf(workgroupID);
        for (const TMoveToItem& item : m.Items) out.Items.emplace_back(item.Caption, item.Tag);
        out.DefaultCaption = m.DefaultCaption;
        return out;
    }
    void ShowForm(const std::string& f) override { inner_->ShowForm(f); }
    bool LoadLayout(const std::string& l) override { return inner_->LoadLayout(l); }
    void SetNavigatorEnabled(bool e) override { inner_->SetNavigatorEnabled(e); }
    void LogError(const std::string& m, const std::string& s, const std::string& d, const std::string& e) override {
        inner_->LogError(m, s, d, e);
    }
    void LogFile(const std::string& t) override { inner_->LogFile(t); }
    // The zooms collapse and restore the main window's panes.
    bool NavigatorMinimized() override { return inner_->NavigatorMinimized(); }
    void SetNavigatorMinimized(bool minimized) override { inner_->SetNavigatorMinimized(minimized); }
    bool QueueMinimized() override { return inner_->QueueMinimized(); }
    void SetQueueMinimized(bool minimized) override { inner_->SetQueueMinimized(minimized); }
    bool LayoutLoading() override { return inner_->LayoutLoading(); }

private:
    MessagesHost* inner_;
};

// The list's neighbours live as long as the program.
struct ListLinks {
    // The list's environment gets plain pointers to navigator, mainNav and host, so these must
    // stay in place as long as a list may use them. messages is a weak pointer, which NodeOnView
    // tests before it reads the list.
    ListNavigator navigator;
    std::unique_ptr<ListMainNavigator> mainNav;
    std::unique_ptr<ListHost> host;
    QPointer<FrmMessages> messages;
};
ListLinks& Links() {
    static ListLinks links;
    return links;
}

void BindMessageList(ShellHost& main) {
    // Needs the message view to exist, so it is called from the startup hook and not at
    // registration. If the view is missing or is another kind of widget, the cast gives null and
    // nothing is bound.
    auto* messages = qobject_cast<FrmMessages*>(main.ViewWidget(QStringLiteral("FrmMessages")));
    if (!messages)
        return;
    MessageListController& list = messages->List();
    ListLinks& links = Links();
    links.messages = messages;
    links.mainNav = std::make_unique<ListMainNavigator>(main);
    // The host in place is wrapped and not discarded: ListHost keeps it as inner and forwards to
    // it. The wrapping and the swap below are both left out when the list has no host.
    if (list.Env().Host)
        links.host = std::make_unique<ListHost>(list.Env().Host);
    list.Env().Navigator = &links.navigator;
    list.Env().MainNav = links.mainNav.get();
    if (links.host)
        list.Env().Host = links.host.get();
    // These are addresses of the controller's own members, so ListView() can work on the live
    // values rather than on a copy. They must not be used once the message view is gone, hence the
    // Unbind in the destroyed handler.
    ListViewState::Fields f;
    f.LoadedGroupKey = &list.LoadedGroupKey;
    f.MyPostsView = &list.MyPostsView;
    f.CurrentWorkgroupID = &list.CurrentWorkgroupID;
    f.FolderViewActive = &list.FolderViewActive;
    f.DefaultMoveFolderID = &list.DefaultMoveFolderID;
    f.MessageViewName = &list.MessageViewName;
    ListView().Bind(f);
    QPointer<FrmMessages> guard(messages);
    ListView().LoadMessages = [guard] {
        if (guard)
            guard->List().LoadMessages();
    };
    ListView().FocusFirstUnread = [guard] {
        if (!guard)
            return;
        // The list loads on a thread of its own, and the end of the load puts
        // back the message focused last: the first unread row is chosen after it.
        guard->List().AfterLoad([guard] {
            if (!guard)
                return;
            MessageListController& l = guard->List();
            const MessageList& rows = l.Rows();
            // A row must be both bold and unread. If row 0 is bold but read, row 1 unread but not
            // bold and row 2 both, row 2 gets the focus. With no such row the focus stays where
            // the load put it.
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows.Bold(i) && rows.IsUnreadMessage(i)) {
                    l.FocusAlone(i);
                    l.SelectionPass();
                    guard->FocusList();
                    return;
                }
        });
    };
    ListView().ListOutOfDate = [guard] {
        if (guard)
            guard->List().ListOutOfDate(guard->isVisible());
    };
    // The handler captures nothing and does not touch the widget, which is already being torn down
    // when destroyed is emitted. It drops the bound addresses and the three callbacks together, so
    // none is left from the dead view.
    QObject::connect(messages, &QObject::destroyed, [] {
        ListView().Unbind();
        ListView().LoadMessages = nullptr;
        ListView().FocusFirstUnread = nullptr;
        ListView().ListOutOfDate = nullptr;
    });
}

// The mirror node that stands for what a view shows: the Trash, or the
// group, folder or Imported Messages that the message list has open (none
// for a search's results or My Posts).
QTreeWidgetItem* NodeOnView(const QString& formName) {
    FrmWorkgroups* w = FrmWorkgroups::Instance();
    if (!w)
        return nullptr;
    const TNavigatorCore& core = w->Core();
    int node = -1;
    if (formName == QLatin1String("FrmTrash")) {
        for (int i = 0; i < core.Tree.Count() && node < 0; ++i)
            if (core.Tree.At(i).Level == 0 && core.Tree.At(i).NodeTag == TrashNodeTag)
                node = i;
    } else if (formName == QLatin1String("FrmMessages") && Links().messages) {
        const MessageListController& l = Links().messages->List();
        if (l.LoadedGroupKey.empty() || l.MyPostsView || l.BodySearchActive)
            return nullptr;
        // Imported Messages is workgroup 0 outside the folder view. For it -1 is passed whatever
        // CurrentNewsgroupID holds, so that OpenGroupNode looks for a root: workgroup 0 with
        // newsgroup 7 is searched as 0 and -1, which finds the node tagged
        // ImportedMessagesNodeTag.
        const bool imported = !l.FolderViewActive && l.CurrentWorkgroupID == 0;
        node = OpenGroupNode(core.Tree, l.CurrentWorkgroupID, imported ? -1 : l.CurrentNewsgroupID,
                             l.AggregateViewActive, l.FolderViewActive);
    }
    // The index found belongs to the view's own tree, while the caller wants the navigator's item,
    // so it is translated through the mirror. A form name that is neither of the two leaves node
    // at -1 and gives null.
    return node < 0 ? nullptr : w->MirrorItem(core.MirrorOf(node));
}

// For commands that the view carries out itself under the same name. The lambda keeps the pointer
// and not a copy of the text, so name must stay valid as long as the command is registered.
void AddOwnCommand(ShellRegistry& registry, const char* name) {
    CommandPlugin c;
    c.Name = QString::fromLatin1(name);
    c.Handler = [name] {
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->Run(QString::fromLatin1(name));
    };
    c.Enabled = [] { return FrmWorkgroups::Instance() != nullptr; };
    registry.AddCommand(std::move(c));
}

}  // namespace

void RegisterWorkgroupsUi(ShellRegistry& registry, WorkgroupsUiOptions options) {
    RegisterWorkgroupPrompts();
    // The tree shows newsgroup names abbreviated or in full.
    registry.AddSettingsAppliedHook([](const Settings& before, const Settings& after) {
        FrmWorkgroups* view = FrmWorkgroups::Instance();
        if (!view)
            return;
        // At most one of the two is done: if both settings changed, LoadWorkgroups alone is
        // called.
        if (before.NGAbbreviations != after.NGAbbreviations)
            view->LoadWorkgroups();
        else if (before.NavNewData != after.NavNewData)
            view->RepaintNewDataMarks();
    });
    ViewPlugin view;
    view.FormName = QStringLiteral("FrmWorkgroups");
    view.Create = [options](ShellHost& main, QWidget* parent) -> QWidget* {
        std::function<Connection&()> gui = options.Gui;
        // A caller's own Gui is used as it is; without one the shared connection must already be
        // there, else a label takes the view's place. That label is no FrmWorkgroups, which is why
        // FocusControl and UpdateButtons below cast before they use the widget.
        if (!gui) {
            if (!GuiConnection())
                return new QLabel(QStringLiteral("No database connection"), parent);
            gui = RequireGuiConnection;
        }
        std::shared_ptr<IniStore> ini = options.Ini ? options.Ini(main)
                                                    : std::make_shared<IniFileStore>(CvpIniPath(main.DataFolder()));
        auto* w = new WorkgroupsView(gui, ini, new MainHost(main), parent);
        w->BodiesPath = [] {
            auto s = CurrentSettings();
            return s ? s->BodiesPath : std::string();
        };
        // Before any thread starts.
        ThreadControl& c = Control();
        c.WorkgroupTreeBusy.Clear();
        c.PurgeAbortRequested = false;
        c.TrashImageIndex = 2;
        c.PurgeAutoOptimize = ReadPurgeChoice(*ini).AutoOptimize;
        RunGuiCommand(
            "LoadWorkgroups", [w] { w->LoadWorkgroups(); }, {},
            LogReport("Workgroups", "The workgroups could not be loaded", LogThrough(&main)));
        w->RestoreWGColumns();
        return w;
    };
    view.FocusControl = [](QWidget* v) -> QWidget* {
        auto* w = qobject_cast<FrmWorkgroups*>(v);
        return w ? static_cast<QWidget*>(w->tvWorkgroups) : v;
    };
    view.UpdateButtons = [](QWidget* v) {
        if (auto* w = qobject_cast<FrmWorkgroups*>(v)) {
            w->UpdateButtons();
            w->tvWorkgroups->viewport()->update();
        }
    };
    registry.AddView(std::move(view));

    // The commands the main window's menus and the navigator's popups run.
    for (const char* name :
         {cmd::BrowseMessages, cmd::WorkgroupMarkRead, cmd::NewsgroupMarkRead, cmd::MarkAllWorkgroupsRead,
          cmd::DeleteAllMessages, cmd::NewFolder, cmd::RenameFolder, cmd::RemoveFolder, cmd::BrowseDeletedMessages,
          cmd::PurgeDeletedMessages, cmd::PurgeTrash, cmd::CancelPurge})
        AddOwnCommand(registry, name);

    CommandPlugin imported;
    imported.Name = QString::fromLatin1(cmd::ShowImportedMessages);
    imported.Handler = [] {
        FrmWorkgroups* w = FrmWorkgroups::Instance();
        if (!w)
            return;
        // The node exists only while there are imported messages: load anew.
        w->LoadWorkgroups();
        // Scanned by tag after the reload, since a node's index may differ from one load to the
        // next. If there is no Imported Messages root, the loop ends with nothing selected or
        // opened.
        const TNavTree& tree = w->Core().Tree;
        for (int i = 0; i < tree.Count(); ++i)
            if (tree.At(i).Level == 0 && tree.At(i).NodeTag == ImportedMessagesNodeTag) {
                w->SelectNode(i);
                // Loaded anew even when it is on view already: its rows changed.
                w->Run(QString::fromLatin1(cmd::BrowseMessages));
                return;
            }
    };
    imported.Enabled = [] { return FrmWorkgroups::Instance() != nullptr; };
    registry.AddCommand(std::move(imported));

    NavigatorBranch branch;
    // The same tag with which MainHost::MirrorRoot finds its root. The two have to stay alike, or
    // these handlers would serve another branch than the one the view mirrors into.
    branch.RootTag = kNavWorkgroups;
    branch.Select = [](QTreeWidgetItem* node) {
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->NavigatorSelect(node);
    };
    branch.DoubleClick = [](QTreeWidgetItem* node) {
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->NavigatorDoubleClick(node);
    };
    branch.RightClick = [](QTreeWidgetItem* node) -> QString {
        FrmWorkgroups* w = FrmWorkgroups::Instance();
        return w ? w->NavigatorRightClick(node) : QString();
    };
    branch.NodeOnView = NodeOnView;
    registry.AddNavigatorBranch(std::move(branch));

    registry.AddStartupHook([](ShellHost& main) {
        SetLoadWorkgroupsHook([] {
            if (FrmWorkgroups* w = FrmWorkgroups::Instance())
                w->LoadWorkgroups();
        });
        SetHelpFirstWorkgroupHook([] {
            if (FrmWorkgroups* w = FrmWorkgroups::Instance())
                w->HelpFirstWorkgroup();
        });
        SetWorkgroupViewSinks({[](int wg, int ng) {
                                   if (FrmWorkgroups* w = FrmWorkgroups::Instance())
                                       w->UpdateGroups(wg, ng);
                               },
                               [] {
                                   if (FrmWorkgroups* w = FrmWorkgroups::Instance())
                                       w->UpdateTrash();
                               }});
        SetNewDataSink([](int wg, const std::vector<int>& ids) {
            if (FrmWorkgroups* w = FrmWorkgroups::Instance())
                w->MarkNewData(wg, ids);
        });
        // The list is bound before the selection handler below runs, so calls which that handler
        // leads to through ListView() can already reach the message view.
        BindMessageList(main);
        // The tree's selection handler runs once after the first load.
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->tvWorkgroupsAfterSelectionChange();
    });
}

}  // namespace cvp
