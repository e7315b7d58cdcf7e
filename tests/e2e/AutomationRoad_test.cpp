// Automation rules end to end against the private INN (embedded database):
// a "Download bodies" rule with an auto-save folder, run over a workgroup
// filled by Get New Headers, has the program fetch and save the posted
// files there, byte for byte (md5sum); an "Ignore Replies" delete rule
// keeps a reply that arrives later out of the next list load.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "RoadHarness.h"
#include "automation/RuleRun.h"
#include "automation/RuleStore.h"
#include "filters/ScoringFilters.h"
#include "messages/ListFakes.h"
#include "messages/MessageListController.h"

namespace cvp {
namespace {

using test::InnPost;
using test::RoadHarness;

class AutomationRoad : public RoadHarness {
protected:
    fs::path Article(const std::string& name, const std::string& group, const std::string& subject,
                     const std::string& id, const std::string& refs) {
        const fs::path f = dir / (name + ".txt");
        std::ofstream out(f, std::ios::binary);
        out << "From: Poster <poster@example.com>\r\nNewsgroups: " << group << "\r\nSubject: " << subject
            << "\r\nMessage-ID: " << id << "\r\n";
        if (!refs.empty())
            out << "References: " << refs << "\r\n";
        out << "\r\nA line of " << name << ".\r\n";
        return f;
    }
    // The hash md5sum prints for the file.
    static std::string Md5sum(const fs::path& file) {
        std::string out, err;
        if (test::RunProgram({"/usr/bin/md5sum", "-b", file.string()}, {}, out, err) != 0)
            return "md5sum failed: " + err;
        return out.substr(0, out.find(' '));
    }
    // Runs the stored rule as the rules list's Execute does, without the
    // progress window; its events are kept.
    RuleRunResult RunRule(const Rule& rule) {
        RuleRunHooks h;
        h.Step = [](const std::string&, const std::string&, int) { return true; };
        h.LogEvent = [this](const std::string& e, const std::string& d) { events.push_back(e + ": " + d); };
        h.PurgeBody = [](const std::string&) {};
        h.WakeQueue = [] {};
        h.WakeDelete = [] {};
        RuleRun run(*gui, rule, h);
        return run.Run(RuleWorkgroupIDs(*gui));
    }
    Rule SaveNew(Rule r) {
        RuleSaveOptions o;
        o.DataFolder = data;
        o.Today = Now();
        const std::optional<RuleRefusal> refused = SaveRule(*gui, r, o);
        EXPECT_FALSE(refused) << (refused ? refused->Instruction : "");
        return r;
    }
    // A load of the subscription as the list makes it, with scoring plugged in.
    void Load(int wg, int ng) {
        test::FakeNavigator nav;
        nav.node = test::FakeNavigator::Subscription(wg, ng);
        ListEnvironment e;
        e.Gui = [this]() -> Connection& { return *gui; };
        e.ListLoad = [this]() -> Connection& { return *gui; };
        e.Ini = std::make_shared<test::MapListIni>();
        e.Navigator = &nav;
        e.Host = &host;
        e.Viewer = &viewer;
        e.View = &view;
        e.Filters = &filters;
        e.LoadInline = true;
        list = std::make_unique<MessageListController>(e);
        list->LoadMessages();
        list->Env().Navigator = nullptr;
    }
    bool Listed(const std::string& id) { return list->Rows().Find(id) >= 0; }

    std::vector<std::string> events;
    ScoringFilters filters;
    test::FakeHost host;
    test::FakeViewer viewer;
    test::FakeView view;
    std::unique_ptr<MessageListController> list;
};

TEST_P(AutomationRoad, DownloadRuleSavesTheFilesAndIgnoreRepliesKeepsLaterRepliesAway) {
    const std::string group = inn.NewGroup("auto");
    std::vector<InnPost> seeded;
    test::InnSeedOptions seed = SeedOptions(group, group, group, 0, 2, 30000);
    ASSERT_TRUE(inn.Seed(seed, dir / "posted", seeded));
    std::map<std::string, std::string> sums;  // file name -> md5sum of the original
    for (const InnPost& p : seeded)
        if (p.Yenc && p.YencName.find("repost") == std::string::npos)
            sums[p.DataFile.filename().string()] = Md5sum(dir / "posted" / p.DataFile);
    ASSERT_EQ(sums.size(), 2u);
    const std::string tag = test::InnServer::UniqueTag();
    const std::string root = "<root." + tag + "@cvp.test>", early = "<early." + tag + "@cvp.test>",
                      late = "<late." + tag + "@cvp.test>", other = "<other." + tag + "@cvp.test>";
    ASSERT_TRUE(inn.Post({Article("root", group, "Unwanted thread", root, ""),
                          Article("early", group, "Re: Unwanted thread", early, root),
                          Article("other", group, "Welcome thread", other, "")}));

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int serverID = AddInnServer(2);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Automated", {group}, "Test INN");
    ASSERT_GT(wg, 0);
    const int ng = std::stoi(One("select NewsgroupID from newsgroups where ServerID=" + std::to_string(serverID) +
                                 " and GroupName='" + group + "'"));
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 90), 0) << Log("headers") << ErrorLog();
    ASSERT_EQ(One("select count(*) from wgheaders where MessageRef='" + late + "'"), "0");

    // "Download bodies" of the complete binaries into a folder of its own,
    // which the save creates.
    const fs::path autoFolder = dir / "auto saves" / "binaries";
    Rule download;
    download.Description = "Fetch the files";
    download.WorkgroupID = wg;
    download.Binary = true;
    download.BinaryList = ".bin";
    download.AutoQueue = true;
    download.Priority = 3;
    download.SaveDir = autoFolder.string() + "/";
    download = SaveNew(download);
    ASSERT_GT(download.RecordID, 0);
    EXPECT_TRUE(fs::is_directory(autoFolder));
    EXPECT_EQ(One("select SaveDir from wgautomate where RecordID=" + std::to_string(download.RecordID)),
              autoFolder.string());
    const RuleRunResult fetched = RunRule(RuleStore(*gui).Load(download.RecordID).value());
    // Both files match; the repost of a first part alone matches but is
    // incomplete, so only the two whole files are staged.
    EXPECT_EQ(fetched.Matches, 3);
    EXPECT_EQ(One("select count(*) from queuedata"), "2");
    EXPECT_EQ(Column("select distinct SaveDir from queuedata"), (std::vector<std::string>{autoFolder.string()}));
    EXPECT_EQ(Column("select distinct Priority from queuedata"), (std::vector<std::string>{"3"}));

    // "Ignore Replies" with Delete on the thread's first post.
    Rule ignore;
    ignore.Description = "Not this thread";
    ignore.WorkgroupID = wg;
    ignore.Subject = true;
    ignore.Subj1 = {"RX", "^Unwanted thread$"};
    ignore.Delete = true;
    ignore.IgnoreBranch = true;
    ignore = SaveNew(ignore);
    ASSERT_GT(ignore.RecordID, 0);
    const RuleRunResult ignored = RunRule(RuleStore(*gui).Load(ignore.RecordID).value());
    EXPECT_EQ(ignored.Matches, 1);
    EXPECT_EQ(One("select HowDeleted from wgheaders where MessageRef='" + root + "'"), "A");
    EXPECT_EQ(One("select DeleteID from wgheaders where MessageRef='" + root + "'"),
              std::to_string(ignore.RecordID));
    EXPECT_EQ(One("select OfInterest from trackmsgs where MessageID='" + root + "'"), "2");
    bool summary = false;
    for (const std::string& e : events)
        summary = summary || e.find("Moved 0, Queued 0, Deleted 1, Marked 0, Read 0") != std::string::npos;
    EXPECT_TRUE(summary) << ::testing::PrintToString(events);

    // The program's queue takes the staged rows, fetches the bodies and
    // saves the files into the rule's folder.
    ASSERT_EQ(Run("download", {"-autostart", "-autoquitwhenidle"}, 180), 0) << Log("download") << ErrorLog();
    const std::map<std::string, fs::path> saved = test::FilesByName(autoFolder);
    for (const auto& [name, sum] : sums) {
        SCOPED_TRACE(name);
        auto it = saved.find(name);
        ASSERT_NE(it, saved.end()) << ::testing::PrintToString(Column("select ErrCondition from queue"));
        EXPECT_EQ(Md5sum(it->second), sum);
    }
    EXPECT_TRUE(test::FilesByName(saves).empty()) << "the workgroup's own folder got a file";
    EXPECT_EQ(One("select count(*) from queuedata"), "0");
    EXPECT_EQ(One("select count(*) from queue"), "0");

    // A reply to the ignored thread arrives: the next load leaves it out
    // and it lies in the Trash as ignored; the other thread is listed.
    ASSERT_TRUE(inn.Post({Article("late", group, "Re: Unwanted thread", late, root + " " + early)}));
    ASSERT_EQ(Run("headers2", {"-getnewheaders", "-autoquitwhenidle"}, 90), 0) << Log("headers2") << ErrorLog();
    ASSERT_EQ(One("select count(*) from wgheaders where MessageRef='" + late + "'"), "1");
    Load(wg, ng);
    EXPECT_FALSE(Listed(late));
    EXPECT_FALSE(Listed(root));
    EXPECT_TRUE(Listed(other));
    EXPECT_EQ(One("select HowDeleted from wgheaders where MessageRef='" + late + "'"), "I");
    EXPECT_NE(One("select IsDeleted from wgheaders where MessageRef='" + late + "'"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, AutomationRoad, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
