#include "core/text/ArticleText.h"

#include <algorithm>
#include <cstddef>
#include <string>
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

// How a text's lines are decoded: by its Content-Transfer-Encoding alone.
enum class TextEncoding { AsIs, QuotedPrintable, Base64 };

// Collects the text lines: each source line is decoded as its part's
// encoding says, split at CR, LF and CR LF, quoted-printable soft line breaks
// are joined, and every finished line goes to the sink at once (nothing of
// the article is kept but the line being joined).
class Collector {
public:
    explicit Collector(const TextLineSink& emit) : emit_(emit) {}

    // The lines that follow belong to a new part: a line left open by the
    // part before it (a soft line break at its end, Base64 text without a
    // final line break) ends there.
    void StartPart(TextEncoding encoding) {
        EndPart();
        encoding_ = encoding;
    }

    // A line taken as it stands.
    void AddRaw(std::string_view line) {
        if (!stopped_)
            Split(line, false);
    }

    void Add(std::string_view source) {
        if (stopped_)
            return;
        switch (encoding_) {
            case TextEncoding::AsIs: Split(source, false); return;
            case TextEncoding::QuotedPrintable: {
                // RFC 2045: an "=" that ends the line, blanks after it
                // aside, is a soft line break.
                std::size_t end = source.size();
                while (end > 0 && (source[end - 1] == ' ' || source[end - 1] == '\t'))
                    --end;
                const bool soft = end > 0 && source[end - 1] == '=';
                Split(DecodeQPLine(source), soft);
                return;
            }
            case TextEncoding::Base64: {
                for (char c : source)
                    if (IsBase64Char(c))
                        base64_.push_back(c);
                const std::size_t whole = base64_.size() / 4 * 4;
                if (whole > 0) {
                    SplitDecoded(DecodeBase64Text(std::string_view(base64_).substr(0, whole)));
                    base64_.erase(0, whole);
                }
                return;
            }
        }
    }

    // The line still being joined ends the text, an empty one too unless
    // `emptyLast` is false. False when the sink ended it.
    bool Finish(bool emptyLast = true) {
        FlushBase64();
        if (emptyLast || !pending_.empty())
            Emit(std::move(pending_));
        pending_.clear();
        return !stopped_;
    }
    bool Stopped() const { return stopped_; }

private:
    void EndPart() {
        FlushBase64();
        if (!pending_.empty()) {
            Emit(std::move(pending_));
            pending_.clear();
        }
    }
    void FlushBase64() {
        if (encoding_ != TextEncoding::Base64)
            return;
        if (!base64_.empty())
            SplitDecoded(DecodeBase64Text(base64_));
        base64_.clear();
        if (heldCR_) {
            heldCR_ = false;
            Split("\r", false);
        }
    }
    // Decoded Base64 text: its last piece stays open for the text that
    // follows, and a CR at its end waits for a LF that may follow.
    void SplitDecoded(std::string decoded) {
        if (heldCR_) {
            decoded.insert(decoded.begin(), '\r');
            heldCR_ = false;
        }
        if (!decoded.empty() && decoded.back() == '\r') {
            decoded.pop_back();
            heldCR_ = true;
        }
        Split(decoded, true);
    }
    // `openEnd`: the text after the last line break is no whole line yet.
    void Split(std::string_view rest, bool openEnd) {
        for (;;) {
            if (stopped_)
                return;
            const std::size_t br = rest.find_first_of("\r\n");
            if (br == std::string_view::npos) {
                pending_.append(rest);
                if (!openEnd) {
                    Emit(std::move(pending_));
                    pending_.clear();
                }
                return;
            }
            pending_.append(rest.substr(0, br));
            Emit(std::move(pending_));
            pending_.clear();
            const std::size_t skip = (rest[br] == '\r' && br + 1 < rest.size() && rest[br + 1] == '\n') ? 2 : 1;
            rest.remove_prefix(br + skip);
        }
    }
    void Emit(std::string&& line) {
        if (!stopped_ && !emit_(std::move(line)))
            stopped_ = true;
    }

    const TextLineSink& emit_;
    TextEncoding encoding_ = TextEncoding::AsIs;
    std::string pending_;
    std::string base64_;  // Base64 characters short of a group of four
    bool heldCR_ = false;
    bool stopped_ = false;
};

// The lines of either kind of line list, as views.
std::string_view LineAt(const TextLines& lines, std::size_t i) { return lines[i]; }
std::string_view LineAt(ArticleLines& lines, std::size_t i) { return lines[i]; }

// A line of a header block: a field ("name:") or the continuation of one.
bool IsHeaderLine(std::string_view line) {
    if (line.empty())
        return false;
    if (line[0] == ' ' || line[0] == '\t')
        return true;
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    for (char c : line.substr(0, colon))
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127)
            return false;
    return true;
}

// The end of the header lines from `i` on: the first line that is empty, a
// delimiter or no header line.
template <class Lines>
std::size_t HeaderBlockEnd(Lines& lines, std::size_t i) {
    for (; i < lines.size(); ++i) {
        const std::string_view line = LineAt(lines, i);
        if (StartsWith(line, "--") || !IsHeaderLine(line))
            break;
    }
    return i;
}

// The encoding the first Content-Transfer-Encoding field among the header
// lines [first, end) names (its value may be folded onto the next line).
template <class Lines>
TextEncoding TransferEncodingOf(Lines& lines, std::size_t first, std::size_t end) {
    constexpr std::string_view kName = "CONTENT-TRANSFER-ENCODING:";
    for (std::size_t k = first; k < end; ++k) {
        std::string_view value = LineAt(lines, k);
        if (!StartsUpper(value, kName))
            continue;
        value = TrimView(value.substr(kName.size()));
        if (value.empty() && k + 1 < end)
            value = TrimView(LineAt(lines, k + 1));
        value = value.substr(0, value.find_first_of(" \t;("));
        if (SameTextAscii(value, "quoted-printable"))
            return TextEncoding::QuotedPrintable;
        if (SameTextAscii(value, "base64"))
            return TextEncoding::Base64;
        return TextEncoding::AsIs;
    }
    return TextEncoding::AsIs;
}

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

    // An attachment's disposition before any of these words makes the
    // article an attachment. The words decide nothing about decoding: the
    // Content-Transfer-Encoding of the article or of each part does.
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view line = LineAt(lines, k);
        if (ContainsUpper(line, "QUOTED-PRINTABLE") || ContainsUpper(line, "8BIT"))
            break;
        if (ContainsUpper(line, "CONTENT-DISPOSITION: ATTACHMENT"))
            return true;
    }

    const std::size_t headerEnd = bodyStart < 0 ? 0 : std::min(static_cast<std::size_t>(bodyStart), n);
    Collector out(emit);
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
        // A Base64 article's lines are decoded by the caller, one by one:
        // they come back as they stand, without an empty line after them.
        const TextEncoding encoding = TransferEncodingOf(lines, 0, headerEnd);
        out.StartPart(encoding == TextEncoding::QuotedPrintable ? encoding : TextEncoding::AsIs);
        for (std::size_t i = bodyStart < 0 ? 0 : static_cast<std::size_t>(bodyStart) + 1; i < n && !out.Stopped(); ++i)
            out.Add(LineAt(lines, i));
        return out.Finish(encoding != TextEncoding::Base64);
    }

    std::size_t i = headerEnd;
    while (i < n && !out.Stopped()) {
        if (!StartsWith(LineAt(lines, i), "--")) {
            ++i;
            continue;
        }
        // A delimiter line: the part follows.
        if (++i >= n)
            break;
        if (!ContainsUpper(LineAt(lines, i), "CONTENT-")) {
            out.StartPart(TextEncoding::AsIs);
            while (i < n && !StartsWith(LineAt(lines, i), "--"))
                out.Add(LineAt(lines, i++));
            continue;
        }
        // Part headers; only text parts are taken. A text part of an
        // enclosed message has its header block after an empty line.
        std::size_t blockStart = i;
        while (i < n && !StartsWith(LineAt(lines, i), "--") && !out.Stopped()) {
            const std::string_view h = LineAt(lines, i);
            if (h.empty()) {
                blockStart = ++i;
                continue;
            }
            if (!ContainsUpper(h, "CONTENT-TYPE: TEXT/PLAIN") && !ContainsUpper(h, "CONTENT-TYPE: TEXT/X")) {
                ++i;
                continue;
            }
            // The rest of the header block is no text; its encoding field
            // may stand before or after the type.
            const std::size_t end = HeaderBlockEnd(lines, i + 1);
            out.StartPart(TransferEncodingOf(lines, blockStart, end));
            i = end;
            if (i < n && LineAt(lines, i).empty())
                out.AddRaw(LineAt(lines, i++));
            while (i < n && !out.Stopped()) {
                const std::string_view l = LineAt(lines, i);
                // Dashed rules and the signature separator are text.
                if (StartsWith(l, "--") && !StartsWith(l, "---") && !StartsWith(l, "-- "))
                    break;
                if (!boundary.empty() && l.find(boundary) != std::string_view::npos)
                    break;
                out.Add(l);
                ++i;
            }
            blockStart = i;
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
