// The roads of NZB downloads from the scripted server of the tests in
// unattended runs: a fresh data folder (on MariaDB with the tables the
// program makes, MyISAM, or InnoDB's in a suite's InnoDb rows), the server's
// row and its group list, files posted as yEnc parts to the road's own group,
// and what the runs leave behind.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "RoadHarness.h"
#include "RoadPosts.h"
#include "support/NntpTestServer.h"

namespace cvp::test {

class ScriptedNzbRoad : public RoadHarness {
protected:
    // The road's group, and the domain `tag`.test of its posts' Message-IDs.
    ScriptedNzbRoad(std::string group, std::string tag) : group_(std::move(group)), tag_(std::move(tag)) {}

    void SetUp() override {
        RoadHarness::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(PrepareRowDataFolder());
        server_.AddGroup(group_, 0, 0);
        ASSERT_GT(AddScriptedServer(server_.Port()), 0);
        ASSERT_EQ(Run("groups", WithTables({"-autostart", "-autoquitwhenidle"}), 60), 0) << Log("groups");
    }

    // `name` posted in `parts` parts, in an NZB whose files go to `folder`.
    fs::path PostFile(const std::string& name, int parts, const fs::path& folder, std::string& bytes) {
        IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", folder.string());
        FileSpec entry;
        bytes = PostYencParts(server_, group_, tag_, name, parts, number_, entry);
        return WriteNzb(dir, name + ".nzb", {entry});
    }
    // The most times any one article of `name` was fetched.
    std::size_t MostFetches(const std::string& name) const {
        const auto commands = server_.Commands();
        std::size_t most = 0;
        for (int k = 1; k <= 9; ++k) {
            const std::string asked = "ARTICLE <" + name + ".p" + std::to_string(k) + "@" + tag_ + ".test>";
            most = std::max(most, static_cast<std::size_t>(std::count(commands.begin(), commands.end(), asked)));
        }
        return most;
    }
    // The unattended run of `args`, ended by SIGTERM when it has not ended
    // within `seconds` (-1 then).
    int RunUnattended(const std::string& name, std::vector<std::string> args, int seconds) {
        args.insert(args.begin(), {"-ini:" + data.string(), "-autostart", "-autoquitwhenidle"});
        Process run(WithTables(std::move(args)), Env(), dir / (name + ".log"));
        if (!run.Started())
            return -2;
        return EndedWithin(run, seconds);
    }
    // The queue's rows, for a failure's message.
    std::string QueueRows() {
        Query q(*gui);
        q.SQL.Add("select QueueID, JobType, InProcess, Error, OnHold, HoldReason, ErrCondition from queue");
        std::string rows;
        for (q.Open(); !q.Eof(); q.Next()) {
            for (int i = 0; i < q.FieldCount(); ++i)
                rows += (i ? "|" : "") + (q.Fields(i).IsNull() ? std::string("~") : q.Fields(i).AsString());
            rows += "\n";
        }
        return rows;
    }
    std::string ErrorLogNow() const { return fs::exists(data / "ErrorLog.log") ? ErrorLog() : std::string(); }

    NntpTestServer server_;
    std::uint64_t number_ = 1;
    const std::string group_, tag_;
};

}  // namespace cvp::test
