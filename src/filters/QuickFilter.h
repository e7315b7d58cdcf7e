#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/Regex.h"
#include "core/text/SearchExpression.h"

namespace cvp {

// The quick filter's styles, by the index of the style box; any other
// index filters like Google.
enum class QuickFilterStyle { Google = 0, Literal = 1, Regex = 2 };
QuickFilterStyle QuickStyleFromIndex(int index);

// The quick-filter text compiled once for a pass. The text is used as typed;
// only the test for an empty box trims it.
class QuickFilter {
public:
    enum class State { Blank, Ready, BadPattern };
    QuickFilter(std::string_view text, int styleIndex, bool pcreCaseless);

    State Status() const { return state_; }
    // The pattern that was compiled (without a leading "!"), for the message.
    const std::string& Pattern() const { return pattern_; }
    // Whether a row's target text (as shown) passes; `folded` is its ASCII
    // lower-case form.
    bool Passes(std::string_view text, std::string_view folded) const;

private:
    State state_ = State::Blank;
    QuickFilterStyle style_ = QuickFilterStyle::Google;
    std::string pattern_;
    std::string lowered_;
    SearchExpression expr_;
    std::unique_ptr<Regex> rx_;
    bool negate_ = false;
};

// The text of the message shown when a quick-filter pattern does not compile.
std::string QuickFilterBadPatternText(const std::string& pattern);

// The quick-filter history of one view: "QF" + workgroup id + ".txt" in the
// data folder; newest first, at most 20 entries, no two equal when letter
// case is ignored. UTF-8 with CR LF; files made on Windows (Windows-1252)
// are read too.
class QuickFilterHistory {
public:
    static constexpr std::size_t kMaxEntries = 20;
    static constexpr std::size_t kMaxLineBytes = 1024;
    // Case-insensitive equality of two entries (the window passes the
    // locale-aware one; ASCII letters by default).
    using SameText = std::function<bool(const std::string&, const std::string&)>;

    static std::string FileName(int workgroupID) { return "QF" + std::to_string(workgroupID) + ".txt"; }

    // Reads a history file: at most 20 lines of at most 1 KiB each; CR, LF
    // and CR LF end a line; a missing file is an empty history.
    static std::vector<std::string> Load(const std::filesystem::path& file);
    // The new history: `text` (when not empty) first, then `current` without
    // entries already taken, cut at 20.
    static std::vector<std::string> Merge(const std::string& text, const std::vector<std::string>& current,
                                          const SameText& same = {});
    // Writes the entries through a temporary file and a rename; false when
    // that failed (the old file then stays).
    static bool Save(const std::filesystem::path& file, const std::vector<std::string>& entries);
};

}  // namespace cvp
