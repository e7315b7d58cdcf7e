/*
 * Checks how program arguments become a CommandLine, using a table in which each row pairs an
 * argument list with a predicate on the parsed result. The rows cover defaults, letter case,
 * conflicting switches, numeric limits and near misses that must be ignored. A separate test
 * covers FirstNzbParameter, which picks the first .nzb argument, whereas ParseCommandLine keeps
 * the last one.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include <functional>

namespace cvp {
namespace {

// args holds no program name: even a single element is parsed as an argument. check folds all of a
// row's conditions into one bool, so what is the only hint to the row that failed.
struct Case {
    std::vector<std::string> args;
    std::function<bool(const CommandLine&)> check;
    const char* what;
};

TEST(CommandLineTest, SwitchTable) {
    // QuitMode is -1 with no quit switch, 0 for -quitnow and 1 for -quitwhenidle. For the
    // scheduler cycle, 0 is raised to 1000, while -5 and 12x count as invalid and leave the
    // default of 300000.
    const Case cases[] = {
        {{}, [](const CommandLine& c) {
             // IniFolder is tested for being unset, which is a different state from holding a
             // folder.
             return !c.LoggingEnabled && c.QuitMode == -1 && c.SchedulerCycle == 300000 && !c.IniFolder &&
                    c.StartupNZBFile.empty() && c.ScaleTo == 0;
         }, "defaults"},
        {{"-LOGGING", "-Offline", "-noparse"},
         [](const CommandLine& c) { return c.LoggingEnabled && c.OfflineMode && c.ParserDisabled; }, "case-insensitive"},
        {{"-MINIMIZE"}, [](const CommandLine& c) { return c.StartMinimized; }, "upper case"},
        {{"-noqueueview", "-autostart", "-getnewheaders", "-purgeonexit", "-nomutexwarning", "-innodb"},
         [](const CommandLine& c) {
             // Six switches in one call show that none of them cancels another.
             return c.NoQueueView && c.AutoStartQueue && c.GetNewHeadersAtStart && c.PurgeOnExit && c.NoMutexWarning &&
                    c.UseInnoDB;
         }, "plain flags"},
        {{"-quitnow", "-quitwhenidle"}, [](const CommandLine& c) { return c.QuitMode == 1; }, "later quit wins"},
        {{"-quitwhenidle", "-quitnow"}, [](const CommandLine& c) { return c.QuitMode == 0; }, "later quit wins 2"},
        {{"-autoquitwhenidle"}, [](const CommandLine& c) { return c.QuitMode == 1 && c.AutoQuitWhenIdle; }, "autoquit"},
        {{"-autoquitwhenidle", "-quitnow"}, [](const CommandLine& c) { return c.QuitMode == 0 && c.AutoQuitWhenIdle; },
         "quitnow after autoquit"},
        {{"a.nzb", "/x/B.NZB"}, [](const CommandLine& c) { return c.StartupNZBFile == "/x/B.NZB"; }, "last nzb wins"},
        {{"file.nzb.txt", "nzb"}, [](const CommandLine& c) { return c.StartupNZBFile.empty(); }, "not an nzb"},
        {{"-scaleto:144"}, [](const CommandLine& c) { return c.ScaleTo == 144; }, "scale"},
        {{"-scaleto:abc"}, [](const CommandLine& c) { return c.ScaleTo == 0; }, "scale not a number"},
        {{"-scaleto:-96"}, [](const CommandLine& c) { return c.ScaleTo == 0; }, "negative scale ignored"},
        {{"-ini:/data/Here"}, [](const CommandLine& c) { return c.IniFolder == "/data/Here/"; }, "ini gets slash"},
        {{"-INI:/data/x/"}, [](const CommandLine& c) { return c.IniFolder == "/data/x/"; }, "ini keeps case"},
        {{"-schedulercycle:5000"}, [](const CommandLine& c) { return c.SchedulerCycle == 5000; }, "cycle"},
        {{"-schedulercycle:0"}, [](const CommandLine& c) { return c.SchedulerCycle == 1000; }, "cycle 0 clamped"},
        {{"-schedulercycle:-5"}, [](const CommandLine& c) { return c.SchedulerCycle == 300000; }, "negative cycle"},
        {{"-schedulercycle:12x"}, [](const CommandLine& c) { return c.SchedulerCycle == 300000; }, "cycle junk"},
        {{"--minimize", "-minimize=1", "/minimize", "-min"},
         [](const CommandLine& c) { return !c.StartMinimized; }, "no other forms"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure.
    for (const Case& c : cases)
        EXPECT_TRUE(c.check(ParseCommandLine(c.args))) << c.what;
}

TEST(CommandLineTest, FirstNzbIsHandedOver) {
    // Switches are skipped, the extension matches in any case, and the name comes back with its
    // own capitals. Without an .nzb argument the result is empty.
    EXPECT_EQ(FirstNzbParameter({"-minimize", "one.Nzb", "two.nzb"}), "one.Nzb");
    EXPECT_EQ(FirstNzbParameter({"-minimize"}), "");
}

}  // namespace
}  // namespace cvp
