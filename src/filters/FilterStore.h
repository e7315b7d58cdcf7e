#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DatabaseEngine.h"

namespace cvp {

class Connection;

// The built-in choice of no saved filter: first in every list of filters.
inline constexpr int kAllMessagesFilterID = -1;
inline constexpr std::string_view kAllMessagesName = "All Messages";

// One row of `filtersettings`.
struct FilterCriterion {
    int Sequence = 0;
    std::string FilterJoin = "AND";
    std::string FilterField;
    std::string FilterOp;
    std::string FilterValue;
};

// One row of `filters`.
struct FilterRow {
    int FilterID = 0;
    std::string FilterName;
    int HideGroups = 0;
};

// A filter as the editor stores it.
struct FilterDefinition {
    int FilterID = 0;  // 0: a new filter
    std::string FilterName;
    int HideGroups = 0;
    std::vector<FilterCriterion> Criteria;  // Sequence is renumbered 1, 2, ...
};

enum class FilterStoreOutcome { Stored, ReservedName, Duplicate, NotStored };

struct FilterStoreResult {
    FilterStoreOutcome Outcome = FilterStoreOutcome::Stored;
    std::string Detail;  // the engine's error text of a failed store
};

// The message box texts of a refused or failed store, per engine (the
// embedded engine takes the texts of the local engine it stands in for).
struct FilterStoreMessage {
    bool Error = false;  // error icon; else information
    std::string Heading;
    std::string Text;
};
FilterStoreMessage StoreMessage(FilterStoreOutcome outcome, Engine engine, const std::string& name, bool editing);

// The saved filters and their criteria on the GUI connection. Every value is
// a bound parameter; a change of several rows runs in one transaction.
class FilterStore {
public:
    explicit FilterStore(Connection& conn) : conn_(conn) {}

    // Every filter, by name.
    std::vector<FilterRow> List();
    std::optional<FilterRow> ByID(int filterID);
    std::optional<FilterRow> ByName(std::string_view name);
    // A filter's criteria in Sequence order.
    std::vector<FilterCriterion> Criteria(int filterID);

    // Stores a filter: update or insert of `filters`, then its criteria
    // replaced. The name is trimmed and "" becomes "My Filter"; the name
    // "All Messages" is refused, as is a name another filter carries. On
    // success def.FilterID holds the stored id; on any failure everything is
    // rolled back and def.FilterID is unchanged.
    FilterStoreResult Store(FilterDefinition& def);
    // Deletes a filter and its criteria in one transaction.
    void Delete(int filterID);

    // Remembers the filter of a view (`SaveFilter`): the workgroup row when
    // newsgroupID is -1, else the subscription of that workgroup.
    void SaveLastFilter(int workgroupID, int newsgroupID, int activeFilterID);
    // Writes a Yes/No setting row ("ShowKept", "ShowInteresting").
    void WriteYesNoSetting(std::string_view settingName, bool on);

private:
    Connection& conn_;
};

// A Date operand: the day number with four decimals and the given separator.
std::string DateOperandText(double day, char decimalSeparator);

}  // namespace cvp
