#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/db/Connection.h"

// The rows of the new-headers picker and the choice it remembers
// (`GetNewAutoSelect`): either the workgroups (WorkgroupID 0) or the
// subscriptions of one workgroup.

namespace cvp {

struct TPickerRow {
    std::string Text;   // Description or GroupName
    int Tag = 0;        // WorkgroupID or NewsgroupID
    bool Selected = false;
};

// The candidates in list order with the stored choice selected. With no
// stored choice: in the subscriptions mode the first row; in the workgroups
// mode the row whose tag is `focusedNodeTag` (the navigator's focused node;
// none when it matches no row), or the first row when no node is focused.
std::vector<TPickerRow> LoadPickerRows(Connection& gui, int workgroupId, std::optional<int> focusedNodeTag);

// Stores the choice: every row of the mode cleared, then the selected tags
// set, in one transaction.
void StorePickerChoice(Connection& gui, int workgroupId, const std::vector<int>& selectedTags);

}  // namespace cvp
