// The unattended road on a real news server (the INN of the test set-up), on
// the embedded database and on MariaDB: the group list, new headers stored
// and combined, a download request from the message list's own command, the
// files saved byte-exact, a part cancelled on the server ending as a missing
// part (its job in error, nothing else left in the queue, the run's exit
// status and Error Log saying so), the same state at the next start. Then
// the exit status of unattended runs that do and do not leave files unsaved.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "../attachments/YencTestUtil.h"
#include "RoadHarness.h"
#include "core/base/ThreadControl.h"
#include "schema/Schema108.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::RoadHarness;
using test::RoadPost;
using test::InnPost;

class HeadlessRoad : public RoadHarness {};

TEST_P(HeadlessRoad, FromANewsServerToSavedFiles) {
    // A news server with a text group and a binaries group (and a third
    // that only cross-posts reach).
    const std::string textGroup = inn.NewGroup("text");
    const std::string binGroup = inn.NewGroup("bin");
    const std::string crossGroup = inn.NewGroup("cross");
    ASSERT_NO_FATAL_FAILURE(PostArticles(textGroup, binGroup, crossGroup));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());

    // The server dialog's OK and its "Yes" to the group list; the unattended
    // run fetches the list.
    const int serverID = AddInnServer(4);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const auto ids = [&](const std::string& g) {
        return One("select NewsgroupID from newsgroups where ServerID=" + std::to_string(serverID) +
                   " and GroupName='" + g + "'");
    };
    ASSERT_NE(ids(textGroup), "<none>") << Log("groups") << ErrorLog();
    ASSERT_NE(ids(binGroup), "<none>");
    EXPECT_NE(ids(crossGroup), "<none>");

    // The workgroup editor: one workgroup, the text and binaries groups.
    const int wg = AddWorkgroup("Road", {textGroup, binGroup}, "Test INN");
    ASSERT_GT(wg, 0);
    const int binID = std::stoi(ids(binGroup));
    const std::string parts = PartsTableName(wg);

    // New headers, unattended.
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 90), 0) << Log("headers");

    // Every text article of the group is a row, its subject and sender
    // decoded; an independent reader sees as many overview lines.
    std::string reply;
    std::vector<std::string> overview;
    ASSERT_TRUE(inn.ReadOverview(textGroup, "", reply, overview));
    const std::string textWhere = " from wgheaders where WorkgroupID=" + std::to_string(wg) +
                                  " and NewsgroupID=" + ids(textGroup);
    EXPECT_EQ(One("select count(*)" + textWhere), std::to_string(overview.size())) << ErrorLog();
    for (const RoadPost& p : posts) {
        if (p.Kind != "text" || p.Sender.empty())
            continue;
        SCOPED_TRACE(p.MessageID);
        EXPECT_EQ(Column("select Subject" + textWhere + " and MessageRef='" + p.MessageID + "'"),
                  std::vector<std::string>{p.Subject});
        EXPECT_EQ(Column("select Sender" + textWhere + " and MessageRef='" + p.MessageID + "'"),
                  std::vector<std::string>{p.Sender});
    }
    EXPECT_EQ(One("select count(*)" + textWhere + " and Subject like '%=?%'"), "0");

    // Each multi-part yEnc file is one row with its parts: the two seeded
    // files complete, the repost of a first part alone with two missing.
    std::map<std::string, std::string> files;
    {
        Query q(*gui);
        q.SQL.Add("select Subject, TotalParts, AvailParts from wgheaders where WorkgroupID=:W and NewsgroupID=:N");
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(binID);
        for (q.Open(); !q.Eof(); q.Next())
            files[q.Fields(0).AsString()] = q.Fields(1).AsString() + "/" + q.Fields(2).AsString();
    }
    std::map<std::string, std::string> expected;
    std::size_t binaryParts = 0;
    for (const RoadPost& p : posts)
        if (p.Group == binGroup && p.Kind != "text")
            ++binaryParts;
    for (const RoadPost& p : posts)
        if (p.Kind == "yenc") {
            auto& e = expected[p.YencName];
            const int have = e.empty() ? 0 : std::stoi(e.substr(e.find('/') + 1));
            e = std::to_string(p.Total) + "/" + std::to_string(have + 1);
        }
    for (const auto& [name, counts] : expected) {
        SCOPED_TRACE(name);
        auto hit = std::find_if(files.begin(), files.end(),
                                [&](const auto& f) { return f.first.find("\"" + name + "\"") != std::string::npos; });
        ASSERT_NE(hit, files.end()) << ::testing::PrintToString(files);
        EXPECT_EQ(hit->second, counts);
    }
    EXPECT_EQ(One("select count(*) from " + parts + " where NewsgroupID=" + std::to_string(binID)),
              std::to_string(binaryParts));

    // A part of the second file is cancelled on the server after the
    // headers came.
    const RoadPost* cancelled = nullptr;
    for (const RoadPost& p : posts)
        if (p.Kind == "yenc" && p.Part == 2 && p.YencName.find("file1") != std::string::npos)
            cancelled = &p;
    ASSERT_NE(cancelled, nullptr);
    ASSERT_TRUE(inn.Cancel(cancelled->MessageID));

    // Q on every row of the binaries group; the incomplete repost is left out.
    int incompleteAsked = 0;
    const std::vector<std::string> selected = test::QueueSubscriptionRows(*gui, options, wg, binID, incompleteAsked);
    EXPECT_EQ(selected.size(), files.size());
    EXPECT_EQ(incompleteAsked, 1);
    EXPECT_EQ(One("select count(*) from queuedata"), std::to_string(files.size() - 1));

    // The download, unattended: the request becomes jobs, the workers fetch
    // the parts, the attachment thread decodes and saves. The cancelled part
    // leaves a file unsaved: the run says so in its exit status.
    ASSERT_EQ(Run("download", {"-autostart", "-autoquitwhenidle"}, 60), kExitRunFailures)
        << Log("download") << ErrorLog();

    const auto saved = test::FilesByName(saves);
    for (const RoadPost& p : posts) {
        if (p.DataFile.empty() || p.YencName.find("repost") != std::string::npos ||
            p.DataFile.filename().string().find("file1") != std::string::npos)
            continue;
        const std::string name = p.DataFile.filename().string();
        SCOPED_TRACE(name);
        auto it = saved.find(name);
        ASSERT_NE(it, saved.end()) << ::testing::PrintToString(saved) << ErrorLog();
        EXPECT_EQ(test::Sha256(it->second), test::Sha256(p.DataFile));
    }
    // Saved whole, clean, their rows marked saved.
    for (const RoadPost& p : posts)
        if (p.Kind != "text" && p.Part <= 1 && p.YencName.find("repost") == std::string::npos &&
            p.YencName.find("file1") == std::string::npos) {
            SCOPED_TRACE(p.MessageID);
            const std::string header = p.Kind == "yenc" ? "Subject like '%\"" + p.YencName + "\"%'"
                                                        : "MessageRef='" + p.MessageID + "'";
            EXPECT_EQ(One("select IsSaved from wgheaders where " + header), "1");
            EXPECT_EQ(One("select IsCorrupt from wgheaders where " + header), "0");
        }
    // The cancelled part is marked unavailable and its file incomplete; its
    // job ends in error for the user to see (the queue window's "Reset jobs
    // with errors" or Delete), and nothing else waits.
    EXPECT_EQ(Column("select JobParams from queue"), std::vector<std::string>{cancelled->MessageID});
    EXPECT_EQ(One("select Error from queue"), "1");
    EXPECT_EQ(One("select ErrCondition from queue").rfind("30-", 0), 0u);
    EXPECT_EQ(One("select count(*) from queuedata"), "0");
    EXPECT_EQ(One("select GotPart from " + parts + " where MessageRef='" + cancelled->MessageID + "'"), "2");
    EXPECT_EQ(One("select Complete from wgheaders where Subject like '%\"" + cancelled->YencName + "\"%'"), "0");
    // An incomplete message is not saved unless its post-processing set
    // ignores download errors.
    EXPECT_EQ(One("select IsSaved from wgheaders where Subject like '%\"" + cancelled->YencName + "\"%'"), "0");
    // The Error Log names it, once, with the reason; nothing else is there.
    const std::string log = ErrorLog();
    EXPECT_EQ(log.rfind("Module: "), log.find("Module: ")) << log;
    EXPECT_NE(log.find("Source: Download incomplete\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\"" + cancelled->YencName + "\""), std::string::npos) << log;
    EXPECT_NE(log.find(" Error:30-Message/Part is not available!"), std::string::npos) << log;

    // The next start shows the same state; its window is kept as a picture.
    const auto state = [&] {
        return Column("select MessageRef from wgheaders order by MessageRef").size() * 10 +
               Column("select MessageRef from wgheaders where IsSaved=1").size();
    };
    const std::size_t before = state();
    const fs::path shot = ArtefactFolder() / ("road-main-window-" + test::EngineName({GetParam(), 0}) + ".png");
    fs::remove(shot);
    ASSERT_EQ(Run("again", {"-autoquitwhenidle"}, 60,
                  {"CVP_TEST_SCREENSHOT=" + shot.string(), "CVP_TEST_SCREENSHOT_MS=1000", "CVP_TEST_IDLE_POLL_MS=3000"}),
              0)
        << Log("again");
    EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 10000u);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(One("select count(*) from queue"), "1");
}

// A server that drops the connection in the middle of an article: the
// worker tries again (by Message-ID once the retries by number are spent)
// and the file is still byte-exact, on either engine. The yEnc posts come
// from the seeded mix, served by the scripted server of the tests, which can
// fail on purpose.
class DroppingServerRoad : public RoadHarness {};

TEST_P(DroppingServerRoad, ADroppedArticleIsFetchedAgainAndTheFileIsExact) {
    const std::string seedGroup = inn.NewGroup("seed");
    std::vector<InnPost> seeded;
    ASSERT_TRUE(inn.Seed(SeedOptions(seedGroup, seedGroup, seedGroup, 0, 1, 60000), dir / "posted", seeded));

    test::NntpTestServer server;
    const std::string group = "alt.binaries.road";
    server.AddGroup(group, 0, 0);
    std::uint64_t number = 0;
    fs::path original;
    std::string partTwo;
    for (const InnPost& p : seeded) {
        if (!p.Yenc || p.YencName.find("repost") != std::string::npos)
            continue;
        const std::string article = ReadFile(p.ArticleFile);
        const std::string head = article.substr(0, article.find("\r\n\r\n") + 2);
        const auto field = [&](const std::string& name) {
            const auto at = head.find(name + ": ");
            return at == std::string::npos ? std::string()
                                           : head.substr(at + name.size() + 2, head.find("\r\n", at) - at - name.size() - 2);
        };
        test::NntpTestArticle a;
        a.Number = ++number;
        a.MessageID = p.MessageID;
        a.Subject = field("Subject");
        a.From = field("From");
        a.Date = field("Date");
        a.Body = p.Body();
        server.AddArticle(group, a);
        original = dir / "posted" / p.DataFile;
        if (p.Part == 2)
            partTwo = std::to_string(a.Number);
    }
    ASSERT_EQ(number, 3u);
    // Part 2 by its number: the reply stops after 20000 bytes, every time.
    server.SetFault("ARTICLE " + partTwo, test::NntpTestServer::Fault::Drop, 20000);

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Dropped", {group}, "Scripted");
    ASSERT_GT(wg, 0);
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers");
    const std::string ng = One("select NewsgroupID from newsgroups where GroupName='" + group + "'");
    ASSERT_EQ(One("select AvailParts from wgheaders where NewsgroupID=" + ng), "3") << ErrorLog();

    int incompleteAsked = 0;
    EXPECT_EQ(test::QueueSubscriptionRows(*gui, options, wg, std::stoi(ng), incompleteAsked).size(), 1u);
    ASSERT_EQ(Run("download", {"-autostart", "-autoquitwhenidle"}, 60), 0)
        << ::testing::PrintToString(server.Commands()) << ErrorLog()
        << ::testing::PrintToString(Column("select Description from queue"));

    const auto saved = test::FilesByName(saves);
    auto it = saved.find(original.filename().string());
    ASSERT_NE(it, saved.end()) << ::testing::PrintToString(saved) << ErrorLog();
    EXPECT_EQ(test::Sha256(it->second), test::Sha256(original));
    EXPECT_EQ(One("select count(*) from queue"), "0");
    // It was dropped, then fetched whole by its Message-ID.
    const auto commands = server.Commands();
    EXPECT_GE(std::count(commands.begin(), commands.end(), "ARTICLE " + partTwo), 1);
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("ARTICLE <", 0) == 0; }),
              1);
}

// What an unattended run's exit status says, on the scripted server of the
// tests: 0 when every file it was given is saved whole; kExitRunFailures
// when a file is left unsaved (a part the server no longer has) or saved
// incomplete (its post-processing set ignores download errors), each named
// in the Error Log; and the run ends in either case.
class UnattendedOutcomeRoad : public RoadHarness {
protected:
    // The Error Log's blocks (one per report) that hold both texts.
    std::size_t Blocks(const std::string& a, const std::string& b) const {
        std::vector<std::string> blocks;
        std::istringstream in(ErrorLog());
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("== ", 0) == 0 || blocks.empty())
                blocks.emplace_back();
            blocks.back() += l + "\n";
        }
        return static_cast<std::size_t>(std::count_if(blocks.begin(), blocks.end(), [&](const std::string& x) {
            return x.find(a) != std::string::npos && x.find(b) != std::string::npos;
        }));
    }
};

std::string Crc32Hex(const std::string& s) {
    char b[16];
    std::snprintf(b, sizeof b, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
    return b;
}

TEST_P(UnattendedOutcomeRoad, TheExitStatusTellsARunThatLeftFilesUnsaved) {
    test::NntpTestServer server;
    const std::string good = "alt.binaries.good", bad = "alt.binaries.bad";
    server.AddGroup(good, 0, 0);
    server.AddGroup(bad, 0, 0);
    char date[64];
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&hourAgo));
    struct File {
        std::string name, group;
        bool partTwoLost;
        std::string data;
    };
    std::vector<File> files = {{"whole.bin", good, false, test::RandomBytes(30000, 41)},
                               {"lost.bin", bad, true, test::RandomBytes(30000, 42)},
                               {"kept.bin", bad, true, test::RandomBytes(30000, 43)}};
    std::uint64_t number = 0;
    for (const File& f : files) {
        for (int p = 1; p <= 3; ++p) {
            const std::string piece = f.data.substr(static_cast<std::size_t>(p - 1) * 10000, 10000);
            test::NntpTestArticle a;
            a.Number = ++number;  // one digit: "ARTICLE 1" is no prefix of another
            a.MessageID = "<" + f.name + "." + std::to_string(p) + "@outcome.test>";
            a.Subject = "outcome - \"" + f.name + "\" yEnc (" + std::to_string(p) + "/3)";
            a.Date = date;
            a.Body = "=ybegin part=" + std::to_string(p) + " total=3 line=128 size=30000 name=" + f.name +
                     "\r\n=ypart begin=" + std::to_string((p - 1) * 10000 + 1) + " end=" + std::to_string(p * 10000) +
                     "\r\n" + test::YencEncode(piece) + "=yend size=10000 part=" + std::to_string(p) +
                     " pcrc32=" + Crc32Hex(piece) + "\r\n";
            server.AddArticle(f.group, a);
            if (f.name == "kept.bin" && p == 3) {
                // Its last part comes slowly: the lost part's job has ended
                // in error before the message is handed to the save.
                server.SetFault("ARTICLE " + std::to_string(a.Number), test::NntpTestServer::Fault::Trickle, 200, 150);
                server.SetFault("ARTICLE " + a.MessageID, test::NntpTestServer::Fault::Trickle, 200, 150);
            }
            if (f.partTwoLost && p == 2) {
                // Gone from the server, by number and by Message-ID.
                server.Override("ARTICLE " + std::to_string(a.Number), "430 no such article\r\n");
                server.Override("ARTICLE " + a.MessageID, "430 no such article\r\n");
            }
        }
    }

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Outcome", {good, bad}, "Scripted");
    ASSERT_GT(wg, 0);
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers");
    const auto group = [&](const std::string& g) {
        return std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + g + "'"));
    };
    const auto saved = [&](const std::string& name) {
        const auto all = test::FilesByName(saves);
        auto it = all.find(name);
        return it == all.end() ? std::string("<not saved>") : ReadFile(it->second);
    };

    // Everything it is given is saved whole: 0.
    int incompleteAsked = 0;
    ASSERT_EQ(test::QueueSubscriptionRows(*gui, options, wg, group(good), incompleteAsked).size(), 1u);
    ASSERT_EQ(Run("good", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("good") << ErrorLog();
    EXPECT_TRUE(saved("whole.bin") == files[0].data);

    // A part lost on the server: one file left unsaved, the other (its set
    // ignores download errors) saved with zeros where the part belongs.
    ASSERT_EQ(test::QueueSubscriptionRows(*gui, options, wg, group(bad), incompleteAsked).size(), 2u);
    EXPECT_EQ(incompleteAsked, 0);
    Exec("insert into ppsets (Script1,Script2,Script3,Script4,Script5,IgnoreDLErrors) values (0,0,0,0,0,1)");
    const std::string set = One("select max(SetID) from ppsets");
    Exec("update queuedata set PPSetID=" + set +
         " where MessageID=(select MessageRef from wgheaders where "
         "Subject like '%kept.bin%')");
    ASSERT_EQ(Run("bad", {"-autostart", "-autoquitwhenidle"}, 90), kExitRunFailures)
        << Log("bad") << ErrorLog() << ::testing::PrintToString(Column("select Description from queue"));
    EXPECT_EQ(saved("lost.bin"), "<not saved>");
    std::string kept = files[2].data;
    kept.replace(10000, 10000, std::string(10000, '\0'));
    EXPECT_TRUE(saved("kept.bin") == kept) << saved("kept.bin").size();
    // Each named once in the run's Error Log, with the reason.
    EXPECT_EQ(Blocks("\"lost.bin\"", "30-Message/Part is not available!"), 1u) << ErrorLog();
    EXPECT_EQ(Blocks("File: kept.bin", "Saved file attachment is incomplete!"), 1u) << ErrorLog();
    // Nothing waits for a save any more; the lost parts stay in error.
    EXPECT_EQ(One("select count(*) from queue where InProcess=3"), "0");
    EXPECT_EQ(One("select count(*) from queue where Error=0"), "0");
}

// A purge on exit that fails (MariaDB ends the run when a workgroup's parts
// table is missing) leaves its messages for the next purge, and the
// unattended run says so by its status; the next run, the table back,
// purges them and ends with 0. On the tables the program makes (MyISAM).
TEST_P(UnattendedOutcomeRoad, APurgeOnExitThatFailsCountsForTheExitStatus) {
    if (GetParam() != Engine::MySQL)
        GTEST_SKIP() << "the embedded database's purge skips a missing parts table";
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(test::kMyIsamTables));
    Exec("insert into workgroups (WorkgroupID, Description, IsFolder) values (5, 'Purged', 0)");
    Exec("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID, "
         "IsDeleted) values ('<gone@purge.test>', 's', 'a', 's', 5, 1, 0, 1)");
    Exec("insert into purgedata (JobType, JobParams, PurgeOK) values ('H', '<gone@purge.test>', 0)");
    ASSERT_EQ(Run("failed", {"-autoquitwhenidle", "-purgeonexit"}, 60), kExitRunFailures)
        << Log("failed") << ErrorLog();
    EXPECT_EQ(Blocks("ThreadPowerPurge", "PowerPurge encountered an error..."), 1u) << ErrorLog();
    EXPECT_EQ(One("select count(*) from purgework"), "1");

    Exec(MySqlCreatePartsTable(5, false));
    fs::remove(data / "ErrorLog.log");
    ASSERT_EQ(Run("purged", {"-autoquitwhenidle", "-purgeonexit"}, 60), 0) << Log("purged") << ErrorLog();
    EXPECT_EQ(One("select count(*) from wgheaders"), "0");
    EXPECT_EQ(One("select count(*) from information_schema.TABLES where TABLE_SCHEMA=database() and "
                  "TABLE_NAME='purgework'"),
              "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, UnattendedOutcomeRoad, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

INSTANTIATE_TEST_SUITE_P(Engines, DroppingServerRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

INSTANTIATE_TEST_SUITE_P(Engines, HeadlessRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
