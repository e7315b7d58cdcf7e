/*
 * Turns plain dialog text into HTML in one left-to-right pass. TaskDialogHtml writes line breaks
 * itself, hands each '<' to LinkAt, and sends whatever is not a link through AppendEscaped.
 * IsOpenableLink stands apart: the HTML keeps links of any scheme, so code that opens a clicked
 * link has to ask it first.
 */
#include "services/TaskDialogText.h"

#include <optional>

#include "core/base/Ascii.h"

namespace cvp {

// Appends without clearing out. Text that already holds entities is escaped again: "&lt;" becomes
// "&amp;lt;".
void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
}

std::string HtmlEscaped(std::string_view text) {
    std::string out;
    AppendEscaped(out, text);
    return out;
}

namespace {


bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// Both views point into the text given to LinkAt and are valid only as long as its storage.
struct Link {
    std::string_view url, label;
    std::size_t length;  // of the whole <a ...>...</a>
};

// <a href="URL">label</a> at the start of text, exactly in this form.
std::optional<Link> LinkAt(std::string_view text) {
    constexpr std::string_view kOpen = "<a href=\"";
    if (!StartsWithNoCase(text, kOpen))
        return std::nullopt;
    // The URL ends at the next quote, and '>' must follow at once, so a tag with a further
    // attribute is no link.
    const std::size_t urlEnd = text.find('"', kOpen.size());
    if (urlEnd == std::string_view::npos || urlEnd + 1 >= text.size() || text[urlEnd + 1] != '>')
        return std::nullopt;
    const std::size_t labelStart = urlEnd + 2;
    // The first "</a>" ends the label, and a line break before it rejects the link. For <a
    // href="u">x</a> the URL ends at 10, the label starts at 12, "</a>" is found at 13 and the
    // length is 17.
    for (std::size_t at = labelStart; at + 4 <= text.size(); ++at) {
        if (text[at] == '\r' || text[at] == '\n')
            return std::nullopt;
        if (StartsWithNoCase(text.substr(at), "</a>"))
            return Link{text.substr(kOpen.size(), urlEnd - kOpen.size()), text.substr(labelStart, at - labelStart),
                        at + 4};
    }
    return std::nullopt;
}

}  // namespace

std::string TaskDialogHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break: "a\r\n\nb" gives a<br><br>b.
            i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            out += "<br>";
            continue;
        }
        if (c == '<') {
            if (auto link = LinkAt(text.substr(i))) {
                out += "<a href=\"";
                AppendEscaped(out, link->url);
                out += "\">";
                AppendEscaped(out, link->label);
                out += "</a>";
                i += link->length;
                continue;
            }
        }
        // A '<' that starts no link comes here too and advances by one character, so a link later
        // in the text is still found.
        AppendEscaped(out, text.substr(i, 1));
        ++i;
    }
    return out;
}

bool IsOpenableLink(std::string_view url) {
    return StartsWithNoCase(url, "https://") || StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "mailto:");
}

}  // namespace cvp
