#include "messages/HeaderDisplay.h"

#include "core/text/HeaderWords.h"

namespace cvp {

std::string HeaderTextForDisplay(std::string_view s) { return HeaderTextToUtf8(s); }

std::string_view DisplayTextOf(std::string_view stored, std::string& scratch) {
    bool plain = true;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(stored[i]);
        if (c >= 0x80 || (c == '=' && i + 1 < stored.size() && stored[i + 1] == '?')) {
            plain = false;
            break;
        }
    }
    if (plain)
        return stored;
    scratch = HeaderTextForDisplay(stored);
    return scratch;
}

}  // namespace cvp
