// Jobs never outlive the subscription or workgroup they store into: an
// unsubscribe and a workgroup deletion take the idle jobs with their set
// items and attachment requests, a move gives them the new workgroup, and
// all three wait while a worker holds one. Also the parts table of a new
// workgroup, and kept bodies that cannot move. On SQLite and MariaDB.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/base/BodyFiles.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "schema/PartsTables.h"
#include "schema/Schema108.h"
#include "servers/ServersDb.h"
#include "workgroups/WorkgroupEditor.h"
#include "support/TempDir.h"
#include "workgroups/MoveSubscription.h"
#include "workgroups/SubscriptionJobs.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class SubscriptionJobsTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        if (HasFatalFailure())
            return;
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        for (const char* t : {"queue", "ppsets", "ppsetitems", "attachqueue", "autofilters", "autofilterdtl",
                              "wgautomate", "schedule"})
            Exec(std::string("delete from ") + t);
        AddServer(1, "Alpha");
        AddGroup(20, 1, "comp.lang.c");
        AddGroup(30, 1, "misc.test");
        AddWorkgroup(5, "Five");
        AddWorkgroup(8, "Eight");
        for (int w : {5, 8}) {
            CreateWorkgroupPartsTable(*conn, w);
            Exec("delete from " + PartsTableName(w));
        }
        Subscribe(5, 20);
        Subscribe(5, 30);
        AddHeader("<h20@x>", 5, 20);
        AddHeader("<h30@x>", 5, 30);
    }
    void TearDown() override { SetPrompter(nullptr); }

    // A job; header jobs have no HeaderID.
    std::int64_t AddJob(const char* type, int wg, int ng, const std::string& header, int inProcess = 0) {
        Query q(*conn);
        q.SQL.Add("insert into queue (JobType, Description, JobParams, WorkgroupID, NewsgroupID, HeaderID, Error,");
        q.SQL.Add("OnHold, InProcess, Priority) values (:T, 'd', 'p', :W, :N, :H, 0, 0, :I, 5)");
        q.ParamByName("T").SetString(type);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        if (header.empty())
            q.ParamByName("H").SetNull();
        else
            q.ParamByName("H").SetString(header);
        q.ParamByName("I").SetInt(inProcess);
        q.ExecSQL();
        return q.LastInsertId();
    }
    // "QueueID:WorkgroupID" of every job.
    Strings Jobs() {
        return Column("select " + std::string(conn->EngineKind() == Engine::MySQL ? "concat(QueueID, ':', WorkgroupID)"
                                                                                    : "QueueID || ':' || WorkgroupID") +
                      " from queue order by QueueID");
    }
    static std::string J(std::int64_t id, int wg) { return std::to_string(id) + ":" + std::to_string(wg); }
    std::string LastInstruction() const { return prompter->shown.empty() ? "" : prompter->shown.back().instruction; }

    std::shared_ptr<ScriptedPrompter> prompter;
};

TEST_P(SubscriptionJobsTest, JobsGoWithTheirSubscriptionAndWaitForAWorker) {
    AddJob("GETHEADERS", 5, 20, "");
    const auto body20 = AddJob("GETBODY", 5, 20, "<h20@x>");
    const auto body30 = AddJob("GETBODY", 5, 30, "<h30@x>");
    const auto held30 = AddJob("GETBODY", 5, 30, "<h30@x>", 1);
    const auto post = AddJob("POST", 0, 0, "");
    Exec("insert into ppsets (SetID) values (7)");
    Exec("insert into ppsets (SetID) values (9)");
    Exec("insert into ppsetitems (SetID, QueueID) values (7, " + std::to_string(body20) + ")");
    Exec("insert into ppsetitems (SetID, QueueID) values (9, " + std::to_string(body30) + ")");
    Exec("insert into attachqueue (HeaderID, QueueID) values ('<h20@x>', " + std::to_string(body20) + ")");
    Exec("insert into attachqueue (HeaderID, QueueID) values ('<h30@x>', " + std::to_string(body30) + ")");

    // Unsubscribing 20: its jobs, their set (left empty) and request go.
    Control().CacheDirty = false;
    EXPECT_EQ(UnsubscribeGroups(*conn, {20}, false, {}), std::vector<int>{20});
    EXPECT_EQ(Jobs(), (Strings{J(body30, 5), J(held30, 5), J(post, 0)}));
    EXPECT_EQ(Column("select SetID from ppsets"), Strings{"9"});
    EXPECT_EQ(Column("select HeaderID from attachqueue"), Strings{"<h30@x>"});
    EXPECT_TRUE(Control().CacheDirty);

    // 30 has a job a worker holds: the unsubscribe, the move and the
    // deletion of its workgroup are refused and change nothing.
    prompter->shown.clear();
    EXPECT_TRUE(UnsubscribeGroups(*conn, {30}, false, {}).empty());
    EXPECT_EQ(LastInstruction(), "The newsgroup cannot be removed now");
    EXPECT_EQ(One("select Deleted from workgrpdtl where NewsgroupID=30"), "0");
    EXPECT_THROW(MoveSubscription(*conn, 30, 5, 8, false, {}), JobsHeldError);
    EXPECT_EQ(One("select WorkgroupID from workgrpdtl where NewsgroupID=30"), "5");
    EXPECT_EQ(One("select WorkgroupID from wgheaders where MessageRef='<h30@x>'"), "5");
    EXPECT_FALSE(DeleteWorkgroup(*conn, 5, false, {}));
    EXPECT_EQ(LastInstruction(), "The workgroup cannot be removed now");
    EXPECT_EQ(Count("workgroups", "WorkgroupID=5"), 1);
    EXPECT_EQ(Jobs(), (Strings{J(body30, 5), J(held30, 5), J(post, 0)}));

    // Done: the move takes the jobs along, so that their parts are stored
    // in the new workgroup's table.
    Exec("update queue set InProcess=0");
    const TMoveSubscriptionResult moved = MoveSubscription(*conn, 30, 5, 8, false, {});
    EXPECT_EQ(moved.Headers, 1);
    EXPECT_EQ(Jobs(), (Strings{J(body30, 8), J(held30, 8), J(post, 0)}));

    // The attachment thread waits for one (InProcess 3): the deletion of
    // workgroup 8 waits too; then it takes them.
    Exec("update queue set InProcess=3 where QueueID=" + std::to_string(held30));
    EXPECT_FALSE(DeleteWorkgroup(*conn, 8, false, {}));
    EXPECT_EQ(Count("workgroups", "WorkgroupID=8"), 1);
    Exec("update queue set InProcess=0");
    EXPECT_TRUE(DeleteWorkgroup(*conn, 8, false, {}));
    EXPECT_EQ(Jobs(), Strings{J(post, 0)});
    EXPECT_EQ(Count("ppsets") + Count("ppsetitems") + Count("attachqueue"), 0);
}

// The race guard: a job a worker took after the first look keeps the
// removal's transaction from committing.
TEST_P(SubscriptionJobsTest, AJobTakenMeanwhileRollsTheRemovalBack) {
    const auto idle = AddJob("GETBODY", 5, 30, "<h30@x>");
    AddJob("GETBODY", 5, 30, "<h30@x>", 1);
    EXPECT_THROW(RemoveSubscription(*conn, 5, 30, false, {}), JobsHeldError);
    EXPECT_EQ(Count("queue", "QueueID=" + std::to_string(idle)), 1);
    EXPECT_EQ(One("select Deleted from workgrpdtl where NewsgroupID=30"), "0");
    EXPECT_EQ(Count("wgheaders", "NewsgroupID=30"), 1);
}

// The scheduler's cache learns of a removal or a move only once it is
// committed: a reload inside the transaction (it clears the flag and reads
// the old rows) must still be followed by another; a rollback changes no
// job and asks for none.
TEST_P(SubscriptionJobsTest, TheJobCacheTurnsStaleWhenTheChangeIsCommitted) {
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"unsubscribe", [&] { DeleteIdleJobs(*conn, JobScope::Newsgroup, 20); }},
        {"workgroup", [&] { DeleteIdleJobs(*conn, JobScope::Workgroup, 5); }},
        {"move", [&] { MoveSubscriptionJobs(*conn, 30, 5, 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool commit : {true, false}) {
            Exec("delete from queue");
            AddJob("GETBODY", 5, 20, "<h20@x>");
            AddJob("GETBODY", 5, 30, "<h30@x>");
            Control().CacheDirty = false;
            {
                Transaction t(*conn);
                c.change();
                // A reload now reads the rows as they were.
                Control().CacheDirty = false;
                if (commit)
                    t.Commit();
            }
            EXPECT_EQ(Control().CacheDirty.load(), commit);
        }
    }
}

// A filed message kept after its subscription goes takes its parts to the
// shared table by their column names, and a part that table holds already
// (a removal cut short, a merge) neither fails the removal nor doubles.
TEST_P(SubscriptionJobsTest, KeptPartsMoveByNameAndSkipThoseThereAlready) {
    const std::string parts05 = PartsTableName(5), parts00 = PartsTableName(0);
    // The shared table as an older catalog may have it: the same columns in
    // another order (and no key).
    struct Restore {
        Connection& c;
        bool on = false;
        ~Restore() {
            if (!on)
                return;
            c.ExecRaw("drop table wgparts00");
            if (c.EngineKind() == Engine::MySQL)
                c.ExecRaw(MySqlCreatePartsTable(0, true));
            else
                for (const auto& s : SqliteCreatePartsTable(0))
                    c.ExecRaw(s);
        }
    } restore{*conn};
    auto reorder = [&] {
        restore.on = true;
        Exec("create table wgparts00x as select NewsgroupID, GotPart, Part, LineCount, ByteCount, MessageRef, "
             "MessageID, HeaderID from wgparts00 where 1=0");
        Exec("drop table wgparts00");
        Exec("alter table wgparts00x rename to wgparts00");
    };
    auto keptAlready = [&] {
        Exec("insert into " + parts00 +
             " (HeaderID, MessageID, MessageRef, ByteCount, LineCount, Part, GotPart, "
             "NewsgroupID) values ('<kept@x>', '11', '<kept@x>/p1', 100, 10, 1, 1, 30)");
    };
    struct Case {
        const char* name;
        std::function<void()> before;
    } cases[] = {{"a part kept already", keptAlready}, {"columns in another order", reorder}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from wgheaders");
        Exec("delete from " + parts05);
        Exec("update workgrpdtl set Deleted=0");
        if (Count("workgrpdtl", "NewsgroupID=30") == 0)
            Subscribe(5, 30);
        AddWorkgroup(6, "Folder", 1);
        AddHeader("<kept@x>", 5, 30, 1);
        Exec("update wgheaders set FolderID=6");
        for (int p = 1; p <= 2; ++p)
            Exec("insert into " + parts05 +
                 " (HeaderID, MessageID, MessageRef, ByteCount, LineCount, Part, GotPart, "
                 "NewsgroupID) values ('<kept@x>', '1" +
                 std::to_string(p) + "', '<kept@x>/p" + std::to_string(p) + "', 100, 10, " + std::to_string(p) +
                 ", 1, 30)");
        c.before();

        EXPECT_TRUE(RemoveSubscription(*conn, 5, 30, false, {}));
        EXPECT_EQ(Column("select WorkgroupID from wgheaders"), Strings{"-1"});
        EXPECT_EQ(Count(parts05), 0);
        const std::string row = conn->EngineKind() == Engine::MySQL ? "concat(HeaderID, '|', MessageRef, '|', Part)"
                                                                    : "HeaderID || '|' || MessageRef || '|' || Part";
        EXPECT_EQ(Column("select " + row + " from " + parts00 + " order by Part"),
                  (Strings{"<kept@x>|<kept@x>/p1|1", "<kept@x>|<kept@x>/p2|2"}));
        Exec("delete from " + parts00);
        Exec("delete from workgroups where WorkgroupID=6");
    }
}

// A new workgroup without its parts table is no workgroup: the row goes
// again and the user is told. On MariaDB the table takes the storage engine
// of the "-innodb" switch.
TEST_P(SubscriptionJobsTest, ANewWorkgroupWhosePartsTableFailsIsNotKept) {
    const bool mysql = conn->EngineKind() == Engine::MySQL;
    const int next = std::stoi(One("select max(WorkgroupID) from workgroups")) + 1;
    if (mysql) {
        // The session refuses any engine but InnoDB.
        Exec("set session enforce_storage_engine='InnoDB'");
        SetPartsTablesUseInnoDB(false);
    } else {
        Exec("create view " + PartsTableName(next) + " as select 1 as MessageRef");
    }
    TWorkgroupSettings s;
    s.Description = "Broken";
    EXPECT_FALSE(SaveWorkgroup(*conn, s, std::nullopt));
    EXPECT_EQ(LastInstruction(), "An error occurred while creating the new workgroup");
    EXPECT_EQ(Count("workgroups", "Description='Broken'"), 0);
    if (mysql) {
        Exec("set session enforce_storage_engine=NULL");
        struct Case {
            bool innoDB;
            const char* engine;
        } cases[] = {{false, "MyISAM"}, {true, "InnoDB"}};
        for (const Case& c : cases) {
            SetPartsTablesUseInnoDB(c.innoDB);
            TWorkgroupSettings n;
            n.Description = std::string("New ") + c.engine;
            const auto W = SaveWorkgroup(*conn, n, std::nullopt);
            ASSERT_TRUE(W);
            EXPECT_EQ(One("select ENGINE from information_schema.tables where table_schema=database() and "
                          "table_name='" + PartsTableName(*W) + "'"),
                      c.engine);
        }
        SetPartsTablesUseInnoDB(true);
    } else {
        Exec("drop view " + PartsTableName(next));
    }
}

// A kept message whose body folder cannot move to -1 keeps it: the
// workgroup's folder goes, but not that message's bodies.
TEST_P(SubscriptionJobsTest, KeptBodiesThatCannotMoveStay) {
    test::TempDir dir;
    const fs::path bodies = dir.Path() / "bodies";
    AddWorkgroup(6, "Folder", 1);
    AddHeader("<kept@x>", 5, 30, 1);
    AddHeader("<merged@x>", 5, 30, 1);
    Exec("update wgheaders set FolderID=6 where MessageRef in ('<kept@x>', '<merged@x>')");
    for (const char* ref : {"<kept@x>", "<merged@x>", "<h30@x>"}) {
        fs::create_directories(BodyFolder(bodies, 5, ref));
        std::ofstream(BodyFilePath(bodies, 5, ref, "p1")) << "part one";
    }
    // A folder under -1 that is a file: <kept@x>'s bodies cannot go there.
    fs::create_directories(BodyFolder(bodies, -1, "<kept@x>").parent_path());
    std::ofstream(BodyFolder(bodies, -1, "<kept@x>")) << "in the way";
    // <merged@x> has its folder under -1 already, with another part in it.
    fs::create_directories(BodyFolder(bodies, -1, "<merged@x>"));
    std::ofstream(BodyFilePath(bodies, -1, "<merged@x>", "p2")) << "part two";

    EXPECT_TRUE(DeleteWorkgroup(*conn, 5, true, bodies));
    EXPECT_EQ(Column("select MessageRef from wgheaders order by MessageRef"), (Strings{"<kept@x>", "<merged@x>"}));
    EXPECT_TRUE(fs::exists(BodyFilePath(bodies, 5, "<kept@x>", "p1")));
    EXPECT_FALSE(fs::exists(BodyFolder(bodies, 5, "<h30@x>")));
    EXPECT_FALSE(fs::exists(BodyFolder(bodies, 5, "<merged@x>")));
    EXPECT_TRUE(fs::exists(BodyFilePath(bodies, -1, "<merged@x>", "p1")));
    EXPECT_TRUE(fs::exists(BodyFilePath(bodies, -1, "<merged@x>", "p2")));
}

INSTANTIATE_TEST_SUITE_P(Engines, SubscriptionJobsTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
