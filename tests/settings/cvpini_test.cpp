// cvp.ini: the keys kept in Settings, the enciphered login option, the
// cipher keys' passphrases, and the defaults of the other keys.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/text/Cipher.h"
#include "settings/CipherKeys.h"
#include "settings/CvpIni.h"
#include "support/TempDir.h"

using namespace cvp;

namespace {

// Checks the ini-file side of the settings against a real file in a temporary folder. A new folder
// and a new IniFile are made for each test, so keys written by one test are not seen by the next.
// Tests put keys into the file through WriteIniSetting or as raw text, read them back into a
// Settings and compare the fields. Startup() does that reading in one fixed order: folder presets,
// login keys, then the remaining startup keys. The cipher keys live outside the fixture and have
// to be reset around it.
class CvpIniTest : public ::testing::Test {
protected:
    // LoadCipherKeys changes what LoginCipherKey and PasswordCipherKey return to every caller. The
    // reset on both sides of a test keeps a passphrase loaded in one test from enciphering or
    // deciphering in another.
    CvpIniTest() : ini_(CvpIniPath(dir_.Path())) { ResetCipherKeys(); }
    ~CvpIniTest() override { ResetCipherKeys(); }

    // The data folder as the program names it, with its trailing "/".
    std::string DataFolder() const { return dir_.Path().string() + "/"; }

    // The presets come first because the readers leave a folder that has no key in the file as
    // they find it. Its default must therefore already be in s when they run.
    Settings Startup() {
        Settings s;
        PresetFolders(s, DataFolder());
        ReadLoginKeys(ini_, s);
        ReadStartupKeys(ini_, s);
        return s;
    }

    // Must stay declared before ini_: members are initialised in declaration order, and the
    // constructor builds ini_ from dir_.Path().
    test::TempDir dir_{"cvpini"};
    IniFile ini_;
};

TEST_F(CvpIniTest, WithoutAFileEveryKeyHasItsDefault) {
    const Settings s = Startup();
    EXPECT_FALSE(std::filesystem::exists(ini_.FileName()));
    EXPECT_TRUE(s.LoginPrompt);
    EXPECT_TRUE(s.ConfirmOnExit);
    EXPECT_EQ(s.ThemeIndex, 0);
    EXPECT_EQ(s.DefaultPrinter, "");
    EXPECT_EQ(s.DefaultPaperSize, "Letter");
    EXPECT_EQ(s.TempFolder, DataFolder() + "Temp");
    EXPECT_EQ(s.BodiesPath, DataFolder() + "Bodies");
    EXPECT_EQ(s.HeaderPath, DataFolder() + "Headers");
    // The one preset that is the data folder itself. It carries no trailing "/", unlike
    // DataFolder(), so the two strings are not interchangeable here.
    EXPECT_EQ(s.UserBatchPath, dir_.Path().string());
    EXPECT_EQ(s.GlobalIonPath, "");
    EXPECT_EQ(s.PicFolder, "");
    EXPECT_EQ(s.StartupSound, "");
    EXPECT_EQ(s.AutoDeleteExclusions, "");
    EXPECT_EQ(ReadSettingsPage(ini_), 0);
    EXPECT_EQ(ReadCvpIni(ini_, "MainSize", "Width"), "1000");
    EXPECT_FALSE(std::filesystem::exists(ini_.FileName()));  // reading creates nothing
}

TEST_F(CvpIniTest, EveryKeyReadsBackWhatWasWritten) {
    Settings s;
    s.LoginPrompt = false;
    s.ConfirmOnExit = false;
    s.ThemeIndex = 7;
    s.DefaultPrinter = "Office Laser";
    s.DefaultPaperSize = "A4";
    // The quotes are part of the value and close it without opening it, so a reader that strips
    // quotes at the ends would change the text.
    s.AutoDeleteExclusions = ".nfo,\".sfv files\"";
    int n = 0;
    for (const IniKeyDef& def : IniSettingKeys()) {
        // Field is a variant of member pointers; get_if yields null for the settings that are not
        // strings. Only strings still empty are filled, so the printer, paper size and exclusions
        // set above keep their values. The counter makes each text unique, the first ending in
        // "-0.wav", so two keys stored in each other's place would show up.
        if (auto* text = std::get_if<std::string Settings::*>(&def.Field); text && (s.*(*text)).empty())
            s.*(*text) = "/home/user/Corvane Pro/" + std::string(def.Key) + "-" + std::to_string(n++) + ".wav";
    }
    for (const IniKeyDef& def : IniSettingKeys()) WriteIniSetting(ini_, s, def.Member);
    WriteSettingsPage(ini_, 9);

    const Settings back = Startup();
    // The login option is enciphered afresh at every write; the rest reads
    // back as written.
    for (const IniKeyDef& def : IniSettingKeys())
        if (def.Kind != IniKind::LoginFlag) {
            EXPECT_EQ(IniSettingText(def, back), IniSettingText(def, s)) << def.Member;
        }
    EXPECT_FALSE(back.LoginPrompt);
    EXPECT_FALSE(back.ConfirmOnExit);
    EXPECT_EQ(back.ThemeIndex, 7);
    EXPECT_EQ(back.BodiesPath, s.BodiesPath);
    EXPECT_EQ(back.DisconnectedSound, s.DisconnectedSound);
    EXPECT_EQ(back.AutoDeleteExclusions, s.AutoDeleteExclusions);
    EXPECT_EQ(ReadSettingsPage(ini_), 9);

    // The codings as they stand in the file.
    const std::string text = test::ReadFile(ini_.FileName());
    EXPECT_NE(text.find("[Shutdown]\nConfirmOnExit=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[MainPosition]\nTheme=7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CVPStartup=/home/user/"), std::string::npos) << text;
    EXPECT_EQ(text.find("Option=No"), std::string::npos) << text;

    // LowDisk is a row of the settings table, not a key of cvp.ini. Such a name is refused with an
    // exception and not written to the file.
    EXPECT_THROW(WriteIniSetting(ini_, s, "LowDisk"), std::invalid_argument);
}

TEST_F(CvpIniTest, TheLoginOptionIsEncipheredAndReadLeniently) {
    Settings s;
    s.LoginPrompt = false;
    WriteIniSetting(ini_, s, "LoginPrompt");
    const std::string stored = ini_.ReadString("Login", "Option", "");
    EXPECT_EQ(DecipherText(LoginCipherKey(), stored), "No");
    EXPECT_NE(stored, "No");
    // Every write enciphers afresh.
    WriteIniSetting(ini_, s, "LoginPrompt");
    EXPECT_NE(ini_.ReadString("Login", "Option", ""), stored);

    struct Case {
        const char* value;  // nullptr: no key
        bool prompt;
    };
    // Case holds bare pointers, so yes, otherKey and stored must be named strings that live as
    // long as the loop over the table.
    const std::string yes = EncipherText(LoginCipherKey(), "Yes");
    const std::string otherKey = EncipherText(CipherKeyFromPassphrase("another phrase"), "Yes");
    const Case cases[] = {
        {nullptr, true},          // missing
        {"", true},               // present but empty
        {yes.c_str(), true},
        {stored.c_str(), false},
        {"Yes", true},            // not cipher text: compared as it stands
        {"No", false},
        {"yes", false},
        {"garbage!", false},
        {otherKey.c_str(), false},  // another key does not give "Yes"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        if (c.value) ini_.WriteString("Login", "Option", c.value);
        else ini_.DeleteKey("Login", "Option");
        Settings r;
        // Starts from the opposite of the expected answer, so a read that leaves the field
        // untouched fails. For the missing key this means the read itself has to set true; it does
        // not rely on the default in Settings.
        r.LoginPrompt = !c.prompt;
        ReadLoginKeys(ini_, r);
        EXPECT_EQ(r.LoginPrompt, c.prompt);
    }
}

TEST_F(CvpIniTest, NamesAnyCaseNumbersAndFoldersKeepTheirPresets) {
    // Section and key names are in the wrong case and the lines end in CR LF, yet the values must
    // be found without a stray CR. The two numbers are not numeric and have to read as 0.
    test::WriteFile(ini_.FileName(),
                    "[shutdown]\r\nconfirmonexit=0\r\n[SETTINGS]\r\npage=abc\r\n[mainposition]\r\ntheme=x\r\n"
                    "[folders]\r\nbodiespath=/srv/bodies\r\n[SOUNDS]\r\nconnerror=/snd/err.wav\r\n");
    Settings s;
    // No picfolder key is in the file, so this value has to survive both PresetFolders and the two
    // reads.
    s.PicFolder = "/home/user/Corvane Pro/Download";  // set by the upgrade before the read
    PresetFolders(s, DataFolder());
    ReadLoginKeys(ini_, s);
    ReadStartupKeys(ini_, s);
    EXPECT_FALSE(s.ConfirmOnExit);
    EXPECT_EQ(ReadSettingsPage(ini_), 0);
    EXPECT_EQ(s.ThemeIndex, 0);
    EXPECT_EQ(s.BodiesPath, "/srv/bodies");
    EXPECT_EQ(s.HeaderPath, DataFolder() + "Headers");
    EXPECT_EQ(s.PicFolder, "/home/user/Corvane Pro/Download");
    EXPECT_EQ(s.ConnErrorSound, "/snd/err.wav");

    // Only "1" is on.
    for (const char* text : {"1", "yes", "true", "01", " 1", ""}) {
        // The empty text is a key that is present, and it reads as off; a missing key leaves
        // ConfirmOnExit on. The login option differs, since an empty value there still means on.
        ini_.WriteString("Shutdown", "ConfirmOnExit", text);
        ReadLoginKeys(ini_, s);
        EXPECT_EQ(s.ConfirmOnExit, std::string(text) == "1") << text;
    }

    // A data folder given without its trailing "/" presets the same folders.
    Settings t;
    PresetFolders(t, dir_.Path());
    EXPECT_EQ(t.BodiesPath, DataFolder() + "Bodies");
    EXPECT_EQ(t.UserBatchPath, dir_.Path().string());
}

TEST_F(CvpIniTest, CipherKeysComeFromTheirPassphrasesOrTheBuiltInOnes) {
    const CipherKey builtInLogin = CipherKeyFromPassphrase(kDefaultLoginPassphrase);
    const CipherKey builtInPassword = CipherKeyFromPassphrase(kDefaultPasswordPassphrase);
    // No file exists yet, so both passphrases are missing and the load has to arrive at the
    // built-in keys.
    LoadCipherKeys(ini_);
    EXPECT_EQ(LoginCipherKey(), builtInLogin);
    EXPECT_EQ(PasswordCipherKey(), builtInPassword);

    ini_.WriteString("Security", "LoginKeyPhrase", "my login phrase");
    ini_.WriteString("security", "passwordkeyphrase", "   ");
    LoadCipherKeys(ini_);
    EXPECT_EQ(LoginCipherKey(), CipherKeyFromPassphrase("my login phrase"));
    EXPECT_EQ(PasswordCipherKey(), builtInPassword);  // blank: the built-in one

    // The secret cipher of the table follows the keys in force.
    const SecretCipher cipher = SettingsSecretCipher();
    // ProxyLogin goes with the login key, ProxyPassword and TrayPassword with the password key.
    // The result is bare cipher text that DecipherText takes as it stands, without the "{enc}"
    // mark that stored rows carry.
    const std::string login = cipher.Encipher("ProxyLogin", "newsuser");
    const std::string password = cipher.Encipher("ProxyPassword", "hunter2");
    EXPECT_EQ(DecipherText(CipherKeyFromPassphrase("my login phrase"), login), "newsuser");
    EXPECT_EQ(DecipherText(builtInPassword, password), "hunter2");
    EXPECT_EQ(DecipherText(builtInPassword, cipher.Encipher("TrayPassword", "lock")), "lock");
    EXPECT_EQ(cipher.Decipher("ProxyLogin", login), "newsuser");

    // Writing the other keys leaves the user's passphrase as it was and never
    // writes a built-in one.
    Settings s;
    for (const IniKeyDef& def : IniSettingKeys()) WriteIniSetting(ini_, s, def.Member);
    const std::string text = test::ReadFile(ini_.FileName());
    EXPECT_NE(text.find("LoginKeyPhrase=my login phrase"), std::string::npos);
    EXPECT_EQ(text.find(std::string(kDefaultLoginPassphrase)), std::string::npos);
    EXPECT_EQ(text.find(std::string(kDefaultPasswordPassphrase)), std::string::npos);

    // The file still holds the user's phrase at this point, so the reset must return to the
    // built-in key without reading the file.
    ResetCipherKeys();
    EXPECT_EQ(LoginCipherKey(), builtInLogin);
}

TEST_F(CvpIniTest, KeyTablesNameEveryKeyOnce) {
    std::set<std::string> members, keys;
    for (const IniKeyDef& def : IniSettingKeys()) {
        EXPECT_TRUE(members.insert(std::string(def.Member)).second) << def.Member;
        EXPECT_TRUE(keys.insert(std::string(def.Section) + "/" + std::string(def.Key)).second) << def.Key;
        // Compares addresses, not contents: the lookup has to return the entry of the same table
        // that IniSettingKeys() hands out, not a copy.
        EXPECT_EQ(FindIniSetting(def.Member), &def);
    }
    EXPECT_EQ(IniSettingKeys().size(), 30u);  // 3 + 15 sounds + 9 folders + 2 printer + exclusions
    std::set<std::string> listed;
    for (const IniKeyDefault& k : CvpIniKeyDefaults()) {
        std::string id = std::string(k.Section) + "/" + std::string(k.Key);
        // Ini names match in any case, so two entries that differ only in case would be the same
        // key; lowering the case first exposes them as duplicates. The cast to unsigned char is
        // needed because tolower is undefined for negative values.
        for (char& ch : id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(listed.insert(id).second) << id;
    }
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {{"Queue", "Message-ID", "120"},   {"wgautomate", "SORTORDER", "-1"},
                          {"NZBImport", "SortColumn", "SUBJECT"}, {"SendSize", "Height", "547"},
                          {"Shutdown", "ConfirmOnExit", "1"},  {"Settings", "DefaultPaperSize", "Letter"}};
    for (const Case& c : cases) EXPECT_EQ(CvpIniDefault(c.section, c.key), std::optional<std::string_view>(c.value));
    // This default depends on the data folder and comes from PresetFolders, so the table of fixed
    // defaults has no entry for it.
    EXPECT_EQ(CvpIniDefault("Folders", "BodiesPath"), std::nullopt);
    ini_.WriteString("queue", "message-id", "333");
    EXPECT_EQ(ReadCvpIni(ini_, "Queue", "Message-ID"), "333");
    // The queue section now exists but has no Errors key. The default applies per key, not per
    // section.
    EXPECT_EQ(ReadCvpIni(ini_, "Queue", "Errors"), "45");
}

TEST_F(CvpIniTest, PythonsConfigParserReadsTheFileAsWritten) {
    Settings s;
    PresetFolders(s, DataFolder());
    s.ConfirmOnExit = false;
    s.ThemeIndex = 3;
    s.DefaultPaperSize = "A4";
    s.StartupSound = "/usr/share/sounds/start up.wav";
    // The value contains the delimiter. The parser splits at the first "=", so the second one must
    // come back as part of the value.
    s.GlobalIonPath = "/srv/ion=files";
    for (const IniKeyDef& def : IniSettingKeys()) WriteIniSetting(ini_, s, def.Member);

    const auto script = dir_ / "read.py";
    // In strict mode a repeated section or key is an error, which makes the script exit with a
    // non-zero status. Setting optionxform to str stops the parser from lowering the key names.
    // Option is left out because its cipher text cannot be predicted.
    test::WriteFile(script,
                    "import configparser, sys\n"
                    "p = configparser.RawConfigParser(strict=True, delimiters=('=',))\n"
                    "p.optionxform = str\n"
                    "p.read(sys.argv[1], encoding='utf-8')\n"
                    "for s in p.sections():\n"
                    "    for k, v in p.items(s):\n"
                    "        if k != 'Option': print(s + '/' + k + '=' + v)\n");
    // Starts as a failure, so a status that was never filled in does not pass for success.
    int status = -1;
    const std::string out = test::RunCommand(std::string(test::SystemPython()) + " " + script.string() + " " +
                                                 ini_.FileName().string(),
                                             &status);
    ASSERT_EQ(status, 0) << out;
    std::string expected;
    // The parser prints in file order and this loop builds the text in table order, so the two
    // agree only while the keys of a section stand together in the table and are written in that
    // order. Empty settings count too: each must be in the file as a key with nothing after "=".
    for (const IniKeyDef& def : IniSettingKeys())
        if (def.Kind != IniKind::LoginFlag)
            expected += std::string(def.Section) + "/" + std::string(def.Key) + "=" + IniSettingText(def, s) + "\n";
    EXPECT_EQ(out, expected);
}

}  // namespace
