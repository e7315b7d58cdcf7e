// The navigator on its own: its roots, the nodes a subsystem keeps below a
// root, and the last view, with hooks that record what it asks of the main
// window.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <stdexcept>

#include "shell/UiTestSupport.h"
#include "shell/ui/Navigator.h"

namespace cvp {
namespace {

using Log = std::vector<std::string>;

class NavigatorTest : public ::testing::Test {
protected:
    // The navigator of `registry`; every hook call goes into `log`.
    std::unique_ptr<Navigator> Make() {
        Navigator::Hooks hooks;
        hooks.RunCommand = [this](const QString& c) { log.push_back("run:" + c.toStdString()); };
        hooks.ShowPopup = [this](const QString& p, const QPoint&) { log.push_back("popup:" + p.toStdString()); };
        hooks.ReportError = [this](const std::string& d, const std::string& e) {
            log.push_back("error:" + d + " | " + e);
        };
        auto nav = std::make_unique<Navigator>(registry, ini, std::move(hooks));
        nav->LoadNavBar();
        return nav;
    }
    // Workgroups > wg1 > group > deeper, Workgroups > wg2.
    struct Nodes {
        QTreeWidgetItem *wg1, *group, *deeper, *wg2;
    };
    static Nodes AddWorkgroupNodes(Navigator& nav) {
        QTreeWidgetItem* root = nav.NavigatorRoot(kNavWorkgroups);
        Nodes n;
        n.wg1 = new QTreeWidgetItem(root, QStringList("wg1"));
        n.group = new QTreeWidgetItem(n.wg1, QStringList("group"));
        n.deeper = new QTreeWidgetItem(n.group, QStringList("deeper"));
        n.wg2 = new QTreeWidgetItem(root, QStringList("wg2"));
        return n;
    }
    static std::string Text(QTreeWidgetItem* node) { return node->text(0).toStdString(); }

    test::MapIni ini;
    ShellRegistry registry;
    Log log;
};

TEST_F(NavigatorTest, EachRootShowsItsViewByCommandAndHasItsPopup) {
    auto nav = Make();
    struct Root {
        const char* text;
        int tag;
        const char* command;
        const char* popup;  // empty: none
    };
    const Root roots[] = {
        {"Servers", kNavServers, "mnuShowServers", "popServers"},
        {"Workgroups", kNavWorkgroups, "mnuShowWorkgroups", "popWGRoot"},
        {"Queue", kNavQueue, "mnuShowQueue", ""},
        {"Automation", kNavAutomation, "mnuShowAutomation", "popAutomation"},
        {"Scheduler", kNavScheduler, "mnuShowScheduler", "popSchedule"},
        {"Downloaded Files", kNavDownloadedFiles, "mnuShowDownloadedFiles", "popDownloadedFiles"},
        {"Event Log", kNavEventLog, "mnuShowNotices", "popEvents"},
        {"Error Log", kNavErrorLog, "mnuShowErrorLog", "popErrorLog"},
    };
    ASSERT_EQ(nav->tvNavigator->topLevelItemCount(), static_cast<int>(std::size(roots)));
    for (int i = 0; i < static_cast<int>(std::size(roots)); ++i) {
        const Root& r = roots[i];
        SCOPED_TRACE(r.text);
        QTreeWidgetItem* item = nav->tvNavigator->topLevelItem(i);
        EXPECT_EQ(Text(item), r.text);  // in this order
        EXPECT_EQ(nav->NavigatorRoot(r.tag), item);
        EXPECT_FALSE(item->icon(0).isNull());

        log.clear();
        nav->tvNavigator->setCurrentItem(item);  // a click or the arrow keys
        EXPECT_EQ(log, Log{std::string("run:") + r.command});

        log.clear();
        nav->tvNavigatorRightClick(item, QPoint(5, 5));
        EXPECT_EQ(log, *r.popup ? Log{std::string("popup:") + r.popup} : Log{});
    }
    EXPECT_EQ(nav->NavigatorRoot(12345), nullptr);

    // A subsystem following its own selection moves the navigator's
    // without running anything; a right click on nothing does nothing.
    log.clear();
    nav->SelectNavigatorNode(nav->NavigatorRoot(kNavServers));
    EXPECT_EQ(nav->tvNavigator->currentItem(), nav->NavigatorRoot(kNavServers));
    nav->SelectNavigatorNode(nullptr);
    EXPECT_TRUE(nav->tvNavigator->selectedItems().isEmpty());
    nav->tvNavigatorRightClick(nullptr, QPoint(5, 5));
    EXPECT_EQ(log, Log{});
}

TEST_F(NavigatorTest, NodesBelowARootBelongToItsBranch) {
    NavigatorBranch b;
    b.RootTag = kNavWorkgroups;
    b.Select = [this](QTreeWidgetItem* n) { log.push_back("select:" + Text(n)); };
    b.DoubleClick = [this](QTreeWidgetItem* n) { log.push_back("double:" + Text(n)); };
    b.RightClick = [](QTreeWidgetItem* n) {
        return n->text(0) == QLatin1String("group") ? QStringLiteral("popNewsgroup") : QString();
    };
    registry.AddNavigatorBranch(b);
    auto nav = Make();
    const auto [wg1, group, deeper, wg2] = AddWorkgroupNodes(*nav);
    // A node under a root nobody keeps: nothing happens.
    auto* stray = new QTreeWidgetItem(nav->NavigatorRoot(kNavServers), QStringList("stray"));

    struct Case {
        QTreeWidgetItem* node;
        Log select, doubleClick, rightClick;
    };
    const Case cases[] = {
        {wg1, {"select:wg1"}, {"double:wg1", "select:wg1"}, {}},
        {group, {"select:group"}, {"double:group", "select:group"}, {"popup:popNewsgroup"}},
        // Below the second level a double click only selects.
        {deeper, {"select:deeper"}, {"select:deeper"}, {}},
        {stray, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.node));
        log.clear();
        nav->tvNavigator->setCurrentItem(c.node);
        EXPECT_EQ(log, c.select);
        log.clear();
        nav->tvNavigatorDblClick();
        EXPECT_EQ(log, c.doubleClick);
        // A right click elsewhere leaves the navigator's own selection alone.
        log.clear();
        nav->tvNavigatorRightClick(c.node, QPoint(5, 5));
        EXPECT_EQ(log, c.rightClick);
        EXPECT_EQ(nav->tvNavigator->currentItem(), c.node);
    }

    // Loading the roots again drops the branch's nodes.
    nav->LoadNavBar();
    EXPECT_EQ(nav->NavigatorRoot(kNavWorkgroups)->childCount(), 0);
}

TEST_F(NavigatorTest, TheLastViewIsTheSelectedNodeCountedOverTheWholeTree) {
    NavigatorBranch b;
    b.RootTag = kNavWorkgroups;
    b.Select = [this](QTreeWidgetItem* n) { log.push_back("select:" + Text(n)); };
    b.DoubleClick = [this](QTreeWidgetItem* n) { log.push_back("double:" + Text(n)); };
    registry.AddNavigatorBranch(b);
    auto nav = Make();
    const auto [wg1, group, deeper, wg2] = AddWorkgroupNodes(*nav);

    // Depth first: Servers 0, Workgroups 1, wg1 2, group 3, deeper 4, wg2 5, Queue 6, ...
    struct Case {
        QTreeWidgetItem* node;
        const char* index;
    };
    for (const Case& c : {Case{group, "3"}, Case{wg2, "5"}, Case{nav->NavigatorRoot(kNavQueue), "6"},
                          Case{nav->NavigatorRoot(kNavServers), "0"}}) {
        SCOPED_TRACE(Text(c.node));
        nav->tvNavigator->setCurrentItem(c.node);
        nav->SaveLastView();
        EXPECT_EQ(ini.values["Navigator/LastView"], c.index);

        // The next run opens it as a double click would.
        auto next = Make();
        AddWorkgroupNodes(*next);
        log.clear();
        next->RestoreView();
        EXPECT_EQ(Text(next->tvNavigator->currentItem()), Text(c.node));
        EXPECT_FALSE(log.empty());
    }
    log.clear();
    nav->tvNavigator->setCurrentItem(group);
    nav->SaveLastView();
    auto next = Make();
    AddWorkgroupNodes(*next);
    log.clear();
    next->RestoreView();
    EXPECT_EQ(log, (Log{"double:group", "select:group"}));  // the selection routine runs once

    // A saved node that is no longer there (or text that is no index) opens the first.
    for (const char* saved : {"99", "-1", "abc", ""}) {
        SCOPED_TRACE(saved);
        ini.values["Navigator/LastView"] = saved;
        log.clear();
        next->RestoreView();
        EXPECT_EQ(next->tvNavigator->currentItem(), next->NavigatorRoot(kNavServers));
        EXPECT_EQ(log, Log{"run:mnuShowServers"});
    }

    // Nothing selected: the first node.
    nav->tvNavigator->clearSelection();
    nav->SaveLastView();
    EXPECT_EQ(ini.values["Navigator/LastView"], "0");
}

TEST_F(NavigatorTest, ALastViewThatCannotBeWrittenIsReported) {
    class FailingIni : public IniStore {
    public:
        std::string Read(const std::string&, const std::string&, const std::string& def) override { return def; }
        void Write(const std::string&, const std::string&, const std::string&) override {
            throw std::runtime_error("disk full");
        }
    } failing;
    Navigator::Hooks hooks;
    hooks.ReportError = [this](const std::string& d, const std::string& e) { log.push_back(d + " | " + e); };
    Navigator nav(registry, failing, std::move(hooks));
    nav.LoadNavBar();
    nav.SaveLastView();
    EXPECT_EQ(log, Log{"The last view could not be saved | disk full"});
}

}  // namespace
}  // namespace cvp
