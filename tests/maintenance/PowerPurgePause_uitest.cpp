// The power purge waits for the threads behind the pause-threads window and
// is refused while another maintenance holds the tables.
#include <QTimer>
#include <atomic>

#include "core/base/PauseWait.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "maintenance/ui/FrmPauseThreads.h"
#include "shell/PowerPurgeLaunch.h"
#include "services/ShellThreads.h"
#include "shell/ui/PowerPurgeUi.h"
#include "services/ui/QtUiBridge.h"

namespace cvp {
namespace {

struct SilentProgress final : ProgressSink {
    void Show(const std::string&, const std::string&, bool) override {}
    bool Step(const std::string&, const std::string&, int) override { return true; }
    void Close() override {}
};

// A purge with nothing to do: done at once.
class DonePurge final : public Thread, public PowerPurgeProgress {
public:
    DonePurge() : Thread("TPowerPurge") {}
    int Percent() const override { return 100; }
    std::string StatusText() const override { return "Done"; }
    // Static because the factory creates the purge inside PowerPurgeExecute, where the test has no
    // pointer to it. Atomic because the purge thread writes it and the test reads it.
    static inline std::atomic<bool> sawPaused{false};
    static inline ThreadControl* control = nullptr;

protected:
    // Notes whether the pause was already in force when the purge began to work.
    void Execute() override { sawPaused = control->PauseAllThreads.load(); }
};

class PowerPurgePauseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiBridge(std::make_shared<QtUiBridge>());
        SetProgressSink(progress);
        SetPrompter(prompter);
        // With all four reported as paused, the pause window can finish although no such threads
        // run.
        for (SyncString* s : {&c.QueueStatus, &c.CleanupStatus, &c.DeleteStatus, &c.HeaderParserStatus})
            s->Set(kStatusPaused);
        DonePurge::control = &c;
        threads.SetFactory(ThreadKind::PowerPurge, [](const ThreadHooks&) { return std::make_unique<DonePurge>(); });
        env.Control = &c;
        env.Threads = &threads;
        env.TickMs = 1;
        RegisterMaintenanceUi();
    }
    // These hooks are global, so each is cleared before the fixture's objects go.
    void TearDown() override {
        SetPauseWaiter({});
        SetProgressSink(nullptr);
        SetPrompter(nullptr);
        SetUiBridge(nullptr);
    }
    ThreadControl c;
    // Built on c, so it must stay declared after it; members are destroyed in reverse order.
    ThreadSet threads{c};
    std::shared_ptr<SilentProgress> progress = std::make_shared<SilentProgress>();
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    PowerPurgeEnv env;
};

TEST_F(PowerPurgePauseTest, ThePurgeWaitsBehindThePauseWindow) {
    bool windowSeen = false;
    QTimer watch;
    // PowerPurgeExecute does not return until the purge is over, so the window can only be noticed
    // by a timer firing in the event loop that runs meanwhile.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (FrmPauseThreads)
            windowSeen = true;
    });
    watch.start(20);
    // The flag is static and could still hold the result of an earlier run.
    DonePurge::sawPaused = false;
    ASSERT_TRUE(PowerPurgeExecute(env));
    EXPECT_TRUE(windowSeen);
    EXPECT_TRUE(DonePurge::sawPaused.load());
    EXPECT_FALSE(c.PauseAllThreads);
    // The purge must give back its own hold as well as lower the flag.
    EXPECT_EQ(c.PauseHolds(PauseHold::Maintenance), 0);
}

TEST_F(PowerPurgePauseTest, AnotherMaintenanceRefusesThePurge) {
    std::unique_lock<std::mutex> busy(c.MaintenanceLock);
    EXPECT_FALSE(PowerPurgeExecute(env));
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].content, kMaintenanceBusyText);
    // The refusal comes before the pause and before a purge thread is created, so there is nothing
    // to undo.
    EXPECT_FALSE(c.PauseAllThreads);
    EXPECT_FALSE(threads.Get(ThreadKind::PowerPurge));
}

}  // namespace
}  // namespace cvp
