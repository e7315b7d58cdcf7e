// scripts/second-runs on the output of a real ctest run with repeats: the
// tests that passed only on their second run are named (a parameterised one
// without its parameter), one that passed at once or failed twice is not.
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"

namespace cvp {
namespace {

using test::RunCommand;
using test::TempDir;
using test::WriteFile;

TEST(SecondRuns, NamesTheTestsThatPassedOnlyOnTheirSecondRun) {
    TempDir dir;
    const std::string root = dir.Path().string();
    // A test fails the first time and passes the second (a mark file), with
    // enough others around it that ctest pads its counters.
    std::string lists = "cmake_minimum_required(VERSION 3.20)\nproject(flaky NONE)\nenable_testing()\n";
    for (int i = 1; i <= 12; ++i)
        lists += "add_test(NAME good" + std::to_string(i) + " COMMAND true)\n";
    lists += "add_test(NAME Suite/Case.Flaky/SQLite COMMAND sh -c \"if [ -f '" + root +
             "/mark' ]; then exit 0; else touch '" + root + "/mark'; exit 1; fi\")\n";
    // A value-parameterised test as GoogleTest's discovery names it: its
    // parameter after the name.
    lists += "add_test(NAME \"Suite/Case.Param/MariaDB  # GetParam() = 8-byte object <02-00 00-00>\" COMMAND sh -c "
             "\"if [ -f '" +
             root + "/mark2' ]; then exit 0; else touch '" + root + "/mark2'; exit 1; fi\")\n";
    lists += "add_test(NAME bad COMMAND false)\n";
    WriteFile(dir / "CMakeLists.txt", lists);
    int status = 0;
    RunCommand("cmake -S '" + root + "' -B '" + root + "/b' >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    const std::string log = RunCommand("ctest --test-dir '" + root + "/b' -j2 --repeat until-pass:2 2>&1", &status);
    EXPECT_NE(status, 0);  // "bad" failed both times
    WriteFile(dir / "ctest.log", log);
    EXPECT_EQ(RunCommand("bash '" CVP_SCRIPTS_DIR "/second-runs' '" + root + "/ctest.log'", &status),
              "Suite/Case.Flaky/SQLite\nSuite/Case.Param/MariaDB\n")
        << log;
    EXPECT_EQ(status, 0);
    // Read from standard input too; a run without repeats names nothing.
    EXPECT_EQ(RunCommand("bash '" CVP_SCRIPTS_DIR "/second-runs' < '" + root + "/ctest.log'"),
              "Suite/Case.Flaky/SQLite\nSuite/Case.Param/MariaDB\n");
    const std::string clean = RunCommand("ctest --test-dir '" + root + "/b' -R good 2>&1");
    WriteFile(dir / "clean.log", clean);
    EXPECT_EQ(RunCommand("bash '" CVP_SCRIPTS_DIR "/second-runs' '" + root + "/clean.log'"), "");
}

}  // namespace
}  // namespace cvp
