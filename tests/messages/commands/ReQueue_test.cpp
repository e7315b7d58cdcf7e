// Re-queueing, reparsing, downloading again, completing, dequeueing and the
// raw segment tools, on SQLite and MariaDB, with bodies in files and in
// the database. The fixtures were written with Python's email and binascii.
#include "messages/commands/ReQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "CommandTest.h"
#include "attachments/SaveJobs.h"
#include "engine/MessageParts.h"
#include "messages/commands/Completion.h"
#include "messages/commands/QueueWizard.h"
#include "messages/commands/RawSegments.h"
#include "messages/commands/ReParse.h"

namespace cvp {
namespace {

using test::CommandTest;
using test::EngineName;
using test::FixtureRow;
using test::Strings;

// Reads a fixture in binary mode, so that line ends and the raw bytes of encoded bodies arrive
// unchanged on any platform. A file that cannot be opened gives an empty string and no error.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(CVP_TEST_SOURCE_DIR) + "/fixtures/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives the tests a message whose parts are already in the store, which is the state where
// re-queueing has a choice: rebuild from what is there or request it again. The options must be
// set before StoredMessage is called, since BodiesAsFiles decides where the bodies go.
class ReQueueTest : public CommandTest {
protected:
    // A queued row whose parts are the fixture files, all stored.
    void StoredMessage(const std::string& ref, const std::vector<std::string>& files) {
        Build({{.ref = ref, .flags = "110000100"}});
        Exec("update wgheaders set IsQueued=1 where MessageRef='" + ref + "'");
        for (std::size_t k = 0; k < files.size(); ++k) {
            // Part IDs are made from the message-ID without its opening bracket: part 2 of "<m@x>"
            // is "<part2m@x>". Tests below use these names to reach single parts.
            const std::string part = "<part" + std::to_string(k + 1) + ref.substr(1);
            AddPart(ref, part, static_cast<int>(k + 1), 1);
            StoreBody(ref, part, Fixture(files[k]));
        }
    }
    // Calls ReQueue directly for row 0, past the command's selection and dialogs, so the message
    // has to be the first row of the list. It names no save folder.
    void ReQueueFirstRow(int priority = 5) {
        CommandEnv env = Env();
        PrecacheWriter writer = env.Writer();
        ReQueue(env, writer, 0, std::string(list->Rows().MessageRef(0)), priority, "", 0);
    }
};

// With each part in the store the result is built on the spot: attachment rows, one combined
// message and the header's marks, with no request written. The cases differ in encoding and in
// whether bodies lie in files or in the database.
TEST_P(ReQueueTest, AllPartsStoredRebuildsTheMessageWithoutDownloading) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool asFiles;
        Strings attach;  // "Filename Extension"
        // The type comes from the single attachment's extension; with two attachments it is "***",
        // even though both are JPG here.
        std::string fileType;
        std::string flags;
    } cases[] = {
        {"yEnc, three parts", {"yenc1.txt", "yenc2.txt", "yenc3.txt"}, true, {"movie.avi .avi"}, "AVI", "111010000"},
        {"uuencode", {"uuencode.txt"}, false, {"picture.jpg .jpg"}, "JPG", "111010000"},
        // Two files, whatever the collation of the catalog.
        {"MIME, names differing only in letter case",
         {"mime_case.txt"},
         false,
         {"Photo.JPG .JPG", "photo.jpg .jpg"},
         "***",
         "111010000"},
        {"MIME, folded and quoted name", {"mime.txt"}, true, {"beach day.jpg .jpg"}, "JPG", "111010000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before a case and not after it, so the rows of the last one, the folded MIME
        // message, are still there for the check behind the loop.
        for (const char* t : {"wgheaders", "wgattach", "wgmessage", "wgbodies", "queuedata"})
            Exec(std::string("delete from ") + t);
        Exec("delete from " + PartsTableName(1));
        options->BodiesAsFiles = c.asFiles;
        StoredMessage("<m@x>", c.files);
        ReQueueFirstRow();
        EXPECT_TRUE(Requests().empty());
        Strings attach;
        Query q(*conn);
        // Read without an order by, because a catalog that ignores case may put "Photo.JPG" and
        // "photo.jpg" either way round. The sort below settles it.
        q.SQL.Add("select Filename, Extension from wgattach");
        for (q.Open(); !q.Eof(); q.Next())
            attach.push_back(q.Fields(0).AsString() + " " + q.Fields(1).AsString());
        q.Close();
        std::sort(attach.begin(), attach.end());  // byte order, which no collation decides
        EXPECT_EQ(attach, c.attach);
        EXPECT_EQ(Row("select HasAttachment, FileType, Retrieved, IsQueued, IsSaved from wgheaders"),
                  (Strings{"1", c.fileType, "1", "0", "0"}));
        EXPECT_EQ(One("select count(*) from wgmessage"), "1");
        // Retrieved, attachment, not saved, not queued.
        EXPECT_EQ(FlagsOf("<m@x>").substr(2, 5), "10100");
    }
    // The MIME message's header block was stored with it, lines ended by CR LF.
    EXPECT_NE(One("select HeaderText from wgmessage").find("Message-ID: <mime@x>\r\nMIME-Version: 1.0\r\n"),
              std::string::npos);
}

// One part that cannot be read is enough to give up the rebuild: no attachment row is left, and
// the message is requested with the priority passed in.
TEST_P(ReQueueTest, MissingBodiesAreResetAndRequestedAgain) {
    options->BodiesAsFiles = true;
    StoredMessage("<m@x>", {"yenc1.txt", "yenc2.txt", "yenc3.txt"});
    // Part 2 is still marked as got but its file is gone, so the mark alone must not be believed.
    // Part 3 has its file but a mark other than 1. Both go back to 0, while the intact part 1
    // keeps its mark and need not be fetched again.
    std::filesystem::remove(BodyFilePath(bodies, 1, "<m@x>", "<part2m@x>"));
    Exec("update " + PartsTableName(1) + " set GotPart=2 where Part=3");
    ReQueueFirstRow(2);
    EXPECT_EQ(Column("select GotPart from " + PartsTableName(1) + " order by Part"), (Strings{"1", "0", "0"}));
    EXPECT_EQ(Requests(), Strings{"<m@x> 2 0 ~ 0"});
    EXPECT_EQ(One("select count(*) from wgattach"), "0");

    // Without any part row the message is requested, never called fetched.
    Exec("delete from queuedata");
    // With no part rows there is nothing missing either, and a check that only looks for missing
    // parts would take the message as complete.
    Exec("delete from " + PartsTableName(1));
    ReQueueFirstRow();
    EXPECT_EQ(RequestIDs(), Strings{"<m@x>"});
    EXPECT_EQ(One("select Retrieved from wgheaders"), "0");
}

// A downloaded message whose save job is still there: the save is the
// message's job (waiting or held), so Re-queue only gives it the new
// priority and the row stays queued. A save left in error is no job of the
// message: the message is rebuilt from its stored parts as without it.
TEST_P(ReQueueTest, AWaitingSaveJobIsAJobOfTheMessage) {
    const struct Case {
        const char* name;
        const char* state;  // the save job's "OnHold, Error"
        bool counts;
    } cases[] = {
        {"waiting", "OnHold=0, Error=0", true},
        {"held", "OnHold=1, Error=0", true},
        {"in error", "OnHold=0, Error=1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* t : {"wgheaders", "wgattach", "wgmessage", "wgbodies", "queuedata", "queue", "attachqueue"})
            Exec(std::string("delete from ") + t);
        Exec("delete from " + PartsTableName(1));
        options->BodiesAsFiles = false;
        StoredMessage("<m@x>", {"yenc1.txt", "yenc2.txt", "yenc3.txt"});
        // The job is made with priority 5 and the state of the case is then written over it, so
        // the three cases differ in nothing but OnHold and Error.
        ASSERT_TRUE(QueueSaveAttachJob(*conn, "<m@x>", "subject", "", 5, 0));
        Exec(std::string("update queue set ") + c.state);
        const std::string flags = FlagsOf("<m@x>");
        const std::string priority = One("select Priority from queue");
        // The run below asks for priority 2. If the job had it already, a changed and an untouched
        // priority would look the same.
        ASSERT_NE(priority, "2");
        ReQueueFirstRow(2);
        EXPECT_TRUE(Requests().empty());
        EXPECT_EQ(Column("select JobType from queue"), Strings{"SAVEATTACH"});
        if (c.counts) {
            EXPECT_EQ(One("select Priority from queue"), "2");
            EXPECT_EQ(One("select IsQueued from wgheaders"), "1");
            EXPECT_EQ(FlagsOf("<m@x>"), flags);
            EXPECT_EQ(One("select count(*) from wgattach"), "0");  // nothing rebuilt
        } else {
            // The failed save job stays in the queue with its old priority, and beside it the
            // message is rebuilt as one that has no job.
            EXPECT_EQ(One("select Priority from queue"), priority);
            EXPECT_EQ(Row("select Retrieved, IsQueued from wgheaders"), (Strings{"1", "0"}));
            EXPECT_EQ(FlagsOf("<m@x>")[sfQueued], '0');
            EXPECT_EQ(One("select count(*) from wgattach"), "1");
        }
    }
}

TEST_P(ReQueueTest, ReParseRefusalsChangeNothing) {
    StoredMessage("<m@x>", {"yenc1.txt", "yenc2.txt"});
    // The body of part 2 is still stored; the cleared mark alone makes the message incomplete for
    // ReParse, which refuses it with a prompt.
    Exec("update " + PartsTableName(1) + " set GotPart=0 where Part=2");
    CommandEnv env = Env();
    EXPECT_EQ(ReParse(env, "<m@x>"), ReParseResult::MissingParts);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Cannot reparse due to missing parts...");

    // A combined message already there: the attachment rows go back with it.
    Exec("update " + PartsTableName(1) + " set GotPart=1");
    // This row takes the place of the combined message, so saving the new one fails after the
    // attachment rows were written. They have to go with it, or the message would list files while
    // not counting as retrieved.
    Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<m@x>', 'h', 't')");
    EXPECT_EQ(ReParse(env, "<m@x>"), ReParseResult::NotSaved);
    EXPECT_EQ(prompter->shown.back().instruction, "Cannot save reparsed message...");
    EXPECT_EQ(One("select count(*) from wgattach"), "0");
    EXPECT_EQ(One("select Retrieved from wgheaders"), "0");
    EXPECT_FALSE(conn->InTransaction());
}

// Text under more multiparts than the MIME reader follows is left out of
// the reparsed text and named in the Error Log; one level less is read.
TEST_P(ReQueueTest, ReParseNamesTextNestedTooDeep) {
    // One value on each side of the limit: the first must still give the text, the second must
    // leave it out. ReParse reports Done for both, as text left out is no failure of the reparse.
    for (const int levels : {kMaxMimeNesting - 1, kMaxMimeNesting + 1}) {
        SCOPED_TRACE(levels);
        for (const char* t : {"wgheaders", "wgattach", "wgmessage", "wgbodies"})
            Exec(std::string("delete from ") + t);
        Exec("delete from " + PartsTableName(1));
        host.errors.clear();
        std::string article = "Message-ID: <m@x>\r\nSubject: deep\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/mixed; boundary=b0\r\n\r\n--b0\r\n";
        // The outermost multipart b0 is already in the article, so the loop adds levels - 1 more.
        // With levels = 3 the text lies inside b2, inside b1, inside b0.
        for (int d = 1; d < levels; ++d)
            article += "Content-Type: multipart/mixed; boundary=b" + std::to_string(d) + "\r\n\r\n--b" +
                       std::to_string(d) + "\r\n";
        article += "Content-Type: text/plain\r\n\r\nthe deep text\r\n";
        // Closes the boundaries from the innermost outwards, b2, b1, b0 in that example, so that
        // the nesting is well formed.
        for (int d = levels - 1; d >= 0; --d)
            article += "--b" + std::to_string(d) + "--\r\n";
        Build({{.ref = "<m@x>", .flags = "110000100"}});
        AddPart("<m@x>", "<part1m@x>", 1, 1);
        StoreBody("<m@x>", "<part1m@x>", article);
        CommandEnv env = Env();
        ASSERT_EQ(ReParse(env, "<m@x>"), ReParseResult::Done);
        const bool deep = levels > kMaxMimeNesting;
        EXPECT_EQ(One("select MessageTxt from wgmessage").find("the deep text") == std::string::npos, deep);
        EXPECT_EQ(host.errors, deep ? Strings{NestedTooDeepText() + ": <m@x>"} : Strings{});
    }
}

// Everything made from the old download has to go before the new request: body files, attachment
// rows, the combined message and the marks of the parts. Otherwise the new download would meet
// leftovers of the old one.
TEST_P(ReQueueTest, DownloadAgainDropsWhatIsStoredAndRequestsAgain) {
    options->BodiesAsFiles = true;
    StoredMessage("<m@x>", {"yenc1.txt", "yenc2.txt"});
    Exec("insert into wgattach (HeaderID, Filename, Extension) values ('<m@x>', 'movie.avi', '.avi')");
    Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<m@x>', 'h', 't')");
    const auto folder = BodyFolder(bodies, 1, "<m@x>");
    ASSERT_TRUE(std::filesystem::exists(folder));
    QueueCommandDialogs::WizardChoice w;
    w.Priority = 2;
    w.SaveDir = "/dl";
    w.AutoGenSubfolder = true;
    // Takes the first word of the subject. The fixture's subject is "subject", which turns "/dl"
    // into "/dl/subject" in the request.
    w.SearchPattern = "^(\\w+)";
    w.FormatPattern = "$1";
    dialogs.wizard = w;
    CommandEnv env = Env();
    DownloadAgainCommand(env);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Only the message's own folder may be deleted, not the root under which the bodies of other
    // messages lie.
    EXPECT_TRUE(std::filesystem::exists(bodies));
    EXPECT_EQ(Requests(), Strings{"<m@x> 2 0 /dl/subject 0"});
    EXPECT_EQ(One("select count(*) from wgattach"), "0");
    EXPECT_EQ(One("select count(*) from wgmessage"), "0");
    EXPECT_EQ(Column("select GotPart from " + PartsTableName(1)), (Strings{"0", "0"}));
    EXPECT_EQ(One("select IsSaved from wgheaders"), "2");
    EXPECT_TRUE(Control().QueueEvent.IsSet());

    // Cancel in the wizard changes nothing.
    Exec("delete from queuedata");
    // An empty choice is how the dialog double reports Cancel. The old request was deleted first,
    // so a new one would be noticed.
    dialogs.wizard.reset();
    DownloadAgainCommand(env);
    EXPECT_TRUE(Requests().empty());
}

// The read messages asked for again read as unread: status panel 0
// counts them at once, not when the group is shown again.
TEST_P(ReQueueTest, DownloadAgainCountsTheMessagesItMadeUnread) {
    Build({{.ref = "<a@x>", .flags = "111110000", .selected = true},
           {.ref = "<b@x>", .flags = "111110000", .selected = true},
           {.ref = "<c@x>", .flags = "111110000"}});
    // Fixes the starting point: all three messages are read, so the 2 expected at the end can come
    // only from the two selected ones.
    list->UpdateCounts();
    ASSERT_EQ(host.status, "3 Messages, 0 Unread");
    QueueCommandDialogs::WizardChoice w;
    w.SaveDir = "/dl";
    dialogs.wizard = w;
    CommandEnv env = Env();
    DownloadAgainCommand(env);
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_EQ(host.status, "3 Messages, 2 Unread");
}

// Parts are numbered anew from 1 in their old order and the totals are set to the number of rows:
// 1, 2, 5 become 1, 2, 3 with a total of 3. The collapsed thread brings its replies along.
TEST_P(ReQueueTest, ForceCompleteRenumbersThePartsThatExist) {
    Build({
        {.ref = "<a@x>", .flags = "100000000", .expanded = false, .selected = true},
        {.ref = "<b@x>", .flags = "100000000", .parent = 0},
        {.ref = "<c@x>", .flags = "100000000", .parent = 0},
        {.ref = "<n@x>", .flags = "100000000", .selected = true},
    });
    AddPart("<a@x>", "<a1@x>", 1, 1);
    AddPart("<a@x>", "<a2@x>", 2, 1);
    AddPart("<a@x>", "<a5@x>", 5, 0);
    // Two rows with the same number 2, as two postings of one part would leave them. They must
    // become 1 and 2, not share a number.
    AddPart("<b@x>", "<b2@x>", 2, 0);
    AddPart("<b@x>", "<b2x@x>", 2, 0);
    AddPart("<c@x>", "<c7@x>", 7, 0);
    CommandEnv env = Env();
    ForceSelectedComplete(env);
    // Ordered by MessageRef to show which row got which number: <a5@x>, formerly part 5, has to be
    // the one that is now 3.
    EXPECT_EQ(Column("select Part from " + PartsTableName(1) + " where HeaderID='<a@x>' order by MessageRef"),
              (Strings{"1", "2", "3"}));
    EXPECT_EQ(Column("select Part from " + PartsTableName(1) + " where HeaderID='<b@x>' order by Part"),
              (Strings{"1", "2"}));
    EXPECT_EQ(Row("select Complete, TotalParts, AvailParts from wgheaders where MessageRef='<a@x>'"),
              (Strings{"1", "3", "3"}));
    EXPECT_EQ(Row("select Complete, TotalParts, AvailParts from wgheaders where MessageRef='<c@x>'"),
              (Strings{"1", "1", "1"}));
    EXPECT_EQ(FlagsOf("<a@x>"), "110000000");
    EXPECT_EQ(list->Rows().ColumnText(0, MessageList::colParts).substr(0, 1), "3");
    // Without part rows a message stays incomplete (it could never be fetched).
    EXPECT_EQ(FlagsOf("<n@x>"), "100000000");
    EXPECT_EQ(One("select Complete from wgheaders where MessageRef='<n@x>'"), "0");
    // The thread's row stays selected and the replies taken along with it do not become selected.
    EXPECT_TRUE(list->Rows().Selected(0));
    EXPECT_FALSE(list->Rows().Selected(1));
}

TEST_P(ReQueueTest, DequeueTakesQueuedDescendantsOfCollapsedThreads) {
    // The selected row has no queued mark itself; only its hidden replies do. <o@x> is queued but
    // neither selected nor below a selected row, so its job and its mark must stay.
    Build({
        {.ref = "<t@x>", .expanded = false, .selected = true},
        {.ref = "<r1@x>", .flags = "110000100", .parent = 0},
        {.ref = "<r2@x>", .flags = "110000100", .parent = 0},
        {.ref = "<o@x>", .flags = "110000100"},
    });
    for (const char* ref : {"<r1@x>", "<r2@x>", "<o@x>"})
        Exec(std::string("insert into queue (JobType, Description, HeaderID, JobParams, Priority) values "
                         "('GETBODY', 'd', '") + ref + "', 'p', 5)");
    // Sets the column for the whole table, so the 0 read back for <r2@x> comes from the command.
    Exec("update wgheaders set IsQueued=1");
    CommandEnv env = Env();
    DequeueSelected(env);
    EXPECT_EQ(Column("select HeaderID from queue"), Strings{"<o@x>"});
    EXPECT_EQ(FlagsOf("<r1@x>"), "110000000");
    EXPECT_EQ(FlagsOf("<r2@x>"), "110000000");
    EXPECT_EQ(FlagsOf("<o@x>"), "110000100");
    EXPECT_EQ(One("select IsQueued from wgheaders where MessageRef='<r2@x>'"), "0");
    EXPECT_TRUE(Control().QueueEvent.IsSet());
}

TEST_P(ReQueueTest, DequeueWalksADeepChainOfCollapsedRowsOnce) {
    // Each row is the parent of the next, and all are selected and collapsed. Walking down anew
    // from each selected row would make 2000 * 2001 / 2 = 2,001,000 visits, and a walk by
    // recursion would go 2000 calls deep.
    const int depth = 2000;
    std::vector<FixtureRow> rows;
    // The first row gets parent -1, which is no parent; after it k - 1 is the row just added.
    for (int k = 0; k < depth; ++k)
        rows.push_back({.ref = "<q" + std::to_string(k) + "@x>", .flags = "110000100", .parent = k - 1,
                        .expanded = false, .selected = true});
    rows.push_back({.ref = "<o@x>", .flags = "110000100"});
    Build(rows);
    Exec("update wgheaders set IsQueued=1");
    CommandEnv env = Env();
    DequeueSelected(env);
    // Of the 2001 marked headers only <o@x> may keep the mark.
    EXPECT_EQ(Count("wgheaders", "IsQueued=1"), 1);
    EXPECT_EQ(FlagsOf("<q1999@x>"), "110000000");
    EXPECT_EQ(FlagsOf("<o@x>"), "110000100");
}

TEST_P(ReQueueTest, ViewInQueue) {
    Build({
        {.ref = "<n@x>"},
        {.ref = "<d@x>", .flags = "111000000"},
        {.ref = "<q@x>", .flags = "110000100"},
        {.ref = "<gone@x>", .flags = "110000100"},
        {.ref = "<~g1@x>", .dummy = true},
        {.ref = "<g1@x>", .parent = 4},
        {.ref = "<thread@x>", .dummy = true},
    });
    // What the queue window is able to find. <gone@x> is absent although its row shows queued,
    // which gives the "not found" case.
    dialogs.inQueue = {{"<q@x>", true}, {"<g1@x>", true}};
    // For an article group the first member is looked up: <g1@x> is found even though its row has
    // no queued mark. A thread container without messages is refused before any lookup, so its
    // third field is empty.
    struct Case {
        std::int64_t row;
        std::string said;  // "" when it showed the queue
        std::string looked;
    } cases[] = {
        {0, "The selected message has not been queued for download", ""},
        {1, "The selected message has already been downloaded", ""},
        {2, "", "<q@x>"},
        {3, "Message not found in Queue", "<gone@x>"},
        {4, "", "<g1@x>"},
        {6, "The selected message has not been queued for download", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        prompter->shown.clear();
        dialogs.focused.clear();
        host.forms.clear();
        list->SetFocusedRow(c.row);
        CommandEnv env = Env();
        ViewInQueue(env);
        EXPECT_EQ(prompter->shown.empty() ? "" : prompter->shown[0].instruction, c.said);
        EXPECT_EQ(dialogs.focused.empty() ? "" : dialogs.focused[0], c.looked);
        // The queue form opens only when the message was found; a refusal shows its text and
        // leaves the form closed.
        EXPECT_EQ(host.forms, c.said.empty() ? Strings{"FrmQueue"} : Strings{});
    }
}

TEST_P(ReQueueTest, RawSegmentsAndAddingThemToTheQueue) {
    options->BodiesAsFiles = true;
    StoredMessage("<m@x>", {"yenc1.txt", "yenc2.txt"});
    // The total of 120 is what later gives the part number three digits.
    Exec("update wgheaders set Subject='movie', TotalParts=120");
    // The second part only under the older name.
    std::filesystem::rename(BodyFilePath(bodies, 1, "<m@x>", "<part2m@x>"),
                            OldBodyFilePath(bodies, 1, "<m@x>", "<part2m@x>"));
    // The body is not under its present name, so the text has to come from the older one.
    EXPECT_EQ(RawSegmentText(*conn, *options, "<m@x>", "<part2m@x>"), Fixture("yenc2.txt"));
    const std::string missing = RawSegmentText(*conn, *options, "<m@x>", "<none@x>");
    EXPECT_EQ(missing.rfind("Unable to load raw message:\n\n", 0), 0u);

    // Part 1 already has a job, with another server and priority than the call below brings. It
    // must be changed in place, not joined by a second job for the same part.
    Exec("insert into queue (JobType, Description, HeaderID, JobParams, Priority, ServerID, InProcess) values "
         "('GETBODY', 'old', '<m@x>', '<part1m@x>', 7, 3, 0)");
    CommandEnv env = Env();
    // The result counts the changed job as well as the new one. The changed one keeps its
    // description and moves to server 4 with priority 1.
    EXPECT_EQ(AddSegmentsToQueue(env, "<m@x>", {"<part1m@x>", "<part2m@x>"}, 4), 2);
    EXPECT_EQ(Row("select Description, ServerID, Priority from queue where JobParams='<part1m@x>'"),
              (Strings{"old", "4", "1"}));
    EXPECT_EQ(Row("select JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, Bytes, Priority,"
                  " Error, OnHold, HeaderID, InProcess, Retries from queue where JobParams='<part2m@x>'"),
              (Strings{"GETBODY", "Get part 002 of 120: movie", "4", "1", "10", "0", "100", "1", "0", "0", "<m@x>",
                       "0", "0"}));
    // The segments are to be fetched again, so their marks go back to 0 and their bodies are
    // deleted, under the older name too; a body left there would still be found by the fallback
    // above.
    EXPECT_EQ(Column("select GotPart from " + PartsTableName(1) + " order by Part"), (Strings{"0", "0"}));
    EXPECT_FALSE(std::filesystem::exists(OldBodyFilePath(bodies, 1, "<m@x>", "<part2m@x>")));
    EXPECT_FALSE(std::filesystem::exists(BodyFilePath(bodies, 1, "<m@x>", "<part1m@x>")));
    EXPECT_TRUE(Control().QueueEvent.IsSet());

    // The part number is padded to as many digits as the total has: 7 of 120 gives "007", 7 of 0
    // just "7".
    EXPECT_EQ(SegmentDescription(7, 0, "s"), "Get part 7 of 0: s");
    const std::string longer = SegmentDescription(7, 120, std::string(300, 'x'));
    // The prefix "Get part 007 of 120: " has 21 characters, so the full text would be 321 long. It
    // is cut to 250 and the three dots bring it to 253.
    EXPECT_EQ(longer.size(), 253u);
    EXPECT_EQ(longer.substr(longer.size() - 3), "...");
}

// Runs the tests of this fixture on both engines, with the engine's name in the name of the test.
INSTANTIATE_TEST_SUITE_P(Engines, ReQueueTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
