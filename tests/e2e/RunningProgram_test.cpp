// The built program run as a user or a scheduler leaves it running, with
// every setting at its default: a scheduled "Exit Program" ends it in order
// without asking; an NZB handed over by a later start while it runs is
// imported (unattended) or reaches its import window; an unattended import
// takes the window's remembered post-processing profile.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "RoadHarness.h"
#include "automation/ScheduleTiming.h"
#include "automation/ScheduledTask.h"

#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"

namespace cvp {
namespace {

using test::RoadHarness;

class RunningProgram : public RoadHarness {
protected:
    // A task of the Scheduler, due a minute ago.
    void AddDueTask(const char* type) {
        ScheduledTask t;
        t.EventType = type;
        t.Days.fill(true);
        t.StartTime = 3;
        t.NextRun = InstantToWall(SystemClockNow() - std::chrono::minutes(1));
        ScheduleStore(*gui).Insert(t);
    }
    // Two files of one part each, by Message-ID.
    fs::path WriteNzb(const std::string& name) {
        const std::vector<test::FileSpec> files = {
            {"p <p@x>", "\"one.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", name + "one@x"}}},
            {"p <p@x>", "\"two.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", name + "two@x"}}}};
        return test::WriteNzb(dir, name + ".nzb", files);
    }
    std::vector<std::string> RunEnv(int idlePollMs) const {
        std::vector<std::string> env = Env();
        env.back() = "CVP_TEST_IDLE_POLL_MS=" + std::to_string(idlePollMs);
        return env;
    }
};

// A due "Exit Program" with the default ConfirmOnExit (1) and a job waiting
// in the queue: the running program asks nothing and ends in order, its
// waiting jobs held as every exit holds them.
TEST_P(RunningProgram, AScheduledExitEndsTheProgramWithoutAsking) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddWaitingJob();  // its server (switched off) spares the first-run server dialog
    ASSERT_EQ(IniFile(data / "cvp.ini").ReadString("Shutdown", "ConfirmOnExit", "1"), "1");
    AddDueTask(kTaskExitProgram);
    Process p({"-ini:" + data.string()}, Env(), dir / "exit.log");
    ASSERT_TRUE(p.Started());
    EXPECT_EQ(p.Wait(90), 0) << ReadFile(dir / "exit.log") << ErrorLog();
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    const std::string events = EventLogs();
    EXPECT_NE(events.find("Scheduled task: Exit Program"), std::string::npos) << events;
    EXPECT_NE(events.find("Shutting down"), std::string::npos) << events;
    // The exit held what still waited.
    EXPECT_EQ(One("select count(*) from queue where OnHold=0 and Error=0"), "0");
    EXPECT_EQ(ErrorLog(), "");
}

// An NZB handed over by a later start while an unattended run waits: the
// running program imports it with the window's remembered choices (here:
// queue, held) and ends in order afterwards.
TEST_P(RunningProgram, AnNzbHandedOverToAnUnattendedRunIsImported) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int serverID = AddInnServer(1);
    IniFile(data / "cvp.ini").WriteString("NZBImport", "Hold", "1");
    Process first({"-ini:" + data.string(), "-autoquitwhenidle"}, RunEnv(600000), dir / "first.log");
    ASSERT_TRUE(first.Started());
    // Well past its start-up: its threads run and its quit-when-idle window waits.
    ASSERT_TRUE(Within(60, [&] {
        return fs::exists(dir / "run" / "corvane-pro.socket") && fs::exists(data / "init.dat");
    })) << ReadFile(dir / "first.log");
    std::this_thread::sleep_for(std::chrono::seconds(3));

    const fs::path nzb = WriteNzb("late");
    Process second({nzb.string()}, Env(), dir / "second.log");
    EXPECT_EQ(second.Wait(20), 0) << ReadFile(dir / "second.log");
    const std::string imported =
        "select count(*) from wgheaders where WorkgroupID=0 and NewsgroupID=" + std::to_string(serverID);
    EXPECT_TRUE(Within(20, [&] { return One(imported) == "2"; })) << ErrorLog() << ReadFile(dir / "first.log");
    EXPECT_EQ(first.Wait(1), -1);  // still running

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(30), 0) << ReadFile(dir / "first.log");
    const std::string events = EventLogs();
    EXPECT_NE(events.find("NZB file handed over by another instance\n       " + nzb.string()), std::string::npos)
        << events;
    EXPECT_NE(events.find("NZB file imported"), std::string::npos) << events;
    // Queued and held, as the window's defaults say.
    EXPECT_EQ(std::stoi(One("select count(*) from queuedata")) + std::stoi(One("select count(*) from queue")), 2);
    EXPECT_EQ(One("select count(*) from queuedata where OnHold=0") + "/" +
                  One("select count(*) from queue where OnHold=0"),
              "0/0");
    EXPECT_EQ(ErrorLog(), "");
}

// The same to a program a user runs: it takes the file to its import window
// (the window tests look into it) and, nobody answering here, goes on
// running until it is ended in order.
TEST_P(RunningProgram, AnNzbHandedOverToARunningProgramKeepsItRunning) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddWaitingJob();
    Process first({"-ini:" + data.string()}, Env(), dir / "first.log");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(Within(60, [&] {
        return fs::exists(dir / "run" / "corvane-pro.socket") && fs::exists(data / "init.dat");
    })) << ReadFile(dir / "first.log");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const fs::path nzb = WriteNzb("shown");
    Process second({nzb.string()}, Env(), dir / "second.log");
    EXPECT_EQ(second.Wait(20), 0) << ReadFile(dir / "second.log");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(first.Wait(1), -1);
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(30), 0) << ReadFile(dir / "first.log");
    const std::string events = EventLogs();
    EXPECT_NE(events.find("NZB file handed over by another instance\n       " + nzb.string()), std::string::npos)
        << events;
    EXPECT_EQ(One("select count(*) from wgheaders"), "0");  // nobody pressed OK
    EXPECT_EQ(ErrorLog(), "");
}

// `-autoquitwhenidle file.nzb` with the window's "Remember" ticked for a
// profile: the queued files run a post-processing set copied from it; a
// remembered profile that is gone since gives none.
TEST_P(RunningProgram, AnUnattendedImportTakesTheRememberedProfile) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddWaitingJob();
    // Held, as the imported files are: a waiting job would keep the run from
    // ever being idle.
    gui->ExecRaw("update queue set OnHold=1");
    gui->ExecRaw("insert into ppsetprofiles (Description, Script1, File1, Overwrite) values ('Unpack', 3, 'x.rar', 1)");
    const std::string profile = One("select ProfileID from ppsetprofiles");
    IniFile ini(data / "cvp.ini");
    ini.WriteString("NZBImport", "Hold", "1");  // held: the run ends without downloading
    ini.WriteString("NZBImport", "PPRemember", "1");
    ini.WriteString("NZBImport", "PPLastUsed", profile);
    ASSERT_EQ(Run("remembered", {"-autoquitwhenidle", WriteNzb("pp").string()}, 60), 0)
        << Log("remembered") << ErrorLog();
    ASSERT_EQ(One("select count(*) from ppsets"), "1");
    const std::string set = One("select SetID from ppsets");
    EXPECT_EQ(One("select Script1 from ppsets") + "/" + One("select File1 from ppsets"), "3/x.rar");
    // Every queued file runs that set, whether still a request or a job.
    const std::string requests = One("select count(*) from queuedata where PPSetID=" + set);
    const std::string jobs = One("select count(*) from ppsetitems where SetID=" + set);
    EXPECT_EQ(std::stoi(requests) + std::stoi(jobs), 2) << requests << " requests, " << jobs << " jobs";

    // The profile deleted since: the next import runs none.
    gui->ExecRaw("delete from ppsetprofiles");
    ASSERT_EQ(Run("gone", {"-autoquitwhenidle", WriteNzb("nopp").string()}, 60), 0) << Log("gone") << ErrorLog();
    EXPECT_EQ(One("select count(*) from ppsets"), "1");
    EXPECT_EQ(ErrorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, RunningProgram, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
