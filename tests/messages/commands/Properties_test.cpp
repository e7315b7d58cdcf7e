// The values of the Properties window on SQLite and MariaDB: part lists
// with gaps, 64-bit article ranges, summaries of several messages, missing
// data, and the entries a list selection gives.
#include "messages/commands/Properties.h"

#include <gtest/gtest.h>
#include <utility>

#include "CommandTest.h"

namespace cvp {
namespace {

using test::CommandTest;
using test::EngineName;
using test::FixtureRow;
using test::Strings;

// Checks the name, value and tag rows that MessageProperties builds from the header, parts, server
// and newsgroup tables. Tests write their data with Message and Part, get an object from Props and
// compare its rows as flat text. One reference gives the detailed rows and several give a summary,
// while the words THREAD and GROUP take the place of containers. Two tests at the end use other
// inputs: a list selection, and plain byte counts without a database.
class PropertiesTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only, so this check
        // stops the inserts from running on a database that was not set up.
        if (HasFatalFailure())
            return;
        Exec("insert into servers (ServerID, ServerName, ServerAddr) values (1, 'news.example', '127.0.0.1')");
        Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 11, 'alt.binaries.other')");
    }
    void Message(const std::string& ref, int total, int avail = 0, const std::string& bytes = "0", int wg = 1,
                 int ng = 10) {
        // The half day in 45000.5 is cut off by the date text used in Props, so the expected value
        // is "date 45000".
        test::TestHeader h = test::Header(ref, wg, ng, 45000.5);
        h.sender = "Ann <ann@example.com>";
        h.subject = "pictures [1/5]";
        h.total = total;
        h.avail = avail;
        h.bytes = bytes;
        test::AddHeader(*conn, h);
    }
    // A part row with its article number as text.
    void Part(const std::string& header, int number, const std::string& article, int got, int wg = 1) {
        Query q(*conn);
        q.SQL.Add("insert into " + PartsTableName(wg) + " (HeaderID, MessageID, MessageRef, Part, GotPart, ByteCount,");
        q.SQL.Add("LineCount, NewsgroupID) values (:H, :M, :R, :P, :G, 10, 1, 10)");
        q.ParamByName("H").SetString(header);
        // Bound as text, because the tests also use article numbers beyond the signed 64-bit range
        // and one that is not a number.
        q.ParamByName("M").SetString(article);
        // Joins part number, article and the header reference without its first '<': part 1 with
        // article 101 of <m@x> becomes <p1.101m@x>. Two rows for the same part therefore stay
        // distinguishable.
        q.ParamByName("R").SetString("<p" + std::to_string(number) + "." + article + header.substr(1));
        q.ParamByName("P").SetInt(number);
        q.ParamByName("G").SetInt(got);
        q.ExecSQL();
    }
    // "name=value/tag" of each row.
    static Strings Flat(const std::vector<PropertyRow>& rows) {
        Strings out;
        for (const auto& r : rows)
            out.push_back(r.Name + "=" + r.Value + "/" + std::to_string(r.Tag));
        return out;
    }
    MessageProperties Props() {
        PropertyFormat f;
        // The date format is passed in, so the expected text does not depend on the machine's
        // locale.
        f.DateText = [](TDateTime v) { return "date " + std::to_string(static_cast<int>(v)); };
        return MessageProperties(*conn, std::move(f));
    }
};

TEST_P(PropertiesTest, PartListShowsGapsOnceEachAndStoredBodies) {
    // Tag 2 marks a part whose body is stored, 1 a part that is known but not fetched, and 0 a row
    // without a part. In these cases up to three missing numbers in a row are listed singly, while
    // four or more become one row such as "Parts 1-4". That keeps a total of 2147483647 from
    // producing billions of rows.
    struct Case {
        const char* name;
        int total;
        std::vector<std::pair<int, int>> parts;  // part number, GotPart
        Strings want;
    } cases[] = {
        {"1, 2 and 4 of 5",
         5,
         {{1, 1}, {2, 0}, {4, 1}},
         {"Total Parts=5/0", "Part 1=<p1.101m@x>/2", "Part 2=<p2.102m@x>/1", "Part 3=[Missing]/0",
          "Part 4=<p4.103m@x>/2", "Part 5=[Missing]/0"}},
        {"1, 2, 2 and 4 of 4",
         4,
         {{1, 1}, {2, 1}, {2, 0}, {4, 1}},
         {"Total Parts=4/0", "Part 1=<p1.101m@x>/2", "Part 2=<p2.102m@x>/2", "Part 3=[Missing]/0",
          "Part 4=<p4.104m@x>/2"}},
        // A total no post has: its gap is one row.
        {"1 of 2147483647",
         2147483647,
         {{1, 1}},
         {"Total Parts=2147483647/0", "Part 1=<p1.101m@x>/2", "Parts 2-2147483647=[Missing]/0"}},
        {"5 and 9 of 13",
         13,
         {{5, 0}, {9, 0}},
         {"Total Parts=13/0", "Parts 1-4=[Missing]/0", "Part 5=<p5.101m@x>/1", "Part 6=[Missing]/0",
          "Part 7=[Missing]/0", "Part 8=[Missing]/0", "Part 9=<p9.102m@x>/1", "Parts 10-13=[Missing]/0"}},
        {"a part above the total and a part 0",
         1,
         {{0, 1}, {3, 0}},
         {"Total Parts=1/0", "Part 1=[Missing]/0", "Part 2=[Missing]/0", "Part 3=<p3.102m@x>/1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from wgheaders");
        Exec("delete from " + PartsTableName(1));
        Message("<m@x>", c.total);
        // Articles count up from 101 in insertion order, so the reference in a row tells which
        // entry was used. For the doubled part 2 it is 102, the first one and also the stored one.
        for (std::size_t k = 0; k < c.parts.size(); ++k)
            Part("<m@x>", c.parts[k].first, std::to_string(101 + k), c.parts[k].second);
        EXPECT_EQ(Flat(Props().PartRows("<m@x>")), c.want);
    }
}

TEST_P(PropertiesTest, PartNumberThatIsNoNumberIsNoRow) {
    // Engine::ADS is the SQLite run, where a text can be stored in the Part column; MariaDB would
    // not keep it.
    if (db->EngineKind() != Engine::ADS)
        GTEST_SKIP() << "MariaDB keeps Part an integer";
    Message("<n@x>", 2);
    Part("<n@x>", 1, "101", 1);
    Exec("insert into " + PartsTableName(1) + " (HeaderID, MessageID, MessageRef, Part, GotPart, ByteCount, "
         "LineCount, NewsgroupID) values ('<n@x>', '102', '<odd@x>', 'two', 1, 10, 1, 10)");
    // The row with 'two' is passed over and not read as some number, so part 2 still counts as
    // missing.
    EXPECT_EQ(Flat(Props().PartRows("<n@x>")),
              (Strings{"Total Parts=2/0", "Part 1=<p1.101n@x>/2", "Part 2=[Missing]/0"}));
}

TEST_P(PropertiesTest, OneMessageShowsItsHeaderAndA64BitRange) {
    // Numbers are compared by value and not by row order: 150, 100, 120 gives 100-150. The largest
    // is 18446744073709551615, the top of the unsigned 64-bit range, so a signed type would be too
    // small. A single number is shown without a dash, and a header without parts gives 0.
    struct Case {
        Strings articles;
        std::string range;
    } cases[] = {
        {{"123456789012"}, "123456789012"},
        {{"150", "100", "120"}, "100-150"},
        {{"4294967296", "18446744073709551615"}, "4294967296-18446744073709551615"},
        {{}, "0"},
        {{"12x", "40"}, "40"},  // a damaged article number is passed over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        Exec("delete from wgheaders");
        Exec("delete from " + PartsTableName(1));
        Message("<one@x>", static_cast<int>(c.articles.size()));
        for (std::size_t k = 0; k < c.articles.size(); ++k)
            Part("<one@x>", static_cast<int>(k + 1), c.articles[k], 0);
        EXPECT_EQ(Props().GetArticleIndex("<one@x>"), c.range);
    }
    // The rows of the last case are still in the tables, hence the range 40, from the one readable
    // article, and a total of 2 parts.
    const MessageProperties::View v = Props().Build({"<one@x>"});
    EXPECT_EQ(v.Caption, "1 message selected...");
    // Has to hold before the first six rows are sliced off, or the iterator would run past the
    // end.
    ASSERT_GE(v.Rows.size(), 6u);
    EXPECT_EQ(Flat({v.Rows.begin(), v.Rows.begin() + 6}),
              (Strings{"Sender=Ann <ann@example.com>/0", "Subject=pictures [1/5]/0", "Date Posted=date 45000/0",
                       "Source Newsgroup=news.example: alt.binaries.test/0", "Article Index Range=40/0",
                       "Total Parts=2/0"}));
}

TEST_P(PropertiesTest, MissingDataReadsAsValues) {
    MessageProperties p = Props();
    // No header has this reference. The fields say so in words, and the range has its own text,
    // unlike the plain 0 for a header that exists without parts.
    const MessageProperties::View gone = p.Build({"<gone@x>"});
    EXPECT_EQ(Flat(gone.Rows),
              (Strings{"Sender=* Message not found in database */0", "Subject=* Message not found in database */0",
                       "Date Posted=* Message not found in database */0",
                       "Source Newsgroup=* Message not found in database */0",
                       "Article Index Range=* No parts available in database */0", "Total Parts=0/0"}));
    // Workgroup and newsgroup 0 mark an imported message. It has no server to look up, so a fixed
    // text takes the place of the name and of the range.
    Message("<imp@x>", 1, 0, "0", 0, 0);
    EXPECT_EQ(p.GetNewsgroup("<imp@x>"), "Imported Message");
    // Newsgroup 99 is not in the table. One message then reads as not found, while the summary
    // calls the newsgroup unknown.
    Message("<noserver@x>", 1, 0, "0", 1, 99);
    EXPECT_EQ(p.GetNewsgroup("<noserver@x>"), kMessageNotFound);
    EXPECT_EQ(p.GetMultiNewsgroup({"<noserver@x>", "THREAD"}), "* Unknown Newsgroup *");
    EXPECT_EQ(p.GetMultiNewsgroup({"<imp@x>", "GROUP"}), "[Imported Messages]");
    EXPECT_EQ(p.GetMultiRange({"<imp@x>"}), "[Imported Messages]");

    EXPECT_EQ(p.Build({}).Caption, "No messages selected...");
    EXPECT_TRUE(p.Build({}).Rows.empty());
    // A container alone has no header to look up, so the result is a single row with its kind.
    EXPECT_EQ(Flat(p.Build({"THREAD"}).Rows), Strings{"Message Type=Thread Container/0"});
    EXPECT_EQ(Flat(p.Build({"GROUP"}).Rows), Strings{"Message Type=Group Container/0"});
}

TEST_P(PropertiesTest, SummaryOfSeveralMessages) {
    Message("<s1@x>", 3, 2, "1000");
    // The byte count "abc" is no number and adds nothing, so the size stays at the 1000 bytes of
    // the first message.
    Message("<s2@x>", 0, 0, "abc");
    Part("<s1@x>", 1, "10", 1);
    Part("<s2@x>", 1, "10", 1);
    std::vector<int> steps;
    const MessageProperties::View v = Props().Build({"<s1@x>", "THREAD", "<s2@x>"}, [&](int p) { steps.push_back(p); });
    // THREAD is not counted as a message, so three entries give a caption of 2.
    EXPECT_EQ(v.Caption, "2 messages selected...");
    // The share is cut and not rounded: 2 of 3 parts is 66%, not 67%. The range shows both ends
    // even when they are equal, unlike that of a single message.
    EXPECT_EQ(Flat(v.Rows), (Strings{"Source Newsgroup=news.example: alt.binaries.test/0",
                                     "Article Index Range=10-10/0", "Total Parts=3/0",
                                     "Available Parts=2 (66% Complete)/0", "Size of Available Parts=1000 Bytes/0"}));
    EXPECT_EQ(steps, (std::vector<int>{15, 30, 45, 60, 75, 100}));
    // Two entries take the summary path although just one of them is a message, which is why this
    // caption differs from "1 message selected...".
    EXPECT_EQ(Props().Build({"<s1@x>", "GROUP"}).Caption, "1 messages selected...");
    // The total is 0 here and the share must come out as 0% without a division by zero. The count
    // is taken from the header, which says 0 although a fetched part row exists.
    EXPECT_EQ(Props().GetAvailParts({"<s2@x>"}), "0 (0% Complete)");

    // Each differs from <s1@x> in one respect: the first lies in newsgroup 11 of the same
    // workgroup, the second in workgroup 2 with the same newsgroup number.
    Message("<other-ng@x>", 1, 1, "5", 1, 11);
    Message("<other-wg@x>", 1, 1, "5", 2, 10);
    MessageProperties p = Props();
    for (const auto& [refs, want] :
         {std::pair{std::vector<std::string>{"<s1@x>", "<other-ng@x>"}, "[Multiple Newsgroups]"},
          std::pair{std::vector<std::string>{"<s1@x>", "<other-wg@x>"}, "[Multiple Workgroups]"}}) {
        // The name and the range give the same text, since article numbers from different
        // newsgroups cannot form one range.
        EXPECT_EQ(p.GetMultiNewsgroup(refs), want);
        EXPECT_EQ(p.GetMultiRange(refs), want);
    }
}

TEST_P(PropertiesTest, SelectedRefsNameContainersAndIncludeCollapsedRows) {
    Build({{.ref = "<~g1@x>", .dummy = true, .selected = true},
           {.ref = "<g1@x>", .parent = 0},
           {.ref = "<t@x>", .dummy = true, .expanded = false, .selected = true},
           {.ref = "<t1@x>", .parent = 2, .selected = true},
           {.ref = "<t2@x>", .parent = 2}},
          0, false);
    // Both containers are dummy rows; the one whose reference starts with "<~g" gives GROUP and
    // the other THREAD. <t1@x> is included though its thread is collapsed, while <t2@x> is left
    // out because it is not selected.
    EXPECT_EQ(SelectedRefs(list->Rows()), (Strings{"GROUP", "THREAD", "<t1@x>"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, PropertiesTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

// The unit changes just above each limit, not at it: 1024 is still in bytes and 1025 becomes 1.0K;
// 1048576 is still 1024.0K and one more byte gives 1.0M. The value 5000000000 divided by 1048576
// is about 4768.37 and is rounded to 4768.4M.
TEST(AvailSizeText, BytesKilobytesMegabytes) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 Bytes"},          {1024, "1024 Bytes"},       {1025, "1.0K"},
        {1048576, "1024.0K"},    {1048577, "1.0M"},          {5000000000LL, "4768.4M"},
    };
    for (const auto& [bytes, want] : cases)
        EXPECT_EQ(AvailSizeText(bytes, '.'), want) << bytes;
    // The decimal sign is a parameter: 1536 / 1024 = 1.5, written here with a comma.
    EXPECT_EQ(AvailSizeText(1536, ','), "1,5K");
}

}  // namespace
}  // namespace cvp
