// Article and posting jobs against the private INN, on both engines: a
// 5-part yEnc post fetched part by part into body files (by number, by
// Message-ID, and into `wgbodies`) and combined on its last part; a part
// cancelled in INN; a recent message outside every workgroup held; a
// single-part message that is gone; MIME text articles whose stored text,
// preview and reply quote hold what Python's email package reads as their
// text; an outbox row posted and read back by an independent client; a post
// refused by a server that allows none.
#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>

#include "ArticleSupport.h"
#include "backup/Mbox.h"
#include "backup/MboxExport.h"
#include "core/base/Ascii.h"
#include "core/db/DMADS.h"
#include "core/db/SqliteConnection.h"
#include "core/text/ArticleText.h"
#include "core/text/CodePages.h"
#include "engine/PostBuilder.h"
#include "engine/StatusFlags.h"
#include "messages/ArticleRender.h"
#include "messages/MessageList.h"
#include "messages/search/BodyFind.h"
#include "posting/ComposeText.h"
#include "posting/OutboxWriter.h"
#include "posting/ReplySource.h"
#include "support/InnServer.h"
#include "support/MimeTexts.h"

namespace cvp {
namespace {

using test::ArticleDbTest;
using test::InnPost;
using test::InnSeedOptions;
using test::InnServer;
using test::PartSpec;

class ArticleInnTest : public ArticleDbTest {
protected:
    void SetUp() override {
        ArticleDbTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(inn.Ok());
        cfg->CommLogEnabled = true;
    }
    void AddInnServer(bool useMsgId = false, int port = 0) {
        test::ServerRow s;
        s.Addr = inn.Host();
        s.Port = port ? port : inn.Port();
        s.MaxConnections = 3;
        AddServer(s);
        Exec("update servers set RetryLimit=1, RetryTimer=0, UseMsgID=" + std::string(useMsgId ? "1" : "0"));
    }
    // A 5-part yEnc post of a ".rar" file in a new group: its parts in part
    // order with their article numbers.
    std::vector<PartSpec> SeedPost(std::string& group, std::vector<InnPost>& posts) {
        const std::string text = inn.NewGroup("text"), cross = inn.NewGroup("cross");
        group = inn.NewGroup("bin");
        InnSeedOptions o;
        o.TextGroup = text;
        o.BinaryGroup = group;
        o.CrossGroup = cross;
        o.Texts = 0;
        o.Files = 1;
        o.Parts = 5;
        o.PartBytes = 60000;
        o.Days = 1;
        o.FileExtension = ".rar";
        std::vector<InnPost> all;
        EXPECT_TRUE(inn.Seed(o, dir.Path() / "seed", all));
        for (auto& p : all)
            if (p.Yenc && p.Newsgroups.size() == 1)
                posts.push_back(p);
        std::sort(posts.begin(), posts.end(), [](const InnPost& a, const InnPost& b) { return a.Part < b.Part; });
        std::map<std::string, std::uint64_t> numbers = Numbers(group);
        std::vector<PartSpec> parts;
        for (const auto& p : posts)
            parts.push_back(
                {p.MessageID, numbers[p.MessageID], static_cast<std::int64_t>(test::ReadFile(p.ArticleFile).size())});
        EXPECT_EQ(parts.size(), 5u);
        return parts;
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
    std::string Article(const std::string& id) {
        std::string text;
        EXPECT_TRUE(inn.ReadArticle(id, text));
        return text;
    }

    InnServer inn;
};

struct FetchCase {
    const char* Name;
    bool UseMsgID;
    bool BodiesAsFiles;
};

TEST_P(ArticleInnTest, AFivePartPostIsFetchedIntoBodiesAndCombinedOnItsLastPart) {
    for (const FetchCase c : {FetchCase{"by number", false, true}, FetchCase{"by Message-ID", true, true},
                              FetchCase{"into wgbodies", false, false}}) {
        SCOPED_TRACE(c.Name);
        Stop();
        for (const char* t : {"queue", "servers", "newsgroups", "wgheaders", "wgparts01", "wgbodies", "wgattach",
                              "wgmessage", "attachqueue", "commlog"})
            Exec(std::string("delete from ") + t);
        ctl.TerminateThreads = false;
        cfg->BodiesAsFiles = c.BodiesAsFiles;
        cfg->BodiesPath = (dir.Path() / ("bodies-" + std::string(c.Name))).string();
        std::string group;
        std::vector<InnPost> posts;
        const auto parts = SeedPost(group, posts);
        ASSERT_EQ(parts.size(), 5u);
        AddInnServer(c.UseMsgID);
        AddGroup(11, 1, group);
        const std::string header = parts[0].MessageID;
        AddMessage(header, parts);
        const auto jobs = AddPartJobs(header, parts);
        Run();
        ASSERT_TRUE(Eventually([&] { return Count("queue") == 1 && Count("queue", "InProcess=3") == 1; }))
            << Count("queue") << " jobs left; " << One("select ErrCondition from queue where Error=1");
        Stop();

        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string article = Article(parts[i].MessageID);
            if (c.BodiesAsFiles) {
                // The name as md5sum computes it.
                const std::string folder = test::Md5Sum(header, dir.Path() / "k1");
                const std::string name = test::Md5Sum(header + parts[i].MessageID, dir.Path() / "k2");
                const auto path = std::filesystem::path(cfg->BodiesPath) / "1" / folder / (name + ".cvb");
                ASSERT_TRUE(std::filesystem::exists(path)) << path;
                EXPECT_TRUE(test::ReadFile(path) == article) << "part " << i + 1;
            } else {
                Query q(*conn);
                q.SQL.Add("select Article, HeaderID from wgbodies where PartID=:P");
                q.ParamByName("P").SetString(parts[i].MessageID);
                q.Open();
                ASSERT_FALSE(q.Eof());
                EXPECT_TRUE(q.Fields(0).AsString() == article) << "part " << i + 1;
                EXPECT_EQ(q.Fields(1).AsString(), header);
            }
        }
        if (!c.BodiesAsFiles) {
            EXPECT_FALSE(std::filesystem::exists(cfg->BodiesPath + "/1"));
        }
        EXPECT_EQ(Count("wgparts01", "GotPart=1"), 5);

        // Part 1's header block; no text before "=ybegin".
        const std::string first = Article(parts[0].MessageID);
        EXPECT_EQ(One("select HeaderText from wgmessage where HeaderID='" + header + "'"),
                  first.substr(0, first.find("\r\n\r\n") + 2));
        EXPECT_EQ(One("select MessageTxt from wgmessage where HeaderID='" + header + "'"), "");
        EXPECT_EQ(Column("select Filename from wgattach"), std::vector<std::string>{posts[0].YencName});
        EXPECT_EQ(One("select Extension from wgattach"), ".rar");
        EXPECT_EQ(Cols("select Retrieved, HasAttachment, FileType, Complete, IsQueued from wgheaders"), "1,1,RAR,1,0");
        EXPECT_EQ(Column("select HeaderID from attachqueue"), std::vector<std::string>{header});
        EXPECT_EQ(Count("queue", "QueueID=" + std::to_string(jobs.back()) + " or InProcess=3"),
                  Count("queue", "InProcess=3"));
        // By number unless the server wants Message-IDs.
        const auto asked = Count("commlog", "EventText like '%GA-04 Corvane: Requesting article by article index%'");
        EXPECT_EQ(asked, c.UseMsgID ? 0 : 5);
    }
}

TEST_P(ArticleInnTest, ACancelledPartEndsUnavailableAndTheRestIsCombined) {
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "IgnoreDLErrors 1" : "no post-processing set");
        Stop();
        for (const char* t : {"queue", "servers", "newsgroups", "wgheaders", "wgparts01", "wgattach", "wgmessage",
                              "attachqueue", "ppsets", "ppsetitems"})
            Exec(std::string("delete from ") + t);
        ctl.TerminateThreads = false;
        std::string group;
        std::vector<InnPost> posts;
        const auto parts = SeedPost(group, posts);
        ASSERT_EQ(parts.size(), 5u);
        ASSERT_TRUE(inn.Cancel(parts[2].MessageID));
        AddInnServer();
        AddGroup(11, 1, group);
        const std::string header = parts[0].MessageID;
        AddMessage(header, parts);
        const auto jobs = AddPartJobs(header, parts);
        if (ignore) {
            Exec("insert into ppsets (SetID, IgnoreDLErrors) values (7, 1)");
            for (int id : jobs)
                Exec("insert into ppsetitems (SetID, QueueID) values (7, " + std::to_string(id) + ")");
        }
        Run();
        ASSERT_TRUE(Eventually([&] { return Count("queue", "Error=0 and InProcess<>3") == 0 && Count("wgmessage") == 1; }));
        Stop();
        EXPECT_EQ(Column("select GotPart from wgparts01 order by Part"),
                  (std::vector<std::string>{"1", "1", "2", "1", "1"}));
        EXPECT_EQ(Column("select ErrCondition from queue where Error=1"),
                  std::vector<std::string>{"30-MessagePart is not available"});
        EXPECT_EQ(Cols("select Complete, Retrieved, IsAvailable, FileType from wgheaders"), "0,1,1,RAR");
        EXPECT_EQ(Count("wgattach"), 1);
        EXPECT_EQ(Count("attachqueue"), ignore ? 1 : 0);
        EXPECT_EQ(Count("queue", "InProcess=3"), ignore ? 1 : 0);
    }
}

TEST_P(ArticleInnTest, AMissingSinglePartEndsNotAvailableOrIsHeldWhenRecentOutsideWorkgroups) {
    std::string group;
    std::vector<InnPost> posts;
    auto parts = SeedPost(group, posts);
    ASSERT_EQ(parts.size(), 5u);
    ASSERT_TRUE(inn.Cancel(parts[0].MessageID));
    ASSERT_TRUE(inn.Cancel(parts[1].MessageID));
    AddInnServer();
    AddGroup(11, 1, group);
    // In workgroup 1, old: unavailable.
    AddMessage(parts[0].MessageID, {parts[0]});
    const int old = AddPartJobs(parts[0].MessageID, {parts[0]}).front();
    // Outside every workgroup, posted an hour ago: held for a later try.
    const TDateTime recent = Now() - 1.0 / 24;
    AddMessage(parts[1].MessageID, {parts[1]}, 0, 0, "nzb", recent, 1, group);
    const int held = AddPartJobs(parts[1].MessageID, {parts[1]}, 0, 0, recent).front();
    Run();
    ASSERT_TRUE(Eventually([&] {
        return Col(old, "Error") == "1" && Col(held, "OnHold") == "1";
    }));
    Stop();
    EXPECT_EQ(Col(old, "ErrCondition"), "30-MessagePart is not available");
    EXPECT_EQ(One("select GotPart from wgparts01"), "2");
    EXPECT_EQ(Cols("select IsAvailable, Complete from wgheaders where WorkgroupID=1"), "0,0");
    EXPECT_EQ(Col(held, "HoldReason").rfind("NZB: Retry after ", 0), 0u) << Col(held, "HoldReason");
    EXPECT_EQ(Col(held, "Error"), "0");
    // The held article was also looked for in its group, by Message-ID.
    EXPECT_GE(Count("commlog", "EventText like '%GA-12 Corvane: Selecting group - " + group + "%'"), 1);
}

// The table's MIME articles posted to INN, fetched as the program fetches a
// body (a GETBODY job of the scheduler) and combined: the stored text, read
// as the windows read it, holds line for line what Python's email package
// reads as the text of the article INN gives back, each part by its own
// charset; the preview shows those lines and nothing else, a reply quotes
// every one of them up to the signature, and the body search finds a word
// of a part that names its charset.
TEST_P(ArticleInnTest, MimeTextsAreStoredShownAndQuotedWhole) {
    const std::string group = inn.NewGroup("mime");
    ASSERT_FALSE(group.empty());
    const auto& cases = test::MimeTextCases();
    const std::string tag = InnServer::UniqueTag();
    std::vector<std::filesystem::path> files;
    std::vector<std::string> ids;
    std::filesystem::create_directories(dir.Path() / "mime");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ids.push_back("<mime" + std::to_string(i) + "." + tag + "@example.invalid>");
        files.push_back(dir.Path() / "mime" / (std::to_string(i) + ".art"));
        test::WriteFile(files.back(), test::MimeTextArticle(cases[i], group, ids.back()));
    }
    ASSERT_TRUE(inn.Post(files));
    std::map<std::string, std::uint64_t> numbers = Numbers(group);
    std::vector<std::string> fetched;
    AddInnServer();
    AddGroup(11, 1, group);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(numbers.count(ids[i]), 1u) << cases[i].Name;
        fetched.push_back(Article(ids[i]));
        const PartSpec part{ids[i], numbers[ids[i]], static_cast<std::int64_t>(fetched.back().size())};
        AddMessage(ids[i], {part}, 1, 11, cases[i].Name);
        AddPartJobs(ids[i], {part});
    }
    const std::vector<std::vector<std::string>> python = test::PythonTextLines(fetched);
    ASSERT_EQ(python.size(), cases.size());
    Run();
    const auto all = static_cast<std::int64_t>(cases.size());
    ASSERT_TRUE(Eventually([&] { return Count("wgmessage") == all && Count("queue", "InProcess<>3") == 0; }))
        << One("select ErrCondition from queue where Error=1");
    Stop();

    QuoteOptions quoting;  // the reply's defaults: ">" and wrapping at 76
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const std::vector<std::string>& text = python[i];
        // The stored text: a text of parts as UTF-8 (the table's parts
        // without a charset are ASCII), any text read as the windows read it.
        const ReplySource stored = ReadReplySource(*conn, ids[i]);
        ASSERT_TRUE(stored.MessageFound);
        const MimeFields top = HeaderMimeFields(ArticleLinesOf(stored.HeaderText));
        if (TextFromParts(top)) {
            EXPECT_EQ(ArticleLinesOf(stored.MessageTxt), text);
        }
        EXPECT_EQ(test::StoredTextAsShown(stored.HeaderText, stored.MessageTxt), text) << stored.MessageTxt;

        // The preview: the viewer's document of the stored row, the stored
        // lines shown as Python reads them.
        ArticleInput in;
        in.HeaderText = stored.HeaderText;
        in.MessageTxt = stored.MessageTxt;
        const ArticleDocument doc = BuildArticleDocument(in, 1);
        std::vector<std::string> bytes, shown;
        for (const DocItem& item : doc.Items) {
            bytes.push_back(item.Bytes);
            shown.push_back(item.Text);
        }
        EXPECT_EQ(bytes, ArticleLinesOf(stored.MessageTxt));
        EXPECT_EQ(shown, text);

        // The reply's quote, as the Reply window makes it: the stored text
        // read as the windows read it, quoted up to the signature mark.
        const std::vector<std::string> quote =
            QuoteLines(ReplyTextLines(PostBodyLines(stored.HeaderText), stored.MessageTxt), true, quoting);
        const auto signature = std::find(text.begin(), text.end(), "-- ");
        EXPECT_EQ(quote.size(), static_cast<std::size_t>(signature - text.begin()));
        for (std::size_t k = 0; k < quote.size() && k < text.size(); ++k) {
            const std::string line = Trim(text[k]);
            EXPECT_TRUE(quote[k].starts_with(">") && quote[k].ends_with(line)) << quote[k] << " / " << line;
        }
    }

    // The body search reads the stored texts: a word typed (UTF-8) finds
    // every article with a part in ISO-8859-2 that holds it.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (std::find(python[i].begin(), python[i].end(), test::Latin2LineUtf8) != python[i].end())
            expected.push_back(ids[i]);
    EXPECT_EQ(expected.size(), 4u);
    std::vector<std::string> found = FindBodies(*conn, "ja\xc5\xba\xc5\x84", 0, 0, false, {}, 0, 1).HeaderIDs;
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

// The fetched texts of the table exported to mbox through the message
// list's export, read back by Python's mailbox and email as the texts the
// preview shows, each one text/plain part whatever the article was; the
// body search finds a word typed in UTF-8 in single-part articles of legacy
// charsets, with and without the index; text nested deeper than the MIME
// reader goes is named in the Error Log.
TEST_P(ArticleInnTest, FetchedTextsExportToMboxAsShownAndAreFoundByTheirWords) {
    const std::string group = inn.NewGroup("mbox");
    ASSERT_FALSE(group.empty());
    std::vector<test::MimeTextCase> cases = test::MimeTextCases();
    // A text under one more multipart than the reader follows.
    test::MimeTextCase deep{"nested too deep", {"MIME-Version: 1.0"}, {}};
    for (int level = 0; level <= kMaxMimeNesting; ++level) {
        const std::string b = "lv" + std::to_string(level);
        (level == 0 ? deep.Headers : deep.Body).push_back("Content-Type: multipart/mixed; boundary=" + b);
        if (level > 0)
            deep.Body.push_back("");
        deep.Body.push_back("--" + b);
    }
    deep.Body.insert(deep.Body.end(), {"Content-Type: text/plain", "", "the deep text"});
    for (int level = kMaxMimeNesting; level >= 0; --level)
        deep.Body.push_back("--lv" + std::to_string(level) + "--");
    cases.push_back(deep);

    const std::string tag = InnServer::UniqueTag();
    std::vector<std::filesystem::path> files;
    std::vector<std::string> ids;
    std::filesystem::create_directories(dir.Path() / "mbox");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ids.push_back("<mbox" + std::to_string(i) + "." + tag + "@example.invalid>");
        files.push_back(dir.Path() / "mbox" / (std::to_string(i) + ".art"));
        test::WriteFile(files.back(), test::MimeTextArticle(cases[i], group, ids.back()));
    }
    ASSERT_TRUE(inn.Post(files));
    std::map<std::string, std::uint64_t> numbers = Numbers(group);
    AddInnServer();
    AddGroup(11, 1, group);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(numbers.count(ids[i]), 1u) << cases[i].Name;
        const PartSpec part{ids[i], numbers[ids[i]], static_cast<std::int64_t>(Article(ids[i]).size())};
        AddMessage(ids[i], {part}, 1, 11, cases[i].Name);
        AddPartJobs(ids[i], {part});
    }
    Run();
    const auto all = static_cast<std::int64_t>(cases.size());
    ASSERT_TRUE(Eventually([&] { return Count("wgmessage") == all && Count("queue", "InProcess<>3") == 0; }))
        << One("select ErrCondition from queue where Error=1");
    Stop();

    // Only the article nested too deep is reported, by its Message-ID.
    {
        const std::vector<std::string> errors = rec.Get(rec.errors);
        std::vector<std::string> deepErrors;
        for (const std::string& e : errors)
            if (e.find("nested deeper than 16 MIME levels") != std::string::npos)
                deepErrors.push_back(e);
        ASSERT_EQ(deepErrors.size(), 1u) << ::testing::PrintToString(errors);
        EXPECT_NE(deepErrors[0].find(ids.back()), std::string::npos) << deepErrors[0];
    }

    // Every message selected in the list and exported.
    MessageList rows;
    for (const std::string& id : ids) {
        MessageList::RowData d;
        d.MessageRef = id;
        d.Subject = "s";
        d.Sender = "Poster <poster@example.invalid>";
        ParseFlags("111000000", d.Flags);
        d.Date = 45000.5;
        rows.Append(d);
    }
    rows.Finish();
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows.SetSelected(i, true);
    const std::filesystem::path mbox = dir.Path() / "out.mbox";
    MboxAppender out;
    out.Open(mbox);
    const MboxExportResult exported = ExportMboxRows(rows, [](std::size_t) { return true; }, *conn, out, {});
    out.Close();
    EXPECT_EQ(exported.written, cases.size()) << exported.lastError;
    EXPECT_EQ(exported.failed, 0u);

    const std::vector<test::MboxText> read = test::PythonMboxTexts(mbox);
    ASSERT_EQ(read.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_EQ(read[i].MessageID, ids[i]);
        const ReplySource stored = ReadReplySource(*conn, ids[i]);
        ASSERT_TRUE(stored.MessageFound);
        ArticleInput in;
        in.HeaderText = stored.HeaderText;
        in.MessageTxt = stored.MessageTxt;
        std::vector<std::string> shown;
        for (const DocItem& item : BuildArticleDocument(in, 1).Items)
            shown.push_back(item.Text);
        EXPECT_EQ(read[i].Lines, shown);
        EXPECT_TRUE(read[i].Kind == "text/plain 8bit" || read[i].Kind == "text/plain 7bit" ||
                    read[i].Kind == "text/plain ")
            << read[i].Kind;
    }

    // A word typed in UTF-8 finds the single-part articles of each legacy
    // charset that hold it, and only those, by the index or by reading.
    for (const std::string& word : {test::PrivetUtf8, test::CremeUtf8}) {
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const ReplySource stored = ReadReplySource(*conn, ids[i]);
            if (StoredTextToUtf8(stored.HeaderText, stored.MessageTxt).find(word) != std::string::npos)
                expected.push_back(ids[i]);
        }
        EXPECT_GE(expected.size(), word == test::PrivetUtf8 ? 3u : 2u) << word;
        std::sort(expected.begin(), expected.end());
        for (const bool fullText : {false, true}) {
            for (const std::size_t sessions : {std::size_t(0), std::size_t(1)}) {
                std::vector<std::string> found = FindBodies(*conn, word, 0, 0, fullText, {}, 0, sessions).HeaderIDs;
                std::sort(found.begin(), found.end());
                EXPECT_EQ(found, expected) << word << " fullText " << fullText << " sessions " << sessions;
            }
        }
    }
}

TEST_P(ArticleInnTest, AnOutboxRowIsPostedAsBuiltAndReadBack) {
    const std::string group = inn.NewGroup("post");
    ASSERT_FALSE(group.empty());
    AddInnServer();
    Exec("insert into profiles (ProfileID, ProfileName, Identity, NetAddress, XFace, CustomHeaders) values "
         "(3, 'p', 'Tester', 'tester@example.invalid', '', 'X-Test-Header: one\r\nno header here\r\n')");
    struct Case {
        const char* Name;
        int Codepage;
        std::string Body;  // UTF-8 as stored
        std::string Charset;
        std::string Encoding;
    };
    // A reply quoting a euro sign and Cyrillic text in a window opened with
    // "US ASCII": the send stores it in the charset that holds it.
    const std::string quoted = "> \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 costs 5 \xe2\x82\xac\r\nok\r\n";
    const std::vector<Case> cases = {
        {"plain", 0, "first line\r\n.a line opening with a dot\r\n.\r\nlast\r\n", "", ""},
        {"windows-1252", 1252,
         "Gr\xc3\xbc\xc3\x9f"
         "e aus K\xc3\xb6ln\r\n",
         "windows-1252", "8bit"},
        {"US ASCII reply", StoredCodepage(DefaultAsciiCodePage, quoted), quoted, "utf-8", "8bit"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string subject = "artdl post " + test::InnServer::UniqueTag();
        Query q(*conn);
        q.SQL.Add("insert into outbox (Sender, Identity, Organization, ReplyTo, ServerID, Newsgroups, Subject, ReferList,");
        q.SQL.Add("Body, NoArchive, ProfileID, Codepage) values ('tester@example.invalid', 'Tester', 'Org', '', 1, :G,");
        q.SQL.Add(":S, '', :B, 1, 3, :C)");
        q.ParamByName("G").SetString(group);
        q.ParamByName("S").SetString(subject);
        q.ParamByName("B").SetBlob(c.Body);
        q.ParamByName("C").SetInt(c.Codepage);
        q.ExecSQL();
        const std::int64_t msgId = q.LastInsertId();
        test::JobRow j;
        j.JobType = "SENDMESSAGE";
        j.WorkgroupID = 0;
        j.NewsgroupID = 0;
        j.ArticleIndex = std::to_string(msgId);
        j.JobParams = "post";
        j.HeaderID = "post" + std::to_string(++n);
        const int job = AddJob(j);
        ctl.TerminateThreads = false;
        Run();
        ASSERT_TRUE(Eventually([&] { return Count("queue", "QueueID=" + std::to_string(job)) == 0; }))
            << One("select ErrCondition from queue");
        Stop();
        EXPECT_NE(One("select DateSent from outbox where MsgID=" + std::to_string(msgId)), "~");

        // Found by its subject, read back by the independent client.
        std::string reply;
        std::vector<std::string> lines;
        ASSERT_TRUE(inn.ReadOverview(group, "", reply, lines));
        std::string id;
        for (const auto& l : lines) {
            std::vector<std::string> f;
            std::stringstream ss(l);
            for (std::string x; std::getline(ss, x, '\t');)
                f.push_back(x);
            if (f.size() > 4 && f[1] == subject)
                id = f[4];
        }
        ASSERT_FALSE(id.empty());
        const std::string article = Article(id);
        const std::string head = article.substr(0, article.find("\r\n\r\n") + 2);
        const std::string body = article.substr(article.find("\r\n\r\n") + 4);
        // What the program built, with INN's Date.
        const auto dateAt = head.find("\r\nDate: ") + 8;
        const std::string date = head.substr(dateAt, head.find("\r\n", dateAt) - dateAt);
        OutboxPost p;
        p.Identity = "Tester";
        p.Sender = "tester@example.invalid";
        p.Organization = "Org";
        p.Newsgroups = group;
        p.Subject = subject;
        p.Body = c.Body;
        p.NoArchive = 1;
        p.Codepage = c.Codepage;
        std::vector<std::string> built;
        std::string error;
        ASSERT_TRUE(BuildPostArticle(p, {"", "X-Test-Header: one\r\nno header here\r\n"}, date, NewsreaderCaption(),
                                     built, error));
        const auto blank = std::find(built.begin(), built.end(), std::string());
        for (auto it = built.begin(); it != blank; ++it)
            EXPECT_NE(head.find(*it + "\r\n"), std::string::npos) << *it;
        // INN keeps our headers in order and adds its own.
        std::string expectedBody;
        for (auto it = blank + 1; it + 1 < built.end(); ++it)
            expectedBody += (it->rfind("..", 0) == 0 ? it->substr(1) : *it) + "\r\n";
        EXPECT_TRUE(body == expectedBody) << body;
        if (c.Codepage == 1252) {
            EXPECT_NE(head.find("Content-Type: text/plain; charset=" + c.Charset), std::string::npos) << head;
            EXPECT_NE(head.find("Content-Transfer-Encoding: 8bit"), std::string::npos);
            EXPECT_NE(body.find("Gr\xfc\xdf" "e aus K\xf6ln"), std::string::npos);
        } else if (!c.Charset.empty()) {
            // Every character arrives, as an independent reader reads it.
            EXPECT_EQ(c.Codepage, 65001);
            EXPECT_NE(head.find("Content-Type: text/plain; charset=" + c.Charset), std::string::npos) << head;
            const std::vector<std::vector<std::string>> python = test::PythonTextLines({article});
            ASSERT_EQ(python.size(), 1u);
            EXPECT_EQ(python[0], ArticleLinesOf(c.Body));
        } else {
            EXPECT_EQ(head.find("MIME-Version"), std::string::npos);
        }
        EXPECT_EQ(head.find("no header here"), std::string::npos);
    }
}

TEST_P(ArticleInnTest, APostToAServerThatAllowsNoneEndsNotAllowed) {
    const std::uint16_t port = inn.NoPostPort();
    ASSERT_NE(port, 0);
    AddInnServer(false, port);
    Exec("insert into outbox (Sender, Identity, ServerID, Newsgroups, Subject, Body, NoArchive, ProfileID, Codepage) "
         "values ('t@example.invalid', 'T', 1, 'cvp.test.misc', 'refused', 'text', 0, 0, 0)");
    test::JobRow j;
    j.JobType = "SENDMESSAGE";
    j.WorkgroupID = 0;
    j.ArticleIndex = One("select MsgID from outbox");
    j.JobParams = "post";
    j.HeaderID = "post";
    const int job = AddJob(j);
    Run();
    ASSERT_TRUE(Eventually([&] { return Col(job, "Error") == "1"; }));
    Stop();
    EXPECT_EQ(Col(job, "ErrCondition"), "440-Posting not allowed");
    EXPECT_EQ(One("select DateSent from outbox"), "~");
}

// The message list holds its flag while it loads or changes its rows and
// writes on the window's connection meanwhile (its own tables, a row
// surgery): the scheduler that finishes messages then waits for the list
// without the write lock of its walk, so each of the list's writes gets in
// within the window's short wait, and the download goes on to its end.
TEST_P(ArticleInnTest, TheListsWritesGetInWhileTheSchedulerWaitsForTheList) {
    if (GetParam() != Engine::ADS)
        GTEST_SKIP() << "the embedded database's write lock (the walk's transaction)";
    constexpr int kMessages = 200;
    constexpr int kRounds = 4;
    const std::string group = inn.NewGroup("busy");
    std::vector<std::string> ids;
    ASSERT_TRUE(inn.Feed(group, kMessages, 0, &ids));
    std::map<std::string, std::uint64_t> numbers = Numbers(group);
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kMessages));
    AddInnServer();
    AddGroup(11, 1, group);
    for (const std::string& id : ids) {
        const std::vector<PartSpec> parts{{id, numbers[id], 300}};
        AddMessage(id, parts, 1, 11, "bulk");
        AddPartJobs(id, parts);
    }
    auto gui = std::make_unique<SqliteConnection>("gui", db->File(), AdsRoleOptions(Role::GUI));
    gui->Connect();
    auto retrieved = [&] { return Count("wgheaders", "Retrieved=1"); };
    Run();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::int64_t before = retrieved();
        ASSERT_TRUE(Eventually([&] { return retrieved() > before; })) << ::testing::PrintToString(rec.Get(rec.errors));
        std::atomic<bool>& flag = round % 2 ? ctl.MessageListSorting : ctl.MessageListUpdating;
        flag = true;
        // The scheduler comes to a finished message, which it marks once the
        // list is through.
        const std::string finishing = "->ArticleJobFinished()";
        EXPECT_TRUE(Eventually([&] {
            const std::string step = Mgr().LastStep();
            return step.size() >= finishing.size() &&
                   step.compare(step.size() - finishing.size(), finishing.size(), finishing) == 0;
        })) << Mgr().LastStep();
        try {
            Transaction t(*gui);
            Query q(*gui);
            q.SQL.Add("update wgheaders set IsRead=1 where MessageRef=:R");
            q.ParamByName("R").SetString(ids[static_cast<std::size_t>(round)]);
            q.ExecSQL();
            t.Commit();
        } catch (const DatabaseError& e) {
            ADD_FAILURE() << e.what();
        }
        flag = false;
    }
    EXPECT_LT(retrieved(), kMessages) << "the download ended before the list wrote beside it";
    EXPECT_TRUE(Eventually([&] { return retrieved() == kMessages; }, 120))
        << retrieved() << " retrieved\n"
        << ::testing::PrintToString(rec.Get(rec.errors));
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), kRounds);
    EXPECT_EQ(Count("queue"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ArticleInnTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
