// Merging partial sets and joining single parts, on SQLite and MariaDB, with
// bodies in files and in the database.
#include "messages/commands/MergeJoin.h"

#include <gtest/gtest.h>

#include <fstream>

#include "CommandTest.h"
#include "MergeSaveFakes.h"

namespace cvp {
namespace {

using test::CommandTest;
using test::EngineName;
using test::FixtureRow;
using test::Strings;

// Checks how incomplete sets are merged and single messages joined, by what is left in the tables
// and body folders. A table of part lists first tests the counting without a database. After that,
// fixtures write headers, parts and bodies, a test scripts the answers before it calls Merge or
// Join, and the results are read back with SQL and from disk. JoinTest derives from MergeTest to
// reuse its helpers and scripted windows.
TEST(CountMergedParts, GapsDuplicatesAndStrayNumbers) {
    // Wanted totals are lines, bytes and gaps. Gaps are the missing numbers below the highest part
    // present: 1, 2, 4 has one gap, and part 3 alone has two. The first row of a number counts and
    // a repeat adds nothing, so 1, 2, 2, 3 gives 1+2+3 = 6 lines, without the repeat's 100. The
    // last case sums to 10,000,000,000 bytes, more than 32 bits can hold.
    struct Case {
        const char* name;
        std::vector<PartLine> parts;
        PartTotals want;
    } cases[] = {
        {"all five", {{1, 1, 10}, {2, 2, 20}, {3, 3, 30}, {4, 4, 40}, {5, 5, 50}}, {15, 150, 0}},
        {"one gap", {{1, 1, 10}, {2, 2, 20}, {4, 4, 40}}, {7, 70, 1}},
        {"gap at the start", {{3, 3, 30}}, {3, 30, 2}},
        {"second of a number adds nothing", {{1, 1, 10}, {2, 2, 20}, {2, 100, 1000}, {3, 3, 30}}, {6, 60, 0}},
        {"part 0 adds nothing", {{0, 9, 90}, {1, 1, 10}}, {1, 10, 0}},
        {"nothing", {}, {0, 0, 0}},
        {"64-bit sizes", {{1, 1, 5'000'000'000}, {2, 1, 5'000'000'000}}, {2, 10'000'000'000, 0}},
    };
    for (const Case& c : cases) {
        const PartTotals t = CountMergedParts(c.parts);
        EXPECT_EQ(t.Lines, c.want.Lines) << c.name;
        EXPECT_EQ(t.Bytes, c.want.Bytes) << c.name;
        EXPECT_EQ(t.Gaps, c.want.Gaps) << c.name;
    }
}

class MergeTest : public CommandTest {
protected:
    // Two incomplete sets of a five-part post: <a@x> holds parts 1, 2, 4
    // and 5, <b@x> part 3; both selected, <b@x> lowest.
    void TwoSets(bool asFiles) {
        // Set before any StoreBody call, so that the bodies go to the storage the test is about to
        // check.
        options->BodiesAsFiles = asFiles;
        Build({{.ref = "<a@x>", .flags = "100000000", .selected = true},
               {.ref = "<b@x>", .flags = "100000000", .selected = true}});
        // Both headers claim five parts, but each counts just those it holds: 4 + 1 = 5, so the
        // two sets complete each other without overlap.
        Exec("update wgheaders set TotalParts=5, AvailParts=4 where MessageRef='<a@x>'");
        Exec("update wgheaders set TotalParts=5, AvailParts=1 where MessageRef='<b@x>'");
        for (int p : {1, 2, 4, 5}) {
            // Sizes are 100 times the part number, so the merged total shows whether a part was
            // lost or counted twice: 100+200+300+400+500 = 1500.
            AddPart("<a@x>", Part(p), p, 1, 100 * p);
            StoreBody("<a@x>", Part(p), "body " + std::to_string(p));
        }
        AddPart("<b@x>", Part(3), 3, 1, 300);
        StoreBody("<b@x>", Part(3), "body 3");
    }
    static std::string Part(int p) { return "<p" + std::to_string(p) + "@x>"; }
    std::string ReadFile(const std::filesystem::path& file) {
        // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty
        // string, so a missing body shows up as a failed comparison and not as an exception.
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Merge() {
        CommandEnv env = Env();
        MergeMessages(env);
    }
    void Join() {
        CommandEnv env = Env();
        JoinParts(env, windows);
    }
    // Each row of a select as its fields joined by blanks.
    Strings Lines(const std::string& sql) {
        Strings out;
        Query q(*conn);
        q.SQL.Add(sql);
        // The loop tests Eof before it reads, so a select without rows gives an empty list.
        for (q.Open(); !q.Eof(); q.Next()) {
            std::string line;
            for (int i = 0; i < q.FieldCount(); ++i)
                line += (i ? " " : "") + q.Fields(i).AsString();
            out.push_back(line);
        }
        q.Close();
        return out;
    }
    // Stands in for the user at the merge order window: a test sets its order beforehand and
    // afterwards reads in orderShown what the window was given.
    test::ScriptedMergeSave windows;
};

TEST_P(MergeTest, SetsBecomeTheLowestSelectedMessageWithAllParts) {
    for (bool asFiles : {true, false}) {
        SCOPED_TRACE(asFiles ? "body files" : "wgbodies");
        // Both storage kinds run within one test, so the rows of the first round have to go before
        // the sets are built again under the same references.
        Exec("delete from wgheaders");
        Exec("delete from wgbodies");
        Exec("delete from " + PartsTableName(1));
        TwoSets(asFiles);
        prompter->answers = {{kResultYes}};
        Merge();
        // <b@x> survives although it holds a single part, because it is the lowest selected row;
        // the number of parts a set brings does not decide it.
        EXPECT_EQ(Column("select MessageRef from wgheaders"), Strings{"<b@x>"});
        EXPECT_EQ(Row("select TotalParts, AvailParts, Complete, TotalLines, TotalBytes from wgheaders"),
                  (Strings{"5", "5", "1", "50", "1500"}));
        EXPECT_EQ(Column("select Part from " + PartsTableName(1) + " where HeaderID='<b@x>' order by Part"),
                  (Strings{"1", "2", "3", "4", "5"}));
        // The parts were stored under two headers, and after the merge each must still count as
        // fetched, or bodies already on disk would be downloaded again.
        EXPECT_EQ(Column("select GotPart from " + PartsTableName(1) + " order by Part"),
                  (Strings{"1", "1", "1", "1", "1"}));
        if (asFiles) {
            // Every stored part is where the survivor's reader looks for it.
            for (int p = 1; p <= 5; ++p)
                EXPECT_EQ(ReadFile(BodyFilePath(bodies, 1, "<b@x>", Part(p))), "body " + std::to_string(p)) << p;
            // The absorbed message's folder has to be gone as well, since no header points to it
            // any more.
            EXPECT_FALSE(std::filesystem::exists(BodyFolder(bodies, 1, "<a@x>")));
        } else {
            // In the database the bodies are found by HeaderID, so every row must have been moved
            // over to the survivor.
            EXPECT_EQ(Column("select distinct HeaderID from wgbodies"), Strings{"<b@x>"});
        }
    }
}

TEST_P(MergeTest, PartsMissingAtTheEndAreNoGapButOneInsideIs) {
    Build({{.ref = "<a@x>", .flags = "100000000", .selected = true},
           {.ref = "<b@x>", .flags = "100000000", .selected = true}});
    Exec("update wgheaders set TotalParts=5");
    // Parts 1, 2 and 4 of 5 are known, none of them fetched. Part 3 lies below the highest known
    // number and is a gap; part 5 lies above it and is not.
    AddPart("<a@x>", Part(1), 1, 0);
    AddPart("<a@x>", Part(2), 2, 0);
    AddPart("<b@x>", Part(4), 4, 0);
    prompter->answers = {{kResultYes}};
    Merge();
    // AvailParts is the total less the gaps, 5 - 1 = 4, not the three rows present. The bytes are
    // the sum of those three rows, 300.
    EXPECT_EQ(Row("select TotalParts, AvailParts, Complete, TotalBytes from wgheaders"),
              (Strings{"5", "4", "1", "300"}));
}

TEST_P(MergeTest, MoreGapsThanPartsStopAtNone) {
    Build({{.ref = "<a@x>", .flags = "100000000", .selected = true},
           {.ref = "<b@x>", .flags = "100000000", .selected = true}});
    Exec("update wgheaders set TotalParts=2");
    // Part 5 alone leaves parts 1 to 4 as gaps. With a total of 2 the subtraction would give 2 - 4
    // = -2, and AvailParts must stop at 0.
    AddPart("<a@x>", Part(5), 5, 0);
    prompter->answers = {{kResultYes}};
    Merge();
    EXPECT_EQ(Row("select TotalParts, AvailParts, Complete from wgheaders"), (Strings{"2", "0", "1"}));
}

TEST_P(MergeTest, APartWhoseBodyFileIsGoneIsFetchedAgain) {
    TwoSets(true);
    // The row of part 4 still says it is fetched, but its file is gone when the merge looks for
    // it.
    std::filesystem::remove(BodyFilePath(bodies, 1, "<a@x>", Part(4)));
    prompter->answers = {{kResultYes}};
    Merge();
    // The flag follows the file, not the old row: part 4 falls back to 0 and can be fetched again,
    // while the other four keep their 1.
    EXPECT_EQ(Column("select GotPart from " + PartsTableName(1) + " order by Part"),
              (Strings{"1", "1", "1", "0", "1"}));
}

TEST_P(MergeTest, AbsorbedTextsAttachmentsGoAndJobsFollowTheSurvivor) {
    TwoSets(false);
    Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<a@x>', 'h', 'b')");
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<a@x>', 'f.bin', '')");
    // The waiting job names the absorbed header <a@x>. It must be pointed at <b@x>, since it would
    // otherwise refer to a header that no longer exists.
    Exec("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, Bytes, "
         "JobParams, Priority, Error, OnHold, HeaderID) values ('GETBODY', 'd', 1, 1, 10, '4', 100, '<p4@x>', 5, 0, "
         "0, '<a@x>')");
    prompter->answers = {{kResultYes}};
    Merge();
    // The text and attachment rows belonged to <a@x> and are deleted, not handed on to the
    // survivor.
    EXPECT_EQ(Column("select count(*) from wgmessage"), Strings{"0"});
    EXPECT_EQ(Column("select count(*) from wgattach"), Strings{"0"});
    EXPECT_EQ(Column("select HeaderID from queue"), Strings{"<b@x>"});
}

TEST_P(MergeTest, RefusalsNameTheirReasonAndWriteNothing) {
    struct Case {
        const char* name;
        std::vector<FixtureRow> rows;
        const char* reason;
    } cases[] = {
        {"complete",
         {{.ref = "<a@x>", .flags = "100000000", .selected = true},
          {.ref = "<b@x>", .flags = "110000000", .selected = true}},
         "complete messages"},
        // A container left without members (one with members names them).
        {"container",
         {{.ref = "<~g@x>", .dummy = true, .selected = true},
          {.ref = "<b@x>", .flags = "100000000", .selected = true}},
         "container messages"},
        {"replies",
         {{.ref = "<a@x>", .flags = "100000000", .selected = true},
          {.ref = "<r@x>", .flags = "100000000", .parent = 0},
          {.ref = "<b@x>", .flags = "100000000", .selected = true}},
         "child messages"},
    };
    for (const Case& c : cases) {
        Exec("delete from wgheaders");
        Build(c.rows);
        // Cleared for each case, because the count of prompts checked below starts from zero.
        prompter->shown.clear();
        prompter->answers = {{kResultYes}};
        Merge();
        // Two prompts: the question answered with Yes, then the refusal. The refusal therefore
        // comes after the question.
        ASSERT_EQ(prompter->shown.size(), 2u) << c.name;
        EXPECT_EQ(prompter->shown[1].instruction, "Unable to merge messages") << c.name;
        EXPECT_NE(prompter->shown[1].content.find(c.reason), std::string::npos) << c.name;
        // Only the "complete" case starts with a message marked complete; a count above the
        // expected one would mean that the merge had written its result in spite of the refusal.
        EXPECT_EQ(Column("select count(*) from wgheaders where Complete=1"),
                  Strings{std::string(c.name) == std::string("complete") ? "1" : "0"})
            << c.name;
        // A container row lives in the list and has no header in the table, so the case that
        // starts with one expects one header fewer than it has rows.
        EXPECT_EQ(Column("select count(*) from wgheaders").at(0), std::to_string(c.rows.size() - (c.rows[0].dummy ? 1 : 0)));
    }
}

TEST_P(MergeTest, AFailureUndoesTheRowsAndPutsTheMovedFilesBack) {
    TwoSets(true);
    // A third set in a workgroup whose parts table is gone: merged last, it fails.
    test::AddHeader(*conn, test::Header("<c@x>", 2, 10, 46000));
    MessageList& rows = list->Rows();
    std::vector<FixtureRow> fixture = {{.ref = "<c@x>", .flags = "100000000", .selected = true},
                                       {.ref = "<a@x>", .flags = "100000000", .selected = true},
                                       {.ref = "<b@x>", .flags = "100000000", .selected = true}};
    // The headers are already in the database from TwoSets and AddHeader, so this call sets up
    // just the list; the count of 3 further down relies on that.
    Build(fixture, 0, false);
    ASSERT_EQ(rows.size(), 3u);
    prompter->answers = {{kResultYes}};
    Merge();
    ASSERT_FALSE(prompter->shown.empty());
    EXPECT_EQ(prompter->shown.back().instruction, "The command could not be completed");
    EXPECT_EQ(Column("select count(*) from wgheaders"), Strings{"3"});
    // Both references must be back in the parts table. A half-undone merge would show <b@x> alone.
    EXPECT_EQ(Column("select distinct HeaderID from " + PartsTableName(1) + " order by HeaderID"),
              (Strings{"<a@x>", "<b@x>"}));
    // A database rollback does not touch files, so the moved bodies have to be put back
    // separately. They must be readable under <a@x> again, with no copy left under <b@x>.
    for (int p : {1, 2, 4, 5})
        EXPECT_EQ(ReadFile(BodyFilePath(bodies, 1, "<a@x>", Part(p))), "body " + std::to_string(p)) << p;
    EXPECT_FALSE(std::filesystem::exists(BodyFilePath(bodies, 1, "<b@x>", Part(1))));
}

TEST_P(MergeTest, NoToTheQuestionLeavesAllAlone) {
    TwoSets(true);
    prompter->answers = {{kResultNo}};
    Merge();
    EXPECT_EQ(Column("select count(*) from wgheaders"), Strings{"2"});
    EXPECT_TRUE(std::filesystem::exists(BodyFilePath(bodies, 1, "<a@x>", Part(1))));
}

// Three single messages, one with a subject that holds " Msg: ".
class JoinTest : public MergeTest {
protected:
    void ThreeSingles(bool asFiles) {
        options->BodiesAsFiles = asFiles;
        // The first subject ends in the reference of another selected message. Were the reference
        // taken from the displayed text, <s1@x> could be mistaken for <s3@x>.
        Build({{.ref = "<s1@x>", .subject = "one Msg: <s3@x>", .flags = "111110000", .selected = true},
               {.ref = "<s2@x>", .subject = "two", .flags = "111110000", .selected = true},
               {.ref = "<s3@x>", .subject = "three", .flags = "111110000", .selected = true}});
        int k = 0;
        for (const char* ref : {"<s1@x>", "<s2@x>", "<s3@x>"}) {
            ++k;
            Exec(std::string("update wgheaders set TotalLines=") + std::to_string(10 * k) + ", TotalBytes='" +
                 std::to_string(1000 * k) + "', ArticleIndex='" + std::to_string(70 + k) +
                 "', IsSaved=1, HasAttachment=1, FileType='AVI' where MessageRef='" + ref + "'");
            // A single message is its own part 1, so header and part carry the same reference.
            AddPart(ref, ref, 1, 1);
            StoreBody(ref, ref, "stored");
            Exec(std::string("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('") + ref + "', 'h', 'b')");
            Exec(std::string("insert into wgattach (HeaderID, FileName, SavePath) values ('") + ref + "', 'f', '')");
            Exec(std::string("insert into queuedata (MessageID, Priority, Subject, OnHold, SourceOnly, AutoSave, "
                             "PPSetID) values ('") + ref + "', 5, 's', 0, 0, 0, 0)");
        }
    }
};

TEST_P(JoinTest, SinglesBecomePartsInTheChosenOrderAndNothingStoredStays) {
    for (bool asFiles : {true, false}) {
        SCOPED_TRACE(asFiles ? "body files" : "wgbodies");
        for (const char* t : {"wgheaders", "wgbodies", "wgmessage", "wgattach", "queuedata"})
            Exec(std::string("delete from ") + t);
        Exec("delete from " + PartsTableName(1));
        ThreeSingles(asFiles);
        // The numbers are positions in the list shown to the user, so 2, 0, 1 makes the third
        // message part 1, the first part 2 and the second part 3.
        windows.order = std::vector<int>{2, 0, 1};  // three, one, two
        Join();
        ASSERT_EQ(windows.orderShown.size(), 3u);
        // Subject and reference reach the window as separate fields, which keeps the "Msg:" inside
        // the subject harmless.
        EXPECT_EQ(windows.orderShown[0].Subject, "one Msg: <s3@x>");
        EXPECT_EQ(windows.orderShown[0].MessageRef, "<s1@x>");
        // <s3@x> is both the lowest selected row and the first in the chosen order, so this result
        // alone does not tell which of the two picks the survivor.
        EXPECT_EQ(Column("select MessageRef from wgheaders"), Strings{"<s3@x>"});
        // Lines add up to 10+20+30 = 60 and bytes to 6000. The flags for retrieved, attachment and
        // saved drop to 0, because nothing that was stored is kept.
        EXPECT_EQ(Row("select TotalParts, AvailParts, Complete, TotalLines, TotalBytes, Retrieved, HasAttachment, "
                      "IsSaved from wgheaders"),
                  (Strings{"3", "3", "1", "60", "6000", "0", "0", "0"}));
        // Each new part takes its article number from the header it came from, 73 for <s3@x>, and
        // has GotPart 0, so it can be fetched afresh as part of the joined post.
        EXPECT_EQ(Lines("select MessageRef, Part, GotPart, MessageID from " + PartsTableName(1) + " order by Part"),
                  (Strings{"<s3@x> 1 0 73", "<s1@x> 2 0 71", "<s2@x> 3 0 72"}));
        EXPECT_EQ(Column("select count(*) from wgmessage"), Strings{"0"});
        EXPECT_EQ(Column("select count(*) from wgattach"), Strings{"0"});
        EXPECT_EQ(Column("select MessageID from queuedata"), Strings{"<s3@x>"});
        EXPECT_EQ(Column("select count(*) from wgbodies"), Strings{"0"});
        for (const char* ref : {"<s1@x>", "<s2@x>", "<s3@x>"})
            EXPECT_FALSE(std::filesystem::exists(BodyFolder(bodies, 1, ref))) << ref;
    }
}

TEST_P(JoinTest, CancelAndRefusalsLeaveEverything) {
    ThreeSingles(true);
    // An empty optional means the window was cancelled, which differs from an empty order.
    windows.order = std::nullopt;
    Join();
    EXPECT_EQ(Column("select count(*) from wgheaders"), Strings{"3"});
    EXPECT_TRUE(std::filesystem::exists(BodyFolder(bodies, 1, "<s2@x>")));

    Exec("delete from wgheaders");
    Build({{.ref = "<~g@x>", .dummy = true, .selected = true},
           {.ref = "<a@x>", .parent = 0},
           {.ref = "<b@x>", .selected = true}});
    // An order is present, so a refusal cannot be confused with a cancel. Clearing orderShown
    // matters because the cancelled run may have filled it.
    windows.order = std::vector<int>{};
    windows.orderShown.clear();
    Join();
    ASSERT_FALSE(prompter->shown.empty());
    EXPECT_EQ(prompter->shown.back().instruction, "Unable to join selected messages");
    // The refusal comes before the window: the user is not asked for an order that could not be
    // used.
    EXPECT_TRUE(windows.orderShown.empty());
    EXPECT_EQ(Column("select count(*) from wgheaders"), Strings{"2"});
}

// Engine::ADS is the SQLite run and Engine::MySQL the MariaDB run.
INSTANTIATE_TEST_SUITE_P(Engines, MergeTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);
// JoinTest needs its own instantiation, because the one for MergeTest does not reach tests of a
// derived fixture.
INSTANTIATE_TEST_SUITE_P(Engines, JoinTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
