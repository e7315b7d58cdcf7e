// The keyword lines of yEnc (=ybegin, =ypart, =yend): read by the decoder
// and by the scheduler, which learns from a message's first part how many
// parts the file has.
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
    std::string Name;
    // The name as the line gives it (trimmed, nothing removed): what the
    // message's attachment rows were recorded under.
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
// name is the rest of the line after "name=", with the characters no file
// name may hold dropped.
TKeyword ParseYencKeywordLine(std::string_view line, TKeywordNotes* notes = nullptr);

// The most parts a message's own data are believed to announce: as many as
// an NZB may list for one file.
inline constexpr std::int64_t kMaxDeclaredParts = 100000;

// How many parts the yEnc file of a message's part says it has: total= of
// its =ybegin line, or without it, for the first part (begin=1), as many as
// its size= needs at that part's length. 0 when the part holds no yEnc file
// or says neither; `maxParts` caps what is believed (a larger count is 0).
std::int64_t YencDeclaredParts(std::string_view article, std::int64_t maxParts);

}  // namespace cvp
