// Importing NZB files (written by xml.etree) into the database, on SQLite and
// on MariaDB: the rows an imported file becomes, skipping what is there,
// queuing, and an NZB that fails leaving nothing behind.
#include <gtest/gtest.h>

#include "NzbFixture.h"
#include "core/db/DatabaseError.h"
#include "queue/NzbImport.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::FileSpec;
using test::SegSpec;
using test::WriteNzb;

class NzbImportTest : public test::SchemaDbTest {
protected:
    test::TempDir dir{"nzbimport"};

    std::vector<std::string> Row(const std::string& ref) {
        std::vector<std::string> out;
        Query q(*conn);
        q.SQL.Add(
            "select WorkgroupID,NewsgroupID,FolderID,Subject,Sender,Reference,TotalParts,AvailParts,Complete,"
            "TotalBytes,HasAttachment,FileType,IsAvailable,Retrieved,IsRead,IsDeleted,IsQueued,IsNew,ArticleIndex,"
            "ThreadSubject from wgheaders where MessageRef=:R");
        q.ParamByName("R").SetString(ref);
        q.Open();
        if (!q.Eof())
            for (int i = 0; i < q.FieldCount(); ++i)
                out.push_back(q.Fields(i).IsNull() ? "~" : q.Fields(i).AsString());
        return out;
    }
    std::string Parts(const std::string& ref) {
        std::string out;
        Query q(*conn);
        q.SQL.Add("select Part,MessageRef,ByteCount,MessageID,NewsgroupID,GotPart from wgparts00 where HeaderID=:R "
                  "order by Part");
        q.ParamByName("R").SetString(ref);
        for (q.Open(); !q.Eof(); q.Next())
            out += q.Fields(0).AsString() + " " + q.Fields(1).AsString() + " " + q.Fields(2).AsString() + " " +
                   q.Fields(3).AsString() + " " + q.Fields(4).AsString() + " " + q.Fields(5).AsString() + "\n";
        return out;
    }
};

const std::vector<FileSpec> kTwoFiles = {
    {"Road Poster <road@example.net>",
     "Road trip [1/2] - \"road.part01.rar\" yEnc (1/3)",
     "1700000000",
     {"alt.binaries.road", "alt.binaries.test"},
     {{"2", "600", "r2@example"}, {"1", "700", "r1@example"}, {"3", "500", "r3@example"}}},
    {"Road Poster <road@example.net>",
     "Road trip [2/2] - \"road.par2\" yEnc (1/4)",
     "1700000100",
     {"alt.binaries.road"},
     {{"1", "100", "p1@example"}, {"2", "200", "p2@example"}, {"4", "400", "p4@example"}, {"5", "9", "bad id"}}},
};

TEST_P(NzbImportTest, EachFileBecomesAnImportedMessageWithItsParts) {
    const auto nzb = WriteNzb(dir, "road.nzb", kTwoFiles);
    const NzbImportReport r = ImportNzbFile(*conn, nzb.string(), {});
    EXPECT_EQ(r.Imported, 2);
    EXPECT_EQ(r.Queued, 0);
    EXPECT_EQ(r.InvalidSegments, 1);
    ASSERT_EQ(r.Files.size(), 2u);
    EXPECT_EQ(r.Files[0].MessageRef, "<r1@example>");
    EXPECT_EQ(r.Files[1].MessageRef, "<p1@example>");

    EXPECT_EQ(Row("<r1@example>"),
              (std::vector<std::string>{"0", "0", "0", "Road trip [1/2] - \"road.part01.rar\" yEnc", kTwoFiles[0].poster,
                                        "alt.binaries.road,alt.binaries.test", "3", "3", "1", "1800", "1", "RAR", "1",
                                        "0", "0", "0", "0", "1", "0", "Road trip - \"road.part01.rar\" yEnc"}));
    const auto par = Row("<p1@example>");
    ASSERT_EQ(par.size(), 20u);
    EXPECT_EQ(par[5], "alt.binaries.road");
    EXPECT_EQ(par[6], "4");  // the highest number
    EXPECT_EQ(par[7], "3");  // the segments present
    EXPECT_EQ(par[8], "0");
    EXPECT_EQ(par[9], "700");
    EXPECT_EQ(par[11], "PAR");
    EXPECT_EQ(Parts("<r1@example>"), "1 <r1@example> 700 0 0 0\n2 <r2@example> 600 0 0 0\n3 <r3@example> 500 0 0 0\n");
    EXPECT_EQ(Parts("<p1@example>"), "1 <p1@example> 100 0 0 0\n2 <p2@example> 200 0 0 0\n4 <p4@example> 400 0 0 0\n");
    // The date, from Unix seconds, as the local wall clock.
    Query q(*conn);
    q.SQL.Add("select MsgDate from wgheaders where MessageRef='<r1@example>'");
    q.Open();
    const std::int64_t unix = ToUnixUTC(q.Fields(0).AsDateTime());
    time_t t = 1700000000;
    struct tm local;
    localtime_r(&t, &local);
    EXPECT_EQ(unix, 1700000000 + local.tm_gmtoff);
}

TEST_P(NzbImportTest, AFileAlreadyImportedIsReportedAndSkipped) {
    const auto nzb = WriteNzb(dir, "road.nzb", kTwoFiles);
    ImportNzbFile(*conn, nzb.string(), {});
    Exec("update wgheaders set IsRead=1 where MessageRef='<r1@example>'");

    // The same NZB again, and one that adds a file to one of them and
    // repeats a file within itself.
    auto more = kTwoFiles;
    more.push_back({"p", "new \"n.bin\"", "1", {"g"}, {{"1", "5", "n1@example"}}});
    more.push_back({"p", "new again \"n.bin\"", "1", {"g"}, {{"1", "5", "n1@example"}}});
    const auto nzb2 = WriteNzb(dir, "more.nzb", more);
    const NzbImportReport again = ImportNzbFile(*conn, nzb.string(), {});
    EXPECT_EQ(again.Imported, 0);
    EXPECT_EQ(again.AlreadyImported, 2);
    const NzbImportReport r = ImportNzbFile(*conn, nzb2.string(), {});
    EXPECT_EQ(r.Imported, 1);
    EXPECT_EQ(r.AlreadyImported, 3);
    EXPECT_NE(r.Summary().find("1 imported, 3 already imported (skipped)"), std::string::npos) << r.Summary();
    EXPECT_EQ(Count("wgheaders"), 3);
    EXPECT_EQ(Count("wgparts00"), 7);
    EXPECT_EQ(One("select IsRead from wgheaders where MessageRef='<r1@example>'"), "1");  // left as it was
}

// An import that a lost session cut kept on MariaDB's MyISAM tables the
// rows that went in: the message and its first part. Imported again, the
// message gets the parts it lacks and counts as imported; elsewhere the
// import went whole or not at all, and a message there is left as it is.
TEST_P(NzbImportTest, AMessageWhoseImportWasCutGetsItsMissingPartsFromTheNextImport) {
    const auto nzb = WriteNzb(dir, "road.nzb", kTwoFiles);
    ImportNzbFile(*conn, nzb.string(), {});
    const std::string whole = Parts("<r1@example>");
    Exec("delete from wgparts00 where MessageRef in ('<r2@example>','<r3@example>')");
    const std::string cut = Parts("<r1@example>");

    const NzbImportReport r = ImportNzbFile(*conn, nzb.string(), {.Queue = true});
    const bool completed = GetParam() == Engine::MySQL;
    EXPECT_EQ(r.Imported, completed ? 1 : 0);
    EXPECT_EQ(r.AlreadyImported, completed ? 1 : 2);
    EXPECT_EQ(r.Queued, 2);
    EXPECT_EQ(Parts("<r1@example>"), completed ? whole : cut);
}

// Indexers' NZB files often hold an entry without a usable segment: the
// others are imported, and the one left out is reported with its subject,
// its line (as Python's expat counts it) and the reason.
TEST_P(NzbImportTest, AnEntryWithoutUsableSegmentsIsLeftOutAndTheRestImported) {
    std::vector<FileSpec> files = kTwoFiles;
    files.push_back({"p", "three \"c.bin\"", "1", {"g"}, {{"1", "5", "c1@example"}}});
    files.insert(files.begin() + 1, {"p", "broken \"b.bin\"", "1", {"g"}, {{"1", "5", "no id"}}});
    files.push_back({"p", "four \"d.bin\"", "1", {"g"}, {{"1", "5", "d1@example"}}});
    const auto nzb = WriteNzb(dir, "indexer.nzb", files);
    const NzbImportReport r = ImportNzbFile(*conn, nzb.string(), {.Queue = true});
    EXPECT_EQ(r.Imported, 4);
    EXPECT_EQ(r.Queued, 4);
    EXPECT_EQ(Count("wgheaders"), 4);
    ASSERT_EQ(r.LeftOutCount, 1);
    ASSERT_EQ(r.LeftOut.size(), 1u);
    EXPECT_EQ(r.LeftOut[0].Subject, "broken \"b.bin\"");
    EXPECT_EQ(r.LeftOut[0].Reason, "holds no usable segment (1 segment has no Message-ID or part number)");
    int status = -1;
    const std::string line =
        test::RunCommand(std::string(test::SystemPython()) +
                             " -c 'import sys, xml.parsers.expat as x\n"
                             "p = x.ParserCreate(namespace_separator=\" \")\nlines = []\n"
                             "p.StartElementHandler = lambda n, a: lines.append(p.CurrentLineNumber) if n.endswith(\" "
                             "file\") else None\n"
                             "p.ParseFile(open(sys.argv[1], \"rb\"))\nprint(lines[1])' '" +
                             nzb.string() + "'",
                         &status);
    ASSERT_EQ(status, 0) << line;
    EXPECT_EQ(r.LeftOut[0].Line, std::stoi(line));
    EXPECT_NE(r.Summary().find(", 1 file left out: \"broken \"b.bin\"\" (line " + std::to_string(r.LeftOut[0].Line) +
                               "): holds no usable segment"),
              std::string::npos)
        << r.Summary();
}

TEST_P(NzbImportTest, AnNzbThatFailsLeavesNothingBehind) {
    // No file with a usable segment at all: the NZB is refused whole.
    const std::vector<FileSpec> bad = {{"p", "empty \"e.bin\"", "1", {"g"}, {}},
                                       {"p", "bad ids \"f.bin\"", "1", {"g"}, {{"1", "5", "no id"}}}};
    const auto nzb = WriteNzb(dir, "bad.nzb", bad);
    try {
        ImportNzbFile(*conn, nzb.string(), {.Queue = true});
        ADD_FAILURE() << "imported";
    } catch (const NzbError& e) {
        EXPECT_NE(std::string(e.what()).find("bad.nzb: line "), std::string::npos) << e.what();
        EXPECT_NE(e.Message().find("\"empty \"e.bin\"\" holds no usable segment"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_EQ(Count("wgparts00"), 0);
    EXPECT_EQ(Count("queuedata"), 0);
    EXPECT_FALSE(conn->InTransaction());

    // The database refuses a part of the second file: the first file's
    // rows go too.
    if (GetParam() == Engine::ADS)
        Exec("create trigger nzb_refuse before insert on wgparts00 when new.MessageRef='<p2@example>' "
             "begin select raise(abort, 'refused'); end");
    else
        Exec("create trigger nzb_refuse before insert on wgparts00 for each row begin "
             "if new.MessageRef='<p2@example>' then signal sqlstate '45000' set message_text='refused'; end if; end");
    EXPECT_THROW(ImportNzbFile(*conn, WriteNzb(dir, "refused.nzb", kTwoFiles).string(), {.Queue = true}),
                 DatabaseError);
    Exec("drop trigger nzb_refuse");
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_EQ(Count("wgparts00"), 0);
    EXPECT_EQ(Count("queuedata"), 0);
    EXPECT_FALSE(conn->InTransaction());

    // A file that cannot be read at all.
    EXPECT_THROW(ImportNzbFile(*conn, (dir / "missing.nzb").string(), {}), NzbError);
    // The good files import afterwards.
    EXPECT_EQ(ImportNzbFile(*conn, WriteNzb(dir, "good.nzb", kTwoFiles).string(), {}).Imported, 2);
}

// A job keeps 200 bytes of its save folder: a longer one is refused with
// the reason, on every engine, rather than cut (the files would be saved
// somewhere else). A folder of 200 bytes, or a longer one when nothing is
// queued, imports.
TEST_P(NzbImportTest, ASaveFolderLongerThanAJobKeepsIsRefused) {
    const auto nzb = WriteNzb(dir, "long.nzb", kTwoFiles);
    const std::string longer = "/tmp/" + std::string(295, 'd');
    try {
        ImportNzbFile(*conn, nzb.string(), {.Queue = true, .SaveDir = longer});
        ADD_FAILURE() << "imported";
    } catch (const NzbError& e) {
        EXPECT_EQ(e.Message(), "the save folder is 300 bytes long; a download keeps at most 200: " + longer);
    }
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_EQ(Count("queuedata"), 0);
    EXPECT_FALSE(conn->InTransaction());
    EXPECT_EQ(ImportNzbFile(*conn, nzb.string(), {.SaveDir = longer}).Imported, 2);
    Exec("delete from wgheaders");
    Exec("delete from wgparts00");
    const std::string whole = "/tmp/" + std::string(195, 'd');
    EXPECT_EQ(ImportNzbFile(*conn, nzb.string(), {.Queue = true, .SaveDir = whole}).Queued, 2);
    EXPECT_EQ(Column("select distinct SaveDir from queuedata"), std::vector<std::string>{whole});
}

TEST_P(NzbImportTest, QueuesTheChosenFilesAsTheListDoes) {
    const auto nzb = WriteNzb(dir, "road.nzb", kTwoFiles);
    NzbImportOptions o;
    o.Queue = true;
    o.Priority = 3;
    o.OnHold = true;
    o.SaveDir = " /tmp/saves/road ";
    o.PPSetID = 7;
    o.Include = [](std::size_t index, const NzbFile&) { return index != 1; };
    const NzbImportReport r = ImportNzbFile(*conn, nzb.string(), o);
    EXPECT_EQ(r.Imported, 1);
    EXPECT_EQ(r.Queued, 1);
    EXPECT_EQ(r.NotChosen, 1);
    EXPECT_EQ(Count("wgheaders"), 1);
    Query q(*conn);
    q.SQL.Add("select MessageID,Priority,Subject,OnHold,SaveDir,SourceOnly,PPSetID from queuedata");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fields(0).AsString(), "<r1@example>");
    EXPECT_EQ(q.Fields(1).AsInteger(), 3);
    EXPECT_EQ(q.Fields(2).AsString(), "Road trip [1/2] - \"road.part01.rar\" yEnc");
    EXPECT_EQ(q.Fields(3).AsInteger(), 1);
    EXPECT_EQ(q.Fields(4).AsString(), "/tmp/saves/road");
    EXPECT_EQ(q.Fields(5).AsInteger(), 0);
    EXPECT_EQ(q.Fields(6).AsInteger(), 7);
    q.Next();
    EXPECT_TRUE(q.Eof());
}

// Messages of the NZB that are stored already (in a workgroup, a Saved
// Items folder, the Trash, the queue): with a download asked for, each is
// queued where it is unless deleted or queued already, and the report says
// where they are.
TEST_P(NzbImportTest, KnownMessagesAreQueuedWhereTheyAre) {
    Exec("insert into workgroups (WorkGroupID, Description) values (4, 'Binaries')");
    Exec("insert into workgroups (WorkGroupID, Description, IsFolder) values (9, 'Keepers', 1)");
    auto stored = [&](const std::string& ref, int wg, int folder, int deleted, int queued, int saved = 0) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,WorkgroupID,NewsgroupID,FolderID,");
        q.SQL.Add("Sender,Subject,MsgDate,TotalParts,AvailParts,Complete,IsAvailable,IsDeleted,IsQueued,TotalBytes,");
        q.SQL.Add("IsSaved,Retrieved) values (:R,'1','s',:W,0,:F,'p','s',:D,1,1,1,1,:X,:Q,'0',:S,:S)");
        q.ParamByName("S").SetInt(saved);
        q.ParamByName("R").SetString(ref);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("F").SetInt(folder);
        q.ParamByName("X").SetInt(deleted);
        q.ParamByName("Q").SetInt(queued);
        q.ParamByName("D").SetDateTime(Now());
        q.ExecSQL();
    };
    stored("<k1@example>", 4, 0, 0, 0);  // in a workgroup
    stored("<k2@example>", 4, 9, 0, 0);  // in a Saved Items folder
    stored("<k3@example>", 4, 0, 1, 0);  // in the Trash
    stored("<k4@example>", 4, 0, 0, 1);  // queued already
    stored("<k5@example>", 4, 0, 0, 0, 1);  // retrieved and saved before: a request would queue nothing
    std::vector<FileSpec> files;
    for (int i = 1; i <= 5; ++i)
        files.push_back({"p",
                         "known \"k" + std::to_string(i) + ".bin\"",
                         "1",
                         {"g"},
                         {{"1", "5", "k" + std::to_string(i) + "@example"}}});
    files.push_back({"p", "new \"n.bin\"", "1", {"g"}, {{"1", "5", "n1@example"}}});
    const auto nzb = WriteNzb(dir, "known.nzb", files);

    // Only imported: nothing queued, the places said all the same.
    const NzbImportReport plain = ImportNzbFile(*conn, nzb.string(), {});
    EXPECT_EQ(plain.Imported, 1);
    EXPECT_EQ(plain.AlreadyImported, 5);
    EXPECT_EQ(plain.Queued, 0);
    EXPECT_EQ(Count("queuedata"), 0);

    const NzbImportReport r = ImportNzbFile(*conn, nzb.string(), {.Queue = true, .Priority = 2});
    EXPECT_EQ(r.Imported, 0);
    EXPECT_EQ(r.AlreadyImported, 6);
    EXPECT_EQ(r.Queued, 3);
    EXPECT_EQ(r.QueuedWhereTheyAre, 3);
    EXPECT_EQ(Column("select MessageID from queuedata order by MessageID"),
              (std::vector<std::string>{"<k1@example>", "<k2@example>", "<n1@example>"}));
    EXPECT_EQ(Column("select distinct Priority from queuedata"), std::vector<std::string>{"2"});
    EXPECT_EQ(r.KnownPlaces(),
              "workgroup \"Binaries\" (3, 1 queued, 1 in the queue already, 1 saved before), Saved Items folder "
              "\"Keepers\" (1, 1 queued), the Trash (1), Imported Messages (1, 1 queued)");
    EXPECT_NE(r.Summary().find(", 3 queued, 6 already imported in workgroup \"Binaries\""), std::string::npos)
        << r.Summary();
    EXPECT_EQ(Count("wgheaders"), 6);
}

TEST_P(NzbImportTest, SegmentsOfAnotherMessageAndLongTextsAreKeptOut) {
    // A part that a newsgroup's post already stored, and texts wider than
    // the columns (cut on a character boundary).
    Exec("insert into wgparts00 (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) "
         "values ('<other@x>','0','<t2@example>',0,1,0,1)");
    std::string subject = "\"long.bin\" ";
    while (subject.size() < 300)
        subject += "\xC3\xA9";  // é
    std::string poster(150, 'p');
    poster += "\xC3\xA9";
    const std::vector<FileSpec> files = {
        {poster, subject, "1", {"g"}, {{"1", "10", "t1@example"}, {"2", "20", "t2@example"}, {"3", "30", "t3@example"}}}};
    const NzbImportReport r = ImportNzbFile(*conn, WriteNzb(dir, "t.nzb", files).string(), {});
    EXPECT_EQ(r.Imported, 1);
    EXPECT_EQ(r.TakenSegments, 1);
    const auto row = Row("<t1@example>");
    ASSERT_EQ(row.size(), 20u);
    EXPECT_EQ(row[6], "3");
    EXPECT_EQ(row[7], "2");
    EXPECT_EQ(row[8], "0");
    EXPECT_EQ(row[9], "40");
    const std::size_t subjectWidth = GetParam() == Engine::ADS ? 240 : 255;
    EXPECT_LE(row[3].size(), subjectWidth);
    EXPECT_GE(row[3].size(), subjectWidth - 1);
    EXPECT_EQ(row[3], subject.substr(0, row[3].size()));
    EXPECT_NE(static_cast<unsigned char>(row[3].back()), 0xC3);  // not half a character
    if (GetParam() == Engine::MySQL)
        EXPECT_EQ(row[4], std::string(140, 'p'));
    else
        EXPECT_EQ(row[4], poster);
    EXPECT_EQ(One("select HeaderID from wgparts00 where MessageRef='<t2@example>'"), "<other@x>");
}

TEST_P(NzbImportTest, TheMessagesKeepTheServerTheirJobsStartAt) {
    // Servers: 1 outside the groups, 2 disabled in group 1, 3 and 4 in group 2.
    for (const char* row : {"(1,'one','h',0,0)", "(2,'two','h',1,1)", "(4,'four','h',2,0)", "(3,'three','h',2,0)"})
        Exec(std::string("insert into servers (ServerID,ServerName,ServerAddr,Priority,Disabled) values ") + row);
    const NzbImportReport r = ImportNzbFile(*conn, WriteNzb(dir, "road.nzb", kTwoFiles).string(), {});
    EXPECT_EQ(r.SourceServerID, 3);
    EXPECT_EQ(Column("select distinct NewsgroupID from wgheaders"), std::vector<std::string>{"3"});
    EXPECT_EQ(Column("select distinct WorkgroupID from wgheaders"), std::vector<std::string>{"0"});
    EXPECT_EQ(Column("select distinct NewsgroupID from wgparts00"), std::vector<std::string>{"0"});
    Exec("delete from servers where ServerID<>1");
    Exec("delete from wgheaders");
    Exec("delete from wgparts00");
    EXPECT_EQ(ImportNzbFile(*conn, WriteNzb(dir, "road.nzb", kTwoFiles).string(), {}).SourceServerID, 1);
}

TEST_P(NzbImportTest, FilesOfManyPartsAreStoredWhole) {
    // Counts around the statement sizes: every part in, once.
    std::vector<FileSpec> files;
    for (int count : {1, 3, 64, 85, 256, 301}) {
        FileSpec f{"p", "\"m" + std::to_string(count) + ".bin\"", "1", {"g"}, {}};
        for (int n = 1; n <= count; ++n)
            f.segments.push_back({std::to_string(n), "7", "m" + std::to_string(count) + "." + std::to_string(n) + "@x"});
        files.push_back(f);
    }
    const NzbImportReport r = ImportNzbFile(*conn, WriteNzb(dir, "many.nzb", files).string(), {});
    EXPECT_EQ(r.Imported, 6);
    EXPECT_EQ(Count("wgparts00"), 1 + 3 + 64 + 85 + 256 + 301);
    EXPECT_EQ(Column("select AvailParts from wgheaders order by AvailParts"),
              (std::vector<std::string>{"1", "3", "64", "85", "256", "301"}));
    EXPECT_EQ(Column("select TotalBytes from wgheaders where MessageRef='<m301.1@x>'"),
              std::vector<std::string>{std::to_string(301 * 7)});
    EXPECT_EQ(Count("wgparts00", "HeaderID='<m85.1@x>' and Part between 1 and 85"), 85);
}

INSTANTIATE_TEST_SUITE_P(Engines, NzbImportTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
