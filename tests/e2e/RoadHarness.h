// The road's harness: a fresh data folder on either engine, the program run
// as a child process with a time-out, a news server row for the INN of the
// test set-up, and the articles the road reads (a seeded mix of texts and
// multi-part yEnc posts from tests/support, and Latin-1 and UTF-8 texts, a
// uuencoded and a MIME post made by Python's own encoders).
#pragma once
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/DateTime.h"
#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "core/db/Query.h"
#include "servers/HeaderJobs.h"
#include "servers/ServerRecord.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "shell/ProgramProcess.h"
#include "support/InnServer.h"
#include "support/SchemaDb.h"
#include "workgroups/WorkgroupEditor.h"

namespace cvp::test {

// An article of the road, with what a reader should see of it.
struct RoadPost {
    std::string Kind;  // "text", "yenc", "uu", "mime"
    std::string MessageID;
    std::string Subject;  // decoded (UTF-8) for the road's own posts; as posted for the seeded mix
    std::string Sender;
    std::string Group;
    fs::path DataFile;  // binaries: the original file
    std::string YencName;
    int Part = 0, Total = 0;
};

inline std::string Sha256Hex(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

inline std::string Sha256(const fs::path& file) { return Sha256Hex(ReadFile(file)); }

// Whether the process `pid` has a thread of that name (the program's threads
// are named after their kind: "TThreadManager" runs once its start is done).
inline bool ThreadRuns(pid_t pid, const std::string& name) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string comm = ReadFile(task.path() / "comm");
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm == name)
            return true;
    }
    return false;
}

// Every file under folder by its name (the attachment thread may add sub-folders).
inline std::map<std::string, fs::path> FilesByName(const fs::path& folder) {
    std::map<std::string, fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file())
            out[it->path().filename().string()] = it->path();
    return out;
}

// What the message list's Q does with every message row of a subscription
// (selected, the last one focused): the request rows it writes. Incomplete
// posts are left out (the "Incomplete Articles" question is answered with
// Cancel); `incompleteAsked` counts that question.
std::vector<std::string> QueueSubscriptionRows(Connection& gui, std::shared_ptr<const Settings> options,
                                               int workgroupID, int newsgroupID, int& incompleteAsked);

class RoadHarness : public ::testing::TestWithParam<Engine> {
protected:
    // Whether `done` came true within `seconds` (asked every 50 ms).
    static bool Within(int seconds, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // Whether the test is a row of a suite instantiated as "InnoDb": on
    // MariaDB with InnoDB tables, its runs given -innodb, where the suite's
    // other rows have the tables the program makes (MyISAM). The fixture
    // reads it (PrepareRowDataFolder, WithTables), so that the suite's tests
    // serve both.
    static bool InnoDbRow() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return info && std::string_view(info->test_suite_name()).starts_with("InnoDb/");
    }
    // A run's `args`, with -innodb in an InnoDb row: the tables the run
    // makes are InnoDB's as well.
    static std::vector<std::string> WithTables(std::vector<std::string> args) {
        if (InnoDbRow())
            args.push_back("-innodb");
        return args;
    }
    void SetUp() override {
        if (!fs::exists(ProgramPath()))
            GTEST_SKIP() << "the program is not built";
        ASSERT_TRUE(inn.Ok());
        fs::create_directories(dir.Path() / "run");
        fs::permissions(dir.Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        data = dir / "data";
        saves = dir / "saves";
        fs::create_directories(saves);
        auto s = std::make_shared<Settings>(DefaultSettings());
        s->BodiesPath = (data / "Bodies").string();
        s->SortPrompt = false;
        PublishSettings(s);
        options = s;
        SetPrompter(std::make_shared<NonInteractivePrompter>());
    }
    void TearDown() override {
        gui.reset();
        SetPrompter(nullptr);
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    }

    // For a program run in the test's own process: the same private home,
    // runtime and data folders that Env() gives a program started apart.
    void UsePrivateHome() {
        setenv("HOME", (dir / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    }

    std::vector<std::string> Env() const {
        return {"QT_QPA_PLATFORM=" + OffscreenPlatform(), "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                "HOME=" + (dir / "home").string(), "XDG_DATA_HOME=" + (dir / "xdg").string(),
                "CVP_TEST_IDLE_POLL_MS=100"};
    }

    // The test's own offscreen screen for the program runs it starts: a run
    // on another screen size would keep and store the window at that size,
    // and the next start in the test would come back at it. Where the test
    // runs on a display, the offscreen screen its main() set up for them.
    static std::string OffscreenPlatform() {
        const char* own = std::getenv("QT_QPA_PLATFORM");
        if (own && std::string_view(own).starts_with("offscreen"))
            return own;
        const char* set = std::getenv("CVP_TEST_OFFSCREEN");
        return set && *set ? set : "offscreen";
    }

    // Runs the program on the data folder; its exit status, -1 after the
    // time-out (the program is killed). Its output goes to NAME.log.
    int Run(const std::string& name, std::vector<std::string> args, int seconds,
            std::vector<std::string> extraEnv = {}) {
        args.insert(args.begin(), "-ini:" + data.string());
        std::vector<std::string> env = Env();
        for (const auto& x : extraEnv) {
            const std::string name = x.substr(0, x.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(x);
        }
        Process p(args, env, dir / (name + ".log"));
        if (!p.Started())
            return -2;
        return p.Wait(seconds);
    }
    // Where pictures of the windows are kept after the run (beside the test
    // program, not compared with anything: for people to look at).
    static fs::path ArtefactFolder() {
        fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "artefacts";
        fs::create_directories(folder);
        return folder;
    }
    // The program run with `args` ("-autostart -autoquitwhenidle" unless
    // given) and `folder` on a tmpfs of `size` that only the program sees;
    // what the folder held at the end ("name|bytes|sha256" lines) in
    // `listing`. With `carry` the tmpfs starts with the folder's files and
    // they are copied back when the program has ended (the folder is then
    // the data folder's database, say). With `fillWhen`, the disk is filled
    // to its last byte once that file exists (the test makes it when the
    // run has got so far; `fillWhen` + ".full" then tells it is full), and
    // emptied of the filling when the program has ended. The exit status;
    // -1 when it did not end in time (the whole namespace is killed then).
    int RunOnSmallDisk(const std::string& name, const std::string& size, std::string& listing, const fs::path& folder,
                       std::vector<std::string> args = {"-autostart", "-autoquitwhenidle"}, bool carry = false,
                       const fs::path& fillWhen = {}) {
        fs::create_directories(folder);
        const fs::path list = dir / (name + ".listing");
        const fs::path kept = dir / (name + ".carried");
        fs::remove_all(kept);
        if (carry)
            fs::create_directories(kept);
        const std::string script =
            "[ -n \"$7\" ] && { cp -a \"$2/.\" \"$7/\" || exit 91; }\n"
            "mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 90\n"
            "[ -n \"$7\" ] && { cp -a \"$7/.\" \"$2/\" || exit 91; }\n"
            "[ -n \"$8\" ] && { while [ ! -e \"$8\" ]; do sleep 0.05; done; cat /dev/zero >\"$2/.filler\" 2>/dev/null; "
            ": >\"$8.full\"; } &\n"
            "filler=$!\n"
            "shift 8\n"
            "\"$PROGRAM\" \"$@\" >>\"$LOG\" 2>&1\n"
            "rc=$?\n"
            "kill $filler 2>/dev/null; wait $filler 2>/dev/null; rm -f \"$FOLDER/.filler\"\n"
            "[ -n \"$CARRY\" ] && { rm -rf \"$CARRY\" && mkdir \"$CARRY\" && cp -a \"$FOLDER/.\" \"$CARRY/\"; }\n"
            "cd \"$FOLDER\" && find . -mindepth 1 | sort | while read -r f; do\n"
            "  if [ -f \"$f\" ]; then echo \"${f#./}|$(stat -c %s \"$f\")|$(sha256sum <\"$f\" | cut -d' ' -f1)\";\n"
            "  else echo \"${f#./}|dir\"; fi\n"
            "done >\"$LIST\"\n"
            "exit $rc\n";
        std::vector<std::string> argv = {"/usr/bin/timeout",
                                         "-s",
                                         "KILL",
                                         "90",
                                         "unshare",
                                         "--mount",
                                         "--map-root-user",
                                         "--pid",
                                         "--fork",
                                         "--kill-child",
                                         "sh",
                                         "-c",
                                         "PROGRAM=\"$3\" LOG=\"$5\" LIST=\"$6\" CARRY=\"$7\" FOLDER=\"$2\"\n" + script,
                                         "sh",
                                         size,
                                         folder.string(),
                                         ProgramPath().string(),
                                         data.string(),
                                         (dir / (name + ".log")).string(),
                                         list.string(),
                                         carry ? kept.string() : std::string(),
                                         fillWhen.string(),
                                         "-ini:" + data.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out, err;
        const int rc = test::RunProgram(argv, Env(), out, err);
        EXPECT_EQ(err, "");
        // No listing: the run was killed before it ended.
        listing = fs::exists(list) ? ReadFile(list) : "<no listing: killed>";
        if (carry && fs::exists(kept)) {
            // What the run left replaces the folder's files.
            for (const auto& e : fs::directory_iterator(folder))
                fs::remove_all(e.path());
            fs::copy(kept, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
        return rc == 137 ? -1 : rc;
    }
    // Why the small disks cannot be made on this machine (no private mount
    // namespace: neither root nor an unprivileged user namespace), or
    // empty: for a test that skips where they cannot.
    static std::string WhyNoPrivateMounts() {
        std::string out, err;
        if (test::RunProgram({"/usr/bin/unshare", "--mount", "--map-root-user", "/bin/true"}, {}, out, err) == 0)
            return {};
        return "a small disk needs a private mount namespace, which this machine refuses (not root, no user "
               "namespace): " +
               err;
    }
    // The small disks need a mount of their own: the program runs in a
    // private mount namespace (root, or an unprivileged user namespace).
    bool PrivateMountsWork() {
        std::string out, err;
        const bool ok =
            test::RunProgram({"/usr/bin/unshare", "--mount", "--map-root-user", "/bin/true"}, {}, out, err) == 0;
        EXPECT_TRUE(ok) << "no private mount namespace here: " << err;
        return ok;
    }
    std::string Log(const std::string& name) const { return ReadFile(dir / (name + ".log")); }
    std::string ErrorLog() const { return ReadFile(data / "ErrorLog.log"); }
    // Every Event Log file in the data folder, one after the other.
    std::string EventLogs() const {
        std::string all;
        for (const auto& e : fs::directory_iterator(data))
            if (e.path().filename().string().rfind("EventLog", 0) == 0)
                all += ReadFile(e.path());
        return all;
    }

    // A fresh data folder on the test's engine: the embedded database made
    // by the program's own first run, or a new catalog on the private
    // MariaDB named in Database.ini, its tables InnoDB or, with innoDB
    // false (kMyIsamTables), as the program makes them. Connects `gui` to it.
    void PrepareDataFolder(bool innoDB = true) {
        if (GetParam() == Engine::ADS) {
            ASSERT_EQ(Run("first", {"-autoquitwhenidle"}, 60), 0) << Log("first");
            ASSERT_TRUE(fs::exists(data / "Data" / "Corvane.add"));
            gui = std::make_unique<SqliteConnection>("road", data / "Data" / "Corvane.add");
            gui->Connect();
            return;
        }
        mariadb = std::make_unique<TestDatabase>(Engine::MySQL, "road");
        ASSERT_TRUE(mariadb->Ok());
        gui = mariadb->Open("road");
        ASSERT_TRUE(BuildSchema(*gui, innoDB));
        WriteMariaDbConnection(mariadb->Params(mariadb->Catalog()));
        ASSERT_EQ(Run("first", {"-autoquitwhenidle"}, 60), 0) << Log("first");
    }
    // The data folder on the row's tables: InnoDB's in an InnoDb row (every
    // table checked), else as the program makes them.
    void PrepareRowDataFolder() {
        ASSERT_TRUE(!InnoDbRow() || GetParam() == Engine::MySQL);
        ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(InnoDbRow() ? true : kMyIsamTables));
        if (InnoDbRow()) {
            ASSERT_EQ(TablesNotInnoDb(), std::vector<std::string>{});
        }
    }
    // The data folder's Database.ini on the MariaDB catalog of `p`; the
    // stored login is used without asking.
    void WriteMariaDbConnection(const MariaDbParams& p) {
        fs::create_directories(data);
        IniFile db(data / "Database.ini");
        db.WriteString("Connect", "Engine", "MySQL");
        db.WriteString("Connect", "Host", p.host);
        db.WriteString("Connect", "Port", std::to_string(p.port));
        db.WriteString("Connect", "Catalog", p.catalog);
        db.WriteString("Connect", "Login", EncipherText(LoginCipherKey(), p.user));
        db.WriteString("Connect", "Password", EncipherText(PasswordCipherKey(), p.password));
        IniFile(data / "cvp.ini").WriteString("Login", "Option", EncipherText(LoginCipherKey(), "No"));
    }

    // The server row of the test INN, as the server dialog's OK writes it;
    // with the group list job the dialog's "Yes" queues. A refused article
    // is tried again after a second (the dialog's default is a minute, for
    // servers that are slow to fill in articles).
    int AddInnServer(int connections) {
        TServerRecord s = InnServerRow("Test INN", inn.Port());
        s.MaxConnections = connections;
        return AddServer(s);
    }
    TServerRecord InnServerRow(const std::string& name, std::uint16_t port) const {
        TServerRecord s;
        s.RetryLimit = 1;
        s.RetryTimer = 1;
        s.ServerName = name;
        s.ServerAddr = inn.Host();
        s.Port = std::to_string(port);
        s.MaxConnections = 2;
        s.Priority = 1;
        return s;
    }
    // A waiting header job of a server that is switched off: no worker
    // takes it, so the queue keeps it. Every call adds one job.
    void AddWaitingJob() {
        if (offServer == 0) {
            TServerRecord off = InnServerRow("Switched off", inn.Port());
            offServer = InsertServer(*gui, off, Now());
            // A new server row is always on: switched off as the list's toggle does.
            ASSERT_TRUE(ToggleServerDisabled(*gui, offServer));
        }
        THeaderJob job;
        job.Description = "Get new headers in nowhere";
        job.JobParams = "0";  // new headers after article 0
        job.ServerID = offServer;
        InsertHeaderJob(*gui, job);
    }
    // A server row for the scripted server of the tests on `port`, as the
    // server dialog's OK writes it, with its group list job; a refused
    // article is tried again after a second.
    int AddScriptedServer(std::uint16_t port) {
        TServerRecord s;
        s.ServerName = "Scripted";
        s.ServerAddr = "127.0.0.1";
        s.Port = std::to_string(port);
        s.MaxConnections = 2;
        s.RetryLimit = 1;
        s.RetryTimer = 1;
        return AddServer(s);
    }
    int AddServer(const TServerRecord& s) {
        const int id = InsertServer(*gui, s, Now());
        EXPECT_TRUE(QueueGroupListJob(*gui, id, s.ServerName, Now()));
        return id;
    }

    // A workgroup subscribed to groups of the server, as the editor's OK does it.
    int AddWorkgroup(const std::string& name, const std::vector<std::string>& groups, const std::string& server) {
        TWorkgroupSettings w;
        w.Description = name;
        w.SaveFolder = saves.string();
        std::optional<int> id = SaveWorkgroup(*gui, w, std::nullopt);
        EXPECT_TRUE(id.has_value());
        if (!id)
            return 0;
        std::vector<std::string> entries;
        for (const auto& g : groups)
            AddSubscriptionEntry(entries, SubscriptionEntryText({g, server}));
        TSubscriptionPass pass = ApplySubscriptions(*gui, *id, false, entries, false, data / "Bodies");
        EXPECT_TRUE(pass.Completed);
        EXPECT_TRUE(pass.Skipped.empty());
        return *id;
    }

    // The seeded mix's options: texts, files of three parts of partBytes.
    static InnSeedOptions SeedOptions(const std::string& text, const std::string& binaries, const std::string& cross,
                                      int texts, int files, int partBytes) {
        InnSeedOptions o;
        o.TextGroup = text;
        o.BinaryGroup = binaries;
        o.CrossGroup = cross;
        o.Texts = texts;
        o.Files = files;
        o.Parts = 3;
        o.PartBytes = partBytes;
        return o;
    }

    // Posts the road's articles to the two groups (and cross-posts to a
    // third); their list in `posts`, oldest first per kind.
    void PostArticles(const std::string& text, const std::string& binaries, const std::string& cross) {
        const fs::path folder = dir / "posted";
        std::vector<InnPost> seeded;
        ASSERT_TRUE(inn.Seed(SeedOptions(text, binaries, cross, 8, 2, 40000), folder, seeded));
        for (const auto& p : seeded) {
            RoadPost r;
            r.Kind = p.Yenc ? "yenc" : "text";
            r.MessageID = p.MessageID;
            r.Subject = p.Subject;
            r.Group = p.Newsgroups.front();
            r.DataFile = p.Yenc ? folder / p.DataFile : fs::path();
            r.YencName = p.YencName;
            r.Part = p.Part;
            r.Total = p.Total;
            posts.push_back(r);
        }
        const fs::path own = dir / "own";
        std::string out, err;
        ASSERT_EQ(RunProgram({"/usr/bin/python3", std::string(CVP_TEST_SOURCE_DIR) + "/road_articles.py",
                              own.string(), InnServer::UniqueTag(), text, binaries},
                             {}, out, err),
                  0)
            << err;
        std::ifstream tsv(own / "road.tsv");
        std::vector<fs::path> files;
        for (std::string line; std::getline(tsv, line);) {
            std::vector<std::string> f;
            std::stringstream ss(line);
            for (std::string x; std::getline(ss, x, '\t');)
                f.push_back(x);
            ASSERT_EQ(f.size(), 6u) << line;
            RoadPost r;
            r.Kind = f[0];
            r.MessageID = f[1];
            r.Subject = f[2];
            r.Sender = f[3];
            r.Group = r.Kind == "text" ? text : binaries;
            if (!f[4].empty())
                r.DataFile = own / f[4];
            posts.push_back(r);
            files.push_back(f[5]);
        }
        ASSERT_TRUE(inn.Post(files));
    }

    void Exec(const std::string& sql) {
        Query q(*gui);
        q.SQL.Add(sql);
        q.ExecSQL();
    }
    std::string Count(const std::string& sql) { return One("select count(*) " + sql); }
    // MariaDB: the catalog's tables that are not InnoDB's.
    std::vector<std::string> TablesNotInnoDb() {
        return Column("select table_name from information_schema.tables where table_schema=database() and "
                      "engine<>'InnoDB' order by table_name");
    }
    // A row of the settings table, written anew.
    void SetSetting(const std::string& name, const std::string& value) {
        Query d(*gui);
        d.SQL.Add("delete from settings where SettingName=:N");
        d.ParamByName("N").SetString(name);
        d.ExecSQL();
        Query i(*gui);
        i.SQL.Add("insert into settings (SettingName, SettingValue) values (:N, :V)");
        i.ParamByName("N").SetString(name);
        i.ParamByName("V").SetString(value);
        i.ExecSQL();
    }
    // The free space in MB that a folder must have more of ("LowDisk").
    void SetLowDisk(int mb) {
        Exec("delete from settings where SettingName='LowDisk'");
        Exec("insert into settings (SettingName,SettingValue) values ('LowDisk','" + std::to_string(mb) + "')");
    }
    std::vector<std::string> Column(const std::string& sql) { return FirstColumn(*gui, sql); }
    std::string One(const std::string& sql) {
        auto c = Column(sql);
        return c.empty() ? "<none>" : c.front();
    }

    InnServer inn;
    TempDir dir;
    fs::path data, saves;
    std::shared_ptr<Settings> options;
    std::unique_ptr<TestDatabase> mariadb;
    std::unique_ptr<Connection> gui;
    std::vector<RoadPost> posts;
    int offServer = 0;  // the switched-off server of AddWaitingJob
};

}  // namespace cvp::test
