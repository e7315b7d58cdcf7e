// Kill-filter matching: the pattern kinds, the header-text preparation, the
// newsgroup scope and the first hit, as tables of headers against filters.
#include "filters/KillFilters.h"

#include <gtest/gtest.h>

namespace cvp {
namespace {

KillFilterRow F(std::int64_t id, std::int64_t ng, std::string author, std::string subject) {
    KillFilterRow r;
    r.FilterID = id;
    r.NewsgroupID = ng;
    r.Author = std::move(author);
    r.Subject = std::move(subject);
    return r;
}

struct PatternCase {
    const char* author;   // the filter's patterns
    const char* subject;
    const char* hAuthor;  // the header
    const char* hSubject;
    bool hit;
};

TEST(KillFiltersTest, PatternsMatchThePreparedHeaderTexts) {
    const PatternCase cases[] = {
        // "*" takes everything, the empty text included.
        {"*", "*", "", "", true},
        {"*", "*", "Anyone", "Anything", true},
        // An anchored expression with a plain subject word in any case.
        {"/R^john", "offer", "John Smith", "Special OFFER today", true},
        {"/R^john", "offer", "John Smith", "nothing here", false},
        {"/R^john", "offer", "Big John", "offer", false},
        // Negated: every author that does not begin so; "/r" alike.
        {"/R!^john", "*", "Mary Jones", "x", true},
        {"/R!^john", "*", "JOHN doe", "x", false},
        {"/r!^john", "*", "Mary Jones", "x", true},
        {"/r!^john", "*", "john doe", "x", false},
        // Escapes and classes keep their meaning as typed.
        {"/R^\\D+$", "*", "abc", "x", true},
        {"/R^\\D+$", "*", "abc1", "x", false},
        {"/R^\\d+$", "*", "12345", "x", true},
        {"/R^[A-Z]+$", "*", "Walter", "x", true},
        {"/R^[A-Z]+$", "*", "walter2", "x", false},
        {"/R\\bcat\\b", "*", "the Cat sat", "x", true},
        {"/R\\bcat\\b", "*", "concatenate", "x", false},
        // Dot-all: a dot crosses line breaks.
        {"*", "/Rone.two", "a", "one\ntwo", true},
        // An expression that does not compile never hits, in both forms.
        {"/R(", "*", "(", "x", false},
        {"/R!(", "*", "anything", "x", false},
        // The empty expression matches everything; negated, nothing.
        {"/R", "*", "", "x", true},
        {"/R", "*", "someone", "x", true},
        {"/R!", "*", "someone", "x", false},
        // Apostrophes are dropped from both sides.
        {"o'brien", "*", "Pat O'Brien", "x", true},
        {"obrien", "*", "Pat O'Brien", "x", true},
        {"/R^pat o'brien$", "*", "Pat O'Brien", "x", true},
        // Double quotes leave the header; in the pattern they make a phrase.
        {"*", "\"hello world\"", "a", "say \"Hello World\" now", true},
        {"*", "\"hello world\"", "a", "world, hello", false},
        // Two words: either of them.
        {"john smith", "*", "Anna Smith", "x", true},
        {"john smith", "*", "Anna Jones", "x", false},
        // A search expression never matches an empty text.
        {"john", "*", "", "x", false},
        {"*", "sale", "a", "   ", false},
        // Blanks around the header texts and patterns mean nothing.
        {"  /R^john$  ", "*", "  John  ", "x", true},
        // Plus and minus inside one alternative.
        {"*", "linux+iso-beta", "a", "Linux ISO final", true},
        {"*", "linux+iso-beta", "a", "Linux ISO beta", false},
    };
    for (const PatternCase& c : cases) {
        KillFilters k({F(7, 0, c.author, c.subject)});
        EXPECT_EQ(k.KillFilter(3, c.hAuthor, c.hSubject), c.hit ? 7 : 0)
            << "author pattern [" << c.author << "] subject pattern [" << c.subject << "] header [" << c.hAuthor
            << "] [" << c.hSubject << "]";
    }
}

TEST(KillFiltersTest, ScopeAndOrderDecideTheReportedFilter) {
    struct Case {
        std::vector<KillFilterRow> filters;
        int newsgroup;
        long long expected;
    };
    const Case cases[] = {
        // A newsgroup filter never hits another newsgroup.
        {{F(1, 5, "*", "*")}, 6, 0},
        {{F(1, 5, "*", "*")}, 5, 1},
        {{F(1, 0, "*", "*")}, 6, 1},
        // The first hit in list order wins (the list is read by FilterID).
        {{F(1, 0, "*", "*"), F(2, 6, "*", "*")}, 6, 1},
        {{F(2, 6, "*", "spam"), F(3, 0, "*", "*")}, 6, 2},
        // The author is tested first: a miss there skips the subject.
        {{F(4, 0, "nobody", "*"), F(9, 0, "*", "spam")}, 6, 9},
        {{}, 6, 0},
    };
    for (const Case& c : cases) {
        KillFilters k(c.filters);
        EXPECT_EQ(k.KillFilter(c.newsgroup, "Someone", "cheap spam"), c.expected) << c.filters.size();
    }
}

TEST(KillFiltersTest, ListEntriesKeepThePatternsUnchanged) {
    KillFilters k({F(12, 0, "/R^A", "*"), F(3, 44, "it's", "\"x y\"")});
    EXPECT_EQ(k.KillFilterList(),
              (std::vector<std::string>{"12|0:/R^A\t*", "3|44:it's\t\"x y\""}));
}

TEST(KillFiltersTest, EncodedHeadersAreMatchedAsShown) {
    KillFilters k({F(1, 0, "*", "/R^grüße$")});
    EXPECT_EQ(k.KillFilter(1, "a", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?="), 1);
}

}  // namespace
}  // namespace cvp
