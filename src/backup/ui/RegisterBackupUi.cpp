/*
 * Adds three menu commands whose handlers open modal dialogs over the main window. A start-up hook
 * remembers that window; the handlers run later and gather the connection, folders and settings at
 * that moment, so a dialog works on the current state. What follows a dialog differs: an export
 * may show a summary line, an import reloads servers and workgroups, and the watch folders dialog
 * needs nothing more.
 */
#include "backup/ui/RegisterBackupUi.h"

#include <QPointer>

#include "backup/ui/FrmAutoWatch.h"
#include "backup/ui/FrmTransfer.h"
#include "core/base/FileUtils.h"
#include "core/base/PauseWait.h"
#include "core/db/DataModule.h"
#include "services/CommandNames.h"
#include "services/ServerViews.h"
#include "services/ShellServices.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

// Null until the start-up hook has run, and null again once the window is destroyed, so users of
// it test it first.
QPointer<ShellHost>& Main() {
    static QPointer<ShellHost> main;
    return main;
}

BackupUiContext Context() {
    BackupUiContext c;
    c.Gui = GuiConnection();
    c.DataFolder = DataFolder();
    c.Control = &Control();
    // The waiter is captured by copy. With none installed WaitForPause stays an empty function,
    // which must be tested before a call.
    if (PauseWaiter waiter = CurrentPauseWaiter())
        c.WaitForPause = [waiter] { return waiter(Control()); };
    QPointer<ShellHost> m = Main();
    c.LogError = [m](const std::string& source, const std::string& description, const std::string& text) {
        if (m)
            m->LogError("Import", source, description, text);
    };
    return c;
}

void AddCommand(ShellRegistry& registry, const char* name, const char* menu, const char* caption, const char* hint,
                std::function<void()> handler) {
    CommandPlugin c;
    c.Name = QString::fromLatin1(name);
    c.Menu = QString::fromLatin1(menu);
    c.Caption = QString::fromLatin1(caption);
    c.Hint = QString::fromLatin1(hint);
    c.Handler = std::move(handler);
    // Asks for the connection whenever it is called, so the command follows a connection that
    // comes or goes after registration.
    c.Enabled = [] { return GuiConnection() != nullptr; };
    registry.AddCommand(std::move(c));
}

}  // namespace

void RegisterBackupUi(ShellRegistry& registry) {
    registry.AddStartupHook([](ShellHost& main) { Main() = &main; });
    AddCommand(registry, cmd::ExportData, "&File", "&Export Data...", "Save settings, servers and workgroups to files",
               [] {
                   // Filled by the dialog run and shown only after OK with a text in it. The
                   // window is fetched again afterwards, since the modal loop may have outlived
                   // it.
                   std::string summary;
                   if (RunExportDialog(Context(), Main(), &summary) && !summary.empty())
                       if (ShellHost* m = Main())
                           m->ShowStatusLine(QString::fromStdString(summary));
               });
    AddCommand(registry, cmd::ImportData, "&File", "Im&port Data...",
               "Load settings, servers and workgroups from files", [] {
                   if (!RunImportDialog(Context(), Main()))
                       return;
                   // Servers are reloaded before the workgroups. A vanished window skips the first
                   // step but not the second.
                   if (ShellHost* m = Main())
                       m->RunCommand(QString::fromLatin1(cmd::ReloadServerList));
                   LoadWorkgroupsHook();
               });
    AddCommand(registry, cmd::AutoWatch, "&Tools", "Auto-&Watch Folders...", "Folders watched for NZB files to import",
               [] {
                   AutoWatchContext c;
                   c.Gui = GuiConnection();
                   c.DataFolder = DataFolder();
                   c.DocumentsFolder = DocumentsFolder(c.DataFolder.string());
                   if (auto s = CurrentSettings())
                       c.SaveFolders = {s->PicFolder, s->AudFolder, s->VidFolder, s->GenFolder};
                   QPointer<ShellHost> m = Main();
                   // The callback is set only when the profiles command is registered. It looks
                   // the command up again at the click, so no pointer into the registry is held
                   // while the dialog is open.
                   if (m && m->Registry().Command(QString::fromLatin1(cmd::PostProcessingProfiles)))
                       c.EditPPProfiles = [m](QWidget*) {
                           if (m)
                               if (const CommandPlugin* p =
                                       m->Registry().Command(QString::fromLatin1(cmd::PostProcessingProfiles)))
                                   p->Handler();
                       };
                   FrmAutoWatch dialog(std::move(c), Main());
                   dialog.exec();
               });
}

}  // namespace cvp
