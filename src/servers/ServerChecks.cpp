/*
 * Checks and normalizes the server dialog's fields and converts them to and from the stored
 * record. Leaving a number field runs one ExitCheck function, while OK runs CheckServerFields,
 * which edits the fields in place and stops at the first refusal; both read their limits from the
 * same NumberField rows. RecordFromFields expects fields that passed those checks and does not
 * repeat the range tests. FieldsFromRecord goes the other way for editing, and BaselineOf keeps a
 * copy of some loaded values for NeedsChangeNotice to compare later.
 */
#include "servers/ServerChecks.h"

#include <cstdint>

#include "core/base/Ascii.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {
// Byte limits of the text columns (latin1 on MariaDB stores a byte per
// character; SQLite does not enforce them at all).
constexpr std::size_t kNameBytes = 25;
constexpr std::size_t kAddressBytes = 50;
constexpr std::size_t kLoginBytes = 50;

// Check numbers identify a message; 0 is shared by the number-field and column-length refusals, so
// Field is what tells those apart.
TCheckFailure Fail(int check, TServerField field, std::string instruction, std::string content = {}) {
    return TCheckFailure{check, std::move(instruction), std::move(content), field};
}

// Both bounds are inclusive. The fallback is put into the field without being checked again, so it
// must itself lie between low and high.
struct NumberField {
    TServerField field;
    std::int64_t low, high;
    const char* fallback;
    const char* instruction;
    const char* content;
};

const NumberField kPort{TServerField::Port, 1, 65535, "119", "Invalid port number",
                        "The port number you entered is not a valid port number."};
const NumberField kDLLimit{TServerField::DLLimit, 0, 2147483647, "0", "Invalid download allowance",
                           "The download allowance you entered is not a valid number value."};
const NumberField kResetHour{TServerField::ResetHour, 0, 23, "0", "Invalid daily allowance reset value",
                             "The daily allowance reset value must be an hour between 0 and 23."};
const NumberField kResetDOW{TServerField::ResetDOW, 1, 7, "1", "Invalid weekly allowance reset value",
                            "The weekly allowance reset value must be between 1 and 7 where 1 is SUN and 7 is SAT."};
const NumberField kResetDay{TServerField::ResetDay, 1, 31, "1", "Invalid monthly allowance reset value",
                            "The monthly allowance reset value must be day between 1 and 31."};

// The whole number of a field in its range, or nothing.
std::optional<std::int64_t> Whole(const std::string& text, const NumberField& f) {
    // The comparison is done in 64 bits before any narrowing, so a large number is refused and
    // cannot wrap into the range.
    std::int64_t v = 0;
    if (!TryTextToInt64(text, v) || v < f.low || v > f.high)
        return std::nullopt;
    return v;
}

// On failure the returned text is already the fallback: "24" as reset hour gives "0" together with
// the message.
TExitCheck ExitCheck(const std::string& text, const NumberField& f) {
    if (auto v = Whole(text, f))
        return {std::to_string(*v), std::nullopt};
    return {f.fallback, Fail(0, f.field, f.instruction, f.content)};
}

// This and ResetTextOf must choose alike, or a text would be checked against another period's
// limits. Whatever is neither week nor month, the block account value included, falls to the hour.
const NumberField& ResetFieldOf(int cutoff) {
    return cutoff == kCutoffWeek ? kResetDOW : cutoff == kCutoffMonth ? kResetDay : kResetHour;
}
// Returns a reference into f, so that filling in a default or a loaded value changes the dialog
// field itself.
std::string& ResetTextOf(TServerDialogFields& f, int cutoff) {
    return cutoff == kCutoffWeek ? f.ResetDOW : cutoff == kCutoffMonth ? f.ResetDay : f.ResetHour;
}

// While the allowance is on a value out of range is refused; while it is
// off the disabled field cannot be corrected, so its default is put back.
std::optional<TCheckFailure> CheckNumber(std::string& text, const NumberField& f, bool enforced) {
    if (auto v = Whole(text, f)) {
        text = std::to_string(*v);
        return std::nullopt;
    }
    if (!enforced) {
        text = f.fallback;
        return std::nullopt;
    }
    // An enforced refusal leaves the text as typed, unlike ExitCheck, which hands back the
    // fallback.
    return Fail(0, f.field, f.instruction, f.content);
}
}  // namespace

std::optional<TCheckFailure> CheckServerFields(TServerDialogFields& f) {
    if (IsBlankText(f.ServerAddress))
        return Fail(1, TServerField::ServerAddress, "The server address cannot be blank",
                    "Please enter the address for the news server you are attempting to create.");
    // The trimmed text is measured because RecordFromFields stores it trimmed. size() counts
    // bytes, so a character encoded in several bytes uses up more than one of the 50.
    if (Trim(f.ServerAddress).size() > kAddressBytes)
        return Fail(0, TServerField::ServerAddress, "The server address is too long",
                    "Server addresses are limited to 50 characters.");
    // Must come before the length check, as the filled-in name has to meet the 25-byte limit too:
    // a 30-byte address passes its own limit of 50 but is refused as a name.
    if (IsBlankText(f.ServerName))
        f.ServerName = Trim(f.ServerAddress);
    if (Trim(f.ServerName).size() > kNameBytes)
        return Fail(0, TServerField::ServerName, "The server name is too long",
                    "Server names are limited to 25 characters. Please enter a shorter name for the news server.");
    // Tested ahead of the range so that an empty port gets its own message and not the one for an
    // invalid number.
    if (IsBlankText(f.Port))
        return Fail(3, TServerField::Port, "The port cannot be blank",
                    "Please enter the port to use for connecting to the news server you are attempting to create. "
                    "The most common Usenet post is \"119\".");
    if (auto failure = CheckNumber(f.Port, kPort, true))
        return failure;
    if (f.Authenticate && (IsBlankText(f.UserID) || IsBlankText(f.Password)))
        return Fail(4, IsBlankText(f.UserID) ? TServerField::UserID : TServerField::Password,
                    "Authentication credentials cannot be blank",
                    "You have enabled authentication for this news server. Please enter your User ID and password "
                    "to be used when connecting.");
    // Measured untrimmed, since both texts are stored exactly as typed. When both are too long,
    // the failure points at the user ID.
    if (f.Authenticate && (f.UserID.size() > kLoginBytes || f.Password.size() > kLoginBytes))
        return Fail(0, f.UserID.size() > kLoginBytes ? TServerField::UserID : TServerField::Password,
                    "Authentication credentials are too long", "User IDs and passwords are limited to 50 characters.");
    if (f.Limit) {
        // The defaults go in before the number checks below, so a blank field is not refused while
        // the allowance is on. Only the reset field of the chosen period is filled and checked;
        // the other two are left alone.
        if (IsBlankText(f.DLLimit))
            f.DLLimit = "0";
        std::string& reset = ResetTextOf(f, f.LimitCutoff);
        if (IsBlankText(reset))
            reset = ResetFieldOf(f.LimitCutoff).fallback;
    }
    if (auto failure = CheckNumber(f.DLLimit, kDLLimit, f.Limit))
        return failure;
    // A block account is stored without a reset value, so a bad reset text is put back to its
    // default here even with the allowance on.
    if (auto failure = CheckNumber(ResetTextOf(f, f.LimitCutoff), ResetFieldOf(f.LimitCutoff),
                                   f.Limit && !f.BlockAccount))
        return failure;
    // Covers -1 for no choice as well as an index past the list; both become item 0.
    if (f.ServerPriority < 0 || f.ServerPriority >= kPriorityItems)
        f.ServerPriority = 0;
    if (f.HdrCompression < 0 || f.HdrCompression > 2)
        f.HdrCompression = 0;
    if (f.MaxConnections > 99)
        return Fail(7, TServerField::MaxConnections, "Connections are limited to 99 per server",
                    "Corvane Pro supports up to 99 connections for each server. It is important to keep in mind "
                    "that each connection adds additional overhead to your computer, so it is best to only use as "
                    "many connections as are needed to make full use of your available bandwidth to the news "
                    "server.");
    if (f.MaxConnections < 0)
        return Fail(8, TServerField::MaxConnections, "Max connections cannot be less than zero");
    // Header connections may equal the maximum: 4 of 4 passes, 5 of 4 does not. A negative maximum
    // has been refused above, so 0 header connections cannot fail here.
    if (f.HeaderConnections > f.MaxConnections)
        return Fail(9, TServerField::HeaderConnections, "Too many header connections specified",
                    "You have configured more connections to be used for header downloads than the maximum "
                    "allowed for this server. Either increase the maximum number of connections available, or "
                    "decrease the number of header connections.");
    if (f.HeaderConnections < 0)
        return Fail(10, TServerField::HeaderConnections, "Header connections cannot be less than zero");
    if (f.Reserved < 0)
        return Fail(11, TServerField::Reserved, "Reserved connections cannot be less than zero");
    // Reserved connections must stay below the maximum, so with 4 connections 3 pass and 4 are
    // refused. The test for more than 0 lets a maximum of 0 with none reserved through.
    if (f.Reserved > 0 && f.Reserved >= f.MaxConnections)
        return Fail(12, TServerField::Reserved, "Too many reserved connections specified",
                    "You have configured more connections to be used for downloading small articles than the "
                    "maximum allowed for this server. Either increase the maximum number of connections available, "
                    "or decrease the number of reserved connections.");
    if (f.RetryLimit < 0)
        return Fail(13, TServerField::RetryLimit, "Retry limit cannot be less than zero");
    // Both retry settings accept their end values: 0 to 10 for the limit, 0 to 300 seconds for the
    // timer.
    if (f.RetryLimit > 10)
        return Fail(14, TServerField::RetryLimit, "Retry limit cannot be greater than 10");
    if (f.RetryTimer < 0)
        return Fail(15, TServerField::RetryTimer, "Retry timer cannot be lewss than zero seconds");
    if (f.RetryTimer > 300)
        return Fail(16, TServerField::RetryTimer, "Retry timer cannot be greater than 300 seconds");
    return std::nullopt;
}

// Does no lookup itself; the caller must already know that the name is taken. It stands apart from
// CheckServerFields, which has no access to the other servers.
TCheckFailure NameTakenFailure(const std::string& name) {
    const std::string quoted = "\"" + name + "\"";
    return Fail(17, TServerField::ServerName, "Server " + quoted + " already exists",
                "A news server using the name " + quoted +
                    " alread exists. While you can create more than one news server using the same server "
                    "address, each one must have a unique name.");
}

TServerRecord RecordFromFields(const TServerDialogFields& f, int serverId) {
    TServerRecord s;
    s.ServerID = serverId;
    s.ServerName = Trim(f.ServerName);
    s.ServerAddr = Trim(f.ServerAddress);
    s.Port = Trim(f.Port);
    s.MaxConnections = f.MaxConnections;
    s.HeaderLimit = f.HeaderConnections;
    s.SmallMsgs = f.Reserved;
    s.Priority = f.ServerPriority < 0 ? 0 : f.ServerPriority;
    s.RetryLimit = f.RetryLimit;
    s.RetryTimer = f.RetryTimer;
    s.LimitEnabled = f.Limit;
    std::int64_t n = 0;
    // n is scratch space shared by both conversions and is used only when the parse succeeds;
    // otherwise the column gets 0.
    s.DLLimit = TryTextToInt64(f.DLLimit, n) ? n : 0;
    // The block account takes the place of the period in the same column, so the period chosen in
    // the dialog is not kept.
    if (f.BlockAccount) {
        s.LimitCutoff = kCutoffBlockAccount;
        s.ResetParam = 0;
    } else {
        s.LimitCutoff = f.LimitCutoff;
        // The same choice as ResetTextOf, written out because f is const here and that function
        // takes a modifiable reference. A new period has to be added in both.
        const std::string& reset = f.LimitCutoff == kCutoffWeek    ? f.ResetDOW
                                   : f.LimitCutoff == kCutoffMonth ? f.ResetDay
                                                                   : f.ResetHour;
        s.ResetParam = TryTextToInt64(reset, n) ? static_cast<int>(n) : 0;
    }
    s.HdrCompression = f.HdrCompression < 0 ? 0 : f.HdrCompression;
    s.Authenticate = f.Authenticate;
    // With authentication off, texts still standing in the login fields are not copied to the
    // record.
    if (f.Authenticate) {
        s.UserID = f.UserID;
        s.Password = f.Password;
    }
    s.UseMsgID = f.UseMsgID;
    s.ResetOn430 = f.ResetOn430;
    s.UseSSL = f.UseSSL;
    s.ExcludeHeaders = f.ExcludeHeaders;
    return s;
}

TServerDialogFields FieldsFromRecord(const TServerRecord& s) {
    TServerDialogFields f;
    f.ServerName = s.ServerName;
    f.ServerAddress = s.ServerAddr;
    f.Port = s.Port;
    f.MaxConnections = s.MaxConnections;
    f.Reserved = s.SmallMsgs;
    f.HeaderConnections = s.HeaderLimit;
    f.RetryLimit = s.RetryLimit;
    f.RetryTimer = s.RetryTimer;
    // An unknown stored value shows as no choice; CheckServerFields then turns the -1 into item 0
    // on OK.
    f.HdrCompression = s.HdrCompression >= 0 && s.HdrCompression <= 2 ? s.HdrCompression : -1;
    f.UseMsgID = s.UseMsgID;
    f.ResetOn430 = s.ResetOn430;
    f.UseSSL = s.UseSSL;
    f.ExcludeHeaders = s.ExcludeHeaders;
    f.Authenticate = s.Authenticate;
    if (s.Authenticate) {
        f.UserID = s.UserID.value_or("");
        f.Password = s.Password.value_or("");
    }
    f.DLLimit = std::to_string(s.DLLimit);
    if (s.LimitCutoff == kCutoffBlockAccount) {
        f.BlockAccount = true;
        // The period list has no item for a block account, so it shows the day while the
        // BlockAccount flag carries the real kind.
        f.LimitCutoff = kCutoffDay;
    } else if (s.LimitCutoff >= kCutoffDay && s.LimitCutoff <= kCutoffMonth) {
        f.LimitCutoff = s.LimitCutoff;
        // Only the stored period's field is filled; the others keep their defaults. A weekly reset
        // of 3 gives ResetDOW "3", ResetHour "0" and ResetDay "1". An unknown cutoff skips this
        // and leaves the day period with its default.
        ResetTextOf(f, s.LimitCutoff) = std::to_string(s.ResetParam);
    }
    f.Limit = s.LimitEnabled;
    // A stored priority of 25 lies past the 21 items and loads as -1, which CheckServerFields
    // saves as 0.
    f.ServerPriority = s.Priority >= 0 && s.Priority < kPriorityItems ? s.Priority : -1;
    // Ticking the SSL box on load applies its port rule, as a click would.
    if (f.UseSSL)
        f.Port = SslPort(true, f.Port);
    return f;
}

TExitCheck ExitCheckPort(const std::string& text) { return ExitCheck(text, kPort); }
TExitCheck ExitCheckDLLimit(const std::string& text) { return ExitCheck(text, kDLLimit); }
TExitCheck ExitCheckResetHour(const std::string& text) { return ExitCheck(text, kResetHour); }
TExitCheck ExitCheckResetDOW(const std::string& text) { return ExitCheck(text, kResetDOW); }
TExitCheck ExitCheckResetDay(const std::string& text) { return ExitCheck(text, kResetDay); }

// FieldsFromRecord calls this only with SSL on, because passing false would replace a stored
// custom port with "119". Ticking SSL leaves a port such as "8080" as it is.
std::string SslPort(bool useSSL, const std::string& port) {
    if (!useSSL)
        return "119";
    return port == "119" ? "563" : port;
}

// Take this from the fields as loaded, before the user edits them, or the later comparison finds
// no difference.
TServerEditBaseline BaselineOf(const TServerDialogFields& f) {
    return {f.RetryLimit, f.RetryTimer, f.UserID, f.Password, f.ServerAddress};
}

bool NeedsChangeNotice(const TServerEditBaseline& b, const TServerDialogFields& f) {
    // Texts are compared exactly, so an added space counts as a change, while a value changed and
    // then restored does not. Port and SSL are not part of the baseline.
    return b.RetryLimit != f.RetryLimit || b.RetryTimer != f.RetryTimer || b.UserID != f.UserID ||
           b.Password != f.Password || b.ServerAddress != f.ServerAddress;
}

std::string PriorityItemCaption(int index) {
    if (index == 0)
        return "0 - No Alternates";
    if (index == 20)
        return "20 - Search this server last";
    // Enough for 1 to 19, where 11 to 13 rightly take "th"; 0 and 20 have returned above. A list
    // longer than kPriorityItems now allows would need more cases, as 21 would read "21th".
    const char* suffix = index == 1 ? "st" : index == 2 ? "nd" : index == 3 ? "rd" : "th";
    return std::to_string(index) + " - Search this server " + std::to_string(index) + suffix;
}

}  // namespace cvp
