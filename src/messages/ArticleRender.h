#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/LineSplit.h"
#include "settings/SettingCoding.h"

namespace cvp {

struct Settings;

// The viewer's look: five fonts and three quote colours (all colours as RGB
// 0x00BBGGRR, system colours already resolved).
struct ViewerFontSpec {
    std::string Name;
    int Size = 10;  // points
    TColor Color = 0;
    bool Bold = false;
    bool Italic = false;
};

struct ViewerStyle {
    ViewerFontSpec Head, Text, Quote, Sig, NFO;
    TColor QuoteL2 = 0, QuoteL3 = 0, QuoteL4 = 0;
    int GlobalCharSet = 1;
    TColor Background = 0xFFFFFF;  // the viewer's
    bool HeadGrey = false;         // the header colour is a grey of text that matters less
};
ViewerStyle ViewerStyleFrom(const Settings& s, const std::function<TColor(int index)>& systemColor);
// The colour the header lines and the attachment list are drawn in: the
// header font's, or, when that is a grey (`IsGreyText`), the grey that
// reads on the viewer's background.
TColor HeadLineColour(const ViewerStyle& s);

// The article's charset: the charset parameter of its Content-Type field.
struct ArticleCharset {
    int FontCharset = 1;     // for the RTF font table
    int CodePage = 0;        // 28592, 932, 65001 or 0
    std::string Name;        // the MIME name, for showing the text ("" none)
    bool FromParts = false;  // its text is made of its parts (TextFromParts)
};
ArticleCharset ArticleCharsetOf(const std::vector<std::string>& headerLines, int globalCharSet);

// ISO-2022-JP to Shift_JIS: the two-byte JIS X 0208 runs between ESC $ B
// (or ESC $ @) and ESC ( B (or ESC ( J) become Shift_JIS pairs; the escape
// sequences are dropped and every other byte is kept.
std::string Iso2022JpToShiftJis(std::string_view line);

// --- emphasis ---------------------------------------------------------------
// A word between two "*", "/" or "_" becomes bold, italic or underlined. The
// marks that open or close are dropped; every other byte is kept.
enum EmphasisBit : std::uint8_t { kEmBold = 1, kEmItalic = 2, kEmUnderline = 4 };
// Calls `text` for every kept byte range and `mark` (bit, opening) where an
// emphasis opens or closes.
void ScanEmphasis(std::string_view text, const std::function<void(std::size_t from, std::size_t to)>& textRange,
                  const std::function<void(std::uint8_t bit, bool opening)>& mark);
// `BodyTextEmphasis`: the marks written as RTF control words.
std::string BodyTextEmphasis(std::string_view text);
// One plain line as runs of text with the emphasis that applies to each.
struct StyledRun {
    std::string Text;
    std::uint8_t Style = 0;  // EmphasisBit values
};
std::vector<StyledRun> EmphasisRuns(std::string_view line);

// --- links -------------------------------------------------------------------
// http, https, ftp, mailto, news, nntp and "www." links in a line of text
// (byte offsets); a "www." link's target gets "http://".
struct LinkSpan {
    std::size_t From = 0, To = 0;  // [From, To)
    std::string Target;
};
std::vector<LinkSpan> FindLinks(std::string_view text);
// What a click on a link does: open it in the desktop's program (http,
// https, ftp, mailto), show the message it names (news, nntp), or nothing.
enum class LinkAction { Open, ShowMessage, Ignore };
LinkAction ClassifyLink(std::string_view link);

// --- the document --------------------------------------------------------------
// The kinds of paragraph (font and colour) of the viewer.
enum class ParaKind : std::uint8_t {
    Header,     // header line, attachment heading and entry
    Text,       // body text
    QuoteL2,
    QuoteL3,
    QuoteL4,
    Quote,      // any other quote level
    Signature,
    Inline,     // a line of an inline text attachment
    Plain,      // a paragraph in the current character format
    Empty,      // an empty paragraph ("\par")
    StateRed,   // a state text of the viewer: italic, red
    StatePlain, // a state text in the text font's own colour
};

struct DocItem {
    ParaKind Kind = ParaKind::Text;
    std::string Bytes;  // as stored (the RTF text)
    std::string Text;   // UTF-8 (the screen)
};

struct ArticleDocument {
    ArticleCharset Charset;
    std::vector<DocItem> Items;
    // Items before this index take emphasis (tables, headers and body).
    std::size_t EmphasisEnd = 0;
    bool ShowEmphasis = false;
    // A state text document (no tables of an article): the pane shows it
    // and the RTF is not asked for.
    bool StateText = false;
};

// An attachment of the message as its wgattach row lists it.
struct AttachmentEntry {
    std::string FileName;
    std::string SavePath;      // trimmed
    bool FileExists = false;   // SavePath names an existing file
    std::string SizeText;      // FileSizeText of it
};

// An inline text attachment: its file's bytes, or the body is gone.
struct InlineAttachment {
    std::string FileName;
    bool BodyDeleted = false;  // "not found and body is deleted!"
    bool Found = false;        // Bytes holds the file
    std::string Bytes;
    bool Truncated = false;    // the file was larger than the cap
    std::string Charset;       // the charset its MIME part declares; "" for none
    bool InText = false;       // its MIME part's lines are in the message text too
};

struct ArticleInput {
    std::string HeaderText;
    std::string MessageTxt;
    bool ShowHeaders = false;
    bool ShowQuotedText = true;
    bool ShowEmphasis = true;
    std::vector<AttachmentEntry> Attachments;  // in FileName order
    std::vector<InlineAttachment> Inline;
};

// Whether an attachment is shown inline (.NFO .TXT .CSV .CRC .DIZ .SFV).
bool IsInlineTextAttachment(std::string_view fileName);
// The entry text of an attachment in the list, in UTF-8.
std::string AttachmentEntryText(const AttachmentEntry& a);

// What the viewer shows of a body (and of the header lines): as much as an
// inline attachment, and at most so many lines, so that no article makes the
// window build a document of millions of paragraphs.
inline constexpr std::size_t kMaxShownBodyBytes = 1 << 20;
inline constexpr std::size_t kMaxShownHeaderBytes = 256 << 10;
inline constexpr std::size_t kMaxShownLines = 50000;
// The start of `text` that is shown: whole lines within both caps.
std::string_view ShownPart(std::string_view text, std::size_t maxBytes, std::size_t maxLines);

ArticleDocument BuildArticleDocument(const ArticleInput& in, int globalCharSet);

// The RTF text of a rendered article, byte for byte as the viewer writes
// it (font table, colour table, paragraphs, emphasis, "}"). The screen
// shows the same paragraphs as Unicode text (FillViewerDocument).
std::string ArticleRtf(const ArticleDocument& doc, const ViewerStyle& style);

// A document of state texts (the viewer's short notices).
ArticleDocument StateTextDocument(const std::vector<std::pair<std::string, bool>>& linesRed);

}  // namespace cvp
