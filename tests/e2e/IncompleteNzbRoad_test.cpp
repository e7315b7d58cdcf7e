// NZB files that do not list every part of a file, given to unattended runs
// on the scripted server of the tests, on the embedded database and on
// MariaDB. A file whose NZB entry lacks a part (left out, listed with a text
// that is no Message-ID, or its number taken by a repeat) is downloaded as
// far as it goes and not saved: the Error Log names it with the parts it
// has and the ones it lacks, and the run ends with the failure status. The
// complete files of the same NZB are saved. A post-processing profile that
// ignores download errors saves such a file with its gaps, and says so. A
// file whose NZB entry lacks its last parts is told from its own data. And
// a save the database refuses to queue is not lost. Files whole on the
// server and in the NZB are saved whatever their subjects count.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <iterator>

#include "../attachments/YencTestUtil.h"
#include "RoadHarness.h"
#include "core/base/ThreadControl.h"
#include "support/NntpTestServer.h"

#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"

namespace cvp {
namespace {

using test::RoadHarness;

constexpr const char* kGroup = "alt.binaries.gaps";
constexpr std::size_t kPartBytes = 20000;
constexpr int kParts = 3;

class IncompleteNzbRoad : public RoadHarness {
protected:
    struct Posted {
        std::string Name, Subject, Bytes;
    };
    // `name` in three yEnc parts on the server, Message-IDs <name.N@gaps.test>.
    Posted Post(test::NntpTestServer& server, const std::string& name, std::uint32_t seed) {
        return Post(server, name, "gaps - \"" + name + "\" yEnc (1/" + std::to_string(kParts) + ")",
                    std::vector<std::size_t>(kParts, kPartBytes), true, seed);
    }
    // `name` on the server in parts of the given sizes: one part is a file
    // in one article (a =ybegin without part=); more are numbered, their
    // =ybegin lines with total= when `total`.
    Posted Post(test::NntpTestServer& server, const std::string& name, const std::string& subject,
                const std::vector<std::size_t>& sizes, bool total, std::uint32_t seed) {
        std::size_t whole = 0;
        for (std::size_t n : sizes)
            whole += n;
        Posted p{name, subject, test::RandomBytes(whole, seed)};
        const int parts = static_cast<int>(sizes.size());
        std::size_t at = 0;
        for (int n = 1; n <= parts; ++n) {
            const std::string piece = p.Bytes.substr(at, sizes[static_cast<std::size_t>(n - 1)]);
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08lx",
                          crc32(0, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
            const std::string number = std::to_string(n), size = std::to_string(whole);
            test::NntpTestArticle a;
            a.Number = ++articles_;
            a.MessageID = "<" + Id(name, n) + ">";
            a.Subject = "gaps - \"" + name + "\" yEnc (" + number + "/" + std::to_string(parts) + ")";
            if (parts == 1)
                a.Body = "=ybegin line=128 size=" + size + " name=" + name + "\r\n" + test::YencEncode(piece) +
                         "=yend size=" + size + " crc32=" + crc + "\r\n";
            else
                a.Body = "=ybegin part=" + number + (total ? " total=" + std::to_string(parts) : "") +
                         " line=128 size=" + size + " name=" + name + "\r\n=ypart begin=" + std::to_string(at + 1) +
                         " end=" + std::to_string(at + piece.size()) + "\r\n" + test::YencEncode(piece) +
                         "=yend size=" + std::to_string(piece.size()) + " part=" + number + " pcrc32=" + crc + "\r\n";
            server.AddArticle(kGroup, a);
            at += piece.size();
        }
        return p;
    }
    static std::string Id(const std::string& name, int part) {
        return name + "." + std::to_string(part) + "@gaps.test";
    }
    // The NZB entry of a posted file with the given segments (number, text).
    static test::FileSpec Entry(const Posted& p, const std::vector<std::pair<int, std::string>>& segments) {
        test::FileSpec f{"poster <p@gaps.test>", p.Subject, "1700000000", {kGroup}, {}};
        for (const auto& [number, text] : segments)
            f.segments.push_back({std::to_string(number), std::to_string(kPartBytes), text});
        return f;
    }
    static test::FileSpec Whole(const Posted& p, int parts = kParts) {
        std::vector<std::pair<int, std::string>> all;
        for (int n = 1; n <= parts; ++n)
            all.push_back({n, Id(p.Name, n)});
        return Entry(p, all);
    }

    std::uint64_t articles_ = 0;
};

TEST_P(IncompleteNzbRoad, AFileWithoutEveryPartIsNamedAndEndsTheRunInError) {
    test::NntpTestServer server;
    server.AddGroup(kGroup, 0, 0);
    const Posted left = Post(server, "left.bin", 1), invalid = Post(server, "invalid.bin", 2),
                 repeated = Post(server, "repeated.bin", 3), whole = Post(server, "whole.bin", 4);
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", saves.string());

    // Part 2 of each but the last is missing: not listed, listed with a text
    // that is no Message-ID, or its number taken by a repeat of part 1.
    const fs::path nzb =
        test::WriteNzb(dir, "gaps.nzb",
                       {Entry(left, {{1, Id(left.Name, 1)}, {3, Id(left.Name, 3)}}),
                        Entry(invalid, {{1, Id(invalid.Name, 1)}, {2, "not a message id"}, {3, Id(invalid.Name, 3)}}),
                        Entry(repeated,
                              {{1, Id(repeated.Name, 1)}, {1, Id(repeated.Name, 2)}, {3, Id(repeated.Name, 3)}}),
                        Whole(whole)});
    ASSERT_EQ(Run("gaps", {"-autostart", "-autoquitwhenidle", nzb.string()}, 120), kExitRunFailures)
        << Log("gaps") << ErrorLog();
    const std::string log = ErrorLog();
    for (const Posted* p : {&left, &invalid, &repeated}) {
        SCOPED_TRACE(p->Name);
        EXPECT_EQ(Occurrences(log, "gaps - \"" + p->Name + "\""), 1u) << log;
        EXPECT_FALSE(fs::exists(saves / p->Name));
    }
    EXPECT_EQ(Occurrences(log, "Download incomplete"), 3u) << log;
    EXPECT_EQ(Occurrences(log, "Not saved, incomplete: 2 of 3 parts; part 2 is not in the NZB"), 3u) << log;
    EXPECT_EQ(log.find("whole.bin"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(saves / "whole.bin"), whole.Bytes);
    // Nothing waits: the parts there were downloaded, the jobs are done.
    EXPECT_EQ(One("select count(*) from queue"), "0");

    // The profile decides: one that saves the files of jobs with errors
    // saves such a file with its gap, and that too is told.
    Query profile(*gui);
    profile.SQL.Add(
        "insert into ppsetprofiles (Description,Script1,Script2,Script3,Script4,Script5,UnRarToFolder,Overwrite,"
        "IgnoreDLErrors,File1,File2,File3,File4,File5) values ('Keep gaps',0,0,0,0,0,0,0,1,'','','','','')");
    profile.ExecSQL();
    IniFile ini(data / "cvp.ini");
    ini.WriteString("NZBImport", "PPRemember", "1");
    ini.WriteString("NZBImport", "PPLastUsed", One("select max(ProfileID) from ppsetprofiles"));
    const Posted kept = Post(server, "kept.bin", 5);
    fs::remove(data / "ErrorLog.log");
    const fs::path nzb2 =
        test::WriteNzb(dir, "kept.nzb", {Entry(kept, {{1, Id(kept.Name, 1)}, {3, Id(kept.Name, 3)}})});
    ASSERT_EQ(Run("kept", {"-autostart", "-autoquitwhenidle", nzb2.string()}, 120), kExitRunFailures)
        << Log("kept") << ErrorLog();
    EXPECT_NE(ErrorLog().find("Saved file attachment is incomplete!"), std::string::npos) << ErrorLog();
    EXPECT_EQ(ErrorLog().find("Not saved, incomplete"), std::string::npos) << ErrorLog();
    const std::string saved = ReadFile(saves / "kept.bin");
    ASSERT_EQ(saved.size(), kept.Bytes.size());
    EXPECT_EQ(saved.substr(0, kPartBytes), kept.Bytes.substr(0, kPartBytes));
    EXPECT_EQ(saved.substr(2 * kPartBytes), kept.Bytes.substr(2 * kPartBytes));
}

// An NZB without the last segment of a file: the file's own data (the
// subject's "(1/3)", or without it the parts' total= and size=) say that a
// part is missing, so the file is as incomplete as one without a middle
// part: not saved, named in the Error Log, the run ends in error, and none
// of its sound parts is called corrupt. A profile that saves with gaps
// saves it at its whole size and says it is incomplete.
TEST_P(IncompleteNzbRoad, AFileWithoutItsLastPartIsNotSavedUnderItsName) {
    test::NntpTestServer server;
    server.AddGroup(kGroup, 0, 0);
    Posted counted = Post(server, "counted.bin", 6), bare = Post(server, "bare.bin", 7);
    bare.Subject = "gaps - \"" + bare.Name + "\" yEnc";
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", saves.string());

    auto firstTwo = [](const Posted& p) { return Entry(p, {{1, Id(p.Name, 1)}, {2, Id(p.Name, 2)}}); };
    const fs::path nzb = test::WriteNzb(dir, "short.nzb", {firstTwo(counted), firstTwo(bare)});
    ASSERT_EQ(Run("short", {"-autostart", "-autoquitwhenidle", nzb.string()}, 120), kExitRunFailures)
        << Log("short") << ErrorLog();
    std::string log = ErrorLog();
    for (const Posted* p : {&counted, &bare}) {
        SCOPED_TRACE(p->Name);
        EXPECT_EQ(Occurrences(log, "gaps - \"" + p->Name + "\""), 1u) << log;
        EXPECT_FALSE(fs::exists(saves / p->Name));
    }
    EXPECT_EQ(Occurrences(log, "Not saved, incomplete: 2 of 3 parts; part 3 is not in the NZB"), 2u) << log;
    EXPECT_EQ(log.find("corrupt"), std::string::npos) << log;
    EXPECT_TRUE(test::FilesByName(saves).empty());
    EXPECT_EQ(One("select count(*) from queue"), "0");

    // Saved with its gap when the profile says so: the whole size, the
    // missing end zeros, and told so.
    Query profile(*gui);
    profile.SQL.Add(
        "insert into ppsetprofiles (Description,Script1,Script2,Script3,Script4,Script5,UnRarToFolder,Overwrite,"
        "IgnoreDLErrors,File1,File2,File3,File4,File5) values ('Keep gaps',0,0,0,0,0,0,0,1,'','','','','')");
    profile.ExecSQL();
    IniFile ini(data / "cvp.ini");
    ini.WriteString("NZBImport", "PPRemember", "1");
    ini.WriteString("NZBImport", "PPLastUsed", One("select max(ProfileID) from ppsetprofiles"));
    Posted kept = Post(server, "tail.bin", 8);
    kept.Subject = "gaps - \"" + kept.Name + "\" yEnc";
    fs::remove(data / "ErrorLog.log");
    const fs::path nzb2 = test::WriteNzb(dir, "tail.nzb", {firstTwo(kept)});
    ASSERT_EQ(Run("tail", {"-autostart", "-autoquitwhenidle", nzb2.string()}, 120), kExitRunFailures)
        << Log("tail") << ErrorLog();
    log = ErrorLog();
    EXPECT_NE(log.find("Saved file attachment is incomplete!"), std::string::npos) << log;
    EXPECT_EQ(log.find("is corrupt"), std::string::npos) << log;
    const std::string saved = ReadFile(saves / "tail.bin");
    ASSERT_EQ(saved.size(), kept.Bytes.size());
    EXPECT_EQ(saved.substr(0, 2 * kPartBytes), kept.Bytes.substr(0, 2 * kPartBytes));
    EXPECT_EQ(saved.substr(2 * kPartBytes), std::string(kPartBytes, '\0'));
}

// Whole files whose subjects count the files of a post in round brackets,
// before the file's name ("Holiday (01/54) - "IMG_0001.jpg" yEnc") or where
// a part counter stands while the file is in one article, and a file whose
// first part is a little shorter than the others and whose parts give no
// total=: each is listed whole in the NZB, downloaded and saved whole, and
// the run ends well.
TEST_P(IncompleteNzbRoad, WholeFilesAreSavedWhateverTheirSubjectsCount) {
    const struct {
        const char* name;
        const char* subject;
        std::vector<std::size_t> parts;
        bool total;
    } cases[] = {
        {"IMG_0001.jpg", "Holiday (01/54) - \"IMG_0001.jpg\" yEnc", {3000}, false},
        {"clip.mkv", "Trip (2/7) - \"clip.mkv\" yEnc", {kPartBytes, kPartBytes, 7000}, true},
        {"IMG_0004.jpg", "Holiday - \"IMG_0004.jpg\" yEnc (04/54)", {3000}, false},
        {"scan.tif", "scans - \"scan.tif\" yEnc", {kPartBytes - 10, kPartBytes, kPartBytes}, false},
    };
    test::NntpTestServer server;
    server.AddGroup(kGroup, 0, 0);
    std::vector<Posted> posted;
    std::vector<test::FileSpec> entries;
    std::uint32_t seed = 20;
    for (const auto& c : cases) {
        posted.push_back(Post(server, c.name, c.subject, c.parts, c.total, ++seed));
        entries.push_back(Whole(posted.back(), static_cast<int>(c.parts.size())));
    }
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", saves.string());

    const fs::path nzb = test::WriteNzb(dir, "counters.nzb", entries);
    ASSERT_EQ(Run("counters", {"-autostart", "-autoquitwhenidle", nzb.string()}, 120), 0)
        << Log("counters") << ErrorLog();
    for (const Posted& p : posted) {
        SCOPED_TRACE(p.Name);
        EXPECT_EQ(ReadFile(saves / p.Name), p.Bytes);
    }
    EXPECT_EQ(ErrorLog(), "");
    // Each message counts the parts it has, and has them all.
    EXPECT_EQ(One("select count(*) from wgheaders where Complete=1 and TotalParts="
                  "(select count(*) from wgparts00 where wgparts00.HeaderID=wgheaders.MessageRef)"),
              std::to_string(std::size(cases)));
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, IncompleteNzbRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

// The embedded database refuses, once, the statement that hands a complete
// message to the attachment thread (a trigger stands in for a lock or a
// full disk met just there). The message's job is kept: once the database
// has been seen to, its part is fetched again, the save queued and the
// file saved; the run counts the failure.
class SaveQueueRoad : public IncompleteNzbRoad {};

TEST_P(SaveQueueRoad, ARefusedSaveQueueKeepsTheJobAndTheFileIsSavedLater) {
    test::NntpTestServer server;
    server.AddGroup(kGroup, 0, 0);
    const Posted later = Post(server, "later.bin", 9);
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", saves.string());
    Exec("create table refuseonce (n integer)");
    Exec("insert into refuseonce values (1)");
    gui->ExecRaw(
        "create trigger refuse_attachqueue before insert on attachqueue when (select count(*) from refuseonce) > 0 "
        "begin delete from refuseonce; select raise(FAIL, 'attachqueue refused'); end");

    const fs::path nzb = test::WriteNzb(dir, "later.nzb", {Whole(later)});
    ASSERT_EQ(Run("later", {"-autostart", "-autoquitwhenidle", nzb.string()}, 120), kExitRunFailures)
        << Log("later") << ErrorLog();
    EXPECT_EQ(One("select count(*) from refuseonce"), "0");  // the insert was refused
    EXPECT_NE(ErrorLog().find("Unable to insert into ATTACHQUEUE"), std::string::npos) << ErrorLog();
    ASSERT_TRUE(fs::exists(saves / "later.bin")) << Log("later") << ErrorLog();
    EXPECT_EQ(ReadFile(saves / "later.bin"), later.Bytes);
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, SaveQueueRoad, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
