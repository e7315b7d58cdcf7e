/*
 * Lets the user pick a folder and one of three data levels, then exports to it or imports from it.
 * FrmTransfer holds the shared controls, and its importing flag selects the texts and object
 * names. On OK both subclasses call TakeFolder, build a TransferEnv with Env and hand it with
 * Level to ExportConfigFiles or ImportConfigFiles, whose result decides whether the dialog closes.
 * The last folder is kept in the ini file, read at the first show and written on OK.
 * RunExportDialog and RunImportDialog wrap this in a modal call.
 */
#include "backup/ui/FrmTransfer.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "backup/DataFile.h"
#include "core/base/GuiCommand.h"
#include "core/base/IniFile.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/EllipseEdit.h"
#include "settings/CvpIni.h"
#include "settings/Settings.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Strips repeated separators of both kinds, so "/data/x//" becomes "/data/x". The size test keeps
// a lone "/" as the root and leaves an empty string alone.
std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s;
}
}  // namespace

// The ellipsis uses the first picker, and an import that needs a file uses the second. The caller
// gets a reference to the one static instance, so a replaced picker holds for later dialogs too.
BackupPickers& Pickers() {
    static BackupPickers pickers{
        [](QWidget* parent, const QString& title, const QString& start) {
            return QFileDialog::getExistingDirectory(parent, title, start);
        },
        [](QWidget* parent, const QString& title, const QString& start, const QString& filter) {
            return QFileDialog::getOpenFileName(parent, title, start, filter);
        }};
    return pickers;
}

FrmTransfer::FrmTransfer(BackupUiContext context, bool importing, QWidget* parent)
    : QDialog(parent), context_(std::move(context)), importing_(importing) {
    setWindowTitle(importing ? QStringLiteral("Import Corvane Pro Data") : QStringLiteral("Export Corvane Pro Data"));
    setObjectName(importing ? QStringLiteral("FrmImport") : QStringLiteral("FrmExport"));
    setSizeGripEnabled(false);

    Label1 = new QLabel(importing ? QStringLiteral("Import From:") : QStringLiteral("Export to:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtFolder = new TEllipseEdit(this);
    edtFolder->setObjectName(importing ? QStringLiteral("edtImportFolder") : QStringLiteral("edtExportFolder"));
    edtFolder->setMinimumWidth(360);
    Label1->setBuddy(edtFolder);

    rgrpOptions = new QGroupBox(QStringLiteral(" Options "), this);
    rgrpOptions->setObjectName(QStringLiteral("rgrpOptions"));
    const QString captions[3] = {QStringLiteral("&Settings"),
                                 QStringLiteral("Settings, Servers, &Workgroups, Schedules and Automation Rules"),
                                 importing ? QStringLiteral("&All Data") : QStringLiteral("&All Data ")};
    auto* options = new QVBoxLayout(rgrpOptions);
    // The button's index is its ExportLevel value: Level and SetLevel cast between the two, so the
    // captions must stay in the enum's order.
    for (int i = 0; i < 3; ++i) {
        rbLevel[i] = new QRadioButton(captions[i], rgrpOptions);
        rbLevel[i]->setObjectName(QStringLiteral("rbLevel%1").arg(i));
        options->addWidget(rbLevel[i]);
    }
    // Radio buttons under one parent exclude each other, so with one checked from the start Level
    // finds a choice.
    rbLevel[0]->setChecked(true);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    AddOkCancel(buttons, this, Panel1, btnOK, btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(edtFolder);
    layout->addWidget(rgrpOptions);
    layout->addWidget(Panel1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(edtFolder, &TEllipseEdit::OnEllipsisClick, this, [this](QObject*) { EllipsisClick(); });
}

// Fills the edit from the ini file on the first show, or with the data folder if no path was
// stored. Before that the edit is empty; a later show keeps what the user typed.
void FrmTransfer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    const IniFile ini(CvpIniPath(context_.DataFolder));
    edtFolder->setText(Q(WithoutTrailingSlash(ini.ReadString("ImportExport", "LastPath", context_.DataFolder.string()))));
}

void FrmTransfer::EllipsisClick() {
    const QString start = edtFolder->text().trimmed();
    const QString title = importing_ ? QStringLiteral("Select the folder containing the files to import")
                                     : QStringLiteral("Select the folder where you want to save your exported data");
    const QString chosen = Pickers().Folder(this, title, start);
    if (!chosen.isEmpty())
        edtFolder->setText(chosen);
}

ExportLevel FrmTransfer::Level() const {
    for (int i = 0; i < 3; ++i)
        if (rbLevel[i]->isChecked())
            return static_cast<ExportLevel>(i);
    // Reached just when no button is checked; falls back to the smallest choice, the one
    // preselected in the constructor.
    return ExportLevel::Settings;
}

// Checking one button unchecks the others. The value is used directly as an index, so it must lie
// between 0 and 2.
void FrmTransfer::SetLevel(ExportLevel level) { rbLevel[static_cast<int>(level)]->setChecked(true); }

// Both OK handlers call this before the transfer starts, so the folder is written to the ini file
// even if the transfer then fails. It is stored without trailing slashes, the same form showEvent
// displays.
fs::path FrmTransfer::TakeFolder() {
    const std::string folder = WithoutTrailingSlash(edtFolder->text().toStdString());
    // The folder is remembered when it can be; the transfer goes on.
    RunGuiCommand(
        "TakeFolder", [&] { IniFile(CvpIniPath(context_.DataFolder)).WriteString("ImportExport", "LastPath", folder); },
        {}, QuietReport());
    return folder;
}

// Built anew at each OK, so the body settings are those in force at that moment. The connection is
// passed on as a plain pointer and must outlive the transfer.
TransferEnv FrmTransfer::Env() const {
    TransferEnv env;
    env.conn = context_.Gui;
    env.dataFolder = context_.DataFolder;
    env.control = context_.Control;
    env.waitForPause = context_.WaitForPause;
    env.logError = context_.LogError;
    // The message store: bodies where this program keeps them.
    auto settings = CurrentSettings();
    DataFileOptions data;
    data.bodiesPath = settings->BodiesPath;
    data.bodiesAsFiles = settings->BodiesAsFiles;
    // The options are captured by value because the local copy is gone by the time the transfer
    // calls these functions.
    env.exportData = [data](Connection& conn, CvpWriter& out) { ExportDataFile(conn, out, data); };
    env.importData = [data](ImportPass& pass, CvpReader& in) { ImportDataFile(pass, in, data); };
    return env;
}

FrmExport::FrmExport(BackupUiContext context, QWidget* parent) : FrmTransfer(std::move(context), false, parent) {
    edtExportFolder = edtFolder;
    connect(btnOK, &QPushButton::clicked, this, &FrmExport::btnOKClick);
}

// Stays open when the export is incomplete and the folder doesn't exist. Otherwise it accepts,
// even after a partial export, and Summary tells the difference.
void FrmExport::btnOKClick() {
    const fs::path folder = TakeFolder();
    std::vector<fs::path> written;
    const bool complete = ExportConfigFiles(Env(), folder, Level(), &written);
    std::error_code ec;
    // With the error_code overload a folder that can't be examined counts as missing instead of
    // throwing.
    if (!complete && !fs::is_directory(folder, ec))
        return;  // the missing folder was named: the dialog stays for another
    std::string names;
    for (const fs::path& f : written)
        names += (names.empty() ? "" : ", ") + f.filename().string();
    // An empty list takes precedence over the complete flag. Two files from a partial run give
    // "Export incomplete: a.cvp, b.cvp written to /x".
    Summary = written.empty() ? std::string("Export: no file was written")
                              : std::string(complete ? "Export complete: " : "Export incomplete: ") + names +
                                    " written to " + folder.string();
    accept();
}

FrmImport::FrmImport(BackupUiContext context, QWidget* parent) : FrmTransfer(std::move(context), true, parent) {
    edtImportFolder = edtFolder;
    connect(btnOK, &QPushButton::clicked, this, &FrmImport::btnOKClick);
}

void FrmImport::btnOKClick() {
    const fs::path folder = TakeFolder();
    TransferEnv env = Env();
    // Called by the import when it needs a file from the user; the picker starts in the chosen
    // folder. Cancelling it yields an empty path.
    env.chooseFile = [this, folder](const std::string& title) {
        const QString f = Pickers().File(this, Q(title), Q(folder.string()), QStringLiteral("CVP Data Files (*.cvp)"));
        return fs::path(f.toStdString());
    };
    // Only a complete import accepts. A cancelled one closes the dialog as rejected, and after a
    // failure the user can choose another folder or level.
    switch (ImportConfigFiles(env, folder, Level())) {
        case ImportOutcome::Complete: accept(); break;
        case ImportOutcome::Cancelled: reject(); break;
        case ImportOutcome::Failed: break;  // the dialog stays open
    }
}

// The summary is copied out whether or not the dialog was accepted, before the dialog is
// destroyed; a null pointer skips it.
bool RunExportDialog(const BackupUiContext& context, QWidget* parent, std::string* summary) {
    FrmExport dialog(context, parent);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (summary)
        *summary = dialog.Summary;
    return accepted;
}

bool RunImportDialog(const BackupUiContext& context, QWidget* parent) {
    FrmImport dialog(context, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace cvp
