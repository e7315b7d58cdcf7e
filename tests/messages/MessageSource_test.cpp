// The subject hint's source: the newsgroup of the message's header row, the
// import workgroup's own name, nothing for an unknown message; quotes in a
// message id travel as a bound value.
#include "messages/MessageSource.h"

#include <gtest/gtest.h>

#include "core/db/Query.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

class MessageSourceTest : public SchemaDbTest {
protected:
    void AddHeader(const std::string& ref, int workgroup, int newsgroup) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Subject, Sender, WorkgroupID, NewsgroupID, IsQueued,");
        q.SQL.Add("DeleteID, HowDeleted) values (:R, 's', 's', 'p', :W, :N, 0, 0, '')");
        q.ParamByName("R").SetString(ref);
        q.ParamByName("W").SetInt(workgroup);
        q.ParamByName("N").SetInt(newsgroup);
        q.ExecSQL();
    }
};

TEST_P(MessageSourceTest, NamesTheNewsgroupOrTheImport) {
    Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 10, 'alt.binaries.test')");
    Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (2, 11, 'alt.other')");
    AddHeader("<a@x>", 3, 10);
    AddHeader("<b'c\"d@x>", 4, 11);
    AddHeader("<imported@x>", 0, 10);
    AddHeader("<orphan@x>", 3, 99);  // no newsgroup row
    const struct {
        const char* ref;
        const char* source;
    } cases[] = {
        {"<a@x>", "alt.binaries.test"},
        {"<b'c\"d@x>", "alt.other"},
        {"<imported@x>", "Imported Message-ID File"},
        {"<orphan@x>", ""},
        {"<unknown@x>", ""},
        {"' or 1=1 --", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageSourceName(*conn, c.ref), c.source) << c.ref;
}

INSTANTIATE_TEST_SUITE_P(Engines, MessageSourceTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
