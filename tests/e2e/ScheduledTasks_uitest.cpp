// Scheduled tasks in the running program (offscreen, this process), on both
// engines against the INN of the test set-up: a due "Get New Headers" fills
// the workgroup's subscription, the queue's Stop and Start commands run as
// tasks, the Event Log names each run, and a due "Exit Program" ends the
// program through its own shutdown. On a MariaDB server that restarts, a
// pass waits for the database as every thread does.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

#include "InProcessRoad.h"
#include "PrivateMariaDb.h"
#include "app/ProgramOptions.h"
#include "automation/ScheduleRunner.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/MariaDbConnection.h"
#include "servers/HeaderJobs.h"
#include "servers/ServerRecord.h"
#include "services/ui/QtUiBridge.h"
#include "shell/UiTestSupport.h"

namespace cvp {
namespace {

class ScheduledTasksRoad : public test::InProcessRoad {
protected:
    // A task due a minute ago, and a wake for the scheduler.
    std::int64_t AddDue(const char* type, int workgroupID, int priority) {
        ScheduledTask t;
        t.EventType = type;
        t.Days.fill(true);
        t.StartTime = 3;
        t.WorkgroupID = workgroupID;
        t.Priority = priority;
        t.NextRun = InstantToWall(SystemClockNow() - std::chrono::minutes(1));
        ScheduleStore(*gui).Insert(t);
        SchedulerWake().Set();
        return t.EventID;
    }
    std::string Count(const std::string& sql) { return One("select count(*) " + sql); }
    void Exec(const std::string& sql) { gui->ExecRaw(sql); }
    std::string One(const std::string& sql) {
        Query q(*gui);
        q.SQL.Add(sql);
        q.Open();
        std::string v = q.Eof() ? "<none>" : q.Fields(0).AsString();
        q.Close();
        return v;
    }
};

TEST_P(ScheduledTasksRoad, DueTasksRunThroughTheProgramsOwnCommands) {
    const std::string group = inn.NewGroup("sched");
    ASSERT_TRUE(inn.Feed(group, 6));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(2);
    // Every setting at its default: the scheduled exit asks nothing.
    ASSERT_EQ(IniFile(data / "cvp.ini").ReadString("Shutdown", "ConfirmOnExit", "1"), "1");

    SetPrompter(prompter);
    std::vector<std::string> args{"-ini:" + data.string(), "-autostart"};
    window = std::make_unique<FrmMain>(BuildShellOptions(args, ParseCommandLine(args), true));
    window->resize(1100, 700);
    window->show();
    ASSERT_TRUE(test::WaitFor([&] { return window->StartupComplete(); }, 30000));
    ASSERT_TRUE(test::WaitFor([&] { return Count("from newsgroups where GroupName='" + group + "'") == "1"; }, 30000))
        << ErrorLog();
    const int wg = AddWorkgroup("Scheduled", {group}, "Test INN");
    ASSERT_GT(wg, 0);

    const std::int64_t headers = AddDue(kTaskGetNewHeaders, wg, 2);
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return Count("from wgheaders where WorkgroupID=" + std::to_string(wg)) == "6" && Count("from queue") == "0";
        },
        30000))
        << Count("from wgheaders") << " " << Count("from queue") << ErrorLog();
    // Run once, and due again tomorrow at three.
    const ScheduledTask after = *ScheduleStore(*gui).Load(headers);
    ASSERT_TRUE(after.LastRun);
    ASSERT_TRUE(after.NextRun);
    EXPECT_GT(WallToInstant(*after.NextRun), SystemClockNow());
    EXPECT_EQ(DecodeDateTime(*after.NextRun).hour, 3);

    // The view lists it with its runs; the Tools menu opens it.
    QAction* entry = window->CommandAction(QStringLiteral("mnuScheduler"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(), QStringLiteral("&Scheduler"));
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuScheduler")));
    QApplication::processEvents();
    const fs::path shot = ArtefactFolder() / ("scheduler_" + test::EngineName({GetParam(), 0}) + ".png");
    EXPECT_TRUE(window->grab().save(QString::fromStdString(shot.string())));

    // The queue's Stop and Start: a waiting job of a disabled server (which
    // no worker takes) is held, then released.
    TServerRecord off = InnServerRow("Switched off", inn.Port());
    const int offID = InsertServer(*gui, off, Now());
    ASSERT_TRUE(ToggleServerDisabled(*gui, offID));  // a new row is always on
    THeaderJob job;
    job.Description = "Get new headers in " + group;
    job.JobParams = "NEW";
    job.ServerID = offID;
    job.WorkgroupID = wg;
    job.NewsgroupID = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + group + "'"));
    InsertHeaderJob(*gui, job);
    const std::string held = "from queue where ServerID=" + std::to_string(offID) + " and OnHold=1";
    ASSERT_EQ(Count(held), "0");
    AddDue(kTaskStopQueue, 0, 5);
    EXPECT_TRUE(test::WaitFor([&] { return Count(held) == "1"; }, 10000)) << Count("from queue");
    AddDue(kTaskStartQueue, 0, 6);
    EXPECT_TRUE(test::WaitFor([&] { return Count(held) == "0"; }, 10000)) << Count("from queue");
    EXPECT_EQ(Count("from queue where ServerID=" + std::to_string(offID)), "1");
    // An empty queue: leaving asks nothing.
    Exec("delete from queue");

    AddDue(kTaskExitProgram, 0, 1);
    ASSERT_TRUE(test::WaitFor([&] { return window->Threads().AllEnded(); }, 30000)) << ErrorLog();
    QTest::qWait(50);
    window.reset();

    const std::string events = EventLogs();
    for (const char* line : {"Scheduled task: Get New Headers (Workgroup Scheduled)", "Scheduled task: Stop Queue",
                             "Scheduled task: Start Queue", "Scheduled task: Exit Program"})
        EXPECT_NE(events.find(line), std::string::npos) << line << "\n" << events;
    EXPECT_LT(events.find("Scheduled task: Stop Queue"), events.find("Scheduled task: Start Queue"));
    EXPECT_EQ(ErrorLog().find("Scheduler"), std::string::npos) << ErrorLog();
}

// A due "Exit Program" while the About box is open, with nobody there to
// close it: the box is dropped and the program ends through its shutdown.
// It runs under the application's loop, as in the program, so that the box
// is a nested level of it.
TEST_P(ScheduledTasksRoad, ADueExitEndsTheProgramWithTheAboutBoxOpen) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    bool aboutShown = false, aboutEnded = false, leftOpen = false;
    // The box left open keeps the program running: after 20 s the test
    // closes it itself, and fails.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        leftOpen = true;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible() && d->isModal())
                d->reject();
    });
    rescue.start(20000);
    QTimer::singleShot(0, window.get(), [&] {
        QTimer::singleShot(0, [&] {
            aboutShown = QApplication::activeModalWidget() &&
                         QApplication::activeModalWidget()->objectName() == QLatin1String("FrmAbout");
            AddDue(kTaskExitProgram, 0, 1);
        });
        EXPECT_TRUE(window->RunCommand(QStringLiteral("mnuAbout")));
        aboutEnded = true;
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);  // the program's shutdown ends it
    EXPECT_TRUE(aboutShown);
    EXPECT_TRUE(aboutEnded);
    EXPECT_FALSE(leftOpen) << "the scheduled exit waited for the About box";
    EXPECT_TRUE(window->Threads().AllEnded());
    window.reset();
    EXPECT_NE(EventLogs().find("Scheduled task: Exit Program"), std::string::npos) << EventLogs();
}

INSTANTIATE_TEST_SUITE_P(Engines, ScheduledTasksRoad, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

// On a MariaDB server of the test's own, which it stops and starts again.
class ScheduledTasksRestart : public ScheduledTasksRoad {
protected:
    // Whether something takes connections on the loopback port.
    static bool Listening(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const bool taken = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (fd >= 0)
            ::close(fd);
        return taken;
    }
    void TearDown() override {
        window.reset();
        gui.reset();
        server.Run("stop");
        ScheduledTasksRoad::TearDown();
    }
    test::PrivateMariaDb server{dir / "mariadb"};
};

// The scheduler's pass reads the schedule while the server is down: it
// waits for the database with every thread (the loss named once, its end
// in the Event Log) instead of failing, and tasks run again once the
// server is back.
TEST_P(ScheduledTasksRestart, APassWhileTheServerRestartsWaitsForIt) {
    ASSERT_TRUE(server.Run("start"));
    {
        MariaDbConnection admin("admin", server.Params(""));
        admin.Connect();
        admin.ExecRaw("CREATE DATABASE cvprestart CHARACTER SET latin1");
    }
    gui = std::make_unique<MariaDbConnection>("road", server.Params("cvprestart"));
    gui->Connect();
    // The tables as the program makes them (MyISAM).
    ASSERT_TRUE(test::BuildSchema(*gui, false));
    WriteMariaDbConnection(server.Params("cvprestart"));
    IniFile ini(data / "cvp.ini");
    ini.WriteString("Database", "RetrySeconds", "1");
    ini.WriteString("Database", "RetryMaxSeconds", "1");
    ASSERT_EQ(Run("first", {"-autoquitwhenidle"}, 60), 0) << Log("first");
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    // The server's group list fetched: nothing left to do.
    ASSERT_TRUE(test::WaitFor([&] { return Count("from queue") == "0"; }, 30000)) << ErrorLog();

    // The server stops; the moment it takes no more connections the
    // scheduler is woken, so that its pass is the first to meet the loss
    // (the threads look again only every few seconds).
    std::atomic<bool> stopped{false};
    std::thread stopping([&] { stopped = server.Run("stop"); });
    const bool gone = test::WaitFor([&] { return !Listening(server.Port()); }, 60000);
    SchedulerWake().Set();
    EXPECT_TRUE(test::WaitFor([] { return Control().DatabaseOutage.load(); }, 20000)) << ErrorLog();
    ASSERT_TRUE(test::WaitFor([&] { return stopped.load(); }, 60000));
    stopping.join();
    ASSERT_TRUE(gone);
    ASSERT_TRUE(server.Run("start"));
    EXPECT_TRUE(test::WaitFor([] { return !Control().DatabaseOutage.load(); }, 30000));
    const std::int64_t stop = AddDue(kTaskStopQueue, 0, 5);
    EXPECT_TRUE(test::WaitFor([&] { return ScheduleStore(*gui).Load(stop)->LastRun.has_value(); }, 20000));
    Quit();

    const std::string log = ErrorLog();
    EXPECT_EQ(log.find("could not be read"), std::string::npos) << log;
    EXPECT_EQ(Occurrences(log, "Lost the connection"), 1u) << log;
    EXPECT_NE(EventLogs().find("is back"), std::string::npos) << EventLogs();
    EXPECT_NE(EventLogs().find("Scheduled task: Stop Queue"), std::string::npos) << EventLogs();
}

INSTANTIATE_TEST_SUITE_P(Engines, ScheduledTasksRestart, ::testing::Values(Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
