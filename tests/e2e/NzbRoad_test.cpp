// The unattended NZB road on the INN of the test set-up, on the embedded
// database and on MariaDB: multi-part yEnc posts listed in an NZB written by
// Python's xml.etree, `corvane -autostart -autoquitwhenidle file.nzb` imports
// and queues them, the workers fetch the articles by Message-ID and the files
// are saved byte-exact; a path that is no NZB fails the run.
#include <gtest/gtest.h>

#include <map>

#include "RoadHarness.h"

#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"

namespace cvp {
namespace {

using test::InnPost;
using test::RoadHarness;

class NzbRoad : public RoadHarness {};

TEST_P(NzbRoad, AnNzbOnTheCommandLineIsDownloadedAndSaved) {
    const std::string group = inn.NewGroup("nzb");
    test::InnSeedOptions o;
    o.BinaryGroup = group;
    o.TextGroup = inn.NewGroup("nzbtext");
    o.CrossGroup = inn.NewGroup("nzbcross");
    o.Texts = 0;
    o.Files = 3;
    o.Parts = 3;
    o.PartBytes = 30000;
    o.Seed = 42;
    std::vector<InnPost> posted;
    ASSERT_TRUE(inn.Seed(o, dir / "posted", posted));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int serverID = AddInnServer(4);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");

    // The NZB: one file per posted file, its parts by Message-ID.
    std::map<std::string, test::FileSpec> byName;
    std::map<std::string, fs::path> originals;
    for (const InnPost& p : posted) {
        if (!p.Yenc || p.Newsgroups.size() != 1)
            continue;
        test::FileSpec& f = byName[p.YencName];
        if (p.Part == 1) {
            f.subject = p.Subject;
            f.poster = "Road Poster <road@example.net>";
            f.date = std::to_string(p.DateUnix);
            f.groups = {group};
        }
        const std::string id = p.MessageID.substr(1, p.MessageID.size() - 2);
        f.segments.push_back({std::to_string(p.Part), std::to_string(p.Body().size()), id});
        originals[p.DataFile.filename().string()] = dir / "posted" / p.DataFile;
    }
    ASSERT_EQ(byName.size(), 3u);
    std::vector<test::FileSpec> files;
    for (auto& [name, f] : byName)
        files.push_back(f);
    const fs::path nzb = test::WriteNzb(dir, "road.nzb", files);
    // The window's defaults: queue, into the road's save folder.
    IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", saves.string());

    ASSERT_EQ(Run("nzb", {"-autostart", "-autoquitwhenidle", nzb.string()}, 90), 0)
        << Log("nzb") << ErrorLog() << ::testing::PrintToString(Column("select JobParams from queue"));

    // Three imported messages (their source server in NewsgroupID), each
    // complete with its three parts.
    EXPECT_EQ(Column("select count(*) from wgheaders where WorkgroupID=0 and NewsgroupID=" + std::to_string(serverID)),
              std::vector<std::string>{"3"});
    EXPECT_EQ(Column("select distinct TotalParts from wgheaders"), std::vector<std::string>{"3"});
    EXPECT_EQ(Column("select count(*) from wgparts00"), std::vector<std::string>{"9"});
    // Saved whole and exact; nothing left in the queue.
    const auto saved = test::FilesByName(saves);
    for (const auto& [name, original] : originals) {
        SCOPED_TRACE(name);
        auto it = saved.find(name);
        ASSERT_NE(it, saved.end()) << ::testing::PrintToString(saved) << Log("nzb") << ErrorLog();
        EXPECT_EQ(test::Sha256(it->second), test::Sha256(original));
    }
    EXPECT_EQ(Column("select distinct IsSaved from wgheaders"), std::vector<std::string>{"1"});
    EXPECT_EQ(One("select count(*) from queue"), "0");
    EXPECT_EQ(One("select count(*) from queuedata"), "0");
    EXPECT_EQ(ErrorLog(), "");

    // The same NZB again imports nothing new and still ends well.
    ASSERT_EQ(Run("again", {"-autostart", "-autoquitwhenidle", nzb.string()}, 60), 0) << Log("again");
    EXPECT_EQ(One("select count(*) from wgheaders"), "3");

    // A path that is no NZB: logged, and the run fails.
    const fs::path bad = dir / "broken.nzb";
    test::WriteFile(bad, "<nzb><file subject=\"x\"><segments>");
    EXPECT_NE(Run("bad", {"-autostart", "-autoquitwhenidle", bad.string()}, 60), 0) << Log("bad");
    EXPECT_NE(ErrorLog().find("Unable to import the NZB file"), std::string::npos) << ErrorLog();
    EXPECT_NE(ErrorLog().find("broken.nzb"), std::string::npos) << ErrorLog();
    EXPECT_EQ(One("select count(*) from wgheaders"), "3");
}

INSTANTIATE_TEST_SUITE_P(Engines, NzbRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
