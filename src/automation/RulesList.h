#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"

namespace cvp {

// One row of the rules list.
struct RuleListRow {
    std::int64_t RecordID = 0;
    bool Enabled = true;
    int WorkgroupID = 0;
    std::string Workgroup;  // "[All Workgroups]" for 0
    std::string Newsgroup;  // "[Any Newsgroup]" for 0, blank when gone
    std::string Rule;
    std::string Action;
    std::string Download;  // "Yes" / "No"
    std::optional<TDateTime> LastRun;
    std::optional<std::int64_t> Matches;
    bool Expired = false;  // past its "Disable after" date
};

// The action columns of one `wgautomate` row.
struct RuleActionColumns {
    int Trash = 0;
    bool IgnoreBranch = false;
    int FolderID = 0;
    std::string FolderName{};
    bool Marks = false;
    bool SetScore = false;
    std::int64_t ScoreValue = 0;
    bool AutoQueue = false;
};
// The list's Action text and Download text.
std::string RuleActionSummary(const RuleActionColumns& c);
std::string RuleDownloadText(const RuleActionColumns& c);

// Every listed rule in the list's order (workgroup description, rule name,
// RecordID; descending when `descending`), one row per RecordID.
std::vector<RuleListRow> LoadRuleRows(Connection& gui, bool descending, TDateTime now);

}  // namespace cvp
