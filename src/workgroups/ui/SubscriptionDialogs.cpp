/*
 * Builds three dialogs for newsgroup subscriptions: a multiple choice of servers, a read-only list
 * of skipped groups, and the conversion of subscriptions from one server to another. The first two
 * just collect or show data, and the caller reads the chosen servers once the dialog has closed.
 * The conversion dialog does the work itself: its OK handler turns the fields into a
 * TConvertRequest, runs ConvertSubscriptions inside RunGuiCommand with a progress display, and
 * reloads the trees of FrmWorkgroups if that view exists. Server names and IDs come from
 * ServerNames when a dialog is constructed, so a server added later does not appear in an open
 * dialog.
 */
#include "workgroups/ui/SubscriptionDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/base/DateTime.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/ui/DialogButtons.h"
#include "servers/GroupBrowse.h"
#include "servers/HeaderJobs.h"
#include "services/ui/WindowHelpers.h"
#include "settings/Settings.h"
#include "workgroups/SubscriptionConvert.h"
#include "workgroups/ui/FrmWorkgroups.h"

namespace cvp {

namespace {
}  // namespace

FrmSubscribeMultiServer::FrmSubscribeMultiServer(Connection& gui, int preselect, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Servers"));
    auto* layout = new QVBoxLayout(this);
    tvServers = new QTreeWidget(this);
    tvServers->setHeaderLabels({QStringLiteral("Server")});
    tvServers->setColumnWidth(0, 300);
    tvServers->setRootIsDecorated(false);
    tvServers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvServers->setMinimumSize(320, 220);
    layout->addWidget(tvServers);
    layout->addLayout(OkCancelRow(this, this, btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, &FrmSubscribeMultiServer::btnOKClick);
    QTreeWidgetItem* chosen = nullptr;
    for (const auto& [id, name] : ServerNames(gui)) {
        auto* item = new QTreeWidgetItem(tvServers);
        item->setText(0, Q(name));
        // The ID travels with the row, so SelectedServerIDs never has to look a server up by its
        // name.
        item->setData(0, Qt::UserRole, id);
        // With servers 3, 7 and 9, preselect 7 picks the second row, and preselect 0 picks the
        // first row and keeps it, because chosen is then set. An unknown ID such as 5 matches
        // nothing and is left to the fallback below.
        if (id == preselect || (!chosen && preselect == 0))
            chosen = item;
    }
    if (!chosen && tvServers->topLevelItemCount() > 0)
        chosen = tvServers->topLevelItem(0);
    // chosen is still null when there are no servers. The row is selected as well as made current
    // because SelectedServerIDs looks at the selection, not at the current row.
    if (chosen) {
        tvServers->setCurrentItem(chosen);
        chosen->setSelected(true);
    }
}

// Returns the IDs in list order, whatever order the rows were clicked in: with rows 3, 7 and 9,
// clicking 9 and then CTRL-clicking 3 gives {3, 9}. The result is empty when nothing is selected,
// which btnOKClick tests for.
std::vector<int> FrmSubscribeMultiServer::SelectedServerIDs() const {
    std::vector<int> out;
    for (int i = 0; i < tvServers->topLevelItemCount(); ++i)
        if (tvServers->topLevelItem(i)->isSelected())
            out.push_back(tvServers->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    return out;
}

// Keeps the dialog open until a server is selected, so a caller that sees Accepted from here gets
// at least one ID.
void FrmSubscribeMultiServer::btnOKClick() {
    if (SelectedServerIDs().empty()) {
        ShowNotice("No servers are selected",
                   "Click on a server to select it. You can select multiple servers by holding the CTRL or SHIFT keys.");
        return;
    }
    accept();
}

FrmSkippedNewsgroups::FrmSkippedNewsgroups(const std::vector<std::string>& lines, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Skipped Newsgroups"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    edtText = new QPlainTextEdit(this);
    edtText->setReadOnly(true);
    // Without wrapping, each entry keeps to one row, and long ones scroll sideways.
    edtText->setLineWrapMode(QPlainTextEdit::NoWrap);
    edtText->setMinimumSize(420, 220);
    QStringList text;
    for (const std::string& l : lines)
        text << WireText(l);
    edtText->setPlainText(text.join(QLatin1Char('\n')));
    layout->addWidget(edtText);
    auto* row = new QHBoxLayout();
    row->addStretch();
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    row->addWidget(btnClose);
    layout->addLayout(row);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

FrmSubscriptionConvert::FrmSubscriptionConvert(Connection& gui, const std::string& workgroupName, int workgroupID,
                                               QWidget* parent)
    : QDialog(parent), gui_(gui), workgroupName_(workgroupName), workgroupID_(workgroupID) {
    setWindowTitle(QStringLiteral("Convert Server Subscriptions"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    cmbSourceServer = new QComboBox(this);
    cmbTargetServer = new QComboBox(this);
    form->addRow(QStringLiteral("Convert subscriptions from:"), cmbSourceServer);
    form->addRow(QStringLiteral("To:"), cmbTargetServer);
    layout->addLayout(form);
    auto* group = new QGroupBox(QStringLiteral(" If newsgroup is not in the new server's group list... "), this);
    auto* g = new QVBoxLayout(group);
    optDontConvert = new QRadioButton(QStringLiteral("Don't convert subscription"), group);
    optAddToServer = new QRadioButton(QStringLiteral("Add newsgroup to server"), group);
    optDontConvert->setChecked(true);
    g->addWidget(optDontConvert);
    g->addWidget(optAddToServer);
    layout->addWidget(group);
    auto* wg = new QFormLayout();
    edtWorkgroup = new QLineEdit(this);
    edtWorkgroup->setReadOnly(true);
    edtWorkgroup->setEnabled(false);
    edtWorkgroup->setFocusPolicy(Qt::NoFocus);
    wg->addRow(QStringLiteral("Workgroup:"), edtWorkgroup);
    layout->addLayout(wg);
    chkAll = new QCheckBox(QStringLiteral("&All Workgroups"), this);
    layout->addWidget(chkAll);
    layout->addLayout(OkCancelRow(this, this, btnOK, btnCancel));
    connect(chkAll, &QCheckBox::toggled, this, &FrmSubscriptionConvert::chkAllClick);
    connect(btnOK, &QPushButton::clicked, this, &FrmSubscriptionConvert::btnOKClick);

    for (const auto& [id, name] : ServerNames(gui_)) {
        // The combo boxes carry just the names, so this map is what leads btnOKClick from a chosen
        // name back to its server ID.
        serverIDs_[name] = id;
        cmbSourceServer->addItem(Q(name));
        cmbTargetServer->addItem(Q(name));
    }
    // Adding the first item to an empty combo box makes it current. Going back to -1 makes the
    // user choose both servers on purpose, and btnOKClick relies on -1 to tell that no choice was
    // made.
    cmbSourceServer->setCurrentIndex(-1);
    cmbTargetServer->setCurrentIndex(-1);
    edtWorkgroup->setText(Q(workgroupName_));
}

// Changes the displayed text alone. The request takes its scope from chkAll and workgroupID_,
// never from this field, and unchecking brings back the name given to the constructor.
void FrmSubscriptionConvert::chkAllClick() {
    edtWorkgroup->setText(chkAll->isChecked() ? QStringLiteral("<All Workgroups>") : Q(workgroupName_));
}

// Checks both servers and asks for confirmation before anything is touched; up to that point each
// early return leaves the dialog open with its fields unchanged.
void FrmSubscriptionConvert::btnOKClick() {
    if (cmbSourceServer->currentIndex() < 0) {
        ShowNotice("No source news server selected",
                   "You must select the news server whose subscriptions are to be converted.");
        return;
    }
    if (cmbTargetServer->currentIndex() < 0) {
        ShowNotice("No target news server selected", "You must select the target server for the converted subscriptions.");
        return;
    }
    const std::string source = S(cmbSourceServer->currentText());
    const std::string target = S(cmbTargetServer->currentText());
    if (!AskYesNo("Begin subscription conversion?", "Are you sure you want to convert the subscriptions belonging to \"" +
                                                        source + "\" to \"" + target + "\"?"))
        return;
    TConvertRequest r;
    r.SourceServerID = serverIDs_[source];
    r.TargetServerID = serverIDs_[target];
    r.AllWorkgroups = chkAll->isChecked();
    r.WorkgroupID = workgroupID_;
    r.AddMissing = optAddToServer->isChecked();
    const auto settings = CurrentSettings();
    // Without loaded settings the priority is worked out as if HeaderOnlyIsPriority were on.
    r.Priority = HeaderJobPriority(!settings || settings->HeaderOnlyIsPriority);
    r.Now = Now();
    TConvertResult result;
    // On failure the trees are reloaded before the message appears, so that they show what the
    // database holds while the user reads the error.
    GuiCommandReport stopped = OwnReport([](const std::string& error) {
        if (FrmWorkgroups* w = FrmWorkgroups::Instance())
            w->LoadWorkgroups();
        ShowMessage("The conversion stopped", error, TaskIcon::Error);
    });
    // An error thrown during the conversion skips the CloseProgress call in the command body, so
    // the report has to close the progress window instead.
    stopped.closeProgress = true;
    if (!RunGuiCommand(
            "btnOKClick",
            [&] {
                RefreshConnection(gui_);
                ShowProgress("Converting subscriptions...", "Please wait...", true);
                result = ConvertSubscriptions(gui_, r, [](int percent, const std::string& group) {
                    return StepProgress("*", group, percent);
                });
                CloseProgress();
            },
            {}, stopped)) {
        // The failure has already been reported through stopped, so the dialog just closes. result
        // is not looked at, since it may never have been assigned.
        accept();
        return;
    }
    if (result.Sources == 0)
        return;  // nothing of that server here: the dialog stays open
    if (FrmWorkgroups* w = FrmWorkgroups::Instance())
        w->LoadWorkgroups();
    // Skipped subscriptions do not count as a failure: the trees are already reloaded, and after
    // the notice the dialog closes as it does after a full conversion.
    if (result.Skipped > 0)
        ShowNotice("Some subscriptions could not be converted",
                   "Corvane Pro was not able to convert some subscriptions because the target Server/Newsgroup "
                   "combination is already subscribed elsewhere.");
    accept();
}

}  // namespace cvp
