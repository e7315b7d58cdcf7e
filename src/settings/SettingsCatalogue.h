#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "settings/Settings.h"

// The catalogue of every row of the table `settings` that the program
// loads at start-up: name, coding, default and the member it fills, in load
// order. A first start on an empty table inserts the rows in this order.

namespace cvp {

// How a stored text becomes the in-memory value.
enum class SettingKind : std::uint8_t {
    Flag,             // true exactly when the text is "Yes"
    NoTestFlag,       // false exactly when the text is "No" (default "Yes")
    Integer,          // 32-bit; a text that is no number gives the default and is reported
    IntegerFallback,  // 32-bit; a text that is no number gives the default silently
    TimeoutMs,        // 32-bit milliseconds; no number or out of range (core/base/Timeouts.h) gives the default silently
    HighlightStyle,   // one byte, 0 to 2; anything else gives lhsFlat silently
    Color,            // colour text; a text that is no colour gives the default and is reported
    Text,             // as stored; NULL reads as empty
    TrimmedText,      // as stored, without blanks at both ends
    ByteCount,        // 64-bit; a text that is no number gives the default and is reported
};

// Where the default of a missing row comes from. Defaults that depend on the
// machine are worked out when the row is inserted and stored as worked out.
enum class DefaultRule : std::uint8_t {
    Literal,             // SettingDef::Default
    Null,                // the row is inserted with SQL NULL; the value is empty
    UIFontName,          // "Segoe UI" under the newer look (font installed), else "Tahoma"
    UIFontSize,          // 9 under the newer look, else 8
    ViewerFontName,      // "Calibri" under the newer look (font installed), else "Arial"
    ViewerFontSize,      // 10 under the newer look, else 8
    SelectedTextColor,   // clCaptionText under the newer look, else clHighlightText
    HighlightColor,      // the Aero light blue with the Aero style, else clHighlight
    ListHighlightStyle,  // "1" under the newer look, else "0"
    MsgBackground,       // the message list background as loaded just before
};

// Extra handling of a row.
inline constexpr std::uint8_t kSecret = 1;         // kept enciphered in the table
inline constexpr std::uint8_t kInsertOnWrite = 2;  // a write inserts the row when it is missing

using SettingField = std::variant<bool Settings::*, std::int32_t Settings::*, std::uint8_t Settings::*,
                                  TColor Settings::*, std::int64_t Settings::*, std::string Settings::*>;

struct SettingDef {
    std::string_view Name;  // SettingName, at most 20 characters
    SettingKind Kind;
    DefaultRule Rule;
    std::string_view Default;  // the stored default text when Rule is Literal
    SettingField Field;
    std::uint8_t Flags;

    bool IsSecret() const { return (Flags & kSecret) != 0; }
    bool InsertsOnWrite() const { return (Flags & kInsertOnWrite) != 0; }
};

// Every catalogued setting in load order.
std::span<const SettingDef> SettingsCatalogue();
// The catalogue row of a name (exact spelling), or nullptr.
const SettingDef* FindSetting(std::string_view name);

// The look of the machine, on which some defaults depend. On this platform
// the newer look is always on and the Aero style always off; the font names
// stay the stored Windows names and are mapped when fonts are made.
struct LookEnvironment {
    bool VistaLook = true;
    bool AeroStyleActive = false;
    bool SegoeUIInstalled = true;
    bool CalibriInstalled = true;
};

std::string UIFontName(const LookEnvironment& look);
std::int32_t UIFontSize(const LookEnvironment& look);
std::string DefaultViewerFontName(const LookEnvironment& look);
std::int32_t DefaultViewerFontSize(const LookEnvironment& look);
TColor HighlightColor(const LookEnvironment& look);

// The text a missing row receives (nullopt: SQL NULL). `loaded` holds the
// values of the rows before this one in load order.
std::optional<std::string> DefaultText(const SettingDef& def, const Settings& loaded, const LookEnvironment& look);

// Converts a stored text by the row's kind into its member. False when the
// text does not convert (the member is then left as it was).
bool ConvertText(const SettingDef& def, std::string_view text, Settings& settings);
// The member's value in its stored form (in clear for secrets).
std::string ValueText(const SettingDef& def, const Settings& settings);

// The catalogue defaults, as a first start on an empty table leaves them.
Settings DefaultSettings(const LookEnvironment& look = {});

}  // namespace cvp
