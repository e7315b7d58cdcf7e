// The delete thread on real tables: batches and their log lines, the checks
// between messages (cancel, parser, pause), a restore racing a loaded batch,
// entries it must never take, a message that keeps failing, body folders,
// and the optimize requests after a purge.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PurgeDb.h"
#include "maintenance/Delete.h"
#include "maintenance/TrashCommands.h"
#include "support/StopAtWait.h"

namespace cvp {
namespace {

using test::Msg;

class DeleteThreadTest : public test::PurgeDbTest {
protected:
    void TearDown() override {
        Stop();
        test::PurgeDbTest::TearDown();
    }
    DeleteOptions Options() {
        DeleteOptions o;
        o.LoggingEnabled = true;
        o.BodiesAsFiles = [this] { return files; };
        o.BodiesPath = [this] { return bodies.string(); };
        o.BatchGapMs = 10;
        o.IdleWaitMs = 60000;
        o.ParserWaitMs = 20;
        o.ListWaitMs = 20;
        o.NiceDelta = 0;  // the purge's pace is not the load's on the machine
        o.Pending = list.get();
        o.ShowStatus = [this](int image, const std::string& count) {
            std::lock_guard l(mutex);
            panel.emplace_back(image, count);
        };
        o.RefreshTrashNode = [this] { ++refreshes; };
        return o;
    }
    void Start(DeleteOptions o) {
        t3 = db->Open("t3");
        thread = std::make_unique<TDelete>(control, *t3, std::move(o));
        thread->Start();
    }
    void Stop() {
        if (!thread)
            return;
        control.TerminateThreads = true;
        thread->Terminate();
        thread->Join();
        thread.reset();
    }
    template <typename F>
    bool WaitUntil(F f, int seconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!f()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // n approved messages "<m00000@x>"... in workgroups 1-3.
    void Approved(int n, bool retrieved = false) {
        Transaction t(*conn);
        for (int i = 0; i < n; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "<m%05d@x>", i);
            Message({key, 1 + i % 3, retrieved, 1}, files);
            Entry(key, PurgeJobType(retrieved), 1);
        }
        t.Commit();
    }
    std::int64_t Logged(const std::string& text) {
        Query q(*conn);
        q.SQL.Add("select count(*) from logfile where ThreadID='Delete1' and EventText like :T");
        q.ParamByName("T").SetString(text);
        q.Open();
        const auto n = q.Fields(0).AsInteger();
        q.Close();
        return n;
    }
    std::vector<std::string> MaintLines() {
        TThreadStringList::Locked lines(control.DBMaintRequests);
        return lines.Lines();
    }

    ThreadControl control;
    std::unique_ptr<Connection> t3;
    std::unique_ptr<TDelete> thread;
    bool files = false;
    std::vector<std::pair<int, std::string>> panel;
    std::atomic<int> refreshes{0};
};

// The program's delete thread runs at the lowest priority: its own nice
// value, not the one the other tests keep, is its creator's plus 19 (at
// most 19). The thread is found by its name among the process's tasks.
TEST_P(DeleteThreadTest, RunsAtTheLowestPriority) {
    DeleteOptions o = Options();
    o.NiceDelta = DeleteOptions{}.NiceDelta;
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    Start(std::move(o));
    ASSERT_TRUE(WaitUntil([&] { return thread->Idles.load() >= 1; }));
    std::vector<int> nice;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "TDelete")
            nice.push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename().string()))));
    }
    ASSERT_EQ(nice.size(), 1u);
    EXPECT_EQ(nice.front(), std::min(own + 19, 19));
}

TEST_P(DeleteThreadTest, PurgesInBatchesWithItsLogLinesAndOptimizesOnce) {
    Approved(2500);
    Exec("insert into purgedata (JobType, JobParams, PurgeOK) values ('PURGEHEADER', '<waiting@x>', 0)");
    control.PurgeAutoOptimize = true;
    Start(Options());
    ASSERT_TRUE(WaitUntil([&] { return thread->Purged.load() == 2500 && thread->Idles.load() >= 1; }));
    EXPECT_EQ(thread->Batches.load(), 3);
    EXPECT_EQ(Logged("Loading purge requests"), 3);
    EXPECT_EQ(Logged("Starting purge process"), 3);
    EXPECT_EQ(Logged("Finishing purge process"), 3);
    EXPECT_EQ(Logged("Purging <m%"), 2500);
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_EQ(Count("wgbodies") + Count("wgparts01") + Count("wgparts02") + Count("wgparts03"), 0);
    EXPECT_EQ(Count("purgedata"), 1);  // the waiting one
    const auto lines = MaintLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "NOptimize of header tables started..."), 1);
    for (const char* l : {"Owgparts01", "Owgparts03", "OWGBODIES", "OPPSETS", "FOptimize of header tables complete..."})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), l), 1) << l;
    // The Trash still holds the waiting entry: count 1, image 1, navigator image 3.
    std::lock_guard l(mutex);
    ASSERT_FALSE(panel.empty());
    EXPECT_EQ(panel.back(), (std::pair<int, std::string>{1, "1"}));
    EXPECT_TRUE(std::any_of(panel.begin(), panel.end(), [](const auto& p) { return p.first == 2; }));
    EXPECT_EQ(control.TrashImageIndex.load(), 3);
}

// The optimize step's orphan deletes never meet the header parser: parts it
// has committed before their headers (the parser started after the
// thread's last look at it) stay while it works; with the parser idle they
// go. The optimize requests are queued either way.
TEST_P(DeleteThreadTest, TheOptimizeLeavesImportedPartsAloneWhileTheParserWorks) {
    for (bool parserBusy : {true, false}) {
        SCOPED_TRACE(parserBusy ? "parser busy" : "parser idle");
        Stop();
        control.TerminateThreads = false;
        Exec("delete from wgparts01");
        control.DBMaintRequests.Clear();
        control.ParserBusy = false;
        control.TrashImageIndex = 0;
        Approved(6);
        control.PurgeAutoOptimize = true;
        DeleteOptions o = Options();
        std::atomic<int> calls{0};
        // The Trash turns empty in the turn that optimizes, after its look
        // at the parser.
        o.RefreshTrashNode = [&] {
            if (++calls != 2)
                return;
            Exec("insert into wgparts01 (HeaderID, MessageRef, Part) values ('<importing@x>', '<importing@x>/p1', 1)");
            control.ParserBusy = parserBusy;
        };
        Start(o);
        ASSERT_TRUE(WaitUntil([&] { return thread->Idles.load() >= 1; }));
        EXPECT_EQ(thread->Purged.load(), 6);
        EXPECT_EQ(Count("wgparts01", "HeaderID='<importing@x>'"), parserBusy ? 1 : 0);
        const auto lines = MaintLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Owgparts01"), 1);
        EXPECT_FALSE(control.PurgeInProgress.load());
        control.ParserBusy = false;
    }
}

TEST_P(DeleteThreadTest, AnEmptyTrashShowsZeroAndTheEmptyImage) {
    control.TrashImageIndex = 3;
    Start(Options());
    ASSERT_TRUE(WaitUntil([&] { return thread->Idles.load() >= 1; }));
    std::lock_guard l(mutex);
    ASSERT_FALSE(panel.empty());
    EXPECT_EQ(panel.back(), (std::pair<int, std::string>{0, "0"}));
    EXPECT_EQ(control.TrashImageIndex.load(), 2);
    EXPECT_EQ(refreshes.load(), 1);
    EXPECT_EQ(control.DeleteStatus.Get(), kStatusRunning);
}

TEST_P(DeleteThreadTest, ChecksBetweenMessagesDropTheBatch) {
    struct Case {
        const char* what;
        std::function<void()> trigger;
        const char* logged;
        std::function<void()> release;  // nullptr: the rest stays in the Trash
        int groupSize = 200;            // 10: the trigger comes on a group's last message
    };
    const Case cases[] = {
        {"cancel", [&] { control.PurgeAbortRequested = true; }, "Aborting purge process", nullptr},
        {"parser", [&] { control.ParserBusy = true; }, "Aborting purge process (parser)",
         [&] {
             control.ParserBusy = false;
             control.DeleteEvent.Set();
         }},
        {"parser after a group's last message", [&] { control.ParserBusy = true; }, "Aborting purge process (parser)",
         [&] {
             control.ParserBusy = false;
             control.DeleteEvent.Set();
         },
         10},
        {"message list loading", [&] { control.MessageListSorting = true; }, nullptr,
         [&] {
             // No header goes while the list loads; the thread keeps saying it runs.
             ASSERT_TRUE(WaitUntil([&] { return control.MessageListSorting.load(); }));
             std::this_thread::sleep_for(std::chrono::milliseconds(150));
             EXPECT_EQ(thread->Purged.load(), 10);
             EXPECT_EQ(control.DeleteStatus.Get(), kStatusRunning);
             EXPECT_FALSE(control.PurgeInProgress.load());
             control.MessageListSorting = false;
         }},
        {"pause", [&] { control.TakePause(PauseHold::UserStop); }, nullptr,
         [&] {
             ASSERT_TRUE(WaitUntil([&] { return control.DeleteStatus.Get() == kStatusPaused; }));
             if (control.GivePause(PauseHold::UserStop))
                 control.WakeResumed();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* t : {"purgedata", "logfile", "wgheaders", "wgbodies", "wgparts01", "wgparts02", "wgparts03"})
            Exec(std::string("delete from ") + t);
        Approved(300);
        control.TerminateThreads = false;
        DeleteOptions o = Options();
        o.BatchSize = 100;
        o.GroupSize = c.groupSize;
        // Cancelled: no reload may follow while the test looks.
        o.BatchGapMs = c.release ? 10 : 60000;
        int seen = 0;
        o.AfterMessage = [&](const std::string&) {
            if (++seen == 10)
                c.trigger();
        };
        Start(o);
        if (c.logged) {
            ASSERT_TRUE(WaitUntil([&] { return Logged(c.logged) == 1; }));
        }
        if (!c.release) {
            EXPECT_EQ(thread->Purged.load(), 10);
            EXPECT_FALSE(control.PurgeAbortRequested.load());
            EXPECT_EQ(Count("purgedata"), 290);
        } else {
            c.release();
            ASSERT_TRUE(WaitUntil([&] { return thread->Purged.load() == 300; }, 60))
                << thread->Purged.load() << " " << control.DeleteStatus.Get() << " " << thread->Turns.load() << " "
                << (Errors().empty() ? std::string() : Errors().back()) << " events " << Events().size();
        }
        // Nothing purged twice, nothing half purged (read once the thread has
        // stopped: its counter moves before the group's commit).
        Stop();
        EXPECT_EQ(Count("wgheaders"), Count("purgedata"));
    }
    EXPECT_TRUE(MaintLines().empty());
}

TEST_P(DeleteThreadTest, ARestoreDuringALoadedBatchKeepsTheMessage) {
    Approved(50, true);
    DeleteOptions o = Options();
    o.AfterLoad = [&] {
        // The user cancels and restores one message the batch holds.
        Run("update purgedata set PurgeOK=0 where JobParams=:K", "<m00030@x>");
        ASSERT_TRUE(RestoreMessage(*conn, "<m00030@x>"));
    };
    Start(o);
    ASSERT_TRUE(WaitUntil([&] { return thread->Idles.load() >= 1; }));
    EXPECT_EQ(thread->Purged.load(), 49);
    const auto s = StoresOf("<m00030@x>", 1);
    EXPECT_EQ(s.header + s.parts + s.text + s.attach + s.bodyRows, 1 + 2 + 1 + 1 + 2);
    EXPECT_EQ(State("<m00030@x>"), "0/-");
}

TEST_P(DeleteThreadTest, EntriesOfOtherKindsAreNeverLoaded) {
    Approved(3);
    for (const char* k : {"<o1@x>", "<o2@x>"}) {
        Message({k, 1, true, 1});
        Entry(k, "PURGEOTHER", 1);
    }
    Start(Options());
    ASSERT_TRUE(WaitUntil([&] { return thread->Idles.load() >= 1; }));
    control.DeleteEvent.Set();
    ASSERT_TRUE(WaitUntil([&] { return thread->Idles.load() >= 2; }));
    EXPECT_EQ(thread->Purged.load(), 3);
    EXPECT_EQ(thread->Batches.load(), 1);
    EXPECT_EQ(State("<o1@x>"), "1/1");
    EXPECT_EQ(StoresOf("<o2@x>", 1).parts, 2);
}

TEST_P(DeleteThreadTest, AMessageThatFailsTwiceIsPassedOverWithOneRepair) {
    Approved(20);
    // Its parts table is gone: its delete fails every time.
    CreateParts(4);
    Message({"<bad@x>", 4, false, 1});
    Exec("drop table wgparts04");
    Entry("<bad@x>", kPurgeHeader, 1);
    Start(Options());
    ASSERT_TRUE(WaitUntil([&] { return control.PauseHolds(PauseHold::Repair) == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return control.DeleteStatus.Get() == kStatusPaused; }));
    // The maintenance thread's part: the repair is done, the threads resume.
    if (control.ClearPause(PauseHold::Repair))
        control.WakeResumed();
    ASSERT_TRUE(WaitUntil([&] { return thread->Purged.load() == 20 && thread->Idles.load() >= 1; }));
    const auto lines = MaintLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Rwgparts04"), 1);
    EXPECT_EQ(control.PauseHolds(PauseHold::Repair), 0);
    const auto errs = Errors();
    ASSERT_EQ(errs.size(), 2u);
    EXPECT_NE(errs[0].find("Purge | Purging deleted messages | Unable to delete record from wgparts04"),
              std::string::npos);
    EXPECT_NE(errs[1].find("failed twice"), std::string::npos);
    EXPECT_EQ(State("<bad@x>"), "1/1");
    // Woken again, it does not try the message again.
    control.DeleteEvent.Set();
    ASSERT_TRUE(WaitUntil([&] { return thread->Idles.load() >= 2; }));
    EXPECT_EQ(Errors().size(), 2u);
}

TEST_P(DeleteThreadTest, BodyFoldersGoAfterTheCommitAndTheListIsCleared) {
    files = true;
    Approved(60, true);
    Message({"<live@x>", 2, true, 0}, true);
    Entry("<live@x>", kPurgeArticle, 1);  // stale: the header is live
    Start(Options());
    ASSERT_TRUE(WaitUntil([&] { return thread->Idles.load() >= 1; }));
    EXPECT_EQ(thread->Purged.load(), 60);
    for (int wg : {1, 3})
        EXPECT_TRUE(std::filesystem::is_empty(bodies / std::to_string(wg))) << wg;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bodies / "2"), {}), 1);
    EXPECT_TRUE(std::filesystem::exists(BodyFolder(bodies, 2, "<live@x>")));
    EXPECT_EQ(State("<live@x>"), "0/-");
    const auto ev = Events();
    EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const std::string& e) { return e.find("<live@x>") != std::string::npos; }), 1);
    EXPECT_FALSE(std::filesystem::exists(list->File()));
}

// A body folder that cannot be removed (here: nested deeper than the
// removal follows) stays on the list, the error log says so once for every
// such folder of the run, and the next start removes it once it can go.
TEST_P(DeleteThreadTest, AFolderThatCannotGoStaysListedAndIsReportedOnce) {
    files = true;
    Approved(4, true);
    std::vector<std::filesystem::path> stuck;
    for (int i : {1, 3}) {
        char key[32];
        std::snprintf(key, sizeof key, "<m%05d@x>", i);
        const auto folder = BodyFolder(bodies, 1 + i % 3, key);
        std::filesystem::path deep = folder;
        for (int level = 0; level < 20; ++level)
            deep /= "d";
        std::filesystem::create_directories(deep);
        stuck.push_back(folder);
    }
    DeleteOptions o = Options();
    o.GroupSize = 1;  // each message in a group of its own
    Start(o);
    ASSERT_TRUE(WaitUntil([&] { return thread->Idles.load() >= 1; }));
    EXPECT_EQ(thread->Purged.load(), 4);
    EXPECT_EQ(Count("wgheaders"), 0);
    for (const auto& f : stuck)
        EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(list->Read().size(), 2u);
    const auto errs = Errors();
    ASSERT_EQ(errs.size(), 1u) << ::testing::PrintToString(errs);
    EXPECT_NE(errs[0].find("could not be removed"), std::string::npos) << errs[0];
    EXPECT_NE(errs[0].find(stuck[0].string()), std::string::npos) << errs[0];

    // A start while they still cannot go keeps them listed.
    Stop();
    EXPECT_EQ(PurgePendingList(list->File()).Recover(*conn, bodies), 0);
    EXPECT_EQ(list->Read().size(), 2u);
    // Put right: the next start removes them and the list.
    for (const auto& f : stuck)
        std::filesystem::remove_all(f / "d" / "d");
    EXPECT_EQ(PurgePendingList(list->File()).Recover(*conn, bodies), 2);
    for (const auto& f : stuck)
        EXPECT_FALSE(std::filesystem::exists(f)) << f;
    EXPECT_FALSE(std::filesystem::exists(list->File()));
}

TEST_P(DeleteThreadTest, ARelativeBodiesPathRemovesNoFolderAndSaysSoOnce) {
    files = true;
    Approved(5, true);
    DeleteOptions o = Options();
    o.BodiesPath = [] { return std::string("bodies"); };
    Start(o);
    ASSERT_TRUE(WaitUntil([&] { return thread->Idles.load() >= 1; }));
    EXPECT_EQ(thread->Purged.load(), 5);
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_FALSE(std::filesystem::is_empty(bodies / "1"));
    EXPECT_FALSE(std::filesystem::exists(list->File()));
    const auto errs = Errors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].find("not an absolute path"), std::string::npos);
}

TEST_P(DeleteThreadTest, AStopIsNeverLostAtAWait) {
    // Idle (an empty trash, a long idle wait) and paused, stopped at each of
    // the first waits.
    t3 = db->Open("t3");
    for (bool paused : {false, true}) {
        control.PauseAllThreads = paused;
        for (int nth = 1; nth <= 3; ++nth)
            for (int run = 0; run < 5; ++run)
                ASSERT_TRUE(
                    test::EndsWhenStoppedAtWait([&] { return std::make_unique<TDelete>(control, *t3, Options()); },
                                                control, nth))
                    << (paused ? "paused" : "idle") << ", run " << run;
    }
    control.PauseAllThreads = false;
}

INSTANTIATE_TEST_SUITE_P(Engines, DeleteThreadTest, test::PurgeEngines(), test::PurgeEngineName);

class DeleteThreadLostTest : public DeleteThreadTest {};

TEST_P(DeleteThreadLostTest, ALostSessionIsNotDamageTheGroupIsTriedAgain) {
    Approved(300, true);
    DeleteOptions o = Options();
    int seen = 0;
    o.AfterMessage = [&](const std::string&) {
        // The server drops the thread's session in the middle of a group, twice.
        if (++seen == 5 || seen == 120)
            Exec("KILL CONNECTION " + test::FirstColumn(*t3, "select connection_id()").at(0));
    };
    Start(o);
    ASSERT_TRUE(WaitUntil([&] { return thread->Idles.load() >= 1; }, 30))
        << thread->Purged.load() << " " << control.DeleteStatus.Get() << " "
        << (Errors().empty() ? std::string() : Errors().front());
    EXPECT_EQ(thread->Purged.load() >= 300, true);
    EXPECT_EQ(Count("wgheaders") + Count("purgedata") + Count("wgmessage") + Count("wgbodies"), 0);
    EXPECT_TRUE(MaintLines().empty());
    EXPECT_EQ(control.PauseHolds(PauseHold::Repair), 0);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_GE(seen, 302);  // the messages of the lost groups were taken again
}

INSTANTIATE_TEST_SUITE_P(Engines, DeleteThreadLostTest, ::testing::Values(test::PurgeEngine{Engine::MySQL, true}),
                         test::PurgeEngineName);

TEST(DeleteMarks, SqlServerTextsAndTheirCommonPartOnTheEmbeddedEngine) {
    EXPECT_STREQ(DeleteMarkSql::Read(),
                 "select TOP 1000 MessageRef,IsDeleted,Retrieved from wgheaders WITH (NOLOCK) where IsDeleted = 2");
    EXPECT_STREQ(DeleteMarkSql::Count(Engine::MSSQL), "select count(*) as TrashCount from purgedata with (NOLOCK)");
    EXPECT_STREQ(DeleteMarkSql::Count(Engine::ADS), "select count(*) as TrashCount from purgedata");
    // The conversion's writes: a kill-filter reason becomes "M", the filter id stays.
    test::TestDatabase db(Engine::ADS, "marks");
    auto c = db.Open("t3");
    ASSERT_TRUE(test::BuildSchema(*c));
    c->ExecRaw("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, IsDeleted, HowDeleted, DeleteID,"
               " Retrieved) values ('<k@x>', 's', 'a', 's', 2, 'K', 7, 1)");
    for (int round = 0; round < 2; ++round) {
        Query ins(*c);
        ins.SQL.Add(DeleteMarkSql::Insert());
        ins.ParamByName("JobType").SetString(PurgeJobType(true));
        ins.ParamByName("Ref").SetString("<k@x>");
        if (round == 0)
            ins.ExecSQL();
        else
            EXPECT_THROW(ins.ExecSQL(), DatabaseError);  // the entry exists: ignored by the thread
    }
    Query up(*c);
    up.SQL.Add(DeleteMarkSql::Update());
    up.ParamByName("Ref").SetString("<k@x>");
    up.ExecSQL();
    EXPECT_EQ(test::FirstColumn(*c, "select IsDeleted || HowDeleted || DeleteID from wgheaders").at(0), "1M7");
    EXPECT_EQ(test::FirstColumn(*c, "select JobType || PurgeOK from purgedata").at(0), "PURGEARTICLE0");
}

}  // namespace
}  // namespace cvp
