/*
 * Connects the message export dialogs to the message list's commands and adds the MBox import to
 * the File menu. Both exports run through one template, which lets OpenExportDialog supply the
 * last folder and take back the new one. The import runs its dialog first, then the import itself,
 * and refreshes the view only when that succeeded.
 */
#include "backup/ui/RegisterMessageExportsUi.h"

#include <QCheckBox>
#include <QPointer>

#include "backup/ui/FrmMessageExports.h"
#include "core/db/DataModule.h"
#include "core/ui/EllipseEdit.h"
#include "messages/MessageCommands.h"
#include "messages/MessageListController.h"
#include "messages/commands/ExportOpeners.h"
#include "services/CommandNames.h"
#include "services/ServerViews.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {

namespace {

QPointer<ShellHost>& Main() {
    static QPointer<ShellHost> main;
    return main;
}

// Dialog must be constructible from the list, a connection and a parent, and have a LastFolder
// that can be set before exec and read after it.
template <class Dialog>
void OpenExport(MessageListController& list, const char* section) {
    // The last folder is kept in the ini, so without one the command does nothing.
    if (!list.Env().Ini)
        return;
    OpenExportDialog(*list.Env().Ini, section, [&list](const std::string& last) -> std::optional<std::string> {
        Dialog d(list, list.Env().Gui(), Main());
        d.LastFolder = last;
        // An empty optional reports a cancelled dialog, which keeps it distinct from an accepted
        // one whose folder text is empty.
        if (d.exec() != QDialog::Accepted)
            return std::nullopt;
        return d.LastFolder;
    });
}

}  // namespace

void RegisterMessageExportsUi(ShellRegistry& registry) {
    registry.AddStartupHook([](ShellHost& main) { Main() = &main; });
    RegisterMessageCommand(msgcmd::ExportNZB,
                           [](MessageListController& list) { OpenExport<FrmExportNZB>(list, kNZBExportSection); });
    RegisterMessageCommand(msgcmd::ExportMBox,
                           [](MessageListController& list) { OpenExport<FrmExportMBox>(list, kMBoxExportSection); });
    CommandPlugin c;
    c.Name = QString::fromLatin1(cmd::ImportMBox);
    c.Menu = QStringLiteral("&File");
    c.Caption = QStringLiteral("Import &MBox File");
    c.Hint = QStringLiteral("Import messages from other newsreaders in MBox format");
    c.Enabled = [] { return GuiConnection() != nullptr; };
    c.Handler = [] {
        // Fetched anew because Enabled answered at an earlier moment.
        Connection* conn = GuiConnection();
        if (!conn)
            return;
        FrmImportMBox dialog(Main());
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The dialog is still in scope after exec, so its widgets can be read here. The path is
        // trimmed, and a false result leaves the views untouched.
        if (!RunMboxImport(*conn, dialog.edtImport->text().trimmed().toStdString(), dialog.CheckBox1->isChecked()))
            return;
        // The navigator is built anew, which leaves an open list without
        // its node: Imported Messages comes on view with the new rows.
        if (!Main() || !Main()->RunCommand(QString::fromLatin1(cmd::ShowImportedMessages)))
            LoadWorkgroupsHook();
    };
    registry.AddCommand(std::move(c));
}

}  // namespace cvp
