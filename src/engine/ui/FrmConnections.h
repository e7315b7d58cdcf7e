#pragma once
#include <QWidget>
#include <cstdint>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace cvp {

class ShellRegistry;

// The connections pane: one row per worker connection, its caption the
// server's name (" (SSL)" behind it for a TLS server), the task (the job's
// description), the progress and the status text. Rows are found by the
// worker's id and change only in the GUI thread.
class FrmConnections : public QWidget {
    Q_OBJECT
public:
    explicit FrmConnections(QWidget* parent = nullptr);
    ~FrmConnections() override;

    // Adds the worker's row, or refreshes it; cycleMode 1 moves it to the
    // top, 2 to the bottom, 0 leaves it where it is.
    void ShowRow(std::uint64_t id, const std::string& caption, const std::string& task, int cycleMode);
    void RemoveRow(std::uint64_t id);
    // The status cell "P" + progress + ":T" + text; "Idle" clears the task.
    void UpdateConnStatus(std::uint64_t id, int progress, const std::string& text);

    QTreeWidget* tvConnections = nullptr;

private:
    QTreeWidgetItem* Find(std::uint64_t id) const;
    QTreeWidgetItem* Add(std::uint64_t id, bool atTop);
};

// Makes `pane` the sink of the workers' connection rows (until it goes).
void ConnectPane(FrmConnections* pane);

// Plugs the connections pane ("FrmConnections") into the main window; the
// workers' rows reach it from then on.
void RegisterEngineUi(ShellRegistry& registry);

}  // namespace cvp
