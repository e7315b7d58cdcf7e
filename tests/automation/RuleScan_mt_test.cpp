// A rule's scan parted among several connections on the embedded database
// (each over a range of rowids, on a thread of its own) acts on exactly what
// one scan acts on: the same matches, the same first of two keys equal but
// for case, the same statements after the scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "RuleDb.h"

namespace cvp {
namespace {

using test::HeaderSpec;
using test::RuleDbTest;
using test::SubjectRule;

class RuleScanTest : public RuleDbTest {
protected:
    void SetUp() override {
        RuleDbTest::SetUp();
        AddWorkgroup(1, "Pictures");
        AddWorkgroup(40, "Saved", 1);
    }
    // Headers over a span of rowids, most of them candidates: every third a
    // match, some not candidates, and on the embedded database (whose keys
    // tell case apart) two matches whose keys differ only in case, one at
    // each end of the table.
    void Headers() {
        const bool embedded = GetParam() == Engine::ADS;
        Exec("delete from wgheaders");
        Exec("delete from queuedata");
        Exec("delete from trackmsgs");
        if (embedded)
            Header({.Ref = "<Dup@x>", .Subject = "pic first of two"});
        for (int i = 0; i < 90; ++i)
            Header({.Ref = "<h" + std::to_string(i) + "@x>",
                    .Subject = i % 3 == 0 ? "pic " + std::to_string(i) : "other " + std::to_string(i),
                    .Complete = i % 7 == 0 ? 0 : 1,
                    .IsSaved = i % 11 == 0 ? 1 : 0,
                    .IsQueued = i % 13 == 5 ? 1 : 0,
                    .FolderID = i % 17 == 4 ? 40 : 0});
        if (embedded)
            Header({.Ref = "<dup@x>", .Subject = "pic second of two"});
    }
    struct Outcome {
        std::int64_t Matches = 0;
        std::size_t Parts = 0;
        std::string Summary;
        std::vector<std::string> Read, Scored, Moved, Queued, Interesting;
    };
    Outcome Run(const Rule& r, std::int64_t parallelFrom) {
        Headers();
        events.clear();
        RuleRunHooks h = Hooks();
        h.ParallelScanFrom = parallelFrom;
        const RuleRunResult res = RuleRun(*conn, r, h).Run(RuleWorkgroupIDs(*conn));
        Outcome o;
        o.Matches = res.Matches;
        o.Parts = res.ScanParts;
        o.Summary = events.empty() ? "" : events.back();
        o.Read = Column("select MessageRef from wgheaders where IsRead=1 order by MessageRef");
        o.Scored = Column("select MessageRef from wgheaders where ScoreValue=5 order by MessageRef");
        o.Moved = Column("select MessageRef from wgheaders where FolderID=40 order by MessageRef");
        o.Queued = Column("select MessageID from queuedata order by MessageID");
        o.Interesting = Column("select MessageID from trackmsgs where OfInterest=1 order by MessageID");
        return o;
    }
};

TEST_P(RuleScanTest, PartedScanActsOnWhatOneScanFinds) {
    Rule r = SubjectRule("Pics", "pic");
    r.AutoQueue = true;
    r.Move = true;
    r.FolderID = 40;
    r.MarkRead = true;
    r.MarkInteresting = true;
    r.SetScore = true;
    r.ScoreValue = 5;
    r = Saved(r);
    const Outcome one = Run(r, std::numeric_limits<std::int64_t>::max());
    const Outcome parted = Run(r, 1);
    EXPECT_EQ(one.Parts, 1u);
    if (GetParam() == Engine::ADS && std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(parted.Parts, 1u);
    }
    EXPECT_EQ(parted.Matches, one.Matches);
    EXPECT_EQ(parted.Summary, one.Summary);
    EXPECT_EQ(parted.Read, one.Read);
    EXPECT_EQ(parted.Scored, one.Scored);
    EXPECT_EQ(parted.Moved, one.Moved);
    EXPECT_EQ(parted.Queued, one.Queued);
    EXPECT_EQ(parted.Interesting, one.Interesting);
    if (GetParam() == Engine::ADS) {
        // The first of the two keys equal but for case is the one acted on.
        EXPECT_EQ(one.Read.front(), "<Dup@x>");
        EXPECT_EQ(std::count(one.Read.begin(), one.Read.end(), "<dup@x>"), 0);
    }
    EXPECT_EQ(one.Matches, GetParam() == Engine::ADS ? 28 : 26);
}

TEST_P(RuleScanTest, PartedDeleteRuleCollectsTheSameHeaders) {
    Rule r = SubjectRule("Drop", "other");
    r.Delete = true;
    r = Saved(r);
    const auto deleted = [this] {
        return Column("select MessageRef from wgheaders where IsDeleted=1 order by MessageRef");
    };
    const Outcome one = Run(r, std::numeric_limits<std::int64_t>::max());
    const std::vector<std::string> oneDeleted = deleted();
    const Outcome parted = Run(r, 1);
    EXPECT_EQ(parted.Matches, one.Matches);
    EXPECT_EQ(parted.Summary, one.Summary);
    EXPECT_EQ(deleted(), oneDeleted);
    EXPECT_FALSE(oneDeleted.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, RuleScanTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
