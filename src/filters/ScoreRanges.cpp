/*
 * Keeps the score ranges in scorecolors from overlapping, and converts a range to and from its
 * text form. A row is known by its two bounds, not by an id. Add and Edit test for a conflict and
 * write within one transaction; Insert and DeleteRow open none of their own and rely on their
 * callers for it.
 */
#include "filters/ScoreRanges.h"

#include <charconv>

#include "core/db/Connection.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"

namespace cvp {

// Bounds are inclusive, so 1 to 10 conflicts with 10 to 20. The third test catches a new range
// around a stored one: 5 to 30 over 10 to 20 has neither end inside.
bool ScoreRangesConflict(std::int64_t storedLow, std::int64_t storedHigh, std::int64_t low, std::int64_t high) {
    return (storedLow <= low && low <= storedHigh) || (storedLow <= high && high <= storedHigh) ||
           (low <= storedLow && storedHigh <= high);
}

std::string ScoreRangeText(std::int64_t low, std::int64_t high) {
    return std::to_string(low) + " to " + std::to_string(high);
}

std::optional<std::pair<std::int64_t, std::int64_t>> ParseScoreRangeText(const std::string& text) {
    const std::size_t at = text.find(" to ");
    if (at == std::string::npos)
        return std::nullopt;
    // The whole part has to be a number that fits 64 bits: "5x", "+5" and an empty part give
    // nullopt, while "-5 to 10" gives -5 and 10.
    auto number = [](std::string_view s) -> std::optional<std::int64_t> {
        std::int64_t v = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
            return std::nullopt;
        return v;
    };
    const auto low = number(std::string_view(text).substr(0, at));
    const auto high = number(std::string_view(text).substr(at + 4));
    if (!low || !high)
        return std::nullopt;
    return std::make_pair(*low, *high);
}

bool ScoreRanges::Conflicts(std::int64_t low, std::int64_t high,
                            const std::optional<std::pair<std::int64_t, std::int64_t>>& old) {
    Query q(conn_);
    // The same three tests as in ScoreRangesConflict; a change to one belongs in both.
    q.SQL.Add("select Count(*) from scorecolors where (");
    q.SQL.Add("(RangeLow<=:Low and :Low<=RangeHigh) or ");
    q.SQL.Add("(RangeLow<=:High and :High<=RangeHigh) or ");
    q.SQL.Add("(:Low<=RangeLow and RangeHigh<=:High))");
    // Without this, changing 10 to 20 into 15 to 25 would conflict with itself. While stored
    // ranges stay apart, no other row has either old bound.
    if (old)
        q.SQL.Add("and not (RangeLow=:OldLow or RangeHigh=:OldHigh)");
    q.ParamByName("Low").SetInt(low);
    q.ParamByName("High").SetInt(high);
    if (old) {
        q.ParamByName("OldLow").SetInt(old->first);
        q.ParamByName("OldHigh").SetInt(old->second);
    }
    q.Open();
    const bool found = !q.Eof() && q.Fields(0).AsInteger() > 0;
    q.Close();
    return found;
}

void ScoreRanges::Insert(const ScoreRangeRow& row) {
    Query q(conn_);
    q.SQL.Add("insert into scorecolors (");
    q.SQL.Add("RangeLow,RangeHigh,Description,ScoreColor) values (");
    q.SQL.Add(":RangeLow,:RangeHigh,:Description,:ScoreColor)");
    q.ParamByName("RangeLow").SetInt(row.RangeLow);
    q.ParamByName("RangeHigh").SetInt(row.RangeHigh);
    q.ParamByName("Description").SetString(CutToBytes(row.Description, 50));
    q.ParamByName("ScoreColor").SetString(CutToBytes(row.ScoreColor, 20));
    q.ExecSQL();
}

void ScoreRanges::DeleteRow(std::int64_t low, std::int64_t high) {
    Query q(conn_);
    q.SQL.Add("delete from scorecolors ");
    q.SQL.Add("where RangeLow=:RangeLow and RangeHigh=:RangeHigh");
    q.ParamByName("RangeLow").SetInt(low);
    q.ParamByName("RangeHigh").SetInt(high);
    q.ExecSQL();
}

ScoreRangeOutcome ScoreRanges::Add(const ScoreRangeRow& row) {
    Transaction tx(conn_);
    if (Conflicts(row.RangeLow, row.RangeHigh, std::nullopt))
        return ScoreRangeOutcome::Conflict;
    Insert(row);
    tx.Commit();
    return ScoreRangeOutcome::Stored;
}

ScoreRangeOutcome ScoreRanges::Edit(std::int64_t oldLow, std::int64_t oldHigh, const ScoreRangeRow& row) {
    Transaction tx(conn_);
    if (Conflicts(row.RangeLow, row.RangeHigh, std::make_pair(oldLow, oldHigh)))
        return ScoreRangeOutcome::Conflict;
    // Has to come before the insert: DeleteRow goes by the bounds alone, so with unchanged bounds
    // it would remove the new row too.
    DeleteRow(oldLow, oldHigh);
    Insert(row);
    tx.Commit();
    return ScoreRangeOutcome::Stored;
}

void ScoreRanges::Delete(std::int64_t low, std::int64_t high) {
    Transaction tx(conn_);
    DeleteRow(low, high);
    tx.Commit();
}

}  // namespace cvp
