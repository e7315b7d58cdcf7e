// From the compose window to the private INN through the real scheduler
// and workers, on both engines: a text post, a reply to a seeded article
// with 40 references, and a 12-part attachment, each read back by the
// independent Python client and decoded by uudeview and binascii.
#include "../engine/ArticleSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <random>
#include <sstream>

#include "core/base/Ascii.h"
#include "core/base/Paths.h"
#include "core/base/Prompter.h"
#include "core/text/CodePages.h"
#include "core/text/HeaderWords.h"
#include "engine/PostBuilder.h"
#include "posting/ui/FrmSendMessage.h"
#include "support/HeaderWords.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::InnServer;

// Sets up a compose window, scheduler and INN server that work together. The database gets server
// 1 with INN's address, group 50 and profile 3, and the tree has that group selected, so a window
// opened with an empty request posts there.
class PostInnTest : public test::ArticleDbTest {
protected:
    void SetUp() override {
        test::ArticleDbTest::SetUp();
        if (HasFatalFailure())
            return;
        // Without the server no test here can run, so this stops at once.
        ASSERT_TRUE(inn.Ok());
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        // Each test posts to a group of its own, so its overview lists no articles of other tests.
        group = inn.NewGroup("post");
        ASSERT_FALSE(group.empty());
        test::ServerRow s;
        s.Addr = inn.Host();
        s.Port = inn.Port();
        s.MaxConnections = 3;
        AddServer(s);
        Exec("update servers set RetryLimit=1, RetryTimer=0");
        AddGroup(50, 1, group);
        // Profile 3 supplies the sender and the signature. The text post looks for "sig line" at
        // its end, and the organization test changes this same row.
        Exec("insert into profiles (ProfileID, ProfileName, Identity, NetAddress, Organization, ReplyTo, UsedLast, "
             "Signature, XNoArchive, XFace, CustomHeaders) values (3, 'p', 'Jane Tester', 'jane@example.invalid', "
             "'Org', '', 1, 'sig line', 0, '', '')");
        // The settings are changed on a copy and then published as a whole, so the fixture's own
        // configuration stays as it was.
        auto published = std::make_shared<Settings>(*cfg);
        // Together with ReplyWithOriginal this produces the quoted "> The seeded text." line that
        // the reply test looks for.
        published->ReplyPrefix = ">";
        published->LineWrapping = true;
        published->WrapColumn = 76;
        published->ReplyWithOriginal = true;
        PublishSettings(published);
        // The node tags repeat the database's numbers: 1 for the workgroup and 50 for the group
        // below it.
        TNavNode wg;
        wg.NodeTag = 1;
        const int w = tree.Add(-1, wg);
        TNavNode sub;
        sub.NodeTag = 50;
        sub.Text = group;
        sub.Level = 1;
        sub.Columns[kColServer] = "news1";
        tree.Selected = tree.Add(w, sub);
    }
    void TearDown() override {
        SetPrompter(nullptr);
        test::ArticleDbTest::TearDown();
    }
    // Sending wakes the real scheduler through its event, as in the program. The callbacks refer
    // to the fixture, so windows have to be gone before it is.
    ComposeEnv Env() {
        ComposeEnv env;
        env.Gui = [this]() -> Connection& { return *conn; };
        env.DataFolder = dir.Path();
        env.Navigator = [this] { return &tree; };
        env.Temp = [this]() -> TempFiles& { return temp; };
        env.QueueEvent = [this] { ctl.ThreadManagerEvent.Set(); };
        return env;
    }
    std::unique_ptr<FrmSendMessage> Open(ComposeRequest r) {
        auto w = std::make_unique<FrmSendMessage>(Env(), std::move(r));
        // The unique_ptr owns the window. If closing after a send deleted it as well, it would be
        // destroyed twice.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        // Handles the events that showing the window raised before a test fills in the fields.
        QApplication::processEvents();
        return w;
    }
    // Runs the scheduler until every posting job is gone.
    void PostAll() {
        // Tests call this more than once, so the stop flag is cleared before each run.
        ctl.TerminateThreads = false;
        Run();
        // A refused job stays in the queue with its error, so the wait then runs out and the
        // message shows the ErrCondition.
        ASSERT_TRUE(Eventually([&] { return Count("queue", "JobType='SENDMESSAGE'") == 0; }, 120))
            << One("select ErrCondition from queue");
        Stop();
        // A job that vanished without being posted would leave its row undated and fail here.
        EXPECT_EQ(Count("outbox", "DateSent is null"), 0);
    }
    // Message-IDs of the group's articles by subject.
    std::map<std::string, std::string> BySubject() {
        // An overview line is split at its tabs: field 1 is the subject and field 4 the
        // Message-ID, both still as sent. Of two articles with equal subjects the later line wins,
        // which is why the tests put a unique tag in theirs.
        std::string reply;
        std::vector<std::string> lines;
        EXPECT_TRUE(inn.ReadOverview(group, "", reply, lines));
        std::map<std::string, std::string> out;
        for (const auto& l : lines) {
            std::vector<std::string> f;
            std::stringstream ss(l);
            for (std::string x; std::getline(ss, x, '\t');)
                f.push_back(x);
            if (f.size() > 4)
                out[f[1]] = f[4];
        }
        return out;
    }
    // A failed read is recorded but does not stop the test; the result is then the empty text.
    std::string Article(const std::string& id) {
        std::string text;
        EXPECT_TRUE(inn.ReadArticle(id, text));
        return text;
    }
    // The headers BuildPostArticle makes of the stored row are all in the
    // article INN gives back.
    void ExpectBuiltHeaders(std::int64_t msgID, const std::string& article) {
        // Keeps the CRLF of the last header, so that each header can be looked up together with
        // its line end.
        const std::string head = article.substr(0, article.find("\r\n\r\n") + 2);
        Query q(*conn);
        q.SQL.Add("select * from outbox where MsgID=:ID");
        q.ParamByName("ID").SetInt(msgID);
        q.Open();
        ASSERT_FALSE(q.Eof());
        // Reads a null column as an empty text.
        auto s = [&](const char* n) { return q.FieldByName(n).IsNull() ? std::string() : q.FieldByName(n).AsString(); };
        OutboxPost p;
        p.Identity = s("Identity");
        p.Sender = s("Sender");
        p.Organization = s("Organization");
        p.ReplyTo = s("ReplyTo");
        p.Newsgroups = s("Newsgroups");
        p.Followup = s("FollowUp");
        p.ReferList = s("ReferList");
        p.Subject = s("Subject");
        p.Body = s("Body");
        p.Codepage = static_cast<int>(q.FieldByName("Codepage").AsInteger());
        p.NoArchive = static_cast<int>(q.FieldByName("NoArchive").AsInteger());
        // The date was set when the article was posted, so it is taken from the article;
        // rebuilding with the current time would not match. The 8 skips CRLF and "Date: ".
        const auto dateAt = head.find("\r\nDate: ") + 8;
        const std::string date = head.substr(dateAt, head.find("\r\n", dateAt) - dateAt);
        std::vector<std::string> built;
        std::string error;
        ASSERT_TRUE(BuildPostArticle(p, {}, date, NewsreaderCaption(), built, error)) << error;
        // Stops at the empty line that ends the headers, so the body is not compared. Headers the
        // server added do no harm, as the search runs from the built ones to the article.
        for (auto it = built.begin(); it != built.end() && !it->empty(); ++it)
            EXPECT_NE(head.find(*it + "\r\n"), std::string::npos) << *it;
    }

    // A replied-to article as the header import stores it, with its text.
    void AddStored(const std::string& id, const std::string& subject, const std::string& sender,
                   const std::string& reference, const std::string& headerText, const std::string& body) {
        // The numbers 1 and 50 are the workgroup and group of SetUp. :S appears twice in the
        // statement and fills both ThreadSubject and Subject.
        Query h(*conn);
        h.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID, Sender,");
        h.SQL.Add("Subject, MsgDate, Reference, TotalBytes) values (:R, '1', :S, 1, 50, :F, :S, :D, :Ref, '0')");
        h.ParamByName("R").SetString(id);
        h.ParamByName("S").SetString(subject);
        h.ParamByName("F").SetString(sender);
        h.ParamByName("Ref").SetString(reference);
        h.ParamByName("D").SetDateTime(Now());
        h.ExecSQL();
        // The text row is tied to its header row by the same Message-ID.
        Query m(*conn);
        m.SQL.Add("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values (:R, :H, :B)");
        m.ParamByName("R").SetString(id);
        m.ParamByName("H").SetString(headerText);
        m.ParamByName("B").SetString(body);
        m.ExecSQL();
    }

    InnServer inn;
    std::shared_ptr<ScriptedPrompter> prompter;
    std::string group;
    TNavTree tree;
    TempFiles temp{dir.Path() / "tmp"};
};

TEST_P(PostInnTest, TextPostReplyWithFortyReferencesAndTwelveParts) {
    // Makes the subjects and Message-IDs new to the server, which refuses an ID it already knows.
    const std::string tag = InnServer::UniqueTag();
    // 1. A text post.
    {
        auto w = Open({});
        w->edtSubject->setText(QString::fromStdString("compose text " + tag));
        // The umlauts force UTF-8, and the second line starts with a dot, which NNTP doubles on
        // the way and the receiver must undo.
        w->edtMessage->setPlainText(QStringLiteral("Grüße aus Köln\n.dot line"));
        w->btnSendClick();
        ASSERT_EQ(Count("outbox"), 1);
    }
    PostAll();
    auto ids = BySubject();
    // Checked before the lookup, because operator[] would quietly add an empty Message-ID for a
    // missing subject.
    ASSERT_TRUE(ids.count("compose text " + tag)) << "not found";
    std::string article = Article(ids["compose text " + tag]);
    ExpectBuiltHeaders(std::stoll(One("select MsgID from outbox")), article);
    EXPECT_NE(article.find("Content-Type: text/plain; charset=utf-8"), std::string::npos) << article;
    EXPECT_NE(article.find("\r\n\r\nGrüße aus Köln\r\n.dot line\r\n\r\n-- \r\nsig line\r\n"), std::string::npos)
        << article;

    // 2. A reply to a seeded article with 40 references.
    std::string refs;
    for (int i = 0; i < 40; ++i)
        refs += (refs.empty() ? "" : " ") + std::string("<ref") + std::to_string(i) + "." + tag +
                "@thread.example.invalid>";
    const std::string seedId = "<seed." + tag + "@example.invalid>";
    std::string seed = "From: Poster <poster@example.invalid>\r\nNewsgroups: " + group + "\r\nSubject: thread " + tag +
                       "\r\nMessage-ID: " + seedId + "\r\n";
    // Folding is a must here: 40 references of more than 30 characters each exceed 1200, and a
    // line may hold at most 998.
    for (const auto& line : FoldedHeader("References", refs))
        seed += line + "\r\n";
    seed += "\r\nThe seeded text.\r\n";
    test::WriteFile(dir.Path() / "seed.txt", seed);
    // The article goes to the server and, through AddStored, into the database, where the compose
    // window finds what it replies to.
    ASSERT_TRUE(inn.Post({dir.Path() / "seed.txt"}));
    AddStored(seedId, "thread " + tag, "Poster <poster@example.invalid>", refs, seed.substr(0, seed.find("\r\n\r\n")),
              "The seeded text.\r\n");
    {
        ComposeRequest r;
        r.SendMode = "REPLY";
        r.ReplyMessageRef = seedId;
        auto w = Open(r);
        // The request names no group, so the window has worked it out from the article.
        ASSERT_EQ(w->GroupList, std::vector<std::string>{group});
        w->edtMessage->appendPlainText(QStringLiteral("My answer."));
        w->btnSendClick();
    }
    PostAll();
    ids = BySubject();
    ASSERT_TRUE(ids.count("Re: thread " + tag));
    article = Article(ids["Re: thread " + tag]);
    // The row of the text post is still in the outbox, so the highest MsgID picks the reply.
    ExpectBuiltHeaders(std::stoll(One("select max(MsgID) from outbox")), article);
    {
        // The References, unfolded, hold the 40 and the seed's own.
        const std::string head = article.substr(0, article.find("\r\n\r\n") + 2);
        // Undoes the folding: a line that starts with a blank or tab continues the header before
        // it. Its leading blank is kept, as it separates two references.
        std::string unfolded;
        std::istringstream in(head);
        bool inRefs = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            EXPECT_LE(line.size(), 998u);
            if (line.rfind("References:", 0) == 0) {
                inRefs = true;
                // Drops the 11 characters of "References:".
                unfolded = line.substr(11);
            } else if (inRefs && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
                unfolded += line;
            } else {
                inRefs = false;
            }
        }
        // A reply carries the parent's references followed by the parent's own ID, so 41 in all,
        // with none dropped for length.
        EXPECT_EQ(Trim(unfolded), refs + " " + seedId);
        EXPECT_NE(article.find("\r\n> The seeded text.\r\n"), std::string::npos) << article;
    }

    // 3. A 12-part attachment of about 2.6 MB.
    const fs::path file = dir.Path() / "holiday pictures.bin";
    {
        std::mt19937 rng(11);
        std::string bytes(56995 * 45, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(rng());
        test::WriteFile(file, bytes);
    }
    {
        auto w = Open({});
        w->edtSubject->setText(QString::fromStdString("parts " + tag));
        w->edtMessage->setPlainText(QStringLiteral("The pictures"));
        w->edtAttachment->setText(QString::fromStdString(file.string()));
        prompter->answers = {TaskAnswer{kResultNo, 0, false}};  // no name in the subject
        w->btnSendClick();
        // The filter leaves out the rows of the text post and the reply.
        ASSERT_EQ(Count("outbox", "Subject like 'parts %'"), 12);
    }
    PostAll();
    ids = BySubject();
    std::string joined;
    for (int i = 1; i <= 12; ++i) {
        char num[8];
        std::snprintf(num, sizeof num, "%02d", i);
        const std::string subject = "parts " + tag + " (" + num + "/12)";
        ASSERT_TRUE(ids.count(subject)) << subject;
        const std::string a = Article(ids[subject]);
        // Skips the headers and the empty line after them. The loop runs by part number, so the
        // bodies join up in the right order whatever order they were posted in.
        joined += a.substr(a.find("\r\n\r\n") + 4);
    }
    EXPECT_NE(joined.find("\r\nbegin 644 holiday pictures.bin\r\n"), std::string::npos);
    const fs::path joinedFile = dir.Path() / "joined.uue";
    test::WriteFile(joinedFile, joined);
    const std::string expected = test::RunCommand("md5sum '" + file.string() + "' | cut -d' ' -f1");
    // binascii.
    test::WriteFile(dir.Path() / "uu.py",
                    "import binascii,hashlib,sys\n"
                    "out=bytearray();inside=False\n"
                    "for l in open(sys.argv[1],'rb').read().split(b'\\r\\n'):\n"
                    "  if l.startswith(b'begin '): inside=True; continue\n"
                    "  if l==b'end': break\n"
                    "  if inside: out+=binascii.a2b_uu(l)\n"
                    "print(hashlib.md5(out).hexdigest())\n");
    EXPECT_EQ(test::RunCommand(std::string(test::SystemPython()) + " '" + (dir.Path() / "uu.py").string() + "' '" +
                               joinedFile.string() + "'"),
              expected);
    // uudeview.
    const fs::path out = dir.Path() / "uudeview";
    // The folder is made beforehand for uudeview to write into.
    fs::create_directories(out);
    int status = -1;
    test::RunCommand("uudeview -i -q -p '" + out.string() + "/' '" + joinedFile.string() + "' >/dev/null 2>&1", &status);
    ASSERT_TRUE(fs::exists(out / "holiday pictures.bin"));
    EXPECT_EQ(test::RunCommand("md5sum '" + (out / "holiday pictures.bin").string() + "' | cut -d' ' -f1"), expected);
}

// Long Cyrillic, CJK and Latin-1 subjects posted in their charsets come back
// from INN in encoded words that each hold whole characters: Python reads
// every word on its own, and the program reads the overview's subject (what
// the header import stores) as typed. A subject and a sender that another
// client cut in the middle of a character are read whole too, also by the
// reply set-up and its attribution.
TEST_P(PostInnTest, EncodedSubjectsReadBackWhole) {
    const std::string tag = InnServer::UniqueTag();
    const struct {
        std::string Subject;
        int CodePage;
    } posts[] = {
        {"Re: Проблема с подключением к серверу новостей через прокси " + tag, 65001},
        {"Проблема с подключением к серверу новостей через прокси " + tag, 20878},
        {"日本語のテスト件名はとても長くなることがありますので注意してください " + tag, 932},
        {"中文測試主題，這是一個很長的主題用來測試編碼字的分割方法 " + tag, 65001},
        {"Grüße aus Köln, München und Düsseldorf: schöne Größen für Übergrößen " + tag, 28591},
    };
    for (const auto& p : posts) {
        auto w = Open({});
        w->CodePage = p.CodePage;
        // Derived from the code page, so that the two settings of the window agree.
        w->CharsetNo = CodePageToGDICharset(p.CodePage);
        w->edtSubject->setText(QString::fromStdString(p.Subject));
        w->edtMessage->setPlainText(QStringLiteral("text"));
        w->btnSendClick();
    }
    // All five wait in the outbox before the scheduler starts. Later lookups go by subject, so the
    // order of posting does not matter.
    ASSERT_EQ(Count("outbox"), 5);
    PostAll();
    // Another client's post: a Cyrillic subject and sender cut inside a
    // character, in Q and B words.
    const std::string splitId = "<split." + tag + "@example.invalid>";
    const std::string splitSubject = "=?utf-8?Q?=D0=9F=D1=80=D0?= =?utf-8?B?vtCx0LvQtdC80LA=?= " + tag;
    // The first word ends in D0 and the next starts with B2, the two bytes of one letter. Decoding
    // each word by itself would spoil it; joining the bytes first gives Иван.
    const std::string splitFrom = "=?UTF-8?Q?=D0=98=D0?= =?utf-8?Q?=B2=D0=B0=D0=BD?= <ivan@example.invalid>";
    test::WriteFile(dir.Path() / "split.txt", "From: " + splitFrom + "\r\nNewsgroups: " + group +
                                                  "\r\nSubject: " + splitSubject + "\r\nMessage-ID: " + splitId +
                                                  "\r\n\r\nThe split text.\r\n");
    ASSERT_TRUE(inn.Post({dir.Path() / "split.txt"}));

    std::map<std::string, std::string> byText;  // typed subject -> Message-ID
    for (const auto& [subject, id] : BySubject())
        byText[DecodeHeaderWordsToUtf8(subject)] = id;
    std::vector<std::string> expected, articles;
    for (const auto& p : posts)
        expected.push_back(p.Subject);
    // Added last, so every index below the size of posts is one of our own articles.
    expected.push_back("Проблема " + tag);
    for (const auto& e : expected) {
        ASSERT_TRUE(byText.count(e)) << e;
        articles.push_back(Article(byText[e]));
    }
    const auto python = test::PythonReadHeaderWords(articles, true);
    // Fatal, because the loop indexes both lists.
    ASSERT_EQ(python.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(python[i].Text, expected[i]);
        // The other client's words are cut; ours are whole.
        if (i < std::size(posts)) {
            EXPECT_TRUE(python[i].WholeWords) << expected[i];
        }
    }

    // A reply to that article as a row stored before the header import
    // decoded it: subject and attribution are read whole.
    AddStored(splitId, splitSubject, splitFrom, "", "Newsgroups: " + group, "The split text.\r\n");
    ComposeRequest r;
    r.SendMode = "REPLY";
    r.ReplyMessageRef = splitId;
    auto w = Open(r);
    EXPECT_EQ(w->edtSubject->text().toStdString(), "Re: Проблема " + tag);
    // The attribution is the first line of the quoted text.
    const std::string attribution = w->edtMessage->toPlainText().split(QLatin1Char('\n')).front().toStdString();
    EXPECT_NE(attribution.find(", Иван wrote:"), std::string::npos) << attribution;
}

// A profile without an organization posts no Organization header, and the
// server adds none.
TEST_P(PostInnTest, APostWithoutAnOrganizationCarriesNone) {
    const std::string tag = InnServer::UniqueTag();
    // Done before the window opens, so that the post is set up from the changed profile.
    Exec("update profiles set Organization='' where ProfileID=3");
    {
        auto w = Open({});
        w->edtSubject->setText(QString::fromStdString("no organization " + tag));
        w->edtMessage->setPlainText(QStringLiteral("text"));
        w->btnSendClick();
    }
    PostAll();
    auto ids = BySubject();
    ASSERT_TRUE(ids.count("no organization " + tag)) << "not found";
    const std::string article = Article(ids["no organization " + tag]);
    // The CRLF put in front lets the search find an Organization header even if it came first.
    const std::string head = "\r\n" + article.substr(0, article.find("\r\n\r\n") + 2);
    EXPECT_EQ(head.find("\r\nOrganization:"), std::string::npos) << article;
}

INSTANTIATE_TEST_SUITE_P(Engines, PostInnTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
