// New-header requests for every subscription and the mark-read commands,
// on SQLite and MariaDB.
#include <gtest/gtest.h>

#include "core/base/ThreadControl.h"
#include "workgroups/HeaderRequests.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

class HeaderRequestsTest : public SchemaDbTest {
protected:
    void Server(int id, const char* disabled) {
        Exec("insert into servers (ServerID, ServerName, ServerAddr, Disabled) values (" + std::to_string(id) +
             ", 's" + std::to_string(id) + "', 's', " + disabled + ")");
    }
    void Group(int id, int server, const std::string& name) {
        Query q(*conn);
        q.SQL.Add("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (:I, :S, :N)");
        q.ParamByName("I").SetInt(id);
        q.ParamByName("S").SetInt(server);
        q.ParamByName("N").SetString(name);
        q.ExecSQL();
    }
    void Workgroup(int id, const char* description, int isFolder = 0) {
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder) values (" + std::to_string(id) + ", '" +
             description + "', " + std::to_string(isFolder) + ")");
    }
    void Subscribe(int wg, int ng, bool updated, const char* lastHeader, bool hasNewHeader) {
        Query q(*conn);
        q.SQL.Add("insert into workgrpdtl (WorkgroupID, NewsgroupID, LastUpdate, LastHeader, LastNewHeader)");
        q.SQL.Add("values (:W, :N, :U, :H, :L)");
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        if (updated)
            q.ParamByName("U").SetDateTime(EncodeDateTime({2026, 1, 2, 3, 4, 5}));
        else
            q.ParamByName("U").SetNull();
        q.ParamByName("H").SetString(lastHeader);
        if (hasNewHeader)
            q.ParamByName("L").SetDateTime(EncodeDateTime({2026, 1, 1, 0, 0, 0}));
        else
            q.ParamByName("L").SetNull();
        q.ExecSQL();
    }
    void Header(const std::string& ref, int wg, int ng, int folder = 0) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Subject, Sender, WorkgroupID, NewsgroupID, FolderID,");
        q.SQL.Add("IsNew, IsRead) values (:R, 's', 's', 'p', :W, :N, :F, 1, 0)");
        q.ParamByName("R").SetString(ref);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("F").SetInt(folder);
        q.ExecSQL();
    }
};

TEST_P(HeaderRequestsTest, OneJobPerSubscriptionOfEachWorkgroupWithoutAHeaderJob) {
    Server(1, "0");
    Server(2, "1");  // disabled
    Group(10, 1, "alt.binaries.b'q");
    Group(11, 1, "alt.binaries.a");
    Group(12, 2, "alt.off");
    Workgroup(1, "Zeta");
    Workgroup(2, "Alpha");
    Workgroup(3, "Held");
    Workgroup(4, "Folder", 1);
    Subscribe(1, 10, true, "9876543210123", true);  // above 32 bits
    Subscribe(1, 11, false, "55", true);             // never updated
    Subscribe(1, 12, true, "1", false);              // disabled server
    Subscribe(2, 11, true, "77", false);
    Subscribe(3, 10, true, "1", false);
    Subscribe(4, 10, true, "1", false);
    Exec("insert into queue (JobType, Description, JobParams, WorkgroupID, NewsgroupID, OnHold, Error)"
         " values ('GETHEADERS', 'old', 'x', 3, 10, 1, 1)");
    Header("<1@x>", 1, 10);
    Header("<2@x>", 1, 12);
    Header("<3@x>", 3, 10);
    Control().QueueEvent.Reset();

    const TDateTime now = EncodeDateTime({2026, 3, 5, 9, 7, 3});
    EXPECT_EQ(AutoGetNewHeaders(*conn, true, now).Requested, 3);
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));

    // In workgroup order (by description), then by group name.
    EXPECT_EQ(Column("select Description from queue where Description<>'old' order by QueueID"),
              (std::vector<std::string>{"Get new headers in alt.binaries.a", "Get new headers in alt.binaries.a",
                                        "Get new headers in alt.binaries.b'q"}));
    EXPECT_EQ(Column("select JobParams from queue where Description<>'old' order by QueueID"),
              (std::vector<std::string>{"77", "LAST10000", "9876543210123"}));
    EXPECT_EQ(Column("select WorkgroupID from queue where Description<>'old' order by QueueID"),
              (std::vector<std::string>{"2", "1", "1"}));
    // A last-new-header date only for a subscription that was updated.
    EXPECT_EQ(Count("queue", "NewsgroupID=11 and MsgDate IS NULL"), 2);
    EXPECT_EQ(Count("queue", "NewsgroupID=10 and MsgDate IS NOT NULL"), 1);
    EXPECT_EQ(Count("queue", "Description<>'old' and Priority=1 and ServerID=1 and InProcess=0 and Error=0 and "
                             "OnHold=0 and Expires IS NOT NULL"),
              3);
    // Only the requested groups' headers lose IsNew.
    EXPECT_EQ(Column("select MessageRef from wgheaders where IsNew=1 order by MessageRef"),
              (std::vector<std::string>{"<2@x>", "<3@x>"}));

    // A second request finds header jobs everywhere: those waiting fetch in
    // this run; the held one in error (of no server) keeps workgroup 3 from it.
    const std::string old = "old (in error, held)";
    TNewHeadersRequest r = AutoGetNewHeaders(*conn, false, now);
    EXPECT_EQ(r.Requested, 0);
    EXPECT_EQ(r.Blocking, std::vector<std::string>{old});
    Exec("delete from queue where WorkgroupID=2");
    EXPECT_EQ(AutoGetNewHeaders(*conn, false, now).Requested, 1);
    EXPECT_EQ(One("select Priority from queue where WorkgroupID=2"), "5");

    // A header job the last exit held (a fetch it cut short) is the
    // request's: released, counted, and no second job. So is one that ended
    // in error (its server was down): put back as Retry puts it. One the
    // user held keeps its workgroup from a new job, and is named.
    Exec("update queue set OnHold=1, HoldReason='Application Shutdown' where WorkgroupID=2");
    EXPECT_EQ(AutoGetNewHeaders(*conn, false, now).Requested, 1);
    EXPECT_EQ(Count("queue", "WorkgroupID=2"), 1);
    EXPECT_EQ(Count("queue", "WorkgroupID=2 and OnHold=0 and HoldReason IS NULL"), 1);
    Exec("update queue set OnHold=1, HoldReason='Held by user' where WorkgroupID=2");
    r = AutoGetNewHeaders(*conn, false, now);
    EXPECT_EQ(r.Requested, 0);
    EXPECT_EQ(r.Blocking, (std::vector<std::string>{"Get new headers in alt.binaries.a (held: Held by user)", old}));
    for (const char* held : {"OnHold=0, HoldReason=NULL", "OnHold=1, HoldReason='Application Shutdown'"}) {
        SCOPED_TRACE(held);
        Exec(std::string("update queue set ") + held +
             ", Error=1, Retries=3, InProcess=0, ErrCondition='0-Could not connect' where WorkgroupID=2");
        r = AutoGetNewHeaders(*conn, false, now);
        EXPECT_EQ(r.Requested, 1);
        EXPECT_EQ(r.Blocking, std::vector<std::string>{old});
        EXPECT_EQ(Count("queue", "WorkgroupID=2"), 1);
        EXPECT_EQ(Count("queue", "WorkgroupID=2 and Error=0 and Retries=0 and ErrCondition IS NULL and OnHold=0"), 1);
    }
    // One in error that the user held stays so.
    Exec("update queue set OnHold=1, HoldReason='Held by user', Error=1 where WorkgroupID=2");
    r = AutoGetNewHeaders(*conn, false, now);
    EXPECT_EQ(r.Requested, 0);
    EXPECT_EQ(r.Blocking,
              (std::vector<std::string>{"Get new headers in alt.binaries.a (in error, held: Held by user)", old}));
    EXPECT_EQ(Count("queue", "WorkgroupID=2 and OnHold=1 and Error=1"), 1);

    // One the exit held for a server switched off since is not the
    // request's: no job would be made for its subscription, and none of that
    // server's would run. It stays held, and so does one in error there;
    // they are named, and keep nothing else of the workgroup from the request.
    Exec("delete from queue where WorkgroupID in (1, 2)");
    Exec("insert into queue (JobType, Description, JobParams, ServerID, WorkgroupID, NewsgroupID, OnHold, HoldReason,"
         " Error) values ('GETHEADERS', 'off', '1', 2, 1, 12, 1, 'Application Shutdown', 0)");
    Exec("insert into queue (JobType, Description, JobParams, ServerID, WorkgroupID, NewsgroupID, OnHold, Error)"
         " values ('GETHEADERS', 'off error', '1', 2, 1, 12, 0, 1)");
    r = AutoGetNewHeaders(*conn, false, now);
    EXPECT_EQ(r.Requested, 3);  // workgroup 2's new job, and those of 1's subscriptions on server 1
    EXPECT_EQ(Count("queue", "Description='off' and OnHold=1 and HoldReason='Application Shutdown'"), 1);
    EXPECT_EQ(Count("queue", "Description='off error' and Error=1"), 1);
    // In workgroup order: "Held" (3) before "Zeta" (1).
    EXPECT_EQ(r.Blocking, (std::vector<std::string>{old, "off (held: Application Shutdown)", "off error (in error)"}));
}

// A header job held for a later run (by the exit, or by a run that could
// not fetch: no greeting, no room, a refused login) is the request's, as
// one in error is: released, no second job. One the user held, one held for
// a used-up allowance (its reset releases it) or held for no reason stays,
// and is named. Either way the workgroup's other subscriptions are asked.
TEST_P(HeaderRequestsTest, JobsHeldForALaterRunAreTakenUpAndTheOtherSubscriptionsAsked) {
    Server(1, "0");
    Group(10, 1, "alt.binaries.held");
    Group(11, 1, "alt.binaries.free");
    Workgroup(1, "One");
    Subscribe(1, 10, true, "100", false);
    Subscribe(1, 11, true, "200", false);
    const struct {
        const char* reason;
        bool takenUp;
    } cases[] = {
        {"'Application Shutdown'", true},
        {"'No greeting from s1 within 60 s'", true},
        {"'Login refused by s1: 481 no'", true},
        {"'Not enough disk space in the header folder: 3 MB free, more than 50 MB needed'", true},
        {"'Their news server is switched off or gone'", true},
        {"'Held by user'", false},
        {"'Server limit reached'", false},
        {"NULL", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Exec("delete from queue");
        Exec(std::string("insert into queue (JobType, Description, JobParams, ServerID, WorkgroupID, NewsgroupID,"
                         " OnHold, HoldReason, Error) values ('GETHEADERS', 'held', '100', 1, 1, 10, 1, ") +
             c.reason + ", 0)");
        const TNewHeadersRequest r = AutoGetNewHeaders(*conn, false, Now());
        EXPECT_EQ(r.Requested, c.takenUp ? 2 : 1);
        EXPECT_EQ(Count("queue", "NewsgroupID=10"), 1);
        EXPECT_EQ(Count("queue", "NewsgroupID=10 and OnHold=0"), c.takenUp ? 1 : 0);
        EXPECT_EQ(Count("queue", "NewsgroupID=11 and OnHold=0 and JobParams='200'"), 1);
        EXPECT_EQ(r.Blocking.size(), c.takenUp ? 0u : 1u);
    }
}

// A job in error of "ALL" goes on after the subscription's last header, as
// Retry has it.
TEST_P(HeaderRequestsTest, AnAllHeadersJobInErrorGoesOnAfterTheLastHeader) {
    Server(1, "0");
    Group(10, 1, "alt.binaries.b");
    Workgroup(1, "One");
    Subscribe(1, 10, true, "4242", false);
    Exec("insert into queue (JobType, Description, JobParams, ServerID, WorkgroupID, NewsgroupID, OnHold, Error)"
         " values ('GETHEADERS', 'Get all headers in alt.binaries.b', 'ALL', 1, 1, 10, 0, 1)");
    EXPECT_EQ(AutoGetNewHeaders(*conn, false, Now()).Requested, 1);
    EXPECT_EQ(Column("select JobParams from queue"), std::vector<std::string>{"4242"});
    EXPECT_EQ(Count("queue", "Error=0"), 1);
}

// With no news server switched on nothing is asked, and the request says why.
TEST_P(HeaderRequestsTest, WithoutANewsServerSwitchedOnTheRequestSaysWhy) {
    Workgroup(1, "One");
    TNewHeadersRequest r = AutoGetNewHeaders(*conn, false, Now());
    EXPECT_EQ(r.NoServer, "There is no news server");
    EXPECT_EQ(r.Requested, 0);
    Server(1, "1");
    Group(10, 1, "alt.binaries.b");
    Subscribe(1, 10, true, "1", false);
    Exec("insert into queue (JobType, Description, JobParams, ServerID, WorkgroupID, NewsgroupID, OnHold, Error)"
         " values ('GETHEADERS', 'failed', '1', 1, 1, 10, 0, 1)");
    r = AutoGetNewHeaders(*conn, false, Now());
    EXPECT_EQ(r.NoServer, "Every news server is disabled");
    EXPECT_EQ(Count("queue", "Error=1"), 1);
    Exec("update servers set Disabled=0");
    r = AutoGetNewHeaders(*conn, false, Now());
    EXPECT_EQ(r.NoServer, "");
    EXPECT_EQ(r.Requested, 1);
}

MarkReadNode Node(int level, int tag, int parentTag, bool aggregated, const std::string& ids) {
    MarkReadNode n;
    n.Level = level;
    n.NodeTag = tag;
    n.ParentTag = parentTag;
    n.Aggregated = aggregated;
    n.AggregateIDs = ids;
    return n;
}

TEST_P(HeaderRequestsTest, MarkReadCommandsFollowTheSelectedNode) {
    Header("<w1@x>", 1, 10);
    Header("<w1b@x>", 1, 11, 7);  // filed in folder 7
    Header("<w2@x>", 2, 10);
    Header("<w3@x>", 3, 12);
    Header("<w4@x>", 4, 13);
    auto read = [&] { return Column("select MessageRef from wgheaders where IsRead=1 order by MessageRef"); };

    // Roots that are not workgroups, and subscriptions for the workgroup command, do nothing.
    EXPECT_FALSE(mnuWGMarkRead(*conn, Node(0, -2, 0, false, "")));
    EXPECT_FALSE(mnuWGMarkRead(*conn, Node(1, 10, 1, false, "")));
    EXPECT_FALSE(mnuNGMarkRead(*conn, Node(0, 1, 0, false, "")));
    EXPECT_TRUE(read().empty());

    EXPECT_TRUE(mnuNGMarkRead(*conn, Node(1, 10, 1, false, "")));  // the group in every workgroup
    EXPECT_EQ(read(), (std::vector<std::string>{"<w1@x>", "<w2@x>"}));
    EXPECT_TRUE(mnuNGMarkRead(*conn, Node(1, 7, SavedItemsNodeTag, false, "")));  // a folder
    EXPECT_EQ(read().size(), 3u);
    // Aggregated IDs are numbers; anything else in the list is dropped.
    EXPECT_TRUE(mnuNGMarkRead(*conn, Node(1, 0, 1, true, "12, 0) or (1=1")));
    EXPECT_EQ(read(), (std::vector<std::string>{"<w1@x>", "<w1b@x>", "<w2@x>", "<w3@x>"}));
    EXPECT_TRUE(mnuNGMarkRead(*conn, Node(1, 0, 1, true, "13,99")));
    EXPECT_EQ(read().size(), 5u);

    Exec("update wgheaders set IsRead=0");
    EXPECT_TRUE(mnuWGMarkRead(*conn, Node(0, 1, 0, false, "")));
    EXPECT_EQ(read(), (std::vector<std::string>{"<w1@x>", "<w1b@x>"}));
    mnuWGRootMarkAllRead(*conn);
    EXPECT_EQ(read().size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Engines, HeaderRequestsTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
