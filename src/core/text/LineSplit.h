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

// The lines of an article by number, found as they are asked for: the
// count takes one pass, lines near the last one asked for (either way) cost
// a step each, and only a few lines are kept. A segment of 64 MiB of empty
// lines needs no index of 64 Mi entries.
class ArticleLines {
public:
    void Reset(std::string_view text);
    std::size_t size() const { return count_; }
    std::string_view operator[](std::size_t i);

private:
    static constexpr std::size_t kKeep = 8;
    struct Slot {
        std::size_t index = static_cast<std::size_t>(-1);
        std::string_view line;
    };
    void Keep(Slot* ring, std::size_t index, std::string_view line) { ring[index % kKeep] = {index, line}; }
    void RestartForward();
    void StartBackward();
    bool StepBackward();  // the line before the lowest one produced

    std::string_view text_;
    std::size_t count_ = 0;
    LineCursor forward_;
    std::size_t forwardNext_ = 0;  // the number of the line forward_ gives next
    Slot ahead_[kKeep];
    bool backwardStarted_ = false;
    std::size_t backwardLow_ = 0;    // the lowest line produced going back
    std::size_t backwardStart_ = 0;  // its offset
    Slot behind_[kKeep];
};

template <class F>
void ForEachArticleLine(std::string_view text, F&& f) {
    LineCursor c(text);
    for (std::string_view l; c.Next(l);)
        f(l);
}

}  // namespace cvp
