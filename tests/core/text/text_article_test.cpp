#include <gtest/gtest.h>

#include "core/text/ArticleText.h"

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
    EXPECT_EQ(Extract(kPlain, {"Hello=", "World"}), (TextLines{"HelloWorld", ""}));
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
