#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "appearance/Layouts.h"
#include "appearance/ThemeColours.h"

class QAbstractItemView;
class QComboBox;
class QToolBar;
class QWidget;

namespace cvp {

class Connection;
class IniStore;
class ShellHost;
class TdcSplitter;
struct Settings;

// The main window's look: the layouts toolbar and the named layouts, the
// window's place in cvp.ini, the theme, and the fonts and colours of the
// lists. It finds the main window's parts by their object names, so the
// window itself names none of this.
class MainLook : public QObject, public LayoutSurface {
    Q_OBJECT
public:
    // `connection` gives the GUI connection (throws when there is none).
    MainLook(ShellHost& main, std::function<Connection&()> connection);
    ~MainLook() override;

    // The main window's look object; null when there is none.
    static MainLook* Of(QWidget* main);

    QToolBar* tbxLayouts = nullptr;
    QComboBox* cmbLayouts = nullptr;

    // `RestoreWindow`: size, place, state, status panels, the preview
    // collapsed, the toolbar's place, the theme, the panes' proportions.
    void RestoreWindow();
    // `SaveWindow`: bounds or "Maximized", the layout name, the toolbar place.
    void SaveWindow();
    // `FormResize` and `pnlTopResize`.
    void FormResize();
    void pnlTopResize();
    void SizeStatusPanels();

    // `SetTheme` for `ThemeIndex`.
    void SetTheme(int themeIndex);
    int CurrentTheme() const { return theme_; }
    // The toolbar look in force ("Default", "Nexos5", ...); empty before any.
    QString ToolbarTheme() const { return toolbarTheme_; }

    // `ApplyFonts` from the settings in force.
    void ApplyFonts(const Settings& s);

    // The layouts toolbar's commands.
    void mnuSaveLayoutClick();
    // True when the layout was applied.
    bool mnuLoadLayoutClick();
    void mnuDeleteLayoutClick();
    void mnuHelpLayoutsClick();
    void LoadLayouts();
    // `SetLayout` of the message list: only a name the box lists is loaded.
    bool SetLayout(const std::string& name);
    bool LayoutLoading() const { return layoutLoading_; }

    // LayoutSurface
    int PaneSize(LayoutPane pane) override;
    bool PaneMinimized(LayoutPane pane) override;
    void SetPaneMinimized(LayoutPane pane, bool minimized) override;
    void SetPaneSize(LayoutPane pane, int size) override;
    void SetPaneRestorePos(LayoutPane pane, int size) override;
    int CollapsedRestoreSize(LayoutPane pane) override;
    bool ConnectionsUndocked() override;
    int ColumnPosition(int column) override;
    void MoveColumn(int column, int position) override;
    void ViewMessage() override;
    void SetLayoutLoading(bool loading) override { layoutLoading_ = loading; }

    // Parts of the main window by object name (null when absent).
    QWidget* Part(const char* name) const;
    TdcSplitter* Splitter(LayoutPane pane) const;
    QAbstractItemView* Tree(const std::string& name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolbar();
    void StartingProportions();
    PublishedColours Published(int themeIndex) const;

    QPointer<ShellHost> main_;
    std::function<Connection&()> connection_;
    bool layoutLoading_ = false;
    int theme_ = 0;
    QString toolbarTheme_;
    bool restored_ = false;
    bool inTopResize_ = false;
    bool topResizeDue_ = false;
    // A list height given before the message list was ever shown (a layout
    // loaded while another view is on show): applied once it is shown.
    int waitingListHeight_ = -1;
};

}  // namespace cvp
