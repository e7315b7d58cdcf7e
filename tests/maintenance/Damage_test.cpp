// Real damage on disk, real repair: an index page of the embedded database
// overwritten, a MyISAM index file spoiled; the maintenance thread's "R"
// line repairs them and an independent reader agrees.
#include <cstdio>
#include <fstream>

#include "MaintFixture.h"
#include "core/base/Ascii.h"

namespace cvp::test {
namespace {

// Damages database storage on disk and checks that a repair request given to the maintenance
// thread makes it sound again. The two damage tests fill wgheaders, flush the engine's data to its
// files, overwrite part of an index and prove the damage shows before the thread starts. They then
// queue a repair, wait for one run, look for the success line and check the table by other means.
// A last test sends the same request to an undamaged InnoDB table.
constexpr int kRows = 3000;

class DamageTest : public MaintTest {
protected:
    void FillHeaders() {
        // One transaction around all the inserts saves a commit per row on an engine that has
        // transactions.
        conn->StartTransaction();
        for (int i = 1; i <= kRows; ++i) {
            Query q(*conn);
            q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID,");
            q.SQL.Add(" Sender, Subject, MsgDate, Reference, TotalParts, AvailParts, Complete, Retrieved) values");
            q.SQL.Add("(:Ref, :Idx, :Subject, 1, 12, 'someone', :Subject, :Date, '', 1, 1, 1, 0)");
            q.ParamByName("Ref").SetString("<" + std::to_string(i) + "@damage.test>");
            q.ParamByName("Idx").SetInt(i);
            // Dates lie one minute apart: row 1440 gets 46001.0. The divisor must stay floating
            // point, or the minutes would be cut off.
            q.ParamByName("Date").SetDateTime(46000 + i / 1440.0);
            // 10007 is prime, so all 3000 subjects differ, yet they arrive out of order: row 1
            // gives 7919, row 2 gives 5831.
            q.ParamByName("Subject").SetString("subject " + std::to_string(i * 7919 % 10007));
            q.ExecSQL();
        }
        conn->Commit();
    }
};

// The script is put between single quotes for the shell, so it may contain only double quotes.
// Standard error is merged in, so a Python traceback ends up in the returned text.
std::string Python(const std::string& script) {
    std::string cmd = "python3 -c '" + script + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return "popen failed";
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    pclose(p);
    // Only trailing line ends go; the one between two printed lines stays, as the comparisons with
    // "ok\n" need.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

using SqliteDamageTest = DamageTest;

TEST_P(SqliteDamageTest, AnOverwrittenIndexPageIsRebuilt) {
    FillHeaders();
    // The leaf pages of one of wgheaders' indexes, from dbstat.
    const std::string index =
        FirstColumn(*conn, "select name from sqlite_master where type='index' and tbl_name='wgheaders' "
                           "and sql is not null order by name limit 1")
            .at(0);
    const auto pages = FirstColumn(*conn, "select pageno from dbstat where name='" + index +
                                              "' and pagetype='leaf' order by pageno");
    // With three leaves or more, the middle one picked below is neither the first nor the last.
    ASSERT_GE(pages.size(), 3u) << index;
    const long pageSize = std::stol(FirstColumn(*conn, "PRAGMA page_size").at(0));
    // Moves committed pages from the write-ahead log into the main file. A copy left in the log
    // would hide the overwritten page from readers.
    conn->ExecRaw("PRAGMA wal_checkpoint(TRUNCATE)");
    conn->Disconnect();
    module.reset();
    {
        // The cell area of a leaf in the middle: its keys become zeros.
        std::fstream f(db->File(), std::ios::in | std::ios::out | std::ios::binary);
        const long page = std::stol(pages[pages.size() / 2]);
        // Page numbers start at 1: with 4096-byte pages, page 5 is written from 4 * 4096 + 2048 =
        // 18432. SQLite fills cells from the page's end, so the second half holds keys while the
        // page header survives.
        f.seekp((page - 1) * pageSize + pageSize / 2);
        std::string zeros(static_cast<std::size_t>(pageSize / 2), '\0');
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    const std::string file = db->File().string();
    const std::string check = "import sqlite3; c=sqlite3.connect(\"" + file +
                              "\"); print(c.execute(\"pragma integrity_check\").fetchall()[0][0]); "
                              "print(c.execute(\"select count(*) from wgheaders\").fetchone()[0])";
    // rfind with position 0 matches only at the start, and a sound database answers "ok" first.
    ASSERT_NE(Python(check).rfind("ok\n", 0), 0u) << "the page was not damaged";

    module = db->Module();
    StartThread();
    RequestRepair(control, "WGHEADERS");
    ASSERT_TRUE(WaitRuns(1));
    const auto errors = ErrorTexts();
    EXPECT_TRUE(std::find(errors.begin(), errors.end(),
                          "DBMaint | DB Maintenance | Successfully repaired table WGHEADERS... | n/a") != errors.end())
        << ::testing::PrintToString(errors);
    StopThread();
    module.reset();
    // Expects "ok\n3000": the structure is sound and no row was lost.
    EXPECT_EQ(Python(check), "ok\n" + std::to_string(kRows));
}

INSTANTIATE_TEST_SUITE_P(Engines, SqliteDamageTest, ::testing::Values(MaintEngine{Engine::ADS, false}),
                         MaintEngineName);

using MariaDbDamageTest = DamageTest;

TEST_P(MariaDbDamageTest, ADamagedMyIsamIndexIsRepaired) {
    FillHeaders();
    // Only MyISAM keeps its indexes in the .MYI file spoiled below.
    ASSERT_EQ(FirstColumn(*conn, "select engine from information_schema.tables where table_schema=database() "
                                 "and table_name='wgheaders'")
                  .at(0),
              "MyISAM");
    // The path is the server's own, so the server must share this machine's file system.
    const std::string datadir = FirstColumn(*conn, "select @@datadir").at(0);
    // Makes the server write out and close its tables, so the file is complete before it is
    // changed.
    conn->ExecRaw("FLUSH TABLES");
    const std::filesystem::path myi = std::filesystem::path(datadir) / db->Catalog() / "wgheaders.MYI";
    ASSERT_TRUE(std::filesystem::exists(myi)) << myi;
    {
        // Past the header: the key blocks are spoiled.
        const auto size = static_cast<long>(std::filesystem::file_size(myi));
        std::fstream f(myi, std::ios::in | std::ios::out | std::ios::binary);
        const long from = size / 2;
        f.seekp(from);
        // Capped at what remains, so the file does not grow: 6000 bytes gives 3000 of junk from
        // offset 3000.
        std::string junk(static_cast<std::size_t>(std::min<long>(4096, size - from)), '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // Closes the table again, so the check reads the spoiled file, not cached blocks.
    conn->ExecRaw("FLUSH TABLES");
    bool corrupt = false;
    {
        Query q(*conn);
        q.SQL.Add("CHECK TABLE wgheaders");
        // CHECK TABLE may return several rows; column 2 is the message type, column 3 its text.
        for (q.Open(); !q.Eof(); q.Next())
            if (SameTextAscii(q.Fields(2).AsString(), "error"))
                corrupt = true;
    }
    ASSERT_TRUE(corrupt) << "the index was not damaged";

    StartThread();
    RequestRepair(control, "WGHEADERS");
    ASSERT_TRUE(WaitRuns(1));
    auto errors = ErrorTexts();
    EXPECT_TRUE(std::find(errors.begin(), errors.end(),
                          "DBMaint | DB Maintenance | Successfully repaired table WGHEADERS... | n/a") != errors.end())
        << ::testing::PrintToString(errors);
    {
        Query q(*conn);
        q.SQL.Add("CHECK TABLE wgheaders");
        q.Open();
        std::string last;
        // The final status comes in the last row, so earlier ones are overwritten.
        for (; !q.Eof(); q.Next())
            last = q.Fields(3).AsString();
        EXPECT_EQ(last, "OK");
    }
    EXPECT_EQ(Count("wgheaders"), kRows);
    EXPECT_FALSE(control.PauseAllThreads);
}

TEST_P(MariaDbDamageTest, InnoDbAnswersRepairWithANoteAndIsChecked) {
    // On InnoDB the same request ends in CHECK TABLE, which finds it sound.
    conn->ExecRaw("ALTER TABLE purgedata ENGINE=InnoDB");
    StartThread();
    RequestRepair(control, "PURGEDATA");
    ASSERT_TRUE(WaitRuns(1));
    auto errors = ErrorTexts();
    // Compares the whole list, so any additional error line fails the test.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "DBMaint | DB Maintenance | Successfully repaired table PURGEDATA... | n/a"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, MariaDbDamageTest, ::testing::Values(MaintEngine{Engine::MySQL, false}),
                         MaintEngineName);

}  // namespace
}  // namespace cvp::test
