#pragma once
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class QRadioButton;

namespace cvp {

class TEllipseEdit;

// "Welcome": the first run's choice of where article bodies are kept.
class FrmBodyStorage : public QDialog {
    Q_OBJECT
public:
    // `databaseLine`: the text naming the engine in use; `bodiesPath` the
    // preset folder; `dataFolder` ends with "/".
    FrmBodyStorage(const std::string& databaseLine, const std::string& bodiesPath, std::string dataFolder,
                   QWidget* parent = nullptr);

    void btnOKClick();
    void edtBodiesFolderExit();

    QLabel* lblDatabase = nullptr;
    QRadioButton* rbtnUseFileSystem = nullptr;
    QRadioButton* rbtnUseDatabase = nullptr;
    TEllipseEdit* edtBodiesFolder = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    std::string dataFolder_;
};

}  // namespace cvp
