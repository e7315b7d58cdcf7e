#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Connection.h"

// The workgroup editor's OK: checking and writing the workgroup's row, and
// turning its subscribed list ("group <server>" entries) into subscriptions,
// one workgroup per newsgroup row. GUI connection; messages go through
// Prompts().

namespace cvp {

// The settings of the editor's tabs as the workgroups row keeps them.
struct TWorkgroupSettings {
    std::string Description;
    std::string SaveFolder;
    int SkipSaveDialog = 0;
    int LocalCharSet = -1;
    int ThreadExpand = 0;
    int PaneSetting = 0;
    int AutoZoom = 0;
    int CrossPostLimit = 0;
    int MsgLimit = 0;
    int AutoQueue = 0;
    int SkipGrouping = 0;
    int GroupThreshold = 0;
    int GroupStyle = 0;
    int GroupCharCount = 0;
    std::string GroupExclude;
    std::string LayoutName;
};

// One subscribed-list entry: GroupName + " <" + ServerName + ">".
struct TSubscriptionEntry {
    std::string GroupName;
    std::string ServerName;
};
std::string SubscriptionEntryText(const TSubscriptionEntry& e);
// The group is the text before the first "<" less the blank in front of
// it; the server the text after it less the final ">".
TSubscriptionEntry ParseSubscriptionEntry(std::string_view entry);
// Adds the entry unless an equal one (compared without letter case) is
// there; the list stays sorted. True when it was added.
bool AddSubscriptionEntry(std::vector<std::string>& list, const std::string& entry);

// The workgroup's subscriptions as entries, by group and server name.
std::vector<std::string> ReadSubscriptionEntries(Connection& gui, int workgroupID);

// The settings of a workgroup's row; nullopt when there is none. With
// SkipGrouping set the threshold and exclusions read as 0 and empty, as
// the editor shows them.
std::optional<TWorkgroupSettings> ReadWorkgroupSettings(Connection& gui, int workgroupID);

// The first half of OK: the checks in order (blank name, the system names,
// the save folder with creating a missing one after asking, the cross-post
// limit, the unique name), each refusal told through a message; then the
// row is written (a new row with its parts table). Returns the workgroup to
// fill, or nullopt after a refusal (nothing written). `settings.SaveFolder`
// gets the cleaned folder. A new workgroup stores GroupStyle and
// GroupCharCount 0.
std::optional<int> SaveWorkgroup(Connection& gui, TWorkgroupSettings& settings, std::optional<int> editID);

// Creates the parts table of a workgroup on the connection's engine; an
// existing one is kept.
void CreateWorkgroupPartsTable(Connection& gui, int workgroupID);

// A new subscription row: server figures "0", never updated, expiry
// choices taken from the workgroup.
void InsertSubscriptionRow(Connection& gui, int workgroupID, int newsgroupID);

struct TSubscriptionPass {
    bool Completed = false;            // false after a look-up error (editor stays open)
    std::vector<std::string> Skipped;  // entries held by another workgroup
    std::vector<int> Removed;          // NewsgroupIDs unsubscribed
};

// The second half of OK: every entry becomes a subscription of workgroup W
// unless another workgroup holds that newsgroup row (skipped). When editing,
// the subscriptions no longer in the list are offered for removal (Yes, No,
// Cancel, "Yes To &All"). The skipped list is returned, not shown.
TSubscriptionPass ApplySubscriptions(Connection& gui, int workgroupID, bool editMode,
                                     const std::vector<std::string>& entries, bool bodiesAsFiles,
                                     const std::filesystem::path& bodiesPath);

// Removes one subscription in one transaction: its row, its headers with
// their bodies, texts, attachment rows and parts, except retrieved,
// undeleted messages filed in a Saved Items folder, which become
// WorkgroupID/NewsgroupID -1 with their parts rows in wgparts00. After the
// commit their body folders move to BodiesPath/-1/ and the others' are
// deleted (no file work when bodiesPath is empty or relative).
void RemoveSubscription(Connection& gui, int workgroupID, int newsgroupID, bool bodiesAsFiles,
                        const std::filesystem::path& bodiesPath);

}  // namespace cvp

namespace cvp {

// Unsubscribes the newsgroup rows (an aggregated group gives several): they
// are marked Deleted, then every marked subscription (also one left marked
// by an earlier, interrupted removal) is removed as RemoveSubscription
// does. Sets DeleteEvent. Returns the NewsgroupIDs removed.
std::vector<int> UnsubscribeGroups(Connection& gui, const std::vector<int>& newsgroupIDs, bool bodiesAsFiles,
                                   const std::filesystem::path& bodiesPath);

// Removes a workgroup: its subscriptions as UnsubscribeGroups does (filed,
// retrieved messages kept under -1), then any header left in it with its
// texts, attachment rows and bodies, its schedules and automation rules
// with their filters, its row, its parts table and BodiesPath/<W>.
void DeleteWorkgroup(Connection& gui, int workgroupID, bool bodiesAsFiles, const std::filesystem::path& bodiesPath);

}  // namespace cvp
