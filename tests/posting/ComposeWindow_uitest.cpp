// The compose window offscreen on both engines with a scripted prompter:
// where a new article and a reply go, the substitute-server rule, the
// identity, Send's refusals and rows, cvp.ini, and the editor commands.
#include "support/SchemaDb.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>

#include "core/base/DateTime.h"
#include "core/base/Paths.h"
#include "core/base/Prompter.h"
#include "nntp/HeaderImport.h"
#include "posting/ComposeText.h"
#include "posting/SpellPass.h"
#include "posting/ui/ComposeWindow.h"
#include "posting/ui/DestinationPickers.h"
#include "posting/ui/FrmSendMessage.h"
#include "posting/ui/FrmSpellCheck.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/MimeTexts.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Saves a picture of the widget only when CVP_SHOTS names a folder, so an ordinary run writes
// nothing. The result of save is not checked: a folder that does not exist gives no picture and no
// failure.
void Shot(QWidget& w, const char* name) {
    const QByteArray folder = qgetenv("CVP_SHOTS");
    if (folder.isEmpty())
        return;
    w.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromLatin1(name) + ".png");
}

// A face made with compface from a 48 by 48 drawing (a ring, two eyes, a mouth).
const char* kFace = R"face(n/n8@hT[T_!dBA)Gdlq\\=t$a}m'[G|oPo-AtN1q0Zu_Z<^8p3t)Y9_cJ7FSpcX&Z\5M;jmGVo6q0dvv#_#|6Z_mjrpQK'R/.&c+jsbQKm>Gr(W(MW;"PK^YqhK)face";

// The fixture plays everything around the window: database rows, navigator tree, dialogs, pickers
// and spell checker. Tests set the answers in its fields before they act and afterwards read from
// other fields what the window asked for. It is parameterised by the database engine.
class ComposeWindowTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        test::SchemaDbTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this one has to
        // stop by itself before it uses the connection.
        if (HasFatalFailure())
            return;
        // A substitute rule or profile already in the tables would change the server or identity
        // that the tests expect.
        Exec("delete from settings where SettingName like 'ReplyServer-%'");
        Exec("delete from profiles");
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        // The object stays reachable through the settings member after it is published, and the
        // Latin-1 reply test changes its attribution there without publishing again.
        auto s = std::make_shared<Settings>(DefaultSettings());
        s->ReplyPrefix = ">";
        s->LineWrapping = true;
        s->WrapColumn = 76;
        s->ReplyWithOriginal = true;
        s->Attribution = "";
        s->PostCursorTop = false;
        settings = s;
        PublishSettings(s);
        AddServer(3, "News1");
        AddServer(7, "News2");
        // alt.test exists on both servers under different ids, so a test can tell whether the
        // window went by the group's name or by its server.
        AddGroup(3, 30, "alt.test");
        AddGroup(7, 70, "alt.test");
        AddGroup(3, 31, "comp.misc");
        // This profile is marked as used last and has X-No-Archive set, a two-line signature and a
        // face, so a new window shows them without a choice being made.
        AddProfile(4, "Home", "Jane Roe", "jane@example.com", 1, 1, "Jane\r\nexample.com", kFace);
        // The navigator: a workgroup with a subscription and an aggregated group.
        TNavNode wg;
        wg.NodeTag = 1;
        wg.Text = "Work";
        workgroupNode = tree.Add(-1, wg);
        TNavNode sub;
        sub.NodeTag = 31;
        sub.Text = "comp.misc";
        sub.Level = 1;
        // The server of a group is kept in the tree as a name, not an id; the window has to look
        // the id up, which a test makes fail by writing the name of a server that does not exist.
        sub.Columns[kColServer] = "News1";
        subscriptionNode = tree.Add(workgroupNode, sub);
        TNavNode agg;
        agg.NodeTag = 30;
        agg.Text = "alt.test";
        agg.Level = 1;
        // An aggregated group carries no server of its own; its two children do, one for each
        // server that has the group.
        agg.Aggregated = true;
        aggregatedNode = tree.Add(workgroupNode, agg);
        for (auto [id, server] : {std::pair{30, "News1"}, std::pair{70, "News2"}}) {
            TNavNode child;
            child.NodeTag = id;
            child.Text = "alt.test";
            child.Level = 2;
            child.Columns[kColServer] = server;
            tree.Add(aggregatedNode, child);
        }
    }
    void TearDown() override {
        // The prompter is set for the whole process, so it is taken out again before the next test
        // installs its own.
        SetPrompter(nullptr);
        test::SchemaDbTest::TearDown();
    }

    void AddServer(int id, const std::string& name) {
        Query q(*conn);
        q.SQL.Add("insert into servers (ServerID,ServerName,ServerAddr,Port) values (:I,:N,'localhost',119)");
        q.ParamByName("I").SetInt(id);
        q.ParamByName("N").SetString(name);
        q.ExecSQL();
    }
    // ProfileID is not filled in, which lets the destination test count the rows that later get a
    // profile.
    void AddGroup(int server, int id, const std::string& name) {
        Query q(*conn);
        q.SQL.Add("insert into newsgroups (ServerID,NewsgroupID,GroupName) values (:S,:I,:N)");
        q.ParamByName("S").SetInt(server);
        q.ParamByName("I").SetInt(id);
        q.ParamByName("N").SetString(name);
        q.ExecSQL();
    }
    void AddProfile(int id, const std::string& name, const std::string& identity, const std::string& address,
                    int usedLast, int noArchive, const std::string& signature, const std::string& face) {
        Query q(*conn);
        q.SQL.Add("insert into profiles (ProfileID,ProfileName,Identity,NetAddress,Organization,ReplyTo,UsedLast,");
        q.SQL.Add("Signature,XNoArchive,XFace) values (:I,:N,:Id,:A,'Org','',:U,:Sig,:X,:F)");
        q.ParamByName("I").SetInt(id);
        q.ParamByName("N").SetString(name);
        q.ParamByName("Id").SetString(identity);
        q.ParamByName("A").SetString(address);
        q.ParamByName("U").SetInt(usedLast);
        q.ParamByName("Sig").SetString(signature);
        q.ParamByName("X").SetInt(noArchive);
        q.ParamByName("F").SetString(face);
        q.ExecSQL();
    }
    // Stores an article as two rows, the header in wgheaders and the text in wgmessage; withBody
    // false leaves out the second, as for an article whose text is not there. Sender and date are
    // fixed, and a test that needs another sender updates the row afterwards.
    void AddArticle(const std::string& ref, int newsgroupID, const std::string& subject, const std::string& refs,
                    const std::string& header, const std::string& body, bool withBody = true) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,IsRead,WorkgroupID,NewsgroupID,");
        q.SQL.Add("Sender,Subject,MsgDate,Reference,TotalBytes,FolderID,IsDeleted,Retrieved) values (:Ref,'1',:S,0,1,:NG,");
        q.SQL.Add("'Jane Roe <jane@example.com>',:S,:D,:R,'0',0,0,1)");
        q.ParamByName("Ref").SetString(ref);
        q.ParamByName("S").SetString(subject);
        q.ParamByName("NG").SetInt(newsgroupID);
        q.ParamByName("D").SetDateTime(EncodeDateTime({2027, 1, 2, 10, 30, 0, 0}));
        q.ParamByName("R").SetString(refs);
        q.ExecSQL();
        if (!withBody)
            return;
        Query m(*conn);
        m.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:Ref,:H,:B)");
        m.ParamByName("Ref").SetString(ref);
        m.ParamByName("H").SetString(header);
        m.ParamByName("B").SetString(body);
        m.ExecSQL();
    }

    // The callbacks capture the fixture and read its fields when they are called, so an answer may
    // be set after the window is open. They hold a bare pointer to it, and a window must therefore
    // not outlive its test.
    ComposeEnv Env() {
        ComposeEnv env;
        env.Gui = [this]() -> Connection& { return *conn; };
        env.DataFolder = dataDir.Path();
        env.Navigator = [this] { return &tree; };
        env.Temp = [this]() -> TempFiles& { return temp; };
        env.QueueEvent = [this] { ++queueEvents; };
        // Keeps the choices offered, for the test to check; an empty workgroupAnswer acts as a
        // cancelled picker.
        env.PickFromWorkgroup = [this](const std::vector<NavigatorChoice>& choices, QWidget*) {
            pickerChoices = choices;
            return workgroupAnswer;
        };
        env.PickDestination = [this](int serverID, const std::vector<std::string>& groups, QWidget*) {
            pickerServer = serverID;
            pickerGroups = groups;
            return destinationAnswer;
        };
        env.Dictionaries = [this] { return dictionaries; };
        env.MakeSpeller = [this](const std::string&, QWidget*) -> std::unique_ptr<LineSpeller> {
            struct Fake final : LineSpeller {
                ComposeWindowTest* t;
                explicit Fake(ComposeWindowTest* t) : t(t) {}
                bool CheckLine(std::string& line) override {
                    t->spelled.push_back(line);
                    return !t->cancelSpell;
                }
            };
            return std::make_unique<Fake>(this);
        };
        return env;
    }
    // Opens and shows a window for the request. The pointer returned owns it, so deleting on close
    // is switched off: otherwise the window would be deleted twice, and tests could not read its
    // fields after closing it.
    std::unique_ptr<FrmSendMessage> Open(ComposeRequest r) {
        auto w = std::make_unique<FrmSendMessage>(Env(), std::move(r));
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        // Runs the events that showing the window has queued, so the checks see it settled.
        QApplication::processEvents();
        return w;
    }
    // Gives the headings of the dialogs shown since the list was last cleared, in order; comparing
    // the whole list also proves that no other question was asked.
    std::vector<std::string> Instructions() const {
        std::vector<std::string> out;
        for (const auto& d : prompter->shown)
            out.push_back(d.instruction);
        return out;
    }
    static std::string Text(QLineEdit* e) { return e->text().toStdString(); }

    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<Settings> settings;
    // Must stay above temp, whose initialiser uses this folder's path; members are set up in the
    // order they are declared.
    test::TempDir dataDir{"cvpcomposeui"};
    TempFiles temp{dataDir.Path() / "tmp"};
    TNavTree tree;
    int workgroupNode = -1, subscriptionNode = -1, aggregatedNode = -1;
    int queueEvents = 0;
    std::optional<NavigatorChoice> workgroupAnswer;
    std::vector<NavigatorChoice> pickerChoices;
    std::optional<ComposeEnv::Destination> destinationAnswer;
    // Starts at a value the window does not use: 0 stands for no selection and -1 for a server
    // that is gone.
    int pickerServer = -2;
    std::vector<std::string> pickerGroups;
    std::vector<std::string> dictionaries;
    std::vector<std::string> spelled;
    bool cancelSpell = false;
};

// A new article goes to the selected group on its own server, unless a ReplyServer row for that
// server names another one that still exists.
TEST_P(ComposeWindowTest, NewFromSubscriptionAndTheSubstituteRule) {
    tree.Selected = subscriptionNode;
    {
        auto w = Open({});
        EXPECT_EQ(w->GroupList, Lines{"comp.misc"});
        EXPECT_EQ(w->ServerID, 3);
        EXPECT_EQ(Text(w->edtServer), "News1");
        EXPECT_EQ(Text(w->edtNewsgroups), "comp.misc");
        EXPECT_EQ(w->edtNewsgroups->toolTip(), w->edtNewsgroups->text());
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Corvane Pro - New Message"));
        // The command restores the server of an answered article, so a new article has no use for
        // it.
        EXPECT_FALSE(w->RestoreDefaultSettings1->isEnabled());
        // The profile used last, its X-No-Archive, caption and face.
        EXPECT_EQ(w->ProfileID, 4);
        EXPECT_TRUE(w->chkNoArchive->isChecked());
        EXPECT_EQ(w->jvGradNGIdent->title(), QStringLiteral(" Newsgroup Identity (Home) "));
        EXPECT_EQ(w->SignatureLines, (Lines{"Jane", "example.com"}));
        EXPECT_TRUE(w->pnlXFace->isVisible());
        // Offscreen the window may not become active, and then no widget has the focus at all.
        EXPECT_TRUE(w->edtSubject->hasFocus() || QApplication::focusWidget() == nullptr);
        w->edtSubject->setText(QStringLiteral("A new article"));
        w->edtMessage->setPlainText(QStringLiteral("Typed text."));
        Shot(*w, "compose-new");
        // Setting the subject and text marked the window as changed; without this, close would ask
        // whether to discard the message.
        w->Modified = false;
        w->close();
    }
    // The rule reads: what would go to server 3 goes to server 7.
    Exec("insert into settings (SettingName,SettingValue) values ('ReplyServer-3','7')");
    {
        auto w = Open({});
        EXPECT_EQ(w->ServerID, 7);
        EXPECT_EQ(Text(w->edtServer), "News2");
        w->close();
    }
    Exec("delete from servers where ServerID=7");
    {
        auto w = Open({});
        EXPECT_EQ(Text(w->edtServer), "News1");
        w->close();
    }
    // A navigator entry whose server is gone: no destination, -1.
    tree.At(subscriptionNode).Columns[kColServer] = "Gone";
    auto w = Open({});
    // -1 tells this case from a window opened with nothing selected, whose ServerID is 0.
    EXPECT_EQ(w->ServerID, -1);
    EXPECT_TRUE(w->GroupList.empty());
    EXPECT_EQ(Text(w->edtServer), "");
    w->close();
}

// Neither node names one server, so the window has to ask which group is meant.
TEST_P(ComposeWindowTest, NewFromWorkgroupOrAggregatedGroup) {
    tree.Selected = workgroupNode;
    {
        auto w = Open({});  // the picker is cancelled
        // The subscription and the two children of the aggregated group are offered; the
        // aggregated node itself is not, as it has no server.
        EXPECT_EQ(pickerChoices.size(), 3u);
        EXPECT_TRUE(w->GroupList.empty());
        EXPECT_EQ(Text(w->edtServer), "");
        EXPECT_EQ(Text(w->edtNewsgroups), "");
        w->close();
    }
    tree.Selected = aggregatedNode;
    workgroupAnswer = NavigatorChoice{"alt.test", "News2"};
    auto w = Open({});
    ASSERT_EQ(pickerChoices.size(), 2u);
    EXPECT_EQ(pickerChoices[1].ServerName, "News2");
    EXPECT_EQ(w->GroupList, Lines{"alt.test"});
    EXPECT_EQ(w->ServerID, 7);
    EXPECT_EQ(Text(w->edtServer), "News2");
    w->close();
}

// Follows one reply through each field that is filled from the stored article. The navigator has
// no selection here; server and group come from the article's row, where group 30 belongs to
// server 3.
TEST_P(ComposeWindowTest, ReplySetUp) {
    AddArticle("<orig@x>", 30, "Holiday pictures (3/7)", "<~gone@x> <r1@x>",
               "Newsgroups: alt.test, comp.misc\r\nFollowup-To:  Poster \r\n"
               "Content-Type: text/plain; charset=us-ascii; format=flowed",
               "Hello there\r\n\r\n> earlier\r\n-- \r\nSignature\r\n");
    ComposeRequest r;
    r.SendMode = "REPLY";
    r.ReplyMessageRef = "<orig@x>";
    auto w = Open(r);
    // The original is part 3 of 7, so the subject gets its own (1/1).
    EXPECT_EQ(Text(w->edtSubject), "Re: Holiday pictures (3/7) (1/1)");
    // The id with the tilde is dropped and the answered article's id is added at the end.
    EXPECT_EQ(w->References, "<r1@x> <orig@x>");
    EXPECT_EQ(w->GroupList, (Lines{"alt.test", "comp.misc"}));
    // 20127 is the Windows code page for us-ascii, taken from the Content-Type field.
    EXPECT_EQ(w->CodePage, 20127);
    EXPECT_EQ(w->ServerID, 3);
    EXPECT_EQ(w->ReplyNewsgroupID, 30);
    EXPECT_TRUE(w->RestoreDefaultSettings1->isEnabled());
    // "Poster" is recognised despite its capital letter and the blanks around it.
    EXPECT_TRUE(prompter->shown.empty()) << prompter->shown.front().instruction;  // "poster" asks nothing
    const QStringList lines = w->edtMessage->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("On "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(", Jane Roe wrote:"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("> Hello there"));
    EXPECT_EQ(lines[2], QStringLiteral("> "));
    EXPECT_EQ(lines[3], QStringLiteral(">> earlier"));
    EXPECT_EQ(lines[4], QString());  // the line added for the caret; no signature quoted
    EXPECT_EQ(w->QuoteHeader, lines[0].toStdString());
    // Text that the window fills in itself is not a change by the user, so closing an untouched
    // reply asks nothing.
    EXPECT_FALSE(w->Modified);
    Shot(*w, "compose-reply");
    w->close();
}

// The subject and sender of an ISO-8859-1 article as the header import
// stores them (encoded words made UTF-8, raw bytes as received): the reply's
// subject and attribution show them as the viewer does, and its quote reads
// the body by the article's charset.
TEST_P(ComposeWindowTest, ReplyToALatin1ArticleShowsItsSubjectAndSenderOnce) {
    settings->Attribution = "<Name> wrote in <Subject>:";
    const struct {
        const char* name;
        std::string subject, sender;
    } cases[] = {
        {"Q words", "=?ISO-8859-1?Q?Caf=E9_cr=E8me?=", "=?ISO-8859-1?Q?Zo=EB_M=FCller?= <zoe@example.com>"},
        {"B words", "=?iso-8859-1?B?Q2Fm6SBjcuhtZQ==?=", "=?iso-8859-1?B?Wm/rIE38bGxlcg==?= <zoe@example.com>"},
        {"raw bytes", "Caf\xE9 cr\xE8me", "Zo\xEB M\xFCller <zoe@example.com>"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ref = "<latin" + std::to_string(++n) + "@x>";
        std::string subject = c.subject, sender = c.sender;
        // Puts the subject through the same cleaning as the header import, so the row holds what a
        // real import would store.
        HeaderImporter::CleanHeaderText(subject);
        HeaderImporter::CleanHeaderText(sender);
        AddArticle(ref, 30, subject, "", "Newsgroups: alt.test\r\nContent-Type: text/plain; charset=\"iso-8859-1\"",
                   "Caf\xE9 au lait\r\n");
        // AddArticle writes a fixed sender, so the one under test is put in afterwards.
        Query q(*conn);
        q.SQL.Add("update wgheaders set Sender=:S where MessageRef=:Ref");
        q.ParamByName("S").SetString(sender);
        q.ParamByName("Ref").SetString(ref);
        q.ExecSQL();
        ComposeRequest r;
        r.SendMode = "REPLY";
        r.ReplyMessageRef = ref;
        auto w = Open(r);
        // 28591 is the Windows code page for iso-8859-1.
        EXPECT_EQ(w->CodePage, 28591);
        // The expected bytes are plain UTF-8. Were the stored UTF-8 read as iso-8859-1 once more,
        // \xC3\xA9 would come out as two characters instead of one.
        EXPECT_EQ(Text(w->edtSubject), "Re: Caf\xC3\xA9 cr\xC3\xA8me");
        const QStringList lines = w->edtMessage->toPlainText().split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0].toStdString(), "Zo\xC3\xAB M\xC3\xBCller wrote in Caf\xC3\xA9 cr\xC3\xA8me:");
        EXPECT_EQ(lines[1].toStdString(), "> Caf\xC3\xA9 au lait");
        if (n == 1)
            Shot(*w, "compose-reply-latin1");
        w->close();
    }
}

// The reply reads the charset of the article's Content-Type field as MIME
// writes it, and so quotes the text as it reads.
TEST_P(ComposeWindowTest, ReplyQuotesByTheContentTypeCharsetInEveryLegalSpelling) {
    // The number gives each case its own message reference, so every reply finds the article
    // stored for it and not an earlier one.
    int n = 0;
    for (const test::CharsetFieldCase& c : test::Latin2FieldCases()) {
        SCOPED_TRACE(c.Name);
        const std::string ref = "<latin2-" + std::to_string(++n) + "@x>";
        AddArticle(ref, 30, "Polish", "", "Newsgroups: alt.test\r\n" + c.HeaderText, test::Latin2Line + "\r\n");
        ComposeRequest r;
        r.SendMode = "REPLY";
        r.ReplyMessageRef = ref;
        auto w = Open(r);
        // 28592 is the Windows code page for iso-8859-2; all spellings of the field have to lead
        // to it.
        EXPECT_EQ(w->CodePage, 28592);
        const QStringList lines = w->edtMessage->toPlainText().split(QLatin1Char('\n'));
        // The first line is the attribution, so the quote begins at index 1.
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[1].toStdString(), "> " + test::Latin2LineUtf8);
        w->close();
    }
}

// A reply to a multipart article whose text parts name their own charsets
// quotes every part as Python's email package reads it.
TEST_P(ComposeWindowTest, ReplyQuotesEachTextPartByItsOwnCharset) {
    const auto& cases = test::PartCharsetCases();
    std::vector<std::string> articles;
    for (const test::MimeTextCase& c : cases)
        articles.push_back(test::MimeTextArticle(c));
    const auto python = test::PythonTextLines(articles);
    // The loop below uses one index for both lists, so a short answer from Python has to stop the
    // test here.
    ASSERT_EQ(python.size(), cases.size());
    // These options must match those in SetUp, because the window quotes by the published settings
    // while the expected text is made here.
    QuoteOptions o;
    o.ReplyPrefix = ">";
    o.LineWrapping = true;
    o.WrapColumn = 76;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const std::string ref = "<parts-" + std::to_string(i) + "@x>";
        const test::StoredMimeText stored = test::StoreMimeText(cases[i]);
        AddArticle(ref, 30, cases[i].Name, "", "Newsgroups: alt.test\r\n" + stored.HeaderText, stored.MessageTxt);
        ComposeRequest r;
        r.SendMode = "REPLY";
        r.ReplyMessageRef = ref;
        auto w = Open(r);
        QStringList lines = w->edtMessage->toPlainText().split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 1);
        lines.removeFirst();  // the attribution
        Lines quoted;
        for (const QString& l : lines)
            quoted.push_back(l.toStdString());
        Lines expected = QuoteLines(python[i], true, o);
        expected.emplace_back();  // the line the reply is typed on
        EXPECT_EQ(quoted, expected);
        w->close();
    }
}

// A Followup-To that names groups brings up a question. Choice 200 takes those groups, choice 201
// keeps the groups the article was posted to.
TEST_P(ComposeWindowTest, ReplyQuotesTheViewerSelectionAndAsksForFollowup) {
    AddArticle("<f@x>", 30, "Re: Hello", "", "Newsgroups: alt.test\r\nFollowup-To: comp.misc,alt.other",
               "whole body\r\n");
    for (int radio : {200, 201}) {
        prompter->answers = {TaskAnswer{kResultOK, radio, false}};
        prompter->shown.clear();
        ComposeRequest r;
        r.SendMode = "REPLY";
        r.ReplyMessageRef = "<f@x>";
        // The selection replaces the whole stored body and is quoted to its end, even past a
        // signature separator, since the user picked those lines.
        r.SelectedText = "picked text\n-- \nsig";
        auto w = Open(r);
        ASSERT_EQ(Instructions(), Lines{"Followup-To?"});
        EXPECT_NE(prompter->shown[0].content.find("comp.misc,alt.other"), std::string::npos);
        if (radio == 200) {
            EXPECT_EQ(w->GroupList, (Lines{"comp.misc", "alt.other"}));
            EXPECT_EQ(Text(w->edtNewsgroups), "comp.misc,alt.other");
        } else {
            EXPECT_EQ(w->GroupList, Lines{"alt.test"});
        }
        EXPECT_EQ(w->cmbFollowUp->count(), 1);  // the groups of the Newsgroups line
        EXPECT_EQ(Text(w->edtSubject), "Re: Hello");
        const QString text = w->edtMessage->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("> picked text\n> --\n> sig"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("whole body")));
        w->close();
    }
}

// A header without text and a reference that is not stored at all end alike: one notice, then the
// window closes by its timer.
TEST_P(ComposeWindowTest, ReplyToAMissingArticleClosesItself) {
    AddArticle("<nobody@x>", 30, "x", "", "", "", false);  // header, no body
    for (const char* ref : {"<nobody@x>", "<absent@x>"}) {
        prompter->shown.clear();
        ComposeRequest r;
        r.SendMode = "REPLY";
        r.ReplyMessageRef = ref;
        auto w = Open(r);
        EXPECT_EQ(Instructions(), Lines{"Unable to locate original message"});
        bool closed = false;
        // The window is still open at this point, since closing is left to TimerCancel; the signal
        // can therefore be caught although it is connected after Open.
        QObject::connect(w.get(), &FrmSendMessage::Closed, [&] { closed = true; });
        EXPECT_TRUE(w->TimerCancel->isActive());
        // Waits with the event loop running, which the timer needs in order to fire.
        QTest::qWait(700);
        EXPECT_TRUE(closed);
        EXPECT_EQ(Instructions().size(), 1u);  // no discard question
    }
}

// With no Newsgroups line in the header, the reply falls back to the group the article was stored
// under, after a notice.
TEST_P(ComposeWindowTest, ReplyWithoutNewsgroupsLineUsesItsOwnGroup) {
    AddArticle("<n@x>", 31, "Q", "", "Subject: Q", "body\r\n");
    ComposeRequest r;
    r.SendMode = "REPLY";
    r.ReplyMessageRef = "<n@x>";
    auto w = Open(r);
    EXPECT_EQ(Instructions(), Lines{"Unable to read newsgroup list from header information"});
    EXPECT_EQ(w->GroupList, Lines{"comp.misc"});
    w->close();
}

// Dropping the rule deletes its row and puts the window back on the article's own server; the
// groups stay as they were.
TEST_P(ComposeWindowTest, RestoreDefaultSettingsDropsTheRule) {
    Exec("insert into settings (SettingName,SettingValue) values ('ReplyServer-3','7')");
    AddArticle("<o@x>", 30, "Hello", "", "Newsgroups: alt.test", "body\r\n");
    ComposeRequest r;
    r.SendMode = "REPLY";
    r.ReplyMessageRef = "<o@x>";
    auto w = Open(r);
    EXPECT_EQ(Text(w->edtServer), "News2");
    w->RestoreDefaultSettings1->trigger();
    EXPECT_EQ(Text(w->edtServer), "News1");
    EXPECT_EQ(w->ServerID, 3);
    EXPECT_EQ(Count("settings", "SettingName like 'ReplyServer-%'"), 0);
    EXPECT_EQ(Text(w->edtNewsgroups), "alt.test");
    w->close();
}

TEST_P(ComposeWindowTest, DestinationPickerAndSubstituteQuestion) {
    tree.Selected = subscriptionNode;
    auto w = Open({});
    // The starting count, so that the two rows found later are known to come from the choice of a
    // destination.
    EXPECT_EQ(Count("newsgroups", "ProfileID=4"), 0);
    // Added after the window opened and pointing to a server that does not exist. Answering Yes
    // has to replace this row, not add a second one beside it: the query below finds the single
    // value 7.
    Exec("insert into settings (SettingName,SettingValue) values ('ReplyServer-3','9')");
    destinationAnswer = ComposeEnv::Destination{7, {"alt.test"}};
    prompter->answers = {TaskAnswer{kResultYes, 0, false}};
    w->btnDestinationClick();
    // The picker starts from the window's present server and groups.
    EXPECT_EQ(pickerServer, 3);
    EXPECT_EQ(pickerGroups, Lines{"comp.misc"});
    EXPECT_EQ(Instructions(), Lines{"Always use substitute server?"});
    EXPECT_NE(prompter->shown[0].content.find("\"News1\" through server \"News2\""), std::string::npos);
    EXPECT_EQ(Column("select SettingValue from settings where SettingName like 'ReplyServer-%'"), Lines{"7"});
    EXPECT_EQ(One("select SettingName from settings where SettingName like 'ReplyServer-%'"), "ReplyServer-3");
    EXPECT_EQ(Text(w->edtServer), "News2");
    EXPECT_EQ(Text(w->edtNewsgroups), "alt.test");
    EXPECT_EQ(w->cmbFollowUp->count(), 1);
    // The profile follows the destinations: every "alt.test" row.
    EXPECT_EQ(Count("newsgroups", "ProfileID=4"), 2);
    w->close();

    // No question from a window without a server.
    tree.Selected = -1;
    prompter->shown.clear();
    auto w2 = Open({});
    // With nothing selected there is no server to substitute, so choosing one raises no question
    // and leaves the stored rule alone.
    EXPECT_EQ(w2->ServerID, 0);
    destinationAnswer = ComposeEnv::Destination{3, {"comp.misc"}};
    w2->btnDestinationClick();
    EXPECT_TRUE(prompter->shown.empty());
    EXPECT_EQ(Column("select SettingValue from settings where SettingName like 'ReplyServer-%'"), Lines{"7"});
    w2->close();
}

// Each click gets past the refusal before it, because one missing thing is supplied in between;
// the list at the end thus proves the order of the checks. Only the last one is a question, and No
// leaves the window open with nothing stored.
TEST_P(ComposeWindowTest, SendRefusalsInOrder) {
    tree.Selected = -1;
    Exec("delete from profiles");
    auto w = Open({});
    w->edtAttachment->setText(QString::fromStdString((dataDir.Path() / "missing.bin").string()));
    w->btnSendClick();
    w->edtAttachment->clear();
    w->btnSendClick();
    // The fields are set directly, without a picker, since Send is judged by their values here.
    w->ServerID = 3;
    w->GroupList = {"comp.misc"};
    w->btnSendClick();
    w->edtEMailFrom->setText(QStringLiteral("me@example.com"));
    w->btnSendClick();
    w->edtMessage->setPlainText(QStringLiteral("text"));
    prompter->answers = {TaskAnswer{kResultNo, 0, false}};
    w->btnSendClick();
    EXPECT_EQ(Instructions(), (Lines{"Attachment file does not exist", "No news server and/or newsgroup selected",
                                     "No identity profile selected", "Messages is empty",
                                     "No subject entered, send message anyway?"}));
    EXPECT_EQ(Count("outbox"), 0);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(queueEvents, 0);
    w->Modified = false;
    w->close();
}

// The identity fields cannot be typed in and look so. With no profile at
// all the refusal of an empty address offers the identity editor, and the
// profile made there sends the article in the same step; with profiles
// to choose from it only says what is missing.
TEST_P(ComposeWindowTest, AFirstPostMakesItsIdentityFromTheRefusal) {
    Exec("delete from profiles");
    tree.Selected = subscriptionNode;
    int picked = 0;
    ComposeEnv env = Env();
    // Plays the identity editor: it makes a profile and returns its id, as a user would by filling
    // in the form.
    env.PickIdentity = [&](QWidget*) -> std::optional<int> {
        ++picked;
        AddProfile(9, "Mine", "New User", "new@example.com", 1, 0, "", "");
        return 9;
    };
    FrmSendMessage w(env, ComposeRequest{});
    // The window lives on the stack, so it must not delete itself when it closes.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    QApplication::processEvents();
    // The colour of a field that can be typed in; the read-only ones have to differ from it and
    // match the window's background.
    const QColor entry = w.edtSubject->palette().color(QPalette::Base);
    for (QWidget* box : std::initializer_list<QWidget*>{w.edtName, w.edtEMailFrom, w.edtOrganization, w.edtReplyTo,
                                                        w.edtSignature, w.edtServer, w.edtNewsgroups}) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_NE(box->palette().color(QPalette::Base), entry);
        EXPECT_EQ(box->palette().color(QPalette::Base), box->palette().color(QPalette::Window));
    }
    QTest::keyClicks(w.edtName, QStringLiteral("typed"));
    EXPECT_EQ(Text(w.edtName), "");

    w.edtSubject->setText(QStringLiteral("Hello"));
    w.edtMessage->setPlainText(QStringLiteral("First post"));
    w.cmbSpellDictionary->setCurrentIndex(-1);
    w.btnSendClick();
    ASSERT_EQ(Instructions(), Lines{"No identity profile selected"});
    ASSERT_EQ(prompter->shown[0].buttons.size(), 1u);
    EXPECT_EQ(prompter->shown[0].buttons[0].caption, "&Create Identity...");
    // The button is the default one, so the Enter key leads straight to making an identity.
    EXPECT_EQ(prompter->shown[0].defaultButton, prompter->shown[0].buttons[0].id);
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(Text(w.edtEMailFrom), "new@example.com");
    // The one click on Send went on after the profile was made; no second click was needed.
    EXPECT_EQ(One("select Sender from outbox"), "new@example.com");
    EXPECT_EQ(queueEvents, 1);

    // A profile exists but none is on show: the refusal alone.
    prompter->shown.clear();
    FrmSendMessage again(env, ComposeRequest{});
    again.setAttribute(Qt::WA_DeleteOnClose, false);
    again.show();
    // A profile exists by now and would be shown; clearing the address gives the state in which
    // none is chosen.
    again.edtEMailFrom->clear();
    again.edtSubject->setText(QStringLiteral("Hello"));
    again.edtMessage->setPlainText(QStringLiteral("Second post"));
    again.btnSendClick();
    EXPECT_EQ(Instructions(), Lines{"No identity profile selected"});
    EXPECT_TRUE(prompter->shown[0].buttons.empty());
    // The counter still stands at 1, so the editor was not opened a second time.
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(Count("outbox"), 1);
    again.Modified = false;
    again.close();
}

// At the window's default size the character-set box shows its longest
// entry whole.
TEST_P(ComposeWindowTest, TheCharacterSetBoxShowsItsEntriesWhole) {
    tree.Selected = subscriptionNode;
    auto w = Open({});
    QApplication::processEvents();
    QStyleOptionComboBox opt;
    // Copies the widget's size, font and state into the option, from which the style works out the
    // rectangle left for text beside the arrow.
    opt.initFrom(w->cmbCharSet);
    opt.editable = w->cmbCharSet->isEditable();
    const QRect field =
        w->cmbCharSet->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, w->cmbCharSet);
    // With an empty box widest would stay 0 and the comparison below would pass without testing
    // anything.
    ASSERT_GT(w->cmbCharSet->count(), 0);
    int widest = 0;
    for (int i = 0; i < w->cmbCharSet->count(); ++i)
        widest = std::max(widest, w->cmbCharSet->fontMetrics().horizontalAdvance(w->cmbCharSet->itemText(i)));
    EXPECT_GE(field.width(), widest) << w->width();
    w->Modified = false;
    w->close();
}

TEST_P(ComposeWindowTest, SendStoresAndWritesTheIniKeys) {
    tree.Selected = subscriptionNode;
    dictionaries = {"en_US", "de_DE"};
    auto w = Open({});
    EXPECT_EQ(w->cmbSpellDictionary->currentIndex(), 1);
    w->cmbCharSet->setCurrentIndex(w->cmbCharSet->findText(QStringLiteral("Unicode (UTF-8)")));
    // Choosing an entry from code does not send QComboBox::activated, so the handler is called
    // directly, as for a user's choice.
    w->cmbCharSetSelect(w->cmbCharSet->currentIndex());
    EXPECT_EQ(w->CodePage, 65001);
    EXPECT_EQ(w->CharsetNo, 0);
    w->cmbSpellDictionary->setCurrentIndex(0);
    w->edtSubject->setText(QStringLiteral("Grüße"));
    w->edtMessage->setPlainText(QStringLiteral("First line\n> quoted"));
    // The blanks around the group must not reach the outbox row.
    w->cmbFollowUp->setEditText(QStringLiteral(" comp.misc "));
    // The size is read back from cvp.ini at the end.
    w->resize(800, 600);
    bool closed = false;
    QObject::connect(w.get(), &FrmSendMessage::Closed, [&] { closed = true; });
    w->btnSendClick();
    EXPECT_TRUE(closed);
    EXPECT_EQ(queueEvents, 1);
    EXPECT_EQ(spelled, Lines{"First line"});  // the quoted line is skipped
    EXPECT_EQ(One("select Subject from outbox"), "Grüße");
    EXPECT_EQ(One("select Codepage from outbox"), "65001");
    EXPECT_EQ(One("select FollowUp from outbox"), "comp.misc");
    EXPECT_EQ(One("select Newsgroups from outbox"), "comp.misc");
    // The stored body has CR LF ends, and the profile's signature follows after an empty line and
    // the separator.
    EXPECT_EQ(One("select Body from outbox"), "First line\r\n> quoted\r\n\r\n-- \r\nJane\r\nexample.com\r\n");
    EXPECT_EQ(One("select XNoArchive from profiles where ProfileID=4"), "1");
    EXPECT_EQ(Count("queue", "JobType='SENDMESSAGE'"), 1);

    // Python's configparser reads what the window wrote.
    const std::string script =
        "import configparser,sys\n"
        "c=configparser.ConfigParser(strict=False,interpolation=None)\n"
        "c.read(sys.argv[1],encoding='utf-8')\n"
        "print(c['SpellCheck']['Dictionary'],c['SendMessage']['Codepage'],c['SendMessage']['Charset'],"
        "c['SendSize']['Width'],c['SendSize']['Height'])\n";
    // The script turns interpolation off, so a percent sign in a value stays plain text, and
    // strict is off, so a repeated key is no error.
    test::WriteFile(dataDir.Path() / "ini.py", script);
    const std::string out = test::RunCommand(std::string(test::SystemPython()) + " '" +
                                             (dataDir.Path() / "ini.py").string() + "' '" +
                                             (dataDir.Path() / "cvp.ini").string() + "'");
    // The dictionary is stored as its position in the box, here 0, and not by name.
    EXPECT_EQ(out, "0 65001 0 800 600\n");
}

TEST_P(ComposeWindowTest, SpellCancelAsksOnceAndNoStops) {
    tree.Selected = subscriptionNode;
    dictionaries = {"en_US"};
    cancelSpell = true;
    auto w = Open({});
    w->edtSubject->setText(QStringLiteral("s"));
    w->edtMessage->setPlainText(QStringLiteral("one\ntwo\nthree"));
    prompter->answers = {TaskAnswer{kResultNo, 0, false}};
    w->btnSendClick();
    // The answer is No, so sending stops: nothing reaches the outbox.
    EXPECT_EQ(Instructions(), Lines{"Continue sending without spell-check?"});
    // The cancel on "one" ends the pass; "two" and "three" are not offered, and the question does
    // not come back for each line.
    EXPECT_EQ(spelled.size(), 1u);
    EXPECT_EQ(Count("outbox"), 0);
    // Check Now: the notice, once.
    prompter->shown.clear();
    spelled.clear();
    // Nothing is being sent here, so a cancel brings a notice and not the question.
    w->btnCheckNowClick();
    EXPECT_EQ(Instructions(), Lines{"Spell-check has been cancelled..."});
    w->Modified = false;
    w->close();
}

// With the box checked, Send empties the message but keeps subject, server and window, ready for
// the next article. Modified is cleared as well, so closing afterwards asks nothing.
TEST_P(ComposeWindowTest, MultipleMessagesKeepsTheWindow) {
    tree.Selected = subscriptionNode;
    auto w = Open({});
    w->chkMultiple->setChecked(true);
    w->edtSubject->setText(QStringLiteral("first"));
    w->edtMessage->setPlainText(QStringLiteral("body"));
    w->Modified = true;
    w->btnSendClick();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Modified);
    EXPECT_EQ(w->edtMessage->toPlainText(), QString());
    EXPECT_EQ(Text(w->edtSubject), "first");
    EXPECT_EQ(Text(w->edtServer), "News1");
    w->edtMessage->setPlainText(QStringLiteral("second body"));
    w->btnSendClick();
    EXPECT_EQ(Count("outbox"), 2);
    EXPECT_EQ(queueEvents, 2);
    w->close();
}

TEST_P(ComposeWindowTest, EditorCommandsAndTheDiscardQuestion) {
    tree.Selected = subscriptionNode;
    auto w = Open({});
    EXPECT_FALSE(w->Modified);
    // The Tab key moves the focus and changes no text, so it must not mark the message.
    QTest::keyClick(w->edtSubject, Qt::Key_Tab);
    EXPECT_FALSE(w->Modified);
    w->edtMessage->setPlainText(QStringLiteral("Hello, World 123!"));
    EXPECT_TRUE(w->Modified);
    w->Modified = false;
    // The command needs a selection; without one there is nothing to turn.
    EXPECT_FALSE(w->ROT13Enabled());
    QTextCursor c = w->edtMessage->textCursor();
    c.setPosition(0);
    // Selects the 12 characters of "Hello, World". The comma and blank inside come through ROT13
    // unchanged, and " 123!" lies outside.
    c.setPosition(12, QTextCursor::KeepAnchor);
    w->edtMessage->setTextCursor(c);
    EXPECT_TRUE(w->ROT13Enabled());
    w->mnuROT13Click();
    EXPECT_EQ(w->edtMessage->toPlainText(), QStringLiteral("Uryyb, Jbeyq 123!"));
    // The command does not mark the message as changed; a second use gives the old text back.
    EXPECT_FALSE(w->Modified);
    w->mnuROT13Click();
    EXPECT_EQ(w->edtMessage->toPlainText(), QStringLiteral("Hello, World 123!"));
    QTest::keyClicks(w->edtMessage, "x");
    // The two answers are used in turn: No for the first Escape, Yes for the second.
    EXPECT_TRUE(w->Modified);
    // Escape: the question; No keeps the window.
    prompter->answers = {TaskAnswer{kResultNo, 0, false}, TaskAnswer{kResultYes, 0, false}};
    QTest::keyClick(w->edtMessage, Qt::Key_Escape);
    EXPECT_EQ(Instructions(), Lines{"Discard your message?"});
    EXPECT_TRUE(w->isVisible());
    QTest::keyClick(w->edtMessage, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

// Text that comes without a key press marks the message too: pasted from
// the menu, dropped, inserted; closing then asks before it is lost.
TEST_P(ComposeWindowTest, TextWithoutKeyPressesMarksTheMessage) {
    tree.Selected = subscriptionNode;
    auto w = Open({});
    ASSERT_FALSE(w->Modified);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    // Called on the editor itself, so no key event takes part. The flag is reset after each way of
    // entering text, to test every one by itself.
    w->edtMessage->paste();
    EXPECT_TRUE(w->Modified);
    w->Modified = false;
    w->edtSubject->paste();
    EXPECT_TRUE(w->Modified);
    w->Modified = false;
    w->edtMessage->insertPlainText(QStringLiteral(" inserted"));
    EXPECT_TRUE(w->Modified);
    w->Modified = false;
    {
        QMimeData data;
        data.setText(QStringLiteral(" dropped"));
        // A QPlainTextEdit is a scroll area, so drag and drop events arrive at its viewport and
        // not at the editor.
        QWidget* target = w->edtMessage->viewport();
        const QPointF at(5, 5);
        // Enter, move and drop are sent in the order of a real drag. They keep a pointer to the
        // mime data, which therefore has to live until the last one is handled.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
    EXPECT_TRUE(w->edtMessage->toPlainText().contains(QStringLiteral("dropped")));
    EXPECT_TRUE(w->Modified);
    prompter->answers = {TaskAnswer{kResultNo, 0, false}};
    w->close();
    EXPECT_EQ(Instructions(), Lines{"Discard your message?"});
    EXPECT_TRUE(w->isVisible());
    w->Modified = false;
    w->close();
}

// A resend takes its values from the request, not from the navigator or an article. What the
// request does not carry, such as the sender's address, comes from the profile.
TEST_P(ComposeWindowTest, ResendCarriesTheRow) {
    ComposeRequest r;
    r.SendMode = "RESEND";
    r.Codepage = 28591;
    r.Charset = 0;
    r.ServerID = 3;
    r.ProfileID = 4;
    r.ServerName = "News1";
    r.Newsgroups = "alt.test,comp.misc";
    r.Subject = "Again";
    r.Body = "old body";
    r.NoArchive = false;
    r.ReferList = "<a@x>";
    r.FollowUp = "alt.test";
    auto w = Open(r);
    EXPECT_EQ(w->GroupList, (Lines{"alt.test", "comp.misc"}));
    EXPECT_EQ(w->References, "<a@x>");
    EXPECT_EQ(w->cmbFollowUp->currentText(), QStringLiteral("alt.test"));
    EXPECT_EQ(Text(w->edtEMailFrom), "jane@example.com");  // from the profile
    // The profile has X-No-Archive set, so this shows that the request's value wins over it.
    EXPECT_FALSE(w->chkNoArchive->isChecked());            // the row's value
    EXPECT_EQ(w->cmbCharSet->currentText().toStdString(), "Western Europe (ISO)");
    w->close();
}

TEST_P(ComposeWindowTest, PickersOffscreen) {
    // The server picker: servers as "name:id", the preset selected, the
    // selection pruned on a server change, the filter not pruning.
    AddServer(12, "A:colon");
    AddGroup(12, 120, "alt.MISC.test");
    AddGroup(12, 121, "alt_under");
    AddGroup(12, 122, "altXunder");
    FrmSendToGroup p(*conn);
    // Server and chosen groups are set before the picker is shown, which then presents them as
    // selected.
    p.ServerID = 3;
    p.AddSelected("comp.misc");
    p.AddSelected("alt.test");
    p.show();
    QApplication::processEvents();
    ASSERT_EQ(p.cmbServers->count(), 3);
    // The name holds a colon itself, so the id has to be read after the last one; choosing this
    // entry later gives 12.
    EXPECT_EQ(p.cmbServers->itemText(0), QStringLiteral("A:colon:12"));
    EXPECT_EQ(p.cmbServers->currentText(), QStringLiteral("News1:3"));
    EXPECT_EQ(p.lbNewsgroups->count(), 2);
    // The result follows the order of the list, not the order in which the groups were added.
    EXPECT_EQ(p.Selected(), (Lines{"alt.test", "comp.misc"}));
    Shot(p, "picker-server");
    p.elledtFilter->setText(QStringLiteral("misc"));
    p.elledtFilterEllipsisClick();
    EXPECT_EQ(p.lbNewsgroups->count(), 1);
    EXPECT_EQ(p.Selected().size(), 2u);  // the filter does not prune
    p.cmbServers->setCurrentIndex(2);
    p.cmbServersSelect(2);
    EXPECT_EQ(p.ServerID, 7);
    // News2 has no comp.misc, so changing the server drops it; alt.test exists there and stays.
    EXPECT_EQ(p.Selected(), Lines{"alt.test"});
    p.cmbServers->setCurrentIndex(0);
    p.cmbServersSelect(0);
    EXPECT_EQ(p.ServerID, 12);
    p.elledtFilter->setText(QStringLiteral("t_u"));
    p.elledtFilterEllipsisClick();
    ASSERT_EQ(p.lbNewsgroups->count(), 1);  // "_" is no wildcard: not "altXunder"
    EXPECT_EQ(p.lbNewsgroups->item(0)->text(), QStringLiteral("alt_under"));
    p.elledtFilter->setText(QStringLiteral("misc"));
    p.elledtFilterEllipsisClick();
    ASSERT_EQ(p.lbNewsgroups->count(), 1);  // letter case ignored
    // A double click turns the selection of an entry on, and a second one turns it off.
    p.lbNewsgroupsDblClick(p.lbNewsgroups->item(0));
    EXPECT_EQ(p.Selected(), Lines{"alt.MISC.test"});
    p.lbNewsgroupsDblClick(p.lbNewsgroups->item(0));
    EXPECT_TRUE(p.Selected().empty());
    // The text is matched anywhere in a name, hence the percent sign at both ends. The wildcards %
    // and _ and the escape sign itself each get a "!" in front: "b_c!" becomes "b!_c!!".
    EXPECT_EQ(FrmSendToGroup::LikePattern("a%b_c!"), "%a!%b!_c!!%");

    FrmSendToNGInWG empty({});
    // With no group to offer, the first button cannot be pressed, so an empty choice is not
    // returned as a real one.
    EXPECT_FALSE(empty.buttons->buttons()[0]->isEnabled());
    FrmSendToNGInWG wg({{"alt.test", "News1"}, {"alt.test", "News2"}});
    wg.show();
    QApplication::processEvents();
    // The first entry is chosen from the start.
    EXPECT_EQ(wg.Chosen().ServerName, "News1");
    Shot(wg, "picker-workgroup");
}

// Runs the real dictionary and dialog with scripted answers. The en_US dictionary has to be
// installed, or the test fails at its first check.
TEST(SpellDialog, ChangeAllAndIgnoreAll) {
    const auto dicts = InstalledDictionaries();
    auto en = std::find_if(dicts.begin(), dicts.end(), [](const DictionaryFile& d) { return d.Name == "en_US"; });
    ASSERT_NE(en, dicts.end());
    test::TempDir dir("cvpspellui");
    DialogLineSpeller speller(std::make_unique<SpellDictionary>(*en, (dir.Path() / "w.dic").string()), nullptr);
    std::vector<std::string> offered;
    std::vector<FrmSpellCheck::Action> script{FrmSpellCheck::ChangeAll, FrmSpellCheck::IgnoreAll};
    std::size_t n = 0;
    // Takes the user's place whenever the dialog would wait: it notes the suggestions, types "The"
    // and gives the next scripted action, or Cancel once the script is used up.
    speller.Answer = [&](FrmSpellCheck& d) {
        for (int i = 0; i < d.lbSuggestions->count(); ++i)
            offered.push_back(d.lbSuggestions->item(i)->text().toStdString());
        d.edtChangeTo->setText(QStringLiteral("The"));
        return n < script.size() ? script[n++] : FrmSpellCheck::Cancel;
    };
    std::string line = "Teh cat and Teh qwzx and qwzx";
    EXPECT_TRUE(speller.CheckLine(line));
    EXPECT_EQ(line, "The cat and The qwzx and qwzx");
    EXPECT_NE(std::find(offered.begin(), offered.end(), "The"), offered.end());
    // Four words in the line are unknown but only two questions come: the second "Teh" is covered
    // by ChangeAll and the second "qwzx" by IgnoreAll. "qwzx" stays although "The" was typed for
    // it too, because ignoring does not use that field.
    EXPECT_EQ(n, 2u);
    std::string next = "Teh again";
    EXPECT_TRUE(speller.CheckLine(next));  // changed without asking
    EXPECT_EQ(next, "The again");
    std::string third = "zzqx";
    // Cancel makes CheckLine return false, the sign for the caller to end the spell check.
    EXPECT_FALSE(speller.CheckLine(third));  // the script is over: Cancel
}

// Runs each TEST_P of the fixture once for each of the two engines.
INSTANTIATE_TEST_SUITE_P(Engines, ComposeWindowTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp

#include "messages/MessageCommands.h"
#include "posting/ui/RegisterPostingUi.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {
namespace {

// One call has to leave both the menu command in the registry and a compose service that reports
// no open window.
TEST(RegisterPostingUi, PlugsInTheComposeServiceAndThePostCommand) {
    ShellRegistry registry;
    TNavTree tree;
    RegisterPostingUi(registry, [&] { return &tree; });
    ASSERT_NE(registry.Command(QStringLiteral("mPosttoNewsgroup1")), nullptr);
    auto service = GetComposeService();
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(service->WindowOpen());
    EXPECT_FALSE(ComposeWindowOpen());
    // The service is held outside this test, while the callback given above refers to the local
    // tree; it is taken out before that tree is gone.
    SetComposeService(nullptr);
}

}  // namespace
}  // namespace cvp
