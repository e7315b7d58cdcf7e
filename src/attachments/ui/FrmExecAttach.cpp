/*
 * Asks before an attachment is opened and carries the launch on when the answer is yes.
 * LaunchAttachment calls ConfirmLaunch, which returns true at once when the launch rule needs no
 * question, and otherwise shows the dialog, reads the typed program and the tick box, and stores
 * the "Always launch" choice. The dialog may have the desktop open the file by itself. The answer
 * therefore comes back as a result, a program and an opened flag, and OpenSavedAttachment runs
 * when the result is true and the flag is false.
 */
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
#include "attachments/ui/UiText.h"
#include "core/base/Ascii.h"
#include "core/db/DataModule.h"
#include "core/text/TextUtils.h"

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
    // Read-only alone would still let Tab or a click put the cursor here; without focus the field
    // just shows the type.
    edtFileType->setFocusPolicy(Qt::NoFocus);
    // "Open with:" takes a program: the type's own is shown, and another
    // (or one for a type that nothing opens) may be typed for this launch.
    edtOpenWith = new QLineEdit;
    edtOpenWith->setObjectName(QStringLiteral("edtOpenWith"));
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
    // The height is measured after the layouts are filled. Taken earlier it would miss their rows,
    // and a fixed size leaves the user no way to correct it.
    setFixedSize(520, sizeHint().height());
    connect(btnLaunch, &QPushButton::clicked, this, [this] {
        // No program of our own: the desktop's opener may know one. When it
        // opens nothing, say so here, where a program can be typed. A file
        // still to be extracted goes to the opener after its extraction.
        if (S(edtOpenWith->text()).find_first_not_of(" \t") == std::string::npos && !SavedPath.empty()) {
            // Reached when the field is blank and the file is already saved. If the opener does
            // not start, the dialog stays open with the cursor where a program can be typed.
            if (OpenWithDesktop(SavedPath) != LaunchStart::Started) {
                ShowInfo(kNoProgramInstruction,
                         "No program is set to open " + FileExt + " files. Type the program to use in \"Open with:\".");
                edtOpenWith->setFocus();
                return;
            }
            // Set before accept(), because ConfirmLaunch reads it once the dialog has closed;
            // without it the file would be opened a second time.
            OpenedByDesktop = true;
        }
        // With a program in the field, or no saved file yet, nothing has been launched at this
        // point: accepting hands the work to the caller.
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Runs after the widgets exist, since it fills them. KnownProgram keeps the program as it was
    // offered, which TypedProgram later compares with the field.
    const LaunchConfirmation c = ConfirmationFor(gui, fileExt, context.dirs);
    KnownProgram = c.Program;
    edtFileType->setText(Q(c.FileTypeText));
    edtOpenWith->setText(Q(c.Program));
    if (c.Program.empty()) {
        edtOpenWith->setPlaceholderText(QStringLiteral("No program opens this type: type the program to use"));
        edtOpenWith->setFocus();
    }
    // Programs and scripts are never launched without this question.
    chkAlways->setEnabled(c.MayAlwaysLaunch);
}

// Both sides are trimmed, so blanks around an unchanged program do not make it a typed one. With
// KnownProgram "viewer", " viewer " gives an empty string and "editor" gives "editor". A cleared
// field gives an empty string too.
std::string FrmExecAttach::TypedProgram() const {
    const std::string typed = Trim(S(edtOpenWith->text()));
    return typed == Trim(KnownProgram) ? std::string() : typed;
}

bool ConfirmLaunch(Connection& gui, const std::string& fileName, const std::string& savedPath,
                   const LaunchContext& context, QWidget* parent, const std::function<int(QDialog&)>& exec,
                   std::string* program, bool* opened) {
    // Both outputs are reset before the first return, so a caller reusing its variables gets no
    // program or flag from an earlier launch when no question is asked or the user cancels.
    if (program)
        program->clear();
    if (opened)
        *opened = false;
    if (!LaunchMustAsk(gui, fileName, savedPath, context.dirs))
        return true;
    // The dialog expects the extension in upper case with its dot: "report.pdf" is passed as
    // ".PDF".
    FrmExecAttach dialog(gui, UpperCaseAscii(ExtractFileExt(fileName)), context, parent);
    dialog.SavedPath = savedPath;
    // An executable file is asked about every time: "Always launch" is no
    // choice for it.
    if (ExecutableOnDisk(savedPath)) {
        // The constructor judged the box by the type; this looks at the file on disk, so it has to
        // come after construction. Disabling the box also keeps the code below from storing a
        // mark, as that tests for enabled as well as checked.
        dialog.chkAlways->setChecked(false);
        dialog.chkAlways->setEnabled(false);
    }
    // A runner passed in must return the dialog's result code. Anything but Accepted counts as a
    // cancel, and nothing is stored.
    if ((exec ? exec(dialog) : dialog.exec()) != QDialog::Accepted)
        return false;
    const std::string typed = dialog.TypedProgram();
    if (dialog.chkAlways->isEnabled() && dialog.chkAlways->isChecked()) {
        // Launched without asking from now on: with the program typed, which
        // the "Always Launch" list then shows and changes.
        if (!typed.empty()) {
            // The type field may begin with the extension, which is stored separately, so it is
            // cut off here. For ".PDF", the text ".PDF: Document" yields "Document"; a text
            // without that prefix yields an empty description.
            const std::string text = S(dialog.edtFileType->text());
            const std::string prefix = dialog.FileExt + ": ";
            AddAlwaysLaunch(gui, dialog.FileExt, text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : "",
                            std::string(CutToBytes(typed, kMaxOverrideBytes)));
        } else {
            WriteExecSettingYes(gui, fileName);
        }
    }
    // The caller gets the program in full; the cut to kMaxOverrideBytes applies to the stored copy
    // alone.
    if (program)
        *program = typed;
    if (opened)
        *opened = dialog.OpenedByDesktop;
    return true;
}

void LaunchAttachment(Connection& gui, const Settings& settings, const std::string& FileName,
                      const std::string& MessageRef, std::int64_t WorkgroupID, bool Quiet, QWidget* parent) {
    RunCommand("Unable to launch attachment...", [&] {
        const LaunchContext context = LaunchContext::FromProgram();
        std::string program;
        bool opened = false;
        // The order around && matters: ConfirmLaunch fills program and opened before opened is
        // tested. Swapped, the test would read the initial false, and a file the desktop had
        // already opened would be launched again.
        if (ConfirmLaunch(gui, FileName, SavedAttachmentPath(gui, FileName, MessageRef), context, parent, {}, &program,
                          &opened) &&
            !opened)
            OpenSavedAttachment(gui, settings, context, FileName, MessageRef, WorkgroupID, Quiet, program);
    });
}

void LaunchAttachment(const std::string& FileName, const std::string& MessageRef, std::int64_t WorkgroupID, bool Quiet,
                      QWidget* parent) {
    // Without a GUI connection the launch ends here silently, before the settings are fetched.
    Connection* gui = GuiConnection();
    if (!gui)
        return;
    LaunchAttachment(*gui, *CurrentSettings(), FileName, MessageRef, WorkgroupID, Quiet, parent);
}

}  // namespace cvp
