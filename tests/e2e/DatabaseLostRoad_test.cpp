// The MariaDB server stopped in the middle of a download, on a private
// server of the test's own (tests/support/mariadb-test-server.sh in the
// test's folder, started again on the same port). A lost connection is no
// damage: no table is repaired, the loss is named once in the Error Log and
// the program waits for the server, trying again and again. An unattended
// run gives up after the wait cvp.ini allows, or is ended by SIGTERM, with
// the status of a lost database; its jobs stay, and the next run saves
// every file. An interactive run goes on once the server is back. A restart
// in the middle of a download, and a session that ends right after one of
// the scheduler's changes ran, leave no job in process and lose no file.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../attachments/YencTestUtil.h"
#include "OldIndexStore.h"
#include "PrivateMariaDb.h"
#include "RoadHarness.h"
#include "RoadPosts.h"
#include "core/base/ThreadControl.h"
#include "core/db/MariaDbConnection.h"
#include "schema/Schema108.h"
#include "support/NntpTestServer.h"
#include "support/SilentServer.h"

namespace cvp {
namespace {

using test::EndedWithin;
using test::FileNames;
using test::NntpTestServer;
using test::RoadHarness;
using test::SavedAs;

constexpr const char* kGroup = "alt.binaries.lost";
constexpr const char* kCatalog = "cvplost";

std::string PostParts(NntpTestServer& server, const std::string& name, int parts, std::uint64_t& number,
                      test::FileSpec& entry) {
    return test::PostYencParts(server, kGroup, "lost", name, parts, number, entry);
}

// Each row of `sql` as its columns joined by ':' ("~" for NULL).
std::vector<std::string> Rows(Connection& conn, const std::string& sql) {
    Query q(conn);
    q.SQL.Add(sql);
    std::vector<std::string> rows;
    for (q.Open(); !q.Eof(); q.Next()) {
        std::string row;
        for (int i = 0; i < q.FieldCount(); ++i)
            row += (i ? ":" : "") + (q.Fields(i).IsNull() ? std::string("~") : q.Fields(i).AsString());
        rows.push_back(row);
    }
    q.Close();
    return rows;
}

class DatabaseLostRoad : public RoadHarness {
protected:
    void TearDown() override {
        gui.reset();
        Maria("stop");
        RoadHarness::TearDown();
    }
    bool Maria(const std::string& action) { return test::PrivateMariaDb(dir / "mariadb").Run(action); }
    MariaDbParams Params(const std::string& catalog) const {
        return test::PrivateMariaDb(dir / "mariadb").Params(catalog);
    }
    std::uint16_t MariaPort() const { return test::PrivateMariaDb(dir / "mariadb").Port(); }
    // A data folder on a new catalog of the private server, made as the
    // road's own harness makes one, its tables as the program makes them
    // (MyISAM).
    void PrepareOwnDataFolder() {
        ASSERT_TRUE(Maria("start"));
        MariaDbConnection admin("admin", Params(""));
        admin.Connect();
        admin.ExecRaw(std::string("CREATE DATABASE ") + kCatalog + " CHARACTER SET latin1");
        gui = std::make_unique<MariaDbConnection>("road", Params(kCatalog));
        gui->Connect();
        ASSERT_TRUE(test::BuildSchema(*gui, test::kMyIsamTables));
        ASSERT_EQ(One("select ENGINE from information_schema.TABLES where TABLE_SCHEMA=database() and "
                      "TABLE_NAME='wgheaders'"),
                  "MyISAM");
        WriteMariaDbConnection(Params(kCatalog));
        IniFile ini(data / "cvp.ini");
        ini.WriteString("NZBImport", "SaveDir", saves.string());
        // Tried again every second.
        ini.WriteString("Database", "RetrySeconds", "1");
        ini.WriteString("Database", "RetryMaxSeconds", "1");
        ASSERT_EQ(Run("first", {"-autoquitwhenidle"}, 60), 0) << Log("first");
    }
    void Reconnect() {
        gui->Disconnect();
        gui->Connect();
    }
    // `name` as one yEnc part of `size` bytes on `server`; its bytes.
    std::string Post(NntpTestServer& server, const std::string& name, std::uint64_t number, std::size_t size = 5000) {
        const std::string bytes = test::RandomBytes(size, static_cast<std::uint32_t>(number));
        test::NntpTestArticle a;
        a.Number = number;
        a.MessageID = "<" + name + "@lost.test>";
        a.Subject = "lost - \"" + name + "\" yEnc (1/1)";
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08lx",
                      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
        a.Body = "=ybegin line=128 size=" + std::to_string(bytes.size()) + " name=" + name + "\r\n" +
                 test::YencEncode(bytes) + "=yend size=" + std::to_string(bytes.size()) + " crc32=" + crc + "\r\n";
        server.AddArticle(kGroup, a);
        return bytes;
    }
    std::unique_ptr<NntpTestServer> Server() {
        auto s = std::make_unique<NntpTestServer>();
        s->AddGroup(kGroup, 0, 0);
        one_ = Post(*s, "one.bin", 1);
        two_ = Post(*s, "two.bin", 2);
        return s;
    }
    std::size_t Asked(const NntpTestServer& server, const std::string& id) const {
        const auto c = server.Commands();
        return static_cast<std::size_t>(std::count(c.begin(), c.end(), "ARTICLE <" + id + ">"));
    }
    // The server is stopped while two.bin is on its way (its reply held
    // back: asked for more often than `askedBefore`), then the server's session is cut: the job comes back to the
    // scheduler, which meets the lost database. Afterwards a stand-in takes
    // the server's port and drops every connection: the program's attempts
    // to connect are counted.
    std::unique_ptr<test::SilentServer> LoseDatabase(NntpTestServer& server, std::size_t askedBefore) {
        EXPECT_TRUE(Within(120, [&] { return Asked(server, "two.bin@lost.test") > askedBefore; }))
            << ::testing::PrintToString(server.Commands());
        EXPECT_TRUE(Maria("stop"));
        auto dropper = std::make_unique<test::SilentServer>(MariaPort(), true);
        EXPECT_NE(dropper->Port(), 0);
        server.ClearFaults();
        server.DropSessions();
        return dropper;
    }
    // No table was taken for damaged, and the loss was named once.
    void ExpectLossNamedOnce(const std::string& log) {
        const std::string events = EventLogs();
        EXPECT_EQ(Occurrences(log, "Lost the connection to the MySQL server at 127.0.0.1:" +
                                       std::to_string(MariaPort()) + "; retrying"),
                  1u)
            << log << events;
        EXPECT_EQ(log.find("possible corruption detected"), std::string::npos) << log;
        EXPECT_EQ(events.find("Repair"), std::string::npos) << events;
        EXPECT_EQ(log.find("Abnormal"), std::string::npos) << log;
    }

    // The ids of the program's sessions on the private server (not the
    // test's own).
    std::vector<std::string> ProgramSessionIds() {
        MariaDbConnection admin("admin", Params(""));
        admin.Connect();
        const unsigned long own = dynamic_cast<MariaDbConnection&>(*gui).ServerThreadId();
        return test::FirstColumn(admin, std::string("select ID from information_schema.PROCESSLIST where DB='") +
                                            kCatalog + "' and ID<>" + std::to_string(own));
    }
    std::size_t ProgramSessions() { return ProgramSessionIds().size(); }
    // Ends every session of the program on the private server as the
    // server's KILL CONNECTION does; how many.
    std::size_t KillProgramSessions() {
        MariaDbConnection admin("admin", Params(""));
        admin.Connect();
        std::size_t killed = 0;
        for (const std::string& id : ProgramSessionIds()) {
            try {
                admin.ExecRaw("KILL CONNECTION " + id);
                ++killed;
            } catch (const DatabaseError&) {
                // It ended meanwhile.
            }
        }
        return killed;
    }
    // A run with both files of `names` (one NZB) whose second file's
    // article is held back until `loseSessions` has run while the program
    // waits for it: the run ends on its own with status 0 and both files
    // saved, and neither the Error Log nor the program's output tells of a
    // session that stayed closed.
    void RunAcross(const std::string& name, const std::array<std::string, 2>& names,
                   const std::function<void()>& loseSessions) {
        std::array<std::string, 2> bytes;
        for (std::size_t k = 0; k < 2; ++k)
            bytes[k] = Post(*server_, names[k], ++article_);
        const fs::path nzb = test::WriteNzb(dir, name + ".nzb",
                                            {{"p <p@lost.test>",
                                              "lost - \"" + names[0] + "\" yEnc (1/1)",
                                              "1700000000",
                                              {kGroup},
                                              {{"1", "5000", names[0] + "@lost.test"}}},
                                             {"p <p@lost.test>",
                                              "lost - \"" + names[1] + "\" yEnc (1/1)",
                                              "1700000000",
                                              {kGroup},
                                              {{"1", "5000", names[1] + "@lost.test"}}}});
        fs::remove(data / "ErrorLog.log");
        std::string held = names[1];
        std::transform(held.begin(), held.end(), held.begin(), [](unsigned char c) { return std::toupper(c); });
        server_->SetFault("ARTICLE <" + held + "@", NntpTestServer::Fault::Stall);
        const std::size_t asked = Asked(*server_, names[1] + "@lost.test");
        Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", nzb.string()}, Env(),
                    dir / (name + ".log"));
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(Within(120, [&] { return fs::exists(saves / names[0]); })) << Log(name);
        ASSERT_TRUE(Within(120, [&] { return Asked(*server_, names[1] + "@lost.test") > asked; }))
            << ::testing::PrintToString(server_->Commands());
        // Idle: the queue waits for the article, nothing else is to do.
        loseSessions();
        server_->ClearFaults();
        server_->DropSessions();
        const int status = EndedWithin(run, 120);
        const std::string log = fs::exists(data / "ErrorLog.log") ? ErrorLog() : "<no Error Log>", output = Log(name);
        EXPECT_EQ(status, 0)
            << output << log << EventLogs()
            << ::testing::PrintToString(
                   Column("select concat(QueueID,':',InProcess,':',Error,':',OnHold,':',Description) from queue"));
        for (const char* sign : {"is not connected", "could not be read", "could not be counted", "possible corruption",
                                 "Abnormal", "Unable to"}) {
            EXPECT_EQ(log.find(sign), std::string::npos) << sign << "\n" << log;
            EXPECT_EQ(output.find(sign), std::string::npos) << sign << "\n" << output;
        }
        EXPECT_EQ(ReadFile(saves / names[0]), bytes[0]);
        EXPECT_EQ(ReadFile(saves / names[1]), bytes[1]);
        EXPECT_EQ(One("select count(*) from queue"), "0");
    }

    std::string one_, two_;
    std::unique_ptr<NntpTestServer> server_;
    std::uint64_t article_ = 2;
};

TEST_P(DatabaseLostRoad, ALostServerIsWaitedForNeverRepairedAndItsJobsKept) {
    ASSERT_NO_FATAL_FAILURE(PrepareOwnDataFolder());
    auto server = Server();
    ASSERT_GT(AddScriptedServer(server->Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const fs::path nzb = test::WriteNzb(dir, "lost.nzb",
                                        {{"p <p@lost.test>",
                                          "lost - \"one.bin\" yEnc (1/1)",
                                          "1700000000",
                                          {kGroup},
                                          {{"1", "5000", "one.bin@lost.test"}}},
                                         {"p <p@lost.test>",
                                          "lost - \"two.bin\" yEnc (1/1)",
                                          "1700000000",
                                          {kGroup},
                                          {{"1", "5000", "two.bin@lost.test"}}}});

    // Unattended, giving up after 3 s: one.bin is saved, two.bin's job stays.
    IniFile(data / "cvp.ini").WriteString("Database", "GiveUpSeconds", "3");
    server->SetFault("ARTICLE <TWO.BIN@", NntpTestServer::Fault::Stall);
    {
        const std::size_t asked = Asked(*server, "two.bin@lost.test");
        Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", nzb.string()}, Env(),
                    dir / "gaveup.log");
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(Within(120, [&] { return fs::exists(saves / "one.bin"); })) << ReadFile(dir / "gaveup.log");
        auto dropper = LoseDatabase(*server, asked);
        EXPECT_EQ(run.Wait(120), kExitDatabaseLost) << ReadFile(dir / "gaveup.log") << ErrorLog();
    }
    const std::string log = ErrorLog();
    ExpectLossNamedOnce(log);
    EXPECT_NE(log.find("The database did not come back within 3 s"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(saves / "one.bin"), one_);
    EXPECT_FALSE(fs::exists(saves / "two.bin"));

    // Ended by SIGTERM while it waits: the same status.
    ASSERT_TRUE(Maria("start"));
    Reconnect();
    EXPECT_EQ(One("select count(*) from queue where Error=0"), "1");
    IniFile(data / "cvp.ini").WriteString("Database", "GiveUpSeconds", "600");
    fs::remove(data / "ErrorLog.log");
    server->SetFault("ARTICLE <TWO.BIN@", NntpTestServer::Fault::Stall);
    {
        const std::size_t asked = Asked(*server, "two.bin@lost.test");
        Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle"}, Env(), dir / "term.log");
        ASSERT_TRUE(run.Started());
        auto dropper = LoseDatabase(*server, asked);
        // The scheduler's own tries, then the maintenance thread's, a second apart.
        ASSERT_TRUE(Within(60, [&] { return dropper->Connections() >= 6; })) << dropper->Connections();
        run.Signal(SIGTERM);
        EXPECT_EQ(run.Wait(120), kExitDatabaseLost) << ReadFile(dir / "term.log") << ErrorLog();
    }
    ExpectLossNamedOnce(ErrorLog());

    // An interactive run goes on when the server is back, and saves the
    // file the runs before left.
    ASSERT_TRUE(Maria("start"));
    Reconnect();
    EXPECT_EQ(One("select count(*) from queue where Error=0"), "1");
    fs::remove(data / "ErrorLog.log");
    server->SetFault("ARTICLE <TWO.BIN@", NntpTestServer::Fault::Stall);
    {
        const std::size_t asked = Asked(*server, "two.bin@lost.test");
        Process run({"-ini:" + data.string(), "-autostart"}, Env(), dir / "back.log");
        ASSERT_TRUE(run.Started());
        {
            auto dropper = LoseDatabase(*server, asked);
            ASSERT_TRUE(Within(60, [&] { return dropper->Connections() >= 6; })) << dropper->Connections();
        }
        ASSERT_TRUE(Maria("start"));
        ASSERT_TRUE(Within(120, [&] { return fs::exists(saves / "two.bin"); })) << ReadFile(dir / "back.log");
        // The file is in place a moment before its job is recorded as done;
        // a stop between the two leaves the job for the next run.
        Reconnect();
        ASSERT_TRUE(Within(60, [&] { return One("select count(*) from queue") == "0"; })) << ReadFile(dir / "back.log");
        run.Signal(SIGTERM);
        EXPECT_EQ(run.Wait(120), 0) << ReadFile(dir / "back.log") << ErrorLog();
    }
    ExpectLossNamedOnce(ErrorLog());
    EXPECT_NE(EventLogs().find("The connection to the MySQL server at 127.0.0.1:" + std::to_string(MariaPort()) +
                               " is back"),
              std::string::npos)
        << EventLogs();
    EXPECT_EQ(ReadFile(saves / "two.bin"), two_);
}

// The server lost during the start, once the program had connected (here
// while it rebuilt the body search index of an earlier version, its batches
// kept small): the requests of the command line wait for it, and a run
// ended meanwhile says what it did not do. Its NZB file not imported: the
// Error Log names it, status 1 (the file was never tried, its session not
// even opened again); otherwise the status of a lost database. The next
// run, the server back, imports and saves the file.
TEST_P(DatabaseLostRoad, ARunEndedWhileItsStartWaitsForTheServerSaysWhatItDidNotDo) {
    ASSERT_NO_FATAL_FAILURE(PrepareOwnDataFolder());
    auto server = Server();
    ASSERT_GT(AddScriptedServer(server->Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    IniFile(data / "cvp.ini").WriteString("Database", "GiveUpSeconds", "600");
    const fs::path nzb = test::WriteNzb(dir, "one.nzb",
                                        {{"p <p@lost.test>",
                                          "lost - \"one.bin\" yEnc (1/1)",
                                          "1700000000",
                                          {kGroup},
                                          {{"1", "5000", "one.bin@lost.test"}}}});
    constexpr int kTexts = 3000;
    (void)test::FillOldIndexStore(*gui, kTexts);
    // A session of its own for the counts (statements the schema's making
    // prepared on this one name the template's tables).
    Reconnect();
    struct Row {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
    };
    const Row rows[] = {{"its NZB file", {"-autostart", "-autoquitwhenidle", nzb.string()}, 1},
                        {"its held jobs", {"-autostart", "-autoquitwhenidle"}, kExitDatabaseLost}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        fs::remove(data / "ErrorLog.log");
        // The index of the earlier form again, nothing noted for it yet.
        Exec("delete from wgmessagewords_pending");
        test::PutIndexInItsEarlierForm(*gui);
        std::vector<std::string> env = Env();
        env.push_back("CVP_TEST_INDEX_BATCH=2");
        std::vector<std::string> args{"-ini:" + data.string()};
        args.insert(args.end(), r.Args.begin(), r.Args.end());
        Process run(args, env, dir / "start.log");
        ASSERT_TRUE(run.Started());
        // Every text noted for the rebuild, and the rebuild under way.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (std::size_t waiting = 0; waiting == 0 || waiting == static_cast<std::size_t>(kTexts);
             waiting = PendingBodyCount(*gui)) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << ReadFile(dir / "start.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(Maria("stop"));
        {
            auto dropper = std::make_unique<test::SilentServer>(MariaPort(), true);
            // The start done, its requests waiting.
            ASSERT_TRUE(Within(60, [&] { return test::ThreadRuns(run.Pid(), "TThreadManager"); }))
                << ReadFile(dir / "start.log");
            run.Signal(SIGTERM);
            EXPECT_EQ(EndedWithin(run, 60), r.Status) << ReadFile(dir / "start.log") << ErrorLog();
        }
        ASSERT_TRUE(Maria("start"));
        Reconnect();
        const std::string log = ErrorLog();
        if (r.Status == 1) {
            EXPECT_NE(log.find("The NZB file was not imported"), std::string::npos) << log;
            EXPECT_NE(log.find(nzb.string()), std::string::npos) << log;
        }
        EXPECT_EQ(One("select count(*) from queue"), "0");
        EXPECT_FALSE(fs::exists(data / "init.dat"));
    }
    EXPECT_EQ(Run("after", {"-autostart", "-autoquitwhenidle", nzb.string()}, 120), 0) << Log("after") << ErrorLog();
    EXPECT_EQ(ReadFile(saves / "one.bin"), one_);

    // Nobody ends it. The server away for longer than the run may wait: it
    // gives up by itself, its file not imported (status 1). Back a few
    // seconds later: the same start goes on, imports and saves its file
    // (status 0). What the rebuild left is indexed by the next start.
    const fs::path two = test::WriteNzb(dir, "two.nzb",
                                        {{"p <p@lost.test>",
                                          "lost - \"two.bin\" yEnc (1/1)",
                                          "1700000000",
                                          {kGroup},
                                          {{"1", "5000", "two.bin@lost.test"}}}});
    for (const bool back : {false, true}) {
        SCOPED_TRACE(back ? "the server back" : "the server away");
        IniFile(data / "cvp.ini").WriteString("Database", "GiveUpSeconds", back ? "600" : "3");
        fs::remove(data / "ErrorLog.log");
        Exec("delete from wgmessagewords_pending");
        test::PutIndexInItsEarlierForm(*gui);
        std::vector<std::string> env = Env();
        env.push_back("CVP_TEST_INDEX_BATCH=2");
        Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", two.string()}, env, dir / "back.log");
        ASSERT_TRUE(run.Started());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (std::size_t waiting = 0; waiting == 0 || waiting == static_cast<std::size_t>(kTexts);
             waiting = PendingBodyCount(*gui)) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << ReadFile(dir / "back.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(Maria("stop"));
        {
            auto dropper = std::make_unique<test::SilentServer>(MariaPort(), true);
            if (back) {
                std::this_thread::sleep_for(std::chrono::seconds(3));
            } else {
                EXPECT_EQ(EndedWithin(run, 60), 1) << ReadFile(dir / "back.log") << ErrorLog();
            }
        }
        ASSERT_TRUE(Maria("start"));
        if (back) {
            EXPECT_EQ(EndedWithin(run, 120), 0) << ReadFile(dir / "back.log") << ErrorLog();
        }
        EXPECT_EQ(fs::exists(saves / "two.bin"), back);
        EXPECT_FALSE(fs::exists(data / "init.dat"));
    }
    EXPECT_EQ(ReadFile(saves / "two.bin"), two_);
    Reconnect();
    EXPECT_EQ(One("select count(*) from queue"), "0");
    EXPECT_EQ(Run("resumed", {"-autoquitwhenidle"}, 120), 0) << Log("resumed") << ErrorLog();
    Reconnect();
    EXPECT_EQ(PendingBodyCount(*gui), 0u);
}

// The server out of reach when a user's start connects: the program asks
// what to do, and a termination signal closes its questions unanswered. The
// run ends, and the database the data folder names stays named (a Cancel of
// the user's own asks for the engine again): the next run, the server back,
// opens it and does its work.
TEST_P(DatabaseLostRoad, AStartEndedWhileItAsksForTheServerKeepsTheDatabaseNamed) {
    ASSERT_NO_FATAL_FAILURE(PrepareOwnDataFolder());
    auto server = Server();
    ASSERT_GT(AddScriptedServer(server->Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const fs::path nzb = test::WriteNzb(dir, "one.nzb",
                                        {{"p <p@lost.test>",
                                          "lost - \"one.bin\" yEnc (1/1)",
                                          "1700000000",
                                          {kGroup},
                                          {{"1", "5000", "one.bin@lost.test"}}}});
    gui.reset();
    ASSERT_TRUE(Maria("stop"));
    {
        test::SilentServer dropper(MariaPort(), true);
        ASSERT_NE(dropper.Port(), 0);
        Process run({"-ini:" + data.string(), "-autostart"}, Env(), dir / "asked.log");
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(Within(60, [&] { return dropper.Connections() > 0; })) << ReadFile(dir / "asked.log");
        run.Signal(SIGINT);
        EXPECT_EQ(EndedWithin(run, 60), 1) << ReadFile(dir / "asked.log");
    }
    EXPECT_EQ(IniFile(data / "Database.ini").ReadString("Connect", "Engine", ""), "MySQL");
    ASSERT_TRUE(Maria("start"));
    EXPECT_EQ(Run("after", {"-autostart", "-autoquitwhenidle", nzb.string()}, 120), 0) << Log("after") << ErrorLog();
    EXPECT_EQ(ReadFile(saves / "one.bin"), one_);
}

// Sessions lost while the server stays up: every session of the program
// killed (as an administrator's KILL CONNECTION, or a proxy that drops idle
// sessions, ends them) while an unattended run waits for an article; then
// the server restarted while a run has nothing to do. Each connection opens
// a new session at its next statement: the runs save every file, and the
// first ends on its own.
TEST_P(DatabaseLostRoad, SessionsKilledOrRestartedWhileIdleAreOpenedAgain) {
    ASSERT_NO_FATAL_FAILURE(PrepareOwnDataFolder());
    server_ = Server();
    ASSERT_GT(AddScriptedServer(server_->Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");

    ASSERT_NO_FATAL_FAILURE(RunAcross("killed", {"three.bin", "four.bin"}, [&] {
        // The windows', the scheduler's, the queue's, the saver's, ...
        EXPECT_GE(KillProgramSessions(), 7u);
    }));
    // No outage: the server answered all along.
    EXPECT_EQ(ErrorLog().find("Lost the connection"), std::string::npos) << ErrorLog();

    // The server restarted while a run has nothing to do (it waits for
    // work, its quit-when-idle wait long): an NZB handed over afterwards is
    // imported on the windows' session, its files fetched and saved on the
    // threads' sessions, every one of them a new one.
    fs::remove(data / "ErrorLog.log");
    std::array<std::string, 2> bytes;
    const std::array<std::string, 2> names{"five.bin", "six.bin"};
    for (std::size_t k = 0; k < 2; ++k)
        bytes[k] = Post(*server_, names[k], ++article_);
    const fs::path nzb = test::WriteNzb(dir, "restarted.nzb",
                                        {{"p <p@lost.test>",
                                          "lost - \"five.bin\" yEnc (1/1)",
                                          "1700000000",
                                          {kGroup},
                                          {{"1", "5000", "five.bin@lost.test"}}},
                                         {"p <p@lost.test>",
                                          "lost - \"six.bin\" yEnc (1/1)",
                                          "1700000000",
                                          {kGroup},
                                          {{"1", "5000", "six.bin@lost.test"}}}});
    std::vector<std::string> env = Env();
    env.back() = "CVP_TEST_IDLE_POLL_MS=600000";
    // Its picture is taken once its start-up is complete.
    env.push_back("CVP_TEST_SCREENSHOT=" + (dir / "started.png").string());
    env.push_back("CVP_TEST_SCREENSHOT_MS=1");
    Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle"}, env, dir / "restarted.log");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(Within(60, [&] { return fs::exists(dir / "started.png"); })) << Log("restarted");
    ASSERT_GE(ProgramSessions(), 7u);
    ASSERT_TRUE(Maria("stop"));
    ASSERT_TRUE(Maria("start"));
    Reconnect();
    Process handing({"-ini:" + data.string(), nzb.string()}, Env(), dir / "handing.log");
    EXPECT_EQ(handing.Wait(60), 0) << Log("handing");
    EXPECT_TRUE(Within(120, [&] {
        return fs::exists(saves / names[1]) && fs::exists(saves / names[0]) && One("select count(*) from queue") == "0";
    })) << Log("restarted");
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(60), 0) << Log("restarted");
    const std::string log = ErrorLog(), output = Log("restarted");
    for (const char* sign : {"is not connected", "could not be read", "could not be counted", "possible corruption",
                             "Abnormal", "Unable to"}) {
        EXPECT_EQ(log.find(sign), std::string::npos) << sign << "\n" << log;
        EXPECT_EQ(output.find(sign), std::string::npos) << sign << "\n" << output;
    }
    // A thread that met the server while it was down named the loss once,
    // and its end.
    EXPECT_LE(Occurrences(log, "Lost the connection"), 1u) << log;
    if (Occurrences(log, "Lost the connection") == 1) {
        EXPECT_NE(EventLogs().find("is back"), std::string::npos) << EventLogs();
    }
    EXPECT_NE(EventLogs().find("NZB file handed over by another instance"), std::string::npos) << EventLogs();
    EXPECT_EQ(ReadFile(saves / names[0]), bytes[0]);
    EXPECT_EQ(ReadFile(saves / names[1]), bytes[1]);
}

// The server restarted in the middle of a download, while one connection
// waits for an article the news server holds back and the other fetches
// the rest: the threads wait for it, and once it is back every job is
// either fetched or waits again. The run ends on its own with both files.
TEST_P(DatabaseLostRoad, ARestartDuringADownloadLeavesNoJobInProcess) {
    ASSERT_NO_FATAL_FAILURE(PrepareOwnDataFolder());
    server_ = std::make_unique<NntpTestServer>();
    server_->AddGroup(kGroup, 0, 0);
    ASSERT_GT(AddScriptedServer(server_->Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");

    std::uint64_t number = 1;
    test::FileSpec held, flowing;
    const std::string heldBytes = PostParts(*server_, "held.bin", 4, number, held);
    const std::string flowingBytes = PostParts(*server_, "flowing.bin", 6, number, flowing);
    const fs::path nzb = test::WriteNzb(dir, "restart.nzb", {held, flowing});
    // One article held back until the server is back; every other one
    // trickles, so that the second connection is busy when it goes.
    server_->SetFault("ARTICLE <HELD.BIN.P2@", NntpTestServer::Fault::Delay, 0, 120000);
    server_->SetFault("ARTICLE <", NntpTestServer::Fault::Trickle, 300, 40);
    fs::remove(data / "ErrorLog.log");
    Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", nzb.string()}, Env(), dir / "restart.log");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(Within(60, [&] {
        const auto c = server_->Commands();
        const auto at = std::find(c.begin(), c.end(), "ARTICLE <held.bin.p2@lost.test>");
        return at != c.end() && std::count_if(at, c.end(), [](const std::string& line) {
                                    return line.rfind("ARTICLE <flowing.bin", 0) == 0;
                                }) >= 1;
    })) << ::testing::PrintToString(server_->Commands());
    ASSERT_TRUE(Maria("stop"));
    ASSERT_TRUE(Maria("start"));
    server_->ClearFaults();
    const int status = EndedWithin(run, 90);
    Reconnect();
    const std::string log = fs::exists(data / "ErrorLog.log") ? ErrorLog() : "", output = Log("restart");
    EXPECT_EQ(status, 0)
        << output << log << EventLogs()
        << ::testing::PrintToString(
               Column("select concat(QueueID,':',InProcess,':',Error,':',OnHold,':',Description) from queue"));
    EXPECT_EQ(log.find("possible corruption"), std::string::npos) << log;
    EXPECT_EQ(EventLogs().find("Repair"), std::string::npos) << EventLogs();
    EXPECT_TRUE(SavedAs(saves / "held.bin", heldBytes));
    EXPECT_TRUE(SavedAs(saves / "flowing.bin", flowingBytes));
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

// The server restarted while start-up reads the user's settings, who keeps
// bodies in the database: no job runs on the defaults. The run's threads
// wait until the settings are read again; then every file is saved whole
// and every body is a wgbodies row. The restart is placed by the test: the
// settings table is a view whose rows pass a function, in which the
// start-up's read waits for a lock that the test holds while it stops the
// server; the reads after the restart end their own session as often as
// the test asks, so that the settings come a few seconds after the server.
// The first article the run asks for is held back until the test has seen
// whether the settings had been read by then.
TEST_P(DatabaseLostRoad, ARestartWhileTheSettingsAreReadRunsNoJobOnTheDefaults) {
    ASSERT_NO_FATAL_FAILURE(PrepareOwnDataFolder());
    server_ = std::make_unique<NntpTestServer>();
    server_->AddGroup(kGroup, 0, 0);
    ASSERT_GT(AddScriptedServer(server_->Port()), 0);
    Exec("delete from queue");  // the group list is not needed here
    SetSetting("BodiesAsFiles", "No");
    std::uint64_t number = 1;
    test::FileSpec entry;
    const std::string bytes = PostParts(*server_, "chosen.bin", 3, number, entry);
    // Queued and held: the next run's -autostart releases it.
    IniFile ini(data / "cvp.ini");
    ini.WriteString("NZBImport", "Hold", "1");
    ASSERT_EQ(Run("queued", {"-autoquitwhenidle", test::WriteNzb(dir, "chosen.nzb", {entry}).string()}, 60), 0)
        << Log("queued") << ErrorLog();
    ini.WriteString("NZBImport", "Hold", "0");
    ASSERT_EQ(One("select count(*) from queue where OnHold=1"), "3");

    Exec("create table cutonce (What varchar(20) not null) engine=MyISAM");
    Exec("create table settingsread (Session bigint not null) engine=MyISAM");
    Exec("rename table settings to settingsbase");
    gui->ExecRaw("create function settingsrow() returns int modifies sql data begin "
                 "if (select INFO from information_schema.PROCESSLIST where ID=connection_id()) like "
                 "'select SettingName, SettingValue from settings%' then "
                 "if exists (select 1 from cutonce where What='hold') then "
                 "delete from cutonce where What='hold' limit 1; set @held = get_lock('cvp_settings', 600); "
                 "elseif exists (select 1 from cutonce where What='kill') then "
                 "delete from cutonce where What='kill' limit 1; kill connection_id(); "
                 "else insert into settingsread values (connection_id()); end if; end if; return 1; end");
    Exec("create view settings as select SettingName, SettingValue from settingsbase where settingsrow()=1");
    // Two tries of the start-up's read after the restart (four sends each).
    Exec("insert into cutonce values ('hold')");
    for (int k = 0; k < 8; ++k)
        Exec("insert into cutonce values ('kill')");
    ASSERT_EQ(One("select get_lock('cvp_settings', 0)"), "1");
    server_->SetFault("ARTICLE <", NntpTestServer::Fault::Stall);

    fs::remove(data / "ErrorLog.log");
    Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle"}, Env(), dir / "restart.log");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(Within(
        60,
        [&] {
            // (The function's tables stay locked for the read meanwhile.)
            return One("select count(*) from information_schema.PROCESSLIST where STATE='User lock' and INFO like "
                       "'%get_lock(''cvp_settings''%'") == "1";
        }))
        << Log("restart")
        << ::testing::PrintToString(Rows(*gui, "select ID, STATE, INFO from information_schema.PROCESSLIST"));
    ASSERT_TRUE(Maria("stop"));
    {
        // Down until the run has gone on without it: its start-up's tries,
        // then the maintenance thread's, a second apart.
        test::SilentServer dropper(MariaPort(), true);
        ASSERT_NE(dropper.Port(), 0);
        ASSERT_TRUE(Within(60, [&] { return dropper.Connections() >= 6; })) << dropper.Connections();
    }
    ASSERT_TRUE(Maria("start"));
    Reconnect();
    ASSERT_TRUE(Within(120, [&] {
        const auto c = server_->Commands();
        return std::any_of(c.begin(), c.end(), [](const std::string& l) { return l.rfind("ARTICLE <", 0) == 0; });
    })) << Log("restart");
    // The settings had been read when the first job began.
    EXPECT_NE(One("select count(*) from settingsread"), "0");
    EXPECT_EQ(Count("from cutonce"), "0");
    server_->ClearFaults();
    server_->DropSessions();
    const int status = EndedWithin(run, 120);
    Reconnect();
    const std::string log = fs::exists(data / "ErrorLog.log") ? ErrorLog() : "";
    EXPECT_EQ(status, 0) << Log("restart") << log << EventLogs();
    EXPECT_NE(EventLogs().find("Settings read again"), std::string::npos) << EventLogs();
    EXPECT_EQ(log.find("defaults are used"), std::string::npos) << log;
    EXPECT_TRUE(SavedAs(saves / "chosen.bin", bytes));
    // Every body where the user chose.
    EXPECT_EQ(One("select count(*) from wgbodies where PartID like '<chosen.bin.p%'"), "3");
    std::size_t bodyFiles = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data / "Bodies", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        bodyFiles += it->path().extension() == ".cvb" ? 1 : 0;
    EXPECT_EQ(bodyFiles, 0u);
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

// Bodies kept in the database, and an article larger than the server lets
// one statement be (max_allowed_packet): the run says so, naming the
// setting, and fails; the other file is saved. It is no lost database and
// no damaged table.
TEST_P(DatabaseLostRoad, AnArticleLargerThanTheServersPacketLimitIsNamedAsSuch) {
    ASSERT_NO_FATAL_FAILURE(PrepareOwnDataFolder());
    NntpTestServer server;
    server.AddGroup(kGroup, 0, 0);
    const std::string small = Post(server, "small.bin", 1);
    const std::string large = Post(server, "large.bin", 2, 200000);
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    SetSetting("BodiesAsFiles", "No");
    {
        MariaDbConnection admin("admin", Params(""));
        admin.Connect();
        admin.ExecRaw("set global max_allowed_packet=65536");
    }
    const fs::path nzb = test::WriteNzb(dir, "packet.nzb",
                                        {{"p <p@lost.test>",
                                          "lost - \"small.bin\" yEnc (1/1)",
                                          "1700000000",
                                          {kGroup},
                                          {{"1", "5000", "small.bin@lost.test"}}},
                                         {"p <p@lost.test>",
                                          "lost - \"large.bin\" yEnc (1/1)",
                                          "1700000000",
                                          {kGroup},
                                          {{"1", "200000", "large.bin@lost.test"}}}});
    fs::remove(data / "ErrorLog.log");
    const int status = Run("packet", {"-autostart", "-autoquitwhenidle", nzb.string()}, 120);
    const std::string log = fs::exists(data / "ErrorLog.log") ? ErrorLog() : "<no Error Log>";
    EXPECT_EQ(status, kExitRunFailures) << Log("packet") << log << EventLogs();
    EXPECT_NE(log.find("Source: Download incomplete\nlost - \"large.bin\" yEnc\n\n Error:21-Article of "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" bytes is larger than the MySQL server takes in one statement: raise the server's "
                       "max_allowed_packet"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("not available"), std::string::npos) << log;
    EXPECT_EQ(log.find("possible corruption"), std::string::npos) << log;
    EXPECT_EQ(log.find("Lost the connection"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(saves / "small.bin"), small);
    EXPECT_FALSE(fs::exists(saves / "large.bin"));
    // Its job waits in error, its part still counted available.
    const std::string row = One("select ErrCondition from queue where Error=1");
    EXPECT_EQ(row.rfind("21-Article of ", 0), 0u) << row;
    EXPECT_NE(row.find(" bytes is larger than the MySQL server takes in one statement, see the Error Log"),
              std::string::npos)
        << row;
    EXPECT_EQ(One("select count(*) from wgparts00 where GotPart=2"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseLostRoad, ::testing::Values(Engine::MySQL), test::EngineName);

// A session that ends right after one of the scheduler's changes (or the
// NZB import's) ran (a trigger that ends its own session, on the tests'
// MariaDB with the program's MyISAM tables): the change is sent again, or
// its step done again, and the loss is no table's damage. Each run ends on
// its own with every file saved under its name.
class SessionEndedRoad : public RoadHarness {
protected:
    // An unattended run downloads its own NZB, whose file the server holds
    // back, while a later start hands it a second NZB whose import ends its
    // session once (after its first row in `table`: its first part, or its
    // first download request). On the tables the program makes (MyISAM),
    // which keep what the cut import wrote, or on InnoDB.
    void HandOverLosingItsSession(bool innoDB, const std::string& table = "wgparts00") {
        ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(innoDB));
        std::vector<std::string> switches = {"-autostart", "-autoquitwhenidle"};
        if (innoDB)
            switches.push_back("-innodb");
        NntpTestServer server;
        server.AddGroup(kGroup, 0, 0);
        ASSERT_GT(AddScriptedServer(server.Port()), 0);
        ASSERT_EQ(Run("groups", switches, 60), 0) << Log("groups");
        IniFile ini(data / "cvp.ini");
        ini.WriteString("NZBImport", "SaveDir", saves.string());
        ini.WriteString("Database", "RetrySeconds", "1");
        ini.WriteString("Database", "RetryMaxSeconds", "1");
        Exec("create table cutonce (What varchar(20) not null) engine=MyISAM");
        gui->ExecRaw("create trigger cuthandover after insert on " + table +
                     " for each row begin if exists (select 1 from cutonce where What='handover') then delete from "
                     "cutonce where What='handover' limit 1; kill connection_id(); end if; end");

        std::uint64_t number = 1;
        test::FileSpec own, a, b;
        const std::string ownBytes = PostParts(server, "own.bin", 1, number, own);
        const std::string aBytes = PostParts(server, "handed-1.bin", 2, number, a);
        const std::string bBytes = PostParts(server, "handed-2.bin", 2, number, b);
        const fs::path ownNzb = test::WriteNzb(dir, "own.nzb", {own});
        const fs::path handedNzb = test::WriteNzb(dir, "handed.nzb", {a, b});
        // The run's own file comes once the hand-over is done.
        server.SetFault("ARTICLE <OWN.BIN", NntpTestServer::Fault::Delay, 0, 120000);
        std::vector<std::string> args = {"-ini:" + data.string()};
        args.insert(args.end(), switches.begin(), switches.end());
        args.push_back(ownNzb.string());
        Process first(args, Env(), dir / "first.log");
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(Within(60, [&] {
            const auto c = server.Commands();
            return std::find(c.begin(), c.end(), "ARTICLE <own.bin.p1@lost.test>") != c.end();
        })) << ReadFile(dir / "first.log");

        Exec("insert into cutonce values ('handover')");
        Process second({"-ini:" + data.string(), handedNzb.string()}, Env(), dir / "second.log");
        EXPECT_EQ(second.Wait(60), 0) << ReadFile(dir / "second.log");
        server.ClearFaults();
        int status = first.Wait(90);
        if (status == -1) {
            first.Signal(SIGTERM);
            first.Wait(60);
        }
        const std::string log = fs::exists(data / "ErrorLog.log") ? ErrorLog() : "";
        EXPECT_EQ(status, 0) << ReadFile(dir / "first.log") << log << EventLogs();
        // The import did lose its session, and waited for the next.
        EXPECT_EQ(Count("from cutonce"), "0");
        EXPECT_NE(EventLogs().find("NZB file handed over by another instance"), std::string::npos) << EventLogs();
        EXPECT_NE(EventLogs().find("The database is out of reach; the request waits for it"), std::string::npos)
            << EventLogs();
        EXPECT_EQ(log.find("Unable to import the NZB file"), std::string::npos) << log;
        EXPECT_TRUE(SavedAs(saves / "own.bin", ownBytes));
        EXPECT_TRUE(SavedAs(saves / "handed-1.bin", aBytes));
        EXPECT_TRUE(SavedAs(saves / "handed-2.bin", bBytes));
        EXPECT_EQ(FileNames(saves), (std::vector<std::string>{"handed-1.bin", "handed-2.bin", "own.bin"}));
        EXPECT_EQ(One("select count(*) from queue"), "0");
        EXPECT_EQ(One("select count(*) from queuedata"), "0");
    }
};

TEST_P(SessionEndedRoad, ASessionEndedRightAfterAChangeCostsNoFile) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(false));
    NntpTestServer server;
    server.AddGroup(kGroup, 0, 0);
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");

    struct Cut {
        const char* name;
        const char* table;
        const char* event;
        const char* when;  // of the row: the change the session ends after
        // The sessions ended in the run, by cut (its own name once if none).
        std::vector<std::string> arms = {};
        // Bodies kept in the database ("Use File System" No).
        bool bodiesInTable = false;
        // An Event Log line the run writes.
        const char* logged = nullptr;
    };
    const Cut cuts[] = {
        {"handover", "queue", "after update", "old.InProcess=0 and new.InProcess=1"},
        {"gotpart", "wgparts00", "after update", "old.GotPart=0 and new.GotPart=1"},
        // The attachment's row got in, or it did not.
        {"listed", "wgattach", "after insert", "true"},
        {"unlisted", "wgattach", "before insert", "true"},
        // A finished job's row not deleted: sent again; or, every send cut,
        // the job waits again (and its release is sent again when cut too).
        {"removed", "queue", "before delete", "true"},
        {"unremoved", "queue", "before delete", "true", {"unremoved", "unremoved", "unremoved", "unremoved"}},
        {"released",
         "queue",
         "before update",
         "old.InProcess=1 and new.InProcess=0",
         {"unremoved", "unremoved", "unremoved", "unremoved", "released"}},
        // The NZB's import cut after its first part row: the import done
        // again completes the message.
        {"imported", "wgparts00", "after insert", "true"},
        // The combined message's header not marked downloaded: sent again.
        {"retrieved", "wgheaders", "before update", "old.Retrieved=0 and new.Retrieved=1"},
        // The save's end cut twice in a row, at its last statement: looked
        // up before the save runs again, no second copy.
        {"saveend", "attachqueue", "before delete", "true", {"saveend", "saveend"}, false, "is written again"},
        // A part's body row cut before it got in (once, and on every send
        // of one fetch and the next), or after: no full table.
        {"body", "wgbodies", "before insert", "true", {}, true},
        {"bodyin", "wgbodies", "after insert", "true", {}, true},
        {"bodies", "wgbodies", "before insert", "true", {"body", "body", "body"}, true},
    };
    // A trigger ends its session once for each row of `cutonce` with its name.
    Exec("create table cutonce (What varchar(20) not null) engine=MyISAM");
    for (const Cut& c : cuts)
        gui->ExecRaw(std::string("create trigger cut") + c.name + " " + c.event + " on " + c.table +
                     " for each row begin if " + c.when + " and exists (select 1 from cutonce where What='" + c.name +
                     "') then delete from cutonce where What='" + c.name +
                     "' limit 1; kill connection_id(); end if; end");

    std::uint64_t number = 1;
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        const fs::path folder = saves / c.name;
        IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", folder.string());
        const std::string first = std::string(c.name) + "-1.bin", second = std::string(c.name) + "-2.bin";
        test::FileSpec a, b;
        const std::string firstBytes = PostParts(server, first, 2, number, a);
        const std::string secondBytes = PostParts(server, second, 2, number, b);
        const fs::path nzb = test::WriteNzb(dir, std::string(c.name) + ".nzb", {a, b});
        for (const std::string& arm : c.arms.empty() ? std::vector<std::string>{c.name} : c.arms)
            Exec("insert into cutonce values ('" + arm + "')");
        SetSetting("BodiesAsFiles", c.bodiesInTable ? "No" : "Yes");
        fs::remove(data / "ErrorLog.log");
        for (const auto& e : fs::directory_iterator(data))
            if (e.path().filename().string().rfind("EventLog", 0) == 0)
                fs::remove(e.path());
        Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", nzb.string()}, Env(),
                    dir / (std::string(c.name) + ".log"));
        ASSERT_TRUE(run.Started());
        const int status = EndedWithin(run, 60);
        const std::string log = fs::exists(data / "ErrorLog.log") ? ErrorLog() : "", output = Log(c.name);
        EXPECT_EQ(status, 0) << output << log
                             << ::testing::PrintToString(Column("select concat(QueueID,':',InProcess,':',Error,':',"
                                                                "OnHold,':',Description) from queue"));
        // The session did end.
        EXPECT_EQ(Count("from cutonce"), "0") << ::testing::PrintToString(Column("select What from cutonce"));
        EXPECT_EQ(log.find("possible corruption"), std::string::npos) << log;
        EXPECT_EQ(log.find("may be full"), std::string::npos) << log;
        EXPECT_EQ(EventLogs().find("Repair"), std::string::npos) << EventLogs();
        if (c.logged) {
            EXPECT_NE(EventLogs().find(c.logged), std::string::npos) << EventLogs();
        }
        EXPECT_TRUE(SavedAs(folder / first, firstBytes)) << first;
        EXPECT_TRUE(SavedAs(folder / second, secondBytes)) << second;
        // Nothing else: no message saved as its text in a file's place, no
        // file saved twice.
        EXPECT_EQ(FileNames(folder), (std::vector<std::string>{first, second}));
        // Each listed once as the message's attachment, saved where it is.
        EXPECT_EQ(Column("select Filename from wgattach where Filename like '" + std::string(c.name) +
                         "-%' order by Filename"),
                  (std::vector<std::string>{first, second}));
        EXPECT_EQ(Column("select SavePath from wgattach where Filename like '" + std::string(c.name) +
                         "-%' order by Filename"),
                  (std::vector<std::string>{(folder / first).string(), (folder / second).string()}));
        EXPECT_EQ(One("select count(*) from queue"), "0");
        // Both messages marked downloaded, neither queued any more.
        EXPECT_EQ(One("select count(*) from wgheaders where Retrieved=1 and IsQueued=0 and Subject like '%\"" +
                      std::string(c.name) + "-%'"),
                  "2");
        Exec("delete from cutonce");
        Exec("delete from queue");
    }
}

// Bodies kept in a bodies table that is full (MyISAM, 64 KiB at most): the
// engine's own word stops every thread, and the unattended run ends by
// itself saying it failed, its jobs kept. Once there is room, the next run
// downloads them.
TEST_P(SessionEndedRoad, AFullBodiesTableEndsTheUnattendedRunAsFailed) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(false));
    NntpTestServer server;
    server.AddGroup(kGroup, 0, 0);
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    SetSetting("BodiesAsFiles", "No");
    Exec("alter table wgbodies engine=MyISAM max_rows=1 avg_row_length=1");
    // Filled up to less room than one part's body takes.
    int fills = 0;
    for (const int size : {16000, 1000}) {
        for (bool full = false; !full && fills < 100;) {
            try {
                Exec("insert into wgbodies (PartID, Article) values ('fill" + std::to_string(fills++) +
                     "', repeat('x', " + std::to_string(size) + "))");
            } catch (const DatabaseError& e) {
                ASSERT_TRUE(e.DiskFull()) << e.what();
                full = true;
            }
        }
    }
    ASSERT_LT(fills, 100);

    std::uint64_t number = 1;
    const fs::path folder = saves / "full";
    IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", folder.string());
    test::FileSpec a, b;
    const std::string firstBytes = PostParts(server, "full-1.bin", 2, number, a);
    const std::string secondBytes = PostParts(server, "full-2.bin", 2, number, b);
    const fs::path nzb = test::WriteNzb(dir, "full.nzb", {a, b});
    fs::remove(data / "ErrorLog.log");
    Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", nzb.string()}, Env(), dir / "full.log");
    ASSERT_TRUE(run.Started());
    const int status = EndedWithin(run, 60);
    const std::string log = fs::exists(data / "ErrorLog.log") ? ErrorLog() : "";
    EXPECT_EQ(status, kExitRunFailures) << Log("full") << log << EventLogs();
    EXPECT_NE(log.find("WGBodies table may be full"), std::string::npos) << log;
    EXPECT_NE(One("select count(*) from queue"), "0");

    Exec("delete from wgbodies where PartID like 'fill%'");
    Exec("alter table wgbodies max_rows=200000000000 avg_row_length=50");
    EXPECT_EQ(Run("again", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("again");
    EXPECT_TRUE(SavedAs(folder / "full-1.bin", firstBytes));
    EXPECT_TRUE(SavedAs(folder / "full-2.bin", secondBytes));
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

// InnoDB tables: the NZB's import loses its session and waits for its
// next try while the run has started and waits for idle; the requests it
// then writes are expanded slowly (a trigger's sleep on each job), in a
// transaction that the idle count cannot see into. The run ends only once
// both files are saved.
TEST_P(SessionEndedRoad, AnNzbImportedLateIsDownloadedBeforeTheRunEnds) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(true));
    ASSERT_EQ(One("select ENGINE from information_schema.TABLES where TABLE_SCHEMA=database() and "
                  "TABLE_NAME='queue'"),
              "InnoDB");
    NntpTestServer server;
    server.AddGroup(kGroup, 0, 0);
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle", "-innodb"}, 60), 0) << Log("groups");

    // The import's first try ends its session; the next comes after the
    // run's threads are idle.
    IniFile(data / "cvp.ini").WriteString("Database", "RetrySeconds", "2");
    Exec("create table cutonce (What varchar(20) not null) engine=MyISAM");
    Exec("insert into cutonce values ('import')");
    gui->ExecRaw("create trigger cutimport after insert on queuedata for each row begin if exists (select 1 from "
                 "cutonce where What='import') then delete from cutonce where What='import' limit 1; kill "
                 "connection_id(); end if; end");
    gui->ExecRaw("create trigger slowjob before insert on queue for each row begin do sleep(0.4); end");

    std::uint64_t number = 1;
    const fs::path folder = saves / "late";
    IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", folder.string());
    test::FileSpec a, b;
    const std::string firstBytes = PostParts(server, "late-1.bin", 2, number, a);
    const std::string secondBytes = PostParts(server, "late-2.bin", 2, number, b);
    const fs::path nzb = test::WriteNzb(dir, "late.nzb", {a, b});
    fs::remove(data / "ErrorLog.log");
    Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", "-innodb", nzb.string()}, Env(),
                dir / "late.log");
    ASSERT_TRUE(run.Started());
    const int status = EndedWithin(run, 90);
    const std::string log = fs::exists(data / "ErrorLog.log") ? ErrorLog() : "", output = Log("late");
    EXPECT_EQ(status, 0) << output << log << EventLogs();
    // The import did wait for its session.
    EXPECT_EQ(Count("from cutonce"), "0");
    EXPECT_NE(EventLogs().find("The database is out of reach; the request waits for it"), std::string::npos)
        << EventLogs();
    EXPECT_TRUE(SavedAs(folder / "late-1.bin", firstBytes));
    EXPECT_TRUE(SavedAs(folder / "late-2.bin", secondBytes));
    EXPECT_EQ(One("select count(*) from queue"), "0");
    EXPECT_EQ(One("select count(*) from queuedata"), "0");
}

// The header import's pass after a file (the navigator's new-data mark)
// whose read ends its session: the file is read again, or its mark is left,
// and no table is taken for damaged. The group's subscription table is a
// view here whose group name goes through a function that ends its own
// session while the pass's read runs, as often as `cutonce` asks.
TEST_P(SessionEndedRoad, ASessionEndedInTheImportsPassCostsNoHeader) {
    constexpr int kMessages = 30;
    constexpr const char* kHeaderGroup = "alt.binaries.passes";
    NntpTestServer server;
    server.AddGroup(kHeaderGroup, 0, 0);
    std::uint64_t number = 1;
    for (int m = 1; m <= kMessages; ++m)
        for (int k = 1; k <= 2; ++k) {
            test::NntpTestArticle a;
            a.Number = number++;
            a.MessageID = "<m" + std::to_string(m) + ".p" + std::to_string(k) + "@passes.test>";
            a.Subject = "passes - \"file" + std::to_string(m) + ".bin\" yEnc (" + std::to_string(k) + "/2)";
            server.AddArticle(kHeaderGroup, a);
        }
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(false));
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Passes", {kHeaderGroup}, "Scripted");
    ASSERT_GT(wg, 0);

    Exec("create table cutonce (What varchar(20) not null) engine=MyISAM");
    Exec("rename table newsgroups to newsgroupsbase");
    std::string columns;
    for (const std::string& c : Column("select COLUMN_NAME from information_schema.COLUMNS where "
                                       "TABLE_SCHEMA=database() and TABLE_NAME='newsgroupsbase' order by "
                                       "ORDINAL_POSITION"))
        columns += (columns.empty() ? "" : ",") + (c == "GroupName" ? "cutread(GroupName) as GroupName" : c);
    gui->ExecRaw(
        "create function cutread(g varchar(100)) returns varchar(100) modifies sql data begin "
        "if exists (select 1 from cutonce where What='read') and (select INFO from information_schema.PROCESSLIST "
        "where ID=connection_id()) like '%inner join newsgroups%IsRead=0%' then "
        "delete from cutonce where What='read' limit 1; kill connection_id(); end if; return g; end");
    Exec("create view newsgroups as select " + columns + " from newsgroupsbase");
    // Twice: a read outside the import's transaction is sent once more.
    Exec("insert into cutonce values ('read'), ('read')");

    fs::remove(data / "ErrorLog.log");
    const int status = Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 120);
    const std::string log = fs::exists(data / "ErrorLog.log") ? ErrorLog() : "";
    EXPECT_EQ(Count("from cutonce"), "0");
    EXPECT_EQ(status, 0) << Log("headers") << log << EventLogs();
    EXPECT_EQ(log.find("possible corruption"), std::string::npos) << log;
    EXPECT_EQ(EventLogs().find("Repair"), std::string::npos) << EventLogs();
    EXPECT_EQ(Count("from wgheaders where WorkgroupID=" + std::to_string(wg)), std::to_string(kMessages));
    EXPECT_EQ(Count("from " + PartsTableName(wg)), std::to_string(2 * kMessages));
}

TEST_P(SessionEndedRoad, AHandedOverNzbWhoseImportLosesItsSessionIsImportedAgain) { HandOverLosingItsSession(false); }

// Cut after its download request: the request the first try left is the
// one the next try would write.
TEST_P(SessionEndedRoad, AHandedOverNzbWhoseImportLosesItsSessionAfterItsRequestIsImportedAgain) {
    HandOverLosingItsSession(false, "queuedata");
}

TEST_P(SessionEndedRoad, AHandedOverNzbWhoseImportLosesItsSessionIsImportedAgainOnInnoDb) {
    HandOverLosingItsSession(true);
}

INSTANTIATE_TEST_SUITE_P(Engines, SessionEndedRoad, ::testing::Values(Engine::MySQL), test::EngineName);

// An unattended run whose queue thread a table failure stops (a trigger
// refuses the jobs' insert, and in the next run their release): each run
// ends by itself with the failure status, the requests (then the jobs made
// of them) kept, and the run after them downloads every file. On the
// embedded database, and on MariaDB with the tables the program makes
// (MyISAM) and with -innodb.
class QueueStopRoad : public RoadHarness {
protected:
    void EachRunEndsAndTheNextDownloads(bool innodb);
    // A trigger that refuses the rows of `table` that `when` (of old.* and
    // new.*) picks.
    void Refuse(const std::string& name, const std::string& event, const std::string& table, const std::string& when) {
        if (GetParam() == Engine::ADS)
            gui->ExecRaw("create trigger " + name + " " + event + " on " + table + " when " + when +
                         " begin select raise(abort, 'refused by the test'); end");
        else
            gui->ExecRaw("create trigger " + name + " " + event + " on " + table + " for each row begin if " + when +
                         " then signal sqlstate '45000' set message_text = 'refused by the test'; end if; end");
    }
};

class QueueStopInnoDbRoad : public QueueStopRoad {};

void QueueStopRoad::EachRunEndsAndTheNextDownloads(bool innodb) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(innodb));
    NntpTestServer server;
    server.AddGroup(kGroup, 0, 0);
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    Exec("delete from queue");  // the group list is not needed here
    std::vector<std::string> args = {"-autostart", "-autoquitwhenidle"};
    if (innodb)
        args.push_back("-innodb");
    std::uint64_t number = 1;
    const fs::path folder = saves / "stopped";
    IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", folder.string());
    test::FileSpec a, b;
    const std::string firstBytes = PostParts(server, "stopped-1.bin", 2, number, a);
    const std::string secondBytes = PostParts(server, "stopped-2.bin", 2, number, b);
    const fs::path nzb = test::WriteNzb(dir, "stopped.nzb", {a, b});
    const auto jobs = [&] {
        return Rows(*gui, "select JobType, InProcess, OnHold, Error from queue order by QueueID");
    };

    struct Stop {
        const char* name;
        const char* event;
        const char* when;
        const char* block;  // the queue thread's own Error Log block
        std::vector<std::string> jobs;
        const char* requests;
    };
    const Stop stops[] = {
        // The NZB's requests are kept.
        {"insert", "before insert", "new.JobType like 'GETBODY%'", "Unable to add new job to QUEUE", {}, "2"},
        // Their jobs are made and kept as the queue thread staged them.
        {"release", "before update", "old.InProcess=2 and new.InProcess=0", "Unable to update QUEUE",
         std::vector<std::string>(4, "GETBODY:2:0:0"), "0"},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        Refuse(std::string("refuse") + stop.name, stop.event, "queue", stop.when);
        fs::remove(data / "ErrorLog.log");
        std::vector<std::string> run = args;
        if (&stop == stops)
            run.push_back(nzb.string());
        const int status = Run(stop.name, run, 60);
        const std::string log = fs::exists(data / "ErrorLog.log") ? ErrorLog() : "";
        EXPECT_EQ(status, kExitRunFailures) << Log(stop.name) << log << EventLogs();
        EXPECT_NE(log.find(stop.block), std::string::npos) << log;
        EXPECT_NE(log.find("refused by the test"), std::string::npos) << log;
        EXPECT_NE(log.find("Abnormal shutdown"), std::string::npos) << log;
        EXPECT_EQ(jobs(), stop.jobs);
        EXPECT_EQ(One("select count(*) from queuedata"), stop.requests);
        EXPECT_FALSE(fs::exists(folder));
        Exec(std::string("drop trigger refuse") + stop.name);
    }

    EXPECT_EQ(Run("next", args, 60), 0) << Log("next") << ErrorLog();
    EXPECT_TRUE(SavedAs(folder / "stopped-1.bin", firstBytes));
    EXPECT_TRUE(SavedAs(folder / "stopped-2.bin", secondBytes));
    EXPECT_EQ(One("select count(*) from queue"), "0");
    EXPECT_EQ(One("select count(*) from queuedata"), "0");
}

TEST_P(QueueStopRoad, AStoppedQueueThreadEndsTheRunAndTheNextRunDownloads) {
    EachRunEndsAndTheNextDownloads(test::kMyIsamTables);
}

TEST_P(QueueStopInnoDbRoad, AStoppedQueueThreadEndsTheRunAndTheNextRunDownloads) {
    EachRunEndsAndTheNextDownloads(true);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueueStopRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, QueueStopInnoDbRoad, ::testing::Values(Engine::MySQL), test::EngineName);

// An unattended run that nothing can serve: every news server switched off,
// then no news server at all, then jobs bound to a server that is gone. The
// run says why (Error Log and stderr) and ends with the failure status, its
// jobs kept (held for the next run); with the server switched on again, the
// next run downloads them.
class NoServerRoad : public RoadHarness {};

TEST_P(NoServerRoad, ARunThatNoServerCanServeSaysWhyAndEnds) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(test::kMyIsamTables));
    NntpTestServer server;
    server.AddGroup(kGroup, 0, 0);
    const int serverID = AddScriptedServer(server.Port());
    ASSERT_GT(serverID, 0);
    Exec("delete from queue");  // the group list is not needed here
    std::uint64_t number = 1;
    const fs::path folder = saves / "unserved";
    IniFile ini(data / "cvp.ini");
    ini.WriteString("NZBImport", "SaveDir", folder.string());
    const auto held = [&] { return Rows(*gui, "select OnHold, HoldReason from queue order by QueueID"); };
    const auto said = [&](const std::string& name, const std::string& reason) {
        const std::string text = reason + ": the queued jobs cannot be downloaded";
        EXPECT_NE(ErrorLog().find(text), std::string::npos) << ErrorLog();
        EXPECT_NE(Log(name).find(text), std::string::npos) << Log(name);
    };

    // Queued (held) while the server was on, then the server switched off.
    test::FileSpec entry;
    const std::string bytes = PostParts(server, "off.bin", 2, number, entry);
    ini.WriteString("NZBImport", "Hold", "1");
    ASSERT_EQ(Run("queued", {"-autoquitwhenidle", test::WriteNzb(dir, "off.nzb", {entry}).string()}, 60), 0)
        << Log("queued") << ErrorLog();
    ini.WriteString("NZBImport", "Hold", "0");
    ASSERT_EQ(held().size(), 2u);
    ASSERT_TRUE(ToggleServerDisabled(*gui, serverID));
    EXPECT_EQ(Run("off", {"-autostart", "-autoquitwhenidle"}, 60), kExitRunFailures) << Log("off") << ErrorLog();
    said("off", "Every news server is disabled");
    EXPECT_EQ(held(), std::vector<std::string>(2, "1:Every news server is disabled"));
    // Switched on again: the next run downloads what was held.
    ASSERT_TRUE(ToggleServerDisabled(*gui, serverID));
    fs::remove(data / "ErrorLog.log");
    EXPECT_EQ(Run("on", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("on") << ErrorLog();
    EXPECT_TRUE(SavedAs(folder / "off.bin", bytes));
    EXPECT_EQ(One("select count(*) from queue"), "0");

    // Handed an NZB while the server is switched off: its jobs are that
    // server's all the same, so once it is on again the next run downloads them.
    ASSERT_TRUE(ToggleServerDisabled(*gui, serverID));
    const std::string later = PostParts(server, "later.bin", 2, number, entry);
    fs::remove(data / "ErrorLog.log");
    EXPECT_EQ(Run("handed", {"-autostart", "-autoquitwhenidle", test::WriteNzb(dir, "later.nzb", {entry}).string()},
                  60),
              kExitRunFailures)
        << Log("handed") << ErrorLog();
    said("handed", "Every news server is disabled");
    EXPECT_EQ(held(), std::vector<std::string>(2, "1:Every news server is disabled"));
    ASSERT_TRUE(ToggleServerDisabled(*gui, serverID));
    fs::remove(data / "ErrorLog.log");
    EXPECT_EQ(Run("later", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("later") << ErrorLog();
    EXPECT_TRUE(SavedAs(folder / "later.bin", later));
    EXPECT_EQ(One("select count(*) from queue"), "0");

    // No news server at all: an NZB's jobs wait for none.
    Exec("delete from servers");
    const std::string noneBytes = PostParts(server, "none.bin", 2, number, entry);
    const std::string none = test::WriteNzb(dir, "none.nzb", {entry}).string();
    EXPECT_EQ(Run("none", {"-autostart", "-autoquitwhenidle", none}, 60), kExitRunFailures)
        << Log("none") << ErrorLog();
    said("none", "There is no news server");
    EXPECT_EQ(held(), std::vector<std::string>(2, "1:There is no news server"));

    // Those jobs were made for no server; once a server is added, the next
    // run gives them, and their message, to it and downloads them.
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    Exec("delete from queue where JobType<>'GETBODY'");  // its group list is not needed
    fs::remove(data / "ErrorLog.log");
    EXPECT_EQ(Run("added", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("added") << ErrorLog();
    EXPECT_EQ(ErrorLog().find("switched off or gone"), std::string::npos) << ErrorLog();
    EXPECT_TRUE(SavedAs(folder / "none.bin", noneBytes));
    EXPECT_EQ(One("select count(*) from queue"), "0");
    EXPECT_EQ(One("select count(*) from wgheaders where WorkgroupID=0 and NewsgroupID=0"), "0");
}

// An NZB whose save folder is longer than a job keeps (200 bytes) is refused
// with the reason, on the command line and handed over, on either engine:
// its files are never saved in a folder cut short. The same NZB with a
// folder that fits is downloaded there.
class LongSaveFolderRoad : public RoadHarness {};

TEST_P(LongSaveFolderRoad, AnNzbWhoseSaveFolderIsTooLongIsRefusedWithTheReason) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(test::kMyIsamTables));
    NntpTestServer server;
    server.AddGroup(kGroup, 0, 0);
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    Exec("delete from queue");  // the group list is not needed here
    std::uint64_t number = 1;
    test::FileSpec entry;
    const std::string bytes = PostParts(server, "deep.bin", 2, number, entry);
    const std::string nzb = test::WriteNzb(dir, "deep.nzb", {entry}).string();
    // 300 bytes: the saves folder, then levels of 50 bytes, then a last level
    // of what is left (at least one byte, whatever the saves folder's length).
    std::string folder = saves.string();
    ASSERT_LE(folder.size() + 2, 300u) << folder;
    while (300 - folder.size() >= 51 + 2)
        folder += "/" + std::string(50, 'd');
    folder += "/" + std::string(300 - folder.size() - 1, 'e');
    ASSERT_EQ(folder.size(), 300u);
    IniFile ini(data / "cvp.ini");
    ini.WriteString("NZBImport", "SaveDir", folder);
    const std::string reason = "the save folder is 300 bytes long; a download keeps at most 200: " + folder;

    EXPECT_EQ(Run("long", {"-autostart", "-autoquitwhenidle", nzb}, 60), 1) << Log("long");
    EXPECT_NE(ErrorLog().find(reason), std::string::npos) << ErrorLog();
    EXPECT_EQ(One("select count(*) from queue"), "0");
    EXPECT_EQ(One("select count(*) from queuedata"), "0");
    EXPECT_EQ(One("select count(*) from wgheaders"), "0");
    // Nothing saved anywhere under the saves folder.
    for (const auto& e : fs::recursive_directory_iterator(saves))
        EXPECT_FALSE(e.is_regular_file()) << e.path();

    // Handed to a run already going: counted in its status. The run's own
    // download was queued (held) before, into a folder that fits.
    ini.WriteString("NZBImport", "SaveDir", (saves / "fits").string());
    ini.WriteString("NZBImport", "Hold", "1");
    ASSERT_NO_FATAL_FAILURE(PostParts(server, "first.bin", 2, number, entry));
    ASSERT_EQ(Run("queued", {"-autoquitwhenidle", test::WriteNzb(dir, "first.nzb", {entry}).string()}, 60), 0)
        << Log("queued") << ErrorLog();
    ini.WriteString("NZBImport", "Hold", "0");
    ini.WriteString("NZBImport", "SaveDir", folder);
    fs::remove(data / "ErrorLog.log");
    {
        // Its first article is held back until the hand-over is done.
        server.SetFault("ARTICLE <FIRST.BIN.P1@", NntpTestServer::Fault::Delay, 0, 120000);
        Process going({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle"}, Env(), dir / "going.log");
        ASSERT_TRUE(going.Started());
        ASSERT_TRUE(Within(60, [&] {
            const auto c = server.Commands();
            return std::find(c.begin(), c.end(), "ARTICLE <first.bin.p1@lost.test>") != c.end();
        })) << ReadFile(dir / "going.log");
        // Taken by the running instance, which imports it before its end.
        EXPECT_EQ(Run("handed", {nzb}, 60), 0) << Log("handed");
        server.ClearFaults();
        EXPECT_EQ(going.Wait(60), kExitRunFailures) << ReadFile(dir / "going.log");
    }
    EXPECT_NE(ErrorLog().find(reason), std::string::npos) << ErrorLog();
    EXPECT_TRUE(fs::exists(saves / "fits" / "first.bin"));
    EXPECT_EQ(One("select count(*) from wgheaders where Subject like '%deep.bin%'"), "0");

    // A folder that fits, to its last byte, of two-byte letters (a MariaDB
    // column of latin1 characters counts the bytes): downloaded there whole.
    std::string whole = saves.string() + "/";
    while (whole.size() + 2 <= 200)
        whole += "\xC3\xA9";  // é
    whole.resize(200, 'f');
    ASSERT_EQ(whole.size(), 200u);
    const fs::path fits = whole;
    ini.WriteString("NZBImport", "SaveDir", fits.string());
    fs::remove(data / "ErrorLog.log");
    EXPECT_EQ(Run("fits", {"-autostart", "-autoquitwhenidle", nzb}, 60), 0) << Log("fits") << ErrorLog();
    EXPECT_TRUE(SavedAs(fits / "deep.bin", bytes));
}

INSTANTIATE_TEST_SUITE_P(Engines, LongSaveFolderRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

INSTANTIATE_TEST_SUITE_P(Engines, NoServerRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
