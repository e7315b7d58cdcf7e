// The main window's commands on their own: which handler a name runs, when
// an entry is enabled, where a subsystem's command appears, and the popups.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <stdexcept>

#include "core/base/Prompter.h"
#include "shell/ui/MainCommands.h"

namespace cvp {
namespace {

using Log = std::vector<std::string>;

CommandPlugin Command(const char* name, std::function<void()> handler, std::function<bool()> enabled = {},
                      const char* menu = "", const char* caption = "") {
    CommandPlugin c;
    c.Name = QString::fromLatin1(name);
    c.Handler = std::move(handler);
    c.Enabled = std::move(enabled);
    c.Menu = QString::fromLatin1(menu);
    c.Caption = QString::fromLatin1(caption);
    return c;
}

QStringList Captions(const QList<QAction*>& actions) {
    QStringList names;
    for (QAction* a : actions)
        names << a->text();
    return names;
}

TEST(MainCommandsTest, HandlersEntriesAndPopupsFollowTheRegistry) {
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    Log ran;
    bool outboxOpen = true;
    ShellRegistry registry;
    registry.AddCommand(Command("mnuOutbox", [&] { ran.push_back("outbox"); }, [&] { return outboxOpen; }));
    registry.AddCommand(Command("mnuExit", [&] { ran.push_back("registry exit"); }));
    registry.AddCommand(Command("mnuBroken", [] { throw std::runtime_error("no disk"); }, {}, "&Tools", "&Broken"));
    registry.AddCommand(Command("mnuDemo", [&] { ran.push_back("demo"); }, {}, "&Demo", "Run the &Demo"));
    registry.AddCommand(Command("mnuExportDemo", [] {}, {}, "&File", "E&xport Demo"));
    registry.AddCommand(Command("mnuHidden", [&] { ran.push_back("hidden"); }));  // no caption: no entry
    registry.AddCommand(Command("mBrowseMessages1", [&] { ran.push_back("browse"); }));

    QWidget window;
    QMenuBar bar(&window);
    MainCommands commands(registry, &window);
    commands.SetBuiltIn(QStringLiteral("mnuExit"), [&] { ran.push_back("exit"); });
    commands.BuildMenus(&bar);
    commands.BuildPopups();

    // A menu of its own goes before Help.
    EXPECT_EQ(Captions(bar.actions()), (QStringList{"&File", "&Edit", "&View", "&Tools", "&Demo", "&Help"}));
    ASSERT_TRUE(commands.Action(QStringLiteral("mnuDemo")));
    EXPECT_EQ(commands.Action(QStringLiteral("mnuDemo"))->text(), QStringLiteral("Run the &Demo"));
    EXPECT_EQ(commands.Action(QStringLiteral("mnuHidden")), nullptr);
    EXPECT_EQ(commands.ViewMenu()->title(), QStringLiteral("&View"));
    // A subsystem's File entry goes above the separator and Exit, which stay last.
    const QList<QAction*> file = bar.actions()[0]->menu()->actions();
    ASSERT_GE(file.size(), 3);
    EXPECT_EQ(file.back()->objectName(), QStringLiteral("mnuExit"));
    EXPECT_TRUE(file[file.size() - 2]->isSeparator());
    EXPECT_EQ(file[file.size() - 3]->objectName(), QStringLiteral("mnuExportDemo"));

    struct Case {
        const char* name;
        bool enabled;   // the menu entry
        bool runs;      // Run's answer
        Log effect;
    };
    const Case cases[] = {
        {"mnuExit", true, true, {"exit"}},            // the window's own handler goes first
        {"mnuOutbox", true, true, {"outbox"}},
        {"mnuSettings", false, false, {}},            // listed, but nobody handles it
        {"mnuHidden", false, true, {"hidden"}},       // runs by name without an entry
        {"mnuBroken", true, true, {}},                // fails, is reported, the program goes on
        {"mnuNoSuchThing", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        const QString name = QString::fromLatin1(c.name);
        if (QAction* a = commands.Action(name)) {
            EXPECT_EQ(a->isEnabled(), c.enabled);
        } else {
            EXPECT_FALSE(c.enabled);
        }
        EXPECT_EQ(commands.Run(name), c.runs);
        EXPECT_EQ(ran, c.effect);
    }
    ASSERT_EQ(prompter->shown.size(), 1u);  // the failed command's report
    EXPECT_NE(prompter->shown[0].content.find("no disk"), std::string::npos) << prompter->shown[0].content;

    // A command that says it cannot run now: disabled at the next update,
    // and it does not run.
    outboxOpen = false;
    commands.Update();
    EXPECT_FALSE(commands.Action(QStringLiteral("mnuOutbox"))->isEnabled());
    ran.clear();
    EXPECT_FALSE(commands.Run(QStringLiteral("mnuOutbox")));
    EXPECT_EQ(ran, Log{});

    // Popup entries run commands by name, are found through their popup
    // (submenus included) and are enabled like the menus.
    QMenu* trash = commands.Popup(QStringLiteral("popTrash"));
    ASSERT_TRUE(trash);
    auto entry = [&](QMenu* popup, const char* item) {
        return popup->findChild<QAction*>(QString::fromLatin1(item));
    };
    ASSERT_TRUE(entry(trash, "mnuPowerPurge2"));  // in "&Purge Deleted Messages"
    EXPECT_FALSE(entry(trash, "mnuPowerPurge2")->isEnabled());
    QMenu* newsgroup = commands.Popup(QStringLiteral("popNewsgroup"));
    ASSERT_TRUE(newsgroup);
    EXPECT_TRUE(entry(newsgroup, "mnuNGBrowse")->isEnabled());
    EXPECT_FALSE(entry(newsgroup, "mnuNGRemove")->isEnabled());
    ran.clear();
    entry(newsgroup, "mnuNGBrowse")->trigger();
    EXPECT_EQ(ran, Log{"browse"});
    EXPECT_EQ(commands.Popup(QStringLiteral("popNoSuchThing")), nullptr);

    // A subsystem that registers later: its entries come on. "Quick
    // PowerPurge" runs the command that asks first, never the plain purge.
    commands.Register(QStringLiteral("mnuPowerPurge"), [&] { ran.push_back("power purge"); });
    EXPECT_TRUE(commands.Action(QStringLiteral("mnuPowerPurge"))->isEnabled());
    EXPECT_FALSE(entry(trash, "mnuPowerPurge2")->isEnabled());
    commands.Register(QStringLiteral("mnuPowerPurge2"), [&] { ran.push_back("quick power purge"); });
    EXPECT_TRUE(entry(trash, "mnuPowerPurge2")->isEnabled());
    ran.clear();
    entry(trash, "mnuPowerPurge2")->trigger();
    EXPECT_EQ(ran, Log{"quick power purge"});
    SetPrompter(nullptr);
}

}  // namespace
}  // namespace cvp
