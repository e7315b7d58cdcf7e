#pragma once
// A subsystem of the tests' own, outside the shell's folder: what any later
// subsystem does to appear in the main window. It registers a view for a
// form name the window knows, one it does not know, two commands and a
// start-up hook, all through its one registration function.
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "shell/ui/FrmMain.h"
#include "services/ui/ShellRegistry.h"

namespace cvp::test {

struct DemoState {
    int updates = 0;        // button updates of the queue view
    int outboxRuns = 0;     // "mnuOutbox" handled
    int demoRuns = 0;       // the demo's own command
    bool demoEnabled = true;
    int hookRuns = 0;
    bool hookSawViews = false;
};

inline void RegisterDemoUi(ShellRegistry& registry, DemoState& state) {
    ViewPlugin queue;
    queue.FormName = QStringLiteral("FrmQueue");
    queue.Create = [](ShellHost&, QWidget* parent) {
        auto* view = new QWidget(parent);
        view->setObjectName(QStringLiteral("DemoQueueView"));
        auto* layout = new QVBoxLayout(view);
        auto* tree = new QLineEdit(view);
        tree->setObjectName(QStringLiteral("tvQueue"));
        layout->addWidget(new QLineEdit(view));
        layout->addWidget(tree);
        return view;
    };
    queue.FocusControl = [](QWidget* view) { return view->findChild<QWidget*>(QStringLiteral("tvQueue")); };
    queue.UpdateButtons = [&state](QWidget*) { ++state.updates; };
    registry.AddView(std::move(queue));

    ViewPlugin extra;
    extra.FormName = QStringLiteral("FrmDemo");
    extra.Caption = QStringLiteral("Demo");
    extra.Create = [](ShellHost&, QWidget* parent) {
        auto* view = new QWidget(parent);
        view->setObjectName(QStringLiteral("DemoView"));
        return view;
    };
    registry.AddView(std::move(extra));

    // A command the main menu already lists...
    CommandPlugin outbox;
    outbox.Name = QStringLiteral("mnuOutbox");
    outbox.Handler = [&state] { ++state.outboxRuns; };
    registry.AddCommand(std::move(outbox));
    // ... and one it does not, in a menu of its own.
    CommandPlugin demo;
    demo.Name = QStringLiteral("mnuDemoCommand");
    demo.Handler = [&state] { ++state.demoRuns; };
    demo.Enabled = [&state] { return state.demoEnabled; };
    demo.Menu = QStringLiteral("&Demo");
    demo.Caption = QStringLiteral("Run the &Demo");
    demo.Shortcut = QStringLiteral("Ctrl+Shift+K");
    registry.AddCommand(std::move(demo));

    registry.AddStartupHook([&state](ShellHost& main) {
        ++state.hookRuns;
        state.hookSawViews = main.ViewWidget(QStringLiteral("FrmQueue")) && main.ViewWidget(QStringLiteral("FrmDemo"));
    });
}

}  // namespace cvp::test
