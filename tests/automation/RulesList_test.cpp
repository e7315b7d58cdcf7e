// The rules list's rows: the action summary and Download columns as a
// table, and the rows loaded from both engines in their order.
#include <gtest/gtest.h>

#include "RuleDb.h"
#include "automation/RulesList.h"

namespace cvp {
namespace {

using test::RuleDbTest;
using test::SubjectRule;

// Checks the rule texts at two levels. A table of column sets goes straight through
// RuleActionSummary and RuleDownloadText, pinning that a delete hides marking and scoring and
// keeps the Download text at No even with AutoQueue set. The fixture tests then save rules,
// disable one, record a run and read everything back through LoadRuleRows, so the same texts are
// checked together with sorting, expiry and missing references on each engine.
TEST(RulesListTextTest, ActionAndDownloadTexts) {
    struct C {
        RuleActionColumns c;
        const char* action;
        const char* download;
    };
    const std::vector<C> cases = {
        {{.Trash = 2, .IgnoreBranch = true, .AutoQueue = true}, "Delete Body, Ignore", "No"},
        {{.Trash = 2}, "Delete Body", "No"},
        {{.Trash = 1, .Marks = true, .AutoQueue = true}, "Delete Header", "No"},
        {{.Trash = 1, .IgnoreBranch = true, .SetScore = true, .ScoreValue = 5}, "Delete Header, Ignore", "No"},
        {{.FolderID = 4, .FolderName = "Keepers"}, "Move to: Keepers", "No"},
        {{.FolderID = 4, .FolderName = "Keepers", .Marks = true, .SetScore = true, .ScoreValue = -5},
         "(S=-5) Mark and Move to: Keepers", "No"},
        {{.FolderID = 4, .FolderName = "", .AutoQueue = true}, "Move to: ", "Yes"},
        {{}, "Leave in Workgroup", "No"},
        {{.Marks = true, .AutoQueue = true}, "Mark and Leave in Workgroup", "Yes"},
        {{.SetScore = true, .ScoreValue = 0}, "(S=0) Leave in Workgroup", "No"},
    };
    for (const C& c : cases) {
        EXPECT_EQ(RuleActionSummary(c.c), c.action);
        EXPECT_EQ(RuleDownloadText(c.c), c.download) << c.action;
    }
}

class RulesListTest : public RuleDbTest {};

TEST_P(RulesListTest, RowsInOrderWithTheirTexts) {
    AddWorkgroup(1, "Beta group");
    AddWorkgroup(2, "Alpha group");
    AddWorkgroup(40, "Keepers", 1);
    AddServer(1, "s");
    AddGroup(7, 1, "alt.pics");
    Rule a = SubjectRule("Zed", "z", 2);
    a.MarkKeep = true;
    a.Move = true;
    a.FolderID = 40;
    a.SetScore = true;
    a.ScoreValue = -5;
    a = Saved(a);
    Rule b = SubjectRule("Alpha rule", "x", 2);
    b.NewsgroupID = 7;
    b.Delete = true;
    b.AutoQueue = true;
    b = Saved(b);
    // Workgroup 0 stands for all workgroups. The expiry date lies three before now, so the row
    // shows as expired while still enabled: the two flags are independent.
    Rule c = SubjectRule("All", "x", 0);
    c.AutoQueue = true;
    c.Expires = true;
    c.ExpDate = now - 3;
    c = Saved(c);
    Rule d = SubjectRule("Gone group", "x", 1);
    // No group 99 was added. The row is still listed, with an empty newsgroup text instead of [Any
    // Newsgroup], which is kept for rules that name no group.
    d.NewsgroupID = 99;
    d.MarkRead = true;
    d = Saved(d);
    RuleStore(*conn).SetDisabled(d.RecordID, true);
    RuleStore(*conn).RecordRun(d.RecordID, now, 12);
    // A rule whose name row is gone is not listed.
    Rule e = Saved(SubjectRule("Orphan", "x", 1));
    Exec("delete from autofilters where FilterName='Orphan'");

    // Each row is flattened into one string, so a mismatch prints the whole row. Matches and
    // LastRun add nothing when unset, which is why the rows that never ran end in a bare bar.
    std::vector<std::string> got;
    for (const RuleListRow& r : LoadRuleRows(*conn, false, now))
        got.push_back(r.Workgroup + "|" + r.Newsgroup + "|" + r.Rule + "|" + r.Action + "|" + r.Download + "|" +
                      (r.Enabled ? "on" : "off") + (r.Expired ? " expired" : "") + "|" +
                      (r.Matches ? std::to_string(*r.Matches) : "") + (r.LastRun ? " run" : ""));
    const std::vector<std::string> want = {
        "[All Workgroups]|[Any Newsgroup]|All|Leave in Workgroup|Yes|on expired|",
        "Alpha group|alt.pics|Alpha rule|Delete Header|No|on|",
        "Alpha group|[Any Newsgroup]|Zed|(S=-5) Mark and Move to: Keepers|No|on|",
        "Beta group||Gone group|Mark and Leave in Workgroup|No|off|12 run",
    };
    EXPECT_EQ(got, want);
    // Descending is not a plain reversal of the list above. That would put Gone group at 0 and
    // Alpha rule at 2, but they are expected at 1 and 3.
    const auto desc = LoadRuleRows(*conn, true, now);
    ASSERT_EQ(desc.size(), 4u);
    EXPECT_EQ(desc[1].Rule, "Gone group");
    EXPECT_EQ(desc[3].Rule, "Alpha rule");
}

INSTANTIATE_TEST_SUITE_P(Engines, RulesListTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
