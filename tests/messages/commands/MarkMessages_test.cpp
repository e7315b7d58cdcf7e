// Marking rows read, unread, new, old and kept, on SQLite and MariaDB.
#include "messages/commands/MarkMessages.h"

#include <gtest/gtest.h>

#include "RowCommandTest.h"

namespace cvp {
namespace {

using test::EngineName;
using test::FixtureRow;
using test::Strings;

// Runs the mark and keep commands on small hand-built lists and checks both sides of a change: the
// flags and tag of the row in memory, and the column in wgheaders. A test builds its rows, takes
// an Env(), calls the command, then compares States() or FlagsText() with Column() or Count().
// Navigator calls, prompts and progress go to fakes whose records are checked too. The tests of a
// failing update arm it only after a first marking has succeeded, so that there is a written state
// to fall back to.
class MarkTest : public test::RowCommandTest {
protected:
    // "flags tag" of every row.
    Strings States() {
        Strings out;
        const MessageList& rows = list->Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            out.push_back(rows.FlagsText(i) + " " + std::to_string(rows.Tag(i)));
        return out;
    }
    std::string Column(const std::string& col, const std::string& ref) {
        return One("select " + col + " from wgheaders where MessageRef='" + ref + "'");
    }
};

// The fourth flag digit holds two facts: 1 for read plus 2 for kept. Read turns 0 into 1 and 2
// into 3, and Clear Keep turns 3 into 1, so neither command disturbs the other's half. The eighth
// digit is the new state, where Old clears 1 and 2 alike. The tag follows it only from some
// values: New moves 0 to 2 and 10 to 12 but leaves 3, and Old moves 2 to 0 and 12 to 10 but leaves
// 4.
TEST_P(MarkTest, TransitionsAndRowsAlreadyInStateCostNothing) {
    // The database value starts at "7" so that an UPDATE shows.
    struct Case {
        // Not used when keep is set; the Keep cases put Read here only to fill the field.
        MarkKind kind;
        bool keep;  // Keep / Clear Keep in place of kind
        bool keepOn;
        const char* column;
        const char* flags;
        int tag;
        const char* newFlags;  // nullptr: untouched
        int newTag;
        // Text expected in the column afterwards; nullptr means the 7 is still there, so no UPDATE
        // reached the row.
        const char* written;
    } cases[] = {
        {MarkKind::Read, false, false, "IsRead", "110000000", 0, "110100000", 0, "1"},
        {MarkKind::Read, false, false, "IsRead", "110200000", 0, "110300000", 0, "1"},
        {MarkKind::Read, false, false, "IsRead", "110300000", 0, nullptr, 0, nullptr},
        {MarkKind::Unread, false, false, "IsRead", "110100000", 0, "110000000", 0, "0"},
        {MarkKind::Unread, false, false, "IsRead", "110300000", 0, "110200000", 0, "0"},
        {MarkKind::Unread, false, false, "IsRead", "110000000", 0, nullptr, 0, nullptr},
        {MarkKind::New, false, false, "IsNew", "110000000", 0, "110000010", 2, "1"},
        {MarkKind::New, false, false, "IsNew", "110000000", 10, "110000010", 12, "1"},
        {MarkKind::New, false, false, "IsNew", "110000000", 3, "110000010", 3, "1"},
        {MarkKind::New, false, false, "IsNew", "110000010", 0, nullptr, 0, nullptr},
        {MarkKind::Old, false, false, "IsNew", "110000020", 4, "110000000", 4, "0"},
        {MarkKind::Old, false, false, "IsNew", "110000010", 2, "110000000", 0, "0"},
        {MarkKind::Old, false, false, "IsNew", "110000010", 12, "110000000", 10, "0"},
        {MarkKind::Old, false, false, "IsNew", "110000000", 2, nullptr, 0, nullptr},
        {MarkKind::Read, true, true, "Keep", "110100000", 0, "110300000", 0, "1"},
        {MarkKind::Read, true, true, "Keep", "110000000", 0, "110200000", 0, "1"},
        {MarkKind::Read, true, true, "Keep", "110300000", 0, nullptr, 0, nullptr},
        {MarkKind::Read, true, false, "Keep", "110300000", 0, "110100000", 0, "0"},
        {MarkKind::Read, true, false, "Keep", "110200000", 0, "110000000", 0, "0"},
        {MarkKind::Read, true, false, "Keep", "110100000", 0, nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.flags + " tag " + std::to_string(c.tag));
        Exec("delete from wgheaders");
        // <b> is not selected, so its 7 must survive every case; an UPDATE that reached too many
        // rows would show there.
        Build({{.ref = "<a>", .flags = c.flags, .selected = true, .tag = c.tag}, {.ref = "<b>"}});
        Exec(std::string("update wgheaders set ") + c.column + "=7");
        CommandEnv env = Env();
        if (c.keep)
            MarkKeepMessages(env, c.keepOn);
        else
            MarkSelectedMessages(env, c.kind);
        const std::string flags = c.newFlags ? c.newFlags : c.flags;
        const int tag = c.newFlags ? c.newTag : c.tag;
        EXPECT_EQ(States().front(), flags + " " + std::to_string(tag));
        EXPECT_EQ(Column(c.column, "<a>"), c.written ? c.written : "7");
        EXPECT_EQ(Column(c.column, "<b>"), "7");
        // Bold follows the unread state, so it is checked only where Read or Unread changed the
        // row.
        if (c.newFlags && !c.keep && (c.kind == MarkKind::Read || c.kind == MarkKind::Unread)) {
            EXPECT_EQ(list->Rows().Bold(0), c.kind == MarkKind::Unread);
        }
    }
}

TEST_P(MarkTest, CollapsedThreadsBringTheirRowsAndTheFilterDecides) {
    // The selected row is a collapsed placeholder without a ref. Below it are <x>, <h> as a reply
    // to <x>, and <y>; <z> has no parent and must stay unread.
    const std::vector<FixtureRow> rows = {
        {.ref = "", .subject = "gap", .dummy = true, .expanded = false, .selected = true},
        {.ref = "<x>", .parent = 0},
        {.ref = "<h>", .parent = 1, .hidden = true},
        {.ref = "<y>", .parent = 0},
        {.ref = "<z>"},
    };
    for (bool filtered : {true, false}) {
        SCOPED_TRACE(filtered ? "hidden rows out of view" : "hidden rows shown");
        Exec("delete from wgheaders");
        Build(rows);
        list->SetFilteredVisibility(filtered);
        CommandEnv env = Env();
        MarkSelectedMessages(env, MarkKind::Read);
        EXPECT_EQ(Column("IsRead", "<x>"), "1");
        EXPECT_EQ(Column("IsRead", "<y>"), "1");
        // With the filter on, the hidden reply is passed over although its parent <x> is marked.
        EXPECT_EQ(Column("IsRead", "<h>"), filtered ? "0" : "1");
        EXPECT_EQ(Column("IsRead", "<z>"), "0");
        EXPECT_EQ(list->Rows().FlagsText(0), "DUMMY");
    }
}

TEST_P(MarkTest, TheNavigatorHearsOfTheLastUnreadRowOnly) {
    Build({{.ref = "<a>", .selected = true}, {.ref = "<b>"}});
    // Set by hand to match the two unread rows. The first marking takes it to 1 and the navigator
    // hears nothing; the second takes it to 0 and the group is unbolded.
    list->UnreadCount = 2;
    CommandEnv env = Env();
    MarkSelectedMessages(env, MarkKind::Read);
    EXPECT_TRUE(nav.calls.empty());
    EXPECT_EQ(list->UnreadCount, 1u);
    list->Rows().ClearSelection();
    list->Rows().SetSelected(1, true);
    MarkSelectedMessages(env, MarkKind::Read);
    EXPECT_EQ(nav.calls, (Strings{"UnboldGroup 1/10"}));
    EXPECT_EQ(host.status, "0 Messages, 0 Unread");
    // Marking read rows again changes nothing, and the counter stays at 0.
    MarkSelectedMessages(env, MarkKind::Read);
    EXPECT_EQ(list->UnreadCount, 0u);
    // Unread always asks the navigator, here for a whole workgroup.
    list->CurrentNewsgroupID = -1;
    MarkSelectedMessages(env, MarkKind::Unread);
    EXPECT_EQ(nav.calls.back(), "UpdateWorkgroup 1");
    // <b> is still the selected row, so the count goes from 0 to 1 while <a> stays read.
    EXPECT_EQ(list->UnreadCount, 1u);
    // Without a selected row nothing happens, not even the progress window.
    list->Rows().ClearSelection();
    auto progress = std::make_shared<test::CancelAt>(100);
    SetProgressSink(progress);
    MarkSelectedMessages(env, MarkKind::Read);
    EXPECT_TRUE(progress->headers.empty());
}

TEST_P(MarkTest, MarkAllReadAsksUntilToldNotTo) {
    Build({{.ref = "<a>"}, {.ref = "<t>", .expanded = false}, {.ref = "<c>", .parent = 1}, {.ref = "<h>", .hidden = true}});
    list->SetFilteredVisibility(true);
    CommandEnv env = Env();
    // "Don't ask me again" with No: nothing marked, the key written.
    TaskAnswer no;
    no.result = kResultNo;
    // The check box counts even with No: the answer stops this marking, and the key turns the
    // question off for later ones.
    no.verificationChecked = true;
    prompter->answers.push_back(no);
    MarkAllMessages(env, true);
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), 0);
    EXPECT_EQ(ini->values["MessageList/MarkAllReadPrompt"], "0");
    // Next time no question; rows in collapsed threads too, not the hidden one.
    MarkAllMessages(env, true);
    EXPECT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(Column("IsRead", "<c>"), "1");
    EXPECT_EQ(Column("IsRead", "<h>"), "0");
    // These are <a>, <t> and <c>; <c> is reached although its parent <t> is collapsed.
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), 3);
    EXPECT_EQ(nav.calls, (Strings{"UnboldGroup 1/10"}));
    // All Unread always asks, without a check box.
    Answer({kResultYes});
    // The key still holds 0 from the first call, yet the question comes: it silences only the read
    // direction.
    MarkAllMessages(env, false);
    EXPECT_EQ(prompter->shown.back().instruction, "Mark all visible messages unread?");
    EXPECT_TRUE(prompter->shown.back().verificationText.empty());
    // The three read rows go back to 0 and <h> was never read, which makes 4.
    EXPECT_EQ(Count("wgheaders", "IsRead=0"), 4);
}

TEST_P(MarkTest, KeepWalksCollapsedSubtreesAndPassesOverArticleGroups) {
    // Two collapsed levels are nested under <r>, so keeping it must go down through <x> to <y>.
    // The group row <~g> is selected as well, but expanded.
    Build({{.ref = "<r>", .expanded = false, .selected = true},
           {.ref = "<x>", .parent = 0, .expanded = false},
           {.ref = "<y>", .parent = 1},
           {.ref = "<~g>", .subject = "group", .dummy = true, .selected = true},
           {.ref = "<g1>", .parent = 3},
           {.ref = "<n>"}});
    CommandEnv env = Env();
    MarkKeepMessages(env, true);
    EXPECT_EQ(Column("Keep", "<r>"), "1");
    EXPECT_EQ(Column("Keep", "<x>"), "1");
    EXPECT_EQ(Column("Keep", "<y>"), "1");
    EXPECT_EQ(Column("Keep", "<g1>"), "0");  // an expanded group brings nothing
    EXPECT_EQ(Column("Keep", "<n>"), "0");
    // Row 2 is <y>, unread before: its fourth digit goes from 0 to 2, kept and still unread.
    EXPECT_EQ(list->Rows().FlagsText(2), "110200000");
    // Keep leaves the unread count alone, so the navigator has nothing to hear.
    EXPECT_TRUE(nav.calls.empty());
}

TEST_P(MarkTest, CancelDoesNotStopMarkingAndAnErrorUndoesIt) {
    std::vector<FixtureRow> rows;
    for (int k = 0; k < 4; ++k)
        rows.push_back({.ref = "<m" + std::to_string(k) + ">", .selected = true});
    Build(rows);
    // The sink cancels early, but all four rows must still be marked.
    SetProgressSink(std::make_shared<test::CancelAt>(1));
    CommandEnv env = Env();
    MarkSelectedMessages(env, MarkKind::Read);
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), 4);
    FailHeaderUpdates("<m2>");
    MarkSelectedMessages(env, MarkKind::Unread);
    // The update fails at <m2>, and the rows before it must not stay unread: the count is 4 again
    // only if the whole marking is rolled back.
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), 4);
    EXPECT_EQ(Instructions(), (Strings{"The command could not be completed"}));
    // A transaction left open here would swallow the next command's writes.
    EXPECT_FALSE(conn->InTransaction());
}

TEST_P(MarkTest, ManyRowsAreWrittenInGroupsAndAFailureInTheLastGroupUndoesAll) {
    // More rows than two statements of keys hold: full groups and a tail.
    const int n = 1203;
    std::vector<FixtureRow> rows;
    for (int k = 0; k < n; ++k)
        rows.push_back({.ref = "<m" + std::to_string(k) + ">", .selected = k != 7});
    Build(rows);
    CommandEnv env = Env();
    MarkSelectedMessages(env, MarkKind::Read);
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), n - 1);
    EXPECT_EQ(Column("IsRead", "<m7>"), "0");
    // With <m7> left out, <m1200> is the 1200th of 1202 selected rows, so earlier groups have
    // already been written when it fails and must be undone too.
    FailHeaderUpdates("<m1200>");
    MarkSelectedMessages(env, MarkKind::Unread);
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), n - 1);
    EXPECT_EQ(Instructions(), (Strings{"The command could not be completed"}));
}

TEST_P(MarkTest, ADeepChainOfSelectedCollapsedRowsIsMarkedWhole) {
    // Each row the reply of the one before, every one collapsed and
    // selected: the subtrees nest, and each row is reached once.
    const int depth = 3000;
    // Row 0 gets parent -1, which makes it the root. Row 1500 is hidden in the middle of the
    // chain, so the walk has to skip it and still go on to its replies.
    std::vector<FixtureRow> rows;
    for (int k = 0; k < depth; ++k)
        rows.push_back({.ref = "<d" + std::to_string(k) + ">", .parent = k - 1, .expanded = false, .selected = true,
                        .hidden = k == 1500});
    rows.push_back({.ref = "<other>"});
    Build(rows);
    list->SetFilteredVisibility(true);
    CommandEnv env = Env();
    MarkSelectedMessages(env, MarkKind::Read);
    // All but <d1500>: 2999 of the 3000 rows in the chain.
    EXPECT_EQ(Count("wgheaders", "IsRead=1"), depth - 1);
    EXPECT_EQ(Column("IsRead", "<d1500>"), "0");
    EXPECT_EQ(Column("IsRead", "<d2999>"), "1");
    EXPECT_EQ(Column("IsRead", "<other>"), "0");
    // The list's counts of unread rows below each row, made once at the end.
    const MessageList& r = list->Rows();
    // A row does not count itself. Only <d1500> is unread, so rows 0 and 1499 each have 1 below
    // them and row 1500 has 0.
    EXPECT_EQ(r.UnreadBelow(0), 1u);
    EXPECT_EQ(r.UnreadBelow(1499), 1u);
    EXPECT_EQ(r.UnreadBelow(1500), 0u);
    MarkSelectedMessages(env, MarkKind::Unread);
    // Now the whole chain is unread: row 0 has the other 2999 below it, and row 2998 only <d2999>.
    EXPECT_EQ(r.UnreadBelow(0), static_cast<std::uint32_t>(depth - 1));
    EXPECT_EQ(r.UnreadBelow(2998), 1u);
}

// TEST_P bodies run only through an instantiation; this one runs each test once per engine, and
// EngineName makes the name suffix.
INSTANTIATE_TEST_SUITE_P(Engines, MarkTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
