/*
 * Previews NZB files as a tree with check boxes and imports the ticked entries, optionally queuing
 * them. AddFiles parses each file into a top item with one child per entry, and each child
 * remembers its position in the NZB. On OK those positions become an Include filter, since the
 * importer is given the path and not the parsed document. Choices are kept in the ini through
 * NzbImportDefaults, which can also be loaded without the window. Reports and Errors hold the
 * outcome of the last OK.
 */
#include "queue/ui/FrmImportNzb.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "attachments/QueueFolders.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/db/DatabaseError.h"
#include "core/text/TextUtils.h"
#include "core/ui/DialogButtons.h"
#include "queue/ui/PPProfileGroup.h"
#include "services/ShellServices.h"

namespace cvp {

using namespace queue_ui;

namespace {

// The profile group stores its remembered choice under this section too, which is where Load looks
// for PPRemember and PPLastUsed.
constexpr const char* kSection = "NZBImport";
constexpr int kRolePath = Qt::UserRole;       // top items: the NZB's path
constexpr int kRoleIndex = Qt::UserRole + 1;  // file items: the position in the NZB

// Parses in 64 bits first, so that a number too large for an int gives def instead of being cut:
// "4294967296" parses, fails the range check and returns def.
int ToInt(const std::string& s, int def) {
    std::int64_t v = 0;
    return TryTextToInt64(s, v) && v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : def;
}

}  // namespace

// A missing key gives the same value as the struct's own default: queue, priority 5, not held, no
// folders, no profile.
NzbImportDefaults NzbImportDefaults::Load(IniStore& ini) {
    NzbImportDefaults d;
    // Queue and Hold read odd text in opposite ways: anything but "0" queues, while only "1"
    // holds. A damaged section therefore still queues without holding.
    d.Queue = ini.Read(kSection, "Queue", "1") != "0";
    // The result is always 1 to 9, which the constructor relies on for the combo box index. "12"
    // becomes 9, "-3" becomes 1, and text that is no number becomes 5.
    d.Priority = std::clamp(ToInt(ini.Read(kSection, "Priority", "5"), 5), 1, 9);
    d.OnHold = ini.Read(kSection, "Hold", "0") == "1";
    d.SaveDir = ini.Read(kSection, "SaveDir", "");
    d.Folder = ini.Read(kSection, "Folder", "");
    std::int64_t profile = 0;
    // The last used profile counts only while "Remember" is on; otherwise, or when the number
    // cannot be read, PPProfile stays 0.
    if (ini.Read(kSection, "PPRemember", "0") == "1" && TryTextToInt64(ini.Read(kSection, "PPLastUsed", "0"), profile))
        d.PPProfile = profile;
    return d;
}

std::int64_t NzbImportPPSet(Connection& gui, std::int64_t profile) {
    // The hook is optional, so it is tested before the call. A profile of 0 or less never reaches
    // it, which is how an import without queuing avoids making a set.
    if (profile <= 0 || !NzbWindowHooks().CreatePPSet)
        return 0;
    try {
        return NzbWindowHooks().CreatePPSet(gui, profile);
    } catch (const DatabaseError& e) {
        LogError("Queue", "Import NZB", "Unable to create the post-processing set", e.what());
        return 0;
    }
}

// Writes all five keys each time, Folder included, so the caller must fill in every field or a
// stored value is overwritten. PPProfile is left out because its keys belong to the profile group.
void NzbImportDefaults::Store(IniStore& ini) const {
    ini.Write(kSection, "Queue", Queue ? "1" : "0");
    ini.Write(kSection, "Priority", std::to_string(Priority));
    ini.Write(kSection, "Hold", OnHold ? "1" : "0");
    ini.Write(kSection, "SaveDir", SaveDir);
    ini.Write(kSection, "Folder", Folder);
}

FrmImportNzb::FrmImportNzb(QueueDialogContext context, QWidget* parent) : QDialog(parent), c_(std::move(context)) {
    setObjectName(QStringLiteral("FrmImportNzb"));
    setWindowTitle(QStringLiteral("Import Message-ID (NZB) File"));
    resize(820, 560);

    btnAddFiles = new QPushButton(QStringLiteral("&Add NZB Files..."));
    btnAddFiles->setObjectName(QStringLiteral("btnAddFiles"));
    btnRemoveFiles = new QPushButton(QStringLiteral("&Remove"));
    btnRemoveFiles->setObjectName(QStringLiteral("btnRemoveFiles"));
    tvFiles = new QTreeWidget;
    tvFiles->setObjectName(QStringLiteral("tvFiles"));
    tvFiles->setHeaderLabels({QStringLiteral("Subject"), QStringLiteral("Size"), QStringLiteral("Parts"),
                              QStringLiteral("Groups")});
    tvFiles->setRootIsDecorated(true);
    tvFiles->setUniformRowHeights(true);
    tvFiles->header()->setStretchLastSection(true);
    tvFiles->setColumnWidth(0, 420);
    tvFiles->setColumnWidth(1, 80);
    tvFiles->setColumnWidth(2, 70);
    lblSummary = new QLabel;
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);

    rbImportOnly = new QRadioButton(QStringLiteral("&Import only"));
    rbImportOnly->setObjectName(QStringLiteral("rbImportOnly"));
    rbQueue = new QRadioButton(QStringLiteral("Import and &queue for download"));
    rbQueue->setObjectName(QStringLiteral("rbQueue"));
    // The button group makes the two modes exclude each other whatever parent widget they end up
    // in.
    auto* mode = new QButtonGroup(this);
    mode->addButton(rbImportOnly);
    mode->addButton(rbQueue);
    cmbPriority = new QComboBox;
    cmbPriority->setObjectName(QStringLiteral("cmbPriority"));
    cmbPriority->addItems({QStringLiteral("1 - Highest"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                           QStringLiteral("5 - Normal"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                           QStringLiteral("9 - Lowest")});
    auto* priorityLabel = new QLabel(QStringLiteral("&Priority"));
    priorityLabel->setBuddy(cmbPriority);
    chkHold = new QCheckBox(QStringLiteral("&Hold"));
    chkHold->setObjectName(QStringLiteral("chkHold"));
    cmbSaveDir = NewFolderBox();
    btnBrowse = new QPushButton(QStringLiteral("&Browse"));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    auto* folderLabel = new QLabel(QStringLiteral("Save &to"));
    folderLabel->setBuddy(cmbSaveDir);
    auto* folderHint = new QLabel(QStringLiteral("(Leave blank to use the default folders for each file type)"));
    grpPPProfile = new PPProfileGroup(c_.Gui);

    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(btnAddFiles);
    fileButtons->addWidget(btnRemoveFiles);
    fileButtons->addStretch(1);

    auto* options = new QGroupBox(QStringLiteral(" Options "));
    auto* grid = new QGridLayout(options);
    grid->addWidget(rbImportOnly, 0, 0, 1, 2);
    grid->addWidget(rbQueue, 1, 0, 1, 2);
    grid->addWidget(priorityLabel, 2, 0);
    auto* prow = new QHBoxLayout;
    prow->addWidget(cmbPriority);
    prow->addWidget(chkHold);
    prow->addStretch(1);
    grid->addLayout(prow, 2, 1);
    grid->addWidget(folderLabel, 3, 0);
    auto* frow = new QHBoxLayout;
    frow->addWidget(cmbSaveDir, 1);
    frow->addWidget(btnBrowse);
    grid->addLayout(frow, 3, 1);
    grid->addWidget(folderHint, 4, 1);

    auto* lower = new QHBoxLayout;
    lower->addWidget(options, 1);
    lower->addWidget(grpPPProfile);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileButtons);
    layout->addWidget(tvFiles, 1);
    layout->addWidget(lblSummary);
    layout->addLayout(lower);
    layout->addLayout(OkCancelRow(this, nullptr, btnOK, btnCancel));

    // Defaults from cvp.ini.
    grpPPProfile->LoadProfiles();
    // Without an ini the struct's initial values are used.
    NzbImportDefaults d;
    if (c_.Ini) {
        d = NzbImportDefaults::Load(*c_.Ini);
        grpPPProfile->ApplyRemembered(*c_.Ini, kSection);
    }
    LoadFolderBox(cmbSaveDir, c_, 0, "Import NZB");
    // Set after LoadFolderBox, so that the stored folder replaces whatever the load left in the
    // edit field.
    cmbSaveDir->setEditText(Q(d.SaveDir));
    (d.Queue ? rbQueue : rbImportOnly)->setChecked(true);
    // Priorities 1 to 9 sit at indexes 0 to 8, so the normal priority 5 selects index 4. Options
    // and btnOKClick add the 1 back.
    cmbPriority->setCurrentIndex(d.Priority - 1);
    chkHold->setChecked(d.OnHold);

    // Held in a member so that it can be replaced. A cancelled dialog gives an empty list, which
    // btnAddFilesClick takes as nothing to do.
    ChooseFiles = [](QWidget* parent, const QString& folder) {
        return QFileDialog::getOpenFileNames(parent, QStringLiteral("Import Message-ID (NZB) File"),
                                             folder.isEmpty() ? QDir::homePath() : folder,
                                             QStringLiteral("NZB files (*.nzb);;All files (*)"));
    };

    connect(btnAddFiles, &QPushButton::clicked, this, &FrmImportNzb::btnAddFilesClick);
    connect(btnRemoveFiles, &QPushButton::clicked, this, &FrmImportNzb::btnRemoveFilesClick);
    connect(btnBrowse, &QPushButton::clicked, this,
            [this] { BrowseForFolder(cmbSaveDir, QStringLiteral("Save To"), this); });
    // The dialog closes only when btnOKClick returns true; after an error it stays open with the
    // ticks as they were.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (btnOKClick())
            accept();
    });
    // Connected after the defaults are set, so that setting them does not run UpdateControls on
    // each change; the one call below brings the controls into line.
    connect(rbQueue, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(tvFiles, &QTreeWidget::itemChanged, this, [this] { UpdateControls(); });
    connect(tvFiles, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    UpdateControls();
}

void FrmImportNzb::btnAddFilesClick() {
    // Read from the ini at each click, so a second Add opens in the folder the first one picked
    // from.
    const std::string folder = c_.Ini ? c_.Ini->Read(kSection, "Folder", "") : std::string();
    const QStringList paths = ChooseFiles(this, Q(folder));
    if (paths.isEmpty())
        return;
    if (c_.Ini)
        c_.Ini->Write(kSection, "Folder", S(QFileInfo(paths.front()).absolutePath()));
    AddFiles(paths);
}

void FrmImportNzb::btnRemoveFilesClick() {
    // An NZB goes with the item of its left-out entries.
    QStringList paths;
    // A selected entry stands for its whole NZB: single entries are unticked, not removed.
    for (QTreeWidgetItem* item : tvFiles->selectedItems()) {
        QTreeWidgetItem* top = item->parent() ? item->parent() : item;
        paths << top->data(0, kRolePath).toString();
    }
    // Runs from the end because each delete moves the later items up one place; going down, the
    // indexes still to be visited stay valid.
    for (int i = tvFiles->topLevelItemCount() - 1; i >= 0; --i)
        if (paths.contains(tvFiles->topLevelItem(i)->data(0, kRolePath).toString()))
            delete tvFiles->topLevelItem(i);
    UpdateControls();
}

// A path already in the tree is passed over. That includes one that failed to load, so a mended
// file has to be removed before it can be added again.
void FrmImportNzb::AddFiles(const QStringList& paths) {
    // Each text, colour and tick set below would emit itemChanged and recount the whole tree. The
    // signals are blocked, and UpdateControls runs once at the end.
    const QSignalBlocker block(tvFiles);
    for (const QString& path : paths) {
        bool known = false;
        for (int i = 0; i < tvFiles->topLevelItemCount(); ++i)
            known = known || tvFiles->topLevelItem(i)->data(0, kRolePath).toString() == path;
        if (known)
            continue;
        // Created before the file is read, so that a load error has a row to appear in.
        auto* top = new QTreeWidgetItem(tvFiles);
        top->setData(0, kRolePath, path);
        top->setText(0, QFileInfo(path).fileName());
        try {
            const NzbDocument doc = NzbReader().LoadFile(S(path));
            std::int64_t bytes = 0;
            int index = 0;
            for (const NzbFile& f : doc.Files) {
                auto* item = new QTreeWidgetItem(top);
                // The position in doc.Files, counted from 0 without gaps. btnOKClick uses it as
                // the index into its list of chosen entries.
                item->setData(0, kRoleIndex, index++);
                item->setText(0, WireText(f.Subject));
                item->setText(1, Q(FormatSize(f.TotalBytes())));
                // Segments present against parts expected, such as 48/50. An incomplete file is
                // coloured but stays ticked, so it is imported unless the user unticks it.
                item->setText(2, QString::number(f.Segments.size()) + QLatin1Char('/') +
                                     QString::number(f.TotalParts()));
                QStringList groups;
                for (const auto& g : f.Groups)
                    groups << Q(g);
                item->setText(3, groups.join(QStringLiteral(", ")));
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(0, Qt::Checked);
                if (!f.Complete())
                    item->setForeground(2, QBrush(Qt::darkRed));
                bytes += f.TotalBytes();
            }
            // With auto-tristate the NZB's box follows its children: it reads as unticked only
            // when every child is, and ticking it ticks them all. btnOKClick depends on this to
            // skip an NZB with nothing chosen.
            top->setFlags(top->flags() | Qt::ItemIsAutoTristate | Qt::ItemIsUserCheckable);
            top->setCheckState(0, Qt::Checked);
            top->setText(1, Q(FormatSize(bytes)));
            top->setText(3, QString::number(doc.Files.size()) + QStringLiteral(" files") +
                                (doc.Skipped.empty() ? QString()
                                                     : QStringLiteral(", %1 left out").arg(doc.Skipped.size())));
            top->setExpanded(true);
            // The entries without a usable segment, under an item of their
            // own beside the NZB: shown, never imported.
            if (!doc.Skipped.empty()) {
                auto* left = new QTreeWidgetItem(tvFiles);
                left->setData(0, kRolePath, path);
                // The -1 keeps this item out of the counts in UpdateControls and out of the import
                // loop.
                left->setData(0, kRoleIndex, -1);
                left->setText(0, QFileInfo(path).fileName() +
                                     QStringLiteral(": %1 left out")
                                         .arg(doc.Skipped.size() == 1
                                                  ? QStringLiteral("1 file")
                                                  : QStringLiteral("%1 files").arg(doc.Skipped.size())));
                left->setForeground(0, QBrush(Qt::red));
                left->setFirstColumnSpanned(true);
                left->setFlags(left->flags() & ~Qt::ItemIsUserCheckable);
                for (const NzbSkippedFile& f : doc.Skipped) {
                    auto* item = new QTreeWidgetItem(left);
                    item->setText(0, QStringLiteral("Left out: ") + WireText(f.Subject) +
                                         QStringLiteral(" (line %1): ").arg(f.Line) + Q(f.Reason));
                    item->setFirstColumnSpanned(true);
                    item->setForeground(0, QBrush(Qt::red));
                    item->setToolTip(0, item->text(0));
                    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
                }
                left->setExpanded(true);
            }
        } catch (const NzbError& e) {
            // LoadFile throws before any child is added, so a failed file is a single row. The
            // line is named only when the error carries one above 0.
            top->setText(0, QFileInfo(path).fileName() + QStringLiteral(" - ") + Q(e.Message()) +
                                (e.Line() > 0 ? QStringLiteral(" (line %1)").arg(e.Line()) : QString()));
            top->setForeground(0, QBrush(Qt::red));
            top->setToolTip(0, top->text(0));
            top->setFirstColumnSpanned(true);
            top->setData(0, kRoleIndex, -1);  // nothing to import
            top->setFlags(top->flags() & ~Qt::ItemIsUserCheckable);
        }
    }
    UpdateControls();
}

// Recounts the tree and sets what may be used. Two NZBs with 10 and 5 entries, 3 of them unticked,
// give "12 of 15 files chosen from 2 NZB files".
void FrmImportNzb::UpdateControls() {
    int nzbs = 0, files = 0, ticked = 0;
    for (int i = 0; i < tvFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tvFiles->topLevelItem(i);
        // A good NZB has no index of its own and reads as 0, so only failed files and left-out
        // groups are passed over.
        if (top->data(0, kRoleIndex).toInt() == -1)
            continue;
        ++nzbs;
        for (int k = 0; k < top->childCount(); ++k) {
            ++files;
            ticked += top->child(k)->checkState(0) == Qt::Checked ? 1 : 0;
        }
    }
    lblSummary->setText(QStringLiteral("%1 of %2 files chosen from %3 NZB files").arg(ticked).arg(files).arg(nzbs));
    const bool queue = rbQueue->isChecked();
    cmbPriority->setEnabled(queue);
    chkHold->setEnabled(queue);
    cmbSaveDir->setEnabled(queue);
    btnBrowse->setEnabled(queue);
    grpPPProfile->setEnabled(queue);
    btnRemoveFiles->setEnabled(!tvFiles->selectedItems().isEmpty());
    btnOK->setEnabled(ticked > 0);
}

// Gives the options shared by every NZB of the run. Include is not set here, because it differs
// for each file; btnOKClick adds it.
NzbImportOptions FrmImportNzb::Options(std::int64_t ppSetID) const {
    NzbImportOptions o;
    o.Queue = rbQueue->isChecked();
    o.Priority = cmbPriority->currentIndex() + 1;
    o.OnHold = chkHold->isChecked();
    o.SaveDir = Trim(S(cmbSaveDir->currentText()));
    o.PPSetID = static_cast<int>(ppSetID);
    return o;
}

// Checks the connection and the folder, stores the choices, imports each NZB with something ticked
// and then shows one combined message. Returning false keeps the dialog open.
bool FrmImportNzb::btnOKClick() {
    Reports.clear();
    Errors.clear();
    if (!c_.Gui) {
        ShowError("The NZB files cannot be imported", "There is no database connection.");
        return false;
    }
    // The import would refuse it for every file (see ImportNzbFile): said
    // once, with the dialog still open to mend it.
    if (rbQueue->isChecked() && FolderTooLong(Trim(S(cmbSaveDir->currentText())))) {
        TellFolderTooLong();
        return false;
    }
    // Stored before the import, so the choices are kept even if a file fails.
    if (c_.Ini) {
        NzbImportDefaults d;
        d.Queue = rbQueue->isChecked();
        d.Priority = cmbPriority->currentIndex() + 1;
        d.OnHold = chkHold->isChecked();
        d.SaveDir = Trim(S(cmbSaveDir->currentText()));
        // Store writes Folder as well; without reading it back, the folder saved by
        // btnAddFilesClick would be blanked.
        d.Folder = c_.Ini->Read(kSection, "Folder", "");
        d.Store(*c_.Ini);
        grpPPProfile->StoreRemembered(*c_.Ini, kSection);
    }
    // One set is made for the whole run and its ID goes into the options of every NZB. Import only
    // passes profile 0 and so makes none.
    const std::int64_t ppSet = NzbImportPPSet(*c_.Gui, rbQueue->isChecked() ? grpPPProfile->ChosenProfileID() : 0);

    const int count = tvFiles->topLevelItemCount();
    ShowProgress("Import Message-ID (NZB) File", "Importing...", false);
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* top = tvFiles->topLevelItem(i);
        // A partly ticked NZB passes this test; only one with no tick at all is skipped.
        if (top->data(0, kRoleIndex).toInt() == -1 || top->checkState(0) == Qt::Unchecked)
            continue;
        const std::string path = S(top->data(0, kRolePath).toString());
        // One flag per child. The stored positions run from 0 to childCount - 1, and children are
        // never removed singly, so each position fits.
        std::vector<bool> chosen(static_cast<std::size_t>(top->childCount()));
        for (int k = 0; k < top->childCount(); ++k)
            chosen[static_cast<std::size_t>(top->child(k)->data(0, kRoleIndex).toInt())] =
                top->child(k)->checkState(0) == Qt::Checked;
        // The percentage counts top items, skipped ones too: the third of four shows 2 * 100 / 4 =
        // 50.
        StepProgress("Import Message-ID (NZB) File", "Importing " + S(QFileInfo(Q(path)).fileName()) + "...",
                     count ? i * 100 / count : 0);
        NzbImportOptions o = Options(ppSet);
        // Holds chosen by reference, which is sound because both end with this pass of the loop.
        // An index past the previewed entries counts as not ticked.
        o.Include = [&chosen](std::size_t index, const NzbFile&) { return index < chosen.size() && chosen[index]; };
        // Each NZB is a command of its own, so an error is added to Errors and the loop goes on
        // with the next file.
        RunGuiCommand(
            "Import NZB",
            [&] {
                NzbImportReport r = ImportNzbFile(*c_.Gui, path, o);
                LogEvent("NZB file imported", r.Summary());
                // The report is moved away here, so its summary has to be logged first.
                Reports.push_back(std::move(r));
            },
            {}, OwnReport([this](const std::string& error) {
                LogError("Queue", "Import NZB", "Unable to import the NZB file", error);
                Errors.push_back(error);
            }));
    }
    CloseProgress();

    int imported = 0, skipped = 0, queued = 0, leftOut = 0, queuedKnown = 0;
    std::string leftOutLines, places;
    for (const auto& r : Reports) {
        imported += r.Imported;
        skipped += r.AlreadyImported;
        queued += r.Queued;
        leftOut += r.LeftOutCount;
        queuedKnown += r.QueuedWhereTheyAre;
        if (const std::string p = r.KnownPlaces(); !p.empty())
            places += (places.empty() ? "" : "; ") + p;
        for (const std::string& line : r.LeftOutLines())
            leftOutLines += S(QFileInfo(Q(r.Path)).fileName()) + ": " + line + "\r";
    }
    // With 3 imported, 3 queued and 1 known message that was not queued, and no places to name,
    // the text is "3 messages imported, 3 queued, 1 already imported and skipped."
    std::string text = std::to_string(imported) + (imported == 1 ? " message" : " messages") + " imported";
    if (queued)
        text += ", " + std::to_string(queued) + " queued";
    if (skipped) {
        // Said where they are; queued there when a download was asked.
        text += ", " + std::to_string(skipped) + " already imported" + (queuedKnown ? "" : " and skipped");
        if (!places.empty())
            text += " (" + places + ")";
    }
    if (leftOut)
        text += ", " + std::to_string(leftOut) + (leftOut == 1 ? " file" : " files") +
                " of the NZB left out (no usable segment)";
    text += ".";
    if (!leftOutLines.empty())
        text += "\r\r" + leftOutLines;
    // Errors take precedence and carry the totals with them. An import with nothing skipped, left
    // out or failed shows no message.
    if (!Errors.empty()) {
        std::string all;
        for (const auto& e : Errors)
            all += e + "\r";
        ShowError("Some NZB files could not be imported", text + "\r\r" + all);
    } else if (skipped > 0 || leftOut > 0) {
        ShowNotice("NZB files imported", text);
    }
    // Also runs when some files failed, as long as at least one message came in.
    if (imported > 0 && NzbWindowHooks().ShowImportedMessages)
        NzbWindowHooks().ShowImportedMessages();
    return Errors.empty();
}

}  // namespace cvp
