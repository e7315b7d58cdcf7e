/*
 * Compiles the quick filter text once, tests rows against it, and keeps a list of earlier texts.
 * The constructor ends in Blank, BadPattern or Ready, and Passes is meant for a Ready filter, as
 * it relies on what was built for the chosen style. The history functions are static and share no
 * state: Load reads a list, Merge puts a text at its head and Save writes a list back.
 */
#include "filters/QuickFilter.h"

#include <fstream>

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/text/CodePages.h"

namespace cvp {

QuickFilterStyle QuickStyleFromIndex(int index) {
    if (index == 1)
        return QuickFilterStyle::Literal;
    if (index == 2)
        return QuickFilterStyle::Regex;
    return QuickFilterStyle::Google;
}

QuickFilter::QuickFilter(std::string_view text, int styleIndex, bool pcreCaseless) {
    style_ = QuickStyleFromIndex(styleIndex);
    if (IsBlankText(text)) {
        state_ = State::Blank;
        return;
    }
    switch (style_) {
    case QuickFilterStyle::Google:
        expr_ = SearchExpression(text);
        break;
    case QuickFilterStyle::Literal:
        lowered_ = LowerCaseAscii(text);
        break;
    case QuickFilterStyle::Regex: {
        std::string_view pat = text;
        // Only the first "!" is taken off: "!!a" compiles "!a".
        if (!pat.empty() && pat[0] == '!') {
            negate_ = true;
            pat.remove_prefix(1);
        }
        pattern_ = std::string(pat);
        RegexOptions ro;
        ro.Caseless = pcreCaseless;
        ro.DotAll = true;
        rx_ = std::make_unique<Regex>(pat, ro);
        if (!rx_->Valid()) {
            state_ = State::BadPattern;
            return;
        }
        break;
    }
    }
    state_ = State::Ready;
}

// In Regex style rx_ is null after a blank text, so Status() has to be Ready before this is
// called.
bool QuickFilter::Passes(std::string_view text, std::string_view folded) const {
    switch (style_) {
    case QuickFilterStyle::Google:
        // An expression with nothing to search for passes just the blank rows; any other fails
        // blank rows, whatever its terms.
        return expr_.Blank() ? IsBlankText(text) : !IsBlankText(text) && expr_.MatchesFolded(folded);
    case QuickFilterStyle::Literal:
        // Both sides are lowered for ASCII letters alone, so other letters have to agree in case.
        return !folded.empty() && folded.find(lowered_) != std::string_view::npos;
    case QuickFilterStyle::Regex: return rx_->Holds(text, negate_);
    }
    return true;
}

std::string QuickFilterBadPatternText(const std::string& pattern) {
    return "Your Quick Filter regular expression of \"" + pattern + "\" could not be compiled by the PCRE engine.";
}

std::vector<std::string> QuickFilterHistory::Load(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return out;
    std::string line;
    bool truncated = false;
    auto push = [&] {
        // The encoding is judged line by line, so one file can mix both.
        out.push_back(IsValidUtf8(line) ? line : TextToUtf8(line, "windows-1252"));
        line.clear();
        truncated = false;
    };
    char c;
    bool lastCR = false;
    while (out.size() < kMaxEntries && in.get(c)) {
        // The CR has already closed the line; without this, CR LF would add an empty entry.
        if (c == '\n' && lastCR) {
            lastCR = false;
            continue;
        }
        lastCR = c == '\r';
        if (c == '\r' || c == '\n') {
            push();
            continue;
        }
        if (line.size() < kMaxLineBytes)
            line.push_back(c);
        else
            truncated = true;  // the rest of an over-long line is dropped
    }
    // Takes a last line that has no line end.
    if ((!line.empty() || truncated) && out.size() < kMaxEntries)
        push();
    return out;
}

std::vector<std::string> QuickFilterHistory::Merge(const std::string& text, const std::vector<std::string>& current,
                                                   const SameText& same) {
    auto eq = [&](const std::string& a, const std::string& b) { return same ? same(a, b) : SameTextAscii(a, b); };
    std::vector<std::string> out;
    auto add = [&](const std::string& s) {
        // The first of two equal entries stays: "Foo" merged with {"foo", "bar"} gives {"Foo",
        // "bar"}.
        for (const auto& e : out)
            if (eq(e, s))
                return;
        out.push_back(s);
    };
    if (!text.empty())
        add(text);
    for (const auto& e : current) {
        if (out.size() >= kMaxEntries)
            break;
        add(e);
    }
    if (out.size() > kMaxEntries)
        out.resize(kMaxEntries);
    return out;
}

bool QuickFilterHistory::Save(const std::filesystem::path& file, const std::vector<std::string>& entries) {
    std::string data;
    for (const auto& e : entries) {
        // An entry is one line.
        for (char c : e)
            if (c != '\r' && c != '\n')
                data.push_back(c);
        data += "\r\n";
    }
    return WriteWholeFile(file, data, nullptr, {.newFileMode = 0644, .replaceReadOnly = true});
}

}  // namespace cvp
