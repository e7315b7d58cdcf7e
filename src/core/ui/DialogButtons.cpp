#include "core/ui/DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace cvp {

void MakeOkCancel(QDialog* dialog, QWidget* parent, QPushButton*& ok, QPushButton*& cancel,
                  const OkCancelOptions& options) {
    ok = new QPushButton(QString::fromUtf8(options.okText), parent);
    ok->setObjectName(QStringLiteral("btnOK"));
    if (options.okDefault)
        ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("&Cancel"), parent);
    cancel->setObjectName(QString::fromLatin1(options.cancelName));
    if (!options.cancelAutoDefault)
        cancel->setAutoDefault(false);
    if (options.cancelRejects)
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

void AddOkCancel(QBoxLayout* row, QDialog* dialog, QWidget* parent, QPushButton*& ok, QPushButton*& cancel,
                 const OkCancelOptions& options) {
    MakeOkCancel(dialog, parent, ok, cancel, options);
    row->addWidget(ok);
    row->addWidget(cancel);
}

QHBoxLayout* OkCancelRow(QDialog* dialog, QWidget* parent, QPushButton*& ok, QPushButton*& cancel,
                         const OkCancelOptions& options) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    AddOkCancel(row, dialog, parent, ok, cancel, options);
    return row;
}

}  // namespace cvp
