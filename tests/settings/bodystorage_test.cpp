// Where bodies live: the conversion of wgbodies into files on both engines
// (file names checked against md5sum, content against od), the move of the
// body tree (one device, across devices, into itself, failing midway), the
// header spool, the first-run rules, and the exclusion list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/BodyFiles.h"
#include "core/base/IniFile.h"
#include "settings/BodyStorage.h"
#include "settings/DbSettingsStore.h"
#include "settings/FolderRules.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

using namespace cvp;
using cvp::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The expected hash comes from the md5sum tool, independent of the program's own code. The text
// goes through a file, so the angle brackets of a message id never reach the shell; the two cuts
// drop the file name and the line end that md5sum prints.
std::string Md5Sum(const std::string& text) {
    TempDir d("cvpmd5");
    test::WriteFile(d / "in", text);
    return test::RunCommand("md5sum " + (d / "in").string() + " | cut -c1-32").substr(0, 32);
}

// Shows each byte of the file as a character or an escape such as \r, without offsets and joined
// into one line, so that line ends can be compared by eye. An empty file gives an empty string.
std::string OdBytes(const fs::path& file) {
    return test::RunCommand("od -An -c " + file.string() + " | tr -s ' ' | tr -d '\\n'");
}

// Lists everything below root as sorted relative paths, with a slash after each folder, such as
// "3/", "3/aa/", "3/aa/one.cvb". The sort is needed because directory iteration has no fixed
// order. A root that does not exist gives an empty list, the same as an empty folder.
std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), root).string() + (it->is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// Fills wgheaders and wgbodies with direct SQL, so each test decides which bodies have a header,
// and then runs the conversion on the fixture's connection. The tests judge the result from both
// sides, the rows left in the tables and the files on the disk.
class BodyConvert : public test::SchemaDbTest {
protected:
    void Header(const std::string& ref, int wg, int retrieved, int deleted) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID,");
        q.SQL.Add("FolderID, IsNew, IsRead, IsDeleted, Retrieved, Keep)");
        q.SQL.Add("values (:R, 's', 'x@y', 's', :W, 1, 0, 0, 0, :D, :Ret, 0)");
        q.ParamByName("R").SetString(ref);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("D").SetInt(deleted);
        q.ParamByName("Ret").SetInt(retrieved);
        q.ExecSQL();
    }
    // Adds the row without looking for its header, which is how Seed gets an orphan.
    void Body(const std::string& header, const std::string& part, const std::string& text) {
        Query q(*conn);
        q.SQL.Add("insert into wgbodies (HeaderID, PartID, Article) values (:H, :P, :A)");
        q.ParamByName("H").SetString(header);
        q.ParamByName("P").SetString(part);
        q.ParamByName("A").SetBlob(text);
        q.ExecSQL();
    }
    // Six bodies that cover the cases: a message with two parts, one marked deleted, one not
    // retrieved with an empty body, one in workgroup -1, and one body without a header. Five of
    // them can be converted and one has to stay. The setting is deleted before it is inserted so
    // that exactly one row, saying No, is there at the start.
    void Seed() {
        Exec("delete from settings where SettingName='BodiesAsFiles'");
        Exec("insert into settings (SettingName, SettingValue) values ('BodiesAsFiles', 'No')");
        Header("<live@x>", 3, 1, 0);
        Header("<trash@x>", 3, 1, 1);
        Header("<partial@x>", 0, 0, 0);
        Header("<kept@x>", -1, 1, 0);
        Body("<live@x>", "<live.1@x>", "line one\r\nline two");
        Body("<live@x>", "<live.2@x>", "lf only\nand cr\ronly\n");
        Body("<trash@x>", "<trash.1@x>", "in the trash\r\n");
        Body("<partial@x>", "<partial.1@x>", "");
        Body("<kept@x>", "<kept.1@x>", "kept");
        Body("<orphan@x>", "<orphan.1@x>", "no header");
    }
};

TEST_P(BodyConvert, WritesEveryRowWithAHeaderAndRemovesOnlyThose) {
    Seed();
    TempDir dir("cvpbodies");
    DbSettingsStore store(*conn);
    std::vector<std::string> messages;
    ConvertHooks hooks;
    // The third argument is ignored; only the texts are kept, and the first must already count 5,
    // so the orphan is left out before any progress is reported.
    hooks.Progress = [&](const std::string&, const std::string& m, int) { messages.push_back(m); };
    const ConvertResult r = ConvertBodiesToFiles(*conn, store, dir.Path(), hooks);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Written, 5);
    EXPECT_EQ(r.Orphans, 1);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "5 articles...");
    EXPECT_EQ(Column("select PartID from wgbodies"), std::vector<std::string>{"<orphan.1@x>"});
    EXPECT_EQ(One("select SettingValue from settings where SettingName='BodiesAsFiles'"), "Yes");

    struct Expect {
        const char* wg;
        const char* header;
        const char* part;
        const char* od;
    };
    // The expected bytes show the rule for line ends: a lone LF and a lone CR each become CR LF,
    // an existing CR LF stays as it is, and a text without a line end at its close gets one.
    // "kept" thus becomes "kept\r\n", while an empty body stays an empty file. The folder of
    // workgroup -1 keeps its sign.
    for (const Expect& e : std::vector<Expect>{
             {"3", "<live@x>", "<live.1@x>", " l i n e o n e \\r \\n l i n e t w o \\r \\n"},
             {"3", "<live@x>", "<live.2@x>", " l f o n l y \\r \\n a n d c r \\r \\n o n l y \\r \\n"},
             {"3", "<trash@x>", "<trash.1@x>", " i n t h e t r a s h \\r \\n"},
             {"0", "<partial@x>", "<partial.1@x>", ""},
             {"-1", "<kept@x>", "<kept.1@x>", " k e p t \\r \\n"}}) {
        SCOPED_TRACE(e.part);
        // Builds the path by hand as workgroup, hash of the header id, then hash of header id and
        // part id joined, with .cvb at the end. Comparing it with BodyFilePath afterwards ties the
        // program's function to this layout.
        const fs::path file = dir.Path() / e.wg / Md5Sum(e.header) / (Md5Sum(std::string(e.header) + e.part) + ".cvb");
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(file, BodyFilePath(dir.Path(), std::stoi(e.wg), e.header, e.part));
        std::string od = OdBytes(file);
        while (!od.empty() && od.back() == ' ') od.pop_back();
        std::string want = e.od;
        // od spaces its columns; compare without runs of blanks.
        auto squeeze = [](std::string s) {
            // With every blank gone, the letters and the escapes for CR and LF are what is
            // compared.
            s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
            return s;
        };
        EXPECT_EQ(squeeze(od), squeeze(want));
    }
}

// Both bodies of the live message and the one in the trash belong to workgroup 3, so the
// conversion needs a folder exactly where the file stands. It has to fail with a text, keep all
// six rows and leave the setting at No.
TEST_P(BodyConvert, AFolderTakenByAFileChangesNothing) {
    // A file in the folder's place stops root too, who ignores modes.
    Seed();
    TempDir dir("cvpbodies");
    test::WriteFile(dir / "3", "a file where the workgroup folder goes");
    DbSettingsStore store(*conn);
    const ConvertResult r = ConvertBodiesToFiles(*conn, store, dir.Path());
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.empty());
    EXPECT_EQ(Count("wgbodies"), 6);
    EXPECT_EQ(One("select SettingValue from settings where SettingName='BodiesAsFiles'"), "No");
    EXPECT_EQ(ConvertFailedBox(r.Error).instruction, "Unable to convert article body data");
}

TEST_P(BodyConvert, RowsBeyondOnePageAreAllWritten) {
    Exec("delete from settings where SettingName='BodiesAsFiles'");
    Exec("insert into settings (SettingName, SettingValue) values ('BodiesAsFiles', 'No')");
    // The 600 headers and 600 bodies go in under one transaction. It must be committed before the
    // conversion starts, or the conversion would run inside a caller's transaction, which is a
    // case of its own further down.
    conn->StartTransaction();
    for (int i = 0; i < 600; ++i) {
        const std::string ref = "<m" + std::to_string(i) + "@x>";
        Header(ref, i % 3, 1, 0);
        Body(ref, "<p" + std::to_string(i) + "@x>", "body " + std::to_string(i));
    }
    conn->Commit();
    TempDir dir("cvpbodies");
    DbSettingsStore store(*conn);
    const ConvertResult r = ConvertBodiesToFiles(*conn, store, dir.Path());
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Written, 600);
    std::size_t files = 0;
    // Folders are visited too but add 0. If two rows shared a file name, one file would replace
    // the other and the count would fall below 600.
    for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
        files += e.path().extension() == ".cvb" ? 1 : 0;
    EXPECT_EQ(files, 600u);
    EXPECT_EQ(Count("wgbodies"), 0);
    // The last message lies in workgroup 2, as 599 % 3 is 2, and its text has gained the closing
    // CR LF.
    EXPECT_EQ(test::ReadFile(BodyFilePath(dir.Path(), 599 % 3, "<m599@x>", "<p599@x>")), "body 599\r\n");
}

TEST_P(BodyConvert, AFailureInALaterPageKeepsEveryRowAndAnOldFileIsReplacedWhole) {
    // No row goes before every file is on the disk: a failure on row 550,
    // pages after the first ones were read, keeps all of them. An older
    // file under a final name is replaced.
    Exec("delete from settings where SettingName='BodiesAsFiles'");
    Exec("insert into settings (SettingName, SettingValue) values ('BodiesAsFiles', 'No')");
    conn->StartTransaction();
    for (int i = 0; i < 600; ++i) {
        char ref[32];
        // The padding makes the order of the ids as text equal to their order as numbers; without
        // it "<m60@x>" would sort after "<m550@x>". The body text below stays unpadded, hence
        // "body 7" for id 007.
        std::snprintf(ref, sizeof ref, "<m%03d@x>", i);
        char part[32];
        std::snprintf(part, sizeof part, "<p%03d@x>", i);
        Header(ref, 2, 1, 0);
        Body(ref, part, "body " + std::to_string(i));
    }
    conn->Commit();
    TempDir dir("cvpbodies");
    const fs::path old = BodyFilePath(dir.Path(), 2, "<m007@x>", "<p007@x>");
    fs::create_directories(old.parent_path());
    // The old text is longer than the new one, so writing over it without cutting it off would
    // leave a tail that the comparison at the end would show.
    test::WriteFile(old, "an older, longer text left by a conversion that stopped");
    // Only the folder of message 550 is blocked. All messages share workgroup 2, so the others can
    // still be written.
    const fs::path blocked = BodyFolder(dir.Path(), 2, "<m550@x>");
    test::WriteFile(blocked, "a file where a message folder goes");
    DbSettingsStore store(*conn);
    ConvertResult r = ConvertBodiesToFiles(*conn, store, dir.Path());
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(Count("wgbodies"), 600);
    EXPECT_EQ(One("select SettingValue from settings where SettingName='BodiesAsFiles'"), "No");
    // After a failure the connection must not be left inside a transaction that the conversion
    // began itself.
    EXPECT_FALSE(conn->InTransaction());

    fs::remove(blocked);
    r = ConvertBodiesToFiles(*conn, store, dir.Path());
    ASSERT_TRUE(r.Ok) << r.Error;
    // All 600 count again, not just those from the blocked message on, because the first run took
    // no row out of the table.
    EXPECT_EQ(r.Written, 600);
    EXPECT_EQ(Count("wgbodies"), 0);
    EXPECT_EQ(test::ReadFile(old), "body 7\r\n");
    EXPECT_EQ(test::ReadFile(BodyFilePath(dir.Path(), 2, "<m550@x>", "<p550@x>")), "body 550\r\n");
    // Counts regular files with another extension, so a half-written file left under a temporary
    // name would show up here.
    std::size_t stray = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
        stray += e.is_regular_file() && e.path().extension() != ".cvb" ? 1 : 0;
    EXPECT_EQ(stray, 0u);
}

// The caller's transaction has to survive a failed conversion, neither committed nor rolled back,
// so that the caller can clear the cause and try again within it. The block is on workgroup 0,
// which holds just the partial message.
TEST_P(BodyConvert, InsideACallersTransactionRowsGoOnlyAfterTheFiles) {
    Seed();
    TempDir dir("cvpbodies");
    test::WriteFile(dir / "0", "a file where the workgroup folder goes");
    DbSettingsStore store(*conn);
    conn->StartTransaction();
    ConvertResult r = ConvertBodiesToFiles(*conn, store, dir.Path());
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(conn->InTransaction());
    EXPECT_EQ(Count("wgbodies"), 6);
    fs::remove(dir / "0");
    r = ConvertBodiesToFiles(*conn, store, dir.Path());
    ASSERT_TRUE(r.Ok) << r.Error;
    conn->Commit();
    EXPECT_EQ(Column("select PartID from wgbodies"), std::vector<std::string>{"<orphan.1@x>"});
}

// Runs the start-up question once per case with a prepared answer and checks the four places it
// can reach: the settings row, the two values in memory and the path in the ini file.
TEST_P(BodyConvert, TheFirstRunAnswerIsStored) {
    TempDir dir("cvpfirstrun");
    DbSettingsStore store(*conn);
    IniFile ini(dir / "cvp.ini");
    // In `answer` the bool means bodies as files and the string is the typed path; nullopt stands
    // for Esc, or for a question that is never put. `row` and `path` are the results expected.
    struct Case {
        const char* name;
        std::optional<std::pair<bool, std::string>> answer;
        bool unattended;
        const char* row;
        std::string path;
    };
    const std::string preset = (dir / "Bodies").string();
    const std::string chosen = (dir / "Chosen").string();
    // The slash at the end of a chosen path is dropped. With the database as the answer the typed
    // path is ignored and the preset stays, although a different one was given.
    for (const Case& c : std::vector<Case>{
             {"files elsewhere", std::make_pair(true, chosen + "/"), false, "Yes", chosen},
             {"database", std::make_pair(false, chosen), false, "No", preset},
             {"Esc", std::nullopt, false, "No", preset},
             {"unattended takes the default", std::nullopt, true, "Yes", preset},
         }) {
        SCOPED_TRACE(c.name);
        Exec("delete from settings where SettingName='BodiesAsFiles'");
        // Starts at Yes, so the two cases that expect No pass only if the row is really rewritten.
        Exec("insert into settings (SettingName, SettingValue) values ('BodiesAsFiles', 'Yes')");
        // Without this the path stored by the first case could still be found in the later ones,
        // which expect none.
        fs::remove(dir / "cvp.ini");
        Settings values;
        values.BodiesPath = preset;
        int asked = 0;
        SetFirstRunQuestion([&](const Settings& v) {
            ++asked;
            EXPECT_EQ(v.BodiesPath, preset);
            return c.answer;
        });
        SettleFirstRun(store, ini, values, c.unattended);
        EXPECT_EQ(asked, c.unattended ? 0 : 1);
        EXPECT_EQ(One("select SettingValue from settings where SettingName='BodiesAsFiles'"), c.row);
        EXPECT_EQ(values.BodiesAsFiles, std::string(c.row) == "Yes");
        EXPECT_EQ(values.BodiesPath, c.path);
        EXPECT_EQ(ini.ReadString("Folders", "BodiesPath", "<none>"), c.path == preset ? "<none>" : c.path);
    }
    // The question holds references to locals of the loop above, so it must not stay registered
    // after the test.
    SetFirstRunQuestion(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, BodyConvert, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

// Every file contains its own relative path, so a file that ends up under a wrong name can be told
// by its content. The tree mixes workgroup folders, a loose file and a hidden folder, because the
// hidden one is treated differently by the move.
class MoveTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"3/aa/one.cvb", "3/aa/two.cvb", "-1/bb/three.cvb", "0/cc/four.cvb", "loose.file",
                              ".hidden/x"}) {
            fs::create_directories((old_ / f).parent_path());
            test::WriteFile(old_ / f, f);
        }
    }
    // Must stay above old_, whose initialiser uses it: members are built in the order of their
    // declaration.
    TempDir root_{"cvpmove"};
    fs::path old_ = root_ / "Bodies";
};

TEST_F(MoveTree, MovesOnOneDeviceAndAcrossDevices) {
    const std::vector<std::string> before = Tree(old_);
    for (bool crossDevice : {false, true}) {
        SCOPED_TRACE(crossDevice ? "across devices" : "one device");
        const fs::path target = root_ / (crossDevice ? "Far" : "Near") / "Bodies";
        MoveBodiesHooks hooks;
        if (crossDevice)
            hooks.Rename = [](const fs::path&, const fs::path&) {
                // Fails the way rename(2) does between two file systems, which forces the move to
                // manage without it although only one disk is there.
                errno = EXDEV;
                return -1;
            };
        std::string error;
        ASSERT_TRUE(MoveBodies(old_, target, error, hooks)) << error;
        std::vector<std::string> expected;
        // rfind with position 0 tests for a prefix. Entries under .hidden are expected to stay
        // behind in the old folder, while loose.file moves with the rest.
        for (const auto& e : before)
            if (e.rfind(".hidden", 0) != 0) expected.push_back(e);
        EXPECT_EQ(Tree(target), expected);
        EXPECT_EQ(Tree(old_), (std::vector<std::string>{".hidden/", ".hidden/x"}));
        EXPECT_EQ(test::ReadFile(target / "3/aa/two.cvb"), "3/aa/two.cvb");
        // Back for the next round.
        ASSERT_TRUE(MoveBodies(target, old_, error)) << error;
    }
}

// Checks the refusals first, then a failure in the middle. After each the old tree must look
// exactly as before, which is why the list is taken at the start.
TEST_F(MoveTree, RefusesItselfAndItsInsideAndUndoesAFailure) {
    const std::vector<std::string> before = Tree(old_);
    std::string error;
    EXPECT_FALSE(MoveBodies(old_, old_, error));
    EXPECT_FALSE(MoveBodies(old_, old_ / "inner", error));
    // This path reduces to the folder itself once "." and "inner/.." are resolved, so comparing
    // the plain strings would not catch it.
    EXPECT_FALSE(MoveBodies(old_, root_ / "Bodies/./inner/..", error));
    EXPECT_EQ(Tree(old_), before);
    // A sibling whose name starts like the folder is not inside it.
    EXPECT_TRUE(MoveBodies(old_, root_ / "Bodies2", error)) << error;
    ASSERT_TRUE(MoveBodies(root_ / "Bodies2", old_, error)) << error;

    // Only the third rename fails; the two before it are real and have to be undone, and later
    // calls work again, so an undo through the same hook can succeed. EACCES is used since EXDEV
    // would stand for another device instead of a failure.
    int calls = 0;
    MoveBodiesHooks hooks;
    hooks.Rename = [&](const fs::path& a, const fs::path& b) {
        if (++calls == 3) {
            errno = EACCES;
            return -1;
        }
        return ::rename(a.c_str(), b.c_str());
    };
    const fs::path target = root_ / "Target";
    EXPECT_FALSE(MoveBodies(old_, target, error, hooks));
    EXPECT_NE(error.find(strerror(EACCES)), std::string::npos) << error;
    EXPECT_EQ(Tree(old_), before);
    // Empty folders may remain in the target, and Tree marks them with a slash; any other entry
    // would be a body that was not moved back.
    for (const auto& e : Tree(target)) EXPECT_EQ(e.back(), '/') << "left behind: " << e;
    // A folder that is not there moves nothing.
    EXPECT_TRUE(MoveBodies(root_ / "none", target, error));
    EXPECT_TRUE(FolderHasEntries(old_));
    EXPECT_FALSE(FolderHasEntries(root_ / "none"));
}

// The .tmp file plays a header file still being written. While it is there nothing may move, not
// even the finished a.hdr, so the check has to come before the first move. Once it is gone both
// files go, which also shows that the case of the extension does not matter.
TEST(HeaderSpool, MovesWaitingFilesAndRefusesWhileOneIsWritten) {
    TempDir d("cvpspool");
    const fs::path from = d / "Headers", to = d / "NewHeaders";
    fs::create_directories(from);
    test::WriteFile(from / "a.hdr", "A");
    test::WriteFile(from / "b.HDR", "B");
    test::WriteFile(from / "c.tmp", "C");
    std::string error;
    EXPECT_FALSE(MoveHeaderSpool(from, to, error));
    EXPECT_TRUE(fs::exists(from / "a.hdr"));
    EXPECT_FALSE(fs::exists(to / "a.hdr"));
    fs::remove(from / "c.tmp");
    ASSERT_TRUE(MoveHeaderSpool(from, to, error)) << error;
    EXPECT_EQ(test::ReadFile(to / "a.hdr"), "A");
    EXPECT_EQ(test::ReadFile(to / "b.HDR"), "B");
    EXPECT_FALSE(fs::exists(from / "a.hdr"));
}

TEST(FirstRun, TheRulesOfItsOk) {
    TempDir d("cvpfirst");
    test::WriteFile(d / "file", "x");
    // `files` is the choice of bodies as files and `text` the content of the path box.
    struct Case {
        bool files;
        std::string text;
        const char* instruction;  // nullptr: closes with OK
    };
    // A blank or relative path is refused as invalid, and an absolute one below a regular file
    // because no folder can be made there. With the database chosen the path is not checked, so
    // the same bad texts pass.
    for (const Case& c : std::vector<Case>{
             {true, "   ", "Invalid body folder path"},
             {true, "", "Invalid body folder path"},
             {true, "relative/bodies", "Invalid body folder path"},
             {true, (d / "file/sub").string(), "Could not create body storage directory"},
             {true, (d / "made/deep").string() + "/", nullptr},
             {true, d.Path().string(), nullptr},
             {false, "   ", nullptr},
             {false, (d / "file/sub").string(), nullptr},
         }) {
        SCOPED_TRACE(c.text);
        auto box = FirstRunRefusal(c.files, c.text);
        if (!c.instruction) {
            EXPECT_FALSE(box) << box->content;
        } else {
            ASSERT_TRUE(box);
            EXPECT_EQ(box->instruction, c.instruction);
        }
    }
    // The check makes the folder itself, with its parents, when it accepts the path.
    EXPECT_TRUE(fs::is_directory(d / "made/deep"));
    EXPECT_EQ(FirstRunRefusal(true, "ab")->content,
              "The specified path \"ab\" is not valid. Corvane Pro requires an absolute folder path.");
    // What start-up stores: Esc keeps the bodies in the database.
    EXPECT_FALSE(FirstRunAnswer(std::nullopt).BodiesAsFiles);
    // An empty BodiesPath means that the answer gives no path to store; this holds for Esc and for
    // the database choice, even with a path typed.
    EXPECT_FALSE(FirstRunAnswer(std::nullopt).BodiesPath);
    const FirstRunStore files = FirstRunAnswer(std::make_pair(true, std::string("/b/c/")));
    EXPECT_TRUE(files.BodiesAsFiles);
    EXPECT_EQ(files.BodiesPath, "/b/c");
    EXPECT_FALSE(FirstRunAnswer(std::make_pair(false, std::string("/b/c/"))).BodiesPath);
    EXPECT_EQ(*DatabaseLine("MySQL", "cat", "host"),
              "You are using MySQL as your database engine, connected to catalog cat on host.");
    // An unknown engine name gives no line at all instead of one with gaps.
    EXPECT_FALSE(DatabaseLine("other", "", ""));
}

TEST(Exclusions, AddRemoveAndTheStoredText) {
    struct Typed {
        const char* typed;
        const char* entry;
    };
    // Typed text is trimmed, put in lower case and given a leading dot unless it has one; blanks
    // alone give an empty entry.
    for (const Typed& t : std::vector<Typed>{{"jpg", ".jpg"}, {"NFO", ".nfo"}, {"   ", ""}, {" par2", ".par2"},
                                             {".Sfv", ".sfv"}})
        EXPECT_EQ(ExclusionFromTyped(t.typed), t.entry) << t.typed;

    // Commas and blanks both separate entries, and quotes hold ".a b" together. Stored entries
    // keep their case, but the sort ignores it: by byte value ".JPG" would come before ".a b".
    std::vector<std::string> list = ReadExclusions(".sfv,.JPG,\".a b\" .nfo");
    EXPECT_EQ(list, (std::vector<std::string>{".a b", ".JPG", ".nfo", ".sfv"}));
    // The list has ".JPG", so both spellings count as present and are refused.
    EXPECT_FALSE(AddExclusion(list, ".jpg"));
    EXPECT_FALSE(AddExclusion(list, ".JPG"));
    EXPECT_TRUE(AddExclusion(list, ".par2"));
    EXPECT_EQ(list, (std::vector<std::string>{".a b", ".JPG", ".nfo", ".par2", ".sfv"}));
    // The numbers are positions in the list as it was before the call, and a repeated one counts
    // once: 0 and 1 take out ".a b" and ".JPG". Erasing one by one with shifting positions would
    // have hit ".nfo" and ".par2" instead.
    RemoveExclusions(list, {0, 1, 1});
    EXPECT_EQ(ExclusionsText(list), ".nfo,.par2,.sfv");
    RemoveExclusions(list, {0, 1, 2});
    EXPECT_EQ(ExclusionsText(list), "");

    // configparser reads the stored key as written.
    TempDir d("cvpexcl");
    IniFile ini(d / "cvp.ini");
    // Reading sorts the entries, so the text written is ".nfo,.par2,.sfv" and not the order given
    // here.
    ini.WriteString("AutoDelete", "Exclusions", ExclusionsText(ReadExclusions(".sfv,.par2,.nfo")));
    const std::string out = test::RunCommand(
        std::string(test::SystemPython()) +
        " -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None); c.read(sys.argv[1]); "
        "print(c['AutoDelete']['Exclusions'])\" " +
        (d / "cvp.ini").string());
    EXPECT_EQ(out, ".nfo,.par2,.sfv\n");
}

TEST(FolderBoxes, BlankBoxesGetTheirDefaults) {
    const std::string data = "/d/", docs = "/docs/";
    // Without a home folder the save folders fall back to the documents
    // folder; with one, see the settings window's test.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // The environment belongs to the whole process, so HOME is put back below for later tests. It
    // was copied into a std::string first because the pointer from getenv need not survive this
    // call.
    unsetenv("HOME");
    struct Case {
        std::size_t slot;
        const char* text;
        const char* shown;
    };
    // Blanks and tabs count as an empty box, and the slash at the end of the base folders is not
    // doubled: "/d/" gives "/d/Temp", and plain "/d" for slot 7. Slot 8 has no default and keeps
    // its blanks. Text that is not blank comes back untouched, spaces and final slash included.
    for (const Case& c : std::vector<Case>{{0, "", "/docs/Download"},
                                           {3, "  ", "/docs/Download"},
                                           {4, "", "/d/Temp"},
                                           {5, "", "/d/Bodies"},
                                           {6, "\t", "/d/Headers"},
                                           {7, "", "/d"},
                                           {8, "  ", "  "},
                                           {4, " /x/ ", " /x/ "}})
        EXPECT_EQ(LeaveFolderBox(c.slot, c.text, data, docs), c.shown) << c.slot << " '" << c.text << "'";
    if (!home.empty())
        setenv("HOME", home.c_str(), 1);
    // Slot 5 is the one whose default above is the Bodies folder, so title and default must use
    // the same numbering.
    EXPECT_EQ(FolderBrowserTitle(5), "Select a folder for body storage");
}

}  // namespace
