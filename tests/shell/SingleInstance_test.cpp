// The single-instance lock, the runtime folder and the hand-over of a file
// to the running instance.
#include "shell/SingleInstance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace cvp {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(SingleInstanceTest, LockIsExclusiveAndHandOverIsChecked) {
    TempDir dir;
    {
        InstanceLock first, second;
        EXPECT_TRUE(first.Acquire(dir / "lock"));
        EXPECT_FALSE(second.Acquire(dir / "lock"));
    }
    InstanceLock again;
    EXPECT_TRUE(again.Acquire(dir / "lock"));  // released with its holder
    EXPECT_EQ(again.Error(), "");
    // A lock that cannot be made counts as first, and says why.
    InstanceLock nowhere;
    EXPECT_TRUE(nowhere.Acquire(dir / "missing" / "lock"));
    EXPECT_NE(nowhere.Error().find("missing/lock"), std::string::npos) << nowhere.Error();

    // The runtime folder: $XDG_RUNTIME_DIR, else a private folder in the
    // temporary folder; none when that cannot be made.
    EXPECT_EQ(RuntimeFolderFrom(dir.Path().c_str(), "/nonexistent"), dir.Path());
    const fs::path own = RuntimeFolderFrom((dir / "gone").c_str(), dir.Path());
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.parent_path(), dir.Path());
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    WriteFile(dir / "afile", "x");
    EXPECT_EQ(RuntimeFolderFrom(nullptr, dir / "afile"), fs::path());

    WriteFile(dir / "a.NZB", "<nzb/>");
    auto strip = [](std::string m) { return m.substr(0, m.size() - 1); };  // without the final zero
    EXPECT_EQ(AcceptHandOver(strip(EncodeHandOver((dir / "a.NZB").string()))), (dir / "a.NZB").string());
    EXPECT_FALSE(AcceptHandOver(strip(EncodeHandOver((dir / "missing.nzb").string()))));
    WriteFile(dir / "a.txt", "x");
    EXPECT_FALSE(AcceptHandOver(strip(EncodeHandOver((dir / "a.txt").string()))));
    EXPECT_FALSE(AcceptHandOver((dir / "a.NZB").string()));  // no marker
    EXPECT_FALSE(AcceptHandOver(strip(EncodeHandOver(std::string(5000, 'x') + ".nzb"))));
    // Nobody listens: the send fails quietly.
    EXPECT_FALSE(SendHandOver(dir / "no.socket", (dir / "a.NZB").string(), 200));
}

}  // namespace
}  // namespace cvp
