#pragma once
// Articles whose text is read as MIME says it is, and Python's email package
// (tests/support/mime_text.py) reading their text: the independent check of
// the program's text extraction, from the extractor up to a text fetched
// from a news server.
#include <string>
#include <vector>

namespace cvp::test {

struct MimeTextCase {
    std::string Name;
    std::vector<std::string> Headers;  // after From, Newsgroups and Message-ID; a Subject is added when none is there
    std::vector<std::string> Body;
};

// The table: plain, 8bit, quoted-printable and Base64 texts, multiparts
// with text and attachment parts, nested multiparts, an enclosed message,
// the words and lines that look like MIME structure without being it, and
// fields written in every way the standards allow.
const std::vector<MimeTextCase>& MimeTextCases();

// The whole article of a case: CR LF lines, not dot-stuffed.
std::string MimeTextArticle(const MimeTextCase& c, const std::string& newsgroups = "alt.test",
                            const std::string& messageID = "<1@example.invalid>");

// The lines of the article's text as Python's email package reads it: the
// decoded text/plain parts that are no attachment, each part but the
// article itself after an empty line. One list per article.
std::vector<std::vector<std::string>> PythonTextLines(const std::vector<std::string>& articles);

}  // namespace cvp::test
