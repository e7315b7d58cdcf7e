/*
 * Exercises the file helpers, the replacing of whole files and the handshake that pauses worker
 * threads, mostly on real files in a fresh temporary folder for each test. Writes that must fail
 * run under a file size limit or in a child process with fewer rights, and their outcome comes
 * back as a small number. Several tests swap process-wide settings, such as the prompter, the
 * database engine, the progress sink or PATH, and set them back before they end, because the tests
 * share one process. The pause tests let a thread play the workers and check the flags and events
 * left behind on success and on failure.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/base/DatabaseEngine.h"
#include "core/base/FileUtils.h"
#include "core/base/PauseWait.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

using namespace cvp;
using cvp::test::ReadFile;
using cvp::test::RunCommand;
using cvp::test::TempDir;
using cvp::test::WriteFile;

TEST(FileUtils, MD5NamesMatchMd5sum) {
    // md5sum serves as an independent reference. Its output starts with the 32 hex digits,
    // followed by the file name, hence the substr.
    TempDir dir("cvp-md5");
    // The explicit length 3 keeps the zero byte; built from the bare literal, the string would end
    // before it.
    const std::string texts[] = {"abc", "", "<part1of5.abc@news.example>", std::string("\xE9\x00\xFF", 3),
                                 std::string(1000, 'x')};
    for (const auto& t : texts) {
        WriteFile(dir / "in.bin", t);
        std::string expected = RunCommand("md5sum < '" + (dir / "in.bin").string() + "'").substr(0, 32);
        EXPECT_EQ(MD5Hex(t), expected) << t;
    }
    // Blanks and line ends around the text are trimmed before hashing, which is why the texts
    // compared with md5sum have none at their ends.
    EXPECT_EQ(MD5Hex(" abc "), MD5Hex("abc"));
    EXPECT_EQ(MD5Hex("\tabc\r\n"), "900150983cd24fb0d6963f7d28e17f72");
    std::array<unsigned char, 16> d{};
    // A byte below 0x10 must still give two digits, "0f" and not "f".
    d[0] = 0x0F;
    d[15] = 0xA0;
    EXPECT_EQ(DigestToHex(d), "0f0000000000000000000000000000a0");
}

TEST(FileUtils, CleanFileNameMakesSafeNames) {
    // Separators and shell characters become "_", control characters vanish, and underscores at
    // the end are dropped. "../../etc/passwd" first turns into ".._.._etc_passwd" and then loses
    // its leading dots. The ":\" after a drive letter gives a single "_", whereas ">*;^" gives
    // four. The literal with \x01 is split because the "b" after it would otherwise be read as a
    // further hex digit.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a:b?.txt", "a_b_.txt"},
        {"name__", "name"},
        {"C:\\dir|x", "C_dir|x"},
        {"\"q\" & <t>*;^.bin", "_q_ _ _t____.bin"},
        {"a\x01"
         "b\x7f"
         "c\n.txt",
         "abc.txt"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"___", ""},
        {"  spaced  ", "spaced"},
        {".bashrc", "bashrc"},
        {"-rf", "rf"},
        {"--- ..", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanFileName(c.in), c.out) << c.in;
        // Of these names only ".bashrc" is nothing but an ending, so only there do the two modes
        // differ.
        EXPECT_EQ(CleanFileName(c.in, LeadingDots::KeepEnding), c.in == ".bashrc" ? "_.bashrc" : c.out) << c.in;
    }
    // Leading dots and dashes go; of a file's own name, not its ending: a
    // name that is nothing but an extension keeps it behind a "_". A name
    // made of a text (a subject) has no ending to keep.
    const struct {
        // `text` is the result without KeepEnding, `file` the one with it. "..hidden.txt" gives
        // the same in both, since a name remains in front of ".txt" once the dots are gone.
        std::string in, text, file;
    } leading[] = {
        {"....rar", "rar", "_.rar"},
        {"-.rar", "rar", "_.rar"},
        {"..hidden.txt", "hidden.txt", "hidden.txt"},
        {"...and then", "and then", "_.and then"},
        {"--help", "help", "help"},
    };
    for (const auto& c : leading) {
        EXPECT_EQ(CleanFileName(c.in), c.text) << c.in;
        EXPECT_EQ(CleanFileName(c.in, LeadingDots::KeepEnding), c.file) << c.in;
    }

    std::string longName = std::string(400, 'n') + ".part01.rar";
    std::string cleaned = CleanFileName(longName);
    // The 411 characters are cut to 255, the usual limit for one path component, and the cut must
    // fall before the extension.
    EXPECT_LE(cleaned.size(), 255u);
    EXPECT_EQ(cleaned.substr(cleaned.size() - 4), ".rar");

    TempDir root("cvp-clean");
    for (const char* outside : {"../../x", "/etc/passwd", "a/../../b", "..\\..\\w"}) {
        auto joined = SafeJoin(root.Path(), CleanFileName(outside));
        ASSERT_TRUE(joined) << outside;
        // The parent must be the root itself: a separator left in the cleaned name would put the
        // file in a subfolder or outside.
        EXPECT_EQ(joined->parent_path(), root.Path()) << outside;
    }
}

TEST(FileUtils, TemporaryNamesNeverCollide) {
    TempDir dir("cvp-tmp");
    TempFiles temp(dir.Path());
    struct stat st {};
    ASSERT_EQ(::stat(temp.Folder().c_str(), &st), 0);
    // Only the owner may enter the folder for temporary files, whatever the umask.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::set<fs::path> names;
    for (int i = 0; i < 50; ++i) {
        fs::path p = MakeTempFileName(temp);
        // The call creates the file as well as naming it, which reserves the name against the next
        // call.
        EXPECT_TRUE(fs::exists(p));
        EXPECT_EQ(p.parent_path(), temp.Folder());
        std::string name = p.filename().string();
        EXPECT_EQ(name.substr(0, 2), "CP");
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        names.insert(p);
    }
    // The set swallows duplicates, so a size of 50 proves that all names differ.
    EXPECT_EQ(names.size(), 50u);
    EXPECT_EQ(temp.RemoveMadeFiles(), 50u);
}

TEST(FileUtils, TempFolderAndForceFolder) {
    TempDir dir("cvp-folders");
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    std::string temp = (dir / "Temp").string();
    EXPECT_EQ(GetTempFolder(temp, "/fallback/"), temp);
    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_TRUE(prompter->shown.empty());
    // GetTempFolder makes the last level only. With "missing" absent it tells the user once and
    // returns the fallback, whereas ForceFolder below creates every level.
    std::string deep = (dir / "missing" / "Temp").string();
    EXPECT_EQ(GetTempFolder(deep, "/fallback/"), "/fallback/");
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Could not create directory: \r" + deep);
    SetPrompter(nullptr);

    EXPECT_TRUE(ForceFolder((dir / "a" / "b" / "c").string() + "/"));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(ForceFolder((dir / "a").string()));
    WriteFile(dir / "file", "x");
    // A plain file in the middle of the path cannot become a folder, so the call reports failure.
    EXPECT_FALSE(ForceFolder((dir / "file" / "sub").string()));
}

TEST(FileUtils, FreeSpaceGuards) {
    // Free space acts as whole units of 1048576 bytes that must exceed the limit: 501 units less
    // one byte still count as 500, which is not more than 500.
    EXPECT_FALSE(FreeSpaceIsEnough(500ull * 1048576, 500));
    EXPECT_FALSE(FreeSpaceIsEnough(501ull * 1048576 - 1, 500));
    EXPECT_TRUE(FreeSpaceIsEnough(501ull * 1048576, 500));

    TempDir dir("cvp-free");
    const long long huge = 1LL << 40;  // a million terabytes
    // The flag is shared by the whole process, so it is cleared first; otherwise an earlier true
    // would spoil the checks below.
    Control().TerminateThreads = false;
    EXPECT_TRUE(FolderHasFreeSpace(dir.Path().string(), 0));
    // The last argument decides whether a shortage also raises TerminateThreads; with false the
    // caller just gets the answer.
    EXPECT_FALSE(FolderHasFreeSpace(dir.Path().string(), huge, false));
    EXPECT_FALSE(Control().TerminateThreads.load());
    // A folder that does not exist yet is measured on its parent's volume.
    EXPECT_FALSE(FolderHasFreeSpace((dir / "not" / "yet").string(), huge, true));
    EXPECT_TRUE(Control().TerminateThreads.load());
    Control().TerminateThreads = false;
    // Unreadable: counts as enough.
    EXPECT_TRUE(FolderHasFreeSpace("", huge, true));
    EXPECT_FALSE(Control().TerminateThreads.load());

    SetDatabaseEngine(Engine::MySQL);
    EXPECT_TRUE(DataFolderHasFreeSpace(dir.Path().string(), "db.example.org", huge));
    EXPECT_FALSE(DataFolderHasFreeSpace(dir.Path().string(), "LocalHost", huge));
    EXPECT_FALSE(DataFolderHasFreeSpace(dir.Path().string(), "127.0.0.1", huge));
    SetDatabaseEngine(Engine::ADS);
    EXPECT_FALSE(DataFolderHasFreeSpace(dir.Path().string(), "db.example.org", huge));
    SetDatabaseEngine(Engine::None);
}

// Each case writes "target" in a fresh folder, under a file size limit
// (a write failing in the middle of the file) where one is given.
TEST(WholeFile, OldFileOrWholeNewOne) {
    // umask can be read only by setting it, so it is put back at once. The expected modes of new
    // files depend on it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::string big(4096, 'n');
    struct Case {
        const char* name;
        std::optional<std::string> old;  // the file there before
        // Used only when `old` is set. A replaced file must keep this mode, while newFileMode
        // applies to files that did not exist.
        mode_t oldMode;
        bool missingFolder;
        std::size_t limit;  // 0: none
        mode_t newFileMode;
        std::string content;
        bool ok;
        // Compared only when the write fails, as is `created`; rows with ok set leave both at
        // zero.
        int code;                           // errno of a failure
        bool created;                       // whether the failure came after the temporary file was made
        std::optional<std::string> result;  // the file afterwards; nullopt: none
        mode_t mode;
    };
    const Case cases[] = {
        {"new file", std::nullopt, 0, false, 0, 0666, "new\r\n", true, 0, false, "new\r\n", 0666 & ~mask},
        {"new private file", std::nullopt, 0, false, 0, 0600, big, true, 0, false, big, 0600 & ~mask},
        {"replaced, mode kept", "old", 0640, false, 0, 0600, "new", true, 0, false, "new", 0640},
        {"emptied", "old", 0640, false, 0, 0600, "", true, 0, false, "", 0640},
        {"folder missing", std::nullopt, 0, true, 0, 0666, "new", false, ENOENT, false, std::nullopt, 0},
        {"write fails midway", "old content", 0640, false, 100, 0666, big, false, EFBIG, true, "old content", 0640},
        {"new file fails midway", std::nullopt, 0, false, 100, 0666, big, false, EFBIG, true, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("cvp-whole");
        const fs::path folder = c.missingFolder ? dir / "missing" : dir.Path();
        const fs::path file = folder / "target";
        if (c.old) {
            WriteFile(file, *c.old);
            // Set explicitly after writing, because a mode given at creation would be narrowed by
            // the umask.
            fs::permissions(file, static_cast<fs::perms>(c.oldMode));
        }
        WholeFileError error;
        // The outcome is packed into one int so that it can pass through RunWithFileSizeLimit: 0
        // for success, otherwise 1 for the expected errno or 2 for another, plus 10 if the
        // temporary file had been made or 20 if not. The missing folder thus gives 1 + 20 = 21,
        // and a write failing midway 1 + 10 = 11.
        auto write = [&] {
            if (WriteWholeFile(file, c.content, &error, {.newFileMode = c.newFileMode}))
                return 0;
            return (error.code.value() == c.code ? 1 : 2) + (error.created ? 10 : 20);
        };
        const int got = c.limit ? test::RunWithFileSizeLimit(c.limit, write) : write();
        EXPECT_EQ(got, c.ok ? 0 : (c.created ? 11 : 21)) << "2 or 22: another errno, " << error.code.message();
        if (c.missingFolder) {
            // WriteWholeFile must not create the missing folder on its own.
            EXPECT_FALSE(fs::exists(folder));
            continue;
        }
        if (!c.result) {
            EXPECT_EQ(test::EntriesIn(folder), 0u) << "a file was left behind";
            continue;
        }
        EXPECT_EQ(ReadFile(file), *c.result);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask 07777 takes in the setuid, setgid and sticky bits, so a stray one would show up
        // too.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(test::EntriesIn(folder), 1u) << "a temporary file was left behind";
    }
}

// A file this user may not write stays, as it would for a write in place
// (the folder itself is writable), unless the caller replaces its own files
// all the same. Root writes any file: the attempt runs as an unprivileged
// user then.
TEST(WholeFile, AReadOnlyFileIsRefusedUnlessTheCallerReplacesIt) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "refused");
        TempDir dir("cvp-whole");
        const fs::path file = dir / "target";
        WriteFile(file, "old");
        fs::permissions(file, static_cast<fs::perms>(0440));
        const uid_t nobody = 65534;
        // Root passes any permission check. The file is handed to the unprivileged user so that
        // only its mode 0440 stands in the way, and the folder is opened so that this user can
        // create and rename files in it.
        if (::geteuid() == 0) {
            fs::permissions(dir.Path(), fs::perms::all);
            ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
        }
        // Giving up root cannot be undone, so it happens in a child. The child leaves through
        // _exit, which runs no destructors and no exit handlers, so the parent's `dir` is left
        // alone.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // From inside the folder: the user may not pass through the
            // private folders above it (the test run's own is 0700).
            if (::chdir(dir.Path().c_str()) != 0)
                ::_exit(4);
            // The group goes first: after setuid the process no longer has the right to change it.
            if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                ::_exit(3);
            // Exit code 0 stands for the expected refusal: EACCES, noticed before a temporary file
            // was made.
            WholeFileError error;
            if (WriteWholeFile("target", "new", &error, {.replaceReadOnly = replace}))
                ::_exit(1);
            ::_exit(error.code.value() == EACCES && !error.created ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Only a child that ended by itself has an exit status; one killed by a signal stops the
        // test here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), replace ? 1 : 0)
            << "1: replaced, 2: another error, 3: no unprivileged user, 4: no folder";
        EXPECT_EQ(ReadFile(file), replace ? "new" : "old");
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0440u);  // the mode it had
        EXPECT_EQ(test::EntriesIn(dir.Path()), 1u);
    }
}

TEST(WholeFile, PiecesThroughALinkAndAFailingProducer) {
    TempDir dir("cvp-whole");
    // Small pieces are buffered, large ones written as they come; the bytes
    // arrive in order either way.
    std::string expected;
    // The sizes lie on both sides of 64 KiB, and small pieces stand before, between and after the
    // large ones, so bytes held back too long would come out in the wrong order.
    const std::vector<std::string> pieces = {"a", std::string(70000, 'b'), "c\r\n", std::string(65535, 'd'), "e"};
    for (const auto& p : pieces)
        expected += p;
    WriteFile(dir / "real", "old");
    // The target is relative and is resolved from the link's own folder, not from the working
    // directory.
    fs::create_symlink("real", dir / "link");
    ASSERT_TRUE(WriteWholeFile(dir / "link", [&](const WholeFilePut& put) {
        for (const auto& p : pieces)
            ASSERT_TRUE(put(p));
    }));
    EXPECT_TRUE(fs::is_symlink(dir / "link")) << "the link stays; the file it names is replaced";
    EXPECT_EQ(ReadFile(dir / "real"), expected);

    // A producer that throws leaves the old file and no temporary one.
    EXPECT_THROW(WriteWholeFile(dir / "real",
                                [](const WholeFilePut& put) {
                                    // Some content is handed over before the throw, so there is
                                    // something to discard.
                                    put("half");
                                    throw std::runtime_error("no more");
                                }),
                 std::runtime_error);
    EXPECT_EQ(ReadFile(dir / "real"), expected);
    // The two entries are "real" and "link"; a third would be a forgotten temporary file.
    EXPECT_EQ(test::EntriesIn(dir.Path()), 2u);

    // Once a write failed, `put` says so, and the producer may stop.
    const int got = test::RunWithFileSizeLimit(1000, [&] {
        int accepted = 0;
        const bool ok = WriteWholeFile(dir / "real", [&](const WholeFilePut& put) {
            for (int i = 0; i < 100 && put(std::string(70000, 'x')); ++i)
                ++accepted;
        });
        // A wrongly reported success returns 100, so 0 proves two things at once: the call failed,
        // and the very first piece of 70000 bytes was already refused under the limit of 1000.
        return ok ? 100 : accepted;
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(ReadFile(dir / "real"), expected);
    EXPECT_EQ(test::EntriesIn(dir.Path()), 2u);
}

TEST(FileUtils, ShellDeleteStaysInsideTheManagedFolder) {
    TempDir dir("cvp-del");
    fs::path root = dir / "root";
    fs::create_directories(root / "sub" / "deeper");
    WriteFile(root / "sub" / "deeper" / "f", "x");
    WriteFile(root / "file.txt", "x");
    WriteFile(dir / "outside.txt", "x");
    fs::create_symlink(dir / "outside.txt", root / "link");

    EXPECT_TRUE(ShellDeleteFile((root / "sub").string(), root));
    EXPECT_FALSE(fs::exists(root / "sub"));
    EXPECT_TRUE(ShellDeleteFile((root / "file.txt").string(), root));
    EXPECT_FALSE(ShellDeleteFile((root / "file.txt").string(), root));  // gone already
    EXPECT_FALSE(ShellDeleteFile((dir / "outside.txt").string(), root));
    // This path begins with the root's text but leaves it through "..", so comparing prefixes
    // alone would not do.
    EXPECT_FALSE(ShellDeleteFile((root / ".." / "outside.txt").string(), root));
    // The link lies inside the root but points outside; it is refused, and the file it names must
    // survive.
    EXPECT_FALSE(ShellDeleteFile((root / "link").string(), root));
    EXPECT_FALSE(ShellDeleteFile(root.string(), root));
    EXPECT_FALSE(ShellDeleteFile(root.string() + "/", root));
    EXPECT_TRUE(fs::exists(dir / "outside.txt"));
    EXPECT_TRUE(fs::exists(root));
}

TEST(FileUtils, ShellOpenPassesThePathAsOneArgument) {
    TempDir dir("cvp-open");
    fs::path bin = dir / "bin";
    fs::create_directory(bin);
    WriteFile(bin / "xdg-open",
              "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$CVP_OPEN_OUT.tmp\"\nmv \"$CVP_OPEN_OUT.tmp\" \"$CVP_OPEN_OUT\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

    auto openAndRead = [&](const std::string& arg) {
        fs::path out = dir / "out.txt";
        fs::remove(out);
        setenv("CVP_OPEN_OUT", out.c_str(), 1);
        ShellOpen(arg);
        // ShellOpen does not hand back the program's result, so the output file is polled, for
        // about 5 seconds at most.
        for (int i = 0; i < 500 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(out) ? ReadFile(out) : std::string("<nothing>");
    };
    // Quotes, spaces, ";" and "$HOME" must arrive unchanged and as one argument, which would fail
    // if the path went through a shell unquoted.
    const std::string tricky = "/tmp/My \"Pictures\"/it's a file; rm -rf $HOME.jpg";
    EXPECT_EQ(openAndRead(tricky), "1\n" + tricky + "\n");
    // The "./" in front keeps a name with a leading dash from being taken as an option.
    EXPECT_EQ(openAndRead("-n name.jpg"), "1\n./-n name.jpg\n");
    EXPECT_EQ(openAndRead("https://example.org/?a=1&b=2"), "1\nhttps://example.org/?a=1&b=2\n");
    setenv("PATH", oldPath.c_str(), 1);

    fs::path out = dir / "none.txt";
    setenv("CVP_OPEN_OUT", out.c_str(), 1);
    ShellOpen("");
    // That nothing was started can only be seen by giving it a little time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(out));
}

TEST(FileUtils, FolderSizeAndSpecialFolders) {
    TempDir dir("cvp-size");
    fs::path f = dir / "f";
    fs::create_directories(f / "sub");
    fs::create_directories(f / ".cache");
    WriteFile(f / "a", std::string(100, 'a'));
    WriteFile(f / ".hidden", std::string(10, 'h'));
    WriteFile(f / "sub" / "b", std::string(1000, 'b'));
    WriteFile(f / ".cache" / "c", std::string(5000, 'c'));
    // 100 + 10: a hidden file counts. With subfolders "sub" adds 1000, but the 5000 bytes in the
    // hidden folder ".cache" stay out.
    EXPECT_EQ(FolderSize(f.string(), false), 110);
    EXPECT_EQ(FolderSize(f.string() + "/", true), 1110);
    EXPECT_EQ(FolderSize(f.string(), true), 1110);
    EXPECT_EQ(FolderSize((dir / "missing").string(), true), 0);

    setenv("HOME", dir.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", "/data/home", 1);
    // XDG_DATA_HOME wins over HOME, and the result gets a closing slash. The fallback is used only
    // once both are unset.
    EXPECT_EQ(LocalAppDataFolder("/fb/"), "/data/home/");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(LocalAppDataFolder("/fb/"), dir.Path().string() + "/.local/share/");

    // Without this variable the settings are looked up in .config below HOME, where the file is
    // written next. Until it exists, HOME itself is the documents folder.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DocumentsFolder("/fb/"), dir.Path().string() + "/");
    fs::create_directories(dir / ".config");
    WriteFile(dir / ".config" / "user-dirs.dirs",
              "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(DocumentsFolder("/fb/"), dir.Path().string() + "/Dokumente/");
    unsetenv("HOME");
    EXPECT_EQ(DocumentsFolder("/fb/"), "/fb/");
    EXPECT_EQ(LocalAppDataFolder("/fb/"), "/fb/");
}

TEST(FileUtils, ExpandDateMacros) {
    TDateTime day = EncodeDateTime({2012, 3, 5, 10, 0, 0, 0});
    EXPECT_EQ(ExpandDateMacros("<Y>/<M>/<D>", day), "2012/03/05");
    // Macros ignore case, may repeat and pad day and month to two digits; an unknown one stays as
    // it stands.
    EXPECT_EQ(ExpandDateMacros("x<d><d>-<y>-<q>", day), "x0505-2012-<q>");
    DateParts now = DecodeDateTime(Now());
    EXPECT_EQ(ExpandDateMacros("<y>"), std::to_string(now.year));
}

TEST(FileUtils, ProcessPriority) {
    int before = getpriority(PRIO_PROCESS, 0);
    // 6 and -1 are outside the known levels and must leave the priority untouched.
    SetProcessPriority(6);
    SetProcessPriority(-1);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
    // The start value lies outside the range of nice values, -20 to 19, so it can't pass for a
    // real reading.
    std::atomic<int> seen{-100};
    std::atomic<bool> go{false};
    // On Linux the nice value belongs to each thread. This one starts before the change and reads
    // its value after it, which shows that threads already running are reached too.
    std::thread other([&] {
        while (!go)
            std::this_thread::yield();
        seen = getpriority(PRIO_PROCESS, 0);
    });
    EXPECT_TRUE(SetProcessPriority(1));
    go = true;
    other.join();
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 10);
    EXPECT_EQ(seen.load(), 10);
    // Back up to normal needs a privilege: without it the refusal is told.
    struct rlimit nice {};
    // RLIMIT_NICE allows nice values down to 20 minus the limit, so going back to 0 needs a limit
    // of at least 20.
    if (geteuid() != 0 && getrlimit(RLIMIT_NICE, &nice) == 0 && nice.rlim_cur < 20) {
        EXPECT_FALSE(SetProcessPriority(2));
    }
}

TEST(FileUtils, PauseWorkerThreads) {
    ThreadControl control;
    // Threads that see the request report "PAUSED" (the parser "STOPPED").
    std::thread worker([&] {
        // The wait ends after 5000 ms at the latest, so a missing wake-up can't hang the join.
        control.QueueEvent.WaitFor(5000);
        if (control.PauseAllThreads) {
            control.QueueStatus.Set(kStatusPaused);
            control.CleanupStatus.Set(kStatusPaused);
            control.DeleteStatus.Set(kStatusPaused);
            control.HeaderParserStatus.Set(kStatusStopped);
        }
    });
    EXPECT_TRUE(PauseWorkerThreads(control, [&] { return WaitForThreadsPaused(control, std::chrono::seconds(5)); }));
    worker.join();
    // After a successful pause the request stays raised and ResumeEvent stays reset, so the
    // workers remain held until someone resumes them.
    EXPECT_TRUE(control.PauseAllThreads.load());
    EXPECT_FALSE(control.ResumeEvent.IsSet());
    EXPECT_TRUE(control.AutoSaveEvent.IsSet());

    ThreadControl stuck;
    // One status out of four is not enough: the wait must run into its time limit.
    stuck.QueueStatus.Set(kStatusPaused);
    EXPECT_FALSE(WaitForThreadsPaused(stuck, std::chrono::milliseconds(50)));
    // The callback asks for a cancel, which must end the wait long before its 30 seconds.
    EXPECT_FALSE(WaitForThreadsPaused(stuck, std::chrono::seconds(30), [] { return true; }));
    EXPECT_FALSE(
        PauseWorkerThreads(stuck, [&] { return WaitForThreadsPaused(stuck, std::chrono::milliseconds(50)); }));
    // A failed pause is taken back, so workers that did stop are not left waiting.
    EXPECT_FALSE(stuck.PauseAllThreads.load());
    EXPECT_TRUE(stuck.ResumeEvent.IsSet());
}

TEST(PauseWait, TheSharedWaitUsesTheProgressWindowAndGivesThePauseBack) {
    // A progress window that counts its steps and cancels on request.
    struct CountingProgress final : ProgressSink {
        int shown = 0, steps = 0, closed = 0;
        int cancelAfter = -1;
        void Show(const std::string& h, const std::string&, bool cancel) override {
            ++shown;
            EXPECT_EQ(h, "Pausing threads...");
            EXPECT_TRUE(cancel);
        }
        bool Step(const std::string&, const std::string&, int) override {
            ++steps;
            // Returning false cancels: with cancelAfter 2 the first step goes on and the second
            // stops the wait. A negative value never cancels.
            return cancelAfter < 0 || steps < cancelAfter;
        }
        void Close() override { ++closed; }
    };
    auto sink = std::make_shared<CountingProgress>();
    SetProgressSink(sink);
    SetPauseWaiter(nullptr);
    struct Case {
        const char* name;
        bool threadsPause;
        int cancelAfter;
        bool paused;
    };
    for (const Case& c : std::vector<Case>{{"threads pause", true, -1, true},
                                           {"never paused: time-out", false, -1, false},
                                           {"cancelled", false, 2, false}}) {
        SCOPED_TRACE(c.name);
        *sink = CountingProgress{};
        sink->cancelAfter = c.cancelAfter;
        ThreadControl control;
        control.ClearAllPauses();
        std::thread worker([&] {
            control.QueueEvent.WaitFor(5000);
            if (c.threadsPause && control.PauseAllThreads)
                for (SyncString* s : {&control.QueueStatus, &control.CleanupStatus, &control.DeleteStatus,
                                      &control.HeaderParserStatus})
                    s->Set(kStatusPaused);
        });
        // The cancelled case gets 60000 ms so that the cancel, not the time limit, ends it; the
        // others get 100 ms.
        const bool paused = PauseForMaintenance(control, 5, c.cancelAfter > 0 ? 60000 : 100);
        worker.join();
        EXPECT_EQ(paused, c.paused);
        EXPECT_EQ(sink->shown, 1);
        // The window must be closed exactly once, whichever way the wait ended.
        EXPECT_EQ(sink->closed, 1);
        EXPECT_EQ(control.PauseAllThreads.load(), c.paused);
        if (paused) {
            ResumeAfterPause(control);
            EXPECT_FALSE(control.PauseAllThreads.load());
        }
        EXPECT_TRUE(control.ResumeEvent.IsSet() || paused);
    }
    // A plugged-in pause window takes over.
    int asked = 0;
    // A waiter that returns false counts as a failed pause, so the request must be withdrawn as
    // after a time-out.
    SetPauseWaiter([&](ThreadControl&) {
        ++asked;
        return false;
    });
    ThreadControl control;
    EXPECT_FALSE(PauseForMaintenance(control));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(control.PauseAllThreads.load());
    // The waiter holds a reference to the local `asked`, so it must be removed before the test
    // returns.
    SetPauseWaiter(nullptr);
    SetProgressSink(nullptr);
}
