// Group-list and header jobs on a real worker thread against the scripted
// NNTP test server: every mode with overview and with HEAD, batches, 420
// and 423 replies, 64-bit article numbers, drops and the retry cap, the
// date scans and the missing-article bookkeeping of new headers.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <set>

#include "nntp/GroupListJob.h"
#include "nntp/HeaderJob.h"
#include "nntp/HeaderModes.h"
#include "nntp/JobRunner.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::HeaderJob;
using test::JobResult;
using test::JobRunner;
using test::NntpTestArticle;
using test::NntpTestServer;

constexpr std::uint64_t kBig = 5000000000ULL;  // above 2^32

std::string RfcDate(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

std::int64_t NowUnix() { return static_cast<std::int64_t>(std::time(nullptr)); }

NntpTestArticle Art(std::uint64_t n, std::int64_t dateUnix = 1237118400) {
    NntpTestArticle a;
    a.Number = n;
    a.MessageID = "<a" + std::to_string(n) + "@test>";
    a.Subject = "subject " + std::to_string(n);
    a.From = "poster" + std::to_string(n % 7) + "@example.invalid";
    a.Date = RfcDate(dateUnix);
    a.Xref = "news.example alt.test:" + std::to_string(n);
    return a;
}

std::vector<std::uint64_t> Range(std::uint64_t a, std::uint64_t b, std::set<std::uint64_t> skip = {}) {
    std::vector<std::uint64_t> v;
    for (std::uint64_t n = a; n <= b; ++n)
        if (!skip.count(n)) v.push_back(n);
    return v;
}

std::vector<std::string> Commands(NntpTestServer& srv, const std::string& verb) {
    std::vector<std::string> out;
    for (const auto& c : srv.Commands())
        if (c.rfind(verb, 0) == 0) out.push_back(c);
    return out;
}

// The group alt.test with articles kBig+1 .. kBig+40 but for the numbers
// in `gaps`.
void Fill(NntpTestServer& srv, std::set<std::uint64_t> gaps = {}, std::uint64_t first = kBig + 1,
          std::uint64_t last = kBig + 40) {
    srv.AddGroup("alt.test", first, last);
    for (std::uint64_t n = first; n <= last; ++n)
        if (!gaps.count(n)) srv.AddArticle("alt.test", Art(n));
}

TEST(HeaderJob, AllOverOverviewInBatchesWith64BitNumbers) {
    NntpTestServer srv;
    Fill(srv, {kBig + 13});
    JobRunner run(srv.Port());
    run.Set([](TWorkerSettings& s) { s.HeaderRequestSize = 15; });
    const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmAll));
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    EXPECT_EQ(r.Numbers(), Range(kBig + 1, kBig + 40, {kBig + 13}));
    // "all" batches grow from the previous end: the first holds one more.
    EXPECT_EQ(Commands(srv, "XOVER"),
              (std::vector<std::string>{"XOVER 5000000001-5000000016", "XOVER 5000000017-5000000031",
                                        "XOVER 5000000032-5000000040"}));
    EXPECT_EQ(r.LastHeader, kBig + 40);
    EXPECT_EQ(r.GroupLow, kBig + 1);
    EXPECT_EQ(r.GroupHigh, kBig + 40);
    EXPECT_EQ(r.GroupCount, 39);
    EXPECT_GT(r.BytesRead, 0);
    EXPECT_EQ(r.Files, (std::vector<std::string>{"NG70-1-39.hdr"}));
    const auto& rec = r.Records.front();
    EXPECT_EQ(rec.Fields.at("Subject"), "subject 5000000001");
    EXPECT_EQ(rec.Fields.at("Message-ID"), "<a5000000001@test>");
    EXPECT_EQ(rec.Fields.at("XRef"), "news.example alt.test:5000000001");
    for (const char* p : {"GH-00 Corvane: Selecting group - alt.test", "GH-01 Server: 211", "GH-02 Corvane",
                          "GH-03 Server: 215", "GH-04 Corvane: Selecting group - alt.test", "GH-05 Server: 211",
                          "GH-06 Corvane: Requesting headers using XOVER: 5000000001-5000000016",
                          "GH-07 Server: 224", "WT-01: Current task completed"})
        EXPECT_TRUE(r.HasComm(p)) << p;
    EXPECT_NE(std::find(r.JobLog.begin(), r.JobLog.end(), "Get all headers for alt.test complete."), r.JobLog.end());
}

// The next batch's GROUP and XOVER go out once a reply has begun: a server
// that sends a batch's end only after the next command came serves the
// whole run without a time-out (a client that waited for the end first
// would time out and retry). Every header mode that fetches overview in
// batches is run.
TEST(HeaderJob, TheNextBatchIsAskedForBeforeTheReplyEnds) {
    struct Case {
        const char* name;
        THeaderMode mode;
        std::uint64_t first, last;
        const char* reply;  // the comm-log line of an overview reply
    };
    const Case cases[] = {
        {"all", THeaderMode::hmAll, 0, 0, "GH-07 Server: 224"},
        {"range", THeaderMode::hmRange, kBig + 1, kBig + 40, "GH-27 Server: 224"},
        {"new", THeaderMode::hmNew, kBig + 1, 0, "GH-49 Server: 224"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NntpTestServer srv;
        // Recent articles: new headers keep them.
        srv.AddGroup("alt.test", kBig + 1, kBig + 40);
        for (std::uint64_t n = kBig + 1; n <= kBig + 40; ++n)
            srv.AddArticle("alt.test", Art(n, NowUnix() - 3600));
        // The second batch's end.
        srv.SetFault("XOVER 5000000017-", NntpTestServer::Fault::HoldTail, 3);
        JobRunner run(srv.Port());
        run.Set([](TWorkerSettings& s) {
            s.HeaderRequestSize = 15;
            s.RollBack = 0;
            s.RTimeout = 1000;
        });
        const JobResult r = run.Run(HeaderJob("alt.test", c.mode, c.first, c.last));
        ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
        EXPECT_EQ(r.Retries, 0);
        EXPECT_EQ(r.Numbers(), Range(kBig + 1, kBig + 40));
        EXPECT_EQ(r.LastHeader, kBig + 40);
        EXPECT_EQ(srv.ConnectionCount(), 1);
        // Each XOVER right after its own GROUP, every range once.
        const auto commands = srv.Commands();
        std::vector<std::string> xovers;
        for (std::size_t i = 0; i < commands.size(); ++i)
            if (commands[i].rfind("XOVER", 0) == 0) {
                xovers.push_back(commands[i]);
                ASSERT_GT(i, 0u);
                EXPECT_EQ(commands[i - 1], "Group alt.test");
            }
        EXPECT_EQ(xovers.size(), 3u);
        EXPECT_TRUE(r.HasComm(c.reply));
    }
}

// A GROUP sent ahead that is answered otherwise (here a login asked for
// between batches) does not fail the job: its XOVER goes with the
// connection and the batch is asked for again on a new one.
TEST(HeaderJob, AGroupSentAheadAndRefusedIsAskedForAgain) {
    NntpTestServer srv;
    Fill(srv);
    // The job's first GROUP, the first batch's, then the one sent ahead.
    srv.Override("GROUP", "480 authentication required\r\n", 1, 2);
    JobRunner run(srv.Port());
    run.Set([](TWorkerSettings& s) { s.HeaderRequestSize = 15; });
    const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmAll));
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    EXPECT_EQ(r.Retries, 0);
    EXPECT_EQ(r.Numbers(), Range(kBig + 1, kBig + 40));
    EXPECT_EQ(srv.ConnectionCount(), 2);
    EXPECT_EQ(Commands(srv, "XOVER"),
              (std::vector<std::string>{"XOVER 5000000001-5000000016", "XOVER 5000000017-5000000031",
                                        "XOVER 5000000017-5000000031", "XOVER 5000000032-5000000040"}));
}

struct ModeCase {
    const char* name;
    THeaderMode mode;
    std::uint64_t first, last;  // relative to kBig (range) or the count (last)
    bool xover;
    std::vector<std::uint64_t> expected;  // relative to kBig
    std::uint64_t lastHeader;             // relative to kBig; 0: none
    std::vector<std::string> comm;        // comm-log lines that must appear
};

TEST(HeaderJob, ModesWithOverviewAndWithHead) {
    // Articles 1..40 (relative) without 13; HEAD answers 423 for 13.
    const std::vector<ModeCase> cases = {
        {"all/head", THeaderMode::hmAll, 0, 0, false, Range(1, 40, {13}), 40,
         {"GH-08 Corvane: Selecting group - alt.test", "GH-10 Corvane: Requesting single header: 5000000013",
          "GH-11 Server: 221", "GH-12 Server: 423"}},
        {"last/xover", THeaderMode::hmLast, 5, 0, true, Range(35, 40), 40,
         {"GH-14 Corvane", "GH-16 Corvane: Requesting headers using XOVER: 5000000035-5000000040"}},
        {"last/head", THeaderMode::hmLast, 5, 0, false, Range(35, 40), 40,
         {"GH-18 Corvane", "GH-20 Corvane: Requesting single header: 5000000035", "GH-21 Server: 221"}},
        {"last n above the count", THeaderMode::hmLast, 500, 0, true, Range(1, 40, {13}), 40, {}},
        {"range/xover", THeaderMode::hmRange, 10, 20, true, Range(10, 20, {13}), 20,
         {"GH-24 Corvane", "GH-26 Corvane: Requesting headers using XOVER: 5000000010-5000000020"}},
        {"range/head", THeaderMode::hmRange, 10, 14, false, Range(10, 14, {13}), 14,
         {"GH-28 Corvane", "GH-30 Corvane: Requesting single header: 5000000013", "GH-32 Server: 423"}},
        {"range of one", THeaderMode::hmRange, 7, 7, true, {7}, 7,
         {"GH-26 Corvane: Requesting headers using XOVER: 5000000007-5000000007"}},
        {"range beyond the group", THeaderMode::hmRange, 38, 90, true, Range(38, 40), 40, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NntpTestServer srv;
        Fill(srv, {kBig + 13});
        srv.SetOverviewFormat(c.xover);
        JobRunner run(srv.Port());
        const bool relative = c.mode == THeaderMode::hmRange;
        // "last n" carries n as the last article.
        const JobResult r = c.mode == THeaderMode::hmLast
                                ? run.Run(HeaderJob("alt.test", c.mode, 0, c.first))
                                : run.Run(HeaderJob("alt.test", c.mode, relative ? kBig + c.first : c.first,
                                                    relative ? kBig + c.last : c.last));
        ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
        std::vector<std::uint64_t> expected;
        for (auto n : c.expected) expected.push_back(kBig + n);
        EXPECT_EQ(r.Numbers(), expected);
        EXPECT_EQ(r.LastHeader, c.lastHeader ? kBig + c.lastHeader : 0);
        EXPECT_TRUE(r.HasComm("GH-03 Server: " + std::string(c.xover ? "215" : "503")));
        for (const auto& p : c.comm) EXPECT_TRUE(r.HasComm(p)) << p;
    }
}

TEST(HeaderJob, ANonNumericLineCountIsZeroNotARetry) {
    for (bool xover : {true, false}) {
        SCOPED_TRACE(xover ? "overview" : "head");
        NntpTestServer srv;
        srv.AddGroup("alt.test", 1, 2);
        auto a = Art(1);
        a.ExtraHeaders = "Lines: many\r\nBytes: lots\r\n";
        a.Overview = "1\tsubject 1\tp@example.invalid\t" + a.Date + "\t<a1@test>\t\tlots\tmany\tXref: x alt.test:1";
        srv.AddArticle("alt.test", a);
        srv.AddArticle("alt.test", Art(2));
        srv.SetOverviewFormat(xover);
        JobRunner run(srv.Port());
        const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmAll));
        ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
        EXPECT_EQ(r.Retries, 0);
        ASSERT_EQ(r.Records.size(), 2u);
        EXPECT_EQ(r.Records[0].Fields.at("Lines"), "0");
        EXPECT_EQ(r.Records[0].Fields.at("Size"), "0");
    }
}

TEST(HeaderJob, CatchupAndRefreshFetchNothing) {
    NntpTestServer srv;
    Fill(srv);
    JobRunner run(srv.Port());
    JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmCatchup));
    ASSERT_EQ(r.State, TWorkerState::wsDataReady);
    EXPECT_EQ(r.LastHeader, kBig + 40);
    EXPECT_TRUE(r.Records.empty());
    EXPECT_EQ(r.Files, (std::vector<std::string>{"NG70-1-0.hdr"}));  // published empty
    r = run.Run(HeaderJob("alt.test", THeaderMode::hmRefresh));
    EXPECT_EQ(r.LastHeader, 0u);
    EXPECT_EQ(r.GroupHigh, kBig + 40);
    EXPECT_EQ(r.GroupCount, 40);
    EXPECT_TRUE(Commands(srv, "XOVER").empty());
    EXPECT_TRUE(Commands(srv, "HEAD").empty());
}

TEST(HeaderJob, EmptyBatchesAnswered420Or423) {
    for (const char* reply : {"420 no articles in that range\r\n", "423 no articles in that range\r\n"}) {
        SCOPED_TRACE(reply);
        NntpTestServer srv;
        Fill(srv);
        srv.Override("XOVER", reply, 1);
        JobRunner run(srv.Port());
        run.Set([](TWorkerSettings& s) { s.HeaderRequestSize = 19; });
        const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmAll));
        ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
        EXPECT_EQ(r.Numbers(), Range(kBig + 21, kBig + 40));
        EXPECT_EQ(r.Retries, 0);
        EXPECT_EQ(r.LastHeader, kBig + 40);
    }
}

TEST(HeaderJob, ExcludedHeaderTrafficIsNotCounted) {
    NntpTestServer srv;
    Fill(srv);
    JobRunner run(srv.Port());
    run.w->Server.ExcludeHeaders = true;
    const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmAll));
    EXPECT_EQ(r.Records.size(), 40u);
    EXPECT_EQ(r.BytesRead, 0);
}

TEST(HeaderJob, ADropMidOverviewResumesFromTheLastHeader) {
    NntpTestServer srv;
    Fill(srv);
    // The first XOVER sends five lines and then nothing more: the read times out.
    std::string partial = "224 overview follows\r\n";
    for (std::uint64_t n = kBig + 1; n <= kBig + 5; ++n) {
        const auto a = Art(n);
        partial += std::to_string(n) + "\t" + a.Subject + "\t" + a.From + "\t" + a.Date + "\t" + a.MessageID +
                   "\t\t100\t2\tXref: " + a.Xref + "\r\n";
    }
    srv.Override("XOVER", partial, 1);
    JobRunner run(srv.Port());
    run.Set([](TWorkerSettings& s) { s.RTimeout = 1000; });
    const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmAll));
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    EXPECT_EQ(r.Retries, 1);
    EXPECT_TRUE(r.HasComm("WT-EH") || r.HasComm("GH-07 Server: "));
    // The second run asks again from the last header handled on; the
    // articles of 2009 are kept although the job went on as "new headers".
    auto xovers = Commands(srv, "XOVER");
    ASSERT_GE(xovers.size(), 2u);
    EXPECT_EQ(xovers[1].rfind("XOVER 5000000005-", 0), 0u) << xovers[1];
    std::set<std::uint64_t> got;
    for (auto n : r.Numbers()) got.insert(n);
    EXPECT_EQ(got.size(), 40u);
    EXPECT_EQ(r.Files.size(), 2u);
    EXPECT_EQ(r.LastHeader, kBig + 40);
}

TEST(HeaderJob, AServerThatKeepsDroppingEndsInErrorAfterTheRetryLimit) {
    NntpTestServer srv;
    Fill(srv);
    srv.SetFault("XOVER", NntpTestServer::Fault::Drop, 30);
    JobRunner run(srv.Port());
    run.w->Server.RetryLimit = 2;
    const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmAll));
    EXPECT_EQ(r.State, TWorkerState::wsErrorReady);
    EXPECT_EQ(r.Retries, 2);
    EXPECT_EQ(Commands(srv, "XOVER").size(), 3u);
    EXPECT_EQ(r.ErrorCode, 0);
}

TEST(HeaderJob, SetupFailuresAreNotRetried) {
    NntpTestServer srv;
    Fill(srv);
    {
        JobRunner run(srv.Port());
        const auto blocker = run.dir.Path() / "file";
        std::ofstream(blocker) << "x";
        run.Set([&](TWorkerSettings& s) { s.HeaderPath = (blocker / "headers").string(); });
        const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmAll));
        EXPECT_EQ(r.State, TWorkerState::wsErrorReady);
        EXPECT_EQ(r.ErrorCode, 11);
        EXPECT_EQ(r.ErrorText.rfind("Cannot create ", 0), 0u);
        EXPECT_EQ(r.Retries, 0);
    }
    {
        JobRunner run(srv.Port());
        const JobResult r = run.Run(HeaderJob("alt.missing", THeaderMode::hmAll));
        EXPECT_EQ(r.State, TWorkerState::wsErrorReady);
        EXPECT_EQ(r.ErrorCode, 411);
        EXPECT_EQ(r.Retries, 0);
        EXPECT_TRUE(r.HasComm("GH-01E Server: 411-no such group"));
        EXPECT_EQ(Commands(srv, "Group alt.missing").size(), 1u);
    }
}

TEST(HeaderJob, AFullHeaderFolderEndsTheJobWithItsReason) {
    NntpTestServer srv;
    Fill(srv);
    for (bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "no room for the first file" : "no room when a file rolls");
        JobRunner run(srv.Port());
        run.Set([](TWorkerSettings& s) { s.HeaderBatchSize = 10; });
        std::atomic<int> asked{0};
        run.w->SpoolFreeBytes = [&](const std::filesystem::path&) -> std::uint64_t {
            return ++asked > (atStart ? 0 : 2) ? 0 : 1ull << 40;
        };
        const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmAll));
        EXPECT_EQ(r.State, TWorkerState::wsErrorReady);
        EXPECT_EQ(r.ErrorText.rfind("Not enough free disk space for header files in ", 0), 0u) << r.ErrorText;
        EXPECT_EQ(r.Retries, 0);
        // What was spooled before the disk filled is published, no more.
        EXPECT_EQ(r.Records.size(), atStart ? 0u : 20u);
    }
}

TEST(HeaderJob, NewHeadersRefetchMissingRangesAndRecordRecentGaps) {
    NntpTestServer srv;
    const std::int64_t now = NowUnix();
    srv.AddGroup("alt.test", 1, 30);
    // 1..30, recent, without 12, 13 and 16 (gaps) and without 4 (still missing).
    for (std::uint64_t n = 1; n <= 30; ++n)
        if (n != 4 && n != 12 && n != 13 && n != 16) srv.AddArticle("alt.test", Art(n, now - 3600));
    JobRunner run(srv.Port());
    run.missingHeaders = true;
    run.w->MissingRanges = {"2-4", "6"};
    auto job = HeaderJob("alt.test", THeaderMode::hmNew, 10);
    const JobResult r = run.Run(job);
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    EXPECT_EQ(r.RefetchedHeaders, (std::vector<std::string>{"2", "3", "6"}));
    EXPECT_EQ(r.NewMissingHeaders, (std::vector<std::string>{"12", "13", "16"}));
    EXPECT_TRUE(r.HasComm("GH-43 Corvane: Requesting headers using XOVER: 2-4"));
    EXPECT_TRUE(r.HasComm("GH-37 Corvane: Requesting single header: 6"));
    // The last known article is asked for again.
    EXPECT_TRUE(r.HasComm("GH-48 Corvane: Requesting headers using XOVER: 10-"));
    std::vector<std::uint64_t> expected = {2, 3, 6};
    for (auto n : Range(10, 30, {12, 13, 16})) expected.push_back(n);
    EXPECT_EQ(r.Numbers(), expected);
    EXPECT_EQ(r.LastHeader, 30u);
    EXPECT_TRUE(r.NewHeaders);
}

TEST(HeaderJob, NewHeadersWithoutOverviewFetchRunsNumberByNumber) {
    NntpTestServer srv;
    const std::int64_t now = NowUnix();
    srv.AddGroup("alt.test", 1, 12);
    for (std::uint64_t n = 1; n <= 12; ++n)
        if (n != 11) srv.AddArticle("alt.test", Art(n, now - 600));
    srv.SetOverviewFormat(false);
    JobRunner run(srv.Port());
    run.missingHeaders = true;
    run.w->MissingRanges = {"2-3"};
    const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmNew, 9));
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    EXPECT_EQ(r.RefetchedHeaders, (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(r.Numbers(), (std::vector<std::uint64_t>{2, 3, 9, 10, 12}));
    EXPECT_EQ(r.NewMissingHeaders, (std::vector<std::string>{"11"}));
    EXPECT_TRUE(r.HasComm("GH-58 Corvane: Requesting single header: 11"));
    EXPECT_TRUE(r.HasComm("GH-59 Server: 423"));
}

TEST(HeaderJob, NewHeadersRollBackNothingNewAndAGapAbove2To31) {
    NntpTestServer srv;
    srv.AddGroup("alt.test", 100, 120);
    for (std::uint64_t n = 100; n <= 120; ++n) srv.AddArticle("alt.test", Art(n, NowUnix() - 60));
    {
        JobRunner run(srv.Port());
        run.Set([](TWorkerSettings& s) { s.RollBack = 5; });
        const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmNew, 118));
        EXPECT_EQ(r.Numbers(), Range(113, 120));
    }
    {
        // Nothing new: no request after the overview format; handed over at once.
        JobRunner run(srv.Port());
        const auto before = Commands(srv, "XOVER").size();
        const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmNew, 120));
        EXPECT_EQ(r.State, TWorkerState::wsDataReady);
        EXPECT_TRUE(r.Records.empty());
        EXPECT_EQ(Commands(srv, "XOVER").size(), before);
        EXPECT_EQ(r.LastHeader, 120u);
    }
    // A gap of more than 2^31 numbers after the last known article.
    NntpTestServer far;
    const std::uint64_t high = (1ULL << 31) + 500;
    far.AddGroup("alt.test", 10, high);
    far.AddArticle("alt.test", Art(10, NowUnix() - 60));
    far.AddArticle("alt.test", Art(high, NowUnix() - 60));
    JobRunner run(far.Port());
    const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmNew, 10));
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    EXPECT_EQ(r.Numbers(), (std::vector<std::uint64_t>{10, high}));
    EXPECT_EQ(r.LastHeader, high);
}

TEST(HeaderJob, ARenumberedGroupIsScannedByDate) {
    NntpTestServer srv;
    const std::int64_t base = NowUnix() - 200 * 3600;
    srv.AddGroup("alt.test", 1000, 1100);
    for (std::uint64_t n = 1000; n <= 1100; ++n) srv.AddArticle("alt.test", Art(n, base + (n - 1000) * 3600));
    JobRunner run(srv.Port());
    auto job = HeaderJob("alt.test", THeaderMode::hmNew, 5);  // below the group's low mark
    // The last new header was article 1060's date (plus half an hour).
    job.MsgDate = FromTimePointLocal(std::chrono::system_clock::from_time_t(base + 60 * 3600 + 1800));
    const JobResult r = run.Run(job);
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    EXPECT_TRUE(r.HasComm("GH-20 Corvane: Requesting single header: 1000"));
    EXPECT_NE(std::find(r.JobLog.begin(), r.JobLog.end(),
                        "alt.test Article index spool reset...scanning for last header..."),
              r.JobLog.end());
    ASSERT_FALSE(r.Records.empty());
    // The fetch starts at the boundary the scan found, not at the low mark;
    // the spool keeps a day before the last new header.
    const auto first = Commands(srv, "XOVER").front();
    const std::uint64_t start = std::stoull(first.substr(6));
    EXPECT_GE(start, 1059u);
    EXPECT_LE(start, 1062u);
    EXPECT_EQ(r.Records.back().Number(), 1100u);
}

TEST(HeaderJob, SinceWindowScansBothBoundsAndKeepsTheSpan) {
    NntpTestServer srv;
    const std::int64_t day = 86400;
    const std::int64_t base = NowUnix() - 40 * day;  // day 0
    srv.AddGroup("alt.test", 1, 40);
    for (std::uint64_t n = 1; n <= 40; ++n) srv.AddArticle("alt.test", Art(n, base + static_cast<std::int64_t>(n) * day));
    JobRunner run(srv.Port());
    auto job = HeaderJob("alt.test", THeaderMode::hmSince);
    auto local = [&](std::int64_t u) { return FromTimePointLocal(std::chrono::system_clock::from_time_t(u)); };
    job.MsgDate = local(base + 10 * day - 3600);      // from: just before article 10
    job.ToDate = local(base + 20 * day + 3600) + 1.0;  // to article 20, plus the inclusive day
    const JobResult r = run.Run(job);
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    EXPECT_EQ(r.Numbers(), Range(10, 21));  // the spool keeps the window
    EXPECT_TRUE(r.HasComm("GH-16 Corvane: Requesting headers using XOVER: "));
    EXPECT_GE(r.Job.FirstArticle, 9u);
    EXPECT_LE(r.Job.LastArticle, 23u);
    EXPECT_GE(r.Job.LastArticle, 21u);
}

// --- date scans with scripted dates ------------------------------------------

TEST(DateScan, BoundsOnScriptedDates) {
    // Article n is dated day n; some numbers are missing, one raises 423.
    struct Case {
        const char* name;
        TScanKind kind;
        std::uint64_t lo, hi, mid;
        double bound;
        std::set<std::uint64_t> missing, raise423, raiseOther;
        std::uint64_t expect;
        bool failed;
        int errorLogs;
    };
    const std::vector<Case> cases = {
        {"lower, dense", TScanKind::SinceLower, 1, 100, 1, 40.5, {}, {}, {}, 41, false, 0},
        {"lower, first is newer", TScanKind::SinceLower, 1, 100, 1, 0.5, {}, {}, {}, 1, false, 0},
        {"lower, missing numbers", TScanKind::SinceLower, 1, 100, 1, 40.5, {40, 41, 51}, {}, {}, 42, false, 0},
        {"lower, 423 moves on", TScanKind::SinceLower, 1, 100, 1, 40.5, {}, {51}, {}, 41, false, 0},
        {"lower, other error ends", TScanKind::SinceLower, 1, 100, 1, 40.5, {}, {}, {51}, 51, true, 1},
        {"new/xover, 423 logged", TScanKind::NewLowerXover, 1, 100, 1, 40.5, {}, {51}, {}, 41, false, 1},
        {"new/head, 423 ends", TScanKind::NewLowerHead, 1, 100, 1, 40.5, {}, {51}, {}, 51, true, 1},
        {"upper, dense", TScanKind::Upper, 10, 100, 100, 70.5, {}, {}, {}, 70, false, 0},
        {"upper, all older", TScanKind::Upper, 10, 100, 100, 200, {}, {}, {}, 100, false, 0},
        {"upper, 423 logged", TScanKind::Upper, 10, 100, 100, 70.5, {}, {100}, {}, 70, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int logs = 0;
        bool failed = false;
        std::set<std::uint64_t> seen;
        const std::uint64_t got = DateScan(
            c.kind, c.lo, c.hi, c.mid, c.bound,
            [&](std::uint64_t n) -> TProbeAnswer {
                EXPECT_TRUE(seen.insert(n).second) << "probed twice: " << n;
                if (c.raiseOther.count(n)) return {TProbeOutcome::RaisedOther, 0};
                if (c.raise423.count(n)) return {TProbeOutcome::Raised423, 0};
                if (c.missing.count(n)) return {TProbeOutcome::NotFound, 0};
                return {TProbeOutcome::Found, static_cast<double>(n)};
            },
            [&] { ++logs; }, failed);
        // The scan lands on the boundary or one number next to it.
        EXPECT_LE(got > c.expect ? got - c.expect : c.expect - got, 1u) << got;
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(logs, c.errorLogs);
        EXPECT_LT(seen.size(), 30u);  // halving, not walking
    }
}

TEST(HeaderJobMath, BatchEndsPercentAndBatchSize) {
    // "all" style: the first batch holds one more than the size.
    EXPECT_EQ(HeaderBatchEnd(1, 1, 10, 100, false), 11u);
    EXPECT_EQ(HeaderBatchEnd(12, 11, 10, 100, false), 21u);
    // "range" style from the batch start; b itself is requested.
    EXPECT_EQ(HeaderBatchEnd(100, 0, 10, 111, true), 110u);
    EXPECT_EQ(HeaderBatchEnd(111, 110, 10, 111, true), 111u);
    EXPECT_EQ(HeaderBatchEnd(kNoArticle - 3, kNoArticle - 3, 10, kNoArticle, false), kNoArticle);
    EXPECT_EQ(HeaderPercent(5, 0), 0);
    EXPECT_EQ(HeaderPercent(50, 200), 25);
    EXPECT_EQ(HeaderPercent(kNoArticle / 2, kNoArticle), 49);
    EXPECT_EQ(HeaderBatchSize(1, 1000, 600, 250), 250u);
    EXPECT_EQ(HeaderBatchSize(1, 1000, 400, 250), 10000000u);  // sparse: one request
    EXPECT_EQ(NewHeaderSpan(10, 10 + (1ULL << 32)), static_cast<std::int64_t>(1ULL << 32));
    EXPECT_LT(NewHeaderSpan(10, 9), 0);
}

// --- group lists --------------------------------------------------------------

TEST(GroupListJob, ListNewGroupsAndRefusal) {
    NntpTestServer srv;
    const std::int64_t now = NowUnix();
    srv.AddGroup("alt.old", 5, 104, 'y', now - 30 * 86400);
    srv.AddGroup("alt.new", 1, 3000000000ULL, 'm', now - 3600);
    srv.AddGroup("alt.empty", 10, 9, 'y', now - 3600);
    JobRunner run(srv.Port());
    TJobInfo job;
    job.Kind = TJobKind::jkGroupList;
    JobResult r = run.Run(job);
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    std::vector<std::string> lines = r.ResultLines;
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"alt.empty 0", "alt.new 2999999999", "alt.old 99"}));
    EXPECT_TRUE(r.HasComm("GG-0 Corvane: Requesting ALL newsgroups"));
    EXPECT_TRUE(r.HasComm("GG-1 Server: 215"));
    EXPECT_GT(r.BytesRead, 0);

    // NEWGROUPS since yesterday: the command goes out for a day earlier
    // still, in local time without "GMT".
    job.Kind = TJobKind::jkNewGroups;
    job.SinceDate = Now() - 1.0;
    r = run.Run(job);
    ASSERT_EQ(r.State, TWorkerState::wsDataReady);
    lines = r.ResultLines;
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"alt.empty 0", "alt.new 2999999999"}));
    const auto sent = Commands(srv, "NEWGROUPS");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "NEWGROUPS " + TIdNNTP::FormatNewGroupsDate(job.SinceDate - 1.0, false));

    srv.Override("LIST", "502 permission denied\r\n", 1);
    job.Kind = TJobKind::jkGroupList;
    r = run.Run(job);
    EXPECT_EQ(r.State, TWorkerState::wsErrorReady);
    EXPECT_EQ(r.ErrorCode, 502);
    EXPECT_EQ(r.ErrorText, "permission denied");
    EXPECT_TRUE(r.HasComm("GG-2 Server: 502-permission denied"));
    EXPECT_EQ(r.Retries, 0);
    EXPECT_TRUE(r.ResultLines.empty());
}

// A server that trickles a reply without end, or sends one without end,
// ends the job with the reason within the job's time or byte budget; a
// group list longer than any server's ends at its cap.
TEST(JobBudgets, ARepliesWithoutEndEndTheJobWithItsReason) {
    const std::string overviewLine =
        "7\tsubject\tposter@example.invalid\tMon, 16 Mar 2009 12:00:00 +0000\t<a@x>\t\t100\t10\r\n";
    struct Case {
        const char* name;
        TJobKind kind;
        const char* prefix;
        std::string head, unit;
        std::size_t limit;
        std::string tail;
        int delayMs;
        std::string reason;
    };
    const Case cases[] = {
        {"overview trickling without end", TJobKind::jkHeaders, "XOVER", "224 overview follows\r\n", overviewLine, 0,
         "", 20, "The header job went over its time limit of 1 s"},
        {"overview without end", TJobKind::jkHeaders, "XOVER", "224 overview follows\r\n",
         std::string(1000, 'x') + "\r\n", 0, "", 0, "The header job went over its limit of 1048576 bytes"},
        {"group list trickling without end", TJobKind::jkGroupList, "LIST", "215 list follows\r\n",
         "alt.slow 2 1 y\r\n", 0, "", 20, "The group-list job went over its time limit of 1 s"},
        {"group list longer than any server's", TJobKind::jkGroupList, "LIST", "215 list follows\r\n",
         "alt.g 2 1 y\r\n", std::size_t(1100000) * 13, ".\r\n", 0, "Reply too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NntpTestServer srv;
        srv.AddGroup("alt.test", 1, 10000000);  // sparse: one request for the whole range
        srv.SetEndless(c.prefix, c.head, c.unit, c.limit, c.tail, c.delayMs);
        TWorkerTimings t;
        t.HeaderJobLimitMs = 1000;
        t.HeaderJobLimitBytes = 1u << 20;
        t.GroupListLimitMs = 1000;
        JobRunner run(srv.Port(), "127.0.0.1", t);
        run.w->Server.RetryLimit = 0;
        TJobInfo job = HeaderJob("alt.test", THeaderMode::hmAll);
        job.Kind = c.kind;
        const JobResult r = run.Run(job, 20000);
        EXPECT_EQ(r.State, TWorkerState::wsErrorReady);
        EXPECT_EQ(r.ErrorText.rfind(c.reason, 0), 0u) << r.ErrorText;
        // No group of a list cut short is stored.
        if (c.kind == TJobKind::jkGroupList) {
            EXPECT_TRUE(r.ResultLines.empty()) << r.ResultLines.size();
        }
    }
}

// The bandwidth limiter's waits are the client's own, not the server's
// slowness: a header job whose first 750 KB the limiter takes some 1.5 s to
// let through, and whose last lines the server sends one each 400 ms (the
// last after 1.6 s), stays within a time budget of 1 s. (Few, long sleeps:
// on a busy machine each sleep of the server lasts longer than asked.)
TEST(JobBudgets, TheLimitersWaitsDoNotCountAgainstTheTime) {
    const std::string line =
        "7\tsubject\tposter@example.invalid\tMon, 16 Mar 2009 12:00:00 +0000\t<a@x>\t\t100\t10\r\n";
    std::string head = "224 overview follows\r\n";
    while (head.size() < 750000)
        head += line;
    NntpTestServer srv;
    srv.AddGroup("alt.test", 1, 10000000);  // sparse: one request for the whole range
    srv.SetEndless("XOVER", head, line, 4 * line.size(), ".\r\n", 400);
    TWorkerTimings t;
    t.HeaderJobLimitMs = 1000;
    JobRunner run(srv.Port(), "127.0.0.1", t);
    run.meters.BandwidthLimit = 4000;  // 500 KB a second
    run.meters.LimiterOn = true;
    run.w->Server.RetryLimit = 0;
    const JobResult r = run.Run(HeaderJob("alt.test", THeaderMode::hmAll), 20000);
    EXPECT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
}

// A wake meant for an earlier hand-over can reach a worker while it waits for
// the scheduler's answer to an error; the failed job must not come back as
// data ready on it.
TEST(WorkerHandOver, ALateWakeIsNotTheAnswerToAnError) {
    NntpTestServer srv;
    srv.Override("LIST", "502 permission denied\r\n", 1);
    JobRunner run(srv.Port());
    TJobInfo job;
    job.Kind = TJobKind::jkGroupList;
    run.control.ThreadManagerEvent.Reset();
    {
        std::lock_guard lock(run.w->JobMutex);
        job.QueueID = 1;
        run.w->Job = job;
    }
    run.w->HandOver();
    ASSERT_TRUE(run.control.ThreadManagerEvent.WaitFor(10000));
    ASSERT_EQ(run.w->State, TWorkerState::wsErrorReady);

    run.w->WakeEvent.Set();  // no answer from the scheduler behind it
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run.w->State, TWorkerState::wsErrorReady);
    EXPECT_FALSE(run.w->ResultTaken);

    // The answer: the job ends and the worker goes idle.
    {
        std::lock_guard lock(run.w->JobMutex);
        run.w->Job.QueueID = 0;
        run.w->ResultTaken = true;
    }
    run.w->WakeEvent.Set();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (run.w->State != TWorkerState::wsIdle && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(run.w->State, TWorkerState::wsIdle);
    EXPECT_EQ(Commands(srv, "LIST").size(), 1u);
}

}  // namespace
}  // namespace cvp
