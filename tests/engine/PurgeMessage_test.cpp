// Sending a message to the Trash, on SQLite and MariaDB.
#include "engine/PurgeMessage.h"

#include <gtest/gtest.h>

#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

// Message-IDs come from the wire: quotes and backslashes pass as data.
const std::string kMsg = "<a'b\\\"c@x>";

class PurgeMessageTest : public SchemaDbTest {
protected:
    void AddHeader(const std::string& ref) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Subject, Sender, WorkgroupID, NewsgroupID, IsQueued,");
        q.SQL.Add("DeleteID, HowDeleted) values (:R, 's', 's', 'p', 1, 1, 1, 9, 'K')");
        q.ParamByName("R").SetString(ref);
        q.ExecSQL();
    }
    std::vector<std::string> Row(const std::string& sql) {
        Query q(*conn);
        q.SQL.Add(sql);
        q.Open();
        std::vector<std::string> out;
        if (!q.Eof())
            for (int i = 0; i < q.FieldCount(); ++i)
                out.push_back(q.Fields(i).IsNull() ? "~" : q.Fields(i).AsString());
        q.Close();
        return out;
    }
};

TEST_P(PurgeMessageTest, RequestAndMarkAndAnExistingRequestStands) {
    AddHeader(kMsg);
    PurgeMessage(*conn, kMsg, "PURGEARTICLE", false);
    EXPECT_EQ(Row("select JobType, JobParams, PurgeOK from purgedata"),
              (std::vector<std::string>{"PURGEARTICLE", kMsg, "0"}));
    EXPECT_EQ(Row("select IsDeleted, HowDeleted, DeleteID, IsQueued from wgheaders"),
              (std::vector<std::string>{"1", "M", "0", "0"}));

    // A second request for the same message keeps the first and marks again.
    Exec("update wgheaders set IsDeleted=0, HowDeleted='K'");
    PurgeMessage(*conn, kMsg, "PURGEHEADER", true);
    EXPECT_EQ(Row("select JobType, PurgeOK from purgedata"), (std::vector<std::string>{"PURGEARTICLE", "0"}));
    EXPECT_EQ(Row("select IsDeleted, HowDeleted from wgheaders"), (std::vector<std::string>{"1", "M"}));
}

TEST_P(PurgeMessageTest, AMissingHeaderStillLeavesTheRequest) {
    PurgeMessage(*conn, "<gone@x>", "PURGEHEADER", true);
    EXPECT_EQ(Row("select JobType, JobParams, PurgeOK from purgedata"),
              (std::vector<std::string>{"PURGEHEADER", "<gone@x>", "1"}));
}

// Many messages of one command: requests for each, the marks in groups of
// keys (a full group and a tail); SQL Server only marks.
class PurgeRequestsTest : public PurgeMessageTest {};

TEST_P(PurgeRequestsTest, ManyMessagesAreRequestedAndMarkedInGroups) {
    const int n = 730;
    for (int k = 0; k < n; ++k)
        AddHeader("<m" + std::to_string(k) + ">");
    AddHeader(kMsg);
    {
        Transaction t(*conn);
        PurgeRequests requests(*conn, false);
        for (int k = 0; k < n; ++k)
            requests.Add("<m" + std::to_string(k) + ">", k % 2 ? "PURGEARTICLE" : "PURGEHEADER");
        requests.Flush();
        t.Commit();
    }
    const bool mssql = conn->EngineKind() == Engine::MSSQL;
    EXPECT_EQ(Row("select count(*) from purgedata where JobType='PURGEARTICLE' and PurgeOK=0"),
              (std::vector<std::string>{mssql ? "0" : std::to_string(n / 2)}));
    EXPECT_EQ(Row("select count(*) from purgedata"), (std::vector<std::string>{mssql ? "0" : std::to_string(n)}));
    EXPECT_EQ(Row("select count(*) from wgheaders where IsDeleted=" + std::string(mssql ? "2" : "1 and HowDeleted='M'")),
              (std::vector<std::string>{std::to_string(n)}));
    EXPECT_EQ(Row("select IsDeleted from wgheaders where MessageRef not like '<m%'"),
              (std::vector<std::string>{"0"}));
}

// Only a request that exists already is passed over: any other failure
// reaches the caller, whose transaction then takes back the whole command
// (after a deadlock the engine has rolled it back already, and going on
// would write the rest in autocommit).
TEST_P(PurgeRequestsTest, AFailureOtherThanADuplicateEndsTheCommand) {
    const Engine engine = conn->EngineKind();
    AddHeader("<good@x>");
    AddHeader("<bad@x>");
    if (engine == Engine::MySQL)
        Exec("create trigger cvp_fail before insert on purgedata for each row begin if new.JobParams='<bad@x>' then "
             "signal sqlstate '45000' set message_text='injected failure'; end if; end");
    else if (engine == Engine::ADS)
        Exec("create trigger cvp_fail before insert on purgedata when new.JobParams='<bad@x>' begin "
             "select raise(abort, 'injected failure'); end");
    else
        Exec("create trigger cvp_fail before update on wgheaders when old.MessageRef='<bad@x>' begin "
             "select raise(abort, 'injected failure'); end");
    {
        Transaction t(*conn);
        PurgeRequests requests(*conn, false);
        requests.Add("<good@x>", "PURGEARTICLE");
        EXPECT_THROW(
            {
                requests.Add("<bad@x>", "PURGEARTICLE");
                requests.Flush();
            },
            DatabaseError);
    }
    Exec("drop trigger cvp_fail");
    EXPECT_EQ(Row("select count(*) from purgedata"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(Row("select count(*) from wgheaders where IsDeleted<>0"), (std::vector<std::string>{"0"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, PurgeMessageTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, PurgeRequestsTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         EngineName);

}  // namespace
}  // namespace cvp
