#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/IniFile.h"
#include "settings/FontPanels.h"

// Theme files (".cvt"): the menu theme, the list highlight style and the
// fonts and colours of the font pages in an INI text file of seven sections.

namespace cvp {

struct ThemeState {
    std::int32_t ThemeIndex = 0;      // 0 to 14, the items of the theme radio group
    std::int32_t HighlightStyle = 0;  // 0 "Flat (default)", 1 "Glass", 2 "Gradient"
    FontPanels Panels;
};

inline constexpr std::int32_t kLastThemeIndex = 14;
// Larger theme files are refused unread.
inline constexpr std::uintmax_t kMaxThemeFileSize = 1024 * 1024;

// The keys a save writes, in file order.
std::vector<IniWrite> ThemeWrites(const ThemeState& state);

// Writes the keys in one rewrite (other keys of an existing file stay; a
// new file appears whole, with CRLF line ends). Throws ThemeFileError "Unable to write to "
// + file when the file cannot be written.
class ThemeFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
void WriteThemeFile(const std::filesystem::path& file, const ThemeState& state);

struct ThemeLoadResult {
    enum class Status {
        Loaded,
        Refused,   // too large or not text: nothing was loaded
        BadValue,  // stopped at a bad colour or size; what came before it is loaded
    };
    Status Result = Status::Loaded;
    std::string Message;
    bool Ok() const { return Result == Status::Loaded; }
};
// Applies a theme file to `state` in the file's order. A face or colour
// that is missing or empty keeps its target, a size that reads as 0 keeps
// the size; a colour that does not convert, or a size the font dialog does
// not offer, stops the load there. Faces of a file that is not UTF-8 are
// read as Windows-1252.
ThemeLoadResult ReadThemeFile(const std::filesystem::path& file, ThemeState& state);

// Integer text of a theme file: decimal, or hexadecimal after "$" or
// "0x"; anything else counts as 0.
std::int32_t ThemeInteger(std::string_view text);

}  // namespace cvp
