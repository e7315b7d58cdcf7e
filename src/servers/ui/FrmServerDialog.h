#pragma once
#include <QDialog>
#include <functional>

#include "core/db/Connection.h"
#include "servers/ServerChecks.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace cvp {

// The layout both server dialogs share: the fields of a server row, the
// rules between them, the exit checks of the number fields and the OK
// checks. The new-server and edit dialogs differ in what OK writes.
class FrmServerDialog : public QDialog {
    Q_OBJECT
public:
    QLineEdit* edtServerName = nullptr;
    QLineEdit* edtServerAddress = nullptr;
    QLineEdit* edtPort = nullptr;
    QCheckBox* chkUseSSL = nullptr;
    QSpinBox* edtMaxConnections = nullptr;
    QSpinBox* edtHeaderConnections = nullptr;
    QSpinBox* edtReserved = nullptr;
    QSpinBox* edtRetryLimit = nullptr;
    QSpinBox* edtRetryTimer = nullptr;
    QComboBox* cmbHdrCompression = nullptr;
    QCheckBox* chkUseMsgID = nullptr;
    QCheckBox* chkAuthenticate = nullptr;
    QLabel* lblUserID = nullptr;
    QLineEdit* edtUserID = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edtPassword = nullptr;
    QCheckBox* chkExcludeHeaders = nullptr;
    QCheckBox* chkLimit = nullptr;
    QLabel* lblAllowed = nullptr;
    QLineEdit* edtDLLimit = nullptr;
    QLabel* lblMB = nullptr;
    QGroupBox* rgrpLimitCutoff = nullptr;
    QRadioButton* rbDay = nullptr;
    QRadioButton* rbWeek = nullptr;
    QRadioButton* rbMonth = nullptr;
    QGroupBox* grpReset = nullptr;
    QLabel* lblAtDay = nullptr;
    QLineEdit* edtResetHour = nullptr;
    QLabel* lblDayHelp = nullptr;
    QLabel* lblAtWeek = nullptr;
    QLineEdit* edtResetDOW = nullptr;
    QLabel* lblWeekHelp = nullptr;
    QLabel* lblAtMonth = nullptr;
    QLineEdit* edtResetDay = nullptr;
    QCheckBox* chkBlockAccount = nullptr;
    QGroupBox* grpPriority = nullptr;
    QComboBox* cmbServerPriority = nullptr;
    QCheckBox* chkResetOn430 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QToolButton* btnHelp = nullptr;

    // The fields as they stand, and back.
    TServerDialogFields Fields() const;
    void SetFields(const TServerDialogFields& fields);

    // The handlers, callable as a click would run them.
    void btnOKClick();
    void chkAuthenticateClick();
    void chkLimitClick();
    void rgrpLimitCutoffClick();
    void chkBlockAccountClick();
    void chkUseSSLClick();
    // The exit check of a number field (edtPort, edtDLLimit, the three
    // reset fields); other widgets are ignored.
    void FieldExit(QWidget* field);

protected:
    FrmServerDialog(Connection& gui, QWidget* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Writes the checked fields; false keeps the dialog open.
    virtual bool Save(const TServerDialogFields& fields) = 0;
    void ShowFailure(const TCheckFailure& failure);
    // Checks the name and runs `write`; a taken name or a database error is
    // shown and gives false.
    bool WriteRow(const TServerRecord& record, int ownServerId, const std::function<void()>& write);

    Connection& gui_;

private:
    QWidget* FieldWidget(TServerField field) const;
    bool inExit_ = false;
};

// Creates a server; on OK offers to fetch its newsgroup list.
class FrmServerNew : public FrmServerDialog {
    Q_OBJECT
public:
    explicit FrmServerNew(Connection& gui, QWidget* parent = nullptr);
    int NewServerID() const { return newServerId_; }

protected:
    bool Save(const TServerDialogFields& fields) override;

private:
    int newServerId_ = 0;
};

// Changes the server `serverId` (the selected row of the server list).
class FrmServerEdit : public FrmServerDialog {
    Q_OBJECT
public:
    FrmServerEdit(Connection& gui, int serverId, QWidget* parent = nullptr);
    // False when the row no longer exists.
    bool Loaded() const { return loaded_; }

protected:
    bool Save(const TServerDialogFields& fields) override;

private:
    int serverId_;
    bool loaded_ = false;
    TServerEditBaseline baseline_;
};

}  // namespace cvp
