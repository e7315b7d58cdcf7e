// The running program's main window (offscreen, this process, the
// program's own registrations) on MariaDB (the tables as the program makes
// them: MyISAM), whose sessions the server ends
// while the server stays up (an administrator's KILL CONNECTION, a proxy
// that drops idle sessions): opening a workgroup and Header Search work on
// new sessions, without a word of the old ones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

#include "InProcessRoad.h"
#include "WindowRoadViews.h"
#include "core/db/MariaDbConnection.h"
#include "messages/ui/HeaderSearchDialog.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmMain.h"

namespace cvp {
namespace {

class SessionsLostWindow : public test::InProcessRoad {
protected:
    // Ends every session of the program's catalog but the test's own; how
    // many.
    std::size_t KillProgramSessions() {
        MariaDbConnection admin("admin", mariadb->Params(""));
        admin.Connect();
        const unsigned long own = dynamic_cast<MariaDbConnection&>(*gui).ServerThreadId();
        std::size_t killed = 0;
        for (const std::string& id :
             test::FirstColumn(admin, "select ID from information_schema.PROCESSLIST where DB='" + mariadb->Catalog() +
                                          "' and ID<>" + std::to_string(own))) {
            try {
                admin.ExecRaw("KILL CONNECTION " + id);
                ++killed;
            } catch (const DatabaseError&) {
                // It ended meanwhile.
            }
        }
        return killed;
    }
    // Header Search for `text` from the Tools menu's command: what the
    // search says of its finds, and the rows the message list shows.
    std::string Search(const QString& text) {
        EXPECT_TRUE(window->RunCommand(QStringLiteral("mnuHeaderSearch")));
        HeaderSearchDialog* search = nullptr;
        EXPECT_TRUE(test::WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<HeaderSearchDialog*>(w); d && d->isVisible())
                    search = d;
            return search != nullptr;
        }));
        if (!search)
            return "no search window";
        search->edSearchText->clear();
        QTest::keyClicks(search->edSearchText, text);
        QSignalSpy finished(search, &HeaderSearchDialog::SearchFinished);
        QTest::mouseClick(search->btnSearch, Qt::LeftButton);
        EXPECT_TRUE(finished.count() > 0 || finished.wait(20000));
        const std::string said = search->lblStatus->text().toStdString();
        QWidget* list = window->ViewWidget(QStringLiteral("FrmMessages"));
        if (!list)
            return said + "; no message list";
        test::WaitFor([&] { return list->isVisible() && test::MessageRows(list).size() == 3; }, 15000);
        return said + "; " + std::to_string(test::MessageRows(list).size()) + " rows";
    }
    // The workgroup opened from the navigator, as a click selects it: the
    // rows of its message list (none when the workgroup could not be read).
    std::size_t OpenWorkgroup(int id) {
        QTreeWidgetItem* root = window->NavigatorRoot(kNavWorkgroups);
        QTreeWidgetItem* node = nullptr;
        for (int i = 0; root && i < root->childCount(); ++i)
            if (root->child(i)->data(0, Qt::UserRole).toInt() == id)
                node = root->child(i);
        EXPECT_TRUE(node);
        if (!node)
            return 0;
        const std::size_t refused = Refusals();
        window->tvNavigator->setCurrentItem(node);
        QApplication::processEvents();
        if (Refusals() != refused)
            return 0;
        QWidget* list = window->ViewWidget(QStringLiteral("FrmMessages"));
        if (!list)
            return 0;
        test::WaitFor([&] { return list->isVisible() && test::MessageRows(list).size() == 3; }, 15000);
        return Refusals() != refused ? 0 : test::MessageRows(list).size();
    }
    std::size_t Refusals() const {
        const auto& shown = prompter->shown;
        return static_cast<std::size_t>(
            std::count(shown.begin(), shown.end(), "Unable to retrieve Workgroup information"));
    }
};

TEST_P(SessionsLostWindow, AWorkgroupAndHeaderSearchOpenAfterTheSessionsWereKilled) {
    const std::string group = inn.NewGroup("killed");
    ASSERT_TRUE(inn.Feed(group, 3));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(test::kMyIsamTables));
    AddInnServer(1);
    ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Killed", {group}, "Test INN");
    ASSERT_GT(wg, 0);
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers");
    ASSERT_NO_FATAL_FAILURE(InProcessRoad::Start());
    const std::string found = "3 messages found; 3 rows";
    // Both sessions in use once.
    ASSERT_EQ(Search(QStringLiteral("bulk")), found);

    // The windows', the search's and every thread's.
    EXPECT_GE(KillProgramSessions(), 3u);
    EXPECT_EQ(OpenWorkgroup(wg), 3u);
    EXPECT_EQ(Search(QStringLiteral("bulk")), found);

    // Again, now that the new sessions went as well.
    EXPECT_GE(KillProgramSessions(), 3u);
    EXPECT_EQ(Search(QStringLiteral("bulk")), found);
    EXPECT_EQ(OpenWorkgroup(wg), 3u);

    EXPECT_EQ(Refusals(), 0u) << ::testing::PrintToString(prompter->shown);
    Quit();
    EXPECT_EQ(ErrorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, SessionsLostWindow, ::testing::Values(Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
