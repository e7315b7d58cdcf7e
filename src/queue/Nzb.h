// NZB files: the model of one NZB (its files and their segments) and a
// streaming reader. The reader hands each <file> over as soon as it is
// closed, so a large NZB never sits whole in memory; it loads no DTD,
// resolves no external entity and refuses entity declarations outright.
#pragma once
#include <cstdint>
#include <functional>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvp {

// One article of a file: its number among the file's parts, its size as the
// NZB states it (0 when missing or absurd) and its Message-ID without the
// angle brackets.
struct NzbSegment {
    std::int64_t Number = 0;
    std::int64_t Bytes = 0;
    std::string MessageID;
};

// One posted file. Segments are sorted by number, each number once.
struct NzbFile {
    std::string Poster;
    std::string Subject;
    std::int64_t Date = 0;  // Unix seconds, 0 when absent
    std::vector<std::string> Groups;
    std::vector<NzbSegment> Segments;
    // What the reader dropped: segments whose text is no Message-ID (or whose
    // number is not a part number), and repeats of a number already seen.
    int InvalidSegments = 0;
    int DuplicateSegments = 0;
    int Line = 0;  // where the <file> element starts

    // The parts the file has: its last segment's number, or more when its
    // subject's part counter "(n/N)" says so (an NZB without its last
    // segments lists fewer).
    std::int64_t TotalParts() const;
    std::int64_t TotalBytes() const;
    bool Complete() const { return static_cast<std::int64_t>(Segments.size()) == TotalParts(); }
};

// A <file> the reader left out (no usable segment): its subject, the line
// where it starts and why ("holds no usable segment ...").
struct NzbSkippedFile {
    std::string Subject;
    int Line = 0;
    std::string Reason;
};

// The <head> of an NZB: its <meta type="..."> values in file order.
using NzbMeta = std::vector<std::pair<std::string, std::string>>;

// A whole NZB held in memory (the preview, the export).
struct NzbDocument {
    NzbMeta Meta;
    std::vector<NzbFile> Files;
    std::vector<NzbSkippedFile> Skipped;
};

// Bounds of the reader; a breach is an NzbError.
struct NzbLimits {
    std::uint64_t MaxFileBytes = 1024ull << 20;   // the NZB itself
    std::size_t MaxValueBytes = 64 << 10;         // one attribute or text value
    std::size_t MaxMarkupBytes = 1 << 20;         // input read without any complete token
    std::size_t MaxFiles = 200000;
    std::size_t MaxSegmentsPerFile = 100000;
    std::size_t MaxGroupsPerFile = 256;
    int MaxDepth = 32;
};

// The widest Message-ID a segment may have, angle brackets included: what
// the Message-ID columns hold on every engine.
inline constexpr std::size_t kNzbMaxMessageIdBytes = 120;

class NzbError : public std::runtime_error {
public:
    NzbError(std::string source, int line, std::string message);
    const std::string& Source() const { return source_; }
    int Line() const { return line_; }
    const std::string& Message() const { return message_; }

private:
    std::string source_;
    int line_;
    std::string message_;
};

// Reads an NZB. `onFile` receives each <file> when it closes (returning
// false stops the reading without error); `onMeta` each <meta> of <head>;
// `onSkipped` each <file> without a usable segment, which is left out (NZB
// files of indexers often hold one; the rest is read). Throws NzbError,
// naming `source` and the line, for text that is not XML, a truncated
// file, a root other than <nzb>, an NZB without <file>, an NZB none of
// whose files has a usable segment (the first one's line and reason), any
// entity declaration or undefined entity, and every breach of the limits.
// The namespace may be absent.
class NzbReader {
public:
    using FileHandler = std::function<bool(NzbFile&&)>;
    using MetaHandler = std::function<void(const std::string& type, const std::string& value)>;
    using SkipHandler = std::function<void(const NzbSkippedFile&)>;

    explicit NzbReader(NzbLimits limits = {}) : limits_(limits) {}

    void Read(std::istream& in, const std::string& source, const FileHandler& onFile, const MetaHandler& onMeta = {},
              const SkipHandler& onSkipped = {}) const;
    void ReadFile(const std::string& path, const FileHandler& onFile, const MetaHandler& onMeta = {},
                  const SkipHandler& onSkipped = {}) const;

    NzbDocument LoadText(std::string_view text, const std::string& source = "NZB") const;
    NzbDocument LoadFile(const std::string& path) const;

private:
    NzbLimits limits_;
};

// The Message-ID of a segment text: trimmed, angle brackets taken off;
// empty when it is none (no "@", blanks or control characters, too wide).
std::string NzbSegmentMessageID(std::string_view text);

// The file name a subject names: the text in double quotes, else the last
// word holding a "." (empty when none).
std::string NzbSubjectFileName(std::string_view subject);
// The upper-cased extension of that name, at most three characters.
std::string NzbFileType(std::string_view subject);

}  // namespace cvp
