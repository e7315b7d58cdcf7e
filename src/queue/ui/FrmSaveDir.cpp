#include "queue/ui/FrmSaveDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "core/text/TextUtils.h"
#include "core/ui/DialogButtons.h"
#include "queue/ui/FrmSubfolderAutoGen.h"
#include "queue/ui/PPProfileGroup.h"
#include "services/ShellServices.h"
#include "settings/Settings.h"

namespace cvp {

using namespace queue_ui;

namespace {
constexpr const char* kSection = "QueueWizard";

QCheckBox* Check(const char* name, const char* caption) {
    auto* c = new QCheckBox(QString::fromLatin1(caption));
    c->setObjectName(QLatin1String(name));
    return c;
}
}  // namespace

FrmSaveDir::FrmSaveDir(QueueDialogContext context, QWidget* parent) : QDialog(parent), c_(std::move(context)) {
    setObjectName(QStringLiteral("FrmSaveDir"));
    setWindowTitle(QStringLiteral("Queue Wizard"));
    cmbSaveDir = NewFolderBox();
    btnBrowse = new QPushButton(QStringLiteral("&Browse"));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    auto* label1 = new QLabel(
        QStringLiteral("(Leave blank to use the default folders for each file type or workgroup override)"));
    label1->setObjectName(QStringLiteral("Label1"));
    cmbPriority = new QComboBox;
    cmbPriority->setObjectName(QStringLiteral("cmbPriority"));
    cmbPriority->addItems({QStringLiteral("1 - Highest"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                           QStringLiteral("5 - Normal"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                           QStringLiteral("9 - Lowest")});
    cmbPriority->setCurrentIndex(4);
    auto* label2 = new QLabel(QStringLiteral("&Priority"));
    label2->setBuddy(cmbPriority);
    chkHold = Check("chkHold", "&Hold");
    chkSourceOnly = Check("chkSourceOnly", "Download using &Source server");
    chkSourceOnly->setToolTip(
        QStringLiteral("Enabling this option will bypass the assigned server priorities and\n"
                       "Corvane will only attempt to download the articles from the server\n"
                       "where the headers were retrieved."));
    chkAddNewsgroup = Check("chkAddNewsgroup", "Append &Newsgroup to Path");
    edtNewsgroup = new QLineEdit;
    edtNewsgroup->setObjectName(QStringLiteral("edtNewsgroup"));
    chkAddSubject = Check("chkAddSubject", "Append S&ubject to Path");
    edtSubject = new QLineEdit;
    edtSubject->setObjectName(QStringLiteral("edtSubject"));
    chkAutoSaveText = Check("chkAutoSaveText", "Auto-Save &Text Messages");
    chkAutoGenSubfolder = Check("chkAutoGenSubfolder", "&Automatically generate subfolders using regex");
    grpPPProfile = new PPProfileGroup(c_.Gui);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(cmbSaveDir, 1);
    folderRow->addWidget(btnBrowse);
    auto* grid = new QGridLayout;
    grid->addWidget(label2, 0, 0);
    grid->addWidget(cmbPriority, 0, 1);
    grid->addWidget(chkHold, 0, 2);
    grid->addWidget(chkSourceOnly, 1, 0, 1, 3);
    grid->addWidget(chkAddNewsgroup, 2, 0);
    grid->addWidget(edtNewsgroup, 2, 1, 1, 2);
    grid->addWidget(chkAddSubject, 3, 0);
    grid->addWidget(edtSubject, 3, 1, 1, 2);
    grid->addWidget(chkAutoSaveText, 4, 0, 1, 3);
    grid->addWidget(chkAutoGenSubfolder, 5, 0, 1, 3);
    auto* buttons = OkCancelRow(this, nullptr, btnOK, btnCancel);
    auto* v = new QVBoxLayout(this);
    v->addLayout(folderRow);
    v->addWidget(label1);
    v->addLayout(grid);
    v->addWidget(grpPPProfile);
    v->addLayout(buttons);

    edtNewsgroup->installEventFilter(this);
    edtSubject->installEventFilter(this);
    connect(btnOK, &QPushButton::clicked, this, &FrmSaveDir::btnOKClick);
    connect(btnBrowse, &QPushButton::clicked, this, &FrmSaveDir::btnBrowseClick);
    connect(chkAddSubject, &QCheckBox::clicked, this, &FrmSaveDir::chkAddSubjectClick);
    connect(chkAutoGenSubfolder, &QCheckBox::clicked, this, &FrmSaveDir::chkAutoGenSubfolderClick);
}

int FrmSaveDir::Priority() const { return cmbPriority->currentIndex() + 1; }

void FrmSaveDir::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_)
        FormShow();
}

bool FrmSaveDir::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // Entering an edit ticks its box.
        if (watched == edtNewsgroup) {
            chkAddNewsgroup->setChecked(true);
        } else if (watched == edtSubject) {
            chkAddSubject->setChecked(true);
            chkAddSubjectClick(true);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmSaveDir::FormShow() {
    shown_ = true;
    choices_ = LoadFolderBox(cmbSaveDir, c_, CurrentWorkgroupID, "Queue Wizard");
    if (c_.Ini) {
        std::int64_t p = 4;
        if (!TryTextToInt64(c_.Ini->Read(kSection, "Priority", "4"), p) || p < 0 || p > 8)
            p = 4;  // a hand-written value out of range
        cmbPriority->setCurrentIndex(static_cast<int>(p));
        chkHold->setChecked(c_.Ini->Read(kSection, "Hold", "0") == "1");
        chkSourceOnly->setChecked(c_.Ini->Read(kSection, "SourceOnly", "0") == "1");
        chkAutoSaveText->setChecked(c_.Ini->Read(kSection, "AutoSaveText", "0") == "1");
    }
    if (CurrentSettings()->SaveToNG)
        chkAddNewsgroup->setChecked(true);
    grpPPProfile->LoadProfiles();
    if (c_.Ini)
        grpPPProfile->ApplyRemembered(*c_.Ini, kSection);
}

void FrmSaveDir::btnBrowseClick() {
    BrowseForFolder(cmbSaveDir,
                    QStringLiteral("Select a destination folder for any attachments in the articles you are Queuing"),
                    this);
}

void FrmSaveDir::chkAddSubjectClick(bool checked) {
    if (checked)
        chkAutoGenSubfolder->setChecked(false);
}

void FrmSaveDir::chkAutoGenSubfolderClick(bool checked) {
    if (!checked)
        return;  // the patterns stay; the caller uses them only while the box is ticked
    FrmSubfolderAutoGen dlg(c_, this);
    dlg.edtSubject->setText(WireText(SampleSubject));
    if (ExecDialog(dlg) == QDialog::Accepted) {
        chkAddSubject->setChecked(false);
        SubfolderSearchPattern = S(dlg.edtSearchPattern->text());
        SubfolderFormatPattern = S(dlg.edtFormatPattern->text());
    } else {
        chkAutoGenSubfolder->setChecked(false);
    }
}

void FrmSaveDir::btnOKClick() {
    WizardFolderInput in;
    in.Typed = S(cmbSaveDir->currentText());
    in.AddNewsgroup = chkAddNewsgroup->isChecked();
    in.Newsgroup = Trim(S(edtNewsgroup->text()));
    in.AddSubject = chkAddSubject->isChecked();
    in.Subject = Trim(S(edtSubject->text()));
    const WizardFolderResult r = ComposeWizardFolder(in, c_.Today ? c_.Today() : Now());
    if (!r.BoxText.empty())
        cmbSaveDir->setEditText(Q(r.BoxText));
    switch (r.Problem) {
        case FolderProblem::TooShort:
            ShowNotice("Invalid download path", "The specified download path \"" + in.Typed +
                                                    "\" is not valid. Corvane Pro requires that a download path be at "
                                                    "least 3 characters or more in length.");
            return;
        case FolderProblem::TooLong:
            ShowNotice("Invalid download path", "The download path must be at most 200 bytes long.");
            return;
        case FolderProblem::CannotCreate:
            ShowNotice("Unable to create download directory",
                       "Corvane Pro was not able to create the download directory:\r\r" + r.Expanded +
                           "\r\rPlease ensure that there are no invalid characters in the specified path and that "
                           "you have sufficient rights to create the folder.");
            return;
        case FolderProblem::None: break;
    }
    if (r.StoreHistory) {
        RunGuiCommand(
            "Queue Wizard",
            [&] { StoreFolderHistory(c_.DataFolder, choices_, r.SaveDir, CurrentSettings()->MRULimit); }, {},
            LogReport("Queue", "Unable to write the folder history", LogError));
    }
    SaveDir = r.SaveDir;
    if (c_.Ini) {
        c_.Ini->Write(kSection, "Priority", std::to_string(cmbPriority->currentIndex()));
        c_.Ini->Write(kSection, "Hold", chkHold->isChecked() ? "1" : "0");
        c_.Ini->Write(kSection, "SourceOnly", chkSourceOnly->isChecked() ? "1" : "0");
        c_.Ini->Write(kSection, "AutoSaveText", chkAutoSaveText->isChecked() ? "1" : "0");
        grpPPProfile->StoreRemembered(*c_.Ini, kSection);
    }
    ProfileID = grpPPProfile->ChosenProfileID();
    accept();
}

}  // namespace cvp
