#pragma once
#include <QDialog>
#include <string>

#include "schema/ParamDialogs.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace cvp {

// Server, catalog, authentication, import path and client of an SQL Server.
class TFrmGetMSSQLParameters : public QDialog {
    Q_OBJECT
public:
    explicit TFrmGetMSSQLParameters(QWidget* parent = nullptr);

    void SetFields(const MsSqlParamFields& fields);
    MsSqlParamFields Fields() const;

    QLineEdit* edtServer;
    QLineEdit* edtCatalog;
    QRadioButton* rbtnWindowsAuthentication;
    QRadioButton* rbtnSpecificUser;
    QLabel* lblUserID;
    QLineEdit* edtUserID;
    QLabel* lblPassword;
    QLineEdit* edtPassword;
    QGroupBox* grpUNCBatchPath;
    QLineEdit* edtUNCBatchPath;
    QGroupBox* rgrpProvider;
    QButtonGroup* providerGroup;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    // The checked import path that OK leaves for the caller.
    std::string UNCBatchPath;

    void rbtnWindowsAuthenticationClick();
    void rbtnSpecificUserClick();
    void btnOKClick();
    // The server browser; OK puts its choice into the server field.
    void edtServerEllipsisClick();
    QPushButton* btnServerBrowse;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetCredentialsEnabled(bool enabled);
};

}  // namespace cvp
