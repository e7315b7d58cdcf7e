#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;

namespace cvp {

// The one-time hint about sorting by a click on a column header
// (`TFrmColumnSortPrompt`).
class TFrmColumnSortPrompt : public QDialog {
    Q_OBJECT
public:
    explicit TFrmColumnSortPrompt(QWidget* parent = nullptr);
    QCheckBox* chkNoShow = nullptr;
    // The illustration: a list header with a click on a sorted column.
    QLabel* imgSort = nullptr;
};

}  // namespace cvp
