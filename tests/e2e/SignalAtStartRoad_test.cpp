// Termination signals at measured moments of an unattended run's start, on both
// engines (MariaDB with the tables the program makes, and with InnoDB's):
// SIGTERM every 20 ms from 0 to 100 ms after the program was started, SIGINT
// and SIGHUP between. Each run ends by itself with the status the README gives,
// its waiting job held for the next run, and a later run downloads it; a start
// given an NZB says whether it imported it. A signal that comes while the
// system still loads the program (before its first trace line) ends it as the
// system does, having done nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "OldIndexStore.h"
#include "RoadHarness.h"
#include "RoadPosts.h"
#include "core/base/ThreadControl.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::NntpTestServer;
using test::RoadHarness;

constexpr const char* kGroup = "alt.binaries.start";

class SignalAtStartRoad : public RoadHarness {
protected:
    // One run of `args`, sent `sig` `delay` after its start.
    struct Ended {
        int Status = -1;
        bool Loaded = false;  // the program had its signal handling when the signal came
        std::string Log;
    };
    // With `afterLoad`, `delay` counts from the program's first trace line
    // (a machine so busy that the program is not loaded within the delays).
    Ended SignalAfter(const std::string& name, std::vector<std::string> args, int sig, std::chrono::milliseconds delay,
                      bool afterLoad = false) {
        args.insert(args.begin(), "-ini:" + data.string());
        args = WithTables(std::move(args));
        std::vector<std::string> env = Env();
        env.push_back("CVP_TRACE=1");
        const fs::path log = dir / (name + ".log");
        fs::remove(log);
        Process run(args, env, log);
        EXPECT_TRUE(run.Started());
        if (afterLoad) {
            EXPECT_TRUE(Within(60, [&] { return ReadFile(log).find("CVP: ") != std::string::npos; }));
        }
        std::this_thread::sleep_for(delay);
        const double sentMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
        run.Signal(sig);
        Ended e;
        e.Status = run.Wait(60);
        e.Log = ReadFile(log);
        // The program's first trace line is written once the signals are its
        // own, with the same clock.
        const auto at = e.Log.find("CVP: ");
        if (at != std::string::npos) {
            const auto open = e.Log.find('[', at);
            e.Loaded = open != std::string::npos && std::stod(e.Log.substr(open + 1)) < sentMs;
        }
        return e;
    }
    // The data folder with one job waiting, held by a run that SIGTERM ended
    // while its article was on its way (the server holds it back).
    void PrepareHeldJob() {
        server.AddGroup(kGroup, 0, 0);
        std::uint64_t number = 1;
        test::FileSpec entry;
        bytes = test::PostYencParts(server, kGroup, "start", "held.bin", 1, number, entry);
        ASSERT_NO_FATAL_FAILURE(PrepareRowDataFolder());
        IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", saves.string());
        ASSERT_GT(AddScriptedServer(server.Port()), 0);
        ASSERT_EQ(Run("groups", WithTables({"-autostart", "-autoquitwhenidle"}), 60), 0) << Log("groups");
        nzb = test::WriteNzb(dir, "held.nzb", {entry});
        server.SetFault("ARTICLE <HELD.BIN", NntpTestServer::Fault::Stall);
        Process cut(WithTables({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", nzb.string()}), Env(),
                    dir / "cut.log");
        ASSERT_TRUE(cut.Started());
        ASSERT_TRUE(Within(60, [&] { return Asked("held.bin.p1@start.test") > 0; })) << ReadFile(dir / "cut.log");
        cut.Signal(SIGTERM);
        ASSERT_EQ(cut.Wait(60), 0) << ReadFile(dir / "cut.log");
        ASSERT_EQ(Column("select HoldReason from queue"), std::vector<std::string>{"Application Shutdown"});
    }
    std::size_t Asked(const std::string& id) const {
        const auto c = server.Commands();
        return static_cast<std::size_t>(std::count(c.begin(), c.end(), "ARTICLE <" + id + ">"));
    }
    // The Event Log files of the data folder that `seen` does not list yet
    // (each run writes one), and the list afterwards.
    std::string NewEventLogs(std::vector<fs::path>& seen) const {
        std::string text;
        for (const auto& e : fs::directory_iterator(data)) {
            if (e.path().filename().string().rfind("EventLog", 0) != 0 ||
                std::find(seen.begin(), seen.end(), e.path()) != seen.end())
                continue;
            seen.push_back(e.path());
            text += ReadFile(e.path());
        }
        return text;
    }

    NntpTestServer server;
    std::string bytes;
    fs::path nzb;
};

TEST_P(SignalAtStartRoad, ASignalAtAnyMomentOfTheStartEndsTheRunInOrder) {
    ASSERT_NO_FATAL_FAILURE(PrepareHeldJob());
    struct Row {
        int Signal;
        int DelayMs;
    };
    std::vector<Row> rows;
    for (int ms = 0; ms <= 100; ms += 20)
        rows.push_back({SIGTERM, ms});
    rows.push_back({SIGINT, 30});
    rows.push_back({SIGHUP, 70});
    std::vector<fs::path> seen;
    NewEventLogs(seen);
    int loaded = 0;
    // The view the user left, which a run ended before it showed its first
    // view has nothing of its own to store over.
    IniFile(data / "cvp.ini").WriteString("Navigator", "LastView", "7");
    std::string lastView = "7";
    const std::size_t planned = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row r = rows[i];
        const bool afterLoad = i >= planned;
        SCOPED_TRACE("signal " + std::to_string(r.Signal) + " at " + std::to_string(r.DelayMs) + " ms" +
                     (afterLoad ? " after the load" : ""));
        // Where the machine is so busy that most signals came before the
        // program was loaded, a few more come early in its start.
        if (i + 1 == rows.size() && loaded < 3 && rows.size() < planned + 3)
            rows.push_back({SIGTERM, 20 * static_cast<int>(rows.size() - planned)});
        const Ended e = SignalAfter("signal", {"-autostart", "-autoquitwhenidle"}, r.Signal,
                                    std::chrono::milliseconds(r.DelayMs), afterLoad);
        const std::string events = NewEventLogs(seen);
        if (!e.Loaded) {
            // Still being loaded by the system: ended as the system ends it,
            // or, just as it took the signals over, in order.
            EXPECT_TRUE(e.Status == -1000 - r.Signal || e.Status == 0) << e.Status << "\n" << e.Log;
        } else {
            ++loaded;
            // Nothing failed: the run says 0, and it ended through the shutdown.
            EXPECT_EQ(e.Status, 0) << e.Log << events << ErrorLog();
            EXPECT_NE(events.find("Termination signal received"), std::string::npos) << events;
            EXPECT_NE(events.find("Shutting down\n       Session ending"), std::string::npos) << events;
        }
        const std::string view = IniFile(data / "cvp.ini").ReadString("Navigator", "LastView", "");
        if (events.find("Corvane Pro started") == std::string::npos) {
            EXPECT_EQ(view, lastView) << events;
        }
        lastView = view;
        // Ended cleanly, or never started: no crash marker for the next start.
        EXPECT_FALSE(fs::exists(data / "init.dat"));
        // The job waits, held, whether the run got to release it or not.
        EXPECT_EQ(Column("select HoldReason from queue where OnHold=1 and Error=0"),
                  std::vector<std::string>{"Application Shutdown"});
        EXPECT_EQ(Count("from queue"), "1");
        EXPECT_EQ(ErrorLog(), "");
    }
    // Most signals come once the program is loaded, however slow the machine.
    EXPECT_GE(loaded, 3);
    EXPECT_EQ(Asked("held.bin.p1@start.test"), 1u);

    // The next run takes the job up and saves the file.
    server.ClearFaults();
    EXPECT_EQ(Run("after", WithTables({"-autostart", "-autoquitwhenidle"}), 60), 0) << Log("after") << ErrorLog();
    EXPECT_EQ(Count("from queue"), "0");
    EXPECT_TRUE(test::SavedAs(saves / "held.bin", bytes)) << ::testing::PrintToString(test::FileNames(saves));
}

// A start given an NZB that a signal ends: the run says 0 when it imported
// the file (its job waits, held), 1 with the Error Log naming the file when
// it was ended before it came to it.
TEST_P(SignalAtStartRoad, AStartEndedBeforeItImportedItsNzbSaysSo) {
    ASSERT_NO_FATAL_FAILURE(PrepareHeldJob());
    const auto forget = [this] {
        for (const char* table : {"queue", "queuedata", "wgheaders"})
            Exec(std::string("delete from ") + table);
    };
    forget();
    std::vector<fs::path> seen;
    NewEventLogs(seen);
    int imported = 0, notImported = 0;
    // Where every signal came before the program was loaded (a very busy
    // machine), one more comes once it is.
    for (int ms = 0; ms <= 125; ms += 25) {
        const bool afterLoad = ms > 100;
        if (afterLoad && imported + notImported > 0)
            break;
        SCOPED_TRACE(std::to_string(ms) + " ms");
        const Ended e = SignalAfter("nzb", {"-autostart", "-autoquitwhenidle", nzb.string()}, SIGTERM,
                                    std::chrono::milliseconds(afterLoad ? 0 : ms), afterLoad);
        const std::string events = NewEventLogs(seen);
        const std::string errors = ErrorLog();
        const bool took = events.find("NZB file imported") != std::string::npos;
        if (!e.Loaded && e.Status == -1000 - SIGTERM)
            continue;
        if (took) {
            ++imported;
            EXPECT_EQ(e.Status, 0) << e.Log << events << errors;
            EXPECT_EQ(errors, "");
            // What it queued waits for the next run (its jobs held).
            EXPECT_GT(std::stoi(Count("from queue")) + std::stoi(Count("from queuedata")), 0) << events;
            EXPECT_EQ(Count("from queue where OnHold=0"), "0");
        } else {
            ++notImported;
            EXPECT_EQ(e.Status, 1) << e.Log << events << errors;
            EXPECT_NE(errors.find("The NZB file was not imported: the run was ended during its start"),
                      std::string::npos)
                << errors;
            EXPECT_NE(errors.find(nzb.string()), std::string::npos) << errors;
            EXPECT_EQ(Count("from wgheaders"), "0");
        }
        forget();
    }
    EXPECT_GT(imported + notImported, 0);
}

// A signal while the start rebuilds the body search index of an earlier
// version (its batches kept small, so that a small store takes a while):
// the rebuild stops at once, the run ends in order, searches answer right
// with the rest waiting, and the next start finishes the rebuild.
TEST_P(SignalAtStartRoad, ASignalDuringTheStartsIndexRebuildStopsItAndTheNextStartResumes) {
    ASSERT_NO_FATAL_FAILURE(PrepareRowDataFolder());
    constexpr int kTexts = 3000, kBatch = 2;
    const test::OldIndexStore store = test::FillOldIndexStore(*gui, kTexts);
    const auto waiting = [this] { return static_cast<int>(PendingBodyCount(*gui)); };
    ASSERT_EQ(waiting(), 0);
    std::vector<std::string> env = Env();
    env.push_back("CVP_TEST_INDEX_BATCH=" + std::to_string(kBatch));
    int before = 0;
    {
        Process run(WithTables({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle"}), env, dir / "rebuild.log");
        ASSERT_TRUE(run.Started());
        // Every text noted for the rebuild, and the rebuild under way.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((before = waiting()) == 0 || before == kTexts) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << ReadFile(dir / "rebuild.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        run.Signal(SIGTERM);
        // Counted after the signal: however long this test is held up, the
        // program's own batches after it are what is measured.
        before = waiting();
        EXPECT_EQ(run.Wait(60), 0) << ReadFile(dir / "rebuild.log") << ErrorLog();
    }
    // Stopped within a few of its batches (it had hundreds to go).
    const int left = waiting();
    EXPECT_GT(left, 0);
    EXPECT_LE(before - left, 10 * kBatch) << before << " waited just after the signal";
    EXPECT_TRUE(test::RebuildUnfinished(*gui));
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    EXPECT_NE(EventLogs().find("Termination signal received"), std::string::npos);
    test::ExpectSearchesRight(*gui, store, "the rest waiting");

    // The next start takes up the rest.
    EXPECT_EQ(Run("resumed", WithTables({"-autoquitwhenidle"}), 120), 0) << Log("resumed") << ErrorLog();
    EXPECT_EQ(waiting(), 0);
    EXPECT_FALSE(test::RebuildUnfinished(*gui));
    test::ExpectSearchesRight(*gui, store, "rebuilt");
}

INSTANTIATE_TEST_SUITE_P(Engines, SignalAtStartRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);
INSTANTIATE_TEST_SUITE_P(InnoDb, SignalAtStartRoad, ::testing::Values(Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
