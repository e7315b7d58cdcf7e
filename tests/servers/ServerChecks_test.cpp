// The server dialogs' OK checks in their order, the number fields' exit
// checks with their ranges, and the rules between the fields.
#include <gtest/gtest.h>

#include <functional>

#include "servers/ServerChecks.h"

namespace cvp {
namespace {

// The base set that passes the checks; a case changes just what it needs. Fields not set here keep
// the struct's defaults, and the cases rest on them: a maximum of 2 connections, login and
// allowance unticked, "Day" as the period. Changing a default there changes what several cases
// test.
TServerDialogFields Valid() {
    TServerDialogFields f;
    f.ServerName = "News";
    f.ServerAddress = "news.example";
    return f;
}

// One change to the valid set and the refusal it must bring. Check 0 is shared by several range
// and length refusals, so there the instruction and the field have to identify the failure.
struct OkCase {
    const char* name;
    std::function<void(TServerDialogFields&)> change;
    int check;  // -1: accepted; 0: a range or length refusal
    const char* instruction;
    TServerField field;
};

TEST(ServerChecksTest, OkChecksRunInOrderAndStopAtTheFirstRefusal) {
    const OkCase cases[] = {
        {"valid", [](auto&) {}, -1, "", TServerField::None},
        {"address blank", [](auto& f) { f.ServerAddress = "  "; }, 1, "The server address cannot be blank",
         TServerField::ServerAddress},
        // The address check comes before everything else that is wrong.
        {"address before port",
         [](auto& f) {
             // Three faults at once: a blank address (check 1), a blank port (check 3) and 500
             // connections (check 7). Just the first comes back.
             f.ServerAddress = "";
             f.Port = "";
             f.MaxConnections = 500;
         },
         1, "The server address cannot be blank", TServerField::ServerAddress},
        {"port blank", [](auto& f) { f.Port = " "; }, 3, "The port cannot be blank", TServerField::Port},
        {"port zero", [](auto& f) { f.Port = "0"; }, 0, "Invalid port number", TServerField::Port},
        {"port too big", [](auto& f) { f.Port = "65536"; }, 0, "Invalid port number", TServerField::Port},
        {"port 65535", [](auto& f) { f.Port = "65535"; }, -1, "", TServerField::None},
        {"login blank", [](auto& f) {
             f.Authenticate = true;
             f.UserID = "";
             f.Password = "x";
         },
         4, "Authentication credentials cannot be blank", TServerField::UserID},
        {"password of blanks", [](auto& f) {
             // Blanks alone count as a blank login, although blanks around a login are kept: "   "
             // is refused here, while " secret " is stored whole.
             f.Authenticate = true;
             f.UserID = "u";
             f.Password = "   ";
         },
         4, "Authentication credentials cannot be blank", TServerField::Password},
        {"blank login unticked", [](auto& f) { f.UserID = f.Password = ""; }, -1, "", TServerField::None},
        {"max 100", [](auto& f) { f.MaxConnections = 100; }, 7, "Connections are limited to 99 per server",
         TServerField::MaxConnections},
        {"max -1", [](auto& f) { f.MaxConnections = -1; }, 8, "Max connections cannot be less than zero",
         TServerField::MaxConnections},
        {"headers = max", [](auto& f) { f.HeaderConnections = 2; }, -1, "", TServerField::None},
        {"headers > max", [](auto& f) { f.HeaderConnections = 3; }, 9, "Too many header connections specified",
         TServerField::HeaderConnections},
        {"headers -1", [](auto& f) { f.HeaderConnections = -1; }, 10, "Header connections cannot be less than zero",
         TServerField::HeaderConnections},
        {"reserved -1", [](auto& f) { f.Reserved = -1; }, 11, "Reserved connections cannot be less than zero",
         TServerField::Reserved},
        {"reserved = max", [](auto& f) { f.Reserved = 2; }, 12, "Too many reserved connections specified",
         TServerField::Reserved},
        {"reserved 0 of 0", [](auto& f) {
             // Reserved equal to the maximum is refused for 2 of 2 but accepted for 0 of 0. A
             // plain "Reserved >= MaxConnections" test would wrongly refuse this case.
             f.MaxConnections = 0;
             f.Reserved = 0;
         },
         -1, "", TServerField::None},
        {"retry -1", [](auto& f) { f.RetryLimit = -1; }, 13, "Retry limit cannot be less than zero",
         TServerField::RetryLimit},
        {"retry 10", [](auto& f) { f.RetryLimit = 10; }, -1, "", TServerField::None},
        {"retry 11", [](auto& f) { f.RetryLimit = 11; }, 14, "Retry limit cannot be greater than 10",
         TServerField::RetryLimit},
        {"timer -1", [](auto& f) { f.RetryTimer = -1; }, 15, "Retry timer cannot be lewss than zero seconds",
         TServerField::RetryTimer},
        {"timer 300", [](auto& f) { f.RetryTimer = 300; }, -1, "", TServerField::None},
        {"timer 301", [](auto& f) { f.RetryTimer = 301; }, 16, "Retry timer cannot be greater than 300 seconds",
         TServerField::RetryTimer},
        // The columns' limits: refused with a message, never cut.
        {"name 26 bytes", [](auto& f) { f.ServerName = std::string(26, 'n'); }, 0, "The server name is too long",
         TServerField::ServerName},
        {"long address as name", [](auto& f) {
             // With the name blank the address takes its place, and the length check must see that
             // result: this address has 42 characters, more than the 26 already refused for a
             // typed name. Checking the length before the fill-in would let it through.
             f.ServerName = "";
             f.ServerAddress = "news.a-very-long-provider-name.example.com";
         },
         0, "The server name is too long", TServerField::ServerName},
        {"address 51 bytes", [](auto& f) { f.ServerAddress = std::string(51, 'a'); }, 0,
         "The server address is too long", TServerField::ServerAddress},
        {"password 51 bytes", [](auto& f) {
             f.Authenticate = true;
             f.UserID = "u";
             f.Password = std::string(51, 'p');
         },
         0, "Authentication credentials are too long", TServerField::Password},
        // The allowance fields while the allowance is on.
        {"allowance negative", [](auto& f) {
             f.Limit = true;
             f.DLLimit = "-1";
         },
         0, "Invalid download allowance", TServerField::DLLimit},
        {"allowance 2^31", [](auto& f) {
             // One more than 2147483647, the largest signed 32-bit integer. The field is text, so
             // the range has to be checked before the value is converted for the record.
             f.Limit = true;
             f.DLLimit = "2147483648";
         },
         0, "Invalid download allowance", TServerField::DLLimit},
        {"hour 24", [](auto& f) {
             // No period is chosen here, so the default "Day" makes ResetHour the field that
             // counts. Hours run from 0 to 23, while weekdays and days of the month start at 1.
             f.Limit = true;
             f.ResetHour = "24";
         },
         0, "Invalid daily allowance reset value", TServerField::ResetHour},
        {"weekday 0", [](auto& f) {
             f.Limit = true;
             f.LimitCutoff = kCutoffWeek;
             f.ResetDOW = "0";
         },
         0, "Invalid weekly allowance reset value", TServerField::ResetDOW},
        {"day 32", [](auto& f) {
             f.Limit = true;
             f.LimitCutoff = kCutoffMonth;
             f.ResetDay = "32";
         },
         0, "Invalid monthly allowance reset value", TServerField::ResetDay},
        // Only the chosen period's field counts; a blocked account has none.
        {"other period's field", [](auto& f) {
             f.Limit = true;
             f.LimitCutoff = kCutoffWeek;
             f.ResetHour = "99";
         },
         -1, "", TServerField::None},
        {"blocked ignores reset", [](auto& f) {
             // The period is still "Day", so without BlockAccount the hour 99 would be refused.
             // The block setting has to take precedence over the period.
             f.Limit = true;
             f.BlockAccount = true;
             f.ResetHour = "99";
         },
         -1, "", TServerField::None},
        {"allowance off", [](auto& f) {
             f.DLLimit = "-5";
             f.ResetHour = "99";
         },
         -1, "", TServerField::None},
    };
    for (const OkCase& c : cases) {
        // Each case starts from a new valid set. CheckServerFields writes normalised values into
        // the fields it is given, so a shared set would carry one case's changes into the next.
        TServerDialogFields f = Valid();
        c.change(f);
        auto failure = CheckServerFields(f);
        if (c.check < 0) {
            // The text after << is evaluated just when the expectation fails, that is when a
            // failure exists, so failure->Instruction is not read from an empty result.
            EXPECT_FALSE(failure) << c.name << ": " << failure->Instruction;
            continue;
        }
        // ASSERT rather than EXPECT, because the next lines dereference the failure. It leaves the
        // whole test, so the remaining cases do not run.
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->Check, c.check) << c.name;
        EXPECT_EQ(failure->Instruction, c.instruction) << c.name;
        EXPECT_EQ(failure->Field, c.field) << c.name;
    }
}

// CheckServerFields both judges the fields and rewrites them in place. Several fields are blank or
// oddly written at once here, so one accepted call shows all these fill-ins together.
TEST(ServerChecksTest, OkFillsInWhatTheDialogFillsIn) {
    TServerDialogFields f = Valid();
    f.ServerName = "  ";
    f.ServerAddress = " news.example ";
    f.Port = "0119";
    f.Limit = true;
    f.DLLimit = "";
    f.LimitCutoff = kCutoffWeek;
    f.ResetDOW = " ";
    // A -1 in these two fields becomes 0 without a message, unlike a -1 in the connection and
    // retry fields, which is refused.
    f.ServerPriority = -1;
    f.HdrCompression = -1;
    ASSERT_FALSE(CheckServerFields(f));
    EXPECT_EQ(f.ServerName, "news.example");  // the address, shown in the name field
    EXPECT_EQ(f.Port, "119");
    EXPECT_EQ(f.DLLimit, "0");
    EXPECT_EQ(f.ResetDOW, "1");
    EXPECT_EQ(f.ServerPriority, 0);
    EXPECT_EQ(f.HdrCompression, 0);

    // With the allowance off a bad value is put back, not refused.
    f = Valid();
    f.DLLimit = "-5";
    f.ResetHour = "abc";
    // Putting the values back matters for saving, since the allowance is written to the server's
    // row even while it is switched off.
    ASSERT_FALSE(CheckServerFields(f));
    EXPECT_EQ(f.DLLimit, "0");
    EXPECT_EQ(f.ResetHour, "0");

    // A taken name cannot be seen from the fields alone, so CheckServerFields does not report it.
    // The caller looks the name up and builds this failure itself.
    auto taken = NameTakenFailure("News");
    EXPECT_EQ(taken.Check, 17);
    EXPECT_EQ(taken.Instruction, "Server \"News\" already exists");
    EXPECT_EQ(taken.Content,
              "A news server using the name \"News\" alread exists. While you can create more than one news server "
              "using the same server address, each one must have a unique name.");
}

// An exit check handles one field's text and returns a usable replacement together with the
// message: "70000" gives "119" and "Invalid port number". An empty port gets the same message
// here, whereas the OK check reports it as blank.
TEST(ServerChecksTest, ExitChecksNormaliseOrFallBack) {
    struct Case {
        std::function<TExitCheck(const std::string&)> check;
        const char* in;
        const char* out;
        const char* message;  // "" when accepted
    } cases[] = {
        {ExitCheckPort, "0119", "119", ""},
        {ExitCheckPort, " 8119", "8119", ""},
        {ExitCheckPort, "", "119", "Invalid port number"},
        {ExitCheckPort, "11 9", "119", "Invalid port number"},
        {ExitCheckPort, "119 ", "119", "Invalid port number"},  // nothing after the digits
        {ExitCheckPort, "70000", "119", "Invalid port number"},
        {ExitCheckPort, "-1", "119", "Invalid port number"},
        {ExitCheckDLLimit, "007", "7", ""},
        {ExitCheckDLLimit, "2147483647", "2147483647", ""},
        {ExitCheckDLLimit, "2147483648", "0", "Invalid download allowance"},
        {ExitCheckDLLimit, "1.5", "0", "Invalid download allowance"},
        {ExitCheckResetHour, "23", "23", ""},
        {ExitCheckResetHour, "24", "0", "Invalid daily allowance reset value"},
        {ExitCheckResetDOW, "7", "7", ""},
        {ExitCheckResetDOW, "0", "1", "Invalid weekly allowance reset value"},
        {ExitCheckResetDay, "31", "31", ""},
        {ExitCheckResetDay, "x", "1", "Invalid monthly allowance reset value"},
    };
    for (const Case& c : cases) {
        TExitCheck r = c.check(c.in);
        EXPECT_EQ(r.Text, c.out) << c.in;
        // An accepted value has no Failure; it is mapped to "" so that both outcomes compare with
        // the same column.
        EXPECT_EQ(r.Failure ? r.Failure->Instruction : "", c.message) << c.in;
    }
}

TEST(ServerChecksTest, FieldRulesBetweenLoadEditAndSave) {
    // Ticking SSL moves the port to 563 when it still holds 119, but leaves a chosen port such as
    // 8119. Unticking gives 119 for both 563 and 8119, so the two directions do not mirror each
    // other.
    EXPECT_EQ(SslPort(true, "119"), "563");
    EXPECT_EQ(SslPort(true, "8119"), "8119");
    EXPECT_EQ(SslPort(false, "563"), "119");
    EXPECT_EQ(SslPort(false, "8119"), "119");

    // A blocked account opens on "Day" with Block Account ticked and saves as 3/0.
    TServerRecord row;
    row.ServerID = 7;
    row.ServerName = "n";
    row.ServerAddr = "a";
    row.Port = "119";
    row.UseSSL = true;
    row.LimitEnabled = true;
    // In the record a blocked account is a period value of its own; in the dialog it is a separate
    // flag beside the period. FieldsFromRecord splits the two and RecordFromFields joins them, and
    // the block must survive the round trip.
    row.LimitCutoff = kCutoffBlockAccount;
    row.DLLimit = 900;
    row.Authenticate = false;
    TServerDialogFields f = FieldsFromRecord(row);
    EXPECT_TRUE(f.BlockAccount);
    EXPECT_EQ(f.LimitCutoff, kCutoffDay);
    EXPECT_EQ(f.Port, "563");  // loading the ticked SSL box applies its rule
    EXPECT_EQ(f.ResetHour, "0");
    EXPECT_EQ(f.ResetDOW, "1");
    ASSERT_FALSE(CheckServerFields(f));
    TServerRecord saved = RecordFromFields(f, 7);
    EXPECT_EQ(saved.LimitCutoff, kCutoffBlockAccount);
    EXPECT_EQ(saved.ResetParam, 0);
    EXPECT_EQ(saved.DLLimit, 900);

    // An unticked SSL box on load leaves an unusual port alone.
    row.UseSSL = false;
    row.Port = "8119";
    row.LimitCutoff = kCutoffMonth;
    // The record has one ResetParam for the three periods. Loading puts it in the field of the
    // stored period, here 15 as the day of the month, and ResetHour gets its default.
    row.ResetParam = 15;
    f = FieldsFromRecord(row);
    // SslPort(false, "8119") would give "119", so loading must not apply the unticking rule.
    // Otherwise opening and saving an unchanged server would alter its port.
    EXPECT_EQ(f.Port, "8119");
    EXPECT_EQ(f.ResetDay, "15");
    EXPECT_EQ(f.ResetHour, "0");

    // Texts are trimmed, the login is kept as typed, unticked login stored NULL.
    f = Valid();
    f.ServerName = " News ";
    f.Authenticate = true;
    f.UserID = " me ";
    f.Password = " secret ";
    // The fields did not pass through CheckServerFields here, so the trimming is RecordFromFields'
    // own work.
    saved = RecordFromFields(f, 0);
    EXPECT_EQ(saved.ServerName, "News");
    EXPECT_EQ(saved.UserID, " me ");
    EXPECT_EQ(saved.Password, " secret ");
    f.Authenticate = false;
    saved = RecordFromFields(f, 0);
    EXPECT_FALSE(saved.UserID.has_value());

    // Only the address, the retry settings and the login bring the notice.
    const TServerEditBaseline base = BaselineOf(Valid());
    struct Change {
        std::function<void(TServerDialogFields&)> apply;
        bool notice;
    } changes[] = {
        {[](auto& x) { x.Port = "563"; }, false},
        {[](auto& x) { x.ServerName = "Other"; }, false},
        {[](auto& x) { x.MaxConnections = 9; }, false},
        {[](auto& x) { x.ServerAddress = "other.example"; }, true},
        {[](auto& x) { x.RetryLimit = 4; }, true},
        {[](auto& x) { x.RetryTimer = 61; }, true},
        {[](auto& x) { x.UserID = "u"; }, true},
        {[](auto& x) { x.Password = "p"; }, true},
    };
    for (const Change& c : changes) {
        // Each row changes one field of a new copy, so its result rests on that field alone. The
        // login counts even though Authenticate is unticked in Valid().
        TServerDialogFields x = Valid();
        c.apply(x);
        EXPECT_EQ(NeedsChangeNotice(base, x), c.notice);
    }

    // 0 and 20 have wordings of their own. 11 is tested because an ending chosen by the last digit
    // alone would give "11st".
    EXPECT_EQ(PriorityItemCaption(0), "0 - No Alternates");
    EXPECT_EQ(PriorityItemCaption(1), "1 - Search this server 1st");
    EXPECT_EQ(PriorityItemCaption(3), "3 - Search this server 3rd");
    EXPECT_EQ(PriorityItemCaption(11), "11 - Search this server 11th");
    EXPECT_EQ(PriorityItemCaption(20), "20 - Search this server last");
}

}  // namespace
}  // namespace cvp
