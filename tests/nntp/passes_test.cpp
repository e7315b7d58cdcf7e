// The workgroup passes: article grouping and Auto-Queue, on both engines.
#include <map>

#include "ParserDb.h"
#include "core/base/DateTime.h"
#include "core/text/Subject.h"
#include "nntp/ArticleGrouping.h"

namespace cvp::test {
namespace {

class PassesTest : public ParserDbTest {
protected:
    void AddHeader(const std::string& ref, const std::string& sender, const std::string& subject, double date,
                   const std::string& reference = "", int complete = 1, int retrieved = 0) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID, Sender,");
        q.SQL.Add(" Subject, MsgDate, Reference, TotalParts, AvailParts, Complete, Retrieved)");
        q.SQL.Add(" values (:R, '1', :S, 1, 12, :F, :S, :D, :Ref, 1, 1, :C, :Ret)");
        q.ParamByName("R").SetString(ref);
        q.ParamByName("S").SetString(subject);
        q.ParamByName("F").SetString(sender);
        q.ParamByName("D").SetDateTime(date);
        q.ParamByName("Ref").SetString(reference);
        q.ParamByName("C").SetInt(complete);
        q.ParamByName("Ret").SetInt(retrieved);
        q.ExecSQL();
    }
    std::string Ref(const std::string& id) { return Header("Reference", id); }
    // A trigger that makes the inserts of one Message-ID into queuedata fail
    // on either engine (not as a duplicate); dropped after the test.
    void FailQueueInsertOf(const std::string& messageID) {
        trigger = "cvp_fail_queuedata";
        if (GetParam() == Engine::ADS)
            Exec("create trigger " + trigger + " before insert on queuedata when new.MessageID='" + messageID +
                 "' begin select raise(abort, 'injected failure'); end");
        else
            Exec("create trigger " + trigger + " before insert on queuedata for each row begin if new.MessageID='" +
                 messageID + "' then signal sqlstate '45000' set message_text = 'injected failure'; end if; end");
    }
    void TearDown() override {
        if (!trigger.empty())
            Exec("drop trigger if exists " + trigger);
        ParserDbTest::TearDown();
    }
    std::string trigger;
    void Group() { parser->Passes().GroupArticles(1, "Binaries"); }
};

TEST_P(PassesTest, GroupingRunsByScore) {
    struct Case {
        const char* name;
        const char* settings;  // workgroups columns
        bool joins;
    };
    // Word comparison at 85 scores the two subjects 85: a new run; without
    // the part numbers they score 100; by 25 leading characters 96 (see
    // GroupingScore). Only a score above the threshold joins.
    const Case cases[] = {
        {"words at the default level", "GroupThreshold=0, GroupStyle=0, GroupExclude=''", false},
        {"words above 84", "GroupThreshold=84, GroupStyle=0, GroupExclude=''", true},
        {"part numbers excluded", "GroupThreshold=0, GroupStyle=0, GroupExclude='part\\\\d+'", true},
        {"part numbers excluded above 99", "GroupThreshold=99, GroupStyle=0, GroupExclude='part\\\\d+'", true},
        {"leading characters", "GroupThreshold=0, GroupStyle=2, GroupCharCount=25, GroupExclude=''", true},
        {"leading characters above 95", "GroupThreshold=95, GroupStyle=2, GroupCharCount=25, GroupExclude=''", true},
        {"leading characters at 96", "GroupThreshold=96, GroupStyle=2, GroupCharCount=25, GroupExclude=''", false},
        {"threshold 100", "GroupThreshold=100, GroupStyle=0, GroupExclude='part\\\\d+'", false},
        {"invalid pattern", "GroupThreshold=0, GroupStyle=0, GroupExclude='part(\\\\d+'", false},
    };
    for (const auto& c : cases) {
        Exec("delete from wgheaders");
        std::string sql = std::string("update workgroups set ") + c.settings + " where WorkgroupID=1";
        if (GetParam() == Engine::ADS) {
            // SQLite takes no backslash escapes.
            std::string unescaped;
            for (std::size_t i = 0; i < sql.size(); ++i)
                if (!(sql[i] == '\\' && i + 1 < sql.size() && sql[i + 1] == '\\'))
                    unescaped += sql[i];
            sql = unescaped;
        }
        Exec(sql);
        AddHeader("<h1@x.com>", "Anna <a@x.com>", "Holiday pictures part01.rar", 45000.1);
        AddHeader("<reply@x.com>", "Anna <a@x.com>", "Holiday pictures part015.rar", 45000.15, "<h0@x.com>");
        AddHeader("<h2@x.com>", "Anna <a@x.com>", "Holiday pictures part02.rar", 45000.2);
        AddHeader("<b1@x.com>", "Bob <b@x.com>", "Holiday pictures part03.rar", 45000.3);
        Group();
        EXPECT_EQ(Ref("<h1@x.com>"), "<~h1@x.com>") << c.name;
        EXPECT_EQ(Ref("<h2@x.com>"), c.joins ? "<~h1@x.com>" : "<~h2@x.com>") << c.name;
        // A reply is left alone; another sender opens a run of its own.
        EXPECT_EQ(Ref("<reply@x.com>"), "<h0@x.com>") << c.name;
        EXPECT_EQ(Ref("<b1@x.com>"), "<~b1@x.com>") << c.name;
        EXPECT_TRUE(errors.empty()) << c.name;
    }
}

TEST_P(PassesTest, GroupingKeepsKeysAndHonoursGroupApply) {
    Exec("update workgroups set GroupExclude='part' where WorkgroupID=1");
    AddHeader("<h1@x.com>", "Anna <a@x.com>", "Set part01", 45000.1, "<~older@x.com>");
    AddHeader("<h2@x.com>", "Anna <a@x.com>", "Set part01", 45000.2);
    Group();
    // A run's first row keeps the key it carries; the others take it.
    EXPECT_EQ(Ref("<h1@x.com>"), "<~older@x.com>");
    EXPECT_EQ(Ref("<h2@x.com>"), "<~older@x.com>");

    auto off = std::make_shared<Settings>(*settings);
    off->GroupApply = false;
    settings = off;
    Exec("update wgheaders set Reference=''");
    panel.clear();
    Group();
    EXPECT_EQ(Ref("<h2@x.com>"), "");
    EXPECT_TRUE(panel.empty());
}

// The workgroup pass deletes the headers without parts (deleted or not,
// complete or not, replies too) before they could lead a run, with grouping
// and without.
TEST_P(PassesTest, TheWorkgroupPassDeletesHeadersWithoutParts) {
    // A limit of one header: the embedded database sorts by SQL.
    for (const std::size_t inMemory : {std::size_t{2000000}, std::size_t{1}})
    for (const bool skipGrouping : {false, true}) {
        tuneHooks = [inMemory](HeaderParserHooks& h) { h.GroupInMemoryRows = inMemory; };
        NewParser();
        Exec("delete from wgheaders");
        Exec(std::string("update workgroups set GroupExclude='part[0-9]+', SkipGrouping=") +
             (skipGrouping ? "1" : "0") + " where WorkgroupID=1");
        AddHeader("<empty@x.com>", "Anna <a@x.com>", "Set part00", 45000.05);
        AddHeader("<h1@x.com>", "Anna <a@x.com>", "Set part01", 45000.1);
        AddHeader("<h2@x.com>", "Anna <a@x.com>", "Set part02", 45000.2);
        AddHeader("<gone1@x.com>", "Bob <b@x.com>", "Other", 45000.3, "", 0);
        AddHeader("<gone2@x.com>", "Bob <b@x.com>", "Other", 45000.4, "<p@x.com>");
        AddHeader("<gone3@x.com>", "Bob <b@x.com>", "Other", 45000.5);
        Exec("update wgheaders set AvailParts=0 where MessageRef in ('<empty@x.com>', '<gone1@x.com>', "
             "'<gone2@x.com>', '<gone3@x.com>')");
        Exec("update wgheaders set IsDeleted=1 where MessageRef='<gone3@x.com>'");
        parser->Passes().Pending = {"1"};
        parser->Passes().RunWorkgroupPasses();
        EXPECT_EQ(test::FirstColumn(*conn, "select MessageRef from wgheaders order by MessageRef"),
                  (std::vector<std::string>{"<h1@x.com>", "<h2@x.com>"}))
            << skipGrouping << " " << inMemory;
        EXPECT_EQ(Ref("<h2@x.com>"), skipGrouping ? "" : "<~h1@x.com>") << inMemory;
        EXPECT_TRUE(errors.empty());
    }
}

// The embedded database's grouping pass sorts in memory: the order must be
// the one its "order by Sender, ThreadSubject, MsgDate" gives (row id for
// ties) on values that tell orders apart: NULL and empty senders, case,
// bytes above 127, blobs, whole-number and fractional dates, dates stored
// as text, equal keys. Replies are left out (the grouper passes them over).
TEST_P(PassesTest, InMemoryGroupingOrderIsTheDatabaseOrder) {
    if (GetParam() != Engine::ADS)
        GTEST_SKIP() << "only the embedded database sorts in memory";
    const char* senders[] = {"NULL", "''", "'anna'", "'Anna'", "'ANNA'", "'\xc3\x81nna'", "'anna '", "X'616e6e61'"};
    const char* threads[] = {"''", "'a'", "'A'", "'\xc3\xa9t\xc3\xa9'", "X'61'"};
    const char* dates[] = {"NULL", "45000", "45000.0", "44999.5", "45000.25", "-1", "'2024-01-01'", "X'00'"};
    const char* refs[] = {"''", "NULL", "'<~k@x>'", "'<r@x>'", "'   '"};
    // Every combination, inserted in a scrambled order.
    struct Values {
        const char *sender, *thread, *date;
    };
    std::vector<Values> values;
    for (const char* f : senders)
        for (const char* t : threads)
            for (const char* d : dates)
                values.push_back({f, t, d});
    conn->StartTransaction();
    for (std::size_t k = 0; k < values.size() * 2; ++k) {
        const Values& v = values[(k * 37) % values.size()];
        Exec("insert into wgheaders (MessageRef, ThreadSubject, WorkgroupID, NewsgroupID, Sender, MsgDate, Reference, "
             "IsDeleted, Subject) values ('<m" + std::to_string(k) + "@x>', " + v.thread + ", 1, 12, " + v.sender +
             ", " + v.date + ", " + refs[k % 5] + ", " + std::to_string(k % 3 == 0) + ", 's')");
    }
    conn->Commit();
    // The dates kept their classes (the column stores numbers as reals).
    EXPECT_EQ(test::FirstColumn(*conn, "select group_concat(c) from (select distinct typeof(MsgDate) as c from wgheaders order by c)").at(0), "blob,null,real,text");

    std::vector<std::string> expected;
    for (const auto& id : test::FirstColumn(*conn,
                                            "select rowid from wgheaders where WorkgroupID=1 and IsDeleted=0 and "
                                            "(Reference is null or trim(Reference)='' or Reference like '<~%') "
                                            "order by Sender, ThreadSubject, MsgDate, rowid"))
        expected.push_back(id);
    for (unsigned threads : {1u, 3u, 4u}) {
        GroupingRows sorted;
        sorted.Read(*conn, 1);
        sorted.Sort(threads, 1);
        std::vector<std::string> got;
        for (std::size_t k = 0; k < sorted.Size(); ++k)
            got.push_back(std::to_string(sorted.At(k).RowID));
        EXPECT_EQ(got, expected) << threads << " threads";
    }
}

// The pass groups sender by sender on several threads: its keys are those of
// one walk through the whole order.
TEST_P(PassesTest, GroupingOnSeveralThreadsGivesTheKeysOfOneWalk) {
    Exec("update workgroups set GroupExclude='part[0-9]+' where WorkgroupID=1");
    conn->StartTransaction();
    int n = 0;
    for (int sender = 0; sender < 37; ++sender)
        for (int post = 0; post < 30; ++post, ++n) {
            // Runs of alike subjects, broken every few posts; a few replies.
            const std::string subject = "Set " + std::to_string(post / 7) + " of sender " + std::to_string(sender) +
                                        " part" + std::to_string(post) + ".rar";
            AddHeader("<g" + std::to_string(n) + "@x.com>", "poster" + std::to_string(sender * 7 % 37) + " <p@x.com>",
                      subject, 45000 + n * 0.001, post % 11 == 5 ? "<parent@x.com>" : "");
        }
    conn->Commit();
    // The walk on the order the database gives.
    auto rule = ResolveGroupingRule("part[0-9]+", 0, 0, 0, settings->GroupLevel, settings->GroupByChars,
                                    settings->GroupCharCount);
    ArticleGrouper grouper(rule, ArticleGrouper::LeaderKey::KeepExisting);
    std::map<std::string, std::string> expected;
    Query q(*conn);
    q.SQL.Add("select Sender, MessageRef, Subject, Reference from wgheaders order by Sender, ThreadSubject, MsgDate");
    for (q.Open(); !q.Eof(); q.Next()) {
        const std::string ref = q.Fields(3).IsNull() ? std::string() : q.Fields(3).AsString();
        const std::string* key =
            grouper.Next(q.Fields(0).AsView(), q.Fields(1).AsView(), q.Fields(2).AsView(), ref);
        expected[q.Fields(1).AsString()] = key ? *key : ref;
    }
    q.Close();
    for (const std::size_t inMemory : {std::size_t{2000000}, std::size_t{10}}) {
        Exec("update wgheaders set Reference='' where Reference like '<~%'");
        tuneHooks = [inMemory](HeaderParserHooks& h) { h.GroupInMemoryRows = inMemory; };
        NewParser();
        Group();
        std::map<std::string, std::string> got;
        for (const auto& [id, key] : expected)
            got[id] = Ref(id);
        EXPECT_EQ(got, expected) << inMemory;
        EXPECT_TRUE(errors.empty());
    }
}

// The scores of the pass's examples: the run's first subject against the
// next, both without the excluded text, with the workgroup's stored values
// resolved against the default settings.
TEST(GroupingScore, ExamplesOfTheRule) {
    struct Case {
        const char* name;
        const char* exclude;
        int style;  // as stored: 0 takes the setting (words)
        int score;
    };
    const Case cases[] = {
        // holiday and pictures agree, part01 and part02 differ; ".rar" is no word
        {"words", "", 0, 85},
        {"words, part numbers excluded", "part\\d+", 0, 100},
        // 24 of the first 25 characters agree
        {"leading characters", "", 2, 96},
        {"leading characters, part numbers excluded", "part\\d+", 2, 100},
    };
    const auto settings = CurrentSettings();
    for (const auto& c : cases) {
        const GroupingRule rule = ResolveGroupingRule(c.exclude, 0, c.style, 0, settings->GroupLevel,
                                                      settings->GroupByChars, settings->GroupCharCount);
        EXPECT_EQ(rule.Threshold, 85) << c.name;
        EXPECT_EQ(rule.CharCount, 25) << c.name;
        const std::string first = ApplyGroupExclusion(rule.Exclude, "Holiday pictures part01.rar");
        const std::string next = ApplyGroupExclusion(rule.Exclude, "Holiday pictures part02.rar");
        EXPECT_EQ(SubjectSimilarity(first, next, rule.Style, rule.CharCount), c.score) << c.name;
    }
}

TEST(GroupExclusion, RemovesEveryMatchAndStopsOnEmptyMatches) {
    EXPECT_EQ(ApplyGroupExclusion("part\\d+", "Holiday pictures part01.rar"), "Holiday pictures .rar");
    EXPECT_EQ(ApplyGroupExclusion("ab", "aabbx"), "x");  // a match that appears once another is gone
    EXPECT_EQ(ApplyGroupExclusion("x*", "abc"), "abc");
    EXPECT_EQ(ApplyGroupExclusion("   ", "abc"), "abc");
    EXPECT_EQ(ApplyGroupExclusion("(", "a(b"), "a(b");
    EXPECT_EQ(ApplyGroupExclusion("PART", "part one"), " one");
    // Catastrophic backtracking ends at the match limit, not in a hang.
    EXPECT_EQ(ApplyGroupExclusion("(a+)+$", std::string(40, 'a') + "b"), std::string(40, 'a') + "b");
}

TEST_P(PassesTest, AutoQueueByPar2VolOption) {
    Exec("update workgroups set AutoQueue=1, SkipGrouping=1 where WorkgroupID=1");
    struct Case {
        int option;
        std::vector<std::string> queued;  // MessageID:OnHold
    };
    const Case cases[] = {
        {0, {"<a@x.com>:0", "<i@x.com>:0", "<v@x.com>:0"}},
        {1, {"<a@x.com>:0", "<i@x.com>:0", "<v@x.com>:1"}},
        {2, {"<a@x.com>:0", "<i@x.com>:0"}},
    };
    for (const auto& c : cases) {
        Exec("delete from wgheaders");
        Exec("delete from queuedata");
        AddHeader("<a@x.com>", "s <s@x.com>", "archive.rar", 45000);
        AddHeader("<v@x.com>", "s <s@x.com>", "archive.VOL07+08.PAR2", 45000);
        AddHeader("<i@x.com>", "s <s@x.com>", "archive.par2", 45000);
        AddHeader("<inc@x.com>", "s <s@x.com>", "incomplete", 45000, "", 0);
        AddHeader("<ret@x.com>", "s <s@x.com>", "retrieved", 45000, "", 1, 1);
        auto s = std::make_shared<Settings>(*settings);
        s->Par2VolOption = c.option;
        settings = s;
        events.clear();
        control.QueueEvent.Reset();
        parser->Passes().Pending = {"1"};
        parser->Passes().RunWorkgroupPasses();
        std::vector<std::string> got;
        Query q(*conn);
        q.SQL.Add("select MessageID, OnHold, Priority, SaveDir, PPSetID from queuedata order by MessageID");
        for (q.Open(); !q.Eof(); q.Next()) {
            got.push_back(q.Fields(0).AsString() + ":" + q.Fields(1).AsString());
            EXPECT_EQ(q.Fields(2).AsInteger(), 5);
            EXPECT_TRUE(q.Fields(3).IsNull());
            EXPECT_EQ(q.Fields(4).AsInteger(), 0);
        }
        q.Close();
        EXPECT_EQ(got, c.queued) << c.option;
        EXPECT_TRUE(control.QueueEvent.IsSet());
        // The count includes the volumes left out.
        EXPECT_EQ(events.back(), "Auto-Queue: 3 messages queued for Binaries") << c.option;
        EXPECT_TRUE(parser->Passes().Pending.empty());
    }
    // Requested already: the insert is skipped silently.
    Exec("delete from queuedata");
    Exec("insert into queuedata (MessageID, Priority, Subject) values ('<a@x.com>', 5, 'archive.rar')");
    parser->Passes().Pending = {"1"};
    parser->Passes().RunWorkgroupPasses();
    EXPECT_EQ(Count("queuedata"), 2);
    EXPECT_TRUE(errors.empty()) << errors.front();

    // Nothing to queue: two entries and no wake-up.
    Exec("update wgheaders set Retrieved=1");
    events.clear();
    control.QueueEvent.Reset();
    parser->Passes().Pending = {"1"};
    parser->Passes().RunWorkgroupPasses();
    EXPECT_EQ(events, (std::vector<std::string>{"Auto-Queue: Queuing unretrieved messages for Binaries",
                                                "Auto-Queue: No new messages to queue in Binaries"}));
    EXPECT_FALSE(control.QueueEvent.IsSet());
}

// Only a request already there is skipped silently; any other failed insert
// gives the table error report once, and the requests written stay.
TEST_P(PassesTest, AutoQueueReportsAFailingInsert) {
    Exec("update workgroups set AutoQueue=1, SkipGrouping=1 where WorkgroupID=1");
    AddHeader("<a@x.com>", "s <s@x.com>", "archive.part1.rar", 45000);
    AddHeader("<b@x.com>", "s <s@x.com>", "archive.part2.rar", 45000);
    AddHeader("<c@x.com>", "s <s@x.com>", "archive.part3.rar", 45000);
    AddHeader("<d@x.com>", "s <s@x.com>", "archive.part4.rar", 45000);
    Exec("insert into queuedata (MessageID, Priority, Subject) values ('<a@x.com>', 5, 'archive.part1.rar')");
    FailQueueInsertOf("<c@x.com>");
    parser->Passes().Pending = {"1"};
    parser->Passes().RunWorkgroupPasses();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0].rfind("Auto-Queuing new messages / Unable to insert into QUEUEDATA - possible corruption "
                              "detected / ",
                              0),
              0u)
        << errors[0];
    EXPECT_NE(errors[0].find("injected failure"), std::string::npos) << errors[0];
    EXPECT_EQ(control.DBMaintRequests.Count(), 3);
    EXPECT_EQ(control.DBMaintRequests.Get(1), "RQUEUEDATA");
    EXPECT_TRUE(control.DBMaintEvent.IsSet());
    EXPECT_TRUE(control.PauseAllThreads);
    // The requests before the failure are kept and the queue thread woken.
    EXPECT_EQ(Count("queuedata", "MessageID in ('<a@x.com>', '<b@x.com>')"), 2);
    EXPECT_EQ(Count("queuedata", "MessageID='<c@x.com>'"), 0);
    EXPECT_TRUE(control.QueueEvent.IsSet());
    EXPECT_EQ(events.back(), "Auto-Queue: 4 messages queued for Binaries");
}

INSTANTIATE_TEST_SUITE_P(Engines, PassesTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp::test
