#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/db/DMADS.h"
#include "core/db/DatabaseError.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/SqliteConnection.h"
#include "messages/GroupLoader.h"
#include "messages/MyPosts.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

class MyPostsTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from trackmsgs");
    }
    void Own(const std::string& id, int ofInterest = 0) {
        Query q(*conn);
        q.SQL.Add("insert into trackmsgs (MessageID, OfInterest) values (:M, :O)");
        q.ParamByName("M").SetString(id);
        q.ParamByName("O").SetInt(ofInterest);
        q.ExecSQL();
    }
    void AddHeader(const std::string& ref, int workgroup, const std::string& references) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Subject, Sender, WorkgroupID, NewsgroupID,");
        q.SQL.Add("Reference) values (:R, 's', 's', 'p', :W, 1, :F)");
        q.ParamByName("R").SetString(ref);
        q.ParamByName("W").SetInt(workgroup);
        q.ParamByName("F").SetString(references);
        q.ExecSQL();
    }
    // The headers the view selects on a connection, as the list counts them.
    std::vector<std::string> Shown(Connection& c, const ListScope& scope) {
        if (scope.Prepare)
            scope.Prepare(c);
        auto refs = test::FirstColumn(c, "select MessageRef from wgheaders where " + scope.Condition +
                                             " order by MessageRef");
        EXPECT_EQ(CountHeaders(c, scope, {}), static_cast<std::int64_t>(refs.size()));
        return refs;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_P(MyPostsTest, OwnPostsAndRepliesAtAnyDepthInEveryWorkgroup) {
    Own("<own1@me>");
    Own("<own2@me>");
    Own("<watched@them>", 1);  // a watched thread, not an own post
    AddHeader("<own1@me>", 1, "");
    AddHeader("<r1@x>", 1, "<own1@me>");
    AddHeader("<r2@x>", 2, "<own1@me> <r1@x>");
    // Depth 3, in a third workgroup, blanks of every kind between the ids.
    AddHeader("<r3@x>", 3, "<root@y>\t<own1@me>  <r1@x>\r\n <r2@x>");
    AddHeader("<w1@x>", 1, "<watched@them>");
    AddHeader("<other@x>", 1, "<root@y>");
    AddHeader("<none@x>", 1, "");
    // An own post that is not (or no longer) among the headers.
    AddHeader("<r4@x>", 2, "<own2@me>");

    const MyPostsMatches m = FindMyPosts(*conn);
    EXPECT_EQ(m.OwnPosts, 2u);
    EXPECT_EQ(Sorted(m.Refs), (std::vector<std::string>{"<own1@me>", "<own2@me>", "<r1@x>", "<r2@x>", "<r3@x>",
                                                         "<r4@x>"}));
    const ListScope scope = MyPostsScope(*conn);
    EXPECT_TRUE(scope.GlobalView);
    EXPECT_EQ(scope.kind, ListScope::Kind::Condition);
    EXPECT_EQ(Shown(*conn, scope),
              (std::vector<std::string>{"<own1@me>", "<r1@x>", "<r2@x>", "<r3@x>", "<r4@x>"}));
}

TEST_P(MyPostsTest, OnlyWholeMessageIdsMatch) {
    // Substrings, superstrings and wildcard look-alikes of an own id.
    Own("<ab@me>");
    Own("<a%b_c@me>");
    AddHeader("<hit@x>", 1, "<ab@me>");
    AddHeader("<hit2@x>", 1, "<x@y> <a%b_c@me>");
    const std::vector<std::pair<std::string, std::string>> misses = {
        {"<m1@x>", "<xab@me>"},      {"<m2@x>", "<ab@me.org>"},   {"<m3@x>", "ab@me"},
        {"<m4@x>", "<ab@me><c@d>"},  {"<m5@x>", "<aXbYc@me>"},    {"<m6@x>", "<AB@ME>x"},
        {"<m7@x>", "<<ab@me>"},      {"<m8@x>", "<a%b_c@me>>"},
    };
    for (const auto& [ref, references] : misses)
        AddHeader(ref, 1, references);
    const ListScope scope = MyPostsScope(*conn);
    EXPECT_EQ(Shown(*conn, scope), (std::vector<std::string>{"<hit2@x>", "<hit@x>"}));
}

TEST_P(MyPostsTest, WithoutOwnPostsTheViewIsEmpty) {
    AddHeader("<a@x>", 1, "<b@x>");
    Own("<b@x>", 1);
    const ListScope scope = MyPostsScope(*conn);
    EXPECT_TRUE(Shown(*conn, scope).empty());
}

// The loader reads on a connection of its own: the preparation gives it
// the same rows. A later count on the GUI connection (a refresh) scans
// again and finds a new reply.
TEST_P(MyPostsTest, EveryConnectionSeesTheMatchesAndARefreshFindsNewReplies) {
    Own("<p@me>");
    AddHeader("<p@me>", 1, "");
    AddHeader("<r@x>", 1, "<p@me>");
    const ListScope scope = MyPostsScope(*conn);
    EXPECT_EQ(Shown(*conn, scope), (std::vector<std::string>{"<p@me>", "<r@x>"}));
    auto loader = db->Open("loader");
    EXPECT_EQ(Shown(*loader, scope), (std::vector<std::string>{"<p@me>", "<r@x>"}));

    AddHeader("<late@x>", 2, "<p@me> <r@x>");
    EXPECT_EQ(Shown(*conn, scope), (std::vector<std::string>{"<late@x>", "<p@me>", "<r@x>"}));
    EXPECT_EQ(Shown(*loader, scope), (std::vector<std::string>{"<late@x>", "<p@me>", "<r@x>"}));
    // Filling again leaves no duplicate behind.
    FillMyPostsTable(*loader, {"<p@me>"});
    EXPECT_EQ(test::FirstColumn(*loader, "select count(*) from " + MyPostsTable(loader->EngineKind())).at(0), "1");
}

TEST_P(MyPostsTest, FiveThousandOwnPosts) {
    constexpr int kPosts = 5000;
    conn->StartTransaction();
    for (int i = 0; i < kPosts; ++i) {
        const std::string id = "<own" + std::to_string(i) + "@me>";
        Own(id);
        AddHeader(id, 1 + i % 3, "");
        if (i % 2 == 0)
            AddHeader("<re" + std::to_string(i) + "@x>", 2, "<root@y> " + id);
        AddHeader("<other" + std::to_string(i) + "@x>", 3, "<own" + std::to_string(i) + "@me.org>");
    }
    conn->Commit();
    const ListScope scope = MyPostsScope(*conn);
    EXPECT_EQ(CountHeaders(*conn, scope, {}), kPosts + kPosts / 2);
    auto loader = db->Open("loader");
    EXPECT_EQ(CountHeaders(*loader, scope, {}), kPosts + kPosts / 2);
}

// The view's own table is filled without the write lock of the shared
// file: while another connection holds it (the header import's batch, the
// scheduler's walk), the view is counted and loaded on a connection that
// waits for a lock no longer than the window does.
TEST_P(MyPostsTest, TheViewIsCountedAndLoadedWhileAnotherConnectionWrites) {
    Own("<p@me>");
    AddHeader("<p@me>", 1, "");
    AddHeader("<r@x>", 2, "<p@me>");
    std::unique_ptr<Connection> gui;
    if (GetParam() == Engine::ADS) {
        gui = std::make_unique<SqliteConnection>("gui", db->File(), AdsRoleOptions(Role::GUI));
        gui->Connect();
    } else {
        gui = db->Open("gui");
    }
    auto writer = db->Open("writer");
    writer->StartTransaction();
    writer->ExecRaw("update wgheaders set IsRead=1 where MessageRef='<r@x>'");
    try {
        const ListScope scope = MyPostsScope(*gui);
        EXPECT_EQ(CountHeaders(*gui, scope, {}), 2);
        LoadRequest r;
        r.Scope = scope;
        r.SortKey = "SUBJECT";
        const LoadResult res = RunGroupLoad(*gui, r);
        EXPECT_EQ(res.Error, "");
        EXPECT_EQ(res.Rows.size(), 2u);
    } catch (const DatabaseError& e) {
        ADD_FAILURE() << e.what();
    }
    writer->Commit();
}

INSTANTIATE_TEST_SUITE_P(Engines, MyPostsTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

// On MariaDB the view's Message-IDs are in a temporary table of the session
// that counts or reads the view. The server ends that session between the
// fill and the read (an administrator's KILL CONNECTION, on the tables the
// program makes): the read runs on a new session without the table, which
// is filled there again, and the view shows its rows as ever.
TEST(MyPostsSession, AViewReadOnANewSessionFillsItsTableAgain) {
    test::TestDatabase db(Engine::MySQL, "myposts");
    if (!db.Ok())
        FAIL() << "no MariaDB test server";
    auto conn = db.Open("gui");
    ASSERT_TRUE(test::BuildSchema(*conn, test::kMyIsamTables));
    MariaDbConnection admin("admin", db.Params(""));
    admin.Connect();
    for (const char* sql : {"insert into trackmsgs (MessageID, OfInterest) values ('<own@me>', 0)",
                            "insert into wgheaders (MessageRef, ThreadSubject, Subject, Sender, WorkgroupID, "
                            "NewsgroupID, Reference) values ('<own@me>', 's', 's', 'p', 1, 1, ''), ('<r1@x>', 's', "
                            "'s', 'p', 1, 1, '<own@me>'), ('<r2@x>', 's', 's', 'p', 2, 1, '<own@me> <r1@x>'), "
                            "('<other@x>', 's', 's', 'p', 1, 1, '')"})
        conn->ExecRaw(sql);
    enum class Read { Count, Load };
    for (const Read read : {Read::Count, Read::Load}) {
        SCOPED_TRACE(read == Read::Count ? "count" : "load");
        ListScope scope = MyPostsScope(*conn);
        // The session ends right after the first fill.
        int fills = 0;
        scope.Prepare = [&, fill = scope.Prepare](Connection& c) {
            fill(c);
            if (++fills == 1)
                admin.ExecRaw("KILL CONNECTION " +
                              std::to_string(dynamic_cast<MariaDbConnection&>(c).ServerThreadId()));
        };
        if (read == Read::Count) {
            EXPECT_EQ(CountHeaders(*conn, scope, {}), 3);
        } else {
            LoadRequest r;
            r.Scope = scope;
            r.SortKey = "SUBJECT";
            const LoadResult res = RunGroupLoad(*conn, r);
            EXPECT_EQ(res.Error, "");
            EXPECT_EQ(res.Rows.size(), 3u);
        }
        EXPECT_EQ(fills, 2);
    }
}

}  // namespace
}  // namespace cvp
