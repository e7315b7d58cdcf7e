// The typed job cache and the JobParams codec: pure, no database.
#include <gtest/gtest.h>

#include "engine/JobCache.h"
#include "engine/JobParams.h"
#include "services/ServerGroups.h"
#include "engine/ThreadManager.h"
#include "servers/HeaderJobs.h"
#include "settings/CipherKeys.h"
#include "settings/SettingsLoader.h"

namespace cvp {
namespace {

// Builds a GETBODY row with just the fields the ordering and the searches look at. An expiry of 0
// stands for a NULL one; tests that need another job type, size or server group change the row
// before inserting it.
TCacheRow Row(int id, int priority, TDateTime expires, int server = 1) {
    TCacheRow r;
    r.QueueID = id;
    r.Priority = priority;
    r.Expires = expires;
    r.ServerID = server;
    r.JobType = "GETBODY";
    return r;
}

// Sorts a copy of the rows with CacheRowBefore itself, so the result shows the comparison rule and
// not the order in which the cache happens to keep its rows.
std::vector<int> Order(const TJobCache& cache, int qdl) {
    std::vector<TCacheRow> rows = cache.Rows();
    std::sort(rows.begin(), rows.end(), [qdl](const TCacheRow& a, const TCacheRow& b) {
        return CacheRowBefore(a, b, qdl);
    });
    std::vector<int> ids;
    for (const auto& r : rows)
        ids.push_back(r.QueueID);
    return ids;
}

TEST(JobCache, OrdersByPriorityThenTheQDLOrderWithNullExpiryFirstAndTiesByQueueID) {
    TJobCache c;
    c.Insert(Row(5, 5, 45002));
    c.Insert(Row(3, 5, 45001));
    c.Insert(Row(7, 5, 0));  // NULL expiry
    c.Insert(Row(4, 5, 45001));
    c.Insert(Row(9, 1, 45009));
    c.Insert(Row(8, 9, 45000));
    // Job 9 (priority 1) and job 8 (priority 9) hold the two ends whatever the order; only the
    // four jobs of priority 5 move. Jobs 3 and 4 share expiry 45001, so with newest expiry first
    // they still come as 3, 4: the tie goes by rising QueueID and is not reversed with the dates.
    // Orders 2 and 3 ignore the expiry, so the NULL one of job 7 gets no special place there.
    struct {
        int qdl;
        std::vector<int> ids;
    } cases[] = {
        {0, {9, 7, 3, 4, 5, 8}},   // oldest expiry first
        {4, {9, 7, 3, 4, 5, 8}},   // any other value too
        {1, {9, 7, 5, 3, 4, 8}},   // newest expiry first, NULL still first
        {2, {9, 3, 4, 5, 7, 8}},   // oldest job
        {3, {9, 7, 5, 4, 3, 8}},   // newest job
    };
    for (const auto& tc : cases)
        EXPECT_EQ(Order(c, tc.qdl), tc.ids) << "QDLOrder " << tc.qdl;
}

TEST(JobCache, OneRowPerQueueIDAndRemovalKeepsTheIndex) {
    TJobCache c;
    EXPECT_TRUE(c.Insert(Row(1, 5, 1)));
    EXPECT_FALSE(c.Insert(Row(1, 2, 1)));  // the second copy of a job is not cached
    for (int i = 2; i <= 6; ++i)
        c.Insert(Row(i, 5, i));
    // Job 2 sits among other rows, so its removal may move them; each remaining id must still lead
    // to a row, and a second removal must report that nothing was there.
    EXPECT_TRUE(c.Remove(2));
    EXPECT_FALSE(c.Remove(2));
    EXPECT_EQ(c.Count(), 5u);
    for (int id : {1, 3, 4, 5, 6})
        ASSERT_NE(c.Find(id), nullptr) << id;
    // Jobs 2 to 6 expire on the day of their own number, so the 6 proves that the lookup gives job
    // 6 and not a neighbour.
    EXPECT_EQ(c.Find(6)->Expires, 6);
    // The refused copy had priority 2; the 5 shows that it did not overwrite the cached row
    // either.
    EXPECT_EQ(c.Find(1)->Priority, 5);
}

TEST(JobCache, SearchesOfTheAssignment) {
    TJobCache c;
    // The change is made before the insert, so the cache sees the finished row. Priorities are
    // equal and expiries rise with the id, so the rows come out by rising id whether sorted by
    // date or by age.
    auto add = [&](int id, auto&& change) {
        TCacheRow r = Row(id, 5, 45000 + id);
        change(r);
        c.Insert(r);
    };
    add(1, [](TCacheRow& r) { r.ServerID = 3; });
    add(2, [](TCacheRow& r) { r.ServerID = 13, r.ServerPriority = 2, r.ServerList = "[13][30]"; });
    add(3, [](TCacheRow& r) { r.ServerID = 1, r.ServerPriority = 2, r.ServerList = "[13][3]"; });
    add(4, [](TCacheRow& r) { r.ServerID = 3, r.JobType = "GETHEADERS"; });
    add(5, [](TCacheRow& r) { r.ServerID = 3, r.Bytes = 5001; });
    add(6, [](TCacheRow& r) { r.ServerID = 3, r.InProcess = 1; });

    TCacheSearch s;
    s.ServerID = 3;
    s.InProcess = 0;
    // Case B: every row of server 3 whatever its group.
    EXPECT_EQ(c.First(s, 2)->QueueID, 1);
    // Case C for server 3 in group 2: the bound rows and the cycling ones that list [3], never [13] or [30].
    s.InGroup = true;
    s.GroupPriority = 2;
    std::vector<int> seen;
    // First gives one row at a time, so the full match list is got by removing each hit from a
    // copy. The id is noted before Remove, as the pointer refers to a row of that copy.
    TJobCache copy = c;
    while (const TCacheRow* r = copy.First(s, 2)) {
        seen.push_back(r->QueueID);
        copy.Remove(r->QueueID);
    }
    // Row 3 belongs to server 1 but lists [3] in group 2, so it is found; row 2 lists only [13]
    // and [30], and row 6 is already in process.
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 5}));
    // Back to rows of server 3 alone, now with two more limits: row 4 drops out by its job type
    // and row 5 by its 5001 bytes against 5000, which leaves row 1.
    s.InGroup = false;
    s.JobTypeIsNot = "GETHEADERS";
    s.MaxBytes = 5000;
    copy = c;
    seen.clear();
    while (const TCacheRow* r = copy.First(s, 2)) {
        seen.push_back(r->QueueID);
        copy.Remove(r->QueueID);
    }
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_TRUE(ServerListHolds("[13][3]", 3));
    EXPECT_FALSE(ServerListHolds("[13][30]", 3));
}

TEST(JobParams, EveryFormRoundTripsThroughItsReader) {
    const TDateTime now = 46000.5;
    // The range case uses numbers beyond 32 bits, up to the largest 64-bit value, so a narrower
    // type anywhere in the codec would show. For hmLast the LastArticle field carries the 10000
    // that was asked for.
    struct Case {
        std::string text;
        THeaderMode mode;
        UInt64 first, last;
        int days;
    } cases[] = {
        {AllHeadersJobParams(0), THeaderMode::hmAll, 0, 0, 0},
        {AllHeadersJobParams(30), THeaderMode::hmAll, 0, 0, 30},
        {LastHeadersJobParams(10000), THeaderMode::hmLast, 0, 10000, 0},
        {RangeJobParams(5000000000ULL, 18446744073709551615ULL), THeaderMode::hmRange, 5000000000ULL,
         18446744073709551615ULL, 0},
        {kCatchupParams, THeaderMode::hmCatchup, 0, 0, 0},
        {kRefreshParams, THeaderMode::hmRefresh, 0, 0, 0},
        {NewHeadersJobParams(UInt64(123456789012ULL)), THeaderMode::hmNew, 123456789012ULL, 0, 0},
        {NewHeadersJobParams(" 42 "), THeaderMode::hmNew, 42, 0, 0},
    };
    for (const Case& c : cases) {
        const THeaderJobRequest r = ParseHeaderJobParams(c.text, 0, now);
        EXPECT_EQ(r.HeaderMode, c.mode) << c.text;
        EXPECT_EQ(r.FirstArticle, c.first) << c.text;
        EXPECT_EQ(r.LastArticle, c.last) << c.text;
        EXPECT_EQ(r.Days, c.days) << c.text;
    }
    // The end date comes back one day later, so that 45010 reads as 45011, and a range from 44927
    // to 44927 still spans a day. The dates pass through text, hence the small tolerance.
    for (auto [from, to] : {std::pair{45000.5, 45010.0}, std::pair{44927.0, 44927.0}, std::pair{45999.123456, 46000.0}}) {
        const THeaderJobRequest r = ParseHeaderJobParams(SinceJobParams(from, to), 0, now);
        EXPECT_EQ(r.HeaderMode, THeaderMode::hmSince);
        EXPECT_NEAR(r.MsgDate, from, 1e-9);
        EXPECT_NEAR(r.ToDate, to + 1, 1e-9);
    }
    EXPECT_EQ(ParseGroupListJobParams(kAllGroupsParams).Kind, TJobKind::jkGroupList);
    // The reader goes back one day from the date written: 45123.25 becomes 45122.25.
    const TGroupListRequest g = ParseGroupListJobParams(NewGroupsJobParams(45123.25));
    EXPECT_EQ(g.Kind, TJobKind::jkNewGroups);
    EXPECT_NEAR(g.SinceDate, 45122.25, 1e-9);
    // Read with a comma as well.
    EXPECT_NEAR(ParseGroupListJobParams("45123,25").SinceDate, 45122.25, 1e-9);
}

TEST(JobParams, WhatTheHeaderRequestsWriteIsReadBack) {
    // The writers of the header dialog and of AutoGetNewHeaders (new headers).
    THeaderSubscription never;
    never.GroupName = "alt.x";
    THeaderSubscription known = never;
    known.LastUpdate = 45000;
    known.LastHeader = "987654321098";
    known.LastNewHeader = 44999.5;
    // Without an earlier update there is no article to continue from, so the request falls back to
    // the last 10000 headers.
    const TNewHeadersParams first = NewHeadersParams(never);
    EXPECT_EQ(ParseHeaderJobParams(first.JobParams, 0, 46000).HeaderMode, THeaderMode::hmLast);
    EXPECT_EQ(ParseHeaderJobParams(first.JobParams, 0, 46000).LastArticle, 10000u);
    const THeaderJob job = HeaderRequestJob(known, THeaderRequestKind::NewHeaders, {}, 5, 46000);
    // The text carries only the article number; the date of the newest known header travels in the
    // job's MsgDate and has to be handed to the parser separately.
    const THeaderJobRequest r = ParseHeaderJobParams(job.JobParams, job.MsgDate.value_or(0), 46000);
    EXPECT_EQ(r.HeaderMode, THeaderMode::hmNew);
    EXPECT_EQ(r.FirstArticle, 987654321098ULL);
    EXPECT_EQ(r.MsgDate, 44999.5);
}

TEST(JobOutcomes, ErrorTextsAreCleanedAndCut) {
    // Refused characters are dropped, not replaced by a space, so the words on both sides of the
    // slash join.
    EXPECT_EQ(CleanJobErrorText("30-Message/Part is not available!"), "30-MessagePart is not available");
    EXPECT_EQ(CleanJobErrorText("  430-No such article: <a@b> 'x' \"y\"  "), "430-No such article: ab x y");
    EXPECT_EQ(CleanJobErrorText("0-Could not connect to 127.0.0.1:9: Connection refused"),
              "0-Could not connect to 127.0.0.1:9: Connection refused");
    EXPECT_EQ(CleanJobErrorText("411 a; b [c] (d)"), "411 a b c d");
    EXPECT_EQ(CleanJobErrorText(std::string(200, 'a')).size(), 118u);
    // Both bytes of the accented letter go, while the comma stays.
    EXPECT_EQ(CleanJobErrorText("caf\xc3\xa9, ok"), "caf, ok");
}

}  // namespace
}  // namespace cvp

namespace cvp {
namespace {

// The server row's password as the workers log in with it: kept in clear
// by older rows, enciphered like the INI logins by newer ones.
TEST(ServerPassword, ClearOrEnciphered) {
    const std::string sealed = SealSecret(SettingsSecretCipher(), "Password", "s3cret:\"x\"");
    // Checked first because a clear text is returned unchanged: if sealing did nothing, the next
    // comparison would pass without any deciphering.
    ASSERT_EQ(sealed.rfind("{enc}", 0), 0u) << sealed;
    EXPECT_EQ(ServerPassword(sealed), "s3cret:\"x\"");
    EXPECT_EQ(ServerPassword("s3cret"), "s3cret");
    EXPECT_EQ(ServerPassword(""), "");
}

}  // namespace
}  // namespace cvp
