// Downloads that an unattended run could not do because its news server was out
// of reach, on the embedded database and on MariaDB with the tables the program
// makes (MyISAM) and with InnoDB's, against the scripted server of the tests:
// the run ends with the failure status and the jobs stay in error; the next
// unattended run, the server back and no setting changed, takes them up, saves
// every file and ends with 0. The same with -getnewheaders, whose header job is
// taken up beside them, and with a header job alone. A download left in error
// for a reason that another try does not mend (a part missing on every server),
// or one the user held, is not tried again: each run names it and ends in
// error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ScriptedNzbRoad.h"
#include "core/base/ThreadControl.h"

namespace cvp {
namespace {

using test::FileNames;
using test::NntpTestServer;
using test::SavedAs;

class OutageRoad : public test::ScriptedNzbRoad {
protected:
    OutageRoad() : ScriptedNzbRoad("alt.binaries.outage", "outage") {}

    // md5sum's digest of a file.
    std::string Md5Sum(const fs::path& file) const {
        std::string out, err;
        if (test::RunProgram({"/usr/bin/md5sum", file.string()}, {}, out, err) != 0)
            return "<md5sum failed: " + err + ">";
        return out.substr(0, out.find(' '));
    }
    // Whether `file` holds `bytes`, by md5sum of it and of a copy of the bytes.
    ::testing::AssertionResult SameMd5(const fs::path& file, const std::string& bytes) const {
        if (!fs::exists(file))
            return ::testing::AssertionFailure() << file << " was not saved";
        const fs::path posted = dir / (file.filename().string() + ".posted");
        WriteFile(posted, bytes);
        const std::string saved = Md5Sum(file), sent = Md5Sum(posted);
        if (saved != sent)
            return ::testing::AssertionFailure() << file << ": md5 " << saved << ", posted " << sent;
        return ::testing::AssertionSuccess();
    }
    // The articles of `name` fetched so far.
    std::size_t Fetches(const std::string& name) const {
        std::size_t n = 0;
        for (const std::string& c : server_.Commands())
            n += c.rfind("ARTICLE <" + name + ".p", 0) == 0;
        return n;
    }
};

// The server refused every connection, cut every article short, or left it
// unanswered: each in a run of its own. The next run, with the server back,
// takes the jobs up.
TEST_P(OutageRoad, ADownloadThatMetItsServerDownIsSavedByTheNextRunOnceTheServerIsBack) {
    struct Case {
        const char* name;
        std::function<void(NntpTestServer&)> down, up;
    };
    const Case cases[] = {
        {"refused", [](NntpTestServer& s) { s.Stop(); }, [](NntpTestServer& s) { s.Start(); }},
        {"cut", [](NntpTestServer& s) { s.SetFault("ARTICLE <", NntpTestServer::Fault::Drop, 200); },
         [](NntpTestServer& s) { s.ClearFaults(); }},
        {"unanswered", [](NntpTestServer& s) { s.SetFault("ARTICLE <", NntpTestServer::Fault::Stall); },
         [](NntpTestServer& s) { s.ClearFaults(); }},
    };
    // An unanswered article is given up on after a second.
    SetSetting("RTimeout", "1000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = saves / c.name;
        const std::string file = std::string(c.name) + ".bin";
        std::string bytes;
        const fs::path nzb = PostFile(file, 3, folder, bytes);
        fs::remove(data / "ErrorLog.log");
        c.down(server_);
        ASSERT_EQ(RunUnattended(std::string(c.name) + "-down", {nzb.string()}, 120), kExitRunFailures)
            << Log(std::string(c.name) + "-down") << ErrorLogNow();
        c.up(server_);
        EXPECT_FALSE(fs::exists(folder / file));
        EXPECT_EQ(Count("from queue where Error=1 and ErrCondition like '0-%'"), "3") << QueueRows();

        const std::size_t fetched = Fetches(file);
        ASSERT_EQ(RunUnattended(std::string(c.name) + "-back", {}, 120), 0)
            << Log(std::string(c.name) + "-back") << ErrorLogNow() << QueueRows();
        EXPECT_TRUE(SameMd5(folder / file, bytes));
        EXPECT_TRUE(SavedAs(folder / file, bytes));
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{file});
        EXPECT_EQ(Fetches(file) - fetched, 3u) << ::testing::PrintToString(server_.Commands());
        EXPECT_EQ(Count("from queue"), "0") << QueueRows();
        EXPECT_EQ(Count("from attachqueue"), "0");
        EXPECT_NE(EventLogs().find("Download jobs taken up\n       3 job(s)"), std::string::npos) << EventLogs();
    }
}

// The README's -getnewheaders -autostart run after an outage: the header job
// and the downloads left in error are both taken up.
TEST_P(OutageRoad, NewHeadersAndDownloadsLeftByAnOutageAreTakenUpTogether) {
    ASSERT_GT(AddWorkgroup("Outage", {group_}, "Scripted"), 0);
    std::string bytes;
    const fs::path nzb = PostFile("both.bin", 2, saves, bytes);
    test::NntpTestArticle text;
    text.Number = number_++;
    text.MessageID = "<news@outage.test>";
    text.Subject = "news of the outage";
    server_.AddArticle(group_, text);
    server_.Stop();
    ASSERT_EQ(RunUnattended("down", {"-getnewheaders", nzb.string()}, 120), kExitRunFailures)
        << Log("down") << ErrorLogNow();
    EXPECT_EQ(Count("from queue where Error=1 and JobType='GETHEADERS'"), "1") << QueueRows();
    EXPECT_EQ(Count("from queue where Error=1 and JobType='GETBODY'"), "2") << QueueRows();
    EXPECT_EQ(Count("from wgheaders where Subject='news of the outage'"), "0");

    server_.Start();
    ASSERT_EQ(RunUnattended("back", {"-getnewheaders"}, 120), 0) << Log("back") << ErrorLogNow() << QueueRows();
    EXPECT_TRUE(SameMd5(saves / "both.bin", bytes));
    EXPECT_EQ(FileNames(saves), std::vector<std::string>{"both.bin"});
    EXPECT_EQ(Count("from queue"), "0") << QueueRows();
    EXPECT_EQ(Count("from wgheaders where WorkgroupID>0 and Subject='news of the outage'"), "1");
}

// A plain -autostart run after an outage that left a header job in error
// (no -getnewheaders this time): the job is taken up as -getnewheaders takes
// it up, and the run fetches the headers and ends with 0. Held by the user,
// it stays held, and each run names it and ends in error.
TEST_P(OutageRoad, AHeaderJobLeftByAnOutageIsTakenUpByTheNextRunOrNamed) {
    ASSERT_GT(AddWorkgroup("Outage", {group_}, "Scripted"), 0);
    auto post = [this](const std::string& subject) {
        test::NntpTestArticle text;
        text.Number = number_++;
        text.MessageID = "<" + subject + "@outage.test>";
        text.Subject = subject;
        server_.AddArticle(group_, text);
    };
    auto stored = [this](const std::string& subject) {
        return Count("from wgheaders where WorkgroupID>0 and Subject='" + subject + "'");
    };
    post("first-news");
    server_.Stop();
    ASSERT_EQ(RunUnattended("down", {"-getnewheaders"}, 120), kExitRunFailures) << Log("down") << ErrorLogNow();
    ASSERT_EQ(Count("from queue where Error=1 and JobType='GETHEADERS'"), "1") << QueueRows();
    server_.Start();
    ASSERT_EQ(RunUnattended("back", {}, 120), 0) << Log("back") << ErrorLogNow() << QueueRows();
    EXPECT_EQ(stored("first-news"), "1");
    EXPECT_EQ(Count("from queue"), "0") << QueueRows();
    EXPECT_NE(EventLogs().find("Header jobs taken up"), std::string::npos) << EventLogs();

    post("second-news");
    server_.Stop();
    ASSERT_EQ(RunUnattended("down-again", {"-getnewheaders"}, 120), kExitRunFailures)
        << Log("down-again") << ErrorLogNow();
    server_.Start();
    Exec("update queue set OnHold=1, HoldReason='Held by user' where JobType='GETHEADERS' and Error=1");
    ASSERT_EQ(Count("from queue where OnHold=1 and Error=1"), "1") << QueueRows();
    fs::remove(data / "ErrorLog.log");
    const std::size_t asked = server_.Commands().size();
    ASSERT_EQ(RunUnattended("held", {}, 120), kExitRunFailures) << Log("held") << ErrorLogNow() << QueueRows();
    EXPECT_EQ(server_.Commands().size(), asked) << ::testing::PrintToString(server_.Commands());
    const std::string log = ErrorLogNow();
    EXPECT_EQ(Occurrences(log, "1 job(s) left in error by an earlier run are not tried again"), 1u) << log;
    EXPECT_NE(log.find("Connection refused; held by the user)"), std::string::npos) << log;
    EXPECT_EQ(stored("second-news"), "0");
    EXPECT_EQ(Count("from queue where OnHold=1 and Error=1 and HoldReason='Held by user'"), "1") << QueueRows();
}

// A part missing on every server stays missing: the run that met it ends in
// error, and so does every later one, which names it and fetches nothing of
// it. A download the user held while it was in error after an outage is left
// to the user as well, held. With RetryOnStartup the start-up tries every
// job in error again, as it does with a user (the user's hold stays).
TEST_P(OutageRoad, ADownloadLeftInErrorForGoodIsNamedByEveryLaterRun) {
    std::string gone, held;
    const fs::path nzb = PostFile("gone.bin", 2, saves, gone);
    server_.Override("ARTICLE <GONE.BIN.P2@", "430 no such article\r\n");
    ASSERT_EQ(RunUnattended("missing", {nzb.string()}, 120), kExitRunFailures) << Log("missing") << ErrorLogNow();
    EXPECT_EQ(Column("select ErrCondition from queue where Error=1"),
              std::vector<std::string>{"30-MessagePart is not available"})
        << QueueRows();

    const fs::path heldNzb = PostFile("held.bin", 2, saves, held);
    server_.Stop();
    ASSERT_EQ(RunUnattended("down", {heldNzb.string()}, 120), kExitRunFailures) << Log("down") << ErrorLogNow();
    server_.Start();
    // The queue's Hold on the failed download, as the user gives it.
    Exec("update queue set OnHold=1, HoldReason='Held by user' where ErrCondition like '0-%'");
    ASSERT_EQ(Count("from queue where OnHold=1 and Error=1"), "2") << QueueRows();

    for (const char* run : {"later", "later-again"}) {
        SCOPED_TRACE(run);
        fs::remove(data / "ErrorLog.log");
        const std::size_t asked = server_.Commands().size();
        ASSERT_EQ(RunUnattended(run, {}, 120), kExitRunFailures) << Log(run) << ErrorLogNow() << QueueRows();
        EXPECT_EQ(server_.Commands().size(), asked) << ::testing::PrintToString(server_.Commands());
        const std::string log = ErrorLogNow();
        EXPECT_EQ(Occurrences(log, "2 download(s) left in error by an earlier run are not tried again"), 1u) << log;
        EXPECT_NE(log.find("outage - \"gone.bin\" yEnc (1 job(s): 30-MessagePart is not available)"), std::string::npos)
            << log;
        EXPECT_NE(log.find("outage - \"held.bin\" yEnc (2 job(s): 0-Could not connect to 127.0.0.1:" +
                           std::to_string(server_.Port()) + ": Connection refused; held by the user)"),
                  std::string::npos)
            << log;
        EXPECT_NE(Log(run).find("download(s) left in error by an earlier run"), std::string::npos) << Log(run);
        EXPECT_EQ(Count("from queue where Error=1"), "3") << QueueRows();
        EXPECT_EQ(Count("from queue where OnHold=1 and HoldReason='Held by user'"), "2") << QueueRows();
    }
    EXPECT_FALSE(fs::exists(saves / "held.bin"));

    // RetryOnStartup: every job in error is tried again, and nothing is
    // named for it; the part still missing ends the run in error again. The
    // user's hold stays.
    SetSetting("RetryOnStartup", "Yes");
    fs::remove(data / "ErrorLog.log");
    ASSERT_EQ(RunUnattended("retry", {}, 120), kExitRunFailures) << Log("retry") << ErrorLogNow();
    EXPECT_EQ(ErrorLogNow().find("left in error by an earlier run"), std::string::npos) << ErrorLogNow();
    EXPECT_EQ(Column("select ErrCondition from queue where Error=1"),
              std::vector<std::string>{"30-MessagePart is not available"})
        << QueueRows();
    EXPECT_EQ(Count("from queue where OnHold=1 and Error=0 and HoldReason='Held by user'"), "2") << QueueRows();
    EXPECT_FALSE(fs::exists(saves / "held.bin"));
}

INSTANTIATE_TEST_SUITE_P(Engines, OutageRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);
INSTANTIATE_TEST_SUITE_P(InnoDb, OutageRoad, ::testing::Values(Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
