#pragma once
#include <string>
#include <string_view>

#include "core/text/ArticleGroups.h"

namespace cvp {

// A pattern of the parser (PCRE2): case-insensitive, "." matching line
// breaks, with match and depth limits so that a user's pattern cannot run
// away. A pattern that does not compile matches nothing.
class ParserPattern {
public:
    ParserPattern() = default;
    explicit ParserPattern(std::string_view pattern) { Compile(pattern); }
    ~ParserPattern();
    ParserPattern(const ParserPattern&) = delete;
    ParserPattern& operator=(const ParserPattern&) = delete;

    bool Compile(std::string_view pattern);
    bool Ok() const { return code_ != nullptr; }
    // The first match in `subject`: its offset and length. False when there
    // is none, or a limit was reached.
    bool Find(std::string_view subject, std::size_t& offset, std::size_t& length) const;
    bool Matches(std::string_view subject) const {
        std::size_t o = 0, l = 0;
        return Find(subject, o, l);
    }

private:
    void Free();
    void* code_ = nullptr;
    void* data_ = nullptr;
    void* context_ = nullptr;
};

// ApplyGroupExclusion and the grouping rule itself: core/text/ArticleGroups.h.

}  // namespace cvp
