// Saved Items folders (create, modify, remove), the move dialog's list and
// default buttons, and the default folder of the message list's Move to menu.
#include <gtest/gtest.h>

#include "core/base/BodyFiles.h"
#include "core/base/Prompter.h"
#include "support/TempDir.h"
#include "workgroups/Folders.h"
#include "workgroups/MoveFolders.h"
#include "workgroups/MoveToMenu.h"
#include "workgroups/NavDb.h"

namespace cvp {
namespace {

using test::HeaderRow;

class FoldersTest : public test::NavDbTest {
protected:
    void SetUp() override {
        NavDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
    }
    void TearDown() override { SetPrompter(nullptr); }
    std::string LastInstruction() const { return prompter->shown.empty() ? "" : prompter->shown.back().instruction; }
    std::shared_ptr<ScriptedPrompter> prompter;
};

TEST(SaveFolderPathTest, TrailingSlashAndRoot) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"  /home/u/saves/  ", "/home/u/saves"},
        {"/home/u/saves//", "/home/u/saves/"},  // only one is removed
        {"", ""},
        {"   ", ""},
        {"/", std::nullopt},
        {" // ", std::nullopt},
        {"rel/dir", "rel/dir"},
    };
    for (const auto& [typed, want] : cases)
        EXPECT_EQ(CleanSaveFolder(typed), want) << typed;
}

TEST_P(FoldersTest, CreateModifyAndTheUniqueName) {
    AddWorkgroup(1, "Binaries");
    test::TempDir dir;
    TFolderSettings s;
    s.Name = "  Keepers ";
    s.SaveFolder = (dir.Path() / "saves").string() + "/";
    s.PaneSetting = 3;
    s.AutoZoom = 1;  // not allowed with pane option 3
    s.LayoutName = "Wide";
    s.MsgLimit = 500;
    // The missing directory: No leaves the dialog open with the path cleaned.
    prompter->answers.push_back({kResultNo, 0, false});
    EXPECT_FALSE(SaveFolderSettings(*conn, s, std::nullopt));
    EXPECT_EQ(LastInstruction(), "Create new directory?");
    EXPECT_EQ(s.SaveFolder, (dir.Path() / "saves").string());
    EXPECT_EQ(Count("workgroups", "IsFolder=1"), 0);
    // Yes creates it and the row is written.
    prompter->answers.push_back({kResultYes, 0, false});
    int id = 0;
    ASSERT_TRUE(SaveFolderSettings(*conn, s, std::nullopt, &id));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "saves"));
    EXPECT_GT(id, 0);
    auto row = ReadFolder(*conn, id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Name, "Keepers");
    EXPECT_EQ(row->SaveFolder, (dir.Path() / "saves").string());
    EXPECT_EQ(row->PaneSetting, 3);
    EXPECT_EQ(row->AutoZoom, 0);
    EXPECT_EQ(row->LayoutName, "Wide");
    EXPECT_EQ(row->MsgLimit, 500);
    EXPECT_EQ(One("select IsFolder from workgroups where WorkgroupID=" + std::to_string(id)), "1");
    EXPECT_EQ(One("select LocalCharSet from workgroups where WorkgroupID=" + std::to_string(id)), "-1");

    // Refusals, in their order.
    struct Refusal {
        const char* name;
        const char* folder;
        const char* instruction;
    };
    const Refusal refusals[] = {
        {"   ", "", "The folder name cannot be blank"},
        {"New", "/", "Save attachments directory is not a valid path"},
        {"Binaries", "", "Duplicate folder name"},  // a workgroup's name
        {"Keepers", "", "Duplicate folder name"},
    };
    for (const Refusal& r : refusals) {
        TFolderSettings n;
        n.Name = r.name;
        n.SaveFolder = r.folder;
        EXPECT_FALSE(SaveFolderSettings(*conn, n, std::nullopt)) << r.name;
        EXPECT_EQ(LastInstruction(), r.instruction) << r.name;
    }
    // An empty save folder is stored as none, without a question.
    TFolderSettings archive;
    archive.Name = "Archive";
    const std::size_t questions = prompter->shown.size();
    int archiveID = 0;
    ASSERT_TRUE(SaveFolderSettings(*conn, archive, std::nullopt, &archiveID));
    EXPECT_EQ(prompter->shown.size(), questions);
    EXPECT_EQ(One("select SaveFolder from workgroups where WorkgroupID=" + std::to_string(archiveID)), "~");

    // Modify: its own name passes, another folder's or a workgroup's does not.
    TFolderSettings edit = *ReadFolder(*conn, id);
    edit.PaneSetting = 1;
    edit.AutoZoom = 1;
    EXPECT_TRUE(SaveFolderSettings(*conn, edit, id));
    EXPECT_EQ(ReadFolder(*conn, id)->AutoZoom, 1);
    edit.Name = "Archive";
    EXPECT_FALSE(SaveFolderSettings(*conn, edit, id));
    edit.Name = "Binaries";
    EXPECT_FALSE(SaveFolderSettings(*conn, edit, id));
    edit.Name = "Kept Things";
    EXPECT_TRUE(SaveFolderSettings(*conn, edit, id));
    EXPECT_EQ(ReadFolder(*conn, id)->Name, "Kept Things");
}

TEST_P(FoldersTest, RemovingAFolderKeepsItsMessages) {
    Fixture();
    test::TempDir bodies;
    // A message kept after its subscription went, with its body files.
    Header({"<k1@x>", -1, -1, 4, 1});
    const auto kept = BodyFolder(bodies.Path(), -1, "<k1@x>");
    std::filesystem::create_directories(kept);
    test::WriteFile(kept / "part.cvb", "body\r\n");
    EXPECT_EQ(RemoveFolder(*conn, 4, bodies.Path()), 0);
    EXPECT_EQ(Count("workgroups", "WorkgroupID=4"), 0);
    EXPECT_EQ(Count("wgheaders", "FolderID=4"), 0);
    EXPECT_EQ(One("select WorkgroupID from wgheaders where MessageRef='<m6@x>'"), "1");
    // The kept message is an imported one now, its body beside the others.
    EXPECT_EQ(One("select WorkgroupID from wgheaders where MessageRef='<k1@x>'"), "0");
    EXPECT_EQ(One("select NewsgroupID from wgheaders where MessageRef='<k1@x>'"), "0");
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(test::ReadFile(BodyFolder(bodies.Path(), 0, "<k1@x>") / "part.cvb"), "body\r\n");
    TNavigatorCore core = Core();
    ASSERT_TRUE(core.LoadWorkgroups());
    EXPECT_EQ(core.Tree.ChildCount(core.Tree.RootWithTag(SavedItemsNodeTag)), 1);
    EXPECT_GE(core.Tree.RootWithTag(ImportedMessagesNodeTag), 0);
}

TEST_P(FoldersTest, TheMoveDialogPreselectsByItsContext) {
    AddWorkgroup(1, "Binaries");
    AddWorkgroup(4, "Keepers", 1);
    AddWorkgroup(5, "Archive", 1);
    struct Case {
        const char* what;
        TMoveContext ctx;
        std::vector<std::string> texts;
        int selected;
        bool wgButtons;
    };
    auto ctx = [](bool folderView, bool queue, int def, bool last, std::string lastUsed) {
        TMoveContext c;
        c.FolderViewActive = folderView;
        c.FromQueue = queue;
        c.DefaultMoveFolderID = def;
        c.SelectLast = last;
        c.LastUsedFolder = std::move(lastUsed);
        return c;
    };
    const std::vector<std::string> plain{"0Archive", "0Keepers"};
    const std::vector<std::string> withDefault{"0Archive", "1Keepers"};
    const std::vector<std::string> original{"0<Original Workgroup>", "0Archive", "0Keepers"};
    const Case cases[] = {
        {"no default, no original: nothing", ctx(false, false, 0, false, ""), plain, -1, true},
        {"the default folder", ctx(false, false, 4, false, ""), withDefault, 1, true},
        {"a folder on view: the original", ctx(true, false, 4, true, "Keepers"),
         {"0<Original Workgroup>", "0Archive", "1Keepers"}, 0, false},
        {"from the queue: the original first, the default chosen", ctx(false, true, 4, false, ""),
         {"0<Original Workgroup>", "0Archive", "1Keepers"}, 2, false},
        {"last used", ctx(false, false, 4, true, "Archive"), withDefault, 0, true},
        {"last used that is gone: entry 0", ctx(false, false, 4, true, "Removed"), withDefault, 0, true},
        {"last used original, offered", ctx(false, true, 0, true, "<Original Workgroup>"), original, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMoveFolderList list = LoadMoveFolders(*conn, c.ctx);
        std::vector<std::string> texts;
        for (const auto& e : list.Entries)
            texts.push_back(e.Text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(list.Selected, c.selected);
        EXPECT_EQ(list.WorkgroupButtonsEnabled, c.wgButtons);
        EXPECT_TRUE(list.OkEnabled);
    }
    // Without folders and without the original entry: OK is disabled.
    Exec("delete from workgroups where IsFolder=1");
    EXPECT_FALSE(LoadMoveFolders(*conn, ctx(false, false, 0, false, "")).OkEnabled);
}

TEST_P(FoldersTest, DefaultFoldersAndTheMoveToMenu) {
    AddWorkgroup(1, "Binaries");
    AddWorkgroup(2, "Discussions");
    AddWorkgroup(4, "Keepers", 1);
    AddWorkgroup(5, "Archive", 1);
    // No default anywhere.
    TMoveToMenu m = GetDefaultSubFolder(*conn, 1);
    EXPECT_EQ(m.DefaultFolderID, 0);
    EXPECT_EQ(m.DefaultCaption, kNoDefaultFolderCaption);
    ASSERT_EQ(m.Items.size(), 2u);
    EXPECT_EQ(m.Items[0].Caption, "Archive");
    EXPECT_EQ(m.Items[0].Tag, 5);
    // The global default.
    SetGlobalDefaultFolder(*conn, 4);
    m = GetDefaultSubFolder(*conn, 1);
    EXPECT_EQ(m.DefaultFolderID, 4);
    EXPECT_EQ(m.DefaultCaption, "M&ove to \"Keepers\" Folder");
    SetGlobalDefaultFolder(*conn, 5);
    EXPECT_EQ(Count("workgroups", "IsDefault=1"), 1);
    // A workgroup default overrides it; "Use Global" goes back.
    SetWorkgroupMoveTo(*conn, 1, 4);
    EXPECT_EQ(GetDefaultSubFolder(*conn, 1).DefaultFolderID, 4);
    EXPECT_EQ(GetDefaultSubFolder(*conn, 2).DefaultFolderID, 5);
    // Imported Messages have no row: the global default.
    EXPECT_EQ(GetDefaultSubFolder(*conn, 0).DefaultFolderID, 5);
    // A folder on view: no default, and its own entry leads back.
    m = GetDefaultSubFolder(*conn, 4);
    EXPECT_EQ(m.DefaultFolderID, 0);
    EXPECT_EQ(m.DefaultCaption, kNoDefaultFolderCaption);
    EXPECT_EQ(m.Items[1].Caption, "[Original Workgroup]");
    EXPECT_EQ(m.Items[1].Tag, 0);
    // The workgroup's default folder removed: none, although a global exists.
    RemoveFolder(*conn, 4, {});
    m = GetDefaultSubFolder(*conn, 1);
    EXPECT_EQ(m.DefaultFolderID, 0);
    EXPECT_EQ(m.DefaultCaption, kNoDefaultFolderCaption);
    SetWorkgroupMoveTo(*conn, 1, 0);
    EXPECT_EQ(GetDefaultSubFolder(*conn, 1).DefaultFolderID, 5);
    // No folders at all: no items.
    Exec("delete from workgroups where IsFolder=1");
    EXPECT_TRUE(GetDefaultSubFolder(*conn, 1).Items.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, FoldersTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         [](const auto& info) { return info.param == Engine::ADS ? "SQLite" : "MariaDB"; });

}  // namespace
}  // namespace cvp
