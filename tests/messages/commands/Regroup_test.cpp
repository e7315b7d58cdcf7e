// Regroup Articles on SQLite and MariaDB: which headers share a key, which
// keep their Reference, the workgroup's grouping settings and the choice of
// the workgroup.
#include "messages/commands/Regroup.h"

#include <gtest/gtest.h>

#include "CommandTest.h"
#include "core/text/ArticleGroups.h"

namespace cvp {
namespace {

using test::CommandTest;
using test::EngineName;
using test::Strings;

// Runs the regrouping pass over a real database and checks which headers end up with the same key
// in their Reference column. Rule stores the grouping settings of workgroup 1, Post adds headers,
// Run does the pass in a transaction of its own, and Key or Keys read back what was stored. The
// settings and headers have to be in place before Run, since its result is judged only by its
// counts and the stored keys. The command test goes through RegroupCommand instead, with a fake
// navigator and a recording progress sink. Two plain tests at the end check the choice of
// workgroup and the form of a key without a database.
class RegroupTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // A fatal assertion leaves only the function it stands in, so the base SetUp can fail and
        // still return here. Without this check the options would be touched on a half-built
        // fixture.
        if (HasFatalFailure())
            return;
        // Pins the settings that a stored threshold of 0 falls back to, so the expected groups do
        // not hang on the program's defaults.
        options->GroupLevel = 85;
        options->GroupByChars = false;
        options->GroupCharCount = 25;
    }
    // Replaces all workgroup rows by a single one with ID 1, so it can be called again for each
    // case of a table. The values are bound as parameters, which lets exclusion patterns with
    // backslashes or brackets reach the column without SQL quoting.
    void Rule(int threshold, int style, int chars, const std::string& exclude = "") {
        Exec("delete from workgroups");
        Query q(*conn);
        q.SQL.Add("insert into workgroups (WorkgroupID, Description, GroupExclude, GroupThreshold, GroupStyle,");
        q.SQL.Add("GroupCharCount) values (1, 'Binaries', :E, :T, :S, :C)");
        q.ParamByName("E").SetString(exclude);
        q.ParamByName("T").SetInt(threshold);
        q.ParamByName("S").SetInt(style);
        q.ParamByName("C").SetInt(chars);
        q.ExecSQL();
    }
    // The refs text becomes the header's Reference, so an empty one makes a first post and a
    // filled one a reply or an older group key. Workgroup and deleted flag come last because few
    // tests change them.
    void Post(const std::string& ref, const std::string& sender, const std::string& subject,
              const std::string& refs = "", int wg = 1, int deleted = 0) {
        test::TestHeader h = test::Header(ref, wg, 10, 46000, refs);
        h.sender = sender;
        h.subject = subject;
        h.deleted = deleted;
        test::AddHeader(*conn, h);
    }
    // The Message-ID is pasted into the statement, so it must not hold a single quote.
    std::string Key(const std::string& ref) { return One("select Reference from wgheaders where MessageRef='" + ref + "'"); }
    Strings Keys(const Strings& refs) {
        Strings out;
        for (const auto& r : refs)
            out.push_back(Key(r));
        return out;
    }
    // Commits before returning, so Key afterwards reads stored keys and a second Run starts from
    // the result of the first.
    RegroupCounts Run() {
        Transaction t(*conn);
        RegroupCounts c = RegroupArticles(*conn, 1, *options);
        t.Commit();
        return c;
    }
};

TEST_P(RegroupTest, NumberedPostsOfOneSenderShareTheFirstPostsKey) {
    Rule(0, 0, 0);  // the settings' word style at 85
    Post("<a1@x>", "ann", "holiday pictures 01 [01/12]");
    Post("<a2@x>", "ann", "holiday pictures 02 [02/12]");
    // The subject is as close to the first as the second one is, so only the sender's letter case
    // can keep this post apart. It then leads a group of one and gets a key made from its own
    // Message-ID.
    Post("<b1@x>", "Ann", "holiday pictures 03 [03/12]");  // another sender by letter case
    const RegroupCounts c = Run();
    EXPECT_EQ(c.Rows, 3);
    EXPECT_EQ(Key("<a1@x>"), "<~a1@x>");
    EXPECT_EQ(Key("<a2@x>"), "<~a1@x>");
    EXPECT_EQ(Key("<b1@x>"), "<~b1@x>");
}

// Similarity has to be strictly above the threshold. With 8 of 10 characters equal the score is
// 80, so threshold 80 starts a new group and 79 joins. The third case shows that groups do not
// chain: the last subject is 80 % like the second but only 60 % like the leader, which is below
// 70.
TEST_P(RegroupTest, ThresholdAndTheFirstPostDecideMembership) {
    // Style 2 over 10 characters: "aaaaaaaabb" is 80 % like the first,
    // "aaaaaabbbb" 60 % like the first and 80 % like the second.
    struct Case {
        const char* name;
        int threshold;
        int groupLevel;
        Strings subjects;
        Strings keys;
    } cases[] = {
        {"equal to the threshold starts a group", 80, 85, {"aaaaaaaaaa", "aaaaaaaabb"}, {"<~p0@x>", "<~p1@x>"}},
        {"one point above joins", 79, 85, {"aaaaaaaaaa", "aaaaaaaabb"}, {"<~p0@x>", "<~p0@x>"}},
        {"compared with the first post only", 70, 85, {"aaaaaaaaaa", "aaaaaaaabb", "aaaaaabbbb"},
         {"<~p0@x>", "<~p0@x>", "<~p2@x>"}},
        {"threshold 0 takes GroupLevel (joins)", 0, 79, {"aaaaaaaaaa", "aaaaaaaabb"}, {"<~p0@x>", "<~p0@x>"}},
        {"threshold 0 takes GroupLevel (apart)", 0, 80, {"aaaaaaaaaa", "aaaaaaaabb"}, {"<~p0@x>", "<~p1@x>"}},
    };
    // All cases share one database, so the headers go first and the settings are written anew.
    // Leftover posts would otherwise become leaders for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from wgheaders");
        Rule(c.threshold, 2, 10);
        // Matters only to the cases with threshold 0. There 79 lets the 80 % subject join and 80
        // keeps it apart, the same strict comparison as with a stored threshold.
        options->GroupLevel = c.groupLevel;
        Strings refs;
        for (std::size_t k = 0; k < c.subjects.size(); ++k) {
            // The index becomes part of the Message-ID, so an expected key such as <~p2@x> names
            // the post that leads the group.
            refs.push_back("<p" + std::to_string(k) + "@x>");
            Post(refs.back(), "bob", c.subjects[k]);
        }
        Run();
        EXPECT_EQ(Keys(refs), c.keys);
    }
}

// An existing Reference is judged by how it starts. A value beginning with "<~" is an older group
// key and may be replaced, while one beginning with a real Message-ID belongs to a reply and has
// to survive, or the thread would lose its parent.
TEST_P(RegroupTest, RepliesKeepReferencesAndOldKeysAreReplaced) {
    Rule(50, 2, 10);
    Post("<r1@x>", "cat", "aaaaaaaaaa", "<~old@x>");         // led a group once: a fresh key now
    Post("<r2@x>", "cat", "aaaaaaaaab", "<~elsewhere@x>");  // joins it
    Post("<r3@x>", "cat", "aaaaaaaaac", "<parent@x> <r1@x>");  // a reply
    Post("<r4@x>", "cat", "aaaaaaaaad", "", 1, 1);           // deleted
    Post("<r5@x>", "cat", "aaaaaaaaae", "", 2);              // another workgroup
    const RegroupCounts c = Run();
    // Of the five posts the deleted one and the one in workgroup 2 are not counted, which leaves 3
    // rows. The reply is among those rows but gets no key, so only 2 are grouped.
    EXPECT_EQ(c.Rows, 3);
    EXPECT_EQ(c.Grouped, 2);
    EXPECT_EQ(Keys({"<r1@x>", "<r2@x>", "<r3@x>", "<r4@x>", "<r5@x>"}),
              (Strings{"<~r1@x>", "<~r1@x>", "<parent@x> <r1@x>", "", ""}));
}

// The two subjects have 8 characters and differ in 2, so they score 75 and stay apart at threshold
// 90. The first pattern strips "A1 " and "B2 ", both become "movie" and they join. A pattern that
// fails to compile or strips nothing has to leave the subjects as they are, without an error or an
// endless loop.
TEST_P(RegroupTest, ExclusionPatternIsRemovedBeforeComparing) {
    // "A1 movie" and "B2 movie" are 75 % alike; without their prefixes 100 %.
    struct Case {
        const char* exclude;
        bool together;
    } cases[] = {
        {"^\\w\\d ", true},
        {"(", false},      // does not compile: full subjects
        {"(zz)?", false},  // matches the empty text: must still end
        {"   ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exclude);
        Exec("delete from wgheaders");
        Rule(90, 2, 25, c.exclude);
        Post("<e1@x>", "dan", "A1 movie");
        Post("<e2@x>", "dan", "B2 movie");
        Run();
        // Looking at the second post is enough, because the first one leads its group in either
        // case.
        EXPECT_EQ(Key("<e2@x>"), c.together ? "<~e1@x>" : "<~e2@x>");
    }
}

TEST_P(RegroupTest, LongRunsAndTheirNeighboursGetTheirOwnKeys) {
    // Runs longer than one batch of written keys, next to short ones.
    Rule(0, 0, 0);
    Strings refs, want;
    // Adds n posts of one sender and notes the key each should get, which is that of the run's
    // first post. Numbering from 100 keeps three digits throughout, so the subjects of a run
    // differ only in their number and not in length.
    auto add = [&](const std::string& sender, const std::string& subject, int n) {
        for (int k = 0; k < n; ++k) {
            refs.push_back("<" + sender + std::to_string(100 + k) + "@x>");
            want.push_back("<~" + sender + "100@x>");
            Post(refs.back(), sender, subject + " " + std::to_string(100 + k));
        }
    };
    add("a", "alpha beta gamma", 70);
    add("b", "delta epsilon", 1);
    add("c", "zeta eta theta", 33);
    const RegroupCounts c = Run();
    // 70 + 1 + 33 gives 104, so the single post counts as grouped too.
    EXPECT_EQ(c.Grouped, 104);
    EXPECT_EQ(Keys(refs), want);
    // A second pass finds every key right and leaves them.
    EXPECT_EQ(Run().Grouped, 104);
    EXPECT_EQ(Keys(refs), want);
}

// Counts the steps of the progress window.
class StepCounter : public ProgressSink {
public:
    std::vector<std::string> shown;
    std::vector<int> steps;
    int closed = 0;
    // Joins the texts into one string and adds "|cancel" only when cancelling is offered. An
    // expected text without that ending therefore also proves that no cancel was offered.
    void Show(const std::string& h, const std::string& m, bool cancel) override {
        shown.push_back(h + "|" + m + (cancel ? "|cancel" : ""));
    }
    bool Step(const std::string&, const std::string&, int p) override {
        steps.push_back(p);
        return true;
    }
    void Close() override { ++closed; }
};

// First the three special nodes, which must lead to a refusal that leaves the stored Reference
// alone and opens no progress window. Then a subscription node, which has to be traced to its
// parent workgroup and regrouped for real.
TEST_P(RegroupTest, CommandTakesTheNavigatorsWorkgroupOrRefuses) {
    Rule(0, 0, 0);
    Post("<c1@x>", "eve", "one");
    test::FakeNavigator navigator;
    ListEnvironment e;
    e.Gui = [this]() -> Connection& { return *conn; };
    // The list loads over the same connection as the rest of the test, so there is only one view
    // of the data.
    e.ListLoad = e.Gui;
    e.Host = &host;
    e.Navigator = &navigator;
    e.LoadInline = true;
    list = std::make_unique<MessageListController>(e);
    auto progress = std::make_shared<StepCounter>();
    SetProgressSink(progress);

    for (int tag : {kTrashNodeTag, kSavedItemsNodeTag, kImportedMessagesNodeTag}) {
        // A fresh node each time, so no level or parent tag is carried over from the previous
        // round.
        navigator.node = NavigatorNode{};
        navigator.node->NodeTag = tag;
        CommandEnv env = Env();
        RegroupCommand(env);
    }
    // Stops the test if a refusal is missing, since the next lines index into the list.
    ASSERT_EQ(prompter->shown.size(), 3u);
    EXPECT_EQ(prompter->shown[0].instruction, "Cannot regroup articles");
    EXPECT_EQ(prompter->shown[0].content, "You must first open a Workgroup in order to regroup articles.");
    EXPECT_EQ(Key("<c1@x>"), "");
    EXPECT_TRUE(progress->shown.empty());

    navigator.node = NavigatorNode{};
    navigator.node->Level = 1;  // a subscription below workgroup 1
    navigator.node->NodeTag = 10;
    navigator.node->ParentTag = 1;
    CommandEnv env = Env();
    RegroupCommand(env);
    EXPECT_EQ(Key("<c1@x>"), "<~c1@x>");
    EXPECT_EQ(progress->shown, Strings{"Applying group identifiers...|Please wait..."});
    // A workgroup with a single post gives exactly one step, straight to 100.
    EXPECT_EQ(progress->steps, std::vector<int>{100});
    EXPECT_EQ(progress->closed, 1);
}

TEST_P(RegroupTest, EmptyWorkgroupMakesNoProgressStep) {
    Rule(0, 0, 0);
    auto progress = std::make_shared<StepCounter>();
    SetProgressSink(progress);
    EXPECT_EQ(Run().Rows, 0);
    EXPECT_TRUE(progress->steps.empty());
}

// Engine::ADS is the SQLite side of these tests and Engine::MySQL the MariaDB side. EngineName
// turns the parameter into the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, RegroupTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

// The workgroup is the node's own tag at level 0, the parent's at level 1 and the grandparent's at
// level 2. A deeper node gives 0, while a negative tag where the workgroup should be gives no
// value at all, as for a node of level 1 under parent -2.
TEST(RegroupWorkgroup, NodeLevelsAndTheOpenList) {
    ListEnvironment e;
    MessageListController list(e);
    struct Case {
        int level, tag, parent, grandparent;
        std::optional<int> want;
    } cases[] = {
        {0, 5, 0, 0, 5}, {1, 12, 5, 0, 5}, {2, 12, 13, 5, 5}, {3, 12, 13, 14, 0}, {0, -1, 0, 0, std::nullopt},
        {0, -2, 0, 0, std::nullopt}, {1, 7, -2, 0, std::nullopt}, {0, -3, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        NavigatorNode n;
        n.Level = c.level;
        n.NodeTag = c.tag;
        n.ParentTag = c.parent;
        n.GrandparentTag = c.grandparent;
        EXPECT_EQ(RegroupWorkgroupID(n, list), c.want) << c.level << " " << c.tag;
    }
    EXPECT_EQ(RegroupWorkgroupID(std::nullopt, list), std::nullopt);
    // Without a node the open list decides, and an active folder view overrides it even though a
    // group is open and a workgroup is set.
    list.GroupOpen = true;
    list.CurrentWorkgroupID = 4;
    EXPECT_EQ(RegroupWorkgroupID(std::nullopt, list), 4);
    list.FolderViewActive = true;
    EXPECT_EQ(RegroupWorkgroupID(std::nullopt, list), std::nullopt);
}

// The key is "<~" followed by the Message-ID without its first character, so an empty Message-ID
// gives just "<~". A key is recognised only at the start of the text, which is why a list of
// references with "<~" further on is not one.
TEST(ArticleGroupKey, DropsTheOpeningBracketOnly) {
    EXPECT_EQ(ArticleGroupKey("<abc@host>"), "<~abc@host>");
    EXPECT_EQ(ArticleGroupKey(""), "<~");
    EXPECT_TRUE(IsArticleGroupKey("<~x>"));
    EXPECT_FALSE(IsArticleGroupKey("<x> <~y>"));
}

}  // namespace
}  // namespace cvp
