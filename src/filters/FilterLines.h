#pragma once
#include <functional>
#include <string>

#include "filters/FilterStore.h"

namespace cvp {

// The words of a criterion after its join: the field, the comparison and
// the value ("Subject contains "x"", "Lines are greater than 10"); empty
// for a field it does not know. The date of a Date criterion is written by
// formatDate (the locale's short date and long time, without a midnight
// time).
std::string CriterionWords(const std::string& field, const std::string& op, const std::string& value,
                           const std::function<std::string(double)>& formatDate);

// A criterion as a readable line of the filter list ("AND Subject contains
// "x""): its join (not on the filter's first line), then its words.
std::string CriterionLineText(const FilterCriterion& c, bool firstOfFilter,
                              const std::function<std::string(double)>& formatDate);

}  // namespace cvp
