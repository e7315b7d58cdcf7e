// The tracking commands, Set Score and the kill filters of a real load, on
// SQLite and MariaDB: which trackmsgs rows the commands write and delete,
// which rows a score reaches, and what a load with stored filters and marks
// shows and sends to the Trash.
#include <gtest/gtest.h>

#include "filters/KillFilters.h"
#include "filters/ScoreRanges.h"
#include "filters/Scores.h"
#include "filters/TrackMarks.h"
#include "filters/Tracking.h"
#include "messages/GroupLoader.h"
#include "messages/ListOps.h"
#include "messages/commands/CommandTest.h"

namespace cvp {
namespace {

using test::FixtureRow;
using test::Strings;

class ThreadMarksTest : public test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from trackmsgs");
        Exec("delete from killfilter");
        Exec("delete from scorecolors");
    }
    Strings Marks() { return Column("select MessageID, OfInterest from trackmsgs order by MessageID"); }
    // "id:mark" of every stored mark.
    Strings MarkPairs() {
        Strings out;
        Query q(*conn);
        q.SQL.Add("select MessageID, OfInterest from trackmsgs order by MessageID");
        for (q.Open(); !q.Eof(); q.Next())
            out.push_back(q.Fields(0).AsString() + ":" + q.Fields(1).AsString());
        q.Close();
        return out;
    }
    // Fails the test if the message already has a mark, because WriteTrackMark gives false then.
    // 46000 is the time in days from which the expiry is counted.
    void Mark(const std::string& id, int ofInterest) {
        EXPECT_TRUE(TrackMarks::WriteTrackMark(*conn, id, ofInterest, 46000));
    }
    std::vector<int> Tags() {
        std::vector<int> t;
        for (std::size_t i = 0; i < list->Rows().size(); ++i)
            t.push_back(list->Rows().Tag(i));
        return t;
    }
    // A container with three messages (one a reply), then a plain thread of
    // a message with two replies.
    static std::vector<FixtureRow> TwoThreads() {
        // Positions 0 to 3 are the first thread, with <a2> a reply to <a1>; 4 to 6 are the second,
        // with both replies directly under <b1>. <c> has no row in wgheaders, so table checks see
        // six messages. <a3> alone gets flags of its own, which make it count as retrieved.
        std::vector<FixtureRow> f(7);
        f[0].ref = "<c>"; f[0].dummy = true;
        f[1].ref = "<a1>"; f[1].parent = 0;
        f[2].ref = "<a2>"; f[2].parent = 1;
        f[3].ref = "<a3>"; f[3].parent = 0; f[3].flags = "111000000";
        f[4].ref = "<b1>";
        f[5].ref = "<b2>"; f[5].parent = 4;
        f[6].ref = "<b3>"; f[6].parent = 4;
        return f;
    }
};

TEST_P(ThreadMarksTest, AMarkIsWrittenOnceAndExpiresInSixtyDays) {
    EXPECT_TRUE(TrackMarks::WriteTrackMark(*conn, "<m@x>", kMarkOwnPost, 46000));
    // A second mark for the same Message-ID keeps the older one.
    EXPECT_FALSE(TrackMarks::WriteTrackMark(*conn, "<m@x>", kMarkIgnored, 46001));
    EXPECT_EQ(MarkPairs(), (Strings{"<m@x>:0"}));
    Query q(*conn);
    q.SQL.Add("select DeleteDate from trackmsgs");
    q.Open();
    // A TDateTime counts days, so 46000 + 60 gives 46060; an expiry renewed by the refused call
    // would be 46061.
    EXPECT_NEAR(q.Fields(0).AsDateTime(), 46060, 1e-6);
    q.Close();
    // Without a time: sixty days from now.
    const TDateTime before = Now();
    EXPECT_TRUE(TrackMarks::WriteTrackMark(*conn, "<n@x>", kMarkInteresting));
    Query n(*conn);
    n.SQL.Add("select DeleteDate from trackmsgs where MessageID='<n@x>'");
    n.Open();
    // The variable before is taken ahead of the call and the stored time follows it by a moment,
    // so one minute, 1/1440 of a day, is allowed.
    EXPECT_NEAR(n.Fields(0).AsDateTime(), before + 60, 1.0 / 1440);
    n.Close();
}

TEST_P(ThreadMarksTest, InterestingMarksEveryMessageOfTheThreadAndQueuesWhenAsked) {
    auto f = TwoThreads();
    f[2].selected = true;  // a reply selects its whole thread
    Build(f);
    // Selected position 2 climbs over <a1> to the container at 0. Roots are positions in the list,
    // not Message-IDs.
    const auto roots = ThreadRootsOfSelection(*list, true);
    ASSERT_EQ(roots, (std::vector<std::size_t>{0}));
    ThreadMarkOptions o;
    o.Now = 46000;
    o.AutoQueueInteresting = true;
    EXPECT_EQ(MarkInteresting(*list, roots, o), 3u);
    // The container has no mark; every row of the thread is tagged 3.
    EXPECT_EQ(MarkPairs(), (Strings{"<a1>:1", "<a2>:1", "<a3>:1"}));
    EXPECT_EQ(Tags(), (std::vector<int>{3, 3, 3, 3, 0, 0, 0}));
    // Rows not retrieved are requested at the highest priority.
    EXPECT_EQ(Column("select MessageID from queuedata order by MessageID"), (Strings{"<a1>", "<a2>"}));
    EXPECT_EQ(Column("select distinct Priority from queuedata"), (Strings{"1"}));
    // An own post stays an own post.
    Exec("delete from trackmsgs");
    Mark("<b2>", kMarkOwnPost);
    // The root's position is passed directly and queueing is off. <b2> already has a mark, so just
    // two of the three rows are written and counted.
    EXPECT_EQ(MarkInteresting(*list, {4}, {46000, false}), 2u);
    EXPECT_EQ(MarkPairs(), (Strings{"<b1>:1", "<b2>:0", "<b3>:1"}));
}

TEST_P(ThreadMarksTest, AHiddenSelectedReplyLeavesInterestAloneButNotIgnore) {
    auto f = TwoThreads();
    f[5].selected = true;
    f[5].hidden = true;
    Build(f);
    // The hidden flag counts only in hide mode. With true as the second argument the hidden reply
    // is passed over and no root is found; with false it still leads to <b1> at 4.
    list->SetHideMode(true);
    EXPECT_TRUE(ThreadRootsOfSelection(*list, true).empty());
    EXPECT_EQ(ThreadRootsOfSelection(*list, false), (std::vector<std::size_t>{4}));
    EXPECT_EQ(IgnoreThreads(*list, ThreadRootsOfSelection(*list, false), 46000), 3u);
    EXPECT_EQ(MarkPairs(), (Strings{"<b1>:2", "<b2>:2", "<b3>:2"}));
    // Ignoring changes no tags.
    EXPECT_EQ(Tags(), (std::vector<int>(7, 0)));
}

TEST_P(ThreadMarksTest, UninterestingDeletesOnlyInterestOfRowsAndTheirReferences) {
    Build(TwoThreads());
    // The references are parted by a blank and by a comma. <up1@x> has no row in the list and can
    // be reached only through this text.
    Exec("update wgheaders set Reference='<up1@x> <up2@x>,<b1>' where MessageRef='<b3>'");
    Mark("<b1>", kMarkInteresting);
    Mark("<b2>", kMarkOwnPost);
    Mark("<b3>", kMarkInteresting);
    Mark("<up1@x>", kMarkInteresting);
    Mark("<up2@x>", kMarkIgnored);
    Mark("<a1>", kMarkInteresting);  // another thread
    list->Rows().SetTag(4, 1);
    list->Rows().SetTag(5, 1);
    MarkUninteresting(*list, {5});  // a reply's position climbs to the root
    // <up2@x> is named in the references but marked ignored, <b2> is an own post, and <a1> is in
    // another thread: three reasons for a mark to stay.
    EXPECT_EQ(MarkPairs(), (Strings{"<a1>:1", "<b2>:0", "<up2@x>:2"}));
    EXPECT_EQ(Tags(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
}

TEST_P(ThreadMarksTest, IgnoreBranchMarksTheRowAndItsRepliesOnly) {
    std::vector<FixtureRow> f(5);
    f[0].ref = "<r>";
    f[1].ref = "<s1>"; f[1].parent = 0;
    f[2].ref = "<s1r>"; f[2].parent = 1;
    f[3].ref = "<s1rr>"; f[3].parent = 2;
    f[4].ref = "<s2>"; f[4].parent = 0;
    Build(f);
    // Position 1 takes in <s1rr>, two levels down, but neither the parent <r> nor the sibling
    // <s2>.
    EXPECT_EQ(IgnoreBranch(*list, 1, 46000), 3u);
    EXPECT_EQ(MarkPairs(), (Strings{"<s1>:2", "<s1r>:2", "<s1rr>:2"}));
}

TEST_P(ThreadMarksTest, ScoreReachesCollapsedThreadsButNotHiddenOrContainerRows) {
    auto f = TwoThreads();
    f[0].expanded = false;  // the container thread collapsed and selected
    f[0].selected = true;
    f[2].hidden = true;     // hidden by the filter in force
    f[5].selected = true;   // expanded thread: only the selected reply
    Build(f);
    list->SetHideMode(true);
    // <a1>, <a3> and <b2> make 3. <a2> is hidden, and the container has no table row, so its score
    // in the list is not counted.
    EXPECT_EQ(SetScoreOnSelection(*list, 25), 3u);
    EXPECT_EQ(Column("select ScoreValue from wgheaders order by MessageRef"),
              (Strings{"25", "0", "25", "0", "25", "0"}));  // a1 a2 a3 b1 b2 b3
    std::vector<std::int64_t> shown;
    for (std::size_t i = 0; i < list->Rows().size(); ++i)
        shown.push_back(list->Rows().Score(i));
    // The container shows the score too.
    EXPECT_EQ(shown, (std::vector<std::int64_t>{25, 25, 0, 25, 0, 25, 0}));
    // With every row shown, the hidden reply is scored as well.
    list->SetHideMode(false);
    EXPECT_EQ(SetScoreOnSelection(*list, -3), 4u);
    EXPECT_EQ(One("select ScoreValue from wgheaders where MessageRef='<a2>'"), "-3");
}

// Select All over a collapsed chain (each row the reply of the one above)
// scores every row once, not once per collapsed row above it.
TEST_P(ThreadMarksTest, ScoreReachesEachRowOnceInNestedCollapsedThreads) {
    constexpr int kChain = 300;
    std::vector<FixtureRow> f(kChain);
    for (int k = 0; k < kChain; ++k) {
        const std::string n = std::to_string(k);
        f[k].ref = "<c" + std::string(3 - n.size(), '0') + n + ">";
        // Row 0 gets parent -1, which makes it a thread root; each other row answers the one
        // before.
        f[k].parent = k - 1;
        f[k].expanded = false;
        f[k].selected = true;
    }
    Build(f);
    // If each collapsed row passed its score on to every row below it, row k would be counted k +
    // 1 times, 45,150 in all instead of 300.
    EXPECT_EQ(SetScoreOnSelection(*list, 4), static_cast<std::size_t>(kChain));
    EXPECT_EQ(Count("wgheaders", "ScoreValue=4"), kChain);
    EXPECT_EQ(list->Rows().Score(kChain - 1), 4);
}

TEST_P(ThreadMarksTest, CancelKeepsTheScoredRowsAndNothingAfter) {
    std::vector<FixtureRow> f(4);
    for (int k = 0; k < 4; ++k) {
        f[k].ref = "<s" + std::to_string(k) + ">";
        f[k].selected = true;
    }
    Build(f);
    auto cancel = std::make_shared<test::CancelAt>(3);
    // The sink is set through a free function and not on the list, so it is taken out again right
    // after the call. The cancel takes effect at the third row, with two done.
    SetProgressSink(cancel);
    EXPECT_EQ(SetScoreOnSelection(*list, 9), 2u);
    SetProgressSink(nullptr);
    EXPECT_EQ(Column("select ScoreValue from wgheaders order by MessageRef"), (Strings{"9", "9", "0", "0"}));
    EXPECT_EQ(list->Rows().Score(1), 9);
    EXPECT_EQ(list->Rows().Score(2), 0);
    EXPECT_EQ(cancel->headers.front(), "Updating messages...");
}

TEST_P(ThreadMarksTest, AFailedScoreLeavesTableAndListAsTheyWere) {
    // More rows than one statement takes; the last one is refused.
    std::vector<FixtureRow> f(501);
    for (std::size_t k = 0; k < f.size(); ++k) {
        const std::string n = std::to_string(k);
        // Padded to three digits, <s500> is the last name as well as the last row. The subtraction
        // is in unsigned arithmetic, so std::min keeps it from wrapping round for a longer number.
        f[k].ref = "<s" + std::string(3 - std::min<std::size_t>(3, n.size()), '0') + n + ">";
        f[k].selected = true;
    }
    Build(f);
    // Both triggers make the update of <s500> fail, each in its engine's own language:
    // RAISE(ABORT) for SQLite, which the ADS parameter stands for here, and SIGNAL for MariaDB.
    if (GetParam() == Engine::ADS)
        Exec("CREATE TRIGGER failscore BEFORE UPDATE ON wgheaders WHEN NEW.MessageRef='<s500>' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    else
        Exec("CREATE TRIGGER failscore BEFORE UPDATE ON wgheaders FOR EACH ROW BEGIN "
             "IF NEW.MessageRef='<s500>' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF; END");
    EXPECT_THROW(SetScoreOnSelection(*list, 5), std::exception);
    Exec("DROP TRIGGER failscore");
    // Rows before <s500> may already have been updated by an earlier statement, so a count of 0
    // needs a rollback of the whole set, not of the failing statement alone.
    EXPECT_EQ(Count("wgheaders", "ScoreValue<>0"), 0);
    EXPECT_EQ(list->Rows().Score(0), 0);
    EXPECT_FALSE(conn->InTransaction());
}

TEST_P(ThreadMarksTest, KillFiltersAreReadForTheWorkgroupByFilterID) {
    auto add = [&](int id, int wg, int ng, const char* author, const char* subject) {
        Query q(*conn);
        q.SQL.Add("insert into killfilter (FilterID, WorkgroupID, NewsgroupID, Author, Subject) values (:I,:W,:N,:A,:S)");
        q.ParamByName("I").SetInt(id);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("A").SetString(author);
        q.ParamByName("S").SetString(subject);
        q.ExecSQL();
    };
    // The IDs are added out of order. Filter 6 matches everything but belongs to workgroup 2; if
    // it were loaded, it would answer in place of 9 for newsgroup 11.
    add(9, 0, 0, "*", "spam");
    add(4, 1, 10, "*", "spam");
    add(6, 2, 0, "*", "*");
    std::vector<int> steps;
    auto k = LoadKillFilters(*conn, 1, [&](int pc) { steps.push_back(pc); });
    // Each entry reads FilterID|NewsgroupID:author, a tab, and the subject.
    EXPECT_EQ(k->KillFilterList(), (Strings{"4|10:*\tspam", "9|0:*\tspam"}));
    // Progress is given in percent: 0 at the start, then 1 of 2 and 2 of 2 rows.
    EXPECT_EQ(steps, (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(k->KillFilter(10, "a", "SPAM!"), 4);
    // Filter 4 is tied to newsgroup 10, so newsgroup 11 goes on to the global filter 9.
    EXPECT_EQ(k->KillFilter(11, "a", "SPAM!"), 9);
    EXPECT_EQ(LoadKillFilters(*conn, 0)->KillFilterList(), (Strings{"9|0:*\tspam"}));
}

// A real workgroup load with stored filters and marks.
TEST_P(ThreadMarksTest, ALoadHonoursStoredFiltersAndMarks) {
    Exec("insert into killfilter (WorkgroupID, NewsgroupID, Author, Subject) values (1, 0, '*', 'cheap')");
    auto header = [&](const char* ref, const char* subject, const char* refs, int retrieved) {
        // The number of headers already stored is added to the date, so each one is a day later
        // than the one before.
        test::TestHeader h = test::Header(ref, 1, 10, 46000 + Count("wgheaders"), refs);
        h.subject = subject;
        h.retrieved = retrieved;
        test::AddHeader(*conn, h);
    };
    header("<k1>", "Cheap watches", "", 1);
    header("<own>", "my post", "", 0);
    header("<rep>", "Re: my post", "<own>", 0);
    header("<rep2>", "Re: my post", "<own> <rep>", 0);
    header("<bad>", "branch", "", 0);
    header("<badr>", "Re: branch", "<bad>", 0);
    header("<okay>", "fine", "", 0);
    Exec("update wgheaders set ScoreValue=7 where MessageRef='<rep2>'");
    Mark("<own>", kMarkOwnPost);
    Mark("<bad>", kMarkIgnored);
    const std::int64_t filterID = std::stoll(One("select FilterID from killfilter"));

    for (bool markDeleted : {false, true}) {
        // Four loads in all: DATE then THREAD, first with killing as read, then with killing as
        // deleted. Only DATE writes its results, and it then undoes the changes that would disturb
        // the checks of the next load.
        for (const char* key : {"DATE", "THREAD"}) {
            LoadRequest r;
            r.Scope = ListScope::Workgroup(1);
            r.SortKey = key;
            r.HeaderCount = CountHeaders(*conn, r.Scope, r.Boxes);
            r.KillFilters = LoadKillFilters(*conn, 1);
            r.Tracking = LoadTrackedMsgs(*conn, {100, 50, -10});
            r.Settings.KillMarksDeleted = markDeleted;
            r.Settings.AutoScoreReplies = true;
            LoadResult res = RunGroupLoad(*conn, r);
            const MessageList& rows = res.Rows;
            auto at = [&](const char* ref) { return rows.Find(ref); };
            EXPECT_LT(at("<bad>"), 0) << key;
            EXPECT_LT(at("<badr>"), 0) << key;
            // Asserted rather than expected, because a negative position cast to size_t would
            // index far beyond the rows.
            ASSERT_GE(at("<own>"), 0);
            EXPECT_EQ(rows.Score(static_cast<std::size_t>(at("<own>"))), 100) << key;
            // The first two of the three scores given to LoadTrackedMsgs are at work: 100 for the
            // own post, 50 for a reply to it.
            EXPECT_EQ(rows.Score(static_cast<std::size_t>(at("<rep>"))), 50) << key;
            EXPECT_EQ(rows.Score(static_cast<std::size_t>(at("<rep2>"))), 7) << key;  // a stored score stays
            if (!markDeleted) {
                ASSERT_GE(at("<k1>"), 0) << key;
                EXPECT_EQ(rows.Flags(static_cast<std::size_t>(at("<k1>")))[sfReadKeep], '1');
                EXPECT_EQ(res.KillMarkList.size(), 0u);
                EXPECT_EQ(res.KillReadList, std::vector<std::string>{"<k1>"}) << key;
            } else {
                EXPECT_LT(at("<k1>"), 0) << key;
            }
            if (std::string(key) == "THREAD")
                continue;
            WriteLoadResults(*conn, res);
            EXPECT_EQ(One("select HowDeleted from wgheaders where MessageRef='<badr>'"), "I");
            EXPECT_EQ(One("select ScoreValue from wgheaders where MessageRef='<rep>'"), "50");
            if (markDeleted) {
                EXPECT_EQ(One("select HowDeleted from wgheaders where MessageRef='<k1>'"), "K");
                EXPECT_EQ(One("select DeleteID from wgheaders where MessageRef='<k1>'"), std::to_string(filterID));
                EXPECT_EQ(One("select JobType from purgedata where JobParams='<k1>'"), "PURGEARTICLE");
            } else {
                // Shown read and stored read, so that the workgroups count
                // what the list shows; it is not purged.
                EXPECT_EQ(One("select IsRead from wgheaders where MessageRef='<k1>'"), "1");
                EXPECT_EQ(Count("purgedata", "JobParams='<k1>'"), 0);
            }
            Exec("update wgheaders set IsDeleted=0, HowDeleted='' ");
            Exec("update wgheaders set IsRead=0 where MessageRef='<k1>'");
            // A score left from this pass would count as stored in the next, which could then no
            // longer show that 50 is worked out by the load.
            Exec("update wgheaders set ScoreValue=0 where MessageRef='<rep>'");
            Exec("delete from purgedata");
        }
    }
}

TEST_P(ThreadMarksTest, ScoreRangeConflictsAndEdits) {
    ScoreRanges ranges(*conn);
    auto row = [](std::int64_t lo, std::int64_t hi) { return ScoreRangeRow{lo, hi, "r", "clRed"}; };
    ASSERT_EQ(ranges.Add(row(10, 20)), ScoreRangeOutcome::Stored);
    // Ranges include both ends: 20 to 30 shares the score 20 with 10 to 20 and is refused, while
    // 21 to 30 is stored.
    struct Case {
        std::int64_t lo, hi;
        bool stored;
    } cases[] = {{20, 30, false}, {0, 10, false}, {15, 15, false}, {0, 30, false}, {21, 30, true}, {-5, 9, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(ranges.Add(row(c.lo, c.hi)) == ScoreRangeOutcome::Stored, c.stored) << c.lo << " to " << c.hi;
        // The pure test agrees with the statement.
        EXPECT_EQ(ScoreRangesConflict(10, 20, c.lo, c.hi), !c.stored) << c.lo << " to " << c.hi;
    }
    // A reversed range is stored.
    Exec("delete from scorecolors where RangeLow<>10");
    // Low 50 above high 40 spans no score and is not refused for that.
    EXPECT_EQ(ranges.Add(row(50, 40)), ScoreRangeOutcome::Stored);
    // Editing 10-20 into 12-25 replaces it; an edit into another range is refused.
    ASSERT_EQ(ranges.Add(row(30, 35)), ScoreRangeOutcome::Stored);
    // 12 to 25 overlaps the old 10 to 20, so the row being edited must be left out of the conflict
    // check.
    EXPECT_EQ(ranges.Edit(10, 20, row(12, 25)), ScoreRangeOutcome::Stored);
    EXPECT_EQ(Column("select RangeLow from scorecolors order by RangeLow"), (Strings{"12", "30", "50"}));
    // 12 to 31 runs into 30 to 35; the old row must survive the refusal, which the upper end 25
    // below shows.
    EXPECT_EQ(ranges.Edit(12, 25, row(12, 31)), ScoreRangeOutcome::Conflict);
    EXPECT_EQ(Column("select RangeHigh from scorecolors order by RangeLow"), (Strings{"25", "35", "40"}));
    ranges.Delete(30, 35);
    EXPECT_EQ(Column("select RangeLow from scorecolors order by RangeLow"), (Strings{"12", "50"}));
    EXPECT_EQ(ParseScoreRangeText(ScoreRangeText(-100, -1)), std::make_pair(std::int64_t{-100}, std::int64_t{-1}));
    EXPECT_EQ(ParseScoreRangeText("1 to x"), std::nullopt);
    EXPECT_EQ(ParseScoreRangeText("5"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Engines, ThreadMarksTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
