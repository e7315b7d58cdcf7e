#include "subscriptions/ui/RegisterSubscriptionsUi.h"

#include "core/db/DataModule.h"

#include "core/base/Prompter.h"
#include "settings/Settings.h"
#include "shell/ui/ShellRegistry.h"
#include "subscriptions/ui/FrmWGNew.h"
#include "workgroups/NodeData.h"
#include "workgroups/ui/FrmWorkgroups.h"

namespace cvp {

namespace {
Connection& GuiConnection() {
    DataModule* dm = ActiveDataModule();
    if (!dm)
        throw DatabaseError(DbErrorKind::CannotConnect, 0, "No database is connected");
    return dm->Conn(Role::GUI);
}

void RunEditor(std::optional<int> workgroupID) {
    const auto settings = CurrentSettings();
    FrmWGNew editor(GuiConnection(), workgroupID, settings->BodiesAsFiles, settings->BodiesPath,
                    FrmWorkgroups::Instance());
    if (editor.exec() == QDialog::Accepted)
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->LoadWorkgroups();
}
}  // namespace

void RegisterSubscriptionsUi(ShellRegistry& registry) {
    CommandPlugin create;
    create.Name = "mNewWorkgroup1";
    create.Handler = [] { RunEditor(std::nullopt); };
    registry.AddCommand(create);

    CommandPlugin edit;
    edit.Name = "mEditWorkgroup1";
    edit.Handler = [] {
        FrmWorkgroups* w = FrmWorkgroups::Instance();
        if (!w)
            return;
        const std::optional<TWorkgroupNodeRef> ref = w->Core().SelectedRef();
        if (!ref)
            return;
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
}

}  // namespace cvp
