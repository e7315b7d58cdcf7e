#pragma once
#include <string>
#include <utility>

namespace cvp {

class IniStore;

// The main window's place as cvp.ini keeps it ([MainSize], [MainPosition]).
struct WindowPlacement {
    int Width = 1000;
    int Height = 750;
    int Top = 0;
    int Left = 0;
    bool Maximized = false;
    int Theme = 0;
    std::string Layout;
};

// A rectangle in screen pixels.
struct ScreenRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

inline constexpr int kMinMainWidth = 754;
inline constexpr int kMinMainHeight = 550;

// Reads the keys with their defaults; a number that does not read keeps the
// default. "Maximized" counts only when it is exactly "1".
WindowPlacement ReadWindowPlacement(IniStore& ini);
// The size raised to the window's minimum (the keys themselves are not
// rewritten).
std::pair<int, int> MinimumApplied(int width, int height);

// The widths of the status bar's panels 1 and 2 for the window's outer
// width at the forms' pixels per inch.
std::pair<int, int> StatusPanelWidths(int windowWidth, int scalePPI);
// A width of the forms' design (96 pixels per inch) at `scalePPI`: the
// product formed in integers, divided as a real number and truncated.
int ScaledToPPI(int pixels, int scalePPI);

// Whether a resize stores the window's bounds: never while maximized, nor
// while it covers the screen in both directions.
bool ResizeWritesBounds(bool maximized, int width, int height, int screenWidth, int screenHeight);
// Writes the normal bounds and "Maximized" "0".
void WriteNormalBounds(IniStore& ini, const ScreenRect& normal);
// The shutdown's write: maximized keeps the stored bounds and writes only
// "Maximized" "1"; then the layout name.
void SaveWindowPlacement(IniStore& ini, bool maximized, const ScreenRect& normal, const std::string& layoutName);

// What un-collapsing a pane gives back after a layout left it collapsed.
int NavigatorRestoreSize(int mainWidth);
int QueueRestoreSize(int mainHeight);
int ViewerRestoreSize(int messagesPanelHeight);
int PreviewRestoreSize(int previewPaneWidth);
// The upper area's height when the connections pane is brought back.
int TopAreaHeight(int mainPanelHeight);
// The starting proportions: navigator width, upper area height (the list's
// is the message window's own start).
int StartNavigatorWidth(int topWidth);
// The navigator's width as the last run left it ([Navigator] "Width"), so
// that a restart brings it back as it was; 0 when none was kept.
int ReadNavigatorWidth(IniStore& ini);
void WriteNavigatorWidth(IniStore& ini, int width);
// The navigator's width at start: the kept one while it leaves the
// workspace 50 pixels of the upper area, else the starting proportion.
int StartNavigatorWidth(int topWidth, int kept);
int StartTopHeight(int mainPanelHeight);

// Whether a resize of the upper area has pushed the connections pane under
// the status bar, so that it is to be brought back.
bool ConnectionsPaneHidden(bool undocked, int splitterTop, int statusBarTop);

}  // namespace cvp
