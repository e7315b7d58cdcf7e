// The start-up check of the running program's commands (offscreen, this
// process, the program's own registrations): every entry of a menu, popup,
// toolbar or the tray that runs a command by its name finds a handler for
// it, unless the command is one this build does not carry out. A command
// renamed on one side only, or a registration dropped, shows here as a
// name without a handler.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <set>
#include <string>

#include "InProcessRoad.h"
#include "messages/MessageCommands.h"
#include "services/CommandNames.h"
#include "workgroups/ui/FrmWorkgroups.h"

namespace cvp {
namespace {

class CommandsRoad : public test::InProcessRoad {};

// Main-window commands that menus name but this build or set-up leaves
// out: their entries stay disabled.
const std::set<std::string> kNotBuiltHere = {
    "mnuCheckForUpdates",  // only with an update address a real server answers at
};

// Built, but available only while a field that they act on has the focus:
// here a list has it. MainWindowKeys drives them in a field.
const std::set<std::string> kOnlyInAField = {"mnuEditCopy", "mnuEditCut", "mnuEditPaste"};

// Message-window commands likewise.
const std::set<std::string> kListCommandsNotBuiltHere = {};

// The action's widget path ("FrmMain/FrmWorkgroups/mnuWorkgroups/mnuNew").
std::string PathOf(const QObject* o) {
    std::string path;
    for (; o; o = o->parent())
        path = o->objectName().toStdString() + (path.empty() ? "" : "/" + path);
    return path;
}

bool InWorkgroupsView(const QObject* o) {
    for (; o; o = o->parent())
        if (qobject_cast<const FrmWorkgroups*>(o))
            return true;
    return false;
}

TEST_P(CommandsRoad, EveryMenuToolbarAndTrayCommandHasAHandler) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());

    const auto& viewOwn = FrmWorkgroups::OwnCommands();
    std::set<std::string> named, unhandled, listNamed, listUnhandled;
    std::string where;
    for (QAction* a : window->findChildren<QAction*>()) {
        if (!a->isVisible())
            continue;  // an entry another takes the place of
        if (const QVariant v = a->property(kCommandProperty); v.isValid()) {
            const QString name = v.toString();
            named.insert(name.toStdString());
            const bool own = InWorkgroupsView(a) && std::any_of(viewOwn.begin(), viewOwn.end(), [&](const char* c) {
                                 return name == QLatin1String(c);
                             });
            if (!own && !kOnlyInAField.count(name.toStdString()) && !window->HasCommand(name) &&
                !window->Registry().Command(name)) {
                unhandled.insert(name.toStdString());
                where += PathOf(a) + " runs " + name.toStdString() + "\n";
            }
        }
        if (const QVariant v = a->property(kMessageCommandProperty); v.isValid()) {
            const std::string name = v.toString().toStdString();
            listNamed.insert(name);
            if (!HasMessageCommand(name)) {
                listUnhandled.insert(name);
                where += PathOf(a) + " runs " + name + "\n";
            }
        }
    }
    // The walk reached the menu bar, the navigator's popups, the views'
    // toolbars and the tray.
    for (const char* name : {"mnuExit", "mnuSettings", "mBrowseMessages1", "mnuConnStartQueue", "mnuPowerPurge",
                             "mnuGetNewHeadersSelected"})
        EXPECT_TRUE(named.count(name)) << name;
    for (const char* name : {"SaveAttachments1Click", "SelectedMessages1Click", "Properties"})
        EXPECT_TRUE(listNamed.count(name)) << name;
    EXPECT_EQ(unhandled, kNotBuiltHere) << where;
    EXPECT_EQ(listUnhandled, kListCommandsNotBuiltHere) << where;
}

INSTANTIATE_TEST_SUITE_P(Engines, CommandsRoad, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
