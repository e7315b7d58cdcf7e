#pragma once
#include <QDialog>
#include <filesystem>
#include <string>

class QPushButton;

namespace cvp {

class TEllipseEdit;

// "Save Theme File": the name to save under, prefilled with the data
// folder; OK checks the name, makes its folder and asks before overwriting.
class FrmThemeSave : public QDialog {
    Q_OBJECT
public:
    explicit FrmThemeSave(std::filesystem::path dataFolder, QWidget* parent = nullptr);
    void btnOKClick();
    // The file chosen (valid after OK).
    std::string FileName() const;

    TEllipseEdit* edtThemeFile = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void edtThemeFileEllipsisClick();
    std::filesystem::path dataFolder_;
};

// "Load Theme File": an existing theme file to load.
class FrmThemeLoad : public QDialog {
    Q_OBJECT
public:
    explicit FrmThemeLoad(std::filesystem::path dataFolder, QWidget* parent = nullptr);
    void btnOKClick();
    std::string FileName() const;

    TEllipseEdit* edtThemeFile = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void edtThemeFileEllipsisClick();
    std::filesystem::path dataFolder_;
};

}  // namespace cvp
