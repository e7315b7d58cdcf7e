// The criteria of a rule against single headers: operators, joins, the
// negated and broken patterns, the binary families, the age boundary and
// the subscription's expiry.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/Rule.h"
#include "automation/RuleEvaluator.h"

namespace cvp {
namespace {

constexpr TDateTime kNow = 46000.5;

// One row of the table: what to set on an empty rule, what to change on the base header, and
// whether the two should match. The last two members have defaults, so a row gives them only when
// letter case or expiry matters.
struct Case {
    const char* name;
    std::function<void(Rule&)> rule;
    // May be left empty, which means the base header is used unchanged.
    std::function<void(RuleHeader&)> header;
    bool expected;
    bool caseless = true;
    // Days the subscription keeps its messages, as handed to Matches. With 0 nothing expires: the
    // row whose header is 400 days old expects no match.
    int expiry = 0;
};

// The rows count on these values: 100 lines, 3 parts, score 10, one day old, unread, newsgroup 7.
// Changing one can turn round the result of rows that do not set it themselves, such as "lines >
// equal fails".
RuleHeader Base() {
    RuleHeader h;
    h.MessageRef = "<abc@example.com>";
    h.Subject = "Holiday pictures - photo.jpg (1/1)";
    h.Sender = "Alice <alice@example.com>";
    h.TotalLines = 100;
    h.TotalParts = 3;
    h.TotalBytes = "5000";
    h.MsgDate = kNow - 1;
    h.NewsgroupID = 7;
    h.ScoreValue = 10;
    return h;
}

// Sets the first term only. A row that needs a second one adds SubjJoin and Subj2 itself.
void Subject(Rule& r, const std::string& op, const std::string& value) {
    r.Subject = true;
    r.Subj1 = {op, value};
}

// A leading "!" in an RX value turns the result of the pattern round, but only for a pattern that
// works. A broken one, or one that runs into the matching limits, gives no match with or without
// the "!", so a faulty negated rule does not take in every header.
TEST(RuleEvaluatorTest, CaseTable) {
    const std::vector<Case> cases = {
        {"contains", [](Rule& r) { Subject(r, "=", "holiday"); }, {}, true},
        {"contains any term", [](Rule& r) { Subject(r, "=", "xyz pictures"); }, {}, true},
        {"contains with minus piece", [](Rule& r) { Subject(r, "=", "holiday-photo"); }, {}, false},
        {"does not contain", [](Rule& r) { Subject(r, "#", "holiday"); }, {}, false},
        {"does not contain, absent", [](Rule& r) { Subject(r, "#", "music"); }, {}, true},
        {"regex", [](Rule& r) { Subject(r, "RX", "^Holiday.*jpg"); }, {}, true},
        {"negated regex, caseless, Re: lower case",
         [](Rule& r) { Subject(r, "RX", "!^Re:"); }, [](RuleHeader& h) { h.Subject = "re: hello"; }, false},
        {"negated regex, caseless, RE: upper case",
         [](Rule& r) { Subject(r, "RX", "!^Re:"); }, [](RuleHeader& h) { h.Subject = "RE: hello"; }, false},
        {"negated regex, other subject", [](Rule& r) { Subject(r, "RX", "!^Re:"); }, {}, true},
        {"negated regex, case kept", [](Rule& r) { Subject(r, "RX", "!^Re:"); },
         [](RuleHeader& h) { h.Subject = "RE: hello"; }, true, false},
        {"broken pattern never matches", [](Rule& r) { Subject(r, "RX", "[abc"); }, {}, false},
        {"broken negated pattern never matches", [](Rule& r) { Subject(r, "RX", "![abc"); }, {}, false},
        {"pattern past its limits fails, negated too", [](Rule& r) { Subject(r, "RX", "!(a+)+$"); },
         [](RuleHeader& h) { h.Subject = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"; }, false},
        {"OR: neither a nor b -> second term holds",
         [](Rule& r) {
             // Against "nothing here" the first term fails, as "a1" is absent, and the second
             // holds for the same kind of reason: "#" asks that "b1" be absent. OR needs just one
             // of them.
             Subject(r, "=", "a1");
             r.SubjJoin = "OR";
             r.Subj2 = {"#", "b1"};
         },
         [](RuleHeader& h) { h.Subject = "nothing here"; }, true},
        {"OR: b and not a -> fails",
         [](Rule& r) {
             // Against "has b1" both terms fail: "a1" is absent and "b1" is present, which "#"
             // forbids.
             Subject(r, "=", "a1");
             r.SubjJoin = "OR";
             r.Subj2 = {"#", "b1"};
         },
         [](RuleHeader& h) { h.Subject = "has b1"; }, false},
        {"AND: both",
         [](Rule& r) {
             // The base subject says "Holiday" with a capital, so the first term holds only
             // because the row runs caseless.
             Subject(r, "=", "holiday");
             r.SubjJoin = "AND";
             r.Subj2 = {"=", "jpg"};
         },
         {}, true},
        {"AND: second fails",
         [](Rule& r) {
             // The first term holds and "mp3" is not in the base subject, so AND must let the
             // second term decide.
             Subject(r, "=", "holiday");
             r.SubjJoin = "AND";
             r.Subj2 = {"=", "mp3"};
         },
         {}, false},
        {"author against Sender", [](Rule& r) { r.Author = true; r.Auth1 = {"=", "alice"}; }, {}, true},
        {"message-id regex", [](Rule& r) { r.MessageID = true; r.MsgID = {"RX", "@example\\.com>$"}; }, {}, true},
        {"lines >", [](Rule& r) { r.Lines = true; r.LinesOp = ">"; r.LinesValue = "99"; }, {}, true},
        {"lines > equal fails", [](Rule& r) { r.Lines = true; r.LinesOp = ">"; r.LinesValue = "100"; }, {}, false},
        {"parts =", [](Rule& r) { r.Parts = true; r.PartsOp = "="; r.PartsValue = "3"; }, {}, true},
        {"size < as 64-bit", [](Rule& r) { r.Size = true; r.SizeOp = "<"; r.SizeValue = "6000000000"; },
         [](RuleHeader& h) { h.TotalBytes = "5000000000"; }, true},
        {"size not a number reads 0", [](Rule& r) { r.Size = true; r.SizeOp = "="; r.SizeValue = "0"; },
         [](RuleHeader& h) { h.TotalBytes = "n/a"; }, true},
        {"score OR", [](Rule& r) {
             // The base score is 10: 10 > 50 fails and 10 < 11 holds, which is enough for OR.
             r.Score = true; r.ScoreOp1 = ">"; r.Score1 = "50"; r.ScoreJoin = "OR"; r.ScoreOp2 = "<"; r.Score2 = "11";
         }, {}, true},
        {"score AND", [](Rule& r) {
             // 10 > 5 holds but 10 < 10 does not, so this row also shows that the comparison is
             // strict.
             r.Score = true; r.ScoreOp1 = ">"; r.Score1 = "5"; r.ScoreJoin = "AND"; r.ScoreOp2 = "<"; r.Score2 = "10";
         }, {}, false},
        {"age older: exactly 1.5 days", [](Rule& r) { r.Age = true; r.AgeOp = ">"; r.AgeValue = "1.5"; },
         [](RuleHeader& h) { h.MsgDate = kNow - 1.5; }, false},
        {"age newer: exactly 1.5 days", [](Rule& r) { r.Age = true; r.AgeOp = "<"; r.AgeValue = "1,5"; },
         [](RuleHeader& h) { h.MsgDate = kNow - 1.5; }, false},
        {"age older: 2 days", [](Rule& r) { r.Age = true; r.AgeOp = ">"; r.AgeValue = "1.5"; },
         [](RuleHeader& h) { h.MsgDate = kNow - 2; }, true},
        {"age newer: 1 day", [](Rule& r) { r.Age = true; r.AgeOp = "<"; r.AgeValue = "1.5"; }, {}, true},
        {"expired with expiry 0", [](Rule& r) { r.Expired = true; }, [](RuleHeader& h) { h.MsgDate = kNow - 400; },
         false, true, 0},
        {"expired past expiry", [](Rule& r) { r.Expired = true; }, [](RuleHeader& h) { h.MsgDate = kNow - 11; }, true,
         true, 10},
        {"not yet expired", [](Rule& r) { r.Expired = true; }, [](RuleHeader& h) { h.MsgDate = kNow - 9; }, false,
         true, 10},
        {"expired: newsgroup 0 never", [](Rule& r) { r.Expired = true; },
         [](RuleHeader& h) { h.MsgDate = kNow - 11; h.NewsgroupID = 0; }, false, true, 10},
        {"read", [](Rule& r) { r.Read = true; }, [](RuleHeader& h) { h.IsRead = true; }, true},
        {"unread", [](Rule& r) { r.Read = true; }, {}, false},
        {"binary .rar matches .r01", [](Rule& r) { r.Binary = true; r.BinaryList = ".zip,.rar"; },
         [](RuleHeader& h) { h.Subject = "Movie x.r01 (1/50)"; }, true},
        {"binary .RAR in capitals", [](Rule& r) { r.Binary = true; r.BinaryList = ".RAR"; },
         [](RuleHeader& h) { h.Subject = "Movie X.R01"; }, true},
        {"binary rar without dot is a plain piece", [](Rule& r) { r.Binary = true; r.BinaryList = "rar"; },
         [](RuleHeader& h) { h.Subject = "library"; }, true},
        {"binary .par family", [](Rule& r) { r.Binary = true; r.BinaryList = ".par"; },
         [](RuleHeader& h) { h.Subject = "set.p07"; }, true},
        {"binary no match", [](Rule& r) { r.Binary = true; r.BinaryList = ".mp3,,.avi"; }, {}, false},
        {"binary empty items match nothing", [](Rule& r) { r.Binary = true; r.BinaryList = ","; }, {}, false},
        {"first failing criterion decides",
         [](Rule& r) { Subject(r, "=", "holiday"); r.Read = true; }, {}, false},
    };
    for (const Case& c : cases) {
        Rule r;
        c.rule(r);
        // A fresh rule and header for each row keep one row's settings out of the next.
        RuleHeader h = Base();
        // Calling an empty std::function throws std::bad_function_call, hence the test.
        if (c.header)
            c.header(h);
        RuleEvaluator e(r, c.caseless);
        // The row's name goes into the message because the line number is the same for all rows.
        // EXPECT, unlike ASSERT, lets the remaining rows run after a failure.
        EXPECT_EQ(e.Matches(h, kNow, c.expiry), c.expected) << c.name;
    }
}

// The criteria's numbers are read when the evaluator is built, so a bad one is thrown before any
// header is looked at. This is stricter than for header data: a header's size of "n/a" counts as
// 0, while a rule's own value must be a whole number, so even "1.5" is refused.
TEST(RuleEvaluatorTest, NumberCriterionThatIsNoNumberStopsTheRun) {
    for (auto set : std::vector<std::function<void(Rule&)>>{
             [](Rule& r) { r.Lines = true; r.LinesValue = "ten"; },
             [](Rule& r) { r.Parts = true; r.PartsValue = ""; },
             [](Rule& r) { r.Size = true; r.SizeValue = "1.5"; },
             [](Rule& r) { r.Score = true; r.Score1 = "x"; },
         }) {
        Rule r;
        set(r);
        EXPECT_THROW(RuleEvaluator(r, true), std::invalid_argument);
    }
    Rule off;
    off.LinesValue = "ten";  // off: never read
    EXPECT_NO_THROW(RuleEvaluator(off, true));
}

// An item is a position in an operator list and a code is the text stored for it. Going from item
// to code and back must give the same position for all three, which also proves that no two items
// share a code.
TEST(RuleCodingTest, OperatorItemsBothWays) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TextOpItem(TextOpCode(i)), i);
        EXPECT_EQ(NumberOpItem(NumberOpCode(i)), i);
        EXPECT_EQ(ScoreOpItem(ScoreOpCode(i)), i);
    }
    // With no selection each coding falls back to a fixed operator instead of failing. For text
    // that is "RX", the last item and not the first, so an unselected list gives a pattern
    // criterion.
    EXPECT_EQ(TextOpCode(-1), "RX");   // no selection
    EXPECT_EQ(NumberOpCode(-1), ">");
    EXPECT_EQ(ScoreOpCode(-1), "=");
    // The age list has two operators only, so it is checked by itself and not in the loop.
    EXPECT_EQ(AgeOpCode(1), "<");
    EXPECT_EQ(AgeOpCode(0), ">");
    EXPECT_EQ(JoinCode(1), "OR");
    EXPECT_EQ(JoinCode(-1), "AND");
    // A comparison that counted the trailing blank would miss the stored "OR" and load the rule
    // with the wrong join.
    EXPECT_EQ(JoinItem("OR "), 1);  // padded fixed-width column
    EXPECT_EQ(TextOpItem("# "), 1);
    EXPECT_EQ(TextOpItem("RX"), 2);
}

// TidyRule has to run before RuleCriteria. It drops blank terms and half-filled pairs, and the
// rows are then numbered from 1 without gaps in a fixed order of fields, whatever order they were
// set in here.
TEST(RuleCodingTest, CriteriaRowsInOrderAfterTidying) {
    Rule r;
    r.Subject = true;
    // A first value of blanks counts as empty, so the second value moves up into its place. One
    // Subject row comes out and the OR has nothing left to join.
    r.Subj1 = {"=", "  "};
    r.Subj2 = {"#", "term"};
    r.SubjJoin = "OR";
    r.Author = true;  // both blank: switched off
    r.Score = true;
    // ScoreOp1 is left at its default, which the expected row 6 shows as ">".
    r.Score1 = "5";
    r.ScoreJoin = "OR";  // no second operator: cleared
    r.Score2 = "9";
    r.Binary = true;
    // Blanks round the items go, while the items keep their order: " .rar, .par ,.zip " becomes
    // ".rar,.par,.zip".
    r.BinaryList = " .rar, .par ,.zip ";
    r.Expired = true;
    r.Read = true;
    // Switched on without operator or value, so the defaults are written: row 3 reads "Age >
    // 0.00".
    r.Age = true;
    r.Lines = true;
    r.LinesOp = "<";
    r.LinesValue = "40";
    TidyRule(r);
    EXPECT_FALSE(r.Author);
    EXPECT_EQ(r.Subj1.Value, "term");
    EXPECT_EQ(r.Subj1.Op, "=");  // the first list's operator stays
    EXPECT_EQ(r.Score2, "0");
    EXPECT_EQ(r.ScoreJoin, "");
    EXPECT_EQ(r.BinaryList, ".rar,.par,.zip");
    std::vector<std::string> got;
    // Each row is flattened to one string, so that a mismatch prints readable text and the
    // sequence number is compared as well.
    for (const RuleCriterion& c : RuleCriteria(r))
        got.push_back(std::to_string(c.Sequence) + " " + c.FilterJoin + " " + c.FilterField + " " + c.FilterOp + " " +
                      c.FilterValue);
    // Author has no row because tidying switched it off, and Lines takes number 2 directly after
    // Subject.
    const std::vector<std::string> want = {"1 AND Subject = term", "2 AND Lines < 40", "3 AND Age > 0.00",
                                           "4 AND Expired = 1",    "5 AND Read = 1",   "6 AND Score > 5",
                                           "7 AND Binary = .rar,.par,.zip"};
    EXPECT_EQ(got, want);

    // Rows are compared and not whole rules: what matters is that a rule rebuilt from its stored
    // rows writes the same rows again.
    Rule back;
    ApplyCriteria(back, RuleCriteria(r));
    EXPECT_EQ(RuleCriteria(back), RuleCriteria(r));
}

// Every case starts from a rule that can be saved and then spoils or changes something, so the
// code that comes back belongs to that change.
TEST(RuleCodingTest, SaveChecksInOrder) {
    struct C {
        // Code of the expected refusal; an empty string means the rule is accepted.
        const char* code;
        std::function<void(Rule&)> set;
    };
    // Lengths are tried on both sides of their limits: a SaveDir of 200 characters passes and 201
    // gives M7, a description of 50 passes and 51 gives M9. A SaveDir of blanks is refused as too
    // short, so its five characters do not count.
    const std::vector<C> cases = {
        {"M1", [](Rule& r) { r.Subject = false; }},
        {"M2", [](Rule& r) { r.Description = "   "; }},
        {"M3", [](Rule& r) { r.MarkRead = false; }},
        {"M4",
         [](Rule& r) {
             r.Move = true;
             r.FolderID = 0;
         }},
        {"M5",
         [](Rule& r) {
             // One above the highest score allowed; the next case shows that -10,000,000 is still
             // inside the range.
             r.SetScore = true;
             r.ScoreValue = 10'000'001;
         }},
        {"",
         [](Rule& r) {
             r.SetScore = true;
             r.ScoreValue = -10'000'000;
         }},
        {"",
         [](Rule& r) {
             // Far out of range, yet accepted: with SetScore off the value is not used and so not
             // checked.
             r.SetScore = false;
             r.ScoreValue = 99'000'000;
         }},
        // A number box emptied or holding no whole number: every run of
        // the rule would fail on it.
        {"M14",
         [](Rule& r) {
             r.Lines = true;
             r.LinesValue = "";
         }},
        {"M14",
         [](Rule& r) {
             r.Parts = true;
             r.PartsValue = "-";
         }},
        {"M14",
         [](Rule& r) {
             // Twenty digits, more than a signed 64-bit number can hold (its largest has
             // nineteen), so overflow is refused like text.
             r.Size = true;
             r.SizeValue = "99999999999999999999";
         }},
        {"M14",
         [](Rule& r) {
             r.Score = true;
             r.ScoreOp1 = ">";
             r.Score1 = " ";
         }},
        {"M14",
         [](Rule& r) {
             r.Score = true;
             r.ScoreOp1 = ">";
             // The first number is good and the second is blank. Since a join and a second
             // operator are set, the second term counts and must be a number too.
             r.Score1 = "1";
             r.ScoreJoin = "OR";
             r.ScoreOp2 = "<";
             r.Score2 = "";
         }},
        {"",
         [](Rule& r) {
             r.Score = true;
             r.ScoreOp1 = ">";
             r.Score1 = "1";
             r.Score2 = "";
         }},  // no second term
        {"",
         [](Rule& r) {
             r.Lines = false;
             r.LinesValue = "";
         }},
        {"",
         [](Rule& r) {
             // Negative and too large for 32 bits, but a whole number that fits 64, which is all
             // that is asked of a size.
             r.Size = true;
             r.SizeValue = "-5000000000";
         }},
        {"M6", [](Rule& r) { r.SaveDir = "/a"; }},
        {"M6", [](Rule& r) { r.SaveDir = "     "; }},
        {"", [](Rule& r) { r.SaveDir = "/ab"; }},
        {"M7", [](Rule& r) { r.SaveDir = "/" + std::string(200, 'x'); }},
        {"", [](Rule& r) { r.SaveDir = "/" + std::string(199, 'x'); }},
        {"M9", [](Rule& r) { r.Description = std::string(51, 'd'); }},
        {"", [](Rule& r) { r.Description = std::string(50, 'd'); }},
        {"M10", [](Rule& r) { r.Subj2.Value = std::string(201, 's'); }},
        {"M11",
         [](Rule& r) {
             // The first author term is short and valid, so the refusal can only come from the
             // second, one character past 200.
             r.Author = true;
             r.Auth1.Value = "a";
             r.Auth2.Value = std::string(201, 'a');
         }},
    };
    for (const C& c : cases) {
        Rule r;
        // Description, criterion and action are all present, which gets the rule past M1, M2 and
        // M3 before the case makes its change.
        r.Description = "rule";
        r.Subject = true;
        r.Subj1 = {"=", "x"};
        r.MarkRead = true;
        c.set(r);
        auto refusal = CheckRule(r);
        EXPECT_EQ(refusal ? refusal->Code : "", c.code) << c.code;
    }
    Rule r;
    // M13 depends on the other rules already stored, which CheckRule is not given, so its text is
    // built directly here.
    r.Description = "My rule";
    EXPECT_EQ(RefusalM13(r.Description).Content,
              "Corvane Pro has detected that an Automation Rule already exists with a description matching \"My "
              "rule\".");
}

// The expiry date is compared by whole days. At 46000.5 a rule with ExpDate 46000 is half a day
// past that value and still runs; with 45999 it does not.
TEST(RuleCodingTest, InactiveWhenDisabledOrPastItsDate) {
    Rule r;
    EXPECT_FALSE(r.Inactive(kNow));
    r.Disabled = true;
    EXPECT_TRUE(r.Inactive(kNow));
    r.Disabled = false;
    r.Expires = true;
    r.ExpDate = 46000;  // the run's own day: still on
    EXPECT_FALSE(r.Inactive(kNow));
    r.ExpDate = 45999;
    EXPECT_TRUE(r.Inactive(kNow));
    // ExpDate still holds the past day here, but it has no effect once Expires is off.
    r.Expires = false;
    EXPECT_FALSE(r.Inactive(kNow));
}

}  // namespace
}  // namespace cvp
