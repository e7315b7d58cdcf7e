// The save-folder rules of the queueing dialogs: the Queue Wizard's folder,
// the folder history, the folder box's choices, the subfolder patterns and
// the pattern files (read back by Python's configparser).
#include "attachments/QueueFolders.h"

#include <gtest/gtest.h>

#include "core/base/DateTime.h"
#include "core/base/Paths.h"
#include "queue/QueueDb.h"
#include "queue/SubfolderPattern.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::EngineName;
using test::QueueDbTest;
using test::TempDir;
using Strings = std::vector<std::string>;

const TDateTime kToday = EncodeDateTime({2024, 7, 9});

TEST(QueueFoldersTest, WizardComposesChecksAndCreatesItsFolder) {
    TempDir tmp("qwiz");
    const std::string root = tmp.Path().string();
    struct Case {
        const char* name;
        std::string typed;
        bool addGroup;
        std::string group;
        bool addSubject;
        std::string subject;
        FolderProblem problem;
        std::string saveDir;
        bool history;
    };
    const std::string long200(200, 'a'), long201(201, 'a');
    const Case cases[] = {
        {"empty, no subfolders", "", false, "alt.test", false, "Holiday", FolderProblem::None, "", false},
        {"empty, both subfolders", "", true, "alt.test", true, "Holiday", FolderProblem::None, "alt.test/Holiday", false},
        {"relative is kept, not created", "Downloads", false, "", false, "", FolderProblem::None, "Downloads", true},
        {"too short", "/a", false, "", false, "", FolderProblem::TooShort, "", false},
        {"three characters pass", "abc", false, "", false, "", FolderProblem::None, "abc", true},
        {"absolute with both, one joint each", root + "/dl/", true, "alt.test", true, "Holiday", FolderProblem::None,
         root + "/dl/alt.test/Holiday", true},
        {"placeholders kept", root + "/<y>-<m>", false, "", false, "", FolderProblem::None, root + "/<y>-<m>", true},
        {"200 bytes pass", long200, false, "", false, "", FolderProblem::None, long200, true},
        {"201 bytes are refused", long201, false, "", false, "", FolderProblem::TooLong, "", false},
        {"relative subfolders too long", "", true, std::string(150, 'g'), true, std::string(60, 's'),
         FolderProblem::TooLong, "", false},
        // Outside texts are one folder level each: no way out of the root.
        {"subject cannot climb", root + "/dl", true, "../..", true, "../../x", FolderProblem::None,
         root + "/dl/..../....x", true},
        {"cannot be created", "/proc/cvp-no/such", false, "", false, "", FolderProblem::CannotCreate, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WizardFolderResult r = ComposeWizardFolder({c.typed, c.addGroup, c.group, c.addSubject, c.subject}, kToday);
        EXPECT_EQ(r.Problem, c.problem);
        if (c.problem == FolderProblem::None) {
            EXPECT_EQ(r.SaveDir, c.saveDir);
            EXPECT_EQ(r.StoreHistory, c.history);
        }
    }
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "dl" / "alt.test" / "Holiday"));
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "2024-07"));  // created expanded ...
    EXPECT_FALSE(fs::exists(tmp.Path() / "<y>-<m>"));         // ... stored with its placeholders
    EXPECT_TRUE(IsInside(tmp.Path(), tmp.Path() / "dl" / "...." / "....x"));
}

TEST(QueueFoldersTest, HistoryKeepsTheNewestFirstWithinItsLimit) {
    TempDir tmp("qmru");
    FolderChoices c;
    c.Items = {"A", "B", "C", "/pics", "/work/saves"};  // history, then defaults and workgroup folders
    c.HistoryCount = 3;
    struct Case {
        std::string chosen;
        int limit;
        Strings expected;
    };
    const Case cases[] = {
        {"B", 3, {"B", "A", "C"}},
        {"D", 3, {"D", "A", "B"}},
        {"/pics", 3, {"/pics", "A", "B"}},
        {"b", 3, {"b", "A", "B"}},  // letter case counts
        {"D", 1, {"D"}},
        {"D", 0, {}},
        {"D", 10, {"D", "A", "B", "C"}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(NewFolderHistory(c, k.chosen, k.limit), k.expected) << k.chosen << " " << k.limit;

    // Without a file the history is empty; a store writes CR LF lines read back in order.
    EXPECT_TRUE(ReadFolderHistory(tmp.Path()).empty());
    StoreFolderHistory(tmp.Path(), c, "B", 3);
    EXPECT_EQ(test::ReadFile(MRUListPath(tmp.Path())), "B\r\nA\r\nC\r\n");
    EXPECT_EQ(ReadFolderHistory(tmp.Path()), (Strings{"B", "A", "C"}));
    StoreFolderHistory(tmp.Path(), c, "B", 0);
    EXPECT_EQ(test::ReadFile(MRUListPath(tmp.Path())), "");
}

TEST(QueueFoldersTest, FormatPatterns) {
    struct Case {
        const char* search;
        const char* format;
        const char* subject;
        const char* raw;
    };
    const Case cases[] = {
        {"^(\\w+)", "$1", "Holiday pictures [1/5]", "Holiday"},
        {"^(\\w+)", "$2", "Holiday pictures [1/5]", "$2"},
        {"^(\\w+)", "\\$1", "Holiday pictures [1/5]", "$1"},
        {"^(\\w+)", "$10", "Holiday pictures [1/5]", "$10"},  // all digits form one number
        {"^(\\w+)", "$0-x", "Holiday pictures", "Holiday-x"},
        {"^(\\w+) (\\w+)", "$2/$1", "Holiday pictures", "pictures/Holiday"},
        {"(?<show>\\w+)\\.S(?<season>\\d+)", "$<show>/Season $<season>", "Lost.S02E03", "Lost/Season 02"},
        {"(?<show>\\w+)", "$<nope>", "Lost", "$<nope>"},
        {"(x)?(\\w+)", "[$1]$2", "abc", "[]abc"},
        {"(\\w+)", "a\\\\b\\", "abc", "a\\b\\"},
        {"(\\w+)", "$", "abc", "$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const Regex re(c.search, SubfolderRegexOptions(true));
        ASSERT_TRUE(re.Valid());
        RegexMatch m;
        ASSERT_EQ(re.Match(c.subject, &m), RegexOutcome::Match);
        EXPECT_EQ(ApplyFormatPattern(re, m, c.subject, c.format), c.raw);
    }

    // The subfolder a download gets: no match, a climbing subject, separators.
    const Regex all("^(.*)$", SubfolderRegexOptions(true));
    EXPECT_EQ(SubfolderForSubject(all, "$1", "../../x"), std::optional<std::string>("....x"));
    EXPECT_EQ(SubfolderForSubject(all, "../$1/", "a/b"), std::optional<std::string>("ab"));
    EXPECT_EQ(SubfolderForSubject(all, "pics/$1", "cats"), std::optional<std::string>("pics/cats"));
    EXPECT_EQ(SubfolderForSubject(all, "pics\\$1", "cats"), std::optional<std::string>("pics$1"));
    EXPECT_EQ(SubfolderForSubject(Regex("holiday", SubfolderRegexOptions(false)), "$0", "Holiday"), std::nullopt);
    EXPECT_EQ(SubfolderForSubject(Regex("holiday", SubfolderRegexOptions(true)), "$0", "Holiday"),
              std::optional<std::string>("Holiday"));
    // A pattern that hits its limits counts as no match.
    const Regex evil("^(a+)+$", SubfolderRegexOptions(true));
    EXPECT_EQ(SubfolderForSubject(evil, "$1", std::string(4000, 'a') + "b"), std::nullopt);
    TempDir tmp("qsub");
    auto sub = SubfolderForSubject(all, "$1", "../../x");
    ASSERT_TRUE(sub);
    EXPECT_TRUE(SafeJoin(tmp.Path(), *sub).has_value());
}

TEST(QueueFoldersTest, PatternFilesRoundTripThroughConfigParser) {
    TempDir tmp("qrgx");
    const fs::path file = tmp / "shows.rgx";
    const std::string search = "(?<show>[^.]+)\\.S(\\d+)E\\d+ [%;#] = x";
    const std::string format = "$<show>/Season $2 \\$1";
    SavePatternFile(file, search, format);
    const auto [s, f] = LoadPatternFile(file);
    EXPECT_EQ(s, search);
    EXPECT_EQ(f, format);
    int status = 0;
    const std::string out = test::RunCommand(
        std::string(test::SystemPython()) +
            " -c \"import configparser,sys; c=configparser.RawConfigParser(); c.read(sys.argv[1], encoding='utf-8'); "
            "sys.stdout.write(c['Patterns']['Search'] + '\\n' + c['Patterns']['Format'])\" '" +
            file.string() + "'",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, search + "\n" + format);

    // A file without "Format" gives an empty format; a missing file is an error.
    test::WriteFile(tmp / "half.rgx", "[Patterns]\r\nSearch=^(\\w+)\r\n");
    EXPECT_EQ(LoadPatternFile(tmp / "half.rgx"), (std::pair<std::string, std::string>{"^(\\w+)", ""}));
    EXPECT_THROW(LoadPatternFile(tmp / "none.rgx"), std::system_error);
}

class FolderChoicesTest : public QueueDbTest {};

TEST_P(FolderChoicesTest, HistoryThenDefaultsThenWorkgroupFolders) {
    TempDir tmp("qchoice");
    test::WriteFile(MRUListPath(tmp.Path()), "/saves/b\r\n/pics\r\n");
    Exec("insert into workgroups (WorkGroupID, Description, SaveFolder) values (3, 'Three', '  ')");
    Exec("insert into workgroups (WorkGroupID, Description, SaveFolder) values (4, 'Four', '/PICS')");
    const FolderChoices c = LoadFolderChoices(conn.get(), tmp.Path(), {"/pics", "/audio", "", "/other"});
    EXPECT_EQ(c.HistoryCount, 2);
    // "one-saves" is workgroup 1's folder of the seed; "/PICS" is already there in another case.
    EXPECT_EQ(c.Items, (Strings{"/saves/b", "/pics", "/audio", "/other", "one-saves"}));
    EXPECT_EQ(WorkgroupSaveFolder(*conn, 1), "one-saves");
    EXPECT_EQ(WorkgroupSaveFolder(*conn, 3), "");
    Exec("insert into ppsetprofiles (ProfileID, Description) values (7, 'Zip')");
    Exec("insert into ppsetprofiles (ProfileID, Description) values (5, 'Par2 and unrar')");
    const auto profiles = LoadPPProfiles(*conn);
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].Description, "<No Post Processing>");
    EXPECT_EQ(profiles[1].ID, 5);
    EXPECT_EQ(profiles[2].Description, "Zip");
    Exec("delete from ppsetprofiles");
}

INSTANTIATE_TEST_SUITE_P(Engines, FolderChoicesTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
