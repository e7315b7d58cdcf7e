#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "services/ConnStatus.h"

class QAction;
class QTimer;
class QToolBar;
class QTreeWidget;

namespace cvp {

class IniStore;
class ShellRegistry;

// The connections pane: one row per worker connection (the server's name,
// " (SSL)" behind it for a TLS server; the task; the status cell
// "P<percent>:T<text>" drawn as a bar and a text), a toolbar that starts,
// pauses and stops the queue, and the cycle mode. Rows are found by the
// worker's id and change only in the GUI thread. Status updates are
// gathered per connection and shown at most every 100 ms.
class FrmConnections : public QWidget {
    Q_OBJECT
public:
    // `ini` keeps the column widths and the cycle mode; null keeps nothing.
    explicit FrmConnections(IniStore* ini = nullptr, QWidget* parent = nullptr);
    ~FrmConnections() override;

    // A worker took a job: its row moves as the pane's cycle mode says (the
    // worker's own mode is not used: the pane owns the setting).
    void ShowRow(std::uint64_t id, const std::string& caption, const std::string& task, int cycleMode);
    void RemoveRow(std::uint64_t id);
    // Gathered; shown by the next refresh (or at once by Flush()).
    void UpdateConnStatus(std::uint64_t id, int progress, const std::string& text);
    // Applies the gathered updates now.
    void Flush();

    int CycleMode() const { return cycleMode_; }
    void SetCycleMode(int mode);
    const ConnectionRows& Rows() const { return rows_; }
    // How many times the tree was brought up to date (for the refresh limit).
    int Refreshes() const { return refreshes_; }

    // Runs a queue command by its name; unset or false: the buttons stay
    // disabled.
    std::function<bool(const QString& name)> RunCommand;
    std::function<bool(const QString& name)> HasCommand;
    void UpdateButtons();

    QToolBar* TBXToolbarConnections = nullptr;
    QTreeWidget* tvConnections = nullptr;
    QAction *mnuConnStartQueue = nullptr, *mnuConnPauseQueue = nullptr, *mnuConnStopQueue = nullptr,
            *mnuConnectionsSettings = nullptr, *mnuConnectionsFromTop = nullptr, *mnuConnectionsFromBottom = nullptr,
            *mnuConnectionsNoCycle = nullptr;

private:
    void Sync();
    void ScheduleRefresh();
    void ColumnResized(int section, int oldSize, int newSize);

    IniStore* ini_;
    ConnectionRows rows_;
    std::map<std::uint64_t, std::pair<int, std::string>> pending_;
    QTimer* refresh_ = nullptr;
    int cycleMode_ = 1;
    int refreshes_ = 0;
    bool restoringWidths_ = false;
};

// Makes `pane` the sink of the workers' connection rows (until it goes).
void ConnectPane(FrmConnections* pane);

// Plugs the connections pane ("FrmConnections") into the main window; the
// workers' rows reach it from then on.
void RegisterEngineUi(ShellRegistry& registry);

}  // namespace cvp
