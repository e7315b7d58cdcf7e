// The order of the main window's shutdown, with a window that records what
// it is asked to do and services that record their calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/Prompter.h"
#include "core/db/DatabaseError.h"
#include "core/db/SqliteConnection.h"
#include "services/Folders.h"
#include "shell/MapIni.h"
#include "shell/ShutdownSequence.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using Log = std::vector<std::string>;
using Outcome = ShutdownSequence::Outcome;
using Power = ShutdownLogic::PowerAction;

class RecordingWindow final : public ShutdownWindow {
public:
    explicit RecordingWindow(Log& log) : log_(log) {}
    // The exit options: what the dialog shows and whether it was accepted;
    // `duringAsk` runs while it is open.
    ShutdownLogic::Choice dialogChoice;
    bool acceptExit = true;
    bool idleReached = true;
    bool threadsJoin = true;
    bool exitFilesWritten = true;
    bool sessionEnding = false;
    bool purgeOnExit = false;
    std::function<void()> duringAsk;
    std::function<void()> duringWait;  // while the threads are awaited
    std::function<void()> duringIdleWait;  // while the wait for idle is open
    std::function<bool()> join;            // the threads' join, when the test has threads

    void StopQuitTimer() override { log_.push_back("stop-quit-timer"); }
    void StopStartTimer() override { log_.push_back("stop-start-timer"); }
    bool AskExitOptions(ShutdownLogic::Choice& choice) override {
        log_.push_back("ask-exit");
        if (duringAsk)
            duringAsk();
        choice = dialogChoice;
        return acceptExit;
    }
    bool WaitUntilIdle() override {
        log_.push_back("wait-idle");
        if (duringIdleWait)
            std::exchange(duringIdleWait, nullptr)();
        return idleReached;
    }
    void EmptyTempFolder() override { log_.push_back("empty-temp"); }
    void SaveLastView() override { log_.push_back("save-view"); }
    void RunShutdownHooks() override { log_.push_back("hooks"); }
    void TerminateThreads() override { log_.push_back("terminate"); }
    void WaitForThreads() override {
        log_.push_back("wait-threads");
        if (duringWait)
            std::exchange(duringWait, nullptr)();
    }
    bool JoinThreads() override {
        log_.push_back("join");
        return join ? join() : threadsJoin;
    }
    std::string StillRunning() override { return "TQueue"; }
    void RemoveTempFolder() override { log_.push_back("remove-temp"); }
    bool WriteExitFiles() override {
        log_.push_back("exit-files");
        return exitFilesWritten;
    }
    bool SessionEnding() override { return sessionEnding; }
    bool PurgeOnExit() override { return purgeOnExit; }
    void LogEvent(const std::string& event, const std::string& detail) override {
        log_.push_back("event:" + event + " | " + detail);
    }
    void LogError(const std::string& module, const std::string& source, const std::string& description,
                  const std::string&) override {
        log_.push_back("error:" + module + "/" + source + " " + description);
    }

private:
    Log& log_;
};

class RecordingPower final : public PowerActions {
public:
    explicit RecordingPower(Log& log) : log_(log) {}
    bool able = true;
    bool CanPowerOff() override { return able; }
    bool PowerOff(std::string&) override { return Did("power-off"); }
    bool CanSuspend() override { return able; }
    bool Suspend() override { return Did("suspend"); }
    bool CanHibernate() override { return able; }
    bool Hibernate() override { return Did("hibernate"); }

private:
    bool Did(const char* what) {
        log_.push_back(what);
        return true;
    }
    Log& log_;
};

class ShutdownSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        services.Queue.CountActiveJobs = [this] { return active; };
        services.Queue.HoldQueue = [this] { log.push_back("hold-queue"); };
        services.Maintenance.PurgePending = [] { return true; };
        services.Maintenance.RunPurge = [this] { log.push_back("purge"); };
        services.Data.CloseConnections = [this] { log.push_back("close-connections"); };
        WriteCrashMarker(dir.Path(), "01.02.2020 10:11:12");
    }
    void TearDown() override { SetPrompter(nullptr); }

    Outcome Shutdown(const std::vector<std::string>& args = {}, bool secondInstance = false) {
        ShutdownSequence::Run run;
        run.Switches = ParseCommandLine(args);
        run.SecondInstance = secondInstance;
        return ShutdownSequence(logic, services, ini, control, power, dir.Path(), window).Shutdown(run);
    }
    Outcome EndWithoutDisplay() {
        ShutdownSequence::Run run;
        return ShutdownSequence(logic, services, ini, control, power, dir.Path(), window).EndWithoutDisplay(run);
    }
    Log Messages() const {
        Log names;
        for (const TaskDialog& d : prompter->shown)
            names.push_back(d.instruction);
        return names;
    }

    test::TempDir dir;
    Log log;
    test::MapIni ini;
    ThreadControl control;
    StartupServices services;
    std::optional<long long> active = 3;
    ShutdownLogic logic;
    RecordingWindow window{log};
    RecordingPower power{log};
    std::shared_ptr<ScriptedPrompter> prompter;
};

const Log kUnload{"terminate", "wait-threads", "join", "close-connections", "remove-temp", "exit-files"};

Log Concat(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ShutdownSequenceTest, AnOrderlyExitClosesTheConnectionsOnlyOnceEveryThreadHasEnded) {
    control.QueueEvent.Reset();
    EXPECT_EQ(Shutdown(), Outcome::Ended);
    EXPECT_EQ(log, Concat({"stop-quit-timer", "ask-exit", "empty-temp", "save-view", "stop-start-timer",
                           "event:Shutting down | Exit requested", "hold-queue", "hooks"},
                          kUnload));
    EXPECT_TRUE(control.ShuttingDown);
    EXPECT_TRUE(control.TerminateThreads);
    EXPECT_TRUE(control.QueueEvent.IsSet());  // sleeping threads wake up to end
    EXPECT_EQ(logic.Current(), ShutdownLogic::Stage::Unloading);
    EXPECT_FALSE(ReadCrashMarker(dir.Path()));  // an orderly end leaves no marker
    EXPECT_EQ(Messages(), Log{});
}

TEST_F(ShutdownSequenceTest, ACancelledQuestionLeavesTheProgramRunningAndASecondRequestWaitsForTheFirst) {
    // While the exit options are open, another request (the quit timer, a
    // signal) starts nothing.
    Outcome nested = Outcome::Ended;
    window.duringAsk = [&] { nested = Shutdown(); };
    window.acceptExit = false;
    EXPECT_EQ(Shutdown(), Outcome::Abandoned);
    EXPECT_EQ(nested, Outcome::NotStarted);
    EXPECT_EQ(log, (Log{"stop-quit-timer", "ask-exit"}));
    EXPECT_FALSE(control.ShuttingDown);
    EXPECT_FALSE(control.TerminateThreads);
    EXPECT_TRUE(ReadCrashMarker(dir.Path()));

    // The same for the quit-when-idle wait; afterwards the next request runs.
    log.clear();
    window.duringAsk = nullptr;
    window.acceptExit = true;
    window.dialogChoice.WaitForIdle = true;
    window.idleReached = false;
    EXPECT_EQ(Shutdown(), Outcome::Abandoned);
    EXPECT_EQ(log, (Log{"stop-quit-timer", "ask-exit", "empty-temp", "wait-idle"}));
    EXPECT_EQ(logic.Current(), ShutdownLogic::Stage::Running);

    log.clear();
    window.idleReached = true;
    EXPECT_EQ(Shutdown(), Outcome::Ended);
    EXPECT_EQ(std::count(log.begin(), log.end(), "wait-idle"), 1);
}

TEST_F(ShutdownSequenceTest, WhenTheQuestionsAreAsked) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* confirm;
        std::optional<long long> active;
        bool pausedByUser;
        Log before;  // the steps up to the temporary folder
    };
    const Case cases[] = {
        {"confirm on exit: always asked", {}, "1", 0, false, {"stop-quit-timer", "ask-exit", "empty-temp"}},
        {"jobs waiting", {}, "0", 3, false, {"stop-quit-timer", "ask-exit", "empty-temp"}},
        {"no jobs", {}, "0", 0, false, {"stop-quit-timer", "empty-temp"}},
        {"count failed", {}, "0", std::nullopt, false, {"stop-quit-timer", "empty-temp"}},
        {"queue stopped by the user", {}, "0", 3, true, {"stop-quit-timer", "empty-temp"}},
        {"-quitwhenidle waits without asking", {"-quitwhenidle"}, "1", 3, false,
         {"stop-quit-timer", "empty-temp", "wait-idle"}},
        {"-quitnow", {"-quitnow"}, "1", 3, false, {"stop-quit-timer", "empty-temp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        logic = ShutdownLogic();
        ini.values["Shutdown/ConfirmOnExit"] = c.confirm;
        active = c.active;
        control.ClearAllPauses();
        if (c.pausedByUser)
            control.TakePause(PauseHold::UserStop);
        EXPECT_EQ(Shutdown(c.args), Outcome::Ended);
        const auto saved = std::find(log.begin(), log.end(), "save-view");
        ASSERT_NE(saved, log.end());
        EXPECT_EQ(Log(log.begin(), saved), c.before);
    }
}

TEST_F(ShutdownSequenceTest, TheEndingSessionSkipsTheWaitThePurgeAndTheFinalAction) {
    // The session ends while the exit options are open; their choice
    // (wait, purge, power off) no longer counts.
    window.dialogChoice.WaitForIdle = true;
    window.dialogChoice.Power = Power::PowerOff;
    window.duringAsk = [&] {
        window.sessionEnding = true;
        window.purgeOnExit = true;
    };
    window.acceptExit = false;  // the signal closes the dialog
    EXPECT_EQ(Shutdown(), Outcome::Ended);
    EXPECT_EQ(log, Concat({"stop-quit-timer", "ask-exit", "empty-temp", "save-view", "stop-start-timer",
                           "event:Shutting down | Session ending", "hold-queue", "hooks"},
                          kUnload));
}

TEST_F(ShutdownSequenceTest, ThePurgeRunsBeforeThePointOfNoReturn) {
    struct Case {
        const char* name;
        bool purgeOnExit;
        bool available;
        Log steps;  // between the temporary folder and the last view
    };
    const Case cases[] = {
        {"chosen in the exit options", true, true, {"purge"}},
        {"not chosen", false, true, {}},
        {"no purge in this build", true, false,
         {"event:Not available in this build | Purge on exit: there is no purge to run"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        logic = ShutdownLogic();
        window.duringAsk = [&] { window.purgeOnExit = c.purgeOnExit; };
        if (!c.available)
            services.Maintenance.RunPurge = {};
        bool shuttingDownDuringPurge = true;
        if (c.available)
            services.Maintenance.RunPurge = [&] {
                log.push_back("purge");
                shuttingDownDuringPurge = control.ShuttingDown;
            };
        control.ShuttingDown = false;
        EXPECT_EQ(Shutdown(), Outcome::Ended);
        const auto from = std::find(log.begin(), log.end(), "empty-temp");
        const auto to = std::find(log.begin(), log.end(), "save-view");
        ASSERT_LT(from, to);
        EXPECT_EQ(Log(from + 1, to), c.steps);
        // The purge thread may still run while the purge works.
        EXPECT_FALSE(shuttingDownDuringPurge && c.available && c.purgeOnExit);
    }
}

// An unattended run's exit status tells a database lost with work undone
// from one lost once the run had done everything: after its wait for idle
// and a purge at exit that finished, the loss costs nothing.
TEST_F(ShutdownSequenceTest, ADatabaseLostAfterTheRunsWorkLeavesNothingUndone) {
    struct Case {
        const char* name;
        const char* lostWhere;  // "wait" (during the wait for idle), "purge", "threads" (their end)
        bool purgeFails;
        bool sigterm;  // no wait for idle
        bool leftWork;
        bool sigtermInWait = false;  // ends the wait for idle before the run is idle
    };
    const Case cases[] = {
        {"lost while waiting for idle", "wait", false, false, true},
        {"lost during a purge that finished", "purge", false, false, false},
        {"lost during a purge it cut short", "purge", true, false, true},
        {"lost while the threads end", "threads", false, false, false},
        {"lost before a termination signal", "wait", false, true, true},
        {"lost after a termination signal cut the wait short", "threads", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.EndOutage();
        control.IdleConfirmed = false;
        control.RunFailures = 0;
        control.ShuttingDown = false;
        logic = ShutdownLogic();
        log.clear();
        auto lose = [&] { control.BeginOutage("back"); };
        window.purgeOnExit = true;
        window.sessionEnding = c.sigterm;
        if (c.sigterm)
            lose();
        window.idleReached = true;
        window.duringIdleWait = [&] {
            if (c.sigtermInWait)
                window.sessionEnding = true;
        };
        services.Maintenance.RunPurge = [&] {
            if (std::string(c.lostWhere) == "purge")
                lose();
            if (c.purgeFails)
                ++control.RunFailures;
        };
        window.duringWait = [&] {
            if (std::string(c.lostWhere) == "threads")
                lose();
        };
        if (std::string(c.lostWhere) == "wait" && !c.sigterm)
            lose();  // still on when the wait ends: the count worked meanwhile
        EXPECT_EQ(Shutdown({"-autoquitwhenidle", "-purgeonexit"}), Outcome::Ended);
        EXPECT_TRUE(control.DatabaseOutage);
        EXPECT_EQ(control.DatabaseLossLeftWork(), c.leftWork);
    }
    control.EndOutage();
    window.sessionEnding = false;
}

TEST_F(ShutdownSequenceTest, AThreadThatDoesNotEndKeepsEverythingOpen) {
    window.threadsJoin = false;
    EXPECT_EQ(Shutdown(), Outcome::ThreadsStuck);
    const auto join = std::find(log.begin(), log.end(), "join");
    ASSERT_NE(join, log.end());
    EXPECT_EQ(Log(join + 1, log.end()),
              (Log{"error:Shutdown/Terminated Threads still running at exit: TQueue", "exit-files"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), "close-connections"), 0);
}

// The display gone, wherever the shutdown stands: it ends from there as a
// session's end does, nothing asked or awaited in a window, the queue held
// and the views' last words said once, and the threads stopped and joined
// before the connections close; the run's end is written.
TEST_F(ShutdownSequenceTest, TheDisplaysLossEndsTheRunWhereverTheShutdownStands) {
    const Log lost{"empty-temp", "save-view", "stop-start-timer", "event:Shutting down | Session ending",
                   "hold-queue", "hooks"};
    enum class Where { NoShutdown, ExitOptions, ThreadWait };
    struct Case {
        const char* name;
        Where where;
        Log expected;  // the steps until the loss's end
    };
    const Case cases[] = {
        {"no shutdown under way", Where::NoShutdown, Concat(lost, kUnload)},
        {"the exit options open", Where::ExitOptions, Concat(Concat({"stop-quit-timer", "ask-exit"}, lost), kUnload)},
        {"the threads awaited in the wait window", Where::ThreadWait,
         Concat({"stop-quit-timer", "ask-exit", "empty-temp", "save-view", "stop-start-timer",
                 "event:Shutting down | Exit requested", "hold-queue", "hooks", "terminate", "wait-threads"},
                kUnload)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        logic = ShutdownLogic();
        control.ShuttingDown = control.TerminateThreads = false;
        WriteCrashMarker(dir.Path(), "01.02.2020 10:11:12");
        Outcome end = Outcome::NotStarted;
        Log atEnd;
        const auto lose = [&] {
            window.sessionEnding = true;  // as the main window says when it loses its display
            end = EndWithoutDisplay();
            atEnd = log;
        };
        switch (c.where) {
            case Where::NoShutdown: lose(); break;
            case Where::ExitOptions: window.duringAsk = lose; break;
            case Where::ThreadWait: window.duringWait = lose; break;
        }
        if (c.where != Where::NoShutdown)
            Shutdown();
        window.duringAsk = nullptr;
        window.sessionEnding = false;
        EXPECT_EQ(end, Outcome::Ended);
        EXPECT_EQ(atEnd, c.expected);
        EXPECT_TRUE(control.ShuttingDown);
        EXPECT_TRUE(control.TerminateThreads);
        EXPECT_FALSE(ReadCrashMarker(dir.Path()));
        EXPECT_EQ(Messages(), Log{});
    }

    // A thread that does not end keeps everything open, as at any exit.
    log.clear();
    logic = ShutdownLogic();
    window.threadsJoin = false;
    EXPECT_EQ(EndWithoutDisplay(), Outcome::ThreadsStuck);
    EXPECT_EQ(std::count(log.begin(), log.end(), "close-connections"), 0);
}

// A thread whose statement waits for a lock on the embedded database (its
// wait as long as a thread's may be) when it is told to stop: the lock that
// another program holds on ends its wait within a window statement's wait,
// the statement failing as busy, and the run ends; a short transaction of
// the program's own is still waited for. Afterwards a wait for a lock lasts
// as it did.
TEST_F(ShutdownSequenceTest, AThreadWaitingForAnotherProgramsLockStopsWithTheOthers) {
    const auto file = dir.Path() / "locked.db";
    SqliteOptions create;
    create.create = true;
    {
        SqliteConnection made("made", file, create);
        made.Connect();
        made.ExecRaw("CREATE TABLE t (x INTEGER)");
    }
    SqliteConnection other("other", file);
    other.Connect();
    SqliteOptions patient;
    patient.busyTimeoutMs = 10 * 60 * 1000;
    struct Case {
        const char* name;
        bool letGo;  // the lock is let go a moment into the threads' end
        const char* statement;
    };
    for (const Case& c : {Case{"another program's lock", false, "busy"}, Case{"a short one", true, "written"}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        logic = ShutdownLogic();
        control.ShuttingDown = control.TerminateThreads = false;
        other.ExecRaw("BEGIN EXCLUSIVE");
        std::promise<std::string> ended;
        std::future<std::string> end = ended.get_future();
        std::thread worker([&] {
            SqliteConnection conn("worker", file, patient);
            try {
                conn.Connect();
                conn.ExecRaw("INSERT INTO t VALUES (1)");
                ended.set_value("written");
            } catch (const DatabaseError& e) {
                ended.set_value(e.Kind() == DbErrorKind::Busy ? "busy" : e.what());
            }
        });
        while (SqliteLockWaiters() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (c.letGo)
            window.duringWait = [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                other.ExecRaw("ROLLBACK");
            };
        window.join = [&] { return end.wait_for(std::chrono::seconds(20)) == std::future_status::ready; };
        window.sessionEnding = true;  // a termination signal
        EXPECT_EQ(Shutdown(), Outcome::Ended);
        if (!c.letGo)
            other.ExecRaw("ROLLBACK");  // a faulty wait ends here
        worker.join();
        EXPECT_EQ(end.get(), c.statement);
        window.join = nullptr;
        window.duringWait = nullptr;
        window.sessionEnding = false;
    }

    // The next wait for a lock lasts until the lock is free.
    other.ExecRaw("BEGIN EXCLUSIVE");
    std::thread freeing([&] {
        while (SqliteLockWaiters() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        other.ExecRaw("ROLLBACK");
    });
    SqliteConnection later("later", file, patient);
    later.Connect();
    EXPECT_NO_THROW(later.ExecRaw("INSERT INTO t VALUES (2)"));
    freeing.join();
}

TEST_F(ShutdownSequenceTest, ASecondInstanceLeavesTheFirstOnesCrashMarker) {
    EXPECT_EQ(Shutdown({}, true), Outcome::Ended);
    EXPECT_EQ(ReadCrashMarker(dir.Path()), "01.02.2020 10:11:12");
}

TEST_F(ShutdownSequenceTest, TheFinalActionComesLastAndSaysWhenItCannotRun) {
    struct Case {
        const char* name;
        Power power;
        std::string command;
        bool able;
        Log steps;  // after the log files
        Log messages;
    };
    const Case cases[] = {
        {"leave on", Power::None, "", true, {}, {}},
        {"power off", Power::PowerOff, "", true, {"power-off"}, {}},
        {"sleep", Power::Sleep, "", true, {"suspend"}, {}},
        {"hibernate", Power::Hibernate, "", true, {"hibernate"}, {}},
        {"power off refused", Power::PowerOff, "", false, {}, {"Power off failed"}},
        {"sleep refused", Power::Sleep, "", false, {}, {"Sleep mode not supported on this system."}},
        {"hibernate refused", Power::Hibernate, "", false, {}, {"System hibernate not supported on this system."}},
        {"a program that is not there", Power::None, (dir / "no-such-program").string(), true, {},
         {"Could not execute OnExit command..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        prompter->shown.clear();
        logic = ShutdownLogic();
        window.dialogChoice = {};
        window.dialogChoice.Power = c.power;
        window.dialogChoice.Command = c.command;
        power.able = c.able;
        EXPECT_EQ(Shutdown(), Outcome::Ended);
        const auto files = std::find(log.begin(), log.end(), "exit-files");
        ASSERT_NE(files, log.end());
        EXPECT_EQ(Log(files + 1, log.end()), c.steps);
        EXPECT_EQ(Messages(), c.messages);
    }
}

}  // namespace
}  // namespace cvp
