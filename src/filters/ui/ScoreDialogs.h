#pragma once
#include <QDialog>
#include <QKeySequenceEdit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace cvp {

// A hot-key field that takes one key combination.
class HotKeyEdit : public QKeySequenceEdit {
    Q_OBJECT
public:
    explicit HotKeyEdit(QWidget* parent = nullptr);
    // The stored number of the combination (0 none).
    int HotKey() const;
    void SetHotKey(int code);
};

// "Set Score Value": one whole number.
class TFrmSetScoreValue : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSetScoreValue(QWidget* parent = nullptr);
    QSpinBox* edtScoreValue = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;
};

// "New Scoring Shortcut" / "Edit Scoring Shortcut".
class TFrmScoreMenuAdd : public QDialog {
    Q_OBJECT
public:
    explicit TFrmScoreMenuAdd(QWidget* parent = nullptr);
    QLineEdit* edtDescription = nullptr;
    QSpinBox* edtScoreValue = nullptr;
    HotKeyEdit* edtShortcut = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;
    // What already answers a key where the shortcut would work, for a
    // shortcut of that score ("" when nothing does); unset: not asked.
    std::function<std::string(const QKeySequence& key, std::int64_t score)> KeyTaken;
    // Refuses a score outside +-10,000,000 and a key that something else
    // already answers (the dialog stays open); a blank description becomes
    // "Score " + the score.
    void btnOKClick();
};

// "Manage Score Menus": the shortcuts of cvp.ini with Edit and Delete.
class TFrmScoreMenus : public QDialog {
    Q_OBJECT
public:
    TFrmScoreMenus(std::filesystem::path iniFile, QWidget* parent = nullptr);
    QTreeWidget* tvScoreMenus = nullptr;
    QPushButton *btnEdit = nullptr, *btnDelete = nullptr, *btnClose = nullptr;
    void LoadScoreMenus();
    void btnEditClick();
    void btnDeleteClick();
    void UpdateButtons();
    // Runs the edit dialog (tests answer it); the default shows it modally.
    std::function<int(TFrmScoreMenuAdd&)> EditorExec = [](TFrmScoreMenuAdd& d) { return d.exec(); };
    // Handed to the edit dialog.
    std::function<std::string(const QKeySequence& key, std::int64_t score)> KeyTaken;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::filesystem::path ini_;
    bool shown_ = false;
};

// `mnuNewScoringShortcutClick`: asks for a shortcut and stores it; true when stored.
bool NewScoringShortcut(const std::filesystem::path& iniFile, QWidget* parent,
                        const std::function<int(TFrmScoreMenuAdd&)>& exec = {},
                        std::function<std::string(const QKeySequence&, std::int64_t)> keyTaken = {});

}  // namespace cvp
