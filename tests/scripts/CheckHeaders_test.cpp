// scripts/check-headers on small trees with their own compile_commands.json:
// a header is checked alone unless the build compiles it alone itself (its
// own .cpp, compiled on its own with no forced include, includes it first).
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

// A header that uses std::string without including <string>.
const char* const kForgets = "#pragma once\nstruct Win { std::string title; };\n";
const char* const kIncludes = "#pragma once\n#include <string>\nstruct Win { std::string title; };\n";

struct Case {
    const char* name;
    const char* header;  // src/win/ui/Win.h
    bool ownSource;      // src/win/ui/Win.cpp includes it first and is compiled on its own
    bool forced;         // ... with a forced include (a precompiled header) that brings <string>
    bool fails;
};

const Case kCases[] = {
    {"a window header built with a precompiled header", kForgets, true, true, true},
    {"the same header including what it uses", kIncludes, true, true, false},
    {"a header its own source, compiled alone, checks", kForgets, true, false, false},
    {"a header whose source is in a unity batch", kForgets, false, false, true},
};

TEST(CheckHeaders, AHeaderBuiltWithAPrecompiledHeaderIsCheckedAlone) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir("cvp-check-headers");
        const fs::path root = dir.Path() / "tree", build = dir.Path() / "build";
        fs::create_directories(root / "src" / "win" / "ui");
        fs::create_directories(build);
        WriteFile(root / "src" / "win" / "ui" / "Win.h", c.header);
        WriteFile(root / "src" / "win" / "ui" / "Win.cpp", "#include \"win/ui/Win.h\"\n");
        WriteFile(root / "src" / "win" / "ui" / "Other.cpp", "int other;\n");
        WriteFile(build / "pch.hxx", "#include <string>\n");
        const fs::path source = root / "src" / "win" / "ui" / (c.ownSource ? "Win.cpp" : "Other.cpp");
        const std::string command = "c++ -std=c++20 -I" + (root / "src").string() +
                                    (c.forced ? " -include " + (build / "pch.hxx").string() : std::string()) +
                                    " -o x.o -c " + source.string();
        WriteFile(build / "compile_commands.json", "[{\"directory\": \"" + build.string() + "\", \"command\": \"" +
                                                       command + "\", \"file\": \"" + source.string() + "\"}]\n");
        int status = -1;
        const std::string out = RunCommand("python3 '" CVP_SCRIPTS_DIR "/check-headers' --root '" + root.string() +
                                               "' '" + build.string() + "' 1 2>&1",
                                           &status);
        EXPECT_EQ(status != 0, c.fails) << out;
        EXPECT_EQ(out.find("src/win/ui/Win.h does not compile on its own") != std::string::npos, c.fails) << out;
    }
}

}  // namespace
}  // namespace cvp
