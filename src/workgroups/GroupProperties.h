#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"
#include "services/NodeData.h"

// The figures of the Properties dialog and of the per-subscription details
// list: header counts of a node, completion percentages and the Header
// Expiration choice (`AutoExpire`) it applies. GUI connection.

namespace cvp {

// `WorkgroupID` and `ItemID` the Properties command hands the dialog for a
// node: a root gives its tag and 0; a folder -2 and its tag; a per-server
// child its grandparent's tag and its own; any other node its parent's tag
// and its own.
std::pair<int, int> PropertiesIDs(const TWorkgroupNodeRef& node);

// Header counts over a condition; the sums read 0 when no row matches.
struct THeaderFigures {
    std::int64_t Total = 0, Unread = 0, Read = 0, Deleted = 0, Complete = 0;
    std::int64_t AvailParts = 0, TotalParts = 0;
};

// "n%": part x 100 div whole (truncated), "0%" when whole is below 1.
std::string PercentText(std::int64_t part, std::int64_t whole);

enum class TPropertiesKind { None, Workgroup, Aggregated, Subscription, Trash, SavedItems, Folder, Imported };

struct TPropertyRow {
    std::string Name, Value;
};

struct TGroupProperties {
    TPropertiesKind Kind = TPropertiesKind::None;
    std::string Object, Parent;
    std::vector<TPropertyRow> Rows;
    bool ExpirationEnabled = false;
    bool SubscriptionItems = false;  // item 0 reads "Use Workgroup Setting"
    int AutoExpire = 0;
    bool Details = false;            // the Details button is shown
    int SubscriptionCount = 0;
};

// The navigator's column texts of a subscription node (Server, Last Update,
// Expiry, Message Count, Low, High), shown as they are.
struct TNodeColumnTexts {
    std::string Server, LastUpdate, Expiry, MessageCount, Low, High;
};

// Fills the dialog for the ids and the selected node (its text, parent's
// and grandparent's texts, aggregated ids and column texts).
TGroupProperties ReadGroupProperties(Connection& gui, int workgroupID, int itemID, const TWorkgroupNodeRef& node,
                                     const TNodeColumnTexts& columns);

// Apply: ItemID not 0 writes the subscription's row of that workgroup,
// else the workgroup's row. One row changes.
void ApplyGroupAutoExpire(Connection& gui, int workgroupID, int itemID, int value);

// One row of the details list.
struct TSubscriptionDetails {
    int NewsgroupID = 0;
    std::string GroupName, ServerName;
    TDateTime LastUpdate = 0;  // 0: "Never"
    double Expiry = 0;
    std::int64_t MessageCount = 0;
    std::string MessageLow, MessageHigh;
    int AutoExpire = 0;
    THeaderFigures Figures;  // FolderID 0 only
};

// The subscriptions of a workgroup with their figures, by group name (one
// query for the list, one per subscription). `step(n)` runs before each
// row, n from 1; returning false stops with the rows so far.
std::vector<TSubscriptionDetails> ReadSubscriptionDetails(Connection& gui, int workgroupID,
                                                          const std::function<bool(int)>& step = nullptr);

// The details list's Apply: every subscription row of the newsgroup.
void ApplySubscriptionAutoExpire(Connection& gui, int newsgroupID, int value);
// The stored choice of a subscription (0 when none).
int SubscriptionAutoExpire(Connection& gui, int newsgroupID);

// The progress percentage of step n of `count` (count may be stale): never
// a division by zero, never above 100.
int StepPercent(int n, int count);

}  // namespace cvp
