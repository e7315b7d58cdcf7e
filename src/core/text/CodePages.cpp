/*
 * Relates charset names, code pages, descriptions and GDI charset numbers through one table of
 * records, and turns bytes of one charset into another through iconv. The look-ups scan the table
 * from the top and take the first match, so the order of its rows decides their answers.
 * IconvCharsetName translates mail spellings before CharsetConverter opens a descriptor.
 * TextToUtf8 joins the conversion and the UTF-8 check into a chain of fallbacks, and LineSafeText
 * builds on it to make text that fits on one line.
 */
#include "core/text/CodePages.h"
#include "core/text/TextUtils.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace cvp {

const std::vector<TCharsetRec>& BuiltinCharsets() {
    // Row order matters twice. Where rows share a code page the first one names it: 932 gives
    // "iso-2022-jp", not "shift-jis". Rows with the same description must stay next to each other,
    // because ListCharsetDescriptions drops only neighbouring repeats.
    static const std::vector<TCharsetRec> records = {
        {"US ASCII", "", DefaultAsciiCodePage, 0, "", "ANSI_CHARSET"},
        {"US ASCII", "", DefaultAsciiCodePage, 0, "us-ascii", "ANSI_CHARSET"},
        {"Western Europe (ISO)", "", 28591, 0, "iso-8859-1", "ANSI_CHARSET"},
        {"Western Europe (Windows)", "", 1252, 0, "windows-1252", "ANSI_CHARSET"},
        {"Latin (3)", "", 28593, 162, "iso-8859-3", "TURKISH_CHARSET"},
        {"Latin (9)", "", 28605, 0, "iso-8859-15", "ANSI_CHARSET"},
        {"Thai", ".th", 874, 222, "iso-8859-11", "THAI_CHARSET"},
        {"Japanese (JIS)", ".jp", 932, 128, "iso-2022-jp", "SHIFTJIS_CHARSET"},
        {"Japanese (EUC)", "", 51932, 128, "euc-jp", "SHIFTJIS_CHARSET"},
        {"Japanese (EUC)", "", 51932, 128, "x-euc-jp", "SHIFTJIS_CHARSET"},
        {"Japanese (Shift-JIS)", "", 932, 128, "shift-jis", "SHIFTJIS_CHARSET"},
        {"Japanese (Shift-JIS)", "", 932, 128, "x-shift-jis", "SHIFTJIS_CHARSET"},
        {"Chinese - Simplified (GB2312)", "", 936, 134, "gb2312", "GB2312_CHARSET"},
        {"Chinese - Simplified (HZ)", "", 52936, 134, "hz-gb-2312", "GB2312_CHARSET"},
        {"Chinese - Traditional (Big5)", ".cn", 950, 136, "big5", "CHINESEBIG5_CHARSET"},
        {"Chinese - Traditional (Big5)", "", 950, 136, "x-big5", "CHINESEBIG5_CHARSET"},
        {"Korean", ".kr", 949, 129, "iso-2022-kr", "HANGEUL_CHARSET"},
        {"Korean", "", 949, 129, "KS_C_5601-1987", "HANGEUL_CHARSET"},
        {"Korean (EUC)", "", 51949, 129, "euc-kr", "HANGEUL_CHARSET"},
        {"Korean (EUC)", "", 51949, 129, "x-euc-kr", "HANGEUL_CHARSET"},
        {"Central European (ISO)", "", 28592, 238, "iso-8859-2", "EASTEUROPE_CHARSET"},
        {"Central European (Windows)", "", 1250, 238, "windows-1250", "EASTEUROPE_CHARSET"},
        {"Russian (KOI8-R)", ".ru", 20878, 204, "koi8-r", "RUSSIAN_CHARSET"},
        {"Russian (KOI8-R)", "", 20878, 204, "x-koi8-r", "RUSSIAN_CHARSET"},
        {"Russian (KOI8)", "", 20866, 204, "koi8", "RUSSIAN_CHARSET"},
        {"Russian (KOI8)", "", 20866, 204, "x-koi8", "RUSSIAN_CHARSET"},
        {"Russian (ISO)", "", 28595, 204, "iso-8859-5", "RUSSIAN_CHARSET"},
        {"Russian (Windows)", "", 1251, 204, "windows-1251", "RUSSIAN_CHARSET"},
        {"Greek (ISO)", "", 28597, 161, "iso-8859-7", "GREEK_CHARSET"},
        {"Greek (Windows)", ".gr", 1253, 161, "windows-1253", "GREEK_CHARSET"},
        {"Turkish (ISO)", ".tr", 28599, 162, "iso-8859-9", "TURKISH_CHARSET"},
        {"Hebrew (Windows)", ".il", 1255, 177, "windows-1255", "HEBREW_CHARSET"},
        {"Hebrew (ISO)", "", 28598, 177, "iso-8859-8", "HEBREW_CHARSET"},
        {"Arabic (ISO)", "", 28596, 178, "iso-8859-6", "ARABIC_CHARSET"},
        {"Baltic (ISO)", "", 28594, 186, "iso-8859-4", "BALTIC_CHARSET"},
        {"Unicode (UTF-8)", "", 65001, 0, "utf-8", "ANSI_CHARSET"},
    };
    return records;
}

const std::vector<TCharsetRec>& LoadCharsetMap() {
    // There is no platform list of code pages here: the built-in records
    // are the whole map. Built once, so concurrent first look-ups are safe.
    static const std::vector<TCharsetRec> map = BuiltinCharsets();
    return map;
}

int CharsetToCodePage(std::string_view webCharset) {
    if (SameTextAscii(webCharset, "us-ascii"))
        return DefaultAsciiCodePage;
    std::size_t dash = webCharset.find('-');
    // A "windows-" name is answered from its number without the table, so "windows-1251" is 1251
    // and a page the table lacks is returned too. A malformed number such as "windows-125x" counts
    // as 1252; "windows-0" falls through to the table and from there to the default.
    if (dash != std::string_view::npos && SameTextAscii(webCharset.substr(0, dash), "windows")) {
        std::string_view num = webCharset.substr(dash + 1);
        long value = 0;
        bool ok = !num.empty() && num.size() <= 9;
        for (char c : num) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            value = value * 10 + (c - '0');
        }
        int cp = ok ? static_cast<int>(value) : 1252;
        if (cp != 0)
            return cp;
    }
    // Names compare without regard to ASCII case, and one that no row has ends as
    // DefaultAsciiCodePage, so a caller cannot tell an unknown charset from US ASCII by the
    // result.
    for (const auto& r : LoadCharsetMap())
        if (SameTextAscii(r.WebCharset, webCharset))
            return r.CodePage;
    return DefaultAsciiCodePage;
}

int CharsetDescriptionToCodePage(std::string_view description) {
    for (const auto& r : LoadCharsetMap())
        if (SameTextAscii(r.Description, description))
            return r.CodePage;
    return DefaultAsciiCodePage;
}

// The reverse of CharsetToCodePage only in part: "x-euc-jp" maps to 51932, which maps back to
// "euc-jp", the first row with that page. A page without a row gives an empty string.
std::string CodePageToCharset(int codePage) {
    for (const auto& r : LoadCharsetMap())
        if (r.CodePage == codePage)
            return r.WebCharset;
    return {};
}

std::string CodePageToCharsetDescription(int codePage) {
    for (const auto& r : LoadCharsetMap())
        if (r.CodePage == codePage)
            return r.Description;
    return {};
}

std::uint8_t CodePageToGDICharset(int codePage) {
    if (codePage == 65001)
        return 0;
    for (const auto& r : LoadCharsetMap())
        if (r.CodePage == codePage)
            return r.Charset;
    // An unknown page gets 0, the number the table pairs with ANSI_CHARSET.
    return 0;
}

std::vector<std::string> ListCharsetDescriptions() {
    std::vector<std::string> list;
    // A value no description has, so that the first row is listed.
    std::string previous = "~";
    for (const auto& r : LoadCharsetMap()) {
        if (r.Description != previous)
            list.push_back(r.Description);
        previous = r.Description;
    }
    return list;
}

// Gives the name under which iconv is asked for a MIME charset. Blanks and quotes go first, then
// the "x-" prefix, and only then are the special spellings compared: this order lets "x-shift-jis"
// become SHIFT_JIS and "x-koi8" become KOI8-R. "windows-1251" turns into CP1251; other names are
// just put in upper case.
std::string IconvCharsetName(std::string_view mimeCharset) {
    std::string name = LowerCaseAscii(mimeCharset);
    while (!name.empty() && (name.front() == ' ' || name.front() == '"'))
        name.erase(name.begin());
    while (!name.empty() && (name.back() == ' ' || name.back() == '"'))
        name.pop_back();
    if (name.rfind("x-", 0) == 0)
        name.erase(0, 2);
    if (name == "koi8")
        return "KOI8-R";
    if (name == "ks_c_5601-1987")
        return "CP949";
    if (name == "shift-jis" || name == "sjis")
        return "SHIFT_JIS";
    if (name == "hz-gb-2312")
        return "HZ";
    if (name.rfind("windows-", 0) == 0)
        return "CP" + name.substr(8);
    return UpperCaseAscii(name);
}

// The value -1 is what iconv_open returns on failure, so a descriptor never opened and one refused
// look alike to Known, and the destructor closes neither.
CharsetConverter::CharsetConverter(std::string_view fromCharset, std::string_view toCharset)
    : cd_(reinterpret_cast<void*>(-1)) {
    const std::string from = IconvCharsetName(fromCharset), to = IconvCharsetName(toCharset);
    // An empty name must not reach iconv_open, as glibc takes it for the charset of the locale.
    // The target comes first in the call.
    if (!from.empty() && !to.empty())
        cd_ = iconv_open(to.c_str(), from.c_str());
}

CharsetConverter::~CharsetConverter() {
    if (Known())
        iconv_close(static_cast<iconv_t>(cd_));
}

bool CharsetConverter::Known() const { return cd_ != reinterpret_cast<void*>(-1); }

// False for an unknown charset or for bytes that do not fit it. In the second case `out` keeps
// what was converted before the bad byte, so a caller must not use it after a failure.
bool CharsetConverter::Convert(std::string_view text, std::string& out) {
    if (!Known())
        return false;
    const auto cd = static_cast<iconv_t>(cd_);
    // A converter may be used for many texts, and the one before may have failed halfway or left a
    // shift state behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial state
    out.clear();
    // Four bytes for each input byte make a second pass rare, and the 16 more leave room for shift
    // sequences and keep the buffer from being empty for an empty text.
    std::string buffer(text.size() * 4 + 16, '\0');
    // iconv wants a non-const pointer but only moves it; the text is not written to.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    for (;;) {
        char* o = buffer.data();
        std::size_t oLeft = buffer.size();
        std::size_t r = inLeft > 0 ? iconv(cd, &in, &inLeft, &o, &oLeft) : iconv(cd, nullptr, nullptr, &o, &oLeft);
        // Done before the result is looked at, since a pass that stops on a full buffer has
        // produced output too.
        out.append(buffer.data(), buffer.size() - oLeft);
        if (r != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) {
                // Flush the shift state (stateful charsets) once input is done.
                char* f = buffer.data();
                std::size_t fLeft = buffer.size();
                iconv(cd, nullptr, nullptr, &f, &fLeft);
                out.append(buffer.data(), buffer.size() - fLeft);
                return true;
            }
            continue;
        }
        // E2BIG only says that the buffer is full. Its content is already in `out`, and iconv has
        // moved `in` and `inLeft` forward, so the next pass goes on from there with an empty
        // buffer.
        if (errno != E2BIG)
            return false;  // EILSEQ or EINVAL: not text of that charset
    }
}

// Opens and closes a descriptor on each call; for many lines in one charset, keep a
// CharsetConverter instead.
bool ConvertCharset(std::string_view text, std::string_view fromCharset, std::string_view toCharset, std::string& out) {
    return CharsetConverter(fromCharset, toCharset).Convert(text, out);
}

bool IsAsciiText(std::string_view text) {
    // Sixty-four bytes at a time, in four vectors of 16 (SSE2 on x86-64,
    // NEON on ARM) the compiler makes of GNU vector types.
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    const char* s = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Bytes16 a, b, c, d;
        // Copied in because the text may start at any address, while a vector read through a
        // pointer would need 16-byte alignment.
        std::memcpy(&a, s + i, 16);
        std::memcpy(&b, s + i + 16, 16);
        std::memcpy(&c, s + i + 32, 16);
        std::memcpy(&d, s + i + 48, 16);
        // A high bit set in any of the 64 bytes survives the OR, so one test covers them all. Of
        // 130 bytes, 128 are tested this way in two rounds and the last two one by one below.
        const Bytes16 any = a | b | c | d;
        std::uint64_t halves[2];
        std::memcpy(halves, &any, 16);
        if ((halves[0] | halves[1]) & 0x8080808080808080ULL)
            return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

bool IsPlainAsciiText(std::string_view text) {
    // Charsets such as ISO-2022-JP write other characters in seven-bit bytes after an escape
    // sequence, so a text with an escape byte may be ASCII in its bytes and still not in its
    // meaning.
    return IsAsciiText(text) && text.find('\x1b') == std::string_view::npos;
}

bool IsValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0, n = text.size();
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // The lead bytes start at C2 because C0 and C1 could only begin overlong forms of ASCII,
        // and end at F4 because higher ones lie beyond U+10FFFF. A stray continuation byte ends in
        // the last branch.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid, and the bytes read below must
        // exist.
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past the end of Unicode: E0 9F BF would be
        // 0x7FF, which fits two bytes, and F4 90 80 80 would be 0x110000. Two-byte forms need no
        // test, as C2 80 is already 0x80.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

// Tries the named charset, then UTF-8, then Windows-1252. The last step has a character for every
// byte, so the function cannot fail, and a wrong or unknown charset name merely moves on to the
// next step.
std::string TextToUtf8(std::string_view bytes, std::string_view charset) {
    std::string out;
    if (!charset.empty() && ConvertCharset(bytes, charset, "utf-8", out))
        return out;
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    // Windows-1252; its five undefined bytes keep their Latin-1 meaning.
    static const char16_t k80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // A failed conversion may have left the beginning of the text here.
    out.clear();
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        // Only 0x80 to 0x9F differ from Latin-1; other bytes are their own code point. Byte 0x80
        // becomes U+20AC and is written E2 82 AC, byte 0xE9 becomes C3 A9. No value in the table
        // needs more than three bytes.
        char32_t cp = (c >= 0x80 && c < 0xA0) ? k80[c - 0x80] : c;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string FileNameText(std::string_view written) { return TextToUtf8(written); }

// Makes text for one line: printable ASCII, tabs and characters from U+00A0 up stay, each CR or LF
// becomes a blank (a CR LF pair gives two), and other controls, DEL included, become U+FFFD.
std::string LineSafeText(std::string_view bytes) {
    const auto plain = [](unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; };
    // Such a text, an empty one too, would come out unchanged, so the conversion is skipped.
    if (std::all_of(bytes.begin(), bytes.end(), [&](char c) { return plain(static_cast<unsigned char>(c)); }))
        return std::string(bytes);
    const std::string text = TextToUtf8(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080 to U+009F: "\xC2\x80" to "\xC2\x9F".
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        // Past the C1 test, a byte of 0x80 or more belongs to a character that stays, so its bytes
        // are copied one at a time without decoding.
        if (c >= 0x80 && !c1) {
            out.push_back(text[i]);
        } else if (plain(c)) {
            out.push_back(text[i]);
        } else if (c == '\r' || c == '\n') {
            out.push_back(' ');
        } else {
            out += "\xEF\xBF\xBD";
            // A C1 control takes two bytes and gets one replacement, so its second byte is stepped
            // over here. A lone byte 0x81 comes this way: TextToUtf8 makes it C2 81.
            i += c1 ? 1 : 0;
        }
    }
    return out;
}

}  // namespace cvp
