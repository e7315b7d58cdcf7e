#include <gtest/gtest.h>

#include "core/text/Subject.h"

using namespace cvp;

TEST(ParseSubject, Examples) {
    struct Case {
        const char* subject;
        const char* base;
        const char* norm;
        int number, total;
    } cases[] = {
        {"My file (3/10)", "My file", "My file", 3, 10},
        {"Re: My file [01/10] (3/10)", "My file", "Re: My file [01/10]", 3, 10},
        {"Title [Repost] (1/2) [xyz]", "Title [Repost]", "Title [Repost]", 1, 2},
        {"Notes (0/5) x", "Notes x", "Notes (0/5) x", 1, 1},
        {"Report (see below)", "Report (see below)", "Report (see below)", 1, 1},
        {"[3/10] - file.rar", "file.rar", "- file.rar", 3, 10},
        {"12345", "", "12345", 1, 1},
        {"Re:", "", "Re: <no subject>", 1, 1},
        {"sv: hello", "hello", "Re: hello", 1, 1},
        {"RE: RE: x", "RE: x", "Re: RE: x", 1, 1},
        {"Subject (1/3 part", "Subject", "Subject (1/3 part", 1, 1},
        {"Title (part [1/2])", "Title (part )", "Title (part )", 1, 2},
        {"  padded   (2/4)  ", "padded", "padded", 2, 4},
        {"[01/50] - \"movie.part01.rar\" yEnc (1/137)", "movie.part01.rar\" yEnc", "[01/50] - \"movie.part01.rar\" yEnc", 1,
         137},
        {"file.rar (12/34) more [abc]", "file.rar more", "file.rar more", 12, 34},
        {"x (5/ 9 of them)", "x", "x", 5, 9},
        {"x (-2/5)", "x (-2/5)", "x (-2/5)", 1, 1},
        {"x (a/5)", "x (a/5)", "x (a/5)", 1, 1},
        {"x (2/5) (a/5)", "x", "x", 2, 5},
        {"", "", "", 1, 1},
        {"(((", "", "(((", 1, 1},
        {"])", "", "])", 1, 1},
    };
    for (const auto& c : cases) {
        std::string base = "stale", norm = "stale";
        int total = -7, number = -7;
        ParseSubject(c.subject, base, norm, total, number);
        EXPECT_EQ(base, c.base) << c.subject;
        EXPECT_EQ(norm, c.norm) << c.subject;
        EXPECT_EQ(number, c.number) << c.subject;
        EXPECT_EQ(total, c.total) << c.subject;
    }
}

TEST(SubjectText, StripAndCollapse) {
    EXPECT_EQ(StripPartCounters("Movie [01/20] - file (c) 2010"), "Movie - file (c) 2010");
    EXPECT_EQ(StripPartCounters("a <3/4> b"), "a b");
    EXPECT_EQ(StripPartCounters("a (2005) b"), "a (2005) b");
    EXPECT_EQ(StripPartCounters("a [x/1] b"), "a [x/1] b");
    EXPECT_EQ(StripPartCounters("a (1/2"), "a ");
    EXPECT_EQ(StripPartCounters("a ("), "a (");
    EXPECT_EQ(StripPartCounters("[1 (2/3)] x"), " x");
    EXPECT_EQ(CollapseBlanks("  a   b"), " a b");
    EXPECT_EQ(CollapseBlanks(""), "");
    EXPECT_EQ(CollapseBlanks("a \t b"), "a \t b");
}

TEST(SubjectSimilarity, LeadingCharacters) {
    EXPECT_EQ(SubjectSimilarity("abcdefghij", "abcdefghXY", 2, 10), 80);
    EXPECT_EQ(SubjectSimilarity("abcdefghij", "abcdefghXY", 2, 0), 0);
    EXPECT_EQ(SubjectSimilarity("abcd", "ab", 2, 4), 50);
    EXPECT_EQ(SubjectSimilarity("ab", "abcd", 2, 10), 100);
    EXPECT_EQ(SubjectSimilarity("Abc", "abc", 2, 3), 66);
    EXPECT_EQ(SubjectSimilarity("file [01/20] x", "file [02/20] x", 2, 20), 100);
    EXPECT_EQ(SubjectSimilarity("", "abc", 2, 5), 0);
}

TEST(SubjectSimilarity, Words) {
    EXPECT_EQ(SubjectSimilarity("alpha beta gamma.", "alpha beta delta.", 1, 0), 85);
    EXPECT_EQ(SubjectSimilarity("x y z.", "x y z.", 1, 0), 0);
    // Digits before a letter are dropped; a word before "/" is dropped.
    EXPECT_EQ(SubjectSimilarity("2010abc def.", "abc def.", 1, 0), 100);
    EXPECT_EQ(SubjectSimilarity("AC/DC rocks.", "dc rocks.....", 1, 0), 100);
    EXPECT_EQ(SubjectSimilarity("AC/DC rocks.", "ac rocks.", 1, 0), 33);
    // A word with an at sign is never compared.
    EXPECT_EQ(SubjectSimilarity("me@x.org hello.", "me@y.org hello.", 1, 0), 100);
    // Long digit runs count as words, at most while fewer than three words.
    EXPECT_EQ(SubjectSimilarity("12345 67890 99999 11111 ", "12345 67890 99999 22222 ", 1, 0), 100);
    EXPECT_EQ(SubjectSimilarity("12345 67890 99999 ", "12345 67890 11111 ", 1, 0), 85);
    // Brackets and "#" neither separate nor join.
    EXPECT_EQ(SubjectSimilarity("[ab] #cd.", "ab cd.", 1, 0), 100);
    EXPECT_EQ(SubjectSimilarity("[ab]cd #ef.", "ab ef.", 1, 0), 66);
    // The pending word at the end is not taken.
    EXPECT_EQ(SubjectSimilarity("same words here", "same words diff", 1, 0), 100);
    EXPECT_EQ(SubjectSimilarity("", "", 1, 0), 0);
}
