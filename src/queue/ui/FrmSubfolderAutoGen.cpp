#include "queue/ui/FrmSubfolderAutoGen.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "attachments/QueueFolders.h"
#include "core/base/GuiCommand.h"
#include "core/text/Regex.h"
#include "core/ui/DialogButtons.h"
#include "queue/SubfolderPattern.h"
#include "settings/Settings.h"

namespace cvp {

using namespace queue_ui;

namespace {
QLineEdit* Edit(const char* name) {
    auto* e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    return e;
}
QPushButton* Button(const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption));
    b->setObjectName(QLatin1String(name));
    return b;
}
}  // namespace

FrmSubfolderAutoGen::FrmSubfolderAutoGen(QueueDialogContext context, QWidget* parent)
    : QDialog(parent), c_(std::move(context)) {
    setObjectName(QStringLiteral("FrmSubfolderAutoGen"));
    setWindowTitle(QStringLiteral("Auto Subfolder Regex "));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    edtSubject = Edit("edtSubject");
    edtSearchPattern = Edit("edtSearchPattern");
    edtFormatPattern = Edit("edtFormatPattern");
    edtTestResults = Edit("edtTestResults");
    edtTestResults->setReadOnly(true);
    btnTest = Button("btnTest", "&Test");
    btnSave = Button("btnSave", "&Save");
    btnSave->setToolTip(QStringLiteral("Save patterns to a file for use at a later date"));
    btnLoad = Button("btnLoad", "&Load");
    btnLoad->setToolTip(QStringLiteral("Load previously saved patterns from a file"));

    auto* grid = new QGridLayout;
    auto* label1 = new QLabel(QStringLiteral("Sample Subject:"));
    auto* label2 = new QLabel(QStringLiteral("&Search Pattern:"));
    label2->setBuddy(edtSearchPattern);
    auto* label3 = new QLabel(QStringLiteral("&Format Pattern:"));
    label3->setBuddy(edtFormatPattern);
    grid->addWidget(label1, 0, 0);
    grid->addWidget(edtSubject, 0, 1);
    grid->addWidget(label2, 1, 0);
    grid->addWidget(edtSearchPattern, 1, 1);
    grid->addWidget(label3, 2, 0);
    grid->addWidget(edtFormatPattern, 2, 1);
    grid->addWidget(btnTest, 3, 0);
    grid->addWidget(edtTestResults, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSave);
    buttons->addWidget(btnLoad);
    buttons->addStretch(1);
    AddOkCancel(buttons, this, nullptr, btnOK, btnCancel);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(buttons);
    resize(520, sizeHint().height());

    connect(btnTest, &QPushButton::clicked, this, &FrmSubfolderAutoGen::btnTestClick);
    connect(btnOK, &QPushButton::clicked, this, &FrmSubfolderAutoGen::btnOKClick);
    connect(btnSave, &QPushButton::clicked, this, &FrmSubfolderAutoGen::btnSaveClick);
    connect(btnLoad, &QPushButton::clicked, this, &FrmSubfolderAutoGen::btnLoadClick);
}

void FrmSubfolderAutoGen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_)
        FormShow();
}

void FrmSubfolderAutoGen::FormShow() {
    shown_ = true;
    caseless_ = CurrentSettings()->PCRECaselessMatch;
    if (c_.Ini) {
        edtSearchPattern->setText(Q(c_.Ini->Read("SubfolderAutoGen", "SearchPattern", "")));
        edtFormatPattern->setText(Q(c_.Ini->Read("SubfolderAutoGen", "FormatPattern", "")));
    }
}

void FrmSubfolderAutoGen::btnTestClick() {
    const std::string pattern = S(edtSearchPattern->text());
    const Regex re(pattern, SubfolderRegexOptions(caseless_));
    if (!re.Valid()) {
        ShowNotice("Invalid regular expression search pattern",
                   "The regular expression \"" + pattern + "\" could not be compiled by the PCRE regular expression engine.");
        return;
    }
    const std::string format = S(edtFormatPattern->text());
    if (edtFormatPattern->text().trimmed().isEmpty()) {
        ShowNotice("Format pattern cannot be blank", "Please enter a format pattern.");
        return;
    }
    // What the download would use: the subfolder made safe level by level.
    const auto folder = SubfolderForSubject(re, format, S(edtSubject->text()));
    edtTestResults->setText(folder ? Q(*folder) : QStringLiteral("* No match using specified search pattern..."));
}

void FrmSubfolderAutoGen::btnOKClick() {
    if (c_.Ini) {
        c_.Ini->Write("SubfolderAutoGen", "SearchPattern", S(edtSearchPattern->text()));
        c_.Ini->Write("SubfolderAutoGen", "FormatPattern", S(edtFormatPattern->text()));
    }
    accept();
}

bool FrmSubfolderAutoGen::SavePatterns(const std::filesystem::path& file) {
    return RunGuiCommand(
        "SavePatterns", [&] { SavePatternFile(file, S(edtSearchPattern->text()), S(edtFormatPattern->text())); }, {},
        PromptReport("Unable to save patterns to file", TaskIcon::Error,
                     "Corvane was not able to save the patterns to:\r\r" + file.string() + "\r\r"));
}

bool FrmSubfolderAutoGen::LoadPatterns(const std::filesystem::path& file) {
    return RunGuiCommand(
        "LoadPatterns",
        [&] {
            const auto [search, format] = LoadPatternFile(file);
            edtSearchPattern->setText(Q(search));
            edtFormatPattern->setText(Q(format));
        },
        {},
        PromptReport("Unable to load patterns from file", TaskIcon::Error,
                     "Corvane was not able to load the patterns from:\r\r" + file.string() + "\r\r"));
}

void FrmSubfolderAutoGen::btnSaveClick() {
    QFileDialog dlg(this, QStringLiteral("Save patterns to a file..."), Q(c_.DataFolder.string()),
                    QStringLiteral("Regex Patterns (*.rgx)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("rgx"));
    dlg.setFileMode(QFileDialog::AnyFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    SavePatterns(S(dlg.selectedFiles().front()));
}

void FrmSubfolderAutoGen::btnLoadClick() {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Load patterns from a file..."),
                                                      Q(c_.DataFolder.string()), QStringLiteral("Regex patterns (*.rgx)"));
    if (!file.isEmpty())
        LoadPatterns(S(file));
}

}  // namespace cvp
