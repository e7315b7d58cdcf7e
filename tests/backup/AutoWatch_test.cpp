// The watch folders: autowatch.ini as an independent writer (Python's
// configparser) writes it, and the watcher on a real database (SQLite and
// MariaDB) importing dropped NZB files (written by xml.etree) with each
// folder's options, leaving files still being written alone, renaming,
// deleting or trashing what it took, and setting aside what failed.
#include <gtest/gtest.h>

#include <fstream>

#include "../queue/NzbFixture.h"
#include "backup/AutoWatchSettings.h"
#include "backup/NzbWatcher.h"
#include "core/base/Progress.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

void RunPython(const std::string& script) {
    const fs::path file = fs::temp_directory_path() / ("cvp-autowatch-" + std::to_string(::getpid()) + ".py");
    test::WriteFile(file, script);
    int status = -1;
    test::RunCommand(std::string(test::SystemPython()) + " '" + file.string() + "'", &status);
    fs::remove(file);
    ASSERT_EQ(status, 0) << script;
}

TEST(AutoWatchSettings, ReadsWhatConfigparserWroteAndKeepsDisabledFolders) {
    test::TempDir dir("autowatch");
    const fs::path ini = dir / "autowatch.ini";
    RunPython("import configparser\n"
              "c = configparser.ConfigParser()\n"
              "c.optionxform = str\n"
              "c['Global'] = {'DeleteAfterImport': '0', 'UseRecycleBin': '1'}\n"
              "c['WatchFolder1'] = {'Enabled': '1', 'Folder': '  /srv/nzb in  ', 'Priority': '3', 'AutoSave': '/srv/saves',"
              " 'PPProfile': '7', 'QueueHold': '1'}\n"
              "c['WatchFolder2'] = {'Enabled': '0', 'Folder': '/kept', 'Priority': '4'}\n"
              "c['WatchFolder3'] = {'Enabled': '1', 'Folder': '/import', 'Priority': '0', 'QueueHold': '1'}\n"
              "c['WatchFolder4'] = {'Enabled': '1', 'Folder': '/odd', 'Priority': '42', 'PPProfile': 'x'}\n"
              "with open('" + ini.string() + "', 'w') as f:\n    c.write(f)\n");
    AutoWatchSettings s = AutoWatchSettings::Load(ini);
    EXPECT_FALSE(s.DeleteAfterImport);
    EXPECT_FALSE(s.UseRecycleBin);  // only with DeleteAfterImport
    const AutoWatchFolder& a = s.Folders[0];
    EXPECT_TRUE(a.Enabled);
    EXPECT_EQ(a.Folder, "/srv/nzb in");
    EXPECT_EQ(a.Priority, 3);
    EXPECT_EQ(a.AutoSave, "/srv/saves");
    EXPECT_EQ(a.PPProfile, 7);
    EXPECT_TRUE(a.QueueHold);
    EXPECT_FALSE(s.Folders[1].Enabled);
    EXPECT_EQ(s.Folders[1].Folder, "");
    EXPECT_FALSE(s.Folders[2].QueueHold);  // import only holds nothing
    EXPECT_EQ(s.Folders[3].Priority, 9);
    EXPECT_EQ(s.Folders[3].PPProfile, 0);
    EXPECT_EQ(AutoWatchSettings::Load(dir / "missing.ini").Folders[0].Enabled, false);

    // Written back: a disabled folder keeps its other keys; Python reads it.
    s.DeleteAfterImport = true;
    s.UseRecycleBin = true;
    s.Folders[0].Enabled = false;
    s.Save(ini);
    RunPython("import configparser\n"
              "c = configparser.ConfigParser()\n"
              "c.optionxform = str\n"
              "c.read('" + ini.string() + "')\n"
              "assert c['Global']['DeleteAfterImport'] == '1'\n"
              "assert c['Global']['UseRecycleBin'] == '1'\n"
              "assert c['WatchFolder1']['Enabled'] == '0'\n"
              "assert c['WatchFolder1']['Priority'] == '3', dict(c['WatchFolder1'])\n"
              "assert c['WatchFolder2']['Folder'] == '/kept'\n"
              "assert c['WatchFolder3']['Folder'] == '/import'\n");
}

class NzbWatcherTest : public test::SchemaDbTest {
protected:
    test::TempDir dir{"nzbwatch"};
    std::vector<std::string> errors, events;

    NzbWatcher Make() {
        NzbWatcherHooks h;
        h.LogError = [this](const std::string& s, const std::string& d, const std::string& t) {
            errors.push_back(s + " | " + d + " | " + t);
        };
        h.LogEvent = [this](const std::string& e, const std::string& d) { events.push_back(e + " | " + d); };
        h.CreatePPSet = [](Connection&, std::int64_t profile) { return profile * 100; };
        h.TrashFolder = dir / "trash";
        return NzbWatcher(*conn, dir / "autowatch.ini", h);
    }
    fs::path Folder(const std::string& name) {
        fs::create_directories(dir / name);
        return dir / name;
    }
    static std::vector<test::FileSpec> NzbOf(const std::string& id) {
        return {{"p <p@x>", "\"" + id + ".bin\" (1/2)", "1700000000", {"alt.binaries.x"},
                 {{"1", "100", id + "1@x"}, {"2", "100", id + "2@x"}}}};
    }
};

TEST_P(NzbWatcherTest, ImportsSettledFilesWithTheirFolderOptions) {
    const fs::path queueDir = Folder("queue"), importDir = Folder("import");
    AutoWatchSettings s;
    s.Folders[0] = {true, queueDir.string(), 3, (dir / "saves").string(), 2, true};
    s.Folders[1] = {true, importDir.string(), 0, "", 0, false};
    s.Folders[2] = {false, Folder("off").string(), 5, "", 0, false};
    s.Save(dir / "autowatch.ini");
    test::WriteNzb(dir, "a.nzb", NzbOf("a"));
    test::WriteNzb(dir, "b.nzb", NzbOf("b"));
    test::WriteNzb(dir, "c.nzb", NzbOf("c"));
    fs::copy_file(dir / "a.nzb", queueDir / "a.NZB");
    fs::copy_file(dir / "b.nzb", importDir / "b.nzb");
    fs::copy_file(dir / "c.nzb", dir / "off" / "c.nzb");
    test::WriteFile(queueDir / "notes.txt", "not an NZB");

    NzbWatcher w = Make();
    EXPECT_EQ(w.Poll(), 0);  // first seen: not yet known to be complete
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_EQ(w.Poll(), 2);
    EXPECT_EQ(Column("select MessageRef from wgheaders order by MessageRef"),
              (std::vector<std::string>{"<a1@x>", "<b1@x>"}));
    EXPECT_EQ(Column("select MessageID from queuedata"), std::vector<std::string>{"<a1@x>"});
    EXPECT_EQ(One("select Priority from queuedata"), "3");
    EXPECT_EQ(One("select OnHold from queuedata"), "1");
    EXPECT_EQ(One("select SaveDir from queuedata"), (dir / "saves").string());
    EXPECT_EQ(One("select PPSetID from queuedata"), "200");
    EXPECT_TRUE(fs::exists(queueDir / "a.NZB.imported"));
    EXPECT_FALSE(fs::exists(queueDir / "a.NZB"));
    EXPECT_TRUE(fs::exists(importDir / "b.nzb.imported"));
    EXPECT_TRUE(fs::exists(dir / "off" / "c.nzb"));
    EXPECT_TRUE(fs::exists(queueDir / "notes.txt"));
    EXPECT_EQ(events.size(), 2u);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(w.Poll(), 0);
}

TEST_P(NzbWatcherTest, LeavesAGrowingFileAndSetsAsideOneThatFails) {
    const fs::path in = Folder("in");
    AutoWatchSettings s;
    s.Folders[3] = {true, in.string(), 5, "", 0, false};
    s.Save(dir / "autowatch.ini");
    NzbWatcher w = Make();

    // Written in two steps, a look after each: taken only after it settled.
    test::WriteNzb(dir, "g.nzb", NzbOf("g"));
    const std::string whole = test::ReadFile(dir / "g.nzb");
    test::WriteFile(in / "g.nzb", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(w.Poll(), 0);
    {
        std::ofstream out(in / "g.nzb", std::ios::app | std::ios::binary);
        out << whole.substr(whole.size() / 2);
    }
    EXPECT_EQ(w.Poll(), 0);
    EXPECT_EQ(w.Poll(), 1);
    EXPECT_EQ(Count("wgheaders"), 1);
    EXPECT_TRUE(errors.empty());

    // No NZB: renamed "….error", the reason logged once, never tried again.
    test::WriteFile(in / "bad.nzb", "<html/>");
    w.Poll();
    w.Poll();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("bad.nzb"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("the root element is <html>"), std::string::npos) << errors[0];
    EXPECT_TRUE(fs::exists(in / "bad.nzb.error"));
    for (int i = 0; i < 3; ++i)
        w.Poll();
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(Count("wgheaders"), 1);
}

TEST_P(NzbWatcherTest, DeletesOrTrashesWhatItImported) {
    const fs::path in = Folder("in dir");
    AutoWatchSettings s;
    s.DeleteAfterImport = true;
    s.Folders[0] = {true, in.string(), 0, "", 0, false};
    s.Save(dir / "autowatch.ini");
    NzbWatcher w = Make();
    test::WriteNzb(dir, "d.nzb", NzbOf("d"));
    fs::copy_file(dir / "d.nzb", in / "d.nzb");
    w.Poll();
    EXPECT_EQ(w.Poll(), 1);
    EXPECT_FALSE(fs::exists(in / "d.nzb"));
    EXPECT_FALSE(fs::exists(in / "d.nzb.imported"));
    EXPECT_FALSE(fs::exists(dir / "trash"));

    // To the trash, twice under the same name: the second gets another.
    s.UseRecycleBin = true;
    s.Save(dir / "autowatch.ini");
    for (const char* id : {"e", "f"}) {
        test::WriteNzb(dir, std::string(id) + ".nzb", NzbOf(id));
        fs::copy_file(dir / (std::string(id) + ".nzb"), in / "same name.nzb");
        w.Poll();
        EXPECT_EQ(w.Poll(), 1);
        EXPECT_FALSE(fs::exists(in / "same name.nzb"));
    }
    EXPECT_EQ(test::ReadFile(dir / "trash/files/same name.nzb"), test::ReadFile(dir / "e.nzb"));
    EXPECT_EQ(test::ReadFile(dir / "trash/files/same name.nzb.2"), test::ReadFile(dir / "f.nzb"));
    const std::string info = test::ReadFile(dir / "trash/info/same name.nzb.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    // The path URL-encoded, as the freedesktop.org trash format asks.
    EXPECT_NE(info.find("in%20dir/same%20name.nzb\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
    EXPECT_TRUE(fs::exists(dir / "trash/info/same name.nzb.2.trashinfo"));
    EXPECT_EQ(Count("wgheaders"), 3);
}

// A busy GUI connection (a long job's transaction, a progress window) is
// no fault of the file: no look is taken then, and a file the database
// refused is left where it is and taken at a later look; ".error" is kept
// for files that are no NZB.
TEST_P(NzbWatcherTest, ABusyOrFailingDatabaseNeverSetsAValidFileAside) {
    const fs::path in = Folder("in");
    AutoWatchSettings s;
    s.Folders[0] = {true, in.string(), 5, "", 0, false};
    s.Save(dir / "autowatch.ini");
    NzbWatcher w = Make();
    test::WriteNzb(dir, "t.nzb", NzbOf("t"));
    fs::copy_file(dir / "t.nzb", in / "t.nzb");
    {
        Transaction busy(*conn);  // as the mbox import holds one between batches
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(w.Poll(), 0);
        busy.Commit();
    }
    ShowProgress("Importing 9 messages...", "Please wait...", false);
    EXPECT_EQ(w.Poll(), 0);
    CloseProgress();
    EXPECT_TRUE(fs::exists(in / "t.nzb"));
    EXPECT_TRUE(errors.empty()) << errors.front();

    // The database refuses the parts: the file stays for the next looks.
    Exec("alter table wgparts00 rename to wgparts00_away");
    w.Poll();
    w.Poll();
    w.Poll();
    Exec("alter table wgparts00_away rename to wgparts00");
    EXPECT_TRUE(fs::exists(in / "t.nzb"));
    EXPECT_FALSE(fs::exists(in / "t.nzb.error"));
    ASSERT_EQ(errors.size(), 1u);  // logged once
    EXPECT_EQ(Count("wgheaders"), 0);
    int taken = 0;
    for (int i = 0; i < 3 && taken == 0; ++i)
        taken = w.Poll();
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(Count("wgheaders"), 1);
    EXPECT_TRUE(fs::exists(in / "t.nzb.imported"));
}

// Renamed files never replace earlier ones of the same name.
TEST_P(NzbWatcherTest, RenamesPickAFreeName) {
    const fs::path in = Folder("in");
    AutoWatchSettings s;
    s.Folders[0] = {true, in.string(), 0, "", 0, false};
    s.Save(dir / "autowatch.ini");
    NzbWatcher w = Make();
    test::WriteFile(in / "x.nzb.imported", "earlier import");
    test::WriteFile(in / "x.nzb.2.imported", "earlier import 2");
    test::WriteFile(in / "y.nzb.error", "earlier failure");
    test::WriteNzb(dir, "x.nzb", NzbOf("x"));
    fs::copy_file(dir / "x.nzb", in / "x.nzb");
    test::WriteFile(in / "y.nzb", "<html/>");
    w.Poll();
    EXPECT_EQ(w.Poll(), 1);
    EXPECT_EQ(test::ReadFile(in / "x.nzb.imported"), "earlier import");
    EXPECT_EQ(test::ReadFile(in / "x.nzb.2.imported"), "earlier import 2");
    EXPECT_EQ(test::ReadFile(in / "x.nzb.3.imported"), test::ReadFile(dir / "x.nzb"));
    EXPECT_EQ(test::ReadFile(in / "y.nzb.error"), "earlier failure");
    EXPECT_EQ(test::ReadFile(in / "y.nzb.2.error"), "<html/>");
    EXPECT_FALSE(fs::exists(in / "x.nzb"));
    EXPECT_FALSE(fs::exists(in / "y.nzb"));
}

INSTANTIATE_TEST_SUITE_P(Engines, NzbWatcherTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
