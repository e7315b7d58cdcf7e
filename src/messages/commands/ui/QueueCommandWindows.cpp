#include "messages/commands/ui/QueueCommandWindows.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QVBoxLayout>

#include "core/base/Prompter.h"
#include "core/db/Connection.h"
#include "core/ui/DialogButtons.h"
#include "messages/commands/QueueMessages.h"
#include "messages/commands/RawSegments.h"
#include "queue/QueueFocus.h"
#include "queue/ui/FrmAutoQueue.h"
#include "queue/ui/FrmQuickQueue.h"
#include "queue/ui/FrmSaveDir.h"
#include "queue/ui/FrmSubfolderAutoGen.h"
#include "queue/ui/QueueUi.h"

namespace cvp {

using queue_ui::Q;
using queue_ui::S;

namespace {

QPlainTextEdit* ReadOnlyMemo(QWidget* parent, const char* name) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    m->setFrameShape(QFrame::NoFrame);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m->setFont(f);
    return m;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QObject::tr(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The button panel along the bottom, 41 pixels high.
QWidget* Panel(QWidget* parent, const std::vector<QPushButton*>& left, const std::vector<QPushButton*>& right) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(41);
    auto* h = new QHBoxLayout(panel);
    h->setContentsMargins(8, 4, 8, 4);
    for (auto* b : left)
        h->addWidget(b);
    h->addStretch(1);
    for (auto* b : right)
        h->addWidget(b);
    return panel;
}

int Run(const ExecDialogFn& exec, QDialog& d) { return exec ? exec(d) : d.exec(); }

}  // namespace

FrmShowIncomplete::FrmShowIncomplete(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmShowIncomplete"));
    setWindowTitle(tr("Incomplete Articles"));
    resize(560, 320);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    edtMsgList = ReadOnlyMemo(this, "edtMsgList");
    v->addWidget(edtMsgList, 1);
    Button1 = Button(this, "Button1", "Co&py to clipboard");
    btnForceComplete = Button(this, "btnForceComplete", "Force Complete and &Queue");
    btnQueueAvailable = Button(this, "btnQueueAvailable", "Queue &Available Parts");
    Button2 = Button(this, "Button2", "&Close");
    v->addWidget(Panel(this, {Button1}, {btnForceComplete, btnQueueAvailable, Button2}));
    connect(Button1, &QPushButton::clicked, this, &FrmShowIncomplete::Button1Click);
    connect(btnForceComplete, &QPushButton::clicked, this, [this] {
        Choice = 1;
        accept();
    });
    connect(btnQueueAvailable, &QPushButton::clicked, this, [this] {
        Choice = 2;
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    btnForceComplete->setDefault(true);
}

void FrmShowIncomplete::Button1Click() { QApplication::clipboard()->setText(edtMsgList->toPlainText()); }

FrmBodyViewer::FrmBodyViewer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmBodyViewer"));
    setWindowTitle(tr("Raw Message "));
    resize(512, 527);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    edtRawText = ReadOnlyMemo(this, "edtRawText");
    edtRawText->setFrameShape(QFrame::StyledPanel);
    edtRawText->setFrameShadow(QFrame::Sunken);
    v->addWidget(edtRawText, 1);
    btnClose = Button(this, "btnClose", "&Close");
    btnClose->setDefault(true);
    v->addWidget(Panel(this, {}, {btnClose}));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

FrmQueueMessageSegment::FrmQueueMessageSegment(std::vector<std::pair<std::int64_t, std::string>> servers,
                                               std::int64_t preset, QWidget* parent)
    : QDialog(parent), ServerID(preset) {
    setObjectName(QStringLiteral("FrmQueueMessageSegment"));
    setWindowTitle(tr("Queue Single Segment"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(304, 98);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 12, 0, 0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    Label1 = new QLabel(tr("Server:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    cmbServers = new QComboBox(this);
    cmbServers->setObjectName(QStringLiteral("cmbServers"));
    cmbServers->setEditable(false);
    Label1->setBuddy(cmbServers);
    row->addWidget(Label1);
    row->addWidget(cmbServers, 1);
    v->addLayout(row);
    v->addStretch(1);
    MakeOkCancel(this, this, btnOK, btnCancel);
    v->addWidget(Panel(this, {}, {btnOK, btnCancel}));
    for (const auto& [id, name] : servers) {
        cmbServers->addItem(queue_ui::WireText(name));
        serverIDs_.push_back(id);
    }
    // A disabled or deleted preset leaves the box without a choice.
    int index = -1;
    for (std::size_t i = 0; i < serverIDs_.size(); ++i)
        if (serverIDs_[i] == preset)
            index = static_cast<int>(i);
    cmbServers->setCurrentIndex(index);
    connect(btnOK, &QPushButton::clicked, this, &FrmQueueMessageSegment::btnOKClick);
}

void FrmQueueMessageSegment::btnOKClick() {
    const int i = cmbServers->currentIndex();
    if (i < 0) {
        TaskDialog d;
        d.id = "NoServerSelected";
        d.instruction = "No server selected";
        d.content = "You must select a download server.";
        d.icon = TaskIcon::Information;
        Prompts().Show(d);
        return;
    }
    ServerID = serverIDs_[static_cast<std::size_t>(i)];
    accept();
}

void ViewRawSegment(QWidget* parent, Connection& gui, const Settings& options, const std::string& headerRef,
                    const std::string& partRef, const ExecDialogFn& exec) {
    FrmBodyViewer viewer(parent);
    viewer.edtRawText->setPlainText(queue_ui::WireText(RawSegmentText(gui, options, headerRef, partRef)));
    Run(exec, viewer);
}

bool AddSegmentToQueue(QWidget* parent, CommandEnv& env, const std::string& headerRef,
                       const std::vector<std::string>& partRefs, const ExecDialogFn& exec) {
    const SegmentHeader h = ReadSegmentHeader(env.Gui, headerRef);
    FrmQueueMessageSegment dialog(EnabledServers(env.Gui), h.ServerID, parent);
    if (Run(exec, dialog) != QDialog::Accepted)
        return false;
    AddSegmentsToQueue(env, headerRef, partRefs, dialog.ServerID);
    return true;
}

// --- the queue commands' questions --------------------------------------------

int QtQueueCommandDialogs::ShowIncomplete(const std::string& subjects) {
    FrmShowIncomplete d(parent_);
    d.edtMsgList->setPlainText(queue_ui::WireText(subjects));
    return Exec(d) == QDialog::Accepted ? d.Choice : 0;
}

std::optional<QueueCommandDialogs::Patterns> QtQueueCommandDialogs::SubfolderAutoGen(const std::string& sample,
                                                                                     const std::string& format) {
    FrmSubfolderAutoGen d(ProgramDialogContext(), parent_);
    d.edtSubject->setText(queue_ui::WireText(sample));
    if (!format.empty())
        d.edtFormatPattern->setText(Q(format));
    if (Exec(d) != QDialog::Accepted)
        return std::nullopt;
    return Patterns{S(d.edtSearchPattern->text()), S(d.edtFormatPattern->text())};
}

std::optional<QueueCommandDialogs::WizardChoice> QtQueueCommandDialogs::QueueWizard(const std::string& groupName,
                                                                                   const std::string& subject,
                                                                                   int workgroupID) {
    FrmSaveDir d(ProgramDialogContext(), parent_);
    d.edtNewsgroup->setText(queue_ui::WireText(groupName));
    d.edtSubject->setText(queue_ui::WireText(subject));
    d.CurrentWorkgroupID = workgroupID;
    // The regex is tried on the row's subject, as the save applies it; the
    // subject box above holds its file-name-safe form.
    const std::int64_t f = list_.FocusedRow();
    if (f >= 0 && static_cast<std::size_t>(f) < list_.Rows().size())
        d.SampleSubject = std::string(list_.Rows().Subject(static_cast<std::size_t>(f)));
    d.ExecDialog = Exec;
    if (Exec(d) != QDialog::Accepted)
        return std::nullopt;
    WizardChoice c;
    c.Priority = d.Priority();
    c.OnHold = d.chkHold->isChecked();
    c.SaveDir = d.SaveDir;
    c.SourceOnly = d.chkSourceOnly->isChecked();
    c.AutoSaveText = d.chkAutoSaveText->isChecked();
    c.AutoGenSubfolder = d.chkAutoGenSubfolder->isChecked();
    c.SearchPattern = d.SubfolderSearchPattern;
    c.FormatPattern = d.SubfolderFormatPattern;
    c.ProfileID = d.ProfileID;
    return c;
}

std::optional<QueueCommandDialogs::QuickChoice> QtQueueCommandDialogs::QuickQueue() {
    FrmQuickQueue d(ProgramDialogContext(), parent_);
    if (Exec(d) != QDialog::Accepted)
        return std::nullopt;
    return QuickChoice{d.PathOption(), d.chkAutoSaveText->isChecked(), d.ProfileID};
}

void QtQueueCommandDialogs::AutoQueue() {
    AutoQueueScope scope;
    scope.FolderView = list_.FolderViewActive;
    scope.WorkgroupID = list_.CurrentWorkgroupID;
    scope.NewsgroupID = list_.CurrentNewsgroupID;
    FrmAutoQueue d(ProgramDialogContext(), scope, parent_);
    Exec(d);
}

bool QtQueueCommandDialogs::FocusInQueue(const std::string& messageRef) { return FocusMessage(messageRef); }

}  // namespace cvp
