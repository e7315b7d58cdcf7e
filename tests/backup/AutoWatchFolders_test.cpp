// What the auto-watch dialog relies on: the folder check on OK, the list of
// recent save folders, and autowatch.ini as Python's configparser reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "backup/AutoWatchSettings.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

std::string Accents(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "\xc3\xa9";
    return s;
}

TEST(AutoWatchFolders, LengthLimitsAndMissingFoldersCreated) {
    test::TempDir dir("awfolders");
    const std::string base = dir.Path().string();
    auto ofLength = [&](std::size_t n) {
        std::string p = base + "/";
        while (p.size() < n)
            p += 'x';
        return p.substr(0, n);
    };
    // Two-byte characters count once: a folder of 199 characters, the most
    // that fits, whose bytes are far more, whatever the temporary folder's length.
    ASSERT_LT(base.size(), 150u) << base;
    const int accents = static_cast<int>(199 - base.size() - 2);
    const std::string accented = base + "/" + Accents(accents / 2) + "/" + Accents(accents - accents / 2);
    struct {
        std::string path;
        AutoWatchFolderCheck want;
    } cases[] = {
        {"", AutoWatchFolderCheck::TooShort},
        {"/a", AutoWatchFolderCheck::TooShort},
        {"/tm", AutoWatchFolderCheck::NotCreated},  // 3 characters: long enough, but not ours to make
        {base + "/", AutoWatchFolderCheck::Ok},
        {ofLength(199), AutoWatchFolderCheck::Ok},
        {ofLength(200), AutoWatchFolderCheck::TooLong},
        {accented, AutoWatchFolderCheck::Ok},
        {accented + "e", AutoWatchFolderCheck::TooLong},
        {base + "/new/with/parents", AutoWatchFolderCheck::Ok},
    };
    for (const auto& c : cases) {
        if (c.want == AutoWatchFolderCheck::NotCreated && ::geteuid() == 0)
            continue;  // root may create anything
        EXPECT_EQ(ValidateAutoWatchFolder(c.path), c.want) << c.path;
    }
    EXPECT_TRUE(fs::is_directory(base + "/new/with/parents"));
    // A file in the way: no folder can be made there.
    test::WriteFile(dir / "file", "x");
    EXPECT_EQ(ValidateAutoWatchFolder(base + "/file/sub"), AutoWatchFolderCheck::NotCreated);
}

TEST(AutoWatchFolders, RecentFoldersFromTheListThenTheDefaults) {
    test::TempDir dir("awmru");
    EXPECT_EQ(AutoWatchMruFolders(dir.Path(), {"/pics", "", "/audio"}), (std::vector<std::string>{"/pics", "/audio"}));
    test::WriteFile(dir / "MRUList.txt", "/saves/Recent\r\n\r\n/PICS\r\n/other\n");
    EXPECT_EQ(AutoWatchMruFolders(dir.Path(), {"/pics", "/audio", "/other"}),
              (std::vector<std::string>{"/saves/Recent", "/PICS", "/other", "/audio"}));
}

TEST(AutoWatchFolders, WrittenFileReadByConfigparser) {
    test::TempDir dir("awini");
    const fs::path ini = AutoWatchIniPath(dir.Path());
    // A folder that was set up before and is now switched off keeps its keys.
    test::WriteFile(ini, "[WatchFolder2]\r\nEnabled=1\r\nFolder=/kept\r\nPriority=4\r\n");
    AutoWatchSettings s;
    s.DeleteAfterImport = true;
    s.UseRecycleBin = true;
    s.Folders[0] = {true, "/srv/nzb in", 3, "/srv/saves", 7, true};
    s.Folders[2] = {true, "/import", 0, "", 0, false};
    s.Save(ini);
    const std::string script =
        "import configparser, json, sys\n"
        "c = configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1], encoding='utf-8')\n"
        "print(json.dumps({s: dict(c[s]) for s in c.sections()}, sort_keys=True))\n";
    test::WriteFile(dir / "read.py", script);
    int status = -1;
    const std::string out = test::RunCommand(std::string(test::SystemPython()) + " '" + (dir / "read.py").string() +
                                                 "' '" + ini.string() + "'",
                                             &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "{\"Global\": {\"DeleteAfterImport\": \"1\", \"UseRecycleBin\": \"1\"}, "
              "\"WatchFolder1\": {\"AutoSave\": \"/srv/saves\", \"Enabled\": \"1\", \"Folder\": \"/srv/nzb in\", "
              "\"PPProfile\": \"7\", \"Priority\": \"3\", \"QueueHold\": \"1\"}, "
              "\"WatchFolder2\": {\"Enabled\": \"0\", \"Folder\": \"/kept\", \"Priority\": \"4\"}, "
              "\"WatchFolder3\": {\"AutoSave\": \"\", \"Enabled\": \"1\", \"Folder\": \"/import\", \"PPProfile\": \"0\", "
              "\"Priority\": \"0\", \"QueueHold\": \"0\"}, "
              "\"WatchFolder4\": {\"Enabled\": \"0\"}}\n");
}

}  // namespace
}  // namespace cvp
