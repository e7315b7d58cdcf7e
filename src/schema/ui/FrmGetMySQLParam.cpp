#include "schema/ui/FrmGetMySQLParam.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cvp {

TFrmGetMySQLParam::TFrmGetMySQLParam(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Corvane Pro");
    auto* group = new QGroupBox(" MySQL Connection Parameters ", this);
    auto* form = new QFormLayout(group);
    edtHost = new QLineEdit("Localhost", group);
    edtPort = new QLineEdit("3306", group);
    edtLogin = new QLineEdit("root", group);
    edtPassword = new QLineEdit(group);
    edtPassword->setEchoMode(QLineEdit::Password);
    edtCatalog = new QLineEdit("corvane", group);
    form->addRow("Host:", edtHost);
    form->addRow("Port:", edtPort);
    form->addRow("Login:", edtLogin);
    form->addRow("Password:", edtPassword);
    form->addRow("Catalog:", edtCatalog);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TFrmGetMySQLParam::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

void TFrmGetMySQLParam::SetFields(const MySqlParamFields& f) {
    edtHost->setText(QString::fromStdString(f.host));
    edtPort->setText(QString::fromStdString(f.port));
    edtLogin->setText(QString::fromStdString(f.login));
    edtPassword->setText(QString::fromStdString(f.password));
    edtCatalog->setText(QString::fromStdString(f.catalog));
    FocusPassword = f.focusPassword;
}

MySqlParamFields TFrmGetMySQLParam::Fields() const {
    MySqlParamFields f;
    f.host = edtHost->text().toStdString();
    f.port = edtPort->text().toStdString();
    f.login = edtLogin->text().toStdString();
    f.password = edtPassword->text().toStdString();
    f.catalog = edtCatalog->text().toStdString();
    f.focusPassword = FocusPassword;
    return f;
}

void TFrmGetMySQLParam::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FocusPassword) edtPassword->setFocus();
}

void TFrmGetMySQLParam::btnOKClick() {
    // Blank port and catalog get their defaults; other texts stay as typed.
    if (edtPort->text().trimmed().isEmpty()) edtPort->setText("3306");
    if (edtCatalog->text().trimmed().isEmpty()) edtCatalog->setText("corvane");
    accept();
}

}  // namespace cvp
