/*
 * Reads the two version lines of a downloaded text, judges the running version against them and
 * renders the result as an HTML table. ParseVersionFile fills the VersionFile that
 * RunningVersionIsCurrent and VersionCheckHtml take. UpdateAddressUsable stands apart from that
 * path and judges only the text of an address, without any lookup.
 */
#include "shell/VersionCheck.h"

#include <cctype>

#include "services/TaskDialogText.h"

namespace cvp {

namespace {
bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// Reads up to the next line break, then over every break that follows.
std::string ReadVersionLine(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && !IsBreak(text[pos])) ++pos;
    std::string line(text.substr(start, pos - start));
    while (pos < text.size() && IsBreak(text[pos])) ++pos;
    return line;
}

}  // namespace

VersionFile ParseVersionFile(std::string_view text) {
    VersionFile v;
    std::size_t pos = 0;
    v.Final = ReadVersionLine(text, pos);
    // The first read leaves `pos` past the line break, so this one starts on the next text. A text
    // of one line leaves Beta empty.
    v.Beta = ReadVersionLine(text, pos);
    return v;
}

bool RunningVersionIsCurrent(std::string_view running, const VersionFile& latest) {
    if (running == latest.Final) return true;
    // With final "2.1" and beta "2.2b1", a running "2.2b1" is current; with beta "2.1b3" it is
    // not, as that contains "2.1". An empty Final is found in every Beta, so the beta then never
    // counts.
    return running == latest.Beta && latest.Beta.find(latest.Final) == std::string::npos;
}

std::string VersionCheckHtml(std::string_view running, const VersionFile& latest, std::string_view downloadUrl) {
    const char* colour = RunningVersionIsCurrent(running, latest) ? "#008000" : "#ff0000";
    std::string html = "<table>";
    html += "<tr><td>You are currently using version: </td><td><b><font color=\"";
    html += colour;
    html += "\">" + HtmlEscaped(running) + "</font></b></td></tr>";
    html += "<tr><td>The most recent final version: </td><td><b>" + HtmlEscaped(latest.Final) + "</b></td></tr>";
    html += "<tr><td>The most recent <i>beta </i>version: </td><td><b>" + HtmlEscaped(latest.Beta) + "</b></td></tr>";
    html += "</table><p>Download the latest release from <a href=\"" + HtmlEscaped(downloadUrl) + "\">" +
            HtmlEscaped(downloadUrl) + "</a></p>";
    return html;
}

bool UpdateAddressUsable(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    // Being longer than the scheme keeps url[i] in range below and leaves at least one character
    // for the host.
    if (url.size() <= scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    std::string_view rest = url.substr(scheme.size());
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string host;
    if (!authority.empty() && authority.front() == '[') {
        // An IPv6 address holds colons, so it is cut at its bracket, not at the port's colon.
        // Without a ']' npos + 1 wraps to 0, which gives an empty host and a refusal below.
        host = std::string(authority.substr(0, authority.find(']') + 1));
    } else {
        host = std::string(authority.substr(0, authority.find(':')));
    }
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A trailing dot names the same host, so "example.com." must meet the reserved names too.
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    if (host.empty())
        return false;
    auto endsWith = [&host](std::string_view tail) {
        return host == tail.substr(1) ||
               (host.size() >= tail.size() && host.compare(host.size() - tail.size(), tail.size(), tail) == 0);
    };
    for (std::string_view reserved : {".example", ".invalid", ".test", ".example.com", ".example.net",
                                      ".example.org"})
        if (endsWith(reserved))
            return false;
    return true;
}

}  // namespace cvp
