// The import against outside data that is far from what real posts hold,
// and against a batch whose transaction ends before its commit, on both
// engines: cross-posts to hundreds of thousands of groups, part counters
// no post can have, rows rolled back under a later pass.
#include "ParserDb.h"

namespace cvp::test {
namespace {

class RobustImportTest : public ParserDbTest {
protected:
    // A second workgroup (2) subscribing alt.binaries.other (13).
    void AddOtherWorkgroup() {
        MakePartsTable(2);
        Exec("insert into workgroups (WorkgroupID, Description) values (2, 'Other')");
        Exec("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (13, 1, 'alt.binaries.other')");
        Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, Expiry, LastHeader) values (2, 13, 0, '0')");
    }
};

// "host first:1 a:1 a:1 ..." with `count` entries after the host: four
// bytes an entry, so that 261,000 of them fit the spool file's line cap.
std::string HugeXref(int count, const std::string& first = "alt.binaries.test") {
    std::string x = "news.example.com " + first + ":1";
    for (int i = 1; i < count; ++i)
        x += " a:1";
    return x;
}

TEST_P(RobustImportTest, AnXrefOfHundredsOfThousandsOfGroupsIsCountedNotLookedUp) {
    AddOtherWorkgroup();
    struct Case {
        const char* name;
        int limit;
        std::string xref;
        int stored;  // rows in wgheaders of workgroup 1
    } cases[] = {
        // About 261,000 entries (1 MB): no limit, so the post stays here.
        {"no limit", 0, HugeXref(261000), 1},
        {"over the limit", 99, HugeXref(261000), 0},
        // The lower workgroup's group among the first names wins as before.
        {"a subscribed group first", 0, HugeXref(261000, "alt.binaries.other"), 0},
        {"under the limit", 5, HugeXref(3), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from wgheaders");
        Exec("delete from wgparts01");
        Exec("update workgroups set CrossPostLimit=" + std::to_string(c.limit) + " where WorkgroupID=1");
        errors.clear();
        SpoolRec r;
        r.id = std::string("<x") + std::to_string(c.limit) + c.name[0] + "@x.com>";
        r.xref = c.xref;
        WriteSpool("NG12-1-1.hdr", SpoolText({r}));
        RunUntilIdle();
        EXPECT_EQ(Count("wgheaders", "WorkgroupID=1"), c.stored);
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_FALSE(control.TerminateThreads);
        EXPECT_FALSE(control.PauseAllThreads);
        EXPECT_FALSE(SpoolExists("NG12-1-1.hdr"));
    }
}

TEST_P(RobustImportTest, PartCountersNoPostCanHaveMakeAPostOfItsOwn) {
    struct Case {
        std::string subject;
        std::string wantTotal;
    } cases[] = {
        {"film.mkv (1/2147483647)", "1"},
        {"film.mkv (3/100001)", "1"},
        {"film.mkv (1/100000)", "100000"},
        {"film.mkv (2/40)", "40"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        Exec("delete from wgheaders");
        Exec("delete from wgparts01");
        SpoolRec r;
        r.index = std::to_string(++n);
        r.subject = c.subject;
        r.id = "<big" + std::to_string(n) + "@x.com>";
        WriteSpool("NG12-1-1.hdr", SpoolText({r}));
        RunUntilIdle();
        ASSERT_EQ(Count("wgheaders"), 1);
        EXPECT_EQ(One("select TotalParts from wgheaders"), c.wantTotal);
        if (c.wantTotal == "1") {  // its one part is part 1
            EXPECT_EQ(One("select Part from wgparts01"), "1");
        }
        EXPECT_TRUE(errors.empty());
    }
}

TEST_P(RobustImportTest, AFileWhoseRowsWereRolledBackIsKeptAndReadAgain) {
    // The engine ends the batch's transaction under a later step (a deadlock
    // victim, a full disk, a lost session): what the batch's files gave is
    // gone, so the files must stay for the next cycle.
    int calls = 0;
    tuneHooks = [&](HeaderParserHooks& h) {
        h.RefreshSubscription = [&](int, int) {
            if (++calls == 1)
                parserConn->Rollback();
        };
    };
    NewParser();
    SpoolRec a;
    a.id = "<a@x.com>";
    SpoolRec b;
    b.index = "2";
    b.id = "<b@x.com>";
    WriteSpool("NG12-1-1.hdr", SpoolText({a}));
    WriteSpool("NG12-2-2.hdr", SpoolText({b}));
    ASSERT_TRUE(parser->RunCycle(false));
    // The first file's rows went with the transaction and the file stayed;
    // the second began a transaction of its own, committed and went.
    EXPECT_EQ(Count("wgheaders", "MessageRef='<a@x.com>'"), 0);
    EXPECT_TRUE(SpoolExists("NG12-1-1.hdr"));
    EXPECT_EQ(Count("wgheaders", "MessageRef='<b@x.com>'"), 1);
    EXPECT_FALSE(SpoolExists("NG12-2-2.hdr"));
    RunUntilIdle();
    EXPECT_EQ(Count("wgheaders", "MessageRef='<a@x.com>'"), 1);
    EXPECT_EQ(Count("wgheaders"), 2);
    EXPECT_FALSE(HasSpoolFiles());
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_P(RobustImportTest, AFailedCrossPostLookupKeepsThePostHereAndTheThreadsRunning) {
    AddOtherWorkgroup();
    settings->NewSessionData = false;
    // The groups' table is away while the file's records are read, back
    // before the subscription is refreshed.
    const bool ads = GetParam() == Engine::ADS;
    // The embedded database's change goes through the parser's own
    // connection (it holds the write lock by then).
    auto rename = [&](const char* from, const char* to) {
        if (ads)
            parserConn->ExecRaw(std::string("alter table ") + from + " rename to " + to);
        else
            Exec(std::string("rename table ") + from + " to " + to);
    };
    bool away = false;
    onPanel = [&](const std::string& text) {
        if (!away && text.find("Opening header file") != std::string::npos) {
            rename("newsgroups", "newsgroups_away");
            away = true;
        }
    };
    tuneHooks = [&](HeaderParserHooks& h) {
        h.RefreshSubscription = [&](int, int) {
            if (away) {
                rename("newsgroups_away", "newsgroups");
                away = false;
            }
        };
    };
    NewParser();
    std::vector<SpoolRec> recs;
    for (int i = 1; i <= 3; ++i) {
        SpoolRec r;
        r.index = std::to_string(i);
        r.id = "<c" + std::to_string(i) + "@x.com>";
        // Cross-posted to the lower workgroup's group: with the lookup it
        // would go there; without, it stays in the file's workgroup.
        r.xref = "news.example.com alt.binaries.test:" + std::to_string(i) + " alt.binaries.other:" + std::to_string(i);
        recs.push_back(r);
    }
    WriteSpool("NG12-1-3.hdr", SpoolText(recs));
    ASSERT_TRUE(parser->RunCycle(false));
    if (away)
        rename("newsgroups_away", "newsgroups");
    EXPECT_EQ(Count("wgheaders", "WorkgroupID=1"), 3);
    ASSERT_EQ(errors.size(), 1u);  // one report for the file, not one a record
    EXPECT_EQ(errors[0].rfind("Cross-post checking / Unable to read WorkGrpDtl", 0), 0u) << errors[0];
    EXPECT_FALSE(control.TerminateThreads);
    EXPECT_FALSE(control.PauseAllThreads);
    EXPECT_FALSE(SpoolExists("NG12-1-3.hdr"));
}

INSTANTIATE_TEST_SUITE_P(Engines, RobustImportTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp::test
