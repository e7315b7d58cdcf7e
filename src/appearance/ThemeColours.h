#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/ColourRules.h"

namespace cvp {

inline constexpr ColourValue kSysCaptionText = 0x80000009;
inline constexpr ColourValue kSysBtnShadow = 0x80000010;
inline constexpr ColourValue kSysBtnHighlight = 0x80000014;

enum class ThemeColourSet { System, SystemRaisedTitles, Adaptive, Grey, Light7, Light4, White, Scheme };

// One of the fifteen looks of menus and toolbars (`ThemeIndex` 0..14; the
// settings dialog holds their captions).
struct ThemeLook {
    const char* ToolbarTheme;  // the name the toolbar look goes by
    bool Texture;              // splitter buttons drawn as texture
    bool AutoHighlight;
    ThemeColourSet Set;
};
inline constexpr int kThemeCount = 15;
// Null outside 0..14.
const ThemeLook* ThemeOf(int index);

// The three colours a toolbar look publishes (face, shadow, light or
// highlight); the adaptive and scheme sets take theirs from them.
struct PublishedColours {
    ColourValue Face = kSysBtnFace;
    ColourValue Shadow = kSysBtnShadow;
    ColourValue Light = kSysBtnHighlight;
};

// The colours one set gives the four splitters, the filter box, the three
// title panels and the three outer panels.
struct ThemeColours {
    ColourValue SplitterColor = 0;
    ColourValue ButtonColor = 0;
    ColourValue ButtonHighlightColor = 0;
    ColourValue FilterEditColor = 0;
    ColourValue TitleFontColor = 0;
    ColourValue TitleColor1 = 0;  // the gradient's far colour
    ColourValue TitleColor = 0;
    ColourValue OuterColor = 0;
    friend bool operator==(const ThemeColours&, const ThemeColours&) = default;
};
ThemeColours ColoursOf(ThemeColourSet set, const PublishedColours& published);

// What `SetTheme` does for an index: the colours always; the toolbar look
// and the splitters' button style only for a known index (outside 0..14 the
// previous look and style stay).
struct ThemePlan {
    ThemeColours Colours;
    std::optional<std::string> ToolbarTheme;
    std::optional<bool> Texture;
    std::optional<bool> AutoHighlight;
};
// `published` is asked for only by the looks that publish colours (4, 14),
// after their look is on.
ThemePlan PlanTheme(int index, const PublishedColours& published);

}  // namespace cvp

namespace cvp {
// The filter box's normal background (`FilterEditColor`): the theme sets
// it, the message list's filter box takes it each time a filter is applied.
ColourValue FilterEditColor();
void SetFilterEditColor(ColourValue colour);
}  // namespace cvp
