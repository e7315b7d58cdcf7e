// Data.cvp: the message store written on one engine and read into the
// other, where workgroups, newsgroups and folders carry other ids. Texts
// come back byte for byte (lines that look like the file's own markers
// included), bodies go where the receiving program keeps them, and records
// of headers the file lacks are skipped and counted.
#include <gtest/gtest.h>

#include "backup/ConfigTransfer.h"
#include "backup/DataFile.h"
#include "core/base/BodyFiles.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "schema/Schema108.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

#ifndef CVP_CVP_READER
// This default is relative, so it holds only when the tests run from the folder that contains
// tests/; a build can define the macro itself to point elsewhere.
#define CVP_CVP_READER "tests/backup/cvp_reader.py"
#endif

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestDatabase;

// One engine's test database with the schema built and the tables used here emptied, so that the
// fixed ids and counts of the tests meet no other rows. Tests must check ok first: when the
// database cannot be reached the constructor returns early, conn stays null, and Run or One would
// dereference it.
struct Db {
    explicit Db(Engine e) : db(e, "cvpdata") {
        if (!db.Ok())
            return;
        conn = db.Open("gui");
        ok = test::BuildSchema(*conn);
        for (const char* t : {"servers", "newsgroups", "workgroups", "workgrpdtl", "wgheaders", "wgbodies",
                              "wgparts00", "wgattach", "wgmessage"})
            conn->ExecRaw(std::string("delete from ") + t);
    }
    // Gives a workgroup a fresh, empty parts table; workgroup 5 has wgparts05 and workgroup 50 has
    // wgparts50. The SQLite side needs a list of statements, run one by one, where MySQL takes a
    // single one.
    void PartsTable(int wg) {
        conn->ExecRaw("drop table if exists " + PartsTableName(wg));
        if (conn->EngineKind() == Engine::MySQL)
            conn->ExecRaw(MySqlCreatePartsTable(wg, true));
        else
            for (const auto& sql : SqliteCreatePartsTable(wg))
                conn->ExecRaw(sql);
    }
    // Texts with raw bytes, quotes or line breaks go in through `blobs`, as pairs of a parameter
    // name without its colon and its value, so they need no escaping in the SQL. A name that
    // occurs twice in the SQL is set once.
    void Run(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& blobs = {}) {
        Query q(*conn);
        q.SQL.Add(sql);
        for (const auto& [name, value] : blobs)
            q.ParamByName(name).SetBlob(value);
        q.ExecSQL();
    }
    std::string One(const std::string& sql, const std::string& key) {
        Query q(*conn);
        q.SQL.Add(sql);
        q.ParamByName("K").SetString(key);
        q.Open();
        std::string v = q.Eof() ? "<none>" : q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
        q.Close();
        return v;
    }
    // Declared before conn, so that conn is destroyed first and the connection is closed while its
    // database still exists.
    TestDatabase db;
    std::unique_ptr<Connection> conn;
    bool ok = false;
};

// The import dialog's reading of a Data file into `db`, its bodies into
// `bodies` (as files when asFiles): what it skipped.
ImportRun ImportData(Db& db, const fs::path& folder, const fs::path& file, const fs::path& bodies, bool asFiles) {
    TransferEnv in;
    in.conn = db.conn.get();
    in.dataFolder = folder;
    DataFileOptions opts;
    opts.bodiesPath = bodies;
    opts.bodiesAsFiles = asFiles;
    // The options are captured by value, so the callback stays valid independently of the local
    // variable it was made from.
    in.importData = [opts](ImportPass& p, CvpReader& r) { ImportDataFile(p, r, opts); };
    ImportRun run;
    ImportCvpFile(in, run, file, CvpFileKind::Data);
    return run;
}

// More than 200 KiB in many lines, to carry a large body through file and database. The bytes E9
// E8 are not valid UTF-8, so any character set conversion on the way would change the text or
// fail.
const std::string kBigText = [] {
    std::string s;
    for (int i = 0; s.size() < 200 * 1024; ++i)
        s += "line " + std::to_string(i) + " \xE9\xE8 text\r\n";
    return s;
}();
// Imitates the end lines of both block columns and a whole forged record, and mixes lone LF and
// bare CR with CRLF. A reader that took any of this for structure would end the text early or
// produce a header <forged@x>, which the round trip test looks for.
const std::string kTrickyText =
    "first\r\nArticle=EndBlock\r\nMessageTxt=EndBlock\r\nEndRecord\r\nStartRecord\r\nHeaderID=<forged@x>\r\n"
    "lone LF\nbare CR\rend";
// The final line break belongs to the text; losing it or adding another one would show in the
// comparison.
const std::string kCrlfEnd = "body ending in CRLF\r\n";

// 64 lower-case hex digits, the form in which a SubjectHash is accepted on import.
const std::string kHash = "0d0e4ba9a457ba19c0b21dd50cd22eecba7ec4eaa95978510768509ce6587975";

// The parameter tells whether the receiving side keeps bodies as files (true) or in wgbodies
// (false). The source side holds one of each in both runs.
class DataFileRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(DataFileRoundTrip, SqliteToMariaDb) {
    const bool bodiesAsFiles = GetParam();
    Db src(Engine::ADS), dst(Engine::MySQL);
    ASSERT_TRUE(src.ok);
    ASSERT_TRUE(dst.ok) << "no MariaDB test server";
    TempDir dir("cvpdata");
    // Two separate body folders, so that a file found under dstBodies can only have been written
    // by the import.
    const fs::path srcBodies = dir / "srcbodies", dstBodies = dir / "dstbodies";

    // The source store.
    src.Run("insert into servers (ServerID,ServerName,ServerAddr,Port) values (1,'Main','news.example.org','119')");
    src.Run("insert into newsgroups (ServerID,NewsgroupID,GroupName) values (1,10,'alt.test')");
    src.Run("insert into workgroups (WorkGroupID,Description,IsFolder) values (5,'Work',0),(6,'Saved',1)");
    src.PartsTable(5);
    // Each header covers a case: <h1@x> has two parts, a NULL Reference and the queue flag set;
    // <h2@x> and <h3@x> carry the workgroup numbers 0 and -1, which have no row in workgroups;
    // <h4@x> lies in folder 6; <trash@x> is marked deleted.
    src.Run("insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,WorkgroupID,NewsgroupID,Sender,Subject,"
            "MsgDate,Reference,TotalParts,IsDeleted,FolderID,IsQueued,LastAScan) values "
            "('<h1@x>',11,'yenc post',5,10,'Ann <a@x>','yenc post \xE9',45000.5,NULL,2,0,0,1,45002.75),"
            "('<h2@x>',0,'imported',0,0,'Bob <b@x>','imported',45000.25,'<r1@x> <r2@x>',1,0,0,0,NULL),"
            "('<h3@x>',0,'kept',-1,-1,'Cy <c@x>','kept',45000,'',1,0,0,0,NULL),"
            "('<h4@x>',7,'in folder',5,10,'Dee <d@x>','in folder',45001,'',1,0,6,0,NULL),"
            "('<trash@x>',8,'deleted',5,10,'Eve <e@x>','deleted',45001,'',1,1,0,0,NULL)");
    // The hash of a long subject by which the header import finds the post.
    src.Run("update wgheaders set SubjectHash='" + kHash + "' where MessageRef='<h1@x>'");
    // These headers belong to workgroup 5, so their parts go into wgparts05. <h3@x> with workgroup
    // -1 has its part in wgparts00, filled by the next insert.
    src.Run("insert into wgparts05 (HeaderID,MessageID,MessageRef,ByteCount,LineCount,Part,GotPart,NewsgroupID) values "
            "('<h1@x>',11,'<p1@x>',100,2,1,1,10),('<h1@x>',12,'<p2@x>',200,3,2,1,10),"
            "('<h4@x>',7,'<p4@x>',10,1,1,1,10),('<trash@x>',8,'<pt@x>',10,1,1,1,10)");
    src.Run("insert into wgparts00 (HeaderID,MessageID,MessageRef,ByteCount,LineCount,Part,GotPart,NewsgroupID) "
            "values ('<h3@x>',0,'<p3@x>',5,1,1,1,0)");
    // Only <p1@x> and the deleted post get a row here. <p2@x> has its body as a file alone, so the
    // export must look in both places. <p3@x> and <p4@x> have no body at all, which must not count
    // as an error or a skipped record.
    src.Run("insert into wgbodies (PartID,HeaderID,Article) values ('<p1@x>','<h1@x>',:A),('<pt@x>','<trash@x>',:T)",
            {{"A", kBigText}, {"T", "trash body"}});
    // The second part is kept as a body file.
    std::string why;
    // The folder of the header is created first, so that WriteBodyFile finds it in place.
    fs::create_directories(BodyFolder(srcBodies, 5, "<h1@x>"));
    ASSERT_TRUE(WriteBodyFile(BodyFilePath(srcBodies, 5, "<h1@x>", "<p2@x>"), kTrickyText, why)) << why;
    src.Run("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values ('<h1@x>',:H,:M),('<h2@x>',:H2,:M2),"
            "('<trash@x>',:H2,:M2)",
            {{"H", "Subject: yenc post\r\n"}, {"M", kTrickyText}, {"H2", "X: 1\r\n"}, {"M2", kCrlfEnd}});
    // The NULL extension of "noext" must arrive as NULL; the import is not to work out a value
    // from the file name.
    src.Run("insert into wgattach (HeaderID,FileName,SaveDate,SavePath,Extension) values "
            "('<h1@x>','x.part1.rar',45002.5,'/home/u/saved','.rar'),('<h2@x>','noext',NULL,NULL,NULL),"
            "('<trash@x>','t.zip',NULL,NULL,'.zip')");

    TransferEnv env;
    env.conn = src.conn.get();
    env.dataFolder = dir.Path();
    DataFileOptions out;
    out.bodiesPath = srcBodies;
    // The export finds <p2@x> only through bodiesPath in these options, as the database holds no
    // row for that body.
    env.exportData = [out](Connection& c, CvpWriter& w) { ExportDataFile(c, w, out); };
    const fs::path file = dir / "Data.cvp";
    ExportCvpFile(env, file, CvpFileKind::Data);

    // The receiving store: the same names under other ids.
    dst.Run("insert into servers (ServerID,ServerName,ServerAddr,Port) values (7,'Main','news.example.org','119')");
    dst.Run("insert into newsgroups (ServerID,NewsgroupID,GroupName) values (7,70,'alt.test')");
    // Matching goes by name: Work changes from 5 to 50, Saved from 6 to 60, and the group alt.test
    // from 10 to 70. An old id surviving the import would therefore show at once.
    dst.Run("insert into workgroups (WorkGroupID,Description,IsFolder) values (50,'Work',0),(60,'Saved',1)");
    dst.PartsTable(50);
    const ImportRun run = ImportData(dst, dir.Path(), file, dstBodies, bodiesAsFiles);

    // The column name is joined into the SQL because a parameter can stand for a value but not for
    // a column; the reference goes in as :K.
    auto header = [&](const std::string& col, const std::string& ref) {
        return dst.One("select " + col + " from wgheaders where MessageRef=:K", ref);
    };
    EXPECT_EQ(header("WorkgroupID", "<h1@x>"), "50");
    EXPECT_EQ(header("NewsgroupID", "<h1@x>"), "70");
    // The single byte E9 must come back as it is, not as a two-byte UTF-8 sequence.
    EXPECT_EQ(header("Subject", "<h1@x>"), "yenc post \xE9");
    EXPECT_EQ(header("ArticleIndex", "<h1@x>"), "11");
    // Stored as 1 in the source: the queue state is not carried over, so the received header
    // starts unqueued.
    EXPECT_EQ(header("IsQueued", "<h1@x>"), "0");
    EXPECT_EQ(header("Reference", "<h1@x>"), "<null>");
    // 0 is no workgroup id to translate, so it must pass unchanged; the same holds for the -1 of
    // <h3@x> below.
    EXPECT_EQ(header("WorkgroupID", "<h2@x>"), "0");
    EXPECT_EQ(header("Reference", "<h2@x>"), "<r1@x> <r2@x>");
    EXPECT_EQ(header("WorkgroupID", "<h3@x>"), "-1");
    EXPECT_EQ(header("NewsgroupID", "<h3@x>"), "-1");
    // The folder id is translated like a workgroup id, from 6 to 60, while the 0 of <h1@x> for no
    // folder stays 0.
    EXPECT_EQ(header("FolderID", "<h4@x>"), "60");
    EXPECT_EQ(header("FolderID", "<h1@x>"), "0");
    EXPECT_EQ(header("MessageRef", "<trash@x>"), "<none>");
    // The mark of a message the user accepted with the parts it has.
    EXPECT_EQ(dst.One("select count(*) from wgheaders where LastAScan is not null and MessageRef=:K", "<h1@x>"), "1");
    EXPECT_EQ(header("LastAScan", "<h2@x>"), "<null>");
    EXPECT_EQ(header("MessageRef", "<forged@x>"), "<none>");
    // Written only for the header that has it.
    EXPECT_EQ(header("SubjectHash", "<h1@x>"), kHash);
    EXPECT_EQ(header("SubjectHash", "<h2@x>"), "<null>");
    const std::string written = test::ReadFile(file);
    // Equal first and last positions mean at most one occurrence, as both are npos when there is
    // none. The next check rules out that second case.
    EXPECT_EQ(written.find("SubjectHash="), written.rfind("SubjectHash="));
    EXPECT_NE(written.find("SubjectHash=" + kHash + "\r\n"), std::string::npos);

    EXPECT_EQ(dst.One("select Part from wgparts50 where MessageRef=:K", "<p2@x>"), "2");
    // The newsgroup id is stored with each part too and must be translated there as well, from 10
    // to 70.
    EXPECT_EQ(dst.One("select NewsgroupID from wgparts50 where MessageRef=:K", "<p2@x>"), "70");
    EXPECT_EQ(dst.One("select Part from wgparts00 where MessageRef=:K", "<p3@x>"), "1");  // workgroup -1
    EXPECT_EQ(dst.One("select Part from wgparts00 where MessageRef=:K", "<pt@x>"), "<none>");

    EXPECT_EQ(dst.One("select MessageTxt from wgmessage where HeaderID=:K", "<h1@x>"), kTrickyText);
    EXPECT_EQ(dst.One("select MessageTxt from wgmessage where HeaderID=:K", "<h2@x>"), kCrlfEnd);
    EXPECT_EQ(dst.One("select HeaderText from wgmessage where HeaderID=:K", "<trash@x>"), "<none>");

    EXPECT_EQ(dst.One("select Extension from wgattach where FileName=:K", "x.part1.rar"), ".rar");
    EXPECT_EQ(dst.One("select SavePath from wgattach where FileName=:K", "x.part1.rar"), "/home/u/saved");
    EXPECT_EQ(dst.One("select Extension from wgattach where FileName=:K", "noext"), "<null>");  // as written
    EXPECT_EQ(dst.One("select FileName from wgattach where HeaderID=:K", "<trash@x>"), "<none>");

    // <p1@x> came from a table row and <p2@x> from a file. Both must end up in the form the
    // receiving side uses, and the path is built with the receiving workgroup id 50, not 5.
    if (bodiesAsFiles) {
        EXPECT_EQ(test::ReadFile(BodyFilePath(dstBodies, 50, "<h1@x>", "<p1@x>")), kBigText);
        EXPECT_EQ(test::ReadFile(BodyFilePath(dstBodies, 50, "<h1@x>", "<p2@x>")), kTrickyText);
        EXPECT_EQ(dst.One("select count(*) from wgbodies where HeaderID=:K", "<h1@x>"), "0");
    } else {
        EXPECT_EQ(dst.One("select Article from wgbodies where PartID=:K", "<p1@x>"), kBigText);
        EXPECT_EQ(dst.One("select Article from wgbodies where PartID=:K", "<p2@x>"), kTrickyText);
        // With bodies kept in the table, not even the folder of workgroup 50 may be created.
        EXPECT_FALSE(fs::exists(dstBodies / "50"));
    }
    EXPECT_EQ(dst.One("select count(*) from wgbodies where PartID=:K", "<pt@x>"), "0");
    // The trash's part, body, text and attachment stayed out of the file
    // with their header: nothing is skipped.
    EXPECT_EQ(run.report.Total(), 0) << ::testing::PrintToString(run.report.details);
    EXPECT_EQ(test::ReadFile(file).find("<trash@x>"), std::string::npos);

    // Exported again from the receiving store, the file agrees record for
    // record with the source's, whose trash stays out (the independent
    // reader compares them; the queue state is not carried, and ExpDate is
    // a column of the embedded database alone).
    const fs::path again = dir / "Again.cvp", back = dir / "Back.cvp";
    // The source is exported once more after the import, and the receiving store is exported
    // beside it for the comparison.
    ExportCvpFile(env, again, CvpFileKind::Data);
    TransferEnv out2;
    out2.conn = dst.conn.get();
    out2.dataFolder = dir.Path();
    DataFileOptions dstOut;
    dstOut.bodiesPath = dstBodies;
    out2.exportData = [dstOut](Connection& c, CvpWriter& w) { ExportDataFile(c, w, dstOut); };
    ExportCvpFile(out2, back, CvpFileKind::Data);
    int status = 0;
    // IsQueued and ExpDate are named as the columns to leave out of the comparison. The 2>&1
    // brings error output into diff too, so a reader that fails to start explains itself in the
    // test message.
    const std::string diff = test::RunCommand(std::string(test::SystemPython()) + " " + CVP_CVP_READER + " diff '" +
                                                  again.string() + "' '" + back.string() + "' IsQueued,ExpDate 2>&1",
                                              &status);
    EXPECT_EQ(status, 0) << diff;
}

INSTANTIATE_TEST_SUITE_P(Bodies, DataFileRoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("AsFiles") : std::string("InTable"); });

TEST(DataFile, AttachmentExtension) {
    struct Case {
        const char* name;
        const char* ext;
    } cases[] = {{"x.part1.rar", ".rar"}, {"noext", ""}, {"dir.d/file", ""}, {"C:\\a.b\\c", ""}, {"a.", "."},
                 {".hidden", ".hidden"}};
    for (const Case& c : cases)
        EXPECT_EQ(AttachmentExtension(c.name), c.ext) << c.name;
}

// A file that holds records of a header it lacks (written by another
// program, or cut short): each is skipped and counted, the rest stored.
TEST(DataFile, RecordsOfAHeaderTheFileLacksAreSkippedAndCounted) {
    Db dst(Engine::ADS);
    ASSERT_TRUE(dst.ok);
    TempDir dir("cvpdataorphan");
    const fs::path file = dir / "Data.cvp";
    // The workgroup marker ~~IMPORTED~~ places the header outside any named workgroup; its parts
    // are therefore looked for in wgparts00.
    std::string text = "NewSection=WGHeaders\r\nStartRecord\r\nMessageRef=<a@x>\r\nWorkgroupID=~~IMPORTED~~\r\n"
                       "EndRecord\r\nEndSection=WGHeaders\r\nNewSection=WGParts\r\n";
    // The part reference is built from the header reference: <a@x> gives <p<a@x>>. The bodies
    // below use the same text as PartID, so body and part belong together.
    for (const char* h : {"<a@x>", "<gone@x>"})
        text += std::string("StartRecord\r\nHeaderID=") + h + "\r\nMessageRef=<p" + h + ">\r\nPart=1\r\nEndRecord\r\n";
    text += "EndSection=WGParts\r\nNewSection=WGBodies\r\n";
    // HeaderID follows the Article block here, so the import knows which header a body belongs to
    // only after its text has been read.
    for (const char* h : {"<a@x>", "<gone@x>"})
        text += std::string("StartRecord\r\nPartID=<p") + h + ">\r\nArticle=StartBlock\r\nbody\r\nArticle=EndBlock\r\n" +
                "HeaderID=" + h + "\r\nEndRecord\r\n";
    text += "EndSection=WGBodies\r\nNewSection=WGMessage\r\n";
    for (const char* h : {"<a@x>", "<gone@x>"})
        text += std::string("StartRecord\r\nHeaderID=") + h + "\r\nEndRecord\r\n";
    text += "EndSection=WGMessage\r\nNewSection=WGAttach\r\n";
    for (const char* h : {"<a@x>", "<gone@x>"})
        text += std::string("StartRecord\r\nHeaderID=") + h + "\r\nFileName=f.bin\r\nEndRecord\r\n";
    text += "EndSection=WGAttach\r\n";
    test::WriteFile(file, text);
    TransferEnv in;
    in.conn = dst.conn.get();
    in.dataFolder = dir.Path();
    DataFileOptions opts;
    in.importData = [opts](ImportPass& p, CvpReader& r) { ImportDataFile(p, r, opts); };
    ImportRun run;
    ImportCvpFile(in, run, file, CvpFileKind::Data);
    // Four records of <gone@x> are skipped: one part, one body, one message text and one
    // attachment.
    EXPECT_EQ(run.report.Total(), 4) << ::testing::PrintToString(run.report.details);
    for (const char* table : {"wgparts00", "wgbodies", "wgmessage", "wgattach"}) {
        // The other half of the rule: skipping the records of <gone@x> must not cost <a@x> its own
        // row in the same table.
        EXPECT_EQ(dst.One(std::string("select count(*) from ") + table + " where HeaderID=:K", "<a@x>"), "1") << table;
        EXPECT_EQ(dst.One(std::string("select count(*) from ") + table + " where HeaderID=:K", "<gone@x>"), "0")
            << table;
    }
}

// A SubjectHash comes back only in the form the header import writes; any
// other text (a file written by hand or by another program) is no hash of
// a subject, and the post is stored as one without it.
TEST(DataFile, ASubjectHashComesBackOnlyAsTheHeaderImportWritesIt) {
    Db dst(Engine::ADS);
    ASSERT_TRUE(dst.ok);
    TempDir dir("cvpdatahash");
    const fs::path file = dir / "Data.cvp";
    std::string text = "NewSection=WGHeaders\r\n";
    // One valid hash and three near misses: free text, the right length with a letter that is no
    // hex digit, and a valid hash made one character too long.
    const std::pair<const char*, std::string> headers[] = {{"<a@x>", kHash},
                                                           {"<b@x>", "not a hash"},
                                                           {"<c@x>", std::string(64, 'G')},
                                                           {"<d@x>", kHash + "0"}};
    for (const auto& [ref, hash] : headers)
        text += std::string("StartRecord\r\nMessageRef=") + ref +
                "\r\nWorkgroupID=~~IMPORTED~~\r\nSubjectHash=" + hash + "\r\nEndRecord\r\n";
    text += "EndSection=WGHeaders\r\n";
    test::WriteFile(file, text);
    const ImportRun run = ImportData(dst, dir.Path(), file, dir / "bodies", true);
    // A refused hash leaves only that column NULL. The header itself is stored, so nothing counts
    // as skipped.
    EXPECT_EQ(run.report.Total(), 0) << ::testing::PrintToString(run.report.details);
    EXPECT_EQ(dst.One("select SubjectHash from wgheaders where MessageRef=:K", "<a@x>"), kHash);
    for (const char* ref : {"<b@x>", "<c@x>", "<d@x>"})
        EXPECT_EQ(dst.One("select SubjectHash from wgheaders where MessageRef=:K", ref), "<null>") << ref;
}

// An import replaces the headers only when its file has a header section;
// the body files of the old store go with the headers replaced, and stay
// with the headers a file without that section leaves in place.
TEST(DataFile, OldBodyFilesGoOnlyWithTheHeadersReplaced) {
    // The sections after WGHeaders, all empty. Put alone in a file they leave out the header
    // section; with an empty WGHeaders section in front they replace the stored headers by none.
    const std::string tail =
        "NewSection=WGParts\r\nEndSection=WGParts\r\nNewSection=WGBodies\r\nEndSection=WGBodies\r\n"
        "NewSection=WGMessage\r\nEndSection=WGMessage\r\nNewSection=WGAttach\r\n"
        "EndSection=WGAttach\r\n";
    // A text of the stored header: without the header in the file it is
    // skipped, and the stored text stays as it is.
    const std::string textOfOld =
        "NewSection=WGParts\r\nEndSection=WGParts\r\nNewSection=WGBodies\r\nEndSection=WGBodies\r\n"
        "NewSection=WGMessage\r\nStartRecord\r\nHeaderID=<old@x>\r\nMessageTxt=StartBlock\r\nnew text\r\n"
        "MessageTxt=EndBlock\r\nEndRecord\r\nEndSection=WGMessage\r\nNewSection=WGAttach\r\n"
        "EndSection=WGAttach\r\n";
    struct Case {
        const char* name;
        std::string file;
        bool kept;  // the old header, its body file, body row, text and attachment row
        int skipped;
    } cases[] = {
        {"no header section", tail, true, 0},
        {"no header section, a text of the stored header", textOfOld, true, 1},
        {"an empty header section", "NewSection=WGHeaders\r\nEndSection=WGHeaders\r\n" + tail, false, 0},
    };
    // Both engines run the same cases, since clearing or keeping the old rows is done through SQL
    // on each.
    for (Engine engine : {Engine::ADS, Engine::MySQL}) {
        Db dst(engine);
        ASSERT_TRUE(dst.ok) << "no database";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(engine == Engine::ADS ? "ADS, " : "MySQL, ") + c.name);
            TempDir dir("cvpdatakeep");
            // The database is shared by the cases of one engine, so what an earlier case left
            // behind is cleared first. The parts table is not in this list because PartsTable
            // drops and recreates it.
            for (const char* t : {"wgheaders", "wgbodies", "wgmessage", "wgattach"})
                dst.conn->ExecRaw(std::string("delete from ") + t);
            dst.PartsTable(5);
            {
                Query q(*dst.conn);
                q.SQL.Add("insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,WorkgroupID,NewsgroupID,"
                          "Sender,Subject,MsgDate,TotalParts,IsDeleted,FolderID,IsQueued) values "
                          "('<old@x>',1,'old',5,10,'Ann <a@x>','old',:D,1,0,0,0)");
                // The date is bound as a parameter because this insert runs on both engines; the
                // plain day numbers in the round trip test go only into the SQLite source.
                q.ParamByName("D").SetDateTime(45000);
                q.ExecSQL();
            }
            dst.Run("insert into wgparts05 (HeaderID,MessageID,MessageRef,ByteCount,LineCount,Part,GotPart,"
                    "NewsgroupID) values ('<old@x>',1,'<oldp@x>',4,1,1,1,10)");
            // The old header has bodies of both kinds, a table row for <oldp2@x> and a file for
            // <oldp@x>, so the test sees whether each goes or stays along with the header.
            dst.Run("insert into wgbodies (PartID,HeaderID,Article) values ('<oldp2@x>','<old@x>',:A)",
                    {{"A", "table body"}});
            dst.Run("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values ('<old@x>',:H,:M)",
                    {{"H", "Subject: old\r\n"}, {"M", "old text\r\n"}});
            dst.Run("insert into wgattach (HeaderID,FileName,SaveDate,SavePath,Extension) values "
                    "('<old@x>','old.bin',NULL,NULL,'.bin')");
            // Built with workgroup 5, the one stored in the old header. The import can find the
            // file to remove only through the old rows, as the file being read does not name it.
            const fs::path bodies = dir / "bodies", body = BodyFilePath(bodies, 5, "<old@x>", "<oldp@x>");
            std::string why;
            fs::create_directories(body.parent_path());
            ASSERT_TRUE(WriteBodyFile(body, "old body\r\n", why)) << why;
            const fs::path file = dir / "Data.cvp";
            test::WriteFile(file, c.file);
            const ImportRun run = ImportData(dst, dir.Path(), file, bodies, true);
            EXPECT_EQ(run.report.Total(), c.skipped) << ::testing::PrintToString(run.report.details);
            // The count expected in each table: header, body row, text and attachment must stay
            // together or go together.
            const std::string one = c.kept ? "1" : "0";
            EXPECT_EQ(dst.One("select count(*) from wgheaders where MessageRef=:K", "<old@x>"), one);
            EXPECT_EQ(fs::exists(body), c.kept);
            EXPECT_EQ(dst.One("select count(*) from wgbodies where HeaderID=:K", "<old@x>"), one);
            EXPECT_EQ(dst.One("select count(*) from wgmessage where HeaderID=:K", "<old@x>"), one);
            EXPECT_EQ(dst.One("select count(*) from wgattach where HeaderID=:K", "<old@x>"), one);
            // Matters for the case whose file brings "new text" for <old@x>: the record is
            // skipped, so the stored text must not be overwritten.
            if (c.kept) {
                EXPECT_EQ(dst.One("select MessageTxt from wgmessage where HeaderID=:K", "<old@x>"), "old text\r\n");
            }
        }
    }
}

// A failed import leaves no body file behind.
TEST(DataFile, FailedImportRemovesTheBodyFilesItWrote) {
    Db dst(Engine::ADS);
    ASSERT_TRUE(dst.ok);
    TempDir dir("cvpdatafail");
    const fs::path file = dir / "Data.cvp";
    // A complete file with one header and one body. The WGAttach section is present but has no
    // records, so the failure comes from the missing table and not from a row in it.
    test::WriteFile(file,
                    "NewSection=WGHeaders\r\nStartRecord\r\nMessageRef=<a@x>\r\nWorkgroupID=~~IMPORTED~~\r\nEndRecord\r\n"
                    "EndSection=WGHeaders\r\nNewSection=WGParts\r\nEndSection=WGParts\r\n"
                    "NewSection=WGBodies\r\nStartRecord\r\nPartID=<p@x>\r\nArticle=StartBlock\r\nbody\r\n"
                    "Article=EndBlock\r\nHeaderID=<a@x>\r\nEndRecord\r\nEndSection=WGBodies\r\n"
                    "NewSection=WGMessage\r\nEndSection=WGMessage\r\nNewSection=WGAttach\r\nEndSection=WGAttach\r\n");
    // The last section cannot be stored: the import fails after the body
    // was written.
    dst.conn->ExecRaw("drop table wgattach");
    TransferEnv in;
    in.conn = dst.conn.get();
    in.dataFolder = dir.Path();
    DataFileOptions opts;
    opts.bodiesPath = dir / "bodies";
    opts.bodiesAsFiles = true;
    in.importData = [opts](ImportPass& p, CvpReader& r) { ImportDataFile(p, r, opts); };
    ImportRun run;
    // The database error must reach the caller with its own type, so the clean-up may not swallow
    // or replace it.
    EXPECT_THROW(ImportCvpFile(in, run, file, CvpFileKind::Data), DatabaseError);
    // The path the body would have had, with 0 as the workgroup of an imported header.
    EXPECT_FALSE(fs::exists(BodyFilePath(opts.bodiesPath, 0, "<a@x>", "<p@x>")));
    // Counting files in the whole tree also catches one left under another name or in another
    // folder. The folders themselves may remain, so only regular files count, and a missing bodies
    // folder counts as none.
    std::size_t files = 0;
    if (fs::exists(opts.bodiesPath))
        for (auto it = fs::recursive_directory_iterator(opts.bodiesPath); it != fs::recursive_directory_iterator(); ++it)
            files += it->is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u);
    // The header came earlier in the file than the section that failed, so its row must be undone
    // as well: a failed import leaves neither files nor rows.
    EXPECT_EQ(dst.One("select count(*) from wgheaders where MessageRef=:K", "<a@x>"), "0");
}

}  // namespace
}  // namespace cvp
