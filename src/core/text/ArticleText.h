#pragma once
#include <string>
#include <vector>

namespace cvp {

// Article lines: single-byte strings without line ends; the header lines,
// one empty line, then the body.
using TextLines = std::vector<std::string>;

// The readable text of a MIME article: the text parts only, quoted-printable
// decoded and soft line breaks joined. `bodyStart` is the index of the empty
// line that ends the header block. `result` is cleared; it stays empty for an
// article that is an attachment.
void ExtractArticleText(const TextLines& lines, int bodyStart, TextLines& result);

// Appends to `result` (not cleared) the lines after `startIndex` up to, not
// including, the first line that opens a uuencoded or yEnc block.
void ExtractTextBeforeEncoded(const TextLines& lines, int startIndex, TextLines& result);

// True for a uuencode "begin NNN" line or a "=ybegin" line (any case).
bool OpensEncodedBlock(const std::string& line);

}  // namespace cvp
