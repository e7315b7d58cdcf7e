/*
 * Gives the main window its commands on workgroups and their subscriptions: editing, deleting,
 * unsubscribing, subscribing from servers and queueing header requests. RegisterSubscriptionsUi
 * installs its hook and sinks first and then the commands, whose handlers run later. Most handlers
 * start from the node selected in the workgroup view, leave quietly when there is none, ask or
 * open a dialog, and then call the function that does the work on the GUI connection. Editing,
 * deleting and adding subscriptions end with a reload of the view, if there is one.
 */
#include "workgroups/ui/RegisterSubscriptionsUi.h"

#include "engine/EngineViews.h"

#include "core/db/DataModule.h"

#include "core/base/DateTime.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "servers/HeaderJobs.h"
#include "services/CommandNames.h"
#include "services/IniFileStore.h"
#include "services/NodeData.h"
#include "services/ServerViews.h"
#include "services/ShellServices.h"
#include "services/ui/ServerDialogHooks.h"
#include "services/ui/ShellRegistry.h"
#include "services/ui/WindowHelpers.h"
#include "settings/CvpIni.h"
#include "settings/Settings.h"
#include "workgroups/GroupProperties.h"
#include "workgroups/NewHeaders.h"
#include "workgroups/SubscriptionConvert.h"
#include "workgroups/WorkgroupEditor.h"
#include "workgroups/ui/FrmGroupBrowse.h"
#include "workgroups/ui/FrmGroupProperties.h"
#include "workgroups/ui/FrmWGNew.h"
#include "workgroups/ui/FrmWorkgroups.h"
#include "workgroups/ui/SubscriptionDialogs.h"

namespace cvp {

namespace {
// Opens the editor modally, on a new workgroup when workgroupID is empty. The view doubles as the
// dialog's parent and may be null. It is looked up again after exec, and the tree is loaded anew
// only when the dialog was accepted, so cancelling costs no reload.
void RunEditor(std::optional<int> workgroupID) {
    const auto settings = CurrentSettings();
    FrmWGNew editor(RequireGuiConnection(), workgroupID, settings->BodiesAsFiles, settings->BodiesPath,
                    FrmWorkgroups::Instance());
    if (editor.exec() == QDialog::Accepted)
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->LoadWorkgroups();
}

// The navigator's selected node, if the view is there.
std::optional<TWorkgroupNodeRef> SelectedNode() {
    FrmWorkgroups* w = FrmWorkgroups::Instance();
    return w ? w->Core().SelectedRef() : std::nullopt;
}

int HeaderPriority() {
    // Missing settings count as header-only priority: the test is then true before settings would
    // be dereferenced. The flag is read for each request, so a changed setting applies to the next
    // one queued.
    const auto settings = CurrentSettings();
    return HeaderJobPriority(!settings || settings->HeaderOnlyIsPriority);
}

// A database failure of a header command ends it with a message; the jobs
// written before stay queued.
void Guarded(const std::function<void()>& fn, const char* instruction = "The command failed") {
    // Callers pass lambdas that capture their locals by reference, so fn is good only until
    // Guarded returns and must not be kept for later.
    RunGuiCommand(instruction, fn, {}, WindowCommandReport("Workgroups", instruction));
}

constexpr const char* kHeaderFailure = "Unable to queue the header request";

// Sets just the name and the handler. No Enabled test is given, so a handler registered through
// here must itself cope with a missing view or selection.
void AddHandler(ShellRegistry& registry, const char* name, std::function<void()> handler) {
    CommandPlugin c;
    c.Name = QString::fromLatin1(name);
    c.Handler = std::move(handler);
    registry.AddCommand(std::move(c));
}

void RegisterHeaderCommands(ShellRegistry& registry) {
    AddHandler(registry, cmd::GetNewHeadersSelected, [] {
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        if (!ref)
            return;
        Guarded([&] { GetNewHeadersSelected(RequireGuiConnection(), *ref, HeaderPriority(), Now()); }, kHeaderFailure);
    });
    AddHandler(registry, cmd::NewHeadersForWorkgroups, [] {
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        if (!ref || ref->Level != 0)
            return;
        Guarded(
            [&] {
                // An unset PickForNewHeaders and a pick without a result both give an empty
                // optional, and then nothing is queued. The 0 stands where the command for
                // newsgroups passes the tag of its node.
                const auto& pick = ServerDialogs().PickForNewHeaders;
                const auto chosen =
                    pick ? pick(RequireGuiConnection(), 0, ref, FrmWorkgroups::Instance()) : std::nullopt;
                if (!chosen)
                    return;
                std::vector<int> ids;
                for (const auto& [tag, text] : *chosen)
                    ids.push_back(tag);
                GetNewHeadersForWorkgroups(RequireGuiConnection(), ids, HeaderPriority(), Now());
            },
            kHeaderFailure);
    });
    AddHandler(registry, cmd::NewHeadersForNewsgroups, [] {
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        // The node must be a root with a positive tag, since the tag goes on as the workgroup's
        // ID. A root tagged 5 passes; one tagged 0 or below, or a node at level 1, ends the
        // command.
        if (!ref || ref->Level != 0 || ref->NodeTag <= 0)
            return;
        Guarded(
            [&] {
                const auto& pick = ServerDialogs().PickForNewHeaders;
                const auto picked =
                    pick ? pick(RequireGuiConnection(), ref->NodeTag, ref, FrmWorkgroups::Instance()) : std::nullopt;
                if (!picked)
                    return;
                GetNewHeadersForNewsgroups(RequireGuiConnection(), ref->NodeTag, *picked, HeaderPriority(), Now());
            },
            kHeaderFailure);
    });
    AddHandler(registry, cmd::GetHeaders, [] {
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        // The refusal has three forms: "-" ends the command silently, other non-empty text is
        // shown to the user, and an empty instruction lets the request go ahead. The request
        // dereferences ref, so a null node has to come back as one of the first two.
        const auto [instruction, content] = GetHeadersRefusal(ref ? &*ref : nullptr);
        if (instruction == "-")
            return;
        if (!instruction.empty()) {
            ShowMessage(instruction, content, TaskIcon::Information);
            return;
        }
        Guarded([&] {
            auto ini = std::make_shared<IniFileStore>(CvpIniPath(DataFolder()));
            const auto& request = ServerDialogs().RequestHeaders;
            // QueueEvent is set only after the request returned true; a false result or an unset
            // hook signals nothing.
            if (request && request(RequireGuiConnection(), ini, *ref, FrmWorkgroups::Instance()))
                Control().QueueEvent.Set();
        }, kHeaderFailure);
    });
}
// The commands of the navigator that open the dialogs on subscriptions.
void RegisterSubscriptionCommands(ShellRegistry& registry) {
    AddHandler(registry, cmd::WorkgroupProperties, [] {
        FrmWorkgroups* w = FrmWorkgroups::Instance();
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        if (!w || !ref)
            return;
        const TNavNode& node = w->Core().Tree.At(w->Core().Tree.Selected);
        // Filled by position, so this order has to match the members of TNodeColumnTexts: swapping
        // two entries could still compile and would put texts in the wrong place.
        const TNodeColumnTexts columns{node.Columns[kColServer], node.Columns[kColLastUpdate],
                                       node.Columns[kColExpiry], node.Columns[kColMsgCount],
                                       node.Columns[kColLow],    node.Columns[kColHigh]};
        const auto [workgroupID, itemID] = PropertiesIDs(*ref);
        Guarded([&] {
            RefreshConnection(RequireGuiConnection());
            FrmGroupProperties dialog(RequireGuiConnection(), workgroupID, itemID, *ref, columns, w);
            dialog.exec();
        });
    });
    AddHandler(registry, cmd::ServerGroupAccess, [] {
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        if (!ref)
            return;
        Guarded([&] {
            RefreshConnection(RequireGuiConnection());
            if (const auto& access = ServerDialogs().ServerGroupAccess)
                access(RequireGuiConnection(), ref->NodeTag, FrmWorkgroups::Instance());
        });
    });
    AddHandler(registry, cmd::ServerConversion, [] {
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        if (!ref)
            return;
        Guarded([&] {
            RefreshConnection(RequireGuiConnection());
            FrmSubscriptionConvert dialog(RequireGuiConnection(), ref->Text, ref->NodeTag, FrmWorkgroups::Instance());
            dialog.exec();
        });
    });
    AddHandler(registry, cmd::AddSubscriptionFromServer, [] {
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        if (!ref)
            return;
        const int W = NodeWorkgroupID(*ref);
        // A root names no single newsgroup, so N is 0 there; below a root it is the node's own
        // tag. A node tagged 12 at level 1 gives N = 12.
        const int N = ref->Level == 0 ? 0 : ref->NodeTag;
        if (W <= 0)
            return;
        Guarded([&] {
            RefreshConnection(RequireGuiConnection());
            FrmSubscribeMultiServer servers(RequireGuiConnection(), 0, FrmWorkgroups::Instance());
            if (servers.exec() != QDialog::Accepted)
                return;
            const std::vector<std::string> skipped =
                AddSubscriptionsFromServers(RequireGuiConnection(), W, N, servers.SelectedServerIDs());
            // The reload comes before the list of skipped names, so the tree is up to date while
            // that modal list is open. It runs even when every name was skipped.
            if (FrmWorkgroups* w = FrmWorkgroups::Instance())
                w->LoadWorkgroups();
            if (!skipped.empty()) {
                FrmSkippedNewsgroups list(skipped, FrmWorkgroups::Instance());
                list.exec();
            }
        });
    });
}
}  // namespace

void RegisterSubscriptionsUi(ShellRegistry& registry) {
    // A stored group list reloads the open editor when it shows that server.
    EngineViewSinks sinks = CurrentEngineViewSinks();
    // Else an open explorer reloads.
    sinks.LoadNewsgroups = [](int serverID) {
        // The editor wins only when it shows this very server. With the editor on server 3, a list
        // stored for 3 goes to the editor, while one for 5, or a serverID of 0, falls through to
        // the explorer if that wants a refresh.
        FrmWGNew* editor = FrmWGNew::Instance();
        if (editor && serverID != 0 && editor->ServerID() == serverID)
            FrmWGNew::GroupListStored(serverID);
        else if (FrmGroupBrowse::RefreshWanted())
            FrmGroupBrowse::Instance()->RefreshGroupList();
    };
    SetNewsgroupExplorerHook([] {
        FrmGroupBrowse* explorer = FrmGroupBrowse::Instance();
        // An explorer that is already open is used again instead of being doubled. The list is
        // loaded in either case, and then the window is brought to the front.
        if (!explorer) {
            const auto settings = CurrentSettings();
            explorer = new FrmGroupBrowse(RequireGuiConnection(), settings->BodiesAsFiles, settings->BodiesPath,
                                          FrmWorkgroups::Instance() ? FrmWorkgroups::Instance()->window() : nullptr);
        }
        RunGuiCommand(
            "LoadGroupList", [explorer] { explorer->LoadGroupList(); }, {},
            PromptReport("The newsgroup explorer could not be loaded"));
        explorer->raise();
        explorer->activateWindow();
    });
    // The set fetched at the top goes back with just LoadNewsgroups replaced. Passing a fresh
    // EngineViewSinks instead would drop the other members already in place.
    SetEngineViewSinks(std::move(sinks));
    RegisterHeaderCommands(registry);
    RegisterSubscriptionCommands(registry);

    CommandPlugin create;
    create.Name = cmd::NewWorkgroup;
    create.Handler = [] { RunEditor(std::nullopt); };
    registry.AddCommand(create);

    CommandPlugin edit;
    edit.Name = cmd::EditWorkgroup;
    edit.Handler = [] {
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        if (!ref)
            return;
        // The editor works on whole workgroups, so a node below one is mapped to its parent: for a
        // subscription tagged 12 under workgroup 3 it opens on 3.
        const TNodeKind kind = NodeKind(*ref);
        if (kind == TNodeKind::Workgroup)
            RunEditor(ref->NodeTag);
        else if (kind == TNodeKind::Subscription || kind == TNodeKind::AggregatedGroup)
            RunEditor(ref->ParentTag);  // a subscription's own workgroup
        else
            ShowMessage("This item cannot be edited", "The selected item is a system object and cannot be edited.",
                        TaskIcon::Information);
    };
    registry.AddCommand(edit);

    CommandPlugin remove;
    remove.Name = cmd::DeleteWorkgroup;
    // The refusals come before the question, so nobody is asked to confirm a deletion that will
    // not happen. Past them, a node that is no workgroup is treated as a subscription.
    remove.Handler = [] {
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        if (!ref)
            return;
        const TNodeKind kind = NodeKind(*ref);
        if (kind == TNodeKind::Folder || kind == TNodeKind::Unknown)
            return;  // folders are removed through the view's own folder command
        if (kind == TNodeKind::Trash || kind == TNodeKind::SavedItems || kind == TNodeKind::ImportedMessages) {
            const char* name = kind == TNodeKind::Trash ? "Trash"
                               : kind == TNodeKind::SavedItems ? "Saved Items"
                                                               : "Imported Messages";
            ShowMessage("This object cannot be deleted",
                        std::string("The \"") + name + "\" folder is a system object and cannot be deleted.",
                        TaskIcon::Information);
            return;
        }
        const auto settings = CurrentSettings();
        TaskDialog d;
        d.icon = TaskIcon::Question;
        d.commonButtons = kButtonYes | kButtonNo;
        if (kind == TNodeKind::Workgroup) {
            d.instruction = "Delete Workgroup \"" + ref->Text + "\"?";
            d.content = "Are you sure you want to delete workgroup " + ref->Text +
                        "?\r\rWarning! All messages for this Workgroup will be removed except, for retrieved "
                        "messages that are stored in a Saved Items folder";
            if (Prompts().Show(d).result != kResultYes)
                return;
            DeleteWorkgroup(RequireGuiConnection(), ref->NodeTag, settings->BodiesAsFiles, settings->BodiesPath);
        } else {
            // An aggregated node stands for several subscriptions and gives the IDs taken from
            // AggregateIDs, so one confirmation covers them all; a plain node tagged 12 gives
            // {12}.
            const std::vector<int> ids = ref->Aggregated ? AggregateIDList(ref->AggregateIDs)
                                                         : std::vector<int>{ref->NodeTag};
            d.instruction = "Unsubscribe from group?";
            d.content = "Are you sure you want to unsubscribe from:\r" + ref->Text +
                        "?\r\rWarning! All messages for this Newsgroup will be removed except for retrieved "
                        "messages stored in a Saved Items folder.";
            if (Prompts().Show(d).result != kResultYes)
                return;
            UnsubscribeGroups(RequireGuiConnection(), ids, settings->BodiesAsFiles, settings->BodiesPath);
        }
        if (FrmWorkgroups* again = FrmWorkgroups::Instance())
            again->LoadWorkgroups();
    };
    registry.AddCommand(remove);
}

}  // namespace cvp
