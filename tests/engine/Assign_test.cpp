// Job assignment on both engines with worker records (not running): the
// three cases, the connection roles, message continuity, the newsgroup
// checks of priority groups, and the jobs that end at assignment.
#include <map>

#include "EngineDb.h"

namespace cvp {
namespace {

using test::EngineDbTest;
using test::JobRow;

// A test adds queue rows, calls Load() to bring them into the cache and then asks for jobs on
// behalf of a worker record. The outcome is read from the worker's Job, the cache entry and the
// database row, because a hand-over has to keep these in step.
class AssignTest : public EngineDbTest {
protected:
    void SetUp() override {
        EngineDbTest::SetUp();
        // A fatal assertion inside the base SetUp only leaves that function, so control comes back
        // here. Without this check the rows below would be added on top of a fixture that failed
        // to set up.
        if (HasFatalFailure())
            return;
        // Server 1 carries alt.binaries.one alone; server 2 carries it too, under its own
        // NewsgroupID 12, and also alt.binaries.two. The newsgroup checks further down rely on
        // this difference.
        AddGroup(11, 1, "alt.binaries.one");
        AddGroup(12, 2, "alt.binaries.one");
        AddGroup(13, 2, "alt.binaries.two");
    }
    // Rows changed with AddJob() or Exec() do not reach the cache by themselves. Setting the flag
    // makes the refresh due at once, so a test decides exactly when the cache sees them.
    void Load() {
        ctl.CacheDirty = true;
        Manager().RefreshCacheIfDue();
    }
    // Assigns under the worker's job lock, as the worker walk does.
    int Assign(TPoolWorker& w) {
        std::lock_guard lock(w.Worker->JobMutex);
        // Cleared first, so that a later WaitFor(0) on the event tells whether this assignment
        // woke the worker and not an earlier one.
        w.Worker->WakeEvent.Reset();
        Manager().AssignJob(w);
        // 0 means that nothing was handed over. That holds only if the record was idle before, so
        // callers set Job.QueueID back to 0 before they use a worker again.
        return w.Worker->Job.QueueID;
    }
    // Every job the worker gets, one after the other (each taken away again).
    std::vector<int> Drain(TPoolWorker& w) {
        std::vector<int> ids;
        // Ends at the first 0. The job leaves the cache and the worker, but its database row keeps
        // InProcess=1, so a test that wants the same jobs again must reset that column before it
        // calls Load(). Jobs the worker was refused stay in the cache for the next Drain().
        while (int id = Assign(w)) {
            ids.push_back(id);
            Manager().Cache().Remove(id);
            w.Worker->Job.QueueID = 0;
        }
        return ids;
    }
    // Stores the header row from which a job without a newsgroup of its own gets its group list:
    // `ref` must equal the job's HeaderID, and `reference` holds the group names separated by
    // commas.
    void AddHeader(const std::string& ref, int wg, const std::string& reference) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, MsgDate,");
        q.SQL.Add("TotalParts, AvailParts, Reference) values (:R, 's', 'x@y', 's', :W, 0, :D, 1, 1, :Ref)");
        q.ParamByName("D").SetDateTime(45000);
        q.ParamByName("R").SetString(ref);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("Ref").SetString(reference);
        q.ExecSQL();
    }
};

TEST_P(AssignTest, TheHandOverMarksTheJobAndWakesTheWorker) {
    JobRow j;
    j.Description = "Get part 1 of 2: x";
    j.Bytes = 4321;
    j.Priority = 3;
    const int id = AddJob(j);
    Load();
    TPoolWorker& w = Worker(1);
    // ASSERT rather than EXPECT, since the checks below mean nothing if no job, or another one,
    // was handed over.
    ASSERT_EQ(Assign(w), id);
    const TJobInfo& job = w.Worker->Job;
    EXPECT_EQ(job.Kind, TJobKind::jkArticle);
    EXPECT_EQ(job.ArticleIndex, 100u);
    EXPECT_EQ(job.MessageID, "<p1@x>");
    EXPECT_EQ(job.HeaderID, "<m1@x>");
    EXPECT_EQ(job.GroupName, "alt.binaries.one");
    EXPECT_EQ(job.Bytes, 4321);
    EXPECT_TRUE(job.PriorityArticle);
    EXPECT_FALSE(job.AutoSave);
    EXPECT_EQ(job.SaveDir, "save");
    EXPECT_EQ(job.Description, "Get part 1 of 2: x");
    EXPECT_EQ(Col(id, "InProcess"), "1");
    EXPECT_EQ(Manager().Cache().Find(id)->InProcess, 1);
    // A wait of 0 only polls the event, so the test cannot hang when the wake-up is missing.
    EXPECT_TRUE(w.Worker->WakeEvent.WaitFor(0));
    EXPECT_EQ(rec.Get(rec.verbs), (std::vector<std::string>{"START|" + std::to_string(id) + "|<m1@x>|Active|"}));
    // An assigned job is not handed out twice.
    TPoolWorker& other = Worker(1);
    // No Load() lies between the two calls: the entry is still in the cache, and its InProcess
    // mark has to keep a second worker of the same server from getting it.
    EXPECT_EQ(Assign(other), 0);
}

// The cache was loaded before a removal or a move was committed: the job
// it still offers is not handed over, leaves the cache, and the worker
// stays idle; a moved job waits in its new workgroup.
TEST_P(AssignTest, AJobRemovedOrMovedSinceTheCacheLoadIsNotHandedOver) {
    struct Case {
        const char* name;
        // SQL text to which the job's number is appended, so it has to end in "QueueID=".
        const char* change;
        // Also chooses the second half of the test: with 0 there is no job to offer again, with 1
        // the moved job must come back.
        int left;  // rows of the job afterwards
    } cases[] = {
        {"removed", "delete from queue where QueueID=", 0},
        {"moved", "update queue set WorkgroupID=2 where QueueID=", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from queue");
        const int id = AddJob(JobRow());
        Load();
        // Runs after Load() and leaves the cache as it was, which makes the cached entry out of
        // date at the moment of the hand-over.
        Exec(c.change + std::to_string(id));
        TPoolWorker& w = Worker(1);
        EXPECT_EQ(Assign(w), 0);
        EXPECT_FALSE(w.Worker->WakeEvent.WaitFor(0));
        EXPECT_EQ(Manager().Cache().Find(id), nullptr);
        // The refused hand-over asks for a reload itself; otherwise the moved job would be gone
        // from the cache with nothing to bring it back.
        EXPECT_TRUE(ctl.CacheDirty.load());
        // Both counts must agree: a moved row that the refused attempt had left at InProcess=1
        // would show up in the second count but not in this one.
        EXPECT_EQ(Count("queue", "InProcess=0"), c.left);
        EXPECT_EQ(Count("queue"), c.left);
        // The next load offers the moved job as it is now.
        Load();
        if (c.left) {
            ASSERT_NE(Manager().Cache().Find(id), nullptr);
            EXPECT_EQ(Manager().Cache().Find(id)->WorkgroupID, 2);
            EXPECT_EQ(Assign(w), id);
            EXPECT_EQ(w.Worker->Job.WorkgroupID, 2);
        }
    }
}

TEST_P(AssignTest, CaseAOverTheAllowanceTakesGroupListsThenHeadersWhenTheyDoNotCount) {
    JobRow body;
    JobRow headers;
    // A lower number is a higher priority. On priority alone this job would go before the group
    // list with its 5, so its absence from the first drain comes from the allowance.
    headers.JobType = "GETHEADERS", headers.JobParams = "LAST10", headers.Priority = 1;
    JobRow groups;
    groups.JobType = "GETGROUPS", groups.JobParams = "ALL", groups.Priority = 5;
    const int b = AddJob(body);
    const int h = AddJob(headers);
    const int g = AddJob(groups);
    Load();
    TPoolWorker& w = Worker(1);
    w.Server.LimitReached = true;
    EXPECT_EQ(Drain(w), std::vector<int>{g});
    w.Server.ExcludeHeaders = true;
    // The header job was refused in the first drain and is therefore still cached; no reload is
    // needed for it to be offered now.
    EXPECT_EQ(Drain(w), std::vector<int>{h});
    // Whatever the roles say, never an article.
    w.Server.SmallOnly = true;
    w.Server.HeaderConn = false;
    EXPECT_EQ(Drain(w), std::vector<int>{});
    // Lifting the limit shows that the article was waiting all along, so the empty result above
    // was a refusal and not an empty cache.
    w.Server.LimitReached = false;
    w.Server.SmallOnly = false;
    EXPECT_EQ(Drain(w), std::vector<int>{b});
}

TEST_P(AssignTest, CaseBRolesAndTheQDLOrder) {
    JobRow big;
    // One byte over what a small-only connection takes: 5001 is refused and 5000 below is
    // accepted. A size of 0 is accepted as well.
    big.Bytes = 5001, big.Expires = 45001, big.JobParams = "<big@x>";
    JobRow small;
    small.Bytes = 5000, small.Expires = 45003, small.JobParams = "<small@x>";
    JobRow zero;
    zero.Bytes = 0, zero.Expires = 45002, zero.JobParams = "<zero@x>";
    JobRow headers;
    headers.JobType = "GETHEADERS", headers.JobParams = "123", headers.Expires = 45000;
    JobRow grouped;  // cycling in group 4: server 1 takes it as a server of no group too
    grouped.ServerPriority = 4, grouped.ServerList = "[2]", grouped.Expires = 45004, grouped.JobParams = "<g@x>";
    grouped.Bytes = 6000;
    const int bigId = AddJob(big), smallId = AddJob(small), zeroId = AddJob(zero), h = AddJob(headers),
              gr = AddJob(grouped);
    // Each drain empties the cache of what it took and leaves those rows in process, so both have
    // to be undone before the next role is tried on the same five jobs.
    auto reload = [&] {
        Exec("update queue set InProcess=0");
        Load();
    };
    reload();
    TPoolWorker& smallOnly = Worker(1, 0, false, true);
    // Ordered by expiry, 45002 before 45003. The articles of 5001 and 6000 bytes and the header
    // job are passed over.
    EXPECT_EQ(Drain(smallOnly), (std::vector<int>{zeroId, smallId}));
    reload();
    TPoolWorker& articles = Worker(1, 0, false, false);
    // The header job expires first of all, at 45000, but this connection has no header role. The
    // articles follow by expiry from 45001 to 45004.
    EXPECT_EQ(Drain(articles), (std::vector<int>{bigId, zeroId, smallId, gr}));
    reload();
    // Set after the reload, so the drain has to follow the new order without another Load().
    // Expiry no longer matters: the result is the order of insertion reversed.
    cfg->QDLOrder = 3;  // newest job first
    TPoolWorker& all = Worker(1, 0, true, false);
    EXPECT_EQ(Drain(all), (std::vector<int>{gr, h, zeroId, smallId, bigId}));
}

TEST_P(AssignTest, CaseCTakesTheGroupsJobsThatStillListTheServerAndItsOwn) {
    JobRow listed;
    listed.ServerPriority = 2, listed.ServerList = "[13][3]", listed.JobParams = "<a@x>", listed.Expires = 45001;
    JobRow lookalike;
    // Contains the digit 3 but not "[3]". The brackets have to be part of the comparison, or
    // server 3 would be taken for a member because of 13 or 30.
    lookalike.ServerPriority = 2, lookalike.ServerList = "[13][30]", lookalike.JobParams = "<b@x>";
    JobRow otherGroup;
    otherGroup.ServerPriority = 5, otherGroup.ServerList = "[3]", otherGroup.JobParams = "<c@x>";
    JobRow bound;
    bound.ServerID = 3, bound.JobParams = "<d@x>", bound.Expires = 45002;
    JobRow boundElsewhere;
    // The same trap for the binding to a single server: 13 is not 3.
    boundElsewhere.ServerID = 13, boundElsewhere.JobParams = "<e@x>";
    const int a = AddJob(listed);
    AddJob(lookalike);
    AddJob(otherGroup);
    const int d = AddJob(bound);
    AddJob(boundElsewhere);
    AddGroup(31, 3, "alt.binaries.one");
    Load();
    TPoolWorker& w = Worker(3, 2);
    // The listed job and the server's own job share one priority, so they come by expiry, 45001
    // before 45002, whichever way they belong to the server.
    EXPECT_EQ(Drain(w), (std::vector<int>{a, d}));
}

TEST_P(AssignTest, GroupSegmentsKeepsAServerOnItsMessageAndFallsBack) {
    cfg->GroupSegments = true;
    // Builds one part of a longer message. For header "<A@x>" and n = 1 the Message-ID becomes
    // "<1.A@x>"; because it differs from the HeaderID, the job counts as part of a message with
    // several parts.
    auto part = [&](const std::string& header, int n, TDateTime expires) {
        JobRow j;
        j.HeaderID = header;
        j.JobParams = "<" + std::to_string(n) + "." + header.substr(1);
        j.Expires = expires;
        return AddJob(j);
    };
    const int a1 = part("<A@x>", 1, 45001);
    const int b1 = part("<B@x>", 1, 45002);
    const int a2 = part("<A@x>", 2, 45003);
    JobRow single;
    single.HeaderID = "<S@x>", single.JobParams = "<S@x>", single.Expires = 45000.5;
    const int s = AddJob(single);
    Load();
    TPoolWorker& w = Worker(1);
    // Unlike Drain(), this deletes the database row too, as if the part had been fetched, so
    // nothing of a finished message is left to be found.
    auto next = [&] {
        const int id = Assign(w);
        if (id) {
            Manager().Cache().Remove(id);
            Exec("delete from queue where QueueID=" + std::to_string(id));
            w.Worker->Job.QueueID = 0;
        }
        return id;
    };
    // A single-part message (HeaderID = Message-ID) remembers nothing.
    EXPECT_EQ(next(), s);
    EXPECT_EQ(Manager().RememberedHeader(1), "");
    // A's first part makes A the remembered message: its second part comes
    // before B, which expires first.
    EXPECT_EQ(next(), a1);
    EXPECT_EQ(Manager().RememberedHeader(1), "<A@x>");
    EXPECT_EQ(next(), a2);
    // Nothing of A is left: the memory is dropped and B follows.
    EXPECT_EQ(next(), b1);
    EXPECT_EQ(Manager().RememberedHeader(1), "<B@x>");
    EXPECT_EQ(next(), 0);
    EXPECT_EQ(Manager().RememberedHeader(1), "");
    // Put in by hand while the queue is empty, so the memory names a message with no jobs left and
    // the next request has to drop it.
    Manager().SetRememberedHeader(1, "<A@x>");
    // A small-only connection never carries the header line, yet falls back.
    TPoolWorker& small = Worker(1, 0, true, true);
    EXPECT_EQ(Assign(small), 0);
    EXPECT_EQ(Manager().RememberedHeader(1), "");
}

// Without GroupSegments the parts of messages posted together lie
// interleaved in the expiry order (each part a second later than the one
// before); a server's connections still finish the message they started,
// unless a job of a higher priority waits, and another server's start does
// not bind them.
TEST_P(AssignTest, AServerFinishesTheMessageItStartedBeforeOthersOfItsPriority) {
    // Rows that leave out the last two fields get priority 5 on server 1.
    struct Part {
        std::string Header;  // empty: a single-part message
        TDateTime Expires;
        int Priority = 5;
        int ServerID = 1;
    };
    struct Case {
        const char* Name;
        std::vector<Part> Rows;
        std::vector<std::pair<int, int>> Takes;  // server, index of the row it gets (-1: none)
    };
    // In the first case row 3 (A, 45002) goes before row 1 (B, 45001), because A was started by
    // row 0. In the second, X with priority 4 goes before the waiting part of A with 5, and A
    // still leads B afterwards although X was taken in between. In the last, server 1 takes row 4
    // of its own message A before row 2 of B, which expires earlier, while server 2 does the
    // reverse.
    const std::vector<Case> cases = {
        {"interleaved parts come message by message",
         {{"A", 45001}, {"B", 45001}, {"C", 45001}, {"A", 45002}, {"B", 45002}, {"C", 45002}},
         {{1, 0}, {1, 3}, {1, 1}, {1, 4}, {1, 2}, {1, 5}, {1, -1}}},
        {"a job of a higher priority goes before the started message",
         {{"A", 45001, 3}, {"A", 45003}, {"X", 45005, 4}, {"B", 45002}},
         {{1, 0}, {1, 2}, {1, 1}, {1, 3}}},
        {"a lower priority is not pulled forward",
         {{"A", 45001}, {"B", 45002}, {"A", 45003, 7}},
         {{1, 0}, {1, 1}, {1, 2}}},
        {"a single-part message waits behind the started message",
         {{"A", 45001}, {"", 45001.5}, {"A", 45002}},
         {{1, 0}, {1, 2}, {1, 1}, {1, -1}}},
        {"each server follows its own message",
         {{"A", 45001, 5, 1}, {"B", 45001, 5, 2}, {"B", 45002, 5, 1}, {"A", 45002, 5, 2}, {"A", 45003, 5, 1},
          {"B", 45003, 5, 2}},
         {{1, 0}, {2, 1}, {1, 4}, {2, 5}, {1, 2}, {2, 3}}},
    };
    int caseNo = 0;
    for (const Case& c : cases) {
        // Names of their own: what a server started stays between the cases.
        const std::string tag = std::to_string(++caseNo);
        SCOPED_TRACE(c.Name);
        Exec("delete from queue");
        std::vector<int> ids;
        for (std::size_t i = 0; i < c.Rows.size(); ++i) {
            const Part& p = c.Rows[i];
            JobRow j;
            j.ServerID = p.ServerID;
            // Both numbers stand for alt.binaries.one, each on the server the job is bound to.
            j.NewsgroupID = p.ServerID == 1 ? 11 : 12;
            j.JobParams = "<" + tag + "." + std::to_string(i) + "@x>";
            // With no header name the HeaderID equals the Message-ID, which marks a single-part
            // message. Otherwise, in the first case, row 0 gets Message-ID "<1.0@x>" and header
            // "<1A@x>", which row 3 shares.
            j.HeaderID = p.Header.empty() ? j.JobParams : "<" + tag + p.Header + "@x>";
            j.Expires = p.Expires;
            j.Priority = p.Priority;
            ids.push_back(AddJob(j));
        }
        Load();
        std::map<int, TPoolWorker*> workers;
        for (const auto& [server, row] : c.Takes) {
            // One worker record for each server, made at its first take and used again for the
            // later ones.
            if (!workers.count(server))
                workers[server] = &Worker(server);
            TPoolWorker& w = *workers[server];
            const int id = Assign(w);
            EXPECT_EQ(id, row < 0 ? 0 : ids[static_cast<std::size_t>(row)]) << "server " << server;
            // The job stays in process; the next take is another worker's.
            w.Worker->Job.QueueID = 0;
        }
    }
}

TEST_P(AssignTest, SkipOnNoGroupMovesTheJobToAServerThatCarriesItsGroup) {
    cfg->SkipOnNoGroup = true;
    test::ServerRow one;
    one.ServerID = 1, one.Priority = 2;
    AddServer(one);
    test::ServerRow two = one;
    two.ServerID = 2, two.Name = "news2";
    AddServer(two);
    JobRow j;
    j.NewsgroupID = 13;  // alt.binaries.two: on server 2 only
    j.ServerPriority = 2, j.ServerList = "[1][2]";
    const int id = AddJob(j);
    Load();
    TPoolWorker& w1 = Worker(1, 2);
    // Cleared so that the check below sees the signal given by this assignment.
    ctl.ThreadManagerEvent.Reset();
    EXPECT_EQ(Assign(w1), 0);
    EXPECT_TRUE(w1.Worker->ResultTaken);
    EXPECT_TRUE(ctl.ThreadManagerEvent.WaitFor(0));
    // Only the server without the group is taken off the list; the job stays free for server 2.
    EXPECT_EQ(Col(id, "ServerList"), "[2]");
    EXPECT_EQ(Col(id, "InProcess"), "0");
    EXPECT_EQ(rec.Get(rec.events).back(),
              "Processing Queue Job|Server news1 skipped - alt.binaries.two not in server group list...");
    TPoolWorker& w2 = Worker(2, 2);
    // Follows without a Load(): the skip must not have thrown the job out of the cache.
    EXPECT_EQ(Assign(w2), id);
    // Left to no server: "40-No server available!".
    w2.Worker->Job.QueueID = 0;
    // The list is still "[2]" from the skip above. Newsgroup 11 is alt.binaries.one, and with row
    // 12 deleted server 2 no longer carries that name, so taking server 2 off leaves the list
    // empty.
    Exec("update queue set InProcess=0, NewsgroupID=11 where QueueID=" + std::to_string(id));
    Exec("delete from newsgroups where NewsgroupID=12");
    Load();
    EXPECT_EQ(Assign(w2), 0);
    EXPECT_EQ(Col(id, "Error"), "1");
    EXPECT_EQ(Col(id, "ErrCondition"), "40-No server available");
    // Off: no lookup, every server of the group takes it.
    cfg->SkipOnNoGroup = false;
    // Undoes what the failed attempt left in the row, and names a server again.
    Exec("update queue set Error=0, InProcess=0, ServerList='[1]' where QueueID=" + std::to_string(id));
    Load();
    EXPECT_EQ(Assign(w1), id);
}

TEST_P(AssignTest, AnNzbMessageKeepsOnlyTheGroupsTheServerCarries) {
    cfg->SkipOnNoGroup = true;
    AddHeader("<nzb@x>", 0, "alt.binaries.none,alt.binaries.two, alt.binaries.one");
    JobRow j;
    // With NewsgroupID 0 the job has no group of its own, so its groups come from the Reference of
    // the header row stored above.
    j.WorkgroupID = 0, j.NewsgroupID = 0, j.HeaderID = "<nzb@x>";
    j.ServerPriority = 2, j.ServerList = "[2]";
    const int id = AddJob(j);
    Load();
    TPoolWorker& w = Worker(2, 2);
    ASSERT_EQ(Assign(w), id);
    // " alt.binaries.one" (a blank after the comma) is not found.
    EXPECT_EQ(w.Worker->Job.GroupList, "alt.binaries.two");
    // Without the check the list stays as stored.
    cfg->SkipOnNoGroup = false;
    w.Worker->Job.QueueID = 0;
    // The first hand-over left the row in process; without this the reload would not offer it a
    // second time.
    Exec("update queue set InProcess=0");
    Load();
    ASSERT_EQ(Assign(w), id);
    EXPECT_EQ(w.Worker->Job.GroupList, "alt.binaries.none,alt.binaries.two, alt.binaries.one");
}

TEST_P(AssignTest, GroupListsAndHeaderJobsReadTheirParameters) {
    struct Case {
        std::string type, params;
        TJobKind kind;
        // Compared for header jobs only; in the group list rows the value just fills the field.
        THeaderMode mode;
        // 45200.5 is the starting point where the parameters give no date. "ALL7" goes back 7 days
        // from it to 45193.5. A date given for new groups is moved back one day: 45100.5 becomes
        // 45099.5, and "all", read as 0, becomes -1.
        TDateTime since;
    } cases[] = {
        {"GETGROUPS", "ALL", TJobKind::jkGroupList, THeaderMode::hmAll, 45200.5},
        {"GETGROUPS", "all", TJobKind::jkNewGroups, THeaderMode::hmAll, -1},  // read as a day number: 0
        {"GETGROUPS", "45100.5", TJobKind::jkNewGroups, THeaderMode::hmAll, 45099.5},
        {"GETHEADERS", "RANGE 10 - 20", TJobKind::jkHeaders, THeaderMode::hmRange, 45200.5},
        {"GETHEADERS", "ALL7", TJobKind::jkHeaders, THeaderMode::hmAll, 45193.5},
    };
    TPoolWorker& w = Worker(1);
    for (const Case& c : cases) {
        Exec("delete from queue");
        JobRow j;
        j.JobType = c.type, j.JobParams = c.params;
        const int id = AddJob(j);
        Load();
        ASSERT_EQ(Assign(w), id) << c.params;
        EXPECT_EQ(w.Worker->Job.Kind, c.kind) << c.params;
        EXPECT_DOUBLE_EQ(w.Worker->Job.SinceDate, c.since) << c.params;
        if (c.kind == TJobKind::jkHeaders) {
            EXPECT_EQ(w.Worker->Job.HeaderMode, c.mode);
            EXPECT_EQ(w.Worker->Job.GroupName, "alt.binaries.one");
        }
        w.Worker->Job.QueueID = 0;
    }
    // One call for each of the two header rows; group lists do not go through this step.
    EXPECT_EQ(ops->Calls(), (std::vector<std::string>{"PrepareHeaderJob", "PrepareHeaderJob"}));
}

TEST_P(AssignTest, JobsThatCannotRunEndInErrorAtAssignment) {
    // Newsgroup 99 has no row in the database. An empty article number is an error for
    // SENDMESSAGE, while an article job accepts it, as the end of this test shows.
    struct Case {
        std::string type, params, articleIndex;
        int newsgroup;
        std::string condition;
    } cases[] = {
        {"GETBODY", "<p@x>", "12x", 11, "Invalid job parameters"},
        {"GETHEADERS", "RANGE5", "0", 11, "Invalid job parameters"},
        {"GETHEADERS", "all7", "0", 11, "Invalid job parameters"},  // a lower-case prefix is a bad number
        {"SENDMESSAGE", "", "", 0, "Invalid job parameters"},
        {"GETBODY", "<a b@x>", "1", 11, "Invalid Message-ID"},
        {"GETBODY", "<p\r\nQUIT@x>", "1", 11, "Invalid Message-ID"},
        {"GETBODY", "<p@x>", "1", 99, "Newsgroup not found in database."},
        {"GETHEADERS", "LAST5", "0", 99, "Newsgroup not found in database."},
        {"SOMETHING", "", "", 11, "Job kind not available"},
    };
    TPoolWorker& w = Worker(1);
    for (const Case& c : cases) {
        Exec("delete from queue");
        JobRow j;
        j.JobType = c.type, j.JobParams = c.params, j.ArticleIndex = c.articleIndex, j.NewsgroupID = c.newsgroup;
        const int id = AddJob(j);
        Load();
        EXPECT_EQ(Assign(w), 0) << c.params;
        EXPECT_EQ(Col(id, "Error"), "1") << c.params;
        EXPECT_EQ(Col(id, "InProcess"), "0") << c.params;
        EXPECT_EQ(Col(id, "ErrCondition"), c.condition) << c.params;
        EXPECT_EQ(Manager().Cache().Find(id), nullptr);
        // The worker must not be woken for a job that ended here, since its Job holds nothing to
        // run.
        EXPECT_FALSE(w.Worker->WakeEvent.WaitFor(0));
    }
    // A job that fails on its own parameters ends alone; the other threads go on.
    EXPECT_FALSE(ctl.PauseAllThreads);
    // An empty article number is no error: the article goes by Message-ID.
    Exec("delete from queue");
    JobRow j;
    j.ArticleIndex = "";
    const int id = AddJob(j);
    Load();
    EXPECT_EQ(Assign(w), id);
    EXPECT_EQ(w.Worker->Job.ArticleIndex, 0u);
}

TEST_P(AssignTest, APostThatCannotBePreparedPausesWithTheOutboxReport) {
    JobRow j;
    j.JobType = "SENDMESSAGE", j.ArticleIndex = "7", j.JobParams = "";
    const int id = AddJob(j);
    Load();
    // Makes the preparation step report failure without ending the job itself.
    ops->preparePost = false;
    TPoolWorker& w = Worker(1);
    EXPECT_EQ(Assign(w), 0);
    EXPECT_EQ(Col(id, "InProcess"), "0");
    EXPECT_TRUE(ctl.PauseAllThreads);
    EXPECT_EQ(rec.Get(rec.errors).back(),
              "ThreadManager|Preparing outgoing message|Unable to query OUTBOX - possible corruption detected|n/a");
    // The pause is not lifted by the engine here. The second attempt needs no Load(), because the
    // job was neither marked as an error nor dropped from the cache.
    ctl.PauseAllThreads = false;
    ops->preparePost = true;
    ASSERT_EQ(Assign(w), id);
    EXPECT_EQ(w.Worker->Job.Kind, TJobKind::jkPost);
    EXPECT_EQ(w.Worker->Job.ArticleIndex, 7u);
}

TEST_P(AssignTest, APostEndedInErrorByItsStepNeitherPausesNorReports) {
    JobRow j;
    j.JobType = "SENDMESSAGE", j.ArticleIndex = "7", j.JobParams = "";
    AddJob(j);
    Load();
    ops->preparePost = false;
    // The step now also ends the job itself, so the general failure handling has nothing left to
    // report or to pause for.
    ops->preparePostEndsJob = true;
    // Counted beforehand, so that only errors added by this assignment would make the comparison
    // fail.
    const std::size_t errors = rec.Get(rec.errors).size();
    TPoolWorker& w = Worker(1);
    EXPECT_EQ(Assign(w), 0);
    EXPECT_FALSE(ctl.PauseAllThreads);
    EXPECT_EQ(rec.Get(rec.errors).size(), errors);
    EXPECT_EQ(w.Worker->Job.QueueID, 0);
}

// Runs each test above once for every engine, with the engine's name as part of the test name, so
// an expectation has to hold on both.
INSTANTIATE_TEST_SUITE_P(Engines, AssignTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
