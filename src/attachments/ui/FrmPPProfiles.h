#pragma once
#include <QDialog>
#include <vector>

#include "attachments/PostProcessing.h"
#include "core/db/Connection.h"

class QPushButton;
class QTreeWidget;

namespace cvp {

// "Post Processing Profiles": the list of profiles with add, edit and
// delete. Its result means nothing to its openers, which re-read their own
// profile lists afterwards.
class FrmPPProfiles : public QDialog {
    Q_OBJECT
public:
    explicit FrmPPProfiles(Connection& gui, QWidget* parent = nullptr);

    void LoadProfiles();
    void UpdateButtons();
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();

    QTreeWidget* tvPPProfiles = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    std::int64_t SelectedID() const;
    Connection& gui_;
    std::vector<std::int64_t> ids_;
};

// Opens the profile list modally and frees it: the "&Edit" buttons next to
// the profile choice of the queueing dialogs and of the auto-watch settings.
// The caller re-reads its profiles afterwards (LoadProfileChoices).
void OpenPPProfiles(Connection& gui, QWidget* parent);
// The same on the GUI connection of the running program.
void OpenPPProfiles(QWidget* parent);

}  // namespace cvp
