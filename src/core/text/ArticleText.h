#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/LineSplit.h"

namespace cvp {

// Article lines: single-byte strings without line ends; the header lines,
// one empty line, then the body.
using TextLines = std::vector<std::string>;

// Receives the lines of an extracted text one by one; false ends the
// extraction there.
using TextLineSink = std::function<bool(std::string&& line)>;

// The readable text of a MIME article: the text parts only, quoted-printable
// decoded and soft line breaks joined. `bodyStart` is the index of the empty
// line that ends the header block. `result` is cleared; it stays empty for an
// article that is an attachment.
void ExtractArticleText(const TextLines& lines, int bodyStart, TextLines& result);
// The same lines, read from the article as they are needed (no line list of
// the whole article) and handed to `emit`. False when `emit` ended it.
bool ExtractArticleText(ArticleLines& lines, int bodyStart, const TextLineSink& emit);

// Appends to `result` (not cleared) the lines after `startIndex` up to, not
// including, the first line that opens a uuencoded or yEnc block.
void ExtractTextBeforeEncoded(const TextLines& lines, int startIndex, TextLines& result);
bool ExtractTextBeforeEncoded(ArticleLines& lines, int startIndex, const TextLineSink& emit);

// True for a uuencode "begin NNN" line or a "=ybegin" line (any case).
bool OpensEncodedBlock(std::string_view line);

}  // namespace cvp
