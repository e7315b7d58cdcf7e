#include "services/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "services/StartupServices.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(FoldersTest, DataFolderChoice) {
    TempDir dir;
    fs::path program = dir / "prog";
    fs::create_directories(program);
    // No cvp.ini beside the program: the XDG folder, created.
    fs::path xdg = dir / "xdg";
    EXPECT_EQ(ChooseDataFolder(program, xdg.c_str(), "/nonexistent", std::nullopt), xdg / "corvane-pro");
    EXPECT_TRUE(fs::is_directory(xdg / "corvane-pro"));
    // No (or a relative) XDG_DATA_HOME: under the home folder.
    fs::path home = dir / "home";
    EXPECT_EQ(ChooseDataFolder(program, "", home.c_str(), std::nullopt), home / ".local/share/corvane-pro");
    EXPECT_EQ(ChooseDataFolder(program, "rel", home.c_str(), std::nullopt), home / ".local/share/corvane-pro");
    // cvp.ini beside the program.
    WriteFile(program / "cvp.ini", "");
    EXPECT_EQ(ChooseDataFolder(program, xdg.c_str(), home.c_str(), std::nullopt), program);
    // "-ini:" wins; one level is created.
    std::string ini = (dir / "Given").string() + "/";
    EXPECT_EQ(ChooseDataFolder(program, xdg.c_str(), home.c_str(), ini), fs::path(ini));
    EXPECT_TRUE(fs::is_directory(dir / "Given"));
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(FoldersTest, SaveFolderOfAUserWhoChoseNone) {
    TempDir dir;
    const std::string home = (dir / "home").string();
    fs::create_directories(dir / "home/.config");
    struct Case {
        const char* userDirs;  // nullptr: no user-dirs.dirs
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, home + "/Downloads/Corvane Pro"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", home + "/Downloads/Corvane Pro"},
        {"# a comment\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n", home + "/Herunterladen/Corvane Pro"},
        {"XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n", "/srv/incoming/Corvane Pro"},
        // A relative entry is not a folder: the default stands.
        {"XDG_DOWNLOAD_DIR=\"incoming\"\n", home + "/Downloads/Corvane Pro"},
    };
    ScopedEnv h("HOME", home.c_str());
    ScopedEnv c("XDG_CONFIG_HOME", nullptr);
    for (const Case& k : cases) {
        fs::remove(dir / "home/.config/user-dirs.dirs");
        if (k.userDirs)
            WriteFile(dir / "home/.config/user-dirs.dirs", k.userDirs);
        EXPECT_EQ(DefaultSaveFolder(dir / "docs").string(), k.expected) << (k.userDirs ? k.userDirs : "none");
    }
    // Never created by the choice: the first save does.
    EXPECT_FALSE(fs::exists(dir / "home/Downloads"));
    // No home folder: the documents folder's "Download".
    ScopedEnv none("HOME", nullptr);
    EXPECT_EQ(DefaultSaveFolder(dir / "docs"), dir / "docs" / "Download");
}

TEST(FoldersTest, TempFolderGuard) {
    TempDir dir;
    fs::path data = dir / "data";
    fs::create_directories(data / "Temp");
    std::vector<fs::path> guarded{data, dir / "downloads"};
    EXPECT_FALSE(TempFolderIsProtected(data / "Temp", guarded));
    EXPECT_TRUE(TempFolderIsProtected(data, guarded));
    EXPECT_TRUE(TempFolderIsProtected(data.string() + "/", guarded));        // trailing separator
    EXPECT_TRUE(TempFolderIsProtected(data / "Temp" / "..", guarded));       // same folder, other spelling
    EXPECT_TRUE(TempFolderIsProtected(dir.Path(), guarded));                 // an ancestor
    EXPECT_TRUE(TempFolderIsProtected("/", guarded));
    EXPECT_TRUE(TempFolderIsProtected("", guarded));
    if (const char* home = std::getenv("HOME"); home && *home && fs::path(home) != "/") {
        EXPECT_TRUE(TempFolderIsProtected(home, {}));
    }
}

TEST(FoldersTest, CrashMarker) {
    TempDir dir;
    EXPECT_FALSE(ReadCrashMarker(dir.Path()));
    WriteCrashMarker(dir.Path(), "2026-03-05 09:07:03");
    EXPECT_EQ(ReadCrashMarker(dir.Path()), "2026-03-05 09:07:03");
    WriteFile(dir / "init.dat", "[Other]\nx=1\n");
    EXPECT_EQ(ReadCrashMarker(dir.Path()), "Unknown");
    DeleteCrashMarker(dir.Path());
    EXPECT_FALSE(fs::exists(dir / "init.dat"));
}

TEST(ExitCommandTest, RunsOnlyExecutableFilesWithoutAShell) {
    TempDir dir;
    EXPECT_EQ(SplitParameters(R"(-a "two words" b)"), (std::vector<std::string>{"-a", "two words", "b"}));
    std::string error;
    EXPECT_FALSE(LaunchExitCommand((dir / "missing").string(), "", error));
    WriteFile(dir / "plain.sh", "#!/bin/sh\n");
    EXPECT_FALSE(LaunchExitCommand((dir / "plain.sh").string(), "", error));  // not executable
    fs::path script = dir / "run.sh";
    fs::path out = dir / "out.txt";
    WriteFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out.string() + "'\n");
    chmod(script.c_str(), 0700);
    ASSERT_TRUE(LaunchExitCommand(script.string(), "x \"y; rm -rf z\"", error)) << error;
    for (int i = 0; i < 100 && !fs::exists(out); ++i)
        usleep(20000);
    usleep(50000);
    EXPECT_EQ(test::ReadFile(out), "x|y; rm -rf z|");
}

}  // namespace
}  // namespace cvp
