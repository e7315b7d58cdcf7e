/*
 * Connects the workgroup commands and the group-list notification to the running user interface.
 * Registration installs one engine view sink and three command handlers; the handlers run later,
 * so they look up the navigator, its selection and the database connection at that moment and keep
 * nothing from startup. New and edit both go through one editor routine, while delete asks first
 * and then removes either a workgroup or one or more subscriptions. After an accepted change the
 * navigator is reloaded if it exists.
 */
#include "subscriptions/ui/RegisterSubscriptionsUi.h"

#include "engine/EngineViews.h"

#include "core/db/DataModule.h"

#include "core/base/Prompter.h"
#include "settings/Settings.h"
#include "subscriptions/WorkgroupEditor.h"
#include "shell/ui/ShellRegistry.h"
#include "subscriptions/ui/FrmWGNew.h"
#include "workgroups/NodeData.h"
#include "workgroups/ui/FrmWorkgroups.h"

namespace cvp {

namespace {
// Looked up on each call; with no active data module it throws, so callers get a reference or no
// return at all and need no null test.
Connection& GuiConnection() {
    DataModule* dm = ActiveDataModule();
    if (!dm)
        throw DatabaseError(DbErrorKind::CannotConnect, 0, "No database is connected");
    return dm->Conn(Role::GUI);
}

// No id opens the editor for a new workgroup. exec() blocks until the dialog closes, so the
// navigator is fetched again afterwards and the pointer given to the constructor is not reused.
void RunEditor(std::optional<int> workgroupID) {
    const auto settings = CurrentSettings();
    FrmWGNew editor(GuiConnection(), workgroupID, settings->BodiesAsFiles, settings->BodiesPath,
                    FrmWorkgroups::Instance());
    if (editor.exec() == QDialog::Accepted)
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->LoadWorkgroups();
}

// The navigator's selected node, if the view is there.
std::optional<TWorkgroupNodeRef> SelectedNode() {
    FrmWorkgroups* w = FrmWorkgroups::Instance();
    // A missing view and a view without a selected ref both come out as nullopt, so the handlers
    // need a single test.
    return w ? w->Core().SelectedRef() : std::nullopt;
}
}  // namespace

void RegisterSubscriptionsUi(ShellRegistry& registry) {
    // A stored group list reloads the open editor when it shows that server.
    EngineViewSinks sinks = CurrentEngineViewSinks();
    // Only this field of the current sink set is replaced before the set is stored again, so sinks
    // installed elsewhere stay in place.
    sinks.LoadNewsgroups = [](int serverID) { FrmWGNew::GroupListStored(serverID); };
    SetEngineViewSinks(std::move(sinks));

    CommandPlugin create;
    create.Name = "mNewWorkgroup1";
    create.Handler = [] { RunEditor(std::nullopt); };
    registry.AddCommand(create);

    CommandPlugin edit;
    edit.Name = "mEditWorkgroup1";
    edit.Handler = [] {
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        if (!ref)
            return;
        const TNodeKind kind = NodeKind(*ref);
        // NodeTag is the workgroup's id only on a workgroup node. With subscription 12 selected
        // under workgroup 3, the editor opens for 3.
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
    remove.Name = "mDeleteWorkgroup1";
    remove.Handler = [] {
        const std::optional<TWorkgroupNodeRef> ref = SelectedNode();
        if (!ref)
            return;
        const TNodeKind kind = NodeKind(*ref);
        // The kinds refused here and just below return early, because the last else branch treats
        // whatever is left as a subscription.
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
            DeleteWorkgroup(GuiConnection(), ref->NodeTag, settings->BodiesAsFiles, settings->BodiesPath);
        } else {
            // An aggregated node stands for several subscriptions and a plain one for itself;
            // making a list in both cases lets one call remove either.
            const std::vector<int> ids = ref->Aggregated ? AggregateIDList(ref->AggregateIDs)
                                                         : std::vector<int>{ref->NodeTag};
            d.instruction = "Unsubscribe from group?";
            d.content = "Are you sure you want to unsubscribe from:\r" + ref->Text +
                        "?\r\rWarning! All messages for this Newsgroup will be removed except for retrieved "
                        "messages stored in a Saved Items folder.";
            if (Prompts().Show(d).result != kResultYes)
                return;
            UnsubscribeGroups(GuiConnection(), ids, settings->BodiesAsFiles, settings->BodiesPath);
        }
        // Reached only after a confirmed removal that did not throw, since a refusal has already
        // returned.
        if (FrmWorkgroups* again = FrmWorkgroups::Instance())
            again->LoadWorkgroups();
    };
    registry.AddCommand(remove);
}

}  // namespace cvp
