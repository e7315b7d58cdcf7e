/*
 * Checks what is done when a background thread ends: its running flag is cleared, and a report
 * comes back only if nobody asked for the end. The handler works from the thread's kind, the
 * shared control block and a context with the last step, an error and the start options. The
 * control block's flags also tell a shutdown whether it still has threads to wait for.
 */
#include "services/ThreadTermination.h"

#include <gtest/gtest.h>

namespace cvp {
namespace {

struct Expect {
    ThreadKind kind;
    // A pointer to member lets one loop raise and check a different flag for each row.
    std::atomic<bool> ThreadControl::*flag;
    const char* module;  // nullptr: no report
    const char* description;
    const char* errorText;
};

TEST(ThreadTerminationTest, HandlerTable) {
    using TC = ThreadControl;
    const Expect table[] = {
        {ThreadKind::ThreadManager, &TC::ThreadManagerRunning, "ThreadManager", "Abnormal thread shutdown...", "CheckThreads"},
        {ThreadKind::Queue, &TC::QueueThreadRunning, "Queue", "Abnormal shutdown", "n/a"},
        {ThreadKind::HeaderParser, &TC::HeaderParserRunning, "Parser", "Abnormal shutdown", "n/a"},
        {ThreadKind::Delete, &TC::DeleteThreadRunning, "Purge", "Abnormal shutdown", "n/a"},
        {ThreadKind::Cleanup, &TC::CleanupThreadRunning, "Cleanup", "Abnormal shutdown", "n/a"},
        {ThreadKind::AutoSave, &TC::AutoSaveThreadRunning, "Attachment Processing", "Abnormal shutdown", "n/a"},
        {ThreadKind::DBMaint, &TC::DBMaintRunning, "DBMaintenance", "Abnormal shutdown", "n/a"},
        {ThreadKind::BWUpdate, &TC::BWUpdateRunning, nullptr, nullptr, nullptr},
    };
    for (const Expect& e : table) {
        // Each mode starts from a fresh control block, so no flag or stop request carries over
        // from the pass before.
        for (int mode = 0; mode < 3; ++mode) {  // 0 unexpected, 1 terminate requested, 2 shutting down
            ThreadControl c;
            (c.*e.flag).store(true);
            c.TerminateThreads = mode == 1;
            c.ShuttingDown = mode == 2;
            TerminationContext ctx;
            // The step is given for every kind, but only the thread manager's report repeats it;
            // the other reports read n/a as long as the context holds no error.
            ctx.StepTrace = "CheckThreads";
            auto report = HandleTermination(e.kind, c, ctx);
            EXPECT_FALSE((c.*e.flag).load()) << InfoOf(e.kind).className;
            // The flag has to be cleared in all three modes, so it is checked before this skip.
            // BWUpdate has no module and reports nothing even when its end is unexpected.
            if (mode != 0 || !e.module) {
                EXPECT_FALSE(report) << InfoOf(e.kind).className << " mode " << mode;
                continue;
            }
            ASSERT_TRUE(report) << InfoOf(e.kind).className;
            EXPECT_EQ(report->Module, e.module);
            EXPECT_EQ(report->Source, "Terminated");
            EXPECT_EQ(report->Description, e.description);
            EXPECT_EQ(report->ErrorText, e.errorText);
        }
    }
}

TEST(ThreadTerminationTest, SpecialCases) {
    ThreadControl c;
    TerminationContext offline;
    offline.OfflineMode = true;
    offline.StepTrace = "Startup";
    auto r = HandleTermination(ThreadKind::ThreadManager, c, offline);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Description, "Running with -offline startup parameter");
    EXPECT_EQ(r->ErrorText, "Startup");

    // -noparse: no report, but the status reads STOPPED.
    TerminationContext noparse;
    noparse.ParserDisabled = true;
    c.HeaderParserStatus.Set(kStatusDisabled);
    EXPECT_FALSE(HandleTermination(ThreadKind::HeaderParser, c, noparse));
    EXPECT_EQ(c.HeaderParserStatus.Get(), kStatusStopped);

    // An exception that ended the thread is named in the report.
    TerminationContext crashed;
    crashed.Error = "disk full";
    // The error takes the place of the n/a that the table expects for this kind.
    r = HandleTermination(ThreadKind::Queue, c, crashed);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ErrorText, "disk full");

    // The bulk purge only clears its own flag.
    std::atomic<bool> purgeRunning{true};
    // This flag is no part of the control block, so it is handed in by pointer.
    EXPECT_FALSE(HandleTermination(ThreadKind::PowerPurge, c, {}, &purgeRunning));
    EXPECT_FALSE(purgeRunning);
}

TEST(ThreadTerminationTest, ShutdownWaitsForMaintenanceAndStatusThreadsToo) {
    ThreadControl c;
    EXPECT_FALSE(AnyThreadRunning(c));
    c.DBMaintRunning = true;
    EXPECT_TRUE(AnyThreadRunning(c));
    c.DBMaintRunning = false;
    c.BWUpdateRunning = true;
    EXPECT_TRUE(AnyThreadRunning(c));
    // BWUpdate's flag is still up here, so the clearing has two flags to take down.
    c.QueueThreadRunning = true;
    ClearRunningFlags(c);
    EXPECT_FALSE(AnyThreadRunning(c));
}

}  // namespace
}  // namespace cvp
