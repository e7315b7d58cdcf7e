/*
 * Keeps the score colour ranges in memory and answers which colour and hint a score gets.
 * LoadScoreColors reads the table into a new list and publishes it whole through one atomic shared
 * pointer; readers take a snapshot of that pointer and search it. InstallScorePaint connects the
 * lookups to the message list's painting.
 */
#include "appearance/ScoreColors.h"

#include <atomic>

#include "core/db/Query.h"
#include "messages/RowPaint.h"
#include "services/ShellServices.h"

namespace cvp {

namespace {
// The pointer starts with an empty list and SetScoreRangeColors never stores null, so readers can
// dereference it unchecked, even before the first load. Being a local static, it is built on first
// use.
std::atomic<std::shared_ptr<const ScoreRangeList>>& Current() {
    static std::atomic<std::shared_ptr<const ScoreRangeList>> ranges{std::make_shared<const ScoreRangeList>()};
    return ranges;
}

std::string TrimRight(std::string s) {
    // Drops blanks and control characters from the end. The cast matters: where char is signed,
    // bytes from 0x80 up would be negative and the tail of UTF-8 text would be cut off.
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.pop_back();
    return s;
}
}  // namespace

std::shared_ptr<const ScoreRangeList> ScoreRangeColors() { return Current().load(); }

// Null stands for "no ranges" and is stored as an empty list. A reader still holding the old
// snapshot keeps it alive until it is done.
void SetScoreRangeColors(std::shared_ptr<const ScoreRangeList> ranges) {
    Current().store(ranges ? std::move(ranges) : std::make_shared<const ScoreRangeList>());
}

ScoreRangeList ReadScoreColors(Connection& conn) {
    ScoreRangeList out;
    Query q(conn);
    q.SQL.Add("select RangeLow, RangeHigh, ScoreColor, Description from scorecolors ");
    // ScoreRangeOf takes the first match, so this order decides which of several overlapping
    // ranges wins.
    q.SQL.Add("order by RangeLow DESC, RangeHigh");
    for (q.Open(); !q.Eof(); q.Next()) {
        TScoreRangeColor r;
        r.RangeLow = q.Fields(0).AsInteger();
        r.RangeHigh = q.Fields(1).AsInteger();
        const std::string colour = TrimRight(q.Fields(2).AsString());
        r.Description = TrimRight(q.Fields(3).AsString());
        if (auto c = ColorFromText(colour)) {
            r.ScoreColor = *c;
        } else {
            // A hand-edited or imported row must not stop the start-up: the
            // range keeps its hint and paints like the list background.
            r.ScoreColor = clWindow;
            LogError("Appearance", "LoadScoreColors",
                     "Score range " + std::to_string(r.RangeLow) + ".." + std::to_string(r.RangeHigh) +
                         ": the colour \"" + colour + "\" is not a colour; the range is not coloured",
                     "n/a");
        }
        out.push_back(std::move(r));
    }
    q.Close();
    return out;
}

// The table is read completely before anything is published, so if the read throws, the ranges in
// force stay.
void LoadScoreColors(Connection& conn) { SetScoreRangeColors(std::make_shared<const ScoreRangeList>(ReadScoreColors(conn))); }

// Both ends belong to the range. With 100..500 listed before 0..1000, score 200 gets the first and
// score 50 the second. The pointer returned points into the list given and is valid only as long
// as that list is.
const TScoreRangeColor* ScoreRangeOf(const ScoreRangeList& ranges, std::int64_t score) {
    for (const TScoreRangeColor& r : ranges)
        if (r.RangeLow <= score && score <= r.RangeHigh)
            return &r;
    return nullptr;
}

TColor GetScoreColor(std::int64_t score, TColor background) {
    // The local snapshot keeps the list alive while r points into it, even if new ranges are
    // published meanwhile.
    const auto ranges = ScoreRangeColors();
    const TScoreRangeColor* r = ScoreRangeOf(*ranges, score);
    return r ? r->ScoreColor : background;
}

std::string GetScoreHint(std::int64_t score) {
    const auto ranges = ScoreRangeColors();
    const TScoreRangeColor* r = ScoreRangeOf(*ranges, score);
    return r ? r->Description : std::to_string(score);
}

void InstallScorePaint() {
    // Both functions look up the ranges on each call, so a later LoadScoreColors takes effect
    // without installing them again.
    SetScorePaintSource([](std::int64_t score, TColor background) { return GetScoreColor(score, background); },
                        [](std::int64_t score) { return GetScoreHint(score); });
}

}  // namespace cvp
