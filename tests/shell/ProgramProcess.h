// Runs the built program in a private data, home and runtime folder.
#pragma once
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

#include "core/text/Cipher.h"
#include "core/base/IniFile.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "settings/CipherKeys.h"
#include "support/MariaDb.h"
#include "support/TempDir.h"

extern char** environ;

namespace cvp {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using test::MariaDbServer;
using test::TestMariaDb;
using test::UniqueCatalogName;

inline fs::path ProgramPath() {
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
        // The signals as a start from a terminal leaves them, whatever the
        // test program was given: a shell that starts it in the background
        // ignores SIGINT and SIGQUIT, and a signal the program meets before
        // its own handling would then be lost instead of ending it.
        posix_spawnattr_t sa;
        posix_spawnattr_init(&sa);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE})
            sigaddset(&defaults, sig);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&sa, &defaults);
        posix_spawnattr_setsigmask(&sa, &none);
        posix_spawnattr_setflags(&sa, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (posix_spawn(&pid_, argv[0], &fa, &sa, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&sa);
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
    // The exit status when it has ended, -1 while it runs; never waits (for
    // a test that keeps its own event loop running meanwhile).
    int TryWait() {
        int status = 0;
        if (done_ || waitpid(pid_, &status, WNOHANG) != pid_)
            return done_ ? status_ : -1;
        done_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
        return status_;
    }
    void Signal(int sig) { kill(pid_, sig); }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = -1;
};

// How often `what` stands in `text` (an Error Log's entries, for one).
inline std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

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
    // The first column of every row of an SQLite database file.
    static std::vector<std::string> Column(const fs::path& file, const std::string& sql) {
        SqliteConnection c("test", file);
        c.Connect();
        Query q(c);
        q.SQL.Add(sql);
        std::vector<std::string> out;
        for (q.Open(); !q.Eof(); q.Next())
            out.push_back(q.Fields(0).IsNull() ? "~" : q.Fields(0).AsString());
        return out;
    }
    static std::vector<std::string> Column(Connection& c, const std::string& sql) {
        Query q(c);
        q.SQL.Add(sql);
        std::vector<std::string> out;
        for (q.Open(); !q.Eof(); q.Next())
            out.push_back(q.Fields(0).IsNull() ? "~" : q.Fields(0).AsString());
        return out;
    }
    static std::size_t Count(const std::string& text, const std::string& what) { return Occurrences(text, what); }
    fs::path DatabaseFile() const { return data / "Data" / "Corvane.add"; }
    TempDir dir;
    fs::path data;
};

}  // namespace cvp
