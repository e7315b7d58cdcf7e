#pragma once
#include <string>
#include <string_view>

namespace cvp {

// A subject or sender as stored (bytes from the wire) made into UTF-8 for a
// window: HeaderTextToUtf8 without an article charset.
std::string HeaderTextForDisplay(std::string_view bytes);

}  // namespace cvp
