#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text/ArticleText.h"
#include "core/text/LineSplit.h"
#include "support/MimeTexts.h"

using namespace cvp;

namespace {

// Headers, an empty line, the body; returns the body start index too.
TextLines Article(const TextLines& headers, const TextLines& body, int& bodyStart) {
    TextLines all = headers;
    bodyStart = static_cast<int>(all.size());
    all.push_back("");
    all.insert(all.end(), body.begin(), body.end());
    return all;
}

TextLines Extract(const TextLines& headers, const TextLines& body) {
    int start = 0;
    TextLines article = Article(headers, body, start);
    TextLines result{"stale"};
    ExtractArticleText(article, start, result);
    return result;
}

const TextLines kPlain = {"From: a@b", "Subject: s", "Message-ID: <1@x>"};

std::string JoinLines(const TextLines& lines, const char* sep) {
    std::string s;
    for (std::size_t i = 0; i < lines.size(); ++i)
        s += (i ? sep : "") + lines[i];
    return s;
}

}  // namespace

TEST(ArticleText, AttachmentsAndEncodedBodiesGiveNoText) {
    EXPECT_TRUE(Extract({"Subject: s", "Content-Disposition: attachment; filename=a.bin"}, {"data"}).empty());
    EXPECT_TRUE(Extract(kPlain, {"begin 644 picture.jpg", "#86)C", "`", "end"}).empty());
    // A begin line that no uuencoded data follow is prose.
    EXPECT_EQ(Extract(kPlain, {"begin 644 is how the mode is set", "in the shell."}),
              (TextLines{"begin 644 is how the mode is set", "in the shell."}));
    EXPECT_TRUE(Extract(kPlain, {"=ybegin part=1 line=128 size=5000 name=a.bin", "xyz"}).empty());
    // A block further down the body is not recognised: all lines come back.
    EXPECT_EQ(Extract(kPlain, {"Hello", "begin 644 a.jpg", "M86)C"}), (TextLines{"Hello", "begin 644 a.jpg", "M86)C"}));
    // The article's own header block decides, whatever order its fields have.
    EXPECT_TRUE(
        Extract({"Content-Transfer-Encoding: quoted-printable", "Content-Disposition: attachment"}, {"a=3Db"}).empty());
    EXPECT_TRUE(
        Extract({"MIME-Version: 1.0", "Content-Type: image/jpeg; name=a.jpg", "Content-Transfer-Encoding: base64"},
                {"/9j/4AAQ"})
            .empty());
    // Words in the body or in other fields decide nothing.
    EXPECT_EQ(Extract({"Subject: Content-Disposition: attachment"}, {"Content-Disposition: attachment", "text"}),
              (TextLines{"Content-Disposition: attachment", "text"}));
}

TEST(ArticleText, SoftLineBreaks) {
    const TextLines qp = {"Content-Transfer-Encoding: quoted-printable"};
    EXPECT_EQ(Extract(qp, {"Hello=", "World"}), (TextLines{"HelloWorld"}));
    EXPECT_EQ(Extract(qp, {"a=3D", "b"}), (TextLines{"a=", "b"}));
    EXPECT_EQ(Extract(qp, {"Hello=  ", "World="}), (TextLines{"HelloWorld"}));
    // Soft line breaks are quoted-printable's only.
    EXPECT_EQ(Extract(kPlain, {"Hello=", "World"}), (TextLines{"Hello=", "World"}));
    // Decoded line breaks split the line.
    EXPECT_EQ(Extract(qp, {"one=0D=0Atwo", "three"}), (TextLines{"one", "two", "three"}));
    // The text has no line after its last line break; its own empty lines stay.
    EXPECT_TRUE(Extract(kPlain, {}).empty());
    EXPECT_EQ(Extract(qp, {"a", "", ""}), (TextLines{"a", "", ""}));
}

TEST(ArticleText, MultipartTakesTextPartsOnly) {
    const TextLines headers = {"Subject: s", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"XyZ\""};
    const TextLines body = {
        "This is a multi-part message.",
        "--XyZ",
        "Content-Type: text/plain; charset=us-ascii",
        "Content-Transfer-Encoding: 7bit",
        "",
        "Line one",
        "---- a rule ----",
        "-- ",
        "Signature",
        "--XyZ",
        "Content-Type: application/octet-stream; name=\"a.bin\";",
        " x-extra=1",
        "Content-Transfer-Encoding: base64",
        "",
        "TWFu",
        "--XyZ--",
    };
    EXPECT_EQ(Extract(headers, body), (TextLines{"", "Line one", "---- a rule ----", "-- ", "Signature"}));

    // A part whose first line is no header line has none: it is text. The
    // header block of a part ends at its first line that is no header line;
    // text/x-... parts are text; only a delimiter line ends a part.
    const TextLines body2 = {
        "--XyZ", "plain part", "--XyZ", "Content-Type: text/x-foo;", "  charset=latin1", "MIME-Version: 1.0",
        "text", "XyZ inside", "after", "--XyZ--",
    };
    EXPECT_EQ(Extract(headers, body2), (TextLines{"", "plain part", "", "text", "XyZ inside", "after"}));

    // Quoted-printable text parts are decoded.
    const TextLines body3 = {"--XyZ", "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "",
                             "caf=E9 =", "ok", "--XyZ--"};
    EXPECT_EQ(Extract(headers, body3), (TextLines{"", "caf\xE9 ok"}));
}

TEST(ArticleText, TextBeforeEncodedBlock) {
    const TextLines lines = {"Subject: s", "", "Hi", "there", "BEGIN 644 a.jpg", "#86)C", "end"};
    TextLines result{"kept"};
    ExtractTextBeforeEncoded(lines, 1, result);
    EXPECT_EQ(result, (TextLines{"kept", "Hi", "there"}));
    result.clear();
    ExtractTextBeforeEncoded({"h", "", "x", "=yBegin line=128", "y"}, 1, result);
    EXPECT_EQ(result, (TextLines{"x"}));
    result.clear();
    // "begin" without digits at 7 and 8 is text.
    ExtractTextBeforeEncoded({"", "begin here", "begin 6x4"}, 0, result);
    EXPECT_EQ(result, (TextLines{"begin here", "begin 6x4"}));
    result.clear();
    // Nor is a begin line that no uuencoded data follow.
    ExtractTextBeforeEncoded({"", "begin 644 is how you set it", "then", "begin 644 a", "#86)C"}, 0, result);
    EXPECT_EQ(result, (TextLines{"begin 644 is how you set it", "then"}));
    result.clear();
    ExtractTextBeforeEncoded({"a"}, 5, result);
    EXPECT_TRUE(result.empty());
}

// The text of every article of the table, exactly as Python's email package
// reads it: only a Content-Type field of the header block makes an article
// or a part multipart, only a delimiter line ends a part, only the part's own
// Content-Transfer-Encoding decodes it (an 8bit text keeps its "=41", its
// lines ending in "=" and its signature mark, whatever words it holds), only
// the part's own charset reads its bytes, and no empty line is added at the
// end. A single-part Base64 body comes back as its lines, for the caller to
// decode.
TEST(ArticleText, DecodesAsItsTransferEncodingSaysLikePython) {
    const auto& cases = test::MimeTextCases();
    std::vector<std::string> articles;
    for (const auto& c : cases)
        articles.push_back(test::MimeTextArticle(c));
    const std::vector<TextLines> python = test::PythonTextLines(articles);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const TextLines lines = ArticleLinesOf(articles[i]);
        const auto blank = std::find(lines.begin(), lines.end(), std::string());
        ASSERT_NE(blank, lines.end());
        MimeFieldReader fields;
        for (auto it = lines.begin(); it != blank; ++it)
            fields.Add(*it);
        TextLines text{"stale"};
        ExtractArticleText(lines, static_cast<int>(blank - lines.begin()), text);
        if (BodyLeftInBase64(fields.Fields())) {
            EXPECT_EQ(text, cases[i].Body);
            continue;
        }
        // A text of parts is UTF-8 as it stands (the table's parts without
        // a charset are ASCII); the windows read it so.
        const MimeFields& top = fields.Fields();
        if (TextFromParts(top)) {
            EXPECT_EQ(text, python[i]);
        }
        TextLines shown;
        for (const std::string& line : text)
            shown.push_back(StoredLineToUtf8(line, top.Charset, TextFromParts(top)));
        EXPECT_EQ(shown, python[i]) << JoinLines(shown, "\n") << "\n--- Python:\n" << JoinLines(python[i], "\n");
    }
}

// The charset of a part reads its lines; a line that is not valid in it,
// or a charset that is not known, leaves the bytes as received. A single
// part article is stored as received: the windows read it by its charset.
TEST(ArticleText, PartsAreMadeUtf8FromTheirOwnCharset) {
    const TextLines multi = {"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=b"};
    EXPECT_EQ(Extract(multi, {"--b", "Content-Type: text/plain; charset=x-no-such", "", "caf\xe9", "--b",
                              "Content-Type: text/plain; charset=utf-8", "", "caf\xe9", "--b",
                              "Content-Type: text/plain; charset=windows-1252", "", "caf\xe9 \x80", "--b--"}),
              (TextLines{"", "caf\xe9", "", "caf\xe9", "", "caf\xc3\xa9 \xe2\x82\xac"}));
    EXPECT_EQ(Extract({"MIME-Version: 1.0", "Content-Type: text/plain; charset=iso-8859-2"}, {test::Latin2Line}),
              TextLines{test::Latin2Line});
    // An enclosed message's part too.
    EXPECT_EQ(Extract({"MIME-Version: 1.0", "Content-Type: message/rfc822"},
                      {"Content-Type: text/plain; charset=iso-8859-2", "", test::Latin2Line}),
              (TextLines{"", test::Latin2LineUtf8}));
}

// How the windows read a stored line: a text of parts as UTF-8 where it is
// valid UTF-8, so the parts made UTF-8 read alike whatever charset the
// article's own Content-Type names; elsewhere by that charset, then as
// UTF-8, then as Windows-1252. Texts of parts stored as received by earlier
// runs so keep reading by the article's charset.
TEST(ArticleText, StoredLinesReadAsTheWindowsReadThem) {
    const std::string jis = "\x1b$BF|K\\8l\x1b(B", jisUtf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
    struct Case {
        const char* Name;
        std::string Line, Charset;
        bool FromParts;
        std::string Shown;
    } cases[] = {
        {"a single part by its charset", test::Latin2Line, "iso-8859-2", false, test::Latin2LineUtf8},
        {"a single part by its charset first", "caf\xc3\xa9", "iso-8859-1", false, "caf\xc3\x83\xc2\xa9"},
        {"a part made UTF-8 beside another charset", test::Latin2LineUtf8, "iso-8859-1", true, test::Latin2LineUtf8},
        {"parts as received by an earlier run", test::Latin2Line, "iso-8859-2", true, test::Latin2LineUtf8},
        {"escape sequences of the article's charset", jis, "iso-2022-jp", true, jisUtf8},
        {"no charset: UTF-8", "caf\xc3\xa9", "", true, "caf\xc3\xa9"},
        {"no charset: Windows-1252", "caf\xe9 \x80", "", true, "caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(StoredLineToUtf8(c.Line, c.Charset, c.FromParts), c.Shown);
    }
}

// Whether every ASCII byte of a stored text is shown as that character:
// by the charset of the first Content-Type field, however it is written
// (in any case, folded, among other fields), for none and for UTF-8 and
// the single-byte and EUC charsets, not for those whose bytes of another
// character may be ASCII ones.
TEST(ArticleText, AsciiBytesAreShownAsTheyStandUnderMostCharsets) {
    const std::string mime = "MIME-Version: 1.0\r\n";
    struct Case {
        const char* Charset;
        bool AsIs;
    } cases[] = {
        {"UTF-8", true},        {"utf-8", true},        {"US-ASCII", true},     {"ISO-8859-1", true},
        {"iso-8859-15", true},  {"windows-1252", true}, {"Windows-1254", true}, {"KOI8-R", true},
        {"koi8-u", true},       {"macintosh", true},    {"EUC-JP", true},       {"Shift_JIS", false},
        {"ISO-2022-JP", false}, {"Big5", false},        {"UTF-16", false},      {"UTF-7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Charset);
        const std::string charset = c.Charset;
        EXPECT_EQ(StoredAsciiShownAsIs("Subject: s\r\n" + mime + "Content-Type: text/plain; charset=" + charset +
                                       "\r\n"),
                  c.AsIs);
        EXPECT_EQ(StoredAsciiShownAsIs(mime + "content-type : text/plain;\r\n\tformat=flowed;\r\n charset=\"" +
                                       charset + "\"\r\nX-Other: charset=utf-16\r\n"),
                  c.AsIs);
    }
    // No charset: UTF-8 where valid, else Windows-1252; only the first
    // Content-Type counts, and none after the header block.
    EXPECT_TRUE(StoredAsciiShownAsIs(""));
    EXPECT_TRUE(StoredAsciiShownAsIs("Subject: about charset=utf-16\r\nContent-Type: text/plain\r\n"));
    EXPECT_TRUE(StoredAsciiShownAsIs("Content-Type: text/plain; charset=utf-8\r\nContent-Type: text/plain; "
                                     "charset=utf-16\r\n"));
    EXPECT_FALSE(StoredAsciiShownAsIs("Content-Type: text/plain; charset=utf-16\r\nContent-Type: text/plain; "
                                      "charset=utf-8\r\n"));
    EXPECT_TRUE(StoredAsciiShownAsIs("Subject: s\r\n\r\nContent-Type: text/plain; charset=utf-16\r\n"));
}

// Fields as RFC 5322 and RFC 2045 allow them, beyond what the email package
// reads alike: blanks before the colon, a value folded onto the next line,
// comments, escapes in a quoted boundary; the first field of a name counts.
TEST(ArticleText, FieldsAreReadAsTheStandardsAllow) {
    auto read = [](const TextLines& lines) {
        MimeFieldReader r;
        for (const auto& l : lines)
            r.Add(l);
        return r.Fields();
    };
    MimeFields f = read({"content-type  :  Multipart/Mixed (parts) ; charset=x;", "\tBoundary = \"a \\\"b\\\" c \"",
                         "Content-Type: text/plain", "Content-Transfer-Encoding:", "  Base64 (the text)",
                         "Content-Disposition :attachment;filename=a", "Mime-Version:1.0"});
    EXPECT_EQ(f.Type, "multipart/mixed");
    EXPECT_EQ(f.Boundary, "a \"b\" c");
    EXPECT_EQ(f.Charset, "x");
    EXPECT_TRUE(f.Multipart());
    EXPECT_EQ(f.Encoding, TransferEncoding::Base64);
    EXPECT_EQ(f.EncodingName, "base64");
    EXPECT_TRUE(f.Attachment);
    EXPECT_TRUE(f.MimeVersion);
    EXPECT_FALSE(BodyLeftInBase64(f));

    // A malformed type is none; a type without boundary is no multipart; a
    // field's name has no blank inside; a line that is no field ends the block.
    f = read({"Content-Type: text", "Content Transfer-Encoding: base64", "X-Boundary: boundary=b"});
    EXPECT_EQ(f.Type, "");
    EXPECT_EQ(f.Encoding, TransferEncoding::AsIs);
    f = read({"Content-Type: multipart/mixed; boundary=\"\"", "Content-Transfer-Encoding: base64"});
    EXPECT_FALSE(f.Multipart());
    EXPECT_TRUE(BodyLeftInBase64(f));
    MimeFieldReader r;
    EXPECT_TRUE(r.Add("Subject: x"));
    EXPECT_TRUE(r.Add(" folded"));
    EXPECT_FALSE(r.Add("no field here"));
    EXPECT_FALSE(r.Add(": no name"));

    // The article's own fields so written decide.
    EXPECT_EQ(Extract({"MIME-Version : 1.0", "Content-Type : multipart/mixed; boundary=b"},
                      {"--b", "Content-Type : text/plain", "Content-Transfer-Encoding :", " quoted-printable", "",
                       "a=3Db", "--b--"}),
              (TextLines{"", "a=b"}));
}

// A hostile article costs bounded work and memory: multiparts nested deeper
// than the bound are no text, a field folded over a million lines keeps only
// the start of its value, and a boundary longer than a line may be is none.
TEST(ArticleText, HostileStructureIsBounded) {
    TextLines body;
    for (int d = 1; d <= 200; ++d) {
        body.push_back("--b" + std::to_string(d - 1));
        body.push_back("Content-Type: multipart/mixed; boundary=b" + std::to_string(d));
        body.push_back("");
        body.push_back("--b" + std::to_string(d));
        body.push_back("Content-Type: text/plain");
        body.push_back("");
        body.push_back("depth " + std::to_string(d));
    }
    const TextLines text = Extract({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=b0"}, body);
    // The outer levels give their text in order, the deepest none.
    ASSERT_GE(text.size(), 2u * 10);
    EXPECT_LT(text.size(), 2u * 200);
    EXPECT_EQ(text.back(), "depth " + std::to_string(text.size() / 2));

    TextLines folded = {"MIME-Version: 1.0", "Content-Type: text/plain;"};
    folded.resize(folded.size() + 1000000, " x=y;");
    folded.push_back(" boundary=late");
    folded.push_back("Content-Type: multipart/mixed; boundary=first-counts");
    MimeFieldReader r;
    for (const auto& l : folded)
        r.Add(l);
    EXPECT_EQ(r.Fields().Type, "text/plain");
    EXPECT_EQ(r.Fields().Boundary, "");

    const std::string longBoundary(2000, 'b');
    EXPECT_EQ(Extract({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=" + longBoundary},
                      {"--" + longBoundary, "Content-Type: text/plain", "", "x"}),
              (TextLines{"--" + longBoundary, "Content-Type: text/plain", "", "x"}));
}

// Text under more multiparts than the reader follows is left out, and the
// caller learns it; text one level less deep is read and nothing is noted.
TEST(ArticleText, TextNestedTooDeepIsNoted) {
    for (int levels = 2; levels <= kMaxMimeNesting + 3; ++levels) {
        SCOPED_TRACE(levels);
        std::string article = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b0\r\n\r\n--b0\r\n";
        for (int d = 1; d < levels; ++d)
            article += "Content-Type: multipart/mixed; boundary=b" + std::to_string(d) + "\r\n\r\n--b" +
                       std::to_string(d) + "\r\n";
        article += "Content-Type: text/plain\r\n\r\nthe deep text\r\n";
        for (int d = levels - 1; d >= 0; --d)
            article += "--b" + std::to_string(d) + "--\r\n";
        ArticleLines lines;
        lines.Reset(article);
        std::string text;
        TextExtractNotes notes;
        ExtractArticleText(
            lines, 2,
            [&](std::string&& line) {
                text += line + "\n";
                return true;
            },
            &notes);
        const bool read = text.find("the deep text") != std::string::npos;
        EXPECT_EQ(read, levels < kMaxMimeNesting);
        EXPECT_EQ(notes.TooDeep, !read);
    }
}
