// The Trash list: which rows each filter finds (bound, wildcards in the
// text matching themselves), the code texts, and the sort orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "PurgeDb.h"
#include "maintenance/PowerPurge.h"
#include "maintenance/TrashQuery.h"

namespace cvp {
namespace {

// Fills the header table with deleted messages, loads the Trash list through a filter and checks
// which keys, code texts and flags come back. Row writes one message and Keys turns a filter's
// result into one sorted string, so the filter cases do not depend on load order. Further tests
// cover a cancelled load, the choices of the filter boxes, kill-filter texts and the question
// whether purge work is pending. The TrashSort tests need no database: they build rows in memory
// and compare the order with a fixed string or a reference sort.
class TrashQueryTest : public test::PurgeDbTest {
protected:
    // Messages are deleted unless the last argument says otherwise, and only deleted ones belong
    // in the Trash list.
    void Row(const std::string& key, const std::string& subject, const std::string& sender, int wg, int ng,
             const std::string& how, int id, int complete, int retrieved, int deleted = 1) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID,");
        q.SQL.Add("IsDeleted, HowDeleted, DeleteID, Complete, Retrieved, MsgDate)");
        q.SQL.Add("values (:K, 's', :A, :S, :W, :N, :D, :H, :I, :C, :R, :Date)");
        q.ParamByName("K").SetString(key);
        q.ParamByName("A").SetString(sender);
        q.ParamByName("S").SetString(subject);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("D").SetInt(deleted);
        q.ParamByName("H").SetString(how);
        q.ParamByName("I").SetInt(id);
        q.ParamByName("C").SetInt(complete);
        q.ParamByName("R").SetInt(retrieved);
        // The length of the key sets the date, so key a gets 46001 and key live 46004. Every row
        // thus has a readable date.
        q.ParamByName("Date").SetDateTime(46000 + key.size());
        q.ExecSQL();
    }
    std::string Keys(const TrashFilter& f) {
        std::vector<TrashRow> rows;
        const auto count = LoadTrashRows(*conn, f, rows);
        // Without a progress function the load runs to its end, so the reported count and the rows
        // read must agree. After a cancelled load they differ.
        EXPECT_EQ(count, static_cast<std::int64_t>(rows.size()));
        std::vector<std::string> keys;
        for (const auto& r : rows)
            keys.emplace_back(r.MessageRef());
        std::sort(keys.begin(), keys.end());
        std::string out;
        for (const auto& k : keys)
            out += (out.empty() ? "" : " ") + k;
        return out;
    }
};

TEST_P(TrashQueryTest, EachFilterFindsItsRows) {
    Row("a", "Holiday 100% off", "Ann <a@x>", 1, 10, "K", 7, 1, 1);
    Row("b", "holiday_pics", "bob@x", 1, 11, "M", 0, 0, 1);
    Row("c", "holidayXpics", "O'Neil <o@x>", 2, 20, "E", 0, 1, 0);
    Row("d", "imported", "nzb", 0, 0, "D", 0, 0, 0);
    // No entry in the list of deletion kinds is expected to find this code, so the row shows up
    // only where that filter is off.
    Row("e", "odd code", "x", 3, 30, "X", 0, 1, 1);
    // It would match the workgroup, subject and complete filters, but it is not deleted, so its
    // key must be missing from every result.
    Row("live", "holiday live", "x", 1, 10, "M", 0, 1, 1, 0);
    auto wg = [](int id) {
        TrashFilter f;
        // A separate flag turns the filter on because workgroup 0 is itself a valid choice, the
        // one for imported messages.
        f.ByWorkgroup = true;
        f.WorkgroupID = id;
        return f;
    };
    auto subject = [](const char* s) {
        TrashFilter f;
        f.Subject = s;
        return f;
    };
    auto author = [](const char* s) {
        TrashFilter f;
        f.Author = s;
        return f;
    };
    auto how = [](int index) {
        TrashFilter f;
        // Turns a position in the box into the stored code. The cases below rely on 0 for no
        // filter, 2 for E, 5 for K and 6 for M.
        f.HowDeleted = HowDeletedFilterCode(index);
        return f;
    };
    TrashFilter ng;
    ng.ByNewsgroup = true;
    ng.NewsgroupID = 11;
    TrashFilter complete;
    complete.OnlyComplete = true;
    TrashFilter retrieved;
    retrieved.OnlyRetrieved = true;
    // Filters narrow each other: workgroup 1 leaves a and b, both have the word in their subject,
    // and only a is complete.
    TrashFilter both = wg(1);
    both.Subject = "HOLIDAY";
    both.OnlyComplete = true;
    // The underscore case is the telling one: taken as a wildcard, y_p would also match the yXp in
    // row c. Blanks alone switch the subject filter off, but a blank beside a word is part of the
    // text searched for.
    struct Case {
        const char* what;
        TrashFilter filter;
        const char* keys;
    } cases[] = {
        {"none", TrashFilter{}, "a b c d e"},
        {"workgroup", wg(1), "a b"},
        {"imported (NZB)", wg(0), "d"},
        {"newsgroup", ng, "b"},
        {"subject, any case", subject("HOLIDAY"), "a b c"},
        {"percent matches itself", subject("100%"), "a"},
        {"underscore matches itself", subject("y_p"), "b"},
        {"blanks only: no filter", subject("   "), "a b c d e"},
        {"blanks around a word are searched", subject(" off"), "a"},
        {"quote in author", author("O'Neil"), "c"},
        {"author", author("bob"), "b"},
        {"how: Kill Filter", how(5), "a"},
        {"how: Manual finds only stored M", how(6), "b"},
        {"how: Expired", how(2), "c"},
        {"how: All", how(0), "a b c d e"},
        {"only complete", complete, "a c e"},
        {"only retrieved", retrieved, "a b e"},
        {"combined", both, "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Keys(c.filter), c.keys) << c.what;
}

TEST_P(TrashQueryTest, RowsCarryCodeTextsAndFlags) {
    // The code joins the stored letter and the number of the filter or rule, so K with 12 becomes
    // K:12, and a zero is written out as K:0. An empty letter counts as a manual deletion and
    // gives a bare M.
    Row("k", "s", "a", 1, 1, "K", 12, 1, 1);
    Row("k0", "s", "a", 1, 1, "K", 0, 0, 0);
    Row("m", "s", "a", 1, 1, "", 0, 1, 0);
    Row("f", "s", "a", 1, 1, "F", 3, 1, 0);
    std::vector<TrashRow> rows;
    LoadTrashRows(*conn, {}, rows);
    // Looked up by key, since nothing here fixes the order in which rows are loaded.
    std::map<std::string, TrashRow> by;
    for (auto& r : rows)
        by[std::string(r.MessageRef())] = r;
    EXPECT_EQ(by["k"].Code, "K:12");
    EXPECT_EQ(HowDeletedText(by["k"].Code), "Kill Filter");
    EXPECT_EQ(by["k0"].Code, "K:0");
    EXPECT_EQ(by["m"].Code, "M");
    EXPECT_EQ(HowDeletedText(by["m"].Code), "Manual Deletion");
    EXPECT_EQ(by["f"].Code, "F:3");
    EXPECT_TRUE(by["k"].Complete && by["k"].Retrieved);
    EXPECT_FALSE(by["k0"].Complete || by["k0"].Retrieved);
    EXPECT_TRUE(by["k"].DateValid);
}

TEST_P(TrashQueryTest, ACancelledLoadKeepsTheRowsRead) {
    for (int i = 0; i < 30; ++i)
        Row("r" + std::to_string(i), "s", "a", 1, 1, "M", 0, 1, 1);
    std::vector<TrashRow> rows;
    std::vector<int> percents;
    // Returning false stops the load, here first at row 12. The rows read so far stay in the list,
    // while the return value is still the full total of 30. The last percentage is 12 * 100 / 30 =
    // 40.
    const auto count = LoadTrashRows(*conn, {}, rows, [&](std::int64_t n, std::int64_t total) {
        percents.push_back(static_cast<int>(n * 100 / total));
        return n < 12;
    });
    EXPECT_EQ(count, 30);
    EXPECT_EQ(rows.size(), 12u);
    EXPECT_EQ(percents.back(), 40);
}

// The window's filter boxes and the text of a kill-filter deletion.
TEST_P(TrashQueryTest, FilterChoicesAndKillFilterTexts) {
    // Renamed so that sorting by description puts workgroup 1 last; sorting by number would put it
    // first and fail the check.
    Exec("update workgroups set Description='zeta' where WorkgroupID=1");
    Exec("insert into workgroups (WorkgroupID, Description, IsFolder) values (4, 'Saved', 1)");
    // Newsgroup 11 sorts before 10 by name, which tells name order from number order.
    Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 10, 'b.two'), (1, 11, 'a.one'), "
         "(1, 20, 'c.other')");
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID) values (1, 10), (1, 11), (2, 20)");
    Exec("insert into killfilter (FilterID, WorkgroupID, NewsgroupID, Author, Subject) values "
         "(7, 0, 0, 'spammer', '*')");
    auto text = [](const std::vector<TrashChoice>& choices) {
        std::string out;
        for (const TrashChoice& c : choices)
            out += (out.empty() ? "" : " ") + c.Name + ":" + std::to_string(c.ID);
        return out;
    };
    // Saved Items folders are no filter; by description.
    EXPECT_EQ(text(TrashWorkgroupChoices(*conn)), "wg2:2 wg3:3 zeta:1");
    EXPECT_EQ(text(TrashNewsgroupChoices(*conn, 1)), "a.one:11 b.two:10");
    EXPECT_EQ(text(TrashNewsgroupChoices(*conn, 3)), "");
    std::string author = "x", subject = "x";
    EXPECT_TRUE(KillFilterTexts(*conn, 7, author, subject));
    EXPECT_EQ(author, "spammer");
    EXPECT_EQ(subject, "*");
    // Both texts get a marker before the failing lookup. Finding xx afterwards shows that an
    // unknown filter leaves the caller's strings as they were.
    author = subject = "x";
    EXPECT_FALSE(KillFilterTexts(*conn, 8, author, subject));
    EXPECT_EQ(author + subject, "xx");
}

// Purge on exit asks for work by the rows of purgedata, and by those of the
// work table that a purge cut short leaves.
TEST_P(TrashQueryTest, PurgeDataPendingSeesAnyRow) {
    // The purgework table does not exist yet, and its absence has to count as no work and not as
    // an error.
    EXPECT_FALSE(PurgeDataPending(*conn));
    Exec("create table purgework (MessageRef varchar(255) not null primary key, WorkgroupID int not null default 0, "
         "Retrieved int not null default 0)");
    EXPECT_FALSE(PurgeDataPending(*conn));
    // The purgedata table is still empty here, so the answer can only come from the work table.
    Exec("insert into purgework (MessageRef, WorkgroupID, Retrieved) values ('<gone@x>', 2, 1)");
    EXPECT_TRUE(PurgeDataPending(*conn));
    // Dropped so that the next answer rests on purgedata alone.
    Exec("drop table purgework");
    Exec("insert into purgedata (JobType, JobParams, PurgeOK) values ('PURGEHEADER', '<a@x>', 0)");
    EXPECT_TRUE(PurgeDataPending(*conn));
    conn->Disconnect();
    EXPECT_TRUE(PurgeDataPending(*conn));  // a closed connection is opened first
}

INSTANTIATE_TEST_SUITE_P(Engines, TrashQueryTest, test::PurgeEngines(), test::PurgeEngineName);

TEST(TrashSort, SubjectKeys) {
    // The caller passes text already in lower case, which is why Re: X comes back unchanged. One
    // reply prefix is taken off, so re:re: x keeps its second. Leading punctuation and bytes
    // outside ASCII go as well, but an opening angle bracket stays, and a trailing blank is
    // trimmed.
    struct Case {
        const char* lower;
        const char* key;
    } cases[] = {{"re: zebra", "zebra"}, {"re: apple", "apple"}, {"[x] mango", "x] mango"}, {"sv:", ""},
                 {"re:", ""},           {"re", "re"},           {"re:re: x", "re: x"},       {"  ::?@hello ", "hello"},
                 {"<id> x", "<id> x"},  {"\xc3\xa9t\xc3\xa9", "t\xc3\xa9"}, {"___", ""}, {"Re: X", "Re: X"}};
    for (const Case& c : cases)
        EXPECT_EQ(GetSortString(c.lower), c.key) << c.lower;
}

TEST(TrashSort, OrdersBySectionWithTiesByDate) {
    auto row = [](const char* key, const char* subject, double date, bool valid, const char* sender,
                  const char* code) {
        TrashRow r;
        r.SetTexts(subject, key, sender);
        r.Date = date;
        r.DateValid = valid;
        r.Code = code;
        return r;
    };
    const std::vector<TrashRow> base = {
        row("z", "Re: Zebra", 5, true, "bob", "M"),       row("a", "re: apple", 3, true, "Ann", "K:7"),
        row("m", "[x] Mango", 4, true, "carl", "E"),      row("a2", "Apple", 1, true, "alice", "D"),
        row("n", "Apple", 0, false, "Bob", "A:1"),
    };
    // By the expected orders, section 0 sorts by subject, 3 by date, 4 by sender without regard to
    // case, and 5 by the deletion text, not its code letter. Section 1 leaves the rows in the
    // order of base.
    struct Case {
        int section;
        bool descending;
        const char* order;
    } cases[] = {
        {0, false, "a2 a n m z"},  // apple ties: by date, the unreadable date counts as now
        {0, true, "z m n a a2"},
        {3, false, "a2 a m z n"},
        {4, false, "a2 a z n m"},
        {5, false, "a2 m n a z"},  // "Auto-Delete after A..", "..E..", "Automation", "Kill", "Manual"
        {1, false, "z a m a2 n"},
    };
    for (const Case& c : cases) {
        auto rows = base;
        // The last argument stands for the present time. Row n has no valid date and therefore
        // counts as 100, later than all the others, which puts it behind a2 (1) and a (3) among
        // the apples.
        SortTrashRows(rows, c.section, c.descending, 100);
        std::string got;
        for (const auto& r : rows)
            got += (got.empty() ? "" : " ") + std::string(r.MessageRef());
        EXPECT_EQ(got, c.order) << c.section << (c.descending ? " desc" : "");
    }
}

// Long lists sort their keys in two halves side by side and merge them: the
// order must be exactly what one stable sort by (key, date) gives, ties
// (equal keys and dates, unreadable dates) keeping the loaded order in both
// directions.
TEST(TrashSort, LongListsSortAsOneStableSort) {
    // Several patterns give the same sort key: Re: Part 3 of file and re: part 3 of FILE both
    // become part 3 of file. Such ties are what the test is after.
    const char* subjects[] = {"Re: Part %d of file", "re: part %d of FILE", "[%d/50] posted.rar yEnc", "SV: %d",
                              "  ::%d", "<%d> x", "Apple %d", "apple %d", "re:", "\xc3\xa9t\xc3\xa9 %d"};
    // The odd size cannot be split into two equal halves.
    for (const int size : {19999, 20000, 50001}) {
        std::vector<TrashRow> base;
        std::uint32_t seed = 12345;
        // A small generator with a fixed start value. The unsigned product wraps around by
        // definition, and the comma first stores the new seed and then returns 16 of its middle
        // bits.
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
        for (int i = 0; i < size; ++i) {
            char subject[64];
            std::snprintf(subject, sizeof subject, subjects[next() % 10], static_cast<int>(next() % 40));
            TrashRow r;
            // The reference is the row's place in the loaded list, so the sorted rows can be
            // compared with a list of positions.
            r.SetTexts(subject, std::to_string(i), "a");
            // Just three dates, and about one row in five without a valid one, so many rows agree
            // in both key and date.
            r.Date = static_cast<double>(next() % 3);
            r.DateValid = next() % 5 != 0;
            base.push_back(std::move(r));
        }
        for (const bool descending : {false, true}) {
            // Lies between the dates 1 and 2, so unreadable dates must sort into the middle and
            // not to one end.
            const double now = 1.5;
            std::vector<std::pair<std::string, double>> keyOf;
            for (const auto& r : base) {
                std::string lower(r.Subject());
                // The cast to unsigned char is needed because tolower is undefined for negative
                // values, which bytes above 127 can be where char is signed.
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                keyOf.emplace_back(GetSortString(lower), r.DateValid ? r.Date : now);
            }
            std::vector<std::size_t> want(base.size());
            for (std::size_t i = 0; i < want.size(); ++i)
                want[i] = i;
            // Descending swaps the two operands and does not reverse the finished list. Reversing
            // would also turn round the equal rows, which have to keep their loaded order in both
            // directions.
            std::stable_sort(want.begin(), want.end(), [&](std::size_t a, std::size_t b) {
                return descending ? keyOf[b] < keyOf[a] : keyOf[a] < keyOf[b];
            });
            auto rows = base;
            SortTrashRows(rows, 0, descending, now);
            // Checked first, because the loop uses the position in rows to index want as well.
            ASSERT_EQ(rows.size(), base.size());
            for (std::size_t i = 0; i < rows.size(); ++i)
                ASSERT_EQ(std::string(rows[i].MessageRef()), std::to_string(want[i]))
                    << size << (descending ? " desc" : "") << " at " << i;
        }
    }
}

}  // namespace
}  // namespace cvp
