#pragma once
#include <functional>
#include <string>

// The message-body search runs on the housekeeping thread of a higher
// layer; the list and the search window reach it through this hook, which
// that layer sets at start-up. Unset members do nothing.

namespace cvp {

// The longest text (in characters) a body search takes. A phrase of that
// many holds at most 125 words of the three letters the engines' indexes
// keep at least, within the 128 words MariaDB's InnoDB index takes in one
// phrase.
inline constexpr int kMaxBodySearchText = 500;

struct BodySearchHook {
    // Sets the request (text, scope "W:N", full-text or scan) and wakes the
    // thread that runs it.
    std::function<void(const std::string& text, int workgroupID, int newsgroupID, bool fullText)> Start;
    // Clears the request: a running search stops at its next row.
    std::function<void()> Cancel;
    // True while a search is requested or running.
    std::function<bool()> Active;
};

void SetBodySearchHook(BodySearchHook hook);
BodySearchHook GetBodySearchHook();

// Shortcuts that do nothing without a hook.
void CancelBodySearchRequest();
bool BodySearchRequested();

}  // namespace cvp
