// The conversion of stored bodies into files with its several writer
// threads, on both engines: parts of one message handled by different
// writers at once, and failures in several writers at once (one reason
// reported, no row lost, a later run completing the work).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/base/BodyFiles.h"
#include "settings/BodyStorage.h"
#include "settings/DbSettingsStore.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

using namespace cvp;
using cvp::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string Ref(int message) {
    char b[32];
    std::snprintf(b, sizeof b, "<m%04d@w>", message);
    return b;
}

// Part keys sort by part number first, so that the parts of one message lie
// far apart in key order and reach different writers.
std::string PartKey(int message, int part) {
    char b[40];
    std::snprintf(b, sizeof b, "<p%03d.%04d@w>", part, message);
    return b;
}

class BodyWriters : public test::SchemaDbTest {
protected:
    // `messages` headers in workgroups 0, 7 and -1, each with `parts` parts;
    // the body of a part has LF line ends and is told apart by its key.
    void Seed(int messages, int parts) {
        Exec("delete from settings where SettingName='BodiesAsFiles'");
        Exec("insert into settings (SettingName, SettingValue) values ('BodiesAsFiles', 'No')");
        conn->StartTransaction();
        Query h(*conn), b(*conn);
        h.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID,");
        h.SQL.Add("FolderID, IsNew, IsRead, IsDeleted, Retrieved, Keep)");
        h.SQL.Add("values (:R, 's', 'x@y', 's', :W, 1, 0, 0, 0, 0, 1, 0)");
        b.SQL.Add("insert into wgbodies (HeaderID, PartID, Article) values (:H, :P, :A)");
        for (int m = 0; m < messages; ++m) {
            h.ParamByName("R").SetString(Ref(m));
            h.ParamByName("W").SetInt(Workgroup(m));
            h.ExecSQL();
            for (int p = 0; p < parts; ++p) {
                b.ParamByName("H").SetString(Ref(m));
                b.ParamByName("P").SetString(PartKey(m, p));
                b.ParamByName("A").SetBlob(Text(m, p, "\n"));
                b.ExecSQL();
            }
        }
        conn->Commit();
    }
    static int Workgroup(int message) {
        static const int kGroups[] = {0, 7, -1};
        return kGroups[message % 3];
    }
    static std::string Text(int message, int part, const std::string& eol) {
        return "message " + std::to_string(message) + eol + "part " + std::to_string(part) + eol;
    }
    static fs::path File(const fs::path& root, int message, int part) {
        return BodyFilePath(root, Workgroup(message), Ref(message), PartKey(message, part));
    }
    static std::size_t RegularFiles(const fs::path& root, std::size_t* others = nullptr) {
        std::size_t cvb = 0, rest = 0;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file())
                (e.path().extension() == ".cvb" ? cvb : rest) += 1;
        if (others)
            *others = rest;
        return cvb;
    }
    std::string Flag() { return One("select SettingValue from settings where SettingName='BodiesAsFiles'"); }
};

TEST_P(BodyWriters, PartsOfOneMessageWrittenByDifferentWritersAllArrive) {
    constexpr int kMessages = 60, kParts = 20;
    Seed(kMessages, kParts);
    TempDir dir("cvpwriters");
    DbSettingsStore store(*conn);
    std::vector<int> percents;
    ConvertHooks hooks;
    hooks.Progress = [&](const std::string&, const std::string&, int p) {
        if (p >= 0)
            percents.push_back(p);
    };
    const ConvertResult r = ConvertBodiesToFiles(*conn, store, dir.Path(), hooks);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Written, kMessages * kParts);
    EXPECT_EQ(Count("wgbodies"), 0);
    EXPECT_EQ(Flag(), "Yes");
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);

    std::size_t others = 0;
    EXPECT_EQ(RegularFiles(dir.Path(), &others), static_cast<std::size_t>(kMessages * kParts));
    EXPECT_EQ(others, 0u);
    std::set<fs::path> folders;
    for (int m = 0; m < kMessages; ++m)
        for (int p = 0; p < kParts; ++p) {
            const fs::path f = File(dir.Path(), m, p);
            folders.insert(f.parent_path());
            ASSERT_EQ(test::ReadFile(f), Text(m, p, "\r\n")) << f;
        }
    EXPECT_EQ(folders.size(), static_cast<std::size_t>(kMessages));
}

TEST_P(BodyWriters, FailuresInSeveralWritersAreReportedOnceAndNothingIsLost) {
    // Message folders blocked by files all through the first rows and
    // beyond: every writer meets one in the rows it holds, so several fail
    // at about the same time.
    constexpr int kMessages = 600, kParts = 2;
    Seed(kMessages, kParts);
    TempDir dir("cvpwriters");
    std::vector<int> blocked;
    for (int m = 3; m < 400; m += 7)
        blocked.push_back(m);
    blocked.push_back(kMessages - 1);
    std::vector<fs::path> blockers;
    for (int m : blocked) {
        blockers.push_back(BodyFolder(dir.Path(), Workgroup(m), Ref(m)));
        fs::create_directories(blockers.back().parent_path());
        test::WriteFile(blockers.back(), "a file where a message folder goes");
    }
    DbSettingsStore store(*conn);
    ConvertResult r = ConvertBodiesToFiles(*conn, store, dir.Path());
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(conn->InTransaction());
    EXPECT_EQ(Count("wgbodies"), kMessages * kParts);
    EXPECT_EQ(Flag(), "No");
    // One reason, naming one of the blocked folders.
    const std::string what = "not able to create directory";
    const std::size_t at = r.Error.find(what);
    ASSERT_NE(at, std::string::npos) << r.Error;
    EXPECT_EQ(r.Error.find(what, at + 1), std::string::npos) << r.Error;
    EXPECT_EQ(std::count_if(blockers.begin(), blockers.end(),
                            [&](const fs::path& b) { return r.Error.find(b.string()) != std::string::npos; }),
              1)
        << r.Error;

    for (const fs::path& b : blockers)
        fs::remove(b);
    r = ConvertBodiesToFiles(*conn, store, dir.Path());
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Written, kMessages * kParts);
    EXPECT_EQ(Count("wgbodies"), 0);
    EXPECT_EQ(Flag(), "Yes");
    std::size_t others = 0;
    EXPECT_EQ(RegularFiles(dir.Path(), &others), static_cast<std::size_t>(kMessages * kParts));
    EXPECT_EQ(others, 0u);
    for (int m : {0, 3, 10, 180, 396, 598, 599})
        for (int p = 0; p < kParts; ++p)
            EXPECT_EQ(test::ReadFile(File(dir.Path(), m, p)), Text(m, p, "\r\n"));
}

TEST_P(BodyWriters, AFailureOnTheLastRowStillKeepsTheRowsOfEveryEarlierPage) {
    // The rows of earlier pages were already removed inside the transaction
    // when the very last file fails: they all come back.
    constexpr int kMessages = 700, kParts = 1;
    Seed(kMessages, kParts);
    TempDir dir("cvpwriters");
    const fs::path last = BodyFolder(dir.Path(), Workgroup(kMessages - 1), Ref(kMessages - 1));
    fs::create_directories(last.parent_path());
    test::WriteFile(last, "in the way");
    DbSettingsStore store(*conn);
    const ConvertResult r = ConvertBodiesToFiles(*conn, store, dir.Path());
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(last.string()), std::string::npos) << r.Error;
    EXPECT_EQ(Count("wgbodies"), kMessages);
    EXPECT_EQ(Flag(), "No");
}

INSTANTIATE_TEST_SUITE_P(Engines, BodyWriters, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
