#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/DateTime.h"
#include "core/text/Rfc822Date.h"

namespace cvp {

// Unsigned 64-bit article number from decimal text (blanks around it
// allowed); nullopt when it is not a number or does not fit.
std::optional<std::uint64_t> ParseArticleNumber(std::string_view text);
// The same, 0 when the text is not a number.
inline std::uint64_t ArticleNumberOrZero(std::string_view text) { return ParseArticleNumber(text).value_or(0); }
// A count field (Bytes:, Lines:): blanks trimmed, 0 when not a number, kept
// as its low 32 bits.
std::uint32_t ParseCount32(std::string_view text);

// True when `token` can go into a command as one argument: at least one
// byte, every byte printable ASCII other than blank (33 to 126).
bool IsCommandToken(std::string_view token);

// The fields of one overview (XOVER) line. The views point into the line
// given to ParseOverviewLine (Extra into `scratch` when it held a TAB BS TAB
// to fold), so the line must outlive them.
struct TOverviewFields {
    std::uint64_t Number = 0;
    std::string_view Subject, From, DateText, MessageID, References, Extra;
    std::uint32_t Bytes = 0;
    std::uint32_t Lines = 0;
    std::string scratch;
    TDateTime Date() const { return Rfc822ToLocal(DateText); }
};
void ParseOverviewLine(std::string_view line, TOverviewFields& out);

struct TGroupLine {
    std::string_view Name;
    std::uint64_t High = 0;
    std::uint64_t Low = 0;
    std::string_view Type;
};
TGroupLine ParseGroupLine(std::string_view line);

}  // namespace cvp
