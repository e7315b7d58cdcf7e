// The group loader and the stored view state, on SQLite and MariaDB.
#include "messages/GroupLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>

#include "messages/ListOps.h"
#include "messages/ListSort.h"
#include "messages/ViewState.h"
#include "support/SchemaDb.h"
#include "HeaderRows.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

using test::TestHeader;

// Checks group loads by seeding a small fixed table, running a request through the loader and
// comparing the list with an answer worked out from the same rows in memory. SetUp writes the rows
// of Headers() to the database, Oracle filters and sorts that same vector, and Refs and ByDate
// flatten a loaded list to Message-IDs so the two sides compare as plain vectors. Load runs
// requests on a second connection, while conn does the seeding, the counting and the write-back. A
// test that needs other rows deletes the seeded ones or uses newsgroup 12, which SetUp leaves
// free.
class GroupLoaderTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the statements below would run on a database that was not set up.
        if (HasFatalFailure())
            return;
        Exec("delete from settings where SettingName<>'DBVersion'");
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (1, 'one', 0, '', 0)");
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (2, 'two', 0, '', 0)");
        // Workgroup 5 is the folder: rows carry its id in their folder field while keeping the
        // workgroup and newsgroup they came from.
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (5, 'folder', 1, '', 0)");
        // Newsgroup 10 is subscribed in both workgroups, with different expiries.
        AddSubscription(1, 10, 7);
        AddSubscription(1, 11, 8);
        AddSubscription(2, 10, 30);
        for (const TestHeader& h : Headers())
            Add(h);
    }

    void AddSubscription(int wg, int ng, double expiry) { test::AddSubscription(*conn, wg, ng, expiry); }
    void Add(const TestHeader& h) { test::AddHeader(*conn, h); }

    // Builds a row with a folder id on top of what test::Header takes. Dates are fractional day
    // numbers, so 40001.5 falls between 40001 and 40002.
    static TestHeader H(std::string ref, int wg, int ng, int folder, double date, std::string refs = "") {
        TestHeader h = test::Header(std::move(ref), wg, ng, date, std::move(refs));
        h.folder = folder;
        return h;
    }

    // The seeded rows, which SetUp stores and Oracle filters, so a row added here changes both
    // sides together. Their dates are all different, which makes the expected order unique, and
    // they are not listed in date order, so a load that returned insertion order would fail.
    static std::vector<TestHeader> Headers() {
        // The deleted row lies at 40003.5, between <a3> and <a4> and inside the date range used
        // below, so a load that let deleted rows through would show it in the middle of the list.
        TestHeader gone = H("<gone>", 1, 10, 0, 40003.5);
        gone.deleted = 1;
        return {
            H("<a1>", 1, 10, 0, 40001), H("<a2>", 1, 10, 0, 40002, "<a1>"), H("<a3>", 1, 10, 0, 40003),
            H("<a4>", 1, 10, 0, 40004, "<a3>"), H("<a5>", 1, 10, 0, 40005), H("<b1>", 1, 11, 0, 40001.5),
            H("<b2>", 1, 11, 0, 40004.5), gone, H("<c1>", 2, 10, 0, 40002.5), H("<f1>", 1, 10, 5, 40006),
            H("<f2>", 2, 10, 5, 40000), H("<i1>", 0, 0, 0, 40007), H("<i2>", 0, 0, 0, 39999),
        };
    }

    // The rows of a scope by date: what every load must return, in order.
    static std::vector<std::string> Oracle(const ListScope& s) {
        std::vector<TestHeader> hs;
        for (const TestHeader& h : Headers()) {
            if (h.deleted)
                continue;
            bool in = false;
            // Moved rows belong to their folder and no longer to their workgroup, hence the folder
            // test in the other cases. A folder scope carries the folder id in WorkgroupID and
            // ignores the row's workgroup: folder 5 gives <f2> from workgroup 2, then <f1> from
            // workgroup 1. Kinds not listed, such as Condition, match nothing here.
            switch (s.kind) {
                case ListScope::Kind::Workgroup:
                case ListScope::Kind::Imported: in = h.wg == s.WorkgroupID && h.folder == 0; break;
                case ListScope::Kind::Subscription: in = h.wg == s.WorkgroupID && h.ng == s.NewsgroupID && !h.folder; break;
                case ListScope::Kind::Aggregate:
                    in = h.wg == s.WorkgroupID && !h.folder &&
                         std::count(s.AggregateIDs.begin(), s.AggregateIDs.end(), h.ng);
                    break;
                case ListScope::Kind::Folder: in = h.folder == s.WorkgroupID; break;
                default: break;
            }
            if (in)
                hs.push_back(h);
        }
        std::sort(hs.begin(), hs.end(), [](const TestHeader& a, const TestHeader& b) { return a.date < b.date; });
        std::vector<std::string> refs;
        for (const TestHeader& h : hs)
            refs.push_back(h.ref);
        return refs;
    }

    // Message-IDs in list order; with rootsOnly, replies (level above 0) are left out.
    static std::vector<std::string> Refs(const MessageList& l, bool rootsOnly = false) {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < l.size(); ++i)
            if (!rootsOnly || l.Level(i) == 0)
                v.push_back(std::string(l.MessageRef(i)));
        return v;
    }

    // The pre-order of a threaded load flattened back to dates.
    static std::vector<std::string> ByDate(const MessageList& l) {
        // Pairs sort by date first and by Message-ID on equal dates, so the result does not depend
        // on how the threads were laid out.
        std::vector<std::pair<double, std::string>> v;
        for (std::size_t i = 0; i < l.size(); ++i)
            v.emplace_back(l.Date(i), std::string(l.MessageRef(i)));
        std::sort(v.begin(), v.end());
        std::vector<std::string> out;
        for (auto& p : v)
            out.push_back(p.second);
        return out;
    }

    // Takes the request by value, so filling in HeaderCount leaves the caller's copy alone and a
    // test can change one field and load again. The count comes from the same scope and boxes as
    // the load, and replaces whatever HeaderCount the caller set. The loader connection is opened
    // on the first call and reused for the rest of the test.
    LoadResult Load(LoadRequest r) {
        if (!loader)
            loader = db->Open("listload");
        r.HeaderCount = CountHeaders(*conn, r.Scope, r.Boxes);
        return RunGroupLoad(*loader, r);
    }
    std::unique_ptr<Connection> loader;
};

// Runs 5 scopes, 2 sort keys and 4 limit modes, 40 loads for each engine. For workgroup 1 the full
// order is <a1> <b1> <a2> <a3> <a4> <b2> <a5>, so First gives <a1> <b1>, Last gives <b2> <a5>, and
// the date range gives <a2> <a3> <a4>.
TEST_P(GroupLoaderTest, EveryNodeKindAndLimitLoadsTheRightRowsInOrder) {
    const ListScope scopes[] = {ListScope::Workgroup(1), ListScope::Subscription(1, 10),
                                ListScope::Aggregate(1, {10, 11}), ListScope::Folder(5), ListScope::Imported()};
    for (const ListScope& scope : scopes) {
        const std::vector<std::string> all = Oracle(scope);
        // Without this, a scope that matched no seeded row would let the comparisons below pass on
        // empty lists.
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(CountHeaders(*conn, scope, {}), static_cast<std::int64_t>(all.size()));
        for (const char* key : {"THREAD", "DATE"}) {
            for (LimitMode mode : {LimitMode::All, LimitMode::First, LimitMode::Last, LimitMode::DateRange}) {
                LoadRequest r;
                r.Scope = scope;
                r.SortKey = key;
                r.Limit = mode;
                r.RowLimit = 2;
                r.RangeStart = 40001.6;
                r.RangeEnd = 40004.2;
                std::vector<std::string> expected = all;
                if (mode == LimitMode::First)
                    expected.resize(std::min<std::size_t>(2, all.size()));
                // Drops all but the newest two and keeps them oldest first. The min keeps the
                // iterator from stepping before begin() if a scope had fewer rows than the limit.
                if (mode == LimitMode::Last)
                    expected.erase(expected.begin(), expected.end() - std::min<std::size_t>(2, all.size()));
                if (mode == LimitMode::DateRange) {
                    expected.clear();
                    // Walks Headers() because the expected list holds Message-IDs without dates.
                    // Both ends of the range are inclusive, and membership in all keeps the scope
                    // and deletion rules of Oracle.
                    for (const TestHeader& h : Headers())
                        if (std::count(all.begin(), all.end(), h.ref) && h.date >= r.RangeStart && h.date <= r.RangeEnd)
                            expected.push_back(h.ref);
                    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
                        // Looks a date up by Message-ID. The 0.0 is a fallback for the compiler's
                        // sake, since the ids being sorted were taken from Headers().
                        auto d = [](const std::string& ref) {
                            for (const TestHeader& h : Headers())
                                if (h.ref == ref)
                                    return h.date;
                            return 0.0;
                        };
                        return d(a) < d(b);
                    });
                }
                LoadResult res = Load(r);
                ASSERT_TRUE(res.Error.empty()) << res.Error;
                // The folder and the imported rows have dates on both sides of the range but none
                // inside it (40000 and 40006, 39999 and 40007), so these loads must report NoRows.
                if (expected.empty()) {
                    EXPECT_TRUE(res.NoRows);
                    continue;
                }
                const std::string what = std::string(key) + " mode " + std::to_string(static_cast<int>(mode)) +
                                         " scope " + std::to_string(static_cast<int>(scope.kind));
                // A threaded list puts <a2> right after its parent <a1> although <b1> is older
                // than <a2>, so it is compared by date; here it shows that the right rows were
                // loaded, not their thread order. The key is made a std::string because comparing
                // two char pointers would compare addresses.
                if (std::string(key) == "THREAD")
                    EXPECT_EQ(ByDate(res.Rows), expected) << what;
                else
                    EXPECT_EQ(Refs(res.Rows), expected) << what;
            }
        }
    }
}

// The limit chooses rows by age and Reverse only changes how the chosen rows are listed, so First
// with a limit of 2 still means <a1> and <a2>.
TEST_P(GroupLoaderTest, FlatOrdersAndDirections) {
    LoadRequest r;
    r.Scope = ListScope::Subscription(1, 10);
    r.SortKey = "DATE";
    r.Reverse = true;
    EXPECT_EQ(Refs(Load(r).Rows), (std::vector<std::string>{"<a5>", "<a4>", "<a3>", "<a2>", "<a1>"}));
    // FIRST still loads the oldest rows, listed newest first.
    r.Limit = LimitMode::First;
    r.RowLimit = 2;
    EXPECT_EQ(Refs(Load(r).Rows), (std::vector<std::string>{"<a2>", "<a1>"}));
    r.Limit = LimitMode::Last;
    EXPECT_EQ(Refs(Load(r).Rows), (std::vector<std::string>{"<a5>", "<a4>"}));

    // Sizes are text in the table and compare as numbers past 4 GiB.
    Exec("update wgheaders set TotalBytes='5000000000' where MessageRef='<a1>'");
    // Compared as text, '900' would sort after '5000000000' and <a2> would come last. Compared as
    // numbers it is the smallest. The value 4294967296 is 2^32, so a 32-bit conversion would turn
    // it into 0 and put <a3> first.
    Exec("update wgheaders set TotalBytes='900' where MessageRef='<a2>'");
    Exec("update wgheaders set TotalBytes='4294967296' where MessageRef='<a3>'");
    Exec("update wgheaders set TotalBytes='1000' where MessageRef in ('<a4>','<a5>')");
    LoadRequest s;
    s.Scope = ListScope::Subscription(1, 10);
    s.SortKey = "SIZE";
    auto rows = Load(s).Rows;
    EXPECT_EQ(Refs(rows).front(), "<a2>");
    EXPECT_EQ(Refs(rows).back(), "<a1>");
    EXPECT_EQ(rows.Size(rows.size() - 1), 5000000000LL);
}

// A join on the newsgroup alone would match both subscriptions of newsgroup 10 and return its rows
// twice, or give them the wrong expiry. The workgroup must be part of the match: <a1> gets 7 days
// and <c1>, in the same newsgroup, gets 30.
TEST_P(GroupLoaderTest, ANewsgroupInTwoWorkgroupsLoadsOnceWithItsOwnExpiry) {
    LoadRequest r;
    r.Scope = ListScope::Workgroup(1);
    r.SortKey = "DATE";
    LoadResult res = Load(r);
    EXPECT_EQ(res.Rows.size(), Oracle(r.Scope).size());
    const auto a1 = res.Rows.Find("<a1>");
    ASSERT_GE(a1, 0);
    EXPECT_DOUBLE_EQ(res.Rows.Expiry(static_cast<std::size_t>(a1)), 7);
    r.Scope = ListScope::Workgroup(2);
    res = Load(r);
    EXPECT_EQ(Refs(res.Rows), (std::vector<std::string>{"<c1>"}));
    EXPECT_DOUBLE_EQ(res.Rows.Expiry(0), 30);
}

// No sort key is set here, so this also pins the default of a new request to the threaded order.
TEST_P(GroupLoaderTest, ThreadsAreBuiltFromReferences) {
    LoadRequest r;
    r.Scope = ListScope::Subscription(1, 10);
    LoadResult res = Load(r);
    EXPECT_TRUE(res.Threaded);
    EXPECT_EQ(Refs(res.Rows), (std::vector<std::string>{"<a1>", "<a2>", "<a3>", "<a4>", "<a5>"}));
    EXPECT_EQ(res.Rows.Level(1), 1u);
    EXPECT_EQ(res.Rows.Level(3), 1u);
    r.Reverse = true;  // threads newest first, replies keep their order
    EXPECT_EQ(Refs(Load(r).Rows), (std::vector<std::string>{"<a5>", "<a3>", "<a4>", "<a1>", "<a2>"}));
    // The spaces around the id must not prevent the match. Reverse is still set, so <a4> is looked
    // up in <a5> <a3> <a4> <a1> <a2> and found at index 2.
    r.SelectMessageRef = " <a4> ";
    EXPECT_EQ(Load(r).SelectIndex, 2);
}

// Many rows on the embedded database are read by several threads over
// row-id ranges; the list must be the one a single reader builds: replies
// whose parents lie in another range, missing parents, article groups,
// kill and ignore screening, deleted rows in between.
class RangeScreen : public KillFilterSet, public TrackingTable {
public:
    // Holds no state, so several readers can call it at once. A nonzero result is the id of the
    // filter that matched, and 0 means the row is kept.
    long long KillFilter(int, std::string_view, std::string_view subject) const override {
        return subject == "kill" ? 7 : 0;
    }
    // State 2 marks a row as ignored. One object plays both roles, so the test passes the same
    // pointer as kill filter and as tracking table.
    void TrackedMessage(std::string_view ref, std::string_view, int& state, long long& score) const override {
        state = ref.find("ign") != std::string_view::npos ? 2 : 0;
        score = 0;
    }
};

// Loads the same 400 rows once with a single reader and once in ranges, for each combination of
// grouping and kill setting, and requires equal lists. Dates repeat every 97 rows (rows 0, 97,
// 194, 291 and 388 share 40000), so the order of equal dates must not depend on which reader
// delivered a row.
TEST_P(GroupLoaderTest, ReadingInRangesBuildsTheListOneReaderBuilds) {
    Exec("delete from wgheaders");
    AddSubscription(1, 12, 3);
    for (int i = 0; i < 400; ++i) {
        // The first matching branch wins. Row 1 refers to <m7> and row 100 to <m300>, both stored
        // later; row 11 gets "<lost1> <m5>", whose first id has no row; row 26 gets "<~grp2>".
        // Rows that match none have no References.
        std::string refs;
        if (i % 3 == 1)
            refs = "<m" + std::to_string(i * 7 % 400) + ">";            // parent anywhere, loaded or later
        else if (i % 11 == 0)
            refs = "<lost" + std::to_string(i % 5) + "> <m" + std::to_string(i / 2) + ">";  // missing parent
        else if (i % 13 == 0)
            refs = "<~grp" + std::to_string(i % 4) + ">";
        TestHeader h = H("<m" + std::to_string(i) + ">", 1, 12, 0, 40000 + (i % 97) * 0.5, refs);
        h.subject = i % 17 == 0 ? "kill" : "s" + std::to_string(i % 9);
        h.articleIndex = std::to_string(i + 1);
        h.deleted = i % 29 == 5 ? 1 : 0;
        // Renaming the row after its number was used leaves replies to <m31> without a parent,
        // which adds more missing ones.
        if (i % 31 == 0)
            h.ref = "<ign" + std::to_string(i) + ">";
        Add(h);
    }
    auto screen = std::make_shared<RangeScreen>();
    for (const bool group : {false, true}) {
        for (const bool marksDeleted : {true, false}) {
            LoadRequest r;
            r.Scope = ListScope::Subscription(1, 12);
            r.GroupToggle = group;
            r.KillFilters = screen;
            r.Tracking = screen;
            r.Settings.KillMarksDeleted = marksDeleted;
            // A threshold no row count exceeds keeps the load on one reader, which gives the
            // reference list. Setting it to 0 below asks for the split read.
            r.ParallelReadFrom = std::numeric_limits<std::int64_t>::max();
            LoadResult one = Load(r);
            r.ParallelReadFrom = 0;
            LoadResult split = Load(r);
            ASSERT_TRUE(one.Error.empty()) << one.Error;
            ASSERT_TRUE(split.Error.empty()) << split.Error;
            EXPECT_EQ(split.RowsRead, one.RowsRead);
            // Fatal on a mismatch, because the loop below uses one index for both lists and needs
            // them to be equally long.
            ASSERT_EQ(Refs(split.Rows), Refs(one.Rows)) << group;
            for (std::size_t i = 0; i < one.Rows.size(); ++i) {
                EXPECT_EQ(split.Rows.Level(i), one.Rows.Level(i)) << i;
                EXPECT_EQ(split.Rows.Subject(i), one.Rows.Subject(i)) << i;
                EXPECT_EQ(split.Rows.Sender(i), one.Rows.Sender(i)) << i;
                EXPECT_EQ(split.Rows.Date(i), one.Rows.Date(i)) << i;
            }
            // Readers can finish in any order, so the side lists are compared as sorted ids and
            // their order is not part of what is promised.
            auto refsOf = [](const std::vector<PurgeEntry>& v) {
                std::vector<std::string> out;
                for (const auto& e : v)
                    out.push_back(e.MessageRef);
                std::sort(out.begin(), out.end());
                return out;
            };
            EXPECT_EQ(refsOf(split.PurgeList), refsOf(one.PurgeList));
            EXPECT_EQ(split.KillMarkList.size(), one.KillMarkList.size());
            EXPECT_EQ(split.IgnoredList.size(), one.IgnoredList.size());
            // Shown read by a filter: every reader's rows are stored read.
            auto sorted = [](std::vector<std::string> v) {
                std::sort(v.begin(), v.end());
                return v;
            };
            EXPECT_EQ(sorted(split.KillReadList), sorted(one.KillReadList));
            // Killed rows are either marked deleted or shown as read, so this list fills only when
            // KillMarksDeleted is off. The purge list is not empty in either case, since ignored
            // rows feed it too.
            EXPECT_EQ(one.KillReadList.empty(), marksDeleted);
            EXPECT_FALSE(one.PurgeList.empty());
        }
    }
}

class FakeKill : public KillFilterSet {
public:
    // Returns 42 for a subject containing SPAM. With cancelAfter set to 3, the third call raises
    // the cancel flag while that row is still being screened; 0 turns this off, and any other
    // value needs cancel to point at a flag.
    long long KillFilter(int, std::string_view, std::string_view subject) const override {
        if (cancelAfter && ++seen >= cancelAfter)
            cancel->store(true);
        return subject.find("SPAM") != std::string_view::npos ? 42 : 0;
    }
    int cancelAfter = 0;
    // Mutable because the interface method is const. The count is never reset, so a test that
    // loads again needs a new object.
    mutable int seen = 0;
    std::atomic<bool>* cancel = nullptr;
};

class FakeTracking : public TrackingTable {
public:
    // Ignores <ign> and marks <own> with state 1 and a score of 50; other rows get 0 for both.
    void TrackedMessage(std::string_view ref, std::string_view, int& state, long long& score) const override {
        state = ref == "<ign>" ? 2 : ref == "<own>" ? 1 : 0;
        score = ref == "<own>" ? 50 : 0;
    }
};

// Marks by Message-ID; a row takes the last marked id of its References,
// else its own mark, and a score of ten per reference. Counts its calls.
class CountingTracking : public TrackingTable {
public:
    // Filled before a load and only read during it, so it needs no lock; calls is written by the
    // readers and does.
    std::map<std::string, int> marks;
    void TrackedMessage(std::string_view ref, std::string_view references, int& state,
                        long long& score) const override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls[std::string(ref)];
        }
        // An id without an entry counts as 0, which is the same as unmarked.
        auto mark = [&](std::string_view id) {
            auto it = marks.find(std::string(id));
            return it == marks.end() ? 0 : it->second;
        };
        state = mark(ref);
        score = 0;
        std::size_t start = 0;
        // Walks the ids between < and >, keeping the brackets because the keys of marks have them,
        // and stops at an id that is not closed. For "<own> <r1>" with <own> marked 1, the first
        // id sets the state to 1, the unmarked second one leaves it, and the score is 20.
        while ((start = references.find('<', start)) != std::string_view::npos) {
            const std::size_t end = references.find('>', start);
            if (end == std::string_view::npos)
                break;
            if (const int m = mark(references.substr(start, end + 1 - start)))
                state = m;
            score += 10;
            start = end + 1;
        }
    }
    mutable std::mutex mutex;
    mutable std::map<std::string, int> calls;
};

// Compares tags and scores of threaded loads with those of a flat one, and counts the lookups. The
// table is emptied first, which also removes the seeded deleted <gone> row, so that id exists
// solely as a reference.
TEST_P(GroupLoaderTest, ThreadedLoadsLookEachRowsTrackingUpOnce) {
    Exec("delete from wgheaders");
    AddSubscription(1, 12, 3);
    // An own post with two generations of replies; two replies to a missing
    // (marked) parent, which becomes a container; a plain post.
    for (const TestHeader& h : {H("<own>", 1, 12, 0, 40001), H("<r1>", 1, 12, 0, 40002, "<own>"),
                                H("<r2>", 1, 12, 0, 40003, "<own> <r1>"), H("<x1>", 1, 12, 0, 40004, "<gone>"),
                                H("<x2>", 1, 12, 0, 40005, "<gone>"), H("<plain>", 1, 12, 0, 40006)})
        Add(h);
    auto tracking = std::make_shared<CountingTracking>();
    tracking->marks = {{"<own>", 1}, {"<gone>", 3}};
    // Clears the counters first, so they cover just the latest load.
    auto load = [&](const char* key, std::int64_t parallelFrom) {
        tracking->calls.clear();
        LoadRequest r;
        r.Scope = ListScope::Subscription(1, 12);
        r.SortKey = key;
        r.Tracking = tracking;
        r.Settings.AutoScoreReplies = true;
        r.ParallelReadFrom = parallelFrom;
        LoadResult res = Load(r);
        EXPECT_TRUE(res.Error.empty()) << res.Error;
        return res;
    };
    const LoadResult flat = load("DATE", std::numeric_limits<std::int64_t>::max());
    std::map<std::string, std::pair<int, std::int64_t>> flatMarks;
    for (std::size_t i = 0; i < flat.Rows.size(); ++i)
        flatMarks[std::string(flat.Rows.MessageRef(i))] = {flat.Rows.Tag(i), flat.Rows.Score(i)};
    ASSERT_EQ(flatMarks.size(), 6u);
    // <r2> refers to the marked <own> while <plain> refers to nothing, so equal tags would mean
    // that References never reached the tracking table.
    EXPECT_NE(flatMarks["<r2>"].first, flatMarks["<plain>"].first);
    EXPECT_EQ(flatMarks["<r2>"].second, 20);

    for (const std::int64_t parallelFrom : {std::numeric_limits<std::int64_t>::max(), std::int64_t{0}}) {
        SCOPED_TRACE(parallelFrom);
        const LoadResult threaded = load("THREAD", parallelFrom);
        ASSERT_TRUE(threaded.Threaded);
        // Once per row read, and once for the container, without References.
        std::map<std::string, int> expected;
        for (const auto& [ref, marks] : flatMarks)
            expected[ref] = 1;
        // Six rows and one container make seven lookups. Comparing whole maps catches a repeated
        // lookup as well as a missing or unexpected one.
        expected["<gone>"] = 1;
        EXPECT_EQ(tracking->calls, expected);
        // The same tags and scores as the flat list; the container its own mark.
        for (std::size_t i = 0; i < threaded.Rows.size(); ++i) {
            const std::string ref(threaded.Rows.MessageRef(i));
            SCOPED_TRACE(ref);
            if (ref == "<gone>") {
                // The container has no row in the flat list to compare with, so its tag is derived
                // from its own mark of 3 and a score of 0.
                EXPECT_EQ(threaded.Rows.Tag(i), RowTagFor(3, 0));
                continue;
            }
            EXPECT_EQ(threaded.Rows.Tag(i), flatMarks[ref].first);
            EXPECT_EQ(threaded.Rows.Score(i), flatMarks[ref].second);
        }
        // Without this check, a load that made no container would just skip the branch above.
        EXPECT_GE(threaded.Rows.Find("<gone>"), 0);
    }
}

// The load only collects its results; WriteLoadResults stores them. <spam> is killed and <ign>
// ignored, so both must leave the list and get their deletion marks and purge jobs in the
// database.
TEST_P(GroupLoaderTest, KillAndIgnoreResultsAreWrittenBack) {
    TestHeader spam = H("<spam>", 1, 12, 0, 40010);
    spam.subject = "buy SPAM now";
    spam.retrieved = 1;
    Add(spam);
    Add(H("<ign>", 1, 12, 0, 40011));
    Add(H("<own>", 1, 12, 0, 40012));
    Add(H("<ok>", 1, 12, 0, 40013));
    AddSubscription(1, 12, 1);
    for (const char* key : {"DATE", "THREAD"}) {
        LoadRequest r;
        r.Scope = ListScope::Subscription(1, 12);
        r.SortKey = key;
        r.KillFilters = std::make_shared<FakeKill>();
        r.Tracking = std::make_shared<FakeTracking>();
        r.Settings.KillMarksDeleted = true;
        r.Settings.AutoScoreReplies = true;
        LoadResult res = Load(r);
        EXPECT_EQ(Refs(res.Rows), (std::vector<std::string>{"<own>", "<ok>"})) << key;
        EXPECT_EQ(res.Rows.Tag(0), 1);
        EXPECT_EQ(res.Rows.Score(0), 50);
        // The write-back is checked once, after the flat load; the threaded load is checked for
        // its list alone.
        if (std::string(key) == "THREAD")
            continue;
        WriteLoadResults(*conn, res);
        EXPECT_EQ(One("select HowDeleted from wgheaders where MessageRef='<spam>'"), "K");
        EXPECT_EQ(One("select DeleteID from wgheaders where MessageRef='<spam>'"), "42");
        EXPECT_EQ(One("select IsDeleted from wgheaders where MessageRef='<spam>'"), "1");
        EXPECT_EQ(One("select HowDeleted from wgheaders where MessageRef='<ign>'"), "I");
        EXPECT_EQ(One("select ScoreValue from wgheaders where MessageRef='<own>'"), "50");
        EXPECT_EQ(One("select JobType from purgedata where JobParams='<spam>'"), "PURGEARTICLE");
        EXPECT_EQ(One("select JobType from purgedata where JobParams='<ign>'"), "PURGEHEADER");
        // Undoes the deletion marks just written. Otherwise the threaded load and the one after
        // the loop would no longer find <spam>.
        Exec("update wgheaders set IsDeleted=0 where NewsgroupID=12");
    }
    // Marked read only: the row stays, read and not bold.
    LoadRequest r;
    r.Scope = ListScope::Subscription(1, 12);
    r.SortKey = "DATE";
    r.KillFilters = std::make_shared<FakeKill>();
    LoadResult res = Load(r);
    // This request keeps the default settings, so KillMarksDeleted is off and the same filter now
    // leaves <spam> in the list and queues nothing for purging.
    const auto killed = res.Rows.Find("<spam>");
    ASSERT_GE(killed, 0);
    EXPECT_EQ(res.Rows.Flags(static_cast<std::size_t>(killed))[sfReadKeep], '1');
    EXPECT_FALSE(res.Rows.Bold(static_cast<std::size_t>(killed)));
    EXPECT_TRUE(res.PurgeList.empty());
}

// The flag goes up during the third lookup, and that row still counts, so 3 of the 5 rows remain.
// Cancelling is reported in Cancelled and not as an error. Each key gets a new filter and flag, as
// both keep their state after a load.
TEST_P(GroupLoaderTest, CancelKeepsTheRowsRead) {
    for (const char* key : {"THREAD", "DATE"}) {
        std::atomic<bool> cancel{false};
        auto kill = std::make_shared<FakeKill>();
        kill->cancelAfter = 3;
        kill->cancel = &cancel;
        LoadRequest r;
        r.Scope = ListScope::Subscription(1, 10);
        r.SortKey = key;
        r.KillFilters = kill;
        r.Cancel = &cancel;
        LoadResult res = Load(r);
        EXPECT_TRUE(res.Cancelled) << key;
        EXPECT_EQ(res.Rows.size(), 3u) << key;
        EXPECT_TRUE(res.Error.empty());
    }
}

TEST_P(GroupLoaderTest, ADatabaseErrorEndsTheLoadWithItsText) {
    LoadRequest r;
    r.Scope.kind = ListScope::Kind::Condition;
    r.Scope.Condition = "NoSuchColumn=1";
    // Called directly instead of through Load, whose row count would come first, so the unknown
    // column is met by the load itself.
    LoadResult res = RunGroupLoad(*conn, r);
    EXPECT_FALSE(res.Error.empty());
    EXPECT_TRUE(res.Rows.empty());
}

TEST_P(GroupLoaderTest, ConditionScopesBindTheirValues) {
    LoadRequest r;
    r.Scope.kind = ListScope::Kind::Condition;
    r.Scope.Condition = "wgheaders.Subject=:CSubject and wgheaders.NewsgroupID=:CGroup";
    // Load counts the rows before it reads them and passes the scope to both steps, so the binding
    // must work on more than one query. It sets its values on the query it is given and keeps no
    // state.
    r.Scope.Bind = [](Query& q) {
        q.ParamByName("CSubject").SetString("subject");
        q.ParamByName("CGroup").SetInt(11);
    };
    r.SortKey = "DATE";
    EXPECT_EQ(Refs(Load(r).Rows), (std::vector<std::string>{"<b1>", "<b2>"}));
}

// Order 4 reversed reads back as 41, and order 2 not reversed as plain 2. A newsgroup of -1
// addresses the workgroup's own row rather than a subscription.
TEST_P(GroupLoaderTest, ViewStateRoundTripsPerSubscription) {
    SaveSort(*conn, 4, true, 1, 10);
    SaveSort(*conn, 2, false, 1, -1);
    // The id contains a quote and a backslash, which would break or change if pasted unescaped
    // into an SQL string literal.
    SaveLastMessage(*conn, "<a'3\\>", 1, 10);
    SaveHideShowText(*conn, "1111111110", 1, 10);
    auto sub = ReadViewState(*conn, 1, 10);
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(sub->LastSortOrder, 41);
    EXPECT_EQ(sub->LastMessageID, "<a'3\\>");
    EXPECT_EQ(sub->HideShow, "1111111110");
    // The same newsgroup subscribed in another workgroup keeps its own state.
    auto other = ReadViewState(*conn, 2, 10);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->LastSortOrder, 0);
    EXPECT_EQ(other->LastMessageID, "");
    EXPECT_EQ(ReadViewState(*conn, 1, -1)->LastSortOrder, 2);
    // Neither workgroup 9 nor a subscription to newsgroup 99 exists, and reading them gives no
    // value instead of a state full of defaults.
    EXPECT_FALSE(ReadViewState(*conn, 9, -1).has_value());
    EXPECT_FALSE(ReadViewState(*conn, 1, 99).has_value());
}

// The flags choose which columns are written, here the first two. With false as the last argument
// only widths of 0 are filled, so SubjCol becomes 400 and PartsCol keeps 33; with true the stored
// width is replaced, in the subscriptions too. LinesCol is not chosen and stays 0 both times.
TEST_P(GroupLoaderTest, DefaultWidthsOverwriteOrFillIn) {
    Exec("update workgroups set SubjCol=0, PartsCol=33 where WorkGroupID=1");
    ColumnWidths w = {400, 41, 61, 62, 151, 152, 171, 153, 81};
    std::array<bool, 9> parts{};
    parts[0] = parts[1] = true;
    SaveDefaultWidths(*conn, w, parts, false);
    EXPECT_EQ(One("select SubjCol from workgroups where WorkGroupID=1"), "400");
    EXPECT_EQ(One("select PartsCol from workgroups where WorkGroupID=1"), "33");
    SaveDefaultWidths(*conn, w, parts, true);
    EXPECT_EQ(One("select PartsCol from workgrpdtl where WorkgroupID=2"), "41");
    EXPECT_EQ(One("select LinesCol from workgroups where WorkGroupID=1"), "0");
    SaveColumnVisibilityDefault(*conn, "1101111111");
    // The three subscriptions made in SetUp, across both workgroups.
    EXPECT_EQ(Count("workgrpdtl", "HideShow='1101111111'"), 3);
}

// A stored text is trimmed and filled up with 1 to ten characters, so "  110" becomes "1101111111"
// and section 2, counted from 0, is hidden. A character other than 0 counts as shown.
TEST(HideShow, TextsNormaliseAndBuild) {
    EXPECT_EQ(NormalizeHideShow(""), "1111111111");
    EXPECT_EQ(NormalizeHideShow("11"), "1111111111");
    EXPECT_EQ(NormalizeHideShow("  110"), "1101111111");
    EXPECT_FALSE(SectionShown(NormalizeHideShow("  110"), 2));
    EXPECT_TRUE(SectionShown(NormalizeHideShow("11x"), 2));
    // Eight flags become ten characters, and the last flag lands on the last character.
    EXPECT_EQ(BuildHideShow({true, true, true, true, true, true, true, false}), "1111111110");
    // A subject width of 5 is too small to use and is replaced by 350, while 11 is kept as it is.
    EXPECT_EQ(ResolveWidths({5, 10, 11, 0, 0, 0, 0, 0, 200})[0], 350);
    EXPECT_EQ(ResolveWidths({5, 10, 11, 0, 0, 0, 0, 0, 200})[2], 11);
    auto ids = ParseAggregateIDs("12, 13,14");
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->size(), 3u);
    // The whole text must be a comma-separated list of numbers. One wrong part rejects all of it
    // instead of returning the ids before it, and an empty text gives no value either.
    EXPECT_FALSE(ParseAggregateIDs("12,13) or (1=1").has_value());
    EXPECT_FALSE(ParseAggregateIDs("").has_value());
}

// Runs the fixture's tests once per engine; the HideShow test needs no database and runs once.
INSTANTIATE_TEST_SUITE_P(Engines, GroupLoaderTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
