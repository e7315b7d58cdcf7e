#include "core/text/HeaderWords.h"
#include "core/base/Ascii.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "core/text/CodePages.h"
#include "core/text/LineDecoders.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The searches of one text for the end of an encoded word ("?="). They only
// go forward, and a search that starts no later than the end found last
// gives that end again without reading: every byte is read once, however
// many "=?" come before an end, or before none.
class WordEndFinder {
public:
    WordEndFinder(std::string_view text, HeaderScanCount* count) : text_(text), count_(count) {}

    std::size_t From(std::size_t pos) {
        if (pos >= from_ && pos <= found_)
            return found_;
        from_ = pos;
        found_ = text_.find("?=", pos);
        if (count_) {
            const std::size_t start = std::min(pos, text_.size());
            count_->BytesSearched += (found_ == std::string_view::npos ? text_.size() : found_) - start;
        }
        return found_;
    }

private:
    std::string_view text_;
    HeaderScanCount* count_;
    std::size_t from_ = std::string_view::npos;   // where the last search started
    std::size_t found_ = std::string_view::npos;  // what it found
};

void AppendHexByte(std::string& out, unsigned char c) {
    out.push_back('=');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}


bool IsWordSeparator(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'';
}

bool NeedsEncoding(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 32 || u > 126;
}

bool MustQuote(char c) { return NeedsEncoding(c) || c == ' ' || c == '=' || c == '?' || c == '_'; }

// The Q text of bytes inside an encoded word of a subject.
std::string QuoteWordBytes(std::string_view bytes) {
    std::string enc;
    enc.reserve(bytes.size() * 3);
    for (char c : bytes) {
        if (!MustQuote(c))
            enc.push_back(c);
        else if (c == ' ')
            enc.push_back('_');
        else
            AppendHexByte(enc, static_cast<unsigned char>(c));
    }
    return enc;
}

// Bytes of the target charset made into the Q text of one word.
using WordQuoter = std::string (*)(std::string_view bytes);

// Writes one run as encoded words of at most 75 characters, each holding
// whole characters (RFC 2047 5): a reader that converts each word on its
// own then still reads it. `utf8` tells that `run` is UTF-8 text whose
// words are converted to `charset` one by one (a stateful charset then
// returns to ASCII at the end of each word); otherwise `run` holds bytes of
// `charset` and a word may end after any byte. False when a word does not
// convert.
bool WriteRun(std::string_view run, bool utf8, std::string_view charset, WordQuoter quote, std::string& out) {
    const std::string begin = "=?" + std::string(charset) + "?Q?";
    constexpr std::size_t kMax = 75;
    auto encode = [&](std::string_view chunk, std::string& q) {
        std::string bytes;
        if (!utf8)
            bytes.assign(chunk);
        else if (!ConvertCharset(chunk, "UTF-8", charset, bytes))
            return false;
        q = quote(bytes);
        return true;
    };
    std::string words;
    std::size_t chunkStart = 0, chunkEnd = 0;
    std::string q, last;
    for (std::size_t i = 0; i < run.size();) {
        const std::size_t len = utf8 ? Utf8CharLength(run, i) : 1;
        if (!encode(run.substr(chunkStart, i + len - chunkStart), q))
            return false;
        if (chunkEnd > chunkStart && begin.size() + q.size() + 2 > kMax) {
            // The word is full: this character opens the next.
            words += words.empty() ? "" : "?=\r\n\t";
            words += begin + last;
            chunkStart = i;
            if (!encode(run.substr(i, len), q))
                return false;
        }
        last.swap(q);
        i += len;
        chunkEnd = i;
    }
    words += words.empty() ? "" : "?=\r\n\t";
    words += begin + last + "?=";
    out += words;
    return true;
}

// The run structure of EncodeHeaderWords over `text`; runs go to WriteRun.
bool EncodeRuns(std::string_view text, bool utf8, std::string_view charset, std::string& out) {
    std::size_t runStart = 0, runEnd = 0;
    bool runOpen = false;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const std::size_t sepStart = i;
        while (i < n && IsWordSeparator(text[i]))
            ++i;
        const std::size_t wordStart = i;
        bool needs = false;
        while (i < n) {
            const char c = text[i];
            // Once the word needs encoding a blank no longer ends it.
            if (IsWordSeparator(c) && !(c == ' ' && needs))
                break;
            needs = needs || NeedsEncoding(c);
            ++i;
        }
        if (needs) {
            if (!runOpen) {
                out.append(text.substr(sepStart, wordStart - sepStart));
                runStart = wordStart;
                runOpen = true;
            }
            runEnd = i;
        } else {
            if (runOpen && !WriteRun(text.substr(runStart, runEnd - runStart), utf8, charset, QuoteWordBytes, out))
                return false;
            runOpen = false;
            out.append(text.substr(sepStart, i - sepStart));
        }
    }
    return !runOpen || WriteRun(text.substr(runStart, runEnd - runStart), utf8, charset, QuoteWordBytes, out);
}

// The Q text of a sender's name: the header-mode encoder without markers.
std::string QuoteNameBytes(std::string_view bytes) {
    TIdEncoderQuotedPrintable encoder;
    encoder.HeaderMode = true;
    encoder.LineLength = INT_MAX;
    return encoder.Encode(bytes);
}

}  // namespace

std::string DecodeHeaderWords(std::string_view text, HeaderScanCount* count) {
    const bool qp = text.find("?Q?") != std::string_view::npos;
    std::string out;
    out.reserve(text.size());
    WordEndFinder wordEnd(text, count);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t start = text.find("=?", pos);
        if (start == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, start - pos));
        pos = start;
        // Drop the charset name and the encoding letter with their "?".
        const std::size_t q = text.find('?', pos + 2);
        if (q != std::string_view::npos) {
            pos = q + 1;
            const std::size_t q2 = text.find('?', pos);
            if (q2 != std::string_view::npos)
                pos = q2 + 1;
        }
        const std::size_t end = wordEnd.From(pos);
        if (end == std::string_view::npos || end == pos) {
            if (pos < text.size())
                out.push_back(text[pos++]);
            continue;
        }
        const std::string_view word = text.substr(pos, end - pos);
        pos = end + 2;
        out += qp ? DecodeQPLine(word) : DecodeBase64Text(word);
    }
    return out;
}

std::string TIdEncoderQuotedPrintable::Encode(std::string_view text) const {
    std::string out = Prefix;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        auto u = static_cast<unsigned char>(c);
        bool nextIsBreak = i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n');
        char enc[4] = {0, 0, 0, 0};
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\r' || c == '\n') {
            enc[0] = c;
        } else if (c == ' ' && !nextIsBreak) {
            enc[0] = HeaderMode ? '_' : ' ';
        } else {
            enc[0] = '=';
            enc[1] = kHex[u >> 4];
            enc[2] = kHex[u & 15];
        }
        const std::size_t encLen = enc[1] ? 3 : 1;
        if (LineLength > 0 && out.size() - lineStart + encLen > static_cast<std::size_t>(LineLength)) {
            out += Suffix;
            out += "=\r\n";
            lineStart = out.size();
            out += Prefix;
        }
        out.append(enc, encLen);
    }
    out += Suffix;
    return out;
}

std::string EncodeHeaderWords(std::string_view text, std::string_view charset) {
    // Words cut at the characters of the charset when the text reads as it;
    // else (an unknown charset) after any byte.
    std::string utf8, out;
    if (ConvertCharset(text, charset, "UTF-8", utf8) && EncodeRuns(utf8, true, charset, out))
        return out;
    out.clear();
    EncodeRuns(text, false, charset, out);
    return out;
}

std::string EncodeFromHeader(std::string_view value, int codePage, bool quotedName) {
    std::string charset = CodePageToCharset(codePage);
    // An encoded word must name a charset; text typed here is UTF-8.
    if (charset.empty())
        charset = "utf-8";
    if (!quotedName)
        return EncodeHeaderWords(value, charset);
    if (value.empty() || value.front() != '"')
        throw std::runtime_error("Invalid from");
    // Read as characters where the charset allows: a quote or a backslash
    // byte may be half of a character of a multi-byte charset.
    std::string utf8;
    const bool chars = ConvertCharset(value, charset, "UTF-8", utf8);
    const std::string_view v = chars ? std::string_view(utf8) : value;
    // The quoted name ends at the first quote that is no quoted pair.
    std::string name;
    std::size_t j = 1;
    for (; j + 1 < v.size() && v[j] != '"'; ++j) {
        if (v[j] == '\\' && j + 2 < v.size())
            ++j;
        name.push_back(v[j]);
    }
    bool plain = true;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (!(c == '\t' || c == '\n' || c == '\r' || (u >= 32 && u <= 126))) {
            plain = false;
            break;
        }
    }
    if (plain)
        return EncodeHeaderWords(value, charset);
    std::string result;
    if (!WriteRun(name, chars, charset, QuoteNameBytes, result)) {
        std::string bytes;
        result.clear();
        WriteRun(ConvertCharset(name, "UTF-8", charset, bytes) ? bytes : name, false, charset, QuoteNameBytes, result);
    }
    result.push_back(' ');
    std::string rest(j + 2 <= v.size() ? TrimView(v.substr(j + 2)) : std::string_view());
    std::string converted;
    result += chars && ConvertCharset(rest, "UTF-8", charset, converted) ? converted : rest;
    return result;
}

int CharsetToFontCharset(std::string_view mimeCharset, int globalCharSet) {
    if (mimeCharset.empty())
        return 0;
    const std::string s = LowerCaseAscii(mimeCharset);
    struct Row {
        std::initializer_list<const char*> names;
        int result;
    };
    static const Row rows[] = {
        {{"us-ascii"}, 0},
        {{"iso-8859-11"}, 222},
        {{"iso-8859-1"}, 0},
        {{"windows-1252"}, 0},
        {{"iso-8859-3"}, 162},
        {{"iso-8859-15"}, 0},
        {{"iso-2022-jp", "x-euc-jp", "euc-jp", "x-shift-jis", "shift-jis"}, 128},
        {{"gb2312", "hz-gb-2312"}, 134},
        {{"x-big5", "big5"}, 136},
        {{"iso-2022-kr", "ks_c_5601-1987", "x-euc-kr", "euc-kr"}, 129},
        {{"iso-8859-2", "windows-1250"}, 238},
        {{"x-koi8-r", "koi8-r", "x-koi8", "koi8", "iso-8859-5", "windows-1251"}, 204},
        {{"iso-8859-7", "windows-1253"}, 161},
        {{"iso-8859-9"}, 162},
        {{"windows-1255", "iso-8859-8"}, 177},
        {{"iso-8859-6"}, 178},
        {{"iso-8859-4"}, 186},
        {{"utf-8"}, 0},
    };
    for (const auto& row : rows)
        for (const char* name : row.names)
            if (s.find(name) != std::string::npos)
                return row.result;
    return globalCharSet;
}

int MimeCharsetCodePage(std::string_view mimeCharset) {
    const std::string s = LowerCaseAscii(mimeCharset);
    if (s.find("iso-8859-2") != std::string::npos)
        return 28592;
    if (s.find("iso-2022-jp") != std::string::npos)
        return 932;
    if (s.find("utf-8") != std::string::npos)
        return 65001;
    return 0;
}

namespace {

struct CharsetName {
    int code;
    const char* name;
};

constexpr CharsetName kCharsetNames[] = {
    {0, "ANSI"},
    {2, "Symbols"},
    {77, "Macintosh"},
    {128, "Japanese characters"},
    {129, "Korean characters (Wansung)"},
    {130, "Korean characters (Johab)"},
    {134, "Chinese (Simplified)"},
    {136, "Chinese (Traditional)"},
    {161, "Greek characters"},
    {162, "Turkish characters"},
    {163, "Vietnamese characters"},
    {177, "Hebrew characters"},
    {178, "Arabic characters"},
    {186, "Baltic characters"},
    {204, "Cyrillic characters"},
    {222, "Thai characters"},
    {238, "Eastern European"},
    {255, "OEM (Operating System Codepage)"},
};

}  // namespace

int CharsetNameToCode(std::string_view name) {
    for (const auto& r : kCharsetNames)
        if (name == r.name)
            return r.code;
    return 1;
}

std::string CharsetCodeToName(int code) {
    for (const auto& r : kCharsetNames)
        if (code == r.code)
            return r.name;
    return "<Default>";
}

std::string MboxDateText(TDateTime value) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    DateParts p = DecodeDateTime(value);
    // Day 0 (30 December 1899) was a Saturday.
    long long days = static_cast<long long>(EncodeDateTime(DateParts{p.year, p.month, p.day}));
    int dow = static_cast<int>(((days + 6) % 7 + 7) % 7);
    int month = p.month >= 1 && p.month <= 12 ? p.month : 1;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d %d", kDays[dow], kMonths[month - 1], p.day, p.hour,
                  p.minute, p.second, p.year);
    return buf;
}

std::string EscapeMboxFromLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == '>')
        ++i;
    std::string out;
    out.reserve(line.size() + 1);
    if (line.substr(i, 5) == "From ")
        out.push_back('>');
    out.append(line);
    return out;
}

std::u16string Rot13Text(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        if ((c >= u'A' && c <= u'M') || (c >= u'a' && c <= u'm'))
            c = static_cast<char16_t>(c + 13);
        else if ((c >= u'N' && c <= u'Z') || (c >= u'n' && c <= u'z'))
            c = static_cast<char16_t>(c - 13);
    }
    return out;
}

std::string RTFEscapeChar(char ch) {
    auto u = static_cast<unsigned char>(ch);
    if (u >= 128) {
        static const char kLowerHex[] = "0123456789abcdef";
        return std::string{'\\', '\'', kLowerHex[u >> 4], kLowerHex[u & 15]};
    }
    if (ch == '\\' || ch == '{' || ch == '}')
        return std::string{'\\', ch};
    return std::string(1, ch);
}

std::string RTFColorEntry(std::uint32_t color) {
    return "\\red" + std::to_string(color & 0xFF) + "\\green" + std::to_string((color >> 8) & 0xFF) + "\\blue" +
           std::to_string((color >> 16) & 0xFF) + ";";
}

int LeadingRunLength(std::string_view ch, std::string_view text) {
    if (ch.size() != 1)
        return 1;
    int n = 1;
    for (std::size_t i = 1; i < text.size() && text[i] == ch[0]; ++i)
        ++n;
    return n;
}

namespace {
// One header line of an article for CheckMessageID: true once it carries
// `messageID`; a Message-ID line found sets `result`.
bool MessageIDLineMatches(std::string_view line, std::string_view messageID, std::string& result) {
    if (line.size() < 10 || !SameTextAscii(line.substr(0, 10), "MESSAGE-ID"))
        return false;
    result = std::string(TrimView(line.size() > 11 ? line.substr(11) : std::string_view()));
    return result == messageID;
}
}  // namespace

std::string CheckMessageID(std::string_view messageID, const std::vector<std::string>& lines) {
    std::string result = "NO MESSAGE_ID FOUND";
    for (const auto& line : lines) {
        if (line.empty())
            break;  // end of the header block: the body may quote other IDs
        if (MessageIDLineMatches(line, messageID, result))
            return "OK";
    }
    return result;
}

std::string CheckArticleMessageID(std::string_view messageID, std::string_view article) {
    std::string result = "NO MESSAGE_ID FOUND";
    std::size_t pos = 0;
    while (pos < article.size()) {
        std::size_t end = article.find('\n', pos);
        if (end == std::string_view::npos)
            end = article.size();
        std::string_view line = article.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;  // end of the header block
        if (MessageIDLineMatches(line, messageID, result))
            return "OK";
    }
    return result;
}

}  // namespace cvp

namespace cvp {

namespace {

// One encoded word: its charset (without an RFC 2231 language), its bytes and
// where it stands in the text.
struct EncodedWord {
    std::string_view Charset;
    std::string Bytes;
    std::size_t Begin = 0, End = 0;
};

// The encoded word starting at `pos` ("=?charset?Q?text?=" or B); false when
// the text there is none.
bool EncodedWordAt(std::string_view s, std::size_t pos, WordEndFinder& wordEnd, EncodedWord& w) {
    if (s.compare(pos, 2, "=?") != 0)
        return false;
    // This search stops at the next "=?" at the latest, so these searches
    // pass over no byte twice.
    const std::size_t q1 = s.find('?', pos + 2);
    if (q1 == std::string_view::npos || q1 == pos + 2 || q1 + 2 >= s.size() || s[q1 + 2] != '?')
        return false;
    const std::size_t close = wordEnd.From(q1 + 3);
    if (close == std::string_view::npos)
        return false;
    std::string_view charset = s.substr(pos + 2, q1 - pos - 2);
    if (auto star = charset.find('*'); star != std::string_view::npos)
        charset = charset.substr(0, star);
    const char enc = s[q1 + 1];
    const std::string_view text = s.substr(q1 + 3, close - q1 - 3);
    w.Bytes.clear();
    if (enc == 'B' || enc == 'b') {
        w.Bytes = DecodeBase64Text(text);
    } else if (enc == 'Q' || enc == 'q') {
        w.Bytes.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            int hi = 0, lo = 0;
            if (c == '_')
                w.Bytes += ' ';
            else if (c == '=' && i + 2 < text.size() && (hi = HexDigitValue(text[i + 1])) >= 0 &&
                     (lo = HexDigitValue(text[i + 2])) >= 0) {
                w.Bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else
                w.Bytes += c;
        }
    } else {
        return false;
    }
    w.Charset = charset;
    w.Begin = pos;
    w.End = close + 2;
    return true;
}

bool IsLinearBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

// The one decoder of header texts. Adjacent encoded words of one charset
// (only blanks between them) are converted together: a sender's client may
// cut a multi-byte character between two words. `forWindow` shows what
// cannot be converted (text outside the words by `charset`, else as UTF-8,
// else as Windows-1252; a word by its bytes); otherwise such text stays as
// received.
std::string DecodeWords(std::string_view text, bool forWindow, std::string_view charset,
                        HeaderScanCount* count = nullptr) {
    if (text.find("=?") == std::string_view::npos)
        return forWindow ? TextToUtf8(text, charset) : std::string(text);
    std::string out;
    out.reserve(text.size());
    std::vector<EncodedWord> group;      // adjacent words of one charset
    std::vector<std::string_view> gaps;  // the blanks before each word of the group
    bool lastRaw = false;                // the word before the group stayed as it came
    auto plain = [&](std::string_view t) {
        if (forWindow)
            out += TextToUtf8(t, charset);
        else
            out.append(t);
    };
    auto flush = [&] {
        if (group.empty())
            return;
        std::string joined;
        for (const auto& w : group)
            joined += w.Bytes;
        std::string converted;
        const bool whole = ConvertCharset(joined, group.front().Charset, "UTF-8", converted);
        // Each word on its own when the group does not convert: one that
        // cannot be converted spoils no other. Blanks between words stay
        // only next to a word kept as it came.
        for (std::size_t i = 0; i < group.size(); ++i) {
            const EncodedWord& w = group[i];
            const bool ok = whole || ConvertCharset(w.Bytes, w.Charset, "UTF-8", converted);
            if (!forWindow && (lastRaw || !ok))
                out.append(gaps[i]);
            if (ok)
                out += converted;
            else if (forWindow)
                out += TextToUtf8(w.Bytes, w.Charset);
            else
                out.append(text.substr(w.Begin, w.End - w.Begin));
            lastRaw = !ok && !forWindow;
            if (whole)
                break;
        }
        group.clear();
        gaps.clear();
    };
    std::size_t i = 0;
    std::size_t plainStart = 0;  // text since the last word
    bool afterWord = false;
    EncodedWord w;
    WordEndFinder wordEnd(text, count);
    while (i < text.size()) {
        if (text[i] != '=' || !EncodedWordAt(text, i, wordEnd, w)) {
            ++i;
            continue;
        }
        const std::string_view between = text.substr(plainStart, i - plainStart);
        // Blanks between two encoded words belong to neither.
        const bool adjacent = afterWord && IsLinearBlank(between);
        if (!adjacent || group.empty() || !SameTextAscii(w.Charset, group.front().Charset)) {
            flush();
            if (!adjacent) {
                plain(between);
                lastRaw = false;
            }
        }
        gaps.push_back(adjacent ? between : std::string_view());
        i = w.End;
        plainStart = i;
        afterWord = true;
        group.push_back(std::move(w));
    }
    flush();
    plain(text.substr(plainStart));
    return out;
}

}  // namespace

std::string DecodeHeaderWordsToUtf8(std::string_view text, HeaderScanCount* count) {
    return DecodeWords(text, false, {}, count);
}

std::string HeaderTextToUtf8(std::string_view text, std::string_view charset) {
    return DecodeWords(text, true, charset);
}

std::string MessageAsListed(std::string_view subject, std::string_view messageID) {
    return IsBlankText(subject) ? std::string(messageID) : HeaderTextToUtf8(subject);
}

}  // namespace cvp
