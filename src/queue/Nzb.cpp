/*
 * Reads an NZB as a stream and hands over each usable file entry at its closing tag, so the whole
 * list is held in memory only when LoadText or LoadFile collects it. Expat calls the On...
 * functions, which forward to one ParseState, whose stack of open elements decides what a tag or
 * text means. Handler exceptions, stop requests and exceeded limits are noted there and stop the
 * parser; Read turns them into a rethrow, a plain return or an NzbError once XML_Parse has
 * returned. The subject helpers work on the text alone and supply the file name, the type and the
 * announced part count.
 */
#include "queue/Nzb.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include "core/base/Ascii.h"
#include "core/text/Subject.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {

constexpr std::int64_t kMaxSegmentBytes = std::int64_t{1} << 30;  // larger is taken as a typo
// Bytes read per XML_Parse call. The check for unfinished tokens in Read allows this much on top
// of MaxMarkupBytes.
constexpr std::size_t kChunk = 64 << 10;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A whole decimal number, or nothing.
bool ParseNumber(std::string_view text, std::int64_t& out) {
    // At most 18 digits are taken, which fit into 64 bits, so the multiplication below cannot
    // overflow. " 42 " gives 42, while "-5", "4.2" and an empty text are refused and leave `out`
    // as it was.
    text = TrimBlanks(text);
    if (text.empty() || text.size() > 18)
        return false;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Element names arrive as "namespace\x01local" when a namespace is in force.
std::string_view LocalName(const XML_Char* name) {
    std::string_view n(name);
    const std::size_t sep = n.rfind('\x01');
    return sep == std::string_view::npos ? n : n.substr(sep + 1);
}

const char* Attribute(const XML_Char** attrs, std::string_view wanted) {
    // Expat passes names and values alternately and ends the array with a null pointer. The first
    // attribute with the wanted local name wins, whatever its namespace.
    for (int i = 0; attrs[i]; i += 2)
        if (LocalName(attrs[i]) == wanted)
            return attrs[i + 1];
    return nullptr;
}

enum class Where { Outside, Root, Head, Meta, File, Groups, Group, Segments, Segment };

// Everything one parse has to remember between expat's callbacks, which get a pointer to it as
// user data. Read owns it and looks at the outcome fields after XML_Parse.
struct ParseState {
    const NzbLimits* limits = nullptr;
    const NzbReader::FileHandler* onFile = nullptr;
    const NzbReader::MetaHandler* onMeta = nullptr;
    const NzbReader::SkipHandler* onSkipped = nullptr;
    XML_Parser parser = nullptr;

    // The open elements that are understood, root first. Start pushes and End pops; an element
    // inside an unknown one goes to unknownDepth instead, so the two together give the nesting
    // depth.
    std::vector<Where> stack;
    int unknownDepth = 0;  // elements inside one we do not read
    bool sawRoot = false;
    bool stopped = false;  // the handler asked to stop
    // What a handler threw: kept until expat has returned, for exceptions
    // must not pass through the C library's frames.
    std::exception_ptr thrown;
    std::size_t files = 0;
    std::size_t entries = 0;  // files read and left out
    NzbSkippedFile firstSkipped;
    std::size_t skipped = 0;
    int rootEndLine = 0;

    NzbFile file;
    // The current file's valid segments in document order; EndFile sorts them and drops repeated
    // numbers.
    std::vector<NzbSegment> raw;
    std::string text;  // the value being collected
    std::string metaType;
    std::int64_t segNumber = 0, segBytes = 0;
    bool segNumberOk = false;

    // The failure that stopped the parser, with its line.
    std::string error;
    int errorLine = 0;
    // Where in the input the last complete token ended.
    std::uint64_t lastTokenEnd = 0;

    int Line() const { return static_cast<int>(XML_GetCurrentLineNumber(parser)); }
    void Fail(std::string message) {
        // The first failure is kept with its line: expat may still deliver an event after
        // XML_StopParser, and a later message would hide the cause.
        if (error.empty()) {
            error = std::move(message);
            errorLine = Line();
        }
        XML_StopParser(parser, XML_FALSE);
    }
    void Mark() {
        // Offset plus length gives the end of the current token: one of 20 bytes at offset 100
        // sets 120. Expat reports a negative index when it has no position; the old value then
        // stays.
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        if (at >= 0)
            lastTokenEnd = static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser));
    }
    bool CheckValue(const char* value) {
        if (value && std::strlen(value) > limits->MaxValueBytes) {
            Fail("a value is longer than " + std::to_string(limits->MaxValueBytes) + " bytes");
            return false;
        }
        return true;
    }
    Where Top() const { return stack.empty() ? Where::Outside : stack.back(); }
    bool Collecting() const {
        // Text inside an unknown child does not count, but collecting resumes after it:
        // "a<b>x</b>c" in a segment gives "ac".
        return unknownDepth == 0 && (Top() == Where::Meta || Top() == Where::Group || Top() == Where::Segment);
    }

    void Start(const XML_Char* name, const XML_Char** attrs) {
        Mark();
        for (int i = 0; attrs[i]; i += 2)
            if (!CheckValue(attrs[i + 1]))
                return;
        // Unknown elements count too, so deep nesting cannot hide inside them. The test comes
        // before the push: with a MaxDepth of 3 the third level is accepted and the fourth fails.
        if (static_cast<int>(stack.size()) + unknownDepth >= limits->MaxDepth) {
            Fail("elements are nested deeper than " + std::to_string(limits->MaxDepth));
            return;
        }
        const std::string_view local = LocalName(name);
        if (unknownDepth > 0) {
            ++unknownDepth;
            return;
        }
        switch (Top()) {
            case Where::Outside:
                if (local != "nzb") {
                    Fail("not an NZB file: the root element is <" + std::string(local) + ">, not <nzb>");
                    return;
                }
                sawRoot = true;
                stack.push_back(Where::Root);
                return;
            case Where::Root:
                if (local == "head") {
                    stack.push_back(Where::Head);
                } else if (local == "file") {
                    if (entries >= limits->MaxFiles) {
                        Fail("more than " + std::to_string(limits->MaxFiles) + " files");
                        return;
                    }
                    // Starts afresh, since the previous entry was either moved to the handler or
                    // left out with its values still in place.
                    file = NzbFile{};
                    raw.clear();
                    file.Line = Line();
                    if (const char* v = Attribute(attrs, "poster"))
                        file.Poster = v;
                    if (const char* v = Attribute(attrs, "subject"))
                        file.Subject = v;
                    std::int64_t date = 0;
                    if (const char* v = Attribute(attrs, "date"); v && ParseNumber(v, date))
                        file.Date = date;
                    stack.push_back(Where::File);
                } else {
                    ++unknownDepth;
                }
                return;
            case Where::Head:
                if (local == "meta") {
                    const char* t = Attribute(attrs, "type");
                    metaType = t ? t : "";
                    text.clear();
                    stack.push_back(Where::Meta);
                } else {
                    ++unknownDepth;
                }
                return;
            case Where::File:
                if (local == "groups")
                    stack.push_back(Where::Groups);
                else if (local == "segments")
                    stack.push_back(Where::Segments);
                else
                    ++unknownDepth;
                return;
            case Where::Groups:
                if (local == "group") {
                    text.clear();
                    stack.push_back(Where::Group);
                } else {
                    ++unknownDepth;
                }
                return;
            case Where::Segments:
                if (local == "segment") {
                    // `raw` holds the segments accepted so far, repeated numbers included; those
                    // without a Message-ID or valid number do not count towards this limit.
                    if (raw.size() >= limits->MaxSegmentsPerFile) {
                        Fail("a file has more than " + std::to_string(limits->MaxSegmentsPerFile) + " segments");
                        return;
                    }
                    text.clear();
                    segBytes = 0;
                    // A missing, malformed or oversized byte count becomes 0 and the segment is
                    // kept, for the size is not needed to identify it.
                    if (const char* v = Attribute(attrs, "bytes"); !v || !ParseNumber(v, segBytes) ||
                                                                   segBytes > kMaxSegmentBytes)
                        segBytes = 0;
                    const char* n = Attribute(attrs, "number");
                    // A number outside 1 to MaxSegmentsPerFile does not end the parse; End counts
                    // the segment as invalid when its closing tag arrives.
                    segNumberOk = n && ParseNumber(n, segNumber) && segNumber >= 1 &&
                                  segNumber <= static_cast<std::int64_t>(limits->MaxSegmentsPerFile);
                    stack.push_back(Where::Segment);
                } else {
                    ++unknownDepth;
                }
                return;
            case Where::Meta:
            case Where::Group:
            case Where::Segment:
                ++unknownDepth;
                return;
        }
    }

    void EndFile() {
        // The stable sort keeps document order among equal numbers, so the first of them survives:
        // 3, 1, 1 becomes 1, 3 with one duplicate counted. TotalParts relies on this order when it
        // takes the last number as the highest.
        std::stable_sort(raw.begin(), raw.end(),
                         [](const NzbSegment& a, const NzbSegment& b) { return a.Number < b.Number; });
        file.Segments.reserve(raw.size());
        for (NzbSegment& s : raw) {
            if (!file.Segments.empty() && file.Segments.back().Number == s.Number) {
                ++file.DuplicateSegments;
                continue;
            }
            file.Segments.push_back(std::move(s));
        }
        raw.clear();
        ++entries;
        if (file.Segments.empty()) {
            // Left out; the NZB is refused only when no file is usable.
            NzbSkippedFile s{file.Subject, file.Line, "holds no usable segment"};
            if (file.InvalidSegments > 0)
                s.Reason += " (" + std::to_string(file.InvalidSegments) +
                            (file.InvalidSegments == 1 ? " segment has" : " segments have") +
                            " no Message-ID or part number)";
            // The first entry left out is remembered, because Read names it in the error when no
            // file turns out usable.
            if (skipped++ == 0)
                firstSkipped = s;
            try {
                if (onSkipped && *onSkipped)
                    (*onSkipped)(s);
            } catch (...) {
                thrown = std::current_exception();
                XML_StopParser(parser, XML_FALSE);
            }
            return;
        }
        // Counted before the handler runs, and also without a handler. A handler that returns
        // false ends the reading without an error.
        ++files;
        try {
            if (onFile && *onFile && !(*onFile)(std::move(file))) {
                stopped = true;
                XML_StopParser(parser, XML_FALSE);
            }
        } catch (...) {
            thrown = std::current_exception();
            XML_StopParser(parser, XML_FALSE);
        }
    }

    void End(const XML_Char*) {
        Mark();
        if (unknownDepth > 0) {
            --unknownDepth;
            return;
        }
        const Where w = Top();
        stack.pop_back();
        switch (w) {
            case Where::Meta:
                try {
                    if (onMeta && *onMeta)
                        (*onMeta)(metaType, std::string(TrimBlanks(text)));
                } catch (...) {
                    thrown = std::current_exception();
                    XML_StopParser(parser, XML_FALSE);
                }
                break;
            case Where::Group: {
                const std::string_view g = TrimBlanks(text);
                if (!g.empty()) {
                    if (file.Groups.size() >= limits->MaxGroupsPerFile) {
                        Fail("a file names more than " + std::to_string(limits->MaxGroupsPerFile) + " groups");
                        return;
                    }
                    file.Groups.emplace_back(g);
                }
                break;
            }
            case Where::Segment: {
                // The identifier is judged here because its text is complete only at the closing
                // tag, while the number was checked at the opening one. A segment failing either
                // test is counted and dropped.
                std::string id = NzbSegmentMessageID(text);
                if (id.empty() || !segNumberOk)
                    ++file.InvalidSegments;
                else
                    raw.push_back({segNumber, segBytes, std::move(id)});
                break;
            }
            case Where::File:
                EndFile();
                break;
            case Where::Root:
                // Stays 0 until the root element closes; Read then uses it as the line for errors
                // about the document as a whole.
                rootEndLine = Line();
                break;
            default:
                break;
        }
        text.clear();
    }

    void Text(const XML_Char* s, int len) {
        Mark();
        if (!Collecting())
            return;
        // Expat may deliver one value in several pieces, so they are joined and the limit applies
        // to the sum. The piece is not null-terminated, hence the explicit length.
        if (text.size() + static_cast<std::size_t>(len) > limits->MaxValueBytes) {
            Fail("a value is longer than " + std::to_string(limits->MaxValueBytes) + " bytes");
            return;
        }
        text.append(s, static_cast<std::size_t>(len));
    }
};

extern "C" {
static void OnStart(void* p, const XML_Char* name, const XML_Char** attrs) {
    static_cast<ParseState*>(p)->Start(name, attrs);
}
static void OnEnd(void* p, const XML_Char* name) { static_cast<ParseState*>(p)->End(name); }
static void OnText(void* p, const XML_Char* s, int len) { static_cast<ParseState*>(p)->Text(s, len); }
static void OnOther(void* p, const XML_Char*, int) { static_cast<ParseState*>(p)->Mark(); }
static void OnEntityDecl(void* p, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                         const XML_Char*, const XML_Char*) {
    // Refusing the declaration itself ends the parse before a reference to the entity could be
    // expanded into large text.
    static_cast<ParseState*>(p)->Fail("entity declarations are not allowed");
}
static void OnSkippedEntity(void* p, const XML_Char* name, int) {
    // When a DOCTYPE names an external subset that is not read, expat reports an unknown entity as
    // skipped instead of as an error. Without this handler the value would silently lack that
    // text.
    static_cast<ParseState*>(p)->Fail(std::string("undefined entity &") + name + ";");
}
static int OnExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    // Never fetched; returning failure makes the parse fail.
    (void)parser;
    return XML_STATUS_ERROR;
}
}

// Windows-1252, which NZB files made on Windows declare and expat does not
// know: the Latin-1 table with the printable characters of 0x80 to 0x9F.
static int OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    std::string n(name);
    for (char& c : n)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n != "windows-1252" && n != "cp1252" && n != "x-cp1252")
        return XML_STATUS_ERROR;
    static const int kHigh[32] = {0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, -1,     0x017D, -1,
                                  -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178};
    // Bytes outside 0x80 to 0x9F map to themselves, so 0xE9 stays 0xE9. An entry of -1 tells expat
    // that the byte is invalid and makes the document malformed. Each character is one byte, so no
    // convert function is needed.
    for (int i = 0; i < 256; ++i)
        info->map[i] = i >= 0x80 && i < 0xA0 ? kHigh[i - 0x80] : i;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

struct ParserDeleter {
    // Frees the parser on every way out of Read, exceptions included.
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

NzbError::NzbError(std::string source, int line, std::string message)
    : std::runtime_error(source + (line > 0 ? ": line " + std::to_string(line) : std::string()) + ": " + message),
      source_(std::move(source)),
      line_(line),
      message_(std::move(message)) {}

namespace {

// Where the file name a subject names stands (NzbSubjectFileName): its
// first byte and one past its last; both npos without one.
std::pair<std::size_t, std::size_t> SubjectNameSpan(std::string_view subject) {
    // A non-empty name between the first two quotes wins. Otherwise the last blank-separated word
    // with a dot inside it is taken; a dot at either end does not count. "Holiday photo.jpg (1/3)"
    // gives the span 8 to 17, which is "photo.jpg".
    const std::size_t open = subject.find('"');
    if (open != std::string_view::npos) {
        const std::size_t close = subject.find('"', open + 1);
        if (close != std::string_view::npos && close > open + 1)
            return {open + 1, close};
    }
    std::pair<std::size_t, std::size_t> last{std::string_view::npos, std::string_view::npos};
    std::size_t i = 0;
    while (i < subject.size()) {
        while (i < subject.size() && IsBlank(subject[i]))
            ++i;
        std::size_t j = i;
        while (j < subject.size() && !IsBlank(subject[j]))
            ++j;
        const std::string_view word = subject.substr(i, j - i);
        const std::size_t dot = word.rfind('.');
        if (dot != std::string_view::npos && dot > 0 && dot + 1 < word.size())
            last = {i, j};
        i = j;
    }
    return last;
}

bool IsWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Whether the word "yEnc" (any case) stands in the text.
bool HoldsYencWord(std::string_view text) {
    const std::string lower = LowerCaseAscii(text);
    // Letters or digits on either side disqualify a match, so "yEncoded" is passed over and
    // "(yEnc)" counts. The search goes on after a failed match, as a later one may stand alone.
    for (std::size_t at = lower.find("yenc"); at != std::string::npos; at = lower.find("yenc", at + 1))
        if ((at == 0 || !IsWordByte(lower[at - 1])) && (at + 4 == lower.size() || !IsWordByte(lower[at + 4])))
            return true;
    return false;
}

// N of the part counter "(n/N)" that ParseSubject finds in a subject, where
// it counts the parts of the named file: in round brackets, after the file
// name or the word "yEnc"; 0 otherwise. A counter before the name numbers
// the files of a post ("Holiday (01/54) - "IMG_0001.jpg" yEnc"), as one in
// square brackets does ("[01/15]"); an absurd counter is not believed.
std::int64_t SubjectPartTotal(std::string_view subject) {
    const SubjectCounter c = FindPartCounter(subject);
    // For `"a.rar" yEnc (3/20)` the name ends before the bracket opens, so the result is 20. A
    // total of 1 or less yields 0, as does one above the default MaxSegmentsPerFile; the limits of
    // a particular reader are not consulted here.
    if (!c.Found || subject[c.Open] != '(' || c.Total <= 1 ||
        static_cast<std::size_t>(c.Total) > NzbLimits{}.MaxSegmentsPerFile)
        return 0;
    const std::size_t nameEnd = SubjectNameSpan(subject).second;
    const bool afterName = nameEnd != std::string_view::npos && nameEnd <= c.Open;
    return afterName || HoldsYencWord(subject.substr(0, c.Open)) ? c.Total : 0;
}

}  // namespace

std::int64_t NzbFile::TotalParts() const {
    // Segments must be sorted by number. If 1 to 18 are listed and the subject says (1/20), the
    // result is 20, which shows that the last two are absent from the NZB; without segments it is
    // 0.
    const std::int64_t listed = Segments.empty() ? 0 : Segments.back().Number;
    return listed == 0 ? 0 : std::max(listed, SubjectPartTotal(Subject));
}

std::int64_t NzbFile::TotalBytes() const {
    // Segments whose size was missing or unusable carry 0, so the sum can be lower than the real
    // size.
    std::int64_t sum = 0;
    for (const auto& s : Segments)
        sum += s.Bytes;
    return sum;
}

std::string NzbSegmentMessageID(std::string_view text) {
    // "<a@b>" and "a@b" both give "a@b". The length test adds 2 for the angle brackets that the
    // result lacks, and an '@' must have something on both sides. Whatever fails gives an empty
    // string, which End counts as an invalid segment.
    std::string_view id = TrimBlanks(text);
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
        id = id.substr(1, id.size() - 2);
    if (id.empty() || id.size() + 2 > kNzbMaxMessageIdBytes || !IsPrintableToken(id))
        return {};
    const std::size_t at = id.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == id.size() || id.find_first_of("<>") != std::string_view::npos)
        return {};
    return std::string(id);
}

std::string NzbSubjectFileName(std::string_view subject) {
    const auto [begin, end] = SubjectNameSpan(subject);
    return begin == std::string_view::npos ? std::string() : std::string(subject.substr(begin, end - begin));
}

std::string NzbFileType(std::string_view subject) {
    const std::string name = NzbSubjectFileName(subject);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size())
        return {};
    std::string ext;
    // At most three letters or digits in upper case, up to the first other character: "photo.jpeg"
    // gives "JPE" and "x.7z" gives "7Z". The unsigned char matters, since isalnum is undefined for
    // negative values.
    for (std::size_t i = dot + 1; i < name.size() && ext.size() < 3; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c))
            break;
        ext += static_cast<char>(std::toupper(c));
    }
    return ext;
}

void NzbReader::Read(std::istream& in, const std::string& source, const FileHandler& onFile, const MetaHandler& onMeta,
                     const SkipHandler& onSkipped) const {
    // Files are delivered while parsing goes on, so a caller may already have received some when
    // an error further down throws. The separator character given here is the one LocalName looks
    // for.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS(nullptr, '\x01'));
    if (!parser)
        throw NzbError(source, 0, "out of memory");
    ParseState st;
    st.limits = &limits_;
    st.onFile = &onFile;
    st.onMeta = &onMeta;
    st.onSkipped = &onSkipped;
    st.parser = parser.get();
    XML_Parser p = parser.get();
    XML_SetUserData(p, &st);
    XML_SetElementHandler(p, OnStart, OnEnd);
    XML_SetCharacterDataHandler(p, OnText);
    // Every other token (comments, declarations, the DOCTYPE) goes to the
    // default handler, which only notes that input was consumed; with it set
    // no internal entity would be expanded either.
    XML_SetDefaultHandler(p, OnOther);
    XML_SetEntityDeclHandler(p, OnEntityDecl);
    XML_SetSkippedEntityHandler(p, OnSkippedEntity);
    XML_SetExternalEntityRefHandler(p, OnExternalEntity);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUnknownEncodingHandler(p, OnUnknownEncoding, nullptr);

    std::uint64_t fed = 0;
    std::vector<char> buf(kChunk);
    for (;;) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (got == 0 && in.bad())
            throw NzbError(source, 0, "the file cannot be read");
        // The size limit is checked before the chunk is parsed, so no handler sees content from
        // the chunk that exceeds it.
        fed += got;
        if (fed > limits_.MaxFileBytes)
            throw NzbError(source, static_cast<int>(XML_GetCurrentLineNumber(p)),
                           "the file is larger than " + std::to_string(limits_.MaxFileBytes) + " bytes");
        // A short read marks the end of input. When the size is an exact multiple of the chunk,
        // one more read returns 0 bytes and an empty final call lets expat finish its checks.
        const bool last = got < buf.size();
        if (XML_Parse(p, buf.data(), static_cast<int>(got), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            // Each of these stops also makes XML_Parse fail, with a general "aborted" error from
            // expat. The recorded causes are therefore asked first, and expat's own text is used
            // when none is set.
            if (st.thrown)
                std::rethrow_exception(st.thrown);
            if (st.stopped)
                return;
            if (!st.error.empty())
                throw NzbError(source, st.errorLine, st.error);
            throw NzbError(source, static_cast<int>(XML_GetCurrentLineNumber(p)),
                           std::string("not a well-formed XML file: ") + XML_ErrorString(XML_GetErrorCode(p)));
        }
        // Expat keeps an unfinished token whole: a huge attribute or tag
        // would grow its buffer without end, so input that completes no
        // token for this long is refused.
        if (fed - std::min(fed, st.lastTokenEnd) > limits_.MaxMarkupBytes + kChunk)
            throw NzbError(source, static_cast<int>(XML_GetCurrentLineNumber(p)),
                           "a value or tag is longer than " + std::to_string(limits_.MaxMarkupBytes) + " bytes");
        if (last)
            break;
    }
    const int line = st.rootEndLine ? st.rootEndLine : static_cast<int>(XML_GetCurrentLineNumber(p));
    if (!st.sawRoot)
        throw NzbError(source, line, "not an NZB file: no <nzb> element");
    // Entries left out become an error only when no file was usable; the message then gives the
    // subject, line and reason of the first one. An NZB without file entries gets the message
    // below.
    if (st.files == 0 && st.skipped > 0)
        throw NzbError(source, st.firstSkipped.Line,
                       "the file \"" + st.firstSkipped.Subject + "\" " + st.firstSkipped.Reason);
    if (st.files == 0)
        throw NzbError(source, line, "the NZB holds no <file> element");
}

void NzbReader::ReadFile(const std::string& path, const FileHandler& onFile, const MetaHandler& onMeta,
                         const SkipHandler& onSkipped) const {
    // Binary mode keeps line ends as they are, so the byte limits apply to the file's real size.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw NzbError(path, 0, std::string("the file cannot be opened: ") + std::strerror(errno));
    Read(in, path, onFile, onMeta, onSkipped);
}

NzbDocument NzbReader::LoadText(std::string_view text, const std::string& source) const {
    std::istringstream in{std::string(text)};
    NzbDocument doc;
    // The file handler returns true each time, so reading goes on to the end. If Read throws, the
    // partly filled document is lost with the exception and the caller gets nothing.
    Read(
        in, source,
        [&](NzbFile&& f) {
            doc.Files.push_back(std::move(f));
            return true;
        },
        [&](const std::string& t, const std::string& v) { doc.Meta.emplace_back(t, v); },
        [&](const NzbSkippedFile& f) { doc.Skipped.push_back(f); });
    return doc;
}

NzbDocument NzbReader::LoadFile(const std::string& path) const {
    NzbDocument doc;
    ReadFile(
        path,
        [&](NzbFile&& f) {
            doc.Files.push_back(std::move(f));
            return true;
        },
        [&](const std::string& t, const std::string& v) { doc.Meta.emplace_back(t, v); },
        [&](const NzbSkippedFile& f) { doc.Skipped.push_back(f); });
    return doc;
}

}  // namespace cvp
