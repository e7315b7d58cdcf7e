#pragma once
#include <functional>
#include <string>

#include "filters/FilterStore.h"

namespace cvp {

// A criterion as a readable line of the filter list ("AND Subject contains
// "x""). The date of a Date criterion is written by formatDate (the
// locale's short date and long time, without a midnight time).
std::string CriterionLineText(const FilterCriterion& c, bool firstOfFilter,
                              const std::function<std::string(double)>& formatDate);

}  // namespace cvp
