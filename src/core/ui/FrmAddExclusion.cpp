/*
 * Builds a fixed-size dialog around one edit and leaves the result in that edit. Typing is
 * lower-cased as it happens; OK tidies the text, writes it back and accepts, and Extension then
 * reads it from there.
 */
#include "core/ui/FrmAddExclusion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/Ascii.h"
#include "core/ui/DialogButtons.h"

namespace cvp {

FrmAddExclusion::FrmAddExclusion(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmAddExclusion"));
    setWindowTitle(QStringLiteral("Add Exclusion"));
    edtExtension = new QLineEdit;
    edtExtension->setObjectName(QStringLiteral("edtExtension"));
    edtExtension->setMaxLength(16);  // "EXEC" and the extension fill a setting's name
    auto* buttons = OkCancelRow(this, nullptr, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(new QLabel(QStringLiteral("Attachment Extension:")));
    all->addWidget(edtExtension);
    all->addLayout(buttons);
    // The height comes from the layout, so the rows must be added first.
    setFixedSize(300, sizeHint().height());
    // textEdited fires for user edits only, so the setText inside does not call this again.
    // setText moves the cursor to the end, hence the restored position.
    connect(edtExtension, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString lower = t.toLower();
        if (lower != t) {
            const int at = edtExtension->cursorPosition();
            edtExtension->setText(lower);
            edtExtension->setCursorPosition(at);
        }
    });
    connect(btnOK, &QPushButton::clicked, this, &FrmAddExclusion::btnOKClick);
}

std::string FrmAddExclusion::Extension() const { return edtExtension->text().toStdString(); }

void FrmAddExclusion::btnOKClick() {
    const std::string text = Trim(LowerCaseAscii(edtExtension->text().toStdString()));
    if (text.empty()) {
        reject();
        return;
    }
    // " pdf" becomes ".pdf", while ".pdf" stays as it is.
    edtExtension->setText(QString::fromStdString(text.front() == '.' ? text : "." + text));
    accept();
}

}  // namespace cvp
