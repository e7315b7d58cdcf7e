#include "attachments/ui/FrmExecAttach.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "attachments/Launch.h"
#include "attachments/SaveNames.h"
#include "core/base/Ascii.h"
#include "attachments/ui/UiText.h"
#include "core/db/DataModule.h"

namespace cvp {

FrmExecAttach::FrmExecAttach(Connection& gui, const std::string& fileExt, const LaunchContext& context,
                             QWidget* parent)
    : QDialog(parent), FileExt(fileExt) {
    setObjectName(QStringLiteral("FrmExecAttach"));
    setWindowTitle(QStringLiteral("Corvane Pro - Launch attachment..."));
    // The warning band.
    auto* band = new QFrame;
    band->setObjectName(QStringLiteral("pnlWarning"));
    band->setFrameShape(QFrame::StyledPanel);
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, QColor(255, 248, 220));
    band->setPalette(pal);
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    auto* warning = new QLabel(QStringLiteral("Warning!"));
    QFont bold = warning->font();
    bold.setBold(true);
    warning->setFont(bold);
    auto* text = new QLabel(QStringLiteral(
        "Certain file attachments can contain viruses or code that may be harmful to your computer..."));
    text->setWordWrap(true);
    auto* bandText = new QVBoxLayout;
    bandText->addWidget(warning);
    bandText->addWidget(text);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->addWidget(icon, 0, Qt::AlignTop);
    bandLayout->addLayout(bandText, 1);

    edtFileType = new QLineEdit;
    edtFileType->setObjectName(QStringLiteral("edtFileType"));
    edtFileType->setReadOnly(true);
    edtFileType->setFocusPolicy(Qt::NoFocus);
    edtOpenWith = new QLineEdit;
    edtOpenWith->setObjectName(QStringLiteral("edtOpenWith"));
    edtOpenWith->setReadOnly(true);
    edtOpenWith->setFocusPolicy(Qt::NoFocus);
    chkAlways = new QCheckBox(QStringLiteral("Always launch files of this type"));
    chkAlways->setObjectName(QStringLiteral("chkAlways"));
    btnLaunch = new QPushButton(QStringLiteral("&Launch"));
    btnLaunch->setObjectName(QStringLiteral("btnLaunch"));
    btnLaunch->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Files of type:")), 0, 0);
    grid->addWidget(edtFileType, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Open with:")), 1, 0);
    grid->addWidget(edtOpenWith, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkAlways);
    buttons->addStretch(1);
    buttons->addWidget(btnLaunch);
    buttons->addWidget(btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(band);
    all->addLayout(grid);
    all->addLayout(buttons);
    setFixedSize(520, sizeHint().height());
    connect(btnLaunch, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    const LaunchConfirmation c = ConfirmationFor(gui, fileExt, context.dirs);
    edtFileType->setText(Q(c.FileTypeText));
    edtOpenWith->setText(Q(c.Program));
    // Programs and scripts are never launched without this question.
    chkAlways->setEnabled(c.MayAlwaysLaunch);
}

bool ConfirmLaunch(Connection& gui, const std::string& fileName, const std::string& savedPath,
                   const LaunchContext& context, QWidget* parent, const std::function<int(QDialog&)>& exec) {
    if (!LaunchMustAsk(gui, fileName, savedPath, context.dirs))
        return true;
    FrmExecAttach dialog(gui, UpperCaseAscii(ExtractFileExt(fileName)), context, parent);
    // An executable file is asked about every time: "Always launch" is no
    // choice for it.
    if (ExecutableOnDisk(savedPath)) {
        dialog.chkAlways->setChecked(false);
        dialog.chkAlways->setEnabled(false);
    }
    if ((exec ? exec(dialog) : dialog.exec()) != QDialog::Accepted)
        return false;
    if (dialog.chkAlways->isEnabled() && dialog.chkAlways->isChecked())
        WriteExecSettingYes(gui, fileName);
    return true;
}

void LaunchAttachment(Connection& gui, const Settings& settings, const std::string& FileName,
                      const std::string& MessageRef, std::int64_t WorkgroupID, bool Quiet, QWidget* parent) {
    RunCommand("Unable to launch attachment...", [&] {
        const LaunchContext context = LaunchContext::FromProgram();
        if (ConfirmLaunch(gui, FileName, SavedAttachmentPath(gui, FileName, MessageRef), context, parent))
            OpenSavedAttachment(gui, settings, context, FileName, MessageRef, WorkgroupID, Quiet);
    });
}

void LaunchAttachment(const std::string& FileName, const std::string& MessageRef, std::int64_t WorkgroupID, bool Quiet,
                      QWidget* parent) {
    Connection* gui = GuiConnection();
    if (!gui)
        return;
    LaunchAttachment(*gui, *CurrentSettings(), FileName, MessageRef, WorkgroupID, Quiet, parent);
}

}  // namespace cvp
