/*
 * Runs two save dialogs and one open dialog built on a shared frame, plus a function that performs
 * the mbox import. The frame owns the edit and the picker call, and its subclasses set the filter
 * and connect OK. On OK an export dialog passes its edit through TakeTarget, writes the selection
 * under a progress window and then closes. The import dialog checks the chosen path and closes;
 * reading the file is left to RunMboxImport, which takes the path and the subscription choice as
 * arguments. LastFolder must be set before the first show, because that is when it is copied into
 * the edit.
 */
#include "backup/ui/FrmMessageExports.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "backup/CvpFormat.h"
#include "backup/ExportTarget.h"
#include "backup/Mbox.h"
#include "backup/MboxExport.h"
#include "backup/MboxImport.h"
#include "backup/NzbExport.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/db/DatabaseError.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/EllipseEdit.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Returns the prompt's result code, so a caller offering several buttons can compare it with
// kResultYes or kResultCancel; with the default there is just OK and the result can be ignored.
int Box(TaskIcon icon, const std::string& instruction, const std::string& content,
        unsigned buttons = kButtonOK) {
    TaskDialog d;
    d.icon = icon;
    d.instruction = instruction;
    d.content = content;
    d.commonButtons = buttons;
    return Prompts().Show(d).result;
}

}  // namespace

MessageFilePickers& MessageExportPickers() {
    // Save comes first and Open second, as in the struct. Both members have the same type, so
    // swapped lambdas would still compile and the export dialogs would ask for an existing file.
    // The static lives until exit, so a replacement assigned through the reference stays in force
    // for later dialogs.
    static MessageFilePickers pickers{
        [](QWidget* parent, const QString& title, const QString& start, const QString& filter) {
            return QFileDialog::getSaveFileName(parent, title, start, filter);
        },
        [](QWidget* parent, const QString& title, const QString& start, const QString& filter) {
            return QFileDialog::getOpenFileName(parent, title, start, filter);
        }};
    return pickers;
}

// Builds the frame before the subclass constructor body runs. Subclasses can still set filter_ and
// saving_ afterwards, because the ellipsis handler reads them at the click, not here.
FrmFileDialog::FrmFileDialog(const QString& caption, const QString& label, const QString& editName, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    setSizeGripEnabled(false);
    Label1 = new QLabel(label, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtFile = new TEllipseEdit(this);
    edtFile->setObjectName(editName);
    edtFile->setMinimumWidth(360);
    Label1->setBuddy(edtFile);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    // btnOK has to be set once this returns: the subclass constructors connect its clicked signal
    // straight away.
    AddOkCancel(buttons, this, Panel1, btnOK, btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(edtFile);
    layout->addWidget(Panel1);
    // The window keeps to the layout's size hint, so it also grows for a panel that a subclass
    // inserts later.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(edtFile, &TEllipseEdit::OnEllipsisClick, this, [this](QObject*) {
        // A remembered folder wins over what is typed in the edit; the text is the start just
        // while LastFolder is empty.
        const QString start = LastFolder.empty() ? edtFile->text() : Q(LastFolder);
        const QString chosen = saving_ ? MessageExportPickers().Save(this, windowTitle(), start, filter_)
                                       : MessageExportPickers().Open(this, windowTitle(), start, filter_);
        // An empty string means that the picker was cancelled, so the typed text stays.
        if (!chosen.isEmpty())
            edtFile->setText(chosen);
    });
}

// Prefills the edit on the first show. Showing the dialog again leaves the user's text alone,
// which is what shown_ guards.
void FrmFileDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    // The slash lets a name be typed directly behind the folder: "/home/a" appears as "/home/a/".
    if (!LastFolder.empty())
        edtFile->setText(Q(LastFolder + "/"));
}

// Turns the edit's text into a checked path. Both refusals leave file and LastFolder untouched and
// keep the dialog open, since the callers return on false.
bool FrmFileDialog::TakeTarget(const char* extension, const char* what, std::string& file) {
    const ExportTarget t = CheckExportTarget(edtFile->text().toStdString(), extension);
    if (t.refusal == TargetRefusal::NoName) {
        Box(TaskIcon::Information, "No filename entered...",
            std::string("You have not entered a filename to save the ") + what + " data to.");
        return false;
    }
    // Written back before the folder check, so the user sees the text as the check returned it,
    // even when the folder is then refused.
    edtFile->setText(Q(t.text));
    if (t.refusal == TargetRefusal::NoFolder) {
        Box(TaskIcon::Information, "Unable to create folder",
            "Corvane was not able to create the folder:\r\r" + t.folder.string());
        return false;
    }
    LastFolder = t.folder.string();
    file = t.file.string();
    return true;
}

// --- NZB ---

FrmExportNZB::FrmExportNZB(MessageListController& list, Connection& conn, QWidget* parent)
    : FrmFileDialog(QStringLiteral("Save to NZB File"), QStringLiteral("Save As:"), QStringLiteral("edtNZBFile"),
                    parent),
      list_(list), conn_(conn) {
    setObjectName(QStringLiteral("FrmExportNZB"));
    edtNZBFile = edtFile;
    filter_ = QStringLiteral("NZB Files (*.nzb)");
    connect(btnOK, &QPushButton::clicked, this, &FrmExportNZB::btnOKClick);
}

// Leaves the dialog open after a refusal, a declined overwrite or an error, so another name can be
// tried; it accepts once the export has returned.
void FrmExportNZB::btnOKClick() {
    std::string file;
    if (!TakeTarget(".nzb", "NZB", file))
        return;
    // Asked before the progress window opens and before the exporter touches the file. An answer
    // other than Yes goes back to the dialog.
    if (fs::exists(file) &&
        Box(TaskIcon::Question, "Overwrite existing file?",
            "The file " + file + " already exists. Do you want to overwrite this file?", kButtonYes | kButtonNo) !=
            kResultYes)
        return;
    ShowProgress("Exporting selected header data...", "Press ESC to cancel...", true);
    NzbExportResult r;
    try {
        // StepProgress's return value is passed back to the exporter as the callback's answer.
        r = ExportNzbSelection(list_, conn_, file, [](int p) { return StepProgress("*", "*", p); });
    } catch (const CvpWriteError& e) {
        // The progress window is closed before the box is shown, here and in the paths below.
        CloseProgress();
        Box(TaskIcon::Error, "Unable to create file", "Corvane was not able to create the file " + file + "\r\r" +
                                                          e.what());
        return;
    } catch (const DatabaseError& e) {
        CloseProgress();
        Box(TaskIcon::Error, "Export failed", std::string("The messages could not be read.\r\r") + e.what());
        return;
    }
    CloseProgress();
    // Messages left out don't count as failure: the user is told, and the dialog still accepts.
    if (r.LeftOut() > 0)
        Box(TaskIcon::Information, "Some messages were left out", NzbLeftOutText(r));
    accept();
}

// --- mbox export ---

FrmExportMBox::FrmExportMBox(MessageListController& list, Connection& conn, QWidget* parent)
    : FrmFileDialog(QStringLiteral("Save to MBox File"), QStringLiteral("Save To:"), QStringLiteral("edtMBoxFile"),
                    parent),
      list_(list), conn_(conn) {
    setObjectName(QStringLiteral("FrmExportMBox"));
    edtMBoxFile = edtFile;
    filter_ = QStringLiteral("MBox File (*.mbox)");
    connect(btnOK, &QPushButton::clicked, this, &FrmExportMBox::btnOKClick);
}

// Opens the target first, then exports into it under the progress window. There is no overwrite
// question as in the NZB dialog, because new messages are added to an existing file. A failed open
// returns to the dialog; once writing has begun, the dialog closes after reporting what went
// wrong.
void FrmExportMBox::btnOKClick() {
    std::string file;
    if (!TakeTarget(".mbox", "MBox", file))
        return;
    // Must be read before Open: if opening creates the file, a later test could no longer tell
    // which of the two messages below applies.
    const bool existed = fs::exists(file);
    MboxAppender out;
    try {
        out.Open(file);
    } catch (const MboxError&) {
        if (existed)
            Box(TaskIcon::Information, "Unable to open file",
                "Corvane was not able to open the file:\r\r" + file + "\r\rin order to add new messages.");
        else
            Box(TaskIcon::Information, "Unable to create new file",
                "Corvane was not able to create the file:\r\r" + file);
        return;
    }
    ShowProgress("Saving messages to MBox format...", "Please wait...", true);
    MboxExportResult r;
    std::string closeError;
    try {
        r = ExportMboxSelection(list_, conn_, out, [](int p) { return StepProgress("*", "*", p); });
        // Closing stays inside the try, so an MboxError raised at this point is reported like one
        // raised while writing.
        out.Close();
    } catch (const MboxError& e) {
        closeError = e.what();
    } catch (const DatabaseError& e) {
        closeError = e.what();
    }
    CloseProgress();
    // Failed messages and a failed finish are separate conditions, so two boxes can follow one
    // export.
    if (r.failed > 0)
        Box(TaskIcon::Error, "Error while writing messages to file", MboxExportFailureText(r.failed));
    if (!closeError.empty())
        Box(TaskIcon::Error, "Unable to save the file",
            "Corvane was not able to finish the file:\r\r" + file + "\r\r" + closeError);
    accept();
}

// --- mbox import ---

FrmImportMBox::FrmImportMBox(QWidget* parent)
    : FrmFileDialog(QStringLiteral("Import MBox File"), QStringLiteral("File:"), QStringLiteral("edtImport"), parent) {
    setObjectName(QStringLiteral("FrmImportMBox"));
    edtImport = edtFile;
    // Makes the shared ellipsis handler call the Open picker instead of Save.
    saving_ = false;
    filter_ = QStringLiteral("MBox Files (*.mbox)");
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Label2 = new QLabel(
        QStringLiteral("By default, Corvane Pro will store all messages into the \"Imported Messages\" folder. By "
                       "enabling the checkbox below, you can have messages that belong to newsgroups you have as "
                       "subscriptions be added to each newsgroup subscription"),
        Panel2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label2->setMaximumWidth(420);
    CheckBox1 = new QCheckBox(QStringLiteral("Add messages to subscriptions, if possible"), Panel2);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    auto* box = new QVBoxLayout(Panel2);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(Label2);
    box->addWidget(CheckBox1);
    // The base layout holds label, edit and Panel1 at 0, 1 and 2, so index 2 puts this panel
    // between the edit and the buttons. The cast relies on the base constructor having installed a
    // QVBoxLayout; a change of layout there must be matched here.
    static_cast<QVBoxLayout*>(layout())->insertWidget(2, Panel2);
    connect(btnOK, &QPushButton::clicked, this, &FrmImportMBox::btnOKClick);
}

// Checks the path and accepts without importing. In both refusal boxes OK returns to the dialog,
// while Cancel closes it as rejected.
void FrmImportMBox::btnOKClick() {
    const std::string file = edtImport->text().trimmed().toStdString();
    if (file.empty()) {
        if (Box(TaskIcon::Information, "No MBox file selected...", "You must first select an MBox file to import.",
                kButtonOK | kButtonCancel) == kResultCancel)
            reject();
        return;
    }
    std::error_code ec;
    // The error_code overload reports a path that can't be examined as false instead of throwing.
    // A directory also ends up in this box.
    if (!fs::is_regular_file(file, ec)) {
        if (Box(TaskIcon::Information, "MBox file does not exist...",
                "The selected file: \r\r" + file + " does not exist...", kButtonOK | kButtonCancel) == kResultCancel)
            reject();
        return;
    }
    accept();
}

// The result tells whether the file could be read, not whether everything was stored: an MboxError
// gives false, while a DatabaseError gives true after its own box.
bool RunMboxImport(Connection& conn, const std::string& file, bool mapSubscriptions) {
    MboxImportResult r;
    try {
        ShowProgress("Reading file...", "Please wait...", false);
        // The separators are counted ahead of the import, just to put a number in the progress
        // text.
        const std::uint64_t n = MboxReader::CountSeparators(file);
        StepProgress("Importing " + std::to_string(n) + " messages...", "Please wait...", 0);
        MboxImportOptions o;
        o.mapSubscriptions = mapSubscriptions;
        // Starts at -1 so that 0 percent gets through. Repeated values are dropped: 0, 0, 1, 1, 2
        // leads to three StepProgress calls. The lambda holds last by reference, so it must not
        // outlive this block.
        int last = -1;
        o.progress = [&last](int p) {
            if (p != last)
                StepProgress("*", "*", last = p);
        };
        r = ImportMbox(conn, file, o);
    } catch (const MboxError&) {
        CloseProgress();
        Box(TaskIcon::Error, "Unable to open specified file",
            "Corvane Pro was not able to open the file:\r\r" + file);
        return false;
    } catch (const DatabaseError& e) {
        CloseProgress();
        Box(TaskIcon::Error, "Import stopped",
            std::string("The messages could not be stored; the last batch was rolled back.\r\r") + e.what());
        return true;
    }
    StepProgress("Updating Workgroups...", "Please wait...", 100);
    CloseProgress();
    Box(TaskIcon::Information, "MBox import finished", MboxImportSummary(r));
    return true;
}

}  // namespace cvp
