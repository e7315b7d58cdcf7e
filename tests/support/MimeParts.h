#pragma once
// Articles whose files are read as each MIME part says, and Python's email
// package (tests/support/mime_parts.py) reading their files and parameters:
// the independent check of the attachment path, from the decoder up to a
// file saved from an article fetched from a news server.
#include <string>
#include <utility>
#include <vector>

#include "support/MimeTexts.h"

namespace cvp::test {

// The table: text attachments in quoted-printable and as they stand (a diff
// with "--- a/file" lines, a PGP signature, empty lines inside), an
// enclosed message, Base64 files, names, boundaries and charsets in their
// RFC 2231 forms, nested, alternative and signed multiparts, and a
// single-part file. Each article is built by MimeTextArticle.
const std::vector<MimeTextCase>& MimeFileCases();

// The table of names: two parts of one name, names in RFC 2047 encoded
// words, names followed by other parameters, names with control
// characters, longer than a file name may be (two-byte and three-byte
// letters), or in a thousand RFC 2231 sections, "begin 644" in prose (in a
// text attachment and in a text without MIME fields), a Base64 file over
// three articles whose first two end with an empty line, names that
// differ only in letter case, long extensions, and two files of one long
// name.
const std::vector<MimeTextCase>& MimeNameCases();

// The articles of a message as one (what a reader of the whole message
// reads): the first article, then the body of every other one.
std::string JoinedArticle(const std::vector<std::string>& articles);

// One file of an article as Python's email reads it: the name (UTF-8) and
// the data.
using PythonFile = std::pair<std::string, std::string>;
// The files of each article, in the order the package walks its parts.
std::vector<std::vector<PythonFile>> PythonFiles(const std::vector<std::string>& articles);

// The boundary, charset parameter, name parameter and file name of the
// article and of each of its parts, as Python's email reads them, UTF-8,
// "~" for none, joined by "|". One list per article.
std::vector<std::vector<std::string>> PythonParams(const std::vector<std::string>& articles);

// The names Python's files are to be listed under: without control
// characters, at most 255 bytes (whole UTF-8 characters; a longer name
// loses the end of its stem and keeps an extension of at most 20 letters,
// with the short segments before it as in ".part01.rar"); a
// name that another file of the message has already (byte for byte) is the
// next free "name-N.ext", cut first where the number needs room.
std::vector<std::string> ListedNames(const std::vector<PythonFile>& files);

// Base64 lines of 76 characters (the last shorter) of `data`.
std::vector<std::string> Base64Lines(const std::string& data);

}  // namespace cvp::test
