/*
 * Lets the user set two purge options in a modal dialog and keeps them in two places: Yes/No rows
 * in a settings store and the published Settings object. The registered command opens the dialog,
 * and each showing loads the check boxes from the current settings. OK writes the rows first and
 * publishes a changed copy only if that succeeded, while Cancel just closes.
 */
#include "maintenance/ui/PowerPurgeSettings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <memory>

#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/InterfaceLook.h"
#include "services/CommandNames.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/DbSettingsStore.h"
#include "settings/Settings.h"

namespace cvp {

// A null store is allowed: OK then opens the active one itself. A store passed in is not owned and
// must outlive the dialog.
TFrmPowerPurgeSettings::TFrmPowerPurgeSettings(SettingsRowStore* store, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      store_(store) {
    setObjectName("FrmPowerPurgeSettings");
    setWindowTitle("PowerPurge Settings");
    auto* layout = new QVBoxLayout(this);
    chkOrphanCheck = new QCheckBox("Check for orphaned data", this);
    chkOrphanCheck->setObjectName("chkOrphanCheck");
    chkOrphanCheck->setChecked(true);
    chkOptimize = new QCheckBox("Optimize database", this);
    chkOptimize->setObjectName("chkOptimize");
    chkOptimize->setChecked(true);
    layout->addWidget(chkOrphanCheck);
    layout->addWidget(chkOptimize);
    layout->addSpacing(8);
    layout->addLayout(OkCancelRow(this, this, btnOK, btnCancel, {.cancelRejects = false}));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Two check boxes make a window narrower than its caption.
    KeepCaptionWhole(this);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

void TFrmPowerPurgeSettings::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example on un-minimizing; reloading
    // then would discard ticks not yet saved.
    if (!e->spontaneous())
        FormShow();
}

// With no settings published the boxes stay as they are, which is ticked on a new dialog.
void TFrmPowerPurgeSettings::FormShow() {
    if (const auto s = CurrentSettings()) {
        chkOrphanCheck->setChecked(s->PPOrphanCheck);
        chkOptimize->setChecked(s->PPOptimize);
    }
}

void TFrmPowerPurgeSettings::btnOKClick() {
    const bool orphan = chkOrphanCheck->isChecked();
    const bool optimize = chkOptimize->isChecked();
    // Nothing changes until the rows are written.
    if (!RunGuiCommand(
            "btnOKClick",
            [&] {
                // Declared outside the branch so that a store opened here lives until the inserts
                // below are done.
                std::unique_ptr<DbSettingsStore> own;
                SettingsRowStore* store = store_;
                if (!store) {
                    own = ActiveSettingsStore();
                    store = own.get();
                }
                // Both rows get the chosen values; a missing one is made with it.
                std::vector<SettingRow> missing;
                // With orphan ticked and optimize cleared, the values are Yes and No; if only the
                // PPOptimize update returns false, just {PPOptimize, No} is inserted.
                for (const auto& [name, on] :
                     {std::pair<const char*, bool>{"PPOrphanCheck", orphan}, {"PPOptimize", optimize}}) {
                    const std::string value = on ? "Yes" : "No";
                    if (!store->UpdateRow(name, value))
                        missing.push_back({name, value});
                }
                if (!missing.empty())
                    store->InsertMissing(missing);
            },
            {}, PromptReport("Unable to save the PowerPurge settings")))
        return;
    // Changes go into a copy, so code holding the earlier object never sees it change, and the
    // other settings carry over.
    auto next = std::make_shared<Settings>(CurrentSettings() ? *CurrentSettings() : Settings{});
    next->PPOrphanCheck = orphan;
    next->PPOptimize = optimize;
    PublishSettings(std::move(next));
    accept();
}

void TFrmPowerPurgeSettings::btnCancelClick() { reject(); }

void ShowPowerPurgeSettings(QWidget* owner) {
    TFrmPowerPurgeSettings dialog(nullptr, owner);
    dialog.exec();
}

void RegisterPowerPurgeSettingsUi(ShellRegistry& registry) {
    CommandPlugin settings;
    settings.Name = QString::fromLatin1(cmd::PowerPurgeSettings);
    // The owner window is looked up when the command runs, not at registration.
    settings.Handler = [] {
        ShowPowerPurgeSettings(ShellHost::Instance());
    };
    registry.AddCommand(settings);
}

}  // namespace cvp
