#pragma once
#include <QDialog>

#include "queue/AutoQueue.h"
#include "queue/ui/QueueUi.h"

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace cvp {

// "Auto-Queue Messages": queues the best-scored, soonest-expiring complete
// messages of the open group up to a size in megabytes.
class FrmAutoQueue : public QDialog {
    Q_OBJECT
public:
    FrmAutoQueue(QueueDialogContext context, AutoQueueScope scope, QWidget* parent = nullptr);

    QCheckBox* chkHold = nullptr;
    QSpinBox* edtLimit = nullptr;  // megabytes
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    AutoQueueResult Result;
    void btnOKClick();

private:
    QueueDialogContext c_;
    AutoQueueScope scope_;
};

}  // namespace cvp
