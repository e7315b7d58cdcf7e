// The keyword lines of yEnc (=ybegin, =ypart, =yend): read by the decoder
// and by the scheduler, which learns from a message's first and last parts
// how many parts the file has.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cvp {

enum class TKeywordKind : std::uint8_t { Unknown = 0, Begin = 1, End = 2, Part = 3 };

// One parsed keyword line (=ybegin, =ypart, =yend). Numbers a line does not
// give are -1, CRCs it does not give are empty.
struct TKeyword {
    std::int64_t Line = -1;
    std::int64_t Size = -1;
    std::string Name;  // the name as a file's name: see ParseYencKeywordLine
    // The name as the line gives it (trimmed, nothing removed or read):
    // what the message's attachment rows are recorded by.
    std::string RawName;
    std::optional<std::uint32_t> Crc32;
    std::int64_t Total = -1;
    std::int64_t Part = -1;
    std::optional<std::uint32_t> PCrc32;
    std::int64_t Begin = -1;
    std::int64_t End = -1;
    TKeywordKind Kind = TKeywordKind::Unknown;
};

// What a keyword line held besides the keywords read: for the decoder's trace.
struct TKeywordNotes {
    bool UnknownLine = false;     // no ybegin, ypart or yend
    std::string UnknownKeywords;  // "key=value" of each keyword not known, blank-separated
    bool InvalidBegin = false;    // a ybegin without line=, size= and name=
};

// Reads a keyword line without its leading "=" ("ybegin part=1 ..."). The
// name is the rest of the line after "name=", read as every file's name is
// read (FileNameText), with the characters no file name may hold dropped.
TKeyword ParseYencKeywordLine(std::string_view line, TKeywordNotes* notes = nullptr);

// The most parts a message's own data are believed to announce: as many as
// an NZB may list for one file.
inline constexpr std::int64_t kMaxDeclaredParts = 100000;

// A file's last part may be the only one that arrived, and shorter than the
// others: the inputs then say nothing of how long the missing parts were,
// but its own offsets do. Posters cut a file in parts of one length, so a
// last part `part` of `total` at begin= follows part-1 parts of
// (begin-1)/(part-1) bytes. Believed only when that adds up exactly, ends
// at the file's `size`, is no shorter than the last part itself and no
// longer than an article carries; 0 otherwise.
inline std::int64_t YencLastPartsLength(std::int64_t part, std::int64_t total, std::int64_t begin, std::int64_t end,
                                        std::int64_t size) {
    constexpr std::int64_t kMaxPartBytes = 16 << 20;
    if (part < 2 || part != total || begin < 2 || end != size || end < begin)
        return 0;
    const std::int64_t before = begin - 1, count = part - 1;
    if (before % count != 0)
        return 0;
    const std::int64_t length = before / count;
    return length >= end - begin + 1 && length <= kMaxPartBytes ? length : 0;
}

// The yEnc keyword lines a part starts with: its =ybegin line and the
// =ypart line right after it (Kind Unknown when there is none). Begin.Kind
// is Unknown when the part holds no valid =ybegin line.
struct TYencHead {
    TKeyword Begin;
    TKeyword Part;
};
TYencHead ReadYencHead(std::string_view article);

// How many parts a message's yEnc file has by its own data: the total= of
// its first part's =ybegin line; 1 when that line has no part= (the file is
// in one article); else as far as the last part there is, numbered
// `lastNumber` (`last` is the first again when it is the only one), goes
// in the file: that number when it reaches the file's size=, more when it
// stops short. 0 when the data say nothing; `maxParts` caps what is
// believed (a larger count is 0).
std::int64_t YencDeclaredParts(const TYencHead& first, const TYencHead& last, std::int64_t lastNumber,
                               std::int64_t maxParts);

}  // namespace cvp
