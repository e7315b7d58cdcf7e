// An unattended run whose save folder has no room, on the scripted server of
// the tests, on the embedded database and on MariaDB. The save folder is a
// small tmpfs of the program's own (a private mount namespace), so the disk
// really is full. A save that the free-space limit refuses, and one that
// fills the disk while it writes, each end the run with the failure status,
// the file and its folder's free space named in the Error Log, no file
// (whole or partial) left in the folder, and the job held with its parts for
// the next run, which saves the file once there is room. A bodies folder
// without room holds the download jobs the same way, with no body fetched.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <sstream>

#include "../attachments/YencTestUtil.h"
#include "RoadHarness.h"
#include "core/base/ThreadControl.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::RoadHarness;

std::string Crc32Of(const std::string& s) {
    char b[16];
    std::snprintf(b, sizeof b, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
    return b;
}

class LowDiskRoad : public RoadHarness {
protected:
    // "big.bin" in three yEnc parts of `part` bytes on the scripted server,
    // its headers fetched and its message queued: the file's bytes.
    std::string QueueBigFile(test::NntpTestServer& server, std::size_t part) {
        const std::string group = "alt.binaries.lowdisk";
        server.AddGroup(group, 0, 0);
        char date[64];
        const std::time_t hourAgo = std::time(nullptr) - 3600;
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&hourAgo));
        const std::string bytes = test::RandomBytes(3 * part, 77);
        for (int p = 1; p <= 3; ++p) {
            const std::string piece = bytes.substr(static_cast<std::size_t>(p - 1) * part, part);
            test::NntpTestArticle a;
            a.Number = static_cast<std::uint64_t>(p);
            a.MessageID = "<big." + std::to_string(p) + "@lowdisk.test>";
            a.Subject = "lowdisk - \"big.bin\" yEnc (" + std::to_string(p) + "/3)";
            a.Date = date;
            a.Body = "=ybegin part=" + std::to_string(p) + " total=3 line=128 size=" + std::to_string(3 * part) +
                     " name=big.bin\r\n=ypart begin=" + std::to_string((p - 1) * part + 1) +
                     " end=" + std::to_string(p * part) + "\r\n" + test::YencEncode(piece) +
                     "=yend size=" + std::to_string(part) + " part=" + std::to_string(p) + " pcrc32=" + Crc32Of(piece) +
                     "\r\n";
            server.AddArticle(group, a);
        }
        // The caller asserts that nothing failed; each step needs the last.
        PrepareDataFolder();
        if (HasFailure())
            return {};
        EXPECT_GT(AddScriptedServer(server.Port()), 0);
        EXPECT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
        const int wg = HasFailure() ? 0 : AddWorkgroup("LowDisk", {group}, "Scripted");
        EXPECT_GT(wg, 0);
        EXPECT_EQ(wg > 0 ? Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60) : -1, 0) << Log("headers");
        if (HasFailure())
            return {};
        int incompleteAsked = 0;
        const int newsgroup = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + group + "'"));
        EXPECT_EQ(test::QueueSubscriptionRows(*gui, options, wg, newsgroup, incompleteAsked).size(), 1u);
        return bytes;
    }
    // The listing of a folder that holds the whole file and its description.
    static void ExpectSavedWhole(const std::string& listing, const std::string& bytes) {
        const std::string whole = "big.bin|" + std::to_string(bytes.size()) + "|" + test::Sha256Hex(bytes) + "\n";
        EXPECT_EQ(listing.substr(0, whole.size()), whole) << listing;
        std::vector<std::string> names;
        std::istringstream lines(listing);
        for (std::string l; std::getline(lines, l);)
            names.push_back(l.substr(0, l.find('|')));
        EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "descript.ion"}));
    }
    std::string Held() {
        return One("select count(*) from queue where OnHold=1 and HoldReason like 'Not enough disk space to save %'");
    }
};

TEST_P(LowDiskRoad, ASaveWithoutRoomEndsTheRunAndIsKeptForTheNext) {
    std::string listing;
    ASSERT_TRUE(PrivateMountsWork());
    test::NntpTestServer server;
    // Three parts of a megabyte: 3 MB, more than the 2 MB tmpfs holds.
    const std::string bytes = QueueBigFile(server, 1000000);
    ASSERT_FALSE(HasFailure());
    const std::string file = (saves / "big.bin").string();

    // The limit refuses the save: 2 MB free is not more than 2 MB. Even with
    // "Stop activity if any disk falls below threshold", which would stop
    // every thread and leave the run waiting, the run ends.
    SetLowDisk(2);
    Exec("delete from settings where SettingName='DiskFullAutoStop'");
    Exec("insert into settings (SettingName,SettingValue) values ('DiskFullAutoStop','Yes')");
    ASSERT_EQ(RunOnSmallDisk("limit", "2m", listing, saves), kExitRunFailures) << Log("limit") << ErrorLog();
    EXPECT_EQ(listing, "");
    EXPECT_NE(ErrorLog().find("Not enough disk space to save " + file + ": 2 MB free, more than 2 MB needed"),
              std::string::npos)
        << ErrorLog();
    EXPECT_EQ(One("select count(*) from attachqueue"), "1");
    EXPECT_NE(Held(), "0");
    EXPECT_EQ(One("select count(*) from queue where OnHold=0"), "0");

    // Room by the limit, but the disk fills while the file is written.
    fs::remove(data / "ErrorLog.log");
    Exec("update settings set SettingValue='No' where SettingName='DiskFullAutoStop'");
    SetLowDisk(1);
    ASSERT_EQ(RunOnSmallDisk("full", "2m", listing, saves), kExitRunFailures) << Log("full") << ErrorLog();
    EXPECT_EQ(listing, "") << "a partial file is left";
    EXPECT_NE(ErrorLog().find("Not enough disk space to save " + file + ": 2 MB free (No space left on device)"),
              std::string::npos)
        << ErrorLog();
    EXPECT_EQ(One("select count(*) from attachqueue"), "1");
    EXPECT_NE(Held(), "0");
    EXPECT_EQ(One("select count(*) from queue where OnHold=0"), "0");

    // Room at last: the parts kept are saved whole, nothing is left to do.
    ASSERT_EQ(RunOnSmallDisk("room", "8m", listing, saves), 0) << Log("room") << ErrorLog();
    ExpectSavedWhole(listing, bytes);
    EXPECT_EQ(One("select count(*) from attachqueue"), "0");
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

// The bodies folder's free space is not above the limit: no body is fetched,
// the Error Log names the folder and its room, and the message's download
// jobs are held, "Stop activity if any disk falls below threshold" or not;
// the next run with room downloads and saves the file.
TEST_P(LowDiskRoad, ABodiesFolderWithoutRoomEndsTheRunAndIsKeptForTheNext) {
    std::string listing;
    ASSERT_TRUE(PrivateMountsWork());
    test::NntpTestServer server;
    const std::string bytes = QueueBigFile(server, 100000);
    ASSERT_FALSE(HasFailure());
    const fs::path bodies = data / "Bodies";

    SetLowDisk(2);
    Exec("delete from settings where SettingName='DiskFullAutoStop'");
    Exec("insert into settings (SettingName,SettingValue) values ('DiskFullAutoStop','Yes')");
    ASSERT_EQ(RunOnSmallDisk("bodies", "2m", listing, bodies), kExitRunFailures) << Log("bodies") << ErrorLog();
    EXPECT_EQ(listing, "");
    EXPECT_NE(ErrorLog().find("Not enough disk space in " + bodies.string() + ": 2 MB free, more than 2 MB needed"),
              std::string::npos)
        << ErrorLog();
    EXPECT_NE(One("select count(*) from queue where OnHold=1 and HoldReason='Not enough disk space in the bodies "
                  "folder: 2 MB free, more than 2 MB needed'"),
              "0");
    EXPECT_EQ(One("select count(*) from queue where OnHold=0"), "0");
    EXPECT_EQ(One("select count(*) from attachqueue"), "0");

    // Room at last (the file's bodies take 300 KB of the 8 MB).
    fs::remove(data / "ErrorLog.log");
    SetLowDisk(1);
    ASSERT_EQ(RunOnSmallDisk("bodies-room", "8m", listing, bodies), 0) << Log("bodies-room") << ErrorLog();
    EXPECT_EQ(ReadFile(saves / "big.bin"), bytes);
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, LowDiskRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
