#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"

// One news server: a row of the table `servers`, and the statements that
// read, create and change it. Every value is a bound parameter. Runs on the
// GUI connection; database errors are thrown.

namespace cvp {

inline constexpr const char* kDefaultRASName = "LAN or Direct";

// Allowance periods (`LimitCutoff`).
inline constexpr int kCutoffDay = 0;
inline constexpr int kCutoffWeek = 1;
inline constexpr int kCutoffMonth = 2;
inline constexpr int kCutoffBlockAccount = 3;

struct TServerRecord {
    int ServerID = 0;
    std::string ServerName;
    std::string ServerAddr;
    std::string Port = "119";
    int MaxConnections = 2;
    int HeaderLimit = 0;
    int SmallMsgs = 0;
    int Priority = 0;
    int RetryLimit = 3;
    int RetryTimer = 60;
    int RASRequired = 0;
    std::string RASName = kDefaultRASName;
    bool LimitEnabled = false;
    std::int64_t DLLimit = 0;  // MB per period
    int LimitCutoff = kCutoffDay;
    int ResetParam = 0;
    TDateTime LastLimitReset = 0;
    int HdrCompression = 0;
    bool Authenticate = false;
    // Null when Authenticate is off; stored exactly as typed.
    std::optional<std::string> UserID;
    std::optional<std::string> Password;
    std::int64_t BytesPerLimit = 0;
    std::int64_t BytesTotal = 0;
    TDateTime LastTotalReset = 0;
    bool UseMsgID = false;
    bool ResetOn430 = true;
    bool UseSSL = false;
    bool ExcludeHeaders = false;
    // Never written by the dialogs; null counts as 0 (enabled).
    std::optional<int> Disabled;
    // 0 when never fetched (NULL, or the MySQL zero date).
    TDateTime LastGroupCheck = 0;

    bool IsDisabled() const { return Disabled.value_or(0) != 0; }
};

// The row of `serverId`, or nullopt when there is none.
std::optional<TServerRecord> ReadServer(Connection& gui, int serverId);

// True when another row carries `name` (compared by the engine's rules);
// `ownServerId` is excluded (0 for a new server).
bool ServerNameTaken(Connection& gui, std::string_view name, int ownServerId);

// Inserts a new row from the dialog's columns: counters 0, both reset times
// `now`, RASRequired 0, RASName "LAN or Direct"; Disabled and
// LastGroupCheck are left to their defaults. A blocked account is stored as
// period 3 with reset value 0. Returns the new ServerID. A duplicate name
// throws the engine's duplicate-key DatabaseError.
int InsertServer(Connection& gui, const TServerRecord& server, TDateTime now);

// Rewrites the dialog's columns of `server.ServerID`; the counters, their
// reset times, Disabled and LastGroupCheck stay. Jobs held for an allowance
// no longer used up (switched off or raised) go back to the queue with it.
void UpdateServer(Connection& gui, const TServerRecord& server);

// Queues the job that fetches the server's whole newsgroup list, unless a
// GETGROUPS row of the server with Error 0 (waiting or running) exists. The
// server's groups stop counting as new in the same transaction. Sets
// QueueEvent and returns true when it queued a job.
bool QueueGroupListJob(Connection& gui, int serverId, const std::string& serverName, TDateTime now);

// Switches the server on or off (Disabled 1 when it was 0, else 0).
// False when the row does not exist.
bool ToggleServerDisabled(Connection& gui, int serverId);

}  // namespace cvp
