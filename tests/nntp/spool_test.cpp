#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "nntp/HeaderSpool.h"
#include "nntp/NntpParsers.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

const fs::path kData = fs::path(CVP_TEST_SOURCE_DIR) / "data";

struct UtcZone {
    UtcZone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
} utcZone;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TJobInfo Job(THeaderMode mode) {
    TJobInfo j;
    j.QueueID = 1;
    j.Kind = TJobKind::jkHeaders;
    j.WorkgroupID = 3;
    j.NewsgroupID = 12;
    j.HeaderMode = mode;
    return j;
}

// Feeds the fixture overview through the parser and the writer.
void SpoolFixture(HeaderSpoolFile& spool, const TJobInfo& job) {
    std::string text = ReadFile(kData / "overview.txt");
    spool.StartJob(job, 0);
    ASSERT_TRUE(spool.OpenSpoolFile());
    TOverviewFields f;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find("\r\n", at);
        std::string_view line(text.data() + at, nl - at);
        at = nl + 2;
        ParseOverviewLine(line, f);
        ASSERT_TRUE(spool.WriteOverviewHeader(job.WorkgroupID, job.NewsgroupID, f.Number, f.Subject, f.From, f.Date(),
                                              f.MessageID, f.References, static_cast<std::int32_t>(f.Bytes),
                                              static_cast<std::int32_t>(f.Lines), f.Extra));
    }
    spool.CloseSpoolFile();
}

TEST(HeaderSpool, FixtureOverviewMatchesGoldenFiles) {
    TempDir dir;
    Event parser;
    HeaderSpoolFile spool(dir.Path(), 3, &parser);
    SpoolFixture(spool, Job(THeaderMode::hmRange));
    EXPECT_TRUE(parser.IsSet());
    auto names = Names(dir.Path());
    if (std::getenv("CVP_UPDATE_GOLDEN")) {
        fs::remove_all(kData / "spool");
        fs::copy(dir.Path(), kData / "spool");
    }
    EXPECT_EQ(names, Names(kData / "spool"));
    for (const auto& n : names) EXPECT_EQ(ReadFile(dir / n), ReadFile(kData / "spool" / n)) << n;
}

TEST(HeaderSpool, EmptyJobAndExactBatch) {
    TempDir dir;
    HeaderSpoolFile spool(dir.Path(), 7, nullptr);
    spool.StartJob(Job(THeaderMode::hmRange), 0);
    ASSERT_TRUE(spool.OpenSpoolFile());
    spool.CloseSpoolFile();
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"NG12-1-0.hdr"}));
    EXPECT_EQ(ReadFile(dir / "NG12-1-0.hdr"), "");

    TempDir dir2;
    HeaderSpoolFile exact(dir2.Path(), 7, nullptr);
    SpoolFixture(exact, Job(THeaderMode::hmRange));
    EXPECT_EQ(Names(dir2.Path()), (std::vector<std::string>{"NG12-1-7.hdr", "NG12-8-7.hdr"}));
}

TEST(HeaderSpool, DateFiltersByMode) {
    struct Case {
        THeaderMode mode;
        TDateTime msgDate, toDate, cutoff;
        int kept;
    };
    const TDateTime d15 = EncodeDateTime({2009, 3, 15, 12, 0, 0, 0});  // the first header's date
    const Case cases[] = {
        {THeaderMode::hmRange, 0, 0, 0, 7},
        {THeaderMode::hmAll, 0, 0, d15 + 0.5, 3},          // 16 Mar 00:00 and later (and not the undated one)
        {THeaderMode::hmSince, d15, d15 + 0.25, 0, 3},      // from-date itself kept, 18:00 kept
        {THeaderMode::hmNew, d15 + 23.0 / 24, 0, 0, 6},  // 23 h before kept; the undated one dropped
    };
    for (const auto& c : cases) {
        TempDir dir;
        HeaderSpoolFile spool(dir.Path(), 100, nullptr);
        TJobInfo job = Job(c.mode);
        job.MsgDate = c.msgDate;
        job.ToDate = c.toDate;
        std::string text = ReadFile(kData / "overview.txt");
        spool.StartJob(job, c.cutoff);
        ASSERT_TRUE(spool.OpenSpoolFile());
        TOverviewFields f;
        for (const auto& line : SplitLines(text)) {
            if (line.empty()) continue;
            ParseOverviewLine(line, f);
            spool.WriteOverviewHeader(3, 12, f.Number, f.Subject, f.From, f.Date(), f.MessageID, f.References,
                                      static_cast<std::int32_t>(f.Bytes), static_cast<std::int32_t>(f.Lines), f.Extra);
        }
        EXPECT_EQ(spool.SpoolTotal, c.kept) << static_cast<int>(c.mode);
        spool.CloseSpoolFile();
    }
}

TEST(HeaderSpool, WorkgroupZeroWritesNothing) {
    TempDir dir;
    HeaderSpoolFile spool(dir.Path(), 10, nullptr);
    spool.StartJob(Job(THeaderMode::hmRange), 0);
    ASSERT_TRUE(spool.OpenSpoolFile());
    EXPECT_TRUE(spool.WriteOverviewHeader(0, 12, 1, "s", "f", 39887.5, "<m>", "", 1, 1, ""));
    EXPECT_EQ(spool.SpoolTotal, 0);
    EXPECT_EQ(spool.LastHeaderDate, 39887.5);
}

TEST(HeaderSpool, TakenNamesAreSkipped) {
    TempDir dir;
    test::WriteFile(dir / "NG12.tmp", "someone else's");
    test::WriteFile(dir / "NG12-1-1.hdr", "waiting for the parser");
    HeaderSpoolFile spool(dir.Path(), 10, nullptr);
    spool.StartJob(Job(THeaderMode::hmRange), 0);
    ASSERT_TRUE(spool.OpenSpoolFile());
    EXPECT_EQ(spool.SpoolName, "NG12-1");
    spool.WriteOverviewHeader(3, 12, 1, "s", "f", 39887.5, "<m>", "", -5, 1, "");
    spool.CloseSpoolFile();
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"NG12-1-1-1.hdr", "NG12-1-1.hdr", "NG12.tmp"}));
    EXPECT_EQ(ReadFile(dir / "NG12-1-1.hdr"), "waiting for the parser");
    EXPECT_NE(ReadFile(dir / "NG12-1-1-1.hdr").find("Size: -5\r\n"), std::string::npos);
}

TEST(HeaderSpool, HeadHeaders) {
    TempDir dir;
    HeaderSpoolFile spool(dir.Path(), 10, nullptr);
    spool.StartJob(Job(THeaderMode::hmRange), 0);
    ASSERT_TRUE(spool.OpenSpoolFile());
    TIdMessage m;
    m.Headers = {{"subject", "S"},          {"FROM", "F"},        {"Date", "Sun, 15 Mar 2009 12:00:00 +0000"},
                 {"Message-ID", "<h@x>"},   {"Lines", "many"},    {"Bytes", "77"},
                 {"Xref", " news.example alt.test:9 "}};
    EXPECT_EQ(HeaderSpoolFile::HeaderDate(m), 39887.5);
    EXPECT_TRUE(spool.WriteHeadHeader(3, 12, 9, m));
    spool.CloseSpoolFile();
    EXPECT_EQ(ReadFile(dir / "NG12-1-1.hdr"),
              "ArticleIndex: 9\r\nFrom: F\r\nSubject: S\r\nDate: 39887.5000\r\nMessage-ID: <h@x>\r\nReference: \r\n"
              "Size: 77\r\nLines: 0\r\nXRef: news.example alt.test:9\r\n=EOH\r\n");
}

TEST(HeaderSpool, UnwritableFolderFails) {
    HeaderSpoolFile spool("/nonexistent/folder", 10, nullptr);
    spool.StartJob(Job(THeaderMode::hmRange), 0);
    EXPECT_FALSE(spool.OpenSpoolFile());
    EXPECT_FALSE(spool.WriteOverviewHeader(3, 12, 1, "s", "f", 1, "<m>", "", 1, 1, ""));
}

// The value of one "Label: " line of the first record in a spool file.
std::string FieldOf(const std::string& text, const std::string& label) {
    const std::size_t at = text.find("\r\n" + label + ": ");
    const std::size_t from = at == std::string::npos ? text.find(label + ": ") : at + 2;
    if (from == std::string::npos) return "<none>";
    const std::size_t start = from + label.size() + 2;
    return text.substr(start, text.find("\r\n", start) - start);
}

TEST(HeaderSpool, LongFieldsAreCutWhenSpooled) {
    // Fields as long as a reply line may be: each is cut to its cap, Xref at
    // the end of a whole entry, texts where a UTF-8 character ends.
    std::string xref = "news.example";
    for (int i = 0; xref.size() < (1u << 20); ++i) xref += " alt.binaries.group" + std::to_string(i) + ":" + std::to_string(i);
    std::string subject = "a";
    while (subject.size() < 70000)
        subject += "\xc3\xa9";  // é, two bytes
    const std::string from(3u << 20, 'f');
    const std::string refs(200000, 'r');
    TempDir dir;
    HeaderSpoolFile spool(dir.Path(), 10, nullptr);
    spool.StartJob(Job(THeaderMode::hmRange), 0);
    ASSERT_TRUE(spool.OpenSpoolFile());
    ASSERT_TRUE(spool.WriteOverviewHeader(3, 12, 1, subject, from, 39887.5, "<m@x>", refs, 5, 1, "Xref: " + xref));
    TIdMessage m;
    m.Headers = {{"Subject", subject}, {"From", from}, {"Message-ID", "<h@x>"}, {"References", refs}, {"Xref", xref}};
    ASSERT_TRUE(spool.WriteHeadHeader(3, 12, 2, m));
    spool.CloseSpoolFile();
    const std::string text = ReadFile(dir / "NG12-1-2.hdr");
    EXPECT_LT(text.size(), 2 * (65536 + 1024 + 4096 + 65536 + 200u));
    for (const std::string& record : {text.substr(0, text.find("=EOH")), text.substr(text.find("=EOH") + 6)}) {
        const std::string s = FieldOf(record, "Subject"), f = FieldOf(record, "From"), r = FieldOf(record, "Reference"),
                          x = FieldOf(record, "XRef");
        EXPECT_EQ(s.size(), 65535u);  // "a" and 32767 whole characters
        EXPECT_EQ(s, subject.substr(0, 65535));
        EXPECT_EQ(f, from.substr(0, 1024));
        EXPECT_EQ(r, refs.substr(0, 65536));
        EXPECT_LE(x.size(), 4096u);
        EXPECT_GT(x.size(), 4000u);
        EXPECT_EQ(xref.compare(0, x.size(), x), 0);
        EXPECT_EQ(xref[x.size()], ' ');  // the next entry starts there
    }
}

TEST(HeaderSpool, FilesRollByBytesAndAFullDiskEndsWithItsReason) {
    TempDir dir;
    HeaderSpoolFile spool(dir.Path(), 1000, nullptr);
    spool.MaxFileBytes = 3000;
    std::uint64_t free = 1ull << 40;
    spool.FreeBytes = [&](const fs::path& folder) {
        EXPECT_EQ(folder, dir.Path());
        return free;
    };
    spool.StartJob(Job(THeaderMode::hmRange), 0);
    ASSERT_TRUE(spool.OpenSpoolFile());
    const std::string subject(1000, 's');
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(spool.WriteOverviewHeader(3, 12, n, subject, "f", 39887.5, "<m@x>", "", 5, 1, ""));
    spool.CloseSpoolFile();
    // About 1.1 KB a record: a new file after the third.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"NG12-1-3.hdr", "NG12-4-5.hdr"}));

    // Less free space than a file may take: the next file is refused, and
    // the error names the folder.
    free = spool.MaxFileBytes - 1;
    spool.StartJob(Job(THeaderMode::hmRange), 0);
    EXPECT_FALSE(spool.OpenSpoolFile());
    EXPECT_NE(spool.LastError.find("Not enough free disk space"), std::string::npos) << spool.LastError;
    EXPECT_NE(spool.LastError.find(dir.Path().string()), std::string::npos) << spool.LastError;
    // The same when a roll meets it in the middle of a job.
    free = 1ull << 40;
    ASSERT_TRUE(spool.OpenSpoolFile());
    EXPECT_TRUE(spool.LastError.empty());
    ASSERT_TRUE(spool.WriteOverviewHeader(3, 12, 6, subject, "f", 39887.5, "<m@x>", "", 5, 1, ""));
    ASSERT_TRUE(spool.WriteOverviewHeader(3, 12, 7, subject, "f", 39887.5, "<m@x>", "", 5, 1, ""));
    free = 0;
    EXPECT_FALSE(spool.WriteOverviewHeader(3, 12, 8, subject, "f", 39887.5, "<m@x>", "", 5, 1, ""));
    EXPECT_NE(spool.LastError.find("Not enough free disk space"), std::string::npos);
    spool.CloseSpoolFile();
    // A HEAD header whose roll meets it: the job's error is the reason.
    HeaderSpoolFile heads(dir.Path(), 1, nullptr);
    heads.FreeBytes = [&](const fs::path&) { return free; };
    heads.StartJob(Job(THeaderMode::hmRange), 0);
    free = 1ull << 40;
    ASSERT_TRUE(heads.OpenSpoolFile());
    free = 0;
    TIdMessage m;
    m.Headers = {{"Message-ID", "<h@x>"}, {"Subject", "s"}};
    EXPECT_FALSE(heads.WriteHeadHeader(3, 12, 9, m)) << "a full disk went unnoticed";
    EXPECT_NE(heads.LastError.find("Not enough free disk space"), std::string::npos) << heads.LastError;
}

// A new file is begun only where the folder's free space is above LowDisk
// (megabytes), as for every folder the program writes to, and holds the
// most a file may take: 64 MB by default, whatever LowDisk says.
TEST(HeaderSpool, ANewFileNeedsMoreRoomThanLowDiskAndAWholeFile) {
    constexpr std::uint64_t MB = 1048576;
    struct Case {
        std::uint64_t free;
        long long lowDisk;
        const char* refusal;  // "": the file is begun
    };
    const Case cases[] = {
        {1ull << 40, 500, ""},
        {501 * MB, 500, ""},
        {500 * MB + MB / 2, 500, "(500 MB free, more than 500 MB needed)"},
        {200 * MB, 500, "(200 MB free, more than 500 MB needed)"},
        {100 * MB, 0, ""},
        {64 * MB, 0, ""},
        {64 * MB - 1, 0, "(63 MB free, 64 MB needed for a header file)"},
        {10 * MB, 5, "(10 MB free, 64 MB needed for a header file)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.free) + " free, LowDisk " + std::to_string(c.lowDisk));
        HeaderSpoolFile spool(dir.Path(), 1000, nullptr);
        spool.LowDisk = c.lowDisk;
        spool.FreeBytes = [&](const fs::path&) { return c.free; };
        spool.StartJob(Job(THeaderMode::hmRange), 0);
        EXPECT_EQ(spool.OpenSpoolFile(), !*c.refusal);
        if (*c.refusal) {
            EXPECT_EQ(spool.LastError,
                      "Not enough free disk space for header files in " + dir.Path().string() + " " + c.refusal);
        }
        spool.CloseSpoolFile();
    }
}

// The same on a small disk of its own (a tmpfs), its free space read from
// the file system: the limit follows LowDisk above the room of a file.
TEST(HeaderSpool, ASmallDiskIsMeasuredAgainstLowDisk) {
    TempDir dir;
    const fs::path small = dir.Path() / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=100m") != 0)
        GTEST_SKIP() << "a small file system needs the right to mount one: " << std::strerror(errno);
    struct Unmount {
        fs::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{small};
    auto opens = [&](long long lowDisk) {
        HeaderSpoolFile spool(small, 1000, nullptr);
        spool.LowDisk = lowDisk;
        spool.StartJob(Job(THeaderMode::hmRange), 0);
        const bool ok = spool.OpenSpoolFile();
        EXPECT_EQ(spool.LastError.empty(), ok) << spool.LastError;
        if (ok)
            spool.CloseSpoolFile();
        return ok;
    };
    EXPECT_TRUE(opens(0));
    EXPECT_TRUE(opens(90));
    EXPECT_FALSE(opens(100));
    {
        // 40 MB taken: 60 MB left, less than a file may take.
        std::ofstream filler(small / "filler", std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 40; ++i)
            filler << block;
    }
    EXPECT_FALSE(opens(0));
    fs::remove(small / "filler");
    EXPECT_TRUE(opens(0));
}

}  // namespace
}  // namespace cvp
