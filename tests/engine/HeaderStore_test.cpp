// The scheduler's side of group-list and header jobs on both engines:
// newsgroup lists, group statistics, missing articles, the expiry modes and
// automatic expiry.
#include <cmath>

#include "EngineDb.h"
#include "core/base/Ascii.h"
#include "engine/GroupStats.h"
#include "engine/HeaderJobPrep.h"
#include "engine/NewsgroupStore.h"
#include "services/ServerViews.h"
#include "services/WorkgroupViews.h"

namespace cvp {
namespace {

using test::EngineDbTest;

// Parameterized by engine, so a TEST_P body must hold for both SQL dialects. The helpers write
// their rows with plain SQL instead of going through the store, so a test sets its starting state
// without relying on the functions it checks.
class HeaderStoreTest : public EngineDbTest {
protected:
    void SetUp() override {
        EngineDbTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone. Without this check
        // the server row would be added on a fixture that never came up.
        if (HasFatalFailure())
            return;
        test::ServerRow s;
        s.MaxConnections = 0;
        // The tests rely on this row being server 1: ListWorker names that id and the
        // LastGroupCheck assertions read it.
        AddServer(s);
    }
    // Links a newsgroup to a workgroup. The expiry is an estimate in days, and autoExpire 0 leaves
    // the decision to the workgroup and then to the global setting. LastHeader is passed as text,
    // like the other article numbers here.
    void Subscribe(int wg, int ng, const std::string& lastHeader = "0", double expiry = 0, int autoExpire = 0) {
        Query q(*conn);
        q.SQL.Add("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh, LastHeader, Expiry,");
        q.SQL.Add("AutoExpire) values (:W, :N, '0', '0', :L, :E, :A)");
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("L").SetString(lastHeader);
        q.ParamByName("E").SetFloat(expiry);
        q.ParamByName("A").SetInt(autoExpire);
        q.ExecSQL();
    }
    // The row goes into workgroup 7 with IsQueued=1, so a test can see the flag being cleared. The
    // article index is text, which lets a test store something that is not a number.
    void Header(const std::string& ref, int ng, const std::string& index, int available, int retrieved,
                int deleted = 0) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID,");
        q.SQL.Add("MsgDate, TotalParts, AvailParts, ArticleIndex, IsAvailable, Retrieved, IsDeleted, IsQueued)");
        q.SQL.Add("values (:R, 's', 'x@y', 's', 7, :N, :D, 1, 1, :I, :A, :T, :X, 1)");
        q.ParamByName("R").SetString(ref);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("D").SetDateTime(45000);
        q.ParamByName("I").SetString(index);
        q.ParamByName("A").SetInt(available);
        q.ParamByName("T").SetInt(retrieved);
        q.ParamByName("X").SetInt(deleted);
        q.ExecSQL();
    }
    TDateTime DateOf(const std::string& sql) {
        Query q(*conn);
        q.SQL.Add(sql);
        q.Open();
        // No row and a null date both give 0, so a stamp that was not written compares unequal to
        // the job times used here instead of raising an error.
        return q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsDateTime();
    }
    // The group rows of server 1 as "name count available", by name.
    std::vector<std::string> Groups() {
        return Column("select " +
                      std::string(conn->EngineKind() == Engine::ADS ? "GroupName || ' ' || MsgCount || ' ' || Available"
                                                                     : "concat(GroupName,' ',MsgCount,' ',Available)") +
                      " from newsgroups where ServerID=1 order by GroupName");
    }
    // Leaves the worker as a finished list job would, ready for UpdateNewsgroups. QueueID 5 comes
    // back in the progress messages and StartTime in LastGroupCheck. The quarter day has an exact
    // binary form, so the stored date can be compared closely.
    TWorkerThread& ListWorker(TJobKind kind, std::vector<std::string> lines) {
        TWorkerThread& w = *Worker(1).Worker;
        w.Server.ServerID = 1;
        w.Job.Kind = kind;
        w.Job.QueueID = 5;
        w.Job.StartTime = 45200.25;
        w.ResultLines = std::move(lines);
        return w;
    }
};

TEST_P(HeaderStoreTest, FullListThenNewGroupsThenAListWithoutSomeGroups) {
    // These two names sit on either side of the length limit: 100 characters are stored, 101 are
    // not.
    const std::string name100(100, 'g'), name101(101, 'h');
    // Nine lines give five rows. "nospan" has no count and " 5" has no name, so neither is stored.
    // For a new name the first line counts: alt.a ends with 10, not 11. A group already in the
    // table takes its last line instead, as the relist test shows.
    TWorkerThread& w = ListWorker(TJobKind::jkGroupList,
                                  {"alt.a 10", "alt.b 3000000000", "alt.c -4", name100 + " 1", name101 + " 1",
                                   "nospan", " 5", "alt.a 11", "alt.d 7"});
    UpdateNewsgroups(Manager(), w);
    // Spans beyond 32 bits and bad counts are 0; over-long and empty names
    // are skipped; a name listed twice is stored once.
    EXPECT_EQ(Groups(), (std::vector<std::string>{"alt.a 10 1", "alt.b 0 1", "alt.c 0 1", "alt.d 7 1",
                                                  name100 + " 1 1"}));
    // The table was empty, so all five stored rows are marked new.
    EXPECT_EQ(Count("newsgroups", "IsNew=1"), 5);
    EXPECT_DOUBLE_EQ(DateOf("select LastGroupCheck from servers where ServerID=1"), 45200.25);
    auto verbs = rec.Get(rec.verbs);
    ASSERT_FALSE(verbs.empty());
    // The 5 is the job's QueueID. Just the closing 100% messages are looked for, so the number of
    // progress steps before them may change freely.
    EXPECT_NE(std::find(verbs.begin(), verbs.end(), "INPROGRESS|5||Updating group list 100%|"), verbs.end());
    EXPECT_NE(std::find(verbs.begin(), verbs.end(), "INPROGRESS|5||Removing unavailable groups: 100%|"), verbs.end());

    // NEWGROUPS with a known group: it is updated, nothing becomes unavailable.
    Exec("update newsgroups set IsNew=0");
    TWorkerThread& w2 = ListWorker(TJobKind::jkNewGroups, {"alt.a 12", "alt.e 1"});
    UpdateNewsgroups(Manager(), w2);
    EXPECT_EQ(Groups(), (std::vector<std::string>{"alt.a 12 1", "alt.b 0 1", "alt.c 0 1", "alt.d 7 1", "alt.e 1 1",
                                                  name100 + " 1 1"}));
    // IsNew was cleared by hand before this list, so a mark can come from this run alone. Updating
    // alt.a from 10 to 12 must not make it new again.
    EXPECT_EQ(Column("select GroupName from newsgroups where IsNew=1"), (std::vector<std::string>{"alt.e"}));

    // A full list without alt.b (subscribed) and alt.c (not): alt.b stays,
    // unavailable; alt.c and the others not listed go.
    const std::string b = One("select NewsgroupID from newsgroups where GroupName='alt.b'");
    // The id is looked up by name because the store, not the test, inserted the row.
    Subscribe(3, std::stoi(b));
    TWorkerThread& w3 = ListWorker(TJobKind::jkGroupList, {"alt.a 13", "alt.d 8"});
    UpdateNewsgroups(Manager(), w3);
    EXPECT_EQ(Groups(), (std::vector<std::string>{"alt.a 13 1", "alt.b 0 0", "alt.d 8 1"}));
    EXPECT_TRUE(rec.Get(rec.errors).empty());
}

// An empty result counts as a complete list that names no groups, not as a failure. The subscribed
// group survives as unavailable and the other one is deleted. The group on server 2 shows that the
// removal stays within the job's server.
TEST_P(HeaderStoreTest, AnEmptyFullListKeepsOnlySubscribedGroups) {
    AddGroup(21, 1, "alt.kept");
    AddGroup(22, 1, "alt.gone");
    AddGroup(23, 2, "alt.other.server");
    Subscribe(1, 21);
    UpdateNewsgroups(Manager(), ListWorker(TJobKind::jkGroupList, {}));
    EXPECT_EQ(Groups(), (std::vector<std::string>{"alt.kept 0 0"}));
    EXPECT_EQ(Count("newsgroups", "ServerID=2"), 1);
}

TEST_P(HeaderStoreTest, ARelistSetsEachKnownGroupFromItsLastLineAcrossBatches) {
    // Known rows in more than two write batches; one name listed again after
    // its batch went out; rows already right, rows unavailable with an
    // unchanged count, a subscribed row left out.
    std::vector<std::string> lines;
    for (int i = 0; i < 450; ++i) {
        AddGroup(100 + i, 1, "alt.k" + std::to_string(i));
        lines.push_back("alt.k" + std::to_string(i) + " " + std::to_string(i));
    }
    AddGroup(30, 1, "alt.left");
    Subscribe(1, 30);
    // alt.k0 is listed with count 0, which it already has, so an update that looked for changed
    // counts alone would skip it and leave it unavailable.
    Exec("update newsgroups set Available=0 where NewsgroupID in (100, 101, 30)");
    lines.push_back("alt.k2 77");
    // cache_size and temp_store are settings of the SQLite connection and outlast the update.
    // Whatever the store does with them while it writes, later work on this connection must find
    // the old values.
    std::string pragmasBefore;
    if (conn->EngineKind() == Engine::ADS)
        pragmasBefore = One("select (select cache_size from pragma_cache_size) || ' ' || "
                            "(select temp_store from pragma_temp_store)");
    UpdateNewsgroups(Manager(), ListWorker(TJobKind::jkGroupList, lines));
    // The listed groups 100 and 101 are available again, while alt.left stays because it is
    // subscribed, and stays unavailable because the list does not name it.
    EXPECT_EQ(Column("select GroupName from newsgroups where Available=0"), (std::vector<std::string>{"alt.left"}));
    EXPECT_EQ(One("select MsgCount from newsgroups where GroupName='alt.k0'"), "0");
    EXPECT_EQ(One("select MsgCount from newsgroups where GroupName='alt.k2'"), "77");
    EXPECT_EQ(One("select MsgCount from newsgroups where GroupName='alt.k449'"), "449");
    // The counts 0 to 449 add up to 101025; alt.k2 gives 77 in place of 2, which makes 101100. The
    // sum catches a row missed in the middle of a batch, which the three single checks would not.
    EXPECT_EQ(One("select sum(MsgCount) from newsgroups"), std::to_string(449 * 450 / 2 - 2 + 77));
    EXPECT_EQ(Count("newsgroups", "IsNew=1"), 0);
    if (conn->EngineKind() == Engine::ADS) {
        EXPECT_EQ(One("select (select cache_size from pragma_cache_size) || ' ' || "
                      "(select temp_store from pragma_temp_store)"),
                  pragmasBefore);
    }
    EXPECT_TRUE(rec.Get(rec.errors).empty());
}

TEST_P(HeaderStoreTest, AFullListThatFailsPartWayRemovesNothingAndKeepsTheLastCheck) {
    // Known groups, none subscribed: one the list reaches after the failure,
    // one it leaves out. A failed list says nothing about either.
    AddGroup(21, 1, "alt.reached.late");
    AddGroup(22, 1, "alt.not.listed");
    Exec("update servers set LastGroupCheck=" +
         std::string(conn->EngineKind() == Engine::ADS ? "45100" : "'2023-06-22 00:00:00'") + " where ServerID=1");
    // The stamp is read back instead of written as a constant, so each engine is compared with the
    // value it stored itself.
    const TDateTime before = DateOf("select LastGroupCheck from servers where ServerID=1");
    // The insert of one new name fails; it goes in the first full batch of
    // new names, before the later known group is reached.
    if (conn->EngineKind() == Engine::ADS)
        Exec("create trigger cvp_fail_group before insert on newsgroups when new.GroupName='alt.bad' "
             "begin select raise(abort, 'refused'); end");
    else
        Exec("create trigger cvp_fail_group before insert on newsgroups for each row begin if new.GroupName='alt.bad' "
             "then signal sqlstate '45000' set message_text='refused'; end if; end");
    std::vector<std::string> lines;
    for (int i = 0; i < 199; ++i)
        lines.push_back("alt.new" + std::to_string(i) + " 1");
    lines.push_back("alt.bad 1");
    lines.push_back("alt.reached.late 5");
    UpdateNewsgroups(Manager(), ListWorker(TJobKind::jkGroupList, lines));
    Exec("drop trigger cvp_fail_group");
    EXPECT_FALSE(rec.Get(rec.errors).empty());
    // alt.reached.late is in the list but its line comes after the failure. Taking unprocessed
    // names for unlisted ones would delete an existing group, so both rows must stay, and stay
    // available.
    EXPECT_EQ(Count("newsgroups", "NewsgroupID in (21, 22)"), 2);
    EXPECT_EQ(Count("newsgroups", "NewsgroupID in (21, 22) and Available=1"), 2);
    EXPECT_DOUBLE_EQ(DateOf("select LastGroupCheck from servers where ServerID=1"), before);
    auto verbs = rec.Get(rec.verbs);
    // The missing message shows that the removal step was not carried through to its end.
    EXPECT_EQ(std::find(verbs.begin(), verbs.end(), "INPROGRESS|5||Removing unavailable groups: 100%|"), verbs.end());

    // The next list that is stored whole removes what it leaves out.
    rec.Clear();
    // The second list should run as an ordinary job, with no pause left standing from the failed
    // one.
    ctl.PauseAllThreads = false;
    UpdateNewsgroups(Manager(), ListWorker(TJobKind::jkGroupList, {"alt.reached.late 6"}));
    // alt.not.listed goes now, and so does any of the alt.new names the failed run may have
    // stored.
    EXPECT_EQ(Groups(), (std::vector<std::string>{"alt.reached.late 6 1"}));
    EXPECT_DOUBLE_EQ(DateOf("select LastGroupCheck from servers where ServerID=1"), 45200.25);
}

// One job: the subscription as stored before it, what the worker reports, and what must be stored
// after it. Expiry and age are in days. The expected numbers that are text are compared as the
// column returns them.
struct StatsCase {
    const char* name;
    THeaderMode mode;
    std::string storedLast;
    std::uint64_t jobLast;
    bool newHeaders;
    double storedExpiry, oldestAgeDays;
    std::int64_t count;
    std::string wantLast;
    bool wantNewHeaderStamp;
    double wantExpiry;
    std::string wantCount;
};

TEST_P(HeaderStoreTest, GroupStatisticsAfterHeaderJobs) {
    // The expiry becomes the larger of the stored value and the age of the oldest header: 3 and 5
    // give 5, 3 and 1 give 3, and 20000 is capped at 9999. LastHeader likewise moves up but not
    // down, so 200 survives a job that ended at 150. A count of 5000000000 is held at the largest
    // signed 32-bit number.
    const std::vector<StatsCase> cases = {
        {"new headers", THeaderMode::hmNew, "100", 150, true, 3, 5, 40, "150", true, 5, "40"},
        {"stored last is higher", THeaderMode::hmNew, "200", 150, true, 3, 1, 40, "200", true, 3, "40"},
        {"refresh never writes LastHeader", THeaderMode::hmRefresh, "100", 150, false, 3, 0, 40, "100", false, 3, "40"},
        {"catch-up moves it up, no new headers", THeaderMode::hmCatchup, "100", 5000, false, 0, 0, 40, "5000", false,
         0, "40"},
        {"expiry capped, count clamped", THeaderMode::hmAll, "0", 10, true, 0, 20000, 5000000000LL, "10", true, 9999,
         "2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The assertions read the table without a condition, so it must hold a single row, and no
        // value may carry over from the case before.
        Exec("delete from workgrpdtl");
        Subscribe(7, 70, c.storedLast, c.storedExpiry);
        TWorkerThread& w = *Worker(1).Worker;
        w.Job.NewsgroupID = 70;
        w.Job.WorkgroupID = 7;
        w.Job.HeaderMode = c.mode;
        w.Job.StartTime = 45200.5;
        w.GroupLow = 1;
        // Above 32 bits on purpose: the number must come back whole from MessageHigh, unlike the
        // message count, which is clamped.
        w.GroupHigh = 5000000000ULL;
        w.GroupCount = c.count;
        w.LastHeader = c.jobLast;
        w.NewHeaders = c.newHeaders;
        w.OldestHeaderDate = 45200.5 - c.oldestAgeDays;
        PostGroupStats(Manager(), w);
        EXPECT_EQ(Trim(One("select LastHeader from workgrpdtl")), c.wantLast);
        EXPECT_EQ(Trim(One("select MessageHigh from workgrpdtl")), "5000000000");
        EXPECT_EQ(One("select MessageCount from workgrpdtl"), c.wantCount);
        // The tolerance of 0.01 days is about a quarter of an hour and absorbs rounding in the
        // date arithmetic and in the column.
        EXPECT_NEAR(std::stod(One("select Expiry from workgrpdtl")), c.wantExpiry, 0.01);
        EXPECT_DOUBLE_EQ(DateOf("select LastUpdate from workgrpdtl"), 45200.5);
        // Compares two truth values. When no stamp is wanted the column is still null, DateOf
        // gives 0, and the left side is false.
        EXPECT_EQ(DateOf("select LastNewHeader from workgrpdtl") == 45200.5, c.wantNewHeaderStamp);
    }
    // A job that never selected its group writes nothing.
    Exec("update workgrpdtl set MessageCount=1");
    TWorkerThread& w = *Worker(1).Worker;
    w.Job.NewsgroupID = 70;
    // kNoArticle as the high number marks a group that was never selected. The count was preset to
    // 1, so a write with other figures would show.
    w.GroupHigh = kNoArticle;
    PostGroupStats(Manager(), w);
    EXPECT_EQ(One("select MessageCount from workgrpdtl"), "1");
}

// An open range dialog hears the range a finished header job found, with
// the job's newsgroup (it ignores other groups); nothing without a job that
// selected its group.
TEST_P(HeaderStoreTest, TheRangeDialogHearsTheRangeOfEachHeaderJob) {
    std::vector<std::string> heard;
    // The sink is global and captures a local vector by reference, so it has to be removed before
    // the test returns.
    SetResetRangeSink([&](int ng, UInt64 low, UInt64 high) {
        heard.push_back(std::to_string(ng) + " " + std::to_string(low) + "-" + std::to_string(high));
    });
    Subscribe(7, 70);
    Subscribe(7, 71);
    TWorkerThread& w = *Worker(1).Worker;
    w.Job.WorkgroupID = 7;
    w.Job.StartTime = 45200.5;
    struct Case {
        int ng;
        UInt64 low, high;
    } cases[] = {{70, 1, 5000000000ULL}, {71, 300, 400}, {70, 0, kNoArticle}};
    // The first two jobs are heard, each with its own group number and range. The third has
    // kNoArticle as its high end and must stay silent, though it names a subscribed group.
    for (const Case& c : cases) {
        w.Job.NewsgroupID = c.ng;
        w.GroupLow = c.low;
        w.GroupHigh = c.high;
        PostGroupStats(Manager(), w);
    }
    SetResetRangeSink({});
    EXPECT_EQ(heard, (std::vector<std::string>{"70 1-5000000000", "71 300-400"}));
}

// Follows missing article numbers through their life: recorded by one job, handed to the next as
// ranges, deleted once fetched, and dropped by age or by a catch-up.
TEST_P(HeaderStoreTest, MissingArticlesAreStoredFetchedAgainFoldedAndAged) {
    Subscribe(7, 70);
    // The numbers of one job share their AddDate, so the second sort key decides the order. It
    // compares text, which puts "10" before "5".
    auto missing = [&] {
        return Column("select ArticleIndex from missingheaders where NewsgroupID=70 order by AddDate, ArticleIndex");
    };
    TWorkerThread& w = *Worker(1).Worker;
    w.Job.NewsgroupID = 70;
    w.Job.WorkgroupID = 7;
    // A range is needed because PostGroupStats writes nothing while the high number is kNoArticle.
    w.GroupLow = 1, w.GroupHigh = 100;
    // With the setting off nothing is recorded.
    w.NewMissingHeaders = {"5", "6"};
    PostGroupStats(Manager(), w);
    EXPECT_EQ(Count("missingheaders"), 0);
    cfg->MissingHeaders = true;
    // Copied by value, since the worker belongs to the scheduler that is about to be destroyed.
    // The reference w must not be used after the reset, so the worker is fetched again.
    const TJobInfo job = w.Job;
    tm.reset();  // the setting is read when the scheduler starts
    TWorkerThread& w2 = *Worker(1).Worker;
    w2.Job = job;
    w2.GroupLow = 1, w2.GroupHigh = 100;
    w2.NewMissingHeaders = {"13", "5", "6", "7", "10", "12", "6"};
    PostGroupStats(Manager(), w2);
    // The repeated 6 is stored twice; duplicates disappear later, when the numbers are folded into
    // runs.
    EXPECT_EQ(Count("missingheaders"), 7);
    // Stored as the worker listed them (numbers as text, in text order).
    EXPECT_EQ(missing(), (std::vector<std::string>{"10", "12", "13", "5", "6", "6", "7"}));

    // A new-headers job reads them as runs; an entry older than two days of
    // another group is purged.
    Exec("insert into missingheaders (NewsgroupID, ArticleIndex) values (71, '1')");
    {
        Query q(*conn);
        q.SQL.Add("update missingheaders set AddDate=:D where NewsgroupID=71");
        q.ParamByName("D").SetDateTime(now - 3);
        q.ExecSQL();
    }
    TWorkerThread& w3 = *Worker(1).Worker;
    w3.Job.NewsgroupID = 70;
    w3.Job.WorkgroupID = 7;
    TResultOps ops;
    ops.PrepareHeaderJob(Manager(), w3, ParseHeaderJobParams("100", 0, now));
    // The rows are text, yet the ranges come out in numeric order: 5 to 7 leads and 10 follows.
    EXPECT_EQ(w3.MissingRanges, (std::vector<std::string>{"5-7", "10", "12-13"}));
    EXPECT_EQ(Count("missingheaders", "NewsgroupID=71"), 0);

    // Fetched again: gone from the table.
    w3.RefetchedHeaders = {"5", "10"};
    w3.GroupLow = 1, w3.GroupHigh = 100;
    PostGroupStats(Manager(), w3);
    // Just the two refetched numbers are gone. Both rows for 6 remain, although 6 lay in the same
    // requested range as 5.
    EXPECT_EQ(missing(), (std::vector<std::string>{"12", "13", "6", "6", "7"}));
    // The ranges are dropped when the job's results are posted, so a later job on this worker does
    // not inherit them.
    EXPECT_TRUE(w3.MissingRanges.empty());

    // "ALL" and "CATCHUP" forget them; "LAST" leaves them.
    ops.PrepareHeaderJob(Manager(), w3, ParseHeaderJobParams("LAST500", 0, now));
    EXPECT_EQ(Count("missingheaders"), 5);
    ops.PrepareHeaderJob(Manager(), w3, ParseHeaderJobParams("CATCHUP", 0, now));
    EXPECT_EQ(Count("missingheaders"), 0);
    EXPECT_TRUE(rec.Get(rec.errors).empty());
}

// Input may be unsorted and hold duplicates. Sorted, 5 6 6 7 10 12 13 gives the run 5-7, the
// single number 10 and the run 12-13.
TEST(HeaderJobPrepFold, RunsOfMissingNumbers) {
    EXPECT_EQ(FoldMissingRuns({13, 5, 6, 7, 10, 12, 6}), (std::vector<std::string>{"5-7", "10", "12-13"}));
    EXPECT_EQ(FoldMissingRuns({42}), (std::vector<std::string>{"42"}));
    EXPECT_TRUE(FoldMissingRuns({}).empty());
    // The 0 is left out, as it is no article number, and the two neighbours above 32 bits still
    // form one run.
    EXPECT_EQ(FoldMissingRuns({5000000001ULL, 5000000000ULL, 0}), (std::vector<std::string>{"5000000000-5000000001"}));
}

TEST(GroupStatsRules, ExpiryCodesResolve) {
    // The scales differ. For a subscription or workgroup, 0 defers to the next level, 1 means do
    // not expire, 2 expire, 3 expire and delete. The global setting and the result use 0, 1 and 2
    // for none, expire, and expire and delete. So {0, 1, 2} gives 0: the workgroup's refusal stops
    // the search before the global value.
    struct C {
        int sub, wg, global, want;
    };
    for (const C& c : std::vector<C>{{1, 3, 2, 0},  // "do not expire" wins over an expiring workgroup
                                     {2, 0, 0, 1},
                                     {3, 1, 0, 2},
                                     {0, 3, 0, 2},
                                     {0, 1, 2, 0},
                                     {0, 0, 2, 2},
                                     {0, 0, 1, 1},
                                     {0, 0, 0, 0}})
        EXPECT_EQ(ResolveAutoExpire(c.sub, c.wg, c.global), c.want) << c.sub << c.wg << c.global;
    // The age is the first date minus the second, kept within 0 and 9999 days. A date in the
    // future gives 0, 99999 days are cut to 9999, and a date that is not a number counts as 0.
    EXPECT_EQ(ExpiryAge(100, 90), 10);
    EXPECT_EQ(ExpiryAge(100, 120), 0);
    EXPECT_EQ(ExpiryAge(100000, 1), 9999);
    EXPECT_EQ(ExpiryAge(100, std::nan("")), 0);
}

TEST_P(HeaderStoreTest, ExpiryFlagsComeFromTheJobsOwnSubscription) {
    Exec("insert into workgroups (WorkgroupID, Description, AutoExpire) values (7, 'seven', 3)");
    Exec("insert into workgroups (WorkgroupID, Description, AutoExpire) values (8, 'eight', 0)");
    Subscribe(7, 70, "0", 0, 0);  // the workgroup's: expire and delete
    Subscribe(8, 70, "0", 0, 2);  // expire
    // The same newsgroup gives two answers. In workgroup 7 the subscription defers and the
    // workgroup's 3 resolves to 2; in workgroup 8 the subscription's own 2 resolves to 1. A lookup
    // by newsgroup alone would mix them up.
    EXPECT_EQ(GetAutoExpireSetting(Manager(), 70, 7), 2);
    EXPECT_EQ(GetAutoExpireSetting(Manager(), 70, 8), 1);
    cfg->GlobalAutoExpire = 1;
    tm.reset();
    Exec("update workgrpdtl set AutoExpire=0");
    EXPECT_EQ(GetAutoExpireSetting(Manager(), 70, 8), 1);  // workgroup 0 falls back to the setting
    TWorkerThread& w = *Worker(1).Worker;
    w.Job.NewsgroupID = 70;
    w.Job.WorkgroupID = 7;
    TResultOps().PrepareHeaderJob(Manager(), w, ParseHeaderJobParams("REFRESH", 0, now));
    // Workgroup 7 still has code 3, which beats the global 1. The delete flag proves it, since the
    // global value or workgroup 8 would give expiry without deletion.
    EXPECT_TRUE(w.Job.AutoExpire);
    EXPECT_TRUE(w.Job.AutoExpireDelete);
}

TEST_P(HeaderStoreTest, AutoExpireMarksAndInDeleteModeSendsToTheTrash) {
    Header("<low@x>", 70, "50", 1, 0);
    Header("<zero@x>", 70, "0", 1, 0);
    Header("<kept@x>", 70, "100", 1, 0);
    Header("<fetched@x>", 70, "40", 1, 1);
    Header("<bad@x>", 70, "abc", 1, 0);
    Header("<earlier@x>", 70, "150", 0, 0);  // marked unavailable by an article job
    Header("<other@x>", 71, "1", 1, 0);
    // Articles below 100 expire, so 100 itself stays. As text "50" sorts after "100", so <low@x>
    // is found just by comparing numbers. An index of 0 or "abc" is not taken as a valid number,
    // and a retrieved header or one in another group is left alone.
    AutoExpireHeaders(Manager(), 70, false, 100);
    EXPECT_EQ(Column("select MessageRef from wgheaders where IsAvailable=0 order by MessageRef"),
              (std::vector<std::string>{"<earlier@x>", "<low@x>"}));
    EXPECT_EQ(Count("purgedata"), 0);
    EXPECT_TRUE(rec.Get(rec.errors).empty());

    // Delete mode also takes <earlier@x>, whose index 150 is above the limit: being unavailable is
    // enough, whoever marked it.
    AutoExpireHeaders(Manager(), 70, true, 100);
    EXPECT_EQ(Column("select MessageRef from wgheaders where IsDeleted=1 and HowDeleted='E' and IsQueued=0 "
                     "order by MessageRef"),
              (std::vector<std::string>{"<earlier@x>", "<low@x>"}));
    // Every header sent to the trash gets its own pending purge job, which carries the message
    // reference as its parameter.
    EXPECT_EQ(Column("select JobParams from purgedata where JobType='PURGEHEADER' and PurgeOK=0 order by JobParams"),
              (std::vector<std::string>{"<earlier@x>", "<low@x>"}));
    EXPECT_EQ(Count("wgheaders", "IsDeleted=1"), 2);
}

TEST_P(HeaderStoreTest, ArticleJobsLengthenAndShortenTheEstimate) {
    Subscribe(7, 70, "0", 10);
    TWorkerThread& w = *Worker(1).Worker;
    w.Job.WorkgroupID = 7;
    w.Job.NewsgroupID = 70;
    // Delivered 30 days after its date although expected gone after 10.
    w.Job.MsgDate = now - 30;
    // Expected life is Expires minus MsgDate, here 10 days and equal to the stored estimate. The
    // article still arrived at an age of 30 days, so the estimate rises to 30.
    w.Job.Expires = now - 20;
    LengthenJobExpiry(Manager(), w);
    EXPECT_NEAR(std::stod(One("select Expiry from workgrpdtl")), 30, 0.01);
    // Gone although 30 days were expected: the estimate drops to its age.
    w.Job.MsgDate = now - 12;
    ShortenJobExpiry(Manager(), w);
    EXPECT_NEAR(std::stod(One("select Expiry from workgrpdtl")), 12, 0.01);
    // The age comes from the last date: 25 days, more than the stored 12.
    LengthenExpiry(Manager(), 70, now - 40, now - 25);
    EXPECT_NEAR(std::stod(One("select Expiry from workgrpdtl")), 25, 0.01);
}

// Every part of a download lengthens the estimate to the same value: only
// the first stores it and refreshes the navigator's node (whose refresh
// holds the tree the next update would wait for).
TEST_P(HeaderStoreTest, PartsOfOneDownloadStoreTheLengthenedEstimateOnce) {
    Subscribe(7, 70, "0", 0);
    std::vector<std::pair<int, int>> refreshed;
    SetWorkgroupViewSinks({[&](int wg, int ng) { refreshed.emplace_back(wg, ng); }, {}});
    TWorkerThread& w = *Worker(1).Worker;
    w.Job.WorkgroupID = 7;
    w.Job.NewsgroupID = 70;
    for (int part = 1; part <= 3; ++part) {
        // Queued while the estimate was 0: expected gone right after posting.
        w.Job.MsgDate = now - 1;
        // Part n expires n seconds after posting, as 86400 seconds make a day. The parts differ in
        // Expires but all prove the same life of one day, so the second and third have nothing to
        // add.
        w.Job.Expires = now - 1 + part / 86400.0;
        LengthenJobExpiry(Manager(), w);
    }
    EXPECT_NEAR(std::stod(One("select Expiry from workgrpdtl")), 1, 0.01);
    EXPECT_EQ(refreshed, (std::vector<std::pair<int, int>>{{7, 70}}));
    // An older article moves the estimate again.
    w.Job.MsgDate = now - 3;
    w.Job.Expires = now - 2.5;
    LengthenJobExpiry(Manager(), w);
    EXPECT_NEAR(std::stod(One("select Expiry from workgrpdtl")), 3, 0.01);
    // Three days exceed the stored one, so this update is written and the node is refreshed a
    // second time.
    EXPECT_EQ(refreshed.size(), 2u);
    // The sink holds a reference to the local vector and must not outlive it.
    SetWorkgroupViewSinks({});
}

// Runs the TEST_P cases once per engine. The plain TEST cases above need no database and run once.
INSTANTIATE_TEST_SUITE_P(Engines, HeaderStoreTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
