#pragma once
#include <string>
#include <string_view>
#include <vector>

// Stored article text broken into lines, the one way every reader of
// stored text does it: a line ends at CR LF, at LF or at a lone CR; a last
// line without a break is a line; a final break opens no line; the text
// ends at its first NUL.

namespace cvp {

void SplitArticleLines(std::string_view text, std::vector<std::string_view>& lines);
// The same lines as copies (for lines that outlive the text).
void SplitArticleLines(std::string_view text, std::vector<std::string>& lines);
std::vector<std::string> ArticleLinesOf(std::string_view text);

// The same lines one at a time, with no index: memory does not grow with
// the number of lines.
class LineCursor {
public:
    LineCursor() = default;
    explicit LineCursor(std::string_view text) { Reset(text); }
    void Reset(std::string_view text);  // the text ends at its first NUL
    void Rewind() { pos_ = 0; }
    void SeekTo(std::size_t pos) { pos_ = pos; }  // pos: where a line starts
    bool Next(std::string_view& line);
    std::string_view Text() const { return text_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

template <class F>
void ForEachArticleLine(std::string_view text, F&& f) {
    LineCursor c(text);
    for (std::string_view l; c.Next(l);)
        f(l);
}

}  // namespace cvp
