#pragma once
#include <QDialog>
#include <map>
#include <string>
#include <vector>

#include "core/db/Connection.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace cvp {

// "Servers": the servers to subscribe from, several at once. OK needs one.
class FrmSubscribeMultiServer : public QDialog {
    Q_OBJECT
public:
    // `preselect`: the server to select first (0: the first one).
    FrmSubscribeMultiServer(Connection& gui, int preselect, QWidget* parent = nullptr);
    QTreeWidget* tvServers = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    std::vector<int> SelectedServerIDs() const;
    void btnOKClick();
};

// "Skipped Newsgroups": the groups a command did not add, one a line.
class FrmSkippedNewsgroups : public QDialog {
    Q_OBJECT
public:
    explicit FrmSkippedNewsgroups(const std::vector<std::string>& lines, QWidget* parent = nullptr);
    QPlainTextEdit* edtText = nullptr;
    QPushButton* btnClose = nullptr;
};

// "Convert Server Subscriptions": a workgroup's (or every workgroup's)
// subscriptions of one server moved to the same groups on another.
class FrmSubscriptionConvert : public QDialog {
    Q_OBJECT
public:
    FrmSubscriptionConvert(Connection& gui, const std::string& workgroupName, int workgroupID,
                           QWidget* parent = nullptr);
    QComboBox* cmbSourceServer = nullptr;
    QComboBox* cmbTargetServer = nullptr;
    QRadioButton* optDontConvert = nullptr;
    QRadioButton* optAddToServer = nullptr;
    QLineEdit* edtWorkgroup = nullptr;
    QCheckBox* chkAll = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void chkAllClick();
    void btnOKClick();

private:
    Connection& gui_;
    std::map<std::string, int> serverIDs_;
    std::string workgroupName_;
    int workgroupID_;
};

}  // namespace cvp
