#pragma once
#include <cstdint>
#include <string>

#include "messages/commands/CommandEnv.h"

namespace cvp {

// The largest stored part ReParse and the raw viewer read, and the largest
// readable text ReParse stores.
inline constexpr std::size_t kMaxStoredPartBytes = 64u << 20;
inline constexpr std::size_t kMaxReparsedTextBytes = 16u << 20;

// Reads the raw text of a stored part: the body file (newer name, then the
// older one) with bodies as files, else its wgbodies row. False when it is
// not there (or too large to read).
bool LoadStoredPart(Connection& gui, const Settings& options, std::int64_t workgroupID, const std::string& headerRef,
                    const std::string& partRef, std::string& text);

enum class ReParseResult { Done, MissingParts, MissingBody, NotSaved, NoHeader };

// `ReParse`: rebuilds the combined message (wgmessage), the attachment names
// (wgattach) and the header's attachment columns of a message whose parts
// are all stored, from those parts; then the row's flags. Missing parts and
// a failed store are reported to the user; a body that cannot be found
// ends it silently. A failed wgmessage insert takes its wgattach rows back
// with it.
ReParseResult ReParse(CommandEnv& env, const std::string& messageRef);

}  // namespace cvp
