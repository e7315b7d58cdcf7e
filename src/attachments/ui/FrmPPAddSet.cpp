/*
 * Edits one post-processing profile: its name, five slots that pair a library step with a file
 * spec, and three options. The constructor builds the widgets and then fills them through
 * FormShow; btnOKClick gathers them again and hands them to SaveProfile. The combo boxes hold step
 * names, so ids_ runs parallel to their entries and turns an index into a script id. chosen_
 * remembers a slot's pick by id, which lets LoadScripts find it again after the library has
 * changed.
 */
#include "attachments/ui/FrmPPAddSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "attachments/ui/FrmPPStepList.h"
#include "attachments/ui/UiText.h"
#include "core/ui/DialogButtons.h"

namespace cvp {

namespace {
const char* const kFileSpecHint =
    "Do not include PATH information, only the filename or portion of the filename required for a match. "
    "Wildcards are support and you can use multiple specifications separated by a comma.";
}

FrmPPAddSet::FrmPPAddSet(Connection& gui, std::int64_t profileID, QWidget* parent)
    : QDialog(parent), gui_(gui), profileID_(profileID) {
    setObjectName(QStringLiteral("FrmPPAddSet"));
    setWindowTitle(QStringLiteral("Post Processing Script"));
    edtName = new QLineEdit;
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setMaxLength(static_cast<int>(kProfileNameBytes));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Profile Name:")), 0, 0);
    grid->addWidget(edtName, 0, 1, 1, 3);
    for (int k = 0; k < 5; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        cmbScript[i] = new QComboBox;
        cmbScript[i]->setObjectName(QStringLiteral("cmbScript%1").arg(k + 1));
        cmbScript[i]->setMinimumWidth(250);
        edtFile[i] = new QLineEdit;
        edtFile[i]->setObjectName(QStringLiteral("edtFile%1").arg(k + 1));
        edtFile[i]->setMaxLength(static_cast<int>(kFileSpecBytes));
        edtFile[i]->setToolTip(QString::fromLatin1(kFileSpecHint));
        grid->addWidget(new QLabel(QStringLiteral("Step %1").arg(k + 1)), k + 1, 0);
        grid->addWidget(cmbScript[i], k + 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("File Spec:")), k + 1, 2);
        grid->addWidget(edtFile[i], k + 1, 3);
        // QComboBox emits activated for a choice by the user, not for setCurrentIndex. Code that
        // selects a step itself must therefore call cmbScriptSelect, as FormShow does.
        connect(cmbScript[i], qOverload<int>(&QComboBox::activated), this, [this, k] { cmbScriptSelect(k); });
    }
    grid->setColumnStretch(3, 1);

    auto* extraction = new QGroupBox(QStringLiteral(" Archive Extraction Options "));
    chkUnRarToFolder = new QCheckBox(QStringLiteral("Extract to subfolder"));
    chkUnRarToFolder->setObjectName(QStringLiteral("chkUnRarToFolder"));
    chkUnRarToFolder->setChecked(true);
    chkOverwrite = new QCheckBox(QStringLiteral("Overwrite existing files"));
    chkOverwrite->setObjectName(QStringLiteral("chkOverwrite"));
    auto* ex = new QVBoxLayout(extraction);
    ex->addWidget(chkUnRarToFolder);
    ex->addWidget(chkOverwrite);
    auto* downloading = new QGroupBox(QStringLiteral(" When Downloading... "));
    chkIgnoreDLErrors = new QCheckBox(QStringLiteral("Automatically process attachments in jobs with errors"));
    chkIgnoreDLErrors->setObjectName(QStringLiteral("chkIgnoreDLErrors"));
    auto* dl = new QVBoxLayout(downloading);
    dl->addWidget(chkIgnoreDLErrors);
    auto* groups = new QHBoxLayout;
    groups->addWidget(extraction);
    groups->addWidget(downloading);

    btnStepEditor = new QPushButton(QStringLiteral("S&tep Editor"));
    btnStepEditor->setObjectName(QStringLiteral("btnStepEditor"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnStepEditor);
    buttons->addStretch(1);
    AddOkCancel(buttons, this, nullptr, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(groups);
    all->addLayout(buttons);
    resize(640, sizeHint().height());

    connect(btnOK, &QPushButton::clicked, this,
            [this] { RunCommand("Unable to store the profile", [this] { btnOKClick(); }); });
    connect(btnStepEditor, &QPushButton::clicked, this,
            [this] { RunCommand("Unable to read the step library", [this] { btnStepEditorClick(); }); });
    // Comes last because FormShow writes to the widgets created above.
    RunCommand("Unable to read the profile", [this] { FormShow(); });
}

// The step lists are loaded first, since a stored script id can be matched to an entry only
// through ids_. A new profile stops after that and keeps the defaults set in the constructor.
void FrmPPAddSet::FormShow() {
    LoadScripts();
    if (profileID_ <= 0)
        return;
    std::optional<PPProfile> p = ReadProfile(gui_, profileID_);
    if (!p)
        return;
    edtName->setText(Q(p->Description));
    for (std::size_t i = 0; i < 5; ++i) {
        if (p->Script[i] <= 0)
            continue;
        const auto& ids = ids_[i];
        // Stays -1, meaning no selection, when the stored step is not in the library. chosen_
        // still takes the id below, so a later LoadScripts can select the step if it has come
        // back.
        int at = -1;
        for (std::size_t e = 0; e < ids.size(); ++e)
            if (ids[e] == p->Script[i])
                at = static_cast<int>(e);
        cmbScript[i]->setCurrentIndex(at);
        chosen_[i] = p->Script[i];
    }
    chkIgnoreDLErrors->setChecked(p->IgnoreDLErrors == 1);
    // This box starts ticked and the next one unticked, so each test handles just the stored value
    // that differs from its default.
    if (p->UnRarToFolder != 1)
        chkUnRarToFolder->setChecked(false);
    if (p->Overwrite > 0)
        chkOverwrite->setChecked(true);
    // The stored specs replace what the rule wrote; a locked box stays locked.
    for (int k = 0; k < 5; ++k) {
        cmbScriptSelect(k);
        edtFile[static_cast<std::size_t>(k)]->setText(Q(p->File[static_cast<std::size_t>(k)]));
    }
}

// Refills the five lists from a single read of the library and selects the earlier choice by id,
// because positions may have shifted. File specs are left alone, so a reload does not lose what
// was typed.
void FrmPPAddSet::LoadScripts() {
    const std::vector<PPStep> steps = LoadSteps(gui_);
    for (std::size_t i = 0; i < 5; ++i) {
        QComboBox* c = cmbScript[i];
        // Clearing and adding entries changes the current index; blocking keeps those passing
        // changes from being signalled while ids_ is half filled.
        c->blockSignals(true);
        c->clear();
        ids_[i].clear();
        int at = -1;
        for (const PPStep& s : steps) {
            // The count is read before addItem, so it is the index this entry is about to get.
            // With step ids 4, 9 and 12 and 9 chosen, at becomes 1. The test for > 0 keeps 0
            // meaning "none".
            if (s.ScriptID == chosen_[i] && chosen_[i] > 0)
                at = c->count();
            c->addItem(Q(s.Description));
            ids_[i].push_back(s.ScriptID);
        }
        // An empty combo box selects the first entry added to it by itself. Setting -1 explicitly
        // keeps an unused slot from showing, and later storing, the first step.
        c->setCurrentIndex(at);
        c->blockSignals(false);
    }
}

void FrmPPAddSet::cmbScriptSelect(int slot) {
    const std::size_t i = static_cast<std::size_t>(slot);
    QComboBox* c = cmbScript[i];
    // With nothing selected the earlier id is kept, and the rule below is asked with an empty
    // name.
    if (c->currentIndex() >= 0)
        chosen_[i] = ids_[i][static_cast<std::size_t>(c->currentIndex())];
    // The rule goes by the step's name, not its id. Its spec replaces the text in the box, so a
    // caller that wants to keep a stored spec must write it after this call.
    const SlotRule rule = SlotRuleFor(c->currentIndex() >= 0 ? S(c->currentText()) : std::string());
    edtFile[i]->setText(Q(rule.FileSpec));
    edtFile[i]->setEnabled(rule.Enabled);
}

// The inner block destroys the library window before the lists are read again. The reload happens
// however that window was closed, as steps may have changed in the meantime.
void FrmPPAddSet::btnStepEditorClick() {
    {
        FrmPPStepList library(gui_, this);
        library.exec();
    }
    LoadScripts();
}

void FrmPPAddSet::btnOKClick() {
    PPProfile p;
    p.ProfileID = profileID_;
    p.Description = S(edtName->text());
    for (std::size_t i = 0; i < 5; ++i) {
        const int at = cmbScript[i]->currentIndex();
        // An index becomes the script id at the same position: with ids 4, 9 and 12, index 1
        // stores 9. A slot without a selection stores 0, but its file spec is still read, as is
        // that of a disabled box.
        p.Script[i] = at >= 0 ? ids_[i][static_cast<std::size_t>(at)] : 0;
        p.File[i] = S(edtFile[i]->text());
    }
    p.UnRarToFolder = chkUnRarToFolder->isChecked() ? 1 : 0;
    p.Overwrite = chkOverwrite->isChecked() ? 1 : 0;
    p.IgnoreDLErrors = chkIgnoreDLErrors->isChecked() ? 1 : 0;
    // A blank or duplicate name returns without accept(), so the dialog stays open with the
    // entries intact for another try.
    switch (SaveProfile(gui_, p)) {
    case ProfileCheck::BlankName:
        ShowInfo("Profile name cannot be blank...", "Please enter a unique name for this post processing profile.");
        return;
    case ProfileCheck::DuplicateName:
        ShowInfo("Duplicate post processing profile name",
                 "A post processing profile already exists with this name. Please enter a unique name for this post "
                 "processing profile.");
        return;
    case ProfileCheck::Ok:
        break;
    }
    // Taken back from p after the save and before accept(), so ProfileID() gives the caller the id
    // p holds by then.
    profileID_ = p.ProfileID;
    accept();
}

}  // namespace cvp
