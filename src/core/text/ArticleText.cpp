#include "core/text/ArticleText.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/Ascii.h"
#include "core/text/CodePages.h"
#include "core/text/HeaderWords.h"
#include "core/text/LineDecoders.h"
#include "core/text/SearchExpression.h"

namespace cvp {

namespace {

bool StartsUpper(std::string_view line, std::string_view marker) {
    if (marker.size() > line.size())
        return false;
    for (std::size_t k = 0; k < marker.size(); ++k)
        if (UpperAscii(line[k]) != marker[k])
            return false;
    return true;
}

// Collects the text lines: each source line is decoded as its part's
// encoding says, split at CR, LF and CR LF, quoted-printable soft line breaks
// are joined, and every finished line goes to the sink at once (nothing of
// the article is kept but the line being joined).
class Collector {
public:
    explicit Collector(const TextLineSink& emit) : emit_(emit) {}

    // The lines that follow belong to a new part: a line left open by the
    // part before it (a soft line break at its end, Base64 text without a
    // final line break) ends there. With a charset, each line of the part
    // is made UTF-8 from it; a line not valid in it stays as it is.
    void StartPart(TransferEncoding encoding, std::string_view charset = {}) {
        EndPart();
        encoding_ = encoding;
        toUtf8_.reset();
        if (!charset.empty())
            toUtf8_ = std::make_unique<CharsetConverter>(charset, "utf-8");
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
            case TransferEncoding::AsIs: Split(source, false); return;
            case TransferEncoding::QuotedPrintable: {
                // RFC 2045: an "=" that ends the line, blanks after it
                // aside, is a soft line break.
                std::size_t end = source.size();
                while (end > 0 && (source[end - 1] == ' ' || source[end - 1] == '\t'))
                    --end;
                const bool soft = end > 0 && source[end - 1] == '=';
                Split(DecodeQPLine(source), soft);
                return;
            }
            case TransferEncoding::Base64: {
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

    // The line still being joined ends the text; an empty one is no line
    // (the text's last line break opens none). False when the sink ended it.
    bool Finish() {
        EndPart();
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
        if (encoding_ != TransferEncoding::Base64)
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
        if (stopped_)
            return;
        if (toUtf8_ && toUtf8_->Convert(line, converted_))
            line.swap(converted_);
        if (!emit_(std::move(line)))
            stopped_ = true;
    }

    const TextLineSink& emit_;
    TransferEncoding encoding_ = TransferEncoding::AsIs;
    std::unique_ptr<CharsetConverter> toUtf8_;
    std::string converted_;
    std::string pending_;
    std::string base64_;  // Base64 characters short of a group of four
    bool heldCR_ = false;
    bool stopped_ = false;
};

// What a header value of these fields is read up to; a boundary longer than
// a line may be is none.
constexpr std::size_t kMaxFieldValue = 16 << 10;
constexpr std::size_t kMaxBoundary = 998;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The value without its comments ("(...)", nested, quoted pairs kept out);
// quoted strings are kept as they are.
std::string WithoutComments(std::string_view value) {
    std::string out;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (depth == 0 && c == '"')
            quoted = !quoted;
        if (c == '\\' && (quoted || depth > 0) && i + 1 < value.size()) {
            if (depth == 0) {
                out.push_back(c);
                out.push_back(value[i + 1]);
            }
            ++i;
            continue;
        }
        if (!quoted && c == '(') {
            ++depth;
            continue;
        }
        if (!quoted && depth > 0) {
            if (c == ')')
                --depth;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// The pieces of a structured value between the ";" that stand outside
// quoted strings.
template <class F>
void ForEachParameter(std::string_view value, F&& f) {
    bool quoted = false;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size()) {
            const char c = value[i];
            if (c == '\\' && quoted) {
                ++i;
                continue;
            }
            if (c == '"')
                quoted = !quoted;
            if (c != ';' || quoted)
                continue;
        }
        f(value.substr(from, i - from));
        from = i + 1;
    }
}

// A parameter value: a quoted string without its quotes and escapes (its
// blanks kept: a section of a continued value may end with one), or the
// token as it stands.
std::string ParameterValue(std::string_view v) {
    v = TrimView(v);
    std::string out;
    if (!v.empty() && v.front() == '"') {
        for (std::size_t i = 1; i < v.size() && v[i] != '"'; ++i) {
            if (v[i] == '\\' && i + 1 < v.size())
                ++i;
            out.push_back(v[i]);
        }
    } else {
        out.assign(v);
    }
    return out;
}

// The first piece of a structured value (before any ";"), without blanks,
// in lower case.
std::string MainValue(std::string_view value) {
    std::string out;
    for (char c : value.substr(0, value.find(';')))
        if (static_cast<unsigned char>(c) > 32)
            out.push_back(LowerAscii(c));
    return out;
}

// RFC 2231: a parameter may come in sections ("name*0=", "name*1=") and
// with an extended value ("name*=", "name*0*="): charset'language'value
// with %XX octets. Sections beyond this count are dropped: a name of one
// byte a section still fills the 255 bytes a name is stored in.
constexpr int kMaxParameterSections = 256;

std::string PercentDecoded(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size() && HexDigitValue(v[i + 1]) >= 0 && HexDigitValue(v[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigitValue(v[i + 1]) * 16 + HexDigitValue(v[i + 2])));
            i += 2;
        } else {
            out.push_back(v[i]);
        }
    }
    return out;
}

// The sections of one parameter as written, then put together as Python's
// email does: in section order, the first of duplicate sections counts,
// the charset of the first section decodes the extended ones. With `words`,
// RFC 2047 encoded words in the plain sections are decoded to UTF-8.
class ParameterSections {
public:
    void Add(int number, bool extended, std::string value) {
        if (sections_.size() < static_cast<std::size_t>(kMaxParameterSections))
            sections_.push_back({number, extended, std::move(value)});
    }
    bool Empty() const { return sections_.empty(); }
    std::string Value(bool words) const {
        std::vector<Section> s = sections_;
        std::stable_sort(s.begin(), s.end(), [](const Section& a, const Section& b) { return a.Number < b.Number; });
        if (!s[0].Extended && s.size() > 1 && s[1].Number == 0)
            s.resize(1);
        std::string charset;
        std::string out;
        int expected = 0;
        for (std::size_t k = 0; k < s.size(); ++k) {
            if (s[k].Number != expected && !s[k].Extended)
                continue;
            ++expected;
            std::string_view v = s[k].Value;
            if (!s[k].Extended) {
                out.append(words ? DecodeHeaderWordsToUtf8(v) : std::string(v));
                continue;
            }
            if (k == 0) {
                // charset'language'value; without both quotes it is all value.
                const std::size_t q1 = v.find('\'');
                const std::size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
                if (q2 != std::string_view::npos) {
                    charset = TrimView(v.substr(0, q1));
                    v.remove_prefix(q2 + 1);
                }
            }
            std::string bytes = PercentDecoded(v);
            std::string utf8;
            if (!charset.empty() && ConvertCharset(bytes, charset, "utf-8", utf8))
                bytes.swap(utf8);
            out += bytes;
        }
        return out;
    }

private:
    struct Section {
        int Number = 0;
        bool Extended = false;
        std::string Value;
    };
    std::vector<Section> sections_;
};

// Calls f(name, sections) for the parameters after the first piece of a
// structured value whose names (in lower case, without their RFC 2231
// marks) are among `wanted`.
template <class F>
void ReadParameters(std::string_view value, std::initializer_list<std::string_view> wanted, F&& f) {
    std::vector<std::pair<std::string, ParameterSections>> found;
    bool first = true;
    ForEachParameter(value, [&](std::string_view p) {
        if (std::exchange(first, false))
            return;
        const std::size_t eq = p.find('=');
        if (eq == std::string_view::npos)
            return;
        std::string_view name = TrimView(p.substr(0, eq));
        bool extended = false;
        int number = 0;
        if (!name.empty() && name.back() == '*') {
            extended = true;
            name.remove_suffix(1);
        }
        const std::size_t star = name.find('*');
        if (star != std::string_view::npos) {
            const std::string_view digits = name.substr(star + 1);
            if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), IsDigitAscii))
                return;
            number = std::stoi(std::string(digits));
            name = name.substr(0, star);
        }
        std::string lower;
        for (char c : name)
            lower.push_back(LowerAscii(c));
        if (std::find(wanted.begin(), wanted.end(), lower) == wanted.end())
            return;
        auto it = std::find_if(found.begin(), found.end(), [&](const auto& e) { return e.first == lower; });
        if (it == found.end()) {
            found.emplace_back(lower, ParameterSections());
            it = std::prev(found.end());
        }
        it->second.Add(number, extended, ParameterValue(p.substr(eq + 1)));
    });
    for (const auto& [name, sections] : found)
        f(name, sections.Value(name == "name" || name == "filename"));
}

void ReadContentType(std::string_view value, MimeFields& f) {
    const std::string v = WithoutComments(value);
    const std::string type = MainValue(v);
    const std::size_t slash = type.find('/');
    // Anything but one "/" between two names is no type: the default holds.
    if (slash != std::string::npos && slash > 0 && slash + 1 < type.size() &&
        type.find('/', slash + 1) == std::string::npos)
        f.Type = type;
    ReadParameters(v, {"boundary", "charset", "name"}, [&](const std::string& name, std::string value) {
        if (name == "boundary") {
            // Blanks that end a boundary are none of it (RFC 2046).
            while (!value.empty() && IsBlank(value.back()))
                value.pop_back();
            f.Boundary = value.size() > kMaxBoundary ? std::string() : std::move(value);
        } else if (name == "charset") {
            f.Charset = std::move(value);
        } else {
            f.Name = std::move(value);
        }
    });
}

void ReadDisposition(std::string_view value, MimeFields& f) {
    const std::string v = WithoutComments(value);
    f.Attachment = MainValue(v) == "attachment";
    ReadParameters(v, {"filename"}, [&](const std::string&, std::string value) { f.Filename = std::move(value); });
}

// The end of a field's name ("name:", blanks allowed before the colon):
// the colon's position, or npos when the line is no field.
std::size_t FieldColon(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return colon;
    std::size_t nameEnd = colon;
    while (nameEnd > 0 && IsBlank(line[nameEnd - 1]))
        --nameEnd;
    if (nameEnd == 0)
        return std::string_view::npos;
    for (char c : line.substr(0, nameEnd))
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127)
            return std::string_view::npos;
    return colon;
}

bool FieldNameIs(std::string_view line, std::size_t colon, std::string_view name) {
    std::string_view n = line.substr(0, colon);
    while (!n.empty() && IsBlank(n.back()))
        n.remove_suffix(1);
    return SameTextAscii(n, name);
}

}  // namespace

bool MimeFields::Multipart() const { return Type.starts_with("multipart/") && !Boundary.empty(); }

bool MimeFieldReader::Add(std::string_view line) {
    if (!line.empty() && IsBlank(line[0])) {
        // A folded line: unfolding takes away the line break only.
        if (current_ != Field::None && value_.size() < kMaxFieldValue)
            value_.append(line.substr(0, kMaxFieldValue - value_.size()));
        return true;
    }
    EndField();
    const std::size_t colon = FieldColon(line);
    if (colon == std::string_view::npos)
        return false;
    auto take = [&](Field field, bool& seen) {
        if (std::exchange(seen, true))
            return;
        current_ = field;
        value_.assign(line.substr(colon + 1, kMaxFieldValue));
    };
    if (FieldNameIs(line, colon, "Content-Type"))
        take(Field::ContentType, seenType_);
    else if (FieldNameIs(line, colon, "Content-Transfer-Encoding"))
        take(Field::Encoding, seenEncoding_);
    else if (FieldNameIs(line, colon, "Content-Disposition"))
        take(Field::Disposition, seenDisposition_);
    else if (FieldNameIs(line, colon, "MIME-Version"))
        fields_.MimeVersion = true;
    return true;
}

const MimeFields& MimeFieldReader::Fields() {
    EndField();
    return fields_;
}

void MimeFieldReader::EndField() {
    switch (current_) {
        case Field::None: return;
        case Field::ContentType: ReadContentType(value_, fields_); break;
        case Field::Encoding: {
            fields_.EncodingName = MainValue(WithoutComments(value_));
            const std::string& e = fields_.EncodingName;
            fields_.Encoding = e == "quoted-printable" ? TransferEncoding::QuotedPrintable
                               : e == "base64"         ? TransferEncoding::Base64
                                                       : TransferEncoding::AsIs;
            break;
        }
        case Field::Disposition: ReadDisposition(value_, fields_); break;
    }
    current_ = Field::None;
    value_.clear();
}

MimeFields HeaderMimeFields(const TextLines& headerLines) {
    MimeFieldReader reader;
    for (const std::string& line : headerLines) {
        if (line.empty())
            break;
        reader.Add(line);
    }
    return reader.Fields();
}

bool BodyLeftInBase64(const MimeFields& fields) {
    return !fields.Multipart() && fields.Encoding == TransferEncoding::Base64;
}

namespace {

// The lines of either kind of line list, as views.
std::string_view LineAt(const TextLines& lines, std::size_t i) { return lines[i]; }
std::string_view LineAt(ArticleLines& lines, std::size_t i) { return lines[i]; }

// A single-part article that holds a file, not text, by its own header block.
bool IsFileArticle(const MimeFields& f) {
    if (f.Attachment)
        return true;
    const std::string_view main = std::string_view(f.Type).substr(0, f.Type.find('/'));
    for (std::string_view file : {"application", "image", "audio", "video", "model", "font"})
        if (main == file)
            return true;
    return false;
}

// Reads an article's text through the MIME walk: the text parts of a
// multipart article or of an enclosed message, or the body of a
// single-part article that is no file.
template <class Lines>
class TextWalk {
public:
    TextWalk(Lines& lines, const TextLineSink& emit, TextExtractNotes* notes)
        : lines_(lines), out_(emit), notes_(notes) {}

    bool Run(int bodyStart) {
        const std::size_t n = lines_.size();
        const std::size_t headerEnd = bodyStart < 0 ? 0 : std::min(static_cast<std::size_t>(bodyStart), n);
        MimeFieldReader reader;
        for (std::size_t k = 0; k < headerEnd; ++k)
            reader.Add(LineAt(lines_, k));
        const MimeFields top = reader.Fields();
        std::size_t i = bodyStart < 0 ? 0 : static_cast<std::size_t>(bodyStart) + 1;
        if (TextFromParts(top)) {
            MimeWalker walk(top);
            Began(walk);
            for (; i < n && !out_.Stopped(); ++i) {
                const std::string_view line = LineAt(lines_, i);
                const MimeWalker::Step step = walk.Take(line);
                Began(walk);
                if (step == MimeWalker::Step::Delimiter) {
                    EndText(true);
                    text_ = false;
                } else if (step == MimeWalker::Step::Body && text_) {
                    TextLine(line);
                }
            }
        } else {
            if (IsFileArticle(top) || OpensBlockFirst())
                return true;
            // A Base64 body is decoded by the caller, as one stream.
            text_ = true;
            out_.StartPart(top.Encoding == TransferEncoding::Base64 ? TransferEncoding::AsIs : top.Encoding);
            for (; i < n && !out_.Stopped(); ++i)
                TextLine(LineAt(lines_, i));
        }
        EndText(false);
        return out_.Finish();
    }

private:
    // An article that is a uuencoded or yEnc file: a header line, or its
    // first body line, opens the block.
    bool OpensBlockFirst() {
        bool seenEmpty = false;
        for (std::size_t k = 0; k < lines_.size(); ++k) {
            const std::string_view line = LineAt(lines_, k);
            if (OpensEncodedBlock(line, k + 1 < lines_.size() ? LineAt(lines_, k + 1) : std::string_view()))
                return true;
            if (line.empty())
                seenEmpty = true;
            else if (seenEmpty)
                break;
        }
        return false;
    }

    // The entities the walk began: a text part starts a new piece of text.
    void Began(const MimeWalker& walk) {
        for (const MimeEntity& e : walk.Began()) {
            text_ = false;
            const bool text = e.What == MimeEntity::Kind::Leaf && IsMessageTextPart(e.Fields);
            if (e.TooDeep) {
                if (notes_ && (text || e.What != MimeEntity::Kind::Leaf))
                    notes_->TooDeep = true;
                continue;
            }
            if (text) {
                text_ = true;
                // The part's own charset: the windows read the text of parts
                // as UTF-8 first (StoredLineToUtf8).
                out_.StartPart(e.Fields.Encoding, e.Fields.Charset);
                out_.AddRaw("");
            }
        }
    }

    void TextLine(std::string_view line) {
        // An empty line waits: the line break before a delimiter is the
        // delimiter's own.
        if (line.empty()) {
            ++heldEmpty_;
            return;
        }
        EndText(false);
        out_.Add(line);
    }

    // The empty lines held back go out, but for the last one when a
    // delimiter follows.
    void EndText(bool delimiter) {
        if (text_ && delimiter && heldEmpty_ > 0)
            --heldEmpty_;
        for (; heldEmpty_ > 0 && !out_.Stopped(); --heldEmpty_)
            out_.Add("");
        heldEmpty_ = 0;
    }

    Lines& lines_;
    Collector out_;
    TextExtractNotes* notes_;
    bool text_ = false;  // the lines are those of a text part
    std::size_t heldEmpty_ = 0;
};

template <class Lines>
bool ExtractArticleTextOf(Lines& lines, int bodyStart, const TextLineSink& emit, TextExtractNotes* notes = nullptr) {
    return TextWalk<Lines>(lines, emit, notes).Run(bodyStart);
}

template <class Lines>
bool ExtractTextBeforeEncodedOf(Lines& lines, int startIndex, const TextLineSink& emit) {
    for (std::size_t i = startIndex < -1 ? 0 : static_cast<std::size_t>(startIndex + 1); i < lines.size(); ++i) {
        const std::string_view line = LineAt(lines, i);
        if (OpensEncodedBlock(line, i + 1 < lines.size() ? LineAt(lines, i + 1) : std::string_view()))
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

bool IsMimeDelimiter(std::string_view line, std::string_view boundary, bool& close) {
    if (line.size() < 2 + boundary.size() || !line.starts_with("--") || line.compare(2, boundary.size(), boundary) != 0)
        return false;
    std::string_view rest = line.substr(2 + boundary.size());
    close = rest.starts_with("--");
    if (close)
        rest.remove_prefix(2);
    return std::all_of(rest.begin(), rest.end(), IsBlank);
}

// Encoded, an enclosed message is no message to read.
bool EnclosesMessage(const MimeFields& f) {
    return (f.Type == "message/rfc822" || f.Type == "message/news") && f.Encoding == TransferEncoding::AsIs;
}

bool IsMessageTextPart(const MimeFields& fields) {
    return !fields.Attachment && (fields.Type == "text/plain" || fields.Type.starts_with("text/x"));
}

bool TextFromParts(const MimeFields& fields) { return fields.Multipart() || EnclosesMessage(fields); }

std::string StoredLineToUtf8(std::string_view line, std::string_view charset, bool fromParts) {
    // An escape sequence is valid UTF-8 too, but it belongs to a 7-bit
    // charset such as ISO-2022-JP, which no converted part holds.
    if (fromParts && line.find('\x1b') == std::string_view::npos && IsValidUtf8(line))
        return std::string(line);
    return TextToUtf8(line, charset);
}

namespace {

// A converter from `charset` to UTF-8 kept for the thread: opening one loads
// the charset's module, which costs more than converting a text (the
// searches read thousands). A few charsets are kept; nullptr for none.
CharsetConverter* ConverterToUtf8(const std::string& charset) {
    constexpr std::size_t kKept = 8;
    thread_local std::vector<std::pair<std::string, std::unique_ptr<CharsetConverter>>> kept;
    for (auto& [name, conv] : kept)
        if (name == charset)
            return conv.get();
    if (kept.size() == kKept)
        kept.erase(kept.begin());
    kept.emplace_back(charset, std::make_unique<CharsetConverter>(charset, "utf-8"));
    return kept.back().second.get();
}

// StoredTextToUtf8, or with `beyondAsciiOnly` only its lines that are not
// plain ASCII.
std::string StoredLinesToUtf8(std::string_view headerText, std::string_view messageTxt, bool beyondAsciiOnly) {
    MimeFieldReader reader;
    LineCursor header(headerText);
    for (std::string_view line; header.Next(line) && !line.empty();)
        reader.Add(line);
    const MimeFields& fields = reader.Fields();
    const bool fromParts = TextFromParts(fields);
    // A line of UTF-8 under a UTF-8 charset is what its conversion gives.
    const std::string iconvName = fields.Charset.empty() ? std::string() : IconvCharsetName(fields.Charset);
    const bool utf8 = iconvName == "UTF-8" || iconvName == "UTF8";
    // StoredLineToUtf8 line by line, the charset looked up once, when a
    // line first needs it.
    CharsetConverter* charset = nullptr;
    std::string out, converted;
    out.reserve(messageTxt.size() + messageTxt.size() / 8);
    ForEachArticleLine(messageTxt, [&](std::string_view line) {
        const bool ascii = IsPlainAsciiText(line);
        const bool escape = !ascii && line.find('\x1b') != std::string_view::npos;
        if (ascii && beyondAsciiOnly)
            return;
        if (ascii || ((fromParts || utf8) && !escape && IsValidUtf8(line))) {
            out.append(line);
        } else {
            if (!charset && !fields.Charset.empty())
                charset = ConverterToUtf8(fields.Charset);
            if (charset && charset->Convert(line, converted))
                out.append(converted);
            else
                out.append(TextToUtf8(line));
        }
        out.append("\r\n");
    });
    return out;
}

}  // namespace

std::string StoredTextToUtf8(std::string_view headerText, std::string_view messageTxt) {
    return StoredLinesToUtf8(headerText, messageTxt, false);
}

std::string StoredLinesBeyondAsciiToUtf8(std::string_view headerText, std::string_view messageTxt) {
    return StoredLinesToUtf8(headerText, messageTxt, true);
}

bool StoredAsciiShownAsIs(std::string_view headerText) {
    // The charset alone counts: the first Content-Type field, with its
    // folded lines. The searches ask this of every text they read, whose
    // fields are mostly alike: a thread keeps the answers for the last few
    // fields it read.
    thread_local std::string field;
    field.clear();
    LineCursor header(headerText);
    bool inType = false;
    for (std::string_view line; header.Next(line) && !line.empty();) {
        if (IsBlank(line[0])) {
            if (inType)
                field.append(line).append("\r\n");
            continue;
        }
        if (inType)
            break;
        const std::size_t colon = FieldColon(line);
        inType = colon != std::string_view::npos && FieldNameIs(line, colon, "Content-Type");
        if (inType)
            field.append(line).append("\r\n");
    }
    if (field.empty())
        return true;  // no charset: UTF-8 where valid, else Windows-1252
    constexpr std::size_t kKept = 8;
    thread_local std::vector<std::pair<std::string, bool>> kept;
    thread_local std::size_t next = 0;
    for (const auto& [seen, asIs] : kept)
        if (seen == field)
            return asIs;
    MimeFieldReader reader;
    LineCursor lines(field);
    for (std::string_view line; lines.Next(line);)
        reader.Add(line);
    const std::string& charset = reader.Fields().Charset;
    bool asIs = charset.empty();
    if (!asIs) {
        const std::string name = LowerCaseAscii(IconvCharsetName(charset));
        for (const char* kind : {"utf-8", "utf8", "us-ascii", "ascii", "iso-8859", "iso8859", "windows-125", "cp125",
                                 "koi8", "mac", "euc-"})
            asIs = asIs || name.rfind(kind, 0) == 0;
    }
    if (kept.size() < kKept)
        kept.emplace_back(field, asIs);
    else
        kept[next++ % kKept] = {field, asIs};
    return asIs;
}

void FoldStoredTextInto(std::string_view headerText, std::string_view messageTxt, std::string& folded,
                        std::string& line) {
    if (IsPlainAsciiText(messageTxt)) {
        FoldAsciiInto(messageTxt, folded);
        return;
    }
    // The lines of a text end at its first NUL; the searches read on.
    std::string noNul;
    if (messageTxt.find('\0') != std::string_view::npos) {
        noNul.assign(messageTxt);
        std::replace(noNul.begin(), noNul.end(), '\0', ' ');
        messageTxt = noNul;
    }
    const std::string shown = StoredTextToUtf8(headerText, messageTxt);
    folded.clear();
    for (std::size_t at = 0; at < shown.size();) {
        std::size_t end = shown.find('\n', at);
        end = end == std::string::npos ? shown.size() : end + 1;
        const std::string_view piece(shown.data() + at, end - at);
        if (IsAsciiText(piece))
            FoldAsciiInto(piece, line);
        else
            FoldSearchTextInto(piece, line);
        folded += line;
        at = end;
    }
}

bool IsUuDataLine(std::string_view line) {
    if (line.empty())
        return false;
    for (char c : line)
        if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '`')
            return false;
    const std::size_t bytes = static_cast<std::size_t>(line[0] - ' ') & 63;
    const std::size_t least = (bytes * 4 + 2) / 3;  // the characters that carry them
    const std::size_t groups = (bytes + 2) / 3 * 4;
    const std::size_t have = line.size() - 1;
    return have >= least && have <= groups + 2;
}

bool OpensUuFile(std::string_view line, std::string_view next) {
    return line.size() >= 13 && StartsUpper(line, "BEGIN ") && IsDigitAscii(line[6]) && IsUuDataLine(next);
}

bool OpensEncodedBlock(std::string_view line, std::string_view next) {
    if (StartsUpper(line, "BEGIN ") && line.size() >= 8 && IsDigitAscii(line[6]) && IsDigitAscii(line[7]))
        return IsUuDataLine(next);
    return StartsUpper(line, "=YBEGIN");
}

MimeWalker::MimeWalker(const MimeFields& top) { BeginBody(top, "text/plain", false); }

MimeWalker::Step MimeWalker::Take(std::string_view line) {
    began_.clear();
    return TakeLine(line);
}

MimeWalker::Step MimeWalker::TakeLine(std::string_view line) {
    if (!levels_.empty() && line.starts_with("--") && Delimiter(line))
        return Step::Delimiter;
    switch (mode_) {
        case Mode::Headers:
            if (!line.empty() && fields_.Add(line))
                return Step::Header;
            BeginBody(fields_.Fields(), partType_, !line.empty());
            // A line that is no header line is the first of the body.
            return line.empty() ? Step::Header : TakeLine(line);
        case Mode::Body: return Step::Body;
        case Mode::Skip: break;
    }
    return Step::Skipped;
}

// Whether `line` is a delimiter of a multipart in force ("--" and its
// boundary, "--" after it for the last one, blanks at the end); the
// innermost is tried first, and an outer one ends the inner ones.
bool MimeWalker::Delimiter(std::string_view line) {
    for (std::size_t k = levels_.size(); k-- > 0;) {
        bool close = false;
        if (!IsMimeDelimiter(line, levels_[k].Boundary, close))
            continue;
        levels_.resize(k + 1);
        if (close) {
            levels_.pop_back();
            mode_ = Mode::Skip;  // the epilogue
            return true;
        }
        mode_ = Mode::Headers;
        fields_ = MimeFieldReader();
        partType_ = levels_[k].Digest ? "message/rfc822" : "text/plain";
        depth_ = levels_[k].Depth;
        return true;
    }
    return false;
}

// The header block of the entity at `depth_` has ended: its body follows.
void MimeWalker::BeginBody(MimeFields f, std::string_view defaultType, bool onThisLine) {
    if (f.Type.empty())
        f.Type = defaultType;
    MimeEntity e;
    e.What = f.Multipart()        ? MimeEntity::Kind::Multipart
             : EnclosesMessage(f) ? MimeEntity::Kind::Message
                                  : MimeEntity::Kind::Leaf;
    e.Depth = depth_;
    e.TooDeep = depth_ >= kMaxMimeNesting;
    e.Levels = levels_.size();
    e.BodyOnThisLine = onThisLine;
    const MimeEntity::Kind what = e.What;
    const bool tooDeep = e.TooDeep;
    const bool digest = f.Type == "multipart/digest";
    e.Fields = std::move(f);
    began_.push_back(std::move(e));
    mode_ = Mode::Skip;
    switch (what) {
        case MimeEntity::Kind::Leaf: mode_ = Mode::Body; return;
        case MimeEntity::Kind::Multipart:
            if (!tooDeep)
                levels_.push_back({began_.back().Fields.Boundary, digest, depth_ + 1});
            return;  // the preamble is no part
        case MimeEntity::Kind::Message:
            if (tooDeep)
                return;
            // The enclosed message's own header block follows.
            ++depth_;
            mode_ = Mode::Headers;
            fields_ = MimeFieldReader();
            partType_ = "text/plain";
            return;
    }
}

void ExtractArticleText(const TextLines& lines, int bodyStart, TextLines& result) {
    result.clear();
    ExtractArticleTextOf(lines, bodyStart, Into(result));
}

bool ExtractArticleText(ArticleLines& lines, int bodyStart, const TextLineSink& emit, TextExtractNotes* notes) {
    return ExtractArticleTextOf(lines, bodyStart, emit, notes);
}

void ExtractTextBeforeEncoded(const TextLines& lines, int startIndex, TextLines& result) {
    ExtractTextBeforeEncodedOf(lines, startIndex, Into(result));
}

bool ExtractTextBeforeEncoded(ArticleLines& lines, int startIndex, const TextLineSink& emit) {
    return ExtractTextBeforeEncodedOf(lines, startIndex, emit);
}

}  // namespace cvp
