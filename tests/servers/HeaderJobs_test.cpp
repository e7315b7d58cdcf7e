// Header jobs on SQLite and MariaDB: the rows a request on each kind of
// navigator node writes for each request kind, and the reader the scheduler
// uses taking every written JobParams back to its mode and numbers.
#include <gtest/gtest.h>

#include <map>

#include "core/base/ThreadControl.h"
#include "engine/JobParams.h"
#include "servers/HeaderJobs.h"
#include "ServersDb.h"

namespace cvp {
namespace {

using test::EngineName;

// Follows a header request from a navigator node to its queue rows and back. PrepareHeaderRequest
// turns a node into a list of subscriptions or a refusal, QueueHeaderRequest writes a row for each
// subscription, and ParseHeaderJobParams reads the stored text as the scheduler would. The
// database tests share a seeded fixture and run once for each engine, while the two plain tests
// near the end check only the text readers and writers. Times are fixed values passed in as
// arguments, so expected dates can be compared as numbers.
const TDateTime kNow = 46000.25;
// Lies 0.75 of a day after kNewHeader, so a job that stored the update time in MsgDate would fail
// the 1e-6 comparison.
const TDateTime kUpdated = 45990.5;
const TDateTime kNewHeader = 45989.75;

// Level stays at its default, and the range case below counts on that being 0 for a workgroup.
TWorkgroupNodeRef Root(int workgroup) {
    TWorkgroupNodeRef n;
    n.NodeTag = workgroup;
    return n;
}
// On level 1 the parent is the workgroup and the node itself carries the newsgroup id.
TWorkgroupNodeRef Sub(int workgroup, int newsgroup) {
    TWorkgroupNodeRef n;
    n.Level = 1;
    n.ParentTag = workgroup;
    n.NodeTag = newsgroup;
    return n;
}
// NodeTag holds only the first id. The full set is in AggregateIDs as comma-separated text, and
// "11,21" is expected to give jobs for both groups.
TWorkgroupNodeRef Aggregated(int workgroup, int first, const std::string& ids) {
    TWorkgroupNodeRef n = Sub(workgroup, first);
    n.Aggregated = true;
    n.AggregateIDs = ids;
    return n;
}
// One level further down the parent is the aggregate, so the workgroup id has to come from
// GrandparentTag. With (1, 11, 21) only group 21 is queued, not its sibling 11.
TWorkgroupNodeRef ServerSub(int workgroup, int aggregate, int newsgroup) {
    TWorkgroupNodeRef n;
    n.Level = 2;
    n.GrandparentTag = workgroup;
    n.ParentTag = aggregate;
    n.NodeTag = newsgroup;
    return n;
}

// Holds the seeded world and a reader for the queue table. World is called by each test itself and
// not from SetUp, so a test that needs other rows can add them afterwards.
class HeaderJobsTest : public test::ServersDbTest {
protected:
    // Workgroup 1 "Binaries": alt.b on servers 1 and 2 (aggregated, ids 11
    // and 21), alt.a on server 1 (id 12, never updated), alt.off on the
    // disabled server 3 (id 31). Workgroup 2 "Other" subscribes alt.a too.
    void World() {
        AddServer(1, "one");
        // The disabled flag is null here instead of 0. Jobs are still expected for this server, so
        // null has to count as enabled.
        AddServer(2, "two", std::nullopt);
        AddServer(3, "off", 1);
        AddGroup(11, 1, "alt.b");
        AddGroup(21, 2, "alt.b");
        AddGroup(12, 1, "alt.a");
        AddGroup(31, 3, "alt.off");
        AddWorkgroup(1, "Binaries");
        AddWorkgroup(2, "Other");
        Subscribe(1, 11, kUpdated, "9876543210123", kNewHeader);
        Subscribe(1, 21, kUpdated, "77", 0);  // updated, no new header yet
        Subscribe(1, 12);                     // never updated
        Subscribe(1, 31, kUpdated, "5", kNewHeader);
        Subscribe(2, 12, kUpdated, "  ", kNewHeader);  // blank LastHeader
        // One header for each subscription. <c@x> and <d@x> share newsgroup 12 and differ only in
        // the workgroup, which shows whether marks are cleared in both.
        for (auto [ref, wg, ng] : {std::tuple{"<a@x>", 1, 11}, {"<b@x>", 1, 21}, {"<c@x>", 1, 12},
                                   {"<d@x>", 2, 12}, {"<e@x>", 1, 31}})
            AddHeader(ref, wg, ng);
        // Marks all five headers, so a later count of 5 proves that nothing was cleared.
        Exec("update wgheaders set IsNew=1");
    }

    // Filled by position in Jobs, so the member order must match the braces there. The four
    // integers would swap without a compile error.
    struct Job {
        std::string Description, JobParams;
        TDateTime MsgDate;
        int ServerID, WorkgroupID, NewsgroupID, Priority;
    };
    // Returns the queue in QueueID order, which is the order of writing that the expected rows
    // rely on. Columns with the same value in every header job are checked here, so each caller
    // gets those checks too.
    std::vector<Job> Jobs() {
        std::vector<Job> out;
        Query q(*conn);
        // Both lines form one statement, and the field indexes count across them: Description is
        // 0, Priority 6, JobType 7 and OnHold 11. A column added in the middle shifts each index
        // after it.
        q.SQL.Add("select Description, JobParams, MsgDate, ServerID, WorkgroupID, NewsgroupID, Priority,");
        q.SQL.Add("JobType, Expires, InProcess, Error, OnHold from queue order by QueueID");
        for (q.Open(); !q.Eof(); q.Next()) {
            EXPECT_EQ(q.Fields(7).AsString(), "GETHEADERS");
            // Expires is expected to be the time handed to the queue call, so callers must queue
            // with kNow.
            EXPECT_NEAR(q.Fields(8).AsDateTime(), kNow, 1e-6);
            // Adds the three flags, so one comparison shows that a new job is neither running, in
            // error nor on hold.
            EXPECT_EQ(q.Fields(9).AsInteger() + q.Fields(10).AsInteger() + q.Fields(11).AsInteger(), 0);
            out.push_back({q.Fields(0).AsString(), q.Fields(1).AsString(),
                           q.Fields(2).IsNull() ? 0 : q.Fields(2).AsDateTime(),
                           static_cast<int>(q.Fields(3).AsInteger()), static_cast<int>(q.Fields(4).AsInteger()),
                           static_cast<int>(q.Fields(5).AsInteger()), static_cast<int>(q.Fields(6).AsInteger())});
        }
        q.Close();
        return out;
    }
};

// One set serves all request kinds, and each kind must pick out its own fields. The numbers differ
// from each other, so a value taken from the wrong field shows up in the text.
THeaderRequestParams Params() {
    THeaderRequestParams p;
    p.Days = 7;
    p.Count = 250;
    p.From = 45231;
    p.To = 45232;
    // The two texts are expected only in the description, while JobParams is built from the day
    // numbers 45231 and 45232.
    p.FromText = "11/1/2023";
    p.ToText = "11/2/2023";
    p.Start = 1000;
    // The largest unsigned 64-bit value. A detour through a signed type would change it in the
    // description, in JobParams or on reading back.
    p.End = 18446744073709551615ull;
    return p;
}

// Crosses five nodes with six request kinds. A combination that should be refused is checked and
// skipped. The others are queued, read back from the table and parsed, so writer and reader are
// held to the same text.
TEST_P(HeaderJobsTest, EachNodeKindQueuesItsSubscriptionsForEachRequestKind) {
    World();
    // An empty row list means that the node must be refused with NoSubscription for each kind.
    struct NodeCase {
        const char* name;
        TWorkgroupNodeRef node;
        // (workgroup, newsgroup) in the order written
        std::vector<std::pair<int, int>> rows;
    } nodes[] = {
        // A workgroup by group name; the disabled server's subscription left out.
        {"workgroup", Root(1), {{1, 12}, {1, 11}, {1, 21}}},
        // One newsgroup subscribed in two workgroups: a job for each.
        {"group in two workgroups", Sub(1, 12), {{1, 12}, {2, 12}}},
        {"aggregated", Aggregated(1, 11, "11,21"), {{1, 11}, {1, 21}}},
        {"level 2", ServerSub(1, 11, 21), {{1, 21}}},
        {"disabled server", Sub(1, 31), {}},
    };
    const THeaderRequestKind kinds[] = {THeaderRequestKind::NewHeaders, THeaderRequestKind::AllHeaders,
                                        THeaderRequestKind::LastHeaders, THeaderRequestKind::ByDate,
                                        THeaderRequestKind::Range, THeaderRequestKind::Catchup};
    // New headers per subscription: JobParams and MsgDate.
    const std::map<std::pair<int, int>, std::pair<std::string, TDateTime>> newHeaders = {
        {{1, 11}, {"9876543210123", kNewHeader}},
        {{1, 21}, {"77", 0}},
        {{1, 12}, {"LAST10000", 0}},
        {{2, 12}, {"LAST10000", 0}},  // a blank LastHeader counts as never updated
    };
    // Ids 11 and 21 share the name alt.b, so the expected server has to be looked up by id and not
    // by name.
    const std::map<int, std::string> names = {{11, "alt.b"}, {21, "alt.b"}, {12, "alt.a"}};
    const std::map<int, int> servers = {{11, 1}, {21, 2}, {12, 1}};

    for (const NodeCase& n : nodes) {
        for (THeaderRequestKind kind : kinds) {
            SCOPED_TRACE(std::string(n.name) + " kind " + std::to_string(static_cast<int>(kind)));
            // Leaves only the rows of this combination in the queue. Without it the size and index
            // comparisons below would also see jobs of earlier passes.
            Exec("delete from queue");
            std::vector<THeaderSubscription> rows;
            TGroupRequestRefusal refusal = PrepareHeaderRequest(*conn, n.node, kind, rows);
            const bool rangeOnAggregate = n.node.Aggregated && kind == THeaderRequestKind::Range;
            const bool rangeOnRoot = n.node.Level == 0 && kind == THeaderRequestKind::Range;
            // Has to come before the row check, because the aggregated node does have
            // subscriptions and is refused for the range kind alone.
            if (rangeOnAggregate) {
                EXPECT_EQ(refusal, TGroupRequestRefusal::RangeOnAggregated);
                continue;
            }
            // Applies to the range kind as well: for the disabled server the answer is
            // NoSubscription, not a range refusal.
            if (n.rows.empty()) {
                EXPECT_EQ(refusal, TGroupRequestRefusal::NoSubscription);
                continue;
            }
            if (rangeOnRoot) {
                EXPECT_EQ(refusal, TGroupRequestRefusal::RangeOnWorkgroup);
                continue;
            }
            // Stops the test on a refusal, since queueing and comparing rows would mean nothing
            // after one.
            ASSERT_EQ(refusal, TGroupRequestRefusal::None);
            // The return value is the number of jobs written, for example 3 for workgroup 1 and 0
            // for none.
            EXPECT_EQ(QueueHeaderRequest(*conn, rows, kind, Params(), 1, kNow), static_cast<int>(n.rows.size()));
            std::vector<Job> jobs = Jobs();
            // Must be an assertion that stops, because the loop runs over jobs and uses the same
            // index in n.rows.
            ASSERT_EQ(jobs.size(), n.rows.size());
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                const Job& j = jobs[i];
                const auto [wg, ng] = n.rows[i];
                const std::string& g = names.at(ng);
                EXPECT_EQ(j.WorkgroupID, wg);
                EXPECT_EQ(j.NewsgroupID, ng);
                EXPECT_EQ(j.ServerID, servers.at(ng));
                EXPECT_EQ(j.Priority, 1);
                std::string description, params;
                TDateTime msgDate = 0;
                THeaderMode mode{};
                // The expected text is spelled out here from the numbers in Params. The date stays
                // 0 except for new headers, because the other kinds carry what they need in
                // JobParams.
                switch (kind) {
                    case THeaderRequestKind::NewHeaders:
                        description = "Get new headers in " + g;
                        params = newHeaders.at({wg, ng}).first;
                        msgDate = newHeaders.at({wg, ng}).second;
                        // A request for new headers has no starting article when the group was
                        // never updated. It then becomes a request for the last 10000, so the
                        // reader reports hmLast instead of hmNew.
                        mode = params == "LAST10000" ? THeaderMode::hmLast : THeaderMode::hmNew;
                        break;
                    case THeaderRequestKind::AllHeaders:
                        description = "Get all headers in " + g, params = "ALL7", mode = THeaderMode::hmAll;
                        break;
                    case THeaderRequestKind::LastHeaders:
                        description = "Get last 250 headers in " + g, params = "LAST250", mode = THeaderMode::hmLast;
                        break;
                    case THeaderRequestKind::ByDate:
                        description = "Get headers in " + g + " from 11/1/2023 to 11/2/2023";
                        params = "SINCE45231:45232";
                        mode = THeaderMode::hmSince;
                        break;
                    case THeaderRequestKind::Range:
                        description = "Get header range 1000-18446744073709551615 in " + g;
                        params = "RANGE1000-18446744073709551615";
                        mode = THeaderMode::hmRange;
                        break;
                    case THeaderRequestKind::Catchup:
                        description = "Catchup in " + g, params = "CATCHUP", mode = THeaderMode::hmCatchup;
                        break;
                }
                EXPECT_EQ(j.Description, description);
                EXPECT_EQ(j.JobParams, params);
                EXPECT_NEAR(j.MsgDate, msgDate, 1e-6);
                // The scheduler's reader gives back the requested mode and numbers.
                THeaderJobRequest r = ParseHeaderJobParams(j.JobParams, j.MsgDate, kNow);
                EXPECT_EQ(r.HeaderMode, mode);
                // Both bounds must survive the text form, including an upper bound that does not
                // fit a signed 64-bit number.
                if (kind == THeaderRequestKind::Range) {
                    EXPECT_EQ(r.FirstArticle, 1000u);
                    EXPECT_EQ(r.LastArticle, 18446744073709551615ull);
                }
                if (kind == THeaderRequestKind::ByDate) {
                    EXPECT_EQ(r.MsgDate, 45231);
                    EXPECT_EQ(r.ToDate, 45233);  // the to day is inclusive
                }
                if (kind == THeaderRequestKind::AllHeaders) {
                    EXPECT_EQ(r.Days, 7);
                }
                // Compared as text, so 9876543210123 must come back with all its digits. With no
                // stored date the reader falls back to one day before now, here 45999.25 for
                // subscription (1, 21).
                if (mode == THeaderMode::hmNew) {
                    EXPECT_EQ(UInt64ToStr(r.FirstArticle), params);
                    EXPECT_NEAR(r.MsgDate, msgDate ? msgDate : kNow - 1, 1e-6);
                }
                // For this mode LastArticle carries a count of headers, not an article number.
                if (params == "LAST10000" || kind == THeaderRequestKind::LastHeaders) {
                    EXPECT_EQ(r.LastArticle, params == "LAST10000" ? 10000u : 250u);
                }
            }
        }
    }
}

// Follows the IsNew marks through two requests and shows that queueing clears them, not preparing.
TEST_P(HeaderJobsTest, NewMarksAreClearedOnlyWithTheirJob) {
    World();
    std::vector<THeaderSubscription> rows;
    // Group 12 is subscribed in both workgroups, so rows holds two entries although the node names
    // workgroup 1.
    ASSERT_EQ(PrepareHeaderRequest(*conn, Sub(1, 12), THeaderRequestKind::AllHeaders, rows),
              TGroupRequestRefusal::None);
    // Nothing is cleared before the request is queued (a cancelled option
    // dialog keeps the marks).
    EXPECT_EQ(Count("wgheaders", "IsNew=1"), 5);
    QueueHeaderRequest(*conn, rows, THeaderRequestKind::AllHeaders, Params(), 5, kNow);
    // <c@x> and <d@x> are gone, one from each workgroup, which leaves three of the five marks.
    EXPECT_EQ(Column("select MessageRef from wgheaders where IsNew=1 order by MessageRef"),
              (std::vector<std::string>{"<a@x>", "<b@x>", "<e@x>"}));
    // The disabled server's subscription keeps its marks when its workgroup is asked.
    ASSERT_EQ(PrepareHeaderRequest(*conn, Root(1), THeaderRequestKind::NewHeaders, rows), TGroupRequestRefusal::None);
    QueueHeaderRequest(*conn, rows, THeaderRequestKind::NewHeaders, Params(), 5, kNow);
    // The workgroup request clears <a@x> and <b@x>. <e@x> belongs to server 3, which got no job.
    EXPECT_EQ(Column("select MessageRef from wgheaders where IsNew=1"), (std::vector<std::string>{"<e@x>"}));
}

// Covers the refusals that the node table leaves out, then the refresh job, which is queued by a
// call of its own without a prepared list.
TEST_P(HeaderJobsTest, RefusalsAndTheRangeRefresh) {
    World();
    std::vector<THeaderSubscription> rows;
    // A workgroup without subscriptions on an enabled server.
    AddWorkgroup(3, "Empty");
    // The range kind is used on purpose: with no subscriptions the answer is EmptyWorkgroup, so
    // emptiness outranks the refusal of ranges on workgroups.
    EXPECT_EQ(PrepareHeaderRequest(*conn, Root(3), THeaderRequestKind::Range, rows),
              TGroupRequestRefusal::EmptyWorkgroup);
    // A folder is no subscription, whatever its id says.
    TWorkgroupNodeRef folder = Sub(SavedItemsNodeTag, 12);
    // Id 12 is a subscribed newsgroup, so only the parent tag can tell this node from a real
    // subscription.
    EXPECT_EQ(PrepareHeaderRequest(*conn, folder, THeaderRequestKind::NewHeaders, rows),
              TGroupRequestRefusal::NoSubscription);
    // Aggregate ids are numbers only.
    EXPECT_EQ(PrepareHeaderRequest(*conn, Aggregated(1, 11, "11) or (1=1"), THeaderRequestKind::NewHeaders, rows),
              TGroupRequestRefusal::NoSubscription);
    EXPECT_EQ(RefusalText(TGroupRequestRefusal::RangeOnAggregated).Instruction,
              "Cannot get headers by range for aggregated groups");
    EXPECT_EQ(RefusalText(TGroupRequestRefusal::EmptyWorkgroup).Content,
              "The selected workgroup contains no subscribed newsgroups or the server is disabled.");

    // Reset first, so that the event can only be set by the call below. WaitFor(0) then tests it
    // without blocking.
    Control().QueueEvent.Reset();
    QueueRangeRefresh(*conn, 2, 1, 21, "alt.b", kNow);
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
    std::vector<Job> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Description, "Update range for alt.b");
    EXPECT_EQ(jobs[0].JobParams, "REFRESH");
    EXPECT_EQ(jobs[0].MsgDate, 0);
    EXPECT_EQ(jobs[0].Priority, 1);
    EXPECT_EQ(std::tie(jobs[0].ServerID, jobs[0].WorkgroupID, jobs[0].NewsgroupID), std::tuple(2, 1, 21));
    EXPECT_EQ(ParseHeaderJobParams(jobs[0].JobParams, 0, kNow).HeaderMode, THeaderMode::hmRefresh);
    EXPECT_EQ(Count("wgheaders", "IsNew=1"), 5);  // a refresh clears no marks
}

INSTANTIATE_TEST_SUITE_P(Engines, HeaderJobsTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

// Feeds the reader with literal texts, without a database. The since and date columns are the
// expected SinceDate and MsgDate, and a field that the text does not set is expected to hold now,
// or 0 for article numbers.
TEST(HeaderJobParamsTest, ReaderFollowsThePrefixesInOrder) {
    const TDateTime now = 46000.5;
    struct Case {
        const char* params;
        TDateTime msgDate;
        THeaderMode mode;
        UInt64 first, last;
        TDateTime since, date;
        // Expected ClearMissingHeaders and LoadMissingRanges. The first is true for all headers
        // and catchup, the second only for a plain article number.
        bool clear, load;
    } cases[] = {
        {"ALL0", 0, THeaderMode::hmAll, 0, 0, 0, now, true, false},
        {"ALL7", 0, THeaderMode::hmAll, 0, 0, now - 7, now, true, false},
        {"LAST500", 0, THeaderMode::hmLast, 0, 500, now, now, false, false},
        {"SINCE45000.5:45010", 0, THeaderMode::hmSince, 0, 0, now, 45000.5, false, false},
        {"SINCE45000,5:45010", 0, THeaderMode::hmSince, 0, 0, now, 45000.5, false, false},
        {"RANGE 100 - 200", 0, THeaderMode::hmRange, 100, 200, now, now, false, false},
        {"CATCHUP", 0, THeaderMode::hmCatchup, 0, 0, now, now, true, false},
        {"REFRESH", 0, THeaderMode::hmRefresh, 0, 0, now, now, false, false},
        {"12345", 45999.25, THeaderMode::hmNew, 12345, 0, now, 45999.25, false, true},
        {"12345", 0, THeaderMode::hmNew, 12345, 0, now, now - 1, false, true},
        {"18446744073709551615", 0, THeaderMode::hmNew, 18446744073709551615ull, 0, now, now - 1, false, true},
    };
    // ALL7 at 46000.5 gives a SinceDate of 45993.5, while ALL0 gives 0 and not now. SINCE puts its
    // first day in MsgDate and leaves SinceDate at now.
    for (const Case& c : cases) {
        THeaderJobRequest r = ParseHeaderJobParams(c.params, c.msgDate, now);
        EXPECT_EQ(r.HeaderMode, c.mode) << c.params;
        EXPECT_EQ(r.FirstArticle, c.first) << c.params;
        EXPECT_EQ(r.LastArticle, c.last) << c.params;
        EXPECT_DOUBLE_EQ(r.SinceDate, c.since) << c.params;
        EXPECT_DOUBLE_EQ(r.MsgDate, c.date) << c.params;
        EXPECT_EQ(r.ClearMissingHeaders, c.clear) << c.params;
        EXPECT_EQ(r.LoadMissingRanges, c.load) << c.params;
        EXPECT_EQ(r.HasToDate, c.mode == THeaderMode::hmSince) << c.params;
    }
    // The end day is inclusive, so 45010 is returned as 45011, the first moment after it.
    EXPECT_DOUBLE_EQ(ParseHeaderJobParams("SINCE45000.5:45010", 0, now).ToDate, 45011);
    // A lower-case prefix is no prefix: the text is read as an article number.
    for (const char* bad : {"all7", "", "RANGE5", "RANGE1-x", "SINCE45000", "LAST-1", "ALLx"})
        EXPECT_THROW(ParseHeaderJobParams(bad, 0, now), EConvertError) << bad;
}

// Day numbers are written by one function and read by two parsers, so both are checked against the
// same text.
TEST(HeaderJobParamsTest, DayNumbersRoundTripThroughTheGroupListReader) {
    EXPECT_EQ(DayNumberText(45231), "45231");
    EXPECT_EQ(DayNumberText(45231.5), "45231.5");
    EXPECT_EQ(DayNumberText(0), "0");
    // The last two values need many decimals. 45999.999988426 is about one second before midnight,
    // and rounding it too early would move it to the next day.
    for (TDateTime d : {45231.0, 45231.5, 46000.123456789, 45999.999988426}) {
        const std::string text = DayNumberText(d);
        EXPECT_EQ(text.find(','), std::string::npos);
        TGroupListRequest g = ParseGroupListJobParams(text);
        EXPECT_EQ(g.Kind, TJobKind::jkNewGroups);
        // The group list reader steps back one day from the stored number: 45231 is read as 45230.
        EXPECT_NEAR(g.SinceDate, d - 1, 1e-9) << text;
        // Passes 1 as the current time, so a result that fell back to now would be far from d.
        THeaderJobRequest h = ParseHeaderJobParams("SINCE" + text + ":" + text, 0, 1);
        EXPECT_NEAR(h.MsgDate, d, 1e-9);
    }
    EXPECT_EQ(ParseGroupListJobParams("ALL").Kind, TJobKind::jkGroupList);
    // Compared exactly: the word in lower case is read as a day number (0).
    TGroupListRequest lower = ParseGroupListJobParams("all");
    EXPECT_EQ(lower.Kind, TJobKind::jkNewGroups);
    // The text is read as 0, and the same step of one day back gives -1.
    EXPECT_EQ(lower.SinceDate, -1);
}

}  // namespace
}  // namespace cvp
