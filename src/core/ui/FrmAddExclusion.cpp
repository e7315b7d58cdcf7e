#include "core/ui/FrmAddExclusion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/Ascii.h"

namespace cvp {

FrmAddExclusion::FrmAddExclusion(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmAddExclusion"));
    setWindowTitle(QStringLiteral("Add Exclusion"));
    edtExtension = new QLineEdit;
    edtExtension->setObjectName(QStringLiteral("edtExtension"));
    edtExtension->setMaxLength(16);  // "EXEC" and the extension fill a setting's name
    btnOK = new QPushButton(QStringLiteral("&OK"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(new QLabel(QStringLiteral("Attachment Extension:")));
    all->addWidget(edtExtension);
    all->addLayout(buttons);
    setFixedSize(300, sizeHint().height());
    connect(edtExtension, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString lower = t.toLower();
        if (lower != t) {
            const int at = edtExtension->cursorPosition();
            edtExtension->setText(lower);
            edtExtension->setCursorPosition(at);
        }
    });
    connect(btnOK, &QPushButton::clicked, this, &FrmAddExclusion::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string FrmAddExclusion::Extension() const { return edtExtension->text().toStdString(); }

void FrmAddExclusion::btnOKClick() {
    const std::string text = Trim(LowerCaseAscii(edtExtension->text().toStdString()));
    if (text.empty()) {
        reject();
        return;
    }
    edtExtension->setText(QString::fromStdString(text.front() == '.' ? text : "." + text));
    accept();
}

}  // namespace cvp
