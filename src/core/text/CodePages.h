#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvp {

// One text encoding offered for posting: a display description, a Windows
// code page number (the key of most look-ups), a font charset number and a
// MIME charset name.
struct TCharsetRec {
    std::string Description;
    std::string Domain;
    int CodePage = 0;
    std::uint8_t Charset = 0;
    std::string WebCharset;
    std::string CharsetName;
};

// The code page of plain US-ASCII.
inline constexpr int DefaultAsciiCodePage = 20127;

// The built-in encodings, in look-up order.
const std::vector<TCharsetRec>& BuiltinCharsets();

// The charset map: built once (thread-safe) from the built-in encodings.
const std::vector<TCharsetRec>& LoadCharsetMap();

int CharsetToCodePage(std::string_view webCharset);
int CharsetDescriptionToCodePage(std::string_view description);
// The MIME charset of the first record with this code page; "" when none.
std::string CodePageToCharset(int codePage);
std::string CodePageToCharsetDescription(int codePage);
std::uint8_t CodePageToGDICharset(int codePage);
// The descriptions in map order, a description equal to the one before it
// left out.
std::vector<std::string> ListCharsetDescriptions();

// Conversions (iconv). The name iconv knows for a MIME charset name.
std::string IconvCharsetName(std::string_view mimeCharset);
// Converts `text` between two MIME charsets; false (and `out` unspecified)
// when a charset is unknown or the text is not valid in `fromCharset`.
bool ConvertCharset(std::string_view text, std::string_view fromCharset, std::string_view toCharset, std::string& out);
// The same conversion for many texts, its charsets looked up once; each
// text starts in the charsets' initial state.
class CharsetConverter {
public:
    CharsetConverter(std::string_view fromCharset, std::string_view toCharset);
    ~CharsetConverter();
    CharsetConverter(const CharsetConverter&) = delete;
    CharsetConverter& operator=(const CharsetConverter&) = delete;
    // False when a charset is unknown: every Convert fails.
    bool Known() const;
    bool Convert(std::string_view text, std::string& out);

private:
    void* cd_;
};
bool IsValidUtf8(std::string_view text);
// True when every byte of `text` is below 0x80. Fast: the searches ask it of
// every text they read.
bool IsAsciiText(std::string_view text);
// The same, and no escape byte (which starts a sequence of a 7-bit charset
// such as ISO-2022-JP): the text reads alike in every charset.
bool IsPlainAsciiText(std::string_view text);
// Text from the wire shown in a window: decoded by its charset when that is
// known and fits, else kept when it is valid UTF-8, else read as Windows-1252.
std::string TextToUtf8(std::string_view bytes, std::string_view charset = {});
// A file's name as an article writes it (a yEnc or uuencode begin line, a
// MIME part's name once its encoded words and RFC 2231 charset are
// decoded), read as the windows read text of no declared charset
// (TextToUtf8): kept when valid UTF-8, else read as Windows-1252. The one
// reading of every such name, whichever decoder meets it: what the name is
// listed under, shown as, and saved on disk as.
std::string FileNameText(std::string_view written);
// Text from outside (a server's reply, a file's name) fit for one line of a
// log or a window: decoded as TextToUtf8 does without a charset, a line
// break made a blank and every other control character (C0 but tab, DEL and
// C1) U+FFFD, so that nothing written or shown breaks a line or steers a
// terminal.
std::string LineSafeText(std::string_view bytes);

}  // namespace cvp
