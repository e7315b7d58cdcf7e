/*
 * Turns a stored article into a list of typed paragraphs and writes that list as RTF; it also
 * finds emphasis and links in plain lines. The headers give the charset, then headers, body,
 * attachment list and inline text files are added in that order, each paragraph holding its bytes
 * for the RTF beside UTF-8 text for the screen. Emphasis is scanned only up to a recorded end, so
 * the attachment part keeps its characters as they are. The same scanner serves the RTF and the
 * screen runs through callbacks. Oversized headers and bodies are cut before any of this.
 */
#include "messages/ArticleRender.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/base/Ascii.h"
#include "core/base/ColourRules.h"
#include "core/text/ArticleText.h"
#include "core/text/CodePages.h"
#include "core/text/HeaderWords.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

ViewerFontSpec FontOf(const std::string& name, int size, TColor color, bool bold, bool italic,
                      const std::function<TColor(int)>& sys) {
    ViewerFontSpec f;
    f.Name = name;
    // A size of zero or less, as from an unset value, becomes 10 points.
    f.Size = size > 0 ? size : 10;
    f.Color = ColorToRGB(color, sys);
    f.Bold = bold;
    f.Italic = italic;
    return f;
}

bool IsPlainAscii(std::string_view s) {
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        // Escape (0x1B) counts as not plain: ISO-2022-JP is made of 7-bit bytes and switches
        // character sets with it, so such a line still needs converting.
        if (u >= 0x80 || u == 0x1B)
            return false;
    }
    return true;
}

// A stored line as UTF-8 for the screen.
std::string ScreenText(std::string_view bytes, const std::string& charset, bool fromParts = false) {
    if (IsPlainAscii(bytes))
        return std::string(bytes);
    return StoredLineToUtf8(bytes, charset, fromParts);
}

// Inline text files are shown in the charset their MIME part declares;
// without one in the NFO font, which has always meant the DOS code page for
// bytes that are not UTF-8.
std::string InlineScreenText(std::string_view bytes, const std::string& charset) {
    if (IsPlainAscii(bytes))
        return std::string(bytes);
    std::string out;
    if (!charset.empty() && ConvertCharset(bytes, charset, "utf-8", out))
        return out;
    // Tested before the DOS page, because a single-byte page would also accept UTF-8 bytes and
    // show them as wrong characters.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    if (ConvertCharset(bytes, "IBM437", "utf-8", out))
        return out;
    return TextToUtf8(bytes);
}

// The body lines that are an inline text's own, shown with it: a text part
// that names a file is in the message text too, and is shown once, as the
// file (in the charset its part declares, an NFO in the DOS code page).
// Its lines are found as one run, the empty line that opens its part with
// them; the last run that matches counts.
std::vector<bool> InlinedBodyLines(const ArticleInput& in, const std::vector<std::string>& body,
                                   const std::string& charset, bool fromParts) {
    std::vector<bool> inlined(body.size(), false);
    for (const InlineAttachment& a : in.Inline) {
        // Only a file held whole can stand in for its lines; with a truncated one the rest of the
        // text would stay behind in the body.
        if (!a.InText || !a.Found || a.Truncated)
            continue;
        // Empty lines at the end are dropped, as the body may carry a different number of them. A
        // file of nothing but empty lines matches nothing.
        std::vector<std::string> lines = ArticleLinesOf(a.Bytes);
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        if (lines.empty() || lines.size() > body.size())
            continue;
        const auto same = [&](const std::string& shown, const std::string& file) {
            // Equal bytes settle it cheaply; otherwise the lines are compared as shown, since body
            // and file may hold the same text in different encodings.
            return shown == file || ScreenText(shown, charset, fromParts) == InlineScreenText(file, a.Charset);
        };
        // Goes from the last possible start down to 0: with 10 body lines and 3 file lines, start
        // is first 7, then 6. The decrement sits in the test because the index is unsigned.
        for (std::size_t start = body.size() - lines.size() + 1; start-- > 0;) {
            std::size_t k = 0;
            // Lines already claimed are not matched again, so two files with the same text take
            // two separate runs.
            while (k < lines.size() && !inlined[start + k] && same(body[start + k], lines[k]))
                ++k;
            if (k < lines.size())
                continue;
            for (k = 0; k < lines.size(); ++k)
                inlined[start + k] = true;
            if (start > 0 && body[start - 1].empty())
                inlined[start - 1] = true;
            break;
        }
    }
    return inlined;
}

}  // namespace

// Resolves every colour to RGB through sys, so the style can be used later without asking for
// system colours again.
ViewerStyle ViewerStyleFrom(const Settings& s, const std::function<TColor(int)>& sys) {
    ViewerStyle v;
    v.Head = FontOf(s.ViewerHeadFontName, s.ViewerHeadFontSize, s.ViewerHeadFontColor, s.ViewerHeadFontBold,
                    s.ViewerHeadFontItalic, sys);
    v.Text = FontOf(s.ViewerTextFontName, s.ViewerTextFontSize, s.ViewerTextFontColor, s.ViewerTextFontBold,
                    s.ViewerTextFontItalic, sys);
    v.Quote = FontOf(s.ViewerQuoteFontName, s.ViewerQuoteFontSize, s.ViewerQuoteFontColor, s.ViewerQuoteFontBold,
                     s.ViewerQuoteFontItal, sys);
    v.Sig = FontOf(s.ViewerSigFontName, s.ViewerSigFontSize, s.ViewerSigFontColor, s.ViewerSigFontBold,
                   s.ViewerSigFontItalic, sys);
    v.NFO = FontOf(s.ViewerNFOFontName, s.ViewerNFOFontSize, s.ViewerNFOFontColor, s.ViewerNFOFontBold,
                   s.ViewerNFOFontItalic, sys);
    v.QuoteL2 = ColorToRGB(s.QuoteL2Color, sys);
    v.QuoteL3 = ColorToRGB(s.QuoteL3Color, sys);
    v.QuoteL4 = ColorToRGB(s.QuoteL4Color, sys);
    v.GlobalCharSet = s.GlobalCharSet;
    v.Background = ColorToRGB(s.ViewBackground, sys);
    // Taken from the setting itself, as v.Head.Color already holds the resolved RGB value.
    v.HeadGrey = IsGreyText(s.ViewerHeadFontColor);
    return v;
}

TColor HeadLineColour(const ViewerStyle& s) {
    return s.HeadGrey ? GreyTextOn(s.Text.Color, s.Background) : s.Head.Color;
}

// Without a charset in the headers the font charset stays the global one and CodePage keeps its
// default, which makes ArticleRtf write \fcharset instead of \cpg.
ArticleCharset ArticleCharsetOf(const std::vector<std::string>& headerLines, int globalCharSet) {
    ArticleCharset c;
    c.FontCharset = globalCharSet;
    const MimeFields fields = HeaderMimeFields(headerLines);
    c.Name = fields.Charset;
    c.FromParts = TextFromParts(fields);
    if (!c.Name.empty()) {
        c.FontCharset = CharsetToFontCharset(c.Name, globalCharSet);
        c.CodePage = MimeCharsetCodePage(c.Name);
    }
    return c;
}

// Rewrites the two-byte JIS runs as Shift-JIS and copies the rest. Each call starts in single-byte
// mode, so the text must begin there, as a line of ISO-2022-JP does.
std::string Iso2022JpToShiftJis(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    bool jis = false;
    for (std::size_t i = 0; i < in.size();) {
        // Only these four escape sequences are taken out. Any other, or one cut off at the end, is
        // copied byte by byte and leaves the mode as it was.
        if (in[i] == 0x1B && i + 2 < in.size()) {
            if (in[i + 1] == '$' && (in[i + 2] == 'B' || in[i + 2] == '@')) {
                jis = true;
                i += 3;
                continue;
            }
            if (in[i + 1] == '(' && (in[i + 2] == 'B' || in[i + 2] == 'J')) {
                jis = false;
                i += 3;
                continue;
            }
        }
        if (jis && i + 1 < in.size()) {
            const auto j1 = static_cast<unsigned char>(in[i]), j2 = static_cast<unsigned char>(in[i + 1]);
            if (j1 >= 0x21 && j1 <= 0x7E && j2 >= 0x21 && j2 <= 0x7E) {
                // Two JIS rows share one lead byte, and the odd row takes the lower half of the
                // trail bytes. For 24 22: s1 = (0x25 >> 1) + 0x70 = 0x82, and as 0x24 is even s2 =
                // 0x22 + 0x7E = 0xA0. In odd rows the step from 0x1F to 0x20 at 0x60 leaves out
                // 0x7F, which is no Shift-JIS trail byte.
                const int s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
                const int s2 = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
                out.push_back(static_cast<char>(s1));
                out.push_back(static_cast<char>(s2));
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
        ++i;
    }
    return out;
}

// --- emphasis -------------------------------------------------------------------

namespace {

bool IsEmphasisDelimiter(char c) {
    // The backslash matters for RTF input: a mark at the end of a line is followed there by \par
    // and must still be able to close.
    switch (c) {
        case ' ': case ',': case '\\': case '.': case '?': case '<': case '>': case '[': case ']':
        case '{': case '}': case ';': case ':': case '"': case '(': case ')': case '!':
            return true;
        default:
            return false;
    }
}

int MarkerIndex(char c) { return c == '*' ? 0 : c == '/' ? 1 : c == '_' ? 2 : -1; }

}  // namespace

// Reports the text between marks as half-open ranges and each mark as a style bit being opened or
// closed; the marks themselves are in no range. For "a *b* c" it gives 0-2, bold on, 3-4, bold
// off, 5-7.
void ScanEmphasis(std::string_view t, const std::function<void(std::size_t, std::size_t)>& textRange,
                  const std::function<void(std::uint8_t, bool)>& mark) {
    static constexpr std::uint8_t kBits[3] = {kEmBold, kEmItalic, kEmUnderline};
    bool open[3] = {false, false, false};
    const std::size_t n = t.size();
    std::size_t runStart = 0;
    auto flush = [&](std::size_t upTo) {
        if (upTo > runStart)
            textRange(runStart, upTo);
    };
    for (std::size_t p = 0; p < n; ++p) {
        const int k = MarkerIndex(t[p]);
        if (k < 0)
            continue;
        const bool hasBefore = p > 0;
        const char before = hasBefore ? t[p - 1] : '\0';
        const bool afterEnds = p + 1 >= n || IsEmphasisDelimiter(t[p + 1]);
        // The test for opening below has already put the same conditions to the next mark of this
        // kind, so each style opened is closed at that mark, on the same line.
        if (open[k] && before != ' ' && afterEnds) {
            flush(p);
            mark(kBits[k], false);
            open[k] = false;
            runStart = p + 1;
            continue;
        }
        if (hasBefore && before != ' ')
            continue;  // an ordinary character
        // At the start or after a blank: the first later mark of its kind on
        // this line decides.
        std::size_t q = p + 1;
        while (q < n && t[q] != '\n' && t[q] != t[p])
            ++q;
        // In "/usr/bin/" the slash after "usr" is followed by a letter, so the first slash does
        // not open, and the later ones do not follow a blank: the path stays as it is.
        const bool qualifies =
            q < n && t[q] == t[p] && t[q - 1] != ' ' && (q + 1 >= n || IsEmphasisDelimiter(t[q + 1]));
        if (!qualifies)
            continue;
        flush(p);
        mark(kBits[k], true);
        open[k] = true;
        runStart = p + 1;
    }
    flush(n);
}

// Expects text that is RTF already and copies its codes through. The blank after each code ends
// the control word and is not shown.
std::string BodyTextEmphasis(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 64);
    ScanEmphasis(
        text, [&](std::size_t a, std::size_t b) { out.append(text.substr(a, b - a)); },
        [&](std::uint8_t bit, bool opening) {
            if (bit == kEmBold)
                out += opening ? "\\b " : "\\b0 ";
            else if (bit == kEmItalic)
                out += opening ? "\\i " : "\\i0 ";
            else
                out += opening ? "\\ul " : "\\ul0 ";
        });
    return out;
}

// The bits add up where styles overlap: "*a _b_ c*" gives "a " bold, "b" bold and underlined, " c"
// bold. A line without marks gives one run, an empty line none.
std::vector<StyledRun> EmphasisRuns(std::string_view line) {
    std::vector<StyledRun> runs;
    std::uint8_t style = 0;
    ScanEmphasis(
        line,
        [&](std::size_t a, std::size_t b) {
            // Ranges that meet in the same style are joined, so neighbouring runs differ in style.
            if (!runs.empty() && runs.back().Style == style)
                runs.back().Text.append(line.substr(a, b - a));
            else
                runs.push_back({std::string(line.substr(a, b - a)), style});
        },
        [&](std::uint8_t bit, bool opening) {
            style = opening ? static_cast<std::uint8_t>(style | bit) : static_cast<std::uint8_t>(style & ~bit);
        });
    return runs;
}

// --- links -----------------------------------------------------------------------

namespace {

struct Scheme {
    std::string_view prefix;  // lower case
    bool needsWord;           // must not follow a letter or digit
};
// No prefix here begins another one, so the order of the entries does not change which one
// matches.
constexpr std::array<Scheme, 7> kSchemes = {{{"http://", true},
                                             {"https://", true},
                                             {"ftp://", true},
                                             {"mailto:", true},
                                             {"news:", true},
                                             {"nntp:", true},
                                             {"www.", true}}};

bool IsWordByte(char c) {
    auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as letters, so a scheme directly after an accented UTF-8 letter
    // does not start a link.
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
}

bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view lowerPrefix) {
    // at must not be past the end of s, or the unsigned subtraction would wrap around.
    if (s.size() - at < lowerPrefix.size())
        return false;
    for (std::size_t k = 0; k < lowerPrefix.size(); ++k) {
        char c = s[at + k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[k])
            return false;
    }
    return true;
}

bool EndsLink(char c) {
    auto u = static_cast<unsigned char>(c);
    // The first test covers the blank, tabs, line breaks and the other control characters.
    return u <= ' ' || c == '<' || c == '>' || c == '"' || u == 0x7F;
}

}  // namespace

// Returns the links from left to right without overlap, as byte offsets with To one past the end.
// In "news:abc)." the scan runs to 10, then the point and the bracket are trimmed, leaving 0 to 8.
std::vector<LinkSpan> FindLinks(std::string_view text) {
    std::vector<LinkSpan> links;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && IsWordByte(text[i - 1]))
            continue;
        const Scheme* hit = nullptr;
        for (const Scheme& s : kSchemes)
            if (StartsWithNoCase(text, i, s.prefix)) {
                hit = &s;
                break;
            }
        if (!hit)
            continue;
        std::size_t e = i + hit->prefix.size();
        const bool bracketed = (hit->prefix == "news:" || hit->prefix == "nntp:") && e < n && text[e] == '<';
        if (bracketed) {
            // news:<message-id>: the brackets belong to the link. The search
            // stops where a link would end anyway, so that a line of unclosed
            // brackets is read once, not once a bracket.
            std::size_t close = e + 1;
            while (close < n && text[close] != '>' && !EndsLink(text[close]))
                ++close;
            if (close >= n || text[close] != '>')
                continue;
            e = close + 1;
        } else {
            while (e < n && !EndsLink(text[e]))
                ++e;
        }
        // Punctuation that ends a sentence is not part of the address.
        while (!bracketed && e > i + hit->prefix.size() &&
               std::string_view(".,;:!?)]}'").find(text[e - 1]) != std::string_view::npos)
            --e;
        // Trimming never goes into the prefix, so "news:..." comes back to it and is dropped here.
        if (e == i + hit->prefix.size())
            continue;  // a scheme with nothing after it
        LinkSpan l;
        l.From = i;
        l.To = e;
        l.Target = std::string(text.substr(i, e - i));
        if (hit->prefix == "www.")
            l.Target = "http://" + l.Target;
        links.push_back(std::move(l));
        // The loop's own increment makes the next search start at e, right after this link.
        i = e - 1;
    }
    return links;
}

// Blanks around the link and its letter case do not matter. A web, ftp or mail scheme needs
// something after it to be opened, while a news or nntp link is passed on even when it is empty.
LinkAction ClassifyLink(std::string_view link) {
    const std::string l = LowerCaseAscii(TrimView(link));
    if (l.rfind("news:", 0) == 0 || l.rfind("nntp:", 0) == 0)
        return LinkAction::ShowMessage;
    for (std::string_view p : {"http://", "https://", "ftp://", "mailto:"})
        if (l.rfind(p, 0) == 0 && l.size() > p.size())
            return LinkAction::Open;
    return LinkAction::Ignore;
}

// --- the document ------------------------------------------------------------------

bool IsInlineTextAttachment(std::string_view fileName) {
    // The last dot decides: "a.txt.zip" is not inline text, and neither is a name without a dot.
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string ext = UpperCaseAscii(fileName.substr(dot));
    return ext == ".NFO" || ext == ".TXT" || ext == ".CSV" || ext == ".CRC" || ext == ".DIZ" || ext == ".SFV";
}

std::string AttachmentEntryText(const AttachmentEntry& a) {
    // The name and the path each read by itself, as the file was named: a
    // row listed in 8-bit bytes beside a path saved in UTF-8 shows both.
    const std::string name = FileNameText(a.FileName);
    // An empty path is tested first, since FileExists says nothing useful about a file that was
    // never saved.
    if (a.SavePath.empty())
        return name + " (Not saved)";
    if (!a.FileExists)
        return name + " (Moved/Deleted)";
    return name + " " + a.SizeText + " (Saved as: " + FileNameText(a.SavePath) + ")";
}

// The result is a view into text and lives no longer than it. With "ab\ncd\n" and a cap of 4 bytes
// the only line end inside the cap is at 2, so "ab\n" is returned.
std::string_view ShownPart(std::string_view text, std::size_t maxBytes, std::size_t maxLines) {
    // Whole lines up to the caps; a single line longer than the byte cap is
    // cut where a UTF-8 character ends.
    std::size_t lines = 0, end = 0;
    for (std::size_t i = 0; i < text.size() && i < maxBytes; ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        // CR LF counts as one line end, so it is not counted twice against maxLines.
        if (text[i] == '\r' && i + 1 < text.size() && i + 1 < maxBytes && text[i + 1] == '\n')
            ++i;
        end = i + 1;
        if (++lines >= maxLines)
            return text.substr(0, end);
    }
    if (text.size() <= maxBytes)
        return text;
    if (end > 0)
        return text.substr(0, end);
    // text[cut] is inside the text here, as the text is longer than the cap. For 61 62 C3 A9 and a
    // cap of 3, text[3] is a continuation byte, so cut goes back to 2 and the half character is
    // left out.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

ArticleDocument BuildArticleDocument(const ArticleInput& in, int globalCharSet) {
    ArticleDocument doc;
    const std::string_view headerText = ShownPart(in.HeaderText, kMaxShownHeaderBytes, kMaxShownLines);
    const std::vector<std::string> headers = ArticleLinesOf(headerText);
    // The charset is read from the headers even when they are not shown, as the body depends on
    // it.
    doc.Charset = ArticleCharsetOf(headers, globalCharSet);
    doc.ShowEmphasis = in.ShowEmphasis;
    const std::string& cs = doc.Charset.Name;
    auto add = [&](ParaKind k, std::string bytes, std::string text) {
        doc.Items.push_back({k, std::move(bytes), std::move(text)});
    };

    if (in.ShowHeaders) {
        for (const std::string& h : headers)
            add(ParaKind::Header, h, ScreenText(h, cs));
        add(ParaKind::Empty, {}, {});
    }

    bool signature = false;
    const std::string_view bodyText = ShownPart(in.MessageTxt, kMaxShownBodyBytes, kMaxShownLines);
    const std::vector<std::string> body = ArticleLinesOf(bodyText);
    doc.Items.reserve(doc.Items.size() + body.size() + 8);
    // The body converted in one pass when its charset takes all of it and
    // its lines stay the same; otherwise line by line. A text of parts is
    // read line by line.
    std::vector<std::string> shown;
    if (!cs.empty() && !doc.Charset.FromParts && !IsPlainAscii(bodyText)) {
        std::string converted;
        if (ConvertCharset(bodyText, cs, "utf-8", converted)) {
            shown = ArticleLinesOf(converted);
            // Lines are matched by number, shown[n] to body[n]. If the conversion changed the
            // number of lines, the whole result is dropped and each line is converted by itself.
            if (shown.size() != body.size())
                shown.clear();
        }
    }
    const std::vector<bool> inlined = InlinedBodyLines(in, body, cs, doc.Charset.FromParts);
    for (std::size_t n = 0; n < body.size(); ++n) {
        if (inlined[n])
            continue;
        const std::string& line = body[n];
        ParaKind kind;
        if (!line.empty() && line[0] == '>') {
            if (!in.ShowQuotedText)
                continue;
            // Only runs of 2, 3 and 4 have a colour of their own; one mark, and five or more, take
            // the plain Quote look.
            switch (LeadingRunLength(">", line)) {
                case 2: kind = ParaKind::QuoteL2; break;
                case 3: kind = ParaKind::QuoteL3; break;
                case 4: kind = ParaKind::QuoteL4; break;
                default: kind = ParaKind::Quote; break;
            }
        } else if (line == "-- ") {
            // From here on lines count as signature, except quoted ones, which are tested first.
            // The mark must be exactly two hyphens and a blank.
            signature = true;
            kind = ParaKind::Signature;
        } else {
            kind = signature ? ParaKind::Signature : ParaKind::Text;
        }
        // Under code page 932 the RTF needs Shift-JIS bytes, so lines with JIS escapes are
        // rewritten for it; the screen text is still made from the stored line.
        std::string bytes = doc.Charset.CodePage == 932 ? Iso2022JpToShiftJis(line) : line;
        add(kind, std::move(bytes), shown.empty() ? ScreenText(line, cs, doc.Charset.FromParts) : std::move(shown[n]));
    }
    if (bodyText.size() < in.MessageTxt.size()) {
        const std::string note = "[The message is larger than the viewer shows: only its start is listed]";
        add(ParaKind::StatePlain, note, note);
    }
    // Marks the end of the range ArticleRtf scans for emphasis. File names and paths come after
    // it, so their slashes and underscores are not taken for marks.
    doc.EmphasisEnd = doc.Items.size();

    if (!in.Attachments.empty()) {
        // Looks for any paragraph other than an empty one: the separating blank line is added only
        // when something stands above the heading.
        const bool first = std::none_of(doc.Items.begin(), doc.Items.end(),
                                        [](const DocItem& d) { return d.Kind != ParaKind::Empty; });
        if (!first)
            add(ParaKind::Empty, {}, {});
        const std::string heading = "This message contains the following attachments:";
        add(ParaKind::Header, heading, heading);
        for (const AttachmentEntry& a : in.Attachments) {
            std::string t = AttachmentEntryText(a);
            std::string shown = TextToUtf8(t);
            add(ParaKind::Header, std::move(t), std::move(shown));
        }
        add(ParaKind::Empty, {}, {});
    }

    for (const InlineAttachment& a : in.Inline) {
        // A file that is missing while the body is deleted leaves a notice; one that is merely not
        // found is passed over without a word.
        if (a.BodyDeleted) {
            std::string t = a.FileName + " not found and body is deleted!";
            std::string shown = TextToUtf8(t);
            add(ParaKind::Plain, std::move(t), std::move(shown));
            add(ParaKind::Empty, {}, {});
            continue;
        }
        if (!a.Found)
            continue;
        for (const std::string& line : ArticleLinesOf(a.Bytes))
            add(ParaKind::Inline, line, InlineScreenText(line, a.Charset));
        if (a.Truncated) {
            const std::string note = "[" + a.FileName + " is larger than the viewer shows: only its start is listed]";
            add(ParaKind::Inline, note, TextToUtf8(note));
        }
    }
    return doc;
}

// The text serves as both bytes and screen text, so it is not converted here.
ArticleDocument StateTextDocument(const std::vector<std::pair<std::string, bool>>& linesRed) {
    ArticleDocument doc;
    doc.StateText = true;
    for (const auto& [text, red] : linesRed)
        doc.Items.push_back({red ? ParaKind::StateRed : ParaKind::StatePlain, text, text});
    doc.EmphasisEnd = doc.Items.size();
    return doc;
}

// --- RTF ----------------------------------------------------------------------------

namespace {

struct KindLook {
    const char* prefixTail;  // "\cf1\f0\fs"
    const ViewerFontSpec* font;
};

// The \cf numbers are places in the colour table and the \f numbers places in the font table that
// ArticleRtf writes. A change of order there has to be made here too. The quote levels share one
// font and differ only in colour.
KindLook LookOf(ParaKind k, const ViewerStyle& s) {
    switch (k) {
        case ParaKind::Header: return {"\\cf1\\f0\\fs", &s.Head};
        case ParaKind::Text: return {"\\cf2\\f1\\fs", &s.Text};
        case ParaKind::QuoteL2: return {"\\cf6\\f2\\fs", &s.Quote};
        case ParaKind::QuoteL3: return {"\\cf7\\f2\\fs", &s.Quote};
        case ParaKind::QuoteL4: return {"\\cf8\\f2\\fs", &s.Quote};
        case ParaKind::Quote: return {"\\cf3\\f2\\fs", &s.Quote};
        case ParaKind::Signature: return {"\\cf4\\f3\\fs", &s.Sig};
        case ParaKind::Inline: return {"\\cf5\\f4\\fs", &s.NFO};
        default: return {"\\cf2\\f1\\fs", &s.Text};
    }
}

std::string RtfEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    static const char kHex[] = "0123456789abcdef";
    for (char ch : text) {
        auto u = static_cast<unsigned char>(ch);
        // High bytes are written as hex escapes, 0xE9 as \'e9, and read in the code page or
        // charset of the font in use. Backslash and braces are RTF syntax and get a backslash
        // before them.
        if (u >= 128) {
            out += "\\'";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        } else if (ch == '\\' || ch == '{' || ch == '}') {
            out.push_back('\\');
            out.push_back(ch);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Appends one paragraph at a time to a string the caller owns. It remembers whether bold and
// italic are on, so their codes are written only when they change; the paragraphs must therefore
// be written in document order by one writer.
class RtfWriter {
public:
    RtfWriter(const ViewerStyle& s, std::string& out) : s_(s), out_(out) {}
    void Item(const DocItem& d) {
        switch (d.Kind) {
            case ParaKind::Empty: out_ += "\\par"; return;
            // Writes no font or colour codes, so the text takes the look of the paragraph before
            // it.
            case ParaKind::Plain:
                out_ += RtfEscaped(d.Bytes);
                out_ += "\\par\r\n";
                first_ = false;
                return;
            default: break;
        }
        const KindLook look = LookOf(d.Kind, s_);
        if (first_)
            out_ += "\\viewkind4\\uc1\\pard";
        first_ = false;
        out_ += look.prefixTail;
        // \fs counts in half points: a 10 point font gives \fs20.
        out_ += std::to_string(look.font->Size * 2);
        if (look.font->Bold && !bold_) {
            out_ += "\\b";
            bold_ = true;
        } else if (!look.font->Bold && bold_) {
            out_ += "\\b0";
            bold_ = false;
        }
        if (look.font->Italic && !italic_) {
            out_ += "\\i";
            italic_ = true;
        } else if (!look.font->Italic && italic_) {
            out_ += "\\i0";
            italic_ = false;
        }
        // This blank ends the last control word. It also stands before the first character of the
        // line, which lets ScanEmphasis open a mark there.
        out_ += ' ';
        out_ += RtfEscaped(d.Bytes);
        out_ += "\\par\r\n";
    }

private:
    const ViewerStyle& s_;
    std::string& out_;
    bool first_ = true, bold_ = false, italic_ = false;
};

}  // namespace

std::string ArticleRtf(const ArticleDocument& doc, const ViewerStyle& s) {
    std::string out;
    std::size_t bytes = 512;
    for (const DocItem& d : doc.Items)
        bytes += d.Bytes.size() + 24;
    // Only an estimate to spare reallocations; a text with many escaped bytes may still grow past
    // it.
    out.reserve(bytes + bytes / 8);

    const int cp = doc.Charset.CodePage;
    // A known code page is named directly, otherwise the font charset is used. The NFO font takes
    // neither and keeps \fcharset1.
    const std::string enc = cp != 0 ? "\\cpg" + std::to_string(cp) : "\\fcharset" + std::to_string(doc.Charset.FontCharset);
    out += "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil" + enc + " " + RtfEscaped(s.Head.Name) + ";}{\\f1\\fnil" + enc +
           " " + RtfEscaped(s.Text.Name) + ";}{\\f2\\fnil" + enc + " " + RtfEscaped(s.Quote.Name) + ";}{\\f3\\fnil" +
           enc + " " + RtfEscaped(s.Sig.Name) + ";}{\\f4\\fnil\\fcharset1 " + RtfEscaped(s.NFO.Name) + ";}}\r\n";
    // The empty entry before the first colour is number 0, the default colour, so the header
    // colour becomes \cf1.
    out += "{\\colortbl ;";
    for (TColor c : {s.Head.Color, s.Text.Color, s.Quote.Color, s.Sig.Color, s.NFO.Color, s.QuoteL2, s.QuoteL3,
                     s.QuoteL4})
        out += RTFColorEntry(c);
    out += "}\r\n";

    RtfWriter w(s, out);
    // Guards against an EmphasisEnd past the last item.
    const std::size_t split = std::min(doc.EmphasisEnd, doc.Items.size());
    for (std::size_t k = 0; k < split; ++k)
        w.Item(doc.Items[k]);
    // Rewrites all that has been written so far, so it has to come before the remaining items. The
    // writer refers to the string object itself and stays valid after the assignment.
    if (doc.ShowEmphasis)
        out = BodyTextEmphasis(out);
    for (std::size_t k = split; k < doc.Items.size(); ++k)
        w.Item(doc.Items[k]);
    out += "}";
    return out;
}

}  // namespace cvp
