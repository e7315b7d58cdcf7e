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

// Collects the text lines: each source line is split at CR, LF and CR LF
// and soft line breaks are joined, and every finished line goes to the
// sink at once (nothing of the article is kept but the line being joined).
class Collector {
public:
    Collector(bool decode, const TextLineSink& emit) : decode_(decode), emit_(emit) {}

    void Add(std::string_view source) {
        if (stopped_)
            return;
        if (!decode_) {
            Split(source, false);
            return;
        }
        std::size_t end = source.size();
        while (end > 0 && (source[end - 1] == ' ' || source[end - 1] == '\t'))
            --end;
        const bool soft = end > 0 && source[end - 1] == '=';
        Split(DecodeQPLine(source), soft);
    }

    // The line still being joined ends the text. False when the sink ended it.
    bool Finish() {
        Emit(std::move(pending_));
        pending_.clear();
        return !stopped_;
    }
    bool Stopped() const { return stopped_; }

private:
    void Split(std::string_view rest, bool soft) {
        for (;;) {
            const std::size_t br = rest.find_first_of("\r\n");
            if (br == std::string_view::npos) {
                Take(rest, soft);
                return;
            }
            Take(rest.substr(0, br), false);
            const std::size_t skip = (rest[br] == '\r' && br + 1 < rest.size() && rest[br + 1] == '\n') ? 2 : 1;
            rest.remove_prefix(br + skip);
        }
    }
    void Take(std::string_view piece, bool softFromSource) {
        bool soft;
        if (decode_) {
            soft = softFromSource;
            pending_.append(piece);
        } else {
            soft = !piece.empty() && piece.back() == '=';
            pending_.append(soft ? piece.substr(0, piece.size() - 1) : piece);
        }
        if (!soft) {
            Emit(std::move(pending_));
            pending_.clear();
        }
    }
    void Emit(std::string&& line) {
        if (!stopped_ && !emit_(std::move(line)))
            stopped_ = true;
    }

    bool decode_;
    const TextLineSink& emit_;
    std::string pending_;
    bool stopped_ = false;
};

// The lines of either kind of line list, as views.
std::string_view LineAt(const TextLines& lines, std::size_t i) { return lines[i]; }
std::string_view LineAt(ArticleLines& lines, std::size_t i) { return lines[i]; }

template <class Lines>
bool ExtractArticleTextOf(Lines& lines, int bodyStart, const TextLineSink& emit) {
    const std::size_t n = lines.size();

    std::string boundary;
    bool multipart = false;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view line = LineAt(lines, k);
        if (ContainsUpper(line, "BOUNDARY")) {
            const std::size_t eq = line.find('=');
            for (char c : eq == std::string_view::npos ? line : line.substr(eq + 1))
                if (c != '"')
                    boundary.push_back(c);
            multipart = true;
            break;
        }
    }

    bool decode = false;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view line = LineAt(lines, k);
        if (ContainsUpper(line, "QUOTED-PRINTABLE") || ContainsUpper(line, "8BIT")) {
            decode = true;
            break;
        }
        if (ContainsUpper(line, "CONTENT-DISPOSITION: ATTACHMENT"))
            return true;
    }

    Collector out(decode, emit);
    if (!multipart) {
        bool seenEmpty = false;
        for (std::size_t k = 0; k < n; ++k) {
            const std::string_view line = LineAt(lines, k);
            if (OpensEncodedBlock(line))
                return true;
            if (line.empty())
                seenEmpty = true;
            else if (seenEmpty)
                break;
        }
        for (std::size_t i = bodyStart < 0 ? 0 : static_cast<std::size_t>(bodyStart) + 1; i < n && !out.Stopped(); ++i)
            out.Add(LineAt(lines, i));
        return out.Finish();
    }

    std::size_t i = bodyStart < 0 ? 0 : static_cast<std::size_t>(bodyStart);
    while (i < n && !out.Stopped()) {
        if (!StartsWith(LineAt(lines, i), "--")) {
            ++i;
            continue;
        }
        // A delimiter line: the part follows.
        if (++i >= n)
            break;
        if (!ContainsUpper(LineAt(lines, i), "CONTENT-")) {
            while (i < n && !StartsWith(LineAt(lines, i), "--"))
                out.Add(LineAt(lines, i++));
            continue;
        }
        // Part headers; only text parts are taken.
        while (i < n && !StartsWith(LineAt(lines, i), "--")) {
            const std::string_view h = LineAt(lines, i);
            if (!ContainsUpper(h, "CONTENT-TYPE: TEXT/PLAIN") && !ContainsUpper(h, "CONTENT-TYPE: TEXT/X")) {
                ++i;
                continue;
            }
            while (i < n) {
                const std::string_view l = LineAt(lines, i);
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
                if (!boundary.empty() && l.find(boundary) != std::string_view::npos)
                    break;
                out.Add(l);
                ++i;
            }
        }
    }
    return out.Finish();
}

template <class Lines>
bool ExtractTextBeforeEncodedOf(Lines& lines, int startIndex, const TextLineSink& emit) {
    for (std::size_t i = startIndex < -1 ? 0 : static_cast<std::size_t>(startIndex + 1); i < lines.size(); ++i) {
        const std::string_view line = LineAt(lines, i);
        if (OpensEncodedBlock(line))
            break;
        if (!emit(std::string(line)))
            return false;
    }
    return true;
}

TextLineSink Into(TextLines& result) {
    return [&result](std::string&& line) {
        result.push_back(std::move(line));
        return true;
    };
}

}  // namespace

bool OpensEncodedBlock(std::string_view line) {
    if (StartsUpper(line, "BEGIN ") && line.size() >= 8 && IsDigitAscii(line[6]) && IsDigitAscii(line[7]))
        return true;
    return StartsUpper(line, "=YBEGIN");
}

void ExtractArticleText(const TextLines& lines, int bodyStart, TextLines& result) {
    result.clear();
    ExtractArticleTextOf(lines, bodyStart, Into(result));
}

bool ExtractArticleText(ArticleLines& lines, int bodyStart, const TextLineSink& emit) {
    return ExtractArticleTextOf(lines, bodyStart, emit);
}

void ExtractTextBeforeEncoded(const TextLines& lines, int startIndex, TextLines& result) {
    ExtractTextBeforeEncodedOf(lines, startIndex, Into(result));
}

bool ExtractTextBeforeEncoded(ArticleLines& lines, int startIndex, const TextLineSink& emit) {
    return ExtractTextBeforeEncodedOf(lines, startIndex, emit);
}

}  // namespace cvp
