#include "appearance/WindowGeometry.h"

#include <algorithm>
#include <cstdint>

#include "core/text/TextUtils.h"
#include "services/StartupServices.h"

namespace cvp {

namespace {
int ReadInt(IniStore& ini, const char* section, const char* key, int def) {
    std::int64_t v = 0;
    if (!TryTextToInt64(ini.Read(section, key, std::to_string(def)), v) || v < INT32_MIN || v > INT32_MAX)
        return def;
    return static_cast<int>(v);
}
}  // namespace

WindowPlacement ReadWindowPlacement(IniStore& ini) {
    WindowPlacement p;
    p.Maximized = ini.Read("MainPosition", "Maximized", "0") == "1";
    p.Width = ReadInt(ini, "MainSize", "Width", 1000);
    p.Height = ReadInt(ini, "MainSize", "Height", 750);
    p.Top = ReadInt(ini, "MainPosition", "Top", 0);
    p.Left = ReadInt(ini, "MainPosition", "Left", 0);
    p.Theme = ReadInt(ini, "MainPosition", "Theme", 0);
    p.Layout = ini.Read("MainPosition", "Layout", "");
    return p;
}

std::pair<int, int> MinimumApplied(int width, int height) {
    return {std::max(width, kMinMainWidth), std::max(height, kMinMainHeight)};
}

std::pair<int, int> StatusPanelWidths(int windowWidth, int scalePPI) {
    if (windowWidth > 1024 && scalePPI == 96) {
        const int extra = windowWidth - 1024;
        if (extra > 50)
            return {150, extra + 240};
        return {100, extra + 290};
    }
    return {ScaledToPPI(100, scalePPI), ScaledToPPI(290, scalePPI)};
}

int ScaledToPPI(int pixels, int scalePPI) { return static_cast<int>(static_cast<double>(scalePPI * pixels) / 96); }

bool ResizeWritesBounds(bool maximized, int width, int height, int screenWidth, int screenHeight) {
    if (maximized)
        return false;
    return !(width >= screenWidth && height >= screenHeight);
}

void WriteNormalBounds(IniStore& ini, const ScreenRect& normal) {
    ini.Write("MainSize", "Width", std::to_string(normal.Width));
    ini.Write("MainSize", "Height", std::to_string(normal.Height));
    ini.Write("MainPosition", "Top", std::to_string(normal.Top));
    ini.Write("MainPosition", "Left", std::to_string(normal.Left));
    ini.Write("MainPosition", "Maximized", "0");
}

void SaveWindowPlacement(IniStore& ini, bool maximized, const ScreenRect& normal, const std::string& layoutName) {
    if (maximized)
        ini.Write("MainPosition", "Maximized", "1");
    else
        WriteNormalBounds(ini, normal);
    ini.Write("MainPosition", "Layout", layoutName);
}

int NavigatorRestoreSize(int mainWidth) { return mainWidth / 4; }
int QueueRestoreSize(int mainHeight) { return (mainHeight / 3) * 2; }
int ViewerRestoreSize(int messagesPanelHeight) { return messagesPanelHeight / 2; }
int PreviewRestoreSize(int previewPaneWidth) { return previewPaneWidth / 3; }
int TopAreaHeight(int mainPanelHeight) { return (mainPanelHeight / 3) * 2; }
int StartNavigatorWidth(int topWidth) { return topWidth / 4; }

int ReadNavigatorWidth(IniStore& ini) { return std::max(ReadInt(ini, "Navigator", "Width", 0), 0); }

void WriteNavigatorWidth(IniStore& ini, int width) { ini.Write("Navigator", "Width", std::to_string(width)); }

int StartNavigatorWidth(int topWidth, int kept) {
    return kept > 0 && kept <= topWidth - 50 ? kept : StartNavigatorWidth(topWidth);
}
int StartTopHeight(int mainPanelHeight) { return (mainPanelHeight / 4) * 3; }

bool ConnectionsPaneHidden(bool undocked, int splitterTop, int statusBarTop) {
    return !undocked && splitterTop > statusBarTop;
}

}  // namespace cvp
