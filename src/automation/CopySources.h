#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "automation/Rule.h"
#include "core/db/Connection.h"

namespace cvp {

// The two kinds of source a rule's settings are copied from.
inline constexpr const char* kCopyRules = "AUTOFILTERS";
inline constexpr const char* kCopyMessageFilters = "MSGFILTERS";

// The readable line of one criterion row of a source (`first`: the source's
// first row, shown without its join). Fields a rule cannot use read as a
// "not allowed" marker.
std::string CriterionLine(const RuleCriterion& row, bool first);

// One source: its name, id and criteria rows in sequence order.
struct CopySource {
    std::int64_t FilterID = 0;
    std::string Name;
    std::vector<RuleCriterion> Rows;
};
// Every source of the kind, by name.
std::vector<CopySource> LoadCopySources(Connection& gui, const std::string& mode);
// The criteria rows of one source.
std::vector<RuleCriterion> CopySourceRows(Connection& gui, const std::string& mode, std::int64_t filterID);

}  // namespace cvp
