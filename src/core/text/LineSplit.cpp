#include "core/text/LineSplit.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace cvp {

namespace {

// Bit k set where p[k] is a CR, an LF or a NUL, for 64 bytes.
inline std::uint64_t BreakMask64(const char* p) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                         _mm_cmpeq_epi8(v, nul));
        m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
    }
    return m;
}

std::uint64_t BreakMaskTail(const char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (p[k] == '\r' || p[k] == '\n' || p[k] == '\0')
            m |= std::uint64_t{1} << k;
    return m;
}

// One pass over the text: each 64-byte block gives a mask of its breaks
// (and NULs), and every break in the mask ends a line, so short lines cost
// no search of their own.
template <class Emit>
void SplitLinesInto(std::string_view text, Emit&& emit) {
    const char* const base = text.data();
    std::size_t n = text.size();
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < n; pos += 64) {
        std::uint64_t m = n - pos >= 64 ? BreakMask64(base + pos) : BreakMaskTail(base + pos, n - pos);
        while (m != 0) {
            const std::size_t k = pos + static_cast<std::size_t>(__builtin_ctzll(m));
            m &= m - 1;
            const char c = base[k];
            if (c == '\0') {
                n = k;  // the text ends here
                break;
            }
            if (k < start)
                continue;  // the LF of a CR LF
            emit(std::string_view(base + start, k - start));
            // LF, CR LF, a CR at the very end, or a lone CR inside a line.
            start = (c == '\r' && k + 1 < n && base[k + 1] == '\n') ? k + 2 : k + 1;
        }
    }
    if (start < n)
        emit(std::string_view(base + start, n - start));
}

}  // namespace

void SplitArticleLines(std::string_view text, std::vector<std::string_view>& lines) {
    lines.clear();
    SplitLinesInto(text, [&](std::string_view l) { lines.push_back(l); });
}

void SplitArticleLines(std::string_view text, std::vector<std::string>& lines) {
    lines.clear();
    SplitLinesInto(text, [&](std::string_view l) { lines.emplace_back(l); });
}

std::vector<std::string> ArticleLinesOf(std::string_view text) {
    std::vector<std::string> lines;
    SplitArticleLines(text, lines);
    return lines;
}

void LineCursor::Reset(std::string_view text) {
    const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
    text_ = nul ? text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data())) : text;
    pos_ = 0;
}

bool LineCursor::Next(std::string_view& line) {
    const std::size_t n = text_.size();
    if (pos_ >= n)
        return false;
    const char* const base = text_.data();
    std::size_t k = pos_;
    // 64 bytes at a time while they lie inside the text (no NUL is left in it).
    for (;;) {
        if (n - k >= 64) {
            const std::uint64_t m = BreakMask64(base + k);
            if (m != 0) {
                k += static_cast<std::size_t>(__builtin_ctzll(m));
                break;
            }
            k += 64;
            continue;
        }
        while (k < n && base[k] != '\r' && base[k] != '\n')
            ++k;
        break;
    }
    line = std::string_view(base + pos_, k - pos_);
    if (k >= n)
        pos_ = n;
    else
        pos_ = (base[k] == '\r' && k + 1 < n && base[k + 1] == '\n') ? k + 2 : k + 1;
    return true;
}

void ArticleLines::Reset(std::string_view text) {
    forward_.Reset(text);
    text_ = forward_.Text();
    count_ = 0;
    for (std::string_view l; forward_.Next(l);)
        ++count_;
    RestartForward();
    backwardStarted_ = false;
    for (Slot& s : behind_)
        s = Slot{};
}

void ArticleLines::RestartForward() {
    forward_.Rewind();
    forwardNext_ = 0;
    for (Slot& s : ahead_)
        s = Slot{};
}

void ArticleLines::StartBackward() {
    backwardStarted_ = true;
    for (Slot& s : behind_)
        s = Slot{};
    // Where the last line ends: before a final break, which opens no line.
    const char* t = text_.data();
    std::size_t e = text_.size();
    if (e > 0 && (t[e - 1] == '\n' || t[e - 1] == '\r'))
        e = (t[e - 1] == '\n' && e >= 2 && t[e - 2] == '\r') ? e - 2 : e - 1;
    std::size_t b = e;
    while (b > 0 && t[b - 1] != '\n' && t[b - 1] != '\r')
        --b;
    backwardLow_ = count_ - 1;
    backwardStart_ = b;
    Keep(behind_, backwardLow_, text_.substr(b, e - b));
}

bool ArticleLines::StepBackward() {
    if (backwardLow_ == 0 || backwardStart_ == 0)
        return false;
    const char* t = text_.data();
    const std::size_t s = backwardStart_;
    // The break that ends the line before: CR LF, LF or CR.
    const std::size_t e = (t[s - 1] == '\n' && s >= 2 && t[s - 2] == '\r') ? s - 2 : s - 1;
    std::size_t b = e;
    while (b > 0 && t[b - 1] != '\n' && t[b - 1] != '\r')
        --b;
    --backwardLow_;
    backwardStart_ = b;
    Keep(behind_, backwardLow_, text_.substr(b, e - b));
    return true;
}

std::string_view ArticleLines::operator[](std::size_t i) {
    if (i >= count_)
        return {};
    if (ahead_[i % kKeep].index == i)
        return ahead_[i % kKeep].line;
    if (behind_[i % kKeep].index == i)
        return behind_[i % kKeep].line;
    if (i < forwardNext_) {
        // Behind the forward reader: from the nearest line whose start is known.
        if (backwardStarted_ && backwardLow_ <= i) {
            forward_.SeekTo(backwardStart_);
            forwardNext_ = backwardLow_;
            for (Slot& s : ahead_)
                s = Slot{};
        } else {
            if (!backwardStarted_ ? count_ - 1 - i < i : backwardLow_ - i > i && count_ - 1 - i < i)
                StartBackward();
            if (backwardStarted_ && backwardLow_ - i <= i) {
                while (backwardLow_ > i && StepBackward()) {
                }
                return behind_[i % kKeep].index == i ? behind_[i % kKeep].line : std::string_view();
            }
            RestartForward();
        }
    }
    std::string_view l;
    while (forwardNext_ <= i && forward_.Next(l)) {
        Keep(ahead_, forwardNext_, l);
        ++forwardNext_;
    }
    return ahead_[i % kKeep].index == i ? ahead_[i % kKeep].line : std::string_view();
}

}  // namespace cvp
