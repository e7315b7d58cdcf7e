#pragma once
// Group statistics and automatic expiry: what the scheduler records in a
// subscription after every header job, the retention estimate (Expiry) kept
// up by article jobs, and the expiry of headers whose articles have left
// the server.
#include <cstdint>
#include <string>

#include "core/base/DateTime.h"
#include "core/text/UInt64Lib.h"

namespace cvp {

class TThreadManager;
class TWorkerThread;

// The expiry mode of a subscription: its own code (0 use the workgroup's,
// 1 off, 2 expire, 3 expire and delete), else its workgroup's (0 use the
// setting), else the setting GlobalAutoExpire (0 off, 1 expire, 2 expire
// and delete). Returns 0 off, 1 expire, 2 expire and delete.
int ResolveAutoExpire(int subscriptionCode, int workgroupCode, int globalSetting);

// The age of `date` at `now` in days, within 0 to 9999 (0 when not a number).
double ExpiryAge(TDateTime now, TDateTime date);

// The subscription's expiry mode, read for the job's workgroup.
int GetAutoExpireSetting(TThreadManager& tm, int newsgroupId, int workgroupId);

// The group's counters after a header job (finished or failed), the missing
// articles found and fetched again, and the request-range dialog.
void PostGroupStats(TThreadManager& tm, TWorkerThread& worker);

// Marks the unretrieved headers below the group's first article as
// unavailable; with deleteExpired sends every unavailable, unretrieved
// header of the group to the Trash.
void AutoExpireHeaders(TThreadManager& tm, int newsgroupId, bool deleteExpired, UInt64 groupLow);

// The retention estimate after article jobs.
void LengthenExpiry(TThreadManager& tm, int newsgroupId, TDateTime expires, TDateTime msgDate);
void LengthenJobExpiry(TThreadManager& tm, TWorkerThread& worker);
void ShortenJobExpiry(TThreadManager& tm, TWorkerThread& worker);

// The message-list row of the message shows it (in)complete.
void SetListRowComplete(const std::string& messageRef, int workgroupId, bool complete);

}  // namespace cvp
