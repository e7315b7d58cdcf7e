// Threading by References: the container algorithm's cases, lost articles,
// loops and very deep chains.
#include "messages/Threading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace cvp {
namespace {

// One fixture article. id and refs carry their angle brackets as they would in a header, and date
// is a plain number that the sort orders by. The default subject lets tests that aren't about
// subjects stop after three values.
struct Art {
    std::string id;
    std::string refs;
    double date;
    std::string subject = "s";
};

// Articles go in by vector order, and that is the read order the duplicate rule works on: of two
// articles with one id, the earlier vector entry wins.
ArticleTable Table(const std::vector<Art>& arts) {
    ArticleTable t;
    for (const Art& a : arts) {
        ArticleTable::Input in;
        in.MessageRef = a.id;
        in.Reference = a.refs;
        in.MsgDate = a.date;
        in.Subject = a.subject;
        in.ThreadSubject = a.subject;
        // A named local keeps the joined text alive until Add has run; a temporary assigned to
        // in.Sender directly would be gone by the next statement.
        const std::string sender = "from " + a.id;  // the input only views its texts
        in.Sender = sender;
        t.Add(in);
    }
    return t;
}

// "id(child,child)" per root, roots joined by " "; containers show as [id].
std::string Render(const ArticleTable& t, const std::vector<std::int32_t>& roots) {
    std::string out;
    // The lambda calls itself through the std::function, so rendering uses one stack frame per
    // level. It suits the small trees here; the 100000-level test checks its rows without it.
    std::function<void(std::int32_t)> one = [&](std::int32_t a) {
        const auto ai = static_cast<std::size_t>(a);
        std::string id(t.MessageRefOf(a));
        // Drops the first and last character, so "<a>" prints as "a". An empty id would make
        // substr throw, so a rendered row needs a Message-ID.
        id = id.substr(1, id.size() - 2);
        out += t.container[ai] ? "[" + id + "]" : id;
        if (t.firstChild[ai] >= 0) {
            out += "(";
            // A negative index ends both the child and the sibling chain. The children print in
            // link order, so the text also checks what the sort did to the replies.
            for (std::int32_t c = t.firstChild[ai]; c >= 0; c = t.nextSibling[static_cast<std::size_t>(c)]) {
                one(c);
                // The comma depends on a following sibling, which gives "[gone](x,y)" with none
                // after y.
                if (t.nextSibling[static_cast<std::size_t>(c)] >= 0)
                    out += ",";
            }
            out += ")";
        }
    };
    for (std::size_t k = 0; k < roots.size(); ++k) {
        // The blank goes before each root but the first, so an empty list renders as "".
        if (k)
            out += " ";
        one(roots[k]);
    }
    return out;
}

// Runs the whole path: fill the table, link it, sort it, render it. The roots are indexes into
// this same table, so linking, sorting and rendering must share t.
std::string Thread(const std::vector<Art>& arts, bool group = false, bool forum = false) {
    ArticleTable t = Table(arts);
    auto roots = ThreadArticles(t, group);
    SortThreads(t, roots, forum, false);
    return Render(t, roots);
}

// expected is written in Render's notation. The two switches come last with defaults, so a row
// names them just when it differs from plain threading.
struct Case {
    const char* name;
    std::vector<Art> arts;
    std::string expected;
    bool group = false;
    bool forum = false;
};

TEST(Threading, CaseTable) {
    // Order matters in these rows. In the mutual reference case <a> is read first and goes under
    // <b>; when <b> then names <a>, that link would close a loop and is refused, which leaves
    // "b(a)". In the three missing references case <m1> and <m2> each hold a single child and are
    // pruned, while <m3> holds two articles and stays.
    const std::vector<Case> cases = {
        {"a reply under its loaded parent", {{"<a>", "", 1}, {"<b>", "<a>", 2}}, "a(b)"},
        {"replies sorted oldest first",
         {{"<a>", "", 1}, {"<c>", "<a>", 3}, {"<b>", "<a>", 2}},
         "a(b,c)"},
        {"roots oldest first", {{"<b>", "", 2}, {"<a>", "", 1}}, "a b"},
        {"the first of two equal Message-IDs stays", {{"<a>", "", 1}, {"<a>", "", 2}}, "a"},
        {"a lone missing parent is pruned away", {{"<x>", "<gone>", 1}}, "x"},
        {"two replies to one missing parent keep a container",
         {{"<x>", "<gone>", 1}, {"<y>", "<gone>", 2}},
         "[gone](x,y)"},
        {"three missing references end in one container of the last",
         {{"<x>", "<m1> <m2> <m3>", 1}, {"<y>", "<m1> <m2> <m3>", 2}},
         "[m3](x,y)"},
        {"one article with three missing references is a root", {{"<x>", "<m1> <m2> <m3>", 1}}, "x"},
        {"a self reference stays a root", {{"<a>", "<a>", 1}}, "a"},
        {"a last reference to its own reply is refused: it stays the root",
         {{"<a>", "<b>", 1}, {"<b>", "<a>", 2}},
         "b(a)"},
        {"malformed pieces and double blanks do not break the chain",
         {{"<a>", "", 1}, {"<b>", "", 2}, {"<c>", "<a>  junk <b>", 3}},
         "a(b(c))"},
        {"earlier references fill in missing links only",
         {{"<a>", "", 1}, {"<b>", "", 2}, {"<c>", "<a> <b>", 3}},
         "a(b(c))"},
        {"an article named in a later reply's chain but with no parent of its own becomes a root",
         // b names <r> <a>: a is linked under the container r; then a itself has
         // no references, leaves r and must not vanish.
         {{"<b>", "<r> <a>", 1}, {"<a>", "", 2}},
         "a(b)"},
        {"article group members under one container with Group on",
         {{"<m2>", "<~grp@x>", 1, "part b"}, {"<m1>", "<~grp@x>", 2, "part a"}},
         "[~grp@x](m1,m2)",
         true},
        {"article group members stay roots with Group off",
         {{"<m2>", "<~grp@x>", 1, "part b"}, {"<m1>", "<~grp@x>", 2, "part a"}},
         "m2 m1"},
        {"an empty list", {}, ""},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
    // which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(Thread(c.arts, c.group, c.forum), c.expected) << c.name;
}

TEST(Threading, ForumStyleOrdersByTheNewestReply) {
    // The reply dated 9 makes the old thread newer than <mid> at 5, so newest-first forum order
    // and oldest-root-first plain order agree on this list.
    std::vector<Art> arts = {{"<old>", "", 1}, {"<mid>", "", 5}, {"<r>", "<old>", 9}};
    EXPECT_EQ(Thread(arts, false, true), "old(r) mid");
    EXPECT_EQ(Thread(arts, false, false), "old(r) mid");
    // This list tells the two orders apart: the old thread's newest date is now 3, below 5, so
    // forum order puts <mid> first although root <old> has the earlier date.
    std::vector<Art> quiet = {{"<old>", "", 1}, {"<mid>", "", 5}, {"<r>", "<old>", 3}};
    EXPECT_EQ(Thread(quiet, false, true), "mid old(r)");
}

TEST(Threading, ContainersTakeTheFirstArticlesSubjectAndDate) {
    // Both replies name the same missing parent, so a container is kept. Their subjects and dates
    // differ, so values taken from the second reply would show.
    ArticleTable t = Table({{"<x>", "<gone>", 7, "Re: topic"}, {"<y>", "<gone>", 9, "Re: topic 2"}});
    auto roots = ThreadArticles(t, false);
    ASSERT_EQ(roots.size(), 1u);
    const auto c = static_cast<std::size_t>(roots[0]);
    EXPECT_TRUE(t.container[c]);
    EXPECT_EQ(t.Keep(t.subject[c]), "Re: topic");
    EXPECT_EQ(t.msgDate[c], 7);
    EXPECT_EQ(t.Keep(t.sender[c]), "");  // a thread container has no sender
}

// The references looked up on several threads give the trees the lookups
// in order give: duplicates, missing parents, self references, loops,
// article-group keys and replies older than their parents, Group on and off.
TEST(Threading, ParallelLookupsBuildTheSameTrees) {
    // A fixed seed makes the same 3000 articles on each run. Adding or removing a draw below
    // shifts all later ones.
    std::mt19937 rng(5);
    std::vector<Art> arts;
    const int n = 3000;
    auto id = [&](int k) { return "<m" + std::to_string(k) + ">"; };
    for (int i = 0; i < n; ++i) {
        std::string refs;
        const int kind = static_cast<int>(rng() % 10);
        // Four kinds in ten get one to five references, since r counts down from 0..4 to 0
        // inclusive. Kinds 6 to 9 fall through with no references at all.
        if (kind < 4) {
            for (int r = static_cast<int>(rng() % 5); r >= 0; --r) {
                // Picks 3 to 5 choose one of the 40 articles before this one, i-1 down to i-40,
                // clamped at 0 for the first articles. Half of the references thus form ordinary
                // reply chains.
                const int pick = static_cast<int>(rng() % 6);
                std::string ref = pick == 0   ? "<x" + std::to_string(rng() % 200) + ">"   // never loaded
                                  : pick == 1 ? id(i)                                      // itself
                                  : pick == 2 ? id(static_cast<int>(rng() % n))            // anywhere
                                              : id(std::max(0, i - 1 - static_cast<int>(rng() % 40)));
                refs += (refs.empty() ? "" : " ") + ref;
            }
        } else if (kind == 4) {
            // Seven neighbouring indexes share one key: articles 0 to 6 that draw this kind all
            // name <~g0>.
            refs = "<~g" + std::to_string(i / 7) + ">";
        } else if (kind == 5) {
            // One well-formed reference sits between two malformed pieces. For i = 0 it names the
            // article itself.
            refs = "junk " + id(i / 2) + " <broken";
        }
        // Some Message-IDs twice: the first read wins.
        const std::string own = rng() % 50 == 0 ? id(static_cast<int>(rng() % n)) : id(i);
        // The date is drawn independently of the index, so a reply is often older than its parent.
        arts.push_back({own, refs, static_cast<double>(rng() % 5000), "s" + std::to_string(i % 13)});
    }
    for (bool group : {false, true}) {
        // Threading writes its links into the table, so each run needs a table of its own built
        // from the same articles.
        ArticleTable serial = Table(arts), parallel = Table(arts);
        // The two calls differ in the last argument alone: INT32_MAX keeps the lookups in order, 0
        // sends them to several threads.
        auto a = ThreadArticles(serial, group, {}, INT32_MAX);
        auto b = ThreadArticles(parallel, group, {}, 0);
        SortThreads(serial, a, false, false);
        SortThreads(parallel, b, false, false);
        // Render shows just what the roots reach, so the sizes are compared as well to catch
        // entries that differ outside the trees.
        EXPECT_EQ(serial.size(), parallel.size()) << group;
        EXPECT_EQ(Render(serial, a), Render(parallel, b)) << group;
    }
}

TEST(Threading, DeepChainsNeedNoStack) {
    constexpr int kDepth = 100000;
    // With reversed dates the root has 100000 and the last reply 1, so each parent is newer than
    // its reply.
    for (bool reversedDates : {false, true}) {
        std::vector<Art> arts;
        arts.reserve(kDepth);
        for (int i = 0; i < kDepth; ++i) {
            double date = reversedDates ? kDepth - i : i;
            // Article i answers i-1 and article 0 answers nothing, which adds one level per
            // article.
            arts.push_back({"<" + std::to_string(i) + ">", i ? "<" + std::to_string(i - 1) + ">" : "", date});
        }
        ArticleTable t = Table(arts);
        auto roots = ThreadArticles(t, false);
        SortThreads(t, roots, false, false);
        ASSERT_EQ(roots.size(), 1u);
        MessageList rows;
        for (std::int32_t r : roots)
            WalkThread(
                t, r,
                [&](std::int32_t a, std::int64_t parent) {
                    // The row number returned here comes back as the parent of the replies below
                    // it, and the second callback answers the parent of a row already appended.
                    MessageList::RowData d;
                    d.MessageRef = t.MessageRefOf(a);
                    return static_cast<std::int64_t>(rows.Append(d, parent));
                },
                [&](std::int64_t row) { return rows.Parent(static_cast<std::size_t>(row)); });
        // Finish follows the last Append and comes before the levels and descendant counts are
        // read.
        rows.Finish();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDepth));
        // Levels count from 0 and a row isn't its own descendant, so both values are 99999 for
        // 100000 rows.
        EXPECT_EQ(rows.Level(kDepth - 1), static_cast<std::uint32_t>(kDepth - 1));
        EXPECT_EQ(rows.Descendants(0), static_cast<std::uint32_t>(kDepth - 1));
        EXPECT_EQ(rows.MessageRef(kDepth - 1), "<" + std::to_string(kDepth - 1) + ">");
    }
}

TEST(Threading, LoopingReferenceChainsEndAsOneThread) {
    // Every article names the next as its parent, the last names the first.
    std::vector<Art> arts;
    // The modulo closes the ring: article 999 names (999 + 1) % 1000 = 0.
    for (int i = 0; i < 1000; ++i)
        arts.push_back({"<" + std::to_string(i) + ">", "<" + std::to_string((i + 1) % 1000) + ">", double(i)});
    ArticleTable t = Table(arts);
    auto roots = ThreadArticles(t, false);
    ASSERT_EQ(roots.size(), 1u);
    std::size_t seen = 0;
    // Rows are numbered 0, 1, 2 in visiting order. The broken ring is a single chain, so the
    // parent of row n is n-1, and -1 for the root.
    WalkThread(
        t, roots[0], [&](std::int32_t, std::int64_t p) { return static_cast<std::int64_t>(seen++); },
        [&](std::int64_t row) { return row - 1; });
    // Exactly 1000 visits show that one link was dropped and no article was lost or walked twice.
    EXPECT_EQ(seen, 1000u);
}

TEST(Threading, SubjectOrderFoldsAsciiCaseAndBreaksTiesByDate) {
    // "Alpha" and "alpha" are equal once folded, so date 2 puts <a1> before <a2>. Plain byte order
    // would put the capital, and so <a2>, first.
    ArticleTable t = Table({{"<b>", "", 1, "beta"}, {"<a2>", "", 3, "Alpha"}, {"<a1>", "", 2, "alpha"}});
    auto roots = ThreadArticles(t, false);
    SortSubjects(t, roots, false);
    EXPECT_EQ(Render(t, roots), "a1 a2 b");
}

}  // namespace
}  // namespace cvp
