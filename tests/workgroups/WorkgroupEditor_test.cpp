// The workgroup editor's OK: the checks and writes of the workgroup row, the
// subscription pass with its skipped list, and removing dropped
// subscriptions with their messages, keeping filed ones.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/BodyFiles.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "schema/Schema108.h"
#include "servers/ServersDb.h"
#include "workgroups/WorkgroupEditor.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// An entry is written as "group <server>", and parsing and formatting must agree on that form,
// since the workgroup editor passes its subscription list around as such texts.
TEST(SubscriptionEntryTest, ParseAndCaselessMembership) {
    const struct {
        const char* text;
        const char* group;
        const char* server;
    } cases[] = {
        {"alt.test <News1>", "alt.test", "News1"},
        {"alt.test  <News 1>", "alt.test ", "News 1"},  // only one blank goes
        {"a.b <x<y>", "a.b", "x<y"},                     // the first "<" splits
        {"bare.group", "bare.group", ""},
    };
    for (const auto& c : cases) {
        // In "alt.test  <News 1>" the group ends before the last of the two blanks and so keeps
        // one. Text without "<" is all group name, with an empty server.
        const TSubscriptionEntry e = ParseSubscriptionEntry(c.text);
        EXPECT_EQ(e.GroupName, c.group) << c.text;
        EXPECT_EQ(e.ServerName, c.server) << c.text;
    }
    EXPECT_EQ(SubscriptionEntryText({"alt.test", "News1"}), "alt.test <News1>");

    // The list stays sorted whatever the order of insertion: b.group goes in first and ends up
    // last. Duplicates are judged on group and server together, ignoring case, so "A.GROUP <beta>"
    // is refused while the same group from Alpha is taken.
    std::vector<std::string> list;
    EXPECT_TRUE(AddSubscriptionEntry(list, "b.group <Alpha>"));
    EXPECT_TRUE(AddSubscriptionEntry(list, "a.group <Beta>"));
    EXPECT_FALSE(AddSubscriptionEntry(list, "A.GROUP <beta>"));
    EXPECT_TRUE(AddSubscriptionEntry(list, "a.group <Alpha>"));  // the same group from another server
    EXPECT_EQ(list, (std::vector<std::string>{"a.group <Alpha>", "a.group <Beta>", "b.group <Alpha>"}));
}

// The stored number is not the item's index: item 2 stores 0 and item 16 stores 204. Choosing
// nothing and choosing the global setting both store -1.
TEST(LocalCharSetTest, ItemToStoredNumber) {
    const struct {
        const char* text;
        int index, stored;
    } cases[] = {
        {"", -1, -1},  // nothing chosen
        {"<Use global setting>", 0, -1},
        {"<Default>", 1, 1},
        {"ANSI", 2, 0},
        {"Cyrillic characters", 16, 204},
        {"OEM (Operating System Codepage)", 19, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalCharSetOf(c.text, c.index), c.stored) << c.text;
}

// Groups 10 and 11 share the name alt.test on two servers, so a test can tell whether an entry is
// resolved by server as well as by name. No workgroup is created here; each test adds those it
// needs.
class WorkgroupEditorTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        AddServer(1, "Alpha");
        AddServer(2, "Beta");
        AddGroup(10, 1, "alt.test");
        AddGroup(11, 2, "alt.test");
        AddGroup(20, 1, "comp.lang.c");
        AddGroup(30, 1, "misc.test");
        AddGroup(40, 1, "rec.music");
    }
    void TearDown() override { SetPrompter(nullptr); }
    // An empty text when nothing was asked turns a missing message into a failed comparison
    // instead of a read from an empty list.
    std::string LastInstruction() const { return prompter->shown.empty() ? "" : prompter->shown.back().instruction; }
    // Queues the reply to a later question, so it has to be called before the code that asks.
    void Answer(int result) { prompter->answers.push_back({result, 0, false}); }
    // Rows marked Deleted are listed too, since the query does not filter on the mark: a
    // subscription disappears from this list only when its row is really gone.
    std::vector<std::string> Subscriptions(int wg) {
        return Column("select NewsgroupID from workgrpdtl where WorkgroupID=" + std::to_string(wg) +
                      " order by NewsgroupID");
    }
    // Workgroup 5 (its parts table empty) subscribed to 20 and 30, and the
    // Saved Items folder 6.
    void FiveWithFolderAndTwoSubscriptions() {
    AddWorkgroup(5, "Five");
    // A Saved Items folder is a row of the workgroups table as well. Headers are filed by putting
    // its number, 6, in their FolderID.
    AddWorkgroup(6, "Folder", 1);
    CreateWorkgroupPartsTable(*conn, 5);
    Exec("delete from wgparts05");
    Subscribe(5, 20);
    Subscribe(5, 30);
    }
    std::shared_ptr<ScriptedPrompter> prompter;
};

TEST_P(WorkgroupEditorTest, NewWorkgroupGetsRowPartsTableAndSubscriptionsSkippingHeldGroups) {
    // A group can be held by one workgroup at a time. With group 10 taken here, the new
    // workgroup's entry for it must end up in the skipped list.
    AddWorkgroup(1, "Held");
    Subscribe(1, 10);
    TWorkgroupSettings s;
    s.Description = "  Movies ";
    s.GroupStyle = 2;
    s.GroupCharCount = 10;
    s.PaneSetting = 3;
    s.AutoZoom = 1;
    s.GroupExclude = "  [0-9]+ ";
    // Passing no ID asks for a new row, and the ID given to it comes back. A refusal or failure
    // returns an empty optional.
    const std::optional<int> W = SaveWorkgroup(*conn, s, std::nullopt);
    ASSERT_TRUE(W);
    EXPECT_TRUE(prompter->shown.empty());
    const std::string where = "WorkgroupID=" + std::to_string(*W);
    EXPECT_EQ(One("select Description from workgroups where " + where), "Movies");
    // A new row never stores the grouping style; pane option 3 allows no zoom.
    EXPECT_EQ(One("select GroupStyle from workgroups where " + where), "0");
    EXPECT_EQ(One("select GroupCharCount from workgroups where " + where), "0");
    EXPECT_EQ(One("select AutoZoom from workgroups where " + where), "0");
    EXPECT_EQ(One("select GroupExclude from workgroups where " + where), "[0-9]+");
    EXPECT_EQ(One("select SaveFolder from workgroups where " + where), "~");
    EXPECT_EQ(Count(PartsTableName(*W)), 0);  // the table exists

    // Alpha's alt.test is group 10 and is skipped, while Beta's, group 11, and comp.lang.c, group
    // 20, are added. A skipped entry does not stop the pass, and Completed stays true.
    const TSubscriptionPass pass = ApplySubscriptions(
        *conn, *W, false, {"alt.test <Alpha>", "alt.test <Beta>", "comp.lang.c <Alpha>"}, true, {});
    EXPECT_TRUE(pass.Completed);
    EXPECT_EQ(pass.Skipped, std::vector<std::string>{"alt.test <Alpha>"});
    EXPECT_EQ(Subscriptions(*W), (std::vector<std::string>{"11", "20"}));
    EXPECT_EQ(Subscriptions(1), std::vector<std::string>{"10"});
    EXPECT_EQ(One("select LastUpdate from workgrpdtl where NewsgroupID=11"), "~");
    EXPECT_EQ(One("select MessageHigh from workgrpdtl where NewsgroupID=11"), "0");
    // The entries come back in the form ApplySubscriptions takes, which lets the edit below feed
    // the list straight back in as an unchanged one.
    EXPECT_EQ(ReadSubscriptionEntries(*conn, *W),
              (std::vector<std::string>{"alt.test <Beta>", "comp.lang.c <Alpha>"}));

    // Editing: the style is stored now; the unchanged list writes nothing.
    Exec("update workgrpdtl set LastHeader='77' where NewsgroupID=11");
    // Editing starts from the stored settings, so the fields not touched here are written back
    // with the values they had.
    auto read = ReadWorkgroupSettings(*conn, *W);
    ASSERT_TRUE(read);
    read->GroupStyle = 2;
    read->GroupCharCount = 10;
    ASSERT_EQ(SaveWorkgroup(*conn, *read, *W), W);  // keeping its own name is fine
    EXPECT_EQ(One("select GroupStyle from workgroups where " + where), "2");
    EXPECT_EQ(One("select GroupCharCount from workgroups where " + where), "10");
    const TSubscriptionPass again =
        ApplySubscriptions(*conn, *W, true, ReadSubscriptionEntries(*conn, *W), true, {});
    EXPECT_TRUE(again.Completed && again.Removed.empty() && again.Skipped.empty());
    EXPECT_TRUE(prompter->shown.empty());
    // The value 77 works as a marker: had the pass deleted the row and inserted it again,
    // LastHeader would have been lost.
    EXPECT_EQ(One("select LastHeader from workgrpdtl where NewsgroupID=11"), "77");
}

// Each case breaks one rule and must leave the workgroups table as it was. Names are compared
// trimmed and without case, as " trash " and "saved ITEMS" show, and a new name may not repeat a
// folder's either: "Keepers" is one. Crosspost limits of 100 and -1 are refused, while the 0 of
// the other cases passes.
TEST_P(WorkgroupEditorTest, RefusalsWriteNothing) {
    AddWorkgroup(4, "Keepers", 1);
    test::TempDir dir;
    const struct {
        const char* name;
        int crossPost;
        std::string folder;
        const char* instruction;
    } cases[] = {
        {"   ", 0, "", "\"Description\" cannot be blank"},
        {" trash ", 0, "", "Invalid Workgroup name"},
        {"saved ITEMS", 0, "", "Invalid Workgroup name"},
        {"Fine", 100, "", "Invalid crosspost group limit value"},
        {"Fine", -1, "", "Invalid crosspost group limit value"},
        {"Keepers", 0, "", "Workgroup \"Keepers\" already exists"},
        {"Fine", 0, " / ", "Unable to create attachments folder"},
        {"Fine", 0, (dir.Path() / "missing").string(), "Create attachments folder?"},  // answered No
    };
    for (const auto& c : cases) {
        TWorkgroupSettings s;
        s.Description = c.name;
        s.CrossPostLimit = c.crossPost;
        s.SaveFolder = c.folder;
        // Only the last case asks a question, but the reply is queued for all of them to keep the
        // loop uniform.
        Answer(kResultNo);
        EXPECT_FALSE(SaveWorkgroup(*conn, s, std::nullopt)) << c.name;
        EXPECT_EQ(LastInstruction(), c.instruction) << c.name;
        // The reply is left over in the cases that only show a message. Without this it would pile
        // up and still be there for the question further down, which needs a Yes.
        prompter->answers.clear();
    }
    // The one row left is the folder "Keepers" added at the start.
    EXPECT_EQ(Count("workgroups"), 1);

    // Yes creates the folder, stored without its trailing "/".
    TWorkgroupSettings s;
    s.Description = "Fine";
    // Neither "a" nor "b" exists yet, so the whole path has to be created, not just its last
    // folder.
    s.SaveFolder = (dir.Path() / "a" / "b").string() + "/";
    Answer(kResultYes);
    const auto W = SaveWorkgroup(*conn, s, std::nullopt);
    ASSERT_TRUE(W);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "a" / "b"));
    EXPECT_EQ(One("select SaveFolder from workgroups where WorkgroupID=" + std::to_string(*W)),
              (dir.Path() / "a" / "b").string());
}

TEST_P(WorkgroupEditorTest, LookUpErrorsStopThePassKeepingEarlierRows) {
    AddWorkgroup(2, "Target");
    prompter->shown.clear();
    // Entries are handled in order and each is kept once written. The first adds group 10, the
    // second names an unknown server and stops the pass, and group 10 is not rolled back.
    TSubscriptionPass pass = ApplySubscriptions(*conn, 2, false, {"alt.test <Alpha>", "x.y <Gone>"}, true, {});
    EXPECT_FALSE(pass.Completed);
    EXPECT_EQ(LastInstruction(), "Unable to retrieve ServerID for \"Gone\"");
    EXPECT_EQ(Subscriptions(2), std::vector<std::string>{"10"});
    // The same stop for an unknown group on a known server. rec.music could be found but comes
    // after the failing entry, so it is never added.
    pass = ApplySubscriptions(*conn, 2, true, {"alt.test <Alpha>", "no.such.group <Alpha>", "rec.music <Alpha>"}, true,
                              {});
    EXPECT_FALSE(pass.Completed);
    EXPECT_EQ(LastInstruction(), "Unable to retrieve newsgroup ID numbers");
    EXPECT_EQ(Subscriptions(2), std::vector<std::string>{"10"});  // nothing removed either
}

// Three dropped subscriptions (20, 30, 40) and the answers to the questions.
TEST_P(WorkgroupEditorTest, RemovalAnswers) {
    // Questions come in the order 20, 30, 40, and 100 is the result of the extra "Yes To All"
    // button. For {No, 100}: 20 is kept, 100 answers the question about 30, and 40 then goes
    // without being asked about, which makes two questions. For {Yes, Cancel}: 20 is gone already
    // when Cancel at 30 keeps the rest.
    const struct {
        std::vector<int> answers;
        std::vector<std::string> left;
        std::size_t questions;
    } cases[] = {
        {{100}, {"10"}, 1},                           // Yes To All at once
        {{kResultNo, 100}, {"10", "20"}, 2},          // No keeps one, then all the rest go
        {{kResultCancel}, {"10", "20", "30", "40"}, 1},  // Cancel keeps every one
        {{kResultYes, kResultCancel}, {"10", "30", "40"}, 2},
    };
    for (const auto& c : cases) {
        // Each case needs all four subscriptions back, so the rows left by the one before are
        // cleared first.
        Exec("delete from workgrpdtl");
        Exec("delete from workgroups");
        AddWorkgroup(3, "Mixed");
        for (int g : {10, 20, 30, 40})
            Subscribe(3, g);
        prompter->shown.clear();
        prompter->answers.clear();
        for (int a : c.answers)
            Answer(a);
        const TSubscriptionPass pass = ApplySubscriptions(*conn, 3, true, {"alt.test <Alpha>"}, true, {});
        // Cancel here declines the remaining removals but does not count as a failed pass, unlike
        // the look-up errors of the test before.
        EXPECT_TRUE(pass.Completed);
        EXPECT_EQ(Subscriptions(3), c.left) << c.answers.size();
        EXPECT_EQ(prompter->shown.size(), c.questions);
    }
    // The prompts were cleared for each case, so these are those of the last one, whose first
    // question is about group 20. Only the extra button appears in the list; the ordinary answers
    // do not.
    EXPECT_EQ(prompter->shown.front().instruction, "Unsubscribe from \"comp.lang.c\"?");
    ASSERT_EQ(prompter->shown.front().buttons.size(), 1u);
    EXPECT_EQ(prompter->shown.front().buttons[0].caption, "Yes To &All");
}

TEST_P(WorkgroupEditorTest, RemovalKeepsFiledRetrievedMessagesWithBodiesAndParts) {
    test::TempDir dir;
    const std::filesystem::path bodies = dir.Path() / "bodies";
    FiveWithFolderAndTwoSubscriptions();
    // The headers differ in one respect each: <kept@x> is retrieved and gets filed, <unfiled@x> is
    // retrieved only, <deleted@x> is filed but marked deleted, and <other@x> belongs to the
    // subscription that stays. Only the first and the last may survive.
    AddHeader("<kept@x>", 5, 20, 1);
    AddHeader("<unfiled@x>", 5, 20, 1);
    AddHeader("<deleted@x>", 5, 20, 1, 1);
    AddHeader("<other@x>", 5, 30, 1);
    Exec("update wgheaders set FolderID=6 where MessageRef in ('<kept@x>', '<deleted@x>')");
    for (const char* ref : {"<kept@x>", "<unfiled@x>", "<deleted@x>", "<other@x>"}) {
        const std::string r = ref;
        Exec("insert into wgparts05 (HeaderID, MessageID, MessageRef) values ('" + r + "', '1', 'p" + r + "')");
        Exec("insert into wgbodies (PartID, HeaderID) values ('p" + r + "', '" + r + "')");
        Exec("insert into wgattach (HeaderID, FileName, Extension) values ('" + r + "', 'f', 'bin')");
        Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('" + r + "', 'h', 'b')");
        // The folder has to be there before the file is opened, as an output stream creates no
        // folders.
        std::filesystem::create_directories(BodyFolder(bodies, 5, r));
        // The length is given because a plain literal would end at the embedded zero byte: six
        // characters and the literal's own terminator make 7. Binary mode keeps the line break as
        // it is on every platform.
        std::ofstream(BodyFilePath(bodies, 5, r, "p" + r), std::ios::binary) << std::string("a\r\nb\0c", 7);
    }

    Answer(kResultYes);
    // Leaving comp.lang.c out of the list is what drops group 20. One dropped group means one
    // question, answered by the Yes queued above.
    const TSubscriptionPass pass = ApplySubscriptions(*conn, 5, true, {"misc.test <Alpha>"}, true, bodies);
    ASSERT_TRUE(pass.Completed);
    EXPECT_EQ(pass.Removed, std::vector<int>{20});
    EXPECT_EQ(Subscriptions(5), std::vector<std::string>{"30"});

    // The filed, retrieved message stays in its folder under -1 with its
    // rows, its parts in wgparts00 and its body folder under -1.
    EXPECT_EQ(Column("select MessageRef from wgheaders order by MessageRef"),
              (std::vector<std::string>{"<kept@x>", "<other@x>"}));
    EXPECT_EQ(One("select WorkgroupID from wgheaders where MessageRef='<kept@x>'"), "-1");
    EXPECT_EQ(One("select NewsgroupID from wgheaders where MessageRef='<kept@x>'"), "-1");
    EXPECT_EQ(One("select FolderID from wgheaders where MessageRef='<kept@x>'"), "6");
    EXPECT_EQ(Column("select HeaderID from wgparts00"), std::vector<std::string>{"<kept@x>"});
    // Group 30 shares this parts table, so the removal has to pick out the rows of its own group
    // and not empty the table.
    EXPECT_EQ(Column("select HeaderID from wgparts05"), std::vector<std::string>{"<other@x>"});
    for (const char* table : {"wgbodies", "wgattach", "wgmessage"})
        EXPECT_EQ(Column(std::string("select HeaderID from ") + table + " order by HeaderID"),
                  (std::vector<std::string>{"<kept@x>", "<other@x>"}))
            << table;
    // The part file keeps its name and only its folder changes, from the one under 5 to the one
    // under -1.
    EXPECT_TRUE(std::filesystem::exists(BodyFilePath(bodies, -1, "<kept@x>", "p<kept@x>")));
    EXPECT_FALSE(std::filesystem::exists(BodyFolder(bodies, 5, "<kept@x>")));
    EXPECT_FALSE(std::filesystem::exists(BodyFolder(bodies, 5, "<unfiled@x>")));
    EXPECT_FALSE(std::filesystem::exists(BodyFolder(bodies, 5, "<deleted@x>")));
    EXPECT_TRUE(std::filesystem::exists(BodyFolder(bodies, 5, "<other@x>")));
}

TEST_P(WorkgroupEditorTest, RemovalWithoutUsableBodiesRootTouchesNoFiles) {
    test::TempDir dir;
    AddWorkgroup(7, "Seven");
    CreateWorkgroupPartsTable(*conn, 7);
    Subscribe(7, 20);
    AddHeader("<gone@x>", 7, 20, 1);
    // A relative root would depend on the current directory. The database rows must go all the
    // same, but nothing may be created or deleted under such a path.
    const std::filesystem::path rel = "relative-bodies";
    RemoveSubscription(*conn, 7, 20, true, rel);
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_EQ(Count("workgrpdtl"), 0);
    EXPECT_FALSE(std::filesystem::exists(rel));
}

// Unsubscribing an aggregated group from the navigator also finishes a
// removal left marked before; removing a workgroup takes everything of it
// but its filed, retrieved messages.
TEST_P(WorkgroupEditorTest, UnsubscribeAndDeleteWorkgroup) {
    // The counts at the end cover these whole tables, so rows present before the test would spoil
    // them.
    for (const char* t : {"autofilters", "autofilterdtl", "wgautomate", "schedule"})
        Exec(std::string("delete from ") + t);
    test::TempDir dir;
    const std::filesystem::path bodies = dir.Path() / "bodies";
    AddWorkgroup(5, "Five");
    AddWorkgroup(6, "Folder", 1);
    AddWorkgroup(8, "Eight");
    CreateWorkgroupPartsTable(*conn, 5);
    CreateWorkgroupPartsTable(*conn, 8);
    Exec("delete from wgparts05");
    Exec("delete from wgparts08");
    Subscribe(5, 10);
    Subscribe(5, 11);
    Subscribe(8, 20);
    Subscribe(8, 30);
    Exec("update workgrpdtl set Deleted=1 where NewsgroupID=30");  // an interrupted removal
    AddHeader("<a@x>", 5, 10);
    AddHeader("<b@x>", 5, 11);
    AddHeader("<c@x>", 8, 30);
    AddHeader("<d@x>", 8, 20, 1);
    AddHeader("<e@x>", 8, 20);   // partly fetched: body rows too
    AddHeader("<f@x>", 8, 0);    // belongs to no subscription
    Exec("update wgheaders set FolderID=6 where MessageRef='<d@x>'");
    // Three headers that the removal of workgroup 8 must tell apart: <d@x> is filed and retrieved,
    // <e@x> is neither but has body rows, and <f@x> has no subscription through which it could be
    // found. Each gets a body row, a parts row and a folder.
    for (const char* ref : {"<d@x>", "<e@x>", "<f@x>"}) {
        const std::string r = ref;
        Exec("insert into wgbodies (PartID, HeaderID) values ('p" + r + "', '" + r + "')");
        Exec("insert into wgparts08 (HeaderID, MessageID, MessageRef) values ('" + r + "', '1', 'p" + r + "')");
        std::filesystem::create_directories(BodyFolder(bodies, 8, r));
    }
    // Filter 3 is used only by workgroup 8's automation. Deleting that workgroup must take the
    // filter and its detail row along with the automation row.
    Exec("insert into autofilters (FilterID, FilterName) values (3, 'f')");
    Exec("insert into autofilterdtl (FilterID, Sequence, FilterJoin, FilterField, FilterOp, FilterValue) "
         "values (3, 1, 'AND', 'Subject', '=', 'x')");
    Exec("insert into wgautomate (WorkgroupID, NewsgroupID, FilterID) values (8, 20, 3)");
    Exec("insert into schedule (EventType, WorkgroupID) values ('GETHEADERS', 8)");
    Exec("insert into schedule (EventType, WorkgroupID) values ('GETHEADERS', 5)");

    // Reset first, so that finding the event set afterwards shows that the unsubscribe set it.
    Control().DeleteEvent.Reset();
    // Two groups are asked for and three removed: group 30, marked Deleted above, is finished too,
    // although it belongs to workgroup 8.
    EXPECT_EQ(UnsubscribeGroups(*conn, {10, 11}, true, bodies).size(), 3u);
    EXPECT_TRUE(Control().DeleteEvent.IsSet());
    EXPECT_EQ(Subscriptions(5), std::vector<std::string>{});
    EXPECT_EQ(Subscriptions(8), std::vector<std::string>{"20"});
    EXPECT_EQ(Column("select MessageRef from wgheaders order by MessageRef"),
              (std::vector<std::string>{"<d@x>", "<e@x>", "<f@x>"}));

    DeleteWorkgroup(*conn, 8, true, bodies);
    // <e@x> and <f@x> go with the workgroup. Only the filed, retrieved <d@x> stays, moved to -1
    // with its parts in the shared table.
    EXPECT_EQ(Column("select MessageRef from wgheaders"), std::vector<std::string>{"<d@x>"});
    EXPECT_EQ(One("select WorkgroupID from wgheaders"), "-1");
    EXPECT_EQ(Column("select HeaderID from wgbodies"), std::vector<std::string>{"<d@x>"});
    EXPECT_EQ(Column("select HeaderID from wgparts00"), std::vector<std::string>{"<d@x>"});
    EXPECT_TRUE(std::filesystem::is_directory(BodyFolder(bodies, -1, "<d@x>")));
    EXPECT_FALSE(std::filesystem::exists(bodies / "8"));
    EXPECT_EQ(Count("workgroups", "WorkgroupID=8"), 0);
    // Of the two scheduled events only workgroup 5's is left.
    EXPECT_EQ(Count("schedule"), 1);
    EXPECT_EQ(Count("wgautomate") + Count("autofilters") + Count("autofilterdtl"), 0);
    EXPECT_THROW(Count("wgparts08"), std::exception);  // dropped
    EXPECT_EQ(Count("workgroups", "WorkgroupID=5"), 1);
}

// Big removals go a batch a transaction with Cancel between batches. What
// a Cancel leaves is consistent (no text, body or parts row without its
// header; the subscription still marked) and the next removal of any group
// finishes it.
struct RecordingProgress : ProgressSink {
    int cancelAtStep = 0;  // 0: never
    int steps = 0;
    bool open = false;
    std::vector<std::string> shown;  // header and whether it offered Cancel
    std::vector<int> percents;
    void Show(const std::string& h, const std::string&, bool cancel) override {
        open = true;
        shown.push_back(h + (cancel ? " [Cancel]" : ""));
    }
    // Returning false asks the running removal to stop. With cancelAtStep 3 the first two calls
    // return true and the third false. With 0 the condition ends early and steps is not counted at
    // all.
    bool Step(const std::string&, const std::string&, int percent) override {
        // A step may be reported only between Show and Close.
        EXPECT_TRUE(open);
        // A step that reports no progress yet, such as the one naming the group, is left out, so
        // the list holds only the figures reported after batches.
        if (percent > 0)
            percents.push_back(percent);
        return cancelAtStep == 0 || ++steps < cancelAtStep;
    }
    void Close() override { open = false; }
};

TEST_P(WorkgroupEditorTest, BatchedRemovalStopsConsistentlyOnCancelAndIsFinishedLater) {
    test::TempDir dir;
    const std::filesystem::path bodies = dir.Path() / "bodies";
    FiveWithFolderAndTwoSubscriptions();
    // One header is filed and kept, which leaves 2499 to delete: two batches of 1000 and a last
    // one of 499. That is enough to cancel between batches with work still to do.
    constexpr int kHeaders = 2500;
    {
        // Every header with a parts row, a body row, a text and a body folder.
        conn->StartTransaction();
        std::string h, p, b, m;
        // The value lists are joined into one insert per table, since 10000 separate statements
        // would make the test slow on either engine.
        for (int i = 0; i < kHeaders; ++i) {
            const std::string r = "'<m" + std::to_string(i) + "@x>'";
            const std::string sep = i ? "," : "";
            // The last four values are workgroup 5, group 20, no folder and not retrieved, in the
            // column order of the insert below.
            h += sep + "(" + r + ", 's', 'x@y', 's', 5, 20, 0, 0)";
            p += sep + "(" + r + ", '1', 'p" + std::to_string(i) + "')";
            b += sep + "('p" + std::to_string(i) + "', " + r + ")";
            m += sep + "(" + r + ", 'h', 'b')";
        }
        Exec("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID, "
             "Retrieved) values " + h);
        Exec("insert into wgparts05 (HeaderID, MessageID, MessageRef) values " + p);
        Exec("insert into wgbodies (PartID, HeaderID) values " + b);
        Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values " + m);
        conn->Commit();
    }
    for (int i = 0; i < kHeaders; ++i)
        std::filesystem::create_directories(BodyFolder(bodies, 5, "<m" + std::to_string(i) + "@x>"));
    Exec("update wgheaders set Retrieved=1, FolderID=6 where MessageRef='<m7@x>'");  // filed: kept

    // Step 1 names the group, steps 2 and 3 follow the first two batches:
    // Cancel there leaves 500 headers.
    auto sink = std::make_shared<RecordingProgress>();
    sink->cancelAtStep = 3;
    SetProgressSink(sink);
    // A stopped removal is not reported as done, so the list of removed groups is empty.
    EXPECT_TRUE(UnsubscribeGroups(*conn, {20}, true, bodies).empty());
    EXPECT_FALSE(sink->open);
    EXPECT_EQ(sink->shown, std::vector<std::string>{"Unsubscribing from newsgroups... [Cancel]"});
    // 1000 of 2499 is 40.02 and 2000 of 2499 is 80.03, both cut to whole percents. The second
    // figure arrives with the call that answers Cancel.
    EXPECT_EQ(sink->percents, (std::vector<int>{40, 80}));  // 1000 and 2000 of 2499
    // 2500 less the kept header less two full batches is 499. Batches already committed are not
    // undone by the Cancel.
    EXPECT_EQ(Count("wgheaders", "NewsgroupID=20"), kHeaders - 1 - 2000);
    // The mark is what lets a later removal find this group again, so it must outlast the Cancel.
    EXPECT_EQ(One("select Deleted from workgrpdtl where NewsgroupID=20"), "1");
    // Rows pointing to a header that no longer exists would show that a batch had split a header
    // from its data.
    for (const char* table : {"wgparts05", "wgbodies", "wgmessage"})
        EXPECT_EQ(Count(table, "HeaderID not in (select MessageRef from wgheaders)"), 0) << table;
    EXPECT_EQ(Count("wgparts05"), kHeaders - 1 - 2000);
    int folders = 0;
    // Folders are counted on disk because body files are outside the database transaction and have
    // to be kept in step with it separately. The kept message's folder is under -1 by now and is
    // not among them.
    for (const auto& e : std::filesystem::directory_iterator(bodies / "5")) {
        (void)e;
        ++folders;
    }
    EXPECT_EQ(folders, kHeaders - 1 - 2000);  // each remaining header keeps its body folder
    // The filed message has been moved although the removal was stopped, so a Cancel cannot leave
    // it among the headers still to be deleted.
    EXPECT_EQ(One("select WorkgroupID from wgheaders where MessageRef='<m7@x>'"), "-1");
    EXPECT_EQ(Column("select HeaderID from wgparts00"), std::vector<std::string>{"<m7@x>"});
    EXPECT_TRUE(std::filesystem::is_directory(BodyFolder(bodies, -1, "<m7@x>")));

    // Unsubscribing another group finishes the stopped one first.
    SetProgressSink(std::make_shared<RecordingProgress>());
    // Only group 30 is asked for, but the marked group 20 is finished first and is reported in the
    // result as well.
    EXPECT_EQ(UnsubscribeGroups(*conn, {30}, true, bodies), (std::vector<int>{20, 30}));
    EXPECT_EQ(Count("workgrpdtl"), 0);
    EXPECT_EQ(Column("select MessageRef from wgheaders"), std::vector<std::string>{"<m7@x>"});
    EXPECT_EQ(Count("wgparts05"), 0);
    EXPECT_EQ(Column("select HeaderID from wgbodies"), std::vector<std::string>{"<m7@x>"});
    // The folder may be gone or just empty. The order matters: is_empty throws for a path that
    // does not exist, so existence is tested first.
    EXPECT_FALSE(std::filesystem::exists(bodies / "5") && !std::filesystem::is_empty(bodies / "5"));

    // A workgroup removal stopped at its first step keeps the workgroup;
    // running it again removes it.
    Subscribe(5, 40);
    AddHeader("<w@x>", 5, 40);
    auto stop = std::make_shared<RecordingProgress>();
    // Stopping at the very first step tests the earliest Cancel, before a batch has been reported.
    stop->cancelAtStep = 1;
    SetProgressSink(stop);
    EXPECT_FALSE(DeleteWorkgroup(*conn, 5, true, bodies));
    EXPECT_EQ(stop->shown, std::vector<std::string>{"Removing Workgroup... [Cancel]"});
    EXPECT_EQ(Count("workgroups", "WorkgroupID=5"), 1);
    // The subscription is marked although the workgroup row is still there, so the second call
    // carries on from a removal already begun.
    EXPECT_EQ(One("select Deleted from workgrpdtl where NewsgroupID=40"), "1");
    SetProgressSink(std::make_shared<RecordingProgress>());
    EXPECT_TRUE(DeleteWorkgroup(*conn, 5, true, bodies));
    EXPECT_EQ(Count("workgroups", "WorkgroupID=5"), 0);
    EXPECT_EQ(Column("select MessageRef from wgheaders"), std::vector<std::string>{"<m7@x>"});
    // TearDown resets only the prompter, so the progress sink has to be taken out here or it would
    // stay in place for later tests.
    SetProgressSink(nullptr);
}

// Each test runs once per engine. The name function labels Engine::ADS as SQLite and the other
// value as MariaDB, which keeps the two sets of test names distinct.
INSTANTIATE_TEST_SUITE_P(Engines, WorkgroupEditorTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         [](const auto& info) { return info.param == Engine::ADS ? "SQLite" : "MariaDB"; });

}  // namespace
}  // namespace cvp
