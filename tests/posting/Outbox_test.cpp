/*
 * Stores articles through StoreSend on both engines and reads back the outbox rows and the send
 * jobs it leaves in queue. A test starts from a ready-made request, changes what it needs and then
 * checks the two tables, the private temporary folder and the recorded progress. Refusals come
 * back in the outcome with a text, while database and file failures throw, and neither may leave a
 * new row behind. An attachment is split into parts with a row and a job each, and Python decodes
 * the joined parts to show that the file survived.
 */
#include "posting/OutboxWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "posting/ComposeText.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

// Keeps the texts the sender reports, and whether progress was shown and not yet closed, so tests
// can check that it is closed after an exception too.
class RecordingProgress final : public ProgressSink {
public:
    std::vector<std::string> headers, messages;
    bool open = false;
    void Show(const std::string& h, const std::string& m, bool) override {
        open = true;
        headers.push_back(h);
        messages.push_back(m);
    }
    // Equal messages in a row are recorded once: A, A, B is kept as A, B. Many steps within one
    // part therefore leave a single entry to search for.
    bool Step(const std::string& h, const std::string& m, int) override {
        // A "*" stands for no new header and is not recorded.
        if (h != "*")
            headers.push_back(h);
        if (messages.empty() || messages.back() != m)
            messages.push_back(m);
        return true;
    }
    void Close() override { open = false; }
};

class OutboxTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        test::SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        // A run that was cut short can leave the trigger in the schema, where it would refuse jobs
        // in other tests, so it is dropped at both ends.
        Exec("drop trigger if exists refuse_third");
    }
    void TearDown() override {
        // The connection can be null when the base SetUp failed, and TearDown runs even then.
        if (conn)
            Exec("drop trigger if exists refuse_third");
    }
    // A plain text request without signature or attachment, which the tests adapt.
    SendRequest Request() {
        SendRequest r;
        OutboxMessage& m = r.Message;
        m.Sender = "jane@example.com";
        m.Identity = "Jane Roe";
        m.Organization = "Org";
        m.ReplyTo = "";
        m.ServerID = 3;
        m.Newsgroups = "cvp.test.text,cvp.test.misc";
        m.Subject = "Hello";
        m.ReferList = "<r1@x> <r2@x>";
        // The blanks are deliberate: the stored row must hold the value trimmed.
        m.FollowUp = "  cvp.test.misc  ";
        m.NoArchive = 1;
        m.ProfileID = 4;
        m.Charset = 0;
        m.Codepage = 0;
        r.TextLines = {"line one", "line two"};
        return r;
    }
    // Every file left in the private temporary folder.
    std::size_t TempFilesLeft() {
        std::size_t n = 0;
        // The folder need not exist yet, and the iterator below would throw on a missing one.
        if (!fs::exists(temp.Folder()))
            return 0;
        for (auto& e : fs::recursive_directory_iterator(temp.Folder()))
            n += e.is_regular_file();
        return n;
    }
    test::TempDir tempDir{"cvpcompose"};
    // Built from tempDir's path, so it must stay declared after it: members are made in order of
    // declaration.
    TempFiles temp{tempDir.Path() / "tmp"};
    RecordingProgress progress;
};

TEST_P(OutboxTest, TextArticleRowAndJob) {
    SendRequest r = Request();
    r.Signature = {"Sig line"};
    const SendOutcome o = StoreSend(*conn, r, temp, progress);
    ASSERT_TRUE(o.Stored) << o.Refusal.Instruction;
    ASSERT_EQ(o.MsgIDs.size(), 1u);
    const std::string id = std::to_string(o.MsgIDs[0]);
    // Every line ends in CRLF, and the signature is set off by an empty line and the "-- " line.
    const std::string body = "line one\r\nline two\r\n\r\n-- \r\nSig line\r\n";

    Query q(*conn);
    q.SQL.Add("select Sender,Identity,Organization,ReplyTo,ServerID,Newsgroups,DateSent,Subject,ReferList,Body,");
    q.SQL.Add("NoArchive,ProfileID,Charset,Codepage,FollowUp from outbox");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fields(0).AsString(), "jane@example.com");
    EXPECT_EQ(q.Fields(1).AsString(), "Jane Roe");
    EXPECT_EQ(q.Fields(2).AsString(), "Org");
    EXPECT_EQ(q.Fields(3).AsString(), "");
    EXPECT_EQ(q.Fields(4).AsInteger(), 3);
    EXPECT_EQ(q.Fields(5).AsString(), "cvp.test.text,cvp.test.misc");
    // DateSent stays null until the article has been posted; the outbox window tells sent from
    // unsent rows by it.
    EXPECT_TRUE(q.Fields(6).IsNull());
    EXPECT_EQ(q.Fields(7).AsString(), "Hello");
    EXPECT_EQ(q.Fields(8).AsString(), "<r1@x> <r2@x>");
    EXPECT_EQ(q.Fields(9).AsString(), body);
    EXPECT_EQ(q.Fields(10).AsInteger(), 1);
    EXPECT_EQ(q.Fields(11).AsInteger(), 4);
    EXPECT_EQ(q.Fields(12).AsInteger(), 0);
    EXPECT_EQ(q.Fields(13).AsInteger(), 0);
    EXPECT_EQ(q.Fields(14).AsString(), "cvp.test.misc");
    q.Close();

    Query j(*conn);
    j.SQL.Add("select JobType,Description,ServerID,WorkgroupID,NewsgroupID,ArticleIndex,MsgDate,Bytes,JobParams,");
    j.SQL.Add("Priority,InProcess,OnHold,Error from queue");
    j.Open();
    ASSERT_FALSE(j.Eof());
    EXPECT_EQ(j.Fields(0).AsString(), "SENDMESSAGE");
    EXPECT_EQ(j.Fields(1).AsString(), "Send Hello");
    EXPECT_EQ(j.Fields(2).AsInteger(), 3);
    EXPECT_EQ(j.Fields(3).AsInteger(), 0);
    EXPECT_EQ(j.Fields(4).AsInteger(), 0);
    // The job names its outbox row twice, in ArticleIndex and again in JobParams.
    EXPECT_EQ(j.Fields(5).AsString(), id);
    EXPECT_TRUE(j.Fields(6).IsNull());
    // Bytes is the subject plus the body. Here that is 5 for "Hello" and 37 for the body, so 42.
    EXPECT_EQ(j.Fields(7).AsInteger(), static_cast<std::int64_t>(5 + body.size()));
    EXPECT_EQ(j.Fields(8).AsString(), id);
    EXPECT_EQ(j.Fields(9).AsInteger(), 1);
    EXPECT_EQ(j.Fields(10).AsInteger(), 0);
    EXPECT_EQ(j.Fields(11).AsInteger(), 0);
    EXPECT_EQ(j.Fields(12).AsInteger(), 0);
    j.Next();
    EXPECT_TRUE(j.Eof());
}

TEST_P(OutboxTest, KeysComeFromTheInsertNotTheHighestRow) {
    // A row with a higher key than the next insert would take is not the
    // new row: the job must point at the row just written.
    StoreSend(*conn, Request(), temp, progress);
    // Moves the first row far up, say from key 1 to 1001. Code that took the highest key for the
    // new one could then tie the second job to this older row.
    Exec("update outbox set MsgID=MsgID+1000");
    const SendOutcome o = StoreSend(*conn, Request(), temp, progress);
    ASSERT_TRUE(o.Stored);
    // The second send's job has the higher QueueID, so descending order reads it first.
    EXPECT_EQ(One("select JobParams from queue order by QueueID desc"), std::to_string(o.MsgIDs[0]));
    EXPECT_EQ(Count("outbox", "MsgID=" + std::to_string(o.MsgIDs[0])), 1);
}

// With 0 or 20127 chosen, ASCII text keeps the choice, and one character beyond ASCII in subject
// or text turns it into 65001. Another code page is kept when it can hold the text; otherwise the
// send is refused.
TEST_P(OutboxTest, CodepageOfTheStoredText) {
    const struct {
        int chosen;
        const char* subject;
        const char* text;
        bool stored;
        int codepage;
    } cases[] = {
        {0, "Hello", "plain", true, 0},
        {20127, "Hello", "plain", true, 20127},
        {0, "Grüße", "plain", true, 65001},
        {20127, "Hello", "naïve", true, 65001},
        {20127, "Re: Hello", "> \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, 5 \xe2\x82\xac", true,
         65001},  // a quote
        {1252, "Hello", "€ 5", true, 1252},
        {28591, "Hello", "€ 5", false, 0},  // ISO-8859-1 has no euro sign
        {65001, "Hello", "€ 5", true, 65001},
    };
    for (const auto& c : cases) {
        // Both tables are emptied per case, because the checks below read them without a filter.
        Exec("delete from outbox");
        Exec("delete from queue");
        SendRequest r = Request();
        r.Message.Codepage = c.chosen;
        r.Message.Subject = c.subject;
        r.TextLines = {c.text};
        const SendOutcome o = StoreSend(*conn, r, temp, progress);
        EXPECT_EQ(o.Stored, c.stored) << c.chosen << " " << c.text;
        if (c.stored) {
            EXPECT_EQ(One("select Codepage from outbox"), std::to_string(c.codepage)) << c.chosen << " " << c.text;
        } else {
            // The refusal has to name the charset in words the user knows, not by its number. The
            // table's codepage column is not read for this case.
            EXPECT_NE(o.Refusal.Instruction.find("Western Europe (ISO)"), std::string::npos) << o.Refusal.Instruction;
            EXPECT_EQ(Count("outbox"), 0);
            EXPECT_EQ(Count("queue"), 0);
        }
    }
}

TEST_P(OutboxTest, RefusalsBeforeAnythingIsWritten) {
    SendRequest longFollowup = Request();
    longFollowup.Message.FollowUp = std::string(101, 'f');
    SendRequest longSubject = Request();
    // One byte over the limit of 255 that the edge case below still passes.
    longSubject.Message.Subject = std::string(256, 's');
    SendRequest longUtf8 = Request();
    // Shows that the limit counts bytes: 128 characters would fit easily, but each takes two bytes
    // in UTF-8, which makes 256.
    longUtf8.Message.Subject = "";
    for (int i = 0; i < 128; ++i)
        longUtf8.Message.Subject += "é";  // 128 characters, 256 bytes
    for (const SendRequest* r : {&longFollowup, &longSubject, &longUtf8}) {
        const SendOutcome o = StoreSend(*conn, *r, temp, progress);
        EXPECT_FALSE(o.Stored);
        EXPECT_FALSE(o.Refusal.Instruction.empty());
    }
    EXPECT_EQ(Count("outbox"), 0);
    EXPECT_EQ(Count("queue"), 0);
    // 255 bytes is the most a subject may hold.
    SendRequest edge = Request();
    edge.Message.Subject = std::string(255, 's');
    const SendOutcome o = StoreSend(*conn, edge, temp, progress);
    EXPECT_TRUE(o.Stored);
    // "Send " and 255 bytes would make 260, so the description is cut to 255 while the subject
    // itself is stored whole.
    EXPECT_EQ(One("select Description from queue").size(), 255u);
}

TEST(OutboxText, JobDescriptionIsCutAtACharacter) {
    std::string subject(249, 's');
    // "Send " and the 249 letters fill 254 of the 255 bytes. The one byte left would hold half an
    // é, so the cut falls before it and the result has 254 bytes.
    subject += "éé";  // "Send " + 249 + 4 bytes = 258
    const std::string d = SendJobDescription(subject);
    EXPECT_EQ(d, "Send " + std::string(249, 's'));
    EXPECT_EQ(SendJobDescription("x"), "Send x");
}

// A file of `size` bytes of varied content.
std::string WriteAttachment(const fs::path& p, std::size_t size) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(rng());
    test::WriteFile(p, bytes);
    return bytes;
}

// Returns the bodies in key order, which is the order the parts were stored in, and appends the
// subjects to the caller's vector. That vector must exist and is not cleared first.
std::vector<std::string> Parts(Connection& c, std::vector<std::string>* subjects) {
    std::vector<std::string> bodies;
    Query q(c);
    q.SQL.Add("select Subject,Body,Charset,Codepage from outbox order by MsgID");
    for (q.Open(); !q.Eof(); q.Next()) {
        subjects->push_back(q.Fields(0).AsString());
        bodies.push_back(q.Fields(1).AsString());
    }
    return bodies;
}

TEST_P(OutboxTest, TwelvePartAttachment) {
    // 56995 data lines of 45 bytes, their begin, "`" and end lines and the
    // text's two lines: 57000 lines, 12 parts.
    const fs::path file = tempDir.Path() / "holiday pictures.bin";
    // A multiple of 45 leaves no short data line, which keeps the line count exact: 57000 lines at
    // 5000 a part are 11 full parts and a last one of 2000.
    WriteAttachment(file, 56995 * 45);
    SendRequest r = Request();
    r.Message.Codepage = 1252;
    r.Message.Charset = 0;
    r.Message.Subject = "Pictures";
    r.TextLines = {"Here they are"};
    r.Signature = {"never in parts"};
    r.AttachmentPath = file.string();
    const SendOutcome o = StoreSend(*conn, r, temp, progress);
    ASSERT_TRUE(o.Stored) << o.Refusal.Instruction;
    ASSERT_EQ(o.MsgIDs.size(), 12u);
    EXPECT_EQ(TempFilesLeft(), 0u);
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(progress.headers.front(), "Encoding Attachment...");
    // Progress shows the bare file name, not its path.
    EXPECT_EQ(progress.messages.front(), "holiday pictures.bin");
    EXPECT_NE(std::find(progress.messages.begin(), progress.messages.end(), "Creating message 12 of 12..."),
              progress.messages.end());

    std::vector<std::string> subjects;
    const auto bodies = Parts(*conn, &subjects);
    ASSERT_EQ(bodies.size(), 12u);
    // The part number is padded to the width of the total, so subjects sort in part order; a lone
    // part reads (1/1).
    EXPECT_EQ(subjects.front(), "Pictures (01/12)");
    EXPECT_EQ(subjects.back(), "Pictures (12/12)");
    // The request chose 1252, but parts in pure ASCII are stored with 0.
    EXPECT_EQ(Column("select distinct Codepage from outbox"), std::vector<std::string>{"0"});
    EXPECT_EQ(Column("select distinct Charset from outbox"), std::vector<std::string>{"0"});
    // Searching backwards from position 0 can match at the very start alone, so this is a
    // starts-with test.
    EXPECT_EQ(bodies[0].rfind("Here they are\r\n\r\nbegin 644 holiday pictures.bin\r\n", 0), 0u);
    std::string all;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(std::count(bodies[i].begin(), bodies[i].end(), '\n'), i + 1 < bodies.size() ? 5000 : 2000) << i;
        all += bodies[i];
    }
    EXPECT_EQ(all.find("never in parts"), std::string::npos);
    // The tail is the zero-length line and the end line: 3 and 5 bytes, 8 in all.
    EXPECT_EQ(all.substr(all.size() - 8), "`\r\nend\r\n");
    // The job rows follow their parts: description and bytes.
    EXPECT_EQ(One("select Description from queue order by QueueID"), "Send Pictures (01/12)");
    EXPECT_EQ(One("select Bytes from queue order by QueueID"), std::to_string(8 + bodies[0].size() + 10));
    EXPECT_EQ(Count("queue", "JobType='SENDMESSAGE'"), 12);

    // Python's binascii decodes what the parts hold into the file.
    const fs::path joined = tempDir.Path() / "joined.txt";
    // The bodies are joined without separators, so the decoding also proves that each part ends on
    // a whole line.
    test::WriteFile(joined, all);
    const std::string script =
        "import binascii,hashlib,sys\n"
        "out=bytearray();inside=False\n"
        "for l in open(sys.argv[1],'rb').read().split(b'\\r\\n'):\n"
        "  if l.startswith(b'begin '): inside=True; continue\n"
        "  if l==b'end': break\n"
        "  if inside: out+=binascii.a2b_uu(l)\n"
        "print(hashlib.md5(out).hexdigest())\n";
    // The script skips the text before begin, decodes line by line up to end and prints the MD5 of
    // the result. The "`" line decodes to no bytes.
    test::WriteFile(tempDir.Path() / "uu.py", script);
    const std::string decoded = test::RunCommand(std::string(test::SystemPython()) + " '" +
                                                 (tempDir.Path() / "uu.py").string() + "' '" + joined.string() + "'");
    // The quotes are needed because the file name holds a space.
    const std::string expected = test::RunCommand("md5sum '" + file.string() + "' | cut -d' ' -f1");
    EXPECT_EQ(decoded, expected);
}

TEST_P(OutboxTest, FailedJobInsertLeavesNothing) {
    // The trigger counts the jobs already there. Parts 1 and 2 get theirs, and the insert for part
    // 3 finds two and is refused, so rows already written to both tables have to be rolled back.
    // The engines raise an error from a trigger in different ways.
    if (GetParam() == Engine::MySQL)
        Exec("create trigger refuse_third before insert on queue for each row begin "
             "if (select count(*) from queue where JobType='SENDMESSAGE') >= 2 then "
             "signal sqlstate '45000' set message_text='refused'; end if; end");
    else
        Exec("create trigger refuse_third before insert on queue "
             "when (select count(*) from queue where JobType='SENDMESSAGE') >= 2 "
             "begin select raise(abort, 'refused'); end");
    const fs::path file = tempDir.Path() / "f.bin";
    WriteAttachment(file, 56995 * 45);
    SendRequest r = Request();
    r.AttachmentPath = file.string();
    EXPECT_THROW(StoreSend(*conn, r, temp, progress), DatabaseError);
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(Count("outbox"), 0);
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(TempFilesLeft(), 0u);
    // A transaction left open would swallow the statements that follow on this connection.
    EXPECT_FALSE(conn->InTransaction());
}

TEST_P(OutboxTest, PartsWithNonAsciiTextDeclareUtf8AndLongSubjectsAreRefused) {
    const fs::path file = tempDir.Path() / "small.bin";
    // Small enough for a single part.
    WriteAttachment(file, 1000);
    SendRequest r = Request();
    r.AttachmentPath = file.string();
    r.TextLines = {"Grüße"};
    SendOutcome o = StoreSend(*conn, r, temp, progress);
    ASSERT_TRUE(o.Stored);
    EXPECT_EQ(One("select Codepage from outbox"), "65001");
    EXPECT_EQ(One("select Subject from outbox"), "Hello (1/1)");

    // 250 bytes and " (1/1)" are 256.
    r.Message.Subject = std::string(250, 's');
    o = StoreSend(*conn, r, temp, progress);
    EXPECT_FALSE(o.Stored);
    // The one row left is that of the first send.
    EXPECT_EQ(Count("outbox"), 1);
    EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_P(OutboxTest, EmptyTextAttachmentStartsWithOneEmptyLine) {
    const fs::path file = tempDir.Path() / "tiny.bin";
    WriteAttachment(file, 10);
    SendRequest r = Request();
    // Even without text the line between text and data stays, so the body starts with a bare CRLF
    // ahead of begin.
    r.TextLines.clear();
    r.AttachmentPath = file.string();
    ASSERT_TRUE(StoreSend(*conn, r, temp, progress).Stored);
    EXPECT_EQ(One("select Body from outbox").rfind("\r\nbegin 644 tiny.bin\r\n", 0), 0u);
}

TEST_P(OutboxTest, MissingAttachmentThrowsAndWritesNothing) {
    SendRequest r = Request();
    r.AttachmentPath = (tempDir.Path() / "gone.bin").string();
    // Any exception will do here; what counts is that no row is written and progress does not stay
    // open.
    EXPECT_ANY_THROW(StoreSend(*conn, r, temp, progress));
    EXPECT_EQ(Count("outbox"), 0);
    EXPECT_FALSE(progress.open);
}

INSTANTIATE_TEST_SUITE_P(Engines, OutboxTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
