#include "messages/HeaderDisplay.h"

#include "core/base/Ascii.h"
#include "core/text/CodePages.h"
#include "core/text/LineDecoders.h"

namespace cvp {

namespace {

// "Q" words: "_" is a blank, "=XX" a byte.
std::string DecodeQWord(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = UpperAscii(c);
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// One encoded word at `pos` ("=?charset?B?text?="); its end and text, or false.
bool EncodedWordAt(std::string_view s, std::size_t pos, std::size_t& end, std::string& decoded) {
    if (s.compare(pos, 2, "=?") != 0)
        return false;
    const std::size_t q1 = s.find('?', pos + 2);
    if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?')
        return false;
    const std::size_t close = s.find("?=", q1 + 3);
    if (close == std::string_view::npos)
        return false;
    std::string_view charset = s.substr(pos + 2, q1 - pos - 2);
    // RFC 2231 language suffix.
    if (auto star = charset.find('*'); star != std::string_view::npos)
        charset = charset.substr(0, star);
    const char enc = UpperAscii(s[q1 + 1]);
    std::string_view text = s.substr(q1 + 3, close - q1 - 3);
    std::string bytes;
    if (enc == 'B')
        bytes = DecodeBase64Text(text);
    else if (enc == 'Q')
        bytes = DecodeQWord(text);
    else
        return false;
    decoded = TextToUtf8(bytes, charset);
    end = close + 2;
    return true;
}

}  // namespace

std::string HeaderTextForDisplay(std::string_view s) {
    if (s.find("=?") == std::string_view::npos)
        return TextToUtf8(s);
    std::string out;
    std::string plain;      // bytes between encoded words, decoded on flush
    bool lastWasWord = false;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t end = 0;
        std::string word;
        if (s[i] == '=' && EncodedWordAt(s, i, end, word)) {
            // Only blanks between two encoded words: they go.
            if (!(lastWasWord && IsBlankText(plain)))
                out += TextToUtf8(plain);
            plain.clear();
            out += word;
            lastWasWord = true;
            i = end;
            continue;
        }
        plain += s[i++];
    }
    out += TextToUtf8(plain);
    return out;
}

}  // namespace cvp
