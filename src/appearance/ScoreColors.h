#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/SettingCoding.h"

namespace cvp {

class Connection;

// One score colour range (`TScoreRangeColor`).
struct TScoreRangeColor {
    std::int64_t RangeLow = 0;
    std::int64_t RangeHigh = 0;
    TColor ScoreColor = 0;
    std::string Description;
};
// By RangeLow descending, then RangeHigh ascending: the first range that
// holds a score gives its colour, so of overlapping ranges the one with the
// highest RangeLow wins.
using ScoreRangeList = std::vector<TScoreRangeColor>;

// `ScoreRangeColors`: the ranges in force (an immutable snapshot, replaced
// by LoadScoreColors; the list reads it while it paints).
std::shared_ptr<const ScoreRangeList> ScoreRangeColors();
void SetScoreRangeColors(std::shared_ptr<const ScoreRangeList> ranges);

// The rows of `scorecolors` in the order above; a colour text that cannot
// be read becomes "clWindow".
ScoreRangeList ReadScoreColors(Connection& conn);
// `LoadScoreColors`: reads the table and publishes the ranges.
void LoadScoreColors(Connection& conn);

// The range of the ranges given that holds `score`, or null.
const TScoreRangeColor* ScoreRangeOf(const ScoreRangeList& ranges, std::int64_t score);
// `GetScoreColor`: the colour of the score's range (as stored: it may be a
// system colour), `background` when no range holds it.
TColor GetScoreColor(std::int64_t score, TColor background);
// `GetScoreHint`: the description of the score's range, else the score in
// decimal.
std::string GetScoreHint(std::int64_t score);

// Lets the message list paint with these ranges (its score colour and
// hint); the list resolves system colours as it does its own.
void InstallScorePaint();

}  // namespace cvp
