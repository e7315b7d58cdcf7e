// Saved files under temporary names: the names the program recognises as its
// own (and never a name a post can give a saved file), the final name taken
// at the rename (numbered when taken, never replacing anything, an identical
// file from a save cut short taken over), stale temporaries of a job
// removed; and the line reader that keeps no index, against the plain split.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "attachments/ArticleDecode.h"
#include "attachments/StagedSave.h"
#include "core/base/FileUtils.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(TemporarySaveNames, RecognisedByShapeAndTag) {
    const struct {
        std::string name;
        bool ours;
        std::string tag;
    } cases[] = {
        {".movie.mkv.42.part", true, "42"},
        {".a b.rar.m0123456789abcdef.part", true, "m0123456789abcdef"},
        {".x.1.part", true, "1"},
        {"movie.mkv.42.part", false, ""},        // no leading dot
        {"..movie.mkv.42.part", false, ""},      // a name never starts with a dot
        {".movie.mkv.part", false, ""},          // no tag
        {".movie.mkv.42x.part", false, ""},      // not a tag
        {".movie.mkv.m0123.part", false, ""},    // short hash
        {".movie.mkv.M0123456789ABCDEF.part", false, ""},
        {".movie.mkv.42.partial", false, ""},
        {".42.part", false, ""},                 // no name
        {".descript.ion.Xy12Zq", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tag;
        EXPECT_EQ(IsTemporarySaveName(c.name, &tag), c.ours);
        if (c.ours) {
            EXPECT_EQ(tag, c.tag);
        }
    }
    // The job's tag: its queue id, else a stable value of the message's key.
    EXPECT_EQ(SaveJobTag(77, "<a@b>"), "77");
    EXPECT_EQ(SaveJobTag(0, "<a@b>"), SaveJobTag(0, "<a@b>"));
    EXPECT_NE(SaveJobTag(0, "<a@b>"), SaveJobTag(0, "<a@c>"));
    EXPECT_TRUE(IsTemporarySaveName(TemporarySaveName("x.bin", SaveJobTag(0, "<a@b>"))));
}

// Whatever a post calls its file, the saved name is not one of ours, and
// ours fit the file system whatever the name's length.
TEST(TemporarySaveNames, NoPostCanChooseOne) {
    std::mt19937 rng(5);
    const std::string alphabet = "..-_ab1.partm0123456789\xc3\xa9/\\:";
    for (int round = 0; round < 5000; ++round) {
        std::string name(rng() % 40, 'x');
        for (char& c : name)
            c = alphabet[rng() % alphabet.size()];
        if (round % 3 == 0)
            name = "." + name + ".12.part";
        SCOPED_TRACE(name);
        for (LeadingDots leading : {LeadingDots::Drop, LeadingDots::KeepEnding}) {
            const std::string clean = CleanFileName(name, leading);
            EXPECT_FALSE(IsTemporarySaveName(clean));
            if (!clean.empty()) {
                const std::string temp = TemporarySaveName(clean, "123456789");
                EXPECT_TRUE(IsTemporarySaveName(temp));
            }
        }
    }
    EXPECT_LE(TemporarySaveName(std::string(300, 'n') + ".bin", "m0123456789abcdef").size(), 255u);
    EXPECT_TRUE(IsTemporarySaveName(TemporarySaveName(std::string(300, 'n') + ".bin", "9")));
}

struct Folder {
    TempDir dir{"cvpstaged"};
    std::string path = dir.Path().string();
    // Writes `bytes` as the job's temporary of `name` and returns its path.
    std::string Stage(const std::string& name, const std::string& bytes, const std::string& tag = "7") {
        StagedFile f = OpenStagedFile(path, name, tag);
        EXPECT_GE(f.fd, 0);
        EXPECT_EQ(::write(f.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(f.fd);
        return f.tempPath;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.Path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(PublishStagedFile, TakesTheFirstFreeNameAndNeverReplaces) {
    Folder f;
    WriteFile(f.dir / "photo.jpg", "old");
    WriteFile(f.dir / "photo-1.jpg", "older");
    fs::create_symlink("/etc/passwd", f.dir / "photo-2.jpg");
    const struct {
        std::string bytes;
        bool takeIdentical;
        std::string want;  // the name taken
        bool reused;
    } cases[] = {
        {"new", true, "photo-3.jpg", false},      // the link counts as taken
        {"new", true, "photo-3.jpg", true},       // the same bytes again: the file that is there
        {"new", false, "photo-4.jpg", false},     // a copy wanted: a new name
        {"old", true, "photo.jpg", true},         // identical to the first
        {"other", true, "photo-5.jpg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes + " -> " + c.want);
        const std::string temp = f.Stage("photo.jpg", c.bytes);
        PublishResult r = PublishStagedFile(temp, f.path, "photo.jpg", c.takeIdentical);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.path, (f.dir / c.want).string());
        EXPECT_EQ(r.reused, c.reused);
        EXPECT_EQ(r.ext, ".jpg");
        EXPECT_FALSE(fs::exists(temp));
        EXPECT_EQ(ReadFile(r.path), c.bytes);
    }
    EXPECT_EQ(ReadFile(f.dir / "photo.jpg"), "old");
    EXPECT_EQ(ReadFile(f.dir / "photo-1.jpg"), "older");
    EXPECT_TRUE(fs::is_symlink(f.dir / "photo-2.jpg"));
    // A name with leading dots is not hidden once saved, and keeps what
    // tells its type.
    for (const auto& [component, want] :
         {std::pair<std::string, std::string>{"..profile", "_.profile"}, {"....rar", "_.rar"}, {"..x.rar", "x.rar"}}) {
        PublishResult hidden = PublishStagedFile(f.Stage(component, "x"), f.path, component);
        ASSERT_TRUE(hidden.ok);
        EXPECT_EQ(fs::path(hidden.path).filename(), want);
        EXPECT_EQ(hidden.name, want);
    }
    // A temporary that is gone is an error, not a file.
    PublishResult gone = PublishStagedFile(f.path + "/.none.7.part", f.path, "none");
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.error, ENOENT);
}

// A saved file is plain data: readable by all, writable by its owner,
// never executable (the launch asks about an executable file every time).
TEST(PublishStagedFile, ASavedFileIsPlainDataWhateverTheMask) {
    Folder f;
    const mode_t mask = ::umask(0);
    for (const char* name : {"a.dat", "b.jpg", "c.exe"}) {
        SCOPED_TRACE(name);
        PublishResult r = PublishStagedFile(f.Stage(name, "bytes"), f.path, name);
        ASSERT_TRUE(r.ok) << r.error;
        struct stat st {};
        ASSERT_EQ(::stat(r.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
    ::umask(mask);
}

TEST(StagedFiles, AStaleTemporaryOfTheJobGivesWayAndOnlyItsOwnAreRemoved) {
    Folder f;
    const std::string stale = f.Stage("a.bin", std::string(1000, 's'));
    // Written again by the same job: the old bytes are gone.
    const std::string again = f.Stage("a.bin", "fresh");
    EXPECT_EQ(stale, again);
    EXPECT_EQ(ReadFile(again), "fresh");
    f.Stage("b.bin", "b");
    f.Stage("c.bin", "c", "8");  // another job's
    WriteFile(f.dir / "kept.bin", "k");
    WriteFile(f.dir / ".hidden.7.partx", "h");
    fs::create_symlink(f.dir / "kept.bin", f.dir / ".d.bin.7.part");
    EXPECT_EQ(RemoveJobTemporaries(f.path, "7"), 2);
    EXPECT_EQ(f.Names(), (std::vector<std::string>{".c.bin.8.part", ".d.bin.7.part", ".hidden.7.partx", "kept.bin"}));
    EXPECT_EQ(ReadFile(f.dir / "kept.bin"), "k");
    // A link where the temporary goes is never written through.
    StagedFile blocked = OpenStagedFile(f.path, "d.bin", "7");
    EXPECT_LT(blocked.fd, 0);
    EXPECT_EQ(ReadFile(f.dir / "kept.bin"), "k");
}

// The cleanup of temporaries that a save killed long ago left: any job's,
// only when old, never another file or a link.
TEST(StagedFiles, StaleTemporariesGoOnlyWhenOld) {
    Folder f;
    const std::string old1 = f.Stage("a.bin", "a", "3");
    const std::string old2 = f.Stage("b.bin", "b", "m0123456789abcdef");
    f.Stage("c.bin", "c", "4");  // written just now
    WriteFile(f.dir / "old.bin", "o");
    fs::create_symlink(f.dir / "old.bin", f.dir / ".e.bin.5.part");
    const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const char* n : {".a.bin.3.part", ".b.bin.m0123456789abcdef.part", "old.bin"})
        fs::last_write_time(f.dir / n, twoDaysAgo);
    EXPECT_EQ(RemoveStaleTemporaries(f.path, 24 * 3600), 2);
    EXPECT_EQ(f.Names(), (std::vector<std::string>{".c.bin.4.part", ".e.bin.5.part", "old.bin"}));
}

// The reader without an index gives the plain split's lines, whatever
// order they are asked for in: forward, back from the end, jumps.
TEST(ArticleLines, MatchesTheSplitInAnyOrder) {
    std::mt19937 rng(29);
    std::vector<std::string_view> all;
    ArticleLines lazy;
    for (int round = 0; round < 3000; ++round) {
        std::string text(rng() % 400, 'x');
        for (auto& c : text) {
            const int r = static_cast<int>(rng() % 100);
            c = r < 10 ? '\r' : r < 25 ? '\n' : (r == 99 && round % 5 == 0) ? '\0' : 'x';
        }
        SplitArticleLines(text, all);
        lazy.Reset(text);
        ASSERT_EQ(lazy.size(), all.size()) << round;
        const std::size_t n = all.size();
        if (n == 0)
            continue;
        std::size_t i = round % 3 == 0 ? 0 : round % 3 == 1 ? n - 1 : rng() % n;
        for (int step = 0; step < 200; ++step) {
            ASSERT_EQ(lazy[i], all[i]) << round << " line " << i;
            switch (rng() % 6) {
            case 0: case 1: i = i + 1 < n ? i + 1 : 0; break;
            case 2: case 3: i = i > 0 ? i - 1 : n - 1; break;
            default: i = rng() % n; break;
            }
        }
        std::size_t k = 0;
        ForEachArticleLine(text, [&](std::string_view l) {
            ASSERT_LT(k, n);
            EXPECT_EQ(l, all[k]);
            ++k;
        });
        EXPECT_EQ(k, n);
    }
}

// 64 MiB of line breaks: a pass each way costs no memory per line (the
// index this replaces took 16 bytes a line: a gigabyte here).
TEST(ArticleLines, ManyEmptyLinesNeedNoIndex) {
    const std::string text(64u << 20, '\n');
    ArticleLines lazy;
    lazy.Reset(text);
    ASSERT_EQ(lazy.size(), text.size());
    EXPECT_EQ(lazy[text.size() - 1], "");
    std::size_t empty = 0;
    for (std::size_t i = text.size(); i-- > text.size() - 1000;)
        empty += lazy[i].empty();
    EXPECT_EQ(empty, 1000u);
    EXPECT_EQ(lazy[5], "");
}

}  // namespace
}  // namespace cvp
