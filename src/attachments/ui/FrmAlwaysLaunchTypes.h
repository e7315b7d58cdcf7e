#pragma once
#include <QDialog>
#include <vector>

#include "attachments/Launch.h"
#include "core/db/Connection.h"

class QPushButton;
class QTreeWidget;

namespace cvp {

// "\"Always Launch\" Filetypes": the types launched without asking, with
// the program each opens with; add, edit the program, remove.
class FrmAlwaysLaunchTypes : public QDialog {
    Q_OBJECT
public:
    FrmAlwaysLaunchTypes(Connection& gui, XdgDirs dirs, QWidget* parent = nullptr);

    void LoadFileTypes();
    void UpdateButtons();
    void btnAddClick();
    void btnEditClick();
    void btnRemoveClick();

    QTreeWidget* tvFileTypes = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnClose = nullptr;

private:
    const FileTypeRow* Selected() const;
    Connection& gui_;
    XdgDirs dirs_;
    std::vector<FileTypeRow> rows_;
};

// The main window's "&Manage "Always Launch" Filetypes".
void OpenAlwaysLaunchTypes(QWidget* parent);

}  // namespace cvp
