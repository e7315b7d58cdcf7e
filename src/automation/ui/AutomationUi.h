#pragma once
#include <cstdint>

class QTreeWidgetItem;
class QWidget;

namespace cvp {

class Connection;
class ShellRegistry;
struct RuleRunHooks;

// The rules list ("FrmAutomation"), "&Automation Rules" in "&Tools", the
// message list's "Create Automation R&ule" and the scheduler's "Run
// Automation Rules".
void RegisterAutomationUi(ShellRegistry& registry);

// Shows the rule editor for a stored rule (or a new one, 0); true when OK
// saved it.
bool OpenRuleEditor(Connection& gui, std::int64_t recordID, bool autoExecute, QWidget* parent,
                    int presetWorkgroupID = 0);

// The workgroup a new rule starts with: the workgroup of the navigator's
// current node when that lies below the Workgroups root (a newsgroup's
// workgroup; 0 inside Saved Items or Imported Messages), else the workgroup
// whose messages the list shows (`listWorkgroupID`, not a folder view); 0
// for none.
int PresetWorkgroupFor(const QTreeWidgetItem* current, const QTreeWidgetItem* workgroupsRoot, int listWorkgroupID,
                       bool folderView);
// The same for the running program's navigator and message list.
int NavigatorWorkgroupID();

// The stored rules of a workgroup (0: all) run without questions under the
// progress window (nothing while another progress window is open); a rule
// that fails is logged and the next one runs; then the workgroup tree is
// reloaded. `Now` runs them on the program's GUI connection (the scheduled
// "Run Automation Rules").
void RunStoredRulesOn(Connection& gui, int workgroupID, const RuleRunHooks& hooks);
void RunStoredRulesNow(int workgroupID);

// After a run of rules, cancelled or failed too: the workgroup tree's counts
// follow, and the open message list reads its group again, so that rows the
// run deleted or moved leave it and its marks show.
void ShowRuleRunResults();

}  // namespace cvp
