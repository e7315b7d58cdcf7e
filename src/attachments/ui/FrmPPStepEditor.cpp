#include "attachments/ui/FrmPPStepEditor.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "attachments/ui/UiText.h"
#include "core/ui/DialogButtons.h"

namespace cvp {

FrmPPStepEditor::FrmPPStepEditor(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmPPStepEditor"));
    setWindowTitle(QStringLiteral("Post Processing Step Editor"));
    edtDescription = new QLineEdit;
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    edtDescription->setMaxLength(static_cast<int>(kStepDescriptionBytes));
    edtExecutable = new QLineEdit;
    edtExecutable->setObjectName(QStringLiteral("edtExecutable"));
    edtExecutable->setMaxLength(static_cast<int>(kStepExecutableBytes));
    btnBrowse = new QPushButton(QStringLiteral("..."));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setToolTip(QStringLiteral("Browse"));
    btnBrowse->setFixedWidth(32);
    edtParameters = new QLineEdit(QStringLiteral("%fn%"));
    edtParameters->setObjectName(QStringLiteral("edtParameters"));
    edtParameters->setMaxLength(static_cast<int>(kStepParametersBytes));
    chkWait = new QCheckBox(QStringLiteral("Wait Until Finished"));
    chkWait->setObjectName(QStringLiteral("chkWait"));

    auto* exe = new QHBoxLayout;
    exe->addWidget(edtExecutable, 1);
    exe->addWidget(btnBrowse);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Description:")), 0, 0);
    grid->addWidget(edtDescription, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Executable:")), 1, 0);
    grid->addLayout(exe, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Parameters:")), 2, 0);
    grid->addWidget(edtParameters, 2, 1);
    grid->addWidget(chkWait, 3, 1);
    auto* note = new QLabel(QStringLiteral("(Note: Use %fn% in parameters and CVP will replace as needed)"));
    note->setWordWrap(true);
    auto* buttons = OkCancelRow(this, nullptr, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addWidget(note);
    all->addLayout(buttons);
    resize(480, sizeHint().height());

    connect(btnOK, &QPushButton::clicked, this, &FrmPPStepEditor::btnOKClick);
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Executable"), edtExecutable->text());
        if (!file.isEmpty())
            edtExecutable->setText(file);
    });
}

void FrmPPStepEditor::SetStep(const PPStep& step) {
    edtDescription->setText(Q(step.Description));
    edtExecutable->setText(Q(step.Executable));
    edtParameters->setText(Q(step.Parameters));
    chkWait->setChecked(step.WaitOnTerminate == 1);
}

PPStep FrmPPStepEditor::Step() const {
    PPStep s;
    s.Description = S(edtDescription->text());
    s.Executable = S(edtExecutable->text());
    s.Parameters = S(edtParameters->text());
    s.WaitOnTerminate = chkWait->isChecked() ? 1 : 0;
    return s;
}

void FrmPPStepEditor::btnOKClick() {
    const std::string executable = S(edtExecutable->text());
    // A description of "~" alone counts as blank: it would be stored empty.
    switch (CheckStep(CleanStepDescription(S(edtDescription->text())), executable, [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    })) {
    case StepCheck::BlankDescription:
        ShowInfo("The step description cannot be blank", "Please enter a brief description for this step.");
        return;
    case StepCheck::BlankExecutable:
        ShowInfo("The step executable cannot be blank", "Please select the executable to be launched for this step.");
        return;
    case StepCheck::MissingExecutable:
        ShowInfo("The specified executable does not exist",
                 "The executable file \r\r" + executable + "\r\rdoes not exist.");
        return;
    case StepCheck::Ok:
        break;
    }
    edtDescription->setText(Q(CleanStepDescription(S(edtDescription->text()))));
    accept();
}

}  // namespace cvp
