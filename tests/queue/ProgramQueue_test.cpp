// The program's unattended run turns a waiting download request into jobs.
#include "shell/ProgramProcess.h"

#include "NzbFixture.h"
#include "core/base/IniFile.h"
#include "core/base/ThreadControl.h"
#include "schema/Schema108.h"

namespace cvp {
namespace {

TEST_F(ProgramTest, AnUnattendedRunExpandsAWaitingRequestAndReleasesItsJobs) {
    Process setup({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "setup.log");
    ASSERT_EQ(setup.Wait(60), 0) << ReadFile(dir / "setup.log");
    {
        SqliteConnection c("seed", DatabaseFile());
        c.Connect();
        for (const auto& sql : SqliteCreatePartsTable(1))
            c.ExecRaw(sql);
        c.ExecRaw("insert into servers (ServerID, ServerName, ServerAddr, Priority) values (1, 'news', '127.0.0.1', 1)");
        c.ExecRaw("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (1, 1, 'alt.test')");
        c.ExecRaw("insert into workgroups (WorkGroupID, Description) values (1, 'Test')");
        c.ExecRaw("insert into workgrpdtl (WorkgroupID, NewsGroupID, Expiry) values (1, 1, 30)");
        c.ExecRaw("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, "
                  "MsgDate, TotalParts) values ('<m@x>', 's', 'x@y', 's', 1, 1, 45000, 3)");
        for (int n = 1; n <= 3; ++n)
            c.ExecRaw("insert into wgparts01 (HeaderID, MessageID, MessageRef, Part, GotPart) values ('<m@x>', '" +
                      std::to_string(100 + n) + "', '<" + std::to_string(n) + ".m@x>', " + std::to_string(n) + ", " +
                      (n == 2 ? "1" : "0") + ")");
        c.ExecRaw("insert into queuedata (MessageID, Priority, Subject, OnHold) values ('<m@x>', 5, 'Big file', 0)");
    }
    Process p({"-ini:" + data.string(), "-autoquitwhenidle", "-logging"}, Env(), dir / "out.log");
    // Its jobs could not be run (below): the run says so.
    EXPECT_EQ(p.Wait(60), kExitRunFailures) << ReadFile(dir / "out.log");
    EXPECT_EQ(Column(DatabaseFile(), "select Description||'|'||InProcess||'|'||ServerPriority||'|'||ServerList "
                                     "from queue order by Expires"),
              (std::vector<std::string>{"Get part 1 of 3: Big file|0|1|[1]", "Get part 3 of 3: Big file|0|1|[1]"}));
    EXPECT_EQ(Column(DatabaseFile(), "select count(*) from queuedata"), std::vector<std::string>{"0"});
    EXPECT_EQ(Column(DatabaseFile(), "select IsQueued from wgheaders"), std::vector<std::string>{"1"});
    EXPECT_EQ(Column(DatabaseFile(), "select count(*) from logfile where ThreadID='Queue' and "
                                     "EventText='ThreadQueue: Processing queue request for <m@x>'"),
              std::vector<std::string>{"1"});
    // The scheduler tried the two parts on the server, which refuses the
    // connection, and names the message once: nothing else went wrong.
    const std::string errors = ReadFile(data / "ErrorLog.log");
    EXPECT_EQ(Count(errors, "Source: Download incomplete\nBig file\n"), 1u) << errors;
    EXPECT_EQ(Count(errors, "Module: "),
              Count(errors, "Connection failure: news: Could not connect to 127.0.0.1:119") + 1)
        << errors;
}

// An unattended import of an NZB with an entry that cannot be imported:
// the others are imported, the entry is named in the Error Log with its
// line and reason, and the run ends with its failure status.
TEST_F(ProgramTest, AnUnattendedNzbImportThatLeavesAnEntryOutFailsTheRun) {
    Process setup({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "setup.log");
    ASSERT_EQ(setup.Wait(60), 0) << ReadFile(dir / "setup.log");
    IniFile(data / "cvp.ini").WriteString("NZBImport", "Queue", "0");
    const std::vector<test::FileSpec> files = {
        {"p <p@x>", "whole \"a.bin\" yEnc (1/1)", "1700000000", {"alt.test"}, {{"1", "300", "a1@x"}}},
        {"p <p@x>", "broken \"b.bin\" yEnc (1/1)", "1700000000", {"alt.test"}, {{"1", "5", "no id"}}},
    };
    const fs::path nzb = test::WriteNzb(dir, "left.nzb", files);
    Process p({"-ini:" + data.string(), "-autoquitwhenidle", nzb.string()}, Env(), dir / "out.log");
    EXPECT_EQ(p.Wait(60), kExitRunFailures) << ReadFile(dir / "out.log");
    EXPECT_EQ(Column(DatabaseFile(), "select Subject from wgheaders"),
              std::vector<std::string>{"whole \"a.bin\" yEnc"});
    const std::string errors = ReadFile(data / "ErrorLog.log");
    EXPECT_EQ(Count(errors, "Module: "), 1u) << errors;
    EXPECT_EQ(Count(errors, "Source: Import NZB: " + nzb.string() + "\n"), 1u) << errors;
    EXPECT_EQ(Count(errors, "An entry of the NZB file could not be imported"), 1u) << errors;
    EXPECT_EQ(Count(errors, "\"broken \"b.bin\" yEnc (1/1)\" (line "), 1u) << errors;

    // An NZB whose every entry comes in ends well.
    const fs::path good = test::WriteNzb(dir, "good.nzb", {files[0]});
    fs::remove(data / "ErrorLog.log");
    Process again({"-ini:" + data.string(), "-autoquitwhenidle", good.string()}, Env(), dir / "again.log");
    EXPECT_EQ(again.Wait(60), 0) << ReadFile(dir / "again.log");
    EXPECT_EQ(Count(ReadFile(data / "ErrorLog.log"), "Module: "), 0u) << ReadFile(data / "ErrorLog.log");
}

}  // namespace
}  // namespace cvp
