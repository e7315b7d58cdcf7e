#pragma once
#include <cstdint>

class QWidget;

namespace cvp {

class Connection;
class ShellRegistry;

// The rules list ("FrmAutomation"), "&Automation Rules" in "&Tools", the
// message list's "Create Automation R&ule" and the scheduler's "Run
// Automation Rules".
void RegisterAutomationUi(ShellRegistry& registry);

// Shows the rule editor for a stored rule (or a new one, 0); true when OK
// saved it.
bool OpenRuleEditor(Connection& gui, std::int64_t recordID, bool autoExecute, QWidget* parent);

// The stored rules of a workgroup (0: all) run without questions under the
// progress window; an error is logged once.
void RunStoredRulesNow(int workgroupID);

}  // namespace cvp
