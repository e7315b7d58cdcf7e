// Message-IDs longer than a MariaDB key (120 characters): the embedded
// database keeps them whole; MariaDB refuses them with their own error,
// never cutting two different IDs to one and losing the second as a
// "duplicate".
#include <gtest/gtest.h>

#include "support/SchemaDb.h"

namespace cvp {
namespace {

class LongMessageIds : public test::SchemaDbTest {};

TEST_P(LongMessageIds, AreKeptWholeOrRefusedNeverCut) {
    const bool my = GetParam() == Engine::MySQL;
    std::unique_ptr<DataModule> dm = db->Module();
    dm->Conn(Role::Parser).Connect();
    Query& add = dm->QryParserAddHeader;
    auto insert = [&](const std::string& id) {
        add.ParamByName("MessageRef").SetString(id);
        add.ParamByName("ArticleIndex").SetString("1");
        add.ParamByName("ThreadSubject").SetString("thread");
        add.ParamByName("WorkgroupID").SetInt(1);
        add.ParamByName("NewsgroupID").SetInt(1);
        add.ParamByName("Sender").SetString("poster@example.invalid");
        add.ParamByName("Subject").SetString("subject");
        add.ParamByName("MsgDate").SetDateTime(40000.5);
        add.ParamByName("Reference").SetString("");
        add.ParamByName("TotalLines").SetInt(10);
        add.ParamByName("TotalBytes").SetString("1000");
        add.ParamByName("TotalParts").SetInt(1);
        add.ParamByName("AvailParts").SetInt(1);
        add.ParamByName("Complete").SetInt(1);
        add.ExecSQL();
    };
    // Two IDs alike in their first 120 characters, and one of exactly 120.
    const std::string stem = "<" + std::string(118, 'k');
    const std::string fits = stem + ">";
    const std::string first = stem + "1@a.example>", second = stem + "2@a.example>";
    ASSERT_EQ(fits.size(), 120u);
    insert(fits);
    for (const std::string& id : {first, second}) {
        if (!my) {
            insert(id);
            continue;
        }
        try {
            insert(id);
            FAIL() << "a Message-ID longer than its key was stored";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.Kind(), DbErrorKind::ValueTooLong) << e.what();
        }
    }
    std::vector<std::string> stored = Column("select MessageRef from wgheaders order by MessageRef");
    const std::vector<std::string> expected =
        my ? std::vector<std::string>{fits} : std::vector<std::string>{first, second, fits};
    EXPECT_EQ(stored, expected);
    dm->DisconnectAll();
}

INSTANTIATE_TEST_SUITE_P(Engines, LongMessageIds, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
