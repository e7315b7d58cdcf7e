// "Stop" ("Stop All Online Activity") in the running program's main window
// (offscreen, this process, the program's own registrations) while a
// connection downloads from the scripted server of the tests: the status
// display enables the queue window's Stop and the connections pane's once a
// connection is open; Pause and Start on the way keep the transfer and the
// status text's count of waiting jobs up to date; the pane's Stop ends the
// transfer and holds the job, and once no connection is left both are
// disabled again and the threads go on, the job still held.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <string>

#include "InProcessRoad.h"
#include "core/base/ThreadControl.h"
#include "engine/DisplayedRate.h"
#include "engine/ui/FrmConnections.h"
#include "queue/NzbImport.h"
#include "queue/ui/FrmQueue.h"
#include "support/NntpTestServer.h"

#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"

namespace cvp {
namespace {

using test::NntpTestServer;

class StopOnlineActivity : public test::InProcessRoad {};

TEST_P(StopOnlineActivity, BothStopItemsFollowTheConnectionsAndStopEndsTheTransfer) {
    NntpTestServer server;
    server.AddGroup("alt.binaries.stop", 0, 0);
    test::NntpTestArticle article;
    article.Number = 1;
    article.MessageID = "<slow@stop.test>";
    article.Subject = "slow";
    server.AddArticle("alt.binaries.stop", article);
    // The article trickles in for as long as the connection reads it: only
    // a Stop ends the transfer.
    server.SetEndless("ARTICLE", "220 1 <slow@stop.test> article\r\nSubject: slow\r\n\r\n",
                      std::string(98, 'y') + "\r\n", 0, "", 20);
    const auto fetches = [&] {
        const auto commands = server.Commands();
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::string& c) { return c.rfind("ARTICLE", 0) == 0; });
    };

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
    const fs::path nzb = test::WriteNzb(dir, "stop.nzb",
                                        {{"p <p@x>",
                                          "\"slow.bin\" yEnc (1/1)",
                                          "1700000000",
                                          {"alt.binaries.stop"},
                                          {{"1", "500000", "slow@stop.test"}}}});
    NzbImportOptions queued;
    queued.Queue = true;
    queued.SaveDir = saves.string();
    ASSERT_EQ(ImportNzbFile(*gui, nzb.string(), queued).Queued, 1);

    ASSERT_NO_FATAL_FAILURE(Start());
    FrmQueue* queue = FrmQueue::Instance();
    auto* pane = qobject_cast<FrmConnections*>(window->ViewWidget(QStringLiteral("FrmConnections")));
    ASSERT_TRUE(queue && pane);
    const auto stopItems = [&] {
        return std::string(queue->mnuStopQueue->isEnabled() ? "on" : "off") + "," +
               (pane->mnuConnStopQueue->isEnabled() ? "on" : "off");
    };

    ASSERT_TRUE(test::WaitFor([&] { return fetches() == 1; }, 30000)) << ErrorLog();
    EXPECT_TRUE(test::WaitFor([&] { return stopItems() == "on,on"; }, 10000)) << stopItems();
    ASSERT_GT(Control().ActiveConnections.load(), 0);
    // The pane's rows come in batches, a little after the Stop items.
    ASSERT_TRUE(test::WaitFor([&] { return pane->tvConnections->topLevelItemCount() > 0; }, 10000));
    const auto click = [&](QAction* action) {
        QWidget* button = pane->TBXToolbarConnections->widgetForAction(action);
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    // The status text as the status display shows it within a few seconds.
    const auto statusShows = [](const std::string& part) {
        return test::WaitFor([&] { return DisplayedStatusText().find(part) != std::string::npos; }, 10000);
    };
    EXPECT_TRUE(statusShows("on 1 Conn.")) << DisplayedStatusText();
    EXPECT_TRUE(statusShows("(1 job, ")) << DisplayedStatusText();

    // Pause and Start while the part is on its way: the count of waiting
    // jobs follows at once (no part arrives to bring the scheduler round),
    // the part is asked for no second time, and Stop stays available.
    ASSERT_NO_FATAL_FAILURE(click(pane->mnuConnPauseQueue));
    EXPECT_TRUE(statusShows("(0 jobs)")) << DisplayedStatusText();
    ASSERT_NO_FATAL_FAILURE(click(pane->mnuConnStartQueue));
    EXPECT_TRUE(statusShows("(1 job, ")) << DisplayedStatusText();
    EXPECT_EQ(stopItems(), "on,on");
    EXPECT_EQ(fetches(), 1);

    ASSERT_NO_FATAL_FAILURE(click(pane->mnuConnStopQueue));
    EXPECT_EQ(stopItems(), "off,off");
    EXPECT_EQ(One("select OnHold from queue"), "1");
    // The transfer ends; with no connection left the status display ends
    // the Stop, and the threads go on with the job held.
    EXPECT_TRUE(
        test::WaitFor([&] { return Control().ActiveConnections == 0 && pane->tvConnections->topLevelItemCount() == 0; },
                      10000));
    EXPECT_TRUE(test::WaitFor([&] { return !Control().StopRequested && !Control().PauseAllThreads; }, 10000));
    EXPECT_TRUE(test::WaitFor([&] { return One("select InProcess from queue") == "0"; }, 10000));
    EXPECT_EQ(One("select HoldReason from queue"), "Held by user");
    EXPECT_EQ(stopItems(), "off,off");
    EXPECT_EQ(fetches(), 1);
    EXPECT_TRUE(statusShows("Offline (1 job, ")) << DisplayedStatusText();
    Quit();
}

INSTANTIATE_TEST_SUITE_P(Engines, StopOnlineActivity, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
