// Header jobs against the private INN: every mode's spool records equal the
// records built from an independent XOVER read (tests/support/inn_client.py),
// with the spool names and roll-over of full files; new headers after more
// posts, and the gaps that cancels leave.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "nntp/JobRunner.h"
#include "nntp/NntpParsers.h"
#include "support/InnServer.h"

namespace cvp {
namespace {

using test::HeaderJob;
using test::InnServer;
using test::JobResult;
using test::JobRunner;
using test::SpoolRecord;

std::vector<std::string> Tabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// The overview lines of the independent reader by article number.
struct Overview {
    std::string groupReply;
    std::map<std::uint64_t, std::vector<std::string>> byNumber;
    std::uint64_t Low() const { return byNumber.begin()->first; }
    std::uint64_t High() const { return byNumber.rbegin()->first; }
    std::vector<std::uint64_t> From(std::uint64_t a, std::uint64_t b = kNoArticle) const {
        std::vector<std::uint64_t> out;
        for (const auto& [n, f] : byNumber)
            if (n >= a && n <= b) out.push_back(n);
        return out;
    }
};

Overview Read(InnServer& inn, const std::string& group) {
    Overview o;
    std::vector<std::string> lines;
    EXPECT_TRUE(inn.ReadOverview(group, "", o.groupReply, lines));
    for (const auto& l : lines) {
        auto f = Tabs(l);
        o.byNumber[std::stoull(f[0])] = f;
    }
    return o;
}

// Every record equals the record the independent line gives.
void ExpectRecordsMatch(const JobResult& r, const Overview& o) {
    for (const SpoolRecord& rec : r.Records) {
        const auto it = o.byNumber.find(rec.Number());
        ASSERT_NE(it, o.byNumber.end()) << rec.Number();
        const auto& f = it->second;
        ASSERT_GE(f.size(), 9u);
        SCOPED_TRACE(f[4]);
        EXPECT_EQ(rec.Fields.at("Subject"), f[1]);
        EXPECT_EQ(rec.Fields.at("From"), f[2]);
        EXPECT_EQ(rec.Fields.at("Message-ID"), f[4]);
        EXPECT_EQ(rec.Fields.at("Reference"), f[5]);
        EXPECT_EQ(rec.Fields.at("Size"), f[6]);
        EXPECT_EQ(rec.Fields.at("Lines"), f[7]);
        ASSERT_EQ(f[8].rfind("Xref: ", 0), 0u);
        EXPECT_EQ(rec.Fields.at("XRef"), f[8].substr(6));
        EXPECT_GT(std::stod(rec.Fields.at("Date")), 40000);
    }
}

class InnHeaderJobs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(inn.Ok());
        group = inn.NewGroup("hdr");
        ASSERT_FALSE(group.empty());
        ASSERT_TRUE(inn.Feed(group, 300, 3));
        ov = Read(inn, group);
        ASSERT_EQ(ov.byNumber.size(), 300u);
    }
    InnServer inn;
    std::string group;
    Overview ov;
};

TEST_F(InnHeaderJobs, EveryModeGivesTheIndependentRecords) {
    JobRunner run(inn.Port(), inn.Host());
    run.Set([](TWorkerSettings& s) {
        s.HeaderRequestSize = 100;
        s.HeaderBatchSize = 120;  // records per spool file
    });
    const std::uint64_t lo = ov.Low(), hi = ov.High();

    JobResult r = run.Run(HeaderJob(group, THeaderMode::hmAll));
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    EXPECT_EQ(r.Numbers(), ov.From(lo));
    ExpectRecordsMatch(r, ov);
    EXPECT_EQ(r.Files, (std::vector<std::string>{"NG70-1-120.hdr", "NG70-121-240.hdr", "NG70-241-300.hdr"}));
    EXPECT_EQ(r.LastHeader, hi);
    EXPECT_EQ(r.GroupCount, 300);

    r = run.Run(HeaderJob(group, THeaderMode::hmLast, 0, 50));
    EXPECT_EQ(r.Numbers(), ov.From(hi - 50));
    ExpectRecordsMatch(r, ov);

    r = run.Run(HeaderJob(group, THeaderMode::hmRange, lo + 10, lo + 130));
    EXPECT_EQ(r.Numbers(), ov.From(lo + 10, lo + 130));
    ExpectRecordsMatch(r, ov);
    EXPECT_EQ(r.LastHeader, lo + 130);

    r = run.Run(HeaderJob(group, THeaderMode::hmCatchup));
    EXPECT_TRUE(r.Records.empty());
    EXPECT_EQ(r.LastHeader, hi);

    r = run.Run(HeaderJob(group, THeaderMode::hmRefresh));
    EXPECT_TRUE(r.Records.empty());
    EXPECT_EQ(r.LastHeader, 0u);
    EXPECT_EQ(r.GroupHigh, hi);

    auto job = HeaderJob(group, THeaderMode::hmNew, lo + 200);
    job.MsgDate = 1;  // keep every date
    r = run.Run(job);
    EXPECT_EQ(r.Numbers(), ov.From(lo + 200));
    ExpectRecordsMatch(r, ov);
    EXPECT_EQ(r.LastHeader, hi);
}

TEST_F(InnHeaderJobs, TheDateWindowKeepsWhatWasPostedInIt) {
    JobRunner run(inn.Port(), inn.Host());
    // The fed articles are spread over the last three days; the window is
    // the middle day (from two days ago to one day ago, inclusive days).
    const TDateTime today = static_cast<double>(static_cast<std::int64_t>(Now()));
    auto job = HeaderJob(group, THeaderMode::hmSince);
    job.MsgDate = today - 2;
    job.ToDate = today - 2 + 1.0;  // to-date "yesterday's day before", plus the inclusive day
    const JobResult r = run.Run(job);
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    std::set<std::uint64_t> want;
    for (const auto& [n, f] : ov.byNumber) {
        const TDateTime d = Rfc822ToLocal(f[3]);
        if (d >= job.MsgDate && d <= job.ToDate) want.insert(n);
    }
    ASSERT_FALSE(want.empty());
    const auto got = r.Numbers();
    EXPECT_EQ(std::set<std::uint64_t>(got.begin(), got.end()), want);
    ExpectRecordsMatch(r, ov);
    EXPECT_GT(r.Job.FirstArticle, 0u);
    EXPECT_TRUE(r.HasComm("GH-20 Corvane: Requesting single header: "));
}

TEST_F(InnHeaderJobs, ASecondNewHeadersJobFetchesOnlyTheNewPosts) {
    JobRunner run(inn.Port(), inn.Host());
    auto job = HeaderJob(group, THeaderMode::hmNew, ov.High());
    job.MsgDate = 1;
    JobResult r = run.Run(job);
    EXPECT_TRUE(r.Records.empty());  // nothing new: no request at all
    const std::uint64_t last = r.LastHeader;
    EXPECT_EQ(last, ov.High());

    ASSERT_TRUE(inn.Feed(group, 25, 0));
    const Overview after = Read(inn, group);
    run.Set([](TWorkerSettings& s) { s.RollBack = 5; });
    job.FirstArticle = last;
    r = run.Run(job);
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    EXPECT_EQ(r.Numbers(), after.From(last - 5));
    ExpectRecordsMatch(r, after);
    EXPECT_EQ(r.LastHeader, after.High());
}

TEST_F(InnHeaderJobs, CancelsAmongRecentPostsAreRecordedAsMissing) {
    const std::string recent = inn.NewGroup("gaps");
    ASSERT_FALSE(recent.empty());
    std::vector<std::string> ids;
    ASSERT_TRUE(inn.Feed(recent, 30, 0, &ids));
    const Overview before = Read(inn, recent);
    std::map<std::string, std::uint64_t> number;
    for (const auto& [n, f] : before.byNumber) number[f[4]] = n;
    for (int k : {9, 10, 20}) ASSERT_TRUE(inn.Cancel(ids[static_cast<std::size_t>(k)]));

    JobRunner run(inn.Port(), inn.Host());
    run.missingHeaders = true;
    const JobResult r = run.Run(HeaderJob(recent, THeaderMode::hmNew, before.Low()));
    ASSERT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    EXPECT_EQ(r.NewMissingHeaders,
              (std::vector<std::string>{std::to_string(number[ids[9]]), std::to_string(number[ids[10]]),
                                        std::to_string(number[ids[20]])}));
    EXPECT_EQ(r.Records.size(), 27u);
}

}  // namespace
}  // namespace cvp
