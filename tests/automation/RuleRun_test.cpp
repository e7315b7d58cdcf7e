// Rules run over real header tables on both engines: which matches each
// action collects, the statements after the scan, the summary, the record
// of the run, cancelling, all-workgroups runs and the stored rules' runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "RuleDb.h"

namespace cvp {
namespace {

using test::HeaderSpec;
using test::RuleDbTest;
using test::SubjectRule;

// Gives the tests workgroup 1 for their headers and row 40 as the folder that rules move messages
// to.
class RuleRunTest : public RuleDbTest {
protected:
    void SetUp() override {
        RuleDbTest::SetUp();
        AddWorkgroup(1, "Pictures");
        AddWorkgroup(40, "Saved", 1);
    }
    // All workgroup IDs are passed in; a rule with a workgroup of its own still runs over that one
    // only.
    RuleRunResult RunRule(const Rule& r, int par2 = 0) {
        RuleRunHooks h = Hooks();
        h.Par2VolOption = par2;
        return RuleRun(*conn, r, h).Run(RuleWorkgroupIDs(*conn));
    }
    // Searches from the newest event back, so after several runs the last summary is returned. An
    // empty string means that no run got as far as writing one.
    std::string Summary() {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->find("Moved ") != std::string::npos)
                return *it;
        return "";
    }
public:
    // Public because a guard object in a test calls it through a RuleRunTest pointer, which
    // protected access would not allow.
    void Restore() { Exec("alter table trackmsgs_away rename to trackmsgs"); }

protected:
    // Sorted by MessageRef, so the expected lists must be in that order too and not in the order
    // the headers were added.
    std::vector<std::string> Refs(const std::string& where) {
        auto v = Column("select MessageRef from wgheaders where " + where + " order by MessageRef");
        return v;
    }
};

// All collecting actions are on at once, and the headers differ in what disqualifies them. Of six,
// e and f are not scanned, d is scanned but does not match, and a, b and c match; only a is both
// complete and unsaved, so it alone is moved and queued.
TEST_P(RuleRunTest, DownloadMoveMarkScoreCollectTheRightHeaders) {
    Header({.Ref = "<a@x>", .Subject = "pic one"});
    Header({.Ref = "<b@x>", .Subject = "pic two", .Complete = 0});  // incomplete: not queued nor moved
    Header({.Ref = "<c@x>", .Subject = "pic three", .IsSaved = 1});  // saved already
    Header({.Ref = "<d@x>", .Subject = "other"});
    Header({.Ref = "<e@x>", .Subject = "pic queued", .IsQueued = 1});  // not a candidate
    Header({.Ref = "<f@x>", .Subject = "pic foldered", .FolderID = 40});
    Rule r = SubjectRule("Pics", "pic");
    r.AutoQueue = true;
    r.Move = true;
    r.FolderID = 40;
    r.MarkRead = true;
    r.MarkInteresting = true;
    r.SetScore = true;
    r.ScoreValue = 77;
    r.Priority = 3;
    // The blanks round the path must be gone by the time it reaches queuedata.
    r.SaveDir = " /srv/pics ";
    r = Saved(r);
    const RuleRunResult res = RunRule(r);
    EXPECT_EQ(res.Matches, 3);
    // Marking, reading and scoring take all three matches, while b (incomplete) and c (saved) drop
    // out of moving and queueing.
    EXPECT_EQ(Summary(), "Automation: Moved 1, Queued 1, Deleted 0, Marked 3, Read 3, Scored (77) 3");
    EXPECT_EQ(events.front(), "Automation: Scanning 4 headers using rule: Pics");
    // The second header was in folder 40 from the start; the rule added only the first.
    EXPECT_EQ(Refs("FolderID=40"), (std::vector<std::string>{"<a@x>", "<f@x>"}));
    EXPECT_EQ(Column("select MessageID from queuedata"), std::vector<std::string>{"<a@x>"});
    EXPECT_EQ(One("select Subject from queuedata"), "pic one");
    EXPECT_EQ(One("select SaveDir from queuedata"), "/srv/pics");
    EXPECT_EQ(One("select Priority from queuedata"), "3");
    EXPECT_EQ(One("select OnHold from queuedata"), "0");
    EXPECT_EQ(Refs("IsRead=1"), (std::vector<std::string>{"<a@x>", "<b@x>", "<c@x>"}));
    EXPECT_EQ(Refs("ScoreValue=77"), (std::vector<std::string>{"<a@x>", "<b@x>", "<c@x>"}));
    EXPECT_EQ(Column("select OfInterest from trackmsgs order by MessageID"),
              (std::vector<std::string>{"1", "1", "1"}));
    // An interesting mark is counted under "Marked" like a keep mark, but it is stored in
    // trackmsgs and leaves Keep alone.
    EXPECT_EQ(Refs("Keep=1"), std::vector<std::string>{});
    EXPECT_EQ(One("select LastMatchCount from wgautomate"), "3");
    // Dates count days, so 1/86400 allows a difference of one second.
    EXPECT_NEAR(DateOf("select LastMatchDate from wgautomate"), now, 1.0 / 86400);
    EXPECT_EQ(queueWakes, 1);
    EXPECT_EQ(deleteWakes, 0);

    // Run again: the staged row's insert is a duplicate and is passed over.
    Exec("update wgheaders set FolderID=0");
    EXPECT_NO_THROW(RunRule(r));
}

// The actions are tried singly and combined, so that a statement setting several columns together
// cannot change one that was not asked for.
TEST_P(RuleRunTest, MarkingActionsAloneAndTogetherChangeOnlyTheMatches) {
    struct C {
        const char* name;
        bool keep, read, score, interesting;
    };
    const std::vector<C> cases = {
        {"keep", true, false, false, false},
        {"read", false, true, false, false},
        {"score", false, false, true, false},
        {"keep read score", true, true, true, false},
        {"read interesting", false, true, false, true},
        {"all four", true, true, true, true},
    };
    // More matches than one group of keys, added in the reverse of their
    // keys' order, between headers that stay as they are.
    constexpr int kMatches = 620;
    // Padding to four digits makes the order of the references as text the same as their order as
    // numbers.
    auto ref = [](int i, const char* kind) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "<%s%04d@x>", kind, i);
        return std::string(buf);
    };
    for (const C& c : cases) {
        for (const char* t : {"wgheaders", "trackmsgs", "wgautomate", "autofilters", "autofilterdtl"})
            Exec(std::string("delete from ") + t);
        events.clear();
        // One transaction for the 1,241 inserts of a round, instead of a commit after each.
        conn->StartTransaction();
        for (int i = kMatches - 1; i >= 0; --i) {
            // Hits and misses both start at score 3, which differs from the rule's -9 and from the
            // default 0, so a changed score and an untouched one can be told apart.
            Header({.Ref = ref(i, "m"), .Subject = "hit " + std::to_string(i), .Score = 3});
            Header({.Ref = ref(i, "o"), .Subject = "miss", .Score = 3});
        }
        // Its subject matches, but it belongs to workgroup 2 and so must stay as it is. It keeps
        // the default score of 0.
        Header({.Ref = "<hit-elsewhere@x>", .Subject = "hit", .Workgroup = 2});
        conn->Commit();
        Rule r = SubjectRule("Flags", "hit");
        r.MarkKeep = c.keep;
        r.MarkRead = c.read;
        r.SetScore = c.score;
        // Set even when scoring is off: the summary then still prints (-9), with a count of 0
        // behind it.
        r.ScoreValue = -9;
        r.MarkInteresting = c.interesting;
        r = Saved(r);
        RunRule(r);
        const std::string n = std::to_string(kMatches);
        // Keep and interesting share the "Marked" number, which counts headers and not marks: with
        // both on it is 620, not 1,240.
        EXPECT_EQ(Summary(), "Automation: Moved 0, Queued 0, Deleted 0, Marked " +
                                 std::string(c.keep || c.interesting ? n : "0") + ", Read " +
                                 (c.read ? n : "0") + ", Scored (-9) " + (c.score ? n : "0"))
            << c.name;
        const std::string hits = "MessageRef like '<m%'";
        EXPECT_EQ(Count("wgheaders", hits + " and Keep=1"), c.keep ? kMatches : 0) << c.name;
        EXPECT_EQ(Count("wgheaders", hits + " and IsRead=1"), c.read ? kMatches : 0) << c.name;
        EXPECT_EQ(Count("wgheaders", hits + " and ScoreValue=-9"), c.score ? kMatches : 0) << c.name;
        EXPECT_EQ(Count("wgheaders", hits + " and ScoreValue=3"), c.score ? 0 : kMatches) << c.name;
        // The misses in workgroup 1 should still have score 3 and the header in workgroup 2 score
        // 0, hence the case expression.
        EXPECT_EQ(Count("wgheaders", "not (" + hits + ") and (Keep=1 or IsRead=1 or ScoreValue<>" +
                                         "(case when WorkgroupID=1 then 3 else 0 end))"),
                  0)
            << c.name;
        EXPECT_EQ(Count("trackmsgs", "OfInterest=1"), c.interesting ? kMatches : 0) << c.name;
    }
}

TEST_P(RuleRunTest, EachCriterionReadsItsOwnColumn) {
    // Two headers alike but for one column; each rule tells them apart by
    // that column alone, with the delete action's and the download's inputs
    // set so that a header read wrongly would be left out of the lists.
    struct C {
        const char* name;
        std::function<void(Rule&)> rule;
        // Null when the two headers already differ without an update, by their reference or by
        // yesDate.
        const char* column;    // of wgheaders, set on <yes@x>
        const char* yesValue;  // <no@x> keeps the fixture's value
        // Only the age case changes it: 45990.5 is 11 days before the fixture's clock, the other
        // header 1.5 days, and the rule asks for more than 3.
        TDateTime yesDate = 46000;
    };
    // Each value lies on the far side of what Header writes, for example 900 lines against 10 with
    // a limit of 500. The size has a leading blank on purpose: the column is text and must still
    // be read as 90000.
    const std::vector<C> cases = {
        {"author", [](Rule& r) { r.Author = true; r.Auth1 = {"RX", "^poster@"}; }, "Sender", "'poster@host'"},
        {"message-id", [](Rule& r) { r.MessageID = true; r.MsgID = {"=", "yes"}; }, nullptr, nullptr},
        {"lines", [](Rule& r) { r.Lines = true; r.LinesOp = ">"; r.LinesValue = "500"; }, "TotalLines", "900"},
        {"parts", [](Rule& r) { r.Parts = true; r.PartsOp = "="; r.PartsValue = "40"; }, "TotalParts", "40"},
        {"size", [](Rule& r) { r.Size = true; r.SizeOp = ">"; r.SizeValue = "5000"; }, "TotalBytes", "' 90000'"},
        {"score", [](Rule& r) { r.Score = true; r.ScoreOp1 = "<"; r.Score1 = "-5"; }, "ScoreValue", "-20"},
        {"age", [](Rule& r) { r.Age = true; r.AgeOp = ">"; r.AgeValue = "3.00"; }, nullptr, nullptr, 45990.5},
        {"read", [](Rule& r) { r.Read = true; }, "IsRead", "1"},
        {"binary", [](Rule& r) { r.Binary = true; r.BinaryList = ".rar"; }, "Subject", "'file.r07 (1/9)'"},
    };
    for (const C& c : cases) {
        for (const char* t : {"wgheaders", "purgedata", "wgautomate", "autofilters", "autofilterdtl"})
            Exec(std::string("delete from ") + t);
        Header({.Ref = "<no@x>", .Subject = "file.zip", .Keep = 1, .Retrieved = 0});
        Header({.Ref = "<yes@x>", .Subject = "file.zip", .Keep = 1, .Retrieved = 0, .MsgDate = c.yesDate});
        if (c.column)
            Exec(std::string("update wgheaders set ") + c.column + "=" + c.yesValue + " where MessageRef='<yes@x>'");
        Rule r;
        r.Description = c.name;
        r.WorkgroupID = 1;
        c.rule(r);
        r.Delete = true;  // Keep without Retrieved: deleted
        r = Saved(r);
        const RuleRunResult res = RunRule(r);
        EXPECT_EQ(res.Matches, 1) << c.name;
        // A count of one does not say which header matched; the deleted reference does.
        EXPECT_EQ(Refs("IsDeleted=1"), std::vector<std::string>{"<yes@x>"}) << c.name;
    }
}

// The folder is looked up before moving. As 41 does not exist, the match is left in folder 0,
// where it can still be found, and the run goes on to its summary.
TEST_P(RuleRunTest, MissingMoveFolderMovesNothing) {
    Header({.Ref = "<a@x>", .Subject = "pic"});
    Rule r = SubjectRule("Move", "pic");
    r.Move = true;
    r.FolderID = 41;  // gone
    r = Saved(r);
    RunRule(r);
    EXPECT_EQ(Summary(), "Automation: Moved 0, Queued 0, Deleted 0, Marked 0, Read 0, Scored (0) 0");
    EXPECT_EQ(Count("wgheaders", "FolderID<>0"), 0);
}

// With option 0 a par2 volume is staged like other files, with 1 it is staged on hold, and with 2
// it is left out. QueueAsHold puts on hold whatever is staged, which the last case shows on the
// rar file.
TEST_P(RuleRunTest, Par2VolumeOption) {
    struct C {
        int option;
        bool holdBox;
        std::vector<std::string> staged;  // "<ref> OnHold"
    };
    const std::vector<C> cases = {
        {0, false, {"<p@x> 0", "<r@x> 0"}},
        {1, false, {"<p@x> 1", "<r@x> 0"}},
        {2, false, {"<r@x> 0"}},
        {2, true, {"<r@x> 1"}},
    };
    for (const C& c : cases) {
        Exec("delete from queuedata");
        Exec("delete from wgheaders");
        Exec("delete from wgautomate");
        Exec("delete from autofilters");
        Exec("delete from autofilterdtl");
        events.clear();
        // Mixed case on purpose: the volume must be recognised as "VOL03+04.par2" and not only in
        // small letters.
        Header({.Ref = "<p@x>", .Subject = "set - File.VOL03+04.par2 (1/3)"});
        Header({.Ref = "<r@x>", .Subject = "set - file.rar (1/3)"});
        Rule r = SubjectRule("Q", "set");
        r.AutoQueue = true;
        r.QueueAsHold = c.holdBox;
        r = Saved(r);
        RunRule(r, c.option);
        std::vector<std::string> got;
        Query q(*conn);
        q.SQL.Add("select MessageID, OnHold from queuedata order by MessageID");
        for (q.Open(); !q.Eof(); q.Next())
            got.push_back(q.Fields(0).AsString() + " " + q.Fields(1).AsString());
        EXPECT_EQ(got, c.staged) << c.option;
        // "Queued" counts the matches collected for the download, so it stays 2 even where option
        // 2 stages a single row.
        EXPECT_EQ(Summary(), "Automation: Moved 0, Queued 2, Deleted 0, Marked 0, Read 0, Scored (0) 0");
    }
}

// A whole-message rule spares a header that is both kept and retrieved and deletes the other junk.
// A body-only rule takes the two that are retrieved and saved, one of them kept, and passes over
// the header that is retrieved but not saved.
TEST_P(RuleRunTest, DeleteRules) {
    struct C {
        const char* name;
        bool bodyOnly;
        std::vector<std::string> deleted;  // IsDeleted=1, or bodies purged
    };
    const std::vector<C> cases = {
        {"whole message", false, {"<keep0ret1@x>", "<keep1ret0@x>", "<saved@x>"}},
        {"body only", true, {"<keep1ret1@x>", "<saved@x>"}},
    };
    for (const C& c : cases) {
        for (const char* t : {"wgheaders", "purgedata", "trackmsgs", "wgautomate", "autofilters", "autofilterdtl"})
            Exec(std::string("delete from ") + t);
        purged.clear();
        events.clear();
        Header({.Ref = "<keep1ret1@x>", .Subject = "junk", .Keep = 1, .Retrieved = 1, .IsSaved = 1});
        Header({.Ref = "<keep1ret0@x>", .Subject = "junk", .Keep = 1});
        Header({.Ref = "<keep0ret1@x>", .Subject = "junk", .Retrieved = 1});
        Header({.Ref = "<saved@x>", .Subject = "junk", .Retrieved = 1, .IsSaved = 1});
        Header({.Ref = "<other@x>", .Subject = "fine"});
        Rule r = SubjectRule("Junk", "junk");
        r.Delete = true;
        r.BodyOnly = c.bodyOnly;
        r.IgnoreBranch = true;
        r.MarkRead = true;  // a deleting rule only deletes
        r = Saved(r);
        RunRule(r);
        const std::string n = std::to_string(c.deleted.size());
        // MarkRead is on and every match could be marked, yet "Read" stays 0, because deleting
        // shuts out the other actions.
        EXPECT_EQ(Summary(), "Automation: Moved 0, Queued 0, Deleted " + n + ", Marked 0, Read 0, Scored (0) 0")
            << c.name;
        EXPECT_EQ(Count("wgheaders", "IsRead=1"), 0) << c.name;
        if (c.bodyOnly) {
            // Bodies go through the PurgeBody hook during the run; the headers stay, and nothing
            // is written to purgedata.
            EXPECT_EQ(purged, c.deleted);
            EXPECT_EQ(Count("wgheaders", "IsDeleted=1"), 0);
            EXPECT_EQ(Count("purgedata"), 0);
        } else {
            EXPECT_TRUE(purged.empty());
            // A deleted header keeps its row, marked with 'A' and the rule's RecordID, so it can
            // be traced back to the rule that removed it.
            EXPECT_EQ(Refs("IsDeleted=1 and HowDeleted='A' and DeleteID=" + std::to_string(r.RecordID)), c.deleted)
                << c.name;
            // The real removal is left for later: one open PURGEHEADER job for each deleted
            // header.
            EXPECT_EQ(Column("select JobParams from purgedata where JobType='PURGEHEADER' and PurgeOK=0 order by "
                             "JobParams"),
                      c.deleted);
        }
        EXPECT_EQ(Column("select MessageID from trackmsgs where OfInterest=2 order by MessageID"), c.deleted);
        // The tracking row is given a date 60 days after the run's clock.
        EXPECT_NEAR(DateOf("select min(DeleteDate) from trackmsgs"), now + 60, 1.0 / 86400);
        // One wake-up for the whole run, however many messages it deleted.
        EXPECT_EQ(deleteWakes, 1);
        deleteWakes = 0;
    }
}

TEST_P(RuleRunTest, KeepAndRetrievedIsNotDeletedButKeepOnlyIs) {
    Header({.Ref = "<k@x>", .Subject = "x", .Keep = 1});
    Rule r = SubjectRule("Keep", "x");
    r.MarkKeep = true;
    r = Saved(r);
    RunRule(r);
    EXPECT_EQ(Refs("Keep=1"), std::vector<std::string>{"<k@x>"});
    EXPECT_EQ(Count("trackmsgs"), 0);  // Keep alone tracks nothing
}

// A workgroup without headers ends the run before its first event. The "~" values show that
// neither date nor count was written, so an empty run does not pass for one that found 0 matches.
TEST_P(RuleRunTest, EmptyWorkgroupLeavesTheRecordAlone) {
    Rule r = SubjectRule("Nothing", "x");
    r.MarkRead = true;
    r = Saved(r);
    const auto res = RunRule(r);
    EXPECT_FALSE(res.Scanned);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(One("select LastMatchDate from wgautomate"), "~");
    EXPECT_EQ(One("select LastMatchCount from wgautomate"), "~");
}

// The rule names newsgroup 8, which is widened through its name: 8 is "alt.pics", and so is 7 on
// the other server. Newsgroup 9 is on the same server as 8 but has another name, so its header
// stays unread.
TEST_P(RuleRunTest, OneNewsgroupCoversItsNameOnEveryServer) {
    AddServer(1, "s1");
    AddServer(2, "s2");
    AddGroup(7, 1, "alt.pics");
    AddGroup(8, 2, "alt.pics");
    AddGroup(9, 2, "alt.other");
    Header({.Ref = "<a@x>", .Subject = "p", .Newsgroup = 7});
    Header({.Ref = "<b@x>", .Subject = "p", .Newsgroup = 8});
    Header({.Ref = "<c@x>", .Subject = "p", .Newsgroup = 9});
    Rule r = SubjectRule("Group", "p");
    r.NewsgroupID = 8;
    r.MarkRead = true;
    r = Saved(r);
    RunRule(r);
    EXPECT_EQ(Refs("IsRead=1"), (std::vector<std::string>{"<a@x>", "<b@x>"}));
}

// Expiry belongs to the pair of workgroup and newsgroup. In workgroup 1 it is 10 days, so 11 days
// is expired and 5 is not; in workgroup 2 it is 2 days, so the same 5 days is expired. A lookup by
// newsgroup alone would get one of them wrong.
TEST_P(RuleRunTest, ExpiryIsTheRuleWorkgroupsSubscription) {
    AddWorkgroup(2, "Other");
    Expiry(1, 7, 10);
    Expiry(2, 7, 2);  // the same newsgroup elsewhere expires sooner
    Header({.Ref = "<old@x>", .Subject = "e", .MsgDate = now - 11});
    Header({.Ref = "<mid@x>", .Subject = "e", .MsgDate = now - 5});
    Header({.Ref = "<mid2@x>", .Subject = "e", .Workgroup = 2, .MsgDate = now - 5});
    Rule r;
    r.Description = "Expired";
    r.WorkgroupID = 0;
    r.Expired = true;
    r.MarkRead = true;
    r = Saved(r);
    const auto res = RunRule(r);
    EXPECT_EQ(Refs("IsRead=1"), (std::vector<std::string>{"<mid2@x>", "<old@x>"}));
    // An all-workgroups run records its sum once.
    EXPECT_EQ(res.Matches, 2);
    // One match from each workgroup: the record must show 1 + 1 and not the count of the last
    // workgroup alone.
    EXPECT_EQ(One("select LastMatchCount from wgautomate"), "2");
}

TEST_P(RuleRunTest, CancelInTheThirdOfFiveWorkgroups) {
    for (int wg = 11; wg <= 15; ++wg) {
        AddWorkgroup(wg, "W" + std::to_string(wg));
        for (int i = 0; i < 3; ++i)
            Header({.Ref = "<" + std::to_string(wg) + "." + std::to_string(i) + "@x>", .Subject = "c", .Workgroup = wg});
    }
    // Takes away the fixture's own two rows, so that exactly five workgroups are left and 13 is
    // the third.
    Exec("delete from workgroups where WorkgroupID in (1, 40)");
    Rule r = SubjectRule("All", "c", 0);
    r.MarkRead = true;
    r = Saved(r);
    // The third workgroup's first row step cancels.
    int processing = 0;
    // A "Processing " message opens each workgroup, so the counter tells which one is running. The
    // first "*" after the third such message returns false; the message itself does not, so the
    // third workgroup is begun before the run stops.
    stepHook = [&](const std::string& m) {
        if (m.rfind("Processing ", 0) == 0)
            ++processing;
        return !(processing == 3 && m == "*");
    };
    RuleRunHooks h = Hooks();
    const auto res = RuleRun(*conn, r, h).Run(RuleWorkgroupIDs(*conn));
    EXPECT_TRUE(res.Cancelled);
    // Workgroups 11 and 12 were finished before the cancel and keep their changes: two times three
    // headers.
    EXPECT_EQ(Count("wgheaders", "IsRead=1 and WorkgroupID in (11,12)"), 6);
    EXPECT_EQ(Count("wgheaders", "IsRead=1 and WorkgroupID in (13,14,15)"), 0);
    EXPECT_EQ(res.Actions.size(), 3u);  // the third is acted on with what it had
    // A cancelled run is still recorded, with the matches it had found up to then.
    EXPECT_EQ(One("select LastMatchCount from wgautomate"), "6");
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const std::string& s) { return s.rfind("Processing", 0) == 0; }),
              3);
}

TEST_P(RuleRunTest, StoredRulesSkipDisabledAndExpired) {
    Header({.Ref = "<a@x>", .Subject = "alpha"});
    Header({.Ref = "<b@x>", .Subject = "beta"});
    Header({.Ref = "<c@x>", .Subject = "gamma"});
    Rule a = SubjectRule("A", "alpha");
    a.MarkRead = true;
    a = Saved(a);
    Rule b = SubjectRule("B", "beta");
    b.MarkRead = true;
    b = Saved(b);
    // Disabled through the store after saving, so the runner has to take the flag from the tables
    // and not from this Rule object.
    RuleStore(*conn).SetDisabled(b.RecordID, true);
    Rule c = SubjectRule("C", "gamma");
    c.MarkRead = true;
    c.Expires = true;
    // 45999.5 falls on a day before the run's, so the rule is over. A date on the run's own day
    // would still let it run.
    c.ExpDate = now - 2;
    c = Saved(c);
    // The result counts the rules that were run; the skipped two are not in it.
    EXPECT_EQ(RunStoredRules(*conn, 0, Hooks()), 1);
    EXPECT_EQ(Refs("IsRead=1"), std::vector<std::string>{"<a@x>"});
    EXPECT_EQ(RunStoredRules(*conn, 2, Hooks()), 0);
}

// A stored rule that cannot run (a value saved empty by an older version)
// is reported, and the rules after it still run, every time.
TEST_P(RuleRunTest, ABrokenStoredRuleIsReportedAndTheOthersRun) {
    Header({.Ref = "<a@x>", .Subject = "alpha"});
    Header({.Ref = "<b@x>", .Subject = "beta"});
    Rule a = SubjectRule("A", "alpha");
    a.MarkRead = true;
    a = Saved(a);
    Rule broken = SubjectRule("Broken", "beta");
    broken.Lines = true;
    // CheckRule would refuse this value with M14, but Write stores it, which is how the test gets
    // an unusable rule into the tables.
    broken.LinesValue = "";
    broken.MarkRead = true;
    broken = Saved(broken);
    Rule b = SubjectRule("B", "beta");
    b.SetScore = true;
    b.ScoreValue = 9;
    b = Saved(b);
    std::vector<std::string> failed;
    RuleRunHooks h = Hooks();
    h.RuleFailed = [&](const Rule& r, const std::string& error) { failed.push_back(r.Description + ": " + error); };
    // The second round shows that the failure changed nothing in the tables: the same rule is
    // reported again and the others run again.
    for (int run = 0; run < 2; ++run) {
        failed.clear();
        Exec("update wgheaders set IsRead=0, ScoreValue=0");
        // Rules A and B; the failed one is not counted.
        EXPECT_EQ(RunStoredRules(*conn, 0, h), 2);
        // ASSERT, because the next line reads failed[0].
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].rfind("Broken: ", 0), 0u) << failed[0];
        EXPECT_EQ(Refs("IsRead=1"), std::vector<std::string>{"<a@x>"});
        // B comes after the broken rule and matches the same header, so its score proves that the
        // runner went on. The header staying unread shows that the broken rule did nothing to it.
        EXPECT_EQ(Refs("ScoreValue=9"), std::vector<std::string>{"<b@x>"});
    }
}

TEST_P(RuleRunTest, ANumberThatIsNoNumberStopsTheRunBeforeAnyWrite) {
    Header({.Ref = "<a@x>", .Subject = "a"});
    Rule r = SubjectRule("Bad", "a");
    r.Lines = true;
    r.LinesValue = "many";
    r.MarkRead = true;
    r = Saved(r);
    // Run directly, without the stored rules' runner, the error reaches the caller. The evaluator
    // reads its numbers when it is built, before the actions, so no header has been changed.
    EXPECT_THROW(RunRule(r), std::invalid_argument);
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), 0);
}

// A workgroup's actions stand or fall together: when one statement fails, the marks set before it
// are taken back as well.
TEST_P(RuleRunTest, FailureInTheActionsRollsTheWorkgroupBack) {
    Header({.Ref = "<a@x>", .Subject = "a"});
    Rule r = SubjectRule("Fails", "a");
    r.MarkRead = true;
    r.SetScore = true;
    r.ScoreValue = 5;
    r = Saved(r);
    // Without its table the interesting mark fails half-way through.
    Exec("alter table trackmsgs rename to trackmsgs_away");
    // Gives the table its name back when the test is left, by an exception too. Otherwise the
    // tests after it would find no trackmsgs.
    struct Restore {
        RuleRunTest* t;
        ~Restore() { t->Restore(); }
    } restore{this};
    Rule broken = r;
    broken.MarkInteresting = true;
    // Any exception will do, since the error comes from the database and the test runs on two
    // engines.
    EXPECT_ANY_THROW(RunRule(broken));
    EXPECT_EQ(Count("wgheaders", "IsRead=1 or ScoreValue=5"), 0);
    // The record of the run and the summary are written only after the actions succeed, so a
    // failed run leaves neither.
    EXPECT_EQ(One("select LastMatchCount from wgautomate"), "~");
    EXPECT_TRUE(Summary().empty());
}

// Runs every test of the fixture once on each engine, as the statements must give the same result
// on both.
INSTANTIATE_TEST_SUITE_P(Engines, RuleRunTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
