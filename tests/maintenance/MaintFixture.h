// A maintenance thread on a real database of either engine, with the shell's
// logs captured and the worker threads' status texts played by the test.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/base/ThreadControl.h"
#include "maintenance/DBMaint.h"
#include "services/ShellServices.h"
#include "support/SchemaDb.h"

namespace cvp::test {

struct MaintEngine {
    Engine engine;
    bool innoDB;
};

// The test framework needs unique names made of letters, digits and underscores. innoDB is ignored
// for ADS, so two ADS entries would get the same name.
inline std::string MaintEngineName(const ::testing::TestParamInfo<MaintEngine>& info) {
    if (info.param.engine == Engine::ADS)
        return "SQLite";
    return info.param.innoDB ? "MariaDBInnoDB" : "MariaDBMyISAM";
}

// A test calls StartThread, then Request, and reads the captured logs. The maintenance thread
// writes those logs through the sinks while the test reads them, so the mutex guards both sides.
class MaintTest : public ::testing::TestWithParam<MaintEngine> {
protected:
    struct Logged {
        std::string text;
        bool paused;  // PauseAllThreads when it was written
    };

    void SetUp() override {
        db = std::make_unique<TestDatabase>(GetParam().engine, "maint");
        if (!db->Ok())
            FAIL() << "no MariaDB test server";
        conn = db->Open("gui");
        ASSERT_TRUE(BuildSchema(*conn, GetParam().innoDB));
        module = db->Module();
        ShellSinks sinks;
        // The pause flag is stored together with the text, because by the time a test looks at the
        // entry the thread may have resumed the others.
        sinks.LogError = [this](const std::string& module, const std::string& source, const std::string& d,
                                const std::string& t) {
            std::lock_guard l(mutex);
            errors.push_back({module + " | " + source + " | " + d + " | " + t, control.PauseAllThreads.load()});
        };
        sinks.LogEvent = [this](const std::string& e, const std::string& d) {
            std::lock_guard l(mutex);
            events.push_back({e + " | " + d, control.PauseAllThreads.load()});
        };
        sinks.PlayEVSound = [this](const std::string& w) {
            std::lock_guard l(mutex);
            sounds.push_back(w);
        };
        sinks.UpdateStatusDelete = [this](const std::string& t) {
            std::lock_guard l(mutex);
            panel.push_back(t);
        };
        SetShellSinks(sinks);
        // Every worker answers the pause at once.
        for (SyncString* s : {&control.QueueStatus, &control.CleanupStatus, &control.DeleteStatus,
                              &control.HeaderParserStatus, &control.ThreadManagerStatus})
            s->Set(kStatusPaused);
    }

    void TearDown() override {
        // The sinks point into this fixture, so the thread has to be joined before they are
        // replaced and the fixture goes away.
        StopThread();
        SetShellSinks({});
    }

    void StartThread() {
        DBMaintOptions o;
        o.PauseTickMs = 5;
        o.PauseTries = 4;
        o.MySqlHost = "127.0.0.1";
        o.OptimizeSound = [] { return std::string("optimized.wav"); };
        maint = MakeDBMaint(control, *module, o);
        maint->Start();
    }
    // Does nothing without a thread, so a test may stop it early and TearDown can call this again.
    // Both stop signals are given before Join, which would otherwise wait on a thread that was not
    // told to end.
    void StopThread() {
        if (!maint)
            return;
        control.TerminateThreads = true;
        maint->Terminate();
        maint->Join();
        maint.reset();
    }

    // Appends the lines, wakes the thread and waits until `runs` runs have ended.
    bool Request(const std::vector<std::string>& lines, int runs = 1) {
        // Read before any line is added, since a quick run could end before a later read and the
        // wait would then expect one run too many. With 2 runs done and one requested, it waits
        // for 3.
        const int before = maint ? maint->Runs.load() : 0;
        for (const auto& l : lines)
            control.DBMaintRequests.Add(l);
        // Set after all lines are in the list, so the wake-up finds them together.
        control.DBMaintEvent.Set();
        return WaitRuns(before + runs);
    }
    // Needs a started thread, as maint is dereferenced. Returns false after 60 seconds instead of
    // hanging the test.
    bool WaitRuns(int n) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (maint->Runs.load() < n) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Returns a copy made under the lock, so the caller can go through it while the thread keeps
    // logging.
    std::vector<std::string> EventTexts() {
        std::lock_guard l(mutex);
        std::vector<std::string> out;
        for (const auto& e : events)
            out.push_back(e.text);
        return out;
    }
    std::vector<std::string> ErrorTexts() {
        std::lock_guard l(mutex);
        std::vector<std::string> out;
        for (const auto& e : errors)
            out.push_back(e.text);
        return out;
    }
    // True also when nothing was logged, so a test has to check for the expected texts separately.
    bool AllLoggedWhilePaused() {
        std::lock_guard l(mutex);
        for (const auto& v : {events, errors})
            for (const auto& e : v)
                if (!e.paused)
                    return false;
        return true;
    }

    void Exec(const std::string& sql) { conn->ExecRaw(sql); }
    // Reads the count as text from the first row, and at(0) throws if the query gave none.
    std::int64_t Count(const std::string& table) {
        return std::stoll(FirstColumn(*conn, "select count(*) from " + table).at(0));
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;
    std::unique_ptr<DataModule> module;
    ThreadControl control;
    // Members are destroyed in reverse order, so the mutex and logs below go before the thread
    // object. That works because TearDown has joined the thread by then.
    std::unique_ptr<TDBMaint> maint;
    std::mutex mutex;
    std::vector<Logged> events, errors;
    std::vector<std::string> sounds, panel;
};

}  // namespace cvp::test
