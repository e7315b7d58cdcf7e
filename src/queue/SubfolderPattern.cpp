/*
 * Turns a message subject into a relative folder path. The subject is matched once, the format is
 * expanded in a single pass from left to right, and the result is split into levels that are
 * cleaned one by one. Captures are cleaned before they are inserted and levels afterwards, so
 * separators written in the format make folders while those in the subject do not. The functions
 * share no state.
 */
#include "queue/SubfolderPattern.h"

#include "core/base/Paths.h"

namespace cvp {

RegexOptions SubfolderRegexOptions(bool caseless) {
    RegexOptions o;
    o.Caseless = caseless;
    o.DotAll = true;
    return o;
}

std::string ApplyFormatPattern(const Regex& search, const RegexMatch& match, std::string_view subject,
                               std::string_view format, bool safeCaptures) {
    // Captured text goes straight to the output and is not scanned again, so a "$1" inside a
    // subject stays plain.
    auto capture = [&](int n) {
        const std::string_view g = match.Group(subject, n);
        return safeCaptures ? SanitizeOutsideName(g) : std::string(g);
    };
    std::string out;
    out.reserve(format.size() + subject.size());
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c == '\\') {
            // Skipping both characters keeps an escaped "$" from starting a group. A backslash as
            // folder separator must be doubled: "a\b" gives "ab", "a\\b" gives "a\b".
            if (i + 1 < format.size()) {
                out += format[i + 1];
                i += 2;
            } else {
                out += c;
                ++i;
            }
            continue;
        }
        if (c == '$' && i + 1 < format.size()) {
            const char next = format[i + 1];
            if (next >= '0' && next <= '9') {
                // To put a digit after a group, escape it: "$1\2" is group 1 followed by "2",
                // while "$12" asks for group 12.
                std::size_t j = i + 1;
                while (j < format.size() && format[j] >= '0' && format[j] <= '9')
                    ++j;
                const std::string_view digits = format.substr(i + 1, j - i - 1);
                // Digits beyond any group count cannot name a group.
                int number = -1;
                // Six digits at most keep the sum within int; longer runs leave -1 and are copied
                // unchanged.
                if (digits.size() <= 6) {
                    number = 0;
                    for (char d : digits)
                        number = number * 10 + (d - '0');
                }
                if (number >= 0 && number <= search.GroupCount())
                    out += capture(number);
                else
                    out.append(format.substr(i, j - i));
                i = j;
                continue;
            }
            if (next == '<') {
                const std::size_t close = format.find('>', i + 2);
                if (close != std::string_view::npos) {
                    const int number = search.GroupNumber(format.substr(i + 2, close - i - 2));
                    // For an unknown name only the "$" is copied below, and scanning resumes at
                    // "<", so a "$1" further on is still expanded.
                    if (number >= 0) {
                        out += capture(number);
                        i = close + 1;
                        continue;
                    }
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

std::string SafeRelativeFolder(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // After the last level start is text.size() + 1, which ends the loop. "a//b\c" gives "a/b/c".
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string level = SanitizeOutsideName(text.substr(start, end - start));
        if (!level.empty()) {
            if (!out.empty())
                out += '/';
            out += level;
        }
        start = end + 1;
    }
    return out;
}

std::optional<std::string> SubfolderForSubject(const Regex& search, std::string_view format,
                                               std::string_view subject) {
    RegexMatch m;
    if (search.Match(subject, &m) != RegexOutcome::Match)
        return std::nullopt;
    // A match can still give an empty string when no level remains, which differs from nullopt.
    return SafeRelativeFolder(ApplyFormatPattern(search, m, subject, format, true));
}

}  // namespace cvp
