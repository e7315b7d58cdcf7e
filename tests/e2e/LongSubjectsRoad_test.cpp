// Multi-volume sets whose subjects are longer than a header row keeps and
// share their first 240/254 bytes (Cyrillic, CJK and emoji names; some
// sent as RFC 2047 words over a kilobyte long, as Python's email package
// writes them), their parts posted on both sides of a restart: two
// unattended runs of the program fetch new headers, on a data folder that
// an older version left (its headers table without SubjectHash, an
// incomplete post of the same first bytes in another group of the
// workgroup). Every volume is a post of its own with its own parts, the
// older post keeps its part, and Q on everything saves every file
// byte-exact; on both engines (MariaDB's tables MyISAM, as the program
// makes them). And two files posted under one subject and name in two
// groups of a workgroup: combined as one post, their save is marked
// corrupt; a file named "." beside them is saved sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "RoadHarness.h"
#include "core/base/ThreadControl.h"
#include "core/text/TextUtils.h"
#include "schema/Schema108.h"
#include "support/HeaderWords.h"

namespace cvp {
namespace {

using test::InnPost;
using test::InnSeedOptions;
using test::RoadHarness;

class LongSubjectsRoad : public RoadHarness {
protected:
    // Seeds the yEnc files of `seed` (in groups no workgroup reads): each
    // file's parts posted to its binaries group alone, by its data file.
    std::map<fs::path, std::vector<InnPost>> SeedFiles(const InnSeedOptions& seed) {
        std::vector<InnPost> seeded;
        EXPECT_TRUE(inn.Seed(seed, dir / "seed", seeded));
        std::map<fs::path, std::vector<InnPost>> byFile;
        for (const InnPost& p : seeded)
            if (p.Yenc && p.Newsgroups.size() == 1)
                byFile[p.DataFile].push_back(p);
        return byFile;
    }
};

TEST_P(LongSubjectsRoad, VolumesWhosePartsStraddleARestartStayApartAndSaveWhole) {
    // Two sets of volumes, each volume a yEnc file of three parts.
    std::string cyrillic, cjk;
    for (int k = 0; k < 160; ++k)
        cyrillic += "\u0416";  // 320 bytes
    for (int k = 0; k < 100; ++k)
        cjk += k % 7 == 6 ? "\U0001F4E6" : "\u6587";  // 314 bytes
    struct Volume {
        std::string subject;  // as a reader decodes it, without the counter
        std::vector<InnPost> parts;
        std::vector<std::string> ids;
        std::vector<std::string> sent;  // each part's Subject as posted
    };
    std::vector<Volume> volumes;
    const auto counter = [](int part) { return " (" + std::to_string(part) + "/3)"; };
    for (int v = 1; v <= 3; ++v)
        volumes.push_back({cyrillic + ".part0" + std::to_string(v) + ".rar yEnc", {}, {}, {}});
    for (int v = 1; v <= 2; ++v)
        volumes.push_back({cjk + " \u6587\u4EF6.part0" + std::to_string(v) + ".rar yEnc", {}, {}, {}});
    for (Volume& v : volumes)
        for (int part = 1; part <= 3; ++part)
            v.sent.push_back(v.subject + counter(part));
    // Volumes whose subjects are sent as encoded words (B and Q, UTF-8 and
    // KOI8-R), the counter inside the words or after them: over a kilobyte
    // as sent, 800 bytes and more decoded.
    struct Encoded {
        const char* charset;
        char encoding;
        bool counterInside;
    };
    const Encoded encodings[] = {{"utf-8", 'B', true},
                                 {"utf-8", 'Q', false},
                                 {"koi8-r", 'Q', true},
                                 {"utf-8", 'B', false}};
    std::vector<test::PythonHeaderText> texts;
    for (std::size_t e = 0; e < std::size(encodings); ++e) {
        std::string stem;
        for (int k = 0; k < 400; ++k)
            stem += k % 3 ? "\u0430" : "\u042F";
        volumes.push_back({stem + ".vol0" + std::to_string(e + 1) + ".rar yEnc", {}, {}, {}});
        for (int part = 1; part <= 3; ++part)
            texts.push_back(
                {encodings[e].counterInside ? volumes.back().subject + counter(part) : volumes.back().subject,
                 encodings[e].charset, encodings[e].encoding});
    }
    const std::vector<std::string> words = test::PythonEncodeHeaderWords(texts);
    ASSERT_EQ(words.size(), texts.size());
    for (std::size_t e = 0; e < std::size(encodings); ++e) {
        Volume& v = volumes[volumes.size() - std::size(encodings) + e];
        for (int part = 1; part <= 3; ++part) {
            const std::string& w = words[e * 3 + static_cast<std::size_t>(part) - 1];
            ASSERT_GT(w.size(), 1024u);
            v.sent.push_back(encodings[e].counterInside ? w : w + counter(part));
        }
    }

    // Seeded in groups no workgroup reads, then copied with their subjects.
    InnSeedOptions seed = SeedOptions(inn.NewGroup("ltext"), inn.NewGroup("lseed"), inn.NewGroup("lcross"), 0,
                                      static_cast<int>(volumes.size()), 20000);
    seed.FileExtension = ".rar";
    seed.Days = 1;
    std::map<fs::path, std::vector<InnPost>> byFile = SeedFiles(seed);
    ASSERT_EQ(byFile.size(), volumes.size());
    const std::string group = inn.NewGroup("long"), other = inn.NewGroup("longother");
    {
        std::size_t v = 0;
        for (auto& [file, parts] : byFile) {
            std::sort(parts.begin(), parts.end(), [](const InnPost& a, const InnPost& b) { return a.Part < b.Part; });
            ASSERT_EQ(parts.size(), 3u);
            volumes[v++].parts = parts;
        }
    }
    // The copies with the long subjects, in the group the workgroup reads.
    std::vector<std::vector<fs::path>> copies(volumes.size());
    for (std::size_t v = 0; v < volumes.size(); ++v)
        for (const InnPost& p : volumes[v].parts) {
            copies[v].push_back(dir / ("v" + std::to_string(v) + "p" + std::to_string(p.Part) + ".art"));
            volumes[v].ids.push_back(
                test::RewriteArticle(dir / "seed" / p.ArticleFile.filename(),
                                     {{"Newsgroups", group},
                                      {"Subject", volumes[v].sent[static_cast<std::size_t>(p.Part) - 1]}},
                                     copies[v].back()));
        }
    // Before the first run: some volumes' first part, others' first two.
    const int firstRun[] = {2, 1, 1, 1, 2, 1, 2, 1, 2};
    ASSERT_EQ(std::size(firstRun), volumes.size());
    std::vector<fs::path> batch1, batch2;
    for (std::size_t v = 0; v < volumes.size(); ++v)
        for (std::size_t k = 0; k < 3; ++k)
            (static_cast<int>(k) < firstRun[v] ? batch1 : batch2).push_back(copies[v][k]);

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(test::kMyIsamTables));
    const int serverID = AddInnServer(3);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const auto idOf = [&](const std::string& g) {
        return One("select NewsgroupID from newsgroups where ServerID=" + std::to_string(serverID) +
                   " and GroupName='" + g + "'");
    };
    ASSERT_NE(idOf(group), "<none>") << Log("groups") << ErrorLog();
    const int wg = AddWorkgroup("Long", {group, other}, "Test INN");
    ASSERT_GT(wg, 0);
    const std::string parts = PartsTableName(wg), groupID = idOf(group), otherID = idOf(other);

    // The data folder as an older version left it: no SubjectHash, and an
    // incomplete post of the other group whose stored subject is the cut
    // text the Cyrillic volumes share.
    Exec(std::string("alter table wgheaders drop column ") + kSubjectHashColumn);
    const std::size_t cut = GetParam() == Engine::ADS ? 240 : 254;
    const std::string oldSubject(CutToBytes(cyrillic + ".part09.rar yEnc", cut));
    {
        Query q(*gui);
        q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID, Sender, "
                  "Subject, MsgDate, TotalLines, TotalBytes, TotalParts, AvailParts, Complete) values ('<old.part09@"
                  "example.invalid>', '1', :S, :W, :N, 'Poster <poster@example.invalid>', :S, :D, 10, '20000', 3, 1, "
                  "0)");
        q.ParamByName("S").SetString(oldSubject);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(std::stoi(otherID));
        q.ParamByName("D").SetDateTime(Now() - 1);
        q.ExecSQL();
    }
    Exec("insert into " + parts +
         " (HeaderID, MessageID, MessageRef, NewsgroupID, ByteCount, LineCount, Part) values "
         "('<old.part09@example.invalid>', '1', '<old.part09@example.invalid>', " +
         otherID + ", 20000, 10, 1)");

    // Two unattended runs, the rest of the parts posted between them.
    ASSERT_TRUE(inn.Post(batch1));
    ASSERT_EQ(Run("headers1", {"-getnewheaders", "-autoquitwhenidle", "-autostart"}, 90), 0)
        << Log("headers1") << ErrorLog();
    EXPECT_EQ(One(std::string("select count(*) from wgheaders where ") + kSubjectHashColumn + " is not null"),
              std::to_string(volumes.size()))
        << "the start gave the headers their column back";
    ASSERT_TRUE(inn.Post(batch2));
    ASSERT_EQ(Run("headers2", {"-getnewheaders", "-autoquitwhenidle", "-autostart"}, 90), 0)
        << Log("headers2") << ErrorLog();

    std::set<std::string> hashes;
    for (const Volume& v : volumes) {
        SCOPED_TRACE(v.ids[0] + " " + v.sent[0].substr(0, 60));
        const std::string header = One("select HeaderID from " + parts + " where MessageRef='" + v.ids[0] + "'");
        EXPECT_EQ(header, v.ids[0]);
        EXPECT_EQ(Column("select MessageRef from " + parts + " where HeaderID='" + header + "' order by Part"), v.ids);
        EXPECT_EQ(Column("select " + std::string("Complete") + " from wgheaders where MessageRef='" + header + "'"),
                  std::vector<std::string>{"1"});
        EXPECT_EQ(One("select NewsgroupID from wgheaders where MessageRef='" + header + "'"), groupID);
        // Decoded, the counter split off, then cut on a character.
        EXPECT_EQ(One("select Subject from wgheaders where MessageRef='" + header + "'"),
                  std::string(CutToBytes(v.subject, cut)));
        hashes.insert(
            One(std::string("select ") + kSubjectHashColumn + " from wgheaders where MessageRef='" + header + "'"));
    }
    EXPECT_EQ(hashes.size(), volumes.size());
    EXPECT_EQ(One("select count(*) from wgheaders where WorkgroupID=" + std::to_string(wg)),
              std::to_string(volumes.size() + 1));
    // The older post keeps its own part, and only that.
    EXPECT_EQ(Column("select MessageRef from " + parts + " where HeaderID='<old.part09@example.invalid>'"),
              std::vector<std::string>{"<old.part09@example.invalid>"});
    EXPECT_EQ(One("select Complete from wgheaders where MessageRef='<old.part09@example.invalid>'"), "0");

    // Q on every row of the group; the download, unattended.
    int incompleteAsked = 0;
    const std::vector<std::string> selected =
        test::QueueSubscriptionRows(*gui, options, wg, std::stoi(groupID), incompleteAsked);
    EXPECT_EQ(selected.size(), volumes.size());
    EXPECT_EQ(incompleteAsked, 0);
    ASSERT_EQ(Run("download", {"-autostart", "-autoquitwhenidle"}, 90), 0) << Log("download") << ErrorLog();
    const auto saved = test::FilesByName(saves);
    for (const Volume& v : volumes) {
        const std::string name = v.parts[0].DataFile.filename().string();
        SCOPED_TRACE(name);
        auto it = saved.find(name);
        ASSERT_NE(it, saved.end()) << ::testing::PrintToString(saved) << ErrorLog();
        EXPECT_EQ(test::Sha256(it->second), test::Sha256(dir / "seed" / v.parts[0].DataFile.filename()));
    }
    EXPECT_EQ(One("select count(*) from wgheaders where IsSaved=1"), std::to_string(volumes.size()));
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

// Two different files of one size posted under one subject and file name,
// in three parts, in two groups of one workgroup: the first file's first
// two parts, fetched by a run of their own, then the second's three. The
// header import combines them into one post as it combines any parts of
// one subject, and the save takes parts of both. Each part is sound by its
// own CRC; together they are not the file the last part's crc32= names, so
// the save is marked corrupt and says so. Beside them a file whose name is
// "." (nothing a file name can hold): saved as "attachment", byte-exact and
// sound. Unattended, on both engines.
TEST_P(LongSubjectsRoad, TwinFilesOfTwoGroupsAreSavedCorruptAndADotNamedFileSound) {
    InnSeedOptions seed =
        SeedOptions(inn.NewGroup("ttext"), inn.NewGroup("tseed"), inn.NewGroup("tcross"), 0, 3, 20000);
    seed.LastPartBytes = 20000;
    seed.Days = 1;
    std::map<fs::path, std::vector<InnPost>> byFile = SeedFiles(seed);
    ASSERT_EQ(byFile.size(), 3u);
    std::vector<fs::path> files;
    for (const auto& [data, parts] : byFile)
        files.push_back(data.filename());
    const std::string first = inn.NewGroup("twoa"), second = inn.NewGroup("twob");
    const std::string name = files[0].string();
    const std::string twins = "Holiday pictures - \"" + name + "\" yEnc", dotted = "A dotted name - \".\" yEnc";
    // Each file's parts, copied with `subject`, to `group`, the =ybegin
    // lines naming `named`.
    std::vector<fs::path> batch1, batch2;
    std::size_t file = 0;
    for (auto& [data, parts] : byFile) {
        ASSERT_EQ(parts.size(), 3u);
        const std::string group = file == 1 ? second : first, subject = file == 2 ? dotted : twins;
        const std::string named = file == 2 ? "." : name;
        for (const InnPost& p : parts) {
            // The first file's last part is never posted.
            if (file == 0 && p.Part == 3)
                continue;
            const fs::path copy = dir / ("f" + std::to_string(file) + "p" + std::to_string(p.Part) + ".art");
            std::string text = test::ReadFile(dir / "seed" / p.ArticleFile.filename());
            const std::string own = "name=" + data.filename().string() + "\r\n";
            ASSERT_NE(text.find(own), std::string::npos);
            text.replace(text.find(own), own.size(), "name=" + named + "\r\n");
            test::WriteFile(copy, text);
            test::RewriteArticle(copy,
                                 {{"Newsgroups", group}, {"Subject", subject + " (" + std::to_string(p.Part) + "/3)"}},
                                 copy);
            (file == 1 ? batch2 : batch1).push_back(copy);
        }
        ++file;
    }

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(test::kMyIsamTables));
    AddInnServer(3);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Two", {first, second}, "Test INN");
    ASSERT_GT(wg, 0);
    ASSERT_TRUE(inn.Post(batch1));
    ASSERT_EQ(Run("headers1", {"-getnewheaders", "-autoquitwhenidle", "-autostart"}, 90), 0)
        << Log("headers1") << ErrorLog();
    ASSERT_TRUE(inn.Post(batch2));
    ASSERT_EQ(Run("headers2", {"-getnewheaders", "-autoquitwhenidle", "-autostart"}, 90), 0)
        << Log("headers2") << ErrorLog();
    // One post of each subject, complete; the twins' parts from both groups.
    const std::string wgText = std::to_string(wg);
    const auto headerOf = [&](const std::string& subject) {
        return Column("select MessageRef from wgheaders where WorkgroupID=" + wgText + " and Subject='" + subject +
                      "'");
    };
    ASSERT_EQ(One("select count(*) from wgheaders where WorkgroupID=" + wgText), "2");
    ASSERT_EQ(headerOf(twins).size(), 1u);
    ASSERT_EQ(headerOf(dotted).size(), 1u);
    const std::string twin = headerOf(twins)[0], dot = headerOf(dotted)[0];
    for (const std::string& header : {twin, dot}) {
        SCOPED_TRACE(header);
        EXPECT_EQ(One("select Complete from wgheaders where MessageRef='" + header + "'"), "1");
        EXPECT_EQ(Column("select Part from " + PartsTableName(wg) + " where HeaderID='" + header + "' order by Part"),
                  (std::vector<std::string>{"1", "2", "3"}));
    }
    const std::string newsgroupID = One("select NewsgroupID from wgheaders where MessageRef='" + twin + "'");
    int incompleteAsked = 0;
    EXPECT_EQ(test::QueueSubscriptionRows(*gui, options, wg, std::stoi(newsgroupID), incompleteAsked).size(), 2u);
    // A file saved corrupt is a failure of the run.
    EXPECT_EQ(Run("download", {"-autostart", "-autoquitwhenidle"}, 90), kExitRunFailures)
        << Log("download") << ErrorLog();
    const auto saved = test::FilesByName(saves);
    ASSERT_TRUE(saved.count(name)) << ::testing::PrintToString(saved) << ErrorLog();
    ASSERT_TRUE(saved.count("attachment")) << ::testing::PrintToString(saved) << ErrorLog();
    // The first file's two parts and the second's last: neither file.
    const std::string got = test::Sha256(saved.at(name));
    EXPECT_NE(got, test::Sha256(dir / "seed" / files[0]));
    EXPECT_NE(got, test::Sha256(dir / "seed" / files[1]));
    EXPECT_EQ(test::Sha256(saved.at("attachment")), test::Sha256(dir / "seed" / files[2]));
    EXPECT_EQ(Column("select IsSaved from wgheaders where MessageRef in ('" + twin + "','" + dot + "')"),
              (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(One("select IsCorrupt from wgheaders where MessageRef='" + twin + "'"), "1");
    EXPECT_EQ(One("select IsCorrupt from wgheaders where MessageRef='" + dot + "'"), "0");
    const std::string errors = ErrorLog();
    EXPECT_NE(errors.find("File: " + name + "\n\n Error:Saved file attachment is corrupt!"), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("corrupt", errors.find("corrupt") + 1), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Engines, LongSubjectsRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
