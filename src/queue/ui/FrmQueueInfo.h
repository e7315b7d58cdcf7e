#pragma once
#include <QDialog>

#include "core/db/Connection.h"

class QPushButton;
class QTableWidget;

namespace cvp {

// "Corvane Pro - Queue Status": megabytes, jobs, held jobs and jobs in error
// per news server, with a totals row. Read once when shown.
class FrmQueueInfo : public QDialog {
    Q_OBJECT
public:
    FrmQueueInfo(Connection& gui, QWidget* parent = nullptr);
    QTableWidget* grdQInfo = nullptr;
    QPushButton* btnClose = nullptr;
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Connection& gui_;
    bool shown_ = false;
};

}  // namespace cvp
