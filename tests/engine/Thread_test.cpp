// The scheduler thread on both engines: "-offline", the free-disk guard,
// pause and resume, the allowance pass's schedule, and the table error
// report of a failing statement.
#include <algorithm>
#include <atomic>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineDb.h"
#include "services/ShellServices.h"
#include "services/ThreadTermination.h"

namespace cvp {
namespace {

using test::EngineDbTest;
using test::JobRow;

class ThreadTest : public EngineDbTest {};

TEST_P(ThreadTest, OfflineResetsAssignedJobsAndEnds) {
    JobRow j;
    j.InProcess = 1;
    const int id = AddJob(j);
    opts.OfflineMode = true;
    TThreadManager& tm = Manager();
    std::string ended;
    tm.OnTerminate = [&](Thread& t, const std::string&) { ended = t.StepTrace(); };
    tm.Start();
    tm.Join();
    EXPECT_EQ(Col(id, "InProcess"), "0");
    EXPECT_EQ(ctl.ThreadManagerStatus.Get(), "STOPPED");
    EXPECT_FALSE(ctl.ThreadManagerRunning);
    EXPECT_EQ(ended, "Startup");
    TerminationContext context;
    context.OfflineMode = true;
    context.StepTrace = ended;
    auto report = HandleTermination(ThreadKind::ThreadManager, ctl, context);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Description, "Running with -offline startup parameter");
}

TEST_P(ThreadTest, AFailingQueueStatementReportsRepairsAndPauses) {
    Exec(GetParam() == Engine::MySQL ? "rename table queue to queue_gone" : "alter table queue rename to queue_gone");
    opts.OfflineMode = true;
    Manager().Start();
    Manager().Join();
    Exec(GetParam() == Engine::MySQL ? "rename table queue_gone to queue" : "alter table queue_gone rename to queue");
    const auto errors = rec.Get(rec.errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(
                  "ThreadManager|Retrieving headers|Unable to remove job from QUEUE - possible corruption detected|", 0),
              0u);
    EXPECT_EQ(ctl.DBMaintRequests.Count(), 3);
    EXPECT_EQ(ctl.DBMaintRequests.Get(0), "NRepairing table QUEUE...");
    EXPECT_EQ(ctl.DBMaintRequests.Get(1), "RQUEUE");
    EXPECT_EQ(ctl.DBMaintRequests.Get(2), "NRepair of QUEUE table complete...");
    EXPECT_TRUE(ctl.DBMaintEvent.WaitFor(0));
    EXPECT_TRUE(ctl.PauseAllThreads);
}

TEST_P(ThreadTest, LowDiskReportsOncePerWakeAndAssignsNothing) {
    test::ServerRow s;
    AddServer(s);
    AddGroup(11, 1, "alt.binaries.one");
    JobRow j;
    const int id = AddJob(j);
    cfg->BodiesPath = "/bodies";
    cfg->HeaderPath = "/headers";
    opts.HasFreeSpace = [](const std::string& folder) { return folder != "/headers"; };
    opts.Timings.LowDiskWaitMs = 20;
    TThreadManager& tm = Manager();
    ctl.CacheDirty = true;
    EXPECT_EQ(tm.RunPass(), TThreadManager::PassResult::Restart);
    EXPECT_EQ(tm.RunPass(), TThreadManager::PassResult::Restart);
    EXPECT_EQ(rec.Get(rec.errors).size(), 2u);
    EXPECT_EQ(rec.Get(rec.errors)[0],
              "ThreadManager|Thread Manager|Freespace for /headers has fallen below minimum threshold...|");
    EXPECT_TRUE(tm.Workers().empty());
    EXPECT_EQ(Col(id, "InProcess"), "0");
    EXPECT_TRUE(ctl.CacheDirty);  // no reload either
    // A wake (set by a worker or the queue thread) ends the wait early; the
    // event is taken, so the next wait waits again.
    ctl.ThreadManagerEvent.Set();
    tm.RunPass();
    EXPECT_FALSE(ctl.ThreadManagerEvent.WaitFor(0));
}

// Waiting for disk space, the scheduler still answers a pause (the settings
// pause the threads to move a folder off the full disk), and goes on after
// the resume.
TEST_P(ThreadTest, TheLowDiskWaitAnswersAPause) {
    cfg->BodiesPath = "/bodies";
    cfg->HeaderPath = "/headers";
    opts.HasFreeSpace = [](const std::string& folder) { return folder != "/headers"; };
    opts.Timings.LowDiskWaitMs = 600000;
    opts.Timings.Worker.PausePollMs = 10;
    TThreadManager& tm = Manager();
    std::thread pass([&] { EXPECT_EQ(tm.RunPass(), TThreadManager::PassResult::Restart); });
    for (int i = 0; i < 500 && rec.Get(rec.errors).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ctl.TakePause(PauseHold::Maintenance);
    for (int i = 0; i < 500 && ctl.ThreadManagerStatus.Get() != "PAUSED"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ctl.ThreadManagerStatus.Get(), "PAUSED");
    ctl.GivePause(PauseHold::Maintenance);
    ctl.ResumeEvent.Set();
    ctl.ThreadManagerEvent.Set();  // ends an unanswered wait at once
    pass.join();
    EXPECT_TRUE(ctl.CacheDirty);  // reloaded after the resume
}

// A resume that came while the scheduler was on its way into its pause (the
// event set before the pause's wait took it) still ends the pause: once the
// threads are no longer paused, the scheduler goes on.
TEST_P(ThreadTest, APauseWhoseResumeCameBeforeItsWaitStillEnds) {
    opts.Timings.Worker.PausePollMs = 10;
    TThreadManager& tm = Manager();
    ctl.TakePause(PauseHold::Maintenance);
    std::atomic<bool> passed{false};
    std::thread pass([&] {
        tm.RunPass();
        passed = true;
    });
    for (int i = 0; i < 500 && ctl.ThreadManagerStatus.Get() != "PAUSED"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ctl.ThreadManagerStatus.Get(), "PAUSED");
    // The pause ends; its event was set and taken before the wait began.
    ctl.GivePause(PauseHold::Maintenance);
    for (int i = 0; i < 500 && !passed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(passed);
    ctl.TerminateThreads = true;  // a wait that missed it ends now
    pass.join();
}

// Nobody frees space during an unattended run: the waiting jobs that would
// write to the folder without room are held for the next run and count as
// failed, the folder is reported once, and the other jobs go on; no thread
// is stopped or paused ("Stop activity" included) and the scheduler reports
// idle, so the run ends. An interactive run waits as before.
TEST_P(ThreadTest, AnUnattendedRunHoldsTheJobsThatNeedAFolderWithoutRoom) {
    const std::vector<std::string> types = {"GETBODY",   "GETBODYA",    "GETHEADERS",
                                            "GETGROUPS", "SENDMESSAGE", "SAVEATTACH"};
    struct Case {
        std::string folder, name;
        std::set<std::string> held;
    };
    const Case cases[] = {
        {"/bodies", "the bodies folder", {"GETBODY", "GETBODYA"}},
        {"/headers", "the header folder", {"GETHEADERS"}},
        {"/data", "the database folder", {"GETBODY", "GETBODYA", "GETHEADERS", "GETGROUPS", "SENDMESSAGE"}},
    };
    cfg->BodiesPath = "/bodies";
    cfg->HeaderPath = "/headers";
    cfg->DiskFullAutoStop = true;
    opts.DatabaseDataFolder = "/data";
    opts.AutoQuitWhenIdle = true;
    // A news server switched on (without connections here): the jobs wait
    // for room, not for a server.
    test::ServerRow on;
    on.MaxConnections = 0;
    AddServer(on);
    std::atomic<bool> quitReady = false;
    opts.QuitReady = [&] { quitReady = true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        tm.reset();
        rec.Clear();
        Exec("delete from queue");
        ctl.RunFailures = 0;
        quitReady = false;
        opts.HasFreeSpace = [folder = c.folder](const std::string& f) { return f != folder; };
        std::map<int, std::string> waiting;
        for (const std::string& type : types) {
            JobRow j;
            j.JobType = type;
            waiting[AddJob(j)] = type;
        }
        JobRow running;
        running.InProcess = 1;
        const int runningId = AddJob(running);
        TThreadManager& m = Manager();
        ctl.CacheDirty = true;
        ASSERT_EQ(m.RunPass(), TThreadManager::PassResult::Done);

        const std::regex reason("Not enough disk space in " + c.name + ": [0-9]+ MB free, more than 500 MB needed");
        for (const auto& [id, type] : waiting) {
            SCOPED_TRACE(type);
            const bool held = c.held.count(type) > 0;
            EXPECT_EQ(Col(id, "OnHold"), held ? "1" : "0");
            if (held) {
                EXPECT_TRUE(std::regex_match(Col(id, "HoldReason"), reason)) << Col(id, "HoldReason");
                EXPECT_EQ(m.Cache().Find(id), nullptr);
            }
        }
        EXPECT_EQ(Col(runningId, "OnHold"), "0");
        EXPECT_EQ(Col(runningId, "InProcess"), "1");
        const std::regex report("ThreadManager\\|Thread Manager\\|Not enough disk space in " + c.folder +
                                ": [0-9]+ MB free, more than 500 MB needed\\|"
                                "The jobs that need it are held for the next run");
        auto errors = rec.Get(rec.errors);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(std::regex_match(errors[0], report)) << errors[0];
        EXPECT_EQ(ctl.RunFailures, static_cast<int>(c.held.size()));
        EXPECT_FALSE(ctl.TerminateThreads);
        EXPECT_FALSE(ctl.PauseAllThreads);
        EXPECT_TRUE(quitReady);

        // A job queued later waits no longer; the folder is not reported again.
        JobRow later;
        later.JobType = *c.held.begin();
        const int laterId = AddJob(later);
        ASSERT_EQ(m.RunPass(), TThreadManager::PassResult::Done);
        EXPECT_EQ(Col(laterId, "OnHold"), "1");
        EXPECT_EQ(rec.Get(rec.errors).size(), 1u);
        EXPECT_EQ(ctl.RunFailures, static_cast<int>(c.held.size()) + 1);
    }

    tm.reset();
    rec.Clear();
    Exec("delete from queue");
    opts.AutoQuitWhenIdle = false;
    opts.HasFreeSpace = [](const std::string& f) { return f != "/bodies"; };
    const int id = AddJob(JobRow());
    EXPECT_EQ(Manager().RunPass(), TThreadManager::PassResult::Restart);
    EXPECT_EQ(Col(id, "OnHold"), "0");
    EXPECT_EQ(rec.Get(rec.errors),
              std::vector<std::string>{
                  "ThreadManager|Thread Manager|Freespace for /bodies has fallen below minimum threshold...|"});
    EXPECT_TRUE(ctl.TerminateThreads);
}

// An unattended run that no news server can serve (there is none, or every
// one is switched off): the waiting jobs that need one are held for the
// next run with the reason, said once, and count as failed; the saves go
// on. With a server switched on, only the jobs bound to a server that is
// switched off or gone are held (a job of a server cycle goes on to its
// next server). An interactive run holds nothing.
TEST_P(ThreadTest, AnUnattendedRunWithoutANewsServerHoldsTheJobsThatNeedOne) {
    struct Case {
        const char* name;
        std::vector<int> disabled;  // a server row each: 1 switched off, 0 on (without connections)
        bool unattended;
        const char* reason;  // "" when nothing is held
    };
    const Case cases[] = {
        {"no server", {}, true, "There is no news server"},
        {"every server off", {1}, true, "Every news server is disabled"},
        {"the jobs' server on", {0}, true, ""},
        {"the jobs' server off, another on", {1, 0}, true, "Their news server is switched off or gone"},
        {"the jobs' server gone, another on", {}, true, "Their news server is switched off or gone"},
        {"interactive", {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tm.reset();
        rec.Clear();
        Exec("delete from queue");
        Exec("delete from servers");
        ctl.RunFailures = 0;
        for (std::size_t k = 0; k < c.disabled.size(); ++k) {
            test::ServerRow s;
            s.ServerID = static_cast<int>(k) + 1;
            s.Name = "news" + std::to_string(s.ServerID);
            s.Disabled = c.disabled[k];
            s.MaxConnections = 0;
            AddServer(s);
        }
        if (std::string(c.name) == "the jobs' server gone, another on") {
            test::ServerRow other;
            other.ServerID = 2;
            other.Name = "news2";
            other.MaxConnections = 0;
            AddServer(other);
        }
        opts.AutoQuitWhenIdle = c.unattended;
        std::map<int, std::string> jobs;  // bound to server 1
        for (const char* type : {"GETBODY", "GETHEADERS", "SAVEATTACH"}) {
            JobRow j;
            j.JobType = type;
            jobs[AddJob(j)] = type;
        }
        JobRow cycling;
        cycling.ServerPriority = 1;
        const int cycle = AddJob(cycling);
        TThreadManager& m = Manager();
        ctl.CacheDirty = true;
        ASSERT_EQ(m.RunPass(), TThreadManager::PassResult::Done);
        const bool holds = *c.reason != '\0';
        const bool noneOn = std::count(c.disabled.begin(), c.disabled.end(), 0) == 0 &&
                            std::string(c.name) != "the jobs' server gone, another on";
        for (const auto& [id, type] : jobs) {
            SCOPED_TRACE(type);
            const bool held = holds && type != "SAVEATTACH";
            EXPECT_EQ(Col(id, "OnHold"), held ? "1" : "0");
            EXPECT_EQ(Col(id, "HoldReason"), held ? c.reason : "~");
        }
        EXPECT_EQ(Col(cycle, "OnHold"), holds && noneOn ? "1" : "0");
        EXPECT_EQ(ctl.RunFailures, holds ? (noneOn ? 3 : 2) : 0);
        const std::vector<std::string> said =
            holds ? std::vector<std::string>{std::string("ThreadManager|Thread Manager|") + c.reason +
                                             ": the queued jobs cannot be downloaded|They are held for the next "
                                             "run (-autostart releases them)"}
                  : std::vector<std::string>{};
        EXPECT_EQ(rec.Get(rec.errors), said);
        // A job queued later is held too; the reason is not said again.
        const int later = AddJob(JobRow());
        ASSERT_EQ(m.RunPass(), TThreadManager::PassResult::Done);
        EXPECT_EQ(Col(later, "OnHold"), holds ? "1" : "0");
        EXPECT_EQ(rec.Get(rec.errors), said);
        if (holds || !c.unattended)
            continue;
        // The hold scans the queue: it follows the cache's loads (every
        // change of the queue brings one), not every pass (one per finished
        // article). A job the scheduler has not loaded yet waits for it.
        JobRow gone;
        gone.ServerID = 9;
        const int unseen = AddJob(gone);
        ASSERT_EQ(m.RunPass(), TThreadManager::PassResult::Done);
        EXPECT_EQ(Col(unseen, "OnHold"), "0");
        ctl.CacheDirty = true;
        ASSERT_EQ(m.RunPass(), TThreadManager::PassResult::Done);
        EXPECT_EQ(Col(unseen, "OnHold"), "1");
        EXPECT_EQ(Col(unseen, "HoldReason"), "Their news server is switched off or gone");
    }
}

// Jobs of an NZB imported while there was no news server at all are bound
// to none (ServerID 0). Once a server is switched on, in a window or an
// unattended run, they and their message start where a new import's would
// (the first group's cycle); jobs bound to a server stay as they are.
TEST_P(ThreadTest, JobsImportedWithoutAServerGoToTheServerANewImportWouldStartAt) {
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "window");
        tm.reset();
        Exec("delete from queue");
        Exec("delete from servers");
        Exec("delete from wgheaders");
        opts.AutoQuitWhenIdle = unattended;
        Exec("insert into wgheaders (MessageRef, ThreadSubject, Subject, Sender, WorkgroupID, NewsgroupID) values "
             "('<nzb@x>', 's', 's', 'p', 0, 0)");
        JobRow none;
        none.ServerID = 0;
        none.WorkgroupID = 0;
        none.NewsgroupID = 0;
        none.HeaderID = "<nzb@x>";
        const int unbound = AddJob(none);
        none.JobType = "GETHEADERS";
        none.JobParams = "<h@x>";
        const int header = AddJob(none);  // no article job: left alone
        JobRow gone;
        gone.ServerID = 9;
        gone.JobParams = "<p2@x>";
        const int elsewhere = AddJob(gone);
        test::ServerRow off;
        off.ServerID = 2;
        off.Name = "news2";
        off.Priority = 1;
        off.Disabled = 1;
        off.MaxConnections = 0;
        AddServer(off);
        TThreadManager& m = Manager();
        ctl.CacheDirty = true;
        // Every server switched off: nothing to give them to yet.
        ASSERT_EQ(m.RunPass(), TThreadManager::PassResult::Done);
        EXPECT_EQ(Col(unbound, "ServerID"), "0");
        Exec("update servers set Disabled=0");
        test::ServerRow other;
        other.ServerID = 3;
        other.Name = "news3";
        other.Priority = 2;
        other.MaxConnections = 0;
        AddServer(other);
        ASSERT_EQ(m.RunPass(), TThreadManager::PassResult::Done);
        EXPECT_EQ(Col(unbound, "ServerID"), "2");
        EXPECT_EQ(Col(unbound, "ServerPriority"), "1");
        EXPECT_EQ(Col(unbound, "ServerList"), "[2]");
        EXPECT_EQ(Col(unbound, "NextServerID"), "2");
        EXPECT_EQ(One("select NewsgroupID from wgheaders where MessageRef='<nzb@x>'"), "2");
        EXPECT_EQ(Col(header, "ServerID"), "0");
        EXPECT_EQ(Col(elsewhere, "ServerID"), "9");

        // A message imported then and queued only now (or a job released
        // now): its job, bound to no server, goes there all the same, the
        // servers switched on unchanged.
        Exec("insert into wgheaders (MessageRef, ThreadSubject, Subject, Sender, WorkgroupID, NewsgroupID) values "
             "('<later@x>', 's', 's', 'p', 0, 0)");
        none.JobType = kJobGetBody;
        none.JobParams = "<later.p1@x>";
        none.HeaderID = "<later@x>";
        const int later = AddJob(none);
        ctl.CacheDirty = true;  // as the queue thread's expansion sets it
        ASSERT_EQ(m.RunPass(), TThreadManager::PassResult::Done);
        EXPECT_EQ(Col(later, "ServerID"), "2");
        EXPECT_EQ(One("select NewsgroupID from wgheaders where MessageRef='<later@x>'"), "2");
    }
}

// The queue thread releases its staged jobs when its batch ends, which may
// fall between an unattended pass's hold and the cache load after it. A job
// released there that needs the folder without room reaches no worker (its
// body would fill the full disk); the next pass holds it.
TEST_P(ThreadTest, AJobReleasedAfterTheHoldWaitsForTheNextPassNotAWorker) {
    test::ServerRow s;
    AddServer(s);
    AddGroup(11, 1, "alt.binaries.one");
    cfg->BodiesPath = "/bodies";
    opts.AutoQuitWhenIdle = true;
    opts.HasFreeSpace = [](const std::string& f) { return f != "/bodies"; };
    const int waitingId = AddJob(JobRow());
    JobRow staged;
    staged.InProcess = 2;
    staged.ArticleIndex = "101";
    staged.JobParams = "<p2@x>";
    const int stagedId = AddJob(staged);
    // The hold reports the folder right after its statement: the queue
    // thread's release comes then.
    bool released = false;
    ShellSinks sinks;
    sinks.LogError = [&](const std::string& m, const std::string& src, const std::string& d, const std::string& t) {
        rec.Add(rec.errors, m + "|" + src + "|" + d + "|" + t);
        if (!released) {
            released = true;
            Exec("update queue set InProcess=0 where InProcess=2");
        }
    };
    SetShellSinks(sinks);
    TThreadManager& tm = Manager();
    ctl.CacheDirty = true;
    ASSERT_EQ(tm.RunPass(), TThreadManager::PassResult::Done);
    ASSERT_TRUE(released);
    EXPECT_EQ(Col(waitingId, "OnHold"), "1");
    EXPECT_EQ(Col(stagedId, "OnHold"), "0");
    EXPECT_EQ(Col(stagedId, "InProcess"), "0");
    EXPECT_EQ(tm.Cache().Find(stagedId), nullptr);
    EXPECT_EQ(ctl.RunFailures, 1);

    ASSERT_EQ(tm.RunPass(), TThreadManager::PassResult::Done);
    EXPECT_EQ(Col(stagedId, "OnHold"), "1");
    EXPECT_EQ(Col(stagedId, "InProcess"), "0");
    EXPECT_EQ(tm.Cache().Count(), 0u);
    EXPECT_EQ(ctl.RunFailures, 2);
}

TEST_P(ThreadTest, APausedSchedulerReleasesAssignedJobsAndReloadsOnResume) {
    JobRow j;
    j.InProcess = 1;
    const int id = AddJob(j);
    TThreadManager& tm = Manager();
    ctl.PauseAllThreads = true;
    std::thread pass([&] { EXPECT_EQ(tm.RunPass(), TThreadManager::PassResult::Restart); });
    for (int i = 0; i < 500 && ctl.ThreadManagerStatus.Get() != "PAUSED"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ctl.ThreadManagerStatus.Get(), "PAUSED");
    EXPECT_EQ(Col(id, "InProcess"), "1");
    ctl.PauseAllThreads = false;
    ctl.ResumeEvent.Set();
    pass.join();
    EXPECT_EQ(Col(id, "InProcess"), "0");
    EXPECT_TRUE(ctl.CacheDirty);
    EXPECT_EQ(tm.RunPass(), TThreadManager::PassResult::Done);
    EXPECT_EQ(ctl.ThreadManagerStatus.Get(), "RUNNING");
    EXPECT_EQ(tm.Cache().Count(), 1u);
}

TEST_P(ThreadTest, TheAllowancePassRunsAtTheFirstPassThenEveryFifteenMinutes) {
    test::ServerRow s;
    s.ServerID = 2, s.Priority = 2, s.Disabled = 1;
    AddServer(s);
    JobRow j;
    j.ServerPriority = 2, j.ServerList = "[2]";
    auto waiting = [&] {
        Exec("update queue set OnHold=0, HoldReason=NULL");
        return AddJob(j);
    };
    TThreadManager& tm = Manager();
    // Start-up puts the last pass 15 minutes back: the first pass runs it.
    tm.Startup();
    int id = waiting();
    ASSERT_EQ(tm.RunPass(), TThreadManager::PassResult::Done);
    EXPECT_EQ(Col(id, "HoldReason"), "Servers Disabled");
    id = waiting();
    now += 14.0 / 1440;
    tm.RunPass();
    EXPECT_EQ(Col(id, "OnHold"), "0");
    now += 2.0 / 1440;
    tm.RunPass();
    EXPECT_EQ(Col(id, "OnHold"), "1");
}

// The walk waits while the queue window edits the queue; it goes on once the
// edit ends, not a whole poll period later (a period of a minute here: the
// test would run into its time-out).
TEST_P(ThreadTest, TheWalkGoesOnWhenTheQueueEditEnds) {
    opts.Timings.QueueViewBusyPollMs = 60000;
    TThreadManager& tm = Manager();
    tm.Startup();
    ctl.QueueEditInProgress = true;
    std::atomic<bool> passDone{false};
    std::thread pass([&] {
        tm.RunPass();
        passDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(passDone);
    ctl.QueueEditInProgress = false;
    for (int i = 0; i < 1000 && !passDone; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(passDone);
    if (!passDone)
        ctl.TerminateThreads = true;  // lets the pass end
    pass.join();
}

// While another connection holds the embedded database's write lock (the
// header import's batch), the scheduler's walk announces that it waits, so
// that the import commits and lets it in; a server engine locks rows and
// announces nothing.
TEST_P(ThreadTest, TheWalkAnnouncesThatItWaitsForTheWriteLock) {
    TThreadManager& tm = Manager();
    tm.Startup();
    auto importer = db->Open("importer");
    importer->StartTransaction();
    importer->ExecRaw("update settings set SettingValue=SettingValue where SettingName='DBVersion'");
    std::atomic<int> mostWaiting{0};
    std::atomic<bool> passDone{false};
    std::thread pass([&] {
        tm.RunPass();
        passDone = true;
    });
    for (int i = 0; i < 300 && !passDone; ++i) {
        mostWaiting = std::max(mostWaiting.load(), ctl.WritersWaiting.load());
        if (mostWaiting > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    importer->Commit();
    pass.join();
    EXPECT_EQ(mostWaiting > 0, GetParam() == Engine::ADS);
    EXPECT_EQ(ctl.WritersWaiting, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ThreadTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
