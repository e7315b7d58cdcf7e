#pragma once
#include <QDialog>

#include "schema/ParamDialogs.h"

class QLineEdit;
class QPushButton;

namespace cvp {

// Host, port, login, password and catalog of a MariaDB ("MySQL") server.
class TFrmGetMySQLParam : public QDialog {
    Q_OBJECT
public:
    explicit TFrmGetMySQLParam(QWidget* parent = nullptr);

    void SetFields(const MySqlParamFields& fields);
    MySqlParamFields Fields() const;

    QLineEdit* edtHost;
    QLineEdit* edtPort;
    QLineEdit* edtLogin;
    QLineEdit* edtPassword;
    QLineEdit* edtCatalog;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    bool FocusPassword = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void btnOKClick();
};

}  // namespace cvp
