// The program's lists and texts follow what changed behind them (offscreen,
// this process, the program's own registrations, against the INN of the
// test set-up): a restore in the Trash keeps the reloaded Trash on view
// and puts the messages back into their open list; Delete All and a
// PowerPurge leave no row of theirs in the open list, nor does an
// automation rule that deletes messages; an NZB taken from a
// watch folder brings Imported Messages into the navigator; the status
// bar counts what a quick filter shows; other views show the program's own
// caption; and the Welcome of a new MariaDB catalog names it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "InProcessRoad.h"
#include "WindowRoadViews.h"
#include "automation/RuleStore.h"
#include "automation/ScheduleRunner.h"
#include "automation/ui/FrmWGAutomate.h"
#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"
#include "backup/AutoWatchSettings.h"
#include "core/base/Version.h"
#include "maintenance/ui/FrmTrash.h"
#include "messages/MessageCommands.h"
#include "services/CommandNames.h"
#include "services/ListViewState.h"
#include "services/NodeData.h"
#include "settings/ui/FrmBodyStorage.h"

namespace cvp {
namespace {

class ListsFollowChanges : public test::InProcessRoad {
protected:
    // A group of `articles` texts in the workgroup "Lists", its headers
    // fetched by the program.
    void Prepare(int articles) {
        group = inn.NewGroup("lists");
        ASSERT_TRUE(inn.Feed(group, articles));
        ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
        AddInnServer(1);
        ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
        wg = AddWorkgroup("Lists", {group}, "Test INN");
        ASSERT_GT(wg, 0);
        ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers");
        ng = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + group + "'"));
        ASSERT_EQ(Count("from wgheaders where WorkgroupID=" + std::to_string(wg)), std::to_string(articles));
    }

    QTreeWidgetItem* Nav(int depth, int tag, int parentTag) {
        return test::FindNavigatorItem(window->tvNavigator, depth, tag, parentTag);
    }
    QTreeWidgetItem* Root(int tag) { return window->NavigatorRoot(tag); }
    QWidget* List() { return window->ViewWidget(QStringLiteral("FrmMessages")); }
    // The Message-IDs the list shows.
    std::vector<std::string> Refs() {
        std::vector<std::string> refs;
        for (const test::ListRow& r : test::MessageRows(List()))
            if (!r.Dummy && !r.MessageRef.empty())
                refs.push_back(r.MessageRef);
        return refs;
    }
    // A click on the subscription in the navigator; true once the list is
    // on view with `rows` messages of it.
    bool OpenGroup(std::size_t rows) {
        QTreeWidgetItem* node = nullptr;
        if (!test::WaitFor([&] { return (node = Nav(2, ng, wg)) != nullptr; }, 10000))
            return false;
        window->tvNavigator->setCurrentItem(node);
        return test::WaitFor(
            [&] {
                return List() && List()->isVisible() && test::ShowsLoadedGroup(List(), wg, ng) && Refs().size() == rows;
            },
            15000);
    }
    // The list's command of that name, as its menus run it.
    void RunListCommand(const char* name) {
        for (QAction* a : List()->findChildren<QAction*>())
            if (a->property(kMessageCommandProperty).toString() == QLatin1String(name)) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no action runs " << name;
    }
    std::string Panel0() {
        auto* label = window->findChild<QLabel*>(QStringLiteral("StatusBarMainText0"));
        return label ? label->text().toStdString() : "<no panel>";
    }
    std::string View() { return window->CurrentView().toStdString(); }

    std::string group;
};

// Restore Selected and Restore All keep the Trash on view, read again, with
// its node in the navigator and the workgroup left open; the messages are
// back in their list when it is opened again (it was open before).
TEST_P(ListsFollowChanges, ARestoreShowsTheReloadedTrashAndTheMessagesInTheirList) {
    ASSERT_NO_FATAL_FAILURE(Prepare(6));
    prompter->answers["Restore ALL messages from the Trash?"] = kResultYes;
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(OpenGroup(6)) << Refs().size();
    ASSERT_TRUE(test::SelectAllWhenSettled(List()));
    RunListCommand(msgcmd::DeleteSelected);
    ASSERT_TRUE(test::WaitFor([&] { return Refs().empty(); }, 10000))
        << Refs().size() << " listed, " << Count("from wgheaders where IsDeleted=1") << " deleted; "
        << ::testing::PrintToString(prompter->shown);
    // One message back, then the others.
    const struct {
        bool all;
        int trashBefore, trashAfter;
        std::size_t listed;
    } restores[] = {{false, 6, 5, 1}, {true, 5, 0, 6}};
    for (const auto& r : restores) {
        SCOPED_TRACE(r.all ? "Restore All" : "Restore Selected");
        QTreeWidgetItem* trashNode = Nav(1, TrashNodeTag, kNavWorkgroups);
        ASSERT_TRUE(trashNode);
        window->tvNavigator->setCurrentItem(trashNode);
        ASSERT_EQ(View(), "FrmTrash");
        auto* trash = dynamic_cast<TFrmTrash*>(window->ViewWidget(QStringLiteral("FrmTrash")));
        ASSERT_TRUE(trash);
        trash->tbtnRefresh->trigger();
        ASSERT_EQ(trash->Model()->rowCount(), r.trashBefore);
        Nav(1, wg, kNavWorkgroups)->setExpanded(true);  // the user opened it
        if (r.all) {
            trash->tbtnRestoreAllMessages->trigger();
        } else {
            trash->List()->selectRow(0);
            trash->tbtnRestoreSelected->trigger();
        }
        EXPECT_EQ(View(), "FrmTrash");
        EXPECT_EQ(trash->Model()->rowCount(), r.trashAfter);
        EXPECT_EQ(window->tvNavigator->currentItem(), Nav(1, TrashNodeTag, kNavWorkgroups));
        ASSERT_TRUE(Nav(1, wg, kNavWorkgroups));
        EXPECT_TRUE(Nav(1, wg, kNavWorkgroups)->isExpanded());
        window->grab().save(QString::fromStdString(
            (ArtefactFolder() / (std::string("lists_after_") + (r.all ? "restore_all" : "restore_selected") + ".png"))
                .string()));

        EXPECT_TRUE(OpenGroup(r.listed)) << Refs().size() << " messages listed";
        EXPECT_EQ(window->windowTitle().toStdString(), ProgramCaption() + " - " + ListView().MessageViewName());
        EXPECT_FALSE(ListView().MessageViewName().empty());
    }
    EXPECT_EQ(ErrorLog(), "");
}

// Delete All on the group on view empties its list at once; with the list
// off view, Delete All and a PowerPurge leave nothing of theirs in it when
// it comes back (View, Messages).
TEST_P(ListsFollowChanges, DeleteAllAndAPowerPurgeLeaveNoRowsInTheOpenList) {
    ASSERT_NO_FATAL_FAILURE(Prepare(6));
    prompter->answers["Delete all messages in \"" + group + "\"?"] = kResultYes;
    prompter->answers["Restore ALL messages from the Trash?"] = kResultYes;
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(OpenGroup(6));
    ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::DeleteAllMessages)));
    EXPECT_TRUE(test::WaitFor([&] { return Refs().empty(); }, 10000)) << Refs().size() << " rows kept";
    EXPECT_EQ(Count("from wgheaders where IsDeleted=1"), "6");

    // All back, then deleted and purged while the Workgroups view is on.
    window->tvNavigator->setCurrentItem(Nav(1, TrashNodeTag, kNavWorkgroups));
    auto* trash = dynamic_cast<TFrmTrash*>(window->ViewWidget(QStringLiteral("FrmTrash")));
    ASSERT_TRUE(trash);
    trash->tbtnRefresh->trigger();
    trash->tbtnRestoreAllMessages->trigger();
    ASSERT_TRUE(OpenGroup(6)) << Refs().size();
    window->ShowForm(QStringLiteral("FrmWorkgroups"));
    ASSERT_FALSE(List()->isVisible());
    ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::DeleteAllMessages)));
    ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::PowerPurge)));
    ASSERT_EQ(Count("from wgheaders where WorkgroupID=" + std::to_string(wg)), "0");
    window->ShowForm(QStringLiteral("FrmMessages"));
    EXPECT_TRUE(test::WaitFor([&] { return Refs().empty(); }, 10000)) << Refs().size() << " rows kept";
    EXPECT_EQ(ErrorLog(), "");
}

// A PowerPurge empties the Trash's list of what it purged: on view at
// once, off view when the Trash is shown again.
TEST_P(ListsFollowChanges, APowerPurgeLeavesNoRowsInTheTrash) {
    ASSERT_NO_FATAL_FAILURE(Prepare(4));
    prompter->answers["Delete all messages in \"" + group + "\"?"] = kResultYes;
    ASSERT_NO_FATAL_FAILURE(Start());
    auto* trash = dynamic_cast<TFrmTrash*>(window->ViewWidget(QStringLiteral("FrmTrash")));
    ASSERT_TRUE(trash);
    for (const bool onView : {true, false}) {
        SCOPED_TRACE(onView ? "on view" : "off view");
        if (onView) {
            ASSERT_TRUE(OpenGroup(4));
            ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::DeleteAllMessages)));
            ASSERT_TRUE(test::WaitFor([&] { return Refs().empty(); }, 10000));
        } else {
            // Deleted messages of the workgroup, as Delete leaves them.
            for (const std::string name : {"a", "b", "c", "d"})
                Exec("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, "
                     "FolderID, IsDeleted) values ('<" +
                     name + "@purged>', '" + name + "', 'x@y', '" + name + "', " + std::to_string(wg) + ", " +
                     std::to_string(ng) + ", 0, 1)");
        }
        window->tvNavigator->setCurrentItem(Nav(1, TrashNodeTag, kNavWorkgroups));
        ASSERT_EQ(View(), "FrmTrash");
        trash->tbtnRefresh->trigger();
        ASSERT_EQ(trash->Model()->rowCount(), 4);
        if (!onView)
            window->ShowForm(QStringLiteral("FrmWorkgroups"));
        ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::PowerPurge)));
        ASSERT_EQ(Count("from wgheaders where IsDeleted=1"), "0");
        if (onView) {
            EXPECT_EQ(trash->Model()->rowCount(), 0);
        }
        window->tvNavigator->setCurrentItem(Nav(1, TrashNodeTag, kNavWorkgroups));
        ASSERT_EQ(View(), "FrmTrash");
        EXPECT_EQ(trash->Model()->rowCount(), 0);
    }
    EXPECT_EQ(ErrorLog(), "");
}

// Messages an automation rule sends to the Trash leave the open list: run
// by the rule's Execute in the Automation view while the list is off view
// (they are gone when it comes back), and by the scheduled "Run Automation
// Rules" while the list is on view (they go at once).
TEST_P(ListsFollowChanges, RowsAnAutomationRuleDeletedLeaveTheOpenList) {
    ASSERT_NO_FATAL_FAILURE(Prepare(6));
    // A rule of the workgroup that deletes the messages whose subject ends so.
    auto deleting = [&](const std::string& description, const std::string& ending) {
        Rule r;
        r.Description = description;
        r.WorkgroupID = wg;
        r.Subject = true;
        r.Subj1 = {"RX", ending + "$"};
        r.Delete = true;
        ASSERT_FALSE(RuleStore(*gui).Write(r));
    };
    auto deleted = [&] { return Column("select MessageRef from wgheaders where IsDeleted=1 order by MessageRef"); };
    auto listsNoneOf = [&](const std::vector<std::string>& gone) {
        for (const std::string& ref : Refs())
            if (std::find(gone.begin(), gone.end(), ref) != gone.end())
                return false;
        return true;
    };
    ASSERT_NO_FATAL_FAILURE(deleting("Drop the second", "bulk 2"));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(OpenGroup(6));

    window->tvNavigator->setCurrentItem(Root(kNavAutomation));
    ASSERT_EQ(View(), "FrmAutomation");
    TFrmWGAutomate* rules = TFrmWGAutomate::Instance();
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->tvAutoSettings->topLevelItemCount(), 1);
    rules->tvAutoSettings->setCurrentItem(rules->tvAutoSettings->topLevelItem(0));
    rules->mnuExecuteRule->trigger();
    ASSERT_EQ(deleted().size(), 1u) << ::testing::PrintToString(prompter->shown);
    window->ShowForm(QStringLiteral("FrmMessages"));
    EXPECT_TRUE(test::WaitFor([&] { return Refs().size() == 5 && listsNoneOf(deleted()); }, 10000))
        << Refs().size() << " rows listed";

    ASSERT_NO_FATAL_FAILURE(deleting("Drop the fifth", "bulk 5"));
    ASSERT_TRUE(ScheduledTaskPlugins().RunAutomationRules);
    ScheduledTaskPlugins().RunAutomationRules(wg);
    ASSERT_EQ(deleted().size(), 2u);
    EXPECT_EQ(View(), "FrmMessages");
    EXPECT_TRUE(test::WaitFor([&] { return Refs().size() == 4 && listsNoneOf(deleted()); }, 10000))
        << Refs().size() << " rows listed";
    EXPECT_EQ(ErrorLog(), "");
}

// An NZB taken from a watch folder brings Imported Messages into the
// navigator, as the other imports do, and the view on show stays.
TEST_P(ListsFollowChanges, AWatchFolderImportShowsImportedMessagesInTheNavigator) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const fs::path watched = dir / "watched";
    fs::create_directories(watched);
    AutoWatchSettings s;
    s.Folders[0] = {true, watched.string(), 0, "", 0, false};
    s.Save(AutoWatchIniPath(data));
    setenv("CVP_AUTOWATCH_POLL_MS", "100", 1);
    ASSERT_NO_FATAL_FAILURE(Start());
    unsetenv("CVP_AUTOWATCH_POLL_MS");
    window->tvNavigator->setCurrentItem(Root(kNavQueue));
    ASSERT_EQ(View(), "FrmQueue");
    ASSERT_FALSE(Nav(1, ImportedMessagesNodeTag, kNavWorkgroups));
    const std::vector<test::FileSpec> files = {
        {"p <p@x>", "\"watched.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", "watched1@x"}}}};
    const fs::path nzb = test::WriteNzb(dir, "watched.nzb", files);
    fs::rename(nzb, watched / "watched.nzb");
    EXPECT_TRUE(test::WaitFor([&] { return Nav(1, ImportedMessagesNodeTag, kNavWorkgroups) != nullptr; }, 20000))
        << Count("from wgheaders where WorkgroupID=0") << " imported";
    EXPECT_EQ(View(), "FrmQueue");
    EXPECT_EQ(window->tvNavigator->currentItem(), Root(kNavQueue));
}

// Status panel 0 counts the messages a quick filter shows; another view
// shows the program's caption and no count, and the list's come back with it.
TEST_P(ListsFollowChanges, TheCountsFollowTheQuickFilterAndOtherViewsShowNoGroup) {
    ASSERT_NO_FATAL_FAILURE(Prepare(12));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(OpenGroup(12));
    const std::string caption = ProgramCaption() + " - " + ListView().MessageViewName();
    EXPECT_EQ(window->windowTitle().toStdString(), caption);
    EXPECT_EQ(Panel0(), "12 Messages, 12 Unread");

    auto* box = List()->findChild<QLineEdit*>(QStringLiteral("edtQuickFilter"));
    auto* style = List()->findChild<QComboBox*>(QStringLiteral("cmbQFilterStyle"));
    ASSERT_TRUE(box && style);
    style->setCurrentIndex(2);  // Regex
    box->setText(QStringLiteral("bulk 1[01]$"));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(Panel0(), "2 Messages, 2 Unread");

    window->tvNavigator->setCurrentItem(Root(kNavQueue));
    ASSERT_EQ(View(), "FrmQueue");
    EXPECT_EQ(window->windowTitle().toStdString(), ProgramCaption());
    EXPECT_EQ(Panel0(), "");

    window->tvNavigator->setCurrentItem(Nav(2, ng, wg));
    ASSERT_EQ(View(), "FrmMessages");
    EXPECT_EQ(window->windowTitle().toStdString(), caption);
    EXPECT_EQ(Panel0(), "2 Messages, 2 Unread");
    box->clear();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(Panel0(), "12 Messages, 12 Unread");
}

INSTANTIATE_TEST_SUITE_P(Engines, ListsFollowChanges, ::testing::Values(Engine::ADS), test::EngineName);

// The Welcome of a first start on a new MariaDB catalog names the catalog
// and the server the program connected to.
class WelcomeRoad : public test::InProcessRoad {};

TEST_P(WelcomeRoad, TheWelcomeNamesTheCatalogAndTheServer) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    // The first run's question comes once, while the body storage is not chosen.
    Query q(*gui);
    q.SQL.Add("delete from settings where SettingName='BodiesAsFiles'");
    q.ExecSQL();
    std::string said;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<FrmBodyStorage*>(QApplication::activeModalWidget())) {
            answer.stop();
            said = d->lblDatabase->text().toStdString();
            d->grab().save(QString::fromStdString((ArtefactFolder() / "welcome_mariadb.png").string()));
            d->btnOK->click();
        }
    });
    answer.start(20);
    ASSERT_NO_FATAL_FAILURE(Start());
    answer.stop();
    const MariaDbParams p = mariadb->Params(mariadb->Catalog());
    EXPECT_EQ(said,
              "You are using MySQL as your database engine, connected to catalog " + p.catalog + " on " + p.host + ".");
}

INSTANTIATE_TEST_SUITE_P(Engines, WelcomeRoad, ::testing::Values(Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
