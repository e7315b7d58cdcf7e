// The database sweep on the embedded database and on MariaDB: what goes and
// what stays, read back by Python's sqlite3 or the mariadb client.
#include <gtest/gtest.h>

#include "PowerPurgeDb.h"
#include "core/base/FileUtils.h"
#include "core/db/MariaDbConnection.h"
#include "maintenance/Sweep.h"

namespace cvp {
namespace {

// Builds small catalogs of wanted and orphaned rows and folders, runs the sweep over a second
// connection and compares what is left with a text dump read back outside the tested connection.
// SeedCatalog, DumpSweep, ExpectedDump and ExpectFolders belong together: a row or folder added to
// the first needs its counterpart in the others. The remaining tests seed their own rows for Trash
// entries, misplaced folders, unusable body roots, interrupted runs and batch sizes. Tests that
// loop over several setups empty the tables at the start of each turn, because the database lasts
// for the whole test.
class SweepTest : public test::PowerPurgeDbTest {
protected:
    // The defaults describe a downloaded message that is not deleted, so a call with three
    // arguments is kept or swept by its workgroup and newsgroup alone.
    void Header(const std::string& key, int wg, int ng, bool retrieved = true, int isDeleted = 0) {
        Query q(*conn);
        q.SQL.SetText("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, "
                      "FolderID, IsDeleted, Retrieved) values (:K, 's', 'a', 's', :W, :N, 0, :D, :R)");
        q.ParamByName("K").SetString(key);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("D").SetInt(isDeleted);
        q.ParamByName("R").SetInt(retrieved ? 1 : 0);
        q.ExecSQL();
    }
    // The workgroup picks the parts table, while HeaderID names the owning message and MessageRef
    // the part itself. The sweep judges the row by its owner, so a part can be orphaned just by
    // naming a header that was not inserted.
    void Part(int wg, const std::string& header, const std::string& part) {
        Query q(*conn);
        q.SQL.SetText("insert into " + PartsTableName(wg) + " (HeaderID, MessageRef, Part) values (:H, :P, 1)");
        q.ParamByName("H").SetString(header);
        q.ParamByName("P").SetString(part);
        q.ExecSQL();
    }
    void Body(const std::string& header, const std::string& part) {
        Query q(*conn);
        q.SQL.SetText("insert into wgbodies (PartID, Article, HeaderID) values (:P, 'b', :H)");
        q.ParamByName("H").SetString(header);
        q.ParamByName("P").SetString(part);
        q.ExecSQL();
    }
    void TextAndAttachment(const std::string& header) {
        Run("insert into wgmessage (HeaderID, HeaderText) values (:K, 't')", header);
        Run("insert into wgattach (HeaderID, FileName) values (:K, 'f')", header);
    }
    // A message's folder is the MD5 of its key below its workgroup's number, so a message in
    // workgroup 1 lies in bodies/1/ followed by 32 hex digits. The workgroup is part of the path,
    // which is how a folder can end up under the wrong one.
    std::filesystem::path Folder(int wg, const std::string& key) { return bodies / std::to_string(wg) / MD5Hex(key); }
    void MakeFolder(const std::filesystem::path& p) {
        std::filesystem::create_directories(p);
        std::ofstream(p / "part1") << "x";
    }

    // Servers 1; newsgroups 1, 2 (server 1) and 3 (vanished server 9);
    // subscriptions (1,1), (3,2), (2,3) and (9,1) of the vanished workgroup 9.
    void SeedCatalog(bool files) {
        Exec("insert into servers (ServerID, ServerName, ServerAddr) values (1, 'one', 'news.invalid')");
        for (const char* ng : {"(1, 1, 'a')", "(2, 1, 'b')", "(3, 9, 'c')"})
            Exec(std::string("insert into newsgroups (NewsgroupID, ServerID, GroupName) values ") + ng);
        // Subscription (2,3) goes by a chain: server 9 does not exist, so newsgroup 3 goes, and
        // then the subscription has no newsgroup. The sweep must therefore check newsgroups before
        // subscriptions to catch it in a single run.
        for (const char* d : {"(1, 1)", "(3, 2)", "(2, 3)", "(9, 1)"})
            Exec(std::string("insert into workgrpdtl (WorkgroupID, NewsgroupID) values ") + d);
        Header("<live@x>", 1, 1);
        Header("<partial@x>", 1, 1, false);
        Header("<other@x>", 3, 2);
        Header("<unsub@x>", 2, 2);          // no subscription (2,2)
        // Newsgroup 7 is not in the catalog, yet this header and the next one stay: workgroups 0
        // and -1 are not held to the subscription rule.
        Header("<imported@x>", 0, 7);
        Header("<kept@x>", -1, 7);
        Header("<trash@x>", 1, 1, true, 1);  // deleted, no Trash entry
        for (const char* k : {"<live@x>", "<partial@x>", "<unsub@x>", "<trash@x>"})
            Part(1, k, std::string(k) + "/p");
        Part(3, "<other@x>", "<other@x>/p");
        Part(0, "<imported@x>", "<imported@x>/p");
        Part(0, "<kept@x>", "<kept@x>/p");
        // No header has this key, so its part, text, attachment and body or folder are all
        // orphans.
        Part(1, "<gone@x>", "<gone@x>/p");
        for (const char* k : {"<live@x>", "<other@x>", "<imported@x>", "<kept@x>", "<gone@x>"})
            TextAndAttachment(k);
        if (files) {
            MakeFolder(Folder(1, "<live@x>"));
            MakeFolder(Folder(1, "<partial@x>"));
            MakeFolder(Folder(1, "<gone@x>"));
            MakeFolder(Folder(3, "<other@x>"));
            MakeFolder(Folder(0, "<imported@x>"));
            MakeFolder(Folder(-1, "<kept@x>"));
            MakeFolder(bodies / "9" / "whatever");
            MakeFolder(bodies / "1" / ".hidden");
            std::ofstream(bodies / "1" / "loose.txt") << "x";
            // The linked folder lies outside the bodies root. The sweep has to remove the link
            // without following it, or keep.txt would be lost.
            std::filesystem::create_directories(dir.Path() / "outside");
            std::ofstream(dir.Path() / "outside" / "keep.txt") << "x";
            std::filesystem::create_directory_symlink(dir.Path() / "outside", bodies / "1" / "link");
        } else {
            Body("<live@x>", "<live@x>/p");
            Body("<kept@x>", "<kept@x>/p");
            Body("<gone@x>", "<gone@x>/b");
        }
        Exec("insert into queue (JobType, Description, JobParams) values ('ARTICLE', 'kept', 'job1')");
        // The database assigns the number, so it is read back instead of assumed.
        keptJob = std::stoll(test::FirstColumn(*conn, "select max(QueueID) from queue").at(0));
        Exec("insert into ppsets (SetID) values (1), (2)");
        // Set 1 has one item with a live job and one without, set 2 only an item without. With job
        // 4 the items are 4 and 504 against 1004: set 1 stays with both items, set 2 goes with its
        // one.
        Exec("insert into ppsetitems (SetID, QueueID) values (1, " + std::to_string(keptJob) + "), (1, " +
             std::to_string(keptJob + 500) + "), (2, " + std::to_string(keptJob + 1000) + ")");
    }

    std::string DumpSweep() {
        // The double bar joins strings in SQLite, but by default it is a logical OR in MariaDB,
        // which needs concat.
        const std::string pair = GetParam().engine == Engine::ADS ? "WorkgroupID || '/' || NewsgroupID"
                                                                  : "concat(WorkgroupID, '/', NewsgroupID)";
        // A tag in the first column tells the tables apart in one list. Using union all keeps
        // duplicates, so the two items of set 1 show up as two equal lines and a lost one would be
        // noticed.
        const auto lines = ReadIndependently(
            "select 'n', NewsgroupID from newsgroups union all select 'w', " + pair + " from "
            "workgrpdtl union all select 'h', MessageRef from wgheaders union all select 'p0', MessageRef from "
            "wgparts00 union all select 'p1', MessageRef from wgparts01 union all select 'p3', MessageRef from "
            "wgparts03 union all select 'm', HeaderID from wgmessage union all select 'a', HeaderID from wgattach "
            "union all select 'b', PartID from wgbodies union all select 'd', JobParams from purgedata union all "
            "select 's', SetID from ppsets union all select 'i', SetID from ppsetitems");
        // The first line is the reader's status and stays on top; only the rows after it are
        // sorted, because the union promises no order.
        std::vector<std::string> sorted(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
        std::sort(sorted.begin(), sorted.end());
        std::string out = lines.empty() ? "" : lines[0] + "\n";
        for (const auto& l : sorted)
            out += l + "\n";
        return out;
    }
    static std::string ExpectedDump(bool files) {
        // Missing on purpose are newsgroup 3, subscriptions 2/3 and 9/1, the unsub, trash and gone
        // messages with their parts, and set 2 with its item.
        std::vector<std::string> rows = {"n\t1", "n\t2", "w\t1/1", "w\t3/2", "h\t<live@x>", "h\t<partial@x>",
                                         "h\t<other@x>", "h\t<imported@x>", "h\t<kept@x>", "p1\t<live@x>/p",
                                         "p1\t<partial@x>/p", "p3\t<other@x>/p", "p0\t<imported@x>/p",
                                         "p0\t<kept@x>/p", "s\t1", "i\t1", "i\t1"};
        for (const char* k : {"<live@x>", "<other@x>", "<imported@x>", "<kept@x>"}) {
            rows.push_back(std::string("m\t") + k);
            rows.push_back(std::string("a\t") + k);
        }
        // Body rows are seeded only when bodies are not kept as files, so only then can any be
        // left.
        if (!files) {
            rows.push_back("b\t<live@x>/p");
            rows.push_back("b\t<kept@x>/p");
        }
        // Sorted as plain strings like the lines in DumpSweep, since the two texts are compared
        // whole.
        std::sort(rows.begin(), rows.end());
        std::string out = "ok\n";
        for (const auto& r : rows)
            out += r + "\n";
        return out;
    }
    void ExpectFolders() {
        EXPECT_TRUE(std::filesystem::exists(Folder(1, "<live@x>")));
        EXPECT_TRUE(std::filesystem::exists(Folder(1, "<partial@x>")));  // a partial download keeps its folder
        EXPECT_FALSE(std::filesystem::exists(Folder(1, "<gone@x>")));
        EXPECT_TRUE(std::filesystem::exists(Folder(3, "<other@x>")));
        EXPECT_TRUE(std::filesystem::exists(Folder(0, "<imported@x>")));
        EXPECT_TRUE(std::filesystem::exists(Folder(-1, "<kept@x>")));      // not a listed workgroup
        EXPECT_TRUE(std::filesystem::exists(bodies / "9" / "whatever"));   // vanished workgroup: not visited
        EXPECT_TRUE(std::filesystem::exists(bodies / "1" / ".hidden"));
        EXPECT_FALSE(std::filesystem::exists(bodies / "1" / "loose.txt"));
        // symlink_status looks at the link itself. A plain exists follows it, and would also
        // report false for a link left behind whose target had been deleted.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(bodies / "1" / "link")));
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / "outside" / "keep.txt"));
    }
    SweepOptions Options(bool files) {
        SweepOptions o;
        o.BodiesAsFiles = files;
        o.BodiesPath = bodies.string();
        o.BatchRows = 1;  // every batch loop turns more than once
        return o;
    }
};

TEST_P(SweepTest, RemovesWhatBelongsToNothing) {
    // Both ways of storing bodies go through the same database, one after the other, so everything
    // is emptied first.
    for (bool files : {true, false}) {
        SCOPED_TRACE(files ? "folders" : "rows");
        for (const char* t : {"servers", "newsgroups", "workgrpdtl", "wgheaders", "wgparts00", "wgparts01",
                              "wgparts03", "wgmessage", "wgattach", "wgbodies", "purgedata", "ppsets", "ppsetitems",
                              "queue"})
            Exec(std::string("delete from ") + t);
        // remove_all deletes a symbolic link without following it, so the outside folder needs a
        // removal of its own.
        std::filesystem::remove_all(bodies);
        std::filesystem::remove_all(dir.Path() / "outside");
        std::filesystem::create_directories(bodies);
        SeedCatalog(files);
        std::vector<int> overall;
        std::vector<std::string> tasks;
        SweepProgress p;
        p.Overall = [&](int v) { overall.push_back(v); };
        p.Task = [&](const std::string& t) { tasks.push_back(t); };
        auto sweepConn = db->Open("sweep");
        TSweep sweep(*sweepConn, Options(files), p);
        sweep.Run();
        EXPECT_TRUE(sweep.Notes().empty());
        // The whole sequence is compared, so adding, dropping or reordering a step of the overall
        // bar has to be matched here.
        EXPECT_EQ(overall, (std::vector<int>{0, 10, 20, 30, 50, 75, 90, 100}));
        EXPECT_EQ(tasks.front(), "Checking for invalid newsgroups...");
        EXPECT_EQ(tasks.back(), "Checking for invalid post-processing sets...");
        EXPECT_EQ(DumpSweep(), ExpectedDump(files));
        if (files)
            ExpectFolders();
    }
}

TEST_P(SweepTest, TrashBookkeepingBothWays) {
    // Entries without deleted headers go.
    Header("<a@x>", 1, 1);
    // The header exists but is not deleted, so the entry has nothing to purge.
    Entry("<a@x>", kPurgeArticle, 0);
    auto sweepConn = db->Open("sweep");
    TSweep(*sweepConn, Options(true)).Run();
    EXPECT_EQ(Count("purgedata"), 0);
    // Deleted headers with entries stay; without any entry they go.
    Header("<b@x>", 0, 1, true, 1);
    // Workgroup 0 keeps this header clear of the subscription rule, so only the Trash rule can
    // decide about it.
    Entry("<b@x>", kPurgeArticle, 0);
    TSweep(*sweepConn, Options(true)).Run();
    EXPECT_EQ(Count("wgheaders", "IsDeleted=1"), 1);
    EXPECT_EQ(Count("purgedata"), 1);
    // The same header loses its entry, and the next sweep takes it: the entry was all that held
    // it.
    Exec("delete from purgedata");
    TSweep(*sweepConn, Options(true)).Run();
    EXPECT_EQ(Count("wgheaders", "IsDeleted=1"), 0);
}

TEST_P(SweepTest, MissingPartsTableKeepsEveryBodyRow) {
    Header("<a@x>", 0, 1);
    // The header exists but no parts table holds this part, and it is the part that decides
    // whether a body row stays.
    Body("<a@x>", "<nowhere@x>/b");
    // With one parts table gone the sweep cannot tell whether the part was listed there, so it
    // must keep the body rows and leave a note naming the table.
    Exec("drop table wgparts02");
    auto sweepConn = db->Open("sweep");
    TSweep sweep(*sweepConn, Options(false));
    sweep.Run();
    ASSERT_EQ(sweep.Notes().size(), 1u);
    EXPECT_NE(sweep.Notes()[0].find("wgparts02"), std::string::npos);
    EXPECT_EQ(Count("wgbodies"), 1);
    // Once the table is back, even empty, the search covers all parts tables and the same row is
    // known to be an orphan.
    CreateParts(2);
    TSweep(*sweepConn, Options(false)).Run();
    EXPECT_EQ(Count("wgbodies"), 0);
}

// A header's folder found under another workgroup (a kept message whose
// folder stayed behind after its move failed) is the body's only copy: it
// is moved to the header's workgroup, merged when that folder exists, and
// kept in place when a file of both would collide.
TEST_P(SweepTest, AHeadersFolderUnderAnotherWorkgroupMovesToItsOwn) {
    Header("<kept@x>", -1, 7);
    Header("<imported@x>", 0, 7);
    Header("<both@x>", 0, 7);
    Header("<clash@x>", 0, 7);
    MakeFolder(Folder(1, "<kept@x>"));
    MakeFolder(Folder(1, "<imported@x>"));
    // Own folder with part2 and a stray one with part1: no name is in both, so the two can be
    // merged.
    std::filesystem::create_directories(Folder(0, "<both@x>"));
    std::ofstream(Folder(0, "<both@x>") / "part2") << "y";
    MakeFolder(Folder(1, "<both@x>"));
    // Both folders hold a part1, so a move would have to overwrite one of them.
    MakeFolder(Folder(0, "<clash@x>"));
    MakeFolder(Folder(1, "<clash@x>"));
    // No header has this key in any workgroup, so this folder is removed, not moved.
    MakeFolder(Folder(1, "<nobody@x>"));
    auto sweepConn = db->Open("sweep");
    TSweep sweep(*sweepConn, Options(true));
    sweep.Run();
    // Each row says whether the key's folder is there under that workgroup after the sweep. Only
    // the clash message is there under both.
    struct Case {
        int wg;
        const char* key;
        bool there;
    } cases[] = {{-1, "<kept@x>", true},     {1, "<kept@x>", false}, {0, "<imported@x>", true},
                 {1, "<imported@x>", false}, {0, "<both@x>", true},  {1, "<both@x>", false},
                 {0, "<clash@x>", true},     {1, "<clash@x>", true}, {1, "<nobody@x>", false}};
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(Folder(c.wg, c.key)), c.there) << c.wg << " " << c.key;
    EXPECT_TRUE(std::filesystem::exists(Folder(-1, "<kept@x>") / "part1"));
    EXPECT_TRUE(std::filesystem::exists(Folder(0, "<both@x>") / "part1"));
    EXPECT_TRUE(std::filesystem::exists(Folder(0, "<both@x>") / "part2"));
    EXPECT_TRUE(std::filesystem::exists(Folder(1, "<clash@x>") / "part1"));
    // The collision alone is worth a note; moves and merges that succeed leave none. The note has
    // the folder's hashed name, not the message key.
    ASSERT_EQ(sweep.Notes().size(), 1u);
    EXPECT_NE(sweep.Notes()[0].find(MD5Hex("<clash@x>")), std::string::npos) << sweep.Notes()[0];
    EXPECT_EQ(Count("wgheaders"), 4);
    // A second sweep finds the folders in their places.
    TSweep(*sweepConn, Options(true)).Run();
    EXPECT_TRUE(std::filesystem::exists(Folder(-1, "<kept@x>") / "part1"));
    EXPECT_TRUE(std::filesystem::exists(Folder(0, "<imported@x>") / "part1"));
}

TEST_P(SweepTest, BodyFoldersLeftAloneWithoutAnAbsoluteRoot) {
    Header("<a@x>", 1, 1);
    // No header matches this folder, so a sweep with a usable root would have removed it; that it
    // survives shows the folder pass was skipped.
    MakeFolder(bodies / "1" / "stray");
    auto sweepConn = db->Open("sweep");
    auto o = Options(true);
    // A relative path would depend on the working directory, and the file system root or an empty
    // path names no bodies folder. Each gives one note, and Run still returns normally.
    for (const std::string& root : {std::string("relative/bodies"), std::string("/"), std::string()}) {
        o.BodiesPath = root;
        TSweep sweep(*sweepConn, o);
        sweep.Run();
        EXPECT_EQ(sweep.Notes().size(), 1u) << root;
    }
    EXPECT_TRUE(std::filesystem::exists(bodies / "1" / "stray"));
}

TEST_P(SweepTest, KilledMidSweepAndRunAgainEndsTheSame) {
    // Each named point interrupts a different stage, so the second run starts from a different
    // half-finished state.
    for (const char* point : {"headers", "parts", "bodies", "text"}) {
        for (bool files : {true, false}) {
            SCOPED_TRACE(std::string(point) + (files ? " folders" : " rows"));
            for (const char* t : {"servers", "newsgroups", "workgrpdtl", "wgheaders", "wgparts00", "wgparts01",
                                  "wgparts03", "wgmessage", "wgattach", "wgbodies", "purgedata", "ppsets",
                                  "ppsetitems", "queue"})
                Exec(std::string("delete from ") + t);
            std::filesystem::remove_all(bodies);
            std::filesystem::remove_all(dir.Path() / "outside");
            std::filesystem::create_directories(bodies);
            SeedCatalog(files);
            const bool myisam = MyISAM();
            // A run ended by a signal is expected to return the negative signal number. On MyISAM
            // tables the run is made to fail instead, and ends with exit code 3.
            EXPECT_EQ(Spawn("sweep", files, point, myisam ? "fail" : "kill"), myisam ? 3 : -SIGKILL);
            // The second run has no stopping point and must finish by itself before the dump means
            // anything. What it leaves is compared with the same text as an uninterrupted sweep.
            ASSERT_EQ(Spawn("sweep", files, "", "none"), 0);
            EXPECT_EQ(DumpSweep(), ExpectedDump(files));
            if (files)
                ExpectFolders();
        }
    }
}

// MariaDB gathers the doomed rows' keys into a temporary table of the
// sweep's session. The server ends that session halfway (an administrator's
// KILL CONNECTION) at points of a table's batches: the next statement runs
// on a new session without the keys, which are gathered again there, and
// the sweep ends as one never interrupted.
TEST_P(SweepTest, ASessionEndedHalfwayGathersItsKeysAgain) {
    if (GetParam().engine != Engine::MySQL)
        GTEST_SKIP() << "the embedded database's session never goes";
    for (const char* point : {"keys:wgparts01:gathered", "keys:wgparts01", "keys:wgheaders", "keys:wgattach"}) {
        SCOPED_TRACE(point);
        for (const char* t : {"servers", "newsgroups", "workgrpdtl", "wgheaders", "wgparts00", "wgparts01", "wgparts03",
                              "wgmessage", "wgattach", "wgbodies", "purgedata", "ppsets", "ppsetitems", "queue"})
            Exec(std::string("delete from ") + t);
        std::filesystem::remove_all(bodies);
        std::filesystem::remove_all(dir.Path() / "outside");
        std::filesystem::create_directories(bodies);
        SeedCatalog(false);
        auto sweepConn = db->Open("sweep");
        // The thread id is specific to the MariaDB connection. The cast is to a reference, so
        // another kind of connection would throw here and not yield a null pointer.
        auto& maria = dynamic_cast<MariaDbConnection&>(*sweepConn);
        // The kill comes from a session of its own, so the sweep's connection is not told and
        // meets the loss at its next statement.
        MariaDbConnection admin("admin", db->Params(""));
        admin.Connect();
        std::vector<unsigned long> ended;
        SweepOptions o = Options(false);
        o.Checkpoint = [&](const std::string& reached) {
            // A checkpoint can be reached again, in later batches or after the keys are gathered
            // anew. The check for empty limits the test to one kill, otherwise each new session
            // could be ended as well.
            if (reached == point && ended.empty()) {
                ended.push_back(maria.ServerThreadId());
                admin.ExecRaw("KILL CONNECTION " + std::to_string(ended.back()));
            }
        };
        TSweep sweep(*sweepConn, o);
        EXPECT_NO_THROW(sweep.Run());
        // Proves that the checkpoint was reached. With a misspelled name nothing would be killed,
        // and the comparison below would pass without testing anything.
        ASSERT_EQ(ended.size(), 1u);
        // A different id shows that the sweep went on in a new session, where temporary tables of
        // the old one no longer exist.
        EXPECT_NE(maria.ServerThreadId(), ended.front());
        EXPECT_EQ(DumpSweep(), ExpectedDump(false));
    }
}

// The server engines delete in batches of a key's ranges: whatever the batch
// size, every row without a header goes (the first key, the last, runs of
// them, repeated keys across a batch end) and every other row stays.
TEST_P(SweepTest, BatchesOfAnySizeTakeEveryOrphanAndNothingElse) {
    // Size 1 ends a batch after the smallest possible step, 2, 3 and 7 end it at shifting places
    // among the keys, and 50000 covers the whole table at once.
    for (const int batch : {1, 2, 3, 7, 50000}) {
        SCOPED_TRACE(batch);
        for (const char* t : {"servers", "newsgroups", "workgrpdtl", "wgheaders", "wgparts01", "wgmessage",
                              "wgattach"})
            Exec(std::string("delete from ") + t);
        Exec("insert into servers (ServerID, ServerName, ServerAddr) values (1, 'one', 'news.invalid')");
        Exec("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (1, 1, 'a')");
        Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID) values (1, 1)");
        std::vector<std::string> kept;
        for (int i = 0; i < 20; ++i) {
            char key[16];
            // Two digits with a leading zero make the text order equal the numeric order, so key 0
            // is really the first and key 19 the last.
            std::snprintf(key, sizeof key, "<k%02d@x>", i);
            // Orphans: the first and last keys, a run of three, single ones.
            const bool orphan = i == 0 || i == 19 || (i >= 5 && i <= 7) || i % 4 == 2;
            if (!orphan) {
                Header(key, 1, 1);
                kept.push_back(key);
            }
            // Each key gets two parts, one text and three attachments, so equal keys stand next to
            // each other and a small batch can end between them.
            Part(1, key, std::string(key) + "/p1");
            Part(1, key, std::string(key) + "/p2");
            Run("insert into wgmessage (HeaderID, HeaderText) values (:K, 't')", key);
            for (const char* f : {"'f1'", "'f2'", "'f3'"})
                Run(std::string("insert into wgattach (HeaderID, FileName) values (:K, ") + f + ")", key);
        }
        auto sweepConn = db->Open("sweep");
        SweepOptions o;
        o.BodiesAsFiles = true;
        o.BodiesPath = bodies.string();
        o.BatchRows = batch;
        TSweep(*sweepConn, o).Run();
        std::vector<std::string> expected{"ok"};
        for (const std::string& k : kept) {
            // The attachment rows are read without their file names, so three equal lines per key
            // are expected. Eleven kept keys give 66 lines after the status line.
            for (const char* t : {"a\t", "a\t", "a\t", "m\t"})
                expected.push_back(t + k);
            expected.push_back("p\t" + k + "/p1");
            expected.push_back("p\t" + k + "/p2");
        }
        std::vector<std::string> got = ReadIndependently(
            "select 'p', MessageRef from wgparts01 union all select 'm', HeaderID from wgmessage union all select "
            "'a', HeaderID from wgattach");
        // Must come before the sort, which starts at the second element and would run past the end
        // of an empty list.
        ASSERT_FALSE(got.empty());
        std::sort(got.begin() + 1, got.end());
        std::sort(expected.begin() + 1, expected.end());
        EXPECT_EQ(got, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SweepTest, test::PurgeEngines(), test::PurgeEngineName);

}  // namespace
}  // namespace cvp
