#pragma once
#include <QDialog>
#include <optional>
#include <utility>
#include <vector>

#include "core/db/Connection.h"
#include "services/NodeData.h"

class QPushButton;
class QTreeWidget;

namespace cvp {

// Picks several workgroups (workgroupId 0), or several subscriptions of one
// workgroup, for new-headers jobs. Starts from the choice stored at the
// last OK; only OK stores the new choice. The caller queues the jobs.
class FrmGetNewHeaders : public QDialog {
    Q_OBJECT
public:
    // `focused`: the navigator's focused node, if any.
    FrmGetNewHeaders(Connection& gui, int workgroupId, const std::optional<TWorkgroupNodeRef>& focused,
                     QWidget* parent = nullptr);

    QTreeWidget* tvWGList = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnAll = nullptr;

    void btnAllClick();
    void btnOKClick();
    // The chosen rows in list order: tag (WorkgroupID or NewsgroupID) and text.
    std::vector<std::pair<int, QString>> Chosen() const;
    int RowCount() const;

private:
    Connection& gui_;
    int workgroupId_;
};

}  // namespace cvp
