// A profile made in the editor, chosen in the compose window and posted to
// the private INN through the real scheduler and workers; a post the server
// refuses stays in the outbox and goes out once the group takes posts.
#include "../engine/ArticleSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <sstream>

#include "core/base/Prompter.h"
#include "engine/JobParams.h"
#include "engine/PostBuilder.h"
#include "nntp/HeaderParser.h"
#include "posting/OutboxCommands.h"
#include "posting/OutboxWriter.h"
#include "posting/ui/FrmSendMessage.h"
#include "posting/ui/FrmSenderIdentity.h"
#include "posting/ui/FrmOutbox.h"
#include "services/ui/QtUiBridge.h"
#include <QTest>

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::InnServer;

// Made with compface from a 48 by 48 drawing (a ring, two eyes, a mouth).
const char* kFace = R"face(n/n8@hT[T_!dBA)Gdlq\\=t$a}m'[G|oPo-AtN1q0Zu_Z<^8p3t)Y9_cJ7FSpcX&Z\5M;jmGVo6q0dvv#_#|6Z_mjrpQK'R/.&c+jsbQKm>Gr(W(MW;"PK^YqhK)face";

// Joins the engine's database fixture to a private INN server. The one server row points at that
// INN, so the tests send and fetch real articles: RunUntil drives the scheduler and BySubject
// reads back what arrived in the group.
class IdentityInnTest : public test::ArticleDbTest {
protected:
    void SetUp() override {
        test::ArticleDbTest::SetUp();
        // A fatal assertion inside the base SetUp only returns from that function, so without this
        // check the lines below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        // The server is a member and is built before SetUp runs, so a failed start can only be
        // noticed here.
        ASSERT_TRUE(inn.Ok());
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        test::ServerRow s;
        s.Addr = inn.Host();
        s.Port = inn.Port();
        s.MaxConnections = 2;
        AddServer(s);
        Exec("update servers set RetryLimit=1, RetryTimer=0");
        // The published snapshot is a copy of cfg. A later change to cfg, such as HeaderPath in
        // the first test, does not show in it.
        PublishSettings(std::make_shared<Settings>(*cfg));
    }
    void TearDown() override {
        // SetPrompter hands the prompter to code outside the fixture, so it is taken back here and
        // cannot answer dialogs of the next test.
        SetPrompter(nullptr);
        test::ArticleDbTest::TearDown();
    }
    // Runs the scheduler until `done` holds.
    void RunUntil(const std::function<bool()>& done) {
        // Each test calls RunUntil more than once, and a flag left set from an earlier run must
        // not end the new one.
        ctl.TerminateThreads = false;
        Run();
        // EXPECT and not ASSERT, because a timeout must still reach Stop; otherwise the scheduler
        // would run on into the teardown. The queue's ErrCondition in the message tells what held
        // the job up.
        EXPECT_TRUE(Eventually(done, 120)) << One("select ErrCondition from queue");
        Stop();
    }
    // Maps each subject to its Message-ID. An overview line is tab-separated and begins with
    // article number, Subject, From, Date and Message-ID, so field 1 becomes the key and field 4
    // the value.
    std::map<std::string, std::string> BySubject(const std::string& group) {
        std::string reply;
        std::vector<std::string> lines;
        EXPECT_TRUE(inn.ReadOverview(group, "", reply, lines));
        std::map<std::string, std::string> out;
        for (const auto& l : lines) {
            std::vector<std::string> f;
            std::stringstream ss(l);
            for (std::string x; std::getline(ss, x, '\t');)
                f.push_back(x);
            // Shorter lines are skipped. An equal subject would overwrite the earlier entry, which
            // is why the tests put a unique tag into theirs.
            if (f.size() > 4)
                out[f[1]] = f[4];
        }
        return out;
    }

    InnServer inn;
    std::shared_ptr<ScriptedPrompter> prompter;
};

TEST_P(IdentityInnTest, AProfileFromTheEditorPostedInWindows1252) {
    const std::string group = inn.NewGroup("ident");
    ASSERT_FALSE(group.empty());
    AddGroup(50, 1, group);
    const std::string tag = InnServer::UniqueTag();

    // The profile, through the editor.
    int profileID = 0;
    {
        FrmSenderIdentityEdit e(*conn);
        e.show();
        e.edtProfileName->setText(QString::fromUtf8("J\xC3\xB6rg at home"));
        e.edtIdentity->setText(QString::fromUtf8("J\xC3\xB6rg Tester"));
        e.edtEmail->setText(QStringLiteral("joerg@example.invalid"));
        const std::string face = kFace;
        // Breaks the face after 50 characters and indents the rest, the way a folded header looks
        // when pasted from an article. The comparison at the end expects it without the break.
        e.edtXFace->setPlainText(QString::fromStdString(face.substr(0, 50) + "\n   " + face.substr(50)));
        // Stands in for the custom headers window: the returned list counts as its OK.
        e.RunCustomHeaders = [](const QStringList&) { return std::optional<QStringList>{{"X-Test: one"}}; };
        e.btnCustomHeadersClick();
        e.btnOKClick();
        ASSERT_EQ(e.result(), QDialog::Accepted);
        profileID = e.ProfileID;
    }
    ASSERT_GT(profileID, 0);

    // Chosen in the compose window, which sends in Windows-1252.
    test::WriteFile(dir.Path() / "cvp.ini", "[SendMessage]\nCodepage=1252\n");
    // A workgroup node with the test group below it. Add returns the new node's index, which
    // serves first as the parent and then as the selection; tag 50 is the ID the group got from
    // AddGroup.
    TNavTree tree;
    TNavNode wg;
    wg.NodeTag = 1;
    const int w = tree.Add(-1, wg);
    TNavNode sub;
    sub.NodeTag = 50;
    sub.Text = group;
    sub.Level = 1;
    sub.Columns[kColServer] = "news1";
    tree.Selected = tree.Add(w, sub);
    // Tree and temporary files are declared outside the block because the environment's lambdas
    // hand out references to them, so both must outlive the compose window.
    TempFiles temp{dir.Path() / "tmp"};
    {
        ComposeEnv env;
        env.Gui = [this]() -> Connection& { return *conn; };
        env.DataFolder = dir.Path();
        env.Navigator = [&] { return &tree; };
        env.Temp = [&]() -> TempFiles& { return temp; };
        env.QueueEvent = [this] { ctl.ThreadManagerEvent.Set(); };
        env.PickIdentity = [profileID](QWidget*) { return std::optional<int>(profileID); };
        FrmSendMessage c(env, ComposeRequest{});
        // The window lives on the stack. With WA_DeleteOnClose set, Qt would delete it on close
        // and the end of the block would destroy it again.
        c.setAttribute(Qt::WA_DeleteOnClose, false);
        c.show();
        QApplication::processEvents();
        EXPECT_TRUE(c.btnIdentity->isEnabled());
        c.btnIdentityClick();
        // The code page comes from cvp.ini in the data folder, which therefore has to be written
        // before the window is built.
        EXPECT_EQ(c.CodePage, 1252);
        c.edtSubject->setText(QString::fromStdString("identity " + tag));
        // Both special letters exist in Windows-1252 but not in ASCII, so the body fits the chosen
        // code page and still needs its charset declared.
        c.edtMessage->setPlainText(QStringLiteral("Gr\u00FC\u00DFe"));
        c.btnSendClick();
        c.Modified = false;
    }
    ASSERT_EQ(Count("outbox"), 1);
    EXPECT_EQ(One("select ProfileID from outbox"), std::to_string(profileID));
    // A finished job leaves the queue. The DateSent check after it shows that the message was
    // really marked as sent and not merely dropped.
    RunUntil([&] { return Count("queue", "JobType='SENDMESSAGE'") == 0; });
    EXPECT_EQ(Count("outbox", "DateSent is null"), 0);

    // Read back by INN's reader and decoded by Python's email package.
    const auto ids = BySubject(group);
    ASSERT_TRUE(ids.count("identity " + tag));
    std::string article;
    ASSERT_TRUE(inn.ReadArticle(ids.at("identity " + tag), article));
    test::WriteFile(dir.Path() / "article.eml", article);
    // Prints name, address, X-Test, X-Face and charset, one per line. Line ends and blanks are
    // taken out of the X-Face because the parser keeps the folds of a long header.
    test::WriteFile(dir.Path() / "check.py",
                    "import sys, email\n"
                    "from email.header import decode_header, make_header\n"
                    "from email.utils import parseaddr\n"
                    "m = email.message_from_bytes(open(sys.argv[1], 'rb').read())\n"
                    "name, addr = parseaddr(str(make_header(decode_header(m['From']))))\n"
                    "out = [name, addr, m['X-Test'], m['X-Face'].replace('\\r', '').replace('\\n', '').replace(' ', ''),\n"
                    "       m.get_content_charset()]\n"
                    "sys.stdout.buffer.write('\\n'.join(out).encode('utf-8'))\n");
    int status = -1;
    const std::string got = test::RunCommand(std::string(test::SystemPython()) + " '" +
                                                 (dir.Path() / "check.py").string() + "' '" +
                                                 (dir.Path() / "article.eml").string() + "'",
                                             &status);
    ASSERT_EQ(status, 0) << got;
    std::string face = kFace;
    // The script strips blanks from the header, so the expected face must lose them too.
    std::erase(face, ' ');
    EXPECT_EQ(got, "J\xC3\xB6rg Tester\njoerg@example.invalid\none\n" + face + "\nwindows-1252") << article;

    // New headers of the group: the post is recognised as the user's own.
    cfg->HeaderPath = (dir.Path() / "spool").string();
    fs::create_directories(cfg->HeaderPath);
    Exec("insert into workgroups (WorkgroupID, Description, IsFolder, HideShow, LastSortOrder) values "
         "(1, 'Posts', 0, '', 0)");
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh, LastHeader, Expiry, AutoExpire) "
         "values (1, 50, '0', '0', '0', 0, 0)");
    test::JobRow headers;
    headers.JobType = "GETHEADERS", headers.JobParams = AllHeadersJobParams(0), headers.WorkgroupID = 1;
    headers.NewsgroupID = 50, headers.ArticleIndex = "0", headers.HeaderID = "", headers.Description = "Get headers";
    headers.MsgDate = 0;
    AddJob(headers);
    RunUntil([&] { return Count("queue") == 0; });
    auto parserConn = db->Open("parser");
    HeaderParserConfig config;
    config.HeaderPath = cfg->HeaderPath;
    config.DataFolder = dir.Path() / "temp";
    HeaderParserHooks hooks;
    hooks.PollMs = 5;
    hooks.IdleWaitMs = 20;
    // Returns cfg itself and not the published copy, so the parser sees the HeaderPath set above.
    hooks.CurrentSettings = [this] { return std::shared_ptr<const Settings>(cfg); };
    ThreadControl parserControl;
    THeaderParser parser(*parserConn, parserControl, config, hooks);
    // The folder is looked at before each cycle, so the loop ends only after a cycle that began
    // without .hdr files. With one file, the first pass handles it and the second finds none and
    // stops; 20 passes are the limit.
    for (int i = 0; i < 20; ++i) {
        bool files = false;
        for (const auto& e : fs::directory_iterator(cfg->HeaderPath))
            files = files || e.path().extension() == ".hdr";
        ASSERT_TRUE(parser.RunCycle(false));
        if (!files)
            break;
    }
    EXPECT_EQ(Count("wgheaders", "Subject='identity " + tag + "'"), 1);
    // Comparing the whole column also proves that there is exactly one tracked message, under the
    // Message-ID that INN reports.
    EXPECT_EQ(Column("select MessageID from trackmsgs"), std::vector<std::string>{ids.at("identity " + tag)});
    EXPECT_EQ(One("select OfInterest from trackmsgs"), "0");
}

TEST_P(IdentityInnTest, ARefusedPostStaysAndGoesOutOnResend) {
    // Status n makes INN refuse local posts to the group; it is changed to y further down.
    const std::string group = inn.NewGroup("nopost", 'n');
    ASSERT_FALSE(group.empty());
    AddGroup(51, 1, group);
    const std::string tag = InnServer::UniqueTag();
    OutboxMessage m;
    m.Sender = "jane@example.invalid";
    m.Identity = "Jane Tester";
    m.ServerID = 1;
    m.Newsgroups = group;
    std::int64_t msgID = 0;
    {
        Transaction t(*conn);
        // Stores the outbox row and its SENDMESSAGE job together, so the window opened below finds
        // the post waiting.
        msgID = StoreOutboxArticle(*conn, m, "refused " + tag, "text\r\n", 20);
        t.Commit();
    }
    // The outbox is open while the scheduler posts: it learns of the refusal.
    SetUiBridge(std::make_shared<QtUiBridge>());
    OutboxEnv env;
    env.Gui = [this]() -> Connection& { return *conn; };
    env.QueueEvent = [this] { ctl.ThreadManagerEvent.Set(); };
    env.OpenCompose = [](const ComposeRequest&) {};
    FrmOutbox box(env);
    box.show();
    ASSERT_EQ(box.Model->rowCount(), 1);
    EXPECT_EQ(box.Selected()->Job, PostJobState::Waiting);
    RunUntil([&] { return Count("queue", "Error=1") == 1; });
    // The window learns of the failure through the event loop, which this macro keeps running
    // while it polls. Selected is tested first because it may be empty during a re-read.
    QTRY_VERIFY_WITH_TIMEOUT(box.Selected() && box.Selected()->Job == PostJobState::Failed, 5000);
    // INN says 441 Postings to "<group>" are not allowed here; the scheduler
    // drops the quotes and keeps the group's name as it is.
    const std::string refusal = "441-Postings to " + group + " are not allowed here";
    EXPECT_EQ(One("select ErrCondition from queue"), refusal);
    EXPECT_EQ(Count("outbox", "DateSent is null"), 1);
    // A refusal concerns one post only and must not stop the other jobs.
    EXPECT_FALSE(ctl.PauseAllThreads);
    // The outbox shows INN's line as it came.
    auto rows = ReadOutbox(*conn);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(SentCellText(rows[0]), "Not Sent \xE2\x80\x93 441 Postings to \"" + group + "\" are not allowed here");

    // The group takes posts now: Resend now posts it, once.
    ASSERT_TRUE(inn.ChangeGroup(group, 'y'));
    // Answers are taken from this list while the click is being handled, so the entry has to be
    // there before it.
    prompter->answers = {TaskAnswer{kResultOK, 200, false}};  // Resend now
    box.btnResendClick();
    EXPECT_EQ(Count("queue", "Error=0 and JobType='SENDMESSAGE'"), 1);
    RunUntil([&] { return Count("queue", "JobType='SENDMESSAGE'") == 0; });
    EXPECT_EQ(Count("outbox", "DateSent is null"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(box.Selected() && box.Selected()->DateSent.has_value(), 5000);
    EXPECT_EQ(box.Selected()->Job, PostJobState::None);
    box.close();
    QApplication::processEvents();
    SetUiBridge(nullptr);
    const auto ids = BySubject(group);
    EXPECT_EQ(ids.count("refused " + tag), 1u);
    // The refused attempt left nothing in the group.
    EXPECT_EQ(ids.size(), 1u);

    // A job whose outbox row is gone ends in error without pausing.
    {
        Transaction t(*conn);
        const auto gone = StoreOutboxArticle(*conn, m, "gone " + tag, "text\r\n", 20);
        // The row goes before the commit, which leaves a committed job that points at no message.
        Exec("delete from outbox where MsgID=" + std::to_string(gone));
        t.Commit();
    }
    // The resent job has left the queue by now, so the one row with Error=1 can only be the new
    // job.
    RunUntil([&] { return Count("queue", "Error=1") == 1; });
    EXPECT_EQ(One("select ErrCondition from queue"), kPostNotFound);
    EXPECT_FALSE(ctl.PauseAllThreads);
    (void)msgID;
}

INSTANTIATE_TEST_SUITE_P(Engines, IdentityInnTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
