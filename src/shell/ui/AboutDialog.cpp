/*
 * Builds the About box and runs it modally, returning once it is closed. The dialog lives on the
 * stack and the labels and buttons are its children, so they all go when the function returns.
 */
#include "shell/ui/AboutDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/Prompter.h"

namespace cvp {

void ShowAboutDialog(QWidget* parent, const QString& caption, const QString& version, const std::string& site) {
    QDialog d(parent);
    d.setObjectName(QStringLiteral("FrmAbout"));
    d.setWindowTitle(QDialog::tr("About"));
    auto* lay = new QVBoxLayout(&d);
    auto* lblProgName = new QLabel(caption, &d);
    lblProgName->setObjectName(QStringLiteral("lblProgName"));
    QFont big = lblProgName->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    lblProgName->setFont(big);
    auto* lblBuild = new QLabel(QDialog::tr("Build ") + version, &d);
    lblBuild->setObjectName(QStringLiteral("lblBuild"));
    lay->addWidget(lblProgName);
    lay->addWidget(lblBuild);
    if (!site.empty()) {
        // The address goes into rich text both as the link's target and as its visible text, so it
        // is escaped once here and both uses of %1 take the escaped form.
        const QString url = QString::fromStdString(site).toHtmlEscaped();
        auto* web = new QLabel(QDialog::tr("Web site: ") + QStringLiteral("<a href=\"%1\">%1</a>").arg(url), &d);
        web->setTextFormat(Qt::RichText);
        web->setOpenExternalLinks(true);
        lay->addWidget(web);
    }
    auto* box = new QDialogButtonBox(&d);
    QPushButton* close = box->addButton(QDialog::tr("&Close"), QDialogButtonBox::RejectRole);
    QPushButton* info = box->addButton(QDialog::tr("&Info"), QDialogButtonBox::ActionRole);
    close->setObjectName(QStringLiteral("Button1"));
    info->setObjectName(QStringLiteral("Button2"));
    // The button's own click is connected, as nothing here listens to the button box's rejected
    // signal.
    QObject::connect(close, &QPushButton::clicked, &d, &QDialog::reject);
    // This only opens a message on top; the About box stays open until Close or the window's own
    // closing ends exec().
    QObject::connect(info, &QPushButton::clicked, &d, [] {
        TaskDialog t;
        t.instruction = "Corvane Pro";
        t.content = "Networking: POSIX sockets with OpenSSL (TLS 1.2 and later, certificates verified).\r"
                    "Windows: Qt.\rDatabases: SQLite, MariaDB Connector/C, unixODBC.";
        t.icon = TaskIcon::Information;
        Prompts().Show(t);
    });
    lay->addWidget(box);
    d.exec();
}

}  // namespace cvp
