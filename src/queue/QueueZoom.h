#pragma once

// The queue view's zoom: the main window's navigator pane and connections
// pane collapse so that the docked queue takes the whole window. The main
// window offers its two collapsible splitters through ZoomSplitters; until
// it does the zoom is not available.

namespace cvp {

class ZoomSplitters {
public:
    virtual ~ZoomSplitters() = default;
    // The height of the top panel (navigator and workspace) now.
    virtual int TopPanelHeight() = 0;
    virtual void SetNavigatorMinimized(bool minimized) = 0;
    virtual bool ConnectionsMinimized() = 0;
    virtual void SetConnectionsMinimized(bool minimized) = 0;
};

// Set by the main window once its splitters exist (null: none); GUI thread.
void SetZoomSplitters(ZoomSplitters* splitters);
ZoomSplitters* CurrentZoomSplitters();

// The two-state toggle: Tag is 0 when not zoomed, else the top panel's
// height when the zoom began.
struct QueueZoom {
    int Tag = 0;
    bool QueueSplitterWasMinimized = false;

    bool Zoomed() const { return Tag != 0; }
    void Toggle(ZoomSplitters& s) {
        if (!Zoomed()) {
            const int h = s.TopPanelHeight();
            Tag = h != 0 ? h : 1;
            s.SetNavigatorMinimized(true);
            QueueSplitterWasMinimized = s.ConnectionsMinimized();
            if (!QueueSplitterWasMinimized)
                s.SetConnectionsMinimized(true);
        } else {
            Tag = 0;
            s.SetNavigatorMinimized(false);
            if (!QueueSplitterWasMinimized)
                s.SetConnectionsMinimized(false);
        }
    }
    // Escape in the view: both panes come back.
    void End(ZoomSplitters& s) {
        if (!Zoomed())
            return;
        s.SetNavigatorMinimized(false);
        s.SetConnectionsMinimized(false);
        Tag = 0;
    }
};

}  // namespace cvp
