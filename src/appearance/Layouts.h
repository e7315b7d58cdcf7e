#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cvp {

class Connection;

// The four panes a layout stores, in the order they are written and applied.
enum class LayoutPane { NavPane, QueuePane, MsgViewer, ImgViewer };
inline constexpr std::array<LayoutPane, 4> kLayoutPanes = {LayoutPane::NavPane, LayoutPane::QueuePane,
                                                           LayoutPane::MsgViewer, LayoutPane::ImgViewer};
const char* PaneObjectName(LayoutPane pane);

// The message list's ten columns by their fixed number (0 status ... 9 score).
inline constexpr int kLayoutColumns = 10;
const char* ColumnObjectName(int column);

// The main window as a layout sees it: each pane's size and collapsed
// state, the list columns' display positions, and the redisplay of the
// message. The window implements it; tests use a recorded one.
class LayoutSurface {
public:
    virtual ~LayoutSurface() = default;
    virtual int PaneSize(LayoutPane pane) = 0;
    virtual bool PaneMinimized(LayoutPane pane) = 0;
    virtual void SetPaneMinimized(LayoutPane pane, bool minimized) = 0;
    virtual void SetPaneSize(LayoutPane pane, int size) = 0;
    virtual void SetPaneRestorePos(LayoutPane pane, int size) = 0;
    // What un-collapsing returns to after a load left the pane collapsed.
    virtual int CollapsedRestoreSize(LayoutPane pane) = 0;
    // The connections pane lives in a window of its own.
    virtual bool ConnectionsUndocked() = 0;
    virtual int ColumnPosition(int column) = 0;
    virtual void MoveColumn(int column, int position) = 0;
    // `ViewMessage`: the message on view rendered again.
    virtual void ViewMessage() = 0;
    // `LayoutLoading`: the viewer splitter's restore does not redisplay.
    virtual void SetLayoutLoading(bool loading) = 0;
};

// The name as stored: trimmed, at most 50 bytes.
std::string LayoutKey(const std::string& typed);

// The layout names in name order (`LoadLayouts`).
std::vector<std::string> ListLayouts(Connection& conn);
std::optional<std::int64_t> FindLayout(Connection& conn, const std::string& typed);

enum class LayoutSave { EmptyName, Created, Overwritten, Declined };
// `mnuSaveLayoutClick` without its boxes: `confirmOverwrite` is asked only
// when the name exists; declining writes nothing.
LayoutSave SaveLayout(Connection& conn, const std::string& typed, LayoutSurface& surface,
                      const std::function<bool()>& confirmOverwrite);

enum class LayoutLoad { EmptyName, NotFound, Loaded };
// `mnuLoadLayoutClick`: panes, then columns. LayoutLoading is set for the
// load and cleared on every way out, a database error included.
LayoutLoad LoadLayout(Connection& conn, const std::string& typed, LayoutSurface& surface);

// `mnuDeleteLayoutClick` after its question: the detail rows and the layout.
void DeleteLayout(Connection& conn, const std::string& typed);

}  // namespace cvp
