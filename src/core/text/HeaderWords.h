#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"

namespace cvp {

// What one decoding of a header text passed over while looking for the ends
// of encoded words: every byte at most once, so the time grows with the
// length of the text alone, whatever it holds.
struct HeaderScanCount {
    std::size_t BytesSearched = 0;
};

// RFC 2047 encoded words of a subject or sender turned into their bytes (the
// charset is not applied). One decoding mode serves the whole text: quoted-
// printable when it holds "?Q?" anywhere, else Base64; "_" stays "_".
std::string DecodeHeaderWords(std::string_view text, HeaderScanCount* count = nullptr);

// RFC 2047 encoded words turned into UTF-8 by their own charsets (Q or B);
// blanks between two words go, and adjacent words of one charset are
// converted together (a client may cut a character between two words). A
// word of a charset that cannot be converted, and every byte outside the
// words, stays as received. What the header import stores.
std::string DecodeHeaderWordsToUtf8(std::string_view text, HeaderScanCount* count = nullptr);

// A header text as a window shows it (the viewer, the reply and its
// attribution): the words as DecodeHeaderWordsToUtf8 decodes them; the
// text outside them (raw bytes of the article's charset) by `charset` when
// given and it fits, else kept when valid UTF-8, else read as Windows-1252;
// a word whose charset cannot be converted by its bytes the same way.
std::string HeaderTextToUtf8(std::string_view text, std::string_view charset = {});

// A message named in a log as the list shows it: its decoded subject, or its
// Message-ID when the subject is blank.
std::string MessageAsListed(std::string_view subject, std::string_view messageID);

// The Q encoder of header words. In header mode a blank becomes "_"; a line
// longer than LineLength ends with Suffix and "=", the next begins with Prefix.
class TIdEncoderQuotedPrintable {
public:
    int LineLength = 71;
    bool HeaderMode = false;
    std::string Suffix;
    std::string Prefix;

    std::string Encode(std::string_view text) const;
};

// Encodes the sender (quotedName: a double-quoted name and an address) or the
// subject of an article to post in the charset of `codePage`. Throws
// std::runtime_error("Invalid from") for a sender that does not begin with
// a double quote.
std::string EncodeFromHeader(std::string_view value, int codePage, bool quotedName);

// The Q encoding of a whole header value (bytes of `charset`): runs of words
// with 8-bit or control characters become encoded words of at most 75
// characters, each holding whole characters of the charset.
std::string EncodeHeaderWords(std::string_view text, std::string_view charset);

// Font charset and code page for showing a body of a MIME charset.
int CharsetToFontCharset(std::string_view mimeCharset, int globalCharSet = 1);
int MimeCharsetCodePage(std::string_view mimeCharset);
int CharsetNameToCode(std::string_view name);
std::string CharsetCodeToName(int code);

// The date of an mbox "From " separator line: "Fri Mar 5 09:07:03 2010".
std::string MboxDateText(TDateTime value);
// Quotes a body line that would read as a separator (mboxrd): a line
// matching ^>*"From " gains one ">".
std::string EscapeMboxFromLine(std::string_view line);

std::u16string Rot13Text(std::u16string_view text);
std::string RTFEscapeChar(char ch);
// A colour table entry "\redR\greenG\blueB;" of a colour 0x00BBGGRR.
std::string RTFColorEntry(std::uint32_t color);
int LeadingRunLength(std::string_view ch, std::string_view text);

// "OK" when the header block of `lines` carries a Message-ID equal to
// `messageID`; else the last Message-ID of the header block, or
// "NO MESSAGE_ID FOUND". The body is never looked at.
std::string CheckMessageID(std::string_view messageID, const std::vector<std::string>& lines);
// CheckMessageID for an article held as one text (CR LF or LF line ends); only
// the header block is read.
std::string CheckArticleMessageID(std::string_view messageID, std::string_view article);

}  // namespace cvp
