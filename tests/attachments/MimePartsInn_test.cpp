// The file table's articles through the program's own road, on both
// engines: posted to the private INN, fetched by the scheduler's workers
// (GETBODY jobs), combined (the stored text and the attachment names), and
// saved by the attachment thread. The stored text, read as the windows read
// it, is what Python's email package reads as the text of the article INN
// gives back; the names listed are the package's file names; every saved
// file is byte for byte the package's decoding of its part.
#include <map>
#include <set>
#include <sstream>

#include "attachments/AutoSaveThread.h"
#include "core/base/Ascii.h"
#include "core/text/ArticleText.h"
#include "core/text/LineSplit.h"
#include "engine/ArticleSupport.h"
#include "support/InnServer.h"
#include "support/MimeParts.h"

namespace cvp {
namespace {

using test::InnServer;
using test::PartSpec;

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
        std::filesystem::create_directories(dir.Path() / "saved");
        std::filesystem::create_directories(dir.Path() / "temp");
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

    InnServer inn;
};

TEST_P(MimePartsInnTest, FilesAndTextsAreThoseOfPythonsEmail) {
    const std::string group = inn.NewGroup("mimefiles");
    ASSERT_FALSE(group.empty());
    const auto& cases = test::MimeFileCases();
    const std::string tag = InnServer::UniqueTag();
    std::vector<std::filesystem::path> files;
    std::vector<std::string> ids;
    std::filesystem::create_directories(dir.Path() / "articles");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ids.push_back("<mimefile" + std::to_string(i) + "." + tag + "@example.invalid>");
        files.push_back(dir.Path() / "articles" / (std::to_string(i) + ".art"));
        test::WriteFile(files.back(), test::MimeTextArticle(cases[i], group, ids.back()));
    }
    ASSERT_TRUE(inn.Post(files));
    std::map<std::string, std::uint64_t> numbers = Numbers(group);
    test::ServerRow s;
    s.Addr = inn.Host();
    s.Port = inn.Port();
    s.MaxConnections = 3;
    AddServer(s);
    Exec("update servers set RetryLimit=1, RetryTimer=0");
    AddGroup(11, 1, group);
    std::vector<std::string> fetched;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(numbers.count(ids[i]), 1u) << cases[i].Name;
        std::string article;
        ASSERT_TRUE(inn.ReadArticle(ids[i], article));
        fetched.push_back(article);
        const PartSpec part{ids[i], numbers[ids[i]], static_cast<std::int64_t>(article.size())};
        AddMessage(ids[i], {part}, 1, 11, cases[i].Name);
        AddPartJobs(ids[i], {part});
    }
    const auto all = static_cast<std::int64_t>(cases.size());
    const auto pythonFiles = test::PythonFiles(fetched);
    const auto pythonText = test::PythonTextLines(fetched);
    ASSERT_EQ(pythonFiles.size(), cases.size());
    ASSERT_EQ(pythonText.size(), cases.size());
    std::int64_t withFiles = 0;
    for (const auto& f : pythonFiles)
        withFiles += f.empty() ? 0 : 1;
    EXPECT_EQ(withFiles, all - 1);  // every row but the alternative one

    // Fetched and combined by the scheduler: the messages with files wait
    // in the save queue.
    Run();
    ASSERT_TRUE(Eventually([&] { return Count("wgmessage") == all && Count("attachqueue") == withFiles; }))
        << Count("wgmessage") << " messages, " << Count("attachqueue") << " save jobs; "
        << One("select ErrCondition from queue where Error=1");
    Stop();
    ctl.TerminateThreads = false;

    // Saved by the attachment thread.
    auto attachConn = db->Open("attachsave");
    AutoSaveHooks hooks;
    hooks.PollMs = 10;
    hooks.CurrentSettings = [this] { return std::shared_ptr<const Settings>(cfg); };
    TAutoSaveThread saver(*attachConn, ctl, hooks);
    for (int k = 0; k < 100 && saver.RunPass(false) != TAutoSaveThread::PassResult::Idle; ++k) {
    }
    EXPECT_EQ(Count("attachqueue"), 0);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        // The stored text, as the windows read it.
        const std::string header = Stored("HeaderText", ids[i]);
        const MimeFields top = HeaderMimeFields(ArticleLinesOf(header));
        std::vector<std::string> shown;
        for (const std::string& line : ArticleLinesOf(Stored("MessageTxt", ids[i])))
            shown.push_back(StoredLineToUtf8(line, top.Charset, TextFromParts(top)));
        EXPECT_EQ(shown, pythonText[i]);

        // The names listed, and each saved file.
        std::set<std::string> listed, expected;
        {
            Query q(*conn);
            q.SQL.Add("select FileName from wgattach where HeaderID=:Ref");
            q.ParamByName("Ref").SetString(ids[i]);
            for (q.Open(); !q.Eof(); q.Next())
                listed.insert(q.Fields(0).AsString());
        }
        for (const auto& [name, data] : pythonFiles[i]) {
            SCOPED_TRACE(name);
            expected.insert(name);
            Query q(*conn);
            q.SQL.Add("select SavePath from wgattach where HeaderID=:Ref and FileName=:Name");
            q.ParamByName("Ref").SetString(ids[i]);
            q.ParamByName("Name").SetString(name);
            q.Open();
            ASSERT_FALSE(q.Eof());
            const std::string path = q.Fields(0).IsNull() ? std::string() : Trim(q.Fields(0).AsString());
            ASSERT_FALSE(path.empty()) << "not saved";
            EXPECT_TRUE(test::ReadFile(path) == data) << path << " differs from Python's decoding";
        }
        EXPECT_EQ(listed, expected);
        if (!pythonFiles[i].empty()) {
            EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='" + ids[i] + "'"), "1");
        }
    }
    const auto errors = rec.Get(rec.errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

INSTANTIATE_TEST_SUITE_P(Engines, MimePartsInnTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
