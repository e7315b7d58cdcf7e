/*
 * Asks at the first run whether article bodies go to a folder or into the database. The folder
 * choice starts ticked with the preset path, a blank path is refilled when its box is left, and
 * the ellipsis button opens a folder chooser. OK closes the window only when FirstRunRefusal has
 * no objection. Nothing is stored here: the answer stays in the public radio buttons and the
 * folder box, to be read after the dialog is accepted.
 */
#include "settings/ui/FrmBodyStorage.h"

#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/base/Ascii.h"
#include "core/base/Prompter.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/EllipseEdit.h"
#include "settings/BodyStorage.h"

namespace cvp {

FrmBodyStorage::FrmBodyStorage(const std::string& databaseLine, const std::string& bodiesPath, std::string dataFolder,
                               QWidget* parent)
    : QDialog(parent), dataFolder_(std::move(dataFolder)) {
    setObjectName(QStringLiteral("FrmBodyStorage"));
    setWindowTitle(QStringLiteral("Welcome"));
    // Listing the hints one by one leaves the title bar without a close button, so OK, Cancel and
    // the Escape key are the ways out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(703, 280);
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("Panel1"));
    // A plain frame paints no background of its own; without this the white Window colour set
    // below would not show.
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, Qt::white);
    panel->setPalette(p);
    auto* pl = new QVBoxLayout(panel);
    auto* label1 = new QLabel(QStringLiteral("Thank you for using Corvane Pro"));
    label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = label1->font();
    bold.setBold(true);
    label1->setFont(bold);
    lblDatabase = new QLabel(databaseLine.empty() ? QStringLiteral("lblDatabase") : QString::fromStdString(databaseLine));
    lblDatabase->setObjectName(QStringLiteral("lblDatabase"));
    auto* store = new QLabel(QStringLiteral(
        "The next step is for you to decide where you want Corvane Pro to store downloaded article bodies. Note that "
        "these are the raw articles, not the binary attachments or text messages."));
    store->setObjectName(QStringLiteral("lblBodyStore"));
    store->setWordWrap(true);
    auto* label2 = new QLabel(QStringLiteral(
        "For performance, we recommend storing article bodies to the file system rather than the database. However, "
        "storing them in the database keeps everything in one place, if that is important to you."));
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setWordWrap(true);
    pl->addWidget(label1);
    pl->addWidget(lblDatabase);
    pl->addWidget(store);
    pl->addWidget(label2);

    rbtnUseFileSystem = new QRadioButton(QStringLiteral("Store article bodies in:"));
    rbtnUseFileSystem->setObjectName(QStringLiteral("rbtnUseFileSystem"));
    // Both radio buttons end up with the dialog as parent through the layout, so Qt treats them as
    // exclusive and ticking one clears the other without a button group.
    rbtnUseFileSystem->setChecked(true);
    edtBodiesFolder = new TEllipseEdit;
    edtBodiesFolder->setObjectName(QStringLiteral("edtBodiesFolder"));
    edtBodiesFolder->setText(QString::fromStdString(bodiesPath));
    rbtnUseDatabase = new QRadioButton(QStringLiteral("Store article bodies in the database"));
    rbtnUseDatabase->setObjectName(QStringLiteral("rbtnUseDatabase"));
    auto* grid = new QGridLayout;
    grid->addWidget(rbtnUseFileSystem, 0, 0);
    grid->addWidget(edtBodiesFolder, 0, 1);
    grid->addWidget(rbtnUseDatabase, 1, 0, 1, 2);
    auto* buttons = OkCancelRow(this, nullptr, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    // No outer margin, so the white panel reaches the window's edges; the inner layout brings the
    // margins for the controls.
    all->setContentsMargins(0, 0, 0, 8);
    all->addWidget(panel);
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(12, 4, 12, 0);
    inner->addLayout(grid);
    inner->addStretch(1);
    inner->addLayout(buttons);
    all->addLayout(inner, 1);
    connect(btnOK, &QPushButton::clicked, this, &FrmBodyStorage::btnOKClick);
    connect(edtBodiesFolder, &QLineEdit::editingFinished, this, &FrmBodyStorage::edtBodiesFolderExit);
    connect(edtBodiesFolder, &TEllipseEdit::OnEllipsisClick, this, [this] {
        const std::string start = Trim(edtBodiesFolder->text().toStdString());
        const QString f = QFileDialog::getExistingDirectory(this, QStringLiteral("Select a folder for body storage"),
                                                            QString::fromStdString(start));
        // A cancelled chooser returns an empty name, which must not wipe the path already in the
        // box.
        if (!f.isEmpty())
            edtBodiesFolder->setText(f);
    });
}

void FrmBodyStorage::edtBodiesFolderExit() {
    if (IsBlankText(edtBodiesFolder->text().toStdString()))
        edtBodiesFolder->setText(QString::fromStdString(dataFolder_ + "Bodies"));
}

void FrmBodyStorage::btnOKClick() {
    // The folder text goes along with the state of the radio button, so the check can tell which
    // choice it belongs to. A returned box is shown and the dialog stays open for a correction.
    if (auto box = FirstRunRefusal(rbtnUseFileSystem->isChecked(), edtBodiesFolder->text().toStdString())) {
        Prompts().Show(*box);
        return;
    }
    accept();
}

}  // namespace cvp
