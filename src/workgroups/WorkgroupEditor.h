#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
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

// The stored LocalCharSet of the character-set box: -1 for its first item
// "<Use global setting>" or no choice (index -1 or 0), else the number of
// the chosen name ("<Default>" gives 1).
int LocalCharSetOf(const std::string& itemText, int itemIndex);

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

// Header rows a removal deletes per transaction.
inline constexpr std::size_t kRemovalBatch = 1000;

// Told after each batch of a removal: the headers removed so far and those
// the subscription had when their deletion began. False stops the removal
// (Cancel).
using TRemovalStep = std::function<bool(std::int64_t done, std::int64_t total)>;

// Removes one subscription: first, in one transaction, it is marked
// Deleted and its retrieved, undeleted messages filed in a Saved Items
// folder become WorkgroupID/NewsgroupID -1 with their parts rows in
// wgparts00 (their body folders then move to BodiesPath/-1/); then its
// headers go kRemovalBatch at a time, each batch in one transaction with
// their texts, attachment rows, bodies and parts, body folders deleted
// after the commit (no file work when bodiesPath is empty or relative);
// last its row. On SQL Server a deadlock victim runs its transaction again.
// False when `step` stopped it: the subscription stays marked with its
// remaining headers, and the next removal of any subscription finishes it.
// A job of it that a worker holds refuses the removal (JobsHeldError,
// nothing changed); its other jobs go in the first transaction. A kept
// message's body folder that could not move is added to `unmoved`.
bool RemoveSubscription(Connection& gui, int workgroupID, int newsgroupID, bool bodiesAsFiles,
                        const std::filesystem::path& bodiesPath, const TRemovalStep& step = {},
                        std::vector<std::filesystem::path>* unmoved = nullptr);

}  // namespace cvp

namespace cvp {

// Unsubscribes the newsgroup rows (an aggregated group gives several): they
// are marked Deleted, then every marked subscription (also one left marked
// by an earlier, interrupted removal) is removed as RemoveSubscription
// does, behind the progress window "Unsubscribing from newsgroups..." with
// Cancel between batches. Sets DeleteEvent. Returns the NewsgroupIDs wholly
// removed (after a Cancel the stopped one stays marked).
std::vector<int> UnsubscribeGroups(Connection& gui, const std::vector<int>& newsgroupIDs, bool bodiesAsFiles,
                                   const std::filesystem::path& bodiesPath);

// Removes a workgroup behind the progress window "Removing Workgroup..."
// with Cancel: its subscriptions as UnsubscribeGroups does (filed,
// retrieved messages kept under -1), then any header left in it with its
// texts, attachment rows and bodies, in batches; last its schedules and
// automation rules with their filters, its row, its parts table and
// BodiesPath/<W>. False after a Cancel: the workgroup stays, with what was
// not yet removed, and the command may run again.
bool DeleteWorkgroup(Connection& gui, int workgroupID, bool bodiesAsFiles, const std::filesystem::path& bodiesPath);

}  // namespace cvp
