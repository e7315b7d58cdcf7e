#pragma once
#include <QDialog>
#include <functional>
#include <vector>

#include "core/db/Connection.h"
#include "filters/FilterEdit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace cvp {

// Runs a modal picker; tests answer it themselves.
using FilterExecFn = std::function<int(QDialog&)>;

// "Corvane Pro - Newsgroup Filter" (`TFrmNGSelect`): the subscriptions of
// one workgroup. Select (also Enter or a double-click) closes with OK when
// the list holds a row; Clear with Cancel.
class TFrmNGSelect : public QDialog {
    Q_OBJECT
public:
    TFrmNGSelect(Connection& gui, std::int64_t workgroupID, QWidget* parent = nullptr);
    QTableWidget* grdNewsgroups = nullptr;
    QPushButton* btnSelect = nullptr;
    QPushButton* btnClear = nullptr;
    // After OK: the chosen row.
    std::int64_t NewsgroupID = 0;
    std::string GroupName;
    void btnSelectClick();

private:
    std::vector<SubscriptionChoice> rows_;
};

// "Corvane Pro - New Kill Filter" (`TFrmFilterEdit`): the scope and the two
// patterns of one kill filter; OK writes the row.
class TFrmFilterEdit : public QDialog {
    Q_OBJECT
public:
    TFrmFilterEdit(Connection& gui, QWidget* parent = nullptr);

    std::int64_t FilterID = 0;
    std::int64_t WorkgroupID = 0;
    std::int64_t NewsgroupID = 0;

    QLineEdit* elledtWorkgroup = nullptr;
    QToolButton* btnWorkgroup = nullptr;
    QLineEdit* elledtNewsgroup = nullptr;
    QToolButton* btnNewsgroup = nullptr;
    QComboBox* cmbAuthor = nullptr;
    QComboBox* cmbSubject = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // Presets the scope (ids and their texts) and the patterns of a row.
    void Preset(const KillFilterRow& row);

    void elledtWorkgroupEllipsisClick();
    void elledtNewsgroupEllipsisClick();
    void btnOKClick();

    // Shows the pickers (default: exec).
    FilterExecFn Exec = [](QDialog& d) { return d.exec(); };

private:
    Connection& gui_;
};

}  // namespace cvp
