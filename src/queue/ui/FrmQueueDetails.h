#pragma once
#include <QDialog>
#include <cstdint>
#include <vector>

#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "queue/QueueDetails.h"

class QAction;
class QMenu;
class QToolBar;
class QTreeWidget;

namespace cvp {

// "Job Details": the jobs behind one queue-view row, with Retry, Restart
// Server Cycle and Skip Current Server/Group on the jobs selected in it.
// The lines are not reloaded after a command; the cells show what it wrote.
class FrmQueueDetails : public QDialog {
    Q_OBJECT
public:
    FrmQueueDetails(Connection& gui, const std::vector<QueueDetailRow>& rows, ThreadControl& control,
                    QWidget* parent = nullptr);

    QToolBar* TBXToolbarQueueDetails = nullptr;
    QAction* tbxRetryButton = nullptr;
    QAction* tbxRestartCycleButton = nullptr;
    QTreeWidget* tvQueueDetails = nullptr;
    QMenu* popQueueDetails = nullptr;
    QAction* tbxRetry = nullptr;
    QAction* tbxRestartCycle = nullptr;
    QAction* tbxSkipServer = nullptr;

    void tbxRetryClick();
    void tbxRestartCycleClick();
    void tbxSkipServerClick();

private:
    std::vector<std::int64_t> SelectedIDs() const;
    void Apply(const std::vector<QueueDetailChange>& changes);

    Connection& gui_;
    ThreadControl& control_;
};

}  // namespace cvp
