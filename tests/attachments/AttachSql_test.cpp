// The SQL that differs on SQL Server, checked as text: the helpers, and the
// statements the save thread sends over a connection that records them.
#include <gtest/gtest.h>

#include <map>

#include "attachments/AttachSql.h"
#include "attachments/AutoSaveThread.h"
#include "core/db/OdbcConnection.h"
#include "core/db/SqliteConnection.h"
#include "services/ShellServices.h"

namespace cvp {
namespace {

// A SQL Server session that keeps every statement it is sent and answers
// a read of attachqueue with one job; every other read finds nothing.
class RecordingConnection final : public Connection {
public:
    RecordingConnection() : Connection("adoConnAttachSave") {}
    Engine EngineKind() const override { return Engine::MSSQL; }
    ParamStyle Style() const override { return ParamStyle::Positional; }
    void RunRaw(const std::string& sql) override { sent.push_back(sql); }
    std::int64_t LastInsertId() override { return 0; }
    std::vector<std::string> sent;

protected:
    void OpenSession() override {}
    void CloseSession() noexcept override {}
    std::unique_ptr<Statement> Prepare(const std::string& sql) override {
        return std::make_unique<Recorded>(*this, sql);
    }

private:
    struct Recorded final : Statement {
        Recorded(RecordingConnection& c, std::string sql) : conn(c), text(std::move(sql)) {}
        void Execute(const ParamValue* const*, std::size_t) override {
            conn.sent.push_back(text);
            row = -1;
            job = text.find("attachqueue") != std::string::npos && text.rfind("select", 0) == 0;
        }
        bool HasResult() const override { return text.rfind("select", 0) == 0; }
        bool Fetch() override { return ++row == 0 && job; }
        int ColumnCount() const override { return 3; }
        const std::string& ColumnName(int col) const override { return names[static_cast<std::size_t>(col)]; }
        bool IsNull(int) override { return false; }
        std::int64_t Int64(int) override { return 5; }
        double Double(int) override { return 5; }
        double DateTime(int) override { return 0; }
        std::string_view Bytes(int col) override { return col == 0 ? "<job@x>" : col == 1 ? "5" : ""; }
        std::int64_t RowsAffected() const override { return 0; }
        void Finish() override {}
        RecordingConnection& conn;
        std::string text;
        int row = -1;
        bool job = false;
        std::vector<std::string> names{"HeaderID", "QueueID", "SaveDir"};
    };
};

TEST(AttachSql, SqlServerTakesTheLockHintAndTop) {
    EXPECT_EQ(ReadFrom(Engine::MSSQL, "wgattach"), "from wgattach with (NOLOCK)");
    EXPECT_EQ(ReadFrom(Engine::MySQL, "wgattach"), "from wgattach");
    EXPECT_EQ(TopJobSql(Engine::MSSQL),
              "select top 1 HeaderID, QueueID, SaveDir from attachqueue with (NOLOCK)\r\n"
              "where not exists (select 1 from queue with (NOLOCK) where queue.HeaderID=attachqueue.HeaderID and "
              "queue.JobType='SAVEATTACH' and queue.OnHold=1)\r\norder by Priority DESC, AttachID");
    EXPECT_EQ(TopJobSql(Engine::ADS),
              "select HeaderID, QueueID, SaveDir from attachqueue\r\n"
              "where not exists (select 1 from queue where queue.HeaderID=attachqueue.HeaderID and "
              "queue.JobType='SAVEATTACH' and queue.OnHold=1)\r\norder by Priority DESC, AttachID limit 1");

    // The SQL a connection speaks: a SQLite driver behind ODBC speaks SQLite's.
    OdbcParams freetds;
    freetds.connectionString = "Driver={FreeTDS};Server=db;";
    EXPECT_EQ(SqlEngineOf(OdbcConnection("a", freetds)), Engine::MSSQL);
    OdbcParams sqlite;
    sqlite.connectionString = "Driver={SQLite3};Database=/x;";
    EXPECT_EQ(SqlEngineOf(OdbcConnection("b", sqlite)), Engine::ADS);
    EXPECT_EQ(SqlEngineOf(SqliteConnection("c")), Engine::ADS);

    // Waits that may run again: by kind on every engine, by number per engine.
    OdbcConnection mssql("d", freetds);
    SqliteConnection lite("e");
    EXPECT_TRUE(IsLockTimeout(mssql, DatabaseError(DbErrorKind::Other, 1205, "")));
    EXPECT_TRUE(IsLockTimeout(mssql, DatabaseError(DbErrorKind::Other, 1222, "")));
    EXPECT_FALSE(IsLockTimeout(mssql, DatabaseError(DbErrorKind::Other, 208, "timeout or deadlock in the text")));
    EXPECT_TRUE(IsLockTimeout(lite, DatabaseError(DbErrorKind::Busy, 5, "")));
    EXPECT_TRUE(IsLockTimeout(lite, DatabaseError(DbErrorKind::TransactionRolledBack, 0, "")));
    EXPECT_FALSE(IsLockTimeout(lite, DatabaseError(DbErrorKind::Duplicate, 2067, "")));
}

TEST(AttachSql, TheThreadsReadsOnSqlServer) {
    RecordingConnection conn;
    ThreadControl control;
    AutoSaveHooks hooks;
    hooks.CurrentSettings = [] { return std::make_shared<const Settings>(); };
    SetShellSinks({});
    TAutoSaveThread thread(conn, control, hooks);
    // The job's message is gone: the job and its queue row are removed.
    EXPECT_EQ(thread.RunPass(false), TAutoSaveThread::PassResult::Done);
    ASSERT_GE(conn.sent.size(), 4u);
    EXPECT_EQ(conn.sent[0], TopJobSql(Engine::MSSQL));
    EXPECT_EQ(conn.sent[1], "select Subject,WorkgroupID,NewsgroupID,FolderID,Complete,TotalParts,LastAScan "
                            "from wgheaders with (NOLOCK)\r\n"
                            "where MessageRef=?");
    EXPECT_EQ(conn.sent[2], "delete from queue\r\nwhere QueueID=?");
    EXPECT_EQ(conn.sent[3], "delete from attachqueue\r\nwhere HeaderID=?");
}

}  // namespace
}  // namespace cvp
