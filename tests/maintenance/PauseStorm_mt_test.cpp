// Pause and resume storms from several writers while worker-like threads
// read the flag and wait on their events: no race, and the flag ends false
// once every hold is back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/base/ThreadControl.h"

namespace cvp {
namespace {

TEST(PauseStorm, HoldsFromManyThreadsBalance) {
    ThreadControl c;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (c.PauseAllThreads.load())
                    c.ResumeEvent.WaitFor(1);
                c.ResumeEvent.Reset();
            }
        });
    std::vector<std::thread> writers;
    const PauseHold kinds[] = {PauseHold::UserStop, PauseHold::Maintenance, PauseHold::Repair};
    for (int w = 0; w < 6; ++w)
        writers.emplace_back([&, w] {
            const PauseHold k = kinds[w % 3];
            for (int n = 0; n < 2000; ++n) {
                c.TakePause(k);
                EXPECT_TRUE(c.PauseAllThreads.load());
                if (c.GivePause(k))
                    c.WakeResumed();
            }
        });
    std::thread repairs([&] {
        for (int n = 0; n < 300; ++n) {
            RequestRepair(c, "QUEUE");
            TThreadStringList::Locked lines(c.DBMaintRequests);
            lines.Lines().clear();
        }
    });
    for (auto& t : writers)
        t.join();
    repairs.join();
    EXPECT_TRUE(c.PauseAllThreads.load());  // the repairs' holds are still held
    EXPECT_EQ(c.PauseHolds(PauseHold::Repair), 300);
    EXPECT_TRUE(c.ClearPause(PauseHold::Repair));
    EXPECT_FALSE(c.PauseAllThreads.load());
    stop = true;
    for (auto& t : readers)
        t.join();
}

}  // namespace
}  // namespace cvp

#include "maintenance/DBMaint.h"
#include "services/ShellServices.h"
#include "support/SchemaDb.h"

namespace cvp::test {
namespace {

// Repair requests from several threads while the maintenance thread runs
// and a user's Stop comes and goes: every request is carried out and, once
// all have run, only the user's own hold can be left.
TEST(PauseStorm, RepairRequestsDuringRunsBalance) {
    TestDatabase db(Engine::ADS, "storm");
    {
        auto c = db.Open("schema");
        ASSERT_TRUE(BuildSchema(*c));
    }
    auto module = db.Module();
    ThreadControl control;
    std::atomic<int> repaired{0};
    ShellSinks sinks;
    sinks.LogError = [&](const std::string&, const std::string&, const std::string& d, const std::string&) {
        if (d.rfind("Successfully repaired", 0) == 0)
            ++repaired;
    };
    SetShellSinks(sinks);
    for (SyncString* s : {&control.QueueStatus, &control.CleanupStatus, &control.DeleteStatus,
                          &control.HeaderParserStatus})
        s->Set(kStatusPaused);
    DBMaintOptions o;
    o.PauseTickMs = 1;
    o.PauseTries = 2;
    auto maint = MakeDBMaint(control, *module, o);
    maint->Start();
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&] {
            for (int n = 0; n < 20; ++n) {
                RequestRepair(control, "SETTINGS");
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    std::thread user([&] {
        for (int n = 0; n < 50; ++n) {
            control.TakePause(PauseHold::UserStop);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (control.ClearPause(PauseHold::UserStop))
                control.WakeResumed();
        }
    });
    for (auto& t : writers)
        t.join();
    user.join();
    for (int i = 0; i < 6000 && repaired.load() < 60; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 2000 && control.PauseAllThreads.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(repaired.load(), 60);
    EXPECT_FALSE(control.PauseAllThreads.load());
    control.TerminateThreads = true;
    maint->Terminate();
    maint->Join();
    SetShellSinks({});
}

}  // namespace
}  // namespace cvp::test
