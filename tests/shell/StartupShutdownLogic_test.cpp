// The start-up and shutdown decisions of the main window, without a window.
#include <gtest/gtest.h>

#include "shell/ShutdownLogic.h"
#include "shell/StartupLogic.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using Stage = ShutdownLogic::Stage;
using Final = ShutdownLogic::Final;

// Checks the main window's start-up and shutdown decisions with plain values in and plain values
// out. Most of the calls are static: command line, settings and times go in, and an enum, a level
// or a plan comes back. ShutdownLogic also has a stage that its objects carry, so those tests call
// Begin, PointOfNoReturn and BeginUnload in that order and look at the stage or at the answer to a
// signal in between. Where a decision may need outside data, such as the number of active jobs,
// the test passes a callback and can see whether it was called.
TEST(StartupLogicTest, CrashMarkerAndPriority) {
    EXPECT_TRUE(StartupLogic({}, false).UsesCrashMarker());
    EXPECT_FALSE(StartupLogic({}, true).UsesCrashMarker());
    using A = StartupLogic::CrashAnswer;
    EXPECT_EQ(StartupLogic::OnCrashMarker(Engine::ADS, true), A::AskRepair);
    EXPECT_EQ(StartupLogic::OnCrashMarker(Engine::MySQL, true), A::AskRepair);
    // No repair that could run: no question whose Yes would do nothing.
    EXPECT_EQ(StartupLogic::OnCrashMarker(Engine::ADS, false), A::NoteOnly);
    // The engine counts as well as the flag: with the same true that gives ADS and MySQL the
    // question, MSSQL gets the note.
    EXPECT_EQ(StartupLogic::OnCrashMarker(Engine::MSSQL, true), A::NoteOnly);

    struct Case {
        const char* text;
        int level;
        std::optional<int> applied;
    };
    // Reading and applying are two steps. Text that gives no int, such as "x", "" or the too large
    // "99999999999", falls back to level 2. A number outside 0 to 5, such as 7 or -1, is kept as
    // the level, but AppliedPriority then returns nullopt instead of clamping it.
    for (const Case& c : {Case{"2", 2, 2}, Case{"0", 0, 0}, Case{"5", 5, 5}, Case{"x", 2, 2}, Case{"", 2, 2},
                          Case{"7", 7, std::nullopt}, Case{"-1", -1, std::nullopt},
                          Case{"99999999999", 2, 2}}) {
        EXPECT_EQ(StartupLogic::PriorityLevel(c.text), c.level) << c.text;
        EXPECT_EQ(StartupLogic::AppliedPriority(StartupLogic::PriorityLevel(c.text)), c.applied) << c.text;
    }
}

TEST(StartupLogicTest, StartupNzbAndFirstView) {
    test::TempDir dir;
    test::WriteFile(dir / "a.nzb", "<nzb/>");
    using N = StartupLogic::NzbPath;
    EXPECT_EQ(StartupLogic::CheckStartupNzb(""), N::None);
    EXPECT_EQ(StartupLogic::CheckStartupNzb((dir / "a.nzb").string()), N::Present);
    EXPECT_EQ(StartupLogic::CheckStartupNzb((dir / "b.nzb").string()), N::Missing);
    EXPECT_EQ(StartupLogic::CheckStartupNzb(dir.Path().string() + "/"), N::Missing);  // a folder is no file

    // TDateTime counts days, with the time of day as the fraction, so 46000.5 is noon. The two
    // checks below bracket a limit of 14 days, and a last check of 0 lies far enough back to be
    // due.
    const TDateTime now = 46000.5;
    EXPECT_TRUE(StartupLogic::UpdateCheckDue(0, now));
    EXPECT_TRUE(StartupLogic::UpdateCheckDue(now - 14.01, now));
    EXPECT_FALSE(StartupLogic::UpdateCheckDue(now - 13.99, now));

    CommandLine plain;
    auto f = StartupLogic(plain, false).PlanFirstView("", 0, now);
    EXPECT_EQ(f.View, "FrmServers");
    EXPECT_TRUE(f.OfferUpdateCheck);
    EXPECT_FALSE(f.GetNewHeaders || f.Minimize);

    CommandLine minimized = ParseCommandLine({"-minimize", "-getnewheaders"});
    // Passing now as the last check makes the update question not due, which leaves the two
    // switches as what this plan shows.
    f = StartupLogic(minimized, false).PlanFirstView("", now, now);
    EXPECT_TRUE(f.Minimize && f.GetNewHeaders);
    EXPECT_FALSE(f.OfferUpdateCheck);
    // An NZB to show keeps the window up.
    f = StartupLogic(minimized, false).PlanFirstView("x.nzb", now, now);
    EXPECT_EQ(f.View, "FrmQueue");
    EXPECT_FALSE(f.Minimize);

    // Unattended: the queue, headers when asked, never the update question.
    CommandLine unattended = ParseCommandLine({"-autoquitwhenidle", "-getnewheaders", "-minimize"});
    // The last check is 0 again, which made the plain start offer the update check, so the false
    // below comes from the unattended switch.
    f = StartupLogic(unattended, false).PlanFirstView("", 0, now);
    EXPECT_EQ(f.View, "FrmQueue");
    EXPECT_TRUE(f.GetNewHeaders && f.Minimize);
    EXPECT_FALSE(f.OfferUpdateCheck);
}

// Begin succeeds while the stage is Running, and a second Begin is refused until Abandon returns
// to it. After PointOfNoReturn, Abandon changes nothing and the stage stays ShuttingDown.
TEST(ShutdownLogicTest, OneShutdownAtATime) {
    ShutdownLogic s;
    EXPECT_EQ(s.Current(), Stage::Running);
    ASSERT_TRUE(s.Begin());
    EXPECT_FALSE(s.Begin());  // the quit timer or a signal while a dialog is open
    s.Abandon();              // Cancel
    EXPECT_EQ(s.Current(), Stage::Running);
    ASSERT_TRUE(s.Begin());
    s.PointOfNoReturn();
    s.Abandon();  // too late to cancel
    EXPECT_EQ(s.Current(), Stage::ShuttingDown);
    EXPECT_FALSE(s.Begin());
    s.BeginUnload();
    EXPECT_EQ(s.Current(), Stage::Unloading);
}

TEST(ShutdownLogicTest, WhenTheExitOptionsAreShown) {
    struct Case {
        // Each row holds the request, the count the callback returns, the expected answer and
        // whether the callback may be called at all.
        const char* name;
        ShutdownLogic::Request r;
        std::optional<long long> active;
        bool ask;
        bool counted;
    };
    // The defaults describe a normal exit: quit mode -1 means no quit switch, while the rows below
    // use 0 for "-quitnow" and 1 for "-quitwhenidle".
    auto req = [](bool confirm, int quitMode = -1, bool autoQuit = false, bool session = false, bool paused = false) {
        ShutdownLogic::Request r;
        r.ConfirmOnExit = confirm;
        r.QuitMode = quitMode;
        r.AutoQuitWhenIdle = autoQuit;
        r.SessionEnding = session;
        r.PauseAllThreads = paused;
        return r;
    };
    // The settings that decide alone must do so before the queue is counted. With confirm on, the
    // answer is yes without a count; with confirm off, 3 jobs ask and 0 do not, and a failed count
    // does not ask either. A quit switch or a session end overrides confirm, so those rows expect
    // no question although ConfirmOnExit is true.
    const Case cases[] = {
        {"confirm", req(true), 0, true, false},
        {"no confirm, idle queue", req(false), 0, false, true},
        {"no confirm, active jobs", req(false), 3, true, true},
        {"no confirm, count failed", req(false), std::nullopt, false, true},
        {"paused threads are not counted", req(false, -1, false, false, true), 3, false, false},
        {"-quitnow", req(true, 0), 3, false, false},
        {"-quitwhenidle", req(true, 1), 3, false, false},
        {"-autoquitwhenidle", req(true, 1, true), 3, false, false},
        {"session ends", req(true, -1, false, true), 3, false, false},
    };
    for (const Case& c : cases) {
        bool counted = false;
        auto count = [&]() -> std::optional<long long> {
            counted = true;
            return c.active;
        };
        EXPECT_EQ(ShutdownLogic::AskExitOptions(c.r, count), c.ask) << c.name;
        EXPECT_EQ(counted, c.counted) << c.name;
    }
    // No queue to count: nothing to ask about.
    EXPECT_FALSE(ShutdownLogic::AskExitOptions(req(false), {}));
}

TEST(ShutdownLogicTest, ChoicesPurgeAndFinalAction) {
    // The first number is the wait choice and the second the power action: 1 is PowerOff, 2 Sleep,
    // 3 Hibernate and 0 none. The bool enables the command, so "/bin/true" with false ends in
    // Final::None further down.
    auto c = ShutdownLogic::FromExitOptions(1, 2, true, "/bin/true", "-x");
    EXPECT_TRUE(c.WaitForIdle);
    EXPECT_EQ(c.Power, ShutdownLogic::PowerAction::Sleep);
    EXPECT_EQ(c.Command, "/bin/true");
    EXPECT_TRUE(ShutdownLogic::WaitsForIdle(c, false));
    EXPECT_FALSE(ShutdownLogic::WaitsForIdle(c, true));
    // A power action comes before the program to start; a session end does neither.
    EXPECT_EQ(ShutdownLogic::FinalAction(c, false), Final::Sleep);
    EXPECT_EQ(ShutdownLogic::FinalAction(c, true), Final::None);
    EXPECT_EQ(ShutdownLogic::FinalAction(ShutdownLogic::FromExitOptions(0, 0, true, "/bin/true", ""), false),
              Final::RunCommand);
    EXPECT_EQ(ShutdownLogic::FinalAction(ShutdownLogic::FromExitOptions(0, 1, false, "/bin/true", ""), false),
              Final::PowerOff);
    EXPECT_EQ(ShutdownLogic::FinalAction(ShutdownLogic::FromExitOptions(0, 3, false, "", ""), false),
              Final::Hibernate);
    EXPECT_EQ(ShutdownLogic::FinalAction(ShutdownLogic::FromExitOptions(0, 0, false, "/bin/true", ""), false),
              Final::None);
    EXPECT_TRUE(ShutdownLogic::FromQuitMode(1).WaitForIdle);
    EXPECT_FALSE(ShutdownLogic::FromQuitMode(0).WaitForIdle);

    using P = ShutdownLogic::Purge;
    auto pending = [](bool v) { return [v] { return v; }; };
    // A purge runs when the first flag is true, the second false, the third true and the callback
    // reports something pending. The next three lines change one of these at a time, and each
    // gives None.
    EXPECT_EQ(ShutdownLogic::PurgeOnExit(true, false, true, pending(true)), P::Run);
    EXPECT_EQ(ShutdownLogic::PurgeOnExit(true, false, true, pending(false)), P::None);
    EXPECT_EQ(ShutdownLogic::PurgeOnExit(true, true, true, pending(true)), P::None);
    EXPECT_EQ(ShutdownLogic::PurgeOnExit(false, false, true, pending(true)), P::None);
    // "-purgeonexit" with nothing that could purge is said, not skipped silently.
    EXPECT_EQ(ShutdownLogic::PurgeOnExit(true, false, false, {}), P::NotAvailable);
}

TEST(ShutdownLogicTest, TerminationSignalByStage) {
    using S = ShutdownLogic::Signal;
    ShutdownLogic s;
    // The flag matters in the middle stage alone. Running starts a shutdown, after Begin a true
    // ends the wait and a false is ignored, and from PointOfNoReturn on even a true is ignored.
    EXPECT_EQ(s.OnTerminationSignal(false), S::StartShutdown);
    s.Begin();
    EXPECT_EQ(s.OnTerminationSignal(true), S::EndShutdownWait);
    EXPECT_EQ(s.OnTerminationSignal(false), S::Ignore);
    s.PointOfNoReturn();
    EXPECT_EQ(s.OnTerminationSignal(true), S::Ignore);
    s.BeginUnload();
    EXPECT_EQ(s.OnTerminationSignal(false), S::Ignore);
}

}  // namespace
}  // namespace cvp
