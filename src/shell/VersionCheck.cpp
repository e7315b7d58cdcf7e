#include "shell/VersionCheck.h"

#include "shell/TaskDialogText.h"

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
    v.Beta = ReadVersionLine(text, pos);
    return v;
}

bool RunningVersionIsCurrent(std::string_view running, const VersionFile& latest) {
    if (running == latest.Final) return true;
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

}  // namespace cvp
