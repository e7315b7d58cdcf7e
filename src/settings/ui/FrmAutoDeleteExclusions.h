#pragma once
#include <QDialog>
#include <filesystem>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace cvp {

// "Auto-Delete Exclusions": the extensions whose files the auto-delete
// after saving spares, kept in cvp.ini [AutoDelete] Exclusions. OK writes
// the list at once and publishes it; Cancel keeps everything.
class FrmAutoDeleteExclusions : public QDialog {
    Q_OBJECT
public:
    explicit FrmAutoDeleteExclusions(std::filesystem::path cvpIni, QWidget* parent = nullptr);

    void btnAddClick();
    void btnRemoveClick();
    void btnOKClick();
    std::vector<std::string> Entries() const { return list_; }

    QListWidget* lbExclusions = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnClose = nullptr;

private:
    void Show();
    std::filesystem::path ini_;
    std::vector<std::string> list_;
};

}  // namespace cvp
