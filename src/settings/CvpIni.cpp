/*
 * Maps cvp.ini to the program's settings through two constant tables. The first ties a section and
 * key to a member of Settings, and one reader and one writer convert the text by the entry's kind.
 * The second holds only default texts, for keys that are read as plain strings by section and
 * name. Folder keys fall back to what Settings already holds, so the folder presets have to be in
 * place before the start-up keys are read. The login flag is enciphered with the login key, so the
 * cipher keys have to be loaded before it is read or written.
 */
#include "settings/CvpIni.h"

#include <array>
#include <stdexcept>

#include "core/text/Cipher.h"
#include "core/base/Ascii.h"
#include "core/text/TextUtils.h"
#include "settings/CipherKeys.h"

namespace cvp {

namespace {

using K = IniKind;

// Compared in ReadIniSetting as well, where this section gets its own fallback rule.
constexpr std::string_view kFolders = "Folders";

// Each row gives section, key, member name, kind, default and field. The kind must fit the field's
// type: Text needs a std::string, OnOff and LoginFlag a bool, Number a std::int32_t. A mismatch
// still compiles, but std::get then throws std::bad_variant_access on the first read or write.
// Rows under kFolders are read as strings whatever their kind, and their default column is not
// used.
constexpr auto kKeys = std::to_array<IniKeyDef>({
    {"Login", "Option", "LoginPrompt", K::LoginFlag, "", &Settings::LoginPrompt},
    {"Shutdown", "ConfirmOnExit", "ConfirmOnExit", K::OnOff, "1", &Settings::ConfirmOnExit},
    {"MainPosition", "Theme", "ThemeIndex", K::Number, "0", &Settings::ThemeIndex},
    {"Sounds", "CVPStartup", "StartupSound", K::Text, "", &Settings::StartupSound},
    {"Sounds", "PaneMinimized", "PaneMinimizedSound", K::Text, "", &Settings::PaneMinimizedSound},
    {"Sounds", "PaneRestored", "PaneRestoredSound", K::Text, "", &Settings::PaneRestoredSound},
    {"Sounds", "OptimizeComplete", "OptimizeCompleteSound", K::Text, "", &Settings::OptimizeCompleteSound},
    {"Sounds", "StartScheduledTask", "StartScheduledTaskSound", K::Text, "", &Settings::StartScheduledTaskSound},
    {"Sounds", "PostError", "PostErrorSound", K::Text, "", &Settings::PostErrorSound},
    {"Sounds", "AttachQueueEmpty", "AttachQueueEmptySound", K::Text, "", &Settings::AttachQueueEmptySound},
    {"Sounds", "MessagesLoaded", "MessagesLoadedSound", K::Text, "", &Settings::MessagesLoadedSound},
    {"Sounds", "QRefreshComplete", "QRefreshCompleteSound", K::Text, "", &Settings::QRefreshCompleteSound},
    {"Sounds", "QIdleNoError", "QIdleNoErrorSound", K::Text, "", &Settings::QIdleNoErrorSound},
    {"Sounds", "QIdleWithError", "QIdleWithErrorSound", K::Text, "", &Settings::QIdleWithErrorSound},
    {"Sounds", "ConnInit", "ConnInitSound", K::Text, "", &Settings::ConnInitSound},
    {"Sounds", "ConnError", "ConnErrorSound", K::Text, "", &Settings::ConnErrorSound},
    {"Sounds", "Connected", "ConnectedSound", K::Text, "", &Settings::ConnectedSound},
    {"Sounds", "Disconnected", "DisconnectedSound", K::Text, "", &Settings::DisconnectedSound},
    {kFolders, "PicFolder", "PicFolder", K::Text, "", &Settings::PicFolder},
    {kFolders, "AudFolder", "AudFolder", K::Text, "", &Settings::AudFolder},
    {kFolders, "VidFolder", "VidFolder", K::Text, "", &Settings::VidFolder},
    {kFolders, "GenFolder", "GenFolder", K::Text, "", &Settings::GenFolder},
    {kFolders, "TempFolder", "TempFolder", K::Text, "", &Settings::TempFolder},
    {kFolders, "BodiesPath", "BodiesPath", K::Text, "", &Settings::BodiesPath},
    {kFolders, "HeaderPath", "HeaderPath", K::Text, "", &Settings::HeaderPath},
    {kFolders, "UserBatchPath", "UserBatchPath", K::Text, "", &Settings::UserBatchPath},
    {kFolders, "GlobalIonPath", "GlobalIonPath", K::Text, "", &Settings::GlobalIonPath},
    {"Settings", "DefaultPrinter", "DefaultPrinter", K::Text, "", &Settings::DefaultPrinter},
    {"Settings", "DefaultPaperSize", "DefaultPaperSize", K::Text, "Letter", &Settings::DefaultPaperSize},
    {"AutoDelete", "Exclusions", "AutoDeleteExclusions", K::Text, "", &Settings::AutoDeleteExclusions},
});

// Theme, DefaultPrinter, DefaultPaperSize, Option, ConfirmOnExit and Exclusions stand in kKeys
// too. ReadIniSetting takes its default from there and ReadCvpIni from here, so a changed default
// has to be changed in both tables. The same key name may occur in several sections with different
// values: "Server" is 120 under Connections, 160 under Servers and 100 under Workgroups.
constexpr auto kOtherKeys = std::to_array<IniKeyDefault>({
    {"BWLimiter", "Enabled", "1"},
    {"Connections", "CycleMode", "1"},
    {"Connections", "Server", "120"},
    {"Connections", "Status", "200"},
    {"ConnPosition", "Left", "0"},
    {"ConnPosition", "Top", "0"},
    {"ConnPosition", "Maximized", "0"},
    {"ConnPosition", "Monitor", "0"},
    {"ConnPosition", "Undock", "0"},
    {"ConnSize", "Width", "754"},
    {"ConnSize", "Height", "350"},
    {"DownloadedFiles", "SortIndex", "0"},
    {"DownloadedFiles", "SortDesc", "0"},
    {"DownloadedFiles", "FNameCol", "200"},
    {"DownloadedFiles", "ExtCol", "40"},
    {"DownloadedFiles", "LastSaveCol", "200"},
    {"DownloadedFiles", "SaveDateCol", "150"},
    {"DownloadedFiles", "StatusCol", "120"},
    {"DownloadedFiles", "MsgIDCol", "200"},
    {"EventLog", "Size", "2500"},
    {"ExecOnShutdown", "Enabled", "0"},
    {"ExecOnShutdown", "AppPath", ""},
    {"ExecOnShutdown", "Params", ""},
    {"ExecOnShutdown", "Purge", "0"},
    {"GetAllHeaders", "HeaderLimit", "1"},
    {"GetAllHeaders", "AlwaysKeepAll", "0"},
    {"GlobalSearch", "LastSort", "THREAD"},
    {"GlobalSearch", "ReverseSort", "0"},
    {"HeaderLoading", "NewOnly", "0"},
    {"HeaderLoading", "UnreadOnly", "0"},
    {"Hidden", "QStatus", "0"},
    {"Hidden", "QDescription", "0"},
    {"Hidden", "QAutoSave", "0"},
    {"Hidden", "QSize", "0"},
    {"Hidden", "QPriority", "0"},
    {"Hidden", "QExpiry", "0"},
    {"Hidden", "QServer", "0"},
    {"Hidden", "QMsgID", "0"},
    {"Hidden", "Lines", "0"},
    {"Hidden", "Parts", "0"},
    {"Hidden", "Size", "0"},
    {"Hidden", "Date", "0"},
    {"Hidden", "From", "0"},
    {"Hidden", "MsgID", "0"},
    {"Hidden", "Expires", "0"},
    {"Hidden", "Score", "0"},
    {"ImportExport", "LastPath", ""},
    {"ImportMsgs", "Subject", "350"},
    {"ImportMsgs", "From", "170"},
    {"ImportMsgs", "Date", "150"},
    {"ImportMsgs", "Expiry", "150"},
    {"ImportMsgs", "MsgID", "150"},
    {"ImportMsgs", "Score", "80"},
    {"ImportMsgs", "Size", "60"},
    {"ImportMsgs", "Lines", "60"},
    {"ImportMsgs", "Parts", "40"},
    {"MainPosition", "Top", "0"},
    {"MainPosition", "Left", "0"},
    {"MainPosition", "Maximized", "0"},
    {"MainPosition", "Layout", ""},
    {"MainPosition", "Theme", "0"},
    {"MainSize", "Width", "1000"},
    {"MainSize", "Height", "750"},
    {"MBoxExport", "Folder", ""},
    {"MessageList", "LimitOption", "0"},
    {"MessageList", "MarkAllReadPrompt", "1"},
    {"MessageList", "ColumnSortPrompt", "1"},
    {"MessageList", "IgnoreThreadPrompt", "1"},
    {"MoveMessages", "LastUsed", ""},
    {"MoveMessages", "SelectLast", "0"},
    {"Navigator", "LastView", "0"},
    {"NZBExport", "Folder", ""},
    {"NZBImport", "SortColumn", "SUBJECT"},
    {"NZBImport", "SortReverse", "0"},
    {"NZBImport", "PaneOption", "0"},
    {"NZBImport", "PaneAutoZoom", "0"},
    {"NZBImport", "AutoQueueInclude", "1"},
    {"Purge", "Option", "0"},
    {"Purge", "AutoOptimize", "0"},
    {"Queue", "Status", "120"},
    {"Queue", "Description", "250"},
    {"Queue", "Errors", "45"},
    {"Queue", "SaveDir", "200"},
    {"Queue", "Size", "80"},
    {"Queue", "Priority", "45"},
    {"Queue", "Expires", "120"},
    {"Queue", "Server", "120"},
    {"Queue", "Message-ID", "120"},
    {"Queue", "DeferAttachProcess", "0"},
    {"QueueWizard", "Priority", "4"},
    {"QueueWizard", "Hold", "0"},
    {"QueueWizard", "SourceOnly", "0"},
    {"QueueWizard", "AutoSaveText", "0"},
    {"QueueWizard", "PPRemember", "0"},
    {"QueueWizard", "PPLastUsed", "0"},
    {"QuickFilter", "Style", "0"},
    {"QuickFilter", "Filter", "Subject"},
    {"QuickQueue", "Default", "0"},
    {"QuickQueue", "PPRemember", "0"},
    {"QuickQueue", "PPLastUsed", "0"},
    {"Scheduler", "ExportPath", ""},
    {"SendMessage", "DefaultProfile", "0"},
    {"SendMessage", "Charset", "0"},
    {"SendMessage", "Codepage", "0"},
    {"SendPosition", "Top", "0"},
    {"SendPosition", "Left", "0"},
    {"SendSize", "Width", "599"},
    {"SendSize", "Height", "547"},
    {"Servers", "Status", "110"},
    {"Servers", "Server", "160"},
    {"Servers", "Downloaded", "120"},
    {"Servers", "Limit", "120"},
    {"Servers", "Total", "120"},
    {"Servers", "Enabled", "80"},
    {"Servers", "LastUpdate", "120"},
    {"Settings", "Page", "0"},
    {"Settings", "DefaultPrinter", ""},
    {"Settings", "DefaultPaperSize", "Letter"},
    {"SpellCheck", "Dictionary", "1"},
    {"SubfolderAutoGen", "SearchPattern", ""},
    {"SubfolderAutoGen", "FormatPattern", ""},
    {"System", "Priority", "2"},
    {"Tasks", "Disabled", "0"},
    {"Tasks", "Prompt", "1"},
    {"Updates", "LastCheck", "0"},
    {"WGAutomate", "SortOrder", "-1"},
    {"WGAutomate", "SortAsc", "1"},
    {"Workgroups", "Folders", "250"},
    {"Workgroups", "Server", "100"},
    {"Workgroups", "LastUpdate", "120"},
    {"Workgroups", "Expiry", "100"},
    {"Workgroups", "MsgCount", "90"},
    {"Workgroups", "High", "100"},
    {"Workgroups", "Low", "100"},
    {"Workgroups", "Status", "120"},
    {"Workgroups", "LastNewHeader", "120"},
    {"Login", "Option", ""},
    {"Shutdown", "ConfirmOnExit", "1"},
    {"AutoDelete", "Exclusions", ""},
});

// Joins with exactly one slash: "/data" and "/data/" both give "/data/Temp" for "Temp". An empty
// data folder gives the bare name, which is a relative path.
std::string FolderText(const std::filesystem::path& dataFolder, std::string_view name) {
    std::string folder = dataFolder.string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + std::string(name);
}

// An absent value means the prompt is on, which is why the table's default for this key can stay
// empty. Otherwise only the exact text "Yes" turns it on; "yes" or anything else reads as off.
bool LoginFlagFromText(const std::string& stored) {
    if (stored.empty()) return true;
    // A value that does not decipher is compared as it stands.
    return DecipherText(LoginCipherKey(), stored) == "Yes";
}

}  // namespace

std::filesystem::path CvpIniPath(const std::filesystem::path& dataFolder) { return dataFolder / "cvp.ini"; }

// The span views a constant table with static lifetime, so callers may keep it, as they may keep
// the pointers from FindIniSetting.
std::span<const IniKeyDef> IniSettingKeys() { return kKeys; }

// Matches the member name, not the ini key, and the case counts: "ThemeIndex" finds the entry
// whose key is "Theme", while "Theme" finds nothing.
const IniKeyDef* FindIniSetting(std::string_view member) {
    for (const auto& def : kKeys)
        if (def.Member == member) return &def;
    return nullptr;
}

// Overwrites these five members whatever they held, so it has to run before ReadStartupKeys; run
// afterwards, it would discard the folders read from cvp.ini.
void PresetFolders(Settings& settings, const std::filesystem::path& dataFolder) {
    settings.TempFolder = FolderText(dataFolder, "Temp");
    settings.BodiesPath = FolderText(dataFolder, "Bodies");
    settings.HeaderPath = FolderText(dataFolder, "Headers");
    // This preset is the data folder itself, without trailing slashes: "/data//" becomes "/data".
    // The size check keeps the root folder "/" from shrinking to an empty string.
    std::string batch = dataFolder.string();
    while (batch.size() > 1 && batch.back() == '/') batch.pop_back();
    settings.UserBatchPath = batch;
    // No preset here, so a missing key leaves this path empty.
    settings.GlobalIonPath.clear();
}

// Gives the download folder to each save folder that is still blank and returns the names of those
// it filled. With PicFolder set to "/pics", the other three blank and "/dl" passed in, PicFolder
// stays and the result is AudFolder, VidFolder, GenFolder. A blank download folder changes nothing
// and returns an empty list. The returned views point at string literals, so they outlive the
// call.
std::vector<std::string_view> PresetSaveFolders(Settings& settings, const std::string& downloadFolder) {
    std::vector<std::string_view> set;
    if (Trim(downloadFolder).empty())
        return set;
    const std::pair<std::string_view, std::string Settings::*> folders[] = {{"PicFolder", &Settings::PicFolder},
                                                                           {"AudFolder", &Settings::AudFolder},
                                                                           {"VidFolder", &Settings::VidFolder},
                                                                           {"GenFolder", &Settings::GenFolder}};
    for (const auto& [name, member] : folders) {
        if (!Trim(settings.*member).empty())
            continue;
        // Trim serves only the blank test; the folder is stored exactly as passed.
        settings.*member = downloadFolder;
        set.push_back(name);
    }
    return set;
}

void ReadIniSetting(const IniFile& ini, const IniKeyDef& def, Settings& settings) {
    // The member's present value is the fallback, so a missing folder key keeps the preset made
    // from the data folder. A constant in the table could not express that, as the data folder is
    // known only at run time.
    if (def.Section == kFolders) {
        std::string& member = settings.*std::get<std::string Settings::*>(def.Field);
        member = ini.ReadString(def.Section, def.Key, member);
        return;
    }
    const std::string text = ini.ReadString(def.Section, def.Key, def.Default);
    switch (def.Kind) {
        case K::Text: settings.*std::get<std::string Settings::*>(def.Field) = text; break;
        // Only "1" counts as on; "true" or "01" reads as off.
        case K::OnOff: settings.*std::get<bool Settings::*>(def.Field) = text == "1"; break;
        case K::LoginFlag: settings.*std::get<bool Settings::*>(def.Field) = LoginFlagFromText(text); break;
        // Text that is no number, or one outside 32 bits, gives the default: for ThemeIndex both
        // "abc" and "3000000000" end as 0. The default of a Number entry must itself parse and
        // fit, because its result is cast without a second check.
        case K::Number: {
            std::int64_t value = 0;
            if (!TryTextToInt64(text, value) || value < INT32_MIN || value > INT32_MAX)
                TryTextToInt64(def.Default, value);
            settings.*std::get<std::int32_t Settings::*>(def.Field) = static_cast<std::int32_t>(value);
            break;
        }
    }
}

// Reads the two members that ReadStartupKeys leaves out, so they can be read at a different time.
// Both lookups are dereferenced unchecked: these member names must stay in kKeys.
void ReadLoginKeys(const IniFile& ini, Settings& settings) {
    ReadIniSetting(ini, *FindIniSetting("LoginPrompt"), settings);
    ReadIniSetting(ini, *FindIniSetting("ConfirmOnExit"), settings);
}

// Skips exactly the pair that ReadLoginKeys handles; a member moved from one function to the other
// has to be changed in both, or it is read twice or not at all.
void ReadStartupKeys(const IniFile& ini, Settings& settings) {
    for (const auto& def : kKeys)
        if (def.Member != "LoginPrompt" && def.Member != "ConfirmOnExit") ReadIniSetting(ini, def, settings);
}

// The reverse of ReadIniSetting: the text made here reads back as the same value, as long as the
// login key has not changed in between.
std::string IniSettingText(const IniKeyDef& def, const Settings& settings) {
    switch (def.Kind) {
        case K::Text: return settings.*std::get<std::string Settings::*>(def.Field);
        case K::OnOff: return settings.*std::get<bool Settings::*>(def.Field) ? "1" : "0";
        case K::Number: return std::to_string(settings.*std::get<std::int32_t Settings::*>(def.Field));
        // Off has to be written as an enciphered "No", not as an empty value, because
        // LoginFlagFromText takes empty text as on.
        case K::LoginFlag:
            return EncipherText(LoginCipherKey(), settings.*std::get<bool Settings::*>(def.Field) ? "Yes" : "No");
    }
    // Reached only by a kind without a case above; a new IniKind needs a case here and in
    // ReadIniSetting.
    return {};
}

// Takes the Settings member name, as in "ThemeIndex", and stores that single value under its
// section and key. A name outside kKeys throws before anything is written.
void WriteIniSetting(IniFile& ini, const Settings& settings, std::string_view member) {
    const IniKeyDef* def = FindIniSetting(member);
    if (!def) throw std::invalid_argument("Not kept in cvp.ini: " + std::string(member));
    ini.WriteString(def->Section, def->Key, IniSettingText(*def, settings));
}

// The page has no member in Settings, so it bypasses kKeys. Unreadable text or a number beyond 32
// bits gives page 0, but a negative number is passed on, so the caller has to check it against the
// pages it has.
std::int32_t ReadSettingsPage(const IniFile& ini) {
    std::int64_t page = 0;
    if (!TryTextToInt64(ini.ReadString("Settings", "Page", "0"), page) || page < INT32_MIN || page > INT32_MAX)
        return 0;
    return static_cast<std::int32_t>(page);
}

void WriteSettingsPage(IniFile& ini, std::int32_t page) { ini.WriteString("Settings", "Page", std::to_string(page)); }

std::span<const IniKeyDefault> CvpIniKeyDefaults() { return kOtherKeys; }

// Section and key are compared without regard to ASCII case, unlike the exact match in
// FindIniSetting, and the first matching row wins. nullopt means the key is not listed, which
// differs from a listed key whose default is empty, such as ImportExport LastPath.
std::optional<std::string_view> CvpIniDefault(std::string_view section, std::string_view key) {
    for (const auto& k : kOtherKeys)
        if (SameTextAscii(k.Section, section) && SameTextAscii(k.Key, key)) return k.Default;
    return std::nullopt;
}

// A key that is neither in the file nor in kOtherKeys reads as empty text. This holds for the
// Sounds and Folders keys, which only kKeys lists: read here, a missing TempFolder gives no
// preset, so folders should come from Settings.
std::string ReadCvpIni(const IniFile& ini, std::string_view section, std::string_view key) {
    return ini.ReadString(section, key, CvpIniDefault(section, key).value_or(""));
}

}  // namespace cvp
