/*
 * Checks extra header lines typed as one text and reports the first one that may not be used. The
 * text is split at line ends, each non-blank line is tested for its form, and only then is its
 * name looked up in the fixed list of reserved names. A refusal carries a heading and a message
 * quoting the line; an empty result means that no line was refused. Nothing is changed or stored.
 */
#include "posting/CustomHeaderRules.h"

#include <array>

#include "core/base/Ascii.h"

namespace cvp {

namespace {

// Headers the post builder writes itself, then those a news server sets.
constexpr std::array<std::string_view, 24> kReserved = {"From",
                                                        "Organization",
                                                        "Reply-To",
                                                        "Newsgroups",
                                                        "Followup-To",
                                                        "References",
                                                        "Subject",
                                                        "Lines",
                                                        "Date",
                                                        "Message-ID",
                                                        "MIME-Version",
                                                        "Content-Type",
                                                        "Content-Transfer-Encoding",
                                                        "X-Newsreader",
                                                        "X-Face",
                                                        "X-No-Archive",
                                                        "Path",
                                                        "Xref",
                                                        "Injection-Info",
                                                        "Injection-Date",
                                                        "NNTP-Posting-Host",
                                                        "NNTP-Posting-Date",
                                                        "X-Trace",
                                                        "X-Complaints-To"};

// A header name: printable ASCII but ":" (RFC 5322 ftext).
bool HeaderName(std::string_view n) {
    // Blanks fail the range test, so "Name : value" is refused. Bytes above 127 fail it whether
    // char is signed or unsigned.
    if (n.empty())
        return false;
    for (char c : n)
        if (c < 33 || c > 126 || c == ':')
            return false;
    return true;
}

}  // namespace

bool ReservedHeaderName(std::string_view name) {
    // The whole name must match, not just its beginning: "x-face" is reserved, "X-Faces" is not.
    for (std::string_view r : kReserved)
        if (SameTextAscii(r, name))
            return true;
    return false;
}

std::optional<CustomHeaderRefusal> CheckCustomHeaders(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // CR LF counts as one line end, a lone CR or LF as one as well. In "A: 1\r\nB: 2" the
        // first line ends at 4 and the next starts at 6. The size test comes first so that
        // `text[end]` is not read past the end; for the last line `start` then lies beyond the
        // text and ends the loop.
        start = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
        if (IsBlankText(line))
            continue;
        // The first colon splits the line, so a value may contain further colons.
        const std::size_t colon = line.find(':');
        // A blank must follow the colon and the value must not be blank: "X-Info:a" and "X-Info: "
        // are both refused. The size test guards the index behind it.
        const bool wellFormed = colon != std::string_view::npos && HeaderName(line.substr(0, colon)) &&
                                colon + 1 < line.size() && line[colon + 1] == ' ' &&
                                !IsBlankText(line.substr(colon + 1));
        if (!wellFormed)
            return CustomHeaderRefusal{"Invalid header line",
                                       "Each line must have the form \"Name: value\":\r\r" + std::string(line)};
        // `name` is known to be well formed at this point, so it can be compared and quoted as it
        // stands.
        const std::string_view name = line.substr(0, colon);
        if (ReservedHeaderName(name))
            return CustomHeaderRefusal{"Header cannot be set here",
                                       "The header \"" + std::string(name) +
                                           "\" is written by Corvane Pro or by the news server:\r\r" +
                                           std::string(line)};
    }
    return std::nullopt;
}

}  // namespace cvp
