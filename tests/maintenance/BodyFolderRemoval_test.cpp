// The removal of purged messages' body folders: several at once, the plain
// folder through its own handle, anything unexpected (a sub-folder, a link)
// by the general route, and never a byte outside the bodies folder.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/BodyFiles.h"
#include "maintenance/DeletionModel.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

TEST(BodyFolderRemoval, EveryKindOfFolderGoesAndNothingOutside) {
    test::TempDir dir("cvpfolders");
    const fs::path bodies = dir.Path() / "bodies";
    const fs::path outside = dir.Path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "keep";
    auto folderOf = [&](const std::string& key, int wg) { return BodyFolder(bodies, wg, key); };
    auto withParts = [&](const std::string& key, int wg, int parts) {
        for (int p = 1; p <= parts; ++p) {
            const fs::path file = BodyFilePath(bodies, wg, key, "<p" + std::to_string(p) + ">");
            fs::create_directories(file.parent_path());
            std::ofstream(file) << std::string(100, 'x');
        }
    };

    std::vector<PurgePendingList::Item> items;
    // Enough plain folders for the helpers to share them, over two workgroups.
    for (int i = 0; i < 60; ++i) {
        const std::string key = "<m" + std::to_string(i) + "@x>";
        withParts(key, 1 + i % 2, 5);
        items.push_back({1 + i % 2, key});
    }
    // A folder holding a sub-folder.
    withParts("<sub@x>", 1, 2);
    fs::create_directories(folderOf("<sub@x>", 1) / "nested");
    std::ofstream(folderOf("<sub@x>", 1) / "nested" / "f") << "f";
    items.push_back({1, "<sub@x>"});
    // A message folder that is a link to a folder elsewhere.
    fs::create_directories(folderOf("<link@x>", 1).parent_path());
    fs::create_directory_symlink(outside, folderOf("<link@x>", 1));
    items.push_back({1, "<link@x>"});
    // No folder at all.
    items.push_back({2, "<none@x>"});
    // A message that stays.
    withParts("<kept@x>", 1, 1);

    PurgePendingList list(dir.Path() / "PurgePending.lst");
    RemoveBodyFolders(list, bodies, items);

    for (const auto& i : items)
        if (i.Key != "<link@x>") {  // a link leading out is left alone, and what it leads to
            EXPECT_FALSE(fs::exists(fs::symlink_status(folderOf(i.Key, static_cast<int>(i.WorkgroupID))))) << i.Key;
        }
    EXPECT_TRUE(fs::exists(folderOf("<kept@x>", 1)));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

    // A bodies path that is no absolute path removes nothing.
    withParts("<rel@x>", 1, 1);
    EXPECT_TRUE(RemoveBodyFolders(list, fs::path("relative/bodies"), {{1, "<rel@x>"}}).empty());
    EXPECT_TRUE(fs::exists(folderOf("<rel@x>", 1)));
}

}  // namespace
}  // namespace cvp
