// The bulk purge stopped at its critical points (SIGKILL, or on MyISAM an
// error between two statements): the database stays sound (read by Python's
// sqlite3 or the mariadb client), no live message loses a row or a file, no
// purged message is visible half, a purge on exit knows that work is left,
// and the next run finishes it.
#include <gtest/gtest.h>

#include <set>

#include "PowerPurgeDb.h"
#include "maintenance/PowerPurge.h"

namespace cvp {
namespace {

class PowerPurgeCrashTest : public test::PowerPurgeDbTest {
protected:
    void Reset(bool files) {
        for (const char* t : {"wgheaders", "wgparts00", "wgparts01", "wgparts02", "wgparts03", "wgmessage", "wgattach",
                              "wgbodies", "purgedata", "ppsets", "ppsetitems", "queue"})
            Exec(std::string("delete from ") + t);
        Exec("drop table if exists purgework");
        std::filesystem::remove_all(bodies);
        std::filesystem::create_directories(bodies);
        Seed(files);
    }

    // After a stop: every live row and folder is there, and each purged
    // message is either whole (header, parts, text, attachment, bodies, Trash
    // entry, folder) or has no header and no Trash entry.
    void ExpectConsistent(bool files) {
        const std::vector<std::string> dump = Dump();
        ASSERT_FALSE(dump.empty());
        EXPECT_EQ(dump[0], "ok");
        const std::set<std::string> rows(dump.begin() + 1, dump.end());
        std::vector<std::string> must;
        for (const test::Msg& m : live) {
            Owned(must, m, files);
            EXPECT_EQ(std::filesystem::exists(BodyFolder(bodies, m.Workgroup, m.Key)), files) << m.Key;
        }
        for (const std::string& r : must)
            EXPECT_TRUE(rows.count(r)) << "live row lost: " << r;
        for (const test::Msg& m : deleted) {
            const bool header = rows.count("h\t" + m.Key) > 0;
            const bool entry = rows.count("d\t" + m.Key) > 0;
            EXPECT_EQ(header, entry) << m.Key;
            if (!header)
                continue;
            std::vector<std::string> owned;
            Owned(owned, m, files);
            for (const std::string& r : owned)
                EXPECT_TRUE(rows.count(r)) << "half message visible: " << r;
            if (files) {
                EXPECT_TRUE(std::filesystem::exists(BodyFolder(bodies, m.Workgroup, m.Key))) << m.Key;
            }
        }
    }

    void ExpectFinished(bool files) {
        EXPECT_EQ(Dump(), Expected(files, true));
        for (const test::Msg& m : deleted)
            EXPECT_FALSE(std::filesystem::exists(BodyFolder(bodies, m.Workgroup, m.Key))) << m.Key;
        const std::string left =
            GetParam().engine == Engine::ADS
                ? test::FirstColumn(*conn, "select count(*) from sqlite_master where name in ('purgework', "
                                           "'tpurge', 'tpurge_old')").at(0)
                : test::FirstColumn(*conn, "select count(*) from information_schema.TABLES where "
                                           "TABLE_SCHEMA=database() and (TABLE_NAME='purgework' or TABLE_NAME like "
                                           "'tpurge%')").at(0);
        EXPECT_EQ(left, "0");
    }
};

TEST_P(PowerPurgeCrashTest, StoppedAtEveryCriticalPointAndFinishedByTheNextRun) {
    const bool myisam = MyISAM();
    const std::string action = myisam ? "fail" : "kill";
    std::vector<std::string> points = {"detach", "parts:wgparts02", "copy:wgparts01:before-rename", "folder"};
    if (GetParam().engine == Engine::MySQL)
        points.push_back("copy:wgparts01:after-rename");
    if (myisam) {
        // Most headers purged: the kept ones are copied and swapped in.
        points.push_back("copy:wgheaders:before-rename");
        points.push_back("copy:wgheaders:after-rename");
    }
    for (bool files : {true, false}) {
        for (const std::string& point : points) {
            if (point == "folder" && !files)
                continue;
            SCOPED_TRACE(point + (files ? " folders" : " rows"));
            Reset(files);
            const int rc = Spawn("purge", files, point, action);
            if (myisam && point.rfind("parts:", 0) == 0) {
                // A failed delete in a parts table is logged and the run goes
                // on; its orphan check takes the rows.
                EXPECT_EQ(rc, 0);
                const auto failed = LogLines();
                EXPECT_NE(std::find(failed.begin(), failed.end(), ": Purge failed for wgparts02..."), failed.end());
                ExpectFinished(files);
                continue;
            }
            EXPECT_EQ(rc, myisam ? 4 : -SIGKILL);
            ExpectConsistent(files);
            // A purge on exit sees the work left, Trash entries or not.
            EXPECT_TRUE(PurgeDataPending(*conn));
            ASSERT_EQ(Spawn("purge", files, "", "none"), 0);
            ExpectFinished(files);
            EXPECT_FALSE(PurgeDataPending(*conn));
            const auto lines = LogLines();
            if (point != "detach" || myisam) {
                EXPECT_NE(std::find(lines.begin(), lines.end(), ": Finishing an interrupted PowerPurge..."),
                          lines.end());
            }
        }
    }
}

// MyISAM: the keys are in the work table but the headers not yet deleted,
// and one message was restored before the next run.
TEST_P(PowerPurgeCrashTest, RestoredMessageIsNotPurgedByTheFinishingRun) {
    if (!MyISAM())
        GTEST_SKIP() << "transactions make the detach whole";
    Reset(true);
    ASSERT_EQ(Spawn("purge", true, "detach", "fail"), 4);
    // Restored from the Trash.
    Exec("update wgheaders set IsDeleted=0 where MessageRef='<d2@x>'");
    Exec("delete from purgedata where JobParams='<d2@x>'");
    ASSERT_EQ(Spawn("purge", true, "", "none"), 0);
    EXPECT_EQ(Count("wgheaders", "MessageRef='<d2@x>'"), 1);
    EXPECT_EQ(Count("wgparts02", "HeaderID='<d2@x>'"), 2);
    EXPECT_EQ(Count("wgmessage", "HeaderID='<d2@x>'"), 1);
    EXPECT_TRUE(std::filesystem::exists(BodyFolder(bodies, 2, "<d2@x>")));
    EXPECT_EQ(Count("wgheaders", "IsDeleted=1"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, PowerPurgeCrashTest, test::PurgeEngines(), test::PurgeEngineName);

}  // namespace
}  // namespace cvp
