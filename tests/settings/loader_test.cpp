/*
 * Runs the settings loader and writer against a real SQLite table in a temporary folder. The tests
 * seed raw rows through db_, call LoadSettings by way of the fixture's Load, and compare the
 * returned values with the texts left in the table and with the lines collected in errors_.
 * Several tests load more than once on the same table, since what one load inserted is what the
 * next one has to respect. Values are compared in their stored text form, so flags, numbers,
 * colours and strings go through one path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SqliteSettingsStore.h"
#include "settings/SettingsLoader.h"
#include "support/TempDir.h"

using namespace cvp;
using cvp::test::SqliteDb;
using cvp::test::SqliteSettingsStore;

namespace {

std::filesystem::path DataDir() { return std::filesystem::path(CVP_TEST_SOURCE_DIR) / "data"; }

// Renders one member through its catalogue entry, so a test table can hold its expected values as
// plain text. An unknown name is a test failure, but EXPECT lets the code run on, hence the empty
// string in place of following a null pointer.
std::string Value(const Settings& s, std::string_view name) {
    const SettingDef* def = FindSetting(name);
    EXPECT_NE(def, nullptr) << name;
    return def ? ValueText(*def, s) : std::string();
}

// The comparison walks the catalogue, so a member of Settings that has no catalogue entry is not
// covered by it.
void ExpectSameValues(const Settings& a, const Settings& b) {
    for (const auto& def : SettingsCatalogue()) EXPECT_EQ(ValueText(def, a), ValueText(def, b)) << def.Name;
}

// A stand-in for the stored-string cipher: hexadecimal of the bytes mixed
// with a key taken from the row name, and the input handed back when it is
// not cipher text, as the real one does.
SecretCipher TestCipher() {
    SecretCipher c;
    // The key byte depends on the length of the row name alone. For "ProxyPassword", 13
    // characters, it is 0x5A + 13 = 0x67, and the 'h' of "hunter2" (0x68) becomes 0x0F, written as
    // "0F". Names of equal length therefore share a key.
    c.Encipher = [](std::string_view name, const std::string& plain) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char ch : plain) {
            const unsigned char x = ch ^ static_cast<unsigned char>(0x5A + name.size());
            out += hex[x >> 4];
            out += hex[x & 15];
        }
        return out;
    };
    c.Decipher = [](std::string_view name, const std::string& text) {
        // Gives -1 for anything but the upper case digits that Encipher writes, so lower case
        // hexadecimal counts as clear text.
        auto nibble = [](char ch) { return ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1; };
        // Encipher writes two digits for each byte, so an empty or odd-length text cannot be its
        // work. "plain-old" has nine characters and leaves here unchanged.
        if (text.empty() || text.size() % 2) return text;
        std::string out;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
            // One bad digit rejects the whole text: the input goes back as it came, not the part
            // already converted.
            if (hi < 0 || lo < 0) return text;
            // The same exclusive-or undoes itself: "0F" under the key 0x67 gives 0x68 again, the
            // letter 'h'.
            out += static_cast<char>((hi << 4 | lo) ^ static_cast<unsigned char>(0x5A + name.size()));
        }
        return out;
    };
    return c;
}

class SettingsLoad : public ::testing::Test {
protected:
    // The table has to exist before a test seeds a row or loads, so it is created here, empty.
    SettingsLoad() : db_((dir_ / "Corvane.add").string()), store_(db_) { db_.CreateSettingsTable(); }

    // The options arrive by value, so setting ReportError replaces whatever reporter the caller
    // had, but in the copy only. Lines add up in errors_ over several loads; a test that wants the
    // lines of one load clears the vector first.
    SettingsLoadResult Load(LoadOptions options = {}) {
        options.ReportError = [this](const std::string& line) { errors_.push_back(line); };
        return LoadSettings(store_, options);
    }

    // Reads the row directly, past the loader, so a test sees what is really stored. A missing
    // row, a NULL and an empty text are three different answers, and the tests rely on telling
    // them apart.
    std::string Row(std::string_view name) {
        SqliteDb::Statement st(db_.Handle(), "select SettingValue from settings where SettingName = ?");
        st.Text(1, name);
        if (!st.Row()) return "<missing>";
        // sqlite3_column_text returns a null pointer for NULL, and a std::string must not be built
        // from one, so the type is asked first.
        if (sqlite3_column_type(st.Get(), 0) == SQLITE_NULL) return "<NULL>";
        return reinterpret_cast<const char*>(sqlite3_column_text(st.Get(), 0));
    }

    // Members are built in this order and destroyed in reverse: the folder must exist before the
    // database file is opened in it, and the store refers to the open database.
    test::TempDir dir_{"settings"};
    SqliteDb db_;
    SqliteSettingsStore store_;
    std::vector<std::string> errors_;
};

TEST_F(SettingsLoad, FirstLoadOnAnEmptyTableInsertsEveryRowWithItsDefaultInLoadOrder) {
    const SettingsLoadResult result = Load();
    const std::string dump = db_.Dump();
    const auto golden = DataDir() / "first_load.golden";
    // With CVP_UPDATE_GOLDEN set, the golden file is rewritten before it is read, so the
    // comparison below then matches by construction. Look at the changed file itself after such a
    // run.
    if (std::getenv("CVP_UPDATE_GOLDEN")) test::WriteFile(golden, dump);
    EXPECT_EQ(dump, test::ReadFile(golden));

    EXPECT_TRUE(result.FirstRun);
    EXPECT_FALSE(result.StoreFailed);
    EXPECT_TRUE(errors_.empty());
    // ASSERT, not EXPECT: the loop below indexes the catalogue with positions taken from Inserted,
    // so the sizes must agree first.
    ASSERT_EQ(result.Inserted.size(), SettingsCatalogue().size());
    for (std::size_t i = 0; i < result.Inserted.size(); ++i) EXPECT_EQ(result.Inserted[i], SettingsCatalogue()[i].Name);
    ExpectSameValues(*result.Values, DefaultSettings());

    const Settings& s = *result.Values;
    EXPECT_TRUE(s.BodiesAsFiles);
    EXPECT_TRUE(s.PPOrphanCheck);
    EXPECT_EQ(s.LowDisk, 500);
    EXPECT_EQ(s.ProxyVersion, "SOCKS5");
    EXPECT_EQ(s.ProxyHost, "");
    EXPECT_EQ(s.TrayPassword, "");
    EXPECT_EQ(s.ListHighlightStyle, lhsGlass);
    EXPECT_EQ(s.ServerHLTextColor, clCaptionText);
    EXPECT_EQ(s.ServerHLBackColor, clHighlight);
    EXPECT_EQ(s.SizeColor0, clWindow);
    // This is 10 * 1024 * 1024 * 1024 bytes, more than 32 bits can hold, so it also shows that the
    // member is wide enough.
    EXPECT_EQ(s.SizeRange4, 10737418240LL);
    EXPECT_TRUE(s.ViewerSigFontItalic);
    EXPECT_EQ(s.ViewerNFOFontSize, 9);
    EXPECT_EQ(s.MaxKBitsPerSecond, 0);
}

TEST_F(SettingsLoad, SecondLoadChangesNothingAndLeavesOtherRowsAlone) {
    // These three names are not in the catalogue: the load still inserts a full catalogue of rows
    // next to them.
    db_.PutRow("DBVersion", "108.0");
    db_.PutRow("EXEC.JPG", "Yes");
    db_.PutRow("ReplyServer-3", "1");
    const SettingsLoadResult first = Load();
    EXPECT_EQ(first.Inserted.size(), SettingsCatalogue().size());
    // rfind with position 0 can match at the start alone, so a result of 0 means the dump begins
    // with this text: the three foreign rows untouched, then the first row the loader added.
    EXPECT_EQ(db_.Dump().rfind("DBVersion\t\"108.0\"\nEXEC.JPG\t\"Yes\"\nReplyServer-3\t\"1\"\nNGAbbreviations\t", 0), 0u);

    const std::string before = db_.Dump();
    // The dump would look the same if a row were rewritten with its own text. SQLite's running
    // count of changed rows on the connection catches that too.
    const int changes = sqlite3_total_changes(db_.Handle());
    const SettingsLoadResult second = Load();
    EXPECT_EQ(sqlite3_total_changes(db_.Handle()), changes);
    EXPECT_EQ(db_.Dump(), before);
    EXPECT_TRUE(second.Inserted.empty());
    EXPECT_FALSE(second.FirstRun);
    EXPECT_TRUE(errors_.empty());
    ExpectSameValues(*second.Values, *first.Values);
}

TEST_F(SettingsLoad, StoredTextsAreReadByTheirKind) {
    struct Case {
        const char* name;
        const char* stored;  // nullptr: NULL
        const char* value;   // the member in its stored form
    };
    // The third column is what Value renders, not a copy of the stored text, so different
    // spellings meet in one form: "255" and "$000000FF" are the same number and both come out as
    // "clRed". The number -2147483635 is 0x8000000D read as a signed 32-bit value, which is
    // clHighlight.
    const Case cases[] = {
        // Flags: only "Yes" is true; the no-test flags are false only for "No".
        {"DisplayRateAsKBS", "yes", "No"},
        {"DisplayRateAsKBS", "Yes", "Yes"},
        {"GroupSegments", "yes", "No"},
        {"PPOrphanCheck", "", "Yes"},
        {"PPOptimize", nullptr, "Yes"},
        {"MMB_SKRead", "no", "Yes"},
        {"MMB_SKRead", "No", "No"},
        {"ViewerTextFontBold", "yes", "No"},
        // Integers with a fallback of their own fall back silently.
        {"CTimeout", "abc", "60000"},
        {"RTimeout", "", "30000"},
        // Time-outs out of range fall back too: 0 or below would fail every
        // connect that is not instant, a huge one never end a stalled read.
        {"CTimeout", "0", "60000"},
        {"CTimeout", "-1", "60000"},
        {"RTimeout", "86400000", "30000"},
        {"RTimeout", "5000", "5000"},
        {"QDLOrder", "x", "0"},
        {"ProxyPort", "abc", "1080"},
        {"LowDisk", "abc", "500"},
        {"GroupLevel", "", "85"},
        {"ServerFontSize", "big", "9"},
        {"ViewerTextFontSize", "abc", "10"},
        {"ViewerNFOFontSize", nullptr, "9"},
        {"WrapColumn", "72", "72"},
        {"ListHighlightStyle", "2", "2"},
        {"ListHighlightStyle", "abc", "0"},
        {"ListHighlightStyle", "7", "0"},
        // Colours in every form.
        {"ServerFontColor", "clRed", "clRed"},
        {"WGFontColor", "CLRED", "clRed"},
        {"MsgTextColor", "255", "clRed"},
        {"NavText", "$000000FF", "clRed"},
        {"SizeColor1", "$00acff91", "$00ACFF91"},
        {"QueueFontColor", "-2147483635", "clHighlight"},
        // Byte counts.
        {"SizeRange1", "2048", "2048"},
        {"SizeRange4", "21474836480", "21474836480"},
        // Texts.
        {"TrayPassword", " secret ", "secret"},
        {"ReplyPrefix", " > ", ">"},
        {"IonFormat", " %s%", " %s%"},
        {"Attribution", nullptr, ""},
        {"Attribution", " On <Date> ", " On <Date> "},
        {"ProxyVersion", "socks4a", "socks4a"},
        {"MaxKBitsPerSecond", "256", "256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + (c.stored ? c.stored : "NULL"));
        // The load of the previous case filled the table with defaults. Emptying it leaves the row
        // under test as the only one the loader finds.
        db_.Exec("delete from settings");
        errors_.clear();
        db_.PutRow(c.name, c.stored);
        const SettingsLoadResult result = Load();
        EXPECT_EQ(Value(*result.Values, c.name), c.value);
        // The text after << is evaluated only when the check fails, so front() is never called on
        // an empty vector.
        EXPECT_TRUE(errors_.empty()) << errors_.front();
        // The loader never rewrites a row it found.
        EXPECT_EQ(Row(c.name), c.stored ? c.stored : "<NULL>");
    }
}

// Unlike the silent fallbacks in the table above, these settings report each unusable text. The
// exponent form "1e6" counts as not a number.
TEST_F(SettingsLoad, TextsThatDoNotConvertGiveTheDefaultWithAnErrorLine) {
    db_.PutRow("SmallMsgSize", "abc");
    db_.PutRow("MsgLoadLimit", "1e6");
    db_.PutRow("MessageTrackColor", "clBogus");
    db_.PutRow("ViewerHeadFontColor", "grey");
    db_.PutRow("SizeRange2", "abc");
    db_.PutRow("MaxKBitsPerSecond", "fast");
    const SettingsLoadResult result = Load();
    const Settings& s = *result.Values;
    EXPECT_EQ(s.SmallMsgSize, 5000);
    EXPECT_EQ(s.MsgLoadLimit, 50000);
    EXPECT_EQ(s.MessageTrackColor, clRed);
    EXPECT_EQ(s.ViewerHeadFontColor, clMedGray);
    // 536870912 is 512 * 1024 * 1024.
    EXPECT_EQ(s.SizeRange2, 536870912);
    EXPECT_EQ(s.MaxKBitsPerSecond, 0);
    // Must stop the test on a mismatch, because the lines below index into errors_.
    ASSERT_EQ(errors_.size(), 6u);
    // The lines follow the order in which the loader meets the rows, not the order of seeding:
    // ViewerHeadFontColor was put fourth and is reported first.
    EXPECT_EQ(errors_[0], "Setting \"ViewerHeadFontColor\": \"grey\" is not a colour; the default \"clMedGray\" is used.");
    EXPECT_EQ(errors_[2], "Setting \"SizeRange2\": \"abc\" is not a number; the default \"536870912\" is used.");
    // The loader goes on: the rows after the bad ones are loaded and inserted.
    EXPECT_EQ(result.Inserted.size(), SettingsCatalogue().size() - 6);
    // The text that could not be read stays in the table; the default is used in memory only.
    EXPECT_EQ(Row("SmallMsgSize"), "abc");
    EXPECT_EQ(Row("Attribution"), "<NULL>");
}

// The flag hangs on this one row. The first load below finds the rest of the table empty and still
// does not count as a first run.
TEST_F(SettingsLoad, FirstRunIsTheMissingBodiesAsFilesRow) {
    db_.PutRow("BodiesAsFiles", "No");
    SettingsLoadResult result = Load();
    EXPECT_FALSE(result.FirstRun);
    EXPECT_FALSE(result.Values->BodiesAsFiles);

    // The opposite case: the other rows are all present from the first load, and the loss of this
    // one is enough to raise the flag.
    db_.Exec("delete from settings where SettingName = 'BodiesAsFiles'");
    result = Load();
    EXPECT_TRUE(result.FirstRun);
    EXPECT_TRUE(result.Values->BodiesAsFiles);
    EXPECT_EQ(result.Inserted, std::vector<std::string>{"BodiesAsFiles"});
    EXPECT_EQ(Row("BodiesAsFiles"), "Yes");
}

TEST_F(SettingsLoad, RunTimeDefaultsFollowTheLookAndTheLoadedListBackground) {
    // SizeColor0 has no row yet, so its default is worked out while loading, from the
    // MsgBackground value just read. Without this row it would be clWindow, as in the first test.
    db_.PutRow("MsgBackground", "$00E0E0E0");
    LoadOptions classic;
    classic.Look = LookEnvironment{false, false, false, false};
    SettingsLoadResult result = Load(classic);
    EXPECT_EQ(Row("SizeColor0"), "$00E0E0E0");
    EXPECT_EQ(result.Values->SizeColor0, 0x00E0E0E0u);
    EXPECT_EQ(Row("ServerFontName"), "Tahoma");
    EXPECT_EQ(Row("QueueFontSize"), "8");
    EXPECT_EQ(Row("ViewerTextFontName"), "Arial");
    EXPECT_EQ(Row("ViewerTextFontSize"), "8");
    EXPECT_EQ(Row("ViewerNFOFontName"), "Terminal");
    EXPECT_EQ(Row("ViewerNFOFontSize"), "8");
    EXPECT_EQ(Row("ListHighlightStyle"), "0");
    EXPECT_EQ(Row("MsgHLTextColor"), "clHighlightText");
    EXPECT_EQ(Row("MsgHLBackColor"), "clHighlight");

    // Stored choices hold on a machine with another look; a missing row takes
    // this machine's.
    db_.Exec("delete from settings where SettingName in ('NavHLBack', 'NavFontName')");
    LoadOptions aero;
    aero.Look = LookEnvironment{true, true, true, false};
    result = Load(aero);
    EXPECT_EQ(Row("NavHLBack"), "$00F0CDA7");
    EXPECT_EQ(result.Values->NavHLBack, kAeroHighlightColor);
    EXPECT_EQ(Row("NavFontName"), "Segoe UI");
    // The classic load stored "Tahoma", and that row wins over the new look; NavFontName, whose
    // row was deleted, gets "Segoe UI".
    EXPECT_EQ(result.Values->ServerFontName, "Tahoma");
    EXPECT_EQ(result.Values->ServerHLBackColor, clHighlight);
}

TEST_F(SettingsLoad, WritersOnlyUpdateExceptTheRowsThatInsertOnWrite) {
    Settings s = DefaultSettings();
    s.SortPrompt = false;
    s.MaxKBitsPerSecond = 512;
    s.PPOptimize = false;
    // The two lengths sit on either side of the limit: 201 characters are refused as too long
    // further down, 200 are written.
    s.Attribution = std::string(201, 'a');
    s.IonFormat = std::string(200, 'b');

    // Nothing exists yet: ordinary rows are not created by a write.
    EXPECT_EQ(WriteSetting(store_, s, "SortPrompt"), WriteOutcome::NoRow);
    EXPECT_EQ(Row("SortPrompt"), "<missing>");
    // The saved bandwidth limit and the power purge option are.
    EXPECT_EQ(WriteSetting(store_, s, "MaxKBitsPerSecond"), WriteOutcome::Written);
    EXPECT_EQ(Row("MaxKBitsPerSecond"), "512");
    EXPECT_EQ(WriteSetting(store_, s, "PPOptimize"), WriteOutcome::Written);
    EXPECT_EQ(Row("PPOptimize"), "No");
    EXPECT_EQ(WriteSetting(store_, s, "NoSuchSetting"), WriteOutcome::Unknown);

    // This load inserts the missing rows, which is what turns the SortPrompt write from NoRow into
    // Written.
    Load();
    EXPECT_EQ(WriteSetting(store_, s, "SortPrompt"), WriteOutcome::Written);
    EXPECT_EQ(Row("SortPrompt"), "No");
    EXPECT_EQ(WriteSetting(store_, s, "Attribution"), WriteOutcome::TooLong);
    // A write refused for its length leaves the row as the load inserted it.
    EXPECT_EQ(Row("Attribution"), "<NULL>");
    EXPECT_EQ(WriteSetting(store_, s, "IonFormat"), WriteOutcome::Written);

    // The saved limit is what the next start loads and throttles with.
    const SettingsLoadResult next = Load();
    EXPECT_EQ(next.Values->MaxKBitsPerSecond, 512);
    EXPECT_EQ(InitialBandwidthLimit(*next.Values), 512);
    EXPECT_FALSE(next.Values->PPOptimize);
    EXPECT_FALSE(next.Values->SortPrompt);

    // A negative stored limit must not reach the throttle; it becomes 0, the same as the default.
    db_.PutRow("MaxKBitsPerSecond", "-5");
    EXPECT_EQ(InitialBandwidthLimit(*Load().Values), 0);
}

TEST_F(SettingsLoad, SecretsAreStoredEncipheredAndValuesInClearStillRead) {
    LoadOptions options;
    options.Secrets = TestCipher();
    Load(options);
    // Empty secrets stay as inserted.
    EXPECT_EQ(Row("ProxyPassword"), "<NULL>");
    EXPECT_EQ(Row("TrayPassword"), "");

    Settings s = DefaultSettings();
    s.ProxyLogin = "newsuser";
    s.ProxyPassword = "hunter2";
    s.TrayPassword = "lock me";
    for (const char* name : {"ProxyLogin", "ProxyPassword", "TrayPassword"}) {
        EXPECT_EQ(WriteSetting(store_, s, name, options.Secrets), WriteOutcome::Written);
        const std::string stored = Row(name);
        // The marker at the start of the text is how a later load tells an enciphered value from
        // one in clear.
        EXPECT_EQ(stored.rfind("{enc}", 0), 0u) << stored;
        EXPECT_EQ(stored.find(Value(s, name)), std::string::npos) << stored;
    }
    SettingsLoadResult result = Load(options);
    EXPECT_EQ(result.Values->ProxyLogin, "newsuser");
    EXPECT_EQ(result.Values->ProxyPassword, "hunter2");
    EXPECT_EQ(result.Values->TrayPassword, "lock me");

    // Values an older version kept in clear read as they stand and are
    // enciphered where they lie; nothing else is rewritten.
    db_.PutRow("ProxyPassword", "plain-old");
    db_.PutRow("TrayPassword", " tray ");
    // Kept to show that the load enciphers the two clear rows below without altering one that is
    // already marked.
    const std::string loginRow = Row("ProxyLogin");
    result = Load(options);
    EXPECT_EQ(result.Values->ProxyPassword, "plain-old");
    EXPECT_EQ(result.Values->TrayPassword, "tray");
    EXPECT_EQ(Row("ProxyPassword").rfind("{enc}", 0), 0u);
    EXPECT_EQ(Row("ProxyLogin"), loginRow);
    // The second load reads the texts that the first one enciphered in place, so it covers the
    // whole way there and back.
    result = Load(options);
    EXPECT_EQ(result.Values->ProxyPassword, "plain-old");
    EXPECT_EQ(result.Values->TrayPassword, "tray");
    EXPECT_TRUE(errors_.empty());

    // A marked value that does not decipher is used as it stands and
    // reported without its text.
    db_.PutRow("ProxyPassword", "{enc}not cipher text");
    result = Load(options);
    EXPECT_EQ(result.Values->ProxyPassword, "{enc}not cipher text");
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "Setting \"ProxyPassword\": the stored value cannot be deciphered.");
}

TEST_F(SettingsLoad, WithoutACipherSecretsStayAsEntered) {
    // No Secrets are given, neither here nor to WriteSetting, so the text carries no marker and
    // later loads leave it alone.
    Load();
    Settings s = DefaultSettings();
    s.ProxyPassword = "hunter2";
    EXPECT_EQ(WriteSetting(store_, s, "ProxyPassword"), WriteOutcome::Written);
    EXPECT_EQ(Row("ProxyPassword"), "hunter2");
    EXPECT_EQ(Load().Values->ProxyPassword, "hunter2");
    EXPECT_EQ(Row("ProxyPassword"), "hunter2");
}

TEST_F(SettingsLoad, DatabaseErrorsAreReportedAndTheDefaultsUsed) {
    // A failing insert leaves nothing half-written and the defaults in force.
    db_.PutRow("BodiesAsFiles", "No");
    // The trigger lets reads through but aborts each insert, so the loader can read the table and
    // then fails as soon as it adds a missing row.
    db_.Exec("create trigger refuse before insert on settings begin select raise(abort, 'refused'); end");
    SettingsLoadResult result = Load();
    EXPECT_TRUE(result.StoreFailed);
    EXPECT_TRUE(result.Inserted.empty());
    EXPECT_FALSE(result.FirstRun);
    EXPECT_FALSE(result.Values->BodiesAsFiles);
    EXPECT_EQ(result.Values->SmallMsgSize, 5000);
    // Nearly the whole catalogue is missing, yet the failure is reported once, not once for each
    // row.
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("refused"), std::string::npos) << errors_[0];
    EXPECT_EQ(db_.Dump(), "BodiesAsFiles\t\"No\"\n");

    // An unreadable table: defaults, and no first-run question.
    errors_.clear();
    // From here on the read itself fails. The BodiesAsFiles row cannot be found now, but that must
    // not pass for a first run.
    db_.Exec("drop table settings");
    result = Load();
    EXPECT_TRUE(result.StoreFailed);
    EXPECT_FALSE(result.FirstRun);
    ExpectSameValues(*result.Values, DefaultSettings());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("reading the table settings failed"), std::string::npos) << errors_[0];
}

}  // namespace
