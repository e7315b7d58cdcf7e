#include "attachments/ui/FrmDownloadedFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "attachments/AttachSql.h"
#include "attachments/AutoSaveThread.h"
#include "attachments/DownloadedFiles.h"
#include "attachments/Launch.h"
#include "attachments/SaveNames.h"
#include "attachments/SavedFileRule.h"
#include "attachments/ui/FrmExecAttach.h"
#include "attachments/ui/UiText.h"
#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/ListKeys.h"
#include "engine/DirectDelete.h"
#include "services/Folders.h"
#include "services/ShellServices.h"
#include "services/ui/SaveFolderPrompt.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
FrmDownloadedFiles* g_instance = nullptr;
const char* kWidthKeys[] = {"FNameCol", "ExtCol", "LastSaveCol", "SaveDateCol", "StatusCol", "MsgIDCol"};
const char* kWidthDefaults[] = {"200", "40", "200", "150", "120", "200"};

bool RegularFileExists(const std::string& p) {
    struct stat st {};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

FrmDownloadedFiles* FrmDownloadedFiles::Instance() { return g_instance; }

FrmDownloadedFiles::FrmDownloadedFiles(std::function<Connection*()> gui, std::shared_ptr<IniStore> ini,
                                       QWidget* parent)
    : QWidget(parent), gui_(std::move(gui)), ini_(ini ? ini : std::make_shared<DefaultsIniStore>()) {
    g_instance = this;
    // The attachment thread's saves reach the list through this (posted to
    // the GUI thread).
    SetDownloadedRowSink([this](const std::string& headerID, const std::string& savedPath) {
        UpdateDownloadedRow(headerID, savedPath);
    });
    setObjectName("FrmDownloadedFiles");
    setWindowTitle(tr("Corvane Pro - Downloaded Files"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    actRefresh = bar->addAction(tr("Refresh"), this, [this] { RefreshClick(); });
    actSave = bar->addAction(tr("Save File"), this, [this] { Command("SaveFileClick", [this] { SaveFileClick(); }); });
    actLaunch = bar->addAction(tr("Launch Saved File"), this, [this] { Launch(); });
    actDelete = bar->addAction(tr("Delete"), this, [this] { Command("DeleteClick", [this] { DeleteClick(); }); });
    actExplore = bar->addAction(tr("Explore Folder"), this, [this] { Explore(); });
    layout->addWidget(bar);
    tvDLFiles = new ListKeys<QTreeWidget>(this);
    tvDLFiles->setObjectName("tvDLFiles");
    tvDLFiles->setRootIsDecorated(false);
    tvDLFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvDLFiles->setHeaderLabels({tr("Filename"), tr("Ext"), tr("Last Saved As"), tr("Save Date"), tr("Status"),
                                tr("Message-ID")});
    tvDLFiles->header()->setSectionsClickable(true);
    tvDLFiles->header()->setSortIndicatorShown(true);
    // A width that is no number (an edited cvp.ini) falls back to its default.
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        int w = Q(ini_->Read("DownloadedFiles", kWidthKeys[i], kWidthDefaults[i])).trimmed().toInt(&ok);
        tvDLFiles->setColumnWidth(i, ok && w >= 0 ? w : std::atoi(kWidthDefaults[i]));
    }
    FitFileColumns();
    layout->addWidget(tvDLFiles);
    connect(tvDLFiles->header(), &QHeaderView::sectionClicked, this, [this](int s) {
        Command("HeaderColumnClick", [this, s] { HeaderColumnClick(s); });
    });
    connect(tvDLFiles->header(), &QHeaderView::sectionResized, this, [this](int s, int, int w) {
        if (showing_ || FittingColumns(tvDLFiles->header()))
            return;
        ini_->Write("DownloadedFiles", kWidthKeys[s], std::to_string(w < 0 ? 30 : w));
    });
    connect(tvDLFiles, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // The list's menu carries the keys: they work while the list has the
    // focus (the toolbar never takes it), and "&Save File" is never disabled.
    mnuDLFiles = new QMenu(this);
    mnuDLFiles->setObjectName(QStringLiteral("mnuDLFiles"));
    auto item = [this](const char* name, const QString& caption, const QKeySequence& key, auto handler) {
        QAction* a = mnuDLFiles->addAction(caption, this, handler);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        tvDLFiles->addAction(a);
        return a;
    };
    mnuRefresh = item("mnuRefresh", tr("&Refresh"), QKeySequence(Qt::Key_F5), [this] { RefreshClick(); });
    mnuSaveFile = item("mnuSaveFile", tr("&Save File"), QKeySequence(QStringLiteral("Ctrl+S")),
                       [this] { Command("SaveFileClick", [this] { SaveFileClick(); }); });
    mnuLaunch = item("mnuLaunchAttachment", tr("&Launch Saved File"), QKeySequence(QStringLiteral("Ctrl+L")),
                     [this] { Launch(); });
    mnuDelete = item("mnuDelete", tr("&Delete..."), QKeySequence(QKeySequence::Delete),
                     [this] { Command("DeleteClick", [this] { DeleteClick(); }); });
    mnuExploreFolder =
        item("mnuExploreFolder", tr("&Explore Folder"), QKeySequence(QStringLiteral("Ctrl+X")), [this] { Explore(); });
    tvDLFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvDLFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { mnuDLFiles->exec(tvDLFiles->viewport()->mapToGlobal(p)); });
    UpdateButtons();
}

FrmDownloadedFiles::~FrmDownloadedFiles() {
    if (g_instance == this) {
        g_instance = nullptr;
        SetDownloadedRowSink({});
    }
}

void FrmDownloadedFiles::Command(const char* name, const std::function<void()>& fn) {
    // The list shows the database again after a command that failed part way.
    RunGuiCommand(name, fn, [this] {
        LoadDLFiles();
        UpdateButtons();
    });
}

void FrmDownloadedFiles::RefreshClick() {
    RunGuiCommand("RefreshClick", [this] { LoadDLFiles(); }, {});
    UpdateButtons();
}

void FrmDownloadedFiles::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Not when the main window comes back from the tray or a minimise.
    if (!event->spontaneous())
        FormShow();
}

void FrmDownloadedFiles::FormShow() {
    showing_ = true;
    int idx = 0;  // also for a value that is no number
    RunGuiCommand(
        "FormShow", [&] { idx = std::stoi(ini_->Read("DownloadedFiles", "SortIndex", "0")); }, {}, QuietReport());
    SortIndex = idx >= 0 && idx <= 3 ? idx : 0;
    if (ini_->Read("DownloadedFiles", "SortDesc", "0") == "1")
        SortDesc = true;
    RunGuiCommand("FormShow", [this] { LoadDLFiles(); }, {});
    UpdateButtons();
    showing_ = false;
}

void FrmDownloadedFiles::LoadDLFiles(bool progress) {
    Connection* gui = gui_ ? gui_() : nullptr;
    QString selected = tvDLFiles->currentItem() ? tvDLFiles->currentItem()->text(0) : QString();
    // The rows the user picked stay picked: by message and file name.
    QSet<QString> picked;
    for (QTreeWidgetItem* item : tvDLFiles->selectedItems())
        picked.insert(item->text(5) + QLatin1Char('\n') + item->text(0));
    tvDLFiles->setUpdatesEnabled(false);
    tvDLFiles->clear();
    tvDLFiles->header()->setSortIndicator(SortIndex, SortDesc ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (gui) {
        if (progress)
            ShowProgress("Loading downloaded files...", "Please wait...", false);
        const std::int64_t total = progress ? CountDownloadedFiles(*gui) : 0;
        std::int64_t n = 0;
        ReadDownloadedFiles(*gui, static_cast<DownloadedFilesSort>(SortIndex), SortDesc, [&](const DownloadedFile& f) {
            ++n;
            if (progress)
                StepProgress("*", "*",
                             total > 0 ? static_cast<int>(std::min<std::int64_t>(100, n * 100 / total)) : 100);
            std::string path = Trim(f.SavePath);
            std::string status = path.empty() ? "Not Saved" : RegularFileExists(path) ? "OK" : "Moved/Deleted";
            std::string date = !f.SaveDate || path.empty() ? std::string() : DateTimeDisplayText(*f.SaveDate);
            auto* item = new QTreeWidgetItem(tvDLFiles, {Q(f.FileName), Q(LowerCaseAscii(Trim(f.Extension))), Q(path),
                                                         Q(date), Q(status), Q(Trim(f.HeaderID))});
            // Names, paths and IDs outgrow their columns: whole on hover.
            for (int column : {0, 2, 5})
                item->setToolTip(column, item->text(column));
            if (picked.contains(item->text(5) + QLatin1Char('\n') + item->text(0)))
                item->setSelected(true);
        });
        if (progress)
            CloseProgress();
    }
    tvDLFiles->setUpdatesEnabled(true);
    QTreeWidgetItem* pick = nullptr;
    if (!selected.isEmpty()) {
        auto found = tvDLFiles->findItems(selected, Qt::MatchExactly, 0);
        if (!found.isEmpty())
            pick = found.front();
    }
    if (!pick && tvDLFiles->topLevelItemCount() > 0)
        pick = tvDLFiles->topLevelItem(0);
    if (pick) {
        if (picked.isEmpty())
            tvDLFiles->setCurrentItem(pick);
        else  // the current row moves, the picked rows stay picked
            tvDLFiles->selectionModel()->setCurrentIndex(tvDLFiles->indexFromItem(pick), QItemSelectionModel::NoUpdate);
        tvDLFiles->scrollToItem(pick);
    }
}

void FrmDownloadedFiles::UpdateButtons() {
    QTreeWidgetItem* cur = tvDLFiles->currentItem();
    const bool have = cur && tvDLFiles->topLevelItemCount() > 0 && !tvDLFiles->selectedItems().isEmpty();
    const QString status = have ? cur->text(4) : QString();
    actDelete->setEnabled(have);
    actLaunch->setEnabled(have && status == "OK");
    actExplore->setEnabled(have && (status == "OK" || status == "Moved/Deleted"));
    actSave->setEnabled(have && (status == "Moved/Deleted" || status == "Not Saved"));
    actRefresh->setEnabled(true);
    mnuDelete->setEnabled(actDelete->isEnabled());
    mnuLaunch->setEnabled(actLaunch->isEnabled());
    mnuExploreFolder->setEnabled(actExplore->isEnabled());
}

void FrmDownloadedFiles::HeaderColumnClick(int section) {
    if (section > 3) {
        TaskDialog d;
        d.icon = TaskIcon::Information;
        d.instruction = "Selected column is not a valid sort column";
        d.content = "You can only sort using one of the first four columns...";
        Prompts().Show(d);
        tvDLFiles->header()->setSortIndicator(SortIndex, SortDesc ? Qt::DescendingOrder : Qt::AscendingOrder);
        return;
    }
    if (section == SortIndex)
        SortDesc = !SortDesc;
    else
        SortIndex = section;
    ini_->Write("DownloadedFiles", "SortIndex", std::to_string(SortIndex));
    ini_->Write("DownloadedFiles", "SortDesc", SortDesc ? "1" : "0");
    LoadDLFiles();
    UpdateButtons();
}

void FrmDownloadedFiles::UpdateDownloadedRow(const std::string& headerID, const std::string& savedPath) {
    auto found = tvDLFiles->findItems(Q(headerID), Qt::MatchExactly, 5);
    if (!found.isEmpty()) {
        found.front()->setText(2, Q(savedPath));
        found.front()->setToolTip(2, Q(savedPath));
        found.front()->setText(3, Q(DateTimeDisplayText(Now())));
        found.front()->setText(4, "OK");
        UpdateButtons();
    }
    // A save records rows that the list does not have yet, and a message's
    // other files: the view on screen reads the list again, once for the
    // saves that arrive together. A hidden view reads it when shown.
    if (!isVisible() || reloadDue_)
        return;
    reloadDue_ = true;
    QTimer::singleShot(0, this, [this] {
        reloadDue_ = false;
        RunGuiCommand(
            "LoadDLFiles", [this] { LoadDLFiles(false); }, {},
            LogReport("Attachments", "The downloaded files could not be read"));
        UpdateButtons();
    });
}

void FrmDownloadedFiles::Launch() {
    QTreeWidgetItem* cur = tvDLFiles->currentItem();
    Connection* gui = gui_ ? gui_() : nullptr;
    if (!cur || !gui)
        return;
    const std::string name = S(cur->text(0)), path = S(cur->text(2));
    RunCommand("Launch attachment failed", [&] {
        const LaunchContext context = LaunchContext::FromProgram();
        std::string program;
        bool opened = false;
        if (!ConfirmLaunch(*gui, name, path, context, this, {}, &program, &opened) || opened)
            return;
        ExecSavedAttachment(path, program);
    });
}

void FrmDownloadedFiles::ExecSavedAttachment(const std::string& FileName, const std::string& program) {
    Connection* gui = gui_ ? gui_() : nullptr;
    ShowProgress("Launching attachment...", "", true);
    CloseProgress();
    const std::string name = std::filesystem::path(FileName).filename().string();
    std::string failure;
    switch (StartLaunchWith(FileName, gui, XdgDirs::FromEnvironment(), program, &failure)) {
        case LaunchStart::Started: break;
        case LaunchStart::NoProgram: ShowInfo(kNoProgramInstruction, NoProgramText(name)); break;
        case LaunchStart::Failed:
            ShowInfo("Launch attachment failed", "Corvane Pro was not able to launch the attachment successfully.\r\r" +
                                                     StartFailedText(name, failure));
            break;
    }
}

void FrmDownloadedFiles::Explore() {
    QTreeWidgetItem* cur = tvDLFiles->currentItem();
    if (!cur)
        return;
    std::string folder = Trim(fs::path(S(cur->text(2))).parent_path().string());
    if (!folder.empty())
        ShellOpen(folder);
}

void FrmDownloadedFiles::SaveFileClick() {
    SaveFolderQuestion question;
    if (gui_)
        question.Gui = gui_();
    if (ini_)
        question.Ini = ini_;
    const std::optional<SaveFolderAnswer> answer = AskSaveFolder(question, this);
    if (!answer)
        return;
    SaveAgain(answer->Folder, answer->Priority ? 1 : 0);
}

void FrmDownloadedFiles::SaveAgain(const std::string& folder, int priority) {
    Connection* gui = gui_ ? gui_() : nullptr;
    if (!gui)
        return;
    std::vector<std::string> refs;
    for (int i = 0; i < tvDLFiles->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* item = tvDLFiles->topLevelItem(i); item->isSelected())
            refs.push_back(S(item->text(5)));
    QueueAttachmentsAgain(*gui, folder, refs, priority);
}

void FrmDownloadedFiles::DeleteClick() {
    TaskDialog d;
    d.icon = TaskIcon::Question;
    d.instruction = "What should be deleted?";
    d.content = "Deleting \"Messages\" will permanently delete the messages that the selected attachments belong to, "
                "bypassing the Trash. Selecting \"Saved Attachments\" will remove the attachment from its last known "
                "saved location, as displayed in the list.";
    d.radios = {{200, "&Messages Only"}, {201, "Saved &Attachments"}, {202, "Messages and &Saved Attachments"}};
    d.defaultRadio = 200;
    d.commonButtons = kButtonOK | kButtonCancel;
    TaskAnswer a = Prompts().Show(d);
    if (a.result != kResultOK)
        return;
    DeleteSelected(a.radio);
}

void FrmDownloadedFiles::DeleteSelected(int choice) {
    std::vector<int> rows;
    for (int i = 0; i < tvDLFiles->topLevelItemCount(); ++i)
        if (tvDLFiles->topLevelItem(i)->isSelected())
            rows.push_back(i);
    auto settings = CurrentSettings();
    if (choice == 201 || choice == 202) {
        std::vector<fs::path> roots;
        if (Connection* gui = gui_ ? gui_() : nullptr)
            roots = SaveRoots(*gui, *settings, DataFolder());
        ShowProgress("Deleting selected attachments...", "(ESC to cancel...)", true);
        bool failed = false;
        for (std::size_t k = rows.size(); k-- > 0;) {
            if (!StepProgress("*", "*", static_cast<int>(100 * (rows.size() - k - 1) / rows.size())))
                break;
            QTreeWidgetItem* item = tvDLFiles->topLevelItem(rows[k]);
            if (item->text(4) != "OK")
                continue;
            // Only a regular file under a save folder is removed, never
            // through a link: the path is data from the database.
            if (DeleteSavedFile(S(item->text(2)), roots) == SavedFileFate::Deleted)
                item->setText(4, "Moved/Deleted");
            else
                failed = true;
        }
        CloseProgress();
        if (failed) {
            TaskDialog d;
            d.icon = TaskIcon::Information;
            d.instruction = "Some attachments could not be deleted...";
            d.content = "Corvane Pro was not able to delete one or more attachments. If the attachments were moved or "
                        "deleted from their saved location they would not deleted.";
            Prompts().Show(d);
        }
    }
    if (choice == 200 || choice == 202) {
        Connection* gui = gui_ ? gui_() : nullptr;
        ShowProgress("Deleting selected messages...", "(ESC to cancel...)", true);
        for (std::size_t k = rows.size(); k-- > 0 && gui;) {
            if (!StepProgress("*", "*", static_cast<int>(100 * (rows.size() - k - 1) / rows.size())))
                break;
            QTreeWidgetItem* item = tvDLFiles->topLevelItem(rows[k]);
            DirectDelete(*gui, S(item->text(5)), settings->BodiesAsFiles, settings->BodiesPath);
            delete item;
        }
        CloseProgress();
    }
    UpdateButtons();
}

void FrmDownloadedFiles::FitFileColumns() {
    std::vector<ColumnFit> fits;
    for (const char* w : kWidthDefaults)
        fits.push_back({std::atoi(w)});
    // A file in the save folder of a user who chose none.
    const char* home = std::getenv("HOME");
    const QString file = QStringLiteral("holiday-photos-2026.part01.rar");
    fits[0].Typical = {file};
    fits[1].Typical = {QStringLiteral(".par2"), QStringLiteral(".jpeg")};
    fits[2].Typical = {Q((DefaultSaveFolder(DocumentsFolder(home)) / file.toStdString()).string())};
    fits[3].Typical = TypicalDates([](TDateTime t) { return Q(DateTimeDisplayText(t)); });
    fits[4].Typical = {QStringLiteral("Moved/Deleted")};
    FitColumns(tvDLFiles, std::move(fits));
}

}  // namespace cvp
