// The navigator in the main window, driven with the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "services/ui/QtUiBridge.h"
#include "shell/MapIni.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmMain.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::MapIni;
using test::TempDir;
using test::WaitFor;

// A right click pops up the node's commands and nothing else: the
// navigator's selection, the workspace view, the Error Log's unseen errors
// and the last view saved at exit all stay as they were.
TEST(MainNavigatorTest, ARightClickPopsUpTheCommandsAndLeavesTheSelectionAlone) {
    // The folder goes first and is removed last: the data folder named in the arguments lies
    // inside it, and the window that uses it is gone by then.
    TempDir dir;
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    SetUiBridge(std::make_shared<QtUiBridge>());
    ShellOptions o;
    o.Args = {"-ini:" + (dir / "data").string()};
    auto ini = std::make_shared<MapIni>();
    o.Ini = ini;
    // Start-up goes through these three calls before StartupComplete can turn true, so each
    // answers at once with success, and the test reaches the navigator without a database.
    o.Services.Data.Connect = [] { return true; };
    o.Services.Data.CheckReadable = [] { return 0; };
    o.Services.Data.Upgrade = [] { return true; };
    // The workgroup view's part of the tree: selecting a node opens it.
    std::vector<std::string> opened;
    // RootTag ties these callbacks to the tree below the workgroups root. Select only records the
    // node's text, so an entry in opened proves that a click was taken as a selection.
    NavigatorBranch branch;
    branch.RootTag = kNavWorkgroups;
    branch.Select = [&](QTreeWidgetItem* n) { opened.push_back(n->text(0).toStdString()); };
    // The popup is chosen by the node's text: "Trash" gives popTrash, every other node of the
    // branch, "Films" here, gives popWorkgroups.
    branch.RightClick = [](QTreeWidgetItem* n) {
        return n->text(0) == QLatin1String("Trash") ? QStringLiteral("popTrash") : QStringLiteral("popWorkgroups");
    };
    o.Registry.AddNavigatorBranch(branch);
    {
        // The window lives in a block of its own, so it is destroyed while the prompter and the
        // bridge are still set.
        FrmMain w(o);
        w.resize(900, 600);
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
        QTreeWidget* tree = w.tvNavigator;
        QTreeWidgetItem* workgroups = w.NavigatorRoot(kNavWorkgroups);
        auto* films = new QTreeWidgetItem(workgroups, QStringList(QStringLiteral("Films")));
        auto* trash = new QTreeWidgetItem(workgroups, QStringList(QStringLiteral("Trash")));
        // The children must be expanded: an item below a collapsed parent has no visible
        // rectangle, and press would have no point to click.
        workgroups->setExpanded(true);
        QTreeWidgetItem* servers = w.NavigatorRoot(kNavServers);
        // An item view gets its mouse events on the viewport, and visualItemRect answers in
        // viewport coordinates, so the centre of the rectangle can be used unchanged.
        auto press = [&](QTreeWidgetItem* node, Qt::MouseButton button) {
            QTest::mouseClick(tree->viewport(), button, {}, tree->visualItemRect(node).center());
        };
        // The state that has to survive: Servers is selected by a real left click, FrmServers is
        // the view, and one error is unseen. The Error Log's node is the first one clicked below,
        // where a selection by mistake would show.
        press(servers, Qt::LeftButton);
        ASSERT_EQ(w.CurrentView().toStdString(), "FrmServers");
        w.LogError("Test", "Navigator", "An error nobody has seen", "n/a");
        ASSERT_FALSE(w.Logs()->ErrorsSeen);

        struct Case {
            QTreeWidgetItem* node;
            const char* popup;
        };
        // The last node has no popup, so the right click there must leave no popup open at all.
        const Case cases[] = {
            {w.NavigatorRoot(kNavErrorLog), "popErrorLog"},
            {trash, "popTrash"},
            {films, "popWorkgroups"},
            {w.NavigatorRoot(kNavQueue), nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.node->text(0).toStdString());
            press(c.node, Qt::RightButton);
            EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{servers});
            EXPECT_EQ(tree->currentItem(), servers);
            EXPECT_EQ(w.CurrentView().toStdString(), "FrmServers");
            EXPECT_FALSE(w.Logs()->ErrorsSeen);
            EXPECT_TRUE(opened.empty());
            // The popup is still open when press returns, so it is looked up as the application's
            // active one. It is closed again before the next case; otherwise the Queue case would
            // find it and fail.
            QWidget* popup = QApplication::activePopupWidget();
            if (c.popup) {
                ASSERT_TRUE(popup);
                EXPECT_EQ(popup->objectName().toStdString(), c.popup);
                popup->close();
            } else {
                EXPECT_FALSE(popup);
            }
        }
        w.SaveLastView();
        // Servers is still the current view, and it is saved as "0".
        EXPECT_EQ(ini->Read("Navigator", "LastView", ""), "0");

        // A left click still opens the node.
        press(films, Qt::LeftButton);
        // Exactly one entry: the four right clicks added nothing, and this left click added
        // "Films".
        EXPECT_EQ(opened, std::vector<std::string>{"Films"});
    }
    SetPrompter(nullptr);
    SetUiBridge(nullptr);
}

}  // namespace
}  // namespace cvp
