/*
 * Starts real child processes through TProcess and reads the outcome from the run object that
 * Execute returns. Each test fills in the public fields, calls Execute, then waits on an event
 * with a time limit before reading results, because the child runs concurrently. Done also arrives
 * for runs that could not start or were not waited for, while Finished belongs to a child that
 * started with Wait on. Where a test needs to see inside the child, the child writes a file into a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "core/base/Process.h"
#include "support/TempDir.h"

using namespace cvp;
using cvp::test::ReadFile;
using cvp::test::SystemPython;
using cvp::test::TempDir;

namespace {

// A child that writes its arguments (one per line) and its working folder.
std::vector<std::string> EchoArgs(const std::filesystem::path& out, std::vector<std::string> args) {
    // With -c, Python puts the first extra argument in sys.argv[1], so the output path comes first
    // and the echoed arguments start at index 2.
    std::vector<std::string> v = {SystemPython(), "-c",
                                  "import os, sys\n"
                                  "with open(sys.argv[1], 'w') as f:\n"
                                  "    f.write('\\n'.join(sys.argv[2:]) + '\\n@' + os.getcwd())\n",
                                  out.string()};
    v.insert(v.end(), args.begin(), args.end());
    return v;
}

}  // namespace

TEST(Process, ExitCodeArrivesThroughTheEvent) {
    TProcess process;
    // An exit status fits in 0 to 255, so 999 can only mean that the callback did not run.
    std::atomic<unsigned> reported{999};
    std::atomic<TProcess*> sender{nullptr};
    process.Arguments = {"/bin/sh", "-c", "exit 7"};
    process.Wait = true;
    process.OnFinished = [&](TProcess& s, unsigned code) {
        sender = &s;
        reported = code;
    };
    auto run = process.Execute();
    ASSERT_TRUE(run->Finished.WaitFor(10000));
    EXPECT_TRUE(run->Started());
    EXPECT_EQ(run->ExitCode(), 7u);
    // Read straight after Finished, without waiting for Done: the callback must have run before
    // Finished is set.
    EXPECT_EQ(reported.load(), 7u);
    EXPECT_EQ(sender.load(), &process);
    EXPECT_TRUE(run->Done.WaitFor(10000));

    // A killed child reports 128 + the signal.
    process.Arguments = {"/bin/sh", "-c", "kill -9 $$"};
    auto killed = process.Execute();
    ASSERT_TRUE(killed->Finished.WaitFor(10000));
    // SIGKILL is 9, so 128 + 9 = 137.
    EXPECT_EQ(killed->ExitCode(), 137u);
}

TEST(Process, ArgumentsReachTheChildUnchanged) {
    TempDir dir("cvp-proc");
    std::filesystem::path work = dir / "work dir 'x'";
    std::filesystem::create_directory(work);
    // Quotes, $HOME, the semicolon, backticks and the star would all be changed if a shell parsed
    // the command line.
    const std::string tricky = "/tmp/my \"quoted\" file's $HOME; `id` * name.txt";
    TProcess process;
    process.Arguments = EchoArgs(dir / "out.txt", {tricky, "", "two words"});
    process.Directory = "  " + work.string() + " ";
    process.Wait = true;
    auto run = process.Execute();
    // Execute trims the blanks around Directory and writes the result back into the field; the
    // blank and quotes inside the path stay.
    EXPECT_EQ(process.Directory, work.string());
    ASSERT_TRUE(run->Finished.WaitFor(20000));
    EXPECT_EQ(run->ExitCode(), 0u);
    // The empty argument still counts: it shows as two line breaks in a row.
    EXPECT_EQ(ReadFile(dir / "out.txt"), tricky + "\n\ntwo words\n@" + work.string());
}

TEST(Process, BlankDirectoryMeansTheCallersFolder) {
    TempDir dir("cvp-proc");
    TProcess process;
    process.Arguments = EchoArgs(dir / "out.txt", {});
    process.Directory = "   ";
    process.Wait = true;
    auto run = process.Execute();
    EXPECT_EQ(process.Directory, "");
    ASSERT_TRUE(run->Finished.WaitFor(20000));
    // With no arguments the join is empty, so the file starts with the line break before the @.
    EXPECT_EQ(ReadFile(dir / "out.txt"), "\n@" + std::filesystem::current_path().string());
}

TEST(Process, FailuresAndUnwaitedRunsReportNothing) {
    std::atomic<int> calls{0};
    TProcess process;
    process.OnFinished = [&](TProcess&, unsigned) { ++calls; };

    process.Arguments = {"/no/such/program-cvp"};
    process.Wait = true;
    auto missing = process.Execute();
    // Finished stays unset for a failed start, so Done is the event to wait for here.
    ASSERT_TRUE(missing->Done.WaitFor(10000));
    EXPECT_FALSE(missing->Started());
    EXPECT_FALSE(missing->Finished.IsSet());

    process.Arguments = {"/bin/true"};
    process.Directory = "/no/such/folder-cvp";
    auto badDir = process.Execute();
    ASSERT_TRUE(badDir->Done.WaitFor(10000));
    EXPECT_FALSE(badDir->Started());

    // The bad folder must go first, or the next run would fail to start too.
    process.Directory.clear();
    process.Wait = false;
    auto unwaited = process.Execute();
    ASSERT_TRUE(unwaited->Done.WaitFor(10000));
    EXPECT_TRUE(unwaited->Started());
    EXPECT_FALSE(unwaited->Finished.IsSet());

    process.Arguments.clear();
    auto empty = process.Execute();
    ASSERT_TRUE(empty->Done.WaitFor(10000));
    // One counter covers all four runs: missing program, bad folder, unwaited child and empty
    // command.
    EXPECT_EQ(calls.load(), 0);
}

TEST(Process, NoCallbackAfterTheComponentIsGone) {
    std::atomic<int> calls{0};
    std::shared_ptr<TProcessThread> run;
    {
        TProcess process;
        // The sleep keeps the child alive past the end of the scope, so the component is destroyed
        // before the exit is reported; the shared run object outlives it.
        process.Arguments = {"/bin/sh", "-c", "sleep 0.3"};
        process.Wait = true;
        process.OnFinished = [&](TProcess&, unsigned) { ++calls; };
        run = process.Execute();
    }
    ASSERT_TRUE(run->Finished.WaitFor(10000));
    EXPECT_EQ(calls.load(), 0);
}

TEST(Process, OnlyTheStandardHandlesAreInherited) {
    TempDir dir("cvp-proc");
    int fd = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(fd, 0);
    // dup2 leaves close-on-exec off on the copy, so 57 would survive into the child unless the
    // launch closes it.
    ASSERT_EQ(::dup2(fd, 57), 57);
    TProcess process;
    process.Arguments = {SystemPython(), "-c",
                         "import os, sys\n"
                         "fds = sorted(int(x) for x in os.listdir('/proc/self/fd'))\n"
                         "open(sys.argv[1], 'w').write(str(57 in fds))\n",
                         (dir / "fds.txt").string()};
    process.Wait = true;
    auto run = process.Execute();
    ASSERT_TRUE(run->Finished.WaitFor(20000));
    ::close(57);
    ::close(fd);
    EXPECT_EQ(ReadFile(dir / "fds.txt"), "False");
}
