// scripts/check-format in small repositories the tests write, with the
// project's .clang-format: only the lines a change touches are checked,
// against the merge base with origin's branch or the previous commit (a
// moved file against its old self), a clone with nothing to compare with
// (one commit, a shallow clone) passes and says so, and --fix writes what
// the check asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunCommand;
using test::TempDir;
using test::WriteFile;

// Lines the project's style would write otherwise.
const char* const kOldUnformatted = "int   OldOne (  ) { return 1 ; }\n";
const char* const kNewUnformatted = "int  NewOne( int x ){return x;}\n";
const char* const kNewFormatted = "int NewOne(int x) { return x; }\n";

struct CheckRun {
    int status = 0;
    std::string output;
};

class CheckFormat : public ::testing::Test {
protected:
    // A repository on branch "work" (no "main") holding the script, the
    // style and one commit whose file is not formatted.
    void SetUp() override {
        repo = dir / "repo";
        fs::create_directories(repo / "scripts");
        fs::create_directories(repo / "src");
        fs::create_directories(repo / "other");
        fs::copy_file(CVP_SCRIPTS_DIR "/check-format", repo / "scripts" / "check-format");
        fs::copy_file(CVP_SCRIPTS_DIR "/../.clang-format", repo / ".clang-format");
        WriteFile(repo / "src" / "A.cpp", kOldUnformatted);
        WriteFile(repo / "other" / "B.cpp", kOldUnformatted);
        Git(repo, "init -q -b work");
        Commit(repo, "first");
    }

    static std::string Git(const fs::path& in, const std::string& args, int* status = nullptr) {
        static const std::string kEnv = "GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.invalid "
                                        "GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.invalid";
        int s = 0;
        const std::string out = RunCommand("cd '" + in.string() + "' && " + kEnv + " git " + args + " 2>&1", &s);
        if (status)
            *status = s;
        else
            EXPECT_EQ(s, 0) << "git " << args << ": " << out;
        return out;
    }
    static void Commit(const fs::path& in, const std::string& message) {
        Git(in, "add -A");
        Git(in, "commit -q -m '" + message + "'");
    }
    static void Append(const fs::path& file, const std::string& text) { WriteFile(file, ReadFile(file) + text); }
    static CheckRun Check(const fs::path& in, const std::string& env = "", const std::string& args = "") {
        CheckRun r;
        r.output = RunCommand("cd '" + in.string() + "' && " + env + " python3 scripts/check-format " + args + " 2>&1",
                              &r.status);
        return r;
    }

    TempDir dir;
    fs::path repo;
};

TEST_F(CheckFormat, OneCommitAloneHasNothingToCompareWith) {
    const CheckRun r = Check(repo);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("nothing checked"), std::string::npos) << r.output;
}

TEST_F(CheckFormat, OnlyTheChangedLinesOfTheProjectsFoldersAreChecked) {
    Append(repo / "src" / "A.cpp", kNewUnformatted);
    Append(repo / "other" / "B.cpp", kNewUnformatted);
    Commit(repo, "second");
    CheckRun r = Check(repo);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the previous commit"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("+" + std::string(kNewFormatted)), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("-int   OldOne"), std::string::npos) << r.output;  // not touched
    EXPECT_EQ(r.output.find("other/B.cpp"), std::string::npos) << r.output;

    // Formatted, the new line passes beside the old lines that are not.
    WriteFile(repo / "src" / "A.cpp", std::string(kOldUnformatted) + kNewFormatted);
    Git(repo, "commit -q -a --amend -m second");
    r = Check(repo);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("follow .clang-format"), std::string::npos) << r.output;

    // Lines not committed yet are part of the change.
    Append(repo / "src" / "A.cpp", "int  Later( ){return 2;}\n");
    r = Check(repo);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("+int Later() { return 2; }"), std::string::npos) << r.output;
}

TEST_F(CheckFormat, ABranchIsComparedWithItsMergeBaseWithOrigin) {
    const fs::path clone = dir / "clone";
    Git(dir.Path(), "clone -q '" + repo.string() + "' '" + clone.string() + "'");
    Git(clone, "checkout -q -b topic");
    Append(clone / "src" / "A.cpp", kNewUnformatted);
    Commit(clone, "unformatted");
    Append(clone / "src" / "A.cpp", "int Third() { return 3; }\n");
    Commit(clone, "formatted");
    // The previous commit alone is formatted; the branch is not.
    CheckRun r = Check(clone);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the merge base with origin/HEAD"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("+" + std::string(kNewFormatted)), std::string::npos) << r.output;
    // A base named by the caller wins.
    r = Check(clone, "CVP_FORMAT_BASE=HEAD~1");
    EXPECT_EQ(r.status, 0) << r.output;
    r = Check(clone, "CVP_FORMAT_BASE=no-such-commit");
    EXPECT_EQ(r.status, 2) << r.output;
}

// A moved file is compared with its old self: only the lines the move
// changed are checked.
TEST_F(CheckFormat, AMovedFileCountsOnlyForTheLinesItChanged) {
    // Git pairs a moved file with its old self when most of it is the same.
    std::string old;
    for (int i = 0; i < 10; ++i)
        old += "int   Old" + std::to_string(i) + " (  ) { return 1 ; }\n";
    WriteFile(repo / "src" / "A.cpp", old);
    Commit(repo, "larger");
    fs::create_directories(repo / "src" / "moved");
    Git(repo, "mv src/A.cpp src/moved/A.cpp");
    Append(repo / "src" / "moved" / "A.cpp", kNewFormatted);
    Commit(repo, "moved");
    CheckRun r = Check(repo);
    EXPECT_EQ(r.status, 0) << r.output;
    Append(repo / "src" / "moved" / "A.cpp", kNewUnformatted);
    r = Check(repo);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("+" + std::string(kNewFormatted)), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("-int   Old"), std::string::npos) << r.output;

    // --fix writes what the check asks for, on those lines only.
    r = Check(repo, "", "--fix");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(repo / "src" / "moved" / "A.cpp"), old + kNewFormatted + kNewFormatted);
    r = Check(repo);
    EXPECT_EQ(r.status, 0) << r.output;
}

// CI's clean clone: only the checked-out commit is there.
TEST_F(CheckFormat, AShallowCloneHasNothingToCompareWith) {
    Append(repo / "src" / "A.cpp", kNewUnformatted);
    Commit(repo, "second");
    const fs::path clone = dir / "shallow";
    Git(dir.Path(), "clone -q --depth 1 'file://" + repo.string() + "' '" + clone.string() + "'");
    ASSERT_EQ(Git(clone, "rev-parse --is-shallow-repository"), "true\n");
    const CheckRun r = Check(clone);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("nothing checked"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace cvp
