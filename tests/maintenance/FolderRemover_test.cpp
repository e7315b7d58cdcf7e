// The body-folder remover shared by the delete thread and the bulk purge:
// what each kind of entry below the bodies folder leaves behind, the bytes
// it counts, and that nothing a link points to is touched.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "maintenance/FolderRemoval.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and writes exactly the given number of bytes, which is what the
// expected byte totals are summed from.
void Write(const fs::path& file, std::size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << std::string(bytes, 'x');
}

// Builds all entries first, then removes them with a single remover, so message folders that share
// a workgroup are taken one after another from the same parent.
TEST(BodyFolderRemover, EachKindOfEntry) {
    test::TempDir dir("cvpremover");
    const fs::path bodies = dir.Path() / "bodies";
    const fs::path outside = dir.Path() / "outside";
    Write(outside / "keep.bin", 7);
    // Named like the message folder of the last case, so a remover that followed the workgroup
    // link would find a matching folder to delete.
    Write(outside / "wg" / (MD5Hex("<w@x>")) / "keep.bin", 9);

    struct Case {
        const char* what;
        std::int64_t wg;
        std::string key;
        std::function<void(const fs::path& folder)> make;
        // gone means that nothing is left at the path, not even a link. A missing folder is
        // therefore gone without having existed or been removed.
        bool existed, removed, gone;
        std::int64_t bytes;
    } cases[] = {
        {"plain folder", 1, "<plain@x>", [](const fs::path& f) { Write(f / "a.cvb", 100); Write(f / "b.cvb", 23); },
         true, true, true, 123},
        {"empty folder", 1, "<empty@x>", [](const fs::path& f) { fs::create_directories(f); }, true, true, true, 0},
        {"nested folders", 2, "<nested@x>",
         [](const fs::path& f) { Write(f / "a.cvb", 10); Write(f / "d" / "e" / "f.bin", 5); }, true, true, true, 15},
        {"link to a file inside", 2, "<flink@x>",
         [&outside](const fs::path& f) {
             // Only these 4 bytes count. The 7 bytes behind the link belong to a file that stays.
             Write(f / "a.cvb", 4);
             fs::create_symlink(outside / "keep.bin", f / "l");
         },
         true, true, true, 4},
        {"link to a folder inside", 2, "<dlink@x>",
         [&outside](const fs::path& f) {
             fs::create_directories(f);
             fs::create_directory_symlink(outside, f / "l");
         },
         true, true, true, 0},
        {"folder that is a link", 3, "<self@x>",
         [&outside](const fs::path& f) {
             // Here the message folder itself is the link. The link has to go, with 0 bytes
             // counted and its target left whole.
             fs::create_directories(f.parent_path());
             fs::create_directory_symlink(outside, f);
         },
         true, true, true, 0},
        {"file where the folder belongs", 3, "<file@x>", [](const fs::path& f) { Write(f, 50); }, true, true, true, 0},
        {"no folder", 3, "<none@x>", [](const fs::path&) {}, false, false, true, 0},
        {"workgroup folder that is a link", 4, "<w@x>",
         [&outside, &bodies](const fs::path&) { fs::create_directory_symlink(outside / "wg", bodies / "4"); }, false,
         false, false, 0},
    };
    // The last case places its link directly in this folder and creates no parent for it.
    fs::create_directories(bodies);
    for (const Case& c : cases)
        c.make(BodyFolder(bodies, c.wg, c.key));

    BodyFolderRemover remover(bodies);
    for (const Case& c : cases) {
        const FolderRemoved r = remover.Remove(c.wg, MD5Hex(c.key), true);
        EXPECT_EQ(r.Existed, c.existed) << c.what;
        EXPECT_EQ(r.Removed, c.removed) << c.what;
        EXPECT_EQ(r.Bytes, c.bytes) << c.what;
        // symlink_status does not follow the last part of a path, so a leftover link would count
        // as present. Links earlier in the path are followed, which is why the workgroup 4 entry
        // is still found and its gone is false.
        EXPECT_EQ(!fs::exists(fs::symlink_status(BodyFolder(bodies, c.wg, c.key))), c.gone) << c.what;
    }
    remover.Sync();
    // What the links led to is whole; the workgroup link's target was not entered.
    EXPECT_TRUE(fs::exists(outside / "keep.bin"));
    // The size shows that the file was not truncated through a link either.
    EXPECT_EQ(fs::file_size(outside / "keep.bin"), 7u);
    EXPECT_TRUE(fs::exists(outside / "wg" / MD5Hex("<w@x>") / "keep.bin"));
    EXPECT_TRUE(fs::is_symlink(bodies / "4"));
    // Names that are no message folder are never removed.
    for (const char* name : {"..", "keep.bin", "ABCDEF0123456789ABCDEF0123456789", "0123"}) {
        // The third name has 32 hex digits but in upper case, and the last is too short. With ".."
        // the file lands in the bodies folder itself.
        Write(bodies / "5" / name / "x", 1);
        EXPECT_FALSE(remover.Remove(5, name).Existed) << name;
    }
    EXPECT_TRUE(fs::exists(bodies / "5" / "0123" / "x"));
}

// Tries an empty, a relative and a root path. The message folder exists elsewhere with the same
// workgroup and key, and it must survive each attempt.
TEST(BodyFolderRemover, UnusableBodiesFolderRemovesNothing) {
    test::TempDir dir("cvpremover");
    const std::string key = "<m@x>";
    for (const fs::path& root : {fs::path(), fs::path("relative"), fs::path("/")}) {
        Write(BodyFolder(dir.Path(), 1, key) / "a.cvb", 1);
        BodyFolderRemover remover(root);
        EXPECT_FALSE(remover.Remove(1, MD5Hex(key)).Existed) << root;
        EXPECT_TRUE(fs::exists(BodyFolder(dir.Path(), 1, key))) << root;
    }
}

TEST(BodyFolderRemover, SideBySideVisitsEveryIndexOnce) {
    // Includes zero, where the callback must not run, and a count far larger than the others.
    for (const std::size_t count : {0u, 1u, 7u, 8u, 100u, 5000u}) {
        std::vector<std::atomic<int>> seen(count);
        // Callbacks may run on several threads, so the counters are atomic. A skipped index would
        // show 0 and a repeated one 2.
        ForEachSideBySide(count, kFolderRemovalThreads, [&](std::size_t i) { ++seen[i]; });
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(seen[i].load(), 1) << count << " at " << i;
    }
}

}  // namespace
}  // namespace cvp
