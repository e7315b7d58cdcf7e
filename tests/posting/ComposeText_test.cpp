/*
 * Checks the text rules behind composing an article: subjects, references and charsets for a
 * reply, attribution and quoting, wrapping to a column, part numbers and signatures. The tests
 * mostly run a table of inputs through one function and compare the results; EXPECT lets the
 * remaining rows run after a failure, and the streamed input or name tells which row failed. There
 * is no fixture, so the tests share no state and need no order. Two pairs of functions are also
 * run together: WithSignature feeds WithoutSignature, and HeaderTextToUtf8 feeds AttributionLines,
 * where a decoded sender has to give a readable name.
 */
#include "posting/ComposeText.h"

#include <gtest/gtest.h>

#include "core/text/HeaderWords.h"

namespace cvp {
namespace {

using Lines = std::vector<std::string>;

// A subject counts as one part of several when a round or square bracket holds part/total with a
// total above 1 and a part from 1 up to that total: 3/7 passes, while 1/1, 0/7 and 2/1 do not. A
// bracket that holds something else is passed over on either side of the real one, and text after
// the total, as in "4/9 yEnc", does no harm.
TEST(ComposeText, MultiPartSubjects) {
    const struct {
        const char* subject;
        bool multi;
    } cases[] = {
        {"Pictures (3/7)", true},        {"Pictures [03/12]", true},   {"Pictures (1/1)", false},
        {"Pictures (0/7)", false},       {"Notes (draft)", false},     {"Pictures (2/5) (draft)", true},
        {"no brackets", false},          {"broken 3/7)", false},       {"x (3 of 7)", false},
        {"x (a/b) [2/3]", true},         {"x [2/3] (a/b)", true},      {"x (2/1)", false},
        {"  x (4/9)  ", true},           {"x (4/9 yEnc)", true},       {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMultiPart(c.subject), c.multi) << c.subject;
}

// A prefix is recognised by its colon, in either letter case and without a blank after it, and
// "SV:" counts too; so "Reply" still gets "Re: ". A subject with part numbers such as (3/7) also
// gets " (1/1)" at its end, because the reply is a single article; one that already reads (1/1) is
// left as it is.
TEST(ComposeText, ReplySubjects) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"Re: Hello", "Re: Hello"},
        {"SV: Hej", "SV: Hej"},
        {"re: x", "re: x"},
        {"Hello", "Re: Hello"},
        {"Holiday pictures (3/7)", "Re: Holiday pictures (3/7) (1/1)"},
        {"Holiday pictures (1/1)", "Re: Holiday pictures (1/1)"},
        {"RE:no blank", "RE:no blank"},
        {"Reply", "Re: Reply"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplySubject(c.in), c.out) << c.in;
}

// The answered article's own id goes last, after the trimmed older references. Ids that begin with
// a tilde are dropped, and the blanks between the remaining ids shrink to one only when something
// was dropped.
TEST(ComposeText, ReplyReferences) {
    EXPECT_EQ(ReplyReferences("", "<a@x>"), "<a@x>");
    EXPECT_EQ(ReplyReferences("  <r1@x> <r2@x> ", "<a@x>"), "<r1@x> <r2@x> <a@x>");
    EXPECT_EQ(ReplyReferences("<~tilde@x> <r1@x>", "<a@x>"), "<r1@x> <a@x>");
    EXPECT_EQ(DropTildeReferences("<r1@x>  <~t@x>   <r2@x>"), "<r1@x> <r2@x>");
    EXPECT_EQ(DropTildeReferences("<r1@x>  <r2@x>"), "<r1@x>  <r2@x>");  // untouched without "<~"
}

// The parameter is found whatever its letter case, with blanks around the equals sign, on a folded
// continuation line and beside a trailing comment. A charset= inside the quoted name parameter or
// in another field must not be taken for it, and reading stops at the first empty line, where the
// header ends. Without a match the result is empty.
TEST(ComposeText, CharsetParameterOfContentType) {
    const struct {
        Lines header;
        const char* charset;
    } cases[] = {
        {{"Subject: x", "Content-Type: text/plain; charset=\"iso-8859-1\""}, "iso-8859-1"},
        {{"Content-Type: text/plain; charset=us-ascii; format=flowed"}, "us-ascii"},
        {{"content-type: text/plain;", "\tcharset=UTF-8"}, "UTF-8"},
        {{"Content-Type: text/plain; format=flowed; CHARSET = koi8-r "}, "koi8-r"},
        {{"Content-Type: text/plain; name=\"a;charset=x\"; charset=utf-8"}, "utf-8"},
        {{"Content-Type : text/plain; charset=koi8-r (Cyrillic)"}, "koi8-r"},
        {{"X-Note: charset=utf-8", "Content-Type: text/plain"}, ""},
        {{"Subject: x", "", "Content-Type: text/plain; charset=utf-8"}, ""},  // body, not header
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentTypeCharset(c.header), c.charset) << (c.header.empty() ? "" : c.header.back());
}

// Only a blank ends a word, so a tab inside it stays: "a\tb c" gives "a\tb". In front of the word,
// tabs and the control character \x01 are skipped as well as blanks.
TEST(ComposeText, GetNextWord) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"hello world", "hello"}, {"  \t hello", "hello"}, {"a\tb c", "a\tb"},
        {"", ""},                 {"   ", ""},             {"one", "one"},
        {"\x01x y", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetNextWord(c.in), c.out) << c.in;
}

// An empty or blank template falls back to the built-in sentence. Variable names match in either
// letter case, but the line break variable needs its capital B: the lower-case spelling stays in
// the text as it is.
TEST(ComposeText, Attribution) {
    AttributionValues v{"01/02/2027 10:00:00", "Jane Roe <jane@example.com>", "Hello", "<m@x>"};
    EXPECT_EQ(AttributionLines("", v), Lines{"On 01/02/2027 10:00:00, Jane Roe wrote:"});
    EXPECT_EQ(AttributionLines("   ", v), Lines{"On 01/02/2027 10:00:00, Jane Roe wrote:"});
    EXPECT_EQ(AttributionLines("<name> said on <DATE>:<Break><Break>", v),
              (Lines{"Jane Roe said on 01/02/2027 10:00:00:", "", ""}));
    EXPECT_EQ(AttributionLines("<Name><break>x", v), Lines{"Jane Roe<break>x"});
    EXPECT_EQ(AttributionLines("<SENDER> / <subject> / <msgid>", v),
              Lines{"Jane Roe <jane@example.com> / Hello / <m@x>"});
    // A value that itself reads like a later variable is not replaced again
    // only for variables replaced before it.
    AttributionValues odd{"D", "x@y", "<MsgID>", "<id@x>"};
    // The address has no name part, so Name becomes empty. The subject's own text is the MsgID
    // variable, which is replaced after Subject and therefore turns into the message id.
    EXPECT_EQ(AttributionLines("<Name>|<Subject>", odd), Lines{"|<id@x>"});
}

// The name is the text in front of the angle bracket; a bare address, or one with nothing before
// the bracket, gives an empty name rather than the address.
TEST(ComposeText, SenderName) {
    EXPECT_EQ(SenderName("Jane Roe <jane@example.com>"), "Jane Roe");
    EXPECT_EQ(SenderName("jane@example.com"), "");
    EXPECT_EQ(SenderName("<jane@example.com>"), "");
    EXPECT_EQ(SenderName("\"Jane\"<j@x>"), "\"Jane");  // the character before "<" goes
}

// The second argument of QuoteLines decides whether quoting stops at the signature separator "--
// ". When it does not stop there, the separator loses its trailing blank and is quoted as "> --".
TEST(ComposeText, QuotingExamples) {
    QuoteOptions o;
    o.LineWrapping = false;
    const Lines body{"Hello", "", "> earlier", "-- ", "Signature"};
    EXPECT_EQ(QuoteLines(body, true, o), (Lines{"> Hello", "> ", ">> earlier"}));
    EXPECT_EQ(QuoteLines(body, false, o), (Lines{"> Hello", "> ", ">> earlier", "> --", "> Signature"}));

    o.LineWrapping = true;
    o.WrapColumn = 20;
    // The column counts the prefix: "> aaa bbb ccc ddd" has 17 characters, and " eee" would make
    // 21, over the 20 allowed.
    EXPECT_EQ(QuoteLines({"aaa bbb ccc ddd eee fff ggg"}, true, o), (Lines{"> aaa bbb ccc ddd", "> eee fff ggg"}));
    // The rest of a wrapped line is held and joined with the line after it: "> eee fff ggg hh ii"
    // has 19 characters and fits. A line that is already quoted ends the paragraph instead, as the
    // next case shows.
    EXPECT_EQ(QuoteLines({"aaa bbb ccc ddd eee fff ggg", "hh ii"}, true, o),
              (Lines{"> aaa bbb ccc ddd", "> eee fff ggg hh ii"}));
    EXPECT_EQ(QuoteLines({"aaa bbb ccc ddd eee fff ggg", "> x"}, true, o),
              (Lines{"> aaa bbb ccc ddd", "> eee fff ggg", ">> x"}));
    o.WrapColumn = 5;
    EXPECT_EQ(QuoteLines({"a b"}, true, o), Lines{"> a b"});

    QuoteOptions d;
    EXPECT_EQ(QuoteLines({"--", "text"}, true, d), (Lines{"> --", "> text"}));  // "--" is no signature
    // A quote mark counts only in the first column. With blanks before it the line is ordinary
    // text: the blanks go and the full "> " is put in front, instead of the bare ">" that a quoted
    // line gets.
    EXPECT_EQ(QuoteLines({"  > not quoted"}, true, d), Lines{"> > not quoted"});
    EXPECT_EQ(QuoteLines({": colon", "| bar"}, true, d), (Lines{">: colon", ">| bar"}));
    d.WrapColumn = 10;
    // A word longer than the column is not cut; it stands alone on its line.
    EXPECT_EQ(QuoteLines({"supercalifragilistic word"}, true, d), (Lines{"> supercalifragilistic", "> word"}));

    QuoteOptions none;
    none.ReplyPrefix = "";
    // An empty prefix indents by five blanks, and quoted and empty lines are then treated like any
    // other.
    EXPECT_EQ(QuoteLines({"text", "> quoted", ""}, true, none), (Lines{"     text", "     > quoted", "     "}));
}

// The column is 76, yet a line may hold 77 characters: 38 + 1 + 38 stays whole, while 39 + 1 + 38
// = 78 breaks at the blank. The 38-character tail is held back to be joined with the following
// line, which is why "next" lands behind it.
TEST(ComposeText, WrapBody) {
    const std::string w76(76, 'a');
    const std::string words77 = std::string(38, 'b') + " " + std::string(38, 'c');  // 77 characters
    const std::string words78 = std::string(39, 'b') + " " + std::string(38, 'c');  // 78 characters
    const struct {
        const char* name;
        Lines in;
        std::string prefix;
        Lines out;
    } cases[] = {
        {"76 stays", {w76}, ">", {w76}},
        {"77 is wrapped into one line of W+1", {words77}, ">", {words77}},
        {"77 wraps; the tail is held", {words78}, ">", {std::string(39, 'b'), std::string(38, 'c')}},
        {"a wrapped line may reach W+1",
         {std::string(70, 'x') + " " + std::string(6, 'y') + " zz"},
         ">",
         {std::string(70, 'x') + " " + std::string(6, 'y'), "zz"}},
        {"long word alone", {std::string(90, 'L') + " a"}, ">", {std::string(90, 'L'), "a"}},
        {"leading blanks go", {"    " + words78}, ">", {std::string(39, 'b'), std::string(38, 'c')}},
        {"reflow joins the held tail", {words78, "next"}, ">", {std::string(39, 'b'), std::string(38, 'c') + " next"}},
        {"blank ends the paragraph", {words78, "", "x"}, ">", {std::string(39, 'b'), std::string(38, 'c'), "", "x"}},
        {"quoted line after a held tail is joined",
         {words78, "> q"},
         ">",
         {std::string(39, 'b'), std::string(38, 'c') + " > q"}},
        {"quoted long line stays", {"> " + words78}, ">", {"> " + words78}},
        {"empty prefix wraps nothing", {words77 + " more"}, "", {words77 + " more"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapBody(c.in, c.prefix, 76), c.out) << c.name;
}

// 15 words take 74 characters and a 16th would make 79, so the line breaks into 15 and 4 words.
// Counted in bytes, only 8 words (71 bytes) would fit and there would be three lines.
TEST(ComposeText, WrapCountsCharactersNotBytes) {
    std::string line;
    for (int i = 0; i < 19; ++i)
        line += "äöüé ";  // 5 characters, 9 bytes
    line.pop_back();       // 94 characters
    const Lines out = WrapBody({line}, ">", 76);
    for (const auto& l : out)
        EXPECT_LE(CharCount(l), 77u) << l;
    EXPECT_EQ(out.size(), 2u);
}

// The part number is padded with zeros to the width of the total, but a total of 1000 gets no
// padding at all.
TEST(ComposeText, PartNumbers) {
    const struct {
        std::size_t part, total;
        const char* text;
    } cases[] = {{1, 5, "1"}, {1, 12, "01"}, {12, 12, "12"}, {1, 120, "001"}, {12, 120, "012"}, {1, 1000, "1"}, {7, 9, "7"}};
    for (const auto& c : cases)
        EXPECT_EQ(PartNumberText(c.part, c.total), c.text) << c.part << "/" << c.total;
    EXPECT_EQ(PartSubject("File", 3, 12), "File (03/12)");
    // One text line and its empty line with 4998 / 4999 encoded lines.
    EXPECT_EQ(PartCount(2 + 4998), 1u);
    EXPECT_EQ(PartCount(2 + 4999), 2u);
}

// An empty signature adds neither the empty line nor the separator. JoinCrLf ends the last line
// too.
TEST(ComposeText, SignatureAndCrLf) {
    EXPECT_EQ(WithSignature({"a"}, {}), Lines{"a"});
    EXPECT_EQ(WithSignature({"a"}, {"Sig"}), (Lines{"a", "", "-- ", "Sig"}));
    EXPECT_EQ(JoinCrLf({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

// A stored body loses the signature block Send added, and only that block,
// also when the profile's signature changed since it was sent.
TEST(ComposeText, WithoutSignatureTakesOffOnlyTheAddedBlock) {
    const Lines sig{"Jane", "Choir"};
    // The block is found by its separator, not by its text, so an older signature goes as well. It
    // needs an empty line before "-- " and a profile that has a signature; without either the body
    // stays whole.
    const struct {
        Lines body, signature, left;
    } cases[] = {
        {{"a", "", "-- ", "Jane", "Choir"}, sig, {"a"}},
        {{"", "-- ", "Jane", "Choir"}, sig, {}},
        {WithSignature({"a", "", "b"}, sig), sig, {"a", "", "b"}},
        {{"a", "", "-- ", "Jane", "Choir", ""}, sig, {"a"}},                             // an empty line after it
        {{"a", "", "-- ", "Jane", "Band"}, sig, {"a"}},                                  // the signature sent before
        {{"a", "", "-- ", "b", "", "-- ", "Jane", "Band"}, sig, {"a", "", "-- ", "b"}},  // only the last block
        {{"a", "", "--", "Jane", "Choir"}, sig, {"a", "", "--", "Jane", "Choir"}},       // no separator
        {{"a", "x", "-- ", "Jane", "Choir"}, sig, {"a", "x", "-- ", "Jane", "Choir"}},   // no empty line
        {{"a", "", "-- "}, {}, {"a", "", "-- "}},                                        // the profile has none
        {{"Choir"}, sig, {"Choir"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutSignature(c.body, c.signature), c.left) << ::testing::PrintToString(c.body);
}

}  // namespace
}  // namespace cvp

namespace cvp {
namespace {

// Encoded words carry their own charset, so the second argument matters only for raw bytes: \xf6
// becomes an o with two dots when read as iso-8859-1.
TEST(ComposeText, EncodedHeaderTextsAreDecodedForTheAttribution) {
    const struct {
        const char *raw, *charset, *text;
    } cases[] = {
        {"=?iso-8859-1?q?J=F6rg_M=FCller?= <j@x>", "", "Jörg Müller <j@x>"},
        {"=?utf-8?b?R3LDvMOfZQ==?=", "", "Grüße"},
        {"plain <p@x>", "", "plain <p@x>"},
        {"K\xf6ln", "iso-8859-1", "Köln"},  // raw bytes of the article's charset
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeaderTextToUtf8(c.raw, c.charset), c.text) << c.raw;
    AttributionValues v{"d", HeaderTextToUtf8("=?iso-8859-1?q?J=F6rg?= <j@x>"), "s", "<m>"};
    EXPECT_EQ(AttributionLines("<Name>", v), std::vector<std::string>{"Jörg"});
}

}  // namespace
}  // namespace cvp
