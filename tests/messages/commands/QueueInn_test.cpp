// Q on a message end to end against the private INN, on both engines: a
// five-part yEnc post made by INN's own poster, its headers fetched by a
// real header job and imported by the header parser, the list loaded from
// the database, Q on its row, the queue thread turning the request into
// jobs, the scheduler's workers fetching and combining the parts, the list
// row patched retrieved, and the attachment thread's decoded file equal to
// the file that was posted (sha256sum). A message forced complete with the
// parts INN still holds stays complete through its download and is saved
// with them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <zlib.h>

#include "../../attachments/YencTestUtil.h"
#include "CommandTest.h"
#include "attachments/AutoSaveThread.h"
#include "attachments/SaveJobs.h"
#include "core/base/UiBridge.h"
#include "core/text/CodePages.h"
#include "core/text/TextUtils.h"
#include "core/text/YencKeywords.h"
#include "engine/ArticleStore.h"
#include "engine/AttachmentUtility.h"
#include "engine/EngineDb.h"
#include "engine/JobParams.h"
#include "messages/MessageViewer.h"
#include "messages/commands/Completion.h"
#include "messages/commands/QueueMessages.h"
#include "nntp/ArticleJob.h"
#include "nntp/HeaderParser.h"
#include "queue/QueueThread.h"
#include "support/HeaderWords.h"
#include "support/InnServer.h"
#include "support/MimeParts.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::EngineDbTest;
using test::InnPost;
using test::InnSeedOptions;
using test::InnServer;

// The CRC-32 of `data` as yEnc lines write it (eight hex digits).
std::string CrcHex(const std::string& data) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x",
                  static_cast<unsigned>(
                      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))));
    return b;
}

// The lines of a text whose every line ends with CR LF.
std::vector<std::string> CrlfLines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

class QueueInnTest : public EngineDbTest {
protected:
    void SetUp() override {
        EngineDbTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(inn.Ok());
        for (const auto& sql : db->EngineKind() == Engine::ADS ? SqliteCreatePartsTable(1)
                                                               : std::vector<std::string>{MySqlCreatePartsTable(1, true)})
            Exec(sql);
        Exec("delete from " + PartsTableName(1));
        for (const char* t : {"trackmsgs", "profiles", "ppsetprofiles"})
            Exec(std::string("delete from ") + t);
        cfg->HeaderPath = (dir.Path() / "spool").string();
        cfg->BodiesAsFiles = true;
        cfg->BodiesPath = (dir.Path() / "bodies").string();
        cfg->AutoSave = true;
        for (std::string* folder : {&cfg->PicFolder, &cfg->AudFolder, &cfg->VidFolder, &cfg->GenFolder})
            *folder = (dir.Path() / "saved").string();
        cfg->TempFolder = (dir.Path() / "temp").string();
        for (const char* d : {"spool", "bodies", "saved", "temp"})
            std::filesystem::create_directories(dir.Path() / d);
        cfg->CTimeout = 5000;
        cfg->RTimeout = 20000;
        PublishSettings(cfg);
        SetUiBridge(bridge);
        SetPrompter(std::make_shared<ScriptedPrompter>());
        Control().QueueEvent.Reset();
        Control().TerminateThreads = false;
    }
    void TearDown() override {
        Control().TerminateThreads = true;
        Control().ThreadManagerEvent.Set();
        Control().QueueEvent.Set();
        for (Thread* t : {static_cast<Thread*>(sched.get()), static_cast<Thread*>(queue.get())})
            if (t) {
                t->Terminate();
                t->Join();
            }
        sched.reset();
        queue.reset();
        if (list)
            SetRowPatchSink(nullptr);
        list.reset();
        SetUiBridge(nullptr);
        SetPrompter(nullptr);
        Control().TerminateThreads = false;
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
        EngineDbTest::TearDown();
    }

    // The scheduler and the queue thread on connections of their own.
    void StartThreads() {
        schedConn = db->Open("t1q");
        queueConn = db->Open("t4q");
        TThreadManagerOptions o;
        o.Conn = schedConn.get();
        o.Control = &Control();
        o.Host = &host;
        o.Meters = &meters;
        o.Counters = &counters;
        o.Timings.PassWaitMs = 50;
        o.Timings.Worker.ErrorHandOverMs = 10;
        o.SettingsSource = [this] { return std::shared_ptr<const Settings>(cfg); };
        o.HasFreeSpace = [](const std::string&) { return true; };
        sched = std::make_unique<TThreadManager>(std::move(o));
        Control().CacheDirty = true;
        sched->Start();
        QueueThreadOptions q;
        q.Conn = queueConn.get();
        q.Control = &Control();
        q.PollMs = 20;
        q.ListPollMs = 20;
        queue = std::make_unique<TQueue>(std::move(q));
        queue->Start();
    }
    // Pumps the GUI side until cond holds or the time is up.
    bool Until(const std::function<bool()>& cond, int seconds = 90) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            bridge->Pump();
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        bridge->Pump();
        return cond();
    }
    // Runs the header parser over the spool folder until it finds nothing.
    void ImportHeaders() {
        auto parserConn = db->Open("parserq");
        HeaderParserConfig config;
        config.HeaderPath = cfg->HeaderPath;
        config.DataFolder = dir.Path() / "temp";
        HeaderParserHooks hooks;
        hooks.PollMs = 5;
        hooks.IdleWaitMs = 20;
        hooks.LogError = [this](const std::string&, const std::string& s, const std::string& d, const std::string& t) {
            rec.Add(rec.errors, "parser|" + s + "|" + d + "|" + t);
        };
        hooks.CurrentSettings = [this] { return std::shared_ptr<const Settings>(cfg); };
        ThreadControl parserControl;
        THeaderParser parser(*parserConn, parserControl, config, hooks);
        for (int i = 0; i < 20; ++i) {
            bool files = false;
            for (const auto& e : std::filesystem::directory_iterator(cfg->HeaderPath))
                files = files || e.path().extension() == ".hdr";
            ASSERT_TRUE(parser.RunCycle(false));
            if (!files)
                return;
        }
        FAIL() << "the parser did not become idle";
    }

    // INN holds yEnc posts of `files` ".rar" files in `parts` parts each in
    // `group`, a new one when empty: per file, its parts in part order.
    std::vector<std::vector<InnPost>> SeedFiles(int files, int parts, int partBytes, std::string& group,
                                                int lastPartBytes = 0) {
        const std::string text = inn.NewGroup("qtext"), cross = inn.NewGroup("qcross");
        if (group.empty())
            group = inn.NewGroup("qbin");
        InnSeedOptions seed;
        seed.TextGroup = text;
        seed.BinaryGroup = group;
        seed.CrossGroup = cross;
        seed.Texts = 0;
        seed.Files = files;
        seed.Parts = parts;
        seed.PartBytes = partBytes;
        seed.LastPartBytes = lastPartBytes;
        seed.Days = 1;
        seed.FileExtension = ".rar";
        std::vector<InnPost> all;
        // A folder of its own: the posts of an earlier seed are read again.
        EXPECT_TRUE(inn.Seed(seed, dir.Path() / ("seed" + std::to_string(++seeds)), all));
        std::map<std::filesystem::path, std::vector<InnPost>> byFile;
        for (const auto& p : all)
            if (p.Yenc && p.Newsgroups.size() == 1)
                byFile[p.DataFile].push_back(p);
        std::vector<std::vector<InnPost>> out;
        for (auto& [file, posts] : byFile) {
            std::sort(posts.begin(), posts.end(), [](const InnPost& a, const InnPost& b) { return a.Part < b.Part; });
            out.push_back(posts);
        }
        return out;
    }
    // The same for one file: its parts, in part order.
    std::vector<InnPost> SeedPost(int parts, int partBytes, std::string& group) {
        std::vector<std::vector<InnPost>> files = SeedFiles(1, parts, partBytes, group);
        return files.size() == 1 ? files[0] : std::vector<InnPost>{};
    }
    // A workgroup subscribing `group` on the INN server; its headers fetched
    // by a real header job and imported by the parser. The message of the
    // post's parts (`part`: one of them), "~" when there is none.
    std::string ReadHeaders(const std::string& group, const InnPost& part) {
        test::ServerRow s;
        s.Addr = inn.Host();
        s.Port = inn.Port();
        s.MaxConnections = 3;
        AddServer(s);
        Exec("update servers set RetryLimit=1, RetryTimer=0");
        AddGroup(10, 1, group);
        Exec("insert into workgroups (WorkgroupID, Description, IsFolder, HideShow, LastSortOrder) values "
             "(1, 'Binaries', 0, '', 0)");
        Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh, LastHeader, Expiry, "
             "AutoExpire) values (1, 10, '0', '0', '0', 0, 0)");
        StartThreads();
        test::JobRow headers;
        headers.JobType = "GETHEADERS", headers.JobParams = AllHeadersJobParams(0), headers.WorkgroupID = 1;
        headers.NewsgroupID = 10, headers.ArticleIndex = "0", headers.HeaderID = "",
        headers.Description = "Get headers";
        headers.MsgDate = 0;
        AddJob(headers);
        Control().CacheDirty = true;
        Control().ThreadManagerEvent.Set();
        EXPECT_TRUE(Until([&] { return Count("queue") == 0; })) << One("select ErrCondition from queue");
        ImportHeaders();
        // The group also holds cross-posts: the message of the post's parts.
        return One("select HeaderID from " + PartsTableName(1) + " where MessageRef='" + part.MessageID + "'");
    }
    // The workgroup's list, loaded from the database, with the message's row
    // focused and selected: its index.
    std::size_t LoadList(const std::string& header) {
        ListEnvironment e;
        e.Gui = [this]() -> Connection& { return *conn; };
        e.ListLoad = [this]() -> Connection& { return *conn; };
        e.Ini = ini;
        e.Navigator = &nav;
        e.MainNav = &mainNav;
        e.Host = &listHost;
        e.Viewer = &viewer;
        e.View = &listView;
        list = std::make_unique<MessageListController>(e);
        SetRowPatchSink(list->PatchSink());
        nav.node = test::FakeNavigator::Workgroup(1, "Binaries");
        mainNav.nodes = {{0, 0, -1, false}, {1, 1, 0, true}, {2, 10, 1, true}};
        // On the list's own loading thread, as the window loads it.
        list->LoadMessages();
        EXPECT_TRUE(Until([&] { return !list->LoadRunning(); }));
        const std::int64_t row = list->Rows().Find(header, true);
        EXPECT_GE(row, 0);
        if (row < 0)
            return 0;
        list->SetFocusedRow(row);
        list->Rows().SetSelected(static_cast<std::size_t>(row), true);
        return static_cast<std::size_t>(row);
    }
    // Complete, TotalParts and AvailParts of the message's header.
    std::string PartCounts(const std::string& header) {
        std::string out;
        for (const char* column : {"Complete", "TotalParts", "AvailParts"})
            out += (out.empty() ? "" : ",") +
                   One(std::string("select ") + column + " from wgheaders where MessageRef='" + header + "'");
        return out;
    }
    // Waits until the queued messages are retrieved, their rows patched so
    // and the messages in the save queue.
    void AwaitRetrieved(const std::vector<std::string>& headers) {
        const auto n = static_cast<std::int64_t>(headers.size());
        ASSERT_TRUE(Until([&] { return Count("wgheaders", "Retrieved=1") == n; }))
            << Count("queue") << " jobs; " << Count("queuedata") << " requests; "
            << One("select ErrCondition from queue where Error=1");
        for (const std::string& header : headers)
            ASSERT_TRUE(Until([&] {
                const std::string f = list->Rows().FlagsText(static_cast<std::size_t>(list->Rows().Find(header, true)));
                return f[sfRetrieved] == '1' && f[sfQueued] == '0';
            })) << list->Rows().FlagsText(static_cast<std::size_t>(list->Rows().Find(header, true)));
        // The server engine commits statement by statement: the row is marked
        // retrieved a moment before its message joins the save queue.
        ASSERT_TRUE(Until([&] { return Count("attachqueue") == n; }))
            << Count("attachqueue") << "; " << ::testing::PrintToString(rec.Get(rec.errors));
    }
    void AwaitRetrieved(const std::string& header) { AwaitRetrieved(std::vector<std::string>{header}); }
    // The attachment thread's passes until it is idle: the files it saved
    // with the extension, by name.
    std::map<std::string, std::filesystem::path> SaveAllAttachments(const std::string& extension) {
        auto attachConn = db->Open("t3q");
        AutoSaveHooks hooks;
        hooks.PollMs = 10;
        hooks.CurrentSettings = [this] { return std::shared_ptr<const Settings>(cfg); };
        TAutoSaveThread saver(*attachConn, Control(), hooks);
        for (int i = 0; i < 20 && saver.RunPass(false) != TAutoSaveThread::PassResult::Idle; ++i) {
        }
        bridge->Pump();
        std::map<std::string, std::filesystem::path> saved;
        for (const auto& f : std::filesystem::recursive_directory_iterator(dir.Path() / "saved"))
            if (f.is_regular_file() && f.path().extension() == extension)
                saved[f.path().filename().string()] = f.path();
        return saved;
    }
    // The same where one file is saved: it, empty when none.
    std::filesystem::path SaveAttachments(const std::string& extension) {
        const std::map<std::string, std::filesystem::path> saved = SaveAllAttachments(extension);
        return saved.empty() ? std::filesystem::path() : saved.rbegin()->second;
    }

    // What the preview shows of the message, line by line, as the viewer
    // renders it with the message focused.
    std::vector<std::string> Preview(const std::string& header) {
        struct Pane : ViewerPane {
            std::vector<ArticleDocument> docs;
            void ShowDocument(const ArticleDocument& d) override { docs.push_back(d); }
        } pane;
        MessageViewer::Environment ve;
        ve.Gui = [this]() -> Connection& { return *conn; };
        ve.TempFolder = [this] { return (dir.Path() / "temp").string(); };
        MessageViewer viewer(*list, ve);
        viewer.SetPaneWidgets(&pane);
        list->SetFocusedRow(list->Rows().Find(header, true));
        viewer.DisplayMessage(list->FocusedRow());
        std::vector<std::string> shown;
        if (!pane.docs.empty())
            for (const DocItem& d : pane.docs.back().Items)
                shown.push_back(d.Text);
        return shown;
    }

    // The rows that are these messages, alone selected, the first focused.
    void SelectRows(const std::vector<std::string>& headers) {
        for (std::size_t i = 0; i < list->Rows().size(); ++i)
            list->Rows().SetSelected(i, false);
        for (std::size_t k = 0; k < headers.size(); ++k) {
            const std::int64_t row = list->Rows().Find(headers[k], true);
            ASSERT_GE(row, 0) << headers[k];
            if (k == 0)
                list->SetFocusedRow(row);
            list->Rows().SetSelected(static_cast<std::size_t>(row), true);
        }
    }
    // Posts a copy of each article, its header lines replaced (by name), to
    // `group`; their Message-IDs, in order.
    std::vector<std::string> Repost(const std::vector<std::filesystem::path>& articles, const std::string& group,
                                    const std::vector<std::map<std::string, std::string>>& fields) {
        std::vector<std::filesystem::path> files;
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < articles.size(); ++i) {
            std::map<std::string, std::string> f = fields[i];
            f["Newsgroups"] = group;
            files.push_back(dir.Path() / ("repost" + std::to_string(++reposts) + ".art"));
            ids.push_back(test::RewriteArticle(articles[i], f, files.back()));
        }
        EXPECT_TRUE(inn.Post(files));
        return ids;
    }
    std::string Sha256(const std::filesystem::path& file) {
        std::string out, err;
        EXPECT_EQ(test::RunProgram({"/usr/bin/sha256sum", file.string()}, {}, out, err), 0) << err;
        return out.substr(0, 64);
    }

    InnServer inn;
    int seeds = 0, reposts = 0;
    test::TempDir dir{"cvp-queueinn"};
    std::shared_ptr<test::QueuedUiBridge> bridge = std::make_shared<test::QueuedUiBridge>();
    std::unique_ptr<Connection> schedConn, queueConn;
    std::unique_ptr<TThreadManager> sched;
    std::unique_ptr<TQueue> queue;
    test::FakeNavigator nav;
    test::FakeMainNav mainNav;
    test::FakeHost listHost;
    test::FakeViewer viewer;
    test::FakeView listView;
    std::shared_ptr<test::MapListIni> ini = std::make_shared<test::MapListIni>();
    std::unique_ptr<MessageListController> list;
    test::ScriptedDialogs dialogs;
};

TEST_P(QueueInnTest, QOnAnInnPostedYencMessageEndsWithItsRowRetrievedAndTheFileSaved) {
    // INN holds a five-part yEnc post of one file.
    std::string group;
    const std::vector<InnPost> posts = SeedPost(5, 50000, group);
    ASSERT_EQ(posts.size(), 5u);
    const std::string header = ReadHeaders(group, posts[0]);
    ASSERT_NE(header, "~");
    EXPECT_EQ(One("select Complete from wgheaders where MessageRef='" + header + "'"), "1");
    EXPECT_EQ(Count(PartsTableName(1), "HeaderID='" + header + "'"), 5);
    const std::size_t row = LoadList(header);

    // Q.
    CommandEnv env{*conn, *list, cfg, dialogs};
    QueueWithPriority(env, 5, false);
    EXPECT_EQ(list->Rows().FlagsText(row)[sfQueued], '1');

    // The queue thread, the scheduler and its workers do the rest.
    ASSERT_NO_FATAL_FAILURE(AwaitRetrieved(header));
    EXPECT_EQ(Count(PartsTableName(1), "GotPart=1 and HeaderID='" + header + "'"), 5);
    EXPECT_EQ(One("select FileType from wgheaders where Retrieved=1"), "RAR");
    EXPECT_EQ(Count("wgattach"), 1);

    // The attachment thread decodes it into the file that was posted.
    const std::filesystem::path saved = SaveAttachments(".rar");
    ASSERT_FALSE(saved.empty()) << "no file saved";
    std::string a, b, err;
    ASSERT_EQ(test::RunProgram({"/usr/bin/sha256sum", saved.string()}, {}, a, err), 0) << err;
    ASSERT_EQ(test::RunProgram({"/usr/bin/sha256sum", posts[0].DataFile.string()}, {}, b, err), 0) << err;
    EXPECT_EQ(a.substr(0, 64), b.substr(0, 64));
    EXPECT_TRUE(rec.Get(rec.errors).empty()) << rec.Get(rec.errors).front();
}

// Force Complete on a three-part post of which INN holds the first two
// (the third was cancelled before the headers were read), then Q: the two
// parts are fetched, the message stays as complete as the user declared it
// although its parts' yEnc lines count three, and its file is saved with
// what arrived, said to be incomplete.
TEST_P(QueueInnTest, AMessageForcedCompleteStaysCompleteAndIsSavedWithWhatArrived) {
    std::string group;
    const std::vector<InnPost> posts = SeedPost(3, 30000, group);
    ASSERT_EQ(posts.size(), 3u);
    ASSERT_TRUE(inn.Cancel(posts[2].MessageID));
    const std::string header = ReadHeaders(group, posts[0]);
    ASSERT_NE(header, "~");
    ASSERT_EQ(PartCounts(header), "0,3,2");
    const std::size_t row = LoadList(header);
    ASSERT_EQ(list->Rows().FlagsText(row)[sfComplete], '0');

    // Ctrl+Alt+F on the row, then Q.
    CommandEnv env{*conn, *list, cfg, dialogs};
    ForceSelectedComplete(env);
    EXPECT_EQ(list->Rows().FlagsText(row)[sfComplete], '1');
    EXPECT_EQ(PartCounts(header), "1,2,2");
    QueueWithPriority(env, 5, false);

    ASSERT_NO_FATAL_FAILURE(AwaitRetrieved(header));
    EXPECT_EQ(PartCounts(header), "1,2,2");
    const std::filesystem::path saved = SaveAttachments(".rar");
    ASSERT_FALSE(saved.empty()) << "no file saved; " << ::testing::PrintToString(rec.Get(rec.errors));
    std::ifstream in(posts[0].DataFile, std::ios::binary), out(saved, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), {}),
        got((std::istreambuf_iterator<char>(out)), {});
    // Where the third part's bytes begin in the file, as its yEnc lines say.
    const TKeyword third = ReadYencHead(posts[2].Body()).Part;
    ASSERT_EQ(third.Kind, TKeywordKind::Part);
    const std::size_t gap = static_cast<std::size_t>(third.Begin - 1);
    ASSERT_GT(original.size(), gap);
    // The two parts at their places; the missing end, when the file has
    // one, holds nothing that never arrived.
    ASSERT_GE(got.size(), gap);
    ASSERT_LE(got.size(), original.size());
    EXPECT_TRUE(got.compare(0, gap, original, 0, gap) == 0);
    EXPECT_EQ(got.substr(gap), std::string(got.size() - gap, '\0'));
    // Saved, and said to be incomplete.
    const std::vector<std::string> errors = rec.Get(rec.errors);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("Saved file attachment is incomplete!"), std::string::npos) << errors[0];
}

// Posts forced complete with a part missing wherever it is, fetched from
// INN and saved: every part that arrived lies at its offset in a file of
// the size its yEnc lines declare, the gaps zeros, and each file is said
// to be incomplete, no part corrupt; also where only a last part shorter
// than the others arrived. All but one are forced with Ctrl+Alt+F and
// queued with Q; the one holding only its middle part goes through the
// Incomplete Articles question's "Force Complete and Queue".
TEST_P(QueueInnTest, AMessageForcedCompleteKeepsEveryPartThatArrivedAtItsOffset) {
    struct Case {
        const char* name;
        std::set<int> missing;
        bool forcedFirst;       // Ctrl+Alt+F, then Q; else Q's question
        int parts = 3;          // of 12,000 bytes
        int lastPartBytes = 0;  // 0: a random length, at least half a part
    } cases[] = {
        {"the first part missing", {1}, true},
        {"the middle part missing", {2}, true},
        {"the last part missing", {3}, true},
        {"only the middle part", {1, 3}, false},
        {"only a short last part", {1, 2}, true, 3, 1000},
        {"only a short fifth part", {1, 2, 3, 4}, true, 5, 1000},
    };
    const std::size_t kCases = std::size(cases);
    std::string group;
    // One post per case, the cases of one shape seeded together.
    std::vector<std::vector<InnPost>> files;
    for (std::size_t k = 0, n = 1; k < kCases; k += n, n = 1) {
        while (k + n < kCases && cases[k + n].parts == cases[k].parts &&
               cases[k + n].lastPartBytes == cases[k].lastPartBytes)
            ++n;
        std::vector<std::vector<InnPost>> more =
            SeedFiles(static_cast<int>(n), cases[k].parts, 12000, group, cases[k].lastPartBytes);
        ASSERT_EQ(more.size(), n);
        files.insert(files.end(), more.begin(), more.end());
    }
    for (std::size_t k = 0; k < kCases; ++k) {
        ASSERT_EQ(files[k].size(), static_cast<std::size_t>(cases[k].parts));
        for (int p : cases[k].missing)
            ASSERT_TRUE(inn.Cancel(files[k][static_cast<std::size_t>(p - 1)].MessageID));
    }
    // The first part that arrived, per case.
    const auto present = [&](std::size_t k) -> const InnPost& {
        std::size_t i = 0;
        while (cases[k].missing.count(static_cast<int>(i) + 1))
            ++i;
        return files[k][i];
    };
    std::vector<std::string> headers = {ReadHeaders(group, present(0))};
    for (std::size_t k = 1; k < kCases; ++k)
        headers.push_back(
            One("select HeaderID from " + PartsTableName(1) + " where MessageRef='" + present(k).MessageID + "'"));
    for (std::size_t k = 0; k < kCases; ++k) {
        SCOPED_TRACE(cases[k].name);
        ASSERT_NE(headers[k], "~");
        ASSERT_EQ(PartCounts(headers[k]),
                  "0," + std::to_string(cases[k].parts) + "," +
                      std::to_string(cases[k].parts - static_cast<int>(cases[k].missing.size())));
    }
    LoadList(headers[0]);
    MessageList& rows = list->Rows();
    const auto rowOf = [&](std::size_t k) { return static_cast<std::size_t>(rows.Find(headers[k], true)); };
    const auto selectOnly = [&](const std::vector<std::size_t>& picked) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows.SetSelected(i, false);
        for (std::size_t k : picked)
            rows.SetSelected(rowOf(k), true);
        list->SetFocusedRow(static_cast<std::int64_t>(rowOf(picked.front())));
    };

    // Ctrl+Alt+F on each row that is forced first.
    CommandEnv env{*conn, *list, cfg, dialogs};
    std::vector<std::size_t> all;
    for (std::size_t k = 0; k < kCases; ++k) {
        all.push_back(k);
        if (!cases[k].forcedFirst)
            continue;
        selectOnly({k});
        ForceSelectedComplete(env);
        EXPECT_EQ(rows.FlagsText(rowOf(k))[sfComplete], '1') << cases[k].name;
    }
    // Q on all of them: the one still incomplete is asked about.
    selectOnly(all);
    dialogs.incompleteChoice = 1;
    QueueWithPriority(env, 5, false);
    ASSERT_EQ(dialogs.incompleteShown.size(), 1u);
    EXPECT_EQ(dialogs.incompleteShown[0], std::string(rows.Subject(rowOf(3))) + "\n");
    for (std::size_t k = 0; k < kCases; ++k) {
        const std::string n = std::to_string(cases[k].parts - static_cast<int>(cases[k].missing.size()));
        EXPECT_EQ(PartCounts(headers[k]), "1," + n + "," + n) << cases[k].name;
    }

    ASSERT_NO_FATAL_FAILURE(AwaitRetrieved(headers));
    const std::map<std::string, std::filesystem::path> saved = SaveAllAttachments(".rar");
    const std::vector<std::string> errors = rec.Get(rec.errors);
    EXPECT_EQ(errors.size(), kCases) << ::testing::PrintToString(errors);
    const auto bytes = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    for (std::size_t k = 0; k < kCases; ++k) {
        SCOPED_TRACE(cases[k].name);
        const std::string name = files[k][0].DataFile.filename().string();
        const auto file = saved.find(name);
        ASSERT_NE(file, saved.end()) << name << " not saved; " << ::testing::PrintToString(errors);
        const std::string original = bytes(files[k][0].DataFile), got = bytes(file->second);
        EXPECT_EQ(got.size(), original.size());
        // Each part where its yEnc lines place it: the posted bytes, or
        // zeros where it never arrived.
        for (const InnPost& part : files[k]) {
            const TKeyword where = ReadYencHead(part.Body()).Part;
            ASSERT_EQ(where.Kind, TKeywordKind::Part);
            const auto at = static_cast<std::size_t>(where.Begin - 1);
            const auto length = static_cast<std::size_t>(where.End - where.Begin + 1);
            const std::string expected =
                cases[k].missing.count(part.Part) ? std::string(length, '\0') : original.substr(at, length);
            EXPECT_TRUE(got.size() >= at + length && got.compare(at, length, expected) == 0) << "part " << part.Part;
        }
        // Saved, and said to be incomplete: no part of it corrupt.
        const auto said = std::count_if(errors.begin(), errors.end(), [&](const std::string& e) {
            return e.find(name) != std::string::npos &&
                   e.find("Saved file attachment is incomplete!") != std::string::npos;
        });
        EXPECT_EQ(said, 1) << ::testing::PrintToString(errors);

        // Extracted on demand (what launching it and the viewer do): the
        // same bytes, and said to be incomplete too.
        const std::filesystem::path extractTo = dir.Path() / "temp" / std::to_string(k);
        std::string extracted;
        rec.Clear();
        SaveArticleAttachment(*conn, *cfg, name, extractTo.string(), headers[k], 1, true, "", extracted);
        bridge->Pump();
        ASSERT_FALSE(extracted.empty());
        EXPECT_EQ(bytes(extracted) == got, true) << bytes(extracted).size() << " bytes, not " << got.size();
        const std::vector<std::string> told = rec.Get(rec.errors);
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
        EXPECT_NE(told[0].find("Saved file attachment is incomplete!"), std::string::npos) << told[0];
    }
}

// Uuencoded and MIME Base64 posts over three articles, the middle one
// never posted, forced complete with Ctrl+Alt+F and queued with Q beside
// the same posts whole: their lines carry no offsets, so a forced file is
// saved as the lines that arrived decode (Python's binascii and email read
// them alike) and is said to be incomplete, as a yEnc file is; a whole
// post is saved as it was posted and nothing is said.
TEST_P(QueueInnTest, AForcedUuOrBase64PostIsSavedAndSaidIncomplete) {
    std::string data;
    for (std::uint32_t k = 0, x = 7; k < 45 * 200 * 3 - 100; ++k)
        data.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
    // Uuencoded lines of 45 bytes, as uuencode writes them.
    const auto uu = [](char c) { return static_cast<char>(c ? (c & 0x3f) + 0x20 : '`'); };
    std::vector<std::string> uuLines = {"begin 644 NAME"};
    for (std::size_t at = 0; at < data.size(); at += 45) {
        const std::string piece = data.substr(at, 45) + std::string(2, '\0');
        std::string line(1, uu(static_cast<char>(std::min<std::size_t>(45, data.size() - at))));
        for (std::size_t i = 0; i + 2 < piece.size() && i < std::min<std::size_t>(45, data.size() - at); i += 3) {
            const auto b = [&](std::size_t j) { return static_cast<unsigned char>(piece[i + j]); };
            line += {uu(static_cast<char>(b(0) >> 2)), uu(static_cast<char>(((b(0) << 4) | (b(1) >> 4)) & 0x3f)),
                     uu(static_cast<char>(((b(1) << 2) | (b(2) >> 6)) & 0x3f)), uu(static_cast<char>(b(2) & 0x3f))};
        }
        uuLines.push_back(line);
    }
    uuLines.insert(uuLines.end(), {"`", "end"});
    const std::vector<std::string> b64 = test::Base64Lines(data);
    const auto b64Lines = [&](const std::string& name) {
        std::vector<std::string> lines = {"--B64", "Content-Type: application/octet-stream; name=\"" + name + "\"",
                                          "Content-Transfer-Encoding: base64", ""};
        lines.insert(lines.end(), b64.begin(), b64.end());
        lines.push_back("--B64--");
        return lines;
    };
    const std::string tag = InnServer::UniqueTag();
    struct Case {
        std::string name;  // of the file, the subject's start
        bool base64;
        bool forced;  // its middle article never posted
    } cases[] = {
        {tag + "-uu-gap.bin", false, true},
        {tag + "-b64-gap.bin", true, true},
        {tag + "-uu-whole.bin", false, false},
        {tag + "-b64-whole.bin", true, false},
    };
    const std::string text = inn.NewGroup("qtext"), group = inn.NewGroup("qmime");
    std::vector<test::MimeTextCase> posts;
    std::vector<std::vector<std::string>> articles, ids;
    std::vector<std::filesystem::path> files;
    for (const Case& c : cases) {
        test::MimeTextCase post{c.name, {"Subject: " + c.name + " (1/3)"}, {}};
        if (c.base64) {
            post.Headers.insert(post.Headers.end(),
                                {"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"B64\""});
            post.Body = b64Lines(c.name);
        } else {
            post.Body = uuLines;
            post.Body[0] = "begin 644 " + c.name;
        }
        const std::size_t third = post.Body.size() / 3;
        post.Splits = {third, 2 * third};
        ids.push_back({});
        for (int k = 1; k <= 3; ++k)
            ids.back().push_back("<" + c.name + "." + std::to_string(k) + "@example.invalid>");
        articles.push_back(test::MimeTextArticles(post, group, ids.back()));
        ASSERT_EQ(articles.back().size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            if (c.forced && k == 1)
                continue;
            files.push_back(dir.Path() / ("a" + std::to_string(files.size()) + ".art"));
            test::WriteFile(files.back(), articles.back()[k]);
        }
    }
    ASSERT_TRUE(inn.Post(files));
    InnPost first;
    first.MessageID = ids[0][0];
    std::vector<std::string> headers = {ReadHeaders(group, first)};
    for (std::size_t k = 1; k < std::size(cases); ++k)
        headers.push_back(One("select HeaderID from " + PartsTableName(1) + " where MessageRef='" + ids[k][0] + "'"));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        ASSERT_NE(headers[k], "~");
        ASSERT_EQ(PartCounts(headers[k]), cases[k].forced ? "0,3,2" : "1,3,3");
    }
    LoadList(headers[0]);
    MessageList& rows = list->Rows();
    CommandEnv env{*conn, *list, cfg, dialogs};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows.SetSelected(i, false);
        const auto row = static_cast<std::size_t>(rows.Find(headers[k], true));
        rows.SetSelected(row, true);
        list->SetFocusedRow(static_cast<std::int64_t>(row));
        if (cases[k].forced)
            ForceSelectedComplete(env);
    }
    for (const std::string& h : headers)
        rows.SetSelected(static_cast<std::size_t>(rows.Find(h, true)), true);
    QueueWithPriority(env, 5, false);
    ASSERT_NO_FATAL_FAILURE(AwaitRetrieved(headers));
    const std::map<std::string, std::filesystem::path> saved = SaveAllAttachments(".bin");
    const std::vector<std::string> errors = rec.Get(rec.errors);
    EXPECT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const auto file = saved.find(c.name);
        ASSERT_NE(file, saved.end()) << ::testing::PrintToString(errors);
        std::ifstream in(file->second, std::ios::binary);
        const std::string got((std::istreambuf_iterator<char>(in)), {});
        // What Python reads from the articles that were posted.
        std::string expected = data;
        if (c.forced && c.base64) {
            const auto python = test::PythonFiles({test::JoinedArticle({articles[k][0], articles[k][2]})});
            ASSERT_EQ(python.size(), 1u);
            ASSERT_EQ(python[0].size(), 1u);
            expected = python[0][0].second;
        } else if (c.forced) {
            const char* script = "import binascii,sys\n"
                                 "out=b''\n"
                                 "for f in sys.argv[1:]:\n"
                                 "  body=open(f,'rb').read().split(b'\\r\\n\\r\\n',1)[1]\n"
                                 "  for l in body.split(b'\\r\\n'):\n"
                                 "    if l and not l.startswith((b'begin ',b'end')) and l!=b'`':\n"
                                 "      out+=binascii.a2b_uu(l)\n"
                                 "sys.stdout.write(out.hex())\n";
            std::string hex, err;
            ASSERT_EQ(test::RunProgram({"/usr/bin/python3", "-c", script, files[0].string(), files[1].string()}, {},
                                       hex, err),
                      0)
                << err;
            expected.clear();
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                expected.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        if (c.forced) {
            EXPECT_LT(got.size(), data.size());
        }
        const auto said = std::count_if(errors.begin(), errors.end(), [&](const std::string& e) {
            return e.find("File: " + c.name + "|Saved file attachment is incomplete!") != std::string::npos;
        });
        EXPECT_EQ(said, c.forced ? 1 : 0) << ::testing::PrintToString(errors);
    }
}

// yEnc posts of our own through the header import, Q and the save, beside
// each other in one group:
// - names longer than a file name may be (Cyrillic and CJK stems) keep the
//   whole ending their attachment row records (".part02.rar", ".7z.001",
//   ".vol00+01.par2"): the file on disk has it, its stem a start of the
//   recorded one, and its row's SavePath is that file;
// - a complete post in three parts without =ypart lines is one file, byte
//   for byte the data posted, and nothing of it is said to be corrupt;
// - a 3,000-byte article whose lines place its data at the end of a file
//   of 300,000,000 bytes (part=100000, no total=) is refused beyond the
//   bound of what its message holds: no file of that size is made;
// - a post forced complete whose only part that arrived is small and lies
//   beyond what it could fill gives no empty file marked saved: it is
//   refused with the incomplete line;
// - so is the 3,000-byte article beyond its bound, though not forced: no
//   empty file, not marked saved; Q on it again is refused again alike,
//   and the preview still shows it, its file not saved;
// - a post whose =yend lines give no part CRCs, the file's on the last
//   part, a part 1 of 1 with crc32= alone, and a post whose lines give no
//   CRC at all, are saved whole and not marked corrupt.
TEST_P(QueueInnTest, YencPostsKeepTheirWholeNamesJoinTheirPartsAndKeepTheirBound) {
    const std::string tag = InnServer::UniqueTag();
    // Part `part` of `sizes` (each part's length) of `data`: =ybegin, =ypart
    // (unless `placed` is false), the data, =yend.
    const auto yencPart = [&](const std::string& name, const std::string& data, const std::vector<std::size_t>& sizes,
                              std::size_t part, bool placed, bool partCrc, bool fileCrc) {
        std::size_t begin = 0;
        for (std::size_t k = 1; k < part; ++k)
            begin += sizes[k - 1];
        const std::string piece = data.substr(begin, sizes[part - 1]);
        std::vector<std::string> out = {"=ybegin part=" + std::to_string(part) +
                                        " total=" + std::to_string(sizes.size()) +
                                        " line=128 size=" + std::to_string(data.size()) + " name=" + name};
        if (placed)
            out.push_back("=ypart begin=" + std::to_string(begin + 1) + " end=" + std::to_string(begin + piece.size()));
        for (std::string& l : CrlfLines(test::YencEncode(piece)))
            out.push_back(std::move(l));
        out.push_back("=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(part) +
                      (partCrc ? " pcrc32=" + CrcHex(piece) : std::string()) +
                      (part == sizes.size() && fileCrc ? " crc32=" + CrcHex(data) : std::string()));
        return out;
    };
    std::string cyrillic, cjk;
    for (int k = 0; k < 130; ++k)
        cyrillic += "\xd0\x96";
    for (int k = 0; k < 90; ++k)
        cjk += "\xe6\xbc\xa2";
    struct Case {
        std::string subject, name, ending;  // ending: kept on disk ("" when the name is short)
        std::vector<std::size_t> sizes;
        bool placed = true;
        std::set<std::size_t> cancelled = {};  // parts gone before the headers are read
        bool forced = false;
        std::string body = {};  // the one article's own body, when not made of `sizes`
        bool partCrc = true;    // its =yend lines give pcrc32=
        bool fileCrc = true;    // its last =yend line gives crc32=
    };
    std::vector<Case> cases = {
        {tag + " long one", "a" + cyrillic + ".part02.rar", ".part02.rar", {2000, 2000}},
        {tag + " long two", "b" + cjk + ".7z.001", ".7z.001", {3000}},
        {tag + " long three", "c" + cjk + ".vol00+01.par2", ".vol00+01.par2", {3000}},
        {tag + " unplaced", "noyp3-whole.bin", "", {3000, 3000, 1234}, false},
        {tag + " forced small", "small.bin", "", {20000, 500, 500}, true, {1, 3}, true},
        {tag + " hostile", "hostile.bin", "", {3000}},
        {tag + " no part crcs", "nopcrc.bin", "", {3000, 3000, 1234}},
        {tag + " one of one", "oneofone.bin", "", {3000}},
        {tag + " no crcs", "nocrc.bin", "", {3000, 3000, 1234}},
    };
    cases[6].partCrc = cases[7].partCrc = cases[8].partCrc = cases[8].fileCrc = false;
    // The hostile article: its 3,000 bytes at the end of 300,000,000.
    const std::string hostileData = test::RandomBytes(3000, 77);
    cases[5].body = "=ybegin part=100000 line=128 size=300000000 name=hostile.bin\r\n"
                    "=ypart begin=299997001 end=300000000\r\n" +
                    test::YencEncode(hostileData) + "=yend size=3000 part=100000 pcrc32=" + CrcHex(hostileData);
    const std::string group = inn.NewGroup("qnames");
    std::vector<std::string> datas;
    std::vector<std::vector<std::string>> ids;
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::size_t total = 0;
        for (std::size_t n : c.sizes)
            total += n;
        datas.push_back(test::RandomBytes(total, static_cast<std::uint32_t>(50 + i)));
        test::MimeTextCase post{c.subject,
                                {"Subject: " + c.subject + " (1/" + std::to_string(c.sizes.size()) + ")"},
                                {}};
        for (std::size_t part = 1; part <= c.sizes.size(); ++part) {
            if (part > 1)
                post.Splits.push_back(post.Body.size());
            const std::vector<std::string> article =
                c.body.empty() ? yencPart(c.name, datas[i], c.sizes, part, c.placed, c.partCrc, c.fileCrc)
                               : CrlfLines(c.body + "\r\n");
            post.Body.insert(post.Body.end(), article.begin(), article.end());
        }
        ids.push_back({});
        for (std::size_t k = 1; k <= c.sizes.size(); ++k)
            ids.back().push_back("<" + tag + "." + std::to_string(i) + "." + std::to_string(k) + "@example.invalid>");
        const std::vector<std::string> articles = test::MimeTextArticles(post, group, ids.back());
        ASSERT_EQ(articles.size(), c.sizes.size());
        for (const std::string& a : articles) {
            files.push_back(dir.Path() / ("n" + std::to_string(files.size()) + ".art"));
            test::WriteFile(files.back(), a);
        }
    }
    ASSERT_TRUE(inn.Post(files));
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (std::size_t part : cases[i].cancelled)
            ASSERT_TRUE(inn.Cancel(ids[i][part - 1]));
    // The message of each post, by a part that is there.
    const auto present = [&](std::size_t i) {
        std::size_t k = 1;
        while (cases[i].cancelled.count(k))
            ++k;
        InnPost p;
        p.MessageID = ids[i][k - 1];
        return p;
    };
    std::vector<std::string> headers = {ReadHeaders(group, present(0))};
    for (std::size_t i = 1; i < cases.size(); ++i)
        headers.push_back(
            One("select HeaderID from " + PartsTableName(1) + " where MessageRef='" + present(i).MessageID + "'"));
    for (std::size_t i = 0; i < cases.size(); ++i)
        ASSERT_NE(headers[i], "~") << cases[i].subject;

    LoadList(headers[0]);
    MessageList& rows = list->Rows();
    CommandEnv env{*conn, *list, cfg, dialogs};
    const auto selectOnly = [&](const std::vector<std::string>& picked) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            rows.SetSelected(r, false);
        for (const std::string& h : picked)
            rows.SetSelected(static_cast<std::size_t>(rows.Find(h, true)), true);
        list->SetFocusedRow(rows.Find(picked.front(), true));
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i].forced) {
            selectOnly({headers[i]});
            ForceSelectedComplete(env);
        }
    selectOnly(headers);
    QueueWithPriority(env, 5, false);
    EXPECT_TRUE(dialogs.incompleteShown.empty());
    ASSERT_NO_FATAL_FAILURE(AwaitRetrieved(headers));
    SaveAllAttachments("");
    std::map<std::string, std::filesystem::path> saved;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir.Path() / "saved"))
        if (f.is_regular_file() && f.path().filename() != "descript.ion")
            saved[f.path().filename().string()] = f.path();
    const std::vector<std::string> errors = rec.Get(rec.errors);
    const auto bytes = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const auto said = [&](const std::string& what) {
        return std::count_if(errors.begin(), errors.end(),
                             [&](const std::string& e) { return e.find(what) != std::string::npos; });
    };

    // Long names: the ending on disk, the recorded row pointing at the file.
    for (std::size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.ending);
        const std::string recorded = One("select FileName from wgattach where HeaderID='" + headers[i] + "'");
        EXPECT_EQ(recorded, StoredAttachmentName(c.name));
        const std::string path = Trim(One("select SavePath from wgattach where HeaderID='" + headers[i] + "'"));
        const std::string onDisk = std::filesystem::path(path).filename().string();
        ASSERT_GT(onDisk.size(), c.ending.size()) << path;
        EXPECT_EQ(onDisk.substr(onDisk.size() - c.ending.size()), c.ending);
        const std::string stem = onDisk.substr(0, onDisk.size() - c.ending.size());
        EXPECT_EQ(recorded.substr(0, stem.size()), stem);
        ASSERT_EQ(saved.count(onDisk), 1u) << ::testing::PrintToString(errors);
        EXPECT_TRUE(bytes(saved[onDisk]) == datas[i]);
    }
    // Unplaced parts: one whole file, nothing said.
    ASSERT_EQ(saved.count("noyp3-whole.bin"), 1u) << ::testing::PrintToString(errors);
    EXPECT_TRUE(bytes(saved["noyp3-whole.bin"]) == datas[3]);
    EXPECT_EQ(saved.count("noyp3-whole-1.bin"), 0u);
    EXPECT_EQ(said("noyp3-whole"), 0) << ::testing::PrintToString(errors);
    EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + headers[3] + "'"), "1");
    // Forced, nothing placeable: refused with the incomplete line, no empty file.
    EXPECT_EQ(saved.count("small.bin"), 0u);
    EXPECT_EQ(said("Not saved, incomplete: no part that arrived could be placed in small.bin"), 1)
        << ::testing::PrintToString(errors);
    EXPECT_NE(One("select IsSaved from wgheaders where MessageRef='" + headers[4] + "'"), "1");
    // Hostile: no file anywhere near its claimed size, and no empty one.
    for (const auto& [name, path] : saved)
        EXPECT_LT(std::filesystem::file_size(path), 1u << 20) << name;
    const std::string refused = "Not saved, incomplete: no part that arrived could be placed in hostile.bin";
    EXPECT_EQ(saved.count("hostile.bin"), 0u);
    EXPECT_EQ(said(refused), 1) << ::testing::PrintToString(errors);
    EXPECT_NE(One("select IsSaved from wgheaders where MessageRef='" + headers[5] + "'"), "1");
    // Parts that give the file's CRC alone, or no CRC at all: whole, sound,
    // nothing said.
    for (std::size_t i : {6, 7, 8}) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(saved.count(cases[i].name), 1u) << ::testing::PrintToString(errors);
        EXPECT_TRUE(bytes(saved[cases[i].name]) == datas[i]);
        EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + headers[i] + "'"), "1");
        EXPECT_EQ(One("select IsCorrupt from wgheaders where MessageRef='" + headers[i] + "'"), "0");
        EXPECT_EQ(said(cases[i].name), 0) << ::testing::PrintToString(errors);
    }

    // Q on the hostile message again: fetched and refused again alike, and
    // the preview shows it with its file not saved.
    selectOnly({headers[5]});
    QueueWithPriority(env, 5, false);
    ASSERT_TRUE(Until([&] { return Count("attachqueue") == 1; }))
        << Count("queue") << " jobs: " << ::testing::PrintToString(Column("select ErrCondition from queue"));
    SaveAllAttachments("");
    const std::vector<std::string> again = rec.Get(rec.errors);
    EXPECT_EQ(std::count_if(again.begin(), again.end(),
                            [&](const std::string& e) { return e.find(refused) != std::string::npos; }),
              2)
        << ::testing::PrintToString(again);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "saved" / "hostile.bin"));
    EXPECT_NE(One("select IsSaved from wgheaders where MessageRef='" + headers[5] + "'"), "1");
    const std::vector<std::string> shown = Preview(headers[5]);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "hostile.bin (Not saved)"), shown.end())
        << ::testing::PrintToString(shown);
}

// Names of 8-bit bytes (Latin-1, Windows-1252) that a yEnc post, a
// uuencoded post and a MIME part's raw filename= give, posted to the INN,
// fetched, combined and saved: each file is saved under its name read as
// the viewer reads such bytes (Python's reading: UTF-8 when valid, else
// cp1252), the very name its row records and descript.ion lists; the
// preview's "Saved as" names that file, which exists; and the bytes are
// those sabyenc3, binascii and email decode. A name in UTF-8 stays as it is.
TEST_P(QueueInnTest, EightBitNamesAreSavedUnderTheNamesTheViewerShows) {
    const std::string tag = InnServer::UniqueTag();
    // yEnc in `parts` equal parts, each placed, with its own CRC.
    const auto yenc = [&](const std::string& name, const std::string& data, std::size_t parts) {
        std::vector<std::vector<std::string>> out;
        const std::size_t slice = (data.size() + parts - 1) / parts;
        for (std::size_t k = 0; k < parts; ++k) {
            const std::string piece = data.substr(k * slice, slice);
            std::vector<std::string> a = {"=ybegin part=" + std::to_string(k + 1) + " total=" + std::to_string(parts) +
                                              " line=128 size=" + std::to_string(data.size()) + " name=" + name,
                                          "=ypart begin=" + std::to_string(k * slice + 1) +
                                              " end=" + std::to_string(k * slice + piece.size())};
            for (std::string& l : CrlfLines(test::YencEncode(piece)))
                a.push_back(std::move(l));
            a.push_back("=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(k + 1) +
                        " pcrc32=" + CrcHex(piece) + (k + 1 == parts ? " crc32=" + CrcHex(data) : std::string()));
            out.push_back(std::move(a));
        }
        return out;
    };
    struct Case {
        std::string subject;
        std::vector<std::string> headers;
        std::vector<std::vector<std::string>> articles;  // the body lines of each
    };
    const std::string yname = "N029_\xe9\xe0\xfc\xf1\xe7\xf8\xc5.part07.rar", uname = "d\xe9j\xe0 vu \x80 50.bin",
                      mname = "caf\xe9 cr\xe8me \x96 menu.pdf", utf8 = "na\xc3\xafve caf\xc3\xa9.bin";
    std::vector<std::string> datas = {test::RandomBytes(7000, 61), test::RandomBytes(2000, 62),
                                      test::RandomBytes(3000, 63), test::RandomBytes(900, 64)};
    std::vector<Case> cases = {
        {tag + " yenc latin", {}, yenc(yname, datas[0], 2)},
        {tag + " uu latin", {}, {test::UuencodeLines(uname, datas[1])}},
        {tag + " mime latin", {"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"L1\""}, {[&] {
             std::vector<std::string> b = {"--L1",
                                           "Content-Type: text/plain",
                                           "",
                                           "The menu.",
                                           "--L1",
                                           "Content-Type: application/pdf",
                                           "Content-Disposition: attachment; filename=\"" + mname + "\"",
                                           "Content-Transfer-Encoding: base64",
                                           ""};
             for (const std::string& l : test::Base64Lines(datas[2]))
                 b.push_back(l);
             b.push_back("--L1--");
             return b;
         }()}},
        {tag + " yenc utf8", {}, yenc(utf8, datas[3], 1)},
    };
    const std::string group = inn.NewGroup("q8bit");
    std::vector<std::vector<std::string>> ids;
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::size_t n = c.articles.size();
        test::MimeTextCase post{c.subject, c.headers, {}};
        post.Headers.insert(post.Headers.begin(), "Subject: " + c.subject + " (1/" + std::to_string(n) + ")");
        for (std::size_t k = 0; k < n; ++k) {
            if (k > 0)
                post.Splits.push_back(post.Body.size());
            post.Body.insert(post.Body.end(), c.articles[k].begin(), c.articles[k].end());
        }
        ids.push_back({});
        for (std::size_t k = 1; k <= n; ++k)
            ids.back().push_back("<" + tag + ".8." + std::to_string(i) + "." + std::to_string(k) + "@example.invalid>");
        for (const std::string& a : test::MimeTextArticles(post, group, ids.back())) {
            files.push_back(dir.Path() / ("e" + std::to_string(files.size()) + ".art"));
            test::WriteFile(files.back(), a);
        }
    }
    ASSERT_TRUE(inn.Post(files));

    // Python's reading of the articles INN gives back: each file's name
    // (UTF-8 when valid, else cp1252) and its bytes.
    const char* script = R"py(
import binascii, email, re, sys, sabyenc3
def name(raw):
    try:
        return raw.decode('utf-8')
    except UnicodeDecodeError:
        return raw.decode('cp1252')
for case in sys.argv[1:]:
    arts = [open(f, 'rb').read() for f in case.split(',')]
    body = [a.split(b'\r\n\r\n', 1)[1] for a in arts]
    if b'=ybegin' in body[0]:
        raw = re.search(rb'=ybegin .*? name=([^\r\n]*)', body[0]).group(1).strip()
        out = bytearray()
        for a in body:
            begin = int(re.search(rb'=ypart begin=(\d+)', a).group(1)) - 1
            data = sabyenc3.decode_usenet_chunks([a])[0]
            out.extend(bytes(max(0, begin + len(data) - len(out))))
            out[begin:begin + len(data)] = data
        data = bytes(out)
    elif body[0].startswith(b'begin '):
        lines = body[0].split(b'\r\n')
        raw = lines[0].split(b' ', 2)[2]
        data = b''.join(binascii.a2b_uu(l) for l in lines[1:] if l and l not in (b'`', b'end'))
    else:
        raw = re.search(rb'filename="([^"]*)"', body[0]).group(1)
        data = [p for p in email.message_from_bytes(arts[0]).walk() if p.get_filename()][0].get_payload(decode=True)
    print(name(raw).encode('utf-8').hex(), data.hex())
)py";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string list;
        for (std::size_t k = 0; k < ids[i].size(); ++k) {
            std::string article;
            ASSERT_TRUE(inn.ReadArticle(ids[i][k], article)) << ids[i][k];
            const std::filesystem::path f = dir.Path() / ("back" + std::to_string(i) + "." + std::to_string(k));
            test::WriteFile(f, article);
            list += (k ? "," : "") + f.string();
        }
        argv.push_back(list);
    }
    std::string said, err;
    ASSERT_EQ(test::RunProgram(argv, {}, said, err), 0) << err;
    std::istringstream read(said);
    std::vector<std::pair<std::string, std::string>> python;
    for (std::string n, d; read >> n >> d;)
        python.emplace_back(test::Unhex(n), test::Unhex(d));
    ASSERT_EQ(python.size(), cases.size()) << said;
    EXPECT_EQ(python[0].first, "N029_\xc3\xa9\xc3\xa0\xc3\xbc\xc3\xb1\xc3\xa7\xc3\xb8\xc3\x85.part07.rar");
    EXPECT_EQ(python[3].first, utf8);

    InnPost first;
    first.MessageID = ids[0][0];
    std::vector<std::string> headers = {ReadHeaders(group, first)};
    for (std::size_t i = 1; i < cases.size(); ++i)
        headers.push_back(One("select HeaderID from " + PartsTableName(1) + " where MessageRef='" + ids[i][0] + "'"));
    for (std::size_t i = 0; i < cases.size(); ++i)
        ASSERT_NE(headers[i], "~") << cases[i].subject;
    LoadList(headers[0]);
    ASSERT_NO_FATAL_FAILURE(SelectRows(headers));
    CommandEnv env{*conn, *list, cfg, dialogs};
    QueueWithPriority(env, 5, false);
    ASSERT_NO_FATAL_FAILURE(AwaitRetrieved(headers));
    SaveAllAttachments("");
    const std::vector<std::string> errors = rec.Get(rec.errors);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].subject);
        const std::string& want = python[i].first;
        EXPECT_EQ(One("select FileName from wgattach where HeaderID='" + headers[i] + "'"), want);
        EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + headers[i] + "'"), "1");
        EXPECT_EQ(One("select IsCorrupt from wgheaders where MessageRef='" + headers[i] + "'"), "0");
        const std::filesystem::path path =
            Trim(One("select SavePath from wgattach where HeaderID='" + headers[i] + "'"));
        EXPECT_EQ(path.filename().string(), want);
        EXPECT_TRUE(IsValidUtf8(path.string())) << path;
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
        EXPECT_TRUE(test::ReadFile(path) == python[i].second) << "the bytes Python decodes";
        const std::string ion = want.find(' ') == std::string::npos ? want : "\"" + want + "\"";
        EXPECT_NE(("\n" + test::ReadFile(path.parent_path() / "descript.ion")).find("\n" + ion + " "),
                  std::string::npos);
        // "name size (Saved as: path)": the path shown is the file's.
        std::string entry;
        for (const std::string& line : Preview(headers[i]))
            if (line.find("(Saved as: ") != std::string::npos)
                entry = line;
        EXPECT_EQ(entry.rfind(want + " ", 0), 0u) << entry;
        const std::size_t at = entry.find("(Saved as: ");
        ASSERT_NE(at, std::string::npos) << ::testing::PrintToString(errors);
        const std::string shown = entry.substr(at + 11, entry.size() - at - 12);
        EXPECT_EQ(shown, path.string());
        EXPECT_TRUE(std::filesystem::is_regular_file(shown)) << shown;
    }
}

// Save Attachments on messages not yet downloaded is refused with one line
// and leaves no job behind: Q then downloads the three-part post whole and
// saves it, a double-click fetches the one-part text, and the queue ends
// empty.
TEST_P(QueueInnTest, ARefusedSaveBlocksNoDownloadOfItsMessage) {
    std::string group;
    const std::vector<InnPost> posts = SeedPost(3, 20000, group);
    ASSERT_EQ(posts.size(), 3u);
    // A plain text of one article in the same group, of the post's date.
    const std::string posted = test::ReadFile(posts[0].ArticleFile);
    const std::size_t date = posted.find("\r\nDate: ") + 2;
    const std::filesystem::path text = dir.Path() / "text.art";
    test::WriteFile(text, "From: Tester <tester@example.invalid>\r\nSubject: a text not fetched yet\r\n" +
                              posted.substr(date, posted.find("\r\n", date) + 2 - date) +
                              "\r\nHello,\r\n\r\na text of one article.\r\n");
    const std::string textID = Repost({text}, group, {{}})[0];
    {
        std::string article;
        ASSERT_TRUE(inn.ReadArticle(textID, article));
    }
    const std::string header = ReadHeaders(group, posts[0]);
    ASSERT_NE(header, "~");
    ASSERT_EQ(One("select TotalParts from wgheaders where MessageRef='" + textID + "'"), "1");
    LoadList(header);

    // Save Attachments on both: refused, each with its line, no job left.
    const std::string refusal = "Not saved: the message has not been downloaded";
    for (const std::string& ref : {header, textID})
        ASSERT_TRUE(QueueSaveAttachJob(*conn, ref, "save", "", 0, 0));
    EXPECT_TRUE(SaveAllAttachments(".rar").empty());
    const std::vector<std::string> errors = rec.Get(rec.errors);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&](const std::string& e) { return e.find(refusal) != std::string::npos; }),
              2)
        << ::testing::PrintToString(errors);
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(Count("attachqueue"), 0);

    // A double-click on the text fetches it.
    CommandEnv env{*conn, *list, cfg, dialogs};
    ASSERT_NO_FATAL_FAILURE(SelectRows({textID}));
    DoubleClickRow(env);
    EXPECT_TRUE(Until([&] {
        return One("select Retrieved from wgheaders where MessageRef='" + textID + "'") == "1" && Count("queue") == 0;
    })) << Count("queue")
        << " jobs";
    EXPECT_EQ(Count("wgmessage", "HeaderID='" + textID + "'"), 1);

    // Q on the post: every part fetched, the file saved, the queue empty.
    ASSERT_NO_FATAL_FAILURE(SelectRows({header}));
    QueueWithPriority(env, 5, false);
    ASSERT_TRUE(Until([&] {
        return One("select Retrieved from wgheaders where MessageRef='" + header + "'") == "1" &&
               Count("attachqueue") == 1;
    })) << Count("queue")
        << " jobs: " << ::testing::PrintToString(Column("select JobParams from queue"));
    EXPECT_EQ(Count(PartsTableName(1), "GotPart=1 and HeaderID='" + header + "'"), 3);
    const std::filesystem::path saved = SaveAttachments(".rar");
    ASSERT_FALSE(saved.empty()) << "no file saved";
    EXPECT_EQ(Sha256(saved), Sha256(posts[0].DataFile));
    EXPECT_EQ(Count("queue"), 0);
}

// Two posts whose subjects are longer than a header row keeps and differ
// only at their end ("….part01.rar", "….part02.rar"): two messages of two
// parts each, both downloaded and saved whole.
TEST_P(QueueInnTest, PostsWhoseLongSubjectsDifferOnlyAtTheirEndStayApart) {
    std::string scratch;
    const std::vector<std::vector<InnPost>> files = SeedFiles(2, 2, 20000, scratch);
    ASSERT_EQ(files.size(), 2u);
    std::string stem;
    for (int k = 0; k < 150; ++k)
        stem += "\u0416";  // 300 bytes
    const std::string group = inn.NewGroup("qlong");
    std::vector<std::filesystem::path> articles;
    std::vector<std::map<std::string, std::string>> fields;
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t p = 0; p < 2; ++p) {
            articles.push_back(files[f][p].ArticleFile);
            fields.push_back(
                {{"Subject", stem + ".part0" + std::to_string(f + 1) + ".rar yEnc (" + std::to_string(p + 1) + "/2)"}});
        }
    const std::vector<std::string> ids = Repost(articles, group, fields);
    InnPost first = files[0][0];
    first.MessageID = ids[0];
    const std::string header = ReadHeaders(group, first);
    ASSERT_NE(header, "~");
    const std::string second = One("select HeaderID from " + PartsTableName(1) + " where MessageRef='" + ids[2] + "'");
    EXPECT_NE(second, header);
    EXPECT_EQ(Count("wgheaders"), 2);
    for (const std::string& h : {header, second}) {
        EXPECT_EQ(PartCounts(h), "1,2,2") << h;
        EXPECT_EQ(Count(PartsTableName(1), "HeaderID='" + h + "'"), 2) << h;
    }
    LoadList(header);
    ASSERT_NO_FATAL_FAILURE(SelectRows({header, second}));
    CommandEnv env{*conn, *list, cfg, dialogs};
    QueueWithPriority(env, 5, false);
    ASSERT_NO_FATAL_FAILURE(AwaitRetrieved({header, second}));
    const std::map<std::string, std::filesystem::path> saved = SaveAllAttachments(".rar");
    ASSERT_EQ(saved.size(), 2u) << ::testing::PrintToString(rec.Get(rec.errors));
    for (const auto& posted : files) {
        const std::string name = posted[0].DataFile.filename().string();
        ASSERT_EQ(saved.count(name), 1u) << name;
        EXPECT_EQ(Sha256(saved.at(name)), Sha256(posted[0].DataFile)) << name;
    }
    EXPECT_EQ(Count("queue"), 0);
}

// A message queued and held whose save failed (its folder cannot be made):
// once its held parts are taken out of the queue, Q asks for it again
// although its row still says queued; the save job left in error is no
// download job of the message. It is fetched, saved, and the queue ends
// empty.
TEST_P(QueueInnTest, QAfterAFailedSaveAsksAgainForAMessageWithoutDownloadJobs) {
    std::string group;
    const std::vector<InnPost> posts = SeedPost(3, 20000, group);
    ASSERT_EQ(posts.size(), 3u);
    const std::string header = ReadHeaders(group, posts[0]);
    ASSERT_NE(header, "~");
    const std::size_t row = LoadList(header);
    CommandEnv env{*conn, *list, cfg, dialogs};
    QueueWithPriority(env, 5, true);
    ASSERT_TRUE(Until([&] { return Count("queue", "JobType='GETBODY' and OnHold=1") == 3; }))
        << ::testing::PrintToString(Column("select JobParams from queue"));

    // Save Attachments into a folder that cannot be made: the job waits in error.
    test::WriteFile(dir.Path() / "file", "x");
    ASSERT_TRUE(QueueSaveAttachJob(*conn, header, "save", (dir.Path() / "file" / "sub").string(), 0, 0));
    EXPECT_TRUE(SaveAllAttachments(".rar").empty());
    ASSERT_EQ(Count("queue", "JobType='SAVEATTACH' and Error=1"), 1);

    // The held parts removed in the queue window, one by one.
    Exec("delete from queue where JobType='GETBODY' and OnHold=1");
    ASSERT_EQ(list->Rows().FlagsText(row)[sfQueued], '1');
    QueueWithPriority(env, 5, false);
    ASSERT_NO_FATAL_FAILURE(AwaitRetrieved(header));
    EXPECT_EQ(Count(PartsTableName(1), "GotPart=1 and HeaderID='" + header + "'"), 3);
    const std::filesystem::path saved = SaveAttachments(".rar");
    ASSERT_FALSE(saved.empty()) << ::testing::PrintToString(rec.Get(rec.errors));
    EXPECT_EQ(Sha256(saved), Sha256(posts[0].DataFile));
    EXPECT_EQ(Count("queue"), 0) << ::testing::PrintToString(Column("select JobType from queue"));
}

INSTANTIATE_TEST_SUITE_P(Engines, QueueInnTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
