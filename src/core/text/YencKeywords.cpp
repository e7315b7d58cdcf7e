#include "core/text/YencKeywords.h"

#include <algorithm>
#include <cstring>

#include "core/base/Ascii.h"
#include "core/text/CodePages.h"
#include "core/text/LineSplit.h"

namespace cvp {

namespace {

// Decimal values: digits only. Sizes and offsets are never negative, and a
// value that does not fit is as good as none.
std::int64_t ParseDecimal(std::string_view v) {
    if (v.empty() || v.size() > 18)
        return -1;
    std::int64_t n = 0;
    for (char c : v) {
        if (!IsDigitAscii(c))
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::optional<std::uint32_t> ParseHex32(std::string_view v) {
    if (v.empty() || v.size() > 16)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        int d;
        if (IsDigitAscii(c))
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        n = n * 16 + static_cast<std::uint64_t>(d);
    }
    if (n > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

}  // namespace

TKeyword ParseYencKeywordLine(std::string_view line, TKeywordNotes* notes) {
    TKeyword kw;
    std::string text(line);
    std::size_t at = text.find("name=");
    if (at != std::string::npos) {
        std::string name = Trim(std::string_view(text).substr(at + 5));
        std::string clean;
        for (char c : FileNameText(name)) {
            unsigned char u = static_cast<unsigned char>(c);
            if (u < 32 || u == 255 || std::strchr("\"*/:<>?\\|", c) != nullptr)
                continue;
            clean.push_back(c);
        }
        kw.Name = clean;
        kw.RawName = std::move(name);
        text.resize(at);
    }
    text = Trim(text);
    if (text.rfind("ybegin ", 0) == 0)
        kw.Kind = TKeywordKind::Begin;
    else if (text.rfind("yend ", 0) == 0)
        kw.Kind = TKeywordKind::End;
    else if (text.rfind("ypart ", 0) == 0)
        kw.Kind = TKeywordKind::Part;
    else {
        if (notes)
            notes->UnknownLine = true;
        return kw;
    }
    std::string rest = Trim(std::string_view(text).substr(text.find(' ') + 1));
    std::size_t p = 0;
    while (p < rest.size()) {
        std::size_t q = rest.find(' ', p);
        if (q == std::string::npos)
            q = rest.size();
        std::string token = rest.substr(p, q - p);
        p = q + 1;
        if (token.empty())
            continue;
        std::string key = token, value;
        std::size_t eq = token.find('=');
        if (eq != std::string::npos && eq > 0) {
            key = token.substr(0, eq);
            value = token.substr(eq + 1);
        }
        if (key == "begin")
            kw.Begin = ParseDecimal(value);
        else if (key == "end")
            kw.End = ParseDecimal(value);
        else if (key == "line")
            kw.Line = ParseDecimal(value);
        else if (key == "size")
            kw.Size = ParseDecimal(value);
        else if (key == "part")
            kw.Part = ParseDecimal(value);
        else if (key == "total")
            kw.Total = ParseDecimal(value);
        else if (key == "crc32")
            kw.Crc32 = ParseHex32(value);
        else if (key == "pcrc32")
            kw.PCrc32 = ParseHex32(value);
        else if (notes)
            notes->UnknownKeywords += (notes->UnknownKeywords.empty() ? "" : " ") + key + "=" + value;
    }
    if (kw.Kind == TKeywordKind::Begin && kw.Line < 0 && kw.Size < 0 && kw.Name.empty()) {
        if (notes)
            notes->InvalidBegin = true;
        kw.Kind = TKeywordKind::Unknown;
    }
    return kw;
}

TYencHead ReadYencHead(std::string_view article) {
    // The keyword lines come before the data: only the lines up to the
    // first =ypart (or the first data line after =ybegin) are read.
    TYencHead head;
    bool inBegin = false;
    LineCursor lines(article);
    for (std::string_view line; lines.Next(line);) {
        if (!inBegin) {
            if (line.size() > 7 && line.substr(0, 8) == "=ybegin ") {
                head.Begin = ParseYencKeywordLine(line.substr(1));
                if (head.Begin.Kind != TKeywordKind::Begin)
                    return {};
                inBegin = true;
            }
            continue;
        }
        if (line.size() > 6 && line.substr(0, 7) == "=ypart ")
            head.Part = ParseYencKeywordLine(line.substr(1));
        break;
    }
    return head;
}

namespace {

// The bytes of the file a part carries by its =ypart line; 0 without one.
std::int64_t PartLength(const TYencHead& h) {
    const TKeyword& p = h.Part;
    return p.Kind == TKeywordKind::Part && p.Begin >= 1 && p.End >= p.Begin ? p.End - p.Begin + 1 : 0;
}

}  // namespace

std::int64_t YencDeclaredParts(const TYencHead& first, const TYencHead& last, std::int64_t lastNumber,
                               std::int64_t maxParts) {
    const TKeyword& begin = first.Begin;
    if (begin.Kind != TKeywordKind::Begin)
        return 0;
    std::int64_t parts = 0;
    if (begin.Total > 0) {
        parts = begin.Total;  // the poster's own count
    } else if (begin.Part < 0) {
        parts = 1;  // a file posted in one article
    } else if (begin.Size > 0 && lastNumber >= 1 && last.Begin.Size == begin.Size && PartLength(last) > 0) {
        // Where the last part there is ends in the file: at its end, that
        // part is the last one; short of it, the rest needs at least as
        // many parts as the longest part seen would carry. A first part a
        // little shorter than the others thus never counts one too many.
        const std::int64_t rest = begin.Size - last.Part.End;
        const std::int64_t length = std::max(PartLength(first), PartLength(last));
        parts = rest <= 0 ? lastNumber : lastNumber + rest / length + (rest % length != 0 ? 1 : 0);
    }
    return parts > maxParts ? 0 : parts;
}

}  // namespace cvp
