/*
 * Keeps the connection rows in display order and turns progress into cell text, bar rectangles and
 * settings values. ConnectionRows writes each status through FormatConnStatus; ParseConnStatus
 * takes such a text apart, giving a percent that suits LayoutConnBar. The free functions hold no
 * state, and ConnectionRows has no lock, so its callers must not use it from several threads at
 * once.
 */
#include "services/ConnStatus.h"

#include <algorithm>
#include <charconv>

namespace cvp {

// 45 and "Reading" give "P45:TReading". The percent is not clamped here, since 999 has to pass
// through.
std::string FormatConnStatus(int percent, std::string_view text) {
    std::string s = "P" + std::to_string(percent) + ":T";
    s.append(text);
    return s;
}

ConnStatusCell ParseConnStatus(std::string_view cell) noexcept {
    ConnStatusCell out;
    // Copying the text can run out of memory, and an exception leaving a noexcept function would
    // end the program.
    try {
        // The first T is the marker, as the prefix has none, so "P45:TTask" yields "Task".
        const auto t = cell.find('T');
        out.Text = std::string(t == std::string_view::npos ? cell : cell.substr(t + 1));
    } catch (...) {
        return out;
    }
    out.HasBar = cell.substr(0, 4) != "P999";
    if (!out.HasBar) return out;
    const auto colon = cell.find(':');
    if (colon == std::string_view::npos || cell.empty() || cell.front() != 'P') return out;
    const char* first = cell.data() + 1;
    const char* last = cell.data() + colon;
    long long v = 0;
    const auto r = std::from_chars(first, last, v);
    // The number must fill the space between P and the colon: "P4x:" leaves 0 percent, with HasBar
    // still true.
    if (r.ec != std::errc() || r.ptr != last) return out;
    out.Percent = static_cast<int>(std::clamp<long long>(v, 0, 100));
    return out;
}

// For a cell 0,0,300,20 at 50 percent, a third is 100, the trough is 4,3,94,16, the fill ends at 4
// + 45 = 49 and EdgeX is 48.
ConnBarGeometry LayoutConnBar(ConnRect c, int percent) {
    ConnBarGeometry g;
    const int third = (c.R - c.L) / 3;
    g.Shadow1 = {c.L + 6, c.T + 3, c.L + third - 3, c.B - 1};
    g.Shadow2 = {c.L + 5, c.T + 3, c.L + third - 2, c.B};
    g.RaisedFrame = {c.L + 2, c.T + 1, c.L + third - 4, c.B - 2};
    g.SunkenFrame = {g.RaisedFrame.L + 1, g.RaisedFrame.T + 1, g.RaisedFrame.R - 1, g.RaisedFrame.B - 1};
    g.Trough = {g.SunkenFrame.L + 1, g.SunkenFrame.T + 1, g.SunkenFrame.R - 1, g.SunkenFrame.B - 1};
    g.TextRect = {c.L + third, c.T - 1, c.R, c.B};
    percent = std::clamp(percent, 0, 100);
    if (percent > 0) {
        g.HasFill = true;
        g.Fill = g.Trough;
        // A full bar keeps the trough's exact right edge, free of rounding, and has no second
        // edge.
        if (percent < 100) {
            const double step = (g.Trough.R - g.Trough.L) / 100.0;
            g.Fill.R = g.Trough.L + static_cast<int>(percent * step);
            g.HasSecondEdge = true;
        }
        g.EdgeX = g.Fill.R - 1;
    }
    return g;
}

Rgb Darken(Rgb c, int by) { return Components(ShiftColour(FromComponents(c.r, c.g, c.b), -by)); }

int SnapConnColumnWidth(int width) { return std::max(width, kMinConnColumnWidth); }

std::string ConnColumnKey(int section) {
    switch (section) {
        case 0: return "Server";
        case 1: return "Task";
        case 2: return "Status";
        default: return {};
    }
}

int ParseCycleMode(std::string_view stored) {
    long long v = 0;
    const auto r = std::from_chars(stored.data(), stored.data() + stored.size(), v);
    // Empty, partly numeric ("1x") or overflowing text gives 1, while "7" or "-3" goes on to 2.
    if (stored.empty() || r.ec != std::errc() || r.ptr != stored.data() + stored.size()) return 1;
    if (v == 0 || v == 1) return static_cast<int>(v);
    return 2;  // any other number behaves like "oldest at top"
}

ConnGeometrySave DecideConnGeometrySave(const ConnWindowState& s) {
    // Resizes before the stored geometry is applied must not overwrite it.
    if (s.Showing || !s.Restored || !s.Undocked) return ConnGeometrySave::Nothing;
    // Tested before the size check, which a maximized window could also meet and so go unsaved.
    if (s.Maximized) return ConnGeometrySave::Maximized;
    // A window dragged to full-screen size keeps the size stored before.
    if (s.Width >= s.ScreenWidth && s.Height >= s.ScreenHeight) return ConnGeometrySave::Nothing;
    return ConnGeometrySave::Normal;
}

int ConnectionRows::IndexOf(std::uint64_t id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Id == id) return static_cast<int>(i);
    return -1;
}

void ConnectionRows::ShowRow(std::uint64_t id, std::string caption, std::string task, int cycleMode) {
    const int at = IndexOf(id);
    if (at >= 0 && cycleMode == 0) {
        ConnRow& row = rows_[static_cast<std::size_t>(at)];
        row.Caption = std::move(caption);
        row.Task = std::move(task);
        row.Status = FormatConnStatus(kNoBarPercent, "Idle");
        return;
    }
    // Removing the old row first keeps one row per id. With A, B, C, a job for B gives B, A, C in
    // mode 1 and A, C, B in mode 2. In mode 0 only an unknown id gets this far, and it is
    // appended.
    if (at >= 0) rows_.erase(rows_.begin() + at);
    ConnRow row{id, std::move(caption), std::move(task), FormatConnStatus(kNoBarPercent, "Idle")};
    if (cycleMode == 1)
        rows_.insert(rows_.begin(), std::move(row));
    else
        rows_.push_back(std::move(row));
}

void ConnectionRows::RemoveRow(std::uint64_t id) {
    const int at = IndexOf(id);
    if (at >= 0) rows_.erase(rows_.begin() + at);
}

bool ConnectionRows::UpdateStatus(std::uint64_t id, int percent, std::string_view text) {
    const int at = IndexOf(id);
    if (at < 0) return false;
    ConnRow& row = rows_[static_cast<std::size_t>(at)];
    if (text == "Idle") row.Task.clear();
    row.Status = FormatConnStatus(percent, text);
    return true;
}

}  // namespace cvp
