// Moving rows to Saved Items folders and back, on SQLite and MariaDB.
#include "messages/commands/MoveMessages.h"

#include <gtest/gtest.h>

#include "RowCommandTest.h"

namespace cvp {
namespace {

using test::EngineName;
using test::FixtureRow;
using test::Strings;

// Moves selected rows to a folder and compares two views of the result: the FolderID of the
// headers in the database and the shape of the list in memory. Each test builds rows, runs a move
// command through a CommandEnv and then reads Folders, Shape and the recorded calls to the
// navigation tree. The two views can differ on purpose, since a row may leave the list while its
// header stays where it was.
class MoveTest : public test::RowCommandTest {
protected:
    // "ref:FolderID" of every header.
    Strings Folders() {
        Strings out;
        Query q(*conn);
        // Sorting by reference makes the result independent of insertion order. It compares
        // characters, so "<m1>" comes before "<m>", because '1' sorts before '>'.
        q.SQL.Add("select MessageRef, FolderID from wgheaders order by MessageRef");
        for (q.Open(); !q.Eof(); q.Next())
            out.push_back(q.Fields(0).AsString() + ":" + q.Fields(1).AsString());
        q.Close();
        return out;
    }
};

TEST_P(MoveTest, RowTable) {
    // In a shape, a leading dot is one reply level, '#' marks a container shown by its subject,
    // and a trailing '<' marks the row the list is left on. Moving <b> out of a, b, c gives "<a>",
    // "<c><": the next row takes over.
    struct Case {
        const char* name;
        std::vector<FixtureRow> rows;
        bool filteredVisibility;
        Strings shape;
        Strings folders;
    } cases[] = {
        {"flat row",
         {{.ref = "<a>"}, {.ref = "<b>", .selected = true}, {.ref = "<c>"}},
         false,
         {"<a>", "<c><"},
         {"<a>:0", "<b>:5", "<c>:0"}},
        {"expanded root: container with its replies, which stay",
         {{.ref = "<r>", .subject = "root", .selected = true}, {.ref = "<x>", .parent = 0}, {.ref = "<z>"}},
         false,
         {"#root<", ".<x>", "<z>"},
         {"<r>:5", "<x>:0", "<z>:0"}},
        {"deeper row with replies: removed, replies move up",
         {{.ref = "<r>"}, {.ref = "<m>", .parent = 0, .selected = true}, {.ref = "<m1>", .parent = 1}, {.ref = "<z>"}},
         false,
         {"<r>", ".<m1><", "<z>"},
         {"<m1>:0", "<m>:5", "<r>:0", "<z>:0"}},
        {"collapsed thread with a container and a hidden reply: all leave, the hidden one not moved",
         {{.ref = "<r>", .expanded = false, .selected = true}, {.ref = "", .subject = "gap", .dummy = true, .parent = 0},
          {.ref = "<x>", .parent = 1}, {.ref = "<h>", .parent = 0, .hidden = true}, {.ref = "<z>"}},
         true,
         {"<z><"},
         {"<h>:0", "<r>:5", "<x>:5", "<z>:0"}},
        {"kept, queued and partly fetched rows move without a question",
         {{.ref = "<k>", .flags = "110200000", .selected = true}, {.ref = "<q>", .flags = "110000100", .selected = true},
          {.ref = "<p>", .flags = "101011000", .selected = true}, {.ref = "<z>"}},
         false,
         {"<z><"},
         {"<k>:5", "<p>:5", "<q>:5", "<z>:0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from wgheaders");
        Build(c.rows);
        // Must follow Build and precede the move, since it decides how the hidden reply in the
        // collapsed thread is treated: with it on, <h> leaves the list but keeps folder 0.
        list->SetFilteredVisibility(c.filteredVisibility);
        nav.calls.clear();
        CommandEnv env = Env();
        MoveToFolder(env, 5);
        EXPECT_EQ(Shape(), c.shape);
        EXPECT_EQ(Folders(), c.folders);
        EXPECT_EQ(nav.calls, (Strings{"UpdateWorkgroup 5"}));  // the target only: the list is not empty
        EXPECT_EQ(host.status, list->CountText());
        // The updating flag has to be down again after the command, also when rows were removed
        // while it ran.
        EXPECT_FALSE(Control().MessageListUpdating.load());
        EXPECT_TRUE(prompter->shown.empty());
    }
}

// With no row left, the newsgroup's node is unbolded before the folder node is refreshed. The
// hidden row <h> was selected too, yet its header keeps folder 0, although it leaves the list with
// the others.
TEST_P(MoveTest, EveryRowSelectedEmptiesTheList) {
    Build({{.ref = "<a>", .selected = true},
           {.ref = "<t>", .expanded = false, .selected = true},
           {.ref = "<c>", .parent = 1, .selected = true},
           {.ref = "<h>", .selected = true, .hidden = true}});
    list->SetFilteredVisibility(true);
    CommandEnv env = Env();
    MoveToFolder(env, 5);
    EXPECT_TRUE(list->Rows().empty());
    EXPECT_EQ(Folders(), (Strings{"<a>:5", "<c>:5", "<h>:0", "<t>:5"}));
    EXPECT_EQ(nav.calls, (Strings{"UnboldGroup 1/10", "UpdateWorkgroup 5"}));
    EXPECT_EQ(host.status, "0 Messages, 0 Unread");
}

TEST_P(MoveTest, TakingBackKeepsHeadersOfRemovedWorkgroupsInTheirFolder) {
    // Every way of moving to 0 keeps the guard, the folder item included.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "dialog's first entry" : "[Original Workgroup]");
        Exec("delete from wgheaders");
        // The list is built without writing headers, because those added below need their own
        // workgroup and folder.
        Build({{.ref = "<a>", .selected = true}, {.ref = "<gone>", .selected = true}, {.ref = "<z>"}}, 0, false);
        for (const char* ref : {"<a>", "<gone>", "<z>"}) {
            // The header of <gone> has workgroup -1, so there is no original workgroup to send it
            // back to.
            test::TestHeader h = test::Header(ref, std::string(ref) == "<gone>" ? -1 : 1, 10, 46000);
            h.folder = 5;
            AddHeader(*conn, h);
        }
        // The view is the folder itself, so a message taken back from it disappears from the list.
        list->CurrentWorkgroupID = 5;
        list->CurrentNewsgroupID = -1;
        nav.calls.clear();
        CommandEnv env = Env();
        if (way == 0)
            MoveToDialog(env, [] { return std::optional<int>(0); });
        else
            MoveToFolder(env, 0);
        // <gone> stays in folder 5 in the database, since at 0 it would belong neither to a folder
        // nor to an existing workgroup. It still leaves the list on view, as the shape shows.
        EXPECT_EQ(Folders(), (Strings{"<a>:0", "<gone>:5", "<z>:5"}));
        EXPECT_EQ(Shape(), (Strings{"<z><"}));
        EXPECT_TRUE(nav.calls.empty());  // target 0 refreshes no folder node
    }
}

TEST_P(MoveTest, TheDialogAndTheDefaultFolder) {
    Build({{.ref = "<a>", .selected = true}, {.ref = "<b>"}});
    CommandEnv env = Env();
    // Cancelled: nothing moves, the viewer shows the row again.
    viewer.shown.clear();
    MoveToDialog(env, [] { return std::nullopt; });
    EXPECT_EQ(Folders(), (Strings{"<a>:0", "<b>:0"}));
    EXPECT_FALSE(viewer.shown.empty());
    // The folder on view: nothing.
    list->CurrentWorkgroupID = 7;
    // The chosen folder equals the one on view, so the move ends without touching the row, and <a>
    // stays selected for the steps that follow.
    MoveToDialog(env, [] { return std::optional<int>(7); });
    EXPECT_EQ(Folders(), (Strings{"<a>:0", "<b>:0"}));
    // The default folder equal to the one on view: nothing; else moved.
    list->DefaultMoveFolderID = 7;
    MoveToDefaultFolder(env);
    EXPECT_EQ(Folders(), (Strings{"<a>:0", "<b>:0"}));
    list->DefaultMoveFolderID = 6;
    MoveToDefaultFolder(env);
    EXPECT_EQ(Folders(), (Strings{"<a>:6", "<b>:0"}));
    // The recorded calls were not cleared during the test, so this also shows that the cancelled
    // and skipped moves refreshed nothing.
    EXPECT_EQ(nav.calls, (Strings{"UpdateWorkgroup 6"}));
}

TEST_P(MoveTest, CancelKeepsWhatMovedAndAnErrorUndoesIt) {
    std::vector<FixtureRow> rows;
    for (int k = 0; k < 4; ++k)
        rows.push_back({.ref = "<m" + std::to_string(k) + ">", .selected = k > 0});
    Build(rows);
    // Rows are moved from the bottom up: <m3> and <m2> are done when the cancel arrives, and <m1>
    // is left.
    SetProgressSink(std::make_shared<test::CancelAt>(3));  // two rows, then Cancel
    CommandEnv env = Env();
    MoveToFolder(env, 5);
    // A cancel keeps finished work: the two moved headers stay in folder 5.
    EXPECT_EQ(Folders(), (Strings{"<m0>:0", "<m1>:0", "<m2>:5", "<m3>:5"}));
    EXPECT_EQ(Shape(), (Strings{"<m0>", "<m1><"}));
    // Without this the second move could be cancelled as well and would not get as far as the
    // failing update.
    SetProgressSink(nullptr);
    // After the cancel <m1> is row 1 of the two rows left, and it is selected again for the second
    // attempt.
    list->Rows().SetSelected(1, true);
    FailHeaderUpdates("<m1>");
    MoveToFolder(env, 5);
    // The failure affects its own run alone: <m1> stays at 0, and the two headers moved earlier
    // keep their folder.
    EXPECT_EQ(Folders(), (Strings{"<m0>:0", "<m1>:0", "<m2>:5", "<m3>:5"}));
    EXPECT_EQ(Instructions(), (Strings{"The command could not be completed"}));
    EXPECT_FALSE(Control().MessageListUpdating.load());
}

INSTANTIATE_TEST_SUITE_P(Engines, MoveTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
