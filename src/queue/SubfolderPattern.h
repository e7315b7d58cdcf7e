#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/text/Regex.h"

// Subfolders made from message subjects by a search pattern (a regular
// expression) and a format pattern. In the format pattern, for the first
// match of the search pattern:
//   "$" and decimal digits  the captured group of that number ("$0" the whole
//                           match); all digits after "$" form one number; a
//                           number above the group count stays plain text;
//                           a group that took no part gives nothing;
//   "$<name>"               the named group; an unknown name stays plain text;
//   "\" and a character     that character, plain ("\$" a dollar sign);
//                           a backslash at the very end stays;
//   anything else           itself.

namespace cvp {

// The compile options of subfolder patterns: dot-all, and caseless when the
// setting PCRECaselessMatch is on.
RegexOptions SubfolderRegexOptions(bool caseless);

// The format pattern applied to a match of `search` in `subject`. With
// `safeCaptures` every captured text is made one safe name first
// (SanitizeOutsideName), so that a subject cannot add folder levels.
std::string ApplyFormatPattern(const Regex& search, const RegexMatch& match, std::string_view subject,
                               std::string_view format, bool safeCaptures = false);

// The relative subfolder of a subject: the format applied to the first match,
// each captured text made safe, then every folder level (between "/" or "\")
// made a safe name on its own, empty levels dropped, joined by "/". It never
// starts with "/" and holds no "." or ".." level, so it stays under any root.
// Nullopt when the pattern does not match, or hits its limits (counted as no
// match).
std::optional<std::string> SubfolderForSubject(const Regex& search, std::string_view format,
                                               std::string_view subject);

// A relative folder text (the Queue Wizard's newsgroup and subject folders)
// made safe level by level as above.
std::string SafeRelativeFolder(std::string_view text);

}  // namespace cvp
