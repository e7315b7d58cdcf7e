#pragma once
#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "core/base/Prompter.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;

namespace cvp {

// One task dialog: icon, instruction, content, radio buttons, custom and
// common buttons, verification box, expandable text and footer.
class TaskDialogWindow : public QDialog {
    Q_OBJECT
public:
    explicit TaskDialogWindow(const TaskDialog& description, QWidget* parent = nullptr);
    TaskAnswer Answer() const;
    // The button that returns `result` (custom id or common result), or null.
    QAbstractButton* ButtonFor(int result) const;
    QAbstractButton* RadioFor(int id) const;
    QCheckBox* VerificationBox() const { return verification_; }
    QLabel* ExpandedLabel() const { return expanded_; }
    QPushButton* ExpandButton() const { return expandButton_; }
    // Ends the dialog with `result` as its answer, as a click on its button would.
    void CloseWith(int result) { Finish(result); }
    // Opens a clicked link (http, https or mailto only); the platform's
    // opener unless replaced.
    std::function<void(const std::string& url)> OpenLink;

protected:
    void reject() override;

private:
    void Finish(int result);
    QLabel* TextLabel(const std::string& text, bool links);
    void LinkActivated(const QString& url);
    TaskDialog d_;
    int result_ = kResultNone;
    std::map<int, QAbstractButton*> buttons_;
    QButtonGroup* radios_ = nullptr;
    QCheckBox* verification_ = nullptr;
    QLabel* expanded_ = nullptr;
    QPushButton* expandButton_ = nullptr;
};

// The prompter of the program: shows each task dialog modally on the GUI
// thread (a call from another thread waits for the answer there).
class QtPrompter final : public Prompter {
public:
    TaskAnswer Show(const TaskDialog& dialog) override;
};

}  // namespace cvp
