#include <QAction>
#include <QRadioButton>

#include "core/ui/EllipseEdit.h"

#include "core/base/DatabaseEngine.h"
#include "core/base/IniFile.h"
#include "core/base/ThreadControl.h"
#include "core/db/DataModule.h"
#include "core/db/RunQuery.h"
#include "services/CommandNames.h"
#include "services/ui/HelpFile.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/BodyStorage.h"
#include "settings/ui/FrmBodyStorage.h"
#include "settings/ui/FrmSettings.h"
#include "settings/ui/RegisterSettingsUi.h"

namespace cvp {

void RegisterSettingsUi(ShellRegistry& registry, SettingsUiOptions options) {
    CommandPlugin settings;
    settings.Name = QString::fromLatin1(cmd::Settings);
    settings.Handler = [options] {
        ShellHost* main = ShellHost::Instance();
        if (!main)
            return;
        MySQLRefresh();
        SettingsDialogEnv env;
        env.DataFolder = main->DataFolder();
        env.DocumentsFolder = options.DocumentsFolder;
        env.Conn = GuiConnection();
        env.DbEngine = DatabaseEngine();
        env.Control = &Control();
        env.PlaySound = [main](const std::string& file) { main->PlayEVSound(file); };
        env.OpenHelp = [](const std::string&) { OpenHelp(); };
        env.Applied = [main](const Settings& before, const Settings& after, const CommitOutcome&) {
            for (const auto& hook : main->Registry().SettingsAppliedHooks())
                hook(before, after);
        };
        FrmSettings dlg(CurrentSettings(), env, main);
        dlg.exec();
    };
    registry.AddCommand(settings);

    // The download order changed: the queue builder re-sorts its jobs.
    registry.AddSettingsAppliedHook([](const Settings& before, const Settings& after) {
        if (before.QDLOrder != after.QDLOrder)
            Control().QueueEvent.Set();
    });
    // The message list's menu mirrors the automatic retrieval.
    registry.AddSettingsAppliedHook([](const Settings&, const Settings& after) {
        if (ShellHost* main = ShellHost::Instance())
            for (QAction* a : main->findChildren<QAction*>(QStringLiteral("mnuAutoRetrieve")))
                a->setChecked(after.AutoRetrieve);
    });

    // The first run asks where bodies go.
    SetFirstRunQuestion([](const Settings& values) -> std::optional<std::pair<bool, std::string>> {
        ShellHost* main = ShellHost::Instance();
        // The catalog and server of Database.ini, as the start-up connected
        // with them (and as the Storage window shows them).
        std::string catalog, host;
        if (main && DatabaseEngine() != Engine::ADS) {
            const IniFile database(main->DataFolder() / "Database.ini");
            const bool mySql = DatabaseEngine() == Engine::MySQL;
            catalog = database.ReadString("Connect", "Catalog", mySql ? "corvane" : "Corvane");
            host = database.ReadString("Connect", mySql ? "Host" : "Server", "Localhost");
        }
        const std::optional<std::string> line = DatabaseLine(EngineText(DatabaseEngine()), catalog, host);
        const std::string data = main ? main->DataFolder().string() + "/" : std::string();
        FrmBodyStorage dlg(line.value_or(std::string()), values.BodiesPath, data, main);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return std::make_pair(dlg.rbtnUseFileSystem->isChecked(), dlg.edtBodiesFolder->text().toStdString());
    });
}

}  // namespace cvp
