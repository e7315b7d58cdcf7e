#pragma once
#include <cstddef>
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
    // name whose extended value names a known charset is made UTF-8, and so
    // are the RFC 2047 encoded words of a name written as a plain value (as
    // many mail programs write names).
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

// Multiparts and enclosed messages inside one another that are entered;
// what lies deeper is left out (TextExtractNotes).
inline constexpr int kMaxMimeNesting = 16;

// An entity of a MIME article whose header block has just ended: the
// article itself, a part of a multipart, or a message enclosed in a part.
struct MimeEntity {
    enum class Kind { Leaf, Multipart, Message };
    MimeFields Fields;  // its Type as its place gives it when it names none
    Kind What = Kind::Leaf;
    int Depth = 0;         // the multiparts and enclosed messages around it
    bool TooDeep = false;  // at kMaxMimeNesting: a multipart or message is not entered
    // The multiparts in force around it: MimeWalker::Boundary(k) for k below.
    std::size_t Levels = 0;
    // The line that ended its header block is its first body line (a part
    // whose header block does not end with an empty line).
    bool BodyOnThisLine = false;
};

// Reads the body of a MIME article line by line as MIME says it is: the
// parts of a multipart between their delimiter lines, each with its header
// block, nested multiparts with their own boundaries, enclosed messages with
// theirs. The one walk of the MIME tree: the text extraction, the list of a
// message's files and their save all read articles through it.
class MimeWalker {
public:
    enum class Step {
        Header,     // a line of a header block, or the empty line that ends one
        Body,       // a body line of the current leaf entity
        Delimiter,  // a delimiter of a multipart in force
        Skipped,    // a preamble or an epilogue, or lines of an entity not entered
    };
    // The walk of the body of an article whose own header block has these
    // fields; the article itself begins at once (Began()).
    explicit MimeWalker(const MimeFields& top);
    Step Take(std::string_view line);
    // The entities whose header blocks the last Take (or the construction)
    // ended, outermost first.
    const std::vector<MimeEntity>& Began() const { return began_; }
    // The boundary of the k-th multipart in force (0 the outermost).
    const std::string& Boundary(std::size_t k) const { return levels_[k].Boundary; }
    std::size_t Levels() const { return levels_.size(); }

private:
    enum class Mode { Headers, Body, Skip };
    struct Level {
        std::string Boundary;
        bool Digest = false;  // its parts are messages unless they say otherwise
        int Depth = 0;        // the nesting of its parts
    };
    Step TakeLine(std::string_view line);
    bool Delimiter(std::string_view line);
    void BeginBody(MimeFields f, std::string_view defaultType, bool onThisLine);

    MimeFieldReader fields_;
    std::vector<Level> levels_;
    std::vector<MimeEntity> began_;
    Mode mode_ = Mode::Skip;
    std::string partType_ = "text/plain";  // the type of a part that names none
    int depth_ = 0;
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

// Whether the lines of a MIME leaf are part of its message's text:
// text/plain and text/x... (what a part without a type is, too), unless it
// is an attachment.
bool IsMessageTextPart(const MimeFields& fields);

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
// The same for the lines of the text that are not plain ASCII (a byte
// beyond it, or an escape sequence) alone; "" when it has none.
std::string StoredLinesBeyondAsciiToUtf8(std::string_view headerText, std::string_view messageTxt);
// Whether the windows show every ASCII byte of a stored text whose header
// block is `headerText` as that character, wherever it stands, so long as
// the text holds no escape byte: the charset of its Content-Type is none,
// UTF-8 or a single-byte or EUC one (not Shift-JIS or Big5, whose second
// bytes may be ASCII ones).
bool StoredAsciiShownAsIs(std::string_view headerText);

// The stored text as the windows show it (StoredTextToUtf8), folded as the
// searches fold what they compare (FoldSearchText), into `folded`: a text
// of plain ASCII and the plain ASCII lines of others by ASCII rules, the
// rest by ICU; a NUL read as a blank. `line` is scratch memory reused from
// text to text.
void FoldStoredTextInto(std::string_view headerText, std::string_view messageTxt, std::string& folded,
                        std::string& line);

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

// A line of uuencoded data: a length character and the characters that
// many bytes take (a checksum character or two may follow), every one of
// them from " " to "`". Prose hardly ever is one.
bool IsUuDataLine(std::string_view line);

// A uuencode begin line that names a file: "begin" and a blank (any case),
// a digit 7th, at least 13 characters (the name from the 11th on), and a
// line of uuencoded data after it (`next`).
bool OpensUuFile(std::string_view line, std::string_view next);

// True for a "=ybegin" line (any case), and for a uuencode "begin NNN" line
// (any case) that a line of uuencoded data follows (`next`, the line after
// it): "begin 644 is how the mode is set" in a text opens nothing.
bool OpensEncodedBlock(std::string_view line, std::string_view next);

}  // namespace cvp
