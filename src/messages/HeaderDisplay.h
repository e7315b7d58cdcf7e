#pragma once
#include <string>
#include <string_view>

namespace cvp {

// A subject or sender as stored (bytes from the wire) made into UTF-8 for a
// window: RFC 2047 encoded words by their own charsets, the rest kept when it
// is valid UTF-8 and read as Windows-1252 otherwise. Blanks between two
// encoded words are dropped.
std::string HeaderTextForDisplay(std::string_view bytes);

}  // namespace cvp
