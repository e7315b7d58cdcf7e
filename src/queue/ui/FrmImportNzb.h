#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "queue/Nzb.h"
#include "queue/NzbImport.h"
#include "queue/ui/QueueUi.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace cvp {

class PPProfileGroup;

// The defaults of the window, kept in cvp.ini [NZBImport]: also what an
// unattended run does with an NZB from the command line.
struct NzbImportDefaults {
    bool Queue = true;
    int Priority = 5;
    bool OnHold = false;
    std::string SaveDir;
    std::string Folder;  // where the file dialog opens
    // The post-processing profile remembered by the window's "Remember"
    // ("PPRemember", "PPLastUsed"; written by its profile group); 0 none.
    std::int64_t PPProfile = 0;
    static NzbImportDefaults Load(IniStore& ini);
    void Store(IniStore& ini) const;
};

// The post-processing set that the import's jobs run: a new set copied from
// `profile`, or 0 for none (no profile, no set maker plugged in, or a
// failure, which goes to the Error Log).
std::int64_t NzbImportPPSet(Connection& gui, std::int64_t profile);

// "Import Message-ID (NZB) File": picks NZB files, previews the files they
// hold (each with a check box), and imports the ticked ones, only importing
// or also queuing them at a priority, held or not, into a save folder with a
// post-processing profile. OK imports with a progress window and shows
// Imported Messages.
class FrmImportNzb : public QDialog {
    Q_OBJECT
public:
    explicit FrmImportNzb(QueueDialogContext context, QWidget* parent = nullptr);

    QPushButton* btnAddFiles = nullptr;
    QPushButton* btnRemoveFiles = nullptr;
    QTreeWidget* tvFiles = nullptr;  // one top item per NZB, its files below
    QLabel* lblSummary = nullptr;
    QRadioButton* rbImportOnly = nullptr;
    QRadioButton* rbQueue = nullptr;
    QComboBox* cmbPriority = nullptr;
    QCheckBox* chkHold = nullptr;
    QComboBox* cmbSaveDir = nullptr;
    QPushButton* btnBrowse = nullptr;
    PPProfileGroup* grpPPProfile = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // The file dialog (tests answer it themselves): the chosen paths.
    std::function<QStringList(QWidget* parent, const QString& folder)> ChooseFiles;

    // Reads NZB files into the preview; a file that is no NZB shows its error.
    void AddFiles(const QStringList& paths);
    void btnAddFilesClick();
    void btnRemoveFilesClick();
    // Imports the ticked files; true when every NZB imported.
    bool btnOKClick();

    // After OK: one report per NZB imported, and the errors.
    std::vector<NzbImportReport> Reports;
    std::vector<std::string> Errors;

private:
    void UpdateControls();
    NzbImportOptions Options(std::int64_t ppSetID) const;

    QueueDialogContext c_;
};

}  // namespace cvp
