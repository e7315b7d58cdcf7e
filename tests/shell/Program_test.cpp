// Runs the built program: the unattended run, the hand-over to a running
// instance, and an orderly end on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

fs::path ProgramPath() {
    fs::path self = fs::read_symlink("/proc/self/exe");
    return self.parent_path().parent_path().parent_path() / "src" / "app" / "corvane";
}

class Process {
public:
    Process(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& log) {
        std::vector<std::string> a{ProgramPath().string()};
        a.insert(a.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& s : a)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        std::vector<std::string> e(env);
        for (char** p = environ; *p; ++p) {
            std::string v(*p);
            if (v.rfind("XDG_RUNTIME_DIR=", 0) && v.rfind("HOME=", 0) && v.rfind("XDG_DATA_HOME=", 0) &&
                v.rfind("QT_QPA_PLATFORM=", 0))
                e.push_back(v);
        }
        for (auto& s : e)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Process() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    // The exit status, or -1 when it did not end in time (or was killed).
    int Wait(int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                done_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    void Signal(int sig) { kill(pid_, sig); }

private:
    pid_t pid_ = -1;
    bool done_ = false;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(ProgramPath()))
            GTEST_SKIP() << "the program is not built";
        fs::create_directories(dir.Path() / "run");
        fs::permissions(dir.Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        data = dir / "data";
    }
    std::vector<std::string> Env() const {
        return {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                "HOME=" + (dir / "home").string(), "XDG_DATA_HOME=" + (dir / "xdg").string(),
                "CVP_TEST_IDLE_POLL_MS=100"};
    }
    static std::vector<fs::path> Files(const fs::path& folder, const std::string& prefix) {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0)
                out.push_back(e.path());
        return out;
    }
    bool WaitForFile(const fs::path& p, int seconds = 20) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (fs::exists(p))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    TempDir dir;
    fs::path data;
};

TEST_F(ProgramTest, UnattendedRunQuitsWhenIdle) {
    // A file the program did not make survives the emptying of the temporary folder.
    fs::create_directories(data / "Temp");
    WriteFile(data / "Temp" / "user.txt", "mine");
    Process p({"-ini:" + data.string(), "-autoquitwhenidle", "-autostart"}, Env(), dir / "out.log");
    ASSERT_TRUE(p.Started());
    EXPECT_EQ(p.Wait(60), 0) << ReadFile(dir / "out.log");
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    auto events = Files(data, "EventLog");
    ASSERT_EQ(events.size(), 1u);
    std::string log = ReadFile(events[0]);
    EXPECT_NE(log.find("Corvane Pro started"), std::string::npos);
    EXPECT_NE(log.find("Shutting down"), std::string::npos);
    EXPECT_EQ(Files(data, "ErrorLog").size(), 1u);
    EXPECT_FALSE(fs::exists(data / "bugreport.txt"));
    EXPECT_EQ(ReadFile(data / "Temp" / "user.txt"), "mine");
    EXPECT_TRUE(Files(data / "Temp", "cvp-").empty());  // its private folder is gone
}

TEST_F(ProgramTest, OfflineUnattendedRunQuitsToo) {
    // The manager ends at once with -offline; a stopped manager counts as idle.
    Process p({"-ini:" + data.string(), "-offline", "-autoquitwhenidle", "-getnewheaders", "-schedulercycle:0"}, Env(),
              dir / "out.log");
    EXPECT_EQ(p.Wait(60), 0) << ReadFile(dir / "out.log");
    auto errors = Files(data, "ErrorLog");
    ASSERT_EQ(errors.size(), 1u);
    std::string log = ReadFile(errors[0]);
    EXPECT_NE(log.find("Module: ThreadManager\nSource: Terminated\nRunning with -offline startup parameter"),
              std::string::npos)
        << log;
}

TEST_F(ProgramTest, SecondInstanceHandsOverAnNzbAndSigtermEndsInOrder) {
    // The first instance waits in its quit-when-idle window for a long time.
    std::vector<std::string> env = Env();
    env.back() = "CVP_TEST_IDLE_POLL_MS=600000";
    Process first({"-ini:" + data.string(), "-autoquitwhenidle"}, env, dir / "first.log");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitForFile(dir / "run" / "corvane-pro.socket")) << ReadFile(dir / "first.log");
    ASSERT_TRUE(WaitForFile(data / "init.dat"));

    WriteFile(dir / "job.NZB", "<nzb/>");
    Process second({(dir / "job.NZB").string()}, Env(), dir / "second.log");
    EXPECT_EQ(second.Wait(20), 0) << ReadFile(dir / "second.log");
    EXPECT_EQ(first.Wait(1), -1);  // the first one still runs

    // A second instance without a file runs on its own and leaves the
    // first one's crash marker alone.
    Process other({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "other.log");
    EXPECT_EQ(other.Wait(60), 0) << ReadFile(dir / "other.log");
    EXPECT_TRUE(fs::exists(data / "init.dat"));
    for (const auto& f : Files(data, "EventLog"))
        fs::remove(f);
    for (const auto& f : Files(data, "ErrorLog"))
        fs::remove(f);

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(30), 0) << ReadFile(dir / "first.log");
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    auto events = Files(data, "EventLog");
    ASSERT_EQ(events.size(), 1u);
    std::string log = ReadFile(events[0]);
    EXPECT_NE(log.find("Termination signal received"), std::string::npos);
    EXPECT_NE(log.find("Session ending"), std::string::npos);
    EXPECT_NE(log.find("NZB file handed over by another instance\n       " + (dir / "job.NZB").string()),
              std::string::npos)
        << log;
}

TEST_F(ProgramTest, CrashMarkerOfAnEarlierRunIsAnsweredAndReplaced) {
    fs::create_directories(data);
    WriteFile(data / "init.dat", "[Startup]\nLastStart=2026-01-01 10:00:00\n");
    Process p({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "out.log");
    EXPECT_EQ(p.Wait(60), 0);
    std::string out = ReadFile(dir / "out.log");
    EXPECT_NE(out.find("Would you like to repair your database now?"), std::string::npos) << out;
    EXPECT_NE(out.find("On 2026-01-01 10:00:00, you last launched"), std::string::npos);
    EXPECT_FALSE(fs::exists(data / "init.dat"));
}

}  // namespace
}  // namespace cvp
