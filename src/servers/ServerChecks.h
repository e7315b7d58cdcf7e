#pragma once
#include <optional>
#include <string>

#include "servers/ServerRecord.h"

// The fields of the server dialogs as the user left them, and the checks
// their OK button and their number fields run. Pure: no database, no
// window. The dialogs show the returned messages and focus the field.

namespace cvp {

// The field a failed check points at.
enum class TServerField {
    None,
    ServerName,
    ServerAddress,
    Port,
    MaxConnections,
    HeaderConnections,
    Reserved,
    RetryLimit,
    RetryTimer,
    UserID,
    Password,
    DLLimit,
    ResetHour,
    ResetDOW,
    ResetDay,
};

struct TServerDialogFields {
    std::string ServerName;
    std::string ServerAddress;
    std::string Port = "119";
    bool UseSSL = false;
    int MaxConnections = 2;
    int HeaderConnections = 0;
    int Reserved = 0;
    int RetryLimit = 3;
    int RetryTimer = 60;
    int HdrCompression = 0;   // item index; -1: none chosen
    bool UseMsgID = false;
    bool Authenticate = false;
    std::string UserID;
    std::string Password;
    bool ExcludeHeaders = false;
    bool Limit = false;
    std::string DLLimit = "0";
    int LimitCutoff = kCutoffDay;  // the period item, 0 to 2
    std::string ResetHour = "0";
    std::string ResetDOW = "1";
    std::string ResetDay = "1";
    bool BlockAccount = false;
    int ServerPriority = -1;  // item index; -1: none chosen (the text only)
    bool ResetOn430 = true;
};

// A message of a refused check: its number in the dialog's table (the
// range checks of the number fields carry 0), the texts and the field.
struct TCheckFailure {
    int Check = 0;
    std::string Instruction;
    std::string Content;
    TServerField Field = TServerField::None;
};

// The OK checks in their order. Fills in what the dialog fills in on the
// way (a blank name takes the address, blank allowance and reset values
// their defaults, no chosen priority or compression item 0); stops at the
// first refusal. Besides the dialog's own checks it refuses what the
// columns cannot hold: a name over 25 bytes, an address, login or password
// over 50, a port outside 1-65535, an allowance outside 0-2147483647 and
// reset values outside their ranges (only while the allowance is on; when
// it is off, a value out of range is put back to its default unasked).
std::optional<TCheckFailure> CheckServerFields(TServerDialogFields& fields);

// The refusal of a name that another server already has.
TCheckFailure NameTakenFailure(const std::string& name);

// The columns to write, from fields that passed the checks. Texts are
// trimmed except the login and password, which are kept as typed.
TServerRecord RecordFromFields(const TServerDialogFields& fields, int serverId);
// The fields as the edit dialog loads them from a row.
TServerDialogFields FieldsFromRecord(const TServerRecord& server);

// The check run when the focus leaves a number field: the text as a whole
// number in plain decimal ("0119" gives "119"), or the field's message and
// its fallback value.
struct TExitCheck {
    std::string Text;
    std::optional<TCheckFailure> Failure;
};
TExitCheck ExitCheckPort(const std::string& text);
TExitCheck ExitCheckDLLimit(const std::string& text);
TExitCheck ExitCheckResetHour(const std::string& text);
TExitCheck ExitCheckResetDOW(const std::string& text);
TExitCheck ExitCheckResetDay(const std::string& text);

// "Use SSL" ticked turns exactly "119" into "563"; unticked always gives "119".
std::string SslPort(bool useSSL, const std::string& port);

// What the edit dialog remembers at load for its change notice.
struct TServerEditBaseline {
    int RetryLimit = 0;
    int RetryTimer = 0;
    std::string UserID;
    std::string Password;
    std::string ServerAddress;
};
TServerEditBaseline BaselineOf(const TServerDialogFields& fields);
// True when the address, retry limit, retry timer, login or password text
// differs from the baseline (these reach running connections only later).
bool NeedsChangeNotice(const TServerEditBaseline& baseline, const TServerDialogFields& fields);

// The captions of the priority items ("0 - No Alternates" ... "20 - Search
// this server last") and of the compression items.
std::string PriorityItemCaption(int index);
inline constexpr int kPriorityItems = 21;
inline constexpr const char* kHdrCompressionItems[] = {"Not Supported", "Use XFEATURE", "Use XZVER"};

}  // namespace cvp
