#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "core/base/IniFile.h"
#include "support/TempDir.h"

using namespace cvp;
namespace fs = std::filesystem;

namespace {
std::size_t FilesIn(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}
}  // namespace

TEST(IniFile, MissingFileGivesDefaultsAndIsNotCreatedByReads) {
    test::TempDir dir;
    IniFile ini(dir / "cvp.ini");
    EXPECT_EQ(ini.ReadString("Shutdown", "ConfirmOnExit", "1"), "1");
    EXPECT_EQ(ini.ReadString("Login", "Option", ""), "");
    EXPECT_EQ(ini.ReadString("X", "Y", "trailing  "), "trailing");  // the platform drops trailing blanks of the default
    EXPECT_TRUE(ini.ReadSection("Settings").empty());
    EXPECT_TRUE(ini.ReadSections().empty());
    EXPECT_FALSE(ini.SectionExists("Settings"));
    ini.DeleteKey("Settings", "Page");
    ini.EraseSection("Settings");
    EXPECT_FALSE(fs::exists(dir / "cvp.ini"));
}

TEST(IniFile, ProfileReadingRules) {
    test::TempDir dir;
    test::WriteFile(dir / "cvp.ini",
                    "stray=before any section\r\n"
                    "[shutdown]\r\n"
                    "confirmonexit=0\r\n"
                    "ConfirmOnExit=1\r\n"
                    "  Spaced Key   =   spaced value   \r\n"
                    "Quoted=  \"  keep inner blanks \"  \r\n"
                    "Single='x'\r\n"
                    "Mixed=\"x'\r\n"
                    "OneQuote=\"\r\n"
                    "EmptyQuotes=\"\"\r\n"
                    "Empty=\r\n"
                    "Equals=a=b=c\r\n"
                    ";Comment=not a key\r\n"
                    "no equals sign\r\n"
                    "[ Other ] trailing text\r\n"
                    "Key=other\r\n"
                    "[SHUTDOWN]\r\n"
                    "Later=only in the second copy\r\n");
    IniFile ini(dir / "cvp.ini");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Shutdown", "ConfirmOnExit", "0"},  // names ignore case; the first match wins
        {"SHUTDOWN", "CONFIRMONEXIT", "0"},
        {"Shutdown", "Spaced Key", "spaced value"},
        {"Shutdown", "Quoted", "  keep inner blanks "},
        {"Shutdown", "Single", "x"},
        {"Shutdown", "Mixed", "\"x'"},
        {"Shutdown", "OneQuote", "\""},
        {"Shutdown", "EmptyQuotes", ""},
        {"Shutdown", "Empty", ""},
        {"Shutdown", "Equals", "a=b=c"},
        {"Shutdown", ";Comment", "(default)"},
        {"Shutdown", "stray", "(default)"},
        {"Shutdown", "Later", "(default)"},  // only the first section of a name is read
        {"other", "key", "other"},
        {"Missing", "Key", "(default)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "(default)"), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(ini.ReadSection("SHUTDOWN"),
              (std::vector<std::string>{"confirmonexit", "Spaced Key", "Quoted", "Single", "Mixed", "OneQuote", "EmptyQuotes",
                                        "Empty", "Equals"}));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"shutdown", "Other"}));
    EXPECT_TRUE(ini.ValueExists("shutdown", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("shutdown", "Later"));
}

TEST(IniFile, ReadsAreCutTo2047Bytes) {
    test::TempDir dir;
    IniFile ini(dir / "cvp.ini");
    std::string path(3000, 'p');
    ini.WriteString("Folders", "TempFolder", path);
    EXPECT_EQ(ini.ReadString("Folders", "TempFolder", ""), path.substr(0, 2047));
    EXPECT_EQ(ini.ReadString("Folders", "Missing", path), path.substr(0, 2047));
    // A two-byte UTF-8 character across the limit is not split.
    std::string utf8 = std::string(2046, 'a') + "\xC3\xA9" + "tail";
    ini.WriteString("Folders", "Utf8", utf8);
    EXPECT_EQ(ini.ReadString("Folders", "Utf8", ""), std::string(2046, 'a'));
    std::string exact(2047, 'b');
    ini.WriteString("Folders", "Exact", exact);
    EXPECT_EQ(ini.ReadString("Folders", "Exact", ""), exact);
    EXPECT_EQ(test::ReadFile(dir / "cvp.ini").find(path) != std::string::npos, true);  // written whole
}

TEST(IniFile, WritesKeepEverythingElse) {
    test::TempDir dir;
    const std::string original =
        "; written on Windows\r\n"
        "[MainPosition]\r\n"
        "Top=10\r\n"
        "unknown=kept\r\n"
        "\r\n"
        "[Toolbar Buttons]\r\n"
        "ShowCaptions=1\r\n"
        "\r\n"
        "\r\n";
    test::WriteFile(dir / "cvp.ini", original);
    IniFile ini(dir / "cvp.ini");
    ini.WriteString("mainposition", "TOP", "25");      // in place, the stored spelling kept
    ini.WriteString("MainPosition", "Theme", "3");     // appended to its section
    ini.WriteString("Toolbar Buttons", "MinWidth", "80");
    ini.WriteString("Settings", "Page", "2");          // new section at the end
    EXPECT_EQ(test::ReadFile(dir / "cvp.ini"),
              "; written on Windows\r\n"
              "[MainPosition]\r\n"
              "Top=25\r\n"
              "unknown=kept\r\n"
              "Theme=3\r\n"
              "\r\n"
              "[Toolbar Buttons]\r\n"
              "ShowCaptions=1\r\n"
              "MinWidth=80\r\n"
              "\r\n"
              "\r\n"
              "[Settings]\r\n"
              "Page=2\r\n");
    ini.DeleteKey("MAINPOSITION", "unknown");
    ini.EraseSection("toolbar buttons");
    EXPECT_EQ(test::ReadFile(dir / "cvp.ini"),
              "; written on Windows\r\n"
              "[MainPosition]\r\n"
              "Top=25\r\n"
              "Theme=3\r\n"
              "\r\n"
              "[Settings]\r\n"
              "Page=2\r\n");
}

TEST(IniFile, NewFilesUseLfAndUtf8BomIsKept) {
    test::TempDir dir;
    IniFile ini(dir / "new.ini");
    ini.WriteString("A", "k", "v\xC3\xA9");
    ini.WriteString("B", "k", "w");
    EXPECT_EQ(test::ReadFile(dir / "new.ini"), "[A]\nk=v\xC3\xA9\n\n[B]\nk=w\n");

    test::WriteFile(dir / "bom.ini", "\xEF\xBB\xBF[Login]\nOption=x\n");
    IniFile bom(dir / "bom.ini");
    EXPECT_EQ(bom.ReadString("Login", "Option", ""), "x");
    bom.WriteString("Login", "Option", "y");
    EXPECT_EQ(test::ReadFile(dir / "bom.ini"), "\xEF\xBB\xBF[Login]\nOption=y\n");

    // Any bytes are read as they are (a Windows-1252 file).
    test::WriteFile(dir / "ansi.ini", "[Sounds]\nConnected=C:\\Media\\ding\xE9.wav\n");
    EXPECT_EQ(IniFile(dir / "ansi.ini").ReadString("sounds", "connected", ""), "C:\\Media\\ding\xE9.wav");
}

TEST(IniFile, WriteThroughByRenameWithSafeModes) {
    test::TempDir dir;
    IniFile writer(dir / "cvp.ini"), reader(dir / "cvp.ini");
    writer.WriteString("Login", "Option", "secret");
    EXPECT_EQ(reader.ReadString("Login", "Option", ""), "secret");  // no cache
    struct stat st {};
    ASSERT_EQ(::stat((dir / "cvp.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The old file is replaced, not rewritten in place: a hard link to it
    // keeps the old text, and no temporary file is left behind.
    ASSERT_EQ(::chmod((dir / "cvp.ini").c_str(), 0644), 0);
    fs::create_hard_link(dir / "cvp.ini", dir / "old.ini");
    writer.WriteString("Login", "Option", "changed");
    EXPECT_EQ(test::ReadFile(dir / "old.ini"), "[Login]\nOption=secret\n");
    EXPECT_EQ(reader.ReadString("Login", "Option", ""), "changed");
    ASSERT_EQ(::stat((dir / "cvp.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // a rewritten file keeps its mode
    EXPECT_EQ(FilesIn(dir.Path()), 2u);

    // A link to the file stays a link; its target is updated.
    fs::create_symlink(dir / "cvp.ini", dir / "link.ini");
    IniFile(dir / "link.ini").WriteString("Login", "Option", "via link");
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(reader.ReadString("Login", "Option", ""), "via link");

    // Unchanged values do not rewrite the file.
    ASSERT_EQ(::stat((dir / "cvp.ini").c_str(), &st), 0);
    ino_t inode = st.st_ino;
    writer.WriteString("LOGIN", "option", "via link");
    ASSERT_EQ(::stat((dir / "cvp.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
}

namespace {
// Waits until the file's last change is further back than the resolution
// of its times (a tick of the clock; a tenth of a second is more).
void WaitUntilSettled(const fs::path& file) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if ((now.tv_sec - st.st_ctim.tv_sec) * 1000 + (now.tv_nsec - st.st_ctim.tv_nsec) / 1000000 > 150)
            return;
        ::usleep(20000);
    }
}
// The bytes this process has read so far (read(2) and the like), as the
// kernel counts them.
std::uint64_t BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}
// A cvp.ini of `sections` sections of 20 keys each.
std::string BigIni(int sections) {
    std::string text;
    for (int s = 0; s < sections; ++s) {
        text += "[Section" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 20; ++k)
            text += "Key" + std::to_string(k) + "=value " + std::to_string(s * 100 + k) + "\r\n";
    }
    return text;
}
}  // namespace

// A file is read from disk once, however many keys and objects read it, and
// again only when another writer has changed it; a write of this process
// needs no reading back.
TEST(IniFile, ReadOnceAndAgainOnlyWhenChangedOnDisk) {
    test::TempDir dir;
    const fs::path file = dir / "cvp.ini";
    test::WriteFile(file, BigIni(500));
    // A file changed within the resolution of its times may be changed again
    // unnoticed: it is read again until its times tell writes apart.
    ASSERT_NO_FATAL_FAILURE(WaitUntilSettled(file));
    const std::uint64_t size = fs::file_size(file);
    std::uint64_t before = BytesRead();
    for (int i = 0; i < 1000; ++i) {
        IniFile ini(file);  // one object per user, as the program does
        ASSERT_EQ(ini.ReadString("Section" + std::to_string(i % 500), "Key3", ""),
                  "value " + std::to_string((i % 500) * 100 + 3));
    }
    EXPECT_EQ(IniFile(file).ReadSection("Section7").size(), 20u);
    EXPECT_TRUE(IniFile(file).SectionExists("Section499"));
    std::uint64_t read = BytesRead() - before;
    EXPECT_GE(read, size);
    EXPECT_LT(read, 2 * size) << "the file was read more than once";

    // This process's own writes are known without reading them back.
    before = BytesRead();
    IniFile(file).WriteString("Section2", "Key0", "changed");
    EXPECT_EQ(IniFile(file).ReadString("Section2", "Key0", ""), "changed");
    EXPECT_LT(BytesRead() - before, size / 2);

    // Another writer: a new file renamed over it, or the same bytes' length
    // written in place with the old modification time put back.
    struct Change {
        const char* name;
        std::function<void()> apply;
        std::string expected;
    } changes[] = {
        {"renamed over",
         [&] {
             test::WriteFile(dir / "new.ini", "[Section2]\r\nKey0=renamed\r\n");
             fs::rename(dir / "new.ini", file);
         },
         "renamed"},
        {"in place",
         [&] {
             struct stat st {};
             ASSERT_EQ(::stat(file.c_str(), &st), 0);
             test::WriteFile(file, "[Section2]\r\nKey0=inplace\r\n");
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         },
         "inplace"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(WaitUntilSettled(file));
        EXPECT_EQ(IniFile(file).ReadString("Section2", "Key0", ""), "changed");
        c.apply();
        EXPECT_EQ(IniFile(file).ReadString("Section2", "Key0", ""), c.expected);
        IniFile(file).WriteString("Section2", "Key0", "changed");
    }
    fs::remove(file);
    EXPECT_EQ(IniFile(file).ReadString("Section2", "Key0", "gone"), "gone");
}

// A file far larger than any the program writes is not read: its keys read
// as their defaults, a write throws and leaves it as it is, and the refusal
// names the file and its size.
TEST(IniFile, OversizedFileIsRefused) {
    test::TempDir dir;
    const fs::path file = dir / "cvp.ini";
    std::string text = "[Folders]\nTempFolder=/mine\n;" + std::string(IniFile::kMaxFileSize, 'x') + "\n";
    test::WriteFile(file, text);
    IniFile ini(file);
    EXPECT_EQ(ini.TooLarge(), file.string() + " is 9 MiB; an INI file of more than 8 MiB is not read");
    const std::uint64_t before = BytesRead();
    EXPECT_EQ(ini.ReadString("Folders", "TempFolder", "default"), "default");
    EXPECT_FALSE(ini.SectionExists("Folders"));
    EXPECT_LT(BytesRead() - before, std::uint64_t{1} << 20) << "the oversized file was read";
    try {
        ini.WriteString("Folders", "TempFolder", "/other");
        ADD_FAILURE() << "an oversized file was written";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EFBIG);
        EXPECT_NE(std::string(e.what()).find("an INI file of more than 8 MiB is not read"), std::string::npos);
    }
    EXPECT_EQ(fs::file_size(file), text.size());
    // Cut back to size, it is read as any other.
    test::WriteFile(file, "[Folders]\nTempFolder=/mine\n");
    EXPECT_EQ(ini.TooLarge(), "");
    EXPECT_EQ(ini.ReadString("Folders", "TempFolder", "default"), "/mine");
    EXPECT_EQ(IniFile(dir / "missing.ini").TooLarge(), "");
}

TEST(IniFile, ValuesReadBackAsWritten) {
    test::TempDir dir;
    IniFile ini(dir / "cvp.ini");
    const std::string values[] = {"", "plain", " lead", "trail ", " both ", "\t", "\"q\"", "'s'", "\"", "a\"", "\"a",
                                  "\"mixed'", "\"\"", "x=y;z", "C:\\Media\\a b.wav", "%USERPROFILE%"};
    for (const auto& v : values) {
        ini.WriteString("Values", "Key", v);
        EXPECT_EQ(ini.ReadString("Values", "Key", "(default)"), v) << "'" << v << "'";
    }
    ini.WriteString("Values", "Plain", "no quotes here");
    EXPECT_NE(test::ReadFile(dir / "cvp.ini").find("Plain=no quotes here\n"), std::string::npos);
}

TEST(IniFile, RefusedWritesRaise) {
    test::TempDir dir;
    EXPECT_THROW(IniFile(dir / "missing" / "cvp.ini").WriteString("A", "b", "c"), std::system_error);
    if (::geteuid() != 0) {
        fs::create_directory(dir / "ro");
        IniFile ro(dir / "ro" / "cvp.ini");
        ::chmod((dir / "ro").c_str(), 0500);
        EXPECT_THROW(ro.WriteString("A", "b", "c"), std::system_error);
        ::chmod((dir / "ro").c_str(), 0700);
    }
    IniFile ini(dir / "cvp.ini");
    EXPECT_THROW(ini.WriteString("", "k", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("A]", "k", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("A", "k=1", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("A", "k\n[B]", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("A", " ", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("A", ";k", "v"), std::invalid_argument);
    // A value is one line: a line break cannot smuggle in a section or key.
    ini.WriteString("Connect", "Catalog", "x\r\n[Connect]\nEngine=MySQL");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Connect"}));
    EXPECT_EQ(ini.ReadSection("Connect"), (std::vector<std::string>{"Catalog"}));
    EXPECT_EQ(ini.ReadString("Connect", "Catalog", ""), "x  [Connect] Engine=MySQL");
    ini.WriteString("Connect", "Catalog", "x\n");
    EXPECT_EQ(ini.ReadString("Connect", "Catalog", ""), "x ");
}

// A file that exists but cannot be read must not be taken for an empty one:
// writing a key would then replace it and lose every other key.
TEST(IniFile, UnreadableFileIsNotReplaced) {
    test::TempDir dir;
    fs::path file = dir / "cvp.ini";
    test::WriteFile(file, "[Main]\nKeep=1\nOther=2\n");
    auto attempt = [&](const fs::path& at) -> int {
        try {
            IniFile(at).WriteString("Main", "New", "3");
            return 1;
        } catch (const std::system_error&) {
            return 0;
        } catch (...) {
            return 2;
        }
    };
    int result = -1;
    if (::geteuid() != 0) {
        fs::permissions(file, fs::perms::owner_write);
        result = attempt(file);
    } else {
        // Root reads every file: run the write as an unprivileged user.
        const uid_t nobody = 65534;
        fs::permissions(dir.Path(), fs::perms::all);
        ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
        fs::permissions(file, fs::perms::owner_write);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // From inside the folder: the user may not pass through the
            // private folders above it (the test run's own is 0700).
            if (::chdir(dir.Path().c_str()) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(3);
            ::_exit(attempt("cvp.ini"));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        result = WEXITSTATUS(status);
    }
    EXPECT_EQ(result, 0) << "the write of an unreadable file did not fail";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(test::ReadFile(file), "[Main]\nKeep=1\nOther=2\n");
}

TEST(IniFile, PythonConfigParserReadsWhatWeWrite) {
    test::TempDir dir;
    IniFile ini(dir / "Database.ini");
    ini.WriteString("Connect", "Engine", "MySQL");
    ini.WriteString("Connect", "Host", "db.example:3306");
    ini.WriteString("Connect", "Password", "R5CCyG3JnLVzZGFxYXEmd1WGks1nz9jkEhcSBg4DQlY=");
    ini.WriteString("Connect", "Percent", "100% ; not a comment");
    ini.WriteString("Folders", "TempFolder", "/home/u/T\xC3\xA9mp");
    ini.WriteString("Folders", "Empty", "");
    ini.WriteString("connect", "host", "db2");  // same key, other case: updated, not added
    const std::string script =
        "import configparser, json, sys\n"
        "p = configparser.ConfigParser(interpolation=None, strict=True)\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1], encoding='utf-8')\n"
        "print(json.dumps({s: dict(p[s]) for s in p.sections()}, sort_keys=True, ensure_ascii=True))\n";
    test::WriteFile(dir / "read.py", script);
    int status = -1;
    std::string out = test::RunCommand(std::string(test::SystemPython()) + " " + (dir / "read.py").string() + " " +
                                           (dir / "Database.ini").string(),
                                       &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "{\"Connect\": {\"Engine\": \"MySQL\", \"Host\": \"db2\", \"Password\": "
              "\"R5CCyG3JnLVzZGFxYXEmd1WGks1nz9jkEhcSBg4DQlY=\", \"Percent\": \"100% ; not a comment\"}, "
              "\"Folders\": {\"Empty\": \"\", \"TempFolder\": \"/home/u/T\\u00e9mp\"}}\n");

    // And we read what configparser writes ("key = value").
    const std::string writer =
        "import configparser, sys\n"
        "p = configparser.RawConfigParser()\n"
        "p.optionxform = str\n"
        "p['Shutdown'] = {'ConfirmOnExit': '0'}\n"
        "p['Folders'] = {'BodiesPath': '/data/Bodies', 'GlobalIonPath': ''}\n"
        "p.write(open(sys.argv[1], 'w'))\n";
    test::WriteFile(dir / "write.py", writer);
    test::RunCommand(std::string(test::SystemPython()) + " " + (dir / "write.py").string() + " " + (dir / "py.ini").string(),
                     &status);
    ASSERT_EQ(status, 0);
    IniFile py(dir / "py.ini");
    EXPECT_EQ(py.ReadString("shutdown", "confirmonexit", "1"), "0");
    EXPECT_EQ(py.ReadString("Folders", "BodiesPath", ""), "/data/Bodies");
    EXPECT_EQ(py.ReadString("Folders", "GlobalIonPath", "x"), "");
}

TEST(CommaText, SplitAndJoin) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
    } split[] = {
        {"", {}},
        {"a,b,c", {"a", "b", "c"}},
        {" a , b ", {"a", "b"}},
        {"a b", {"a", "b"}},  // blanks outside quotes separate
        {"\"a b\",c", {"a b", "c"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"\"\"", {""}},
        {".par,.ra,\"My Files\"", {".par", ".ra", "My Files"}},
        {std::string("\x03\0a", 3), {"a"}},
        {std::string("\"x\0y\"", 5), {std::string("x\0y", 3)}},
    };
    for (const auto& c : split)
        EXPECT_EQ(CommaTextToList(c.text), c.items) << c.text;
    struct Join {
        std::vector<std::string> items;
        std::string text;
    } join[] = {
        {{}, ""},
        {{"a", "b"}, "a,b"},
        {{"a b", "c,d", "e\"f"}, "\"a b\",\"c,d\",\"e\"\"f\""},
        {{""}, "\"\""},
        {{"a", "", "b"}, "a,,b"},
    };
    for (const auto& c : join) {
        EXPECT_EQ(ListToCommaText(c.items), c.text);
        if (!c.items.empty()) {
            EXPECT_EQ(CommaTextToList(ListToCommaText(c.items)), c.items);
        }
    }
}

TEST(IniFile, BatchWriteIsOneRewriteWithTheSingleWriteRules) {
    test::TempDir dir;
    const auto file = dir.Path() / "cvp.ini";
    test::WriteFile(file, "; kept\r\n[Sounds]\r\nCVPStartup=old\r\nOther=x\r\n");
    IniFile ini(file);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ini.WriteStrings({{"Sounds", "cvpstartup", "new"},
                      {"Folders", "BodiesPath", " /with blanks "},
                      {"Sounds", "PaneMinimized", ""},
                      {"Folders", "BodiesPath", "/b"}});
    EXPECT_EQ(test::ReadFile(file),
              "; kept\r\n[Sounds]\r\nCVPStartup=new\r\nOther=x\r\nPaneMinimized=\r\n\r\n[Folders]\r\nBodiesPath=/b\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // replaced by rename, not rewritten in place
    // A bad name anywhere in the batch writes nothing.
    const std::string whole = test::ReadFile(file);
    EXPECT_THROW(ini.WriteStrings({{"Sounds", "CVPStartup", "changed"}, {"Folders", "a=b", "x"}}), std::invalid_argument);
    EXPECT_EQ(test::ReadFile(file), whole);
    // Nothing changed: the file is not touched.
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ini.WriteStrings({{"Sounds", "Other", "x"}});
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}
