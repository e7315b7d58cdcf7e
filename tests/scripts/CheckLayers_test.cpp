// scripts/check-layers on small source trees: each case writes one file with
// one include under src/ and expects the check to pass, or to fail naming the
// file, the line and the rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::TempDir;
using test::WriteFile;

// Every folder a case names exists in the tree (includes of folders that are
// not in src/ are not the check's business).
const char* const kFolders[] = {"core/base",
                                "core/text",
                                "core/ui",
                                "schema",
                                "settings",
                                "settings/ui",
                                "services",
                                "services/ui",
                                "nntp",
                                "engine",
                                "attachments",
                                "attachments/ui",
                                "servers",
                                "servers/ui",
                                "workgroups",
                                "workgroups/ui",
                                "queue",
                                "queue/ui",
                                "messages",
                                "messages/ui",
                                "messages/commands",
                                "messages/commands/ui",
                                "filters",
                                "filters/ui",
                                "shell",
                                "shell/ui",
                                "app",
                                "posting",
                                "maintenance",
                                "messages/search"};

struct CheckRun {
    int status = 0;
    std::string output;
};

// A written tree is checked by the rules alone: the repository's list of
// includes still to undo names files these trees do not have.
CheckRun CheckTree(const fs::path& root, bool withExceptions = false) {
    CheckRun r;
    r.output = RunCommand("python3 '" CVP_SCRIPTS_DIR "/check-layers' --root '" + root.string() + "'" +
                              (withExceptions ? "" : " --no-exceptions") + " 2>&1",
                          &r.status);
    return r;
}

fs::path MakeTree(const TempDir& dir) {
    const fs::path root = dir.Path();
    for (const char* f : kFolders)
        fs::create_directories(root / "src" / f);
    return root;
}

struct Case {
    const char* file;     // under src/
    const char* include;  // the one include of the file
    const char* reason;   // nullptr: allowed; else a piece of the message
};

const Case kCases[] = {
    // Down the order, and within a folder.
    {"engine/A.cpp", "nntp/WorkerThread.h", nullptr},
    {"engine/A.cpp", "engine/B.h", nullptr},
    {"messages/commands/A.cpp", "messages/MessageList.h", nullptr},
    {"queue/A.cpp", "core/base/Event.h", nullptr},
    {"filters/A.cpp", "messages/commands/CommandEnv.h", nullptr},
    {"shell/A.cpp", "filters/FilterStore.h", nullptr},
    // A window: its own plain code, plain code below, the shared ui folders,
    // its own subsystem's other windows.
    {"queue/ui/A.cpp", "queue/JobQueue.h", nullptr},
    {"queue/ui/A.cpp", "engine/JobModel.h", nullptr},
    {"queue/ui/A.cpp", "core/ui/TdcSplitter.h", nullptr},
    {"queue/ui/A.cpp", "services/ui/ShellRegistry.h", nullptr},
    {"messages/commands/ui/A.cpp", "messages/ui/FrmMessages.h", nullptr},
    // The search sits between the message list's code and its windows.
    {"messages/search/A.cpp", "messages/GroupLoader.h", nullptr},
    {"messages/ui/A.cpp", "messages/search/HeaderSearch.h", nullptr},
    {"maintenance/A.cpp", "messages/search/BodyFind.h", nullptr},
    {"messages/A.cpp", "messages/search/HeaderSearch.h", "messages/search is on a level above messages"},
    {"messages/search/A.cpp", "messages/ui/FrmMessages.h", "plain code of messages/search may not include a ui/"},
    {"messages/search/A.cpp", "messages/commands/CommandEnv.h",
     "messages/commands is on a level above messages/search"},
    // settings/ui is placed above the subsystems whose settings it edits.
    {"settings/ui/A.cpp", "messages/MessageList.h", nullptr},
    {"settings/A.cpp", "messages/MessageList.h", "messages is on a level above settings"},
    // The composition wires every window.
    {"app/A.cpp", "queue/ui/RegisterQueueUi.h", nullptr},
    // Up the order.
    {"engine/A.cpp", "queue/QueueView.h", "queue is on a level above engine"},
    {"nntp/A.cpp", "messages/ByteArena.h", "messages is on a level above nntp"},
    {"services/A.cpp", "shell/StartupLogic.h", "shell is on a level above services"},
    {"core/base/A.cpp", "core/db/Query.h", "core/db is on a level above core/base"},
    {"queue/ui/A.cpp", "messages/MessageList.h", "messages is on a level above queue/ui"},
    // Peers of one level.
    {"schema/A.cpp", "settings/Settings.h", "settings is on the same level as schema"},
    {"posting/A.cpp", "maintenance/Delete.h", "maintenance is on the same level as posting"},
    // Plain code never includes a window.
    {"shell/A.cpp", "queue/ui/FrmQueue.h", "plain code of shell may not include a ui/ folder"},
    {"messages/A.cpp", "services/ui/ShellHost.h", "plain code of messages may not include a ui/ folder"},
    // A window never includes another subsystem's window, even below it.
    {"messages/commands/ui/A.cpp", "queue/ui/FrmSaveDir.h", "may not include another subsystem's ui/ (queue/ui)"},
    {"workgroups/ui/A.cpp", "servers/ui/FrmServers.h", "may not include another subsystem's ui/ (servers/ui)"},
};

TEST(CheckLayers, PassesOrNamesTheFileLineAndRule) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.file) + " includes " + c.include);
        TempDir dir("cvp-layers");
        const fs::path root = MakeTree(dir);
        WriteFile(root / "src" / c.file, std::string("// a file\n\n#include \"") + c.include + "\"\n");
        const CheckRun r = CheckTree(root);
        if (!c.reason) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(r.output, "");
            continue;
        }
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find(std::string("src/") + c.file + ":3: #include \"" + c.include + "\""),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
    }
}

TEST(CheckLayers, ReportsEveryBreakOfATreeAndIgnoresOtherIncludes) {
    TempDir dir("cvp-layers");
    const fs::path root = MakeTree(dir);
    WriteFile(root / "src/engine/A.cpp",
              "#include \"engine/A.h\"\n"
              "#include <vector>\n"
              "#include \"gtest/gtest.h\"\n"       // not a folder of src/
              "#include \"Local.h\"\n"             // no folder
              "  #  include \"queue/Q.h\"\n"      // spaced
              "// #include \"shell/S.h\"\n"       // a comment
              "#include \"messages/M.h\"\n");
    fs::create_directories(root / "tests/engine");
    WriteFile(root / "tests/engine/T.cpp", "#include \"shell/ui/FrmMain.h\"\n");  // tests are not checked
    const CheckRun r = CheckTree(root);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("src/engine/A.cpp:5: #include \"queue/Q.h\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("src/engine/A.cpp:7: #include \"messages/M.h\""), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("shell"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("gtest"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("2 include(s)"), std::string::npos) << r.output;
}

TEST(CheckLayers, AFolderOutsideTheOrderFails) {
    TempDir dir("cvp-layers");
    const fs::path root = MakeTree(dir);
    fs::create_directories(root / "src/gadgets");
    WriteFile(root / "src/gadgets/G.cpp", "#include \"core/base/Event.h\"\n");
    WriteFile(root / "src/engine/E.cpp", "#include \"gadgets/G.h\"\n");
    const CheckRun r = CheckTree(root);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("src/gadgets/G.cpp:1: folder not in the layer order"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("src/engine/E.cpp:1: #include \"gadgets/G.h\": gadgets is not in the layer order"),
              std::string::npos)
        << r.output;
}

// A window runs no SQL; plain code does.
TEST(CheckLayers, SqlInAWindowOrTheCompositionFails) {
    const struct {
        const char* file;
        const char* text;
        const char* problem;  // nullptr: passes
    } cases[] = {
        {"queue/ui/A.cpp", "#include \"core/db/Query.h\"\n",
         "src/queue/ui/A.cpp:1: #include \"core/db/Query.h\": queue/ui runs no SQL"},
        {"queue/ui/A.cpp", "void F(Connection& c) {\n    Query q(c);\n}\n",
         "src/queue/ui/A.cpp:2: queue/ui makes a Query"},
        {"messages/commands/ui/A.cpp", "void F(Query& q) {\n    q.SQL.Add(\"select 1\");\n}\n",
         "src/messages/commands/ui/A.cpp:2: messages/commands/ui sets SQL lines"},
        {"shell/ui/A.cpp", "void F(Connection* c) { c->ExecRaw(\"delete from x\"); }\n",
         "src/shell/ui/A.cpp:1: shell/ui runs a raw statement"},
        {"app/A.cpp", "auto q = std::make_unique<Query>(gui);\n", "src/app/A.cpp:1: app makes a Query"},
        // Plain code holds the SQL; a comment or a name that only ends in Query is no query.
        {"queue/A.cpp", "#include \"core/db/Query.h\"\nvoid F(Connection& c) { Query q(c); q.SQL.Add(\"x\"); }\n",
         nullptr},
        {"queue/ui/A.cpp", "// Query q(gui); q.SQL.Add(...) lives in queue/\nvoid OpenQuery(int x);\nQueryView v;\n",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + std::string(": ") + c.text);
        TempDir dir("cvp-layers");
        const fs::path root = MakeTree(dir);
        WriteFile(root / "src" / c.file, c.text);
        const CheckRun r = CheckTree(root);
        if (!c.problem) {
            EXPECT_EQ(r.status, 0) << r.output;
            continue;
        }
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find(c.problem), std::string::npos) << r.output;
    }
}

// The libraries' links, read from the folders' CMakeLists.txt files, follow
// the include rules and the includes behind them.
TEST(CheckLayers, LinksFollowTheOrderAndTheIncludes) {
    const struct {
        const char* what;
        const char* engineLinks;  // the arguments of engine's cvp_library after its name
        const char* header;       // src/engine/A.h
        const char* source;       // src/engine/A.cpp
        const char* problem;      // nullptr: passes
    } cases[] = {
        {"public and private links as the includes ask", "PUBLIC_LINKS cvp_nntp LINKS cvp_core_base",
         "#include \"nntp/N.h\"\n", "#include \"core/base/B.h\"\n", nullptr},
        {"a link up the order", "LINKS cvp_queue", "", "",
         "cvp_engine links cvp_queue: queue is on a level above engine"},
        {"a link with no include behind it", "LINKS cvp_nntp cvp_core_base", "", "#include \"core/base/B.h\"\n",
         "cvp_engine links cvp_nntp, but no file of src/engine includes nntp/"},
        {"a header shows the other library", "LINKS cvp_nntp", "#include \"nntp/N.h\"\n", "",
         "cvp_engine links cvp_nntp PRIVATE, but a header of src/engine includes nntp/"},
        {"public with only the code behind it", "PUBLIC_LINKS cvp_nntp", "", "#include \"nntp/N.h\"\n",
         "cvp_engine links cvp_nntp PUBLIC, but no header of src/engine includes nntp/"},
        {"an include with no link", "", "", "#include \"nntp/N.h\"\n",
         "src/engine/CMakeLists.txt:1: cvp_engine includes nntp/ but does not link cvp_nntp"},
        {"a window links another subsystem's window", "UI_LINKS cvp_queue_ui", "", "",
         "cvp_engine_ui links cvp_queue_ui: engine/ui may not include another subsystem's ui/ (queue/ui)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("cvp-layers");
        const fs::path root = MakeTree(dir);
        fs::create_directories(root / "src/engine/ui");
        WriteFile(root / "src/core/base/CMakeLists.txt", "cvp_library(core_base)\n");
        WriteFile(root / "src/nntp/CMakeLists.txt", "# The protocol.\ncvp_library(nntp LINKS cvp_core_base)\n");
        WriteFile(root / "src/nntp/N.cpp", "#include \"core/base/B.h\"\n");
        WriteFile(root / "src/queue/CMakeLists.txt", "cvp_library(queue)\n");
        WriteFile(root / "src/engine/CMakeLists.txt", std::string("cvp_library(engine\n  ") + c.engineLinks + ")\n");
        WriteFile(root / "src/engine/A.h", c.header);
        WriteFile(root / "src/engine/A.cpp", c.source);
        const CheckRun r = CheckTree(root);
        if (!c.problem) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(r.output, "");
            continue;
        }
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find(c.problem), std::string::npos) << r.output;
    }
}

TEST(CheckLayers, TheSubsystemListFollowsTheOrder) {
    TempDir dir("cvp-layers");
    const fs::path root = MakeTree(dir);
    WriteFile(root / "src/CMakeLists.txt", "set(CVP_SUBSYSTEMS core schema settings\n    queue engine gadgets)\n");
    const CheckRun r = CheckTree(root);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("CVP_SUBSYSTEMS lists engine after queue, against the order of LAYERS"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("CVP_SUBSYSTEMS names gadgets, which is not in LAYERS"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("settings after"), std::string::npos) << r.output;  // peers in either order
}

// The tree the check guards passes as it stands.
TEST(CheckLayers, TheRepositoryPasses) {
    const CheckRun r = CheckTree(fs::path(CVP_SCRIPTS_DIR).parent_path(), true);
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
}  // namespace cvp
