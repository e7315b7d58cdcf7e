#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/Rule.h"
#include "core/db/Connection.h"
#include "attachments/QueueFolders.h"

namespace cvp {

// The three rule tables: `autofilters` (the name), `autofilterdtl` (the
// criteria) and `wgautomate` (scope, actions, the record of the last run).
class RuleStore {
public:
    explicit RuleStore(Connection& gui) : gui_(gui) {}

    // The rule of a `wgautomate` row with its name and criteria; nullopt when
    // there is no such row.
    std::optional<Rule> Load(std::int64_t recordID);
    // Every listed rule (those with their name row), by RecordID.
    std::vector<Rule> LoadAll();
    // The criteria of a rule, in Sequence order.
    std::vector<RuleCriterion> Criteria(std::int64_t filterID);

    // Writes the rule in one transaction: its name (refused with M13 for a
    // new rule, M12 for a rename, when another listed rule has the name,
    // letter case ignored), its criteria afresh and its `wgautomate` row. A
    // new rule gets FilterID and RecordID from the engine. Any other failure
    // is thrown and leaves the tables as they were. `afterCriteria` runs
    // inside the transaction once the criteria are written.
    std::optional<RuleRefusal> Write(Rule& rule, const std::function<void()>& afterCriteria = {});

    // Removes the rule's three rows in one transaction.
    void Delete(std::int64_t recordID);
    // Switches rules on or off: one rule, every rule (workgroupID nullopt)
    // or the rules of one workgroup.
    void SetDisabled(std::int64_t recordID, bool disabled);
    void SetDisabledAll(std::optional<int> workgroupID, bool disabled);
    // The record of a run.
    void RecordRun(std::int64_t recordID, TDateTime when, std::int64_t matches);
    // The rule of a criteria set; nullopt when no rule has it.
    std::optional<std::int64_t> RecordOfFilter(std::int64_t filterID);

    // The rule editor's lists: a workgroup, folder or subscription by its id
    // and its stored name.
    struct Choice {
        int ID = 0;
        std::string Name;
    };
    // The Saved Items folders, by description.
    std::vector<Choice> Folders();
    // The workgroups that are not folders, by description.
    std::vector<Choice> Workgroups();
    // The subscriptions of a workgroup, by group name, then id.
    std::vector<Choice> WorkgroupNewsgroups(int workgroupID);
    // The workgroup of a stored message (a rule made from it starts
    // there); nullopt when the message is not stored.
    std::optional<int> MessageWorkgroup(const std::string& messageRef);

private:
    Connection& gui_;
};

// What a save needs beside the rule: where the history lives and what the
// folder box listed.
struct RuleSaveOptions {
    std::filesystem::path DataFolder;  // empty: no history written
    FolderChoices History;             // the folder box as shown
    int MRULimit = 3;
    TDateTime Today = 0;
    std::function<void()> AfterCriteria;  // tests: a failure mid-save
};

// The OK of the rule editor without its dialogs: the checks and tidying,
// the save folder (an absolute one loses a trailing "/" and is created with
// its parents before anything is written; a relative one is kept as typed),
// the folder history, then the rows. Returns the refusal to show, if any.
std::optional<RuleRefusal> SaveRule(Connection& gui, Rule& rule, const RuleSaveOptions& options);

}  // namespace cvp
