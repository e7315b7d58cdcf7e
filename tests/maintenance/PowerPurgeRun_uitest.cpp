// The whole PowerPurge from the main window's launch: the real purge thread
// on an embedded database behind the pause, the progress window following
// its steps one percent at a time, and the threads resumed afterwards.
#include <mutex>

#include "core/base/PauseWait.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "maintenance/PowerPurge.h"
#include "services/ShellServices.h"
#include "services/ShellThreads.h"
#include "services/ui/QtUiBridge.h"
#include "shell/ui/PowerPurgeUi.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

// Keeps the headers and steps in the order they arrive, so the test can check the course of the
// bar after the run. It answers true to every step, so the run is not stopped from here.
struct RecordingProgress final : ProgressSink {
    void Show(const std::string& header, const std::string&, bool) override { shown.push_back(header); }
    bool Step(const std::string&, const std::string& message, int percent) override {
        std::lock_guard l(m);
        steps.emplace_back(percent, message);
        return true;
    }
    void Close() override { closed = true; }
    std::mutex m;
    std::vector<std::string> shown;
    std::vector<std::pair<int, std::string>> steps;
    bool closed = false;
};

TEST(PowerPurgeRunTest, LaunchRunsTheRealPurgeAndResumes) {
    test::TestDatabase db(Engine::ADS, "pprun");
    auto conn = db.Open("gui");
    ASSERT_TRUE(test::BuildSchema(*conn));
    // The two headers differ only in their key and the last column, IsDeleted. Both are in
    // workgroup 0, which is why their parts go into wgparts00 below.
    conn->ExecRaw("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, "
                  "FolderID, IsDeleted) values ('<gone@x>', 's', 'a', 's', 0, 1, 0, 1), ('<live@x>', 's', 'a', 's', "
                  "0, 1, 0, 0)");
    conn->ExecRaw("insert into wgparts00 (HeaderID, MessageRef, Part) values ('<gone@x>', '<g1@x>', 1), "
                  "('<live@x>', '<l1@x>', 1)");
    // The Trash entry names only <gone@x>. A complete purge must remove this entry along with the
    // header and its part.
    conn->ExecRaw("insert into purgedata (JobType, JobParams, PurgeOK) values ('PURGEHEADER', '<gone@x>', 0)");

    SetUiBridge(std::make_shared<QtUiBridge>());
    auto progress = std::make_shared<RecordingProgress>();
    SetProgressSink(progress);
    SetPrompter(std::make_shared<ScriptedPrompter>());
    ThreadControl c;
    // No worker threads run here, so their statuses are set by hand to let the pause complete.
    for (SyncString* s : {&c.QueueStatus, &c.CleanupStatus, &c.DeleteStatus, &c.HeaderParserStatus})
        s->Set(kStatusPaused);
    ThreadSet threads{c};
    // The purge thread works on a connection of its own, while conn stays with the test's thread
    // for the checks.
    auto purgeConn = db.Open("purge");
    // The factory captures by reference and is called during PowerPurgeExecute, so db and
    // purgeConn must still exist then.
    threads.SetFactory(ThreadKind::PowerPurge, [&](const ThreadHooks&) {
        PowerPurgeOptions o;
        o.DataFolder = db.Folder();
        o.Optimize = true;
        return std::make_unique<TPowerPurge>(*purgeConn, o);
    });
    PowerPurgeEnv env;
    env.Control = &c;
    env.Threads = &threads;
    env.TickMs = 1;
    ASSERT_TRUE(PowerPurgeExecute(env));

    EXPECT_EQ(progress->shown.back(), "Purging database...");
    EXPECT_TRUE(progress->closed);
    ASSERT_FALSE(progress->steps.empty());
    int last = 0;
    for (const auto& [p, text] : progress->steps) {
        // Each step may repeat the last percentage or add one: 0, 1, 1, 2 passes, but 0, 2 jumps
        // too far and 2, 1 runs backwards.
        EXPECT_LE(p, last + 1);  // one percent per tick at most
        EXPECT_GE(p, last);
        last = p;
    }
    // The bar stops where it stood when the thread ended.
    EXPECT_GT(last, 0);
    EXPECT_EQ(test::FirstColumn(*conn, "select MessageRef from wgheaders"), std::vector<std::string>{"<live@x>"});
    EXPECT_EQ(test::FirstColumn(*conn, "select MessageRef from wgparts00"), std::vector<std::string>{"<l1@x>"});
    EXPECT_EQ(test::FirstColumn(*conn, "select count(*) from purgedata").at(0), "0");
    // Both flags must be down once PowerPurgeExecute returns; the join further down is not needed
    // for that.
    EXPECT_FALSE(c.PauseAllThreads.load());
    EXPECT_FALSE(c.PowerPurgeRunning.load());
    // purgeConn is declared after threads and so destroyed before it. Joining makes sure that the
    // purge thread has ended by then.
    threads.Get(ThreadKind::PowerPurge)->Join();
    SetProgressSink(nullptr);
    SetPrompter(nullptr);
    SetUiBridge(nullptr);
}

}  // namespace
}  // namespace cvp
