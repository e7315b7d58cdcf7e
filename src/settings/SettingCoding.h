#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Text codings of the values kept in the table `settings`: flags, integers,
// 64-bit byte counts, colours and texts, both ways.

namespace cvp {

// A colour as the settings store it: an RGB value 0x00BBGGRR, a system
// colour 0x800000nn (nn = the system colour index), or one of the two
// special values clNone and clDefault.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clMaroon = 0x00000080;
inline constexpr TColor clGreen = 0x00008000;
inline constexpr TColor clOlive = 0x00008080;
inline constexpr TColor clNavy = 0x00800000;
inline constexpr TColor clPurple = 0x00800080;
inline constexpr TColor clTeal = 0x00808000;
inline constexpr TColor clGray = 0x00808080;
inline constexpr TColor clSilver = 0x00C0C0C0;
inline constexpr TColor clRed = 0x000000FF;
inline constexpr TColor clLime = 0x0000FF00;
inline constexpr TColor clYellow = 0x0000FFFF;
inline constexpr TColor clBlue = 0x00FF0000;
inline constexpr TColor clFuchsia = 0x00FF00FF;
inline constexpr TColor clAqua = 0x00FFFF00;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clMoneyGreen = 0x00C0DCC0;
inline constexpr TColor clSkyBlue = 0x00F0CAA6;
inline constexpr TColor clCream = 0x00F0FBFF;
inline constexpr TColor clMedGray = 0x00A4A0A0;
inline constexpr TColor clScrollBar = 0x80000000;
inline constexpr TColor clBackground = 0x80000001;
inline constexpr TColor clActiveCaption = 0x80000002;
inline constexpr TColor clInactiveCaption = 0x80000003;
inline constexpr TColor clMenu = 0x80000004;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clWindowFrame = 0x80000006;
inline constexpr TColor clMenuText = 0x80000007;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clCaptionText = 0x80000009;
inline constexpr TColor clActiveBorder = 0x8000000A;
inline constexpr TColor clInactiveBorder = 0x8000000B;
inline constexpr TColor clAppWorkSpace = 0x8000000C;
inline constexpr TColor clHighlight = 0x8000000D;
inline constexpr TColor clHighlightText = 0x8000000E;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clBtnShadow = 0x80000010;
inline constexpr TColor clGrayText = 0x80000011;
inline constexpr TColor clBtnText = 0x80000012;
inline constexpr TColor clInactiveCaptionText = 0x80000013;
inline constexpr TColor clBtnHighlight = 0x80000014;
inline constexpr TColor cl3DDkShadow = 0x80000015;
inline constexpr TColor cl3DLight = 0x80000016;
inline constexpr TColor clInfoText = 0x80000017;
inline constexpr TColor clInfoBk = 0x80000018;
inline constexpr TColor clHotLight = 0x8000001A;
inline constexpr TColor clGradientActiveCaption = 0x8000001B;
inline constexpr TColor clGradientInactiveCaption = 0x8000001C;
inline constexpr TColor clMenuHighlight = 0x8000001D;
inline constexpr TColor clMenuBar = 0x8000001E;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// The light blue of a focused selection under the newer look.
inline constexpr TColor kAeroHighlightColor = 0x00F0CDA7;

// Flags: "Yes" / "No".
inline constexpr std::string_view kYes = "Yes";
inline constexpr std::string_view kNo = "No";
std::string FlagToText(bool value);
// True exactly when the text is "Yes" (case-sensitive).
bool FlagFromText(std::string_view text);
// For the flags whose default is "Yes" and that test for "No": false exactly
// when the text is "No" (case-sensitive), true for any other text.
bool NoTestFlagFromText(std::string_view text);

// Integers: written in decimal; read in decimal with leading blanks and a
// sign allowed, or in hexadecimal after "$" or "0x". Nothing may follow the
// digits and the value must fit; otherwise nullopt.
std::string IntToText(std::int32_t value);
std::optional<std::int32_t> IntFromText(std::string_view text);
// Byte counts: the same, 64 bits wide.
std::string Int64ToText(std::int64_t value);
std::optional<std::int64_t> Int64FromText(std::string_view text);

// Colours. To text: the identifier of the colour table when the value has
// one ("clWindowText"), else "$" and eight upper-case hexadecimal digits
// ("$00F0CDA7"). From text: an identifier in any letter case, or an integer
// text (decimal, or "$" and hexadecimal); nullopt for anything else.
std::string ColorToText(TColor color);
std::optional<TColor> ColorFromText(std::string_view text);
// The identifier of a colour ("clRed"), or nullopt.
std::optional<std::string_view> ColorIdentifier(TColor color);

bool IsSystemColor(TColor color);
// The system colour index (0 to 255) of a system colour.
int SystemColorIndex(TColor color);
// The greys of text that matters less: the system's grey text and the
// medium grey. Where they are drawn they take a grey that reads on what is
// under them.
bool IsGreyText(TColor color);
// The RGB value 0x00BBGGRR to paint with: system colours are resolved
// through the given lookup (system colour index → RGB), every other value
// is returned unchanged.
TColor ColorToRGB(TColor color, const std::function<TColor(int index)>& systemColor);


}  // namespace cvp
