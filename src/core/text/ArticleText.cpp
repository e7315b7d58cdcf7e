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
#include "core/text/LineDecoders.h"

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
// Multiparts and enclosed messages inside one another that are read; what
// lies deeper is no text.
constexpr int kMaxNesting = kMaxMimeNesting;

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
// with %XX octets. Sections beyond this count are dropped.
constexpr int kMaxParameterSections = 64;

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
// the charset of the first section decodes the extended ones.
class ParameterSections {
public:
    void Add(int number, bool extended, std::string value) {
        if (sections_.size() < static_cast<std::size_t>(kMaxParameterSections))
            sections_.push_back({number, extended, std::move(value)});
    }
    bool Empty() const { return sections_.empty(); }
    std::string Value() const {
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
                out.append(v);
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
        f(name, sections.Value());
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

// A part whose text is shown: text/plain and text/x... (what a part without
// a type is, too), unless it is an attachment.
bool IsTextPart(const MimeFields& f, std::string_view type) {
    return !f.Attachment && (type == "text/plain" || type.starts_with("text/x"));
}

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

// Reads an article line by line as MIME says it is: its header block, then
// its body as its type says, the parts of a multipart between their
// delimiter lines, with nested multiparts taking their own boundary.
template <class Lines>
class MimeWalker {
public:
    MimeWalker(Lines& lines, const TextLineSink& emit, TextExtractNotes* notes)
        : lines_(lines), out_(emit), notes_(notes) {}

    bool Run(int bodyStart) {
        const std::size_t n = lines_.size();
        const std::size_t headerEnd = bodyStart < 0 ? 0 : std::min(static_cast<std::size_t>(bodyStart), n);
        for (std::size_t k = 0; k < headerEnd; ++k)
            fields_.Add(LineAt(lines_, k));
        const MimeFields top = fields_.Fields();
        std::size_t i = bodyStart < 0 ? 0 : static_cast<std::size_t>(bodyStart) + 1;
        if (TextFromParts(top)) {
            depth_ = 0;
            BeginBody(top, "text/plain");
        } else {
            if (IsFileArticle(top) || OpensBlockFirst())
                return true;
            // A Base64 body is decoded by the caller, as one stream.
            mode_ = Mode::Text;
            out_.StartPart(top.Encoding == TransferEncoding::Base64 ? TransferEncoding::AsIs : top.Encoding);
        }
        for (; i < n && !out_.Stopped(); ++i)
            Take(LineAt(lines_, i));
        EndText(false);
        return out_.Finish();
    }

private:
    enum class Mode { Headers, Text, Skip };
    struct Level {
        std::string Boundary;
        bool Digest = false;  // its parts are messages unless they say otherwise
        int Depth = 0;        // the nesting of its parts
    };

    // An article that is a uuencoded or yEnc file: a header line, or its
    // first body line, opens the block.
    bool OpensBlockFirst() {
        bool seenEmpty = false;
        for (std::size_t k = 0; k < lines_.size(); ++k) {
            const std::string_view line = LineAt(lines_, k);
            if (OpensEncodedBlock(line))
                return true;
            if (line.empty())
                seenEmpty = true;
            else if (seenEmpty)
                break;
        }
        return false;
    }

    void Take(std::string_view line) {
        if (!levels_.empty() && line.starts_with("--") && Delimiter(line))
            return;
        switch (mode_) {
            case Mode::Headers:
                if (!line.empty() && fields_.Add(line))
                    return;
                BeginBody(fields_.Fields(), partType_);
                // A line that is no header line is the first of the body.
                if (!line.empty())
                    Take(line);
                return;
            case Mode::Text:
                // An empty line waits: the line break before a delimiter is
                // the delimiter's own.
                if (line.empty()) {
                    ++heldEmpty_;
                    return;
                }
                EndText(false);
                out_.Add(line);
                return;
            case Mode::Skip: return;
        }
    }

    // Whether `line` is a delimiter of a multipart in force ("--" and its
    // boundary, "--" after it for the last one, blanks at the end); the
    // innermost is tried first, and an outer one ends the inner ones.
    bool Delimiter(std::string_view line) {
        for (std::size_t k = levels_.size(); k-- > 0;) {
            bool close = false;
            if (!IsMimeDelimiter(line, levels_[k].Boundary, close))
                continue;
            EndText(true);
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
    void BeginBody(MimeFields f, std::string_view defaultType) {
        if (f.Type.empty())
            f.Type = defaultType;
        mode_ = Mode::Skip;
        if (depth_ >= kMaxNesting) {
            if (notes_ && (f.Multipart() || EnclosesMessage(f) || IsTextPart(f, f.Type)))
                notes_->TooDeep = true;
            return;
        }
        if (f.Multipart()) {
            levels_.push_back({f.Boundary, f.Type == "multipart/digest", depth_ + 1});
            return;  // the preamble is no part
        }
        if (EnclosesMessage(f)) {
            ++depth_;
            mode_ = Mode::Headers;
            fields_ = MimeFieldReader();
            partType_ = "text/plain";
            return;
        }
        if (IsTextPart(f, f.Type)) {
            mode_ = Mode::Text;
            // The part's own charset: the windows read the text of parts
            // as UTF-8 first (StoredLineToUtf8).
            out_.StartPart(f.Encoding, f.Charset);
            out_.AddRaw("");
        }
    }

    // The empty lines held back go out, but for the last one when a
    // delimiter follows.
    void EndText(bool delimiter) {
        if (mode_ == Mode::Text && delimiter && heldEmpty_ > 0)
            --heldEmpty_;
        for (; heldEmpty_ > 0 && !out_.Stopped(); --heldEmpty_)
            out_.Add("");
        heldEmpty_ = 0;
    }

    Lines& lines_;
    Collector out_;
    TextExtractNotes* notes_;
    MimeFieldReader fields_;
    std::vector<Level> levels_;
    Mode mode_ = Mode::Skip;
    std::string partType_ = "text/plain";  // the type of a part that names none
    int depth_ = 0;
    std::size_t heldEmpty_ = 0;
};

template <class Lines>
bool ExtractArticleTextOf(Lines& lines, int bodyStart, const TextLineSink& emit, TextExtractNotes* notes = nullptr) {
    return MimeWalker<Lines>(lines, emit, notes).Run(bodyStart);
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

bool TextFromParts(const MimeFields& fields) { return fields.Multipart() || EnclosesMessage(fields); }

std::string StoredLineToUtf8(std::string_view line, std::string_view charset, bool fromParts) {
    // An escape sequence is valid UTF-8 too, but it belongs to a 7-bit
    // charset such as ISO-2022-JP, which no converted part holds.
    if (fromParts && line.find('\x1b') == std::string_view::npos && IsValidUtf8(line))
        return std::string(line);
    return TextToUtf8(line, charset);
}

std::string StoredTextToUtf8(std::string_view headerText, std::string_view messageTxt) {
    MimeFieldReader reader;
    LineCursor header(headerText);
    for (std::string_view line; header.Next(line) && !line.empty();)
        reader.Add(line);
    const MimeFields& fields = reader.Fields();
    const bool fromParts = TextFromParts(fields);
    // StoredLineToUtf8 line by line, the charset looked up once.
    std::unique_ptr<CharsetConverter> charset;
    if (!fields.Charset.empty())
        charset = std::make_unique<CharsetConverter>(fields.Charset, "utf-8");
    std::string out, converted;
    out.reserve(messageTxt.size() + messageTxt.size() / 8);
    ForEachArticleLine(messageTxt, [&](std::string_view line) {
        const bool escape = line.find('\x1b') != std::string_view::npos;
        const bool ascii = !escape && std::all_of(line.begin(), line.end(),
                                                  [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii || (fromParts && !escape && IsValidUtf8(line)))
            out.append(line);
        else if (charset && charset->Convert(line, converted))
            out.append(converted);
        else
            out.append(TextToUtf8(line));
        out.append("\r\n");
    });
    return out;
}

bool OpensEncodedBlock(std::string_view line) {
    if (StartsUpper(line, "BEGIN ") && line.size() >= 8 && IsDigitAscii(line[6]) && IsDigitAscii(line[7]))
        return true;
    return StartsUpper(line, "=YBEGIN");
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
