#include "core/text/ArticleText.h"

#include <cstddef>
#include <string_view>

#include "core/base/Ascii.h"
#include "core/text/LineDecoders.h"

namespace cvp {

namespace {

// Whether `line` contains the upper-case `marker`, ASCII letters compared
// without regard to case.
bool ContainsUpper(std::string_view line, std::string_view marker) {
    if (marker.size() > line.size())
        return false;
    for (std::size_t i = 0; i + marker.size() <= line.size(); ++i) {
        std::size_t k = 0;
        while (k < marker.size() && UpperAscii(line[i + k]) == marker[k])
            ++k;
        if (k == marker.size())
            return true;
    }
    return false;
}

bool StartsUpper(std::string_view line, std::string_view marker) {
    if (marker.size() > line.size())
        return false;
    for (std::size_t k = 0; k < marker.size(); ++k)
        if (UpperAscii(line[k]) != marker[k])
            return false;
    return true;
}

bool StartsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// One collected line and whether its source ended in a quoted-printable soft
// line break (only looked at when decoding).
struct Collected {
    std::string text;
    bool soft = false;
};

class Collector {
public:
    explicit Collector(bool decode) : decode_(decode) {}

    void Add(const std::string& source) {
        if (!decode_) {
            items_.push_back({source, false});
            return;
        }
        std::size_t end = source.size();
        while (end > 0 && (source[end - 1] == ' ' || source[end - 1] == '\t'))
            --end;
        bool soft = end > 0 && source[end - 1] == '=';
        items_.push_back({DecodeQPLine(source), soft});
    }

    // Splits at CR, LF and CR LF, then joins soft line breaks.
    void Finish(TextLines& result) const {
        std::string pending;
        auto take = [&](std::string_view piece, bool softFromSource) {
            bool soft;
            if (decode_) {
                soft = softFromSource;
                pending.append(piece);
            } else {
                soft = !piece.empty() && piece.back() == '=';
                pending.append(soft ? piece.substr(0, piece.size() - 1) : piece);
            }
            if (!soft) {
                result.push_back(std::move(pending));
                pending.clear();
            }
        };
        for (const auto& item : items_) {
            std::string_view rest(item.text);
            for (;;) {
                std::size_t br = rest.find_first_of("\r\n");
                if (br == std::string_view::npos) {
                    take(rest, item.soft);
                    break;
                }
                take(rest.substr(0, br), false);
                std::size_t skip = (rest[br] == '\r' && br + 1 < rest.size() && rest[br + 1] == '\n') ? 2 : 1;
                rest.remove_prefix(br + skip);
            }
        }
        result.push_back(std::move(pending));
    }

private:
    bool decode_;
    std::vector<Collected> items_;
};

}  // namespace

bool OpensEncodedBlock(const std::string& line) {
    if (StartsUpper(line, "BEGIN ") && line.size() >= 8 && IsDigitAscii(line[6]) && IsDigitAscii(line[7]))
        return true;
    return StartsUpper(line, "=YBEGIN");
}

void ExtractArticleText(const TextLines& lines, int bodyStart, TextLines& result) {
    result.clear();
    const std::size_t n = lines.size();

    std::string boundary;
    bool multipart = false;
    for (const auto& line : lines) {
        if (ContainsUpper(line, "BOUNDARY")) {
            std::size_t eq = line.find('=');
            std::string b = eq == std::string::npos ? line : line.substr(eq + 1);
            for (char c : b)
                if (c != '"')
                    boundary.push_back(c);
            multipart = true;
            break;
        }
    }

    bool decode = false;
    for (const auto& line : lines) {
        if (ContainsUpper(line, "QUOTED-PRINTABLE") || ContainsUpper(line, "8BIT")) {
            decode = true;
            break;
        }
        if (ContainsUpper(line, "CONTENT-DISPOSITION: ATTACHMENT"))
            return;
    }

    Collector out(decode);
    if (!multipart) {
        bool seenEmpty = false;
        for (const auto& line : lines) {
            if (OpensEncodedBlock(line))
                return;
            if (line.empty())
                seenEmpty = true;
            else if (seenEmpty)
                break;
        }
        for (std::size_t i = bodyStart < 0 ? 0 : static_cast<std::size_t>(bodyStart) + 1; i < n; ++i)
            out.Add(lines[i]);
        out.Finish(result);
        return;
    }

    std::size_t i = bodyStart < 0 ? 0 : static_cast<std::size_t>(bodyStart);
    while (i < n) {
        if (!StartsWith(lines[i], "--")) {
            ++i;
            continue;
        }
        // A delimiter line: the part follows.
        if (++i >= n)
            break;
        if (!ContainsUpper(lines[i], "CONTENT-")) {
            while (i < n && !StartsWith(lines[i], "--"))
                out.Add(lines[i++]);
            continue;
        }
        // Part headers; only text parts are taken.
        while (i < n && !StartsWith(lines[i], "--")) {
            const std::string& h = lines[i];
            if (!ContainsUpper(h, "CONTENT-TYPE: TEXT/PLAIN") && !ContainsUpper(h, "CONTENT-TYPE: TEXT/X")) {
                ++i;
                continue;
            }
            while (i < n) {
                const std::string& l = lines[i];
                if (ContainsUpper(l, "CONTENT-")) {
                    // A header line ending in ";" is folded onto the next one.
                    i += (!l.empty() && l.back() == ';') ? 2 : 1;
                    continue;
                }
                if (ContainsUpper(l, "MIME-VERSION")) {
                    ++i;
                    continue;
                }
                // Dashed rules and the signature separator are text.
                if (StartsWith(l, "--") && !StartsWith(l, "---") && !StartsWith(l, "-- "))
                    break;
                if (!boundary.empty() && l.find(boundary) != std::string::npos)
                    break;
                out.Add(l);
                ++i;
            }
        }
    }
    out.Finish(result);
}

void ExtractTextBeforeEncoded(const TextLines& lines, int startIndex, TextLines& result) {
    for (std::size_t i = startIndex < -1 ? 0 : static_cast<std::size_t>(startIndex + 1); i < lines.size(); ++i) {
        if (OpensEncodedBlock(lines[i]))
            break;
        result.push_back(lines[i]);
    }
}

}  // namespace cvp
