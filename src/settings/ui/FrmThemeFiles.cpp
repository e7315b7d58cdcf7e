#include "settings/ui/FrmThemeFiles.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <system_error>

#include "core/base/Ascii.h"
#include "core/base/Prompter.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/EllipseEdit.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

const QString kFilter = QStringLiteral("Theme Files (*.cvt)");

std::string Trimmed(const QString& s) { return s.trimmed().toStdString(); }

// The data folder as the edit shows it: with its trailing delimiter, so
// that the user types the name after it.
QString FolderText(const fs::path& folder) {
    std::string s = folder.string();
    if (!s.empty() && s.back() != '/')
        s += '/';
    return QString::fromStdString(s);
}

void Layout(QDialog* d, const char* label, TEllipseEdit*& edit, QPushButton*& ok, QPushButton*& cancel) {
    d->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    edit = new TEllipseEdit;
    edit->setObjectName(QStringLiteral("edtThemeFile"));
    edit->setMinimumWidth(380);
    auto* lay = new QVBoxLayout(d);
    lay->addWidget(new QLabel(QString::fromUtf8(label)));
    lay->addWidget(edit);
    lay->addLayout(OkCancelRow(d, nullptr, ok, cancel));
    d->setFixedSize(d->sizeHint());
}

TaskAnswer Inform(const char* instruction, const std::string& content, unsigned buttons) {
    TaskDialog t;
    t.icon = TaskIcon::Information;
    t.instruction = instruction;
    t.content = content;
    t.commonButtons = buttons;
    return Prompts().Show(t);
}

}  // namespace

FrmThemeSave::FrmThemeSave(fs::path dataFolder, QWidget* parent) : QDialog(parent), dataFolder_(std::move(dataFolder)) {
    setObjectName(QStringLiteral("FrmThemeSave"));
    setWindowTitle(QStringLiteral("Save Theme File"));
    Layout(this, "Save As:", edtThemeFile, btnOK, btnCancel);
    edtThemeFile->setText(FolderText(dataFolder_));
    connect(edtThemeFile, &TEllipseEdit::OnEllipsisClick, this, [this] { edtThemeFileEllipsisClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

std::string FrmThemeSave::FileName() const { return edtThemeFile->text().toStdString(); }

void FrmThemeSave::edtThemeFileEllipsisClick() {
    QFileDialog d(this, QStringLiteral("Save theme file"), QString::fromStdString(dataFolder_.string()), kFilter);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(QStringLiteral("cvt"));
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
        edtThemeFile->setText(d.selectedFiles().first());
}

void FrmThemeSave::btnOKClick() {
    if (Trimmed(edtThemeFile->text()).empty()) {
        Inform("No filename entered...", "You have not entered a filename to save the theme data to.", kButtonOK);
        return;
    }
    std::string name = edtThemeFile->text().toStdString();
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    const std::string ext =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(dot) : std::string();
    if (LowerCaseAscii(ext) != ".cvt") {
        name += ".cvt";
        edtThemeFile->setText(QString::fromStdString(name));
    }
    const fs::path folder = fs::path(name).parent_path();
    std::error_code ec;
    bool made = !folder.empty();
    if (made && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        made = !ec && fs::is_directory(folder, ec);
    }
    if (!made) {
        Inform("Unable to create folder", "Corvane was not able to create the folder:\r\r" + folder.string(),
               kButtonOK);
        return;
    }
    if (fs::exists(fs::path(name), ec)) {
        TaskDialog q;
        q.icon = TaskIcon::Question;
        q.instruction = "Overwrite existing file?";
        q.content = "The file " + name + " already exists. Do you want to overwrite this file?";
        q.commonButtons = kButtonYes | kButtonNo;
        if (Prompts().Show(q).result != kResultYes)
            return;
    }
    accept();
}

FrmThemeLoad::FrmThemeLoad(fs::path dataFolder, QWidget* parent) : QDialog(parent), dataFolder_(std::move(dataFolder)) {
    setObjectName(QStringLiteral("FrmThemeLoad"));
    setWindowTitle(QStringLiteral("Load Theme File"));
    Layout(this, "File:", edtThemeFile, btnOK, btnCancel);
    connect(edtThemeFile, &TEllipseEdit::OnEllipsisClick, this, [this] { edtThemeFileEllipsisClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

std::string FrmThemeLoad::FileName() const { return edtThemeFile->text().toStdString(); }

void FrmThemeLoad::edtThemeFileEllipsisClick() {
    QFileDialog d(this, QStringLiteral("Load theme file"), QString::fromStdString(dataFolder_.string()), kFilter);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFiles);
    d.setDefaultSuffix(QStringLiteral("cvt"));
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
        edtThemeFile->setText(d.selectedFiles().first());
}

void FrmThemeLoad::btnOKClick() {
    if (Trimmed(edtThemeFile->text()).empty()) {
        if (Inform("No theme file selected...", "You must first select a theme file to load.",
                   kButtonOK | kButtonCancel)
                .result != kResultOK)
            reject();
        return;
    }
    const std::string name = FileName();
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(name), ec)) {
        if (Inform("Theme file does not exist...", "The selected file: \r\r" + name + "does not exist...",
                   kButtonOK | kButtonCancel)
                .result != kResultOK)
            reject();
        return;
    }
    accept();
}

}  // namespace cvp
