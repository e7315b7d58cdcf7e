#pragma once
// Articles whose text is read as MIME says it is, and Python's email package
// (tests/support/mime_text.py) reading their text: the independent check of
// the program's text extraction, from the extractor up to a text fetched
// from a news server.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/ArticleText.h"
#include "core/text/LineSplit.h"

namespace cvp::test {

struct MimeTextCase {
    std::string Name;
    std::vector<std::string> Headers;  // after From, Newsgroups and Message-ID; a Subject is added when none is there
    std::vector<std::string> Body;
    // A message posted in several articles: the indexes of Body where the
    // second, third ... article begins (MimeTextArticles).
    std::vector<std::size_t> Splits = {};
};

// The table: plain, 8bit, quoted-printable and Base64 texts, multiparts
// with text and attachment parts, nested multiparts, an enclosed message,
// the words and lines that look like MIME structure without being it, and
// fields written in every way the standards allow.
const std::vector<MimeTextCase>& MimeTextCases();
// The rows of the table whose text parts name their own charsets: one
// beside an article that names none, one beside an article that names
// another, parts in different charsets, Base64 and quoted-printable parts.
const std::vector<MimeTextCase>& PartCharsetCases();

// Rows of the table for quoted-printable links (the encoder's "=3D" and
// soft line breaks inside them), for "=" that no escape follows, and for
// single-part articles in legacy charsets: each of these holds KoiPrivet,
// Cp1251Privet or Latin1Creme, which the windows show with PrivetUtf8 or
// CremeUtf8 in them.
const std::vector<MimeTextCase>& LinkAndLegacyCharsetCases();
inline const std::string KoiPrivet =
    "\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2! \xb3\xd6\xc9\xcb \xd7 \xd4\xd5\xcd\xc1\xce\xc5.";
inline const std::string Cp1251Privet = "\xcf\xf0\xe8\xe2\xe5\xf2 \xe8\xe7 Windows-1251, \xb8\xeb\xea\xe0.";
inline const std::string Latin1Creme = "Une cr\xe8me br\xfbl\xe9"
                                       "e, s'il vous pla\xeet.";
inline const std::string PrivetUtf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
inline const std::string CremeUtf8 = "cr\xc3\xa8me";

// Header blocks that give a text the charset ISO-8859-2 in the ways the
// standards allow, some beside words that only look like a charset: the
// preview and the reply read `Latin2Line` of each as `Latin2LineUtf8`.
struct CharsetFieldCase {
    std::string Name;
    std::string HeaderText;  // CR LF between lines
};
const std::vector<CharsetFieldCase>& Latin2FieldCases();
inline const std::string Latin2Line = "Za\xbf\xf3\xb3\xe6 g\xea\xb6l\xb1 ja\xbc\xf1";
inline const std::string Latin2LineUtf8 =
    "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 ja\xc5\xba\xc5\x84";

// The whole article of a case: CR LF lines, not dot-stuffed.
std::string MimeTextArticle(const MimeTextCase& c, const std::string& newsgroups = "alt.test",
                            const std::string& messageID = "<1@example.invalid>");
// The articles of a case posted as Splits cut it, one Message-ID each: the
// first with the case's header block, every other with From, Newsgroups,
// Message-ID and a Subject that counts the article ("name (2/3)").
std::vector<std::string> MimeTextArticles(const MimeTextCase& c, const std::string& newsgroups,
                                          const std::vector<std::string>& messageIDs);

// A multipart article of the table as the program stores it: its header
// block, and its text as the extraction gives it; CR LF after every line.
struct StoredMimeText {
    std::string HeaderText, MessageTxt;
};
inline StoredMimeText StoreMimeText(const MimeTextCase& c) {
    TextLines lines = c.Headers;
    lines.emplace_back();
    lines.insert(lines.end(), c.Body.begin(), c.Body.end());
    TextLines text;
    ExtractArticleText(lines, static_cast<int>(c.Headers.size()), text);
    StoredMimeText s;
    for (const std::string& h : c.Headers)
        s.HeaderText += h + "\r\n";
    for (const std::string& t : text)
        s.MessageTxt += t + "\r\n";
    return s;
}

// A stored text as the windows read it, by the article's own header block:
// UTF-8 lines (StoredLineToUtf8).
inline std::vector<std::string> StoredTextAsShown(std::string_view headerText, std::string_view messageTxt) {
    const MimeFields top = HeaderMimeFields(ArticleLinesOf(headerText));
    std::vector<std::string> lines = ArticleLinesOf(messageTxt);
    for (std::string& line : lines)
        line = StoredLineToUtf8(line, top.Charset, TextFromParts(top));
    return lines;
}

// The lines of the article's text as Python's email package reads it: the
// text/plain parts that are no attachment, each decoded by its transfer
// encoding and read by its charset, as UTF-8, each part but the article
// itself after an empty line. One list per article.
std::vector<std::vector<std::string>> PythonTextLines(const std::vector<std::string>& articles);

// The messages of an mbox file as Python's mailbox and email packages read
// them (tests/support/mbox_text.py): the Message-ID, the text's lines as
// PythonTextLines gives them, and the content type and transfer encoding
// ("text/plain 8bit").
struct MboxText {
    std::string MessageID;
    std::vector<std::string> Lines;
    std::string Kind;
};
std::vector<MboxText> PythonMboxTexts(const std::filesystem::path& mbox);

}  // namespace cvp::test
