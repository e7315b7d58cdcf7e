/*
 * Builds the workgroup view's dialogs: creating or modifying a "Saved Items" folder, choosing
 * where to move messages, purge options, picking a workgroup, and the first-run helper. The
 * constructors create the widgets and load stored values, the button handlers write the choices
 * back through the database or ini functions, and callers read the outcome after the dialog
 * closes. The move dialog opens the folder dialog for new folders and shares the default folder ID
 * with the message list through ListView(). RegisterWorkgroupPrompts offers the move dialog and
 * the workgroup picker to other code as callbacks that return an empty optional when the user
 * backs out.
 */
#include "workgroups/ui/WorkgroupDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/ui/DialogButtons.h"
#include "services/ListViewState.h"
#include "services/StartupServices.h"
#include "services/ui/Printers.h"
#include "services/ui/WindowHelpers.h"
#include "services/ui/WorkgroupPrompts.h"
#include "workgroups/Folders.h"
#include "workgroups/MoveToMenu.h"
#include "workgroups/Purge.h"

namespace cvp {

namespace {
// The box owns the new button, and the role decides where the platform's button order puts it. The
// dialogs here connect to the button's clicked signal rather than to the box's accepted and
// rejected, so a role alone closes nothing.
QPushButton* Button(QDialogButtonBox* box, const QString& text, QDialogButtonBox::ButtonRole role,
                    const char* name) {
    QPushButton* b = box->addButton(text, role);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QLabel* Picture(QWidget* parent, QStyle::StandardPixmap which) {
    auto* l = new QLabel(parent);
    // Takes the icon from the parent's style, so the picture matches the platform theme. It is
    // aligned to the top to stay level with the first line of text beside it.
    l->setPixmap(parent->style()->standardIcon(which).pixmap(32, 32));
    l->setAlignment(Qt::AlignTop);
    return l;
}

}  // namespace

QStringList LayoutNameItems(Connection& gui) {
    QStringList out;
    // The outcome of the command is ignored and reported quietly: the names gathered so far are
    // returned even on failure, so the folder dialog can still open with a short or empty layout
    // list.
    RunGuiCommand(
        "LayoutNameItems",
        [&] {
            for (const std::string& name : LayoutNames(gui))
                out << Q(name);
        },
        {}, QuietReport());
    return out;
}

// ---- folders -----------------------------------------------------------------------

FrmFolderDialog::FrmFolderDialog(Connection& gui, std::optional<int> folderID, const std::string& oldName,
                                 QWidget* parent)
    : QDialog(parent), gui_(gui), folderID_(folderID) {
    // The presence of folderID decides the mode for the whole life of the dialog: with an ID it
    // modifies that folder, without one it creates a folder. The object name, the title, the name
    // fields and the save all follow this one test.
    setObjectName(folderID ? QStringLiteral("FrmFolderRename") : QStringLiteral("FrmFolderNew"));
    setWindowTitle(folderID ? tr("Modify \"Saved Items\" folder") : tr("New \"Saved Items\" folder"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(100);
        return e;
    };
    // Only the name fields of the current mode are created: edtOldName and edtNewName when
    // modifying, edtDescription when creating. Code that touches them has to test folderID_ first,
    // as btnOKClick does.
    if (folderID) {
        edtOldName = edit("edtOldName");
        edtOldName->setReadOnly(true);
        edtNewName = edit("edtNewName");
        form->addRow(tr("Old Name:"), edtOldName);
        form->addRow(tr("New Name:"), edtNewName);
        edtOldName->setText(WireText(oldName));
        edtNewName->setText(WireText(oldName));
    } else {
        edtDescription = edit("edtDescription");
        form->addRow(tr("Name:"), edtDescription);
    }
    edtSaveFolder = new QLineEdit(this);
    edtSaveFolder->setObjectName(QStringLiteral("edtSaveFolder"));
    edtSaveFolder->setMaxLength(255);
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    browse->setObjectName(QStringLiteral("btnSaveFolderEllipsis"));
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(edtSaveFolder);
    saveRow->addWidget(browse);
    form->addRow(tr("Save attachments to:"), saveRow);
    lay->addLayout(form);
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString start = edtSaveFolder->text().trimmed();
        const QString dir = QFileDialog::getExistingDirectory(
            this, tr("Select a destination folder for any attachments"), start);
        // Cancelling the directory dialog returns an empty string, which must not wipe out a path
        // already entered.
        if (!dir.isEmpty())
            edtSaveFolder->setText(dir);
    });

    auto* pane = new QGroupBox(tr(" Message Pane "), this);
    auto* paneLay = new QVBoxLayout(pane);
    cmbPaneOptions = new QComboBox(pane);
    cmbPaneOptions->setObjectName(QStringLiteral("cmbPaneOptions"));
    cmbPaneOptions->addItems({tr("Leave the pane alone"), tr("Open pane when browsing"),
                              tr("Open pane when message is double-clicked"), tr("Close pane when browsing")});
    cmbAutoZoom = new QComboBox(pane);
    cmbAutoZoom->setObjectName(QStringLiteral("cmbAutoZoom"));
    cmbAutoZoom->addItems({tr("No Zoom"), tr("Zoom when message is double-clicked")});
    paneLay->addWidget(cmbPaneOptions);
    paneLay->addWidget(cmbAutoZoom);
    lay->addWidget(pane);
    // Connected once both combo boxes exist and are filled, because PaneRule reads cmbPaneOptions
    // and changes cmbAutoZoom.
    connect(cmbPaneOptions, &QComboBox::currentIndexChanged, this, [this] { PaneRule(); });

    auto* layoutBox = new QGroupBox(tr(" Layout to use for this folder "), this);
    auto* layoutLay = new QVBoxLayout(layoutBox);
    cmbLayoutName = new QComboBox(layoutBox);
    cmbLayoutName->setObjectName(QStringLiteral("cmbLayoutName"));
    cmbLayoutName->setEditable(true);
    // The empty first entry lets the user choose no layout, and it is the current one for a new
    // folder. As the box is editable, a stored name that is missing from the list can still be
    // shown and saved.
    cmbLayoutName->addItem(QString());
    cmbLayoutName->addItems(LayoutNameItems(gui_));
    layoutLay->addWidget(cmbLayoutName);
    lay->addWidget(layoutBox);

    auto* limiter = new QGroupBox(tr(" Message limiter override "), this);
    auto* limLay = new QHBoxLayout(limiter);
    edtMsgLimit = new QSpinBox(limiter);
    edtMsgLimit->setObjectName(QStringLiteral("edtMsgLimit"));
    // The spin box forces values into this range, so a stored limit of 2000000 would show as
    // 1000000 and be saved that way on OK.
    edtMsgLimit->setRange(0, 1000000);
    edtMsgLimit->setToolTip(tr("Allows you to limit how many headers are loaded rom the database for large groups"));
    limLay->addWidget(new QLabel(tr("Display message limiter when there are more than:"), limiter));
    limLay->addWidget(edtMsgLimit);
    limLay->addWidget(new QLabel(tr("messages (0 = use global setting)"), limiter));
    lay->addWidget(limiter);

    auto* box = new QDialogButtonBox(this);
    btnOK = Button(box, tr("&OK"), QDialogButtonBox::AcceptRole, "btnOK");
    btnOK->setDefault(true);
    QPushButton* cancel = Button(box, tr("&Cancel"), QDialogButtonBox::RejectRole, "btnCancel");
    lay->addWidget(box);
    connect(btnOK, &QPushButton::clicked, this, &FrmFolderDialog::btnOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    if (folderID) {
        // If the folder's row cannot be found, the fields keep their starting values and the
        // dialog still opens, with the name passed in by the caller.
        if (auto row = ReadFolder(gui_, *folderID)) {
            edtSaveFolder->setText(Q(row->SaveFolder));
            // Stored numbers are forced onto existing entries: the pane list has indexes 0 to 3
            // and the zoom list 0 to 1. A PaneSetting of 7 becomes 3 and one of -1 becomes 0, so
            // neither box ends up without a current entry.
            cmbPaneOptions->setCurrentIndex(std::clamp(row->PaneSetting, 0, 3));
            cmbAutoZoom->setCurrentIndex(std::clamp(row->AutoZoom, 0, 1));
            cmbLayoutName->setCurrentText(Q(row->LayoutName));
            edtMsgLimit->setValue(row->MsgLimit);
        }
    }
    // Needed even after loading, because a combo box sends no change signal when its index stays
    // the same. Without this call a new folder, or one stored with pane setting 0, would keep the
    // zoom box's initial state whatever ZoomAllowed says.
    PaneRule();
    (folderID ? edtNewName : edtDescription)->setFocus();
}

// Ties the zoom choice to the pane choice. Where zoom is not allowed, the index goes back to 0
// ("No Zoom") before the box is disabled, since btnOKClick reads the index of a disabled box too
// and would otherwise save a zoom the user can no longer see as a choice.
void FrmFolderDialog::PaneRule() {
    const bool allowed = ZoomAllowed(cmbPaneOptions->currentIndex());
    if (!allowed)
        cmbAutoZoom->setCurrentIndex(0);
    cmbAutoZoom->setEnabled(allowed);
}

// Collects the fields into one TFolderSettings and lets SaveFolderSettings decide whether they can
// be stored. If it returns false the dialog stays open with the input kept, so the user can
// correct it and press OK again.
void FrmFolderDialog::btnOKClick() {
    TFolderSettings s;
    s.Name = S(folderID_ ? edtNewName->text() : edtDescription->text());
    s.SaveFolder = S(edtSaveFolder->text());
    s.PaneSetting = cmbPaneOptions->currentIndex();
    s.AutoZoom = cmbAutoZoom->currentIndex();
    s.LayoutName = S(cmbLayoutName->currentText());
    s.MsgLimit = edtMsgLimit->value();
    const bool written = SaveFolderSettings(gui_, s, folderID_, &createdID_);
    // The path is put back from s after the call, whether or not the save succeeded, so the field
    // shows the value that s holds at that point.
    edtSaveFolder->setText(Q(s.SaveFolder));
    if (written)
        accept();
}

// ---- the move dialog ----------------------------------------------------------------

FrmSavedItem::FrmSavedItem(Connection& gui, IniStore& ini, bool fromQueue, QWidget* parent)
    : QDialog(parent), FromQueue(fromQueue), gui_(gui), ini_(ini) {
    setObjectName(QStringLiteral("FrmSavedItem"));
    setWindowTitle(tr("Move message(s)"));
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(Picture(this, QStyle::SP_DirIcon));
    auto* texts = new QVBoxLayout;
    texts->addWidget(new QLabel(tr("Select or create a \"Saved Items\" folder for\nstoring the selected messages..."), this));
    chkLastUsed = new QCheckBox(tr("Select last used folder"), this);
    chkLastUsed->setObjectName(QStringLiteral("chkLastUsed"));
    texts->addWidget(chkLastUsed);
    top->addLayout(texts, 1);
    lay->addLayout(top);

    auto* body = new QHBoxLayout;
    lbFolders = new QListWidget(this);
    lbFolders->setObjectName(QStringLiteral("lbFolders"));
    lbFolders->setTextElideMode(Qt::ElideRight);
    lbFolders->setUniformItemSizes(true);
    body->addWidget(lbFolders, 1);
    auto* buttons = new QVBoxLayout;
    auto button = [&](const char* name, const QString& caption, const QString& hint) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        buttons->addWidget(b);
        return b;
    };
    btnNew = button("btnNew", tr("&New"), tr("Create a new subfolder"));
    btnRemove = button("btnRemove", tr("&Remove"), tr("Remove the selected subfolder"));
    btnDefault = button("btnDefault", tr("&Global Default"),
                        tr("Set the default Move To folder for use globally\n(Workgroup default will override this setting)"));
    btnWGDefault = button("btnWGDefault", tr("&Workgroup Default"), tr("Set default Move To folder for the current Workgroup"));
    btnClearWG = button("btnClearWG", tr("&Use Global"), tr("Use Global Default for the current Workgroup"));
    buttons->addStretch();
    AddOkCancel(buttons, this, this, btnOK, btnCancel);
    body->addLayout(buttons);
    lay->addLayout(body, 1);
    resize(420, 320);

    connect(btnNew, &QPushButton::clicked, this, &FrmSavedItem::btnNewClick);
    connect(btnRemove, &QPushButton::clicked, this, &FrmSavedItem::btnRemoveClick);
    connect(btnDefault, &QPushButton::clicked, this, &FrmSavedItem::btnDefaultClick);
    connect(btnWGDefault, &QPushButton::clicked, this, &FrmSavedItem::btnWGDefaultClick);
    connect(btnClearWG, &QPushButton::clicked, this, &FrmSavedItem::btnClearWGClick);
    connect(btnOK, &QPushButton::clicked, this, &FrmSavedItem::btnOKClick);
    connect(lbFolders, &QListWidget::itemDoubleClicked, this, [this] { btnOKClick(); });

    // The last used folder and the checkbox must be set before LoadFolders runs, because it passes
    // both to LoadMoveFolders, which works out the row to select.
    LastUsedFolder = ini_.Read("MoveMessages", "LastUsed", "");
    chkLastUsed->setChecked(ini_.Read("MoveMessages", "SelectLast", "0") == "1");
    FolderID = 0;
    LoadFolders();
}

// Rebuilds the list from the database and from the message list's current state. It runs at
// opening and again after a folder is added or removed or a default changes. LoadMoveFolders
// decides the entries, the selected row and which buttons are enabled; this method just shows the
// result.
void FrmSavedItem::LoadFolders() {
    ListViewState& list = ListView();
    TMoveContext ctx;
    ctx.FolderViewActive = list.FolderViewActive();
    ctx.FromQueue = FromQueue;
    ctx.DefaultMoveFolderID = list.DefaultMoveFolderID();
    ctx.SelectLast = chkLastUsed->isChecked();
    ctx.LastUsedFolder = LastUsedFolder;
    const TMoveFolderList folders = LoadMoveFolders(gui_, ctx);
    lbFolders->clear();
    // FolderIDs runs parallel to the list rows, so both are emptied and filled together. If they
    // got out of step, a row would stand for the wrong folder when moving or removing.
    FolderIDs.clear();
    for (const TMoveFolderEntry& e : folders.Entries) {
        auto* item = new QListWidgetItem(WireText(e.DisplayText()), lbFolders);
        QFont f = item->font();
        f.setBold(e.IsDefault());
        item->setFont(f);
        FolderIDs.push_back(e.FolderID);
    }
    btnWGDefault->setEnabled(folders.WorkgroupButtonsEnabled);
    btnClearWG->setEnabled(folders.WorkgroupButtonsEnabled);
    btnOK->setEnabled(folders.OkEnabled);
    lbFolders->setCurrentRow(folders.Selected);
    if (folders.Selected < 0)
        lbFolders->clearSelection();
}

// Gives the folder ID of the selected row, or -1 when there is none. The ID 0 is a real entry that
// can be a move destination, so callers must test for less than 0 rather than for 0. With
// FolderIDs {0, 5, 9}, row 1 gives 5 and row -1 gives -1. The isSelected test is there because a
// row can be current without being selected.
int FrmSavedItem::SelectedID() const {
    const int row = lbFolders->currentRow();
    if (row < 0 || row >= static_cast<int>(FolderIDs.size()) || !lbFolders->currentItem()->isSelected())
        return -1;
    return FolderIDs[static_cast<std::size_t>(row)];
}

void FrmSavedItem::btnNewClick() {
    FrmFolderDialog dialog(gui_, std::nullopt, {}, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The new folder is already in the database when the dialog is accepted, so both this list and
    // the main view's trees are read again. The main view may not exist, hence the null test.
    LoadFolders();
    if (FrmWorkgroups* w = FrmWorkgroups::Instance())
        w->LoadWorkgroups();
}

void FrmSavedItem::btnRemoveClick() {
    const int id = SelectedID();
    if (id < 0)
        return;
    TaskDialog d;
    d.instruction = "Remove selected folder?";
    d.content =
        "Are you sure you want to remove the selected \"Saved Items\" folder?\r\rNote: Messages in the folder will be "
        "moved back to their original groups";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    // ID 0 stops here even after Yes. Together with the test for a negative ID above, this means
    // RemoveFolder gets positive IDs alone.
    if (Prompts().Show(d).result != kResultYes || id == 0)
        return;
    RemoveFolder(gui_, id, {});
    LoadFolders();
    if (FrmWorkgroups* w = FrmWorkgroups::Instance())
        w->LoadWorkgroups();
}

void FrmSavedItem::btnOKClick() {
    const int row = lbFolders->currentRow();
    // SelectedID also checks that the row is in range, so the item and the FolderIDs entry below
    // can be used without another test.
    if (SelectedID() < 0) {
        ShowMessage("No folder selected", "You have not selected a destination folder.", TaskIcon::Information);
        return;
    }
    // The displayed text is remembered, not the ID, and LoadFolders hands the same text back to
    // LoadMoveFolders the next time. Both ini values are written on OK alone, so cancelling leaves
    // the earlier choice in place.
    LastUsedFolder = S(lbFolders->item(row)->text());
    ini_.Write("MoveMessages", "LastUsed", LastUsedFolder);
    ini_.Write("MoveMessages", "SelectLast", chkLastUsed->isChecked() ? "1" : "0");
    FolderID = FolderIDs[static_cast<std::size_t>(row)];
    accept();
}

void FrmSavedItem::DefaultsChanged() {
    ListViewState& list = ListView();
    // The message list holds its own copy of the effective default folder. It must be refreshed
    // from the database before LoadFolders, which takes the default from there; the other way
    // round, the old default would still be passed on.
    list.DefaultMoveFolderID() = GetDefaultSubFolder(gui_, list.CurrentWorkgroupID()).DefaultFolderID;
    LoadFolders();
}

void FrmSavedItem::btnDefaultClick() {
    const int id = SelectedID();
    if (id < 0) {
        ShowMessage("No folder selected", "You have not selected a destination folder.", TaskIcon::Information);
        return;
    }
    // The entry with ID 0 can receive messages but cannot be a default, so it gets a message of
    // its own, apart from the case where nothing is selected.
    if (id == 0) {
        ShowMessage("Invalid default folder", "The selected folder cannot be the default folder.", TaskIcon::Information);
        return;
    }
    SetGlobalDefaultFolder(gui_, id);
    DefaultsChanged();
}

void FrmSavedItem::btnWGDefaultClick() {
    const int id = SelectedID();
    if (id < 0) {
        ShowMessage("No folder selected", "You must first select a destination folder in order to set as default.",
                    TaskIcon::Information);
        return;
    }
    // Storing 0 is how btnClearWGClick makes a workgroup use the global default, so the entry with
    // ID 0 cannot be set as the workgroup's own folder.
    if (id == 0) {
        ShowMessage("Invalid default folder", "The selected destination folder cannot be the default folder.",
                    TaskIcon::Information);
        return;
    }
    SetWorkgroupMoveTo(gui_, ListView().CurrentWorkgroupID(), id);
    DefaultsChanged();
}

void FrmSavedItem::btnClearWGClick() {
    // Needs no selected folder, as 0 takes away the workgroup's own choice. DefaultsChanged then
    // finds the default that now applies and reloads the list.
    SetWorkgroupMoveTo(gui_, ListView().CurrentWorkgroupID(), 0);
    DefaultsChanged();
}

// ---- purge options ------------------------------------------------------------------

FrmPurgeSet::FrmPurgeSet(IniStore& ini, Engine engine, QWidget* parent) : QDialog(parent), ini_(ini), engine_(engine) {
    setObjectName(QStringLiteral("FrmPurgeSet"));
    setWindowTitle(tr("Corvane Pro - Purge deleted messages"));
    auto* lay = new QVBoxLayout(this);
    auto* banner = new QHBoxLayout;
    banner->addWidget(Picture(this, QStyle::SP_TrashIcon));
    lblBanner = new QLabel(this);
    lblBanner->setObjectName(QStringLiteral("lblBanner"));
    lblBanner->setText(tr("Purging deleted messages can take a long time when there are\nmany messages to purge.\n\n"
                          "Purging while downloading new headers is not recommended.\n"
                          "However, purging can be scheduled to occur while downloading\nmessage bodies."));
    banner->addWidget(lblBanner, 1);
    lay->addLayout(banner);
    auto* group = new QGroupBox(tr(" Purge Options "), this);
    group->setObjectName(QStringLiteral("rgrpPurge"));
    auto* gl = new QVBoxLayout(group);
    const char* items[] = {"Purge &all messages now", "Purge 1000 messages", "Purge 10000 messages"};
    for (int i = 0; i < 3; ++i) {
        // The position in the array is the option number that is stored: 0 for all messages, 1 for
        // 1000 and 2 for 10000. New entries have to keep this order, or saved choices would change
        // their meaning.
        rgrpPurge[i] = new QRadioButton(tr(items[i]), group);
        gl->addWidget(rgrpPurge[i]);
    }
    lay->addWidget(group);
    chkOptimize = new QCheckBox(tr("&Optimize when finished"), this);
    chkOptimize->setObjectName(QStringLiteral("chkOptimize"));
    chkOptimize->setToolTip(tr("Optimizes the header tables after a purge"));
    lay->addWidget(chkOptimize);
    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = Button(box, tr("&OK"), QDialogButtonBox::AcceptRole, "btnOK");
    ok->setDefault(true);
    QPushButton* cancel = Button(box, tr("&Cancel"), QDialogButtonBox::RejectRole, "btnCancel");
    lay->addWidget(box);
    connect(ok, &QPushButton::clicked, this, &FrmPurgeSet::btnOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    const TPurgeChoice c = ReadPurgeChoice(ini_);
    // The stored option is used directly as an array index, so it has to be 0, 1 or 2.
    rgrpPurge[c.Option]->setChecked(true);
    // On MSSQL the checkbox is cleared as well as disabled, so btnOKClick passes false there,
    // whatever the ini file says.
    if (engine_ == Engine::MSSQL) {
        chkOptimize->setChecked(false);
        chkOptimize->setEnabled(false);
    } else {
        chkOptimize->setChecked(c.AutoOptimize);
    }
}

// Falls back to 0, the purge of all messages, when neither the second nor the third button is
// checked.
int FrmPurgeSet::Option() const { return rgrpPurge[1]->isChecked() ? 1 : rgrpPurge[2]->isChecked() ? 2 : 0; }

// Saves the choice and closes; no purge is started here. Cancel goes straight to reject, so the
// stored choice stays as it was.
void FrmPurgeSet::btnOKClick() {
    WritePurgeChoice(ini_, {Option(), chkOptimize->isChecked()}, engine_);
    accept();
}

// ---- workgroup picker -----------------------------------------------------------------

FrmWGSelect::FrmWGSelect(Connection& gui, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmWGSelect"));
    setWindowTitle(tr("Workgroup"));
    auto* lay = new QVBoxLayout(this);
    grdWGSelect = new QListWidget(this);
    grdWGSelect->setObjectName(QStringLiteral("grdWGSelect"));
    grdWGSelect->setAlternatingRowColors(true);
    lay->addWidget(grdWGSelect);
    auto* box = new QDialogButtonBox(this);
    btnSelect = Button(box, tr("&Select"), QDialogButtonBox::AcceptRole, "btnSelect");
    btnSelect->setDefault(true);
    btnClear = Button(box, tr("&Clear"), QDialogButtonBox::RejectRole, "btnClear");
    lay->addWidget(box);
    // The rows are kept in the order in which they are listed, so a list row can be used as an
    // index into rows_.
    rows_ = WorkgroupChoices(gui);
    for (const TWorkgroupChoice& r : rows_)
        grdWGSelect->addItem(Q(r.Description));
    if (!rows_.empty())
        grdWGSelect->setCurrentRow(0);
    btnSelect->setEnabled(!rows_.empty());
    // Shared by the Select button and a double-click. The range test covers a list with no current
    // row, where currentRow is -1. The public result fields are filled before accept, since the
    // caller reads them as soon as the dialog closes.
    auto select = [this] {
        const int row = grdWGSelect->currentRow();
        if (row < 0 || row >= static_cast<int>(rows_.size()))
            return;
        WorkgroupID = rows_[static_cast<std::size_t>(row)].WorkgroupID;
        Description = rows_[static_cast<std::size_t>(row)].Description;
        accept();
    };
    connect(btnSelect, &QPushButton::clicked, this, select);
    connect(grdWGSelect, &QListWidget::itemDoubleClicked, this, select);
    // Clear ends the dialog in the same way as closing it: as a rejection that leaves the result
    // fields untouched. The registered prompt turns this into an empty optional, so callers see no
    // workgroup.
    connect(btnClear, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- first-run helper ----------------------------------------------------------------

FrmSubscriptionHelper::FrmSubscriptionHelper(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmSubscriptionHelper"));
    setWindowTitle(tr("Corvane Pro"));
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(Picture(this, QStyle::SP_MessageBoxInformation));
    auto* texts = new QVBoxLayout;
    auto* first = new QLabel(tr("You currently have no newsgroup subscriptions."), this);
    QFont bold = first->font();
    bold.setBold(true);
    first->setFont(bold);
    auto* second = new QLabel(
        tr("Subscriptions are managed in the Workgroups view. A workgroup is a folder of newsgroup subscriptions: "
           "choose \"New\" on the Navigator's \"Workgroups\" node to create your first workgroup and pick the "
           "newsgroups it holds."),
        this);
    second->setWordWrap(true);
    texts->addWidget(first);
    texts->addWidget(second);
    top->addLayout(texts, 1);
    lay->addLayout(top);
    auto* group = new QGroupBox(tr(" What would you like to do next? "), this);
    group->setObjectName(QStringLiteral("rgrpOptions"));
    auto* gl = new QVBoxLayout(group);
    // Radio buttons with the same parent exclude each other, so the group box is enough to keep
    // one choice. The first is checked at the start, which gives OK a choice from the beginning.
    rgrpOptions[0] = new QRadioButton(tr("Create a new Workgroup"), group);
    rgrpOptions[1] = new QRadioButton(tr("Add another news server"), group);
    rgrpOptions[0]->setChecked(true);
    gl->addWidget(rgrpOptions[0]);
    gl->addWidget(rgrpOptions[1]);
    lay->addWidget(group);
    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = Button(box, tr("&OK"), QDialogButtonBox::AcceptRole, "btnOK");
    ok->setDefault(true);
    QPushButton* cancel = Button(box, tr("&Cancel"), QDialogButtonBox::RejectRole, "btnCancel");
    lay->addWidget(box);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(440, 240);
}

// Meant to be called after the dialog has closed: it gives -1 unless the result is Accepted, then
// 0 for a new workgroup or 1 for another news server.
int FrmSubscriptionHelper::ChosenIndex() const {
    if (result() != QDialog::Accepted)
        return -1;
    return rgrpOptions[1]->isChecked() ? 1 : 0;
}

// Installs the callbacks through which other code can open these two dialogs without knowing their
// classes. The caller supplies exec, which runs the dialog and returns its result code.
void RegisterWorkgroupPrompts() {
    SetMoveFolderPrompt([](Connection& gui, IniStore& ini, bool fromQueue, QWidget* parent,
                           const DialogExec& exec) -> std::optional<int> {
        FrmSavedItem dialog(gui, ini, fromQueue, parent);
        if (exec(dialog) != QDialog::Accepted)
            return std::nullopt;
        // Read while the dialog still exists, as it is a local object. A FolderID of 0 is a valid
        // destination here; an empty optional alone means that the user cancelled.
        return dialog.FolderID;
    });
    SetWorkgroupPrompt([](Connection& gui, QWidget* parent, const DialogExec& exec) -> std::optional<WorkgroupChoice> {
        FrmWGSelect picker(gui, parent);
        if (exec(picker) != QDialog::Accepted)
            return std::nullopt;
        return WorkgroupChoice{picker.WorkgroupID, picker.Description};
    });
}

}  // namespace cvp
