// The file tables' articles through the program's own road, on both
// engines (bodies in files on SQLite, in the database on MariaDB): posted
// to the private INN, fetched by the scheduler's workers (GETBODY jobs),
// combined (the stored text and the attachment names), and saved by the
// attachment thread. The stored text, read as the windows read it, is what
// Python's email package reads as the text of the message INN gives back;
// the names listed are the package's file names (as they are stored, a
// second file of a name numbered); every saved file is byte for byte the
// package's decoding of its part, and the save folder holds nothing else.
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "attachments/AutoSaveThread.h"
#include "attachments/SaveJobs.h"
#include "core/base/Ascii.h"
#include "core/text/ArticleText.h"
#include "core/text/LineSplit.h"
#include "engine/ArticleSupport.h"
#include "support/InnServer.h"
#include "support/MimeParts.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

using test::InnServer;
using test::MimeTextCase;
using test::PartSpec;
using test::PythonFile;

class MimePartsInnTest : public test::ArticleDbTest {
protected:
    void SetUp() override {
        ArticleDbTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(inn.Ok());
        for (std::string* folder : {&cfg->PicFolder, &cfg->AudFolder, &cfg->VidFolder, &cfg->GenFolder})
            *folder = (dir.Path() / "saved").string();
        cfg->TempFolder = (dir.Path() / "temp").string();
        cfg->AutoDelete = 0;
        // MariaDB keeps the articles in wgbodies.
        cfg->BodiesAsFiles = GetParam() != Engine::MySQL;
        fs::create_directories(dir.Path() / "saved");
        fs::create_directories(dir.Path() / "temp");
    }
    // The article numbers of a group's articles by Message-ID, as INN's
    // overview gives them.
    std::map<std::string, std::uint64_t> Numbers(const std::string& group) {
        std::string reply;
        std::vector<std::string> lines;
        EXPECT_TRUE(inn.ReadOverview(group, "", reply, lines));
        std::map<std::string, std::uint64_t> numbers;
        for (const auto& l : lines) {
            std::vector<std::string> f;
            std::stringstream ss(l);
            for (std::string x; std::getline(ss, x, '\t');)
                f.push_back(x);
            if (f.size() > 4)
                numbers[f[4]] = std::stoull(f[0]);
        }
        return numbers;
    }
    // A column of the message's wgmessage row, its bytes as stored.
    std::string Stored(const std::string& column, const std::string& id) {
        Query q(*conn);
        q.SQL.Add("select " + column + " from wgmessage where HeaderID=:Ref");
        q.ParamByName("Ref").SetString(id);
        q.Open();
        return q.Eof() || q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
    }

    // Each case's message as the header import lists it, its articles
    // posted to a new group on the server of the test: the Message-IDs of
    // its articles, its parts, and the articles INN gives back.
    struct Posted {
        std::vector<std::vector<std::string>> ids;
        std::vector<std::vector<PartSpec>> parts;
        std::vector<std::vector<std::string>> articles;  // those the server holds
    };
    // Posts every case (each of its articles but those `unposted` names by
    // case and article index, which never reach the server), and adds the
    // server, the group and each case's message with its parts.
    Posted Post(const std::vector<MimeTextCase>& cases, const std::string& name,
                const std::set<std::pair<std::size_t, std::size_t>>& unposted = {},
                const std::vector<std::string>& subjects = {}) {
        Posted posted;
        const std::string group = inn.NewGroup(name);
        EXPECT_FALSE(group.empty());
        const std::string tag = InnServer::UniqueTag();
        std::vector<fs::path> files;
        posted.ids.resize(cases.size());
        fs::create_directories(dir.Path() / "articles");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            for (std::size_t k = 0; k <= cases[i].Splits.size(); ++k)
                posted.ids[i].push_back("<" + name + std::to_string(i) + "." + std::to_string(k) + "." + tag +
                                        "@example.invalid>");
            const std::vector<std::string> articles = test::MimeTextArticles(cases[i], group, posted.ids[i]);
            for (std::size_t k = 0; k < articles.size(); ++k) {
                if (unposted.count({i, k}))
                    continue;
                files.push_back(dir.Path() / "articles" / (std::to_string(files.size()) + ".art"));
                test::WriteFile(files.back(), articles[k]);
            }
        }
        EXPECT_TRUE(inn.Post(files));
        std::map<std::string, std::uint64_t> numbers = Numbers(group);
        test::ServerRow s;
        s.Addr = inn.Host();
        s.Port = inn.Port();
        s.MaxConnections = 3;
        AddServer(s);
        Exec("update servers set RetryLimit=1, RetryTimer=0");
        AddGroup(11, 1, group);
        posted.parts.resize(cases.size());
        posted.articles.resize(cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            for (std::size_t k = 0; k < posted.ids[i].size(); ++k) {
                const std::string& id = posted.ids[i][k];
                if (unposted.count({i, k})) {
                    // Listed by the header import, gone from the server since.
                    posted.parts[i].push_back({id, 999999, 1000});
                    continue;
                }
                EXPECT_EQ(numbers.count(id), 1u) << cases[i].Name;
                std::string article;
                EXPECT_TRUE(inn.ReadArticle(id, article)) << id;
                posted.articles[i].push_back(article);
                posted.parts[i].push_back({id, numbers[id], static_cast<std::int64_t>(article.size())});
            }
            AddMessage(posted.ids[i][0], posted.parts[i], 1, 11, i < subjects.size() ? subjects[i] : cases[i].Name);
        }
        return posted;
    }
    // The attachment thread, run until its queue is empty.
    void SaveAll() {
        auto attachConn = db->Open("attachsave");
        AutoSaveHooks hooks;
        hooks.PollMs = 10;
        hooks.CurrentSettings = [this] { return std::shared_ptr<const Settings>(cfg); };
        TAutoSaveThread saver(*attachConn, ctl, hooks);
        for (int k = 0; k < 100 && saver.RunPass(false) != TAutoSaveThread::PassResult::Idle; ++k) {
        }
        EXPECT_EQ(Count("attachqueue"), 0);
    }
    // The save path of each file of a message by its name, byte for byte.
    std::map<std::string, std::string> SavePaths(const std::string& id) {
        std::map<std::string, std::string> paths;
        Query q(*conn);
        q.SQL.Add("select FileName, SavePath from wgattach where HeaderID=:Ref");
        q.ParamByName("Ref").SetString(id);
        for (q.Open(); !q.Eof(); q.Next())
            paths[q.Fields(0).AsString()] = q.Fields(1).IsNull() ? std::string() : Trim(q.Fields(1).AsString());
        return paths;
    }

    // Posts every case (each of its articles), fetches, combines and saves
    // them as the program does, and checks each message's text, names and
    // files against Python's reading of the message INN gives back. Returns
    // Python's files of each case.
    std::vector<std::vector<PythonFile>> PostAndSave(const std::vector<MimeTextCase>& cases, const std::string& name) {
        const Posted posted = Post(cases, name);
        const auto& ids = posted.ids;
        std::vector<std::string> fetched;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            fetched.push_back(test::JoinedArticle(posted.articles[i]));
            AddPartJobs(ids[i][0], posted.parts[i]);
        }
        const auto all = static_cast<std::int64_t>(cases.size());
        const auto pythonFiles = test::PythonFiles(fetched);
        const auto pythonText = test::PythonTextLines(fetched);
        EXPECT_EQ(pythonFiles.size(), cases.size());
        EXPECT_EQ(pythonText.size(), cases.size());
        if (pythonFiles.size() != cases.size() || pythonText.size() != cases.size())
            return {};

        // Fetched and combined by the scheduler: the messages with files
        // wait in the save queue, the others are done.
        Run();
        EXPECT_TRUE(Eventually([&] { return Count("wgmessage") == all && Count("queue", "InProcess<>3") == 0; }))
            << Count("wgmessage") << " messages, " << Count("attachqueue") << " save jobs; "
            << One("select ErrCondition from queue where Error=1");
        Stop();
        ctl.TerminateThreads = false;

        // Saved by the attachment thread.
        SaveAll();

        std::set<std::string> savedFiles;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].Name);
            const std::string& id = ids[i][0];
            // The stored text, as the windows read it.
            const std::string header = Stored("HeaderText", id);
            const MimeFields top = HeaderMimeFields(ArticleLinesOf(header));
            std::vector<std::string> shown;
            for (const std::string& line : ArticleLinesOf(Stored("MessageTxt", id)))
                shown.push_back(StoredLineToUtf8(line, top.Charset, TextFromParts(top)));
            EXPECT_EQ(shown, pythonText[i]);

            // The names listed (byte for byte: letter case counts), and
            // each saved file, under the extension of its name.
            const std::map<std::string, std::string> paths = SavePaths(id);
            std::set<std::string> listed;
            for (const auto& entry : paths)
                listed.insert(entry.first);
            const std::vector<std::string> names = test::ListedNames(pythonFiles[i]);
            for (std::size_t f = 0; f < names.size(); ++f) {
                SCOPED_TRACE(names[f]);
                const auto at = paths.find(names[f]);
                if (at == paths.end()) {
                    ADD_FAILURE() << "not listed";
                    continue;
                }
                const std::string& path = at->second;
                if (path.empty()) {
                    ADD_FAILURE() << "not saved";
                    continue;
                }
                savedFiles.insert(fs::path(path).lexically_normal().string());
                EXPECT_TRUE(test::ReadFile(path) == pythonFiles[i][f].second)
                    << path << " differs from Python's decoding";
                EXPECT_EQ(fs::path(path).extension(), fs::path(names[f]).extension()) << path;
            }
            EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
            if (!names.empty()) {
                EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + id + "'"), "1");
            }
        }
        // Nothing else in the save folder: no file of a name no part gives,
        // no text saved in place of a file.
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path() / "saved")) {
            if (entry.is_directory() || entry.path().filename() == "descript.ion")
                continue;
            const std::string file = entry.path().lexically_normal().string();
            EXPECT_TRUE(savedFiles.count(file)) << "a file no part gives: " << file;
        }
        const auto errors = rec.Get(rec.errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        return pythonFiles;
    }

    InnServer inn;
};

TEST_P(MimePartsInnTest, FilesAndTextsAreThoseOfPythonsEmail) {
    const auto python = PostAndSave(test::MimeFileCases(), "mimefiles");
    std::size_t withFiles = 0;
    for (const auto& f : python)
        withFiles += f.empty() ? 0 : 1;
    EXPECT_EQ(withFiles, test::MimeFileCases().size() - 1);  // every row but the alternative one
}

// Parts named alike, names in encoded words or before other parameters,
// names no file may have (too long ones keep their extensions), "begin 644"
// in prose, Base64 over articles that end with empty lines, names that
// differ only in letter case (which MariaDB's collation would take for
// one), and extensions of any length: every file listed once, under its
// own name, and saved whole.
TEST_P(MimePartsInnTest, EachFileIsListedAndSavedOnceUnderItsOwnName) {
    const auto python = PostAndSave(test::MimeNameCases(), "mimenames");
    ASSERT_EQ(python.size(), test::MimeNameCases().size());
    // The table's own check: the rows that hold files hold them as meant.
    EXPECT_EQ(python[0].size(), 2u);
    EXPECT_EQ(python[7].size(), 0u);
    EXPECT_EQ(python[8].size(), 1u);
    EXPECT_EQ(python[10].size(), 4u);
}

// Save Attachments saves what the automatic save would, and says why it
// saves nothing: a file or a text whose middle article never reached the
// server is refused with the automatic save's own line, unless the set chosen for
// the save takes what arrived; a message not yet downloaded gives no empty
// text file and leaves no job behind; a text message is named by its subject's first 25 bytes in
// whole letters.
TEST_P(MimePartsInnTest, SaveAttachmentsSavesWhatTheAutomaticSaveWould) {
    std::string data;
    for (int k = 0; k < 57 * 30; ++k)
        data.push_back(static_cast<char>(k * 7 + 3));
    const auto gapped = [&](const std::string& name) {
        return test::MimeTextCase{name,
                                  {"MIME-Version: 1.0", "Content-Type: application/octet-stream; name=\"gap.bin\"",
                                   "Content-Transfer-Encoding: base64"},
                                  test::Base64Lines(data),
                                  {10, 20}};
    };
    std::vector<std::string> longText;
    for (int k = 0; k < 30; ++k)
        longText.push_back("line " + std::to_string(k) + " of a long text in three articles");
    const test::MimeTextCase text{"a text", {}, {"Hello,", "", "a text without files."}};
    const test::MimeTextCase binary{"a binary",
                                    {"MIME-Version: 1.0", "Content-Type: application/octet-stream; name=\"early.bin\"",
                                     "Content-Transfer-Encoding: base64"},
                                    test::Base64Lines("not fetched yet")};
    const std::string gone = "Not saved, incomplete: 2 of 3 parts; part 2 is not available on any server";
    const std::string notFetched = "Not saved: the message has not been downloaded";
    struct Row {
        test::MimeTextCase post;
        std::string subject;
        bool fetch;
        bool ignoreErrors;     // the save's set takes a download with gaps
        std::string refusal;   // why nothing is saved ("" when it is)
        std::string textFile;  // the text file saved
    };
    const std::vector<Row> rows = {
        {gapped("a gap"), "a gap", true, false, gone, ""},
        {gapped("a gap taken"), "a gap taken", true, true, "", ""},
        {test::MimeTextCase{"a text gap", {}, longText, {10, 20}}, "a text gap", true, false, gone, ""},
        {text, "a text not fetched", false, false, notFetched, ""},
        {binary, "a binary not fetched", false, false, notFetched, ""},
        {text,
         "\u041f\u0440\u0438\u0432\u0435\u0442 \u0438\u0437 \u041c\u043e\u0441\u043a\u0432\u044b, "
         "\u0434\u0440\u0443\u0437\u044c\u044f",
         true, false, "", "\u041f\u0440\u0438\u0432\u0435\u0442 \u0438\u0437 \u041c\u043e\u0441.txt"},
        {text, "\u6771\u4eac\u304b\u3089\u3053\u3093\u306b\u3061\u306f", true, false, "",
         "\u6771\u4eac\u304b\u3089\u3053\u3093\u306b\u3061.txt"},
    };
    std::vector<test::MimeTextCase> cases;
    std::vector<std::string> subjects;
    std::set<std::pair<std::size_t, std::size_t>> unposted;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        cases.push_back(rows[i].post);
        subjects.push_back(rows[i].subject);
        if (rows[i].post.Splits.size() == 2)
            unposted.insert({i, 1});
    }
    const Posted posted = Post(cases, "saveatt", unposted, subjects);
    std::int64_t fetched = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].fetch) {
            AddPartJobs(posted.ids[i][0], posted.parts[i]);
            ++fetched;
        }
    // What arrived of each gapped file, as Python reads the articles the server has.
    std::vector<std::string> arrived;
    for (const auto& articles : posted.articles)
        arrived.push_back(test::JoinedArticle(articles));
    const auto python = test::PythonFiles(arrived);
    ASSERT_EQ(python.size(), rows.size());
    ASSERT_EQ(python[1].size(), 1u);
    EXPECT_EQ(python[1][0].second, data.substr(0, 57 * 10) + data.substr(57 * 20));

    // Downloaded, but for the articles the server lacks, whose jobs wait in
    // error; the automatic save refuses the gapped files and says so.
    Run();
    EXPECT_TRUE(Eventually([&] {
        return Count("wgmessage") == fetched && Count("queue") == Count("queue", "Error=1");
    })) << Count("wgmessage")
        << " messages, " << Count("queue") << " jobs";
    Stop();
    ctl.TerminateThreads = false;
    EXPECT_EQ(Count("queue"), 3);
    EXPECT_EQ(Count("attachqueue"), 0);
    const auto autoSave = rec.Get(rec.errors);
    EXPECT_EQ(std::count_if(autoSave.begin(), autoSave.end(),
                            [&](const std::string& e) { return e.find("|Download incomplete|") != std::string::npos; }),
              3)
        << ::testing::PrintToString(autoSave);

    // Save Attachments on every message.
    Exec("insert into ppsets (IgnoreDLErrors) values (1)");
    const std::int64_t set = std::stoll(One("select max(SetID) from ppsets"));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(
            QueueSaveAttachJob(*conn, posted.ids[i][0], rows[i].subject, "", 0, rows[i].ignoreErrors ? set : 0));
    SaveAll();

    const fs::path saved = dir.Path() / "saved";
    std::set<std::string> expected;
    const auto errors = rec.Get(rec.errors);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.subject);
        const std::string& id = posted.ids[i][0];
        const std::string job =
            "select Error, ErrCondition from queue where HeaderID='" + id + "' and JobType='SAVEATTACH'";
        if (!r.refusal.empty()) {
            // Nothing saved, nothing marked; the job waits in error with the reason, which the log gives too.
            // A message not downloaded leaves no job: it would stand in the way of the message's download.
            EXPECT_EQ(Cols(job), r.refusal == notFetched ? std::string("<none>") : "1," + r.refusal);
            EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + id + "'"), "0");
            EXPECT_TRUE(std::any_of(errors.begin() + static_cast<std::ptrdiff_t>(autoSave.size()), errors.end(),
                                    [&](const std::string& e) { return e.find(r.refusal) != std::string::npos; }));
            // That line alone: nothing reads as a failure to write the file.
            for (auto e = errors.begin() + static_cast<std::ptrdiff_t>(autoSave.size()); e != errors.end(); ++e) {
                if (e->find(id) != std::string::npos) {
                    EXPECT_NE(e->find(r.refusal), std::string::npos) << *e;
                }
            }
            continue;
        }
        EXPECT_EQ(Cols(job), "<none>");  // done
        if (!r.textFile.empty()) {
            expected.insert(r.textFile);
            const std::string file = test::ReadFile(saved / r.textFile);
            EXPECT_NE(file.find("\r\na text without files.\r\n"), std::string::npos) << file;
            continue;
        }
        const std::map<std::string, std::string> paths = SavePaths(id);
        ASSERT_EQ(paths.count("gap.bin"), 1u);
        const std::string& path = paths.at("gap.bin");
        expected.insert(fs::path(path).filename().string());
        EXPECT_TRUE(test::ReadFile(path) == python[i][0].second) << path << " is not what arrived";
        // Saved with a gap: marked so.
        EXPECT_EQ(Cols("select IsSaved, IsCorrupt from wgheaders where MessageRef='" + id + "'"), "1,1");
    }
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(saved))
        if (entry.path().filename() != "descript.ion")
            files.insert(entry.path().filename().string());
    EXPECT_EQ(files, expected);
}

INSTANTIATE_TEST_SUITE_P(Engines, MimePartsInnTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
