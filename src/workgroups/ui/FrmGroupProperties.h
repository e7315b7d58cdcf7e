#pragma once
#include <QDialog>

#include "core/db/Connection.h"
#include "workgroups/GroupProperties.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace cvp {

// "Properties": the figures of the selected navigator node and, for a
// workgroup or a single subscription, its Header Expiration choice.
class FrmGroupProperties : public QDialog {
    Q_OBJECT
public:
    FrmGroupProperties(Connection& gui, int workgroupID, int itemID, const TWorkgroupNodeRef& node,
                       const TNodeColumnTexts& columns, QWidget* parent = nullptr);

    QLabel* stObject = nullptr;
    QLabel* stParent = nullptr;
    QLabel* lblAutoExpire = nullptr;
    QComboBox* cmbExpiration = nullptr;
    QTreeWidget* tvProperties = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnDetails = nullptr;
    QPushButton* btnApply = nullptr;

    const TGroupProperties& Properties() const { return props_; }
    void btnApplyClick();
    void btnDetailsClick();

private:
    Connection& gui_;
    int workgroupID_, itemID_;
    TGroupProperties props_;
};

// "Workgroup Details": one row of statistics per subscription of a workgroup,
// and the Header Expiration choice of the selected one.
class FrmGroupDetails : public QDialog {
    Q_OBJECT
public:
    FrmGroupDetails(Connection& gui, int workgroupID, int subscriptionCount, QWidget* parent = nullptr);

    QComboBox* cmbExpiration = nullptr;
    QTreeWidget* tvProperties = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnApply = nullptr;

    void Load();
    void btnApplyClick();

private:
    void SelectionChanged();
    Connection& gui_;
    int workgroupID_, subscriptionCount_;
};

// The expiration items; item 0 by the level it defers to.
QStringList ExpirationItems(bool subscription);

}  // namespace cvp
