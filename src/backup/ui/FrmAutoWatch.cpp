/*
 * Shows and edits the four watch folders of autowatch.ini. The constructor builds four equal
 * panels with everything but the Enabled box greyed, and the first show fills them from the
 * profiles, the recent save folders and the file. Two handlers then keep the controls in step:
 * Enabled opens the monitor and queue fields, and a queue priority opens the save folder, profile
 * and hold fields. ProfileIDs runs parallel to the entries of all four profile boxes, so both must
 * be filled together. OK trims, validates and saves, and closes the dialog only when the save
 * worked.
 */
#include "backup/ui/FrmAutoWatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "attachments/QueueFolders.h"
#include "backup/AutoWatchSettings.h"
#include "core/base/ColourRules.h"
#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/Drawing.h"
#include "core/ui/EllipseEdit.h"

namespace cvp {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Trimmed(const QString& s) { return s.trimmed().toStdString(); }

// The header band: a painted gradient under the explanation text.
class HeaderPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The button face colour is looked up at each paint, so the band follows a changed colour
    // scheme.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // White to silver down, white to the button face across.
        PaintGradientBitmap(p, rect(), 0x00FFFFFF, 0x00C0C0C0, 0x00FFFFFF, ResolveColour(kSysBtnFace), false);
    }
};

// The position is the stored value: btnOKClick saves the index as Priority and FormShow selects by
// it. Entry 0 imports without queueing and 1 to 9 are the queue priorities, so entries must not be
// moved or inserted.
const char* const kPriorities[] = {"Import Only",        "Queue @ Priority 1 - Highest", "Queue @ Priority 2",
                                   "Queue @ Priority 3", "Queue @ Priority 4",           "Queue @ Priority 5 - Normal",
                                   "Queue @ Priority 6", "Queue @ Priority 7",           "Queue @ Priority 8",
                                   "Queue @ Priority 9 - Lowest"};

}  // namespace

// Hands out a reference to the one picker of the program, so a caller can put another function in
// its place and Browse will use it. A replacement must return an empty string when nothing was
// chosen.
std::function<QString(QWidget*, const QString&, const QString&)>& AutoWatchFolderPicker() {
    static std::function<QString(QWidget*, const QString&, const QString&)> picker =
        [](QWidget* parent, const QString& title, const QString& start) {
            return QFileDialog::getExistingDirectory(parent, title, start);
        };
    return picker;
}

// Builds the controls and connections only. Everything read from the database or from files waits
// for FormShow.
FrmAutoWatch::FrmAutoWatch(AutoWatchContext context, QWidget* parent) : QDialog(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("FrmAutoWatch"));
    setWindowTitle(QStringLiteral("Auto-Watch Folders and Settings"));
    setFixedSize(844, 788);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(4);

    pnlHeader = new HeaderPanel(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    pnlHeader->setFixedHeight(90);
    // The text is set in FormShow. As a child of the band, the label is drawn over the gradient.
    Label1 = new QLabel(pnlHeader);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    auto* header = new QHBoxLayout(pnlHeader);
    header->setContentsMargins(16, 8, 16, 8);
    header->addWidget(Label1, 1);
    layout->addWidget(pnlHeader);

    // The panels differ only in their number: index i is used for Folders and the handlers, i + 1
    // for captions and object names.
    for (int i = 0; i < 4; ++i) {
        Folder& f = Folders[static_cast<std::size_t>(i)];
        const QString n = QString::number(i + 1);
        f.pnl = new QFrame(this);
        f.pnl->setObjectName(QStringLiteral("pnlFolder") + n);
        f.pnl->setFrameShape(QFrame::StyledPanel);
        f.pnl->setFixedSize(825, 151);
        f.caption = new QLabel(QStringLiteral("Folder ") + n, f.pnl);
        f.caption->setObjectName(QStringLiteral("lblFolder") + n);
        f.caption->setStyleSheet(QStringLiteral(
            "QLabel { font-weight: bold; color: palette(highlighted-text); padding: 2px 6px;"
            " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 palette(highlight), stop:1 palette(midlight)); }"));
        f.chkEnabled = new QCheckBox(QStringLiteral("Enabled"), f.pnl);
        f.chkEnabled->setObjectName(QStringLiteral("chkEnabled") + n);
        f.lblMonitor = new QLabel(QStringLiteral("Monitor:"), f.pnl);
        f.lblMonitor->setObjectName(QStringLiteral("lblMonitor") + n);
        f.edtWatchFolder = new TEllipseEdit(f.pnl);
        f.edtWatchFolder->setObjectName(QStringLiteral("edtWatchFolder") + n);
        f.LblQueue = new QLabel(QStringLiteral("Queue:"), f.pnl);
        f.LblQueue->setObjectName(QStringLiteral("LblQueue") + n);
        f.cmbPriority = new QComboBox(f.pnl);
        f.cmbPriority->setObjectName(QStringLiteral("cmbPriority") + n);
        for (const char* p : kPriorities)
            f.cmbPriority->addItem(QString::fromLatin1(p));
        f.lblAutoSave = new QLabel(QStringLiteral("Auto-Save Destination:"), f.pnl);
        f.lblAutoSave->setObjectName(QStringLiteral("lblAutoSave") + n);
        f.edtSaveFolder = new TEllipseEdit(f.pnl);
        f.edtSaveFolder->setObjectName(QStringLiteral("edtSaveFolder") + n);
        // Makes a right click emit customContextMenuRequested, so the menu with the recent folders
        // opens in place of the edit's own.
        f.edtSaveFolder->setContextMenuPolicy(Qt::CustomContextMenu);
        f.mnuMRUSaveList = new QMenu(this);
        // The fourth menu's name is spelled differently. Object names are case-sensitive, so a
        // lookup has to use this exact spelling.
        f.mnuMRUSaveList->setObjectName(i == 3 ? QStringLiteral("mnUMRUSaveList4") : QStringLiteral("mnuMRUSaveList") + n);
        f.grpPPProfile = new QGroupBox(QStringLiteral(" Post Processing Profile "), f.pnl);
        f.grpPPProfile->setObjectName(QStringLiteral("grpPPProfile") + n);
        f.cmbProfile = new QComboBox(f.grpPPProfile);
        f.cmbProfile->setObjectName(QStringLiteral("cmbProfile") + n);
        f.cmbProfile->setMinimumWidth(220);
        f.btnEditPPProfile = new QPushButton(QStringLiteral("&Edit"), f.grpPPProfile);
        f.btnEditPPProfile->setObjectName(QStringLiteral("btnEditPPProfile") + n);
        auto* grp = new QHBoxLayout(f.grpPPProfile);
        grp->addWidget(f.cmbProfile, 1);
        grp->addWidget(f.btnEditPPProfile);
        f.chkHold = new QCheckBox(QStringLiteral("Queue and Hold"), f.pnl);
        f.chkHold->setObjectName(QStringLiteral("chkHold") + n);

        auto* grid = new QGridLayout(f.pnl);
        grid->setContentsMargins(0, 0, 8, 6);
        grid->setHorizontalSpacing(8);
        // The caption spans all four columns. Column 0 is only a 4 pixel margin, and column 2 with
        // the edits takes the spare width.
        grid->addWidget(f.caption, 0, 0, 1, 4);
        grid->addWidget(f.chkEnabled, 1, 1);
        grid->addWidget(f.lblMonitor, 2, 1);
        grid->addWidget(f.edtWatchFolder, 2, 2);
        grid->addWidget(f.LblQueue, 3, 1);
        grid->addWidget(f.cmbPriority, 3, 2);
        grid->addWidget(f.lblAutoSave, 4, 1);
        grid->addWidget(f.edtSaveFolder, 4, 2);
        // Covers rows 2 and 3 of the right column, which leaves row 4 for the hold box.
        grid->addWidget(f.grpPPProfile, 2, 3, 2, 1);
        grid->addWidget(f.chkHold, 4, 3);
        grid->setColumnMinimumWidth(0, 4);
        grid->setColumnStretch(2, 1);
        layout->addWidget(f.pnl, 0, Qt::AlignHCenter);

        // Matches the unchecked Enabled box. No toggled signal comes for a box that starts
        // unchecked, so the greyed state has to be set here.
        for (QWidget* w : std::initializer_list<QWidget*>{f.lblMonitor, f.edtWatchFolder, f.LblQueue, f.cmbPriority,
                                                          f.lblAutoSave, f.edtSaveFolder, f.cmbProfile,
                                                          f.btnEditPPProfile, f.chkHold})
            w->setEnabled(false);
        SetProfileGroupEnabled(i, false);

        // toggled also fires when code changes the box, so the setChecked calls in FormShow and
        // btnOKClick run chkEnabledClick too.
        connect(f.chkEnabled, &QCheckBox::toggled, this, [this, i] { chkEnabledClick(i); });
        // activated fires only for a choice by the user. Code that sets the index has to call
        // cmbPriorityChange itself, as FormShow does.
        connect(f.cmbPriority, qOverload<int>(&QComboBox::activated), this, [this, i] { cmbPriorityChange(i); });
        // The index is captured by value, since i is gone when the signal comes.
        connect(f.edtWatchFolder, &TEllipseEdit::OnEllipsisClick, this, [this, i](QObject*) {
            Browse(Folders[static_cast<std::size_t>(i)].edtWatchFolder, QStringLiteral("Select a folder to monitor..."));
        });
        connect(f.edtSaveFolder, &TEllipseEdit::OnEllipsisClick, this, [this, i](QObject*) {
            Browse(Folders[static_cast<std::size_t>(i)].edtSaveFolder,
                   QStringLiteral("Select a folder for auto-saving attachments..."));
        });
        connect(f.edtSaveFolder, &QWidget::customContextMenuRequested, this, [this, i](const QPoint& at) {
            Folder& g = Folders[static_cast<std::size_t>(i)];
            g.mnuMRUSaveList->popup(g.edtSaveFolder->mapToGlobal(at));
        });
        connect(f.mnuMRUSaveList, &QMenu::aboutToShow, this, [this, i] {
            // "&Paste" only while the clipboard holds text.
            const auto acts = Folders[static_cast<std::size_t>(i)].mnuMRUSaveList->actions();
            if (acts.size() > 1)
                acts[1]->setEnabled(!QApplication::clipboard()->text().isEmpty());
        });
        connect(f.btnEditPPProfile, &QPushButton::clicked, this, [this] {
            // Calling an empty std::function would throw. SetProfileGroupEnabled also keeps the
            // button greyed without this callback.
            if (!context_.EditPPProfiles)
                return;
            context_.EditPPProfiles(this);
            // The editor may have added, renamed or deleted profiles, so the lists are read again.
            LoadProfiles();
        });
    }

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(10, 4, 10, 0);
    chkDeleteAfterImport = new QCheckBox(QStringLiteral("&Delete After Importing"), this);
    chkDeleteAfterImport->setObjectName(QStringLiteral("chkDeleteAfterImport"));
    chkRecycleBin = new QCheckBox(QStringLiteral("&To Recycle Bin"), this);
    chkRecycleBin->setObjectName(QStringLiteral("chkRecycleBin"));
    // Fills btnOK and btnCancel, so it has to come before they are put in the layout and
    // connected.
    MakeOkCancel(this, this, btnOK, btnCancel);
    bottom->addWidget(chkDeleteAfterImport);
    bottom->addWidget(chkRecycleBin);
    bottom->addStretch(1);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    layout->addStretch(1);
    layout->addLayout(bottom);

    connect(btnOK, &QPushButton::clicked, this, &FrmAutoWatch::btnOKClick);
}

// Greys or opens the profile group as a whole. The Edit button also needs the callback, so it can
// stay greyed while the list is open.
void FrmAutoWatch::SetProfileGroupEnabled(int i, bool on) {
    Folder& f = Folders[static_cast<std::size_t>(i)];
    f.grpPPProfile->setEnabled(on);
    // The title colour is set by hand, taken from the dialog's palette. The group's own palette
    // already holds the colour of the last call and could not serve as the source.
    QPalette pal = f.grpPPProfile->palette();
    pal.setColor(QPalette::WindowText, on ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Dark));
    f.grpPPProfile->setPalette(pal);
    f.cmbProfile->setEnabled(on);
    f.btnEditPPProfile->setEnabled(on && static_cast<bool>(context_.EditPPProfiles));
}

// Opens or greys what depends on the Enabled box. Switching off also greys the queue options, but
// the folder texts and the chosen priority stay in their fields.
void FrmAutoWatch::chkEnabledClick(int i) {
    Folder& f = Folders[static_cast<std::size_t>(i)];
    const bool on = f.chkEnabled->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{f.lblMonitor, f.edtWatchFolder, f.LblQueue, f.cmbPriority})
        w->setEnabled(on);
    if (on) {
        // Starts at "Import Only". This emits no activated signal, and none is needed: the queue
        // options are still greyed from the constructor or from the last switching off.
        f.cmbPriority->setCurrentIndex(0);
    } else {
        f.lblAutoSave->setEnabled(false);
        f.edtSaveFolder->setEnabled(false);
        SetProfileGroupEnabled(i, false);
        // Unchecked as well as greyed, because btnOKClick saves the box's state even for a folder
        // that is off.
        f.chkHold->setChecked(false);
        f.chkHold->setEnabled(false);
    }
}

void FrmAutoWatch::cmbPriorityChange(int i) {
    Folder& f = Folders[static_cast<std::size_t>(i)];
    // Index 0 only imports and -1 means no selection; both count as not queued. The save folder,
    // profile and hold fields have a meaning only for queued files.
    const bool queued = f.cmbPriority->currentIndex() > 0;
    f.lblAutoSave->setEnabled(queued);
    f.edtSaveFolder->setEnabled(queued);
    SetProfileGroupEnabled(i, queued);
    f.chkHold->setEnabled(queued);
    if (!queued)
        f.chkHold->setChecked(false);
}

// Refills ProfileIDs and the four boxes from one list, so that index k in a box always belongs to
// ProfileIDs[k]. Every box ends on entry 0, so a stored choice must be selected after this call.
void FrmAutoWatch::LoadProfiles() {
    ProfileIDs.clear();
    // Stays as it is when there is no connection or the read fails, so the boxes always have an
    // entry. FormShow relies on entry 0 being the one without post-processing.
    std::vector<PPProfileName> list{{0, "<No Post Processing>"}};
    if (context_.Gui) {
        // Without the table the dialog still edits the folders.
        RunGuiCommand(
            "LoadProfiles", [&] { list = LoadPPProfiles(*context_.Gui); }, {}, QuietReport());
    }
    for (Folder& f : Folders)
        f.cmbProfile->clear();
    for (const auto& p : list) {
        // The id is added once per profile, outside the loop over the four boxes; adding it for
        // each box would break the match of the indexes.
        ProfileIDs.push_back(std::to_string(p.ID));
        for (Folder& f : Folders)
            f.cmbProfile->addItem(Q(p.Description));
    }
    for (Folder& f : Folders)
        f.cmbProfile->setCurrentIndex(0);
}

// Builds the menu of each save folder edit from MRUFolders, which must be loaded first. Clear and
// Paste have to stay the first two entries, since the aboutToShow handler finds Paste by position.
void FrmAutoWatch::FillMenus() {
    for (int i = 0; i < 4; ++i) {
        Folder& f = Folders[static_cast<std::size_t>(i)];
        f.mnuMRUSaveList->clear();
        TEllipseEdit* edit = f.edtSaveFolder;
        // The edit is also the receiver of the connection, so the action does nothing once the
        // edit is destroyed.
        f.mnuMRUSaveList->addAction(QStringLiteral("&Clear"), edit, [edit] { edit->clear(); });
        f.mnuMRUSaveList->addAction(QStringLiteral("&Paste"), edit, [edit] { edit->paste(); });
        f.mnuMRUSaveList->addSeparator();
        for (const auto& folder : MRUFolders) {
            const QString text = Q(folder);
            // No accelerators: "&" in a folder name is a letter.
            QString caption = text;
            caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
            // Sets the plain text, not the caption: the folder "/data/R&D" has the caption
            // "/data/R&&D" but must reach the edit with a single "&".
            f.mnuMRUSaveList->addAction(caption, edit, [edit, text] { edit->setText(text); });
        }
    }
}

void FrmAutoWatch::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show loads the data. Showing the dialog again after it was hidden would
    // otherwise overwrite what the user has typed.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void FrmAutoWatch::FormShow() {
    Label1->setText(QStringLiteral(
        "You can configure up to four Auto-Watch folders which will be monitored by Corvane Pro.\n\n"
        "If an NZB file is placed into one of these folders, it will be automatically imported\n"
        "and (optionally) added to the Queue using the specified settings for each configured folder."));
    // Must come before the stored settings are applied, because it sets every profile box back to
    // entry 0 and fills the ProfileIDs searched below.
    LoadProfiles();
    MRUFolders = AutoWatchMruFolders(context_.DataFolder, context_.SaveFolders);
    FillMenus();

    const auto ini = AutoWatchIniPath(context_.DataFolder);
    // With the error code a failed check does not throw but counts as no file, and the dialog then
    // keeps its empty state.
    std::error_code ec;
    if (!std::filesystem::exists(ini, ec))
        return;
    const AutoWatchSettings s = AutoWatchSettings::Load(ini);
    chkDeleteAfterImport->setChecked(s.DeleteAfterImport);
    // The recycle bin applies only to files that are deleted, so it is shown checked only together
    // with the delete box.
    chkRecycleBin->setChecked(s.DeleteAfterImport && s.UseRecycleBin);
    for (int i = 0; i < 4; ++i) {
        const AutoWatchFolder& a = s.Folders[static_cast<std::size_t>(i)];
        Folder& f = Folders[static_cast<std::size_t>(i)];
        if (!a.Enabled)
            continue;
        // Has to come before the priority is set: it runs chkEnabledClick, which puts the priority
        // back to 0.
        f.chkEnabled->setChecked(true);
        f.edtWatchFolder->setText(Q(a.Folder));
        f.cmbPriority->setCurrentIndex(a.Priority);
        f.edtSaveFolder->setText(Q(a.AutoSave));
        if (a.Priority > 0) {
            const std::string id = std::to_string(a.PPProfile);
            // Starts at 1, since entry 0 is the choice without post-processing. With PPProfile 0
            // the loop does not run, and an id no longer in the list leaves the box on entry 0.
            for (std::size_t k = 1; a.PPProfile != 0 && k < ProfileIDs.size(); ++k)
                if (ProfileIDs[k] == id) {
                    f.cmbProfile->setCurrentIndex(static_cast<int>(k));
                    break;
                }
        }
        // Needed because setting the index above emitted no activated signal; without it the queue
        // options of a queued folder would stay greyed.
        cmbPriorityChange(i);
        if (a.Priority > 0)
            f.chkHold->setChecked(a.QueueHold);
    }
}

// Starts in the folder already typed, else in the documents folder. A cancelled choice comes back
// empty and leaves the field as it was.
void FrmAutoWatch::Browse(TEllipseEdit* edit, const QString& title) {
    QString start = edit->text().trimmed();
    if (start.isEmpty())
        start = QString::fromStdString(context_.DocumentsFolder.string());
    const QString chosen = AutoWatchFolderPicker()(this, title, start);
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

// Tells the user why a folder is refused and returns false, so the caller only has to stop. The
// check may also create the folder, which is why NotCreated is among the results.
bool FrmAutoWatch::ValidateFolder(const std::string& path) {
    TaskDialog d;
    d.icon = TaskIcon::Information;
    switch (ValidateAutoWatchFolder(path)) {
        // Returns before the dialog is shown; the other cases fill it and leave the switch.
        case AutoWatchFolderCheck::Ok: return true;
        case AutoWatchFolderCheck::TooShort:
            d.instruction = "Invalid folder";
            d.content = "The specified folder:\r\r" + path +
                        "\r\ris not valid because it is too short. Corvane Pro requires that "
                        "the folder path be at least 3 characters in length.";
            break;
        case AutoWatchFolderCheck::TooLong:
            d.instruction = "Invalid folder";
            d.content = "The specified folder:\r\r" + path +
                        "\r\ris not valid because it is too long. Corvane Pro requires that "
                        "the folder path be less than 200 characters in length.";
            break;
        case AutoWatchFolderCheck::NotCreated:
            d.instruction = "Could not create directory";
            d.content = "Corvane Pro was not able to create the directory: \r\r" + path +
                        "\r\rPlease ensure the Corvane Pro has sufficient rights to create this "
                        "directory and that there are no invalid characters in the path.";
            break;
    }
    Prompts().Show(d);
    return false;
}

void FrmAutoWatch::btnOKClick() {
    // This pass covers all four folders before any check. A watch folder of blanks becomes empty
    // and its Enabled box is cleared, so it is passed over below instead of being refused as too
    // short.
    for (Folder& f : Folders) {
        f.edtWatchFolder->setText(QString::fromStdString(Trimmed(f.edtWatchFolder->text())));
        f.edtSaveFolder->setText(QString::fromStdString(Trimmed(f.edtSaveFolder->text())));
        if (f.edtWatchFolder->text().isEmpty())
            f.chkEnabled->setChecked(false);
    }
    // Only enabled folders are checked. The save folder counts only for a queued folder and may be
    // empty. The first refusal returns with the dialog still open and nothing saved.
    for (Folder& f : Folders) {
        if (!f.chkEnabled->isChecked())
            continue;
        if (!ValidateFolder(f.edtWatchFolder->text().toStdString()))
            return;
        if (f.cmbPriority->currentIndex() > 0 && !f.edtSaveFolder->text().isEmpty() &&
            !ValidateFolder(f.edtSaveFolder->text().toStdString()))
            return;
    }
    AutoWatchSettings s;
    s.DeleteAfterImport = chkDeleteAfterImport->isChecked();
    s.UseRecycleBin = chkRecycleBin->isChecked();
    for (std::size_t i = 0; i < 4; ++i) {
        const Folder& f = Folders[i];
        AutoWatchFolder& a = s.Folders[i];
        a.Enabled = f.chkEnabled->isChecked();
        a.Folder = f.edtWatchFolder->text().toStdString();
        // A box without a selection has the index -1, which is saved as 0, import only.
        a.Priority = std::max(0, f.cmbPriority->currentIndex());
        a.AutoSave = f.edtSaveFolder->text().toStdString();
        const int p = f.cmbProfile->currentIndex();
        // Translates the box index back to a profile id, with 0 for an index outside the list. The
        // texts in ProfileIDs were made by std::to_string, so std::stoll can read them.
        a.PPProfile = p >= 0 && static_cast<std::size_t>(p) < ProfileIDs.size() ? std::stoll(ProfileIDs[static_cast<std::size_t>(p)]) : 0;
        a.QueueHold = f.chkHold->isChecked();
    }
    // On failure the user gets the report and the dialog stays open with the input intact, so OK
    // can be tried again.
    if (!RunGuiCommand(
            "btnOKClick", [&] { s.Save(AutoWatchIniPath(context_.DataFolder)); }, {},
            PromptReport("Could not save the Auto-Watch settings")))
        return;
    accept();
}

}  // namespace cvp
