#include "messages/HeaderDisplay.h"

#include "core/text/HeaderWords.h"

namespace cvp {

std::string HeaderTextForDisplay(std::string_view s) { return HeaderTextToUtf8(s); }

}  // namespace cvp
