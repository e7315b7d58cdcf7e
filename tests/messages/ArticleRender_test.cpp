// The viewer's article document: its RTF (golden, read back by unrtf), the
// text shown on screen, charsets, quote levels, signatures, emphasis, links,
// the attachment list and inline text attachments.
#include "messages/ArticleRender.h"

#include <gtest/gtest.h>

#include "core/text/CodePages.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::TempDir;
using test::WriteFile;

ViewerStyle TestStyle() {
    ViewerStyle s;
    s.Head = {"Arial", 10, 0x808080, false, false};
    s.Text = {"Arial", 10, 0x000000, false, false};
    s.Quote = {"Courier New", 9, 0x808000, false, true};
    s.Sig = {"Arial", 8, 0x000000, false, true};
    s.NFO = {"Terminal", 9, 0x000000, true, false};
    s.QuoteL2 = 0x000080;
    s.QuoteL3 = 0x800080;
    s.QuoteL4 = 0x800000;
    s.GlobalCharSet = 1;
    return s;
}

std::string Fixture(const std::string& name) { return std::string(CVP_TEST_SOURCE_DIR) + "/fixtures/" + name; }

// The text unrtf reads back from an RTF text.
std::string Unrtf(const std::string& rtf) {
    TempDir dir("unrtf");
    WriteFile(dir / "a.rtf", rtf);
    int status = -1;
    std::string out = RunCommand("unrtf --text --nopict " + (dir / "a.rtf").string() + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << "unrtf must be installed (scripts/deps.sh)";
    // Drop unrtf's comment block.
    std::string text;
    for (const std::string& line : ArticleLinesOf(out))
        if (line.rfind("###", 0) != 0 && line.rfind("-----", 0) != 0)
            text += line + "\n";
    return text;
}

const char* kBody =
    "Plain line with {braces} and a \\backslash\\\r\n"
    "> level one\r\n"
    ">> level two\r\n"
    ">>> level three\r\n"
    ">>>> level four\r\n"
    ">>>>> level five\r\n"
    "> > spaced is level one\r\n"
    ": colon line\r\n"
    "| bar line\r\n"
    "Caf\xe9 8-bit\r\n"
    "--\r\n"
    "still body\r\n"
    "-- \r\n"
    "sig line\r\n"
    "> quoted in sig\r\n";

ArticleInput Input() {
    ArticleInput in;
    in.HeaderText = "From: A <a@b>\r\nSubject: test\r\nContent-Type: text/plain; charset=iso-8859-1\r\n";
    in.MessageTxt = kBody;
    in.ShowHeaders = true;
    in.ShowEmphasis = false;
    return in;
}

TEST(ArticleRender, GoldenRtfOfKindsAndEscapes) {
    ArticleInput in = Input();
    AttachmentEntry a;
    a.FileName = "info.nfo";
    in.Attachments.push_back(a);
    InlineAttachment nfo;
    nfo.FileName = "info.nfo";
    nfo.Found = true;
    nfo.Bytes = "\xc9\xcd\xbb NFO\r\n\xc8\xcd\xbc\r\n";
    in.Inline.push_back(nfo);
    InlineAttachment gone;
    gone.FileName = "gone.txt";
    gone.BodyDeleted = true;
    in.Inline.push_back(gone);
    const ArticleDocument doc = BuildArticleDocument(in, 1);
    const std::string rtf = ArticleRtf(doc, TestStyle());
    EXPECT_EQ(rtf, ReadFile(Fixture("kinds.rtf")));

    const std::string text = Unrtf(rtf);
    for (const char* want : {"Subject: test", "Plain line with {braces} and a \\backslash\\", ">> level two",
                             ": colon line", "| bar line", "sig line", "> quoted in sig",
                             "This message contains the following attachments:", "info.nfo (Not saved)", "NFO",
                             "gone.txt not found and body is deleted!"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // The 8-bit byte reaches unrtf as the byte it was.
    EXPECT_NE(text.find("Caf"), std::string::npos);
}

TEST(ArticleRender, ParagraphKindsFollowQuotesAndSignature) {
    ArticleInput in = Input();
    in.ShowHeaders = false;
    const ArticleDocument doc = BuildArticleDocument(in, 1);
    std::vector<ParaKind> kinds;
    for (const DocItem& d : doc.Items)
        kinds.push_back(d.Kind);
    using K = ParaKind;
    EXPECT_EQ(kinds, (std::vector<K>{K::Text, K::Quote, K::QuoteL2, K::QuoteL3, K::QuoteL4, K::Quote, K::Quote,
                                     K::Text, K::Text, K::Text, K::Text, K::Text, K::Signature, K::Signature,
                                     K::Quote}));
    // The 8-bit line is shown by its charset.
    EXPECT_EQ(doc.Items[9].Text, "Caf\xc3\xa9 8-bit");

    in.ShowQuotedText = false;
    const ArticleDocument noQuotes = BuildArticleDocument(in, 1);
    ASSERT_EQ(noQuotes.Items.size(), 8u);
    EXPECT_EQ(noQuotes.Items[1].Bytes, ": colon line");
}

TEST(ArticleRender, CharsetLineDecidesFontTableAndScreenText) {
    const ViewerStyle s = TestStyle();
    ArticleInput in;
    in.MessageTxt = "x\r\n";
    EXPECT_NE(ArticleRtf(BuildArticleDocument(in, 1), s).find("{\\f0\\fnil\\fcharset1 Arial;}"), std::string::npos);

    in.HeaderText = "Subject: t\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\nX-Other: charset=iso-8859-2\r\n";
    in.MessageTxt = "\xc3\xa9t\xc3\xa9 \xe2\x82\xac\r\n";
    ArticleDocument doc = BuildArticleDocument(in, 1);
    EXPECT_EQ(doc.Charset.CodePage, 65001);
    const std::string rtf = ArticleRtf(doc, s);
    EXPECT_NE(rtf.find("{\\f1\\fnil\\cpg65001 Arial;}"), std::string::npos);
    EXPECT_NE(rtf.find("{\\f4\\fnil\\fcharset1 Terminal;}"), std::string::npos);
    EXPECT_NE(rtf.find("\\'c3\\'a9t\\'c3\\'a9"), std::string::npos);
    EXPECT_EQ(doc.Items[0].Text, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac");

    // A body that is not UTF-8 under no charset reads as Windows-1252.
    in.HeaderText.clear();
    in.MessageTxt = "\x80 5\r\n";
    EXPECT_EQ(BuildArticleDocument(in, 1).Items[0].Text, "\xe2\x82\xac 5");
}

TEST(ArticleRender, Iso2022JpBecomesShiftJisInRtfAndUnicodeOnScreen) {
    const std::string unicode = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e ok";  // Japanese word + " ok"
    std::string jis, sjis;
    ASSERT_TRUE(ConvertCharset(unicode, "utf-8", "iso-2022-jp", jis));
    ASSERT_TRUE(ConvertCharset(unicode, "utf-8", "shift_jis", sjis));
    EXPECT_EQ(Iso2022JpToShiftJis(jis), sjis);

    ArticleInput in;
    in.HeaderText = "Content-Type: text/plain; charset=ISO-2022-JP\r\n";
    in.MessageTxt = jis + "\r\n";
    const ArticleDocument doc = BuildArticleDocument(in, 1);
    EXPECT_EQ(doc.Charset.CodePage, 932);
    EXPECT_EQ(doc.Items[0].Bytes, sjis);
    EXPECT_EQ(doc.Items[0].Text, unicode);
    EXPECT_NE(ArticleRtf(doc, TestStyle()).find("\\cpg932"), std::string::npos);
}

TEST(ArticleRender, EmptyArticleIsTablesOnly) {
    const std::string rtf = ArticleRtf(BuildArticleDocument(ArticleInput{}, 1), TestStyle());
    const std::size_t tables = rtf.find("}\r\n", rtf.find("{\\colortbl"));
    ASSERT_NE(tables, std::string::npos);
    EXPECT_EQ(rtf.substr(tables), "}\r\n}");
}

TEST(ArticleRender, EmphasisExamples) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" *bold* ", " \\b bold\\b0  "},
        {" /x/,", " \\i x\\i0 ,"},
        {"a*b*", "a*b*"},
        {"x * y", "x * y"},
        {" *a *b", " *a *b"},
        {"one *two* /three/ _four_.", "one \\b two\\b0  \\i three\\i0  \\ul four\\ul0 ."},
        {"see http://host/path/x", "see http://host/path/x"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {" *a", " *a"},
        {"*start* of text", "\\b start\\b0  of text"},
        {"*two\nlines*", "*two\nlines*"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BodyTextEmphasis(c.in), c.out) << c.in;

    const std::vector<StyledRun> runs = EmphasisRuns("a *b* _c_");
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1].Text, "b");
    EXPECT_EQ(runs[1].Style, kEmBold);
    EXPECT_EQ(runs[3].Text, "c");
    EXPECT_EQ(runs[3].Style, kEmUnderline);
}

TEST(ArticleRender, MarkupInBodiesStaysText) {
    ArticleInput in;
    in.MessageTxt = "<b>not bold</b> &amp;\r\n{\\rtf1\\b rtf}\r\n";
    const ArticleDocument doc = BuildArticleDocument(in, 1);
    ASSERT_EQ(doc.Items.size(), 2u);
    EXPECT_EQ(doc.Items[0].Text, "<b>not bold</b> &amp;");
    const std::string rtf = ArticleRtf(doc, TestStyle());
    EXPECT_NE(rtf.find("\\{\\\\rtf1\\\\b rtf\\}"), std::string::npos);
    const std::string back = Unrtf(rtf);
    EXPECT_NE(back.find("{\\rtf1\\b rtf}"), std::string::npos) << back;
}

TEST(ArticleRender, LinksBySchemeAndWhatAClickDoes) {
    struct Case {
        const char* text;
        std::vector<std::string> targets;
    } cases[] = {
        {"go to http://a.example/x?y=1&z=2.", {"http://a.example/x?y=1&z=2"}},
        {"HTTPS://B.example, ftp://c.example/f", {"HTTPS://B.example", "ftp://c.example/f"}},
        {"mail mailto:me@x.example or news:<abc@d> and nntp://h/g", {"mailto:me@x.example", "news:<abc@d>", "nntp://h/g"}},
        {"www.example.org/page)", {"http://www.example.org/page"}},
        {"javascript:alert(1) file:///etc/passwd xhttp://no", {}},
        {"http:// alone", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const LinkSpan& l : FindLinks(c.text))
            got.push_back(l.Target);
        EXPECT_EQ(got, c.targets) << c.text;
    }
    EXPECT_EQ(ClassifyLink("http://x"), LinkAction::Open);
    EXPECT_EQ(ClassifyLink("HTTPS://x"), LinkAction::Open);
    EXPECT_EQ(ClassifyLink("ftp://x"), LinkAction::Open);
    EXPECT_EQ(ClassifyLink("mailto:a@b"), LinkAction::Open);
    EXPECT_EQ(ClassifyLink("NEWS:abc@d"), LinkAction::ShowMessage);
    EXPECT_EQ(ClassifyLink("nntp:x"), LinkAction::ShowMessage);
    EXPECT_EQ(ClassifyLink("file:///etc/passwd"), LinkAction::Ignore);
    EXPECT_EQ(ClassifyLink("javascript:x"), LinkAction::Ignore);
    EXPECT_EQ(ClassifyLink("/usr/share/app.desktop"), LinkAction::Ignore);
    EXPECT_EQ(ClassifyLink("http://"), LinkAction::Ignore);

    const std::vector<LinkSpan> bracketed = FindLinks("see <http://x.example/a\"b> now");
    ASSERT_EQ(bracketed.size(), 1u);
    EXPECT_EQ(bracketed[0].Target, "http://x.example/a");
}

TEST(ArticleRender, AHugeBodyIsShownUpToTheCapsWithANote) {
    const std::string note = "[The message is larger than the viewer shows: only its start is listed]";
    std::string line100(98, 'a');
    line100 += "\r\n";
    std::string longLine;
    while (longLine.size() < (3u << 20)) longLine += "\xc3\xa9";  // two-byte characters, no line end
    struct Case {
        const char* name;
        std::string body;
        std::size_t wantLines;      // body paragraphs shown
        std::size_t wantBytesMax;   // their bytes
        bool cut;
    } cases[] = {
        {"16 MiB of empty lines", std::string(16u << 20, '\n'), kMaxShownLines, kMaxShownLines, true},
        {"2 MiB of 100-byte lines", [&] {
             std::string b;
             while (b.size() < (2u << 20)) b += line100;
             return b;
         }(), (1u << 20) / 100, 1u << 20, true},
        {"one 3 MiB line", longLine, 1, 1u << 20, true},
        {"a body under the caps", line100 + line100 + "end", 3, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArticleInput in;
        in.HeaderText = "Subject: s\r\n";
        in.MessageTxt = c.body;
        const ArticleDocument doc = BuildArticleDocument(in, 1);
        std::size_t lines = 0, bytes = 0;
        for (const DocItem& d : doc.Items)
            if (d.Kind == ParaKind::Text) {
                ++lines;
                bytes += d.Bytes.size() + 2;
            }
        EXPECT_EQ(lines, c.wantLines);
        EXPECT_LE(bytes, c.wantBytesMax + 2 * c.wantLines);
        const bool noted = !doc.Items.empty() && doc.Items[doc.EmphasisEnd - 1].Text == note;
        EXPECT_EQ(noted, c.cut);
    }
    // A line cut by bytes ends on a whole character.
    ArticleInput in;
    in.MessageTxt = longLine;
    const ArticleDocument doc = BuildArticleDocument(in, 1);
    ASSERT_FALSE(doc.Items.empty());
    EXPECT_EQ(doc.Items[0].Bytes.size() % 2, 0u);
    EXPECT_EQ(doc.Items[0].Bytes.size(), 1u << 20);
    EXPECT_EQ(ShownPart("a\r\nb\r\nc", 100, 2), "a\r\nb\r\n");
    EXPECT_EQ(ShownPart("a\r\nb", 100, 2), "a\r\nb");
    EXPECT_EQ(ShownPart("abc\ndef", 5, 10), "abc\n");
    EXPECT_EQ(ShownPart("ab\r\ncd", 3, 10), "ab\r");  // a line end split by the cap stays inside it
}

TEST(ArticleRender, LinksInALineOfUnclosedBracketsAreSoughtOnce) {
    // Each "news:<" used to be followed by a search to the end of the line:
    // a long line of them took a quadratic time. Now a search ends where a
    // link would end; the results are those of short lines.
    std::string line;
    while (line.size() < (1u << 20)) line += "news:<";
    EXPECT_TRUE(FindLinks(line).empty());
    std::string spaced;
    while (spaced.size() < (1u << 20)) spaced += "nntp:<id@x ";
    EXPECT_TRUE(FindLinks(spaced).empty());
    const std::vector<LinkSpan> mixed = FindLinks("news:<a@b news:<c@d> http://e.example/<f");
    std::vector<std::string> targets;
    for (const LinkSpan& l : mixed)
        targets.push_back(l.Target);
    EXPECT_EQ(targets, (std::vector<std::string>{"news:<c@d>", "http://e.example/"}));
}

TEST(ArticleRender, EmphasisRunsKeepLinksWhole) {
    const std::vector<StyledRun> runs = EmphasisRuns("a _www.x.org_ b *c*");
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1].Text, "www.x.org");
    EXPECT_EQ(runs[1].Style, kEmUnderline);
    EXPECT_EQ(FindLinks(runs[1].Text).at(0).Target, "http://www.x.org");
    EXPECT_EQ(runs[3].Text, "c");
    EXPECT_EQ(runs[3].Style, kEmBold);
}

TEST(ArticleRender, AttachmentEntriesAndHeadingPlacement) {
    AttachmentEntry saved{"a.jpg", "/x/a.jpg", true, "1.5K (1,536 Bytes)"};
    AttachmentEntry moved{"b.jpg", "/x/b.jpg", false, ""};
    AttachmentEntry never{"c.jpg", "", false, ""};
    EXPECT_EQ(AttachmentEntryText(saved), "a.jpg 1.5K (1,536 Bytes) (Saved as: /x/a.jpg)");
    EXPECT_EQ(AttachmentEntryText(moved), "b.jpg (Moved/Deleted)");
    EXPECT_EQ(AttachmentEntryText(never), "c.jpg (Not saved)");

    ArticleInput in;
    in.Attachments = {never};
    const std::string rtf = ArticleRtf(BuildArticleDocument(in, 1), TestStyle());
    // The heading is the first paragraph: no empty paragraph before it.
    EXPECT_NE(rtf.find("}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20 This message"), std::string::npos) << rtf;
    in.MessageTxt = "body\r\n";
    const std::string rtf2 = ArticleRtf(BuildArticleDocument(in, 1), TestStyle());
    EXPECT_NE(rtf2.find("body\\par\r\n\\par\\cf1\\f0\\fs20 This message"), std::string::npos) << rtf2;

    EXPECT_TRUE(IsInlineTextAttachment("X.NFO"));
    EXPECT_TRUE(IsInlineTextAttachment("a.sfv"));
    EXPECT_FALSE(IsInlineTextAttachment("a.nfo.rar"));
    EXPECT_FALSE(IsInlineTextAttachment("nfo"));
}

}  // namespace
}  // namespace cvp
