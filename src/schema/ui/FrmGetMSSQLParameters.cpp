#include "schema/ui/FrmGetMSSQLParameters.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "core/base/Prompter.h"
#include "schema/ui/FrmMSSQLServerBrowse.h"

namespace cvp {

TFrmGetMSSQLParameters::TFrmGetMSSQLParameters(QWidget* parent) : QDialog(parent) {
    setWindowTitle("MS-SQL Connection Parameters");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    edtServer = new QLineEdit("Localhost", this);
    edtCatalog = new QLineEdit("Corvane", this);
    auto* serverRow = new QHBoxLayout;
    btnServerBrowse = new QPushButton("...", this);
    btnServerBrowse->setObjectName("btnServerBrowse");
    serverRow->addWidget(edtServer);
    serverRow->addWidget(btnServerBrowse);
    connect(btnServerBrowse, &QPushButton::clicked, this, &TFrmGetMSSQLParameters::edtServerEllipsisClick);
    top->addRow("Server\\Instance:", serverRow);
    top->addRow(new QLabel("Note: In order to browse for a local SQL server, you must have  SQL Server Browser "
                           "service running.",
                           this));
    top->addRow("Catalog:", edtCatalog);
    layout->addLayout(top);

    auto* credentials = new QGroupBox(" Credentials ", this);
    auto* cl = new QFormLayout(credentials);
    rbtnWindowsAuthentication = new QRadioButton("&Windows Authentication", credentials);
    rbtnSpecificUser = new QRadioButton("&Specific user account", credentials);
    rbtnWindowsAuthentication->setChecked(true);
    lblUserID = new QLabel("User ID:", credentials);
    edtUserID = new QLineEdit(credentials);
    lblPassword = new QLabel("Password:", credentials);
    edtPassword = new QLineEdit(credentials);
    edtPassword->setEchoMode(QLineEdit::Password);
    cl->addRow(rbtnWindowsAuthentication);
    cl->addRow(rbtnSpecificUser);
    cl->addRow(lblUserID, edtUserID);
    cl->addRow(lblPassword, edtPassword);
    layout->addWidget(credentials);
    SetCredentialsEnabled(false);
    connect(rbtnWindowsAuthentication, &QRadioButton::clicked, this,
            &TFrmGetMSSQLParameters::rbtnWindowsAuthenticationClick);
    connect(rbtnSpecificUser, &QRadioButton::clicked, this, &TFrmGetMSSQLParameters::rbtnSpecificUserClick);

    grpUNCBatchPath = new QGroupBox(" Networked path for data import files ", this);
    auto* pl = new QHBoxLayout(grpUNCBatchPath);
    edtUNCBatchPath = new QLineEdit(grpUNCBatchPath);
    auto* browse = new QPushButton("...", grpUNCBatchPath);
    pl->addWidget(edtUNCBatchPath);
    pl->addWidget(browse);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QString(), edtUNCBatchPath->text());
        if (!dir.isEmpty()) edtUNCBatchPath->setText(dir);
    });
    layout->addWidget(grpUNCBatchPath);

    rgrpProvider = new QGroupBox(" Connect Type (Provider) ", this);
    auto* rl = new QVBoxLayout(rgrpProvider);
    providerGroup = new QButtonGroup(this);
    const char* items[] = {"OLEDB (Default)", "SQL Native Client (2005)", "SQL Native Client (2008/2008R2)"};
    for (int i = 0; i < 3; ++i) {
        auto* rb = new QRadioButton(items[i], rgrpProvider);
        providerGroup->addButton(rb, i);
        rl->addWidget(rb);
    }
    providerGroup->button(0)->setChecked(true);
    layout->addWidget(rgrpProvider);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TFrmGetMSSQLParameters::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TFrmGetMSSQLParameters::SetCredentialsEnabled(bool enabled) {
    lblUserID->setEnabled(enabled);
    edtUserID->setEnabled(enabled);
    lblPassword->setEnabled(enabled);
    edtPassword->setEnabled(enabled);
}

void TFrmGetMSSQLParameters::edtServerEllipsisClick() {
    TFrmMSSQLServerBrowse browse(this);
    if (browse.exec() == QDialog::Accepted && !browse.Selected().empty())
        edtServer->setText(QString::fromStdString(browse.Selected()));
}

void TFrmGetMSSQLParameters::rbtnWindowsAuthenticationClick() { SetCredentialsEnabled(false); }
void TFrmGetMSSQLParameters::rbtnSpecificUserClick() { SetCredentialsEnabled(true); }

void TFrmGetMSSQLParameters::SetFields(const MsSqlParamFields& f) {
    edtServer->setText(QString::fromStdString(f.server));
    edtCatalog->setText(QString::fromStdString(f.catalog));
    edtUserID->setText(QString::fromStdString(f.userID));
    edtPassword->setText(QString::fromStdString(f.password));
    edtUNCBatchPath->setText(QString::fromStdString(f.uncBatchPath));
    if (auto* b = providerGroup->button(f.provider >= 0 && f.provider <= 2 ? f.provider : 0)) b->setChecked(true);
    if (f.windowsAuthentication) {
        rbtnWindowsAuthentication->setChecked(true);
        rbtnWindowsAuthenticationClick();
    } else {
        rbtnSpecificUser->setChecked(true);
        rbtnSpecificUserClick();
    }
}

MsSqlParamFields TFrmGetMSSQLParameters::Fields() const {
    MsSqlParamFields f;
    f.server = edtServer->text().toStdString();
    f.catalog = edtCatalog->text().toStdString();
    f.windowsAuthentication = rbtnWindowsAuthentication->isChecked();
    f.userID = edtUserID->text().toStdString();
    f.password = edtPassword->text().toStdString();
    f.uncBatchPath = UNCBatchPath;
    f.provider = providerGroup->checkedId() < 0 ? 0 : providerGroup->checkedId();
    return f;
}

void TFrmGetMSSQLParameters::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (rbtnSpecificUser->isChecked()) edtPassword->setFocus();
    grpUNCBatchPath->setToolTip(
        "If you are using a remote SQL Server, you must specify a networked\n"
        "path that is accessible by your local machine and the SQL Server\n"
        "to be used for temporarily storing data to be imported by the\n"
        "SQL Server. This is NOT necessary if your SQL Server is running locally.");
}

void TFrmGetMSSQLParameters::btnOKClick() {
    if (edtServer->text().trimmed().isEmpty()) edtServer->setText("Localhost");
    if (edtCatalog->text().trimmed().isEmpty()) {
        TaskDialog d;
        d.icon = TaskIcon::Information;
        d.instruction = "The catalog cannot be blank";
        d.content = "The \"catalog\" is the name of the database that you want Corvane Pro to create for data storage.";
        Prompts().Show(d);
        edtCatalog->setText("Corvane");
        return;
    }
    const std::string path = edtUNCBatchPath->text().toStdString();
    if (edtUNCBatchPath->text().trimmed().isEmpty()) {
        UNCBatchPath.clear();
        accept();
        return;
    }
    // A shared folder that both this machine and the server reach: here a
    // folder that exists (a mounted share).
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        UNCBatchPath = path;
        accept();
        return;
    }
    TaskDialog d;
    d.icon = TaskIcon::Information;
    d.instruction = "Invalid network data import path";
    d.content = "The specified network data import path of:\r\r" + path + "\r\ris not a valid network path.";
    Prompts().Show(d);
}

}  // namespace cvp
