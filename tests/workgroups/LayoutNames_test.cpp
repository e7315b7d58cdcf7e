// The layout boxes' names on both engines: every stored layout in name
// order, none from an empty table.
#include <gtest/gtest.h>

#include "core/db/Query.h"
#include "support/SchemaDb.h"
#include "workgroups/Folders.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

class LayoutNamesTest : public SchemaDbTest {};

TEST_P(LayoutNamesTest, InNameOrder) {
    Exec("delete from layouts");
    EXPECT_TRUE(LayoutNames(*conn).empty());
    for (const char* name : {"Wide", "Compact", "Binaries only", "It's mine"}) {
        Query q(*conn);
        q.SQL.Add("insert into layouts (LayoutName) values (:N)");
        q.ParamByName("N").SetString(name);
        q.ExecSQL();
    }
    EXPECT_EQ(LayoutNames(*conn), (std::vector<std::string>{"Binaries only", "Compact", "It's mine", "Wide"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, LayoutNamesTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
