// The message store out and back in, from a real news server: headers,
// parts and bodies fetched from the INN of the test set-up by the program
// (bodies kept as files, and in wgbodies), mbox-imported messages, a folder
// and a de-linked message, written with every configuration file on the
// embedded database, read into a fresh MariaDB catalog and written again.
// The two Data files agree record for record (the independent reader
// compares them as sets, ids aside), the restored yEnc post decodes to the
// posted file, and texts that look like the file's own markers come back
// byte for byte without adding a record.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "RoadHarness.h"
#include "attachments/yDecoder.h"
#include "backup/ConfigTransfer.h"
#include "backup/CvpFormat.h"
#include "backup/DataFile.h"
#include "backup/MboxImport.h"
#include "core/base/BodyFiles.h"
#include "core/base/IniFile.h"
#include "engine/PurgeMessage.h"
#include "messages/MessageList.h"
#include "messages/commands/Completion.h"
#include "queue/NzbImport.h"
#include "schema/Schema108.h"

namespace cvp {
namespace {

using test::RoadHarness;
using test::RoadPost;

const char* const kCvpReader = CVP_TEST_SOURCE_DIR "/../backup/cvp_reader.py";

// A text article for POST: CR LF lines.
std::string TextArticle(const std::string& id, const std::string& group, const std::string& subject,
                        const std::string& body) {
    return "From: Road <road@example.org>\r\nNewsgroups: " + group + "\r\nSubject: " + subject +
           "\r\nMessage-ID: " + id + "\r\nDate: Tue, 15 Dec 2026 03:00:00 +0000\r\n\r\n" + body;
}

class BackupRoad : public RoadHarness {
protected:
    static std::string Text(Connection& c, const std::string& sql, const std::string& key) {
        Query q(c);
        q.SQL.Add(sql);
        q.ParamByName("K").SetString(key);
        q.Open();
        std::string v = q.Eof() ? "<none>" : q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
        q.Close();
        return v;
    }
    // Force Complete on the message the subject pattern finds, as the
    // list's command runs it: the message.
    static std::string ForceComplete(Connection& c, const std::string& subjectLike) {
        const std::string ref = Text(c, "select MessageRef from wgheaders where Subject like :K", subjectLike);
        MessageList noRows;
        EXPECT_EQ(CompletionStep(c, noRows, ref), 1) << ref;
        return ref;
    }
    // What Force Complete left on a header: its counts, and its mark as the
    // Data file carries it (to the second).
    static std::string AcceptedMark(Connection& c, const std::string& ref) {
        Query q(c);
        q.SQL.Add("select Complete, TotalParts, AvailParts, LastAScan from wgheaders where MessageRef=:K");
        q.ParamByName("K").SetString(ref);
        q.Open();
        if (q.Eof())
            return "<none>";
        std::string v = q.Fields(0).AsString() + "," + q.Fields(1).AsString() + "," + q.Fields(2).AsString() + ",";
        v += q.Fields(3).IsNull() ? "<null>" : CvpDayNumber(*ParseCvpDayNumber(CvpDayNumber(q.Fields(3).AsDateTime())));
        q.Close();
        return v;
    }
};

TEST_P(BackupRoad, FetchedStoreOutToMariaDbAndBackAgain) {
    const std::string textGroup = inn.NewGroup("text");
    const std::string binGroup = inn.NewGroup("bin");
    const std::string crossGroup = inn.NewGroup("cross");
    ASSERT_NO_FATAL_FAILURE(PostArticles(textGroup, binGroup, crossGroup));

    // Texts that look like the Data file's own markers, and a long one.
    const std::string tag = test::InnServer::UniqueTag();
    std::string big;
    for (int i = 0; big.size() < 200 * 1024; ++i)
        big += "line " + std::to_string(i) + " of a long text\r\n";
    const std::string tricky =
        "first\r\nArticle=EndBlock\r\nMessageTxt=EndBlock\r\nEndRecord\r\nStartRecord\r\nHeaderID=<forged@x>\r\n"
        "EndSection=WGMessage\r\nlast\r\n";
    const std::string bigID = "<big." + tag + "@road>", trickyID = "<tricky." + tag + "@road>";
    test::WriteFile(dir / "big.txt", TextArticle(bigID, textGroup, "a long text", big));
    test::WriteFile(dir / "tricky.txt", TextArticle(trickyID, textGroup, "marker lines", tricky));
    ASSERT_TRUE(inn.Post({dir / "big.txt", dir / "tricky.txt"}));

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int serverID = AddInnServer(4);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Road", {textGroup, binGroup}, "Test INN");
    ASSERT_GT(wg, 0);
    const auto ngID = [&](const std::string& g) {
        return std::stoi(One("select NewsgroupID from newsgroups where ServerID=" + std::to_string(serverID) +
                             " and GroupName='" + g + "'"));
    };
    const int textID = ngID(textGroup), binID = ngID(binGroup);
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 90), 0) << Log("headers");

    // The binaries with their bodies kept as files (the default) ...
    int asked = 0;
    test::QueueSubscriptionRows(*gui, options, wg, binID, asked);
    ASSERT_EQ(Run("download-bin", {"-autostart", "-autoquitwhenidle"}, 90), 0) << Log("download-bin") << ErrorLog();
    // ... then the texts with their bodies kept in wgbodies.
    SetSetting("BodiesAsFiles", "No");
    SetSetting("AutoDeleteTextBody", "No");
    test::QueueSubscriptionRows(*gui, options, wg, textID, asked);
    ASSERT_EQ(Run("download-text", {"-autostart", "-autoquitwhenidle"}, 90), 0) << Log("download-text") << ErrorLog();
    const std::string parts = PartsTableName(wg);
    ASSERT_NE(One("select count(*) from wgbodies"), "0") << ErrorLog();
    ASSERT_FALSE(test::FilesByName(data / "Bodies").empty()) << "no body kept as a file";
    ASSERT_EQ(Text(*gui, "select MessageTxt from wgmessage where HeaderID=:K", trickyID).find("Article=EndBlock"),
              std::string("first\r\n").size())
        << "the marker text was not fetched";

    // mbox-imported messages (Python's mailbox writes the file).
    const fs::path mbox = dir / "in.mbox";
    {
        std::string out, err;
        const std::string script =
            "import mailbox, sys\n"
            "from email.message import EmailMessage\n"
            "box = mailbox.mbox(sys.argv[1])\n"
            "for i in range(5):\n"
            "    m = EmailMessage()\n"
            "    m['From'] = 'Mbox Writer <mbox%d@example.org>' % i\n"
            "    m['Subject'] = 'imported %d' % i\n"
            "    m['Message-ID'] = ('<mbox%d.' % i) + sys.argv[2] + '@road>'\n"
            "    m['Date'] = 'Mon, 14 Dec 2026 10:00:0%d +0100' % i\n"
            "    m.set_content('imported body %d\\nFrom the road\\nArticle=EndBlock\\n' % i)\n"
            "    box.add(m)\n"
            "box.flush()\n";
        const std::string mid = tag;
        ASSERT_EQ(test::RunProgram({test::SystemPython(), "-c", script, mbox.string(), mid}, {}, out, err), 0) << err;
    }
    const MboxImportResult imported = ImportMbox(*gui, mbox, MboxImportOptions{});
    ASSERT_EQ(imported.stored, 5u) << MboxImportSummary(imported);

    // A folder holding a fetched text, and a text de-linked from its
    // workgroup (its parts in wgparts00), and a stored text with a lone LF.
    gui->ExecRaw("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values "
                 "(900, 'Kept Road', 1, '', 0)");
    std::vector<std::string> texts;
    for (const RoadPost& p : posts)
        if (p.Kind == "text" && p.Group == textGroup)
            texts.push_back(p.MessageID);
    ASSERT_GE(texts.size(), 3u);
    {
        Query q(*gui);
        q.SQL.Add("update wgheaders set FolderID=900 where MessageRef=:R");
        q.ParamByName("R").SetString(texts[0]);
        q.ExecSQL();
    }
    const std::string delinked = texts[1];
    {
        Transaction t(*gui);
        for (const std::string& s : {std::string("update wgheaders set WorkgroupID=-1, NewsgroupID=-1 where MessageRef=:R"),
                                     "insert into wgparts00 select * from " + parts + " where HeaderID=:R",
                                     "delete from " + parts + " where HeaderID=:R"}) {
            Query q(*gui);
            q.SQL.Add(s);
            q.ParamByName("R").SetString(delinked);
            q.ExecSQL();
        }
        t.Commit();
    }
    ASSERT_NE(One("select count(*) from wgparts00 where HeaderID='" + delinked + "'"), "0");
    const std::string loneLF = "one\nlone LF\r\nand CRLF\r\n";
    const std::string loneID = "<mbox1." + tag + "@road>";
    {
        Query q(*gui);
        q.SQL.Add("update wgmessage set MessageTxt=:T where HeaderID=:R");
        q.ParamByName("T").SetBlob(loneLF);
        q.ParamByName("R").SetString(loneID);
        q.ExecSQL();
    }

    // The lone repost of a first part, accepted by the user with the one
    // part it has.
    const std::string forced = ForceComplete(*gui, "%-repost%");
    ASSERT_EQ(AcceptedMark(*gui, forced).substr(0, 6), "1,1,1,");

    // Every file out of the embedded database.
    const fs::path out = dir / "out", back = dir / "back";
    fs::create_directories(out);
    fs::create_directories(back);
    TransferEnv src;
    src.conn = gui.get();
    src.dataFolder = data;
    DataFileOptions srcOptions;
    srcOptions.bodiesPath = data / "Bodies";
    src.exportData = [srcOptions](Connection& c, CvpWriter& w) { ExportDataFile(c, w, srcOptions); };
    ASSERT_TRUE(ExportConfigFiles(src, out, ExportLevel::All));
    ASSERT_TRUE(fs::exists(out / kDataFileName));

    // Every body is in the file: those of wgbodies and those kept as files.
    {
        int status = 0;
        const std::string count = test::RunCommand(
            std::string(test::SystemPython()) + " -c \"import json,subprocess,sys; d=json.loads(subprocess.check_output("
            "[sys.executable, sys.argv[1], 'dump', sys.argv[2]])); print(sum(len(s['records']) for s in d if "
            "s['name'].upper()=='WGBODIES'))\" " + kCvpReader + " '" + (out / kDataFileName).string() + "'",
            &status);
        ASSERT_EQ(status, 0) << count;
        const std::size_t inTable = std::stoul(One("select count(*) from wgbodies"));
        const std::size_t asFiles = test::FilesByName(data / "Bodies").size();
        EXPECT_EQ(std::stoul(count), inTable + asFiles) << count;
    }

    // Into a fresh data folder on MariaDB.
    test::TestDatabase maria(Engine::MySQL, "backuproad");
    ASSERT_TRUE(maria.Ok()) << "no MariaDB test server";
    auto dst = maria.Open("restore");
    ASSERT_TRUE(test::BuildSchema(*dst));
    const fs::path dstData = dir / "restored";
    fs::create_directories(dstData);
    TransferEnv in;
    in.conn = dst.get();
    in.dataFolder = dstData;
    DataFileOptions dstOptions;
    dstOptions.bodiesPath = dstData / "Bodies";
    dstOptions.bodiesAsFiles = true;
    in.importData = [dstOptions](ImportPass& p, CvpReader& r) { ImportDataFile(p, r, dstOptions); };
    in.confirmPrograms = [](const std::vector<std::string>&) { return true; };
    ASSERT_EQ(ImportConfigFiles(in, out, ExportLevel::All), ImportOutcome::Complete);

    // Out again from MariaDB: the same records (dates to the second:
    // MariaDB's datetime keeps whole seconds).
    TransferEnv again;
    again.conn = dst.get();
    again.dataFolder = dstData;
    again.exportData = [dstOptions](Connection& c, CvpWriter& w) { ExportDataFile(c, w, dstOptions); };
    ExportCvpFile(again, back / kDataFileName, CvpFileKind::Data);
    int status = 0;
    const std::string diff =
        test::RunCommand(std::string(test::SystemPython()) + " " + kCvpReader + " diff '" + (out / kDataFileName).string() +
                             "' '" + (back / kDataFileName).string() +
                             "' IsQueued,ExpDate MsgDate,SaveDate,LastAScan 2>&1",
                         &status);
    EXPECT_EQ(status, 0) << diff;
    EXPECT_EQ(AcceptedMark(*dst, forced), AcceptedMark(*gui, forced));

    // The same headers, nothing forged by the marker lines.
    const auto refs = [](Connection& c) {
        auto v = test::FirstColumn(c, "select MessageRef from wgheaders where IsDeleted=0 order by MessageRef");
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(refs(*dst), refs(*gui));
    EXPECT_EQ(test::FirstColumn(*dst, "select count(*) from wgheaders where MessageRef='<forged@x>'").at(0), "0");
    for (const std::string& id : {bigID, trickyID, loneID, std::string("<mbox3." + tag + "@road>")}) {
        SCOPED_TRACE(id);
        const std::string before = Text(*gui, "select MessageTxt from wgmessage where HeaderID=:K", id);
        EXPECT_NE(before, "<none>");
        EXPECT_EQ(Text(*dst, "select MessageTxt from wgmessage where HeaderID=:K", id), before);
    }
    EXPECT_NE(Text(*gui, "select MessageTxt from wgmessage where HeaderID=:K", bigID).size(), 0u);
    EXPECT_GE(Text(*dst, "select MessageTxt from wgmessage where HeaderID=:K", bigID).size(), 200u * 1024);
    EXPECT_EQ(Text(*dst, "select MessageTxt from wgmessage where HeaderID=:K", loneID), loneLF);
    EXPECT_EQ(Text(*dst, "select WorkgroupID from wgheaders where MessageRef=:K", delinked), "-1");
    EXPECT_EQ(Text(*dst, "select w.Description from wgheaders h inner join workgroups w on w.WorkGroupID=h.FolderID "
                         "where h.MessageRef=:K",
                   texts[0]),
              "Kept Road");
    EXPECT_EQ(Text(*dst, "select WorkgroupID from wgheaders where MessageRef=:K", "<mbox0." + tag + "@road>"), "0");

    // The restored yEnc post, decoded by the program's own decoder from the
    // bodies the import wrote, is the posted file.
    const RoadPost* yenc = nullptr;
    for (const RoadPost& p : posts)
        if (p.Kind == "yenc" && p.Part == 1 && p.YencName.find("repost") == std::string::npos)
            yenc = &p;
    ASSERT_NE(yenc, nullptr);
    const std::string header =
        Text(*dst, "select MessageRef from wgheaders where Subject like :K", "%\"" + yenc->YencName + "\"%");
    ASSERT_NE(header, "<none>");
    const std::string dstWg = Text(*dst, "select WorkgroupID from wgheaders where MessageRef=:K", header);
    std::vector<std::string> articles;
    {
        Query q(*dst);
        q.SQL.Add("select MessageRef from " + PartsTableName(std::stoi(dstWg)) + " where HeaderID=:H order by Part");
        q.ParamByName("H").SetString(header);
        for (q.Open(); !q.Eof(); q.Next()) {
            const fs::path f = BodyFilePath(dstOptions.bodiesPath, std::stoi(dstWg), header, q.Fields(0).AsString());
            ASSERT_TRUE(fs::exists(f)) << f;
            articles.push_back(test::ReadFile(f));
        }
    }
    ASSERT_EQ(static_cast<int>(articles.size()), yenc->Total);
    TyDecoder dec;
    fs::create_directories(dir / "decoded");
    dec.SetOutputPath((dir / "decoded").string());
    bool corrupt = true;
    std::string decodedName;
    dec.OnDoneDecode = [&](TyDecoder&, const std::string& n, std::int64_t, bool c, bool) {
        decodedName = n;
        corrupt = c;
    };
    for (const std::string& a : articles)
        dec.InputBufferList().emplace_back(a);
    dec.SetActive(true);
    EXPECT_FALSE(corrupt);
    const auto decoded = test::FilesByName(dir / "decoded");
    ASSERT_EQ(decoded.size(), 1u) << decodedName;
    EXPECT_EQ(test::Sha256(decoded.begin()->second), test::Sha256(yenc->DataFile));
}

INSTANTIATE_TEST_SUITE_P(Engines, BackupRoad, ::testing::Values(Engine::ADS), test::EngineName);

// The program's "All Data" export read into an empty data folder on the
// same engine: a post imported from an NZB into Imported Messages and then
// fetched in its newsgroup has its parts in both tables, and both come back
// with nothing skipped; the folders of cvp.ini that lay in the old data
// folder are the new one's.
class AllDataRoad : public BackupRoad {
protected:
    // The export dialog's OK for "All Data" from `folder`, whose bodies are
    // files in `bodies`.
    TransferEnv AllDataOut(const fs::path& folder, const fs::path& bodies) {
        TransferEnv src;
        src.conn = gui.get();
        src.dataFolder = folder;
        DataFileOptions options;
        options.bodiesPath = bodies;
        options.bodiesAsFiles = true;
        src.exportData = [options](Connection& c, CvpWriter& w) { ExportDataFile(c, w, options); };
        return src;
    }
    // The import dialog's OK into the data folder, its bodies into its
    // "Bodies" folder or its table; what it skips goes to `skipped`.
    TransferEnv AllDataIn(bool bodiesAsFiles) {
        TransferEnv in;
        in.conn = gui.get();
        in.dataFolder = data;
        DataFileOptions options;
        options.bodiesPath = data / "Bodies";
        options.bodiesAsFiles = bodiesAsFiles;
        in.importData = [options](ImportPass& p, CvpReader& r) { ImportDataFile(p, r, options); };
        in.confirmPrograms = [](const std::vector<std::string>&) { return true; };
        in.logError = [this](const std::string& where, const std::string& description, const std::string& what) {
            skipped.push_back(where + ": " + description + ": " + what);
        };
        return in;
    }
    std::vector<std::string> skipped;
};

TEST_P(AllDataRoad, APostInItsGroupAndInImportedMessagesComesBackTwiceInAFreshDataFolder) {
    const std::string group = inn.NewGroup("twice");
    const std::string tag = test::InnServer::UniqueTag();
    const std::string first = "<twice1." + tag + "@road>", second = "<twice2." + tag + "@road>";
    test::WriteFile(dir / "p1.txt", TextArticle(first, group, "\"twice.bin\" yEnc (1/2)", "part one\r\n"));
    test::WriteFile(dir / "p2.txt", TextArticle(second, group, "\"twice.bin\" yEnc (2/2)", "part two\r\n"));
    ASSERT_TRUE(inn.Post({dir / "p1.txt", dir / "p2.txt"}));

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    // The folders as the settings dialog writes them, inside the data folder.
    const fs::path oldData = data;
    {
        IniFile ini(oldData / "cvp.ini");
        ini.WriteString("Folders", "BodiesPath", (oldData / "Bodies").string());
        ini.WriteString("Folders", "HeaderPath", (oldData / "Headers").string());
        ini.WriteString("Folders", "TempFolder", (oldData / "Temp").string());
        ini.WriteString("Folders", "PicFolder", (dir / "pictures").string());
    }
    AddInnServer(1);
    ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
    SetSetting("AutoDeleteTextBody", "No");
    const int wg = AddWorkgroup("Twice", {group}, "Test INN");
    ASSERT_GT(wg, 0);
    // The NZB first: then the header job stores the parts in the group's
    // table beside the message that is there already.
    const std::string bare1 = first.substr(1, first.size() - 2), bare2 = second.substr(1, second.size() - 2);
    const fs::path nzb = dir / "twice.nzb";
    test::WriteFile(nzb, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n"
                         "<file poster=\"Road &lt;road@example.org&gt;\" date=\"1797390000\" "
                         "subject=\"&quot;twice.bin&quot; yEnc (1/2)\">\n<groups><group>" +
                             group + "</group></groups>\n<segments>\n<segment bytes=\"300\" number=\"1\">" + bare1 +
                             "</segment>\n<segment bytes=\"300\" number=\"2\">" + bare2 +
                             "</segment>\n</segments>\n</file>\n</nzb>\n");
    NzbImportOptions queued;
    queued.Queue = true;
    const NzbImportReport report = ImportNzbFile(*gui, nzb.string(), queued);
    ASSERT_EQ(report.Imported, 1) << report.Summary();
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autostart", "-autoquitwhenidle"}, 90), 0) << Log("headers");
    // Both parts fetched, their bodies kept as files.
    const auto bodyFiles = test::FilesByName(oldData / "Bodies");
    ASSERT_EQ(bodyFiles.size(), 2u) << ErrorLog();
    const std::string parts = PartsTableName(wg);
    const auto partRefs = [](Connection& c, const std::string& table) {
        auto v = test::FirstColumn(c, "select MessageRef from " + table + " order by MessageRef");
        return v;
    };
    ASSERT_EQ(partRefs(*gui, "wgparts00"), (std::vector<std::string>{first, second}));
    ASSERT_EQ(partRefs(*gui, parts), (std::vector<std::string>{first, second})) << ErrorLog();

    // "All Data" out, as the export dialog's OK writes it.
    const fs::path out = dir / "out";
    fs::create_directories(out);
    TransferEnv src = AllDataOut(oldData, oldData / "Bodies");
    ASSERT_TRUE(ExportConfigFiles(src, out, ExportLevel::All));
    const std::vector<std::string> headersBefore =
        test::FirstColumn(*gui, "select MessageRef from wgheaders order by MessageRef");
    const std::unique_ptr<Connection> source = std::move(gui);
    const std::unique_ptr<test::TestDatabase> sourceCatalog = std::move(mariadb);

    // Into an empty data folder of the same engine, as the import dialog's
    // OK reads it.
    data = dir / "fresh";
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    // Bodies kept in the table here: one written twice would be refused.
    const TransferEnv in = AllDataIn(false);
    ASSERT_EQ(ImportConfigFiles(in, out, ExportLevel::All), ImportOutcome::Complete);
    EXPECT_EQ(skipped, std::vector<std::string>{});

    EXPECT_EQ(test::FirstColumn(*gui, "select MessageRef from wgheaders order by MessageRef"), headersBefore);
    const std::string newWg = One("select WorkgroupID from workgroups where Description='Twice'");
    ASSERT_NE(newWg, "<none>");
    EXPECT_EQ(partRefs(*gui, "wgparts00"), (std::vector<std::string>{first, second}));
    EXPECT_EQ(partRefs(*gui, PartsTableName(std::stoi(newWg))), (std::vector<std::string>{first, second}));
    EXPECT_EQ(test::FirstColumn(*gui, "select PartID from wgbodies order by PartID"),
              (std::vector<std::string>{first, second}));

    // The folders that lay in the old data folder are the new one's; one
    // outside it stays.
    IniFile ini(data / "cvp.ini");
    EXPECT_EQ(ini.ReadString("Folders", "BodiesPath", ""), (data / "Bodies").string());
    EXPECT_EQ(ini.ReadString("Folders", "HeaderPath", ""), (data / "Headers").string());
    EXPECT_EQ(ini.ReadString("Folders", "TempFolder", ""), (data / "Temp").string());
    EXPECT_EQ(ini.ReadString("Folders", "PicFolder", ""), (dir / "pictures").string());
}

// The parts of the messages `where` picks whose bodies are kept as files:
// "header|part" with the file's path.
std::map<std::string, fs::path> BodyFilesOf(Connection& c, const fs::path& bodies, const std::string& where) {
    std::map<std::string, fs::path> out;
    for (const std::string& row :
         test::FirstColumn(c, "select WorkgroupID from wgheaders " + where + " group by WorkgroupID")) {
        const int wg = std::stoi(row);
        Query q(c);
        q.SQL.Add("select h.MessageRef, p.MessageRef from wgheaders h inner join " + PartsTableName(wg < 1 ? 0 : wg) +
                  " p on p.HeaderID=h.MessageRef " + (where.empty() ? "where " : where + " and ") +
                  "h.WorkgroupID=" + row);
        for (q.Open(); !q.Eof(); q.Next()) {
            const std::string header = q.Fields(0).AsString(), part = q.Fields(1).AsString();
            const fs::path file = ExistingBodyFilePath(bodies, wg, header, part);
            if (fs::exists(file))
                out[header + "|" + part] = file;
        }
        q.Close();
    }
    return out;
}

// Every file below `folder`.
std::set<fs::path> FilesBelow(const fs::path& folder) {
    std::set<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file())
            out.insert(it->path());
    return out;
}

// Messages in the Trash stay out of the "All Data" export with their parts,
// bodies, texts and attachment rows, so the file reads back with nothing
// skipped. Read into a data folder that holds an earlier import, it leaves
// no body file of the store it replaced.
TEST_P(AllDataRoad, TheTrashStaysOutWholeAndASecondImportLeavesNoOldBodyFile) {
    const std::string textGroup = inn.NewGroup("trashtext");
    const std::string binGroup = inn.NewGroup("trashbin");
    std::vector<test::InnPost> seeded;
    ASSERT_TRUE(
        inn.Seed(SeedOptions(textGroup, binGroup, inn.NewGroup("trashcross"), 4, 2, 3000), dir / "posted", seeded));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int serverID = AddInnServer(2);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    SetSetting("AutoDeleteTextBody", "No");
    const int wg = AddWorkgroup("Trash Road", {textGroup, binGroup}, "Test INN");
    ASSERT_GT(wg, 0);
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 90), 0) << Log("headers");
    int asked = 0;
    for (const std::string& g : {textGroup, binGroup})
        test::QueueSubscriptionRows(*gui, options, wg,
                                    std::stoi(One("select NewsgroupID from newsgroups where ServerID=" +
                                                  std::to_string(serverID) + " and GroupName='" + g + "'")),
                                    asked);
    ASSERT_EQ(Run("download", {"-autostart", "-autoquitwhenidle"}, 90), 0) << Log("download") << ErrorLog();
    // A fetched text and a saved binary, their bodies kept as files.
    const std::string binary = One("select min(HeaderID) from wgattach");
    const std::string text =
        One("select min(HeaderID) from wgmessage where HeaderID not in (select HeaderID from wgattach)");
    ASSERT_FALSE(binary.empty()) << ErrorLog();
    ASSERT_FALSE(text.empty()) << ErrorLog();
    const fs::path oldBodies = data / "Bodies";
    const std::map<std::string, fs::path> sourceFiles = BodyFilesOf(*gui, oldBodies, "");
    for (const std::string& ref : {binary, text})
        ASSERT_TRUE(std::any_of(sourceFiles.begin(), sourceFiles.end(),
                                [&](const auto& f) { return f.first.rfind(ref + "|", 0) == 0; }))
            << ref << " has no body file" << ErrorLog();

    // The lone repost of a first part, accepted by the user with the one
    // part it has.
    const std::string forced = ForceComplete(*gui, "%-repost%");
    const std::string mark = AcceptedMark(*gui, forced);
    ASSERT_EQ(mark.substr(0, 6), "1,1,1,");

    // "All Data" out, as the export dialog's OK writes it; and in.
    TransferEnv src = AllDataOut(data, oldBodies);
    const fs::path first = dir / "first", second = dir / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    ASSERT_TRUE(ExportConfigFiles(src, first, ExportLevel::All));
    const std::unique_ptr<Connection> source = std::move(gui);
    const std::unique_ptr<test::TestDatabase> sourceCatalog = std::move(mariadb);
    const fs::path sourceData = data;

    data = dir / "fresh";
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const TransferEnv in = AllDataIn(true);
    const fs::path restoredBodies = data / "Bodies";
    ASSERT_EQ(ImportConfigFiles(in, first, ExportLevel::All), ImportOutcome::Complete);
    EXPECT_EQ(skipped, std::vector<std::string>{});
    EXPECT_EQ(BodyFilesOf(*gui, restoredBodies, "").size(), sourceFiles.size());
    // The accepted message comes back as the user left it.
    EXPECT_EQ(AcceptedMark(*gui, forced), mark);

    // The binary and the text to the Trash, as the list's Delete sends them.
    {
        Transaction t(*source);
        PurgeRequests purges(*source, false);
        for (const std::string& ref : {binary, text})
            purges.Add(ref, "PURGEARTICLE");
        purges.Flush();
        t.Commit();
    }
    ASSERT_EQ(test::FirstColumn(*source, "select count(*) from wgheaders where IsDeleted<>0").at(0), "2");
    src.conn = source.get();
    src.dataFolder = sourceData;
    ASSERT_TRUE(ExportConfigFiles(src, second, ExportLevel::All));

    // Read into the folder of the first import: nothing skipped, the store
    // is the source's without its Trash, and each body file is one of it.
    ASSERT_EQ(ImportConfigFiles(in, second, ExportLevel::All), ImportOutcome::Complete);
    EXPECT_EQ(skipped, std::vector<std::string>{});
    const std::string live = "where IsDeleted=0";
    EXPECT_EQ(test::FirstColumn(*gui, "select MessageRef from wgheaders order by MessageRef"),
              test::FirstColumn(*source, "select MessageRef from wgheaders " + live + " order by MessageRef"));
    for (const std::string& table : {std::string("wgmessage"), std::string("wgattach"), std::string("wgbodies"),
                                     PartsTableName(std::stoi(One("select WorkgroupID from workgroups where "
                                                                  "Description='Trash Road'")))}) {
        SCOPED_TRACE(table);
        for (const std::string& ref : {binary, text})
            EXPECT_EQ(test::FirstColumn(*gui, "select count(*) from " + table + " where HeaderID='" + ref + "'").at(0),
                      "0");
    }
    const std::string liveAttachments = "select count(*) from wgattach where HeaderID in (select MessageRef from "
                                        "wgheaders where IsDeleted=0)";
    EXPECT_EQ(One("select count(*) from wgattach"), test::FirstColumn(*source, liveAttachments).at(0));
    const std::map<std::string, fs::path> restored = BodyFilesOf(*gui, restoredBodies, "");
    std::vector<std::string> restoredParts, liveParts;
    std::set<fs::path> restoredFiles;
    for (const auto& [key, file] : restored) {
        restoredParts.push_back(key);
        restoredFiles.insert(file);
    }
    for (const auto& [key, file] : BodyFilesOf(*source, oldBodies, live))
        liveParts.push_back(key);
    EXPECT_FALSE(liveParts.empty());
    EXPECT_LT(liveParts.size(), sourceFiles.size());
    EXPECT_EQ(restoredParts, liveParts);
    EXPECT_EQ(FilesBelow(restoredBodies), restoredFiles);
}

INSTANTIATE_TEST_SUITE_P(Engines, AllDataRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
