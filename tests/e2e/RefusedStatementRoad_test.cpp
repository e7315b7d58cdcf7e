// Statements that the database refuses, by a trigger of the test's own, in
// unattended runs on the embedded database and on MariaDB with the tables the
// program makes (MyISAM: no transaction undoes what ran before the refusal).
//
// The record of a save refused: the run ends in bounded time with the failure
// status, and the run after it finds the file it saved and records it once,
// with no numbered copy beside it. A statement of the scheduler refused on
// every try: its repair is asked for a bounded number of times, each article
// is fetched a bounded number of times, the reason is said once, and the run
// ends with the failure status; the next run takes the jobs up. The embedded
// database's own disk filling during a download holds the work the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RoadHarness.h"
#include "RoadPosts.h"
#include "core/base/ThreadControl.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::EndedWithin;
using test::FileNames;
using test::NntpTestServer;
using test::RoadHarness;
using test::SavedAs;

constexpr const char* kGroup = "alt.binaries.refused";

class RefusedStatementRoad : public RoadHarness {
protected:
    void SetUp() override {
        RoadHarness::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(test::kMyIsamTables));
        server_.AddGroup(kGroup, 0, 0);
        ASSERT_GT(AddScriptedServer(server_.Port()), 0);
        ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
        if (GetParam() == Engine::MySQL)
            Exec("create table refusals (What varchar(20) not null) engine=MyISAM");
    }

    // A trigger `name` that refuses the statement `event` ("before update")
    // on `table` for each row where `when` holds. With `once` (MariaDB only:
    // its count lives in a MyISAM table, which the refusal does not undo) it
    // refuses a single row, else every one until it is dropped.
    void Refuse(const std::string& name, const std::string& event, const std::string& table, const std::string& when,
                bool once = false) {
        if (GetParam() == Engine::ADS) {
            ASSERT_FALSE(once);
            gui->ExecRaw("create trigger " + name + " " + event + " on " + table + " for each row when " + when +
                         " begin select raise(abort, 'refused by the test'); end");
            return;
        }
        std::string test = when;
        if (once) {
            Exec("insert into refusals values ('" + name + "')");
            test += " and exists (select 1 from refusals where What='" + name + "')";
        }
        gui->ExecRaw("create trigger " + name + " " + event + " on " + table + " for each row begin if " + test +
                     " then " + (once ? "delete from refusals where What='" + name + "' limit 1; " : "") +
                     "signal sqlstate '45000' set message_text='refused by the test'; end if; end");
    }
    void Allow(const std::string& name) { gui->ExecRaw("drop trigger " + name); }

    // `name` posted in `parts` parts, in an NZB whose files go to `folder`.
    fs::path PostFile(const std::string& name, int parts, const fs::path& folder, std::string& bytes) {
        IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", folder.string());
        test::FileSpec entry;
        bytes = test::PostYencParts(server_, kGroup, "refused", name, parts, number_, entry);
        return test::WriteNzb(dir, name + ".nzb", {entry});
    }
    // The most times any one article of `name` was fetched.
    std::size_t MostFetches(const std::string& name) const {
        const auto commands = server_.Commands();
        std::size_t most = 0;
        for (int k = 1; k <= 9; ++k) {
            const std::string asked = "ARTICLE <" + name + ".p" + std::to_string(k) + "@refused.test>";
            most = std::max(most, static_cast<std::size_t>(std::count(commands.begin(), commands.end(), asked)));
        }
        return most;
    }
    // The unattended run of `args`, ended by SIGTERM when it has not ended
    // within `seconds` (-1 then).
    int RunUnattended(const std::string& name, std::vector<std::string> args, int seconds) {
        args.insert(args.begin(), {"-ini:" + data.string(), "-autostart", "-autoquitwhenidle"});
        Process run(args, Env(), dir / (name + ".log"));
        if (!run.Started())
            return -2;
        return EndedWithin(run, seconds);
    }
    std::string ErrorLogNow() const { return fs::exists(data / "ErrorLog.log") ? ErrorLog() : std::string(); }

    NntpTestServer server_;
    std::uint64_t number_ = 1;
};

// The save's mark of the header refused: on every try of the first run, or,
// on MariaDB, once. The file is saved where it belongs and recorded once, by
// the same run or the next; no run leaves a second copy.
TEST_P(RefusedStatementRoad, ASaveWhoseRecordIsRefusedIsRecordedOnceAndTheRunEndsInError) {
    struct Case {
        const char* name;
        bool once;
    };
    std::vector<Case> cases = {{"always", false}};
    if (GetParam() == Engine::MySQL)
        cases.push_back({"once", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = saves / c.name;
        const std::string file = std::string(c.name) + ".bin";
        std::string bytes;
        const fs::path nzb = PostFile(file, 2, folder, bytes);
        fs::remove(data / "ErrorLog.log");
        Refuse(std::string("refuse") + c.name, "before update", "wgheaders", "new.IsSaved<>old.IsSaved", c.once);
        ASSERT_EQ(RunUnattended(std::string(c.name) + "-refused", {nzb.string()}, 120), kExitRunFailures)
            << Log(std::string(c.name) + "-refused") << ErrorLogNow();
        const std::string log = ErrorLogNow();
        EXPECT_NE(log.find("Unable to record the saved files"), std::string::npos) << log;
        EXPECT_TRUE(SavedAs(folder / file, bytes));
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{file});
        Allow(std::string("refuse") + c.name);

        ASSERT_EQ(RunUnattended(std::string(c.name) + "-next", {}, 120), 0)
            << Log(std::string(c.name) + "-next") << ErrorLogNow();
        EXPECT_TRUE(SavedAs(folder / file, bytes));
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{file});
        EXPECT_EQ(Column("select SavePath from wgattach where Filename='" + file + "'"),
                  std::vector<std::string>{(folder / file).string()});
        EXPECT_EQ(One("select IsSaved from wgheaders where Subject like '%\"" + file + "\"%'"), "1");
        EXPECT_EQ(One("select count(*) from attachqueue"), "0");
        EXPECT_EQ(One("select count(*) from queue"), "0");
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RefusedStatementRoad, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
