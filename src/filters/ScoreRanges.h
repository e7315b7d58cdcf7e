#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace cvp {

class Connection;

// One row of `scorecolors` as the editor writes it.
struct ScoreRangeRow {
    std::int64_t RangeLow = 0;
    std::int64_t RangeHigh = 0;
    std::string Description;  // at most 50 characters
    std::string ScoreColor;   // colour text
};

// A stored range conflicts with a new one when the new low or high end
// lies in it or the new range encloses it (ends included).
bool ScoreRangesConflict(std::int64_t storedLow, std::int64_t storedHigh, std::int64_t low, std::int64_t high);

// The editor's row text "low to high" and back.
std::string ScoreRangeText(std::int64_t low, std::int64_t high);
std::optional<std::pair<std::int64_t, std::int64_t>> ParseScoreRangeText(const std::string& text);

enum class ScoreRangeOutcome { Stored, Conflict };

// The table's operations; each runs in one transaction, so a failure
// leaves the table as it was (and is thrown).
class ScoreRanges {
public:
    explicit ScoreRanges(Connection& conn) : conn_(conn) {}
    ScoreRangeOutcome Add(const ScoreRangeRow& row);
    // Replaces the range stored as oldLow-oldHigh. Rows with the old low or
    // the old high count as the edited range in the conflict test.
    ScoreRangeOutcome Edit(std::int64_t oldLow, std::int64_t oldHigh, const ScoreRangeRow& row);
    void Delete(std::int64_t low, std::int64_t high);

private:
    bool Conflicts(std::int64_t low, std::int64_t high, const std::optional<std::pair<std::int64_t, std::int64_t>>& old);
    void Insert(const ScoreRangeRow& row);
    void DeleteRow(std::int64_t low, std::int64_t high);
    Connection& conn_;
};

}  // namespace cvp
