#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace cvp {

class Connection;
class IniStore;

// "Save attachment(s) to..." for windows below the queue's: the queue's
// window registers the dialog, the others ask through AskSaveFolder.
struct SaveFolderQuestion {
    Connection* Gui = nullptr;       // null: the program's GUI connection
    std::shared_ptr<IniStore> Ini;   // null: cvp.ini of the data folder
};

struct SaveFolderAnswer {
    std::string Folder;  // trimmed
    bool Priority = false;
};

using SaveFolderPrompt = std::function<std::optional<SaveFolderAnswer>(const SaveFolderQuestion&, QWidget* parent)>;

void SetSaveFolderPrompt(SaveFolderPrompt prompt);
// The chosen folder; nullopt when the user cancelled or no dialog is registered.
std::optional<SaveFolderAnswer> AskSaveFolder(const SaveFolderQuestion& question, QWidget* parent);

}  // namespace cvp
