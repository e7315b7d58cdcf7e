#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"
#include "core/text/UInt64Lib.h"
#include "engine/JobParams.h"
#include "services/NodeData.h"

// Header jobs: the "GETHEADERS" rows of the table `queue` that the header
// request dialog, the range dialog, the navigator's new-headers commands and
// the subscription moves write, and the request of the header dialog
// itself. Runs on the GUI connection; database errors are thrown.

namespace cvp {

class Query;

// One "GETHEADERS" row. Description and JobParams are stored trimmed.
struct THeaderJob {
    std::string Description;
    std::string JobParams;
    std::optional<TDateTime> MsgDate;  // NULL when empty
    int ServerID = 0;
    int WorkgroupID = 0;
    int NewsgroupID = 0;
    int Priority = 5;
    TDateTime Expires = 0;
    // The group's headers in the workgroup stop counting as new, in the
    // transaction of the insert.
    bool ClearIsNew = true;
};

// The group's headers in the workgroup stop counting as new.
void ClearNewMarks(Connection& gui, int workgroupID, int newsgroupID);

// Writes one header job (and clears the new marks when asked) in one
// transaction; inside a transaction the caller holds, it joins that one.
void InsertHeaderJob(Connection& gui, const THeaderJob& job);

// Adds the line `lead` + "(:N0,:N1,...)" to the query and binds each id as
// a number (a list of ids from the navigator never reaches the SQL text).
void AddIdList(Query& q, const std::string& lead, const std::vector<int>& ids);

// The header priority of the setting HeaderOnlyIsPriority: 1 on, 5 off.
inline int HeaderJobPriority(bool headerOnlyIsPriority) { return headerOnlyIsPriority ? 1 : 5; }

// The request kinds of the header dialog, in the order of its items.
enum class THeaderRequestKind { NewHeaders = 0, AllHeaders = 1, LastHeaders = 2, ByDate = 3, Range = 4, Catchup = 5 };

// What the option dialogs gave.
struct THeaderRequestParams {
    int Days = 0;                // All: 0 keeps every header
    std::int32_t Count = 300;    // Last
    TDateTime From = 0, To = 0;  // By date (whole days)
    std::string FromText, ToText;  // the two dates as the user's short date text
    UInt64 Start = 0, End = 0;   // Range
};

// One subscription of the request, as the subscription query reads it.
struct THeaderSubscription {
    int WorkgroupID = 0;
    int NewsgroupID = 0;
    int ServerID = 0;
    std::string GroupName;
    // The columns of a new-headers request; a LastUpdate that is NULL or the
    // zero date counts as never updated.
    TDateTime LastUpdate = 0;
    std::string LastHeader;
    TDateTime LastNewHeader = 0;
};

// JobParams and MsgDate of a new-headers request: "LAST10000" and no date
// for a subscription never updated (or whose LastHeader is blank); else
// its LastHeader, with its LastNewHeader as the date when that is set.
struct TNewHeadersParams {
    std::string JobParams;
    std::optional<TDateTime> MsgDate;
};
TNewHeadersParams NewHeadersParams(const THeaderSubscription& s);

// The job of one subscription for a request kind (the kinds' Description
// and JobParams forms).
THeaderJob HeaderRequestJob(const THeaderSubscription& s, THeaderRequestKind kind,
                            const THeaderRequestParams& params, int priority, TDateTime now);

// The refusals of the header dialog (information messages M1 to M4).
enum class TGroupRequestRefusal { None, RangeOnAggregated, NoSubscription, EmptyWorkgroup, RangeOnWorkgroup };
struct TRefusalText {
    std::string Instruction, Content;
};
TRefusalText RefusalText(TGroupRequestRefusal refusal);

// The subscriptions a request on `node` covers, on enabled servers only: a
// workgroup's in group-name order, an aggregated group's, or every
// workgroup's subscription of one newsgroup.
std::vector<THeaderSubscription> RequestSubscriptions(Connection& gui, const TWorkgroupNodeRef& node);

// The checks before the option dialogs: Range on an aggregated group, no
// subscription on an enabled server, Range on a workgroup. Fills `rows`.
TGroupRequestRefusal PrepareHeaderRequest(Connection& gui, const TWorkgroupNodeRef& node, THeaderRequestKind kind,
                                          std::vector<THeaderSubscription>& rows);

// Writes one job per subscription, in order, each clearing the new marks of
// its group in its workgroup, all in one transaction. Returns the count.
// The caller sets QueueEvent.
int QueueHeaderRequest(Connection& gui, const std::vector<THeaderSubscription>& rows, THeaderRequestKind kind,
                       const THeaderRequestParams& params, int priority, TDateTime now);

// The REFRESH job of the range dialog: the server's current range of the
// group, priority 1, no date. Sets QueueEvent.
void QueueRangeRefresh(Connection& gui, int serverId, int workgroupId, int newsgroupId, const std::string& groupName,
                       TDateTime now);

}  // namespace cvp
