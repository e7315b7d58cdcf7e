// The server list's rows and cell texts, and deleting a server on SQLite
// and MariaDB: only its own messages are approved for purging.
#include <gtest/gtest.h>

#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/text/TextUtils.h"
#include "servers/ServerList.h"
#include "ServersDb.h"

namespace cvp {
namespace {

using test::EngineName;

// The limit cell packs two values into one text: the first character is the period, the rest the
// megabytes, so "25000" is period 2 and 5000 MB. LimitDisplayText and LimitIsRed take it apart
// again, so a new format has to be changed in all three.
TEST(ServerCellsTest, LimitCellEncodesPeriodAndAllowance) {
    EXPECT_EQ(LimitCellText(true, 0, 500), "0500");
    EXPECT_EQ(LimitCellText(true, 2, 5000), "25000");
    EXPECT_EQ(LimitCellText(false, 2, 5000), "-");
    struct Case {
        const char* cell;
        const char* shown;
    } cases[] = {{"0500", "500MB/Day"},      {"1700", "700MB/Week"}, {"25000", "5000MB/Month"},
                 {"3900", "900MB Block Account"}, {"-", "No Limit"},      {"4500", "No Limit"}, {"", "No Limit"}};
    for (const Case& c : cases)
        EXPECT_EQ(LimitDisplayText(c.cell), c.shown) << c.cell;

    // Red once 2 MB or less are left: 5000 MB a month turns at 4998.01.
    EXPECT_FALSE(LimitIsRed("25000", "4998.00"));
    // 4998.00 leaves exactly 2 MB and is not red yet; 4998.01 leaves 1.99 and is. Going past the
    // limit, as 6000.00 does, stays red.
    EXPECT_TRUE(LimitIsRed("25000", "4998.01"));
    EXPECT_TRUE(LimitIsRed("25000", "4998,01"));  // the user's separator
    EXPECT_TRUE(LimitIsRed("25000", "6000.00"));
    EXPECT_FALSE(LimitIsRed("-", "6000.00"));
    // Period 4 is displayed as "No Limit", so the cell must not turn red either, although 6000 is
    // above 5000.
    EXPECT_FALSE(LimitIsRed("45000", "6000.00"));

    // The number format is shared beyond this test, so it is saved and put back; other expected
    // texts such as "5.00" depend on it. The first character set below is the decimal separator.
    const NumberFormat saved = UserNumberFormat();
    SetUserNumberFormat({',', '.'});
    EXPECT_EQ(DownloadedCellText(4998.01), "4998,01");
    EXPECT_EQ(TotalCellText(0), "0,00MB");
    SetUserNumberFormat(saved);
    EXPECT_EQ(DownloadedCellText(1.5), "1.50");
}

TEST(ServerCellsTest, PrintoutMasksThePassword) {
    TServerRecord s;
    s.ServerName = "News";
    s.ServerAddr = "news.example";
    s.Port = "563";
    s.Authenticate = true;
    s.UserID = "me";
    s.Password = "secret";
    s.LimitEnabled = true;
    s.DLLimit = 300;
    s.LimitCutoff = kCutoffWeek;
    TServerPrintout p = ServerPrintout(s);
    // The mask has eight stars for a six-letter password, so it does not show the length either.
    EXPECT_EQ(p.Authentication, "User: me Pass: ********");
    EXPECT_EQ(p.RAS, "None Required");
    EXPECT_EQ(p.DLLimit, "300MB/Week");
    s.LimitCutoff = 4;
    // The printout gives this placeholder for the unknown period 4, while the list's
    // LimitDisplayText gives "No Limit". Once LimitEnabled is off, the period no longer matters.
    EXPECT_EQ(ServerPrintout(s).DLLimit, "<DL Limit>");
    s.LimitEnabled = false;
    s.Authenticate = false;
    EXPECT_EQ(ServerPrintout(s).DLLimit, "No Limit");
    EXPECT_EQ(ServerPrintout(s).Authentication, "None Required");
    s.RASRequired = 1;
    EXPECT_EQ(ServerPrintout(s).RAS, "LAN or Direct");
}

class ServerListTest : public test::ServersDbTest {
protected:
    void Outbox(int msgId, int serverId) {
        Exec("insert into outbox (MsgID, Sender, Identity, ServerID, Newsgroups, Subject) values (" +
             std::to_string(msgId) + ", 's', 'i', " + std::to_string(serverId) + ", 'alt.test', 'subject')");
    }
};

TEST_P(ServerListTest, RowsAndEnabledServersInNameOrder) {
    // The names are added out of alphabetical order, so rows returned by ID would fail. Disabled
    // differs too: NULL for "alpha", 1 for "mid".
    AddServer(1, "zeta");
    AddServer(2, "alpha", std::nullopt);
    AddServer(3, "mid", 1);
    // A megabyte is 1048576 bytes here: 5242880 gives "5.00" and 10485760 gives "10.00MB".
    Exec("update servers set BytesPerLimit=5242880, BytesTotal=10485760, LimitEnabled=1, LimitCutoff=2, "
         "DLLimit=5000 where ServerID=2");
    std::vector<TServerListRow> rows = LoadServerRows(*conn);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].ServerName, "alpha");
    EXPECT_EQ(rows[0].ServerID, 2);
    EXPECT_EQ(rows[0].Cells[kCellConnections], "");
    EXPECT_EQ(rows[0].Cells[kCellDownloaded], "5.00");
    EXPECT_EQ(rows[0].Cells[kCellLimit], "25000");
    EXPECT_EQ(rows[0].Cells[kCellTotal], "10.00MB");
    EXPECT_EQ(rows[0].Cells[kCellEnabled], "0");  // NULL shows as enabled
    EXPECT_EQ(rows[0].LastGroupCheck, 0);
    EXPECT_EQ(rows[1].Cells[kCellEnabled], "1");
    EXPECT_EQ(rows[1].Cells[kCellLimit], "-");

    std::vector<TEnabledServer> enabled = EnabledServers(*conn);
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_EQ(enabled[0].ServerName, "alpha");
    EXPECT_EQ(enabled[1].ServerID, 1);

    EXPECT_FALSE(ServerHasJobs(*conn, 1));
    Exec("insert into queue (JobType, Description, JobParams, ServerID, NextServerID) values ('GETBODY','d','p',3,1)");
    EXPECT_TRUE(ServerHasJobs(*conn, 1));  // bound to it as the next server
    EXPECT_TRUE(ServerHasJobs(*conn, 3));
    EXPECT_FALSE(ServerHasJobs(*conn, 2));
    // A job cycling over a priority group may still go to every server of
    // its list, and to no other ([1] is not in [13] or [10]).
    Exec("delete from queue");
    Exec("insert into queue (JobType, Description, JobParams, ServerID, NextServerID, ServerList, ServerPriority) "
         "values ('GETBODY','d','p',3,3,'[3][2][13][10]',1)");
    struct Case {
        int server;
        bool jobs;
    } cases[] = {{2, true}, {3, true}, {13, true}, {10, true}, {1, false}, {4, false}};
    for (const Case& c : cases)
        EXPECT_EQ(ServerHasJobs(*conn, c.server), c.jobs) << c.server;
}

// Counts the calls so the tests can tell who closes the progress: DeleteServer leaves it open on
// success and closes it on failure.
struct RecordingProgress : ProgressSink {
    int shows = 0, closes = 0;
    std::vector<int> percents;
    void Show(const std::string&, const std::string&, bool) override { ++shows; }
    bool Step(const std::string&, const std::string&, int percent) override {
        percents.push_back(percent);
        return true;
    }
    void Close() override { ++closes; }
};

TEST_P(ServerListTest, DeletionApprovesOnlyItsOwnPurgeRequests) {
    AddServer(1, "gone");
    AddServer(2, "kept");
    AddGroup(10, 1, "alt.gone");
    AddGroup(20, 2, "alt.kept");
    AddWorkgroup(1, "W");
    Subscribe(1, 10);
    Subscribe(1, 20);
    Subscribe(1, 99);  // an older orphan: its newsgroup is already gone
    // This header and the next differ, apart from their IDs, just in the last argument, which
    // decides the purge type: 1 leads to PURGEARTICLE, 0 to PURGEHEADER.
    AddHeader("<r@x>", 1, 10, 1);
    AddHeader("<h@x>", 1, 10, 0);
    AddHeader("<t@x>", 1, 10, 0, 1);  // already in the Trash
    AddHeader("<k@x>", 1, 20, 0);
    // Earlier Trash entries, restorable: they must stay so.
    Exec("insert into purgedata (JobType, JobParams, PurgeOK) values ('PURGEHEADER', '<t@x>', 0)");
    Exec("insert into purgedata (JobType, JobParams, PurgeOK) values ('PURGEHEADER', '<old@x>', 0)");
    Outbox(1, 1);
    Outbox(2, 2);

    auto progress = std::make_shared<RecordingProgress>();
    SetProgressSink(progress);
    // The event is shared state. Resetting it first lets the WaitFor(0) below, which does not
    // wait, show that this deletion set it.
    Control().DeleteEvent.Reset();
    DeleteServer(*conn, 1);
    SetProgressSink(nullptr);

    // Approval has to go by the headers deleted in this call. Approving all of purgedata would
    // also take in "<t@x>" and "<old@x>", which could then no longer be restored.
    EXPECT_EQ(Column("select JobParams from purgedata where PurgeOK=1 order by JobParams"),
              (std::vector<std::string>{"<h@x>", "<r@x>"}));
    EXPECT_EQ(One("select JobType from purgedata where JobParams='<r@x>'"), "PURGEARTICLE");
    EXPECT_EQ(One("select JobType from purgedata where JobParams='<h@x>'"), "PURGEHEADER");
    EXPECT_EQ(Column("select JobParams from purgedata where PurgeOK=0 order by JobParams"),
              (std::vector<std::string>{"<old@x>", "<t@x>"}));
    // Headers are marked, not removed: the two deleted now carry 'M', and the other server's
    // "<k@x>" stays undeleted.
    EXPECT_EQ(Count("wgheaders", "IsDeleted=1 and HowDeleted='M'"), 2);
    EXPECT_EQ(Count("wgheaders", "IsDeleted=0"), 1);
    EXPECT_EQ(Column("select NewsgroupID from newsgroups"), (std::vector<std::string>{"20"}));
    // The orphan subscription to 99 goes along with the one to 10. Deleting just the subscriptions
    // to the server's own newsgroups would leave it behind.
    EXPECT_EQ(Column("select NewsgroupID from workgrpdtl"), (std::vector<std::string>{"20"}));
    EXPECT_EQ(Column("select ServerID from servers"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(Column("select MsgID from outbox"), (std::vector<std::string>{"2"}));
    EXPECT_TRUE(Control().DeleteEvent.WaitFor(0));
    EXPECT_EQ(progress->shows, 1);
    EXPECT_EQ(progress->closes, 0);  // the caller closes it after reloading
    // 50 and 100 fit two headers, 1 of 2 and 2 of 2; with "<t@x>" counted the first would be 33.
    // Two more steps follow at 100.
    EXPECT_EQ(progress->percents, (std::vector<int>{50, 100, 100, 100}));

    // A server without headers: its newsgroups and the server still go.
    AddGroup(30, 2, "alt.empty");
    DeleteServer(*conn, 2);
    EXPECT_EQ(Count("servers"), 0);
    EXPECT_EQ(Count("newsgroups"), 0);
}

// The deletion has to be all or nothing. The refusal comes after the other changes, so the counts
// at the end hold just if those are rolled back, and the error must still reach the caller.
TEST_P(ServerListTest, AFailedDeletionChangesNothingAndClosesTheProgress) {
    AddServer(1, "s");
    AddGroup(10, 1, "alt.s");
    AddHeader("<a@x>", 1, 10);
    AddWorkgroup(1, "W");
    Subscribe(1, 10);
    // The last step fails: the server's outbox row cannot be deleted.
    Outbox(1, 1);
    // Trigger syntax differs by engine: SQLite refuses with raise(abort), MariaDB by signalling
    // state 45000, the one meant for user-defined errors.
    if (GetParam() == Engine::ADS)
        Exec("create trigger nodelete before delete on outbox begin select raise(abort, 'refused'); end");
    else
        Exec("create trigger nodelete before delete on outbox for each row signal sqlstate '45000'");
    auto progress = std::make_shared<RecordingProgress>();
    SetProgressSink(progress);
    EXPECT_THROW(DeleteServer(*conn, 1), DatabaseError);
    SetProgressSink(nullptr);
    Exec("drop trigger nodelete");
    // On failure DeleteServer closes the progress itself, since the exception takes the caller
    // past the closing it does after a reload.
    EXPECT_EQ(progress->closes, 1);
    EXPECT_EQ(Count("servers"), 1);
    EXPECT_EQ(Count("newsgroups"), 1);
    EXPECT_EQ(Count("workgrpdtl"), 1);
    EXPECT_EQ(Count("purgedata"), 0);
    EXPECT_EQ(Count("wgheaders", "IsDeleted=0"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerListTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
