// The settings dialog's OK without the window, on a real table of both
// engines and a real cvp.ini: which rows change, what cvp.ini holds (read
// back by Python's configparser), what is refused, and what a failing
// statement leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/text/Cipher.h"
#include "core/text/HeaderWords.h"
#include "schema/MySqlSchemaCompare.h"
#include "schema/Schema108.h"
#include "settings/CipherKeys.h"
#include "settings/CvpIni.h"
#include "settings/DbSettingsStore.h"
#include "settings/SettingsCommit.h"
#include "settings/SettingsLoader.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::MySqlCreate;
using cvp::test::TempDir;
using cvp::test::TestDatabase;
namespace fs = std::filesystem;

namespace {

// Gives each test its own database, temporary folder and cvp.ini. opened_ is the snapshot the
// dialog was opened with; a test takes dialog values from Shown(), alters them, hands them to
// CommitSettings together with opened_ and ctx_, and then compares the table and the ini with what
// they held before.
class Commit : public ::testing::TestWithParam<Engine> {
protected:
    // The steps build on each other: the table must exist before the store loads from it, and the
    // snapshot must be complete before a test asks for Shown().
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(GetParam(), "commit");
        ASSERT_TRUE(db_->Ok());
        conn_ = db_->Open();
        // The ADS engine gets the whole schema from the SQLite statements, MySQL just the settings
        // table, which is all that these tests touch there.
        if (GetParam() == Engine::ADS) {
            for (const auto& sql : SqliteCreateSchema()) conn_->ExecRaw(sql);
        } else {
            conn_->ExecRaw(MySqlCreate(*FindSchemaTable("settings")));
        }
        store_ = std::make_unique<DbSettingsStore>(*conn_);
        LoadOptions o;
        o.Secrets = SettingsSecretCipher();
        auto loaded = LoadSettings(*store_, o);
        opened_ = *loaded.Values;
        // The folders are moved below the temporary directory, since a commit creates folders and
        // must not do so elsewhere on the machine.
        PresetFolders(opened_, dir_.Path().string() + "/");
        opened_.PicFolder = opened_.AudFolder = opened_.VidFolder = opened_.GenFolder = (dir_ / "Download").string();
        // The saved bandwidth limit of the limiter dialog.
        conn_->ExecRaw("update settings set SettingValue='640' where SettingName='MaxKBitsPerSecond'");
        // The row was changed behind the snapshot's back, so the member is set by hand to keep
        // both in step. The update changes an existing row at most, which is why it comes after
        // the load.
        opened_.MaxKBitsPerSecond = 640;
        // No cvp.ini exists at this point, and opening it here must not create one: the refusal
        // test checks that the file is still absent.
        ini_ = std::make_unique<IniFile>(dir_ / "cvp.ini");
        // The context holds plain pointers; the fixture keeps ownership. The hooks that move
        // bodies and headers stay unset unless a test fills them in.
        ctx_.Conn = conn_.get();
        ctx_.Store = store_.get();
        ctx_.Cipher = SettingsSecretCipher();
        ctx_.Ini = ini_.get();
    }

    // The dialog as the window fills it from the snapshot.
    DialogValues Shown() const {
        // Several boxes show the opposite of their member, so a test that wants such a row changed
        // has to change the box and not the member in Values.
        DialogValues v;
        v.Values = opened_;
        v.SkipGroupingBox = !opened_.GroupApply;
        v.NoItalicsBox = !opened_.TCUseItalics;
        v.NewSessionSkipBox = !opened_.NewSessionData;
        v.TopPostBox = opened_.PostCursorTop;
        // The box is ticked just when top posting is on too. With PostCursorTop false it shows
        // false, whatever PostInsertLine holds.
        v.InsertLineBox = opened_.PostCursorTop && opened_.PostInsertLine;
        // Index 0 is SOCKS4 and 1 is SOCKS4A; any other text, an empty one included, falls to
        // index 2.
        v.ProxyVersionIndex = opened_.ProxyVersion == "SOCKS4" ? 0 : opened_.ProxyVersion == "SOCKS4A" ? 1 : 2;
        v.ProxyPortText = std::to_string(opened_.ProxyPort);
        v.GlobalExpirationIndex = opened_.GlobalAutoExpire;
        v.CharSetName = CharsetCodeToName(opened_.GlobalCharSet);
        // Box i belongs to slot i of the slot table, for sounds and folders alike. The fixed
        // numbers in the tests, such as FolderBoxes[7], rest on that order.
        for (std::size_t i = 0; i < kSoundCount; ++i) v.SoundBoxes[i] = opened_.*SoundSlots()[i].Member;
        for (std::size_t i = 0; i < kFolderCount; ++i) v.FolderBoxes[i] = opened_.*FolderSlots()[i].Member;
        return v;
    }

    // Takes the whole table as name and value. NULL is written as "<NULL>" so that a row turning
    // from NULL to an empty text counts as a change.
    std::map<std::string, std::string> Dump() {
        std::map<std::string, std::string> rows;
        Query q(*conn_);
        q.SQL.Add("select SettingName, SettingValue from settings");
        for (q.Open(); !q.Eof(); q.Next())
            rows[q.Fields(0).AsString()] = q.Fields(1).IsNull() ? "<NULL>" : q.Fields(1).AsString();
        return rows;
    }

    // Names the rows that differ in either direction: the first loop finds new and altered rows,
    // the second those that vanished. With a = {X: 1, Y: 2} and b = {X: 1, Z: 3} the result is {Y,
    // Z}.
    static std::set<std::string> Changed(const std::map<std::string, std::string>& a,
                                         const std::map<std::string, std::string>& b) {
        std::set<std::string> out;
        for (const auto& [k, v] : b) {
            auto it = a.find(k);
            if (it == a.end() || it->second != v) out.insert(k);
        }
        for (const auto& [k, v] : a)
            if (!b.count(k)) out.insert(k);
        return out;
    }

    // cvp.ini as Python's configparser reads it: "section.key=value" lines.
    std::map<std::string, std::string> ParsedIni() {
        // The parser's defaults would get in the way: it lower-cases keys unless optionxform is
        // replaced, treats % in values as interpolation, and in strict mode rejects duplicate
        // keys.
        const std::string script =
            "import configparser,sys\n"
            "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
            "c.optionxform=str\n"
            "c.read(sys.argv[1],encoding='utf-8')\n"
            "for s in c.sections():\n"
            "  for k,v in c.items(s): print(s+'.'+k+'='+v)\n";
        test::WriteFile(dir_ / "read.py", script);
        int status = -1;
        const std::string out = test::RunCommand(std::string(test::SystemPython()) + " " + (dir_ / "read.py").string() +
                                                     " " + (dir_ / "cvp.ini").string(),
                                                 &status);
        EXPECT_EQ(status, 0);
        std::map<std::string, std::string> m;
        std::size_t i = 0;
        while (i < out.size()) {
            std::size_t e = out.find('\n', i);
            // The last line may lack its newline; the end of the output then closes it.
            if (e == std::string::npos) e = out.size();
            const std::string line = out.substr(i, e - i);
            // Cutting at the first equals sign keeps a value whole that contains more of them.
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
            i = e + 1;
        }
        return m;
    }

    // Members are destroyed in reverse order, so the store goes before its connection, the
    // connection before the database, and the folder last.
    TempDir dir_{"cvpcommit"};
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<Connection> conn_;
    std::unique_ptr<DbSettingsStore> store_;
    std::unique_ptr<IniFile> ini_;
    Settings opened_;
    CommitContext ctx_;
};

// Changes values of many sorts at once, noting in expected the row each should reach, and then
// checks the table, the ini, the returned snapshot and a fresh load against one another.
TEST_P(Commit, ControlChangesReachExactlyTheirRowsAndCvpIni) {
    const auto before = Dump();
    DialogValues v = Shown();
    Settings& s = v.Values;
    std::set<std::string> expected;
    // Toggling relative to the loaded value makes a real change whatever the default is, and notes
    // the row in the same step.
    auto flip = [&](bool Settings::*m, const char* row) {
        s.*m = !(s.*m);
        expected.insert(row);
    };
    flip(&Settings::LoadLastView, "LoadLastView");
    flip(&Settings::AutoRetry, "AutoRetry");
    flip(&Settings::MinToTray, "MinToTray");
    flip(&Settings::AutoRetrieve, "AutoRetrieve");
    flip(&Settings::DisplayRateAsKBS, "DisplayRateAsKBS");
    flip(&Settings::ShowAge, "ShowAge");
    flip(&Settings::UseProxy, "UseProxy");
    flip(&Settings::ProxyAuthenticate, "ProxyAuthenticate");
    flip(&Settings::CommLogEnabled, "CommLogEnabled");
    flip(&Settings::ShowGridLines, "ShowGridLines");
    flip(&Settings::ForumStyleSort, "ForumStyleSort");
    flip(&Settings::NGAbbreviations, "NGAbbreviations");
    flip(&Settings::DblClickQueueThread, "DblClickQueueThread");
    flip(&Settings::MissingHeaders, "MissingHeaders");
    flip(&Settings::StatusBarErrors, "StatusBarErrors");
    // The inverted boxes.
    v.SkipGroupingBox = !v.SkipGroupingBox;
    // The box was changed, not the member: the row receives the opposite of the box.
    expected.insert("GroupApply");
    v.NoItalicsBox = !v.NoItalicsBox;
    expected.insert("TCUseItalics");
    v.NewSessionSkipBox = !v.NewSessionSkipBox;
    expected.insert("NewSessionData");
    // Top posting with the blank line.
    v.TopPostBox = true;
    v.InsertLineBox = true;
    // A row is expected to change only if it was not already Yes; the loaded defaults decide that.
    if (!opened_.PostCursorTop) expected.insert("PostCursorTop");
    if (!opened_.PostInsertLine) expected.insert("PostInsertLine");
    // Numbers at their bounds.
    s.HeaderRequestSize = 100000000;
    // These sit on the accepted side of limits in the refusal test, where a batch size of 999 and
    // a rollback of 21 are turned away. Each value must also differ from the loaded default, or
    // its row would be expected to change and would not.
    s.HeaderBatchSize = 1000;
    s.RollBack = 20;
    s.GroupCharCount = 100;
    s.SmallMsgSize = 100;
    s.MRULimit = 0;
    s.LowDisk = 0;
    s.WrapColumn = 72;
    s.CTimeout = 2000;
    s.RTimeout = 120000;
    // Picks whichever order is not the current one, so that the change is real.
    s.QDLOrder = opened_.QDLOrder == 0 ? 1 : 0;
    for (const char* r : {"HeaderRequestSize", "HeaderBatchSize", "RollBack", "GroupCharCount", "SmallMsgSize",
                          "MRULimit", "LowDisk", "WrapColumn", "CTimeout", "RTimeout", "QDLOrder"})
        expected.insert(r);
    // Texts, kept with their backticks, backslashes and quotes; trimmed.
    s.Attribution = "  On <Date>, `<Name>` wrote: C:\\x 'q'  ";
    s.ReplyPrefix = " |";
    s.ProxyHost = " proxy.example ";
    s.ProxyLogin = "user";
    s.ProxyPassword = "p@ss`w\\rd";
    s.IonFormat = "%s% - %p%";
    for (const char* r : {"Attribution", "ReplyPrefix", "ProxyHost", "ProxyLogin", "ProxyPassword", "IonFormat"})
        expected.insert(r);
    // Port outside the range, socks 4A, a character set, a colour, a font.
    v.ProxyPortText = "70000";
    // Index 1 has to arrive in the row as the text SOCKS4A.
    v.ProxyVersionIndex = 1;
    v.CharSetName = "Cyrillic characters";
    s.MsgBackground = 0x00123456;
    s.ViewerQuoteFontItal = !opened_.ViewerQuoteFontItal;
    s.ViewerNFOFontSize = 13;
    for (const char* r : {"ProxyVersion", "GlobalCharSet", "MsgBackground", "ViewerQuoteFontItal", "ViewerNFOFontSize"})
        expected.insert(r);
    // The port text 70000 is replaced by 1080, so the row changes only if another port was loaded.
    if (opened_.ProxyPort != 1080) expected.insert("ProxyPort");
    // INI-only values.
    s.LoginPrompt = false;
    // These have no place in expected: if one of them were written to a row, the comparison of
    // changed rows would fail.
    s.ConfirmOnExit = false;
    s.ThemeIndex = 14;
    // A page below zero is stored as 0.
    v.Page = -1;
    // The upper-case extension must be accepted, and the file has to exist, since a missing sound
    // file is refused.
    const fs::path wav = dir_ / "Chime.WAV";
    test::WriteFile(wav, "RIFF");
    v.SoundBoxes[0] = "  " + wav.string() + " ";
    v.FolderBoxes[0] = "  " + (dir_ / "Pics").string() + "/ ";
    v.FolderBoxes[4] = "   ";  // the temp folder: left as it was
    // Neither batch nor inner exists yet, so the commit has to create both levels.
    v.FolderBoxes[7] = (dir_ / "batch/inner").string() + "/";
    // An empty text means something else here than for the temp folder: this key is written with
    // an empty value, while the temp folder's key is not written at all.
    v.FolderBoxes[8] = "";

    const CommitOutcome out = CommitSettings(v, opened_, ctx_);
    ASSERT_EQ(out.Result, CommitOutcome::Status::Done) << (out.Message ? out.Message->Box.instruction : "");
    EXPECT_FALSE(out.Message);
    const auto after = Dump();
    // Comparing whole sets catches a row that was missed as well as one that was touched without
    // cause.
    EXPECT_EQ(Changed(before, after), expected);
    // This row belongs to the limiter dialog, so a commit must leave the saved limit alone.
    EXPECT_EQ(after.at("MaxKBitsPerSecond"), "640");
    EXPECT_EQ(after.at("Attribution"), "On <Date>, `<Name>` wrote: C:\\x 'q'");
    // The published snapshot must carry the trimmed text too, or the running program and the table
    // would disagree until the next start.
    EXPECT_EQ(out.Values->Attribution, "On <Date>, `<Name>` wrote: C:\\x 'q'");
    EXPECT_EQ(after.at("ProxyHost"), "proxy.example");
    EXPECT_EQ(after.at("ProxyPort"), "1080");
    EXPECT_EQ(after.at("ProxyVersion"), "SOCKS4A");
    EXPECT_EQ(after.at("GlobalCharSet"), "204");
    EXPECT_EQ(after.at("GroupApply"), opened_.GroupApply ? "No" : "Yes");
    EXPECT_NE(after.at("ProxyPassword").find(kSecretMarker), std::string::npos) << "stored in the clear";
    // Toggling NGAbbreviations calls for the reload and the new QDLOrder for waking the queue; the
    // after-effects test shows each of them alone.
    EXPECT_TRUE(out.ReloadWorkgroups);
    EXPECT_TRUE(out.WakeQueue);
    EXPECT_TRUE(fs::is_directory(dir_ / "batch/inner"));

    // cvp.ini through an independent reader.
    auto ini = ParsedIni();
    // The login flag is stored enciphered under its own key, so it is deciphered before comparing;
    // the entries below are plain text.
    EXPECT_EQ(DecipherText(LoginCipherKey(), ini.at("Login.Option")), "No");
    EXPECT_EQ(ini.at("Shutdown.ConfirmOnExit"), "0");
    EXPECT_EQ(ini.at("MainPosition.Theme"), "14");
    EXPECT_EQ(ini.at("Settings.Page"), "0");
    EXPECT_EQ(ini.at("Sounds.CVPStartup"), wav.string());
    // A sound left without a file still gets its key, with an empty value.
    EXPECT_EQ(ini.at("Sounds.Disconnected"), "");
    EXPECT_EQ(ini.at("Folders.PicFolder"), (dir_ / "Pics").string());
    EXPECT_EQ(ini.count("Folders.TempFolder"), 0u);
    EXPECT_EQ(ini.at("Folders.UserBatchPath"), (dir_ / "batch/inner").string());
    EXPECT_EQ(ini.at("Folders.GlobalIonPath"), "");
    // The sound keys in their order.
    std::vector<std::string> keys = ini_->ReadSection("Sounds");
    // Stops on a wrong count, because the loop below indexes keys by slot.
    ASSERT_EQ(keys.size(), kSoundCount);
    for (std::size_t i = 0; i < kSoundCount; ++i) EXPECT_EQ(keys[i], SoundSlots()[i].Key);

    // A fresh start reads back the published snapshot.
    LoadOptions o;
    // The same cipher is needed as for writing, or the stored passwords would not read back as
    // typed.
    o.Secrets = SettingsSecretCipher();
    auto again = LoadSettings(*store_, o);
    Settings reread = *again.Values;
    // Presets come before the ini keys are read, so that stored folders win. A folder without a
    // key in cvp.ini, as the temp folder here, keeps its preset.
    PresetFolders(reread, dir_.Path().string() + "/");
    reread.PicFolder = reread.AudFolder = reread.VidFolder = reread.GenFolder = (dir_ / "Download").string();
    ReadLoginKeys(*ini_, reread);
    ReadStartupKeys(*ini_, reread);
    // Comparing the text forms lets one loop cover rows of different member types.
    for (const SettingDef& def : SettingsCatalogue())
        EXPECT_EQ(ValueText(def, reread), ValueText(def, *out.Values)) << def.Name;
    // The login flag is left out of the text comparison and checked as a plain bool below.
    for (const IniKeyDef& def : IniSettingKeys())
        if (def.Kind != IniKind::LoginFlag) {
            EXPECT_EQ(IniSettingText(def, reread), IniSettingText(def, *out.Values)) << def.Key;
        }
    EXPECT_EQ(reread.LoginPrompt, false);
}

// Runs bad inputs one at a time from a fresh dialog. Many lie one step outside a limit, such as
// 4999 and 100000001 for the request size, so a limit that shifts by one shows up either here or
// in the accepted values after the loop.
TEST_P(Commit, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(DialogValues&)> change;
        const char* instruction;
    };
    const fs::path wav = dir_ / "ok.wav";
    test::WriteFile(wav, "RIFF");
    const std::vector<Case> cases = {
        {"low disk -1", [](DialogValues& v) { v.Values.LowDisk = -1; }, "Invalid low disk threshold value"},
        {"request 4999", [](DialogValues& v) { v.Values.HeaderRequestSize = 4999; }, "Invalid header request size value"},
        {"request 100000001", [](DialogValues& v) { v.Values.HeaderRequestSize = 100000001; },
         "Invalid header request size value"},
        {"batch 999", [](DialogValues& v) { v.Values.HeaderBatchSize = 999; }, "Invalid header batch size value"},
        {"batch 100001", [](DialogValues& v) { v.Values.HeaderBatchSize = 100001; }, "Invalid header batch size value"},
        {"rollback -1", [](DialogValues& v) { v.Values.RollBack = -1; }, "Invalid header rollback value"},
        {"rollback 21", [](DialogValues& v) { v.Values.RollBack = 21; }, "Invalid header rollback value"},
        {"group level -1", [](DialogValues& v) { v.Values.GroupLevel = -1; }, "Invalid grouping threshold value"},
        {"group level 101", [](DialogValues& v) { v.Values.GroupLevel = 101; }, "Invalid grouping threshold value"},
        {"char count 0", [](DialogValues& v) { v.Values.GroupCharCount = 0; }, "Invalid grouping character count value"},
        {"char count 101", [](DialogValues& v) { v.Values.GroupCharCount = 101; },
         "Invalid grouping character count value"},
        {"small 99", [](DialogValues& v) { v.Values.SmallMsgSize = 99; }, "Invalid small article size value"},
        {"small 100001", [](DialogValues& v) { v.Values.SmallMsgSize = 100001; }, "Invalid small article size value"},
        {"mru -1", [](DialogValues& v) { v.Values.MRULimit = -1; }, "Invalid MRU memory value"},
        {"mru 21", [](DialogValues& v) { v.Values.MRULimit = 21; }, "Invalid MRU memory value"},
        {"two bad: the first reported",
         [](DialogValues& v) {
             // The later check is broken first on purpose: the message must follow the order of
             // the checks, not the order in which the values were set.
             v.Values.MRULimit = 21;
             v.Values.RollBack = 21;
         },
         "Invalid header rollback value"},
        {"mp3", [&](DialogValues& v) { v.SoundBoxes[3] = (dir_ / "a.mp3").string(); }, "Invalid sound file"},
        {"no extension", [&](DialogValues& v) { v.SoundBoxes[3] = (dir_ / "wav").string(); }, "Invalid sound file"},
        {"dot in a folder only", [&](DialogValues& v) { v.SoundBoxes[3] = (dir_ / "x.wav/file").string(); },
         "Invalid sound file"},
        {"missing wav", [&](DialogValues& v) { v.SoundBoxes[14] = (dir_ / "gone.WAV").string(); },
         "Sound file does not exist"},
        {"host 201 bytes", [](DialogValues& v) { v.Values.ProxyHost = std::string(201, 'h'); }, "Value too long"},
        {"password 136 bytes", [](DialogValues& v) { v.Values.ProxyPassword = std::string(136, 'p'); },
         "Value too long"},
        {"tray 136 bytes", [](DialogValues& v) { v.Values.TrayPassword = std::string(136, 't'); }, "Value too long"},
        {"ion 201 bytes", [](DialogValues& v) { v.Values.IonFormat = std::string(201, 'i'); }, "Value too long"},
        {"batch folder under a file",
         [&](DialogValues& v) {
             // A regular file stands where the parent folder should be, so creating the folder
             // below it has to fail.
             test::WriteFile(dir_ / "afile", "x");
             v.FolderBoxes[7] = (dir_ / "afile/sub").string();
         },
         "Unable to create folder"},
    };
    const auto before = Dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogValues v = Shown();
        v.Values.AutoRetry = !v.Values.AutoRetry;  // a change that must not land
        // A valid sound goes along with the bad value: it must not reach cvp.ini either.
        v.SoundBoxes[0] = wav.string();
        c.change(v);
        const CommitOutcome out = CommitSettings(v, opened_, ctx_);
        EXPECT_EQ(out.Result, CommitOutcome::Status::Refused);
        ASSERT_TRUE(out.Message);
        EXPECT_EQ(out.Message->Box.instruction, c.instruction);
        EXPECT_FALSE(out.Values);
        EXPECT_EQ(Dump(), before);
        // The file must not even exist, which shows that no ini key was written before the
        // refusal.
        EXPECT_FALSE(fs::exists(dir_ / "cvp.ini"));
    }
    // The accepted bounds of the same fields pass.
    DialogValues v = Shown();
    // One step inside the refused values: 0 against -1, 5000 against 4999, 1 against 0, and 135
    // bytes against 136.
    v.Values.LowDisk = 0;
    v.Values.HeaderRequestSize = 5000;
    v.Values.GroupCharCount = 1;
    v.Values.ProxyPassword = std::string(135, 'p');
    v.SoundBoxes[3] = "  ";
    v.SoundBoxes[5] = wav.string();
    v.FolderBoxes[7] = (dir_ / "later").string();
    EXPECT_EQ(CommitSettings(v, opened_, ctx_).Result, CommitOutcome::Status::Done);
    // CommitSettings writes cleaned-up texts back into the dialog values it was given: the two
    // blanks have become an empty text.
    EXPECT_EQ(v.SoundBoxes[3], "");
}

// Makes the database fail halfway through the rows and checks that the rows written before the
// failure are undone and that cvp.ini was not touched.
TEST_P(Commit, AFailingStatementLeavesTableAndCvpIniAsTheyWere) {
    // Gives the ini some content first, so that the later comparison is between real texts and not
    // two missing files.
    ini_->WriteString("Shutdown", "ConfirmOnExit", "1");
    const std::string iniBefore = test::ReadFile(dir_ / "cvp.ini");
    conn_->ExecRaw("create table upd_count (n int)");
    conn_->ExecRaw("insert into upd_count values (0)");
    // The trigger counts updates and fails from the hundredth on. The commit changes two rows
    // here, so the count gets there only because it also updates rows whose value stays the same.
    // The engines need different statements to raise the error.
    if (GetParam() == Engine::ADS) {
        conn_->ExecRaw("create trigger fail100 before update on settings begin "
                       "update upd_count set n = n + 1; "
                       "select raise(abort, 'the hundredth update') where (select n from upd_count) >= 100; end");
    } else {
        conn_->ExecRaw("create trigger fail100 before update on settings for each row begin "
                       "update upd_count set n = n + 1; "
                       "if (select n from upd_count) >= 100 then "
                       "signal sqlstate '45000' set message_text = 'the hundredth update'; end if; end");
    }
    conn_->ExecRaw("update upd_count set n = 0");
    const auto before = Dump();
    DialogValues v = Shown();
    v.Values.AutoRetry = !v.Values.AutoRetry;
    v.Values.ShowStripes = !v.Values.ShowStripes;
    // An ini-only change: it would show in cvp.ini if that were written in spite of the failed
    // rows.
    v.Values.ThemeIndex = 3;
    const CommitOutcome out = CommitSettings(v, opened_, ctx_);
    EXPECT_EQ(out.Result, CommitOutcome::Status::Failed);
    ASSERT_TRUE(out.Message);
    // The trigger's own message must reach the user in the box.
    EXPECT_NE(out.Message->Box.content.find("hundredth"), std::string::npos) << out.Message->Box.content;
    EXPECT_FALSE(out.Values);
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(test::ReadFile(dir_ / "cvp.ini"), iniBefore);
    // A transaction left open would swallow whatever the program does next on this connection.
    EXPECT_FALSE(conn_->InTransaction());
}

// Checks which changes ask for follow-up work, with one setting changed per case.
TEST_P(Commit, AfterEffectsFollowRealChangesOnly) {
    struct Case {
        const char* name;
        std::function<void(DialogValues&)> change;
        bool reload, wake;
    };
    const std::vector<Case> cases = {
        {"nothing", [](DialogValues&) {}, false, false},
        {"abbreviations toggled once", [](DialogValues& v) { v.Values.NGAbbreviations = !v.Values.NGAbbreviations; },
         true, false},
        {"abbreviations toggled twice",
         [](DialogValues& v) {
             // Two toggles end at the opened value, so no reload may follow: the final values
             // count, not the clicks.
             v.Values.NGAbbreviations = !v.Values.NGAbbreviations;
             v.Values.NGAbbreviations = !v.Values.NGAbbreviations;
         },
         false, false},
        {"download order", [](DialogValues& v) { v.Values.QDLOrder = v.Values.QDLOrder == 0 ? 2 : 0; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The effects are judged against opened_, not the table. After the case that toggles once,
        // the row holds the toggled value; the next case writes the opened value back and must
        // still report no reload.
        DialogValues v = Shown();
        c.change(v);
        const CommitOutcome out = CommitSettings(v, opened_, ctx_);
        ASSERT_EQ(out.Result, CommitOutcome::Status::Done);
        EXPECT_EQ(out.ReloadWorkgroups, c.reload);
        EXPECT_EQ(out.WakeQueue, c.wake);
    }
}

// A refused commit must leave the dialog in a state from which a corrected folder goes through,
// with the other change still pending in the same values.
TEST_P(Commit, AnUncreatableBatchFolderThenAPassingRetry) {
    test::WriteFile(dir_ / "blocker", "x");
    DialogValues v = Shown();
    v.Values.AutoRetry = !opened_.AutoRetry;
    v.FolderBoxes[7] = (dir_ / "blocker/batch").string();
    CommitOutcome out = CommitSettings(v, opened_, ctx_);
    ASSERT_TRUE(out.Message);
    EXPECT_EQ(out.Message->Box.instruction, "Unable to create folder");
    // The batch folder's message ends with the path; for the other folders a reason follows.
    EXPECT_EQ(out.Message->Box.content,
              "Corvane Pro is not able to create the following folder:\r\r" + (dir_ / "blocker/batch").string());
    // The row still has its old value: the folder is tried before any row is kept.
    EXPECT_EQ(Dump().at("AutoRetry"), opened_.AutoRetry ? "Yes" : "No");
    v.FolderBoxes[7] = (dir_ / "batch").string() + "/";
    out = CommitSettings(v, opened_, ctx_);
    EXPECT_EQ(out.Result, CommitOutcome::Status::Done);
    // The outcome returns the folder as stored, without the trailing slash, for the window to
    // show.
    EXPECT_EQ(out.FolderBoxes[7], (dir_ / "batch").string());
    EXPECT_EQ(Dump().at("AutoRetry"), opened_.AutoRetry ? "No" : "Yes");
    // The "?" fallback tells a missing key apart from one with an empty value.
    EXPECT_EQ(ini_->ReadString("Folders", "UserBatchPath", "?"), (dir_ / "batch").string());
}

// A new download, temporary, bodies or headers folder that cannot be made
// is refused with the system's reason before anything is stored or moved.
TEST_P(Commit, AnUncreatableDownloadBodiesOrHeadersFolderIsRefusedWithItsReason) {
    test::WriteFile(dir_ / "blocker", "x");
    struct Case {
        // Position in FolderBoxes, paired with the name of the control that the message must point
        // to.
        std::size_t slot;
        const char* field;
    } cases[] = {{0, "edtPicDir"},     {1, "edtAudDir"},       {2, "edtVidDir"},       {3, "edtOtherDir"},
                 {4, "edtTempFolder"}, {5, "edtBodiesFolder"}, {6, "edtHeadersFolder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        DialogValues v = Shown();
        v.Values.AutoRetry = !opened_.AutoRetry;
        const std::string folder = (dir_ / "blocker/sub").string();
        v.FolderBoxes[c.slot] = folder;
        bool moved = false;
        // One hook serves both moves and reports success, so the flag alone shows whether either
        // was called.
        ctx_.MoveBodies = ctx_.MoveHeaderSpool = [&](const std::string&, const std::string&, std::string&) {
            moved = true;
            return true;
        };
        const CommitOutcome out = CommitSettings(v, opened_, ctx_);
        ASSERT_TRUE(out.Message);
        EXPECT_EQ(out.Message->Field, c.field);
        EXPECT_EQ(out.Message->Box.instruction, "Unable to create folder");
        const std::string lead = "Corvane Pro is not able to create the following folder:\r\r" + folder + "\r\r";
        const std::string& content = out.Message->Box.content;
        // The start must match exactly, and the next check wants more text after it: the reason
        // differs between systems, so just its presence is tested.
        ASSERT_EQ(content.compare(0, lead.size(), lead), 0) << content;
        EXPECT_GT(content.size(), lead.size()) << "no reason given";
        EXPECT_FALSE(out.Values);
        EXPECT_FALSE(moved);
        EXPECT_EQ(Dump().at("AutoRetry"), opened_.AutoRetry ? "Yes" : "No");
    }
}

// The move comes after the settings are accepted, so its failure gives a message but the result is
// still Done.
TEST_P(Commit, AFailedBodyMoveKeepsTheOldFolder) {
    DialogValues v = Shown();
    v.FolderBoxes[5] = (dir_ / "NewBodies").string();
    ctx_.MoveBodies = [](const std::string&, const std::string&, std::string& error) {
        error = "disk full";
        return false;
    };
    const CommitOutcome out = CommitSettings(v, opened_, ctx_);
    EXPECT_EQ(out.Result, CommitOutcome::Status::Done);
    ASSERT_TRUE(out.Message);
    EXPECT_NE(out.Message->Box.content.find("disk full"), std::string::npos);
    // Snapshot, dialog text and cvp.ini must agree on the old folder, because the bodies are still
    // there. If one of them named the new folder, bodies would be looked for where there are none.
    EXPECT_EQ(out.Values->BodiesPath, opened_.BodiesPath);
    EXPECT_EQ(out.FolderBoxes[5], opened_.BodiesPath);
    EXPECT_EQ(ini_->ReadString("Folders", "BodiesPath", "?"), opened_.BodiesPath);
}

INSTANTIATE_TEST_SUITE_P(Engines, Commit, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

// On MariaDB, the table as the program makes it (MyISAM), whose server ends
// the session in the middle of the rows (as KILL CONNECTION does).
class CommitOnMariaDb : public Commit {};

// MyISAM has no rollback, so unlike the failing statement above the rows written before the cut
// stay written. What matters here is that the connection recovers and that a second commit
// completes the work.
TEST_P(CommitOnMariaDb, ASessionEndedAtAWriteLeavesTheConnectionUsable) {
    conn_->ExecRaw("alter table settings engine=MyISAM");
    conn_->ExecRaw("create table upd_count (n int) engine=MyISAM");
    conn_->ExecRaw("insert into upd_count values (0)");
    // The test is for exactly 50, so the session is cut once; updates that came later would count
    // on from 51.
    conn_->ExecRaw("create trigger cut50 before update on settings for each row begin "
                   "update upd_count set n = n + 1; "
                   "if (select n from upd_count) = 50 then kill connection connection_id(); end if; end");
    DialogValues v = Shown();
    v.Values.AutoRetry = !v.Values.AutoRetry;
    CommitOutcome out = CommitSettings(v, opened_, ctx_);
    EXPECT_EQ(out.Result, CommitOutcome::Status::Failed);
    // The transaction state must be cleared although the server ended the session before a commit
    // or rollback could be answered.
    EXPECT_FALSE(conn_->InTransaction());
    // The next statement opens a new session: the windows go on.
    std::string n;
    EXPECT_NO_THROW({
        Query q(*conn_);
        q.SQL.Add("select n from upd_count");
        q.Open();
        n = q.Fields(0).AsString();
        q.Close();
    });
    // MyISAM keeps the count, and 50 shows that no further row was updated after the cut, for
    // instance through a silently reopened session.
    EXPECT_EQ(n, "50");
    conn_->ExecRaw("drop trigger cut50");
    // The same dialog values again: rows already written by the first attempt are simply written
    // once more.
    out = CommitSettings(v, opened_, ctx_);
    EXPECT_EQ(out.Result, CommitOutcome::Status::Done);
}

// Deriving from the fixture does not bring its tests along, so this runs the session test alone,
// on the one engine that has such sessions to end.
INSTANTIATE_TEST_SUITE_P(Engines, CommitOnMariaDb, ::testing::Values(Engine::MySQL), test::EngineName);

// A port counts from 1 to 65535; anything else shows as 1080 and is reported as not valid, so the
// caller can tell a typed 1080 from a substituted one. Blanks and leading zeros are dropped: "
// 0081" becomes 81.
TEST(CommitRules, PortTextsAndFolderTexts) {
    struct P {
        const char* text;
        const char* shown;
        bool valid;
    };
    for (const P& p : std::vector<P>{{"", "1080", false},
                                     {"   ", "1080", false},
                                     {"abc", "1080", false},
                                     {"70000", "1080", false},
                                     {"0", "1080", false},
                                     {"65535", "65535", true},
                                     {" 0081", "81", true},
                                     {"1", "1", true}}) {
        EXPECT_EQ(NormalisedPortText(p.text), p.shown) << p.text;
        EXPECT_EQ(ValidPortText(p.text), p.valid) << p.text;
    }
    struct F {
        const char* text;
        const char* stored;
    };
    // After trimming, a single trailing slash goes: "/a/b//" keeps one of its two. The root "/"
    // stays, since removing its slash would leave an empty text.
    for (const F& f : std::vector<F>{{" /a/b/ ", "/a/b"}, {"/a/b//", "/a/b/"}, {"/", "/"}, {"  ", ""}, {"a", "a"}})
        EXPECT_EQ(StoredFolderText(f.text), f.stored) << f.text;
}

// A name written twice or unknown to the catalogue would go unnoticed in the commit itself, so the
// list is checked here. It has 163 of the 188 catalogued rows; a row added to the dialog needs
// this count raised.
TEST(CommitRules, EveryRowIsCataloguedOnce) {
    std::set<std::string_view> seen;
    for (std::string_view name : CommitRowNames()) {
        EXPECT_NE(FindSetting(name), nullptr) << name;
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    EXPECT_EQ(CommitRowNames().size(), 163u);
    // The limiter dialog saves this row, and listing it here would let an OK overwrite the limit
    // with the opened value.
    EXPECT_EQ(seen.count("MaxKBitsPerSecond"), 0u);
}

// Covers sound texts that may carry arguments. The existing file keeps the space in its name,
// while "/x/none.wav -q" is cut before the argument; quotes mark a name with spaces and are
// removed.
TEST(CommitRules, SoundBoxFileNames) {
    TempDir d("cvpsound");
    const std::string spaced = (d / "my chime.wav").string();
    test::WriteFile(spaced, "RIFF");
    EXPECT_EQ(SoundFileName(spaced), spaced);
    EXPECT_EQ(SoundFileName("/x/none.wav -q"), "/x/none.wav");
    EXPECT_EQ(SoundFileName("\"/x/a b.wav\" arg"), "/x/a b.wav");
    EXPECT_EQ(SoundFileName(""), "");
}

}  // namespace
