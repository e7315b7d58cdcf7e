/*
 * Checks the steps from an attachment's name to a running program: finding the program for its
 * type, building the argument list, starting the process and deciding which types may skip the
 * question. The association tests write small XDG data and config trees into temporary folders and
 * pass them in, so the machine's own desktop settings play no part. The start tests go through the
 * same lookup, with a shell script as the program, and judge the launch by what that script
 * recorded or by the returned result.
 */
#include "attachments/Launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "FakeDesktop.h"
#include "YencTestUtil.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A fixed environment with a single variable. It returns nullopt for other names, which is how
// BuildLaunchArgv learns that a variable is unset and leaves %UNSET% as written.
std::optional<std::string> Env(const std::string& name) {
    if (name == "APPS")
        return std::string("/opt/apps");
    return std::nullopt;
}

TEST(Launch, ArgvForOverridesAssociationsAndPlaceholders) {
    // The desktop flag selects the placeholder rules. False means an override with %1 and %NAME%
    // variables; true means an Exec line with field codes, where %f and %U become the file, %i is
    // dropped and %% becomes one percent sign. A program without a file placeholder gets the file
    // as its last argument. The path contains a space and must stay one argument, and no shell is
    // involved: in "a; rm -rf ~ %1" the semicolon and the tilde remain plain text.
    struct Case {
        std::string program;
        bool desktop;
        std::vector<std::string> argv;
    } cases[] = {
        {"/usr/bin/viewer", false, {"/usr/bin/viewer", "/d/a b.jpg"}},
        {"\"/opt/My App/app\" \"%1\" /x", false, {"/opt/My App/app", "/d/a b.jpg", "/x"}},
        {"%APPS%/tool --open %1", false, {"/opt/apps/tool", "--open", "/d/a b.jpg"}},
        {"%UNSET%/tool", false, {"%UNSET%/tool", "/d/a b.jpg"}},
        {"eog %U", true, {"eog", "/d/a b.jpg"}},
        {"gimp-2.10 --new %f %i 100%%", true, {"gimp-2.10", "--new", "/d/a b.jpg", "100%"}},
        {"mpv", true, {"mpv", "/d/a b.jpg"}},
        {"a; rm -rf ~ %1", false, {"a;", "rm", "-rf", "~", "/d/a b.jpg"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildLaunchArgv(c.program, "/d/a b.jpg", c.desktop, Env), c.argv) << c.program;
}

TEST(Launch, AssociationFromXdgFolders) {
    test::TempDir dir("xdg");
    XdgDirs dirs;
    dirs.data = {(dir / "data").string()};
    dirs.config = {(dir / "config").string()};
    // Two globs match .png. The one with weight 60 wins over the one with weight 50, although it
    // comes later, so the type is image/x-special.
    Write(dir / "data/mime/globs2", "# comment\n50:image/png:*.png\n60:image/x-special:*.png\n50:text/plain:*.txt\n");
    Write(dir / "data/mime/image/x-special.xml",
          "<?xml version=\"1.0\"?>\n<mime-type type=\"image/x-special\">\n  <comment>Special picture</comment>\n"
          "</mime-type>\n");
    // The added association stands first in the file, yet the default section takes precedence. Of
    // its two programs the first is taken.
    Write(dir / "config/mimeapps.list", "[Added Associations]\nimage/x-special=other.desktop;\n"
                                        "[Default Applications]\nimage/x-special=viewer.desktop;other.desktop;\n");
    Write(dir / "data/applications/viewer.desktop", "[Desktop Entry]\nName=Viewer\nExec=viewer --single %f\n");
    Association a = GetAssociation(".PNG", dirs);
    EXPECT_EQ(a.MimeType, "image/x-special");
    EXPECT_EQ(a.FileType, "Special picture");
    EXPECT_EQ(a.DesktopId, "viewer.desktop");
    EXPECT_EQ(a.Program, "viewer --single %f");
    EXPECT_TRUE(GetAssociation(".zzz", dirs).MimeType.empty());
    // The type is known here but nothing opens it. This check must come before mimeinfo.cache is
    // written, which gives text/plain a program.
    EXPECT_TRUE(GetAssociation(".txt", dirs).Program.empty());
    // Without a default or an added program: one the installed applications
    // declare for the type (the desktop database).
    Write(dir / "data/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=editor.desktop;viewer.desktop;\n");
    Write(dir / "data/applications/editor.desktop", "[Desktop Entry]\nName=Editor\nExec=editor %F\n");
    // The same folders gave an empty program a moment ago, so the lookup must notice files written
    // since. Both programs in the cache line are installed, and the first one is chosen.
    EXPECT_EQ(GetAssociation(".txt", dirs).Program, "editor %F");
    // The cache is a last resort and must not disturb a type that has a default.
    EXPECT_EQ(GetAssociation(".PNG", dirs).Program, "viewer --single %f");
}

// A type without a program of its own opens with that of the nearest type
// it is a kind of: the database's subclass lines (followed on, a loop
// ending), an alias for its own type, text/plain for every text type; a
// default that is not installed is passed over.
TEST(Launch, AssociationOfTheTypesAFileIsAKindOf) {
    test::TempDir dir("xdgparents");
    test::FakeDesktop desktop(dir / "desktop");
    desktop.AddType("text/x-nfo", ".nfo");
    // This type gets no subclass line, so .rst reaches editor.desktop only through the rule that
    // text types fall back to text/plain.
    desktop.AddType("text/x-rst", ".rst");
    desktop.AddType("application/x-foo", ".foo");
    desktop.AddType("image/x-old", ".old");
    desktop.AddType("application/x-loop", ".loop");
    // With the next line this makes a chain of two steps: .nfo is text/x-nfo, then text/x-readme,
    // whose default is not installed, then text/plain, which opens with "editor %F".
    desktop.AddSubclass("text/x-nfo", "text/x-readme");
    desktop.AddSubclass("text/x-readme", "text/plain");
    desktop.AddSubclass("application/x-foo", "application/x-bar");
    // These two types name each other as parent. The search has to stop by itself and return an
    // empty program; without a guard it would never end.
    desktop.AddSubclass("application/x-loop", "application/x-pool");
    desktop.AddSubclass("application/x-pool", "application/x-loop");
    desktop.AddAlias("image/x-old", "image/png");
    desktop.AddApplication("editor.desktop", "editor %F");
    desktop.AddApplication("bar.desktop", "bar %f");
    desktop.AddApplication("viewer.desktop", "viewer %f");
    // No application is added for gone.desktop, which makes it the default that has to be passed
    // over.
    desktop.SetDefaults("text/x-readme=gone.desktop;\ntext/plain=editor.desktop;\napplication/x-bar=bar.desktop;\n"
                        "image/png=viewer.desktop;\n");
    const struct {
        const char* ext;
        const char* program;
    } cases[] = {{".NFO", "editor %F"}, {".rst", "editor %F"}, {".foo", "bar %f"},
                 {".old", "viewer %f"}, {".loop", ""},         {".zzz", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(GetAssociation(c.ext, desktop.Dirs()).Program, c.program) << c.ext;
    EXPECT_EQ(GetAssociation(".nfo", desktop.Dirs()).DesktopId, "editor.desktop");
}

TEST(Launch, RecordedArgvOfAStartedProgram) {
    test::TempDir dir("launch");
    fs::path record = dir / "argv.txt";
    fs::path fake = dir / "fakeviewer";
    // The script writes its working folder on the first line, then each argument on a line of its
    // own. A path split at its spaces would therefore show up as a shorter second line.
    Write(fake, "#!/bin/sh\npwd > '" + record.string() + "'\nfor a in \"$@\"; do echo \"$a\" >> '" +
                    record.string() + "'; done\n");
    fs::permissions(fake, fs::perms::owner_all);
    XdgDirs dirs;
    dirs.data = {(dir / "data").string()};
    dirs.config = {(dir / "config").string()};
    Write(dir / "data/mime/globs2", "50:image/jpeg:*.jpg\n");
    Write(dir / "config/mimeapps.list", "[Default Applications]\nimage/jpeg=fake.desktop\n");
    Write(dir / "data/applications/fake.desktop", "[Desktop Entry]\nExec=" + fake.string() + " %U\n");
    // The name holds spaces and a command substitution. If a shell ever expanded it, touch would
    // create a file named x in the working folder, which the last check looks for.
    fs::path file = dir / "files" / "my $(touch x) photo.jpg";
    Write(file, "jpg");
    ASSERT_TRUE(StartLaunch(file.string(), nullptr, dirs));
    // StartLaunch does not wait for the program, so the test polls for up to 300 times 10 ms,
    // about 3 seconds.
    for (int i = 0; i < 300 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The record exists as soon as pwd is redirected into it, before the arguments are appended.
    // The extra pause gives the loop in the script time to finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(record);
    std::string cwd, arg;
    std::getline(in, cwd);
    std::getline(in, arg);
    // The program is expected to run in the folder of the file it opens, not in that of the test.
    EXPECT_EQ(cwd, (dir / "files").string());
    EXPECT_EQ(arg, file.string());
    EXPECT_FALSE(fs::exists(dir / "files" / "x"));
}

// A program that cannot start (missing, or not executable) is a failed
// launch, not a success.
TEST(Launch, AProgramThatCannotStartIsReported) {
    test::TempDir dir("launchfail");
    fs::path notExecutable = dir / "viewer-noexec";
    Write(notExecutable, "#!/bin/sh\nexit 0\n");
    // The script itself is valid, so the missing execute permission is the one thing that can stop
    // it.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    fs::path file = dir / "files" / "photo.jpg";
    Write(file, "jpg");
    // The files are written again in each round; opening them truncates the old text, so v.desktop
    // names the program being tried.
    for (const std::string& program : {(dir / "no-such-viewer").string(), notExecutable.string()}) {
        XdgDirs dirs;
        dirs.data = {(dir / "data").string()};
        dirs.config = {(dir / "config").string()};
        Write(dir / "data/mime/globs2", "50:image/jpeg:*.jpg\n");
        Write(dir / "config/mimeapps.list", "[Default Applications]\nimage/jpeg=v.desktop\n");
        Write(dir / "data/applications/v.desktop", "[Desktop Entry]\nExec=" + program + " %f\n");
        EXPECT_FALSE(StartLaunch(file.string(), nullptr, dirs)) << program;
    }
}

TEST(Launch, AlwaysLaunchRefusedForProgramsAndScripts) {
    EXPECT_TRUE(LaunchWithoutAskingRefused("setup.exe", ""));
    EXPECT_TRUE(LaunchWithoutAskingRefused("run.sh", ""));
    EXPECT_TRUE(LaunchWithoutAskingRefused("app.AppImage", ""));
    EXPECT_TRUE(LaunchWithoutAskingRefused("x.desktop", ""));
    // Without an extension the MIME type alone must cause the refusal. The four names above pass
    // an empty type, so there the extension decides, in any letter case, as AppImage shows.
    EXPECT_TRUE(LaunchWithoutAskingRefused("noext", "application/x-executable"));
    EXPECT_FALSE(LaunchWithoutAskingRefused("photo.jpg", "image/jpeg"));
    EXPECT_EQ(ExecSettingName("photo.jpg"), "EXEC.JPG");
}

}  // namespace
}  // namespace cvp
