// Rules written and read back on both engines: criteria rows, scope and
// actions, the expiry date, duplicate names, a save that fails half-way,
// the save folder and its history file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "RuleDb.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::RuleDbTest;
using test::SubjectRule;

// The body is empty because setup and helpers come from RuleDbTest; a type of its own gives these
// tests a suite name to instantiate per engine.
class RuleStoreTest : public RuleDbTest {};

TEST_P(RuleStoreTest, FullRuleRoundTrips) {
    // Spaces pad the outside while backticks and quotes sit inside, so one rule shows both that
    // the ends are trimmed and that the inner characters survive quoting.
    Rule r = SubjectRule("  Pictures `raw`  ", "  holiday \"big trip\" ");
    r.NewsgroupID = 7;
    r.SubjJoin = "OR";
    r.Subj2 = {"RX", "!^Re:"};
    r.Author = true;
    r.Auth1 = {"#", "spammer"};
    r.MessageID = true;
    r.MsgID = {"RX", "@x\\.com>$"};
    r.Size = true;
    r.SizeOp = "<";
    // Five billion does not fit in 32 bits, so narrowing anywhere on the way to the database and
    // back would change the text.
    r.SizeValue = "5000000000";
    r.Age = true;
    r.AgeOp = "<";
    r.AgeValue = "1.50";
    r.Score = true;
    r.ScoreOp1 = "<";
    r.Score1 = "-5";
    r.ScoreJoin = "AND";
    r.ScoreOp2 = ">";
    r.Score2 = "-50";
    r.Binary = true;
    r.BinaryList = ".jpg,.png";
    r.Move = true;
    r.FolderID = 40;
    r.AutoQueue = true;
    r.Priority = 2;
    r.MarkKeep = true;
    r.SetScore = true;
    r.ScoreValue = -10'000'000;
    r.SaveDir = "pics/new";
    r.QueueAsHold = true;
    r.Expires = true;
    // The .75 is a time of day (18:00) that must be dropped: 46010.75 goes in and 46010.0 comes
    // back.
    r.ExpDate = 46010.75;
    // An empty result means the rule was written; otherwise it holds the refusal. Write also fills
    // in RecordID and FilterID on the rule passed to it, and the load below depends on them.
    ASSERT_FALSE(RuleStore(*conn).Write(r));
    ASSERT_GT(r.RecordID, 0);
    ASSERT_GT(r.FilterID, 0);

    auto back = RuleStore(*conn).Load(r.RecordID);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Description, "Pictures `raw`");  // trimmed, backticks kept
    EXPECT_EQ(back->WorkgroupID, 1);
    EXPECT_EQ(back->NewsgroupID, 7);
    EXPECT_EQ(back->Subj1.Value, "holiday \"big trip\"");
    EXPECT_EQ(back->Subj2, (RuleTextTerm{"RX", "!^Re:"}));
    EXPECT_EQ(back->SubjJoin, "OR");
    EXPECT_EQ(back->Auth1, (RuleTextTerm{"#", "spammer"}));
    EXPECT_EQ(back->MsgID.Value, "@x\\.com>$");
    EXPECT_EQ(back->SizeValue, "5000000000");
    EXPECT_EQ(back->AgeOp, "<");
    EXPECT_EQ(back->ScoreOp2, ">");
    EXPECT_EQ(back->Score2, "-50");
    EXPECT_EQ(back->BinaryList, ".jpg,.png");
    EXPECT_TRUE(back->Move);
    EXPECT_EQ(back->FolderID, 40);
    EXPECT_TRUE(back->AutoQueue);
    EXPECT_EQ(back->Priority, 2);
    EXPECT_TRUE(back->MarkKeep);
    EXPECT_FALSE(back->MarkRead);
    EXPECT_EQ(back->ScoreValue, -10'000'000);
    EXPECT_EQ(back->SaveDir, "pics/new");
    EXPECT_TRUE(back->QueueAsHold);
    ASSERT_TRUE(back->ExpDate);
    EXPECT_DOUBLE_EQ(*back->ExpDate, 46010.0);  // the date at 00:00:00
    EXPECT_FALSE(back->Disabled);
    EXPECT_FALSE(back->LastMatchDate);
    EXPECT_FALSE(back->LastMatchCount);
    // Nine is two subject terms, author, message ID, size, age, two score bounds and binary. The
    // newsgroup and the actions add none.
    EXPECT_EQ(RuleCriteria(*back).size(), 9u);

    // Delete body-only with Ignore Replies; no expiry; one criterion left.
    Rule edit = *back;
    edit.Author = edit.MessageID = edit.Size = edit.Age = edit.Score = edit.Binary = false;
    // Subj2 keeps its text, but with no join it is no longer a criterion, which is why a single
    // row is expected below.
    edit.SubjJoin.clear();
    edit.Delete = edit.BodyOnly = edit.IgnoreBranch = true;
    // The copy still holds ExpDate 46010.0 and ScoreValue -10,000,000, so the columns checked
    // below show that the flags decide what is stored, not the leftover values.
    edit.Expires = false;
    edit.SetScore = false;
    ASSERT_FALSE(RuleStore(*conn).Write(edit));
    // The earlier rows of this filter must be gone and the numbering must start at 1 again.
    EXPECT_EQ(Column("select Sequence from autofilterdtl where FilterID=" + std::to_string(r.FilterID)),
              std::vector<std::string>{"1"});
    EXPECT_EQ(One("select Trash from wgautomate"), "2");
    EXPECT_EQ(One("select IgnoreBranch from wgautomate"), "1");
    EXPECT_EQ(One("select ExpDate from wgautomate"), "~");
    EXPECT_EQ(One("select ScoreValue from wgautomate"), "0");
    // Saving a loaded rule updates its rows in place; a second row in either table would mean it
    // had been inserted as new.
    EXPECT_EQ(Count("wgautomate"), 1);
    EXPECT_EQ(Count("autofilters"), 1);
}

TEST_P(RuleStoreTest, DuplicateDescriptionsAreRefusedWithoutWriting) {
    Rule a = Saved(SubjectRule("Alpha", "a"));
    Rule b = Saved(SubjectRule("Beta", "b"));
    // Differs from "Alpha" only in case, so names are compared without regard to case on both
    // engines.
    Rule dup = SubjectRule("ALPHA", "c");
    auto refusal = RuleStore(*conn).Write(dup);
    ASSERT_TRUE(refusal);
    // A new rule with a taken name gets M13, while renaming a stored rule to a taken name gets
    // M12, as below.
    EXPECT_EQ(refusal->Code, "M13");
    // The ID stays 0, so the caller's rule still counts as unsaved.
    EXPECT_EQ(dup.RecordID, 0);
    EXPECT_EQ(Count("autofilters"), 2);
    EXPECT_EQ(Count("autofilterdtl"), 2);

    b.Description = "alpha";
    // A criterion changes along with the name, so reading back "b" and "Beta" proves that neither
    // half of the refused edit was stored.
    b.Subj1.Value = "changed";
    refusal = RuleStore(*conn).Write(b);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Code, "M12");
    EXPECT_EQ(RuleStore(*conn).Load(b.RecordID)->Subj1.Value, "b");
    EXPECT_EQ(RuleStore(*conn).Load(b.RecordID)->Description, "Beta");

    // A rule keeps its own name when saved again.
    a.Subj1.Value = "a2";
    EXPECT_FALSE(RuleStore(*conn).Write(a));
}

TEST_P(RuleStoreTest, FailureMidSaveLeavesTheOldRuleWhole) {
    Rule r = SubjectRule("Old", "one");
    r.Lines = true;
    r.LinesValue = "5";
    r.MarkRead = true;
    r = Saved(r);
    Rule edit = r;
    edit.Description = "New";
    edit.Lines = false;
    // The callback runs inside Write, part-way through the save, and its exception must reach the
    // caller after the changes are undone. The edit drops the Lines criterion, so the two rows
    // counted below are the old subject and lines rows.
    EXPECT_THROW(RuleStore(*conn).Write(edit, [] { throw std::runtime_error("disk full"); }), std::runtime_error);
    auto back = RuleStore(*conn).Load(r.RecordID);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Description, "Old");
    EXPECT_TRUE(back->Lines);
    EXPECT_EQ(Count("autofilterdtl"), 2);

    // A new rule that fails leaves no name row behind to block a retry.
    Rule fresh = SubjectRule("Fresh", "x");
    fresh.MarkRead = true;
    EXPECT_THROW(RuleStore(*conn).Write(fresh, [] { throw std::runtime_error("disk full"); }), std::runtime_error);
    EXPECT_EQ(Count("autofilters"), 1);
    EXPECT_EQ(fresh.RecordID, 0);
    // The same object is saved again: neither its ID nor its name may have been left in a state
    // that gets the retry refused.
    EXPECT_FALSE(RuleStore(*conn).Write(fresh));
}

TEST_P(RuleStoreTest, NewIdsComeFromTheInsert) {
    // A higher FilterID of a rule written meanwhile must not be taken.
    Exec("insert into autofilters (FilterID, FilterName) values (900, 'orphan')");
    // With 900 inserted and removed, the highest FilterID present can differ from the next one the
    // engine hands out, so an ID worked out from the table could be wrong. The checks below tie
    // the rule row and its criterion to the ID reported.
    Exec("delete from autofilters where FilterID=900");
    Rule r = Saved(SubjectRule("One", "x"));
    EXPECT_EQ(One("select FilterID from wgautomate where RecordID=" + std::to_string(r.RecordID)),
              std::to_string(r.FilterID));
    EXPECT_EQ(One("select count(*) from autofilterdtl where FilterID=" + std::to_string(r.FilterID)), "1");
}

TEST_P(RuleStoreTest, DeleteAndSwitchOff) {
    Rule a = Saved(SubjectRule("A", "a", 1));
    Rule b = Saved(SubjectRule("B", "b", 2));
    Rule c = Saved(SubjectRule("C", "c", 2));
    RuleStore s(*conn);
    // Only the rules of workgroup 2, B and C, are switched off; A belongs to workgroup 1.
    s.SetDisabledAll(2, true);
    EXPECT_FALSE(s.Load(a.RecordID)->Disabled);
    EXPECT_TRUE(s.Load(b.RecordID)->Disabled);
    s.SetDisabled(c.RecordID, false);
    EXPECT_FALSE(s.Load(c.RecordID)->Disabled);
    // No workgroup means all of them, so A, enabled until now, is switched off too.
    s.SetDisabledAll(std::nullopt, true);
    EXPECT_TRUE(s.Load(a.RecordID)->Disabled);
    s.Delete(b.RecordID);
    EXPECT_FALSE(s.Load(b.RecordID));
    // Deleting a rule takes its name row and criteria with it, leaving two of three in each table.
    EXPECT_EQ(Count("autofilters"), 2);
    EXPECT_EQ(Count("autofilterdtl"), 2);
    EXPECT_EQ(s.LoadAll().size(), 2u);
}

// The rule editor's lists and look-ups.
TEST_P(RuleStoreTest, EditorListsAndLookups) {
    // Folders and workgroups share one table, told apart by IsFolder. The IDs run against the
    // alphabet so that sorting by name shows.
    Exec("insert into workgroups (WorkgroupID, Description, IsFolder) values (1, 'work', 0), (2, 'alpha', 0), "
         "(3, 'saved', 1), (4, 'archive', 1)");
    AddGroup(10, 1, "b.group");
    AddGroup(11, 1, "a.group");
    AddGroup(12, 2, "a.group");  // the same name on another server
    // These rows put the newsgroups in workgroup 1. The header below names workgroup 2 and
    // newsgroup 11, yet workgroup 2 still lists no newsgroups.
    Expiry(1, 10, 0);
    Expiry(1, 11, 0);
    Expiry(1, 12, 0);
    Header({.Ref = "<m@x>", .Workgroup = 2, .Newsgroup = 11});
    // Joins name and ID in list order, such as "archive:4 saved:3", so one comparison covers
    // content and sorting.
    auto text = [](const std::vector<RuleStore::Choice>& choices) {
        std::string out;
        for (const RuleStore::Choice& c : choices)
            out += (out.empty() ? "" : " ") + c.Name + ":" + std::to_string(c.ID);
        return out;
    };
    RuleStore s(*conn);
    EXPECT_EQ(text(s.Folders()), "archive:4 saved:3");
    EXPECT_EQ(text(s.Workgroups()), "alpha:2 work:1");
    EXPECT_EQ(text(s.WorkgroupNewsgroups(1)), "a.group:11 a.group:12 b.group:10");
    EXPECT_EQ(text(s.WorkgroupNewsgroups(2)), "");
    EXPECT_EQ(s.MessageWorkgroup("<m@x>"), 2);
    EXPECT_EQ(s.MessageWorkgroup("<gone@x>"), std::nullopt);
    const Rule r = Saved(SubjectRule("A", "a", 1));
    EXPECT_EQ(s.RecordOfFilter(r.FilterID), r.RecordID);
    EXPECT_EQ(s.RecordOfFilter(r.FilterID + 100), std::nullopt);
}

// Tests SaveRule, which deals with the save folder and the history file besides storing the rule.
class RuleSaveTest : public RuleDbTest {
protected:
    Rule Base(const std::string& dir) {
        Rule r = SubjectRule("Saver", "x");
        r.AutoQueue = true;
        r.SaveDir = dir;
        return r;
    }
    std::string ReadFile(const std::filesystem::path& p) {
        // Binary mode keeps the carriage returns that the history test compares.
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_P(RuleSaveTest, SaveFolders) {
    test::TempDir tmp;
    RuleSaveOptions o;
    o.Today = 46000;
    // A missing absolute folder is created (with parents) before any write.
    const auto missing = tmp.Path() / "a" / "b";
    // The trailing slash is added on purpose: the stored folder must come back without it.
    Rule r = Base(missing.string() + "/");
    o.AfterCriteria = [&] { EXPECT_TRUE(std::filesystem::is_directory(missing)); };
    ASSERT_FALSE(SaveRule(*conn, r, o));
    EXPECT_EQ(One("select SaveDir from wgautomate"), missing.string());
    o.AfterCriteria = {};

    // A relative folder is stored untested; nothing is created.
    Rule rel = Base("downloads/new");
    // Base gives each rule the same description, which would be refused as a duplicate, so each
    // further rule is renamed.
    rel.Description = "Rel";
    ASSERT_FALSE(SaveRule(*conn, rel, o));
    EXPECT_FALSE(std::filesystem::exists("downloads/new"));

    // A folder that cannot be made: M8, nothing written.
    const auto file = tmp.Path() / "plain";
    // The temporary stream closes at the end of this statement, leaving a plain file. No directory
    // can be made beneath it, so creating "sub" must fail.
    std::ofstream(file) << "x";
    Rule bad = Base((file / "sub").string());
    bad.Description = "Bad";
    auto refusal = SaveRule(*conn, bad, o);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Code, "M8");
    // The two are "Saver" and "Rel"; the refused rule added nothing.
    EXPECT_EQ(Count("wgautomate"), 2);
}

TEST_P(RuleSaveTest, FolderHistoryFile) {
    test::TempDir tmp;
    // Each case starts from dirA, dirB, dirC. A known folder moves to the front without a
    // duplicate, a new one pushes out the last entry at limit 3, limit 1 keeps just the new one,
    // and limit 0 empties the file.
    struct C {
        std::string folder;
        int limit;
        std::vector<std::string> after;
    };
    // Relative folders: stored as typed, never created.
    const std::vector<C> cases = {
        {"dirB", 3, {"dirB", "dirA", "dirC"}},
        {"dirD", 3, {"dirD", "dirA", "dirB"}},
        {"dirD", 0, {}},
        {"dirD", 1, {"dirD"}},
    };
    int n = 0;
    for (const C& c : cases) {
        {
            // The file is rewritten for each case because the save changes it. The enclosing block
            // closes the stream, so the lines are on disk before LoadFolderChoices reads them.
            std::ofstream out(MRUListPath(tmp.Path()), std::ios::binary);
            out << "dirA\r\ndirB\r\ndirC\r\n";
        }
        RuleSaveOptions o;
        o.DataFolder = tmp.Path();
        // The default folder is offered as a choice here but appears in none of the expected
        // files, so defaults must not leak into the saved history.
        o.History = LoadFolderChoices(nullptr, tmp.Path(), {"/defaults/pics"});
        o.MRULimit = c.limit;
        Rule r = Base(c.folder);
        // Rules from earlier cases stay in the database, so the names H0 to H3 avoid a duplicate
        // refusal.
        r.Description = "H" + std::to_string(n++);
        ASSERT_FALSE(SaveRule(*conn, r, o));
        std::string crlf;
        for (const auto& l : c.after)
            crlf += l + "\r\n";
        EXPECT_EQ(ReadFile(MRUListPath(tmp.Path())), crlf) << c.folder << " " << c.limit;
        // Python reads the same lines back.
        const std::string py = "python3 -c \"import sys; print('|'.join(open(sys.argv[1], newline=None).read()."
                               "splitlines()))\" '" + MRUListPath(tmp.Path()).string() + "'";
        FILE* p = popen(py.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[256] = {};
        // One fgets is enough because the script joins all entries with "|" on one line. For the
        // emptied file it prints a bare newline, which matches the empty joined text plus "\n".
        const std::string got = fgets(buf, sizeof buf, p) ? buf : "";
        pclose(p);
        std::string joined;
        for (const auto& l : c.after)
            joined += (joined.empty() ? "" : "|") + l;
        EXPECT_EQ(got, joined + "\n");
    }
}

// Each suite needs its own instantiation; without one its tests would not run on either engine.
INSTANTIATE_TEST_SUITE_P(Engines, RuleStoreTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, RuleSaveTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
