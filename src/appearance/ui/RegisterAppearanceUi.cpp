/*
 * Ties the look of the main window to the stages of the shell's life: startup, settings loaded,
 * first view, settings applied and shutdown, plus the commands for the layouts toolbar. The
 * startup hook creates the look object, publishes the layout hooks and restores the window. The
 * later hooks and the commands find that object again at each run and leave out their work on it
 * when there is none.
 */
#include "appearance/ui/RegisterAppearanceUi.h"

#include <QComboBox>
#include <QToolBar>

#include "appearance/ScoreColors.h"
#include "appearance/ui/MainLook.h"
#include "core/base/GuiCommand.h"
#include "core/db/DataModule.h"
#include "messages/LayoutHooks.h"
#include "services/CommandNames.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

MainLook* Look() { return MainLook::Of(ShellHost::Instance()); }

}  // namespace

void RegisterAppearanceUi(ShellRegistry& registry, std::function<Connection&()> gui) {
    // Settled before the lambdas below copy `gui`, so both hooks that use it hold a callable
    // function.
    if (!gui)
        gui = RequireGuiConnection;
    registry.AddStartupHook([gui](ShellHost& main) {
        auto* look = new MainLook(main, gui);
        LayoutHooks hooks;
        // Looks the object up at each call instead of capturing `look`: once it is gone the answer
        // is false.
        hooks.Load = [](const std::string& name) {
            MainLook* l = Look();
            return l && l->SetLayout(name);
        };
        hooks.Loading = [] {
            MainLook* l = Look();
            return l && l->LayoutLoading();
        };
        SetLayoutHooks(std::move(hooks));
        look->RestoreWindow();
    });
    registry.AddSettingsLoadedHook([gui](ShellHost& main) {
        InstallScorePaint();
        RunGuiCommand(
            "LoadScoreColors", [&] { LoadScoreColors(gui()); }, {},
            LogReport("Main", "The score colours could not be read", LogThrough(&main)));
        if (MainLook* l = MainLook::Of(&main))
            if (auto s = CurrentSettings())
                l->ApplyFonts(*s);
    });
    registry.AddFirstViewHook([](ShellHost& main) {
        MainLook* l = MainLook::Of(&main);
        // A blank name in the box means there is no layout to load, so the command is not started.
        if (!l || l->cmbLayouts->currentText().trimmed().isEmpty())
            return;
        RunGuiCommand(
            "LoadLayout", [l] { l->mnuLoadLayoutClick(); }, {},
            LogReport("Main", "The layout could not be loaded", LogThrough(&main)));
    });
    registry.AddSettingsAppliedHook([](const Settings&, const Settings& after) {
        if (MainLook* l = Look()) {
            l->ApplyFonts(after);
            l->SetTheme(after.ThemeIndex);
        }
    });
    registry.AddShutdownHook([](ShellHost& main) {
        if (MainLook* l = MainLook::Of(&main))
            l->SaveWindow();
    });
    CommandPlugin show;
    show.Name = QString::fromLatin1(cmd::ShowLayouts);
    show.Handler = [] {
        // One command both shows and hides the toolbar.
        if (MainLook* l = Look())
            l->tbxLayouts->setVisible(!l->tbxLayouts->isVisible());
    };
    registry.AddCommand(show);
    for (const char* name : {cmd::SaveLayout, cmd::LoadLayout, cmd::DeleteLayout, cmd::HelpLayouts}) {
        CommandPlugin c;
        c.Name = QString::fromLatin1(name);
        // The toolbar's actions have the command names as object names, so a command runs by
        // triggering its action.
        c.Handler = [name] {
            if (MainLook* l = Look())
                for (QAction* a : l->tbxLayouts->actions())
                    if (a->objectName() == QLatin1String(name))
                        a->trigger();
        };
        registry.AddCommand(c);
    }
}

}  // namespace cvp
