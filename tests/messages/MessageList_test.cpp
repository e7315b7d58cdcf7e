// The row store of the list: pre-order indexes, lookups, in-place changes,
// containers, thread tags, visibility and sorting.
#include "messages/MessageList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/text/TextUtils.h"
#include "messages/ListOps.h"
#include "messages/ListSort.h"

namespace cvp {
namespace {

// One table row for Build. Rows are written in list order, parents before replies, with level as
// the depth below a top-level row. The tests fill the fields by position, so reordering them would
// silently change what the tables below mean; trailing fields can be left out and take their
// defaults.
struct R {
    int level;
    std::string ref;
    std::string flags;  // "DUMMY" or nine characters
    int tag = 0;
    double date = 0;
    std::int64_t size = 0;
    std::int64_t score = 0;
    std::string subject = "s";
    std::int64_t lines = 0;
    std::string parts = "1/1";
};

// Turns a table into a finished list, so callers can query it at once. A level may be at most one
// deeper than the row before it, because the parent is found from the levels still open.
MessageList Build(const std::vector<R>& rows) {
    MessageList l;
    std::vector<std::int64_t> stack;  // row of each level
    for (const R& r : rows) {
        MessageList::RowData d;
        d.MessageRef = r.ref;
        d.Subject = r.subject;
        d.Dummy = r.flags == "DUMMY";
        if (!d.Dummy) {
            // Flag text that does not parse fails the test but the build goes on. A DUMMY row
            // skips the parser and keeps the flags a fresh RowData has.
            EXPECT_TRUE(ParseFlags(r.flags, d.Flags)) << r.flags;
        }
        d.Tag = r.tag;
        d.Date = r.date;
        d.Size = r.size;
        d.Score = r.score;
        d.Lines = r.lines;
        // The text needs its slash: without one, npos + 1 wraps to 0 and both counts would read
        // the whole text, so "5" would become 5 of 5.
        auto slash = r.parts.find('/');
        d.AvailParts = std::stoi(r.parts.substr(0, slash));
        d.TotalParts = std::stoi(r.parts.substr(slash + 1));
        // Shrinking to the row's level drops the branches that have ended, leaving its parent on
        // top. For levels 0, 1, 2, 1 the stack is {0, 1, 2} before the fourth row, shrinks to {0},
        // gives parent 0 and becomes {0, 3}. A skipped level would be padded with 0 and hang the
        // row below row 0.
        stack.resize(static_cast<std::size_t>(r.level));
        std::int64_t parent = r.level ? stack.back() : -1;
        stack.push_back(static_cast<std::int64_t>(l.Append(d, parent)));
    }
    l.Finish();
    return l;
}

// The references in row order, copied into strings so that a result can be compared after the list
// has been changed.
std::vector<std::string> Refs(const MessageList& l) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < l.size(); ++i)
        v.push_back(std::string(l.MessageRef(i)));
    return v;
}

// The two texts differ only in the fourth character, so tests that mix them vary nothing but the
// read state.
const char* kUnread = "11000000U";
const char* kRead = "11010000U";

TEST(MessageList, PreOrderIndexesSubtreesAndUnreadBelow) {
    MessageList l = Build({{0, "<a>", kRead},
                           {1, "<b>", kUnread},
                           {2, "<c>", kUnread},
                           {1, "<d>", kRead},
                           {0, "<e>", kUnread}});
    // Descendants counts the whole subtree, not just direct replies: <b>, <c> and <d> are below
    // <a>. Unread counts leave out the row itself.
    EXPECT_EQ(l.Descendants(0), 3u);
    EXPECT_EQ(l.Descendants(1), 1u);
    EXPECT_EQ(l.Parent(3), 0);
    EXPECT_EQ(l.Level(2), 2u);
    EXPECT_EQ(l.UnreadBelow(0), 2u);
    EXPECT_EQ(l.CountMessages().Messages, 5u);
    EXPECT_EQ(l.CountMessages().Unread, 3u);

    // A patch that reads a reply updates every ancestor's count.
    StatusFlags f = l.Flags(2);
    f[sfReadKeep] = '1';
    l.SetFlags(2, f);
    EXPECT_EQ(l.UnreadBelow(0), 1u);
    EXPECT_EQ(l.UnreadBelow(1), 0u);
    EXPECT_EQ(l.CountMessages().Unread, 2u);

    // The row keeps its place but stops counting as a message. <b> was the last unread row below
    // <a>, so that count falls from 1 to 0 along with the message total going from 5 to 4.
    l.MarkDummy(1);  // a command is about to remove it
    EXPECT_EQ(l.FlagsText(1), "DUMMY");
    EXPECT_EQ(l.CountMessages().Messages, 4u);
    EXPECT_EQ(l.UnreadBelow(0), 0u);
}

TEST(MessageList, FindTakesTheFirstRowAndCanPassOverContainers) {
    // Row 0 is a container with the same reference as the message in row 2, so the second argument
    // of Find decides between the two answers.
    MessageList l = Build({{0, "<x>", "DUMMY"}, {1, "<a>", kRead}, {0, "<x>", kRead}, {0, "", "DUMMY"}});
    EXPECT_EQ(l.Find("<x>"), 0);
    EXPECT_EQ(l.Find("<x>", true), 2);
    EXPECT_EQ(l.Find("<a>"), 1);
    EXPECT_EQ(l.Find("<A>"), -1);  // exact, case-sensitive
    EXPECT_EQ(l.Find("<gone>"), -1);
    EXPECT_EQ(l.Find("", true), -1);  // the placeholder never matches
}

// Top-level rows appended a page at a time behind a thread, each page
// finished on its own, are counted and found as the same rows finished at
// once: the index grows through the pages, and a Message-ID that comes
// again in a later page finds its first row.
TEST(MessageList, RootsAppendedPageByPageAreCountedAndFoundAsTheWholeList) {
    // With the 700 rows of the loop and the final container this makes 704 rows. Every hundredth
    // loop row repeats <t1>, which already stands in row 1 inside the thread, so all seven repeats
    // must resolve to that row.
    std::vector<R> rows = {{0, "<t>", kRead}, {1, "<t1>", kUnread}, {1, "<t2>", kRead}};
    for (int i = 0; i < 700; ++i)
        rows.push_back({0, i % 100 == 99 ? "<t1>" : "<f" + std::to_string(i) + ">", i % 3 ? kRead : kUnread});
    rows.push_back({0, "<c>", "DUMMY"});
    const MessageList whole = Build(rows);

    // Only the leading thread goes through Build and its Finish; the pages that follow are
    // finished by FinishAppendedRoots alone.
    MessageList paged = Build({rows.begin(), rows.begin() + 3});
    std::size_t at = 3;
    // The sizes add up to 808 for 701 remaining rows. The first four pages take 408, so the last
    // is cut short at 293 and the end of the data inside a page is covered too.
    for (std::size_t page : {1u, 7u, 300u, 100u, 400u}) {
        const std::size_t first = paged.size();
        for (; at < rows.size() && paged.size() < first + page; ++at) {
            MessageList::RowData d;
            d.MessageRef = rows[at].ref;
            d.Subject = rows[at].subject;
            d.Dummy = rows[at].flags == "DUMMY";
            if (!d.Dummy) {
                EXPECT_TRUE(ParseFlags(rows[at].flags, d.Flags));
            }
            paged.Append(d, -1);
        }
        // Takes the row where this page began, so first has to be read before anything is
        // appended.
        paged.FinishAppendedRoots(first);
        // Comparing with the whole list is valid before all pages are in, because the first row
        // with a given reference is never later than the row being looked up.
        for (std::size_t i = first; i < paged.size(); ++i)
            EXPECT_EQ(paged.Find(paged.MessageRef(i)), whole.Find(paged.MessageRef(i))) << i;
    }
    // These two are assertions because the loop below indexes both lists with the same i, which
    // needs equal lengths.
    ASSERT_EQ(at, rows.size());
    ASSERT_EQ(Refs(paged), Refs(whole));
    EXPECT_EQ(paged.CountMessages().Messages, whole.CountMessages().Messages);
    EXPECT_EQ(paged.CountMessages().Unread, whole.CountMessages().Unread);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(paged.Descendants(i), whole.Descendants(i)) << i;
        EXPECT_EQ(paged.UnreadBelow(i), whole.UnreadBelow(i)) << i;
        EXPECT_EQ(paged.Find(whole.MessageRef(i)), whole.Find(whole.MessageRef(i))) << i;
    }
    EXPECT_EQ(paged.Find("<t1>"), 1);
    EXPECT_EQ(paged.Find("<gone>"), -1);
}

TEST(MessageList, ColumnTextsInTheListsForms) {
    // The number format is shared beyond this list, so the test resets it at the end. The checks
    // in between are EXPECTs, which let a failing run still reach that reset.
    SetUserNumberFormat({',', '.'});
    MessageList::RowData d;
    d.Subject = "Subject";
    d.Sender = "Sender <s@x>";
    d.MessageRef = "<m@x>";
    ParseFlags("11111000P", d.Flags);
    d.AvailParts = 3;
    d.TotalParts = 10;
    d.Lines = 1234;
    // Too large for 32 bits, so a narrowed size would show. Lines and size are expected as bare
    // digits, while the date is rounded to four decimals (45000,1235) and the expiry padded to two
    // (14,50).
    d.Size = 5000000000LL;
    d.Date = 45000.123456;
    d.Expiry = 14.5;
    d.Score = -7;
    MessageList l;
    l.Append(d);
    // The second row reuses the same data, parsed flags included. It differs only in being a dummy
    // and in its reference, yet its flags column must read DUMMY.
    d.Dummy = true;
    d.MessageRef = "<~g@x>";
    l.Append(d);
    l.Finish();
    const std::vector<std::string> expected = {"11111000P", "3/10", "1234", "5000000000", "45000,1235",
                                               "14,50", "Sender <s@x>", "<m@x>", "-7"};
    // The expected texts stand in column-number order; the loop index is the column.
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(l.ColumnText(0, c), expected[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(l.ColumnText(1, MessageList::colFlags), "DUMMY");
    EXPECT_TRUE(l.IsArticleGroup(1));
    EXPECT_FALSE(l.IsArticleGroup(0));
    SetUserNumberFormat({});
}

TEST(MessageList, RemovingRowsMovesTheirRepliesUpAndKeepsLookups) {
    MessageList l = Build({{0, "<a>", kRead},
                           {1, "<b>", kUnread},
                           {2, "<c>", kUnread},
                           {0, "<d>", kRead}});
    // One entry per row, nonzero to remove. <c> loses its parent <b> and moves from level 2 to 1
    // under <a>, and <d> shifts from row 3 to 2, so parents and lookups must both be renumbered.
    std::vector<std::uint8_t> remove = {0, 1, 0, 0};
    l.RemoveRows(remove);
    EXPECT_EQ(Refs(l), (std::vector<std::string>{"<a>", "<c>", "<d>"}));
    EXPECT_EQ(l.Parent(1), 0);
    EXPECT_EQ(l.Level(1), 1u);
    EXPECT_EQ(l.Find("<d>"), 2);
    EXPECT_EQ(l.UnreadBelow(0), 1u);
    EXPECT_EQ(l.CountMessages().Messages, 3u);
}

TEST(MessageList, ReorderingRootsCarriesSubtreesSelectionAndLookups) {
    MessageList l = Build({{0, "<a>", kRead}, {1, "<a1>", kRead}, {0, "<b>", kRead}, {0, "<c>", kRead}, {1, "<c1>", kRead}});
    l.SetSelected(4, true);
    // The argument lists the old row numbers of the top-level rows in their new order. Row 3
    // brings row 4 along, so the selected <c1> lands in row 1, and <a> with its reply ends up in
    // rows 3 and 4.
    l.ReorderRoots({3, 2, 0});
    EXPECT_EQ(Refs(l), (std::vector<std::string>{"<c>", "<c1>", "<b>", "<a>", "<a1>"}));
    EXPECT_TRUE(l.Selected(1));
    EXPECT_EQ(l.Parent(4), 3);
    EXPECT_EQ(l.Find("<a1>"), 4);
}

TEST(MessageList, VisibleRowsFollowExpansionAndFilteredVisibility) {
    MessageList l = Build({{0, "<a>", kRead}, {1, "<b>", kRead}, {2, "<c>", kRead}, {0, "<d>", kRead}});
    EXPECT_EQ(VisibleRows(l, false), (std::vector<std::uint32_t>{0, 3}));
    // Expanding <a> shows only its direct reply; <c> stays out until <b> is expanded as well.
    l.SetExpanded(0, true);
    EXPECT_EQ(VisibleRows(l, false), (std::vector<std::uint32_t>{0, 1, 3}));
    ExpandAncestors(l, 2);
    EXPECT_EQ(VisibleRows(l, false), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // Hidden marks count only when the second argument is true. <c> is not hidden itself but drops
    // out with its parent <b>.
    l.SetHidden(1, true);
    EXPECT_EQ(VisibleRows(l, false), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(VisibleRows(l, true), (std::vector<std::uint32_t>{0, 3}));
}

TEST(ListOps, ThreadFlagTakesTheFirstTrackedRowThenNewRows) {
    MessageList l = Build({{0, "<a>", kRead, 4},  // new parts only: ends plain
                           {1, "<a1>", kRead, 4},
                           {0, "<b>", kRead, 0},
                           {1, "<b1>", kRead, 2},
                           {1, "<b2>", kRead, 3},
                           {2, "<b3>", kRead, 1},
                           {0, "<c>", kRead, 0},
                           {1, "<c1>", kRead, 2},
                           {0, "", "DUMMY", kTagPlaceholder}});
    // For <b> the replies carry 2, 3 and 1 in list order: 1 or 3 wins over the earlier 2, and 3
    // comes first. <c> has only a 2 to take, and the 4s below <a> give its root nothing, so its
    // own 4 is cleared to 0.
    SetThreadFlag(l);
    EXPECT_EQ(l.Tag(0), 0);
    EXPECT_EQ(l.Tag(1), 4);  // replies keep their own
    EXPECT_EQ(l.Tag(2), 3);  // the first 1 or 3 in list order
    EXPECT_EQ(l.Tag(6), 2);
    EXPECT_EQ(l.Tag(8), kTagPlaceholder);
}

TEST(ListOps, GroupCountsOfArticleGroupsAndThreadContainers) {
    MessageList l = Build({{0, "<~g@x>", "DUMMY", 0, 0, 0, 0, "old subject"},
                           {1, "<m1>", kRead, 0, 0, 100, -5, "first", 10, "2/3"},
                           {1, "<m2>", kRead, 0, 0, 5000000000LL, -2, "second", 20, "4/4"},
                           {0, "<t>", "DUMMY", 0},
                           {1, "<t1>", "11020000U"},  // kept unread: the thread is unread
                           {0, "<u>", "DUMMY", 10},
                           {1, "<u1>", "11030000U"},
                           {0, "", "DUMMY", kTagPlaceholder}});
    // The group in row 0 takes its first member's subject and sums the rest: 10 + 20 lines, 2 + 4
    // of 3 + 4 parts, and a size past 32 bits. Tag 10 marks a container whose counted rows are all
    // read; it is worked out anew, as row 0 starts at 0 and row 5 at 10.
    SetGroupCounts(l, false, false);
    EXPECT_EQ(l.Subject(0), "first");
    EXPECT_EQ(l.Lines(0), 30);
    EXPECT_EQ(l.Size(0), 5000000100LL);
    EXPECT_EQ(l.ColumnText(0, MessageList::colParts), "6/7");
    EXPECT_EQ(l.Score(0), 0);  // from 0: an all-negative group shows 0
    EXPECT_EQ(l.Tag(0), 10);
    EXPECT_FALSE(l.Bold(0));
    EXPECT_EQ(l.Tag(3), 0);
    EXPECT_EQ(l.Tag(5), 10);
    EXPECT_EQ(l.Tag(7), kTagPlaceholder);

    // One member unread again: the group loses its read mark and turns bold.
    StatusFlags f = l.Flags(2);
    f[sfReadKeep] = '0';
    l.SetFlags(2, f);
    SetGroupCounts(l, false, false);
    EXPECT_EQ(l.Tag(0), 0);
    EXPECT_TRUE(l.Bold(0));
    // The third argument keeps an unread group from turning bold.
    SetGroupCounts(l, false, true);
    EXPECT_FALSE(l.Bold(0));

    // Members all hidden by the filter: subject kept, zero sums, read.
    l.SetHidden(1, true);
    l.SetHidden(2, true);
    SetGroupCounts(l, true, false);
    EXPECT_EQ(l.Subject(0), "first");
    EXPECT_EQ(l.ColumnText(0, MessageList::colLines), "0");
    EXPECT_EQ(l.ColumnText(0, MessageList::colParts), "0/0");
    EXPECT_EQ(l.Tag(0), 10);
    // A thread container counts hidden rows too.
    l.SetHidden(4, true);
    // A group with all members hidden was just tagged 10, so the 0 expected here shows that the
    // hidden unread reply still counted.
    SetGroupCounts(l, true, false);
    EXPECT_EQ(l.Tag(3), 0);
}

TEST(ListOps, EmptyContainersGoThePlaceholderStays) {
    MessageList l = Build({{0, "<t>", "DUMMY"}, {0, "<a>", kRead}, {0, "", "DUMMY", kTagPlaceholder}});
    // The result is the number of rows removed. The placeholder is a childless dummy too, so
    // having no replies is not enough for a row to go.
    EXPECT_EQ(RemoveEmptyContainers(l), 1u);
    EXPECT_EQ(Refs(l), (std::vector<std::string>{"<a>", ""}));
}

TEST(ListSort, CodesSectionsAndKeys) {
    // Ascending is the index itself and descending is ten times the index plus 1. Index 0 would
    // then give 1, which is already ascending index 1, so its descending code is 9.
    const int codes[8][2] = {{0, 9}, {1, 11}, {2, 21}, {3, 31}, {4, 41}, {5, 51}, {6, 61}, {7, 71}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(SortCode(i, false), codes[i][0]);
        EXPECT_EQ(SortCode(i, true), codes[i][1]);
        int idx;
        bool rev;
        DecodeSortCode(codes[i][1], idx, rev);
        EXPECT_EQ(idx, i);
        EXPECT_TRUE(rev);
    }
    for (int bad : {8, 10, 99, -1}) {
        // Both are left unset on purpose of the check: the expectations hold only if
        // DecodeSortCode writes both outputs for an unknown code too, falling back to index 0
        // ascending.
        int idx;
        bool rev;
        DecodeSortCode(bad, idx, rev);
        EXPECT_EQ(idx, 0) << bad;
        EXPECT_FALSE(rev) << bad;
    }
    EXPECT_EQ(SectionOfKey("EXPIRY"), secExpires);
    EXPECT_EQ(SectionOfKey("AUTHOR"), secFrom);
    EXPECT_EQ(SortIndexOfSection(secFrom), 5);
    // A section without a sort index yields -1.
    EXPECT_EQ(SortIndexOfSection(secParts), -1);
}

TEST(ListSort, SortTreeMovesThreadsWhole) {
    // 4294967296 is 2 to the 32nd: cut to 32 bits it would be 0 and put <mid> before <small>. The
    // reply has the smallest size and the latest date, so it would stray if anything but the
    // top-level row decided a thread's place.
    MessageList l = Build({{0, "<small>", kRead, 0, 1, 100},
                           {1, "<reply>", kRead, 0, 9, 1},
                           {0, "<huge>", kRead, 0, 2, 5000000000LL},
                           {0, "<mid>", kRead, 0, 3, 4294967296LL}});
    SortTree(l, secSize, false);
    EXPECT_EQ(Refs(l), (std::vector<std::string>{"<small>", "<reply>", "<mid>", "<huge>"}));
    SortTree(l, secSize, true);
    EXPECT_EQ(Refs(l), (std::vector<std::string>{"<huge>", "<mid>", "<small>", "<reply>"}));
    SortTree(l, secThread, false);  // the top-level rows by date
    EXPECT_EQ(Refs(l), (std::vector<std::string>{"<small>", "<reply>", "<huge>", "<mid>"}));
}

// The radix sort of the top-level rows against a plain stable sort by the
// row comparison: every numeric section, both directions, keys that are
// negative, equal, far apart or all alike, and threads that move whole.
TEST(ListSort, SortTreeAgreesWithStableSortByComparison) {
    // The fixed seed gives the same rows on each run of a build, so a failure can be repeated.
    std::mt19937 rng(11);
    const std::vector<std::vector<std::int64_t>> spreads = {
        {0, 1},                                   // mostly equal keys
        {-5, 5},                                  // negative keys
        {0, 5000000000LL},                        // 33 bits: one word per row
        {INT64_MIN / 2, INT64_MAX / 2},           // wide: key and place apart
        {7, 7},                                   // all alike: nothing moves
    };
    for (const auto& spread : spreads) {
        std::uniform_int_distribution<std::int64_t> pick(spread[0], spread[1]);
        std::vector<R> rows;
        for (int i = 0; i < 3000; ++i) {
            // The first row has to be top-level; after that about one row in four is a reply to
            // the top-level row before it.
            const int level = i > 0 && rng() % 4 == 0 ? 1 : 0;
            const std::int64_t v = pick(rng);
            // About a third of the rows carry the flag text that the expires test below uses for a
            // retrieved message, so that section has both kinds to order.
            R r{level, "<m" + std::to_string(i) + ">", rng() % 3 ? kRead : "11100000U"};
            // Gives fractional dates of either sign, and rows with equal v can still differ: v = 5
            // gives 5/7 plus or minus 1.
            r.date = static_cast<double>(v % 100000) / 7.0 + (rng() % 2 ? 0.5 : -0.5) * (v % 3);
            r.size = v;
            // Runs against the size, so the two sections need opposite orders. The widest spread
            // uses halved limits, which keeps this negation from overflowing.
            r.score = -v;
            // The division makes ties out of neighbouring values: 3, 4 and 5 all give 1.
            r.lines = v / 3;
            r.parts = "1/" + std::to_string(std::abs(v % 1000));
            rows.push_back(r);
        }
        for (int section : {secDate, secParts, secLines, secSize, secScore, secExpires, secThread}) {
            for (bool desc : {false, true}) {
                // Built afresh for each section and direction, since the order left by an earlier
                // sort would decide the ties of the next.
                MessageList l = Build(rows);
                // What the sort must give: the threads in stable order of the comparison.
                const int cmpSection = section == secThread ? secDate : section;
                std::vector<std::uint32_t> roots = l.Roots();
                // Descending swaps the arguments instead of reversing the result, so equal threads
                // keep their list order in both directions.
                std::stable_sort(roots.begin(), roots.end(), [&](std::uint32_t a, std::uint32_t b) {
                    return desc ? CompareForSort(l, cmpSection, b, a) < 0 : CompareForSort(l, cmpSection, a, b) < 0;
                });
                std::vector<std::string> want;
                // A thread is the top-level row and the Descendants rows right after it. These row
                // numbers refer to the unsorted list, so the wanted order must be complete before
                // SortTree runs.
                for (std::uint32_t r : roots)
                    for (std::uint32_t k = r; k <= r + l.Descendants(r); ++k)
                        want.push_back(std::string(l.MessageRef(k)));
                SortTree(l, section, desc);
                ASSERT_EQ(Refs(l), want) << "section " << section << (desc ? " descending" : "") << " spread "
                                         << spread[0] << ".." << spread[1];
            }
        }
    }
}

TEST(ListSort, ExpiresPutsRetrievedFirstInPlaceAndLastAsSecondary) {
    // <got> has the latest date, 50, and still goes first because it is retrieved; the other two
    // follow by date, 5 before 10.
    MessageList l = Build({{0, "<late>", "11000000U", 0, 10}, {0, "<got>", "11100000U", 0, 50}, {0, "<early>", "11000000U", 0, 5}});
    SortTree(l, secExpires, false);
    EXPECT_EQ(Refs(l), (std::vector<std::string>{"<got>", "<early>", "<late>"}));
    // After the sort row 0 is <got> and row 1 is <early>. CompareItems ranks them the other way
    // round from SortTree, so the two cannot stand in for each other.
    EXPECT_GT(CompareItems(l, secExpires, 0, 1), 0);  // retrieved counts as later
}

TEST(ListSort, AddSortSectionOrdersRunsOfEqualRows) {
    // Sorted by date; equal dates ordered by size, in the date's direction.
    MessageList l = Build({{0, "<a>", kRead, 0, 1, 30},
                           {0, "<b>", kRead, 0, 1, 10},
                           {0, "<c>", kRead, 0, 2, 5},
                           {0, "<d>", kRead, 0, 3, 9},
                           {0, "<e>", kRead, 0, 3, 1}});
    // The list must already be ordered by the main section, since only rows inside a run of equal
    // dates move: sizes 30 and 10 swap, 9 and 1 swap, and <c> is a run of its own.
    EXPECT_TRUE(AddSortSection(l, secDate, false, secSize));
    EXPECT_EQ(Refs(l), (std::vector<std::string>{"<b>", "<a>", "<c>", "<e>", "<d>"}));
    // Descending turns the sizes round inside each run but leaves the runs where they are, so date
    // 1 still comes first.
    EXPECT_TRUE(AddSortSection(l, secDate, true, secSize));
    EXPECT_EQ(Refs(l), (std::vector<std::string>{"<a>", "<b>", "<c>", "<d>", "<e>"}));
    // The sorted section itself, or Thread while sorted by date: nothing.
    EXPECT_FALSE(AddSortSection(l, secDate, false, secDate));
    EXPECT_FALSE(AddSortSection(l, secDate, false, secThread));
    // Threaded: the threads by the clicked column.
    EXPECT_TRUE(AddSortSection(l, secThread, false, secScore));
    MessageList one = Build({{0, "<a>", kRead}});
    // A single row leaves nothing to order.
    EXPECT_FALSE(AddSortSection(one, secDate, false, secSize));
}

TEST(ListSort, AddSortSectionStopsWhenCancelled) {
    MessageList l = Build({{0, "<a>", kRead, 0, 1, 3}, {0, "<b>", kRead, 0, 1, 2}, {0, "<c>", kRead, 0, 2, 9},
                           {0, "<d>", kRead, 0, 2, 1}});
    // The callback cancels by returning false, and the result is still true. Finished, the second
    // run would read <d>, <c>, as size 1 goes before 9.
    EXPECT_TRUE(AddSortSection(l, secDate, false, secSize, [](int) { return false; }));
    // The first run was ordered before the cancel; the second was not.
    EXPECT_EQ(Refs(l), (std::vector<std::string>{"<b>", "<a>", "<c>", "<d>"}));
}

}  // namespace
}  // namespace cvp
