// The filter pass over list-core rows: threads with a placeholder, an
// article group, kept, interesting and 8-bit rows.
#include "filters/FilterPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text/Regex.h"
#include "filters/CriteriaSet.h"
#include "filters/KillFilters.h"
#include "filters/QuickFilter.h"
#include "messages/ListOps.h"
#include "messages/MessageList.h"

namespace cvp {
namespace {

struct Fixture {
    const char* subject;
    int level;
    bool dummy;
    const char* ref;
    const char* sender;
    const char* flags;
    int tag;
    std::int64_t lines, size;
    int parts;
    std::int64_t score;
    double date;
};

// Flags: available, complete, retrieved, read/keep, attachment, saved,
// queued, new, class.
const Fixture kRows[] = {
    {"Thread A", 0, true, "", "", "", 1, 0, 0, 0, 0, 0},  // a thread with own posts
    {"foo one", 1, false, "<a1@x>", "Alice <a@x>", "11000001*", 0, 100, 1000, 2, 5, 45000.25},
    {"bar two", 2, false, "<b2@x>", "Bob", "10131100P", 0, 200, 3'000'000'000LL, 5, -3, 45001.9},
    {"Group x", 0, true, "<~g1>", "", "", 0, 0, 0, 0, 0, 0},
    {"x.r07", 1, false, "<c4@x>", "Carol", "11000000*", 0, 50, 500, 1, 0, 45002.0},
    {"x.zip", 1, false, "<c5@x>", "Carol", "11000000*", 0, 60, 600, 1, 0, 45002.5},
    {"foo three", 0, false, "<d6@x>", "Dave", "11020000*", 0, 10, 10, 1, 10, 44990},
    {"Interesting", 0, false, "<e7@x>", "Eve", "01010010*", 3, 300, 2000, 3, 20, 45003},
    {"Caf\xc3\xa9 =?utf-8?q?d=C3=A9j=C3=A0?=", 0, false, "<f8@x>", "=?utf-8?q?Fran=C3=A7ois?= <f@x>",
     "11000000*", 0, 0, 0, 1, 0, 45004},
};

// Appends the fixture's rows [a, b), whole threads from a top-level row on.
void AppendFixture(MessageList& list, std::size_t a, std::size_t b) {
    std::vector<std::int64_t> stack;
    for (std::size_t k = a; k < b; ++k) {
        const Fixture& f = kRows[k];
        MessageList::RowData d;
        d.Subject = f.subject;
        d.Sender = f.sender;
        d.MessageRef = f.ref;
        d.Dummy = f.dummy;
        if (!f.dummy)
            ParseFlags(f.flags, d.Flags);
        d.Tag = f.tag;
        d.Lines = f.lines;
        d.Size = f.size;
        d.AvailParts = f.parts;
        d.TotalParts = f.parts;
        d.Score = f.score;
        d.Date = f.date;
        stack.resize(static_cast<std::size_t>(f.level));
        std::int64_t parent = stack.empty() ? -1 : stack.back();
        stack.push_back(static_cast<std::int64_t>(list.Append(d, parent)));
    }
}

MessageList Build() {
    MessageList list;
    AppendFixture(list, 0, std::size(kRows));
    list.Finish();
    list.ExpandAll(true);
    return list;
}

// The subjects of the unhidden rows, "|" between.
std::string Visible(const MessageList& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list.Hidden(i)) {
            if (!out.empty())
                out += "|";
            out += std::string(list.Subject(i)).substr(0, 11);
        }
    return out;
}

FilterCriterion C(const char* field, const char* op, const char* value, const char* join = "AND") {
    FilterCriterion c;
    c.FilterField = field;
    c.FilterOp = op;
    c.FilterValue = value;
    c.FilterJoin = join;
    return c;
}

const std::string kAll = "Thread A|foo one|bar two|Group x|x.r07|x.zip|foo three|Interesting|Caf\xc3\xa9 =?utf";

struct PassCase {
    const char* name;
    std::vector<FilterCriterion> criteria;
    std::string visible;
    bool showKept = false, showInteresting = false, invert = false;
    int hideGroups = 0;
};

TEST(FilterPass, SavedFilterTable) {
    const PassCase cases[] = {
        {"subject contains", {C("Subject", "=", "foo")}, "Thread A|foo one|foo three"},
        {"subject does not contain keeps ancestors",
         {C("Subject", "#", "foo")},
         "Thread A|foo one|bar two|Group x|x.r07|x.zip|Interesting|Caf\xc3\xa9 =?utf"},
        {"subject regex", {C("Subject", "RX", "^x\\.r\\d\\d$")}, "Group x|x.r07"},
        {"subject negated regex", {C("Subject", "RX", "!^x")},
         "Thread A|foo one|bar two|foo three|Interesting|Caf\xc3\xa9 =?utf"},
        {"bad regex fails every tested row", {C("Subject", "RX", "[")}, ""},
        {"bad negated regex fails too", {C("Subject", "RX", "![")}, ""},
        {"subject OR", {C("Subject", "=", "foo"), C("Subject", "=", "bar", "OR")},
         "Thread A|foo one|bar two|foo three"},
        {"subject AND", {C("Subject", "=", "foo"), C("Subject", "=", "one", "AND")}, "Thread A|foo one"},
        {"OR with a bad pattern adds nothing", {C("Subject", "=", "foo"), C("Subject", "RX", "[", "OR")},
         "Thread A|foo one|foo three"},
        {"OR does not contain", {C("Subject", "=", "zip"), C("Subject", "#", "o", "OR")},
         "Group x|x.r07|x.zip|Interesting|Caf\xc3\xa9 =?utf"},
        {"a third subject row replaces the second",
         {C("Subject", "=", "foo"), C("Subject", "=", "bar", "OR"), C("Subject", "=", "zip", "OR")},
         "Thread A|foo one|Group x|x.zip|foo three"},
        {"empty subject value tests nothing", {C("Subject", "=", "  ")}, kAll},
        {"unknown operator tests nothing", {C("Subject", "~", "foo")}, kAll},
        {"unknown field is skipped", {C("subject", "=", "foo")}, kAll},
        {"author", {C("Author", "=", "carol")}, "Group x|x.r07|x.zip"},
        {"author as shown (encoded word)", {C("Author", "=", "fran\xc3\xa7ois")}, "Caf\xc3\xa9 =?utf"},
        {"author OR", {C("Author", "=", "alice"), C("Author", "=", "eve", "OR")}, "Thread A|foo one|Interesting"},
        {"author AND", {C("Author", "=", "carol"), C("Author", "#", "x", "AND")}, "Group x|x.r07|x.zip"},
        {"subject decoded", {C("Subject", "=", "d\xc3\xa9j\xc3\xa0")}, "Caf\xc3\xa9 =?utf"},
        {"message-id", {C("MessageID", "=", "<a1@x>")}, "Thread A|foo one"},
        {"date is on", {C("Date", "=", "45000.0000")}, "Thread A|foo one"},
        {"date on or after with a comma", {C("Date", ">=", "45002,0000")},
         "Group x|x.r07|x.zip|Interesting|Caf\xc3\xa9 =?utf"},
        {"date is not on", {C("Date", "#", "45002.0000")},
         "Thread A|foo one|bar two|foo three|Interesting|Caf\xc3\xa9 =?utf"},
        {"date before", {C("Date", "<", "45000.0000")}, "foo three"},
        {"age older than 1.5 days", {C("Age", ">", "1.50")}, "Thread A|foo one|bar two|Group x|x.r07|x.zip|foo three"},
        // Interesting is dated exactly at the cut-off: neither older nor newer.
        {"age newer than", {C("Age", "<", "1.50")}, "Caf\xc3\xa9 =?utf"},
        {"lines greater", {C("Lines", ">", "99")}, "Thread A|foo one|bar two|Interesting"},
        {"lines equal", {C("Lines", "=", "50")}, "Group x|x.r07"},
        {"parts equal", {C("Parts", "=", "5")}, "Thread A|foo one|bar two"},
        {"size above 2 GiB", {C("Size", ">", "2147483648")}, "Thread A|foo one|bar two"},
        {"size less", {C("Size", "<", "600")}, "Group x|x.r07|foo three|Caf\xc3\xa9 =?utf"},
        {"operand that is no number tests nothing", {C("Size", "=", "abc")}, kAll},
        {"lines operand beyond 32 bits tests nothing", {C("Lines", "<", "99999999999")}, kAll},
        {"score AND", {C("Score", ">", "4"), C("Score", "<", "15", "AND")}, "Thread A|foo one|foo three"},
        {"score OR", {C("Score", "<", "0"), C("Score", ">", "15", "OR")}, "Thread A|foo one|bar two|Interesting"},
        {"binary .rar family", {C("Binary", "=", ".rar")}, "Thread A|foo one|bar two|Group x|x.r07"},
        {"binary list", {C("Binary", "=", ".zip,.PAR")}, "Thread A|foo one|bar two|Group x|x.zip"},
        {"binary empty list", {C("Binary", "=", "")}, "Thread A|foo one|bar two"},
        {"complete yes", {C("Complete", "=", "Yes")},
         "Thread A|foo one|Group x|x.r07|x.zip|foo three|Interesting|Caf\xc3\xa9 =?utf"},
        {"complete other case means No", {C("Complete", "=", "yes")}, "Thread A|foo one|bar two"},
        {"is read no", {C("IsRead", "=", "No")},
         "Thread A|foo one|Group x|x.r07|x.zip|foo three|Caf\xc3\xa9 =?utf"},
        {"is read yes", {C("IsRead", "=", " Yes ")}, "Thread A|foo one|bar two|Interesting"},
        {"tracked", {C("IsTracked", "=", "Yes")}, "Interesting"},
        {"queued", {C("IsQueued", "=", "Yes")}, "Interesting"},
        {"retrieved", {C("Retrieved", "=", "Yes")}, "Thread A|foo one|bar two"},
        {"saved", {C("IsSaved", "=", "Yes")}, "Thread A|foo one|bar two"},
        {"expired", {C("Available", "=", "No")}, "Interesting"},
        {"new", {C("IsNew", "=", "Yes")}, "Thread A|foo one"},
        {"grouped yes", {C("Grouped", "=", "Yes")}, "Group x|x.r07|x.zip"},
        {"grouped no", {C("Grouped", "=", "No")},
         "Thread A|foo one|bar two|foo three|Interesting|Caf\xc3\xa9 =?utf"},
        {"grouped yes spares kept rows below", {C("Grouped", "=", "Yes")},
         "Thread A|foo one|bar two|Group x|x.r07|x.zip", true},
        {"grouped yes spares the rows of an own thread", {C("Grouped", "=", "Yes")},
         "Thread A|foo one|bar two|Group x|x.r07|x.zip", false, true},
        {"kept rows stay untested", {C("Subject", "=", "zzz")}, "Thread A|foo one|bar two|foo three", true},
        {"kept rows with invert", {C("Subject", "=", "zzz")},
         "Thread A|foo one|Group x|x.r07|x.zip|Interesting|Caf\xc3\xa9 =?utf", true, false, true},
        {"interesting rows stay untested", {C("Subject", "=", "zzz")}, "Interesting", false, true},
        {"hide groups 1", {C("Subject", "#", "zip")},
         "Thread A|foo one|bar two|foo three|Interesting|Caf\xc3\xa9 =?utf", false, false, false, 1},
        {"hide groups 2", {C("Subject", "=", "r07")}, "Group x|x.r07|x.zip", false, false, false, 2},
        {"no criteria", {}, kAll},
        {"invert without criteria hides all", {}, "", false, false, true},
        {"invert", {C("Subject", "=", "foo")},
         "Thread A|foo one|bar two|Group x|x.r07|x.zip|Interesting|Caf\xc3\xa9 =?utf", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageList list = Build();
        CriteriaSet set(c.criteria);
        set.Prepare(true);
        FilterPassOptions o;
        o.SavedFilter = true;
        o.Criteria = &set;
        o.ShowKept = c.showKept;
        o.ShowInteresting = c.showInteresting;
        o.Invert = c.invert;
        o.HideGroups = c.hideGroups;
        o.Now = 45004.5;
        auto r = RunFilterPass(list, o);
        EXPECT_EQ(Visible(list), c.visible);
        EXPECT_TRUE(r.HideMode);
        EXPECT_EQ(r.AnyVisible, !c.visible.empty());
        // Hidden rows are never selected.
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list.Hidden(i)) {
                EXPECT_FALSE(list.Selected(i));
            }
    }
}

struct QuickCase {
    const char* name;
    const char* text;
    int style;
    bool onSubject;
    bool caseless;
    std::string visible;
    bool bad = false;
    const char* pattern = "";
};

TEST(FilterPass, QuickFilterTable) {
    const QuickCase cases[] = {
        {"literal caseless ASCII", "FOO", 1, true, true, "Thread A|foo one|foo three"},
        {"literal capital E acute is not small e acute", "\xc3\x89", 1, true, true, ""},
        {"literal small e acute", "\xc3\xa9", 1, true, true, "Caf\xc3\xa9 =?utf"},
        {"literal with a trailing blank", "one ", 1, true, true, ""},
        {"literal keeps a leading blank", " two", 1, true, true, "Thread A|foo one|bar two"},
        {"google blank separates alternatives", "foo -three", 0, true, true, "Thread A|foo one|foo three"},
        {"google pieces", "foo-three", 0, true, true, "Thread A|foo one"},
        {"google alternatives", "zip r07", 0, true, true, "Group x|x.r07|x.zip"},
        {"google ! is a character", "!foo", 0, true, true, ""},
        {"literal ! is a character", "!", 1, true, true, ""},
        {"unknown style filters like google", "foo-three", 7, true, true, "Thread A|foo one"},
        {"regex", "^x\\.", 2, true, true, "Group x|x.r07|x.zip"},
        {"regex negated", "!o", 2, true, true, "Group x|x.r07|x.zip|Interesting|Caf\xc3\xa9 =?utf"},
        {"regex ! alone hides everything", "!", 2, true, true, ""},
        {"regex caseless off", "FOO", 2, true, false, ""},
        {"regex caseless on", "FOO", 2, true, true, "Thread A|foo one|foo three"},
        {"regex bad pattern", "[a", 2, true, true, kAll, true, "[a"},
        {"regex bad pattern after !", "![a", 2, true, true, kAll, true, "[a"},
        {"author target", "carol", 0, false, true, "Group x|x.r07|x.zip"},
        {"blank text filters nothing", "   ", 1, true, true, kAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageList list = Build();
        FilterPassOptions o;
        o.QuickText = c.text;
        o.QuickStyle = c.style;
        o.QuickOnSubject = c.onSubject;
        o.PcreCaseless = c.caseless;
        auto r = RunFilterPass(list, o);
        EXPECT_EQ(Visible(list), c.visible);
        EXPECT_EQ(r.QuickBadPattern, c.bad);
        EXPECT_EQ(r.BadPattern, c.pattern);
        const bool blank = std::string(c.text).find_first_not_of(' ') == std::string::npos;
        EXPECT_EQ(r.HideMode, !blank);
        EXPECT_EQ(r.QuickApplied, !blank && !c.bad);
        EXPECT_EQ(r.AnyVisible, !c.visible.empty());
    }
}

// A pattern that runs out of its work limits decides nothing, plain or
// negated, wherever a user's pattern is read: the saved filter (and so its
// scheduled delete), the quick filter and the kill filters, as the rules.
TEST(FilterPass, APatternPastItsLimitsHoldsInNeitherForm) {
    const std::string text = std::string(60, 'a') + "b";
    const std::string folded = text;
    for (bool negate : {false, true}) {
        SCOPED_TRACE(negate ? "negated" : "plain");
        const std::string pattern = std::string(negate ? "!" : "") + "(a+)+$";
        RegexOptions ro;
        ro.DotAll = true;
        const Regex rx("(a+)+$", ro);
        ASSERT_EQ(rx.Match(text), RegexOutcome::LimitHit);
        EXPECT_FALSE(rx.Holds(text, negate));

        FilterCriterion c;
        c.FilterField = "Subject";
        c.FilterOp = "RX";
        c.FilterValue = pattern;
        CriteriaSet saved({c});
        saved.Prepare(true);
        EXPECT_FALSE(saved.Subject1.Holds(text, folded)) << "saved filter";

        const QuickFilter quick(pattern, 2, true);
        EXPECT_FALSE(quick.Passes(text, folded)) << "quick filter";

        KillFilterRow k;
        k.FilterID = 7;
        k.Author = "*";
        k.Subject = "/R" + pattern;
        EXPECT_EQ(KillFilters({k}).KillFilter(3, "someone", text), 0) << "kill filter";
    }
}

// Rows appended a page at a time behind the others (a search listing what
// it finds) get the marks the pass over every row gives them, whatever the
// filter; the rows before keep theirs.
TEST(FilterPass, RowsAppendedAPageAtATimeGetTheMarksOfAPassOverEveryRow) {
    struct Case {
        const char* name;
        std::vector<FilterCriterion> criteria;  // a saved filter when not empty
        const char* quick = "";
        int style = 0;
        bool showKept = false, showInteresting = false, invert = false;
        int hideGroups = 0;
    };
    const Case cases[] = {
        {"quick literal", {}, "foo", 1},
        {"quick google alternatives", {}, "zip r07 three", 0},
        {"quick regex negated", {}, "!o", 2},
        {"quick regex that does not compile", {}, "[a", 2},
        {"quick on an encoded subject", {}, "d\xc3\xa9j\xc3\xa0", 1},
        {"saved subject", {C("Subject", "=", "foo")}},
        {"saved read", {C("IsRead", "=", "No")}},
        {"saved binary", {C("Binary", "=", ".rar")}},
        {"saved inverted", {C("Subject", "=", "foo")}, "", 0, false, false, true},
        {"saved grouped yes, kept spared", {C("Grouped", "=", "Yes")}, "", 0, true},
        {"saved grouped no, interesting spared", {C("Grouped", "=", "No")}, "", 0, false, true},
        {"saved, kept untested", {C("Subject", "=", "zzz")}, "", 0, true},
        {"saved hide groups 1", {C("Subject", "#", "zip")}, "", 0, false, false, false, 1},
        {"saved hide groups 2", {C("Subject", "=", "r07")}, "", 0, false, false, false, 2},
        {"saved and quick", {C("Subject", "=", "x. foo")}, "o", 1},
        {"saved inverted and quick", {C("Subject", "=", "foo")}, "x.", 1, false, false, true},
    };
    // Where the pages begin: at top-level rows.
    const std::vector<std::vector<std::size_t>> splits = {{0, 3, 6, 7}, {3, 6, 8}, {7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CriteriaSet set(c.criteria);
        set.Prepare(true);
        FilterPassOptions o;
        o.SavedFilter = !c.criteria.empty();
        o.Criteria = o.SavedFilter ? &set : nullptr;
        o.QuickText = c.quick;
        o.QuickStyle = c.style;
        o.ShowKept = c.showKept;
        o.ShowInteresting = c.showInteresting;
        o.Invert = c.invert;
        o.HideGroups = c.hideGroups;
        o.Now = 45004.5;
        MessageList whole = Build();
        RunFilterPass(whole, o);
        for (const auto& split : splits) {
            MessageList paged;
            AppendFixture(paged, 0, split.front());
            paged.Finish();
            RunFilterPass(paged, o);
            std::vector<bool> before;
            for (std::size_t i = 0; i < paged.size(); ++i)
                before.push_back(paged.Hidden(i));
            for (std::size_t k = 0; k < split.size(); ++k) {
                const std::size_t first = paged.size();
                AppendFixture(paged, split[k], k + 1 < split.size() ? split[k + 1] : std::size(kRows));
                paged.FinishAppendedRoots(first);
                const FilterPassResult r = FilterAppendedRows(paged, first, o);
                bool shown = false;
                for (std::size_t i = first; i < paged.size(); ++i)
                    shown = shown || (!paged.Hidden(i) && paged.Tag(i) != kTagPlaceholder);
                EXPECT_EQ(r.AnyVisible, shown);
            }
            EXPECT_EQ(Visible(paged), Visible(whole)) << "pages from " << split.front();
            // The rows before the pages kept their marks.
            for (std::size_t i = 0; i < before.size(); ++i)
                EXPECT_EQ(paged.Hidden(i), before[i]) << i;
            for (std::size_t i = 0; i < paged.size(); ++i)
                if (paged.Hidden(i)) {
                    EXPECT_FALSE(paged.Selected(i));
                }
        }
    }
}

TEST(FilterPass, RowsInAnotherOrderThanStored) {
    // Sorted lists keep their rows by id; the pass visits them by id.
    MessageList list = Build();
    std::vector<std::uint32_t> roots = list.Roots();
    std::reverse(roots.begin(), roots.end());
    list.ReorderRoots(roots);
    CriteriaSet set({C("Subject", "=", "x. foo")});
    set.Prepare(true);
    FilterPassOptions o;
    o.SavedFilter = true;
    o.Criteria = &set;
    o.QuickText = "o";
    o.QuickStyle = 1;
    RunFilterPass(list, o);
    EXPECT_EQ(Visible(list), "foo three|Thread A|foo one");
}

TEST(FilterPass, SavedFilterInvertAndQuickFilter) {
    MessageList list = Build();
    CriteriaSet set({C("Subject", "=", "foo")});
    set.Prepare(true);
    FilterPassOptions o;
    o.SavedFilter = true;
    o.Criteria = &set;
    o.Invert = true;
    o.QuickText = "x.";
    o.QuickStyle = 1;
    RunFilterPass(list, o);
    EXPECT_EQ(Visible(list), "Group x|x.r07|x.zip");
}

TEST(FilterPass, PlaceholderIsNeverHidden) {
    MessageList list;
    MessageList::RowData d;
    d.Subject = "(No matching messages found...)";
    d.Dummy = true;
    d.Tag = kTagPlaceholder;
    list.Append(d);
    list.Finish();
    FilterPassOptions o;
    o.QuickText = "!";
    o.QuickStyle = 2;
    auto r = RunFilterPass(list, o);
    EXPECT_FALSE(list.Hidden(0));
    EXPECT_FALSE(r.AnyVisible);  // the placeholder is no message
    o.SavedFilter = true;
    o.Invert = true;
    RunFilterPass(list, o);
    EXPECT_FALSE(list.Hidden(0));
}

TEST(FilterPass, NoFilterShowsEveryRowAndLeavesHideModeOff) {
    MessageList list = Build();
    for (std::size_t i = 0; i < list.size(); ++i)
        list.SetHidden(i, true);
    auto r = RunFilterPass(list, FilterPassOptions{});
    EXPECT_EQ(Visible(list), kAll);
    EXPECT_FALSE(r.HideMode);
    EXPECT_TRUE(r.AnyVisible);
}

TEST(FilterPass, FocusStaysOnAVisibleRowElseMovesToTheFirstInView) {
    CriteriaSet set({C("Subject", "=", "x.")});
    set.Prepare(true);
    FilterPassOptions o;
    o.SavedFilter = true;
    o.Criteria = &set;
    struct {
        std::int64_t focused;
        bool collapseGroup;
        std::int64_t want;
    } cases[] = {
        {5, false, 5},   // x.zip is visible
        {1, false, 3},   // foo one is hidden: the first visible row, Group x
        {5, true, 3},    // x.zip inside a collapsed group is not in view
        {-1, false, 3},  // nothing focused
    };
    for (const auto& c : cases) {
        MessageList list = Build();
        if (c.collapseGroup)
            list.SetExpanded(3, false);
        o.Focused = c.focused;
        EXPECT_EQ(RunFilterPass(list, o).Focused, c.want) << c.focused;
    }
    // Nothing visible: no row is focused.
    CriteriaSet none({C("Subject", "=", "zzz")});
    none.Prepare(true);
    o.Criteria = &none;
    o.Focused = 1;
    MessageList list = Build();
    EXPECT_EQ(RunFilterPass(list, o).Focused, -1);
}

TEST(FilterPass, EmptyListOnlyReturns) {
    MessageList list;
    FilterPassOptions o;
    o.SavedFilter = true;
    auto r = RunFilterPass(list, o);
    EXPECT_FALSE(r.HideMode);
}

}  // namespace
}  // namespace cvp
