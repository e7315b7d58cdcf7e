#pragma once
// Python's email.header (tests/support/header_words.py) reading and writing
// RFC 2047 header texts: the independent check of the program's encoded
// words, and the texts other programs post.
#include <string>
#include <vector>

namespace cvp::test {

struct PythonHeaderReading {
    std::string Text;  // str(make_header(decode_header(value))) as UTF-8
    bool WholeWords;   // every encoded word decodes on its own (strict)
};

// Bytes as lower-case hexadecimal digits and back: how texts pass to and
// from the Python readers whatever bytes they hold.
std::string Hex(const std::string& bytes);
std::string Unhex(const std::string& hex);

// One reading per item: a header value, or with `articles` an article
// (CR LF lines) whose Subject is read.
std::vector<PythonHeaderReading> PythonReadHeaderWords(const std::vector<std::string>& items, bool articles = false);

struct PythonHeaderText {
    std::string Text;     // UTF-8
    std::string Charset;  // of the encoded words ("utf-8", "koi8-r", ...)
    char Encoding;        // 'B' or 'Q'
};
// Each text as email.header.Header writes it: encoded words of its charset
// and encoding, folded by CR LF and a blank between words.
std::vector<std::string> PythonEncodeHeaderWords(const std::vector<PythonHeaderText>& items);

}  // namespace cvp::test
