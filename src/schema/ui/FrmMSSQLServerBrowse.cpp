#include "schema/ui/FrmMSSQLServerBrowse.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "schema/MsSqlBrowser.h"

namespace cvp {

TFrmMSSQLServerBrowse::TFrmMSSQLServerBrowse(QWidget* parent, Lister lister)
    : QDialog(parent), lister_(std::move(lister)) {
    setWindowTitle("Available MS-SQL Servers");
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    lbServers = new QListWidget(this);
    lbServers->setObjectName("lbServers");
    lbServers->setFrameShape(QFrame::NoFrame);
    layout->addWidget(lbServers);
    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    btnOK->setDefault(true);
    layout->addWidget(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TFrmMSSQLServerBrowse::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lbServers, &QListWidget::itemDoubleClicked, this, [this] { lbServersDblClick(); });
    if (!lister_) lister_ = [] { return ListAvailableSQLServers(); };
    resize(320, 260);
}

void TFrmMSSQLServerBrowse::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!filled_) FormShow();
}

void TFrmMSSQLServerBrowse::FormShow() {
    filled_ = true;
    lbServers->clear();
    // Whatever answered before an error stays listed.
    RunGuiCommand(
        "FormShow",
        [&] {
            for (const std::string& s : lister_())
                lbServers->addItem(QString::fromStdString(s));
        },
        {}, QuietReport());
    if (lbServers->count() == 0) {
        TaskDialog d;
        d.icon = TaskIcon::Information;
        d.instruction = "No SQL Servers were found";
        d.content = "If you are trying to browse for a local SQL Server, you must have the SQL Server Browser service "
                    "running.";
        Prompts().Show(d);
        btnOK->setEnabled(false);
    } else {
        lbServers->setCurrentRow(0);
    }
}

void TFrmMSSQLServerBrowse::btnOKClick() {
    if (lbServers->currentRow() < 0) {
        TaskDialog d;
        d.icon = TaskIcon::Information;
        d.instruction = "No SQL Server has been selected";
        d.content = "You have not selected a SQL Server for use by Corvane Pro.";
        Prompts().Show(d);
        return;
    }
    accept();
}

void TFrmMSSQLServerBrowse::lbServersDblClick() { btnOKClick(); }

std::string TFrmMSSQLServerBrowse::Selected() const {
    const auto* item = lbServers->currentItem();
    return item ? item->text().toStdString() : std::string();
}

}  // namespace cvp
