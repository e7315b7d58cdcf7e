#pragma once
#include <QDialog>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "posting/SpellPass.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace cvp {

// "Spell Check": one unknown word, its suggestions and what to do with it.
class FrmSpellCheck : public QDialog {
    Q_OBJECT
public:
    enum Action { Ignore = 1, IgnoreAll, Change, ChangeAll, Add, Cancel };
    FrmSpellCheck(const std::string& line, const WordSpan& word, const std::vector<std::string>& suggestions,
                  QWidget* parent = nullptr);
    Action Chosen = Cancel;
    std::string Replacement() const;

    QLabel* lblContext = nullptr;
    QLineEdit* edtChangeTo = nullptr;
    QListWidget* lbSuggestions = nullptr;
    QPushButton *btnIgnore = nullptr, *btnIgnoreAll = nullptr, *btnChange = nullptr, *btnChangeAll = nullptr,
                *btnAdd = nullptr, *btnCancel = nullptr;
};

// Checks a line word by word with the dialog above.
class DialogLineSpeller final : public LineSpeller {
public:
    DialogLineSpeller(std::unique_ptr<SpellDictionary> dictionary, QWidget* parent);
    bool CheckLine(std::string& line) override;
    // Tests answer in place of the dialog.
    std::function<FrmSpellCheck::Action(FrmSpellCheck&)> Answer;

private:
    std::unique_ptr<SpellDictionary> dict_;
    QWidget* parent_;
    std::set<std::string> ignored_;
    std::map<std::string, std::string> changeAll_;
};

}  // namespace cvp
