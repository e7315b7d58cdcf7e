// Runs the built program on a real database: new-header requests, a
// killed run and its repair question, a MariaDB catalog.
#include "ProgramProcess.h"
#include "core/base/ThreadControl.h"
#include "shell/SingleInstance.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cvp {
namespace {

// A loopback port that refuses connections for as long as the object
// lives: bound and never listened on, so no other program can take it.
class RefusedPort {
public:
    RefusedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~RefusedPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(ProgramTest, NewHeadersAreRequestedAndTheRunStillEnds) {
    // The test's own refusing port, not 119: a machine may run a news server.
    RefusedPort refused;
    ASSERT_GT(refused.Port(), 0);
    const std::string port = std::to_string(refused.Port());
    Process setup({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "setup.log");
    ASSERT_EQ(setup.Wait(60), 0) << ReadFile(dir / "setup.log");
    {
        SqliteConnection c("seed", DatabaseFile());
        c.Connect();
        c.ExecRaw("insert into servers (ServerID, ServerName, ServerAddr, Port) values (1, 'news', '127.0.0.1', '" +
                  port + "')");
        c.ExecRaw("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (1, 1, 'alt.test')");
        c.ExecRaw("insert into workgroups (WorkGroupID, Description) values (1, 'Test')");
        c.ExecRaw("insert into workgrpdtl (WorkgroupID, NewsGroupID) values (1, 1)");
    }
    Process p({"-ini:" + data.string(), "-autoquitwhenidle", "-getnewheaders", "-autostart"}, Env(),
              dir / "out.log");
    // The scheduler runs the job on a server that refuses the connection:
    // three connects, the outage in the Error Log once (the server's name,
    // what to check, no return code where nothing replied), then the job
    // ends in error (in the Error Log too) and the run still ends, with the
    // status that says a job failed.
    EXPECT_EQ(p.Wait(60), kExitRunFailures) << ReadFile(dir / "out.log");
    EXPECT_EQ(Column(DatabaseFile(), "select JobType||'|'||JobParams||'|'||OnHold||'|'||Error||'|'||ErrCondition "
                                     "from queue"),
              std::vector<std::string>{"GETHEADERS|LAST10000|0|1|0-Could not connect to 127.0.0.1:" + port +
                                       ": Connection refused"});
    const std::string errors = ReadFile(data / "ErrorLog.log");
    EXPECT_EQ(Count(errors, "Module: "), 2u) << errors;
    EXPECT_EQ(Count(errors, "Connection failure: news: Could not connect to 127.0.0.1:" + port +
                                ": Connection refused\n\n Error:No reply from the server. Check its address and "
                                "port, its SSL setting and that no firewall blocks the connection.\n"),
              1u)
        << errors;
    EXPECT_EQ(Count(errors, "return code"), 0u) << errors;
    EXPECT_EQ(Count(errors, "Source: Job ended in error\nGet new headers in alt.test (server news)\n\n"
                            " Error:0-Could not connect to 127.0.0.1:" +
                                port + ": Connection refused\n"),
              1u)
        << errors;

    // The next -autostart takes the job up (the server may be back): still
    // refused, it ends in error again, and so does the run.
    Process again({"-ini:" + data.string(), "-autoquitwhenidle", "-autostart", "-schedulercycle:0"}, Env(),
                  dir / "again.log");
    EXPECT_EQ(again.Wait(60), kExitRunFailures) << ReadFile(dir / "again.log");
    EXPECT_EQ(Column(DatabaseFile(), "select OnHold||'|'||Error from queue where JobType='GETHEADERS'"),
              std::vector<std::string>{"0|1"});
}

TEST_F(ProgramTest, KilledRunIsNotedOnceAtTheNextStart) {
    std::vector<std::string> env = Env();
    env.back() = "CVP_TEST_IDLE_POLL_MS=600000";
    Process first({"-ini:" + data.string(), "-autoquitwhenidle"}, env, dir / "first.log");
    ASSERT_TRUE(WaitForFile(data / "init.dat", 60)) << ReadFile(dir / "first.log");
    first.Signal(SIGKILL);
    EXPECT_LT(first.Wait(10), -1000);
    ASSERT_TRUE(fs::exists(data / "init.dat"));

    // This build has no database repair to run: the abnormal end is noted
    // in the Event Log, and no repair is offered that would do nothing.
    Process second({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "second.log");
    EXPECT_EQ(second.Wait(60), 0) << ReadFile(dir / "second.log");
    const std::string out = ReadFile(dir / "second.log");
    EXPECT_EQ(Count(out, "Would you like to repair your database now?"), 0u) << out;
    auto events = Files(data, "EventLog");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Count(ReadFile(events[0]), "The last run was terminated abnormally"), 1u) << ReadFile(events[0]);
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    EXPECT_EQ(ReadFile(data / "ErrorLog.log"), "");
    EXPECT_EQ(Column(DatabaseFile(), "select SettingValue from settings where SettingName='DBVersion'"),
              std::vector<std::string>{"108.0"});

    Process third({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "third.log");
    EXPECT_EQ(third.Wait(60), 0);
    EXPECT_EQ(Count(ReadFile(dir / "third.log"), "repair"), 0u);
    std::string all;
    for (const auto& f : Files(data, "EventLog"))
        all += ReadFile(f);
    EXPECT_EQ(Count(all, "The last run was terminated abnormally"), 1u);
}

TEST_F(ProgramTest, UnattendedRunCreatesAndUpgradesAMariaDbCatalog) {
    MariaDbServer server;
    if (!TestMariaDb(server))
        return;
    const std::string catalog = UniqueCatalogName("prog");
    fs::create_directories(data);
    IniFile db(data / "Database.ini");
    db.WriteString("Connect", "Engine", "MySQL");
    db.WriteString("Connect", "Host", server.host);
    db.WriteString("Connect", "Port", std::to_string(server.port));
    db.WriteString("Connect", "Catalog", catalog);
    db.WriteString("Connect", "Login", EncipherText(LoginCipherKey(), server.user));
    db.WriteString("Connect", "Password", EncipherText(PasswordCipherKey(), server.password));
    // The stored login is used: without asking, and as nobody answers the
    // login prompt also with it on (the default once MySQL is chosen, and
    // "Yes"). The first run creates the catalog, the others use it.
    std::vector<int> codes;
    std::string output;
    for (const char* option : {"No", "", "Yes"}) {
        IniFile(data / "cvp.ini").WriteString("Login", "Option", *option ? EncipherText(LoginCipherKey(), option) : "");
        Process p({"-ini:" + data.string(), "-autoquitwhenidle", "-autostart"}, Env(), dir / "out.log");
        codes.push_back(p.Wait(120));
        output += ReadFile(dir / "out.log");
    }

    MariaDbParams params;
    params.host = server.host;
    params.port = server.port;
    params.user = server.user;
    params.password = server.password;
    MariaDbConnection admin("admin", params);
    admin.Connect();
    std::vector<std::string> version;
    try {
        params.catalog = catalog;
        MariaDbConnection c("check", params);
        c.Connect();
        version = Column(c, "select SettingValue from settings where SettingName='DBVersion'");
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    admin.ExecRaw("DROP DATABASE IF EXISTS " + catalog);

    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0})) << output;
    EXPECT_EQ(version, std::vector<std::string>{"108.0"});
    EXPECT_EQ(db.ReadString("Connect", "Engine", ""), "MySQL");
    EXPECT_EQ(ReadFile(data / "ErrorLog.log"), "") << output;
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    EXPECT_FALSE(fs::exists(data / "Data" / "Corvane.add"));
}

TEST_F(ProgramTest, UnattendedRunKeepsAChosenEngineThatCannotBeUsed) {
    // No server listens on port 1; one run asks for the login, one does not.
    for (const char* option : {"", "No"}) {
        fs::create_directories(data);
        IniFile db(data / "Database.ini");
        db.WriteString("Connect", "Engine", "MySQL");
        db.WriteString("Connect", "Host", "127.0.0.1");
        db.WriteString("Connect", "Port", "1");
        if (*option)
            IniFile(data / "cvp.ini").WriteString("Login", "Option", EncipherText(LoginCipherKey(), option));
        Process p({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "out.log");
        EXPECT_EQ(p.Wait(60), 1) << ReadFile(dir / "out.log");
        EXPECT_EQ(db.ReadString("Connect", "Engine", ""), "MySQL") << option;
        EXPECT_FALSE(fs::exists(data / "Data" / "Corvane.add")) << option;
    }
}

TEST_F(ProgramTest, UnattendedSecondInstanceOnAServerEngineEnds) {
    // Another instance holds the lock; nobody is there to answer the
    // warning about two instances on one catalog.
    InstanceLock other;
    ASSERT_TRUE(other.Acquire(LockFilePath(dir / "run")));
    fs::create_directories(data);
    fs::create_directories(dir / "nobin");
    IniFile db(data / "Database.ini");
    db.WriteString("Connect", "Engine", "MySQL");
    db.WriteString("Connect", "Host", "127.0.0.1");
    db.WriteString("Connect", "Port", "1");
    IniFile(data / "cvp.ini").WriteString("Login", "Option", EncipherText(LoginCipherKey(), "No"));
    std::vector<std::string> env = Env();
    env.push_back("PATH=" + (dir / "nobin").string());  // no browser is started
    Process p({"-ini:" + data.string(), "-autoquitwhenidle"}, env, dir / "out.log");
    const int rc = p.Wait(30);
    const std::string out = ReadFile(dir / "out.log");
    EXPECT_EQ(rc, 1) << out.substr(0, 2000);
    EXPECT_EQ(Count(out, "Corvane Pro is already running on this system"), 1u);
    EXPECT_EQ(db.ReadString("Connect", "Engine", ""), "MySQL");
}

TEST_F(ProgramTest, UnattendedFirstRunOnAnUnusableEmbeddedDatabaseEnds) {
    // No engine chosen yet, and the embedded database file is not one.
    fs::create_directories(data / "Data");
    WriteFile(DatabaseFile(), std::string(4096, 'x'));
    Process p({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "out.log");
    const int rc = p.Wait(30);
    const std::string out = ReadFile(dir / "out.log");
    EXPECT_EQ(rc, 1) << out.substr(0, 2000);
    EXPECT_EQ(Count(out, "Unable to open the embedded database"), 1u);
    EXPECT_EQ(IniFile(data / "Database.ini").ReadString("Connect", "Engine", ""), "");
    EXPECT_EQ(ReadFile(DatabaseFile()), std::string(4096, 'x'));
}

TEST_F(ProgramTest, ADatabaseIniThatCannotBeWrittenEndsTheRunWithAMessage) {
    // A full disk or a read-only folder gives the same error as this.
    fs::create_directories(data / "Database.ini");
    Process p({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "out.log");
    const int rc = p.Wait(30);
    const std::string out = ReadFile(dir / "out.log");
    EXPECT_EQ(rc, 1) << out;
    // The INI file refuses to replace a file it cannot read, so the error
    // names the read; either way the run reports it once and ends.
    EXPECT_EQ(Count(out, "Unable to open the database"), 1u) << out;
    EXPECT_EQ(Count(out, (data / "Database.ini").string() + ": Is a directory"), 1u) << out;
    EXPECT_EQ(Count(out, "terminate called"), 0u) << out;
    EXPECT_FALSE(fs::exists(data / "bugreport.txt"));
}

}  // namespace
}  // namespace cvp
