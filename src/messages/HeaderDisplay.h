#pragma once
#include <string>
#include <string_view>

namespace cvp {

// A subject or sender as stored (bytes from the wire) made into UTF-8 for a
// window: HeaderTextToUtf8 without an article charset.
std::string HeaderTextForDisplay(std::string_view bytes);

// A row's text as the list shows it: decoded (into `scratch`) for texts with
// encoded words or 8-bit bytes, else the stored bytes themselves, which most
// rows are and which need no copy.
std::string_view DisplayTextOf(std::string_view stored, std::string& scratch);

}  // namespace cvp
