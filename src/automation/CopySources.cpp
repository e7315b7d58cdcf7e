#include "automation/CopySources.h"

#include "core/base/Ascii.h"
#include "core/db/QueryCalls.h"
#include "filters/FilterLines.h"

namespace cvp {

namespace {

const char* NotAllowedName(const std::string& field) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"IsRead", "Read"},       {"Date", "Date"},       {"Age", "Age"},           {"Complete", "Complete"},
        {"Available", "Available"}, {"Retrieved", "Retrieved"}, {"IsSaved", "Saved"}, {"IsQueued", "Queued"},
        {"IsTracked", "Tracked"}, {"IsNew", "New"}};
    for (const auto& [f, name] : kNames)
        if (field == f)
            return name;
    return nullptr;
}

// The fields whose words the list shows as the filter list does; a row of
// any other field keeps only its join.
bool Worded(const std::string& field) {
    for (const char* f : {"Subject", "Author", "MessageID", "Lines", "Score", "Size", "Binary"})
        if (field == f)
            return true;
    return false;
}

}  // namespace

std::string CriterionLine(const RuleCriterion& row, bool first) {
    const std::string& field = row.FilterField;
    if (const char* name = NotAllowedName(field))
        return std::string("(\"") + name + "\" filter is not allowed for automation rules)";
    std::string line = first ? "" : Trim(row.FilterJoin) + " ";
    if (field == "Expired")
        line += "is Expired";
    else if (field == "Read")
        line += "is Read";
    else if (Worded(field))
        line += CriterionWords(field, Trim(row.FilterOp), row.FilterValue, {});
    return line;
}

std::vector<RuleCriterion> CopySourceRows(Connection& gui, const std::string& mode, std::int64_t filterID) {
    std::vector<RuleCriterion> rows;
    const std::string sql =
        std::string("select FilterID, Sequence, FilterJoin, FilterField, FilterOp, FilterValue from ") +
        (mode == kCopyRules ? "autofilterdtl" : "filtersettings") + " where FilterID=:F order by Sequence";
    ForEachRow(gui, sql, {{"F", filterID}}, [&](const Query& q) {
        RuleCriterion c;
        c.FilterID = q.Fields(0).AsInteger();
        c.Sequence = static_cast<int>(q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger());
        c.FilterJoin = q.Fields(2).IsNull() ? "" : Trim(q.Fields(2).AsView());
        c.FilterField = q.Fields(3).IsNull() ? "" : Trim(q.Fields(3).AsView());
        c.FilterOp = q.Fields(4).IsNull() ? "" : Trim(q.Fields(4).AsView());
        c.FilterValue = q.Fields(5).IsNull() ? "" : q.Fields(5).AsString();
        rows.push_back(std::move(c));
    });
    return rows;
}

std::vector<CopySource> LoadCopySources(Connection& gui, const std::string& mode) {
    std::vector<CopySource> out;
    ForEachRow(gui,
               std::string("select FilterID, FilterName from ") + (mode == kCopyRules ? "autofilters" : "filters") +
                   " order by FilterName",
               [&](const Query& q) {
                   out.push_back({q.Fields(0).AsInteger(), Trim(q.Fields(1).AsView()), {}});
               });
    for (CopySource& s : out)
        s.Rows = CopySourceRows(gui, mode, s.FilterID);
    return out;
}

}  // namespace cvp
