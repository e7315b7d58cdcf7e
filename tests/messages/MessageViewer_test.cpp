// The viewer on a seeded database: the state texts in their order, the parts
// lists, marking read with counts and navigator, auto-retrieve, the rendered
// article with its attachments and inline text, navigation targets.
#include "messages/MessageViewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "HeaderRows.h"
#include "ListFakes.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "messages/ListOps.h"
#include "messages/MessageListController.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/MimeTexts.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

// Stands in for the GUI pane and keeps what the viewer told it in plain fields that a test reads
// afterwards. Documents pile up in docs; the labels, switches, navigation targets and picture
// lists hold the value of the latest call.
class FakePane : public ViewerPane {
public:
    // Grows over all displays of a test and is not emptied by ClearPane, so docs.empty() means
    // that no document was shown since SetUp. After a display that shows no document, Lines()
    // would still give the text of the one before.
    std::vector<ArticleDocument> docs;
    std::string sender, subject, newsgroup;
    NavTargets nav{};
    bool minimized = false, commandsEnabled = false, replyEnabled = false, copyEnabled = false;
    int clears = 0;
    FaceValues faces;
    std::vector<std::string> imageMenu, pictures;
    // Resets the three labels and nothing else. Documents, pictures, faces and the enabled
    // switches keep their last values, so a test must not take them as cleared.
    void ClearPane() override {
        ++clears;
        sender = subject = newsgroup = "";
    }
    void SetReplyEnabled(bool e) override { replyEnabled = e; }
    void SetCopyEnabled(bool e) override { copyEnabled = e; }
    void SetMessageCommandsEnabled(bool e) override { commandsEnabled = e; }
    void SetNavigation(const NavTargets& t) override { nav = t; }
    void SetArticleInfo(const std::string& s, TDateTime, const std::string& subj, const std::string& ng) override {
        sender = s;
        subject = subj;
        newsgroup = ng;
    }
    // The one answer the pane gives back to the viewer. A test sets minimized before Show to send
    // the viewer down the path for a collapsed pane.
    bool PaneMinimized() override { return minimized; }
    void ShowDocument(const ArticleDocument& d) override { docs.push_back(d); }
    void ShowFaces(const FaceValues& f) override { faces = f; }
    void SetImageMenu(const std::vector<std::string>& n, int) override { imageMenu = n; }
    void ShowPictures(const std::string&, const std::vector<std::string>& n, int) override { pictures = n; }

    // The text lines of the last document.
    std::vector<std::string> Lines() const {
        std::vector<std::string> v;
        // back() on an empty vector is undefined, so a pane without documents yields an empty list
        // here. A test that indexes the result must make sure of its length first.
        if (!docs.empty())
            for (const DocItem& d : docs.back().Items)
                v.push_back(d.Text);
        return v;
    }
};

// One list row in short form. The defaults make {"<a>", "111000000"} an ordinary top-level row;
// level places the row below the nearest earlier row of the level above.
struct Row {
    const char* ref;
    const char* flags;  // nine characters or "DUMMY"
    int level = 0;
    int tag = 0;
    const char* subject = "subject";
};

// Puts a list controller and a viewer on the engine's test database. A message has two sides that
// a test fills separately: Rows() sets the list in memory, Header() and Exec() write the tables.
// Neither touches the other, so the same message reference must be used in both; a row without its
// header is a case of its own.
class MessageViewerTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        // A fatal assertion in the base SetUp leaves that function and no more, so without this
        // check the set-up would go on to use conn after a failure.
        if (HasFatalFailure())
            return;
        // Clears whatever groups the schema brought along, so that the newsgroup inserted next is
        // the only one and the names expected by the tests are certain.
        Exec("delete from newsgroups");
        Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 10, 'alt.test')");
        // The settings that decide how an article is shown are fixed here instead of relying on
        // the defaults. AutoRetrieve is off so that showing a message not yet retrieved does not
        // queue it; the test of that feature turns it on through the viewer's own member.
        auto s = std::make_shared<Settings>(DefaultSettings());
        s->ShowHeaders = false;
        s->ShowQuotedText = true;
        s->ShowEmphasis = true;
        s->AutoRetrieve = false;
        PublishSettings(s);
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        ListEnvironment env;
        // Both roles, and the viewer's Gui below, get the fixture's one connection, so that rows
        // written with Exec() are seen by the code under test and its changes are seen by
        // Column().
        env.Gui = [this]() -> Connection& { return *conn; };
        env.ListLoad = [this]() -> Connection& { return *conn; };
        env.Navigator = &nav;
        env.Host = &host;
        env.View = &view;
        env.LoadInline = true;
        list = std::make_unique<MessageListController>(env);
        MessageViewer::Environment ve;
        ve.Gui = env.Gui;
        ve.TempFolder = [this] { return temp.Path().string(); };
        ve.OpenUrl = [this](const std::string& u) { opened.push_back(u); };
        // List and viewer refer to each other, which fixes the order: the viewer takes the
        // finished list in its constructor, and the list's environment gets the viewer's address
        // afterwards, when it exists.
        viewer = std::make_unique<MessageViewer>(*list, ve);
        viewer->SetPaneWidgets(&pane);
        list->Env().Viewer = viewer.get();
        list->CurrentWorkgroupID = 1;
        list->CurrentNewsgroupID = 10;
    }
    // The viewer goes before the list it was built on. Prompter and settings are installed through
    // free functions and would outlive the fixture, so both are put back for the tests that
    // follow.
    void TearDown() override {
        viewer.reset();
        list.reset();
        SetPrompter(nullptr);
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    }

    // Replaces the whole list with the given rows, in order, so a row's position in the argument
    // is the index that Show() and the expectations use. Nothing is written to the database.
    void Rows(const std::vector<Row>& rows) {
        MessageList l;
        std::vector<std::int64_t> parents;
        for (const Row& r : rows) {
            MessageList::RowData d;
            d.MessageRef = r.ref;
            d.Subject = r.subject;
            d.Sender = "Poster <p@x>";
            d.Dummy = std::string_view(r.flags) == "DUMMY";
            // A dummy's flags field holds the marker word and not nine digits, so it is not parsed
            // and d.Flags keeps its initial state.
            if (!d.Dummy)
                ParseFlags(r.flags, d.Flags);
            d.Tag = r.tag;
            d.Date = 45000.5;
            // parents[n] is the index of the latest row at level n. Cutting it to the row's own
            // level forgets deeper rows of an earlier branch: levels 0, 1, 0, 1 give the parents
            // -1, 0, -1, 2. A level may rise by one at a time; jumping from 0 to 2 would fill the
            // gap with 0 and hang the row below row 0.
            parents.resize(static_cast<std::size_t>(r.level));
            const std::int64_t parent = r.level == 0 ? -1 : parents[static_cast<std::size_t>(r.level - 1)];
            const std::size_t i = l.Append(d, parent);
            parents.push_back(static_cast<std::int64_t>(i));
        }
        l.Finish();
        l.ExpandAll(true);
        list->Rows() = std::move(l);
        // Must follow the move, since the counts are those of the rows now in the controller.
        // Tests read UnreadCount right after this, before anything is shown.
        list->UpdateCounts();
    }
    // Adds a header row with all its parts available, in workgroup 0, whose parts live in
    // wgparts00. IsNew and IsSaved are set by an update after the insert. The reference is pasted
    // into the statement, so it must not contain a single quote.
    void Header(const std::string& ref, int total = 1, int isNew = 0, int isSaved = 0) {
        test::TestHeader h = test::Header(ref, 0, 10, 45000.5);
        h.total = total;
        h.avail = total;
        test::AddHeader(*conn, h);
        Exec("update wgheaders set IsNew=" + std::to_string(isNew) + ", IsSaved=" + std::to_string(isSaved) +
             " where MessageRef='" + ref + "'");
    }
    // Focuses the row and then calls the viewer directly, so the tests do not depend on the list
    // passing a change of focus on to it.
    void Show(std::int64_t row) {
        list->SetFocusedRow(row);
        viewer->DisplayMessage(row);
    }

    test::TempDir temp{"viewer"};
    std::shared_ptr<ScriptedPrompter> prompter;
    test::FakeNavigator nav;
    test::FakeHost host;
    test::FakeView view;
    FakePane pane;
    std::vector<std::string> opened;
    std::unique_ptr<MessageListController> list;
    std::unique_ptr<MessageViewer> viewer;
};

TEST_P(MessageViewerTest, StateTextsInTheirOrder) {
    Rows({{"<q>", "001000100"},     // queued and expired: the queue comes first
          {"<x>", "011000000"},     // no longer available
          {"<n>", "110000000"},     // complete, not retrieved
          {"<gone>", "111100000"},  // no header row
          {"<nomsg>", "111000000"}});
    // <gone> is left out on purpose: its list row has no header in the table. <nomsg> has a header
    // but no wgmessage row, and both must end in the same text.
    for (const char* r : {"<q>", "<x>", "<n>", "<nomsg>"})
        Header(r);
    Exec("update wgheaders set WorkgroupID=1");  // the list's workgroup
    struct Case {
        std::int64_t row;
        std::vector<std::string> lines;
        bool red;
    } cases[] = {
        {0, {"[Message is in the download queue...]"}, true},
        {1, {"[Message is no longer available...]"}, true},
        {2, {"[Message has not been retrieved...]", "(Double-click here to retrieve)"}, false},
        {3, {"[message could not be located in the database...]"}, true},
        {4, {"[message could not be located in the database...]"}, true},
    };
    for (const Case& c : cases) {
        Show(c.row);
        EXPECT_EQ(pane.Lines(), c.lines) << c.row;
        // The offer to retrieve is the one plain state text; the others are red. Checking the
        // first item is enough to tell them apart.
        EXPECT_EQ(pane.docs.back().Items[0].Kind, c.red ? ParaKind::StateRed : ParaKind::StatePlain) << c.row;
        EXPECT_FALSE(viewer->DisplayingMessage);
        // Even when there is no article to show, the pane remembers its row and the viewer the
        // reference it is waiting for, while DisplayingMessage is already down again.
        EXPECT_EQ(viewer->PaneTag, c.row);
        EXPECT_EQ(viewer->AwaitedArticleRef, list->Rows().MessageRef(static_cast<std::size_t>(c.row)));
    }
    // The expired message was marked read; the one without wgmessage row was not.
    EXPECT_EQ(Column("select IsRead from wgheaders where MessageRef='<x>'"), std::vector<std::string>{"1"});
    EXPECT_EQ(Column("select IsRead from wgheaders where MessageRef='<nomsg>'"), std::vector<std::string>{"0"});
    // Marking read has two targets, the table checked above and the row in memory. The list is not
    // loaded again here, so its flag must have been changed directly.
    EXPECT_EQ(list->Rows().Flags(1)[sfReadKeep], '1');
    EXPECT_EQ(pane.sender, "Poster <p@x>");
    EXPECT_EQ(pane.newsgroup, "alt.test");
}

// The viewer's newsgroup line reads the message's own workgroup: a list of
// search finds or a folder belongs to no workgroup, and a message of a
// workgroup keeps its references in Reference, an imported one its groups.
TEST_P(MessageViewerTest, TheNewsgroupLineFollowsTheMessagesOwnWorkgroup) {
    // Sets the message's workgroup against the list's. <w> belongs to workgroup 1 while the list
    // says 0, and its Reference is a parent message that must not appear as a group. <i> is
    // imported, so the two lines of its Reference become "alt.a, alt.b"; with an empty Reference,
    // <j> falls back to a fixed name.
    struct Case {
        const char* ref;
        int workgroup;
        const char* reference;
        int listWorkgroup;
        const char* shown;
    } cases[] = {
        {"<w>", 1, "<parent@x>", 0, "alt.test"},  // a find in a workgroup
        {"<v>", 1, "", 1, "alt.test"},
        {"<i>", 0, "alt.a\r\nalt.b", 1, "alt.a, alt.b"},  // imported, seen from a folder
        {"<j>", 0, "", 0, "Imported Messages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        test::AddHeader(*conn, test::Header(c.ref, c.workgroup, 10, 45000.5, c.reference));
        // The list is replaced by the one message of this case, so row 0 is the right one every
        // time although the headers of earlier cases stay in the table.
        Rows({{c.ref, "110000000"}});
        list->CurrentWorkgroupID = c.listWorkgroup;
        Show(0);
        EXPECT_EQ(pane.newsgroup, c.shown);
    }
}

TEST_P(MessageViewerTest, AutoRetrieveRequestsTheMessage) {
    Rows({{"<n>", "110000000"}});
    Header("<n>");
    viewer->AutoRetrieve = true;
    // Lowered first, so that a signal left over from something earlier cannot satisfy the check
    // below.
    Control().QueueEvent.Reset();
    Show(0);
    EXPECT_EQ(pane.Lines(), std::vector<std::string>{"[Message is in the download queue...]"});
    EXPECT_EQ(Column("select MessageID from queuedata"), std::vector<std::string>{"<n>"});
    EXPECT_EQ(Column("select Priority from queuedata"), std::vector<std::string>{"1"});
    // A wait of 0 does not block: the event must already be set when Show() returns, or the queue
    // would not be told of the new entry.
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    EXPECT_EQ(list->Rows().Flags(0)[sfQueued], '1');
    // A second selection shows the same text: the row is queued now.
    Show(0);
    EXPECT_EQ(pane.Lines(), std::vector<std::string>{"[Message is in the download queue...]"});
    // Still one row after two displays: showing a queued message again must not queue it a second
    // time.
    EXPECT_EQ(Column("select count(*) from queuedata"), std::vector<std::string>{"1"});
}

TEST_P(MessageViewerTest, PartsListsOfIncompleteMessages) {
    Rows({{"<p>", "100000000"}, {"<none>", "100000000"}, {"<r>", "101100000"}});
    Header("<p>", 6);
    Header("<none>", 3);
    Header("<r>", 4);
    // Parts 1, 2 and 5 of 6 exist, which leaves 3, 4 and 6 missing. GotPart is 0 for all three, so
    // the text has no "Downloaded" line.
    for (int part : {1, 2, 5})
        Exec("insert into wgparts00 (HeaderID, MessageID, MessageRef, Part, GotPart) values ('<p>', '" +
             std::to_string(part) + "', '<p" + std::to_string(part) + ">', " + std::to_string(part) + ", 0)");
    // Part 0 is stored and marked as got, yet the expected lists start at 1: of the total of 4,
    // parts 1 and 2 are available, 3 and 4 missing, and 1 is downloaded.
    for (int part : {0, 1, 2})
        Exec("insert into wgparts00 (HeaderID, MessageID, MessageRef, Part, GotPart) values ('<r>', '" +
             std::to_string(10 + part) + "', '<r" + std::to_string(part) + ">', " + std::to_string(part) + ", " +
             (part == 2 ? "0" : "1") + ")");
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<r>', 'b.jpg', '')");
    Show(0);
    EXPECT_EQ(pane.Lines(), (std::vector<std::string>{"[Message is an incomplete multi-part message...]",
                                                      "Total parts: 6", "", "Available parts: [1,2,5]", "",
                                                      "  Missing parts: [3,4,6]"}));
    Show(1);
    EXPECT_EQ(pane.Lines()[3], "Available parts: []");
    EXPECT_EQ(pane.Lines()[5], "  Missing parts: [1,2,3]");
    Show(2);
    EXPECT_EQ(pane.Lines(), (std::vector<std::string>{"[Message is an incomplete multi-part message...]",
                                                      "Total parts: 4", "", "Available parts: [1,2]", "",
                                                      "  Missing parts: [3,4]", "", "     Downloaded: [1]", "",
                                                      "This message contains the following attachments:",
                                                      "b.jpg (Not saved)"}));
    // None of these marks the message read.
    EXPECT_EQ(list->UnreadCount, 2u);
    EXPECT_EQ(Column("select IsRead from wgheaders where MessageRef='<p>'"), std::vector<std::string>{"0"});
}

TEST_P(MessageViewerTest, RenderedArticleMarksReadAndUnboldsTheLastUnread) {
    // <a> is unread, <b> already read, and <new2> is unread with IsNew set to 2 in its header.
    // That gives a count of 2 and one message that showing alone does not mark read.
    Rows({{"<a>", "111000000", 0, 0, "first"}, {"<b>", "111100000", 0, 0, "second"}, {"<new2>", "111000020"}});
    Header("<a>");
    Header("<b>");
    Header("<new2>", 1, 2);
    const std::string nfo = (temp / "saved.nfo").string();
    test::WriteFile(nfo, "NFO art\r\n");
    Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<a>', 'Subject: first\r\nX-Face: abc\r\n',"
         " 'Hello *world*\r\n> quoted\r\n')");
    Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<new2>', 'Subject: x', 'body')");
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<a>', 'b.png', '')");
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<a>', 'a.jpg', '')");
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<a>', 'saved.nfo', '" + nfo + "')");
    EXPECT_EQ(list->UnreadCount, 2u);

    // The count stays at 2 although the body is rendered, so being displayed is not by itself
    // enough to mark a message read.
    Show(2);  // new parts arrived: stays unread
    EXPECT_EQ(pane.Lines(), std::vector<std::string>{"body"});
    EXPECT_EQ(list->UnreadCount, 2u);

    Show(0);
    const std::vector<std::string> lines = pane.Lines();
    // Guards the fixed indexes below; a shorter document must stop the test here and not read past
    // the end of the vector.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Hello *world*");
    EXPECT_EQ(pane.docs.back().Items[1].Kind, ParaKind::Quote);
    EXPECT_EQ(lines[3], "This message contains the following attachments:");
    // b.png was inserted before a.jpg, so the attachments come sorted by name and not in the order
    // of insertion. The image menu follows the same order and leaves out the .nfo file.
    EXPECT_EQ(lines[4], "a.jpg (Not saved)");
    // This text exists in no table; it is read from the file that SavePath names and is placed
    // after everything else. The final line break of the file adds no empty line.
    EXPECT_EQ(lines.back(), "NFO art");
    EXPECT_EQ(pane.imageMenu, (std::vector<std::string>{"a.jpg", "b.png"}));
    EXPECT_EQ(pane.pictures, pane.imageMenu);
    EXPECT_EQ(pane.faces.XFace, "abc");
    EXPECT_EQ(Column("select IsRead from wgheaders where MessageRef='<a>'"), std::vector<std::string>{"1"});
    EXPECT_EQ(list->UnreadCount, 1u);
    EXPECT_EQ(host.status, "3 Messages, 1 Unread");
    // <new2> is still unread at this point, so the newsgroup must keep its bold node; the call to
    // the navigator may come with the last unread message and no sooner.
    EXPECT_TRUE(nav.calls.empty());
    EXPECT_FALSE(list->Rows().Bold(0));

    // The last unread one: the newsgroup's node loses its bold state.
    Exec("update wgheaders set IsNew=0 where MessageRef='<new2>'");
    // Rows() was not called again, so the change of IsNew is visible in wgheaders alone. The
    // display has to go by the table to mark the message read now.
    Show(2);
    EXPECT_EQ(list->UnreadCount, 0u);
    EXPECT_EQ(nav.calls, std::vector<std::string>{"UnboldGroup 1/10"});
    EXPECT_EQ(host.status, "3 Messages, 0 Unread");
}

TEST_P(MessageViewerTest, DeletedBodyStandsInForAnInlineText) {
    Rows({{"<a>", "111100000"}});
    // IsSaved is 2, the SavePath below leads to no file and no stored article is inserted. Under
    // these conditions the viewer has nothing to take the text from and must say so in its place.
    Header("<a>", 1, 0, 2);
    Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<a>', '', 'text')");
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<a>', 'info.nfo', '/nowhere/info.nfo')");
    Show(0);
    const std::vector<std::string> lines = pane.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info.nfo not found and body is deleted!"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info.nfo (Moved/Deleted)"), lines.end());
}

// An inline text attachment not yet saved is taken from the stored article
// as its MIME part says: quoted-printable decoded, up to the part's own
// delimiter, "--- a/file" and empty lines kept. A part whose Base64 cannot
// be decoded shows no text (and no garbage).
TEST_P(MessageViewerTest, InlineTextsAreDecodedAsTheirPartSays) {
    // Starts from a copy of the current settings so that the choices made in SetUp stay in force.
    // With BodiesAsFiles off, the article is taken from the Article column of wgbodies filled
    // below.
    auto s = std::make_shared<Settings>(*CurrentSettings());
    s->BodiesAsFiles = false;
    PublishSettings(s);
    Rows({{"<m>", "111100000"}});
    Header("<m>");
    Exec("update wgheaders set WorkgroupID=0 where MessageRef='<m>'");
    Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<m>', '', 'text')");
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<m>', 'notes.txt', '')");
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<m>', 'bad.txt', '')");
    Exec("insert into wgparts00 (HeaderID, MessageID, MessageRef, ByteCount, LineCount, Part, GotPart, NewsgroupID) "
         "values ('<m>', '1', '<m>', 100, 10, 1, 1, 10)");
    // The delimiter is "--N", so "--- a/file" starts with dashes without ending the part. In
    // quoted-printable, "=C3=A9" gives the two bytes of one UTF-8 character, and the "=" at the
    // end of a line is a soft break, which joins "soft" and "break" into one word.
    const std::string article =
        "Subject: notes\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"N\"\r\n\r\n"
        "--N\r\nContent-Type: text/plain\r\n\r\ntext\r\n"
        "--N\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "caf=C3=A9 soft=\r\nbreak\r\n\r\n--- a/file\r\n"
        "--N\r\nContent-Type: text/plain; name=\"bad.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "no base64 here!\r\n--N--\r\n";
    Query b(*conn);
    b.SQL.Add("insert into wgbodies (PartID, Article, HeaderID) values ('<m>', :A, '<m>')");
    b.ParamByName("A").SetBlob(article);
    b.ExecSQL();
    Show(0);
    const std::vector<std::string> lines = pane.Lines();
    const auto at = std::find(lines.begin(), lines.end(), "caf\xc3\xa9 softbreak");
    ASSERT_NE(at, lines.end()) << ::testing::PrintToString(lines);
    // The next two checks look at the lines after the match, so at least three must be left,
    // counting the match itself.
    ASSERT_GE(lines.end() - at, 3);
    EXPECT_EQ(at[1], "");
    EXPECT_EQ(at[2], "--- a/file");
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "no base64 here!"), lines.end());
}

// An inline text is shown in the charset its MIME part declares, saved or
// taken from the stored article; one that declares none and is no UTF-8
// (an NFO file) in the DOS code page.
TEST_P(MessageViewerTest, InlineTextsAreShownInTheCharsetTheirPartDeclares) {
    auto s = std::make_shared<Settings>(*CurrentSettings());
    s->BodiesAsFiles = false;
    PublishSettings(s);
    // Written with octal escapes because these end after three digits. A hexadecimal escape takes
    // every hex digit that follows, so in "\xe9e" the letter e would become part of the number.
    const std::string latin1 = "CR\310ME br\373l\351e, Stra\337e";
    // The first byte opens a two-byte UTF-8 sequence and the second cannot continue it, so this is
    // no UTF-8. Its part declares no charset either, and both together lead to the DOS code page.
    const std::string nfo = "\xc9\xcd\xbb NFO \xc8\xcd\xbc";
    std::string article;
    for (const std::string& line :
         {std::string("Subject: texts"), std::string("MIME-Version: 1.0"),
          std::string("Content-Type: multipart/mixed; boundary=\"T\""), std::string(), std::string("--T"),
          std::string("Content-Type: text/plain"), std::string(), std::string("text"), std::string("--T"),
          std::string("Content-Type: text/plain; charset=iso-8859-1; name=\"menu.txt\""),
          std::string("Content-Transfer-Encoding: 8bit"), std::string(), latin1, std::string("--T"),
          std::string("Content-Type: application/octet-stream; name=\"info.nfo\""),
          std::string("Content-Transfer-Encoding: 8bit"), std::string(), nfo, std::string("--T--")})
        article += line + "\r\n";
    const struct {
        const char* ref;
        bool saved;  // the files lie where wgattach says; else they are taken from the article
    } cases[] = {{"<saved>", true}, {"<stored>", false}};
    // Built in the order of cases, so that the index in the last loop is both the case and its
    // list row.
    std::vector<Row> rows;
    for (const auto& c : cases)
        rows.push_back({c.ref, "111110000"});
    Rows(rows);
    for (const auto& c : cases) {
        const std::string ref = c.ref;
        Header(ref);
        Exec("update wgheaders set WorkgroupID=0 where MessageRef='" + ref + "'");
        Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('" + ref + "', '', 'text')");
        // Left empty for the case that is not saved: an empty SavePath in wgattach is what sends
        // the viewer to the stored article.
        std::string menu, info;
        if (c.saved) {
            std::filesystem::create_directories(temp / "saved");
            menu = (temp / "saved" / "menu.txt").string();
            info = (temp / "saved" / "info.nfo").string();
            // The file gets the Latin-1 bytes as they are, with nothing in it or in wgattach to
            // name the charset. That is why the article is stored for the saved case too: its part
            // header is the one place that declares iso-8859-1.
            test::WriteFile(menu, latin1 + "\r\n");
            test::WriteFile(info, nfo + "\r\n");
        }
        Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('" + ref + "', 'menu.txt', '" + menu + "')");
        Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('" + ref + "', 'info.nfo', '" + info + "')");
        Exec("insert into wgparts00 (HeaderID, MessageID, MessageRef, ByteCount, LineCount, Part, GotPart, "
             "NewsgroupID) values ('" +
             ref + "', '1', '" + ref + "', 100, 10, 1, 1, 10)");
        Query b(*conn);
        b.SQL.Add("insert into wgbodies (PartID, Article, HeaderID) values (:R, :A, :R)");
        b.ParamByName("R").SetString(ref);
        // Bound as a blob because the article holds bytes that are not valid UTF-8 and must reach
        // the viewer unchanged.
        b.ParamByName("A").SetBlob(article);
        b.ExecSQL();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].ref);
        Show(static_cast<std::int64_t>(i));
        const std::vector<std::string> lines = pane.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "CR\303\210ME br\303\273l\303\251e, Stra\303\237e"),
                  lines.end())
            << ::testing::PrintToString(lines);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 NFO \xe2\x95\x9a\xe2\x95\x90\xe2\x95\x9d"),
                  lines.end())
            << ::testing::PrintToString(lines);
    }
}

// A text part that names a text file is in the message's stored text and
// is the file too: an NFO part that declares no charset is shown once, as
// the file in the DOS code page, not again as message text read as
// Latin-1; the message's own text stays. The stored text is what the
// extraction gives the article.
TEST_P(MessageViewerTest, AnUndeclaredInlineTextPartIsShownOnceAsItsFile) {
    auto s = std::make_shared<Settings>(*CurrentSettings());
    s->BodiesAsFiles = false;
    PublishSettings(s);
    const std::string nfo = "\xc9\xcd\xbb NFO \xc8\xcd\xbc";
    // This and the next constant are the same bytes turned into UTF-8 by two readings. The first
    // must appear in the pane, the second must not.
    const std::string nfoCp437 = "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 NFO \xe2\x95\x9a\xe2\x95\x90\xe2\x95\x9d";
    const std::string nfoLatin1 = "\xc3\x89\xc3\x8d\xc2\xbb NFO \xc3\x88\xc3\x8d\xc2\xbc";
    const test::MimeTextCase article{"an nfo",
                                     {"Subject: an nfo", "MIME-Version: 1.0",
                                      "Content-Type: multipart/mixed; boundary=\"T\""},
                                     {"--T", "Content-Type: text/plain", "", "the release", "--T",
                                      "Content-Type: text/plain; name=\"info.nfo\"",
                                      "Content-Disposition: inline; filename=\"info.nfo\"",
                                      "Content-Transfer-Encoding: 8bit", "", nfo, "second line", "--T--"}};
    const test::StoredMimeText stored = test::StoreMimeText(article);
    // The condition that gives the test its meaning: were the part absent from the stored text,
    // nothing could be shown twice, and the counts below would pass without proving anything.
    ASSERT_NE(stored.MessageTxt.find(nfo), std::string::npos) << "the part is in the message text";
    Rows({{"<nfo>", "111110000"}});
    Header("<nfo>");
    Exec("update wgheaders set WorkgroupID=0 where MessageRef='<nfo>'");
    Query m(*conn);
    m.SQL.Add("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<nfo>', :H, :T)");
    m.ParamByName("H").SetBlob(stored.HeaderText);
    m.ParamByName("T").SetBlob(stored.MessageTxt);
    m.ExecSQL();
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<nfo>', 'info.nfo', '')");
    Exec("insert into wgparts00 (HeaderID, MessageID, MessageRef, ByteCount, LineCount, Part, GotPart, NewsgroupID) "
         "values ('<nfo>', '1', '<nfo>', 100, 10, 1, 1, 10)");
    Query b(*conn);
    b.SQL.Add("insert into wgbodies (PartID, Article, HeaderID) values ('<nfo>', :A, '<nfo>')");
    b.ParamByName("A").SetBlob(test::MimeTextArticle(article));
    b.ExecSQL();
    Show(0);
    const std::vector<std::string> lines = pane.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), nfoCp437), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), nfoLatin1), 0) << ::testing::PrintToString(lines);
    // Plain ASCII reads the same in either code page, so this line reveals a repeated part even if
    // the repetition is decoded correctly. "the release" covers the opposite mistake, dropping the
    // whole stored text to avoid the repetition.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "second line"), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "the release"), 1) << ::testing::PrintToString(lines);
}

TEST_P(MessageViewerTest, CollapsedPaneContainersAndPlaceholder) {
    // Rows 0 and 2 are both top-level dummies and differ in reference and subject, yet the first
    // counts as an article group and the second as a thread container. Row 2 keeps the default
    // subject "subject", so an empty label shows that it was not passed on.
    Rows({{"<~g1>", "DUMMY", 0, 0, "group"},
          {"<g1>", "111000000", 1},
          {"<t>", "DUMMY", 0},
          {"<t1>", "111000000", 1},
          {"", "DUMMY", 0, kTagPlaceholder, "(There are no messages in the current group...)"}});
    Header("<g1>");
    Show(0);  // an article group: only the labels
    EXPECT_EQ(pane.subject, "group");
    EXPECT_TRUE(pane.docs.empty());
    EXPECT_TRUE(pane.copyEnabled);
    EXPECT_TRUE(pane.commandsEnabled);
    Show(2);  // a thread container: nothing
    EXPECT_EQ(pane.subject, "");
    EXPECT_FALSE(pane.copyEnabled);
    Show(4);
    EXPECT_FALSE(pane.commandsEnabled);

    pane.minimized = true;
    // Row 1 has a header and is unread, so the collapsed pane is the reason that it gets labels
    // but no document. PaneTag of -1 records that no row is shown, and the message stays unread.
    Show(1);
    EXPECT_EQ(pane.subject, "subject");
    EXPECT_TRUE(pane.docs.empty());
    EXPECT_EQ(viewer->PaneTag, -1);
    EXPECT_EQ(list->UnreadCount, 2u);
}

TEST_P(MessageViewerTest, NavigationTargetsAndItems) {
    Rows({{"<t>", "DUMMY", 0, 0, "thread"},
          {"<a>", "111100000", 1, 0, "a"},
          {"<b>", "111000000", 1, 0, "b"},
          {"<c>", "111100000", 0, 0, "c"},
          {"<d>", "111100000", 0, 0, "d"}});
    const auto text = [this](std::size_t i) { return std::string(list->Rows().Subject(i)); };
    // From row 1, row 0 is a dummy and is passed over, so there is no previous message; the button
    // stays enabled all the same, so that pressing it can say so. Row 2 is both the next message
    // and the one unread message, and row 3 is the next at the top level.
    NavTargets t = ComputeNavTargets(list->Rows(), 1, false, text);
    EXPECT_EQ(t[navUp].Tag, -1);
    EXPECT_TRUE(t[navUp].Enabled);
    EXPECT_EQ(t[navUp].Hint, "Previous Message: (No previous message)");
    EXPECT_EQ(t[navDown].Tag, 2);
    EXPECT_EQ(t[navNextUnread].Tag, 2);
    EXPECT_EQ(t[navNextThread].Tag, 3);
    EXPECT_EQ(t[navNextThread].Hint, "Next Thread: c");
    EXPECT_EQ(t[navTop].Hint, "First Message: thread");
    EXPECT_EQ(t[navBottom].Hint, "Last Message: d");
    EXPECT_TRUE(t[navBottom].Enabled);

    // Hidden by the filter while hidden rows are out of view: passed over.
    list->Rows().SetHidden(2, true);
    t = ComputeNavTargets(list->Rows(), 1, true, text);
    // With row 2 passed over, down leads from 1 to 3. <b> was the sole unread message, so next
    // unread finds nothing.
    EXPECT_EQ(t[navDown].Tag, 3);
    EXPECT_EQ(t[navNextUnread].Tag, -1);
    EXPECT_EQ(t[navNextUnread].Hint, "Next Unread: (No more unread messages available)");
    // Row 4 is the last, so there is nowhere further to go and the bottom button is disabled.
    t = ComputeNavTargets(list->Rows(), 4, false, text);
    EXPECT_FALSE(t[navBottom].Enabled);
    EXPECT_EQ(t[navUp].Tag, 3);
    EXPECT_EQ(t[navDown].Hint, "Next Message: (No more messages available)");

    // Up on the first message tells so and changes nothing.
    Header("<a>");
    Show(1);
    list->Rows().SetHidden(2, false);
    // Overwrites the target that Show() computed, so that the answer of Navigate() to a missing
    // target is tested apart from the computation. navBottom further down keeps its computed
    // target, row 4.
    viewer->Nav[navUp].Tag = -1;
    viewer->Navigate(navUp);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "There are no messages above the current message...");
    EXPECT_EQ(list->FocusedRow(), 1);
    viewer->Nav[navNextUnread].Tag = -1;
    viewer->Navigate(navNextUnread);
    EXPECT_EQ(prompter->shown.back().instruction, "There are no more unread messages...");
    viewer->Navigate(navBottom);
    EXPECT_EQ(list->FocusedRow(), 4);
}

TEST_P(MessageViewerTest, AFailingStatementFreesTheViewerAndIsLogged) {
    Rows({{"<p>", "100000000"}});
    // The header names a workgroup whose parts table does not exist.
    test::TestHeader h = test::Header("<p>", 77, 10, 45000.5);
    // Three parts in total for a message flagged as incomplete: to list them the viewer must query
    // the parts table, and that is the statement that fails.
    h.total = 3;
    test::AddHeader(*conn, h);
    Show(0);
    // The error must not leave this flag raised, nor reach the caller: it ends as one entry in the
    // host's log. The second Show() proves that the viewer can still be used.
    EXPECT_FALSE(viewer->DisplayingMessage);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("The message could not be shown"), std::string::npos);
    // The next display works as usual.
    Exec("update wgheaders set WorkgroupID=0 where MessageRef='<p>'");
    Show(0);
    EXPECT_EQ(pane.Lines().at(0), "[Message is an incomplete multi-part message...]");
}

TEST_P(MessageViewerTest, LinksOpenOnlyWebAndMailAddresses) {
    Rows({{"<a>", "111100000"}, {"<b@x>", "111100000"}});
    viewer->LinkClicked("http://x.example/a", true);
    viewer->LinkClicked("https://x.example/b", false);  // right button: nothing
    viewer->LinkClicked("file:///etc/passwd", true);
    viewer->LinkClicked("mailto:me@x.example", true);
    // The exact list shows what was held back as well: the https link clicked with the right
    // button and the file: link, which is refused even with the left one.
    EXPECT_EQ(opened, (std::vector<std::string>{"http://x.example/a", "mailto:me@x.example"}));
    // The link carries the id without angle brackets while the row holds "<b@x>". The match moves
    // the focus in the list to row 1 and opens nothing outside.
    viewer->LinkClicked("news:b@x", false);  // any button
    EXPECT_EQ(list->FocusedRow(), 1);
}

TEST(MessageViewerParts, PartsListsTable) {
    using P = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Each pair is a part number and whether it was downloaded. With 1, 6 and 10 of 13, the gap 2
    // to 5 is four long and becomes "2-5", while 7, 8, 9 and 11, 12, 13 are three long and are
    // written out. In the last case four entries stand against a total of 3, so comparing counts
    // would overlook the missing part 2.
    struct Case {
        P parts;
        std::int64_t total;
        const char *avail, *missing, *got;
    } cases[] = {
        {{{1, 0}, {2, 1}, {5, 1}}, 6, "Available parts: [1,2,5]", "  Missing parts: [3,4,6]", "     Downloaded: [2,5]"},
        {{}, 3, "Available parts: []", "  Missing parts: [1,2,3]", "     Downloaded: []"},
        // Four or more missing in a row are one range, however many.
        {{{1, 1}, {2, 0}}, 2147483647, "Available parts: [1,2]", "  Missing parts: [3-2147483647]",
         "     Downloaded: [1]"},
        {{{1, 0}, {6, 0}, {10, 1}}, 13, "Available parts: [1,6,10]", "  Missing parts: [2-5,7,8,9,11,12,13]",
         "     Downloaded: [10]"},
        // Part 0 and a part listed twice do not hide part 2.
        {{{0, 1}, {1, 1}, {1, 1}, {3, 0}}, 3, "Available parts: [1,3]", "  Missing parts: [2]", "     Downloaded: [1]"},
    };
    for (const Case& c : cases) {
        const PartsLists l = MakePartsLists(c.parts, c.total);
        EXPECT_EQ(l.Available, c.avail);
        EXPECT_EQ(l.Missing, c.missing);
        EXPECT_EQ(l.Downloaded, c.got);
    }
}

TEST(MessageViewerParts, WebSearchIsEncodedAndPaneSettings) {
    // An unencoded & would end the q parameter and cut the search short. The last character is two
    // UTF-8 bytes, and each is encoded by itself.
    EXPECT_EQ(WebSearchUrl("a b&c=d/\xc3\xa9"), "https://www.google.com/search?q=a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(WebSearchUrl(""), "https://www.google.com/search?q=");
    // For setting 1 and a panel of 400, the border lies between a list of 300, which is left
    // alone, and 301, which opens the pane by half; a minimized pane opens at 100 too. Settings 0
    // and 2 do nothing even when it is minimized.
    struct Case {
        int setting;
        bool minimized;
        int list, panel;
        PaneAction action;
    } cases[] = {
        {1, true, 100, 400, PaneAction::OpenHalf},  {1, false, 300, 400, PaneAction::None},
        {1, false, 301, 400, PaneAction::OpenHalf}, {3, false, 100, 400, PaneAction::Collapse},
        {0, true, 100, 400, PaneAction::None},      {2, true, 100, 400, PaneAction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetPaneAction(c.setting, c.minimized, c.list, c.panel), c.action) << c.setting << " " << c.list;
}

// GoogleTest instantiates by suite name, so these tests run on ADS alone. The empty class below
// inherits the whole fixture but is a suite of its own, which lets its test run on MySQL as well.
INSTANTIATE_TEST_SUITE_P(Engines, MessageViewerTest, ::testing::Values(Engine::ADS), EngineName);

// The picture preview finds a saved picture by its own name, byte for byte:
// two files of one post named alike but for letter case are two pictures,
// also where the database compares names blind to case.
class PicturesByName : public MessageViewerTest {};

TEST_P(PicturesByName, ThePreviewShowsThePictureOfItsOwnName) {
    Header("<pics@x>");
    const std::string upper = (temp.Path() / "Photo.JPG").string(), lower = (temp.Path() / "photo.jpg").string();
    for (const auto& [name, path] : {std::pair{"Photo.JPG", upper}, std::pair{"photo.jpg", lower}}) {
        test::WriteFile(path, name);
        Query q(*conn);
        q.SQL.Add("insert into wgattach (HeaderID, FileName, Extension, SavePath) values ('<pics@x>', :F, 'jpg', :P)");
        q.ParamByName("F").SetString(name);
        q.ParamByName("P").SetString(path);
        q.ExecSQL();
    }
    // Photo.JPG was inserted first. A lookup blind to case that took the first match would return
    // its path here, and one that took the last match would fail on the next line.
    EXPECT_EQ(viewer->ResolvePicture("<pics@x>", "photo.jpg", 1).Path, lower);
    EXPECT_EQ(viewer->ResolvePicture("<pics@x>", "Photo.JPG", 1).Path, upper);
}

INSTANTIATE_TEST_SUITE_P(Engines, PicturesByName, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
