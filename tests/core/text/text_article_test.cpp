#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/text/ArticleText.h"
#include "core/text/LineDecoders.h"
#include "support/HeaderWords.h"
#include "support/TempDir.h"

using namespace cvp;
using cvp::test::Hex;
using cvp::test::Unhex;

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

// Text lines compared without the empty lines at the start and the end.
std::string Trimmed(TextLines lines) {
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    std::size_t first = 0;
    while (first < lines.size() && lines[first].empty())
        ++first;
    return JoinLines(TextLines(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()), "\n");
}

// Python's email package reading each article (CR LF lines): the decoded
// payloads of its text/plain parts, each after an empty line, as lines.
std::vector<TextLines> PythonTextParts(const std::vector<std::string>& articles) {
    cvp::test::TempDir dir("cvp-article");
    std::string input;
    for (const auto& a : articles)
        input += Hex(a) + "\n";
    cvp::test::WriteFile(dir / "in.txt", input);
    cvp::test::WriteFile(dir / "text.py", R"PY(
import sys
from email import policy
from email.parser import BytesParser
for line in open(sys.argv[1]):
    msg = BytesParser(policy=policy.compat32).parsebytes(bytes.fromhex(line.strip()))
    out = []
    for part in msg.walk():
        if part.get_content_type() == 'text/plain':
            out.append(b'')
            out.extend(part.get_payload(decode=True).splitlines())
    print(' '.join(l.hex() or '-' for l in out))
)PY");
    int status = -1;
    std::string out = cvp::test::RunCommand(std::string(cvp::test::SystemPython()) + " " + (dir / "text.py").string() +
                                                " " + (dir / "in.txt").string(),
                                            &status);
    EXPECT_EQ(status, 0);
    std::vector<TextLines> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        TextLines lines;
        std::istringstream words(line);
        for (std::string w; words >> w;)
            lines.push_back(w == "-" ? std::string() : Unhex(w));
        result.push_back(std::move(lines));
    }
    return result;
}

}  // namespace

TEST(ArticleText, AttachmentsAndEncodedBodiesGiveNoText) {
    EXPECT_TRUE(Extract({"Subject: s", "Content-Disposition: attachment; filename=a.bin"}, {"data"}).empty());
    EXPECT_TRUE(Extract(kPlain, {"begin 644 picture.jpg", "M86)C", "end"}).empty());
    EXPECT_TRUE(Extract(kPlain, {"=ybegin part=1 line=128 size=5000 name=a.bin", "xyz"}).empty());
    // A block further down the body is not recognised: all lines come back.
    EXPECT_EQ(Extract(kPlain, {"Hello", "begin 644 a.jpg", "M86)C"}),
              (TextLines{"Hello", "begin 644 a.jpg", "M86)C", ""}));
    // A quoted-printable marker before the disposition line wins.
    EXPECT_EQ(Extract({"Content-Transfer-Encoding: quoted-printable", "Content-Disposition: attachment"}, {"a=3Db"}),
              (TextLines{"a=b", ""}));
}

TEST(ArticleText, SoftLineBreaks) {
    const TextLines qp = {"Content-Transfer-Encoding: quoted-printable"};
    EXPECT_EQ(Extract(qp, {"Hello=", "World"}), (TextLines{"HelloWorld", ""}));
    EXPECT_EQ(Extract(qp, {"a=3D", "b"}), (TextLines{"a=", "b", ""}));
    EXPECT_EQ(Extract(qp, {"Hello=  ", "World="}), (TextLines{"HelloWorld"}));
    // Soft line breaks are quoted-printable's only.
    EXPECT_EQ(Extract(kPlain, {"Hello=", "World"}), (TextLines{"Hello=", "World", ""}));
    // Decoded line breaks split the line.
    EXPECT_EQ(Extract(qp, {"one=0D=0Atwo", "three"}), (TextLines{"one", "two", "three", ""}));
    EXPECT_EQ(Extract(kPlain, {}), (TextLines{""}));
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
    EXPECT_EQ(Extract(headers, body), (TextLines{"", "Line one", "---- a rule ----", "-- ", "Signature", ""}));

    // A part without headers is taken as it stands; a folded Content- line
    // skips the line after it.
    const TextLines body2 = {
        "--XyZ", "plain part", "--XyZ", "Content-Type: text/x-foo;", "  charset=latin1", "MIME-Version: 1.0",
        "text", "XyZ inside", "after", "--XyZ--",
    };
    EXPECT_EQ(Extract(headers, body2), (TextLines{"plain part", "text", ""}));

    // Quoted-printable text parts are decoded.
    const TextLines body3 = {"--XyZ", "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "",
                             "caf=E9 =", "ok", "--XyZ--"};
    EXPECT_EQ(Extract(headers, body3), (TextLines{"", "caf\xE9 ok", ""}));
}

TEST(ArticleText, TextBeforeEncodedBlock) {
    const TextLines lines = {"Subject: s", "", "Hi", "there", "BEGIN 644 a.jpg", "M86)C", "end"};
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
    ExtractTextBeforeEncoded({"a"}, 5, result);
    EXPECT_TRUE(result.empty());
}

// Only a Content-Transfer-Encoding of the article or of the part decides
// how a text is decoded: an 8bit text (most UTF-8 posts) keeps its "=41",
// its lines ending in "=" and its signature mark, whatever words it holds.
TEST(ArticleText, DecodesAsItsTransferEncodingSaysLikePython) {
    const TextLines mime = {"From: a@b", "Subject: s", "Message-ID: <1@x>", "MIME-Version: 1.0"};
    auto with = [&](TextLines more) {
        TextLines h = mime;
        h.insert(h.end(), more.begin(), more.end());
        return h;
    };
    const TextLines multi = with({"Content-Type: multipart/mixed; boundary=\"XyZ\""});
    const TextLines attachment = {"--XyZ",
                                  "Content-Type: application/octet-stream; name=\"a.bin\"",
                                  "Content-Transfer-Encoding: base64",
                                  "",
                                  "QUJD",
                                  "--XyZ--"};
    auto parts = [&](TextLines first, bool withAttachment = true) {
        TextLines body = {"This is a multi-part message in MIME format."};
        body.insert(body.end(), first.begin(), first.end());
        if (withAttachment)
            body.insert(body.end(), attachment.begin(), attachment.end());
        else
            body.push_back("--XyZ--");
        return body;
    };
    struct Case {
        const char* name;
        TextLines headers, body;
        bool callerDecodesBase64 = false;  // the article's own base64 is the caller's
    };
    const std::vector<Case> cases = {
        {"8bit UTF-8",
         with({"Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit"}),
         {"Grüße x=41y", "a=3D=3Db", "total =", "next line", "-- ", "Sig  "}},
        {"7bit body naming the encodings",
         with({"Content-Type: text/plain; charset=us-ascii"}),
         {"Sent as 8bit, not as quoted-printable.", "x=41y", "end =", "next"}},
        {"quoted-printable",
         with({"Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: Quoted-Printable"}),
         {"caf=E9 na=EFve=", "continued", "a=3D=3Db", "--=20", "Sig"}},
        {"base64 article",
         with({"Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: base64", "X-Note: 8bit"}),
         {"R3LDvMOfZSBhdXMgS8O2bG4NCng9NDF5IGFuZCBh", "PTNEPTNEYg0KLS0gDQpTaWcNCg=="},
         true},
        {"multipart, 8bit text", multi,
         parts({"--XyZ", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit", "", "x=41y",
                "line =", "next", "-- ", "Sig"})},
        {"multipart, quoted-printable and 7bit text", multi,
         parts({"--XyZ", "Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: quoted-printable",
                "", "caf=E9 =", "ok", "--XyZ", "Content-Type: text/plain", "", "a=3Db", "soft =", "not joined"})},
        {"multipart, base64 text", multi,
         parts({"--XyZ", "Content-Type: text/plain;", " charset=utf-8", "Content-Transfer-Encoding: base64", "",
                "R3LDvMOfZSBhdXMgS8O2bG4NCng9NDF5IGFuZCBh", "PTNEPTNEYg0KLS0gDQpTaWcNCg=="})},
        {"multipart, base64 text cut inside its line breaks", multi,
         parts({"--XyZ", "Content-Type: text/plain", "Content-Transfer-Encoding: BASE64", "", "YWIN", "CmNk",
                "DQo=", "--XyZ", "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "",
                "open at the end=", "--XyZ", "Content-Type: text/plain", "", "next part"})},
        {"multipart, text naming the headers", multi,
         parts({"--XyZ", "Content-Type: text/plain", "Content-Transfer-Encoding: 7bit", "",
                "Set Content-Transfer-Encoding: quoted-printable", "and MIME-Version: 1.0 for x=41y.", "-- ", "Sig"},
               false)},
        {"nested alternative", multi,
         parts({"--XyZ", "Content-Type: multipart/alternative; boundary=\"inner\"", "", "--inner",
                "Content-Transfer-Encoding: quoted-printable", "Content-Type: text/plain; charset=utf-8", "",
                "K=C3=B6ln =3D x=", "y", "--inner", "Content-Type: text/html", "", "<p>x=41y</p>", "--inner--"})},
    };
    std::vector<std::string> articles;
    for (const auto& c : cases) {
        int start = 0;
        articles.push_back(JoinLines(Article(c.headers, c.body, start), "\r\n") + "\r\n");
    }
    const std::vector<TextLines> python = PythonTextParts(articles);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TextLines text = Extract(cases[i].headers, cases[i].body);
        if (cases[i].callerDecodesBase64) {
            EXPECT_EQ(text, (TextLines{cases[i].body[0], cases[i].body[1]})) << cases[i].name;
            text = ArticleLinesOf(DecodeBase64Text(JoinLines(text, "")));
        }
        EXPECT_EQ(Hex(Trimmed(text)), Hex(Trimmed(python[i]))) << cases[i].name << "\n"
                                                               << Trimmed(text) << "\n--- Python:\n"
                                                               << Trimmed(python[i]);
    }
}
