#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

class QTimer;

namespace cvp {

class IniStore;
class ShellRegistry;
class TdcSplitter;

// The detached connections pane's own top-level window ("Corvane Pro -
// Connections"). Each showing restores the stored geometry after 200 ms;
// from then on resizes and moves are stored (`[ConnSize]`, `[ConnPosition]`),
// except a full-screen size that is not maximised. Closing it shuts the
// program down; minimising it sends the whole program to the tray when
// MinToTray is on.
class FrmConnectionsWindow : public QWidget {
    Q_OBJECT
public:
    FrmConnectionsWindow(IniStore* ini, std::function<bool()> undocked);
    // Called instead of closing; empty: the window just refuses to close.
    std::function<void()> ShutDown;
    // True when the whole program is to go to the tray instead of
    // minimising this window; then it is asked to (MinimizeProgram).
    std::function<bool()> MinToTray;
    std::function<void()> MinimizeProgram;

    bool Restored = false;
    // Stores the geometry as the rules say (also called by the attach).
    void FormResize();
    void RestoreConnWindow();
    QTimer* TimerRestore = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    IniStore* ini_;
    std::function<bool()> undocked_;
    bool showing_ = false;
};

// Moves the connections pane (`outer`, with its title bar `title`) between
// the main window's lower splitter pane and a window of its own.
class ConnectionsDetacher : public QObject {
    Q_OBJECT
public:
    ConnectionsDetacher(TdcSplitter* split, QWidget* outer, QWidget* title, IniStore* ini, QObject* parent = nullptr);
    ~ConnectionsDetacher() override;
    bool Undocked() const { return undocked_; }
    FrmConnectionsWindow* Window() const { return window_; }
    // `show` false: the start-up's detach, the window shown later.
    void Detach(bool show = true);
    void Attach();
    void Toggle() { undocked_ ? Attach() : Detach(); }
    // "&Detach Connection Window" while docked, "&Attach ..." while detached.
    QString Caption() const;
    // Given to every window made (shutdown, tray).
    std::function<void(FrmConnectionsWindow&)> SetUpWindow;

private:
    // Guarded: at the end of the program the main window's parts may go first.
    QPointer<TdcSplitter> split_;
    QPointer<QWidget> outer_;
    QPointer<QWidget> title_;
    IniStore* ini_;
    FrmConnectionsWindow* window_ = nullptr;
    bool undocked_ = false;
};

// Detach and attach in the main window: the command "mnuConnDetachAttach"
// (the pane's Settings menu), a stored `[ConnPosition] Undock` "1" applied
// at start-up.
void RegisterConnectionsWindowUi(ShellRegistry& registry);

}  // namespace cvp
