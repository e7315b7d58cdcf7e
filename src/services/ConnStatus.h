#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ColourRules.h"

// The connections pane without its widgets: the status cell text, the bar
// geometry of a cell, the order of the rows and the pane's stored settings.

namespace cvp {

// "P" + percent + ":T" + text; 999 means the row shows no bar.
inline constexpr int kNoBarPercent = 999;
std::string FormatConnStatus(int percent, std::string_view text);

struct ConnStatusCell {
    bool HasBar = false;
    int Percent = 0;   // 0..100; 0 when it cannot be read
    std::string Text;  // everything after the first "T"; the whole cell without one
};
// Never throws: an unreadable percent gives 0, above 100 counts as 100.
ConnStatusCell ParseConnStatus(std::string_view cell) noexcept;

struct ConnRect {
    int L = 0, T = 0, R = 0, B = 0;
    friend bool operator==(const ConnRect&, const ConnRect&) = default;
};

// Where the pieces of a Status cell with a bar go.
struct ConnBarGeometry {
    ConnRect Shadow1, Shadow2;  // outlines: base darkened by 50, then by 25
    ConnRect RaisedFrame;       // raised 1-pixel frame
    ConnRect SunkenFrame;       // sunken 1-pixel frame inside it
    ConnRect Trough;            // shadow gradient, top to bottom
    bool HasFill = false;       // percent above 0
    ConnRect Fill;              // bar gradient, left to right
    int EdgeX = 0;              // end colour darkened by 35, trough's height
    bool HasSecondEdge = false; // percent below 100: darkened by 50 at Fill.R
    ConnRect TextRect;          // the status text, right of the bar
};
ConnBarGeometry LayoutConnBar(ConnRect cell, int percent);

// Each component less `by`, clamped (ShiftColour on components).
Rgb Darken(Rgb colour, int by);

// Sections narrower than this snap back to it.
inline constexpr int kMinConnColumnWidth = 30;
int SnapConnColumnWidth(int width);
// The `[Connections]` key of a header section ("Server", "Task", "Status");
// empty for any other section.
std::string ConnColumnKey(int section);

// `[Connections]` `CycleMode` as read at start-up: not a number gives 1.
int ParseCycleMode(std::string_view stored);

// What a resize of the detached window saves.
enum class ConnGeometrySave { Nothing, Maximized, Normal };
struct ConnWindowState {
    bool Showing = false;   // being shown right now
    bool Restored = false;  // saved geometry applied since the last show
    bool Undocked = false;
    bool Maximized = false;
    int Width = 0, Height = 0;
    int ScreenWidth = 0, ScreenHeight = 0;
};
ConnGeometrySave DecideConnGeometrySave(const ConnWindowState& s);

// The rows of the pane in their display order, keyed by the worker's id.
struct ConnRow {
    std::uint64_t Id = 0;
    std::string Caption, Task, Status;
};
class ConnectionRows {
public:
    // A worker takes a job: mode 0 keeps its row in place; 1 puts it
    // first, anything else last.
    void ShowRow(std::uint64_t id, std::string caption, std::string task, int cycleMode);
    void RemoveRow(std::uint64_t id);
    // False when no row has that id. "Idle" (exactly) clears the task.
    bool UpdateStatus(std::uint64_t id, int percent, std::string_view text);

    const std::vector<ConnRow>& Rows() const { return rows_; }
    int IndexOf(std::uint64_t id) const;

private:
    std::vector<ConnRow> rows_;
};

}  // namespace cvp
