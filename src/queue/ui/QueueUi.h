#pragma once
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"
#include "queue/QueueViewText.h"
#include "services/StartupServices.h"

class QComboBox;
class QDialog;
class QHBoxLayout;
class QPushButton;
class QToolBar;
class QWidget;

// Small helpers of the queue's windows and what they need of the program.

namespace cvp {

struct FolderChoices;

// Kept apart so that windows with helpers of their own can include this.
namespace queue_ui {
// Text the user typed or the program made (UTF-8) and back.
QString Q(const std::string& text);
std::string S(const QString& text);
// Bytes from the wire (subjects, descriptions) decoded for showing.
QString WireText(const std::string& bytes);
// A date and time in the user's short form.
std::string LocaleDateTime(TDateTime value);
// Task dialogs titled "Corvane Pro" with one OK button.
void ShowNotice(const std::string& instruction, const std::string& content);
void ShowError(const std::string& instruction, const std::string& content);
// A download folder longer than a job keeps (FolderTooLong).
void TellFolderTooLong();
}  // namespace queue_ui

// What the queue's dialogs work with.
struct QueueDialogContext {
    Connection* Gui = nullptr;               // the GUI connection
    std::shared_ptr<IniStore> Ini;           // cvp.ini
    std::filesystem::path DataFolder;        // MRUList.txt, pattern files
    std::function<TDateTime()> Today = [] { return Now(); };
};
// The program's: the GUI connection of the data module, cvp.ini of the data folder.
QueueDialogContext ProgramDialogContext();

// Windows of other subsystems that the queue's windows open once those
// exist; until then the buttons that open them are disabled.
struct QueueHooks {
    // The post-processing profile editor, shown modally.
    std::function<void(QWidget* parent)> EditPPProfiles;
    // The toolbar editor: the chosen minimum item width after OK.
    std::function<std::optional<int>(QToolBar* toolbar, bool showCaptions, QWidget* parent)> EditToolbar;
};
QueueHooks& QueueWindowHooks();

// The editable folder box of the save-folder dialogs ("cmbSaveDir").
QComboBox* NewFolderBox();
// Fills a folder box with its choices (history, default folders, workgroup
// folders); its text becomes the save folder of `workgroupID` when that is
// above 0 and has one, else empty. A failed read is logged under `source`.
FolderChoices LoadFolderBox(QComboBox* box, const QueueDialogContext& context, int workgroupID, const char* source);
// The folder browser: starts in the box's folder, replaces its text on OK.
void BrowseForFolder(QComboBox* box, const QString& title, QWidget* parent);

}  // namespace cvp
