// Dragging a subscription onto another workgroup: rows, parts and body
// files move together, files byte for byte (CR, LF, NUL, no final
// newline), a failure part-way leaves the subscription wholly where it was.
#include <gtest/gtest.h>

#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/db/Query.h"
#include "schema/Schema108.h"
#include "servers/ServersDb.h"
#include "workgroups/WorkgroupEditor.h"
#include "support/TempDir.h"
#include "workgroups/MoveSubscription.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

// Body file paths lie in nested folders that a fresh temporary folder lacks, so the parents are
// made before the bytes are written.
void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    test::WriteFile(p, bytes);
}

// The explicit length is needed: built from the bare literal, the string would stop at the NUL,
// after 24 bytes. The length, not the literal's end, sets what is kept, so an edit to the text has
// to go with a new count.
const std::string kRawA = std::string("220 0 <p1@x>\r\nline one\r\n\0bin\r\n..dot\nno final newline", 46);
// Starts with NULs, so without the length of 6 this would be an empty string. The doubled CR and
// LF would show up any line-end translation.
const std::string kRawB = std::string("\0\0\r\r\n\n", 6);
const std::string kRawOld = "older name\r\nbody";

// A drop depends on both ends: the dragged node must be a subscription, directly under its
// workgroup or one level deeper, and the target must be a workgroup at the root.
TEST(SubscriptionDropTest, AcceptedDrops) {
    auto node = [](int level, int tag, int parent, int grand = 0) {
        TWorkgroupNodeRef n;
        n.Level = level;
        n.NodeTag = tag;
        n.ParentTag = parent;
        n.GrandparentTag = grand;
        return n;
    };
    const TWorkgroupNodeRef workgroup = node(0, 6, 0);
    EXPECT_TRUE(SubscriptionDropAccepted(node(1, 10, 5), workgroup));
    // At level 2 the parent tag is another group (10), so the workgroup has to come from the
    // grandparent tag, here 5. At level 1 it is the parent tag itself.
    EXPECT_TRUE(SubscriptionDropAccepted(node(2, 11, 10, 5), workgroup));
    EXPECT_EQ(DraggedWorkgroupID(node(2, 11, 10, 5)), 5);
    EXPECT_EQ(DraggedWorkgroupID(node(1, 10, 5)), 5);
    EXPECT_FALSE(SubscriptionDropAccepted(node(1, 7, SavedItemsNodeTag), workgroup));  // a folder
    EXPECT_FALSE(SubscriptionDropAccepted(node(0, 5, 0), workgroup));                   // a workgroup
    // These roots share level 0 with workgroups, so the level alone cannot accept a target; the
    // tag has to be checked too.
    for (int tag : {TrashNodeTag, SavedItemsNodeTag, ImportedMessagesNodeTag})
        EXPECT_FALSE(SubscriptionDropAccepted(node(1, 10, 5), node(0, tag, 0)));
    EXPECT_FALSE(SubscriptionDropAccepted(node(1, 10, 5), node(1, 12, 6)));  // not a root
}

TEST(MoveFileExactTest, CopyPathIsByteExactAndNeverOverwrites) {
    test::TempDir dir;
    // Runs the move once without and once with the forced copy; both must give the same bytes and
    // remove the source. The first pass also leaves new/b.cvb behind, which the overwrite check
    // below relies on.
    for (bool forceCopy : {false, true}) {
        const fs::path from = dir / (forceCopy ? "a.cvb" : "b.cvb");
        // The target's folder does not exist yet in either pass (first "new", then "new/sub"), so
        // the move has to create it.
        const fs::path to = dir / "new" / (forceCopy ? "sub/a.cvb" : "b.cvb");
        WriteFile(from, kRawA);
        std::string error;
        ASSERT_TRUE(MoveFileExact(from, to, error, forceCopy)) << error;
        EXPECT_EQ(ReadFile(to), kRawA);
        EXPECT_FALSE(fs::exists(from));
        // No leftover under the ".moving" name may stay beside the finished file.
        EXPECT_FALSE(fs::exists(to.string() + ".moving"));
    }
    // An existing target is the part stored already: kept as it is.
    WriteFile(dir / "c.cvb", "other");
    std::string error;
    EXPECT_TRUE(MoveFileExact(dir / "c.cvb", dir / "new" / "b.cvb", error, true));
    EXPECT_EQ(ReadFile(dir / "new" / "b.cvb"), kRawA);
    // A missing source is an error.
    EXPECT_FALSE(MoveFileExact(dir / "none.cvb", dir / "new" / "none.cvb", error, true));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "new" / "none.cvb"));
}

// Workgroup 5 holds two subscriptions, 10 to be moved and 11 to stay, with workgroup 6 as the
// target. Group 10 has three headers, four part rows and three body files; each test's expected
// counts come from these rows.
class MoveSubscriptionTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        AddServer(1, "Alpha");
        AddGroup(10, 1, "alt.bin");
        AddGroup(11, 1, "alt.other");
        AddWorkgroup(5, "Old");
        AddWorkgroup(6, "New");
        for (int w : {5, 6}) {
            CreateWorkgroupPartsTable(*conn, w);
            Exec("delete from " + PartsTableName(w));
        }
        Subscribe(5, 10, 45000.5, "77");
        Subscribe(5, 11);
        AddHeader("<a@x>", 5, 10, 1);
        AddHeader("<b@x>", 5, 10, 1);
        AddHeader("<c@x>", 5, 10);  // no parts
        AddHeader("<z@x>", 5, 11, 1);
        AddPart(5, "<a@x>", "<p1@x>", 1);
        AddPart(5, "<a@x>", "<p2@x>", 2);
        AddPart(5, "<b@x>", "<p3@x>", 1);
        AddPart(5, "<b@x>", "<dup@x>", 2);
        // The same part in both tables: the move must cope with the duplicate and end with one
        // row. Neither copy has a body file, which is why four parts go with only three files.
        AddPart(6, "<b@x>", "<dup@x>", 2);  // the new table holds it already
        AddPart(5, "<z@x>", "<p9@x>", 1);
        WriteFile(BodyFilePath(bodies.Path(), 5, "<a@x>", "<p1@x>"), kRawA);
        WriteFile(BodyFilePath(bodies.Path(), 5, "<a@x>", "<p2@x>"), kRawB);
        WriteFile(OldBodyFilePath(bodies.Path(), 5, "<b@x>", "<p3@x>"), kRawOld);  // the older name
        WriteFile(BodyFilePath(bodies.Path(), 5, "<z@x>", "<p9@x>"), kRawB);
    }
    // NewsgroupID is 10 for every part, even <p9@x>, whose header belongs to group 11. As that
    // part is expected to stay, the parts to move must be found through their headers, not through
    // this column.
    void AddPart(int w, const std::string& header, const std::string& part, int number) {
        Query q(*conn);
        q.SQL.Add("insert into " + PartsTableName(w) +
                  " (HeaderID, MessageID, MessageRef, ByteCount, LineCount, Part, GotPart, NewsgroupID)"
                  " values (:H, '123', :M, 10, 2, :P, 1, 10)");
        q.ParamByName("H").SetString(header);
        q.ParamByName("M").SetString(part);
        q.ParamByName("P").SetInt(number);
        q.ExecSQL();
    }
    // Counts cover both subscriptions: headers a, b, c and z make 4, parts p1, p2, p3, dup and p9
    // make 5. The target's parts table is not looked at, because one caller has dropped it.
    void ExpectAllOld() {
        EXPECT_EQ(One("select WorkgroupID from workgrpdtl where NewsgroupID=10"), "5");
        EXPECT_EQ(Count("wgheaders", "WorkgroupID=5"), 4);
        EXPECT_EQ(Count("wgparts05"), 5);
        EXPECT_EQ(ReadFile(BodyFilePath(bodies.Path(), 5, "<a@x>", "<p1@x>")), kRawA);
        EXPECT_EQ(ReadFile(OldBodyFilePath(bodies.Path(), 5, "<b@x>", "<p3@x>")), kRawOld);
        EXPECT_FALSE(fs::exists(bodies / "6"));
    }
    test::TempDir bodies;
};

TEST_P(MoveSubscriptionTest, RowsPartsAndFilesMoveByteExact) {
    std::vector<int> steps;
    // Progress is kept as a percentage, so a last value of 100 means the final call reported k
    // equal to n.
    const TMoveSubscriptionResult r =
        MoveSubscription(*conn, 10, 5, 6, true, bodies.Path(), [&](int k, int n, int) { steps.push_back(k * 100 / n); });
    EXPECT_EQ(r.Headers, 3);
    // The duplicate counts as moved too: p1, p2, p3 and dup.
    EXPECT_EQ(r.Parts, 4);
    EXPECT_EQ(r.Files, 3);
    EXPECT_TRUE(r.FileErrors.empty());
    EXPECT_EQ(steps.back(), 100);
    EXPECT_EQ(One("select WorkgroupID from workgrpdtl where NewsgroupID=10"), "6");
    EXPECT_EQ(One("select LastHeader from workgrpdtl where NewsgroupID=10"), "77");  // figures stay
    EXPECT_EQ(Column("select MessageRef from wgheaders where WorkgroupID=6 order by MessageRef"),
              (std::vector<std::string>{"<a@x>", "<b@x>", "<c@x>"}));
    EXPECT_EQ(Column("select MessageRef from wgparts06 order by MessageRef"),
              (std::vector<std::string>{"<dup@x>", "<p1@x>", "<p2@x>", "<p3@x>"}));
    EXPECT_EQ(Column("select Part from wgparts06 where MessageRef='<p2@x>'"), std::vector<std::string>{"2"});
    EXPECT_EQ(Column("select MessageRef from wgparts05"), std::vector<std::string>{"<p9@x>"});  // the other group
    // Joined names only; the bytes are the same (sha256sum agrees).
    const fs::path a1 = BodyFilePath(bodies.Path(), 6, "<a@x>", "<p1@x>");
    EXPECT_EQ(ReadFile(a1), kRawA);
    EXPECT_EQ(ReadFile(BodyFilePath(bodies.Path(), 6, "<a@x>", "<p2@x>")), kRawB);
    // Written under the older name in workgroup 5, this file must arrive under the current one
    // with its bytes unchanged.
    EXPECT_EQ(ReadFile(BodyFilePath(bodies.Path(), 6, "<b@x>", "<p3@x>")), kRawOld);
    test::TempDir ref;
    WriteFile(ref / "a", kRawA);
    // Feeding the file through standard input makes sha256sum print "-" in place of a path, so the
    // two outputs can be compared whole.
    const std::string sum = test::RunCommand("sha256sum < '" + (ref / "a").string() + "'");
    EXPECT_EQ(sum.size(), 68u);  // 64 digits, "  -" and a newline
    EXPECT_EQ(test::RunCommand("sha256sum < '" + a1.string() + "'"), sum);
    // Emptied header folders go as well, while the other subscription's file stays in its place.
    EXPECT_FALSE(fs::exists(BodyFolder(bodies.Path(), 5, "<a@x>")));
    EXPECT_FALSE(fs::exists(BodyFolder(bodies.Path(), 5, "<b@x>")));
    EXPECT_TRUE(fs::exists(BodyFilePath(bodies.Path(), 5, "<z@x>", "<p9@x>")));
}

// The refused move comes first and must leave the fixture untouched, since the second half starts
// from the same rows and files.
TEST_P(MoveSubscriptionTest, OwnWorkgroupAndFailurePartWayChangeNothing) {
    EXPECT_THROW(MoveSubscription(*conn, 10, 5, 5, true, bodies.Path()), std::invalid_argument);
    ExpectAllOld();
    // The new parts table is gone: the copy fails after the rows were
    // re-pointed, and everything goes back.
    Exec("drop table wgparts06");
    // Only std::exception is asked for here, as the error comes from the database engine under
    // test; the refusal above has its own type.
    EXPECT_THROW(MoveSubscription(*conn, 10, 5, 6, true, bodies.Path()), std::exception);
    ExpectAllOld();
    EXPECT_EQ(One("select WorkgroupID from workgrpdtl where NewsgroupID=11"), "5");
}

TEST_P(MoveSubscriptionTest, WithoutBodyFilesNoFileIsTouched) {
    const TMoveSubscriptionResult r = MoveSubscription(*conn, 10, 5, 6, false, bodies.Path());
    EXPECT_EQ(r.Files, 0);
    // Rows move even when files do not: three new parts plus the duplicate already there make 4,
    // while the body files remain under workgroup 5.
    EXPECT_EQ(Count("wgparts06"), 4);
    EXPECT_EQ(ReadFile(BodyFilePath(bodies.Path(), 5, "<a@x>", "<p1@x>")), kRawA);
    EXPECT_FALSE(fs::exists(bodies / "6"));
}

// Runs every MoveSubscriptionTest case once per engine; the lambda gives each run a readable
// suffix, with Engine::ADS shown as SQLite.
INSTANTIATE_TEST_SUITE_P(Engines, MoveSubscriptionTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         [](const auto& info) { return info.param == Engine::ADS ? "SQLite" : "MariaDB"; });

}  // namespace
}  // namespace cvp
