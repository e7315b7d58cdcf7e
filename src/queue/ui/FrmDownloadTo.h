#pragma once
#include <QDialog>
#include <string>

#include "attachments/QueueFolders.h"
#include "queue/ui/QueueUi.h"

class QComboBox;
class QPushButton;

namespace cvp {

// "Download attachments to...": the folder the selected queued jobs save
// their attachments into; empty for the default folders.
class FrmDownloadTo : public QDialog {
    Q_OBJECT
public:
    explicit FrmDownloadTo(QueueDialogContext context, QWidget* parent = nullptr);

    QComboBox* cmbSaveDir = nullptr;
    QPushButton* btnBrowse = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCAncel = nullptr;

    // The box's trimmed text.
    std::string Folder() const;
    void FormShow();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QueueDialogContext c_;
    FolderChoices choices_;
    bool shown_ = false;
};

}  // namespace cvp
