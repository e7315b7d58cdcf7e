#pragma once
#include <string>
#include <string_view>

namespace cvp {

// The rich text of a task dialog text with links: every character shown as
// it stands (HTML-escaped), each line break (CR, LF or CR LF) a <br>, so
// that two make a paragraph, and each <a href="URL">label</a> a link.
// Anything else that looks like markup is shown as text.
std::string TaskDialogHtml(std::string_view text);

// The text with &, <, > and " as HTML entities.
std::string HtmlEscaped(std::string_view text);
void AppendEscaped(std::string& out, std::string_view text);

// Addresses a dialog link may open through the platform: http, https and
// mailto. Anything else (file:, a program, an option) is refused.
bool IsOpenableLink(std::string_view url);

}  // namespace cvp
