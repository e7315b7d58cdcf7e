#pragma once
#include <QDialog>
#include <string>

#include "core/db/Connection.h"

class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace cvp {

// "Copy Rule": copy from another rule or from a message filter.
class TFrmAutoFilterCopy : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAutoFilterCopy(QWidget* parent = nullptr);
    // 0: another rule, 1: a message filter.
    int ItemIndex() const;
    QRadioButton *rbRule, *rbFilter;
    QPushButton *btnOK, *btnCancel;
};

// The sources of one kind as a tree: a source per top node, a readable
// line per criterion below it. Select returns the source's FilterID.
class TFrmFilterCopy : public QDialog {
    Q_OBJECT
public:
    TFrmFilterCopy(Connection& gui, std::string mode, QWidget* parent = nullptr);
    void LoadFilters();
    void btnApplyClick();
    std::string Mode;
    std::int64_t FilterID = 0;
    QTreeWidget* tvFilters;
    QPushButton *btnApply, *btnCancel;

private:
    Connection& gui_;
};

}  // namespace cvp
