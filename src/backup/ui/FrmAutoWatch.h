// "Auto-Watch Folders and Settings": up to four folders into which NZB files
// are dropped, each imported only or also queued, kept in autowatch.ini.
#pragma once
#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;

namespace cvp {

class Connection;
class TEllipseEdit;

struct AutoWatchContext {
    Connection* Gui = nullptr;  // the post-processing profiles
    std::filesystem::path DataFolder;
    std::filesystem::path DocumentsFolder;  // where a folder browser starts when its edit is empty
    std::vector<std::string> SaveFolders;   // PicFolder, AudFolder, VidFolder, GenFolder
    // The post-processing profile list window; unset: the Edit buttons wait.
    std::function<void(QWidget* parent)> EditPPProfiles;
};

class FrmAutoWatch : public QDialog {
    Q_OBJECT
public:
    explicit FrmAutoWatch(AutoWatchContext context, QWidget* parent = nullptr);

    struct Folder {
        QFrame* pnl = nullptr;
        QLabel* caption = nullptr;
        QCheckBox* chkEnabled = nullptr;
        QLabel* lblMonitor = nullptr;
        TEllipseEdit* edtWatchFolder = nullptr;
        QLabel* LblQueue = nullptr;
        QComboBox* cmbPriority = nullptr;
        QLabel* lblAutoSave = nullptr;
        TEllipseEdit* edtSaveFolder = nullptr;
        QMenu* mnuMRUSaveList = nullptr;
        QGroupBox* grpPPProfile = nullptr;
        QComboBox* cmbProfile = nullptr;
        QPushButton* btnEditPPProfile = nullptr;
        QCheckBox* chkHold = nullptr;
    };
    std::array<Folder, 4> Folders;
    QWidget* pnlHeader = nullptr;
    QLabel* Label1 = nullptr;
    QCheckBox* chkDeleteAfterImport = nullptr;
    QCheckBox* chkRecycleBin = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    std::vector<std::string> ProfileIDs;
    std::vector<std::string> MRUFolders;

    void LoadProfiles();
    void btnOKClick();
    // The folder check with its message box; false refuses the input.
    bool ValidateFolder(const std::string& path);
    void chkEnabledClick(int i);
    void cmbPriorityChange(int i);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void FillMenus();
    void SetProfileGroupEnabled(int i, bool on);
    void Browse(TEllipseEdit* edit, const QString& title);

    AutoWatchContext context_;
    bool shown_ = false;
};

// Browsing for a folder; tests replace it.
std::function<QString(QWidget* parent, const QString& title, const QString& start)>& AutoWatchFolderPicker();

}  // namespace cvp
