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

// How the text of an article or of a part is carried: its
// Content-Transfer-Encoding (7bit, 8bit, binary and unknown ones as is).
enum class TransferEncoding { AsIs, QuotedPrintable, Base64 };

// The MIME fields of one header block (an article's or a part's).
struct MimeFields {
    bool MimeVersion = false;  // it has a MIME-Version field
    std::string Type;          // "type/subtype" in lower case; "" when absent or malformed
    std::string Boundary;      // the boundary parameter of Content-Type; "" when none
    std::string Charset;       // the charset parameter of Content-Type as written; "" when none
    // The name parameter of Content-Type and the filename parameter of
    // Content-Disposition. Boundary, charset, name and filename are read in
    // their RFC 2231 forms too (continuations, percent-encoded values); a
    // name whose extended value names a known charset is made UTF-8.
    std::string Name;
    std::string Filename;
    TransferEncoding Encoding = TransferEncoding::AsIs;
    std::string EncodingName;  // the Content-Transfer-Encoding in lower case; "" when absent
    bool Attachment = false;  // Content-Disposition: attachment
    // A multipart type with a boundary: the body is a list of parts.
    bool Multipart() const;
    // The file name the part gives: its filename, else its name.
    const std::string& FileName() const { return Filename.empty() ? Name : Filename; }
};

// Reads the MIME fields of a header block line by line, as RFC 5322 and RFC
// 2045 write them: a field by its name in any case, blanks before and after
// the colon, folded lines joined; the first field of a name counts. A value
// is read up to a bound (a longer one is cut there), so a hostile header
// block costs no more memory than that. The one reader of these fields for
// the text extraction and its callers.
class MimeFieldReader {
public:
    // One line of the block. False when it is no header line (neither a
    // field nor the continuation of one): a header block ends before it.
    bool Add(std::string_view line);
    // The fields of the lines added so far.
    const MimeFields& Fields();

private:
    enum class Field { None, ContentType, Encoding, Disposition };
    void EndField();

    MimeFields fields_;
    Field current_ = Field::None;
    std::string value_;
    bool seenType_ = false, seenEncoding_ = false, seenDisposition_ = false;
};

// Whether `line` is a delimiter of the multipart with this boundary ("--",
// the boundary, "--" after it for the closing one, blanks at the end);
// `close` tells the closing delimiter.
bool IsMimeDelimiter(std::string_view line, std::string_view boundary, bool& close);

// A message enclosed in a part (message/rfc822 or message/news, not
// encoded): its body is a message of its own, header block first.
bool EnclosesMessage(const MimeFields& fields);

// The MIME fields of a header block given as its lines (up to the first
// empty line).
MimeFields HeaderMimeFields(const TextLines& headerLines);

// Whether ExtractArticleText gives the body of an article whose own header
// block has these fields as the Base64 lines as they stand, for the caller to
// decode as one stream (a single-part Base64 body).
bool BodyLeftInBase64(const MimeFields& fields);

// Whether the text of an article whose own header block has these fields
// is made of its parts (a multipart article, or one that encloses a
// message). Such a text mixes charsets, one per part, which no field of the
// article names: the lines of every part that names its charset are UTF-8
// (where they were valid in it), the lines of the others are as received.
bool TextFromParts(const MimeFields& fields);

// A line of an article's stored text as the windows show it, in UTF-8:
// with `fromParts` (TextFromParts of the article's fields), a line that is
// valid UTF-8 (without escape sequences) as it is; otherwise read by
// `charset`, the charset of the article's Content-Type, when it is known and
// fits, else as UTF-8 when valid, else as Windows-1252.
std::string StoredLineToUtf8(std::string_view line, std::string_view charset, bool fromParts);

// An article's stored text as the windows show it, in UTF-8, read by the
// fields of its stored header block: each line by StoredLineToUtf8 (a line
// of plain ASCII as it stands), each ended by CR LF.
std::string StoredTextToUtf8(std::string_view headerText, std::string_view messageTxt);

// Multiparts and enclosed messages inside one another that the text
// extraction reads; text nested deeper is left out (TextExtractNotes).
inline constexpr int kMaxMimeNesting = 16;

// What an extraction left out of the text, for the caller to report.
struct TextExtractNotes {
    bool TooDeep = false;  // text nested deeper than kMaxMimeNesting
};

// The readable text of a MIME article, read as MIME says it is: the text
// parts only (text/plain and text/x-... parts that are no attachment, in
// nested multiparts and enclosed messages too), each after an empty line;
// quoted-printable decoded with its soft line breaks joined, Base64 parts
// decoded, and the lines of a part that names its charset made UTF-8 from
// it (TextFromParts). A single-part article gives its body as it is,
// unless its own header block makes it a file (an attachment, or an
// application, image, audio, video, model or font type) or its first body
// line opens a uuencoded or yEnc block; a single-part Base64 body comes back
// as its lines (BodyLeftInBase64).
// `bodyStart` is the index of the empty line that ends the header block.
// `result` is cleared; it stays empty for an article that is an attachment.
void ExtractArticleText(const TextLines& lines, int bodyStart, TextLines& result);
// The same lines, read from the article as they are needed (no line list of
// the whole article) and handed to `emit`. False when `emit` ended it.
bool ExtractArticleText(ArticleLines& lines, int bodyStart, const TextLineSink& emit,
                        TextExtractNotes* notes = nullptr);

// Appends to `result` (not cleared) the lines after `startIndex` up to, not
// including, the first line that opens a uuencoded or yEnc block.
void ExtractTextBeforeEncoded(const TextLines& lines, int startIndex, TextLines& result);
bool ExtractTextBeforeEncoded(ArticleLines& lines, int startIndex, const TextLineSink& emit);

// True for a uuencode "begin NNN" line or a "=ybegin" line (any case).
bool OpensEncodedBlock(std::string_view line);

}  // namespace cvp
