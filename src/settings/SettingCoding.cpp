/*
 * Turns settings values into the text they are stored as and back again. ParseInteger does the
 * reading for 32-bit integers, 64-bit byte counts and colours given as numbers; ColorFromText
 * tries the name table first and then reaches it through IntFromText. Unreadable numbers and
 * colours give nullopt, while the two flag readers accept whatever text they get and differ in the
 * answer that unknown text yields. The functions keep no state, so they can be called in any
 * order.
 */
#include "settings/SettingCoding.h"
#include "core/base/Ascii.h"
#include "core/text/TextUtils.h"

#include <array>
#include <cstdio>
#include <limits>
#include <utility>

namespace cvp {

namespace {

struct ColorName {
    std::string_view Name;
    TColor Value;
};

// The search runs in this order, so the first match wins both ways.
constexpr std::array<ColorName, 52> kColorNames{{
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen},
    {"clSkyBlue", clSkyBlue},
    {"clCream", clCream},
    {"clMedGray", clMedGray},
    {"clActiveBorder", clActiveBorder},
    {"clActiveCaption", clActiveCaption},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clBackground", clBackground},
    {"clBtnFace", clBtnFace},
    {"clBtnHighlight", clBtnHighlight},
    {"clBtnShadow", clBtnShadow},
    {"clBtnText", clBtnText},
    {"clCaptionText", clCaptionText},
    {"clDefault", clDefault},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clGrayText", clGrayText},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clHotLight", clHotLight},
    {"clInactiveBorder", clInactiveBorder},
    {"clInactiveCaption", clInactiveCaption},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clInfoBk", clInfoBk},
    {"clInfoText", clInfoText},
    {"clMenu", clMenu},
    {"clMenuBar", clMenuBar},
    {"clMenuHighlight", clMenuHighlight},
    {"clMenuText", clMenuText},
    {"clNone", clNone},
    {"clScrollBar", clScrollBar},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clWindowText", clWindowText},
}};

// Parses the integer forms shared by integers, byte counts and colours.
// `bits` is the width of the result. A decimal text must fit the signed
// range; a hexadecimal one may use every bit and is taken as that bit
// pattern (so "$FFFFFFFF" is -1 in 32 bits), as stored colours need.
std::optional<std::int64_t> ParseInteger(std::string_view text, int bits) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    // The sign comes before the hexadecimal mark, so "-$10" is -16 while "$-10" fails at the '-'.
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Blank text, a bare sign, "$" and "0x" all end here, so the loop below has at least one
    // character to judge.
    if (i >= text.size()) return std::nullopt;

    const std::uint64_t signedMax = (std::uint64_t{1} << (bits - 1)) - 1;
    // Shifting a 64-bit value by 64 is undefined, hence the separate 64-bit case. A negative
    // decimal may be one larger, so "-2147483648" fits 32 bits and "2147483648" does not.
    const std::uint64_t limit = hex ? (bits == 64 ? std::numeric_limits<std::uint64_t>::max()
                                                  : (std::uint64_t{1} << bits) - 1)
                                    : signedMax + (negative ? 1 : 0);
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int d = hex ? HexDigitValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0) return std::nullopt;
        // Tests before multiplying, so that magnitude cannot wrap. For "2147483648" in 32 bits the
        // last step has magnitude 214748364 against (2147483647 - 8) / 10 = 214748363, and the
        // text is refused.
        if (magnitude > (limit - static_cast<std::uint64_t>(d)) / base) return std::nullopt;
        magnitude = magnitude * base + static_cast<std::uint64_t>(d);
    }
    // Two's complement of the bit pattern at the requested width.
    std::uint64_t bitsValue = negative ? (~magnitude + 1) : magnitude;
    if (bits < 64) {
        // Keeps the low bits and copies the sign bit upwards: "$80000005" in 32 bits becomes
        // -2147483643, which ColorFromText casts back to 0x80000005.
        bitsValue &= (std::uint64_t{1} << bits) - 1;
        if (bitsValue & (std::uint64_t{1} << (bits - 1))) bitsValue |= ~((std::uint64_t{1} << bits) - 1);
    }
    return static_cast<std::int64_t>(bitsValue);
}

}  // namespace

std::string FlagToText(bool value) { return std::string(value ? kYes : kNo); }

bool FlagFromText(std::string_view text) { return text == kYes; }

// Unknown text falls the other way from FlagFromText: "no" is true here, and "yes" is false there.
bool NoTestFlagFromText(std::string_view text) { return text != kNo; }

std::string IntToText(std::int32_t value) { return std::to_string(value); }

std::optional<std::int32_t> IntFromText(std::string_view text) {
    const auto v = ParseInteger(text, 32);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::string Int64ToText(std::int64_t value) { return std::to_string(value); }

std::optional<std::int64_t> Int64FromText(std::string_view text) { return ParseInteger(text, 64); }

// The returned view points into the string literals of kColorNames and stays valid for the whole
// run.
std::optional<std::string_view> ColorIdentifier(TColor color) {
    for (const auto& entry : kColorNames)
        if (entry.Value == color) return entry.Name;
    return std::nullopt;
}

std::string ColorToText(TColor color) {
    if (const auto name = ColorIdentifier(color)) return std::string(*name);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "$%08X", static_cast<unsigned>(color));
    return buffer;
}

std::optional<TColor> ColorFromText(std::string_view text) {
    for (const auto& entry : kColorNames)
        if (SameTextAscii(entry.Name, text)) return entry.Value;
    // A system colour written in decimal has to be negative: "-2147483643" is clWindow, while
    // "2147483653" exceeds the signed range.
    const auto v = IntFromText(text);
    if (!v) return std::nullopt;
    return static_cast<TColor>(*v);
}

// As the platform did: any value with the top bit set names a system colour.
bool IsSystemColor(TColor color) { return (color & 0x80000000u) != 0; }

int SystemColorIndex(TColor color) { return static_cast<int>(color & 0xFFu); }

bool IsGreyText(TColor color) { return color == clGrayText || color == clMedGray; }

TColor ColorToRGB(TColor color, const std::function<TColor(int index)>& systemColor) {
    // An empty std::function would throw when called, so without a lookup a system colour comes
    // back unresolved. clNone and clDefault have the top bit clear and also pass unchanged. The
    // mask drops the top byte of the looked-up value.
    if (IsSystemColor(color) && systemColor) return systemColor(SystemColorIndex(color)) & 0x00FFFFFFu;
    return color;
}

}  // namespace cvp
