/*
 * Builds the modal windows of the merge, save, launch, size and duplicate commands, and adapts
 * them to the MergeSaveDialogs interface. Each QtMergeSaveDialogs method that asks something
 * creates its window on the stack, fills it, runs it through Exec and reads the widgets before the
 * window is destroyed. A cancelled question comes back as an empty optional, so callers can tell
 * it from an answer. Launch and Explore instead pass their work on to the attachment and shell
 * helpers.
 */
#include "messages/commands/ui/MergeSaveWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "attachments/SaveNames.h"
#include "attachments/ui/FrmExecAttach.h"
#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/base/GuiCommand.h"
#include "core/db/Connection.h"
#include "core/ui/DialogButtons.h"
#include "messages/MessageListController.h"
#include "messages/commands/CommandEnv.h"
#include "messages/commands/SaveAttachments.h"
#include "queue/ui/FrmSaveFileDirectory.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

// Q and S convert between the program's UTF-8 strings and Qt's; bytes that are not valid UTF-8 do
// not survive the trip through Q.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The parent owns the button, so callers keep plain pointers and never delete it. The object name
// lets code find the widget whatever its caption is translated to.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QObject::tr(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The two buttons at the bottom right, the first the default one.
QHBoxLayout* ButtonRow(QWidget* parent, QPushButton*& first, const char* firstName, const char* firstCaption,
                       QPushButton*& second, const char* secondName, const char* secondCaption) {
    // The buttons come back through the reference parameters and have no signals connected; the
    // caller does that. The row has no parent until the caller adds it to a layout.
    first = Button(parent, firstName, firstCaption);
    second = Button(parent, secondName, secondCaption);
    first->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(first);
    row->addWidget(second);
    return row;
}

}  // namespace

// --- FrmMergeOrder ----------------------------------------------------------

FrmMergeOrder::FrmMergeOrder(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmMergeOrder"));
    setWindowTitle(QStringLiteral("Corvane Pro - Merge order"));
    lbParts = new QListWidget(this);
    lbParts->setObjectName(QStringLiteral("lbParts"));
    lbParts->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lbParts->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnUp = Button(this, "btnUp", "Move Up");
    btnDown = Button(this, "btnDown", "Move Down");
    // Must run before the layout below, since it sets the two pointers that are added there.
    MakeOkCancel(this, this, btnOK, btnCancel);
    auto* side = new QVBoxLayout;
    side->addWidget(btnUp);
    side->addWidget(btnDown);
    side->addStretch(1);
    side->addWidget(btnOK);
    side->addWidget(btnCancel);
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(lbParts, 1);
    lay->addLayout(side);
    connect(btnUp, &QPushButton::clicked, this, &FrmMergeOrder::btnUpClick);
    connect(btnDown, &QPushButton::clicked, this, &FrmMergeOrder::btnDownClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    resize(520, 300);
}

void FrmMergeOrder::AddEntry(const std::string& subject, const std::string& messageRef) {
    // Constructing the item with the list as parent already appends it, so entries keep the order
    // of the calls.
    auto* item = new QListWidgetItem(Q(subject + " Msg: " + messageRef), lbParts);
    // The reference is stored apart from the label, so Order never has to parse it back out of a
    // text that contains an arbitrary subject.
    item->setData(Qt::UserRole, Q(messageRef));
}

// Reads the rows from top to bottom, so the moves made with the buttons are the result; nothing
// else records the order.
std::vector<std::string> FrmMergeOrder::Order() const {
    std::vector<std::string> refs;
    for (int i = 0; i < lbParts->count(); ++i)
        refs.push_back(S(lbParts->item(i)->data(Qt::UserRole).toString()));
    return refs;
}

void FrmMergeOrder::btnUpClick() {
    const int i = lbParts->currentRow();
    // Row 0 cannot go higher, and currentRow is -1 when there is no current row. The current row
    // can also be deselected, and then nothing moves.
    if (i <= 0 || !lbParts->currentItem()->isSelected())
        return;
    // takeItem hands the item over to this code, and insertItem gives it back to the list with its
    // stored reference. From A, B, C with row 2 current, C is taken out and put in at 1, which
    // gives A, C, B.
    QListWidgetItem* item = lbParts->takeItem(i);
    lbParts->insertItem(i - 1, item);
    // Keeps the moved entry current, so pressing the button again moves the same entry on.
    lbParts->setCurrentRow(i - 1);
}

void FrmMergeOrder::btnDownClick() {
    const int i = lbParts->currentRow();
    // The last row cannot go lower: with three entries, row 2 stops here.
    if (i < 0 || i >= lbParts->count() - 1 || !lbParts->currentItem()->isSelected())
        return;
    QListWidgetItem* item = lbParts->takeItem(i);
    // After the take, the former next entry sits at i, so i + 1 is the place just behind it. From
    // A, B, C with row 0 current, the list is first B, C and then B, A, C.
    lbParts->insertItem(i + 1, item);
    lbParts->setCurrentRow(i + 1);
}

// --- FrmSaveMessages --------------------------------------------------------

FrmSaveMessages::FrmSaveMessages(const std::string& initialFolder, QWidget* parent)
    : QDialog(parent), folder_(initialFolder) {
    setObjectName(QStringLiteral("FrmSaveMessages"));
    setWindowTitle(QStringLiteral("Corvane Pro - Save Messages as Text"));
    rgrpSaveParts = new QGroupBox(tr(" Save "), this);
    rgrpSaveParts->setObjectName(QStringLiteral("rgrpSaveParts"));
    rbAllParts = new QRadioButton(tr("All message parts"), rgrpSaveParts);
    rbFirstPart = new QRadioButton(tr("First part"), rgrpSaveParts);
    // The two radio buttons share a parent and so exclude each other; with one checked from the
    // start there is always a choice to read.
    rbAllParts->setChecked(true);
    auto* parts = new QVBoxLayout(rgrpSaveParts);
    parts->addWidget(rbAllParts);
    parts->addWidget(rbFirstPart);
    grpSaveLocation = new QGroupBox(tr(" To... "), this);
    grpSaveLocation->setObjectName(QStringLiteral("grpSaveLocation"));
    edtSaveToFile = new QLineEdit(grpSaveLocation);
    edtSaveToFile->setObjectName(QStringLiteral("edtSaveToFile"));
    btnBrowse = Button(grpSaveLocation, "btnBrowse", "...");
    btnBrowse->setFixedWidth(32);
    auto* to = new QHBoxLayout(grpSaveLocation);
    to->addWidget(edtSaveToFile, 1);
    to->addWidget(btnBrowse);
    QHBoxLayout* buttons = OkCancelRow(this, this, btnOK, btnCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(rgrpSaveParts);
    lay->addWidget(grpSaveLocation);
    lay->addLayout(buttons);
    // The window takes the size its layout asks for and cannot be resized, so the minimum width of
    // the edit field below is what makes room for a path.
    lay->setSizeConstraint(QLayout::SetFixedSize);
    edtSaveToFile->setMinimumWidth(360);
    connect(btnOK, &QPushButton::clicked, this, &FrmSaveMessages::btnOKClick);
    connect(btnBrowse, &QPushButton::clicked, this, &FrmSaveMessages::BrowseClick);
}

// Replaces a plain accept: a blank path, or one of spaces only, gives a message and leaves the
// window open. SaveMessages trims the same way, so an accepted path is not empty.
void FrmSaveMessages::btnOKClick() {
    if (Trim(S(edtSaveToFile->text())).empty()) {
        Inform("NoDestinationFile", "No destination file selected", "You must first select a destination file.");
        return;
    }
    accept();
}

void FrmSaveMessages::BrowseClick() {
    const QString file = QFileDialog::getSaveFileName(this, windowTitle(), Q(folder_), tr("Text File (*.txt)"));
    // A cancelled file dialog returns an empty name, and the path already in the field stays. A
    // chosen file is only entered here; OK still has to be pressed.
    if (!file.isEmpty())
        edtSaveToFile->setText(file);
}

// --- FrmLaunchAttach ----------------------------------------------------------

FrmLaunchAttach::FrmLaunchAttach(const std::vector<std::string>& names, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmLaunchAttach"));
    setWindowTitle(QStringLiteral("Corvane Pro - Launch attachment"));
    lbAttachList = new QListWidget(this);
    lbAttachList->setObjectName(QStringLiteral("lbAttachList"));
    for (const std::string& n : names)
        lbAttachList->addItem(Q(n));
    // With the first name current, OK works without a click. An empty list has no current item,
    // which ChooseAttachment treats as no choice.
    if (lbAttachList->count() > 0)
        lbAttachList->setCurrentRow(0);
    QHBoxLayout* buttons = OkCancelRow(this, this, btnOK, btnCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(lbAttachList, 1);
    lay->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // A double click on a name does the same as choosing it and pressing OK.
    connect(lbAttachList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(380, 240);
}

// --- FrmMessageSize -----------------------------------------------------------

FrmMessageSize::FrmMessageSize(std::function<void(bool, bool)> total, QWidget* parent)
    : QDialog(parent), total_(std::move(total)) {
    setObjectName(QStringLiteral("FrmMessageSize"));
    setWindowTitle(QStringLiteral("Selected Messages"));
    chkIncludeRetrieved = new QCheckBox(tr("Include retrieved messages"), this);
    chkIncludeRetrieved->setObjectName(QStringLiteral("chkIncludeRetrieved"));
    chkIncludeQueued = new QCheckBox(tr("Include queued messages"), this);
    chkIncludeQueued->setObjectName(QStringLiteral("chkIncludeQueued"));
    QHBoxLayout* buttons = ButtonRow(this, btnTotal, "btnTotal", "&Total", btnClose, "btnClose", "&Close");
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(chkIncludeRetrieved);
    lay->addWidget(chkIncludeQueued);
    lay->addLayout(buttons);
    lay->setSizeConstraint(QLayout::SetFixedSize);
    // Total does not close the window, so the user can change the boxes and total again; only
    // Close or dismissing the window ends it.
    connect(btnTotal, &QPushButton::clicked, this, &FrmMessageSize::btnTotalClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void FrmMessageSize::btnTotalClick() {
    // Calling an empty std::function would throw, so a window built without a callback ignores the
    // press. The boxes are read at each press.
    if (total_)
        total_(chkIncludeRetrieved->isChecked(), chkIncludeQueued->isChecked());
}

// --- FrmDupeParams ------------------------------------------------------------

FrmDupeParams::FrmDupeParams(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmDupeParams"));
    setWindowTitle(QStringLiteral("Multi-posted Messages"));
    auto* lay = new QVBoxLayout(this);
    for (const char* line : {"Select the options below to use when", "determining if a message has been", "multi-posted."})
        lay->addWidget(new QLabel(tr(line), this));
    // Creates a box and adds it to the layout at once, so the order of the calls is the order on
    // screen.
    auto box = [&](const char* name, const char* caption, bool on) {
        auto* c = new QCheckBox(tr(caption), this);
        c->setObjectName(QString::fromLatin1(name));
        c->setChecked(on);
        lay->addWidget(c);
        return c;
    };
    chkSubject = box("chkSubject", "Subject matches", true);
    // Shown checked but locked: the subject is part of the comparison whatever the user picks, and
    // DupeParams therefore does not return it.
    chkSubject->setEnabled(false);
    chkDate = box("chkDate", "Date matches", false);
    chkAuthor = box("chkAuthor", "Author matches", false);
    chkLines = box("chkLines", "Line count matches", true);
    lay->addLayout(OkCancelRow(this, this, btnOK, btnCancel));
    lay->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

// --- FrmLostAttachments -------------------------------------------------------

namespace {
// A read-only box with one path per line. Wrapping is off so that a long path stays on its line
// and can be reached with the scroll bar.
QPlainTextEdit* PathList(QWidget* parent, const char* name, const std::vector<std::string>& paths) {
    auto* e = new QPlainTextEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QStringList lines;
    for (const std::string& p : paths)
        lines << QString::fromStdString(p);
    e->setPlainText(lines.join(QLatin1Char('\n')));
    return e;
}
}  // namespace

FrmLostAttachments::FrmLostAttachments(const std::vector<std::string>& lost, const std::vector<std::string>& refused,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FrmLostAttachments"));
    setWindowTitle(QStringLiteral("Attachments Not Deleted"));
    auto* lay = new QVBoxLayout(this);
    auto* top = new QLabel(
        tr("The following attachments were not deleted because they do not exist in their last saved location. "),
        this);
    top->setWordWrap(true);
    lay->addWidget(top);
    // Both lists are created even when they are empty and are only hidden further down, so
    // btnCopyClick can read them without testing for null.
    edtFiles = PathList(this, "edtFiles", lost);
    lay->addWidget(edtFiles, 1);
    lblRefused = new QLabel(tr("The following files were not deleted because they are not regular files inside a "
                               "save folder:"),
                            this);
    lblRefused->setWordWrap(true);
    edtRefused = PathList(this, "edtRefused", refused);
    lay->addWidget(lblRefused);
    lay->addWidget(edtRefused, 1);
    // Each heading is shown or hidden together with its list, so a section without files leaves no
    // empty box.
    const bool anyLost = !lost.empty();
    top->setVisible(anyLost);
    edtFiles->setVisible(anyLost);
    lblRefused->setVisible(!refused.empty());
    edtRefused->setVisible(!refused.empty());
    btnCopy = Button(this, "btnCopy", "C&opy to clipboard");
    btnOK = Button(this, "btnOK", "&OK");
    btnOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCopy);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    lay->addLayout(buttons);
    connect(btnCopy, &QPushButton::clicked, this, &FrmLostAttachments::btnCopyClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    resize(520, 320);
}

// Copies the paths of both lists without their headings. Lost files a and b with refused file c
// give three lines a, b, c; the joining line break is left out when nothing was lost, so the text
// does not start with a blank line.
void FrmLostAttachments::btnCopyClick() {
    QString text = edtFiles->toPlainText();
    if (!edtRefused->toPlainText().isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + edtRefused->toPlainText();
    QApplication::clipboard()->setText(text);
}

// --- QtMergeSaveDialogs -------------------------------------------------------

std::optional<std::vector<std::string>> QtMergeSaveDialogs::MergeOrder(const std::vector<OrderEntry>& entries) {
    FrmMergeOrder d(parent_);
    for (const OrderEntry& e : entries)
        d.AddEntry(e.Subject, e.MessageRef);
    // Anything but Accepted, including closing the window, gives nullopt, not the unchanged order.
    if (Exec(d) != QDialog::Accepted)
        return std::nullopt;
    return d.Order();
}

std::optional<MergeSaveDialogs::SaveMessagesChoice> QtMergeSaveDialogs::SaveMessages(const std::string& initialFolder) {
    FrmSaveMessages d(initialFolder, parent_);
    if (Exec(d) != QDialog::Accepted)
        return std::nullopt;
    // The second value is true for First part and false for All message parts.
    return SaveMessagesChoice{Trim(S(d.edtSaveToFile->text())), d.rbFirstPart->isChecked()};
}

std::optional<MergeSaveDialogs::SaveDestination> QtMergeSaveDialogs::SaveFileDirectory() {
    FrmSaveFileDirectory d(ProgramDialogContext(), parent_);
    // The workgroup and the sample subject are set before Exec, so that the window has them while
    // it is open.
    d.CurrentWorkgroupID = list_.CurrentWorkgroupID;
    const std::int64_t f = list_.FocusedRow();
    // The focused row may be -1 or no longer within the list; the window then runs without a
    // sample subject.
    if (f >= 0 && static_cast<std::size_t>(f) < list_.Rows().size())
        d.SampleSubject = std::string(list_.Rows().Subject(static_cast<std::size_t>(f)));
    if (Exec(d) != QDialog::Accepted)
        return std::nullopt;
    SaveDestination out;
    out.SaveDir = Trim(d.Folder());
    out.Priority = d.chkPriority->isChecked();
    out.AutoGenSubfolder = d.chkAutoGenSubfolder->isChecked();
    // The patterns are handed over whether or not the subfolder box is checked, so they say
    // nothing about the user's choice on their own.
    out.SearchPattern = d.SubfolderSearchPattern;
    out.FormatPattern = d.SubfolderFormatPattern;
    out.ProfileID = d.ProfileID;
    return out;
}

std::optional<std::string> QtMergeSaveDialogs::ChooseAttachment(const std::vector<std::string>& names) {
    FrmLaunchAttach d(names, parent_);
    // Accepting with no current row counts as a cancel, which also keeps the line below from using
    // a null item.
    if (Exec(d) != QDialog::Accepted || !d.lbAttachList->currentItem())
        return std::nullopt;
    return S(d.lbAttachList->currentItem()->text());
}

void QtMergeSaveDialogs::Launch(const std::string& fileName, const std::string& messageRef, std::int64_t workgroupID,
                                bool quiet) {
    // The work runs inside RunGuiCommand, which is given the report to use for a failed launch.
    Connection& gui = list_.Env().Gui();
    RunGuiCommand(
        "Launch",
        [&] {
            // One context serves both the confirmation and the opening, so both go by the same
            // settings.
            const LaunchContext context = LaunchContext::FromProgram();
            std::string program;
            bool opened = false;
            // Two outcomes end the launch here: a false result, or opened set by ConfirmLaunch, in
            // which case opening again below would start the file twice. Otherwise program, which
            // the call may have filled in, goes on to OpenSavedAttachment. Exec is passed along so
            // that a window shown there runs through the same hook as the others.
            if (!ConfirmLaunch(gui, fileName, SavedAttachmentPath(gui, fileName, messageRef), context, parent_, Exec,
                               &program, &opened) ||
                opened)
                return;
            OpenSavedAttachment(gui, *CurrentSettings(), context, fileName, messageRef, workgroupID, quiet, program);
        },
        {}, PromptReport("Unable to launch attachment...", TaskIcon::Information, {}, "LaunchFailed"));
}

void QtMergeSaveDialogs::Explore(const std::string& folder) { ShellOpen(folder); }

void QtMergeSaveDialogs::MessageSize(const std::function<void(bool, bool)>& total) {
    // The window's result is ignored, since the work happens in the callback while the window is
    // open.
    FrmMessageSize d(total, parent_);
    Exec(d);
}

std::optional<MergeSaveDialogs::DupeOptions> QtMergeSaveDialogs::DupeParams() {
    FrmDupeParams d(parent_);
    if (Exec(d) != QDialog::Accepted)
        return std::nullopt;
    // The order is date, author, line count, as DupeOptions is filled by position.
    return DupeOptions{d.chkDate->isChecked(), d.chkAuthor->isChecked(), d.chkLines->isChecked()};
}

void QtMergeSaveDialogs::LostAttachments(const std::vector<std::string>& lost, const std::vector<std::string>& refused) {
    FrmLostAttachments d(lost, refused, parent_);
    Exec(d);
}

}  // namespace cvp
