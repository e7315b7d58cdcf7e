#pragma once
#include <QDialog>

#include "core/db/Connection.h"
#include "servers/GroupAccess.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace cvp {

// "Manage newsgroup access by server": one row per server with the group's
// state there; Enable/Disable adds or removes the group from a server's
// list, never from the server the headers come from.
class FrmServerGroupAccess : public QDialog {
    Q_OBJECT
public:
    FrmServerGroupAccess(Connection& gui, int newsgroupID, QWidget* parent = nullptr);

    QLineEdit* edtGroupName = nullptr;
    QTreeWidget* tvServerAccess = nullptr;
    QPushButton* btnToggle = nullptr;
    QPushButton* btnClose = nullptr;

    void btnToggleClick();

private:
    Connection& gui_;
    TGroupAccessList list_;
};

}  // namespace cvp
