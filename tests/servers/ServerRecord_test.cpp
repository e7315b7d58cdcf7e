// The server row on SQLite and MariaDB: every column written by the dialogs
// reads back, the columns they leave alone keep their defaults, names are
// unique, and the group-list job is queued once while it is live.
#include <gtest/gtest.h>

#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "servers/ServerRecord.h"
#include "ServersDb.h"

namespace cvp {
namespace {

using test::EngineName;

class ServerRecordTest : public test::ServersDbTest {};

TServerRecord Full() {
    TServerRecord s;
    s.ServerName = "Giganews";
    s.ServerAddr = "news.giganews.example";
    s.Port = "563";
    s.MaxConnections = 20;
    s.HeaderLimit = 4;
    s.SmallMsgs = 2;
    s.Priority = 19;
    s.RetryLimit = 10;
    s.RetryTimer = 300;
    s.LimitEnabled = true;
    s.DLLimit = 2147483647;
    s.LimitCutoff = kCutoffMonth;
    s.ResetParam = 31;
    s.HdrCompression = 2;
    s.Authenticate = true;
    // Credentials go in exactly as typed: blanks, quotes, backslashes,
    // backticks (MariaDB's CHAR columns drop trailing blanks on their own).
    s.UserID = " user\\name`'";
    s.Password = "  p@ss \"word\"";
    s.UseMsgID = true;
    s.ResetOn430 = false;
    s.UseSSL = true;
    s.ExcludeHeaders = true;
    return s;
}

TEST_P(ServerRecordTest, EveryColumnRoundTripsAndTheUntouchedOnesKeepTheirDefaults) {
    const TDateTime now = EncodeDateTime({2026, 2, 3, 4, 5, 6});
    const int id = InsertServer(*conn, Full(), now);
    ASSERT_GT(id, 0);
    auto s = ReadServer(*conn, id);
    ASSERT_TRUE(s);
    TServerRecord want = Full();
    want.ServerID = id;
    want.LastLimitReset = want.LastTotalReset = now;
    EXPECT_EQ(s->ServerName, want.ServerName);
    EXPECT_EQ(s->ServerAddr, want.ServerAddr);
    EXPECT_EQ(s->Port, want.Port);
    EXPECT_EQ(std::tie(s->MaxConnections, s->HeaderLimit, s->SmallMsgs, s->Priority, s->RetryLimit, s->RetryTimer),
              std::tie(want.MaxConnections, want.HeaderLimit, want.SmallMsgs, want.Priority, want.RetryLimit,
                       want.RetryTimer));
    EXPECT_EQ(s->RASRequired, 0);
    EXPECT_EQ(s->RASName, "LAN or Direct");
    EXPECT_TRUE(s->LimitEnabled);
    EXPECT_EQ(s->DLLimit, 2147483647);
    EXPECT_EQ(s->LimitCutoff, kCutoffMonth);
    EXPECT_EQ(s->ResetParam, 31);
    EXPECT_EQ(s->HdrCompression, 2);
    EXPECT_TRUE(s->Authenticate);
    EXPECT_EQ(s->UserID, want.UserID);
    EXPECT_EQ(s->Password, want.Password);
    EXPECT_EQ(s->BytesPerLimit, 0);
    EXPECT_EQ(s->BytesTotal, 0);
    EXPECT_NEAR(s->LastLimitReset, now, 1e-6);
    EXPECT_NEAR(s->LastTotalReset, now, 1e-6);
    EXPECT_EQ(std::tie(s->UseMsgID, s->ResetOn430, s->UseSSL, s->ExcludeHeaders),
              std::tie(want.UseMsgID, want.ResetOn430, want.UseSSL, want.ExcludeHeaders));
    // Never written by the dialogs: NULL Disabled (enabled), no group check.
    EXPECT_FALSE(s->Disabled.has_value());
    EXPECT_FALSE(s->IsDisabled());
    EXPECT_EQ(s->LastGroupCheck, 0);

    // The update rewrites the dialog's columns only.
    Exec("update servers set BytesPerLimit=1048576, BytesTotal=2097152, Disabled=1 where ServerID=" +
         std::to_string(id));
    TServerRecord changed = *s;
    changed.ServerName = "Renamed";
    changed.Port = "119";
    changed.Authenticate = false;  // the login stays typed but is stored NULL
    changed.LimitEnabled = false;  // the allowance is written all the same
    changed.DLLimit = 700;
    changed.LimitCutoff = kCutoffBlockAccount;
    changed.ResetParam = 5;
    changed.Priority = 0;
    changed.ResetOn430 = true;
    UpdateServer(*conn, changed);
    s = ReadServer(*conn, id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ServerName, "Renamed");
    EXPECT_EQ(s->Port, "119");
    EXPECT_FALSE(s->Authenticate);
    EXPECT_FALSE(s->UserID.has_value());
    EXPECT_FALSE(s->Password.has_value());
    EXPECT_FALSE(s->LimitEnabled);
    EXPECT_EQ(s->DLLimit, 700);
    EXPECT_EQ(s->LimitCutoff, kCutoffBlockAccount);
    EXPECT_EQ(s->ResetParam, 0);  // a blocked account has no reset moment
    EXPECT_TRUE(s->ResetOn430);
    EXPECT_EQ(s->BytesPerLimit, 1048576);
    EXPECT_EQ(s->BytesTotal, 2097152);
    EXPECT_EQ(s->Disabled, 1);
    EXPECT_NEAR(s->LastLimitReset, now, 1e-6);

    EXPECT_FALSE(ReadServer(*conn, id + 100));
}

TEST_P(ServerRecordTest, NamesAreUniqueButAddressesMayRepeat) {
    TServerRecord a = Full();
    const int first = InsertServer(*conn, a, 1);
    EXPECT_TRUE(ServerNameTaken(*conn, "Giganews", 0));
    EXPECT_FALSE(ServerNameTaken(*conn, "Giganews", first));  // its own name when editing
    EXPECT_FALSE(ServerNameTaken(*conn, "Other", 0));

    TServerRecord b = a;
    b.ServerName = "Other";  // same address, another name
    const int second = InsertServer(*conn, b, 1);
    EXPECT_NE(first, second);
    EXPECT_TRUE(ServerNameTaken(*conn, "Giganews", second));

    // A duplicate that slips past the check is refused by the unique index.
    try {
        InsertServer(*conn, a, 1);
        FAIL() << "duplicate name inserted";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.IsDuplicate()) << e.what();
    }
}

TEST_P(ServerRecordTest, GroupListJobIsQueuedOnceWhileLive) {
    AddServer(3, "s3");
    AddServer(4, "s4");
    AddGroup(30, 3, "alt.new", 1);
    AddGroup(40, 4, "alt.other", 1);
    const TDateTime now = EncodeDateTime({2026, 5, 6, 7, 8, 9});
    Control().QueueEvent.Reset();

    EXPECT_TRUE(QueueGroupListJob(*conn, 3, "s3", now));
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    EXPECT_EQ(Count("queue"), 1);
    EXPECT_EQ(Count("queue", "JobType='GETGROUPS' and Description='Get all newsgroups for s3' and ServerID=3 and "
                             "WorkgroupID=0 and NewsgroupID=0 and JobParams='ALL' and Priority=1 and "
                             "InProcess=0 and Error=0 and OnHold=0 and MsgDate IS NULL"),
              1);
    EXPECT_NEAR(DateOf("select Expires from queue"), now, 1e-6);
    // The server's groups stop counting as new; another server's stay.
    EXPECT_EQ(Column("select NewsgroupID from newsgroups where IsNew=1"), (std::vector<std::string>{"40"}));

    // Waiting or running: nothing is written and no event set.
    Control().QueueEvent.Reset();
    Exec("update newsgroups set IsNew=1");
    EXPECT_FALSE(QueueGroupListJob(*conn, 3, "s3", now));
    EXPECT_FALSE(Control().QueueEvent.WaitFor(0));
    EXPECT_EQ(Count("queue"), 1);
    EXPECT_EQ(Count("newsgroups", "IsNew=1"), 2);

    // A failed job does not stop a new one.
    Exec("update queue set Error=1");
    EXPECT_TRUE(QueueGroupListJob(*conn, 3, "s3", now));
    EXPECT_EQ(Count("queue", "ServerID=3"), 2);
    // A server without newsgroups gets its job all the same.
    EXPECT_TRUE(QueueGroupListJob(*conn, 9, "none", now));
    EXPECT_EQ(Count("queue"), 3);
}

TEST_P(ServerRecordTest, EnableDisableTreatsNullAsEnabled) {
    AddServer(1, "null", std::nullopt);
    AddServer(2, "two", 5);
    EXPECT_TRUE(ToggleServerDisabled(*conn, 1));
    EXPECT_EQ(One("select Disabled from servers where ServerID=1"), "1");
    EXPECT_TRUE(ToggleServerDisabled(*conn, 1));
    EXPECT_EQ(One("select Disabled from servers where ServerID=1"), "0");
    EXPECT_TRUE(ToggleServerDisabled(*conn, 2));  // any value but 0 switches it on
    EXPECT_EQ(One("select Disabled from servers where ServerID=2"), "0");
    EXPECT_FALSE(ToggleServerDisabled(*conn, 99));
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerRecordTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
