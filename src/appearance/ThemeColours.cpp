#include "appearance/ThemeColours.h"

namespace cvp {

namespace {
using S = ThemeColourSet;
constexpr ThemeLook kThemes[kThemeCount] = {
    {"Default", false, false, S::System},
    {"OfficeXP", true, true, S::System},
    {"Office11XP", false, false, S::System},
    {"Whidbey", false, false, S::SystemRaisedTitles},
    {"NewOfficeAdaptive", false, false, S::Adaptive},
    {"Roma", false, false, S::System},
    {"Tristan2", false, false, S::System},
    {"Zezio", false, false, S::System},
    {"Athen", false, false, S::Grey},
    {"Dream", false, false, S::Grey},
    {"Nexos3", false, false, S::Light7},
    {"Nexos4", false, false, S::Light4},
    {"Nexos5", false, false, S::White},
    {"NexosX", false, false, S::Light4},
    {"Office2007", false, false, S::Scheme},
};

ThemeColours Fixed(ColourValue bar, ColourValue button, ColourValue highlight, ColourValue color1) {
    return {bar, button, highlight, bar, kSysCaptionText, color1, bar, bar};
}
}  // namespace

const ThemeLook* ThemeOf(int index) { return index >= 0 && index < kThemeCount ? &kThemes[index] : nullptr; }

ThemeColours ColoursOf(ThemeColourSet set, const PublishedColours& p) {
    switch (set) {
        case S::System:
            return {kSysBtnFace, kSysBtnFace, kSysBtnHighlight, kSysBtnFace,
                    kSysCaptionText, kSysActiveCaption, kSysBtnFace, kSysBtnFace};
        case S::SystemRaisedTitles: {
            ThemeColours c = ColoursOf(S::System, p);
            c.TitleColor = kSysBtnHighlight;
            return c;
        }
        case S::Adaptive:
            return {p.Face, p.Shadow, p.Light, p.Face, kSysCaptionText, kSysGradientActiveCaption, p.Face, kSysBtnFace};
        case S::Grey: return Fixed(0xE0E0E0, 0xC0C0C0, 0xFFFFFF, kSysGradientActiveCaption);
        case S::Light7: return Fixed(0xF7F7F7, 0xC0C0C0, 0xFFFFFF, kSysActiveCaption);
        case S::Light4: return Fixed(0xF4F4F4, 0xC0C0C0, 0xFFFFFF, kSysActiveCaption);
        case S::White: return Fixed(0xFFFFFF, 0x909090, 0xD8D4D0, kSysActiveCaption);
        case S::Scheme: return {p.Face, p.Shadow, p.Light, p.Face, p.Light, p.Shadow, p.Face, p.Face};
    }
    return ColoursOf(S::System, p);
}

ThemePlan PlanTheme(int index, const PublishedColours& published) {
    ThemePlan plan;
    const ThemeLook* look = ThemeOf(index);
    if (!look) {
        plan.Colours = ColoursOf(S::System, published);
        return plan;
    }
    plan.ToolbarTheme = look->ToolbarTheme;
    plan.Texture = look->Texture;
    plan.AutoHighlight = look->AutoHighlight;
    plan.Colours = ColoursOf(look->Set, published);
    return plan;
}

}  // namespace cvp

#include <atomic>

namespace cvp {
namespace {
std::atomic<ColourValue> filterEditColor{kSysBtnFace};
}
ColourValue FilterEditColor() { return filterEditColor.load(); }
void SetFilterEditColor(ColourValue colour) { filterEditColor.store(colour); }
}  // namespace cvp
