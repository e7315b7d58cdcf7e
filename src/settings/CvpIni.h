#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <variant>

#include "core/base/IniFile.h"
#include "settings/Settings.h"

// The per-user file cvp.ini in the data folder: the keys whose values live
// in Settings (login prompt, exit confirmation, theme, printer, folders,
// sounds, auto-delete exclusions), the settings dialog's page, and the
// defaults on read of every other key the program keeps there.
//
// Every user opens an IniFile on CvpIniPath(), reads or writes what it
// needs and lets it go; each write reaches the file at once.

namespace cvp {

std::filesystem::path CvpIniPath(const std::filesystem::path& dataFolder);

// How a key's text becomes the member's value.
enum class IniKind : std::uint8_t {
    Text,       // as stored
    OnOff,      // written "1" / "0"; exactly "1" is on
    Number,     // decimal; a text that is no number gives the default
    LoginFlag,  // "Yes" / "No" enciphered with LoginCipherKey; empty or missing is on
};

using IniField = std::variant<bool Settings::*, std::int32_t Settings::*, std::string Settings::*>;

struct IniKeyDef {
    std::string_view Section;
    std::string_view Key;
    std::string_view Member;  // the member of Settings, named like the global
    IniKind Kind;
    // The text read for a missing key. Ignored for the [Folders] keys, whose
    // read keeps the member's current value (PresetFolders) when missing.
    std::string_view Default;
    IniField Field;
};

// The keys held in Settings, section by section in the order the settings
// dialog writes them: [Login], [Shutdown], [MainPosition] Theme, [Sounds],
// [Folders], then [Settings] printer and paper, [AutoDelete].
std::span<const IniKeyDef> IniSettingKeys();
// The key of a member ("BodiesPath", "LoginPrompt"), or nullptr.
const IniKeyDef* FindIniSetting(std::string_view member);

// The folder values before cvp.ini is read: TempFolder, BodiesPath and
// HeaderPath under the data folder ("Temp", "Bodies", "Headers"),
// UserBatchPath the data folder itself without its trailing "/",
// GlobalIonPath empty. The four save folders are left as they are.
void PresetFolders(Settings& settings, const std::filesystem::path& dataFolder);

// The four save folders (PicFolder, AudFolder, VidFolder, GenFolder) that
// are empty (blank or white space) get `downloadFolder`: a save never
// resolves to "" and so to the file-system root. Returns the members set.
std::vector<std::string_view> PresetSaveFolders(Settings& settings, const std::string& downloadFolder);

// [Login] Option and [Shutdown] ConfirmOnExit: read before connecting.
void ReadLoginKeys(const IniFile& ini, Settings& settings);
// Every other key of IniSettingKeys(): read after the table settings.
void ReadStartupKeys(const IniFile& ini, Settings& settings);
// Reads one key into its member.
void ReadIniSetting(const IniFile& ini, const IniKeyDef& def, Settings& settings);
// Writes a member under its key in its coding. Throws std::invalid_argument
// for a member that is not kept in cvp.ini, std::system_error when the file
// cannot be written.
void WriteIniSetting(IniFile& ini, const Settings& settings, std::string_view member);
// The text a member is written as ([Login] Option: enciphered).
std::string IniSettingText(const IniKeyDef& def, const Settings& settings);

// [Settings] Page: the settings dialog's page; 0 when missing or no number.
std::int32_t ReadSettingsPage(const IniFile& ini);
void WriteSettingsPage(IniFile& ini, std::int32_t page);

// The fixed keys of cvp.ini with their defaults on read, for the windows
// that keep their state there. Not listed: the [Folders] keys (their
// default is the preset), the [Sounds] keys (empty), keys whose default is
// worked out by their user (the connections tree's task column) and the
// sections named at run time (toolbars, score menus).
struct IniKeyDefault {
    std::string_view Section;
    std::string_view Key;
    std::string_view Default;
};
std::span<const IniKeyDefault> CvpIniKeyDefaults();
// The listed default of a key (names compare without regard to case).
std::optional<std::string_view> CvpIniDefault(std::string_view section, std::string_view key);
// Reads a listed key with its listed default ("" for a key not listed).
std::string ReadCvpIni(const IniFile& ini, std::string_view section, std::string_view key);

}  // namespace cvp
