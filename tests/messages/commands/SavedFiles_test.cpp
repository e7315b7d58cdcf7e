// Deleting saved attachments, stored bodies and multi-posts, on SQLite and
// MariaDB, with real files, links and folders.
#include "messages/commands/SavedFiles.h"

#include <gtest/gtest.h>

#include <fstream>

#include "CommandTest.h"
#include "MergeSaveFakes.h"
#include "core/base/ThreadControl.h"
#include "messages/commands/Duplicates.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::CommandTest;
using test::EngineName;
using test::FixtureRow;
using test::Strings;

class SavedFilesTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        root = bodies / "saved";
        outside = bodies / "elsewhere";
        data = bodies / "data";
        for (const auto& d : {root, outside, data})
            fs::create_directories(d);
        options->GenFolder = root.string();
    }
    fs::path Touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "saved";
        return file;
    }
    void Saved(const std::string& ref, const std::string& name, const std::string& path) {
        Query q(*conn);
        q.SQL.Add("insert into wgattach (HeaderID, FileName, SavePath) values (:H, :F, :P)");
        q.ParamByName("H").SetString(ref);
        q.ParamByName("F").SetString(name);
        q.ParamByName("P").SetString(path);
        q.ExecSQL();
        Exec("update wgheaders set IsSaved=1 where MessageRef='" + ref + "'");
    }
    void DeleteSaved() {
        prompter->answers = {{kResultYes}};
        CommandEnv env = Env();
        DeleteSavedAttachments(env, windows, data);
    }
    fs::path root, outside, data;
    test::ScriptedMergeSave windows;
};

TEST_P(SavedFilesTest, SavedFilesGoAndTheMessageNoLongerCountsAsSaved) {
    Build({{.ref = "<a@x>", .flags = "111111000", .selected = true}});
    const fs::path f1 = Touch(root / "a" / "one.jpg");
    const fs::path f2 = Touch(root / "two.jpg");
    Saved("<a@x>", "one.jpg", f1.string());
    Saved("<a@x>", "two.jpg", f2.string());
    DeleteSaved();
    EXPECT_FALSE(fs::exists(f1));
    EXPECT_FALSE(fs::exists(f2));
    EXPECT_EQ(Column("select SavePath from wgattach"), (Strings{"", ""}));
    EXPECT_EQ(Column("select IsSaved from wgheaders"), Strings{"0"});
    EXPECT_EQ(FlagsOf("<a@x>"), "111110000");
    EXPECT_EQ(windows.lostShown, 0);
}

TEST_P(SavedFilesTest, OnlyRegularFilesUnderTheSaveRootsAreDeleted) {
    // Roots: the default folders, a workgroup's save folder, the folder history.
    const fs::path wgRoot = bodies / "wgsave";
    const fs::path mruRoot = bodies / "history";
    Exec("insert into workgroups (WorkgroupID, Description, SaveFolder) values (7, 'w', '" + wgRoot.string() + "')");
    std::ofstream(data / "MRUList.txt", std::ios::binary) << mruRoot.string() << "\r\n";
    const fs::path inWg = Touch(wgRoot / "w.bin");
    const fs::path inMru = Touch(mruRoot / "m.bin");
    const fs::path away = Touch(outside / "secret.txt");
    const fs::path target = Touch(outside / "target.txt");
    fs::create_symlink(target, root / "link.txt");
    fs::create_directory_symlink(outside, root / "linkdir");
    Build({{.ref = "<a@x>", .flags = "111111000", .selected = true}});
    Saved("<a@x>", "1", inWg.string());
    Saved("<a@x>", "2", inMru.string());
    Saved("<a@x>", "3", away.string());
    Saved("<a@x>", "4", (root / "link.txt").string());
    Saved("<a@x>", "5", (root / "linkdir" / "target.txt").string());
    Saved("<a@x>", "6", (root / ".." / "elsewhere" / "secret.txt").string());
    Saved("<a@x>", "7", root.string());
    // Names that differ only in letter case are two files: the record of the
    // one kept stays when the other goes.
    const fs::path keptAlike = Touch(outside / "Same.txt");
    const fs::path goneAlike = Touch(root / "same.txt");
    Saved("<a@x>", "Same.txt", keptAlike.string());
    Saved("<a@x>", "same.txt", goneAlike.string());
    DeleteSaved();
    EXPECT_TRUE(fs::exists(keptAlike));
    EXPECT_FALSE(fs::exists(goneAlike));
    EXPECT_FALSE(fs::exists(inWg));
    EXPECT_FALSE(fs::exists(inMru));
    EXPECT_TRUE(fs::exists(away));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(root / "link.txt"));
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(windows.refused.size(), 6u);
    EXPECT_TRUE(windows.lost.empty());
    // What was refused keeps its record; the message still counts as saved.
    EXPECT_EQ(Column("select count(*) from wgattach where SavePath<>''"), Strings{"6"});
    EXPECT_EQ(Column("select IsSaved from wgheaders"), Strings{"1"});
    EXPECT_EQ(FlagsOf("<a@x>"), "111111000");
}

TEST_P(SavedFilesTest, MissingFilesAreListedOnceWhateverTheirCase) {
    Build({{.ref = "<a@x>", .flags = "111111000", .selected = true},
           {.ref = "<b@x>", .flags = "111111000", .selected = true},
           {.ref = "<c@x>", .flags = "111110000", .selected = true}});  // not saved: left alone
    const std::string gone = (root / "Gone.jpg").string();
    Saved("<a@x>", "g", gone);
    Saved("<b@x>", "g", (root / "gone.jpg").string());
    Saved("<b@x>", "e", "");
    Saved("<c@x>", "g", (root / "c.jpg").string());
    DeleteSaved();
    ASSERT_EQ(windows.lostShown, 1);
    EXPECT_EQ(windows.lost, (Strings{"", gone}));
    EXPECT_EQ(Column("select SavePath from wgattach where HeaderID='<c@x>'"), Strings{(root / "c.jpg").string()});
}

TEST_P(SavedFilesTest, UnsavedMessageKeepsItsCollapsedRepliesOut) {
    const fs::path reply = Touch(root / "reply.jpg");
    Build({{.ref = "<a@x>", .flags = "111110000", .expanded = false, .selected = true},
           {.ref = "<r@x>", .flags = "111111000", .parent = 0}});
    Saved("<r@x>", "r", reply.string());
    DeleteSaved();
    EXPECT_TRUE(fs::exists(reply));

    // A container brings its collapsed members.
    Exec("delete from wgheaders");
    Exec("delete from wgattach");
    Build({{.ref = "<~g@x>", .dummy = true, .expanded = false, .selected = true},
           {.ref = "<r@x>", .flags = "111111000", .parent = 0}});
    Saved("<r@x>", "r", reply.string());
    DeleteSaved();
    EXPECT_FALSE(fs::exists(reply));
}

TEST_P(SavedFilesTest, BodiesOfRetrievedMessagesGoAndTheirRowsShowIt) {
    options->BodiesAsFiles = true;
    Build({{.ref = "<r@x>", .flags = "110000000", .expanded = false, .selected = true},
           {.ref = "<c1@x>", .flags = "111011000", .parent = 0},
           {.ref = "<c2@x>", .flags = "110000000", .parent = 0},
           {.ref = "<s@x>", .flags = "111000000", .selected = true},
           {.ref = "<u@x>", .flags = "111000000"}});
    for (const char* ref : {"<c1@x>", "<s@x>", "<u@x>"}) {
        AddPart(ref, ref, 1, 1);
        StoreBody(ref, ref, "body");
    }
    prompter->answers = {{kResultYes}};
    CommandEnv env = Env();
    DeleteSelectedBodies(env);
    EXPECT_EQ(FlagsOf("<c1@x>"), "111012000");
    EXPECT_EQ(FlagsOf("<c2@x>"), "110000000");
    EXPECT_EQ(FlagsOf("<s@x>"), "111002000");
    EXPECT_EQ(FlagsOf("<u@x>"), "111000000");
    EXPECT_FALSE(fs::exists(BodyFolder(bodies, 1, "<c1@x>")));
    EXPECT_TRUE(fs::exists(BodyFolder(bodies, 1, "<u@x>")));
    EXPECT_EQ(Column("select MessageRef from wgheaders where IsSaved=2 order by MessageRef"),
                     (Strings{"<c1@x>", "<s@x>"}));
    EXPECT_EQ(Column("select HeaderID from " + PartsTableName(1) + " where GotPart=1"), Strings{"<u@x>"});
}

TEST_P(SavedFilesTest, OneSelectedRowNeedsNoProgressWindow) {
    auto sink = std::make_shared<test::CancelAt>(1);  // Cancel at the first step
    SetProgressSink(sink);
    Build({{.ref = "<s@x>", .flags = "111000000", .selected = true}});
    AddPart("<s@x>", "<s@x>", 1, 1);
    prompter->answers = {{kResultYes}};
    CommandEnv env = Env();
    DeleteSelectedBodies(env);
    EXPECT_TRUE(sink->headers.empty());
    EXPECT_EQ(FlagsOf("<s@x>"), "111002000");
    SetProgressSink(nullptr);
}

// --- Duplicate Multi-Posts -------------------------------------------------

class DuplicatesTest : public CommandTest {
protected:
    void Run() {
        CommandEnv env = Env();
        DeleteDuplicates(env, windows);
    }
    test::ScriptedMergeSave windows;
};

TEST(FindDuplicates, RowsAreComparedLinkByLink) {
    MessageList rows;
    struct R {
        const char* subject;
        const char* sender;
        std::int64_t lines;
        const char* flags;
        int parent;
    } data[] = {
        {"a", "x", 10, "110000000", -1}, {"a", "y", 10, "110000000", -1}, {"a", "x", 10, "111000000", -1},
        {"a", "x", 10, "110000000", -1}, {"a", "x", 11, "110000000", -1}, {"b", "x", 10, "110000000", -1},
        {"b", "x", 10, "110000000", -1}, {"b", "x", 10, "110000000", 6},
    };
    for (const R& r : data) {
        MessageList::RowData d;
        d.Subject = r.subject;
        d.Sender = r.sender;
        const std::string ref = std::string("<") + r.subject + ">";  // the row only views its texts
        d.MessageRef = ref;
        d.Lines = r.lines;
        std::copy(r.flags, r.flags + 9, d.Flags.begin());
        rows.Append(d, r.parent);
    }
    rows.Finish();
    const DuplicateScan plain = FindDuplicates(rows, {});
    // Row 2 is retrieved (not counted, yet compared against); row 4 has other
    // lines; row 6 has a reply; row 7 is the reply.
    EXPECT_EQ(plain.Remove, (std::vector<std::size_t>{1, 3, 7}));
    EXPECT_EQ(plain.Found, 4u);
    EXPECT_EQ(plain.WithChildren, 1u);
    const DuplicateScan author = FindDuplicates(rows, {false, true, true});
    EXPECT_EQ(author.Remove, (std::vector<std::size_t>{3, 7}));
}

TEST_P(DuplicatesTest, MultiPostsGoToTheTrashAndEmptyContainersGo) {
    Build({{.ref = "<a1@x>", .subject = "same"},
           {.ref = "<a2@x>", .subject = "same"},
           {.ref = "<a3@x>", .subject = "same"},
           {.ref = "<~g@x>", .subject = "same", .dummy = true},
           {.ref = "<g1@x>", .subject = "same", .parent = 3},
           {.ref = "<z@x>", .subject = "zz"}});
    list->SortSection = 1;
    windows.dupe = MergeSaveDialogs::DupeOptions{};
    prompter->answers = {{kResultYes}};
    Control().DeleteEvent.Reset();
    Run();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].content,
              "4 multi-posted messages were found.\r\r1 messages have children and will NOT be deleted.");
    EXPECT_EQ(Column("select JobParams from purgedata order by JobParams"),
              (Strings{"<a2@x>", "<a3@x>", "<g1@x>"}));
    MessageList& rows = list->Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.MessageRef(0), "<a1@x>");
    EXPECT_EQ(rows.MessageRef(1), "<z@x>");
    EXPECT_TRUE(Control().DeleteEvent.WaitFor(0));
    EXPECT_FALSE(Control().MessageListUpdating);
}

TEST_P(DuplicatesTest, UnsortedListNothingFoundAndNoChangeNothing) {
    Build({{.ref = "<a1@x>", .subject = "same"}, {.ref = "<a2@x>", .subject = "same"}});
    list->SortSection = 4;
    windows.dupe = MergeSaveDialogs::DupeOptions{};
    Run();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Messages must be sorted using \"Subject\" column");

    list->SortSection = 1;
    prompter->shown.clear();
    prompter->answers = {{kResultNo}};
    Run();
    EXPECT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(list->Rows().size(), 2u);

    Build({{.ref = "<a1@x>", .subject = "one"}, {.ref = "<a2@x>", .subject = "two"}}, 0, false);
    prompter->shown.clear();
    Run();
    EXPECT_TRUE(prompter->shown.empty());
    EXPECT_EQ(Column("select count(*) from purgedata"), Strings{"0"});
}

INSTANTIATE_TEST_SUITE_P(Engines, SavedFilesTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, DuplicatesTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
