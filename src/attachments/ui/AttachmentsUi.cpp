#include "attachments/ui/AttachmentsUi.h"

#include <QApplication>
#include <QTreeWidget>

#include "attachments/ui/FrmAlwaysLaunchTypes.h"
#include "attachments/ui/FrmDownloadedFiles.h"
#include "attachments/ui/FrmPPProfiles.h"
#include "core/db/DataModule.h"
#include "services/CommandNames.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {

void RegisterAttachmentsUi(ShellRegistry& registry) {
    ViewPlugin view;
    view.FormName = QStringLiteral("FrmDownloadedFiles");
    view.Create = [](ShellHost& main, QWidget* parent) -> QWidget* {
        // The main window's cvp.ini, which outlives the view: sort and
        // column widths are kept in its [DownloadedFiles].
        std::shared_ptr<IniStore> ini(std::shared_ptr<IniStore>(), main.Ini());
        return new FrmDownloadedFiles(GuiConnection, ini, parent);
    };
    view.FocusControl = [](QWidget* v) -> QWidget* { return static_cast<FrmDownloadedFiles*>(v)->List(); };
    view.UpdateButtons = [](QWidget* v) { static_cast<FrmDownloadedFiles*>(v)->UpdateButtons(); };
    registry.AddView(std::move(view));

    CommandPlugin alwaysLaunch;
    alwaysLaunch.Name = QString::fromLatin1(cmd::AlwaysLaunch);
    alwaysLaunch.Handler = [] { OpenAlwaysLaunchTypes(QApplication::activeWindow()); };
    registry.AddCommand(std::move(alwaysLaunch));

    // The post-processing profile editor, in the Tools menu and behind the
    // "&Edit" buttons of the queueing dialogs and the auto-watch settings.
    CommandPlugin profiles;
    profiles.Name = QString::fromLatin1(cmd::PostProcessingProfiles);
    profiles.Handler = [] { OpenPPProfiles(QApplication::activeWindow()); };
    profiles.Menu = QStringLiteral("&Tools");
    profiles.Caption = QStringLiteral("Pos&t Processing Profiles");
    profiles.Hint = QStringLiteral("Edit the post-processing profiles that downloads can run");
    registry.AddCommand(std::move(profiles));
}

}  // namespace cvp
