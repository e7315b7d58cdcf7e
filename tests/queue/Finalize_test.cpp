// Finalizing messages from parts made by independent encoders (python3-yenc,
// binascii, the email package), stored as body files or in wgbodies.
#include "queue/Finalize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QueueDb.h"
#include "core/base/BodyFiles.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::EngineName;
using test::QueueDbTest;
using test::ReadFile;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// CR LF as LF, without the blank lines around the text.
std::string Unix(std::string text) {
    // Only a CR directly before an LF is dropped; a lone CR stays. For example "\r\nHi\r\n"
    // becomes "\nHi\n" and then "Hi".
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    // Blank lines around the text are layout, not content.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    // For an empty text find_first_not_of gives npos, and substr would throw on it; min turns it
    // into the size, so the result is "".
    return out.substr(std::min(out.find_first_not_of('\n'), out.size()));
}

// Runs FinalizeJobs against a real database and a temporary folder. A test adds the header, parts
// and jobs, stores the part bodies with StorePart, calls LoadStore and then Finalize, and reads
// the outcome from the tables, the prompts and the control flags.
class FinalizeTest : public QueueDbTest {
protected:
    void SetUp() override {
        QueueDbTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would use a connection that may not exist.
        if (HasFatalFailure())
            return;
        UseScriptedUi();
        ctx.Gui = conn.get();
        ctx.Store = &store;
        options.BodiesPath = dir / "bodies";
        // The data folder is created here because texts that fail to decode are saved in it.
        // BodiesPath is not: StorePart makes the folders it needs.
        options.DataFolder = dir / "data";
        fs::create_directories(options.DataFolder);
    }
    // Parts of one kind written by the fixture script.
    fs::path Make(const std::string& kind) {
        // The kind is both the script's argument and the name of the output folder, so each kind
        // has its own part1.txt and expected_text.txt.
        const fs::path out = dir / kind;
        int status = 0;
        test::RunCommand(std::string(test::SystemPython()) + " " + CVP_QUEUE_TESTS + "/make_articles.py " + kind +
                             " " + out.string(),
                         &status);
        EXPECT_EQ(status, 0) << kind;
        return out;
    }
    // The places a part's body can lie in: a file under the current name, a file under the older
    // name, or a row of wgbodies.
    enum class Store { NewName, OldName, Table };
    void StorePart(const fs::path& file, std::int64_t wg, const std::string& header, const std::string& part,
                   Store how) {
        const std::string bytes = ReadFile(file);
        if (how == Store::Table) {
            Query q(*conn);
            q.SQL.Add("insert into wgbodies (HeaderID, PartID, Article) values (:H, :P, :A)");
            q.ParamByName("H").SetString(header);
            q.ParamByName("P").SetString(part);
            // Bound as a blob, since an article is raw bytes and yEnc parts use nearly the whole
            // byte range.
            q.ParamByName("A").SetBlob(bytes);
            q.ExecSQL();
            return;
        }
        // Both names are built from the same arguments, so a part can be moved from one to the
        // other by changing only the last argument of StorePart.
        const fs::path to = how == Store::NewName ? BodyFilePath(options.BodiesPath, wg, header, part)
                                                  : OldBodyFilePath(options.BodiesPath, wg, header, part);
        fs::create_directories(to.parent_path());
        test::WriteFile(to, bytes);
    }
    std::string MessageText(const std::string& header) {
        auto r = Row("select MessageTxt from wgmessage where HeaderID='" + header + "'");
        return r.empty() ? "<none>" : Unix(r[0]);
    }
    void Finalize(const std::vector<std::int64_t>& tags) {
        // The answer must be waiting before the call, because FinalizeJobs asks for confirmation
        // first. Each call therefore adds one prompt to prompts->shown, and a failure adds a
        // second; the counts and indexes in the tests rely on this.
        prompts->answers.push_back({kResultOK, 0, false});
        FinalizeJobs(ctx, tags, options);
    }

    test::TempDir dir{"cvpfinal"};
    QueueCommandContext ctx;
    FinalizeOptions options;
};

TEST_P(FinalizeTest, AYencPostFromBodyFilesUnderBothNamesIsHandedOverOnce) {
    const fs::path parts = Make("yenc");
    const std::string ref = "<y@x>";
    AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 6});
    // Parts 1 to 3 count as retrieved and 4 to 6 as missing. Each missing part gets a job below,
    // and only the first of these jobs is selected.
    for (int n = 1; n <= 6; ++n)
        AddPart(1, ref, n, n <= 3 ? 1 : 0);
    StorePart(parts / "part1.txt", 1, ref, PartRef(ref, 1), Store::NewName);
    StorePart(parts / "part2.txt", 1, ref, PartRef(ref, 2), Store::NewName);
    StorePart(parts / "part3.txt", 1, ref, PartRef(ref, 3), Store::OldName);
    const auto tag = AddJob({.header = ref, .params = PartRef(ref, 4), .saveDir = "films"});
    const auto other = AddJob({.header = ref, .params = PartRef(ref, 5)});
    const auto active = AddJob({.header = ref, .params = PartRef(ref, 6), .inProcess = 1});
    // Ties a job that will be deleted to a set, to see that its set entry goes with it.
    Exec("insert into ppsetitems (SetID, QueueID) values (3, " + std::to_string(other) + ")");
    // Selected together with the real job below: a job of this type must be passed over without a
    // message and stay as it is.
    const auto headerJob = AddJob({.type = "GETHEADERS"});
    LoadStore();
    // Both signals are cleared first, so finding them set afterwards proves that finalizing raised
    // them.
    Control().CacheDirty = false;
    Control().ThreadManagerEvent.Reset();

    Finalize({headerJob, tag});
    // Just the confirmation: a second prompt would be an error message, and its text is printed if
    // the count is wrong.
    ASSERT_EQ(prompts->shown.size(), 1u) << prompts->shown.back().content;
    EXPECT_EQ(prompts->shown[0].instruction, "Finalize selected jobs?");

    EXPECT_EQ(Rows("select FileName, Extension from wgattach"), (std::vector<Strings>{{"Holiday.part01.rar", ".rar"}}));
    // Complete stays 0 because only three of the six parts were there, while Retrieved is 1 and
    // the message no longer counts as queued.
    EXPECT_EQ(Row("select HasAttachment, FileType, Complete, Retrieved, IsQueued from wgheaders"),
              (Strings{"1", "RAR", "0", "1", "0"}));
    EXPECT_EQ(MessageText(ref), Unix(ReadFile(parts / "expected_text.txt")));
    // The first 34 characters are the From line (28), its CR LF (2) and "News" (4), so this also
    // shows that the header keeps its CR LF line ends.
    EXPECT_EQ(Row("select HeaderText from wgmessage")[0].substr(0, 34), "From: poster@example.invalid\r\nNews");
    // The missing parts are given up, also one a worker is retrying: the
    // scheduler is told to take it back.
    EXPECT_EQ(Job(tag, "InProcess"), "3");
    EXPECT_EQ(Job(other, "InProcess"), "<gone>");
    EXPECT_EQ(Job(active, "InProcess"), "<gone>");
    EXPECT_TRUE(Control().CacheDirty);
    EXPECT_TRUE(Control().ThreadManagerEvent.IsSet());
    EXPECT_EQ(Count("ppsetitems"), 0);
    EXPECT_EQ(Job(headerJob, "InProcess"), "0");
    // The save folder comes from the selected job, so the attachment is saved where that job asked
    // for.
    EXPECT_EQ(Row("select HeaderID, QueueID, SaveDir, Priority from attachqueue"), (Strings{ref, "0", "films", "1"}));
    EXPECT_TRUE(Control().AutoSaveEvent.IsSet());
    EXPECT_EQ(Cell(tag, qcolStatus), "H0:P999:TAutosave pending...");
    EXPECT_EQ(Cell(tag, qcolSize), "0");
    const auto patches = reports->Patches();
    ASSERT_EQ(patches.size(), 1u);
    // The flags contain zero bytes, so the length 9 is given explicitly; without it the string
    // would end at the first one. The literals are split because "\0" followed by a digit in the
    // same literal would be read as one octal escape.
    EXPECT_EQ(std::string(patches[0].Flags.begin(), patches[0].Flags.end()),
              std::string("\0" "0" "1" "\0" "1" "0" "0" "\0" "Z", 9));

    // Again: nothing is stored twice.
    Exec("update wgmessage set MessageTxt=NULL");
    // The text was set to null just before. It still reads as "~", the mark for null, after this
    // second run, so the existing message row was not written again.
    Finalize({tag});
    EXPECT_EQ(Count("wgattach"), 1);
    EXPECT_EQ(Count("wgmessage"), 1);
    EXPECT_EQ(Row("select MessageTxt from wgmessage"), Strings{"~"});
    EXPECT_EQ(Count("attachqueue"), 1);
}

// One post format with the settings it is finalized under and the rows expected afterwards.
struct Kind {
    const char* name;
    const char* kind;
    // Goes into options.BodiesAsFiles. Where the part really lies also depends on storedElsewhere.
    bool bodiesAsFiles;
    Strings names;
    const char* fileType;  // "~": none
    Strings flags;         // HasAttachment, Complete, TotalParts
    bool storedElsewhere = false;  // stored under other settings: in the other store
};

TEST_P(FinalizeTest, UuencodeAndMimePostsGiveTheirNamesTypesAndText) {
    // The cases share one database and one folder, and "uu" and "mime" each occur twice under the
    // same reference, so the loop must clear everything between them.
    const Kind kinds[] = {
        // With an attachment the set stays incomplete while parts are missing.
        {"uuencode in wgbodies", "uu", false, {"photo.jpg"}, "JPG", {"1", "0", "3"}},
        {"MIME attachment", "mime", true, {"report summary.pdf"}, "PDF", {"1", "0", "3"}},
        // Two files whatever the collation of the catalog.
        {"MIME names differing only in letter case",
         "mimecase",
         true,
         {"Photo.JPG", "photo.jpg"},
         "***",
         {"1", "0", "3"}},
        {"MIME text in base64", "mime64", false, {}, "~", {"0", "1", "1"}},
        // Stored where the settings of its time put it: found there.
        {"uuencode in a body file while the settings say wgbodies",
         "uu",
         false,
         {"photo.jpg"},
         "JPG",
         {"1", "0", "3"},
         true},
        {"MIME attachment in wgbodies while the settings say files",
         "mime",
         true,
         {"report summary.pdf"},
         "PDF",
         {"1", "0", "3"},
         true},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // The checks below select without a where clause, so a row left by an earlier case would
        // be taken for this one's.
        for (const char* t : {"queue", "wgheaders", "wgattach", "wgmessage", "wgbodies", "attachqueue"})
            Exec(std::string("delete from ") + t);
        // The parts table belongs to a workgroup, so its name is computed and it cannot stand in
        // the list above.
        Exec("delete from " + PartsTableName(1));
        // A body file left from an earlier case with the same reference could be found in place of
        // the one this case stores.
        fs::remove_all(options.BodiesPath);
        options.BodiesAsFiles = k.bodiesAsFiles;
        const fs::path parts = Make(k.kind);
        const std::string ref = std::string("<") + k.kind + "@x>";
        AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 3});
        // The header announces three parts but only one is available. The posts with an attachment
        // stay at 0 of 3 complete; the pure text post is expected to become complete with a total
        // of 1.
        Exec("update wgheaders set AvailParts=1");
        AddPart(1, ref, 1, 1);
        // The inequality flips the place when storedElsewhere is set: with bodiesAsFiles false and
        // storedElsewhere true the part goes to a file, and with both true it goes to wgbodies.
        StorePart(parts / "part1.txt", 1, ref, PartRef(ref, 1),
                  k.bodiesAsFiles != k.storedElsewhere ? Store::NewName : Store::Table);
        const auto tag = AddJob({.header = ref, .params = PartRef(ref, 1)});
        LoadStore();
        Finalize({tag});
        EXPECT_EQ(Column("select FileName from wgattach"), k.names);
        EXPECT_EQ(Row("select FileType from wgheaders"), Strings{k.fileType});
        EXPECT_EQ(Row("select HasAttachment, Complete, TotalParts from wgheaders"), k.flags);
        EXPECT_EQ(MessageText(ref), Unix(ReadFile(parts / "expected_text.txt")));
        EXPECT_EQ(Job(tag, "InProcess"), "3");
    }
}

// A message listed before 8-bit names were read as the windows show them,
// its row holding the name in its bytes, finalized: that row stays the
// file's only one; a file new to it is listed as the windows show it.
TEST_P(FinalizeTest, ARowInTheBytesOfAnEightBitNameStaysItsFilesOnlyRow) {
    const std::string ref = "<old8@x>";
    AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 1});
    AddPart(1, ref, 1, 1);
    options.BodiesAsFiles = true;
    // One article with two uuencoded files, both with the byte E9 in their names. Only the first
    // has a row already, added below.
    test::WriteFile(dir / "p1", "From: a@x\r\nSubject: s\r\n\r\nbegin 644 caf\xe9.txt\r\n#86)C\r\n`\r\nend\r\n"
                                "begin 644 new \xe9t\xe9.txt\r\n#86)C\r\n`\r\nend\r\n");
    StorePart(dir / "p1", 1, ref, PartRef(ref, 1), Store::NewName);
    Query q(*conn);
    q.SQL.Add("insert into wgattach (HeaderID,FileName,Extension) values (:H,:N,'.txt')");
    q.ParamByName("H").SetString(ref);
    q.ParamByName("N").SetString("caf\xe9.txt");
    q.ExecSQL();
    const auto tag = AddJob({.header = ref, .params = PartRef(ref, 1)});
    LoadStore();
    Finalize({tag});
    Strings rows = Column("select FileName from wgattach");
    // The select has no order, so the names are sorted before they are compared.
    std::sort(rows.begin(), rows.end());
    // The known file keeps its single byte E9 and gets no second row. The new one is listed in
    // UTF-8, where the same letter is the two bytes C3 A9.
    EXPECT_EQ(rows, (Strings{"caf\xe9.txt", "new \xc3\xa9t\xc3\xa9.txt"}));
    EXPECT_EQ(Job(tag, "InProcess"), "3");
}

TEST_P(FinalizeTest, JobsThatCannotBeFinalizedAreLeftAsTheyWere) {
    const std::string ref = "<bad@x>";
    AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 2});
    AddPart(1, ref, 1, 0);
    AddPart(1, ref, 2, 0);
    // The description is set because the messages below quote it.
    const auto tag = AddJob({.description = "Get part 1 of 2: bad", .header = ref, .params = PartRef(ref, 1)});
    LoadStore();

    // Nothing retrieved yet.
    Finalize({tag});
    // The confirmation and the error. The list is never cleared in this test, so the totals grow
    // and the newest message is always the last entry.
    ASSERT_EQ(prompts->shown.size(), 2u);
    EXPECT_EQ(prompts->shown[1].instruction, "No segments are available...");
    EXPECT_EQ(prompts->shown[1].content,
              "No segments have been retrieved for job:\rGet part 1 of 2: bad\rFinalizing the job is not possible.");

    // A part whose file is missing.
    Exec("update " + PartsTableName(1) + " set GotPart=1 where Part=1");
    // The part is now marked as retrieved, so the run gets past the first check and fails on
    // loading the body.
    Finalize({tag});
    ASSERT_EQ(prompts->shown.size(), 4u);
    EXPECT_EQ(prompts->shown[3].instruction, "Segment not found...");
    EXPECT_EQ(prompts->shown[3].content, "Corvane Pro was not able to load the segment: " +
                                             BodyFilePath(options.BodiesPath, 1, ref, PartRef(ref, 1)).string());
    EXPECT_EQ(Cell(tag, qcolStatus), "H0:P999:TCombining parts...");

    // A text that breaks its bound is kept as MSGERR.TXT, then MSGERR-1.TXT.
    StorePart(Make("uu") / "part1.txt", 1, ref, PartRef(ref, 1), Store::NewName);
    // Eight bytes are fewer than the text of the post, so decoding fails although the part itself
    // is found.
    options.MaxTextBytes = 8;
    Finalize({tag});
    Finalize({tag});
    ASSERT_EQ(prompts->shown.size(), 8u);
    EXPECT_EQ(prompts->shown[5].instruction, "Error decoding text message...");
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message and leaves the reason after it open.
    EXPECT_EQ(prompts->shown[5].content.rfind("Error decoding message (message saved as MSGERR.TXT): \r\r", 0), 0u);
    EXPECT_EQ(prompts->shown[7].content.rfind("Error decoding message (message saved as MSGERR-1.TXT)", 0), 0u);
    // Two runs give two files with the same content: the second failure took a new name and did
    // not overwrite the first file.
    EXPECT_EQ(ReadFile(options.DataFolder / "MSGERR-1.TXT"), ReadFile(options.DataFolder / "MSGERR.TXT"));
    // The begin line is still there, so the article is saved as it was before decoding.
    EXPECT_NE(ReadFile(options.DataFolder / "MSGERR.TXT").find("begin 644 photo.jpg"), std::string::npos);

    // After four failed runs nothing has been stored or handed over, the job can be tried again,
    // and the flag for a queue edit is down.
    EXPECT_EQ(Count("wgmessage"), 0);
    EXPECT_EQ(Count("attachqueue"), 0);
    EXPECT_EQ(Job(tag, "InProcess"), "0");
    EXPECT_EQ(Row("select Retrieved, IsQueued from wgheaders"), (Strings{"0", "0"}));
    EXPECT_FALSE(Control().QueueEditInProgress);

    // The message's jobs are gone while the row still names one: said so.
    Exec("delete from queue");
    // The store is not loaded again after the delete, so it still lists the job, and the message
    // can quote its description.
    Finalize({tag});
    ASSERT_EQ(prompts->shown.size(), 10u);
    EXPECT_EQ(prompts->shown[9].instruction, "Job not found...");
    EXPECT_EQ(prompts->shown[9].content,
              "The job is no longer in the download queue:\rGet part 1 of 2: bad\rFinalizing the job is not possible.");
}

// Both engines run every test above, which covers their differences in collation and in handling
// raw bytes.
INSTANTIATE_TEST_SUITE_P(Engines, FinalizeTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
