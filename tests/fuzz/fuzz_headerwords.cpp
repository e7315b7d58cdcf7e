// Header words and article text from the wire, whatever their bytes: the
// decoders neither crash nor read out of bounds, the search for the ends
// of encoded words passes over each byte once (a text of many "=?" that
// never close must not cost the square of its length), and a text without
// an encoded word comes back as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/ArticleText.h"
#include "core/text/HeaderWords.h"
#include "core/text/LineSplit.h"

namespace {

void CheckHeaderWords(std::string_view text) {
    cvp::HeaderScanCount raw, utf8;
    (void)cvp::DecodeHeaderWords(text, &raw);
    const std::string decoded = cvp::DecodeHeaderWordsToUtf8(text, &utf8);
    if (raw.BytesSearched > text.size() || utf8.BytesSearched > text.size())
        std::abort();
    if (text.find("=?") == std::string_view::npos && decoded != text)
        std::abort();
    // A window's reading, with the charset named by the first line.
    const std::size_t br = text.find('\n');
    const std::string_view charset = br == std::string_view::npos ? std::string_view() : text.substr(0, br);
    (void)cvp::HeaderTextToUtf8(br == std::string_view::npos ? text : text.substr(br + 1), charset);
}

// The text of an article: the empty line after the headers, where there
// is one, ends them.
void CheckArticleText(std::string_view text) {
    cvp::ArticleLines lines;
    lines.Reset(text);
    int bodyStart = static_cast<int>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].empty()) {
            bodyStart = static_cast<int>(i);
            break;
        }
    std::size_t total = 0;
    (void)cvp::ExtractArticleText(lines, bodyStart, [&](std::string&& line) {
        total += line.size() + 2;
        // Decoding never makes a text much longer than its source: no
        // line is taken twice.
        if (total > 4 * text.size() + 4 * lines.size() + 16)
            std::abort();
        return true;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        CheckArticleText(text);
    else
        CheckHeaderWords(text);
    return 0;
}
