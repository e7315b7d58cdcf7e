// The embedded table loop checks its tables ahead on connections and
// threads of its own: ended early by a Cancel or by a damaged table, it
// stops them and leaves no check reading the file.
#include "StorageDb.h"
#include "maintenance/StorageMaint.h"

namespace cvp::test {
namespace {

using EmbeddedChecksTest = StorageDbTest;

TEST_P(EmbeddedChecksTest, ACancelOrAFailureLeavesNoCheckReadingBehind) {
    for (int id : {3, 4, 6})
        AddWorkgroup(id);
    for (int id : {3, 4, 6})
        AddHeaders(id, 2000);
    struct Case {
        const char* name;
        int cancelAtStep;       // 0: none
        bool damageWgheaders;  // a table leaf made unreadable
        const char* lastHandled;
    };
    const std::vector<Case> cases = {
        {"cancel at the first step", 1, false, "commlog"},
        {"cancel at the first parts table", 25, false, "workgrpdtl"},
        {"a damaged table mid-way", 0, true, "wgbodies"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.damageWgheaders) {
            ASSERT_TRUE(DamageMiddleLeaf(*conn, db->File(), "wgheaders", false));
        }
        auto maint = db->Open("optimize");
        int steps = 0;
        MaintSink sink;
        sink.Step = [&](const std::string&, int) { return ++steps != c.cancelAtStep; };
        sink.Ask = [](const TaskDialog& d) { return DefaultAnswer(d); };
        const MaintRunResult r = RunEmbeddedMaint(*maint, EmbeddedMaintOptions{}, sink);
        EXPECT_EQ(r.cancelled, c.cancelAtStep != 0);
        EXPECT_EQ(r.failed, c.damageWgheaders);
        ASSERT_FALSE(r.handled.empty());
        EXPECT_EQ(r.handled.back(), c.lastHandled);
        // No check of the loop still reads: the log is cut back at once.
        auto other = db->Open("other");
        other->ExecRaw("PRAGMA busy_timeout=0");
        EXPECT_EQ(FirstColumn(*other, "PRAGMA wal_checkpoint(TRUNCATE)").at(0), "0");
        other->Disconnect();
        maint->Disconnect();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, EmbeddedChecksTest, ::testing::Values(StorageEngine{Engine::ADS, false}),
                         StorageEngineName);

}  // namespace
}  // namespace cvp::test
