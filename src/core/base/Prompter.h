#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvp {

// Results of the common buttons (the platform's values).
enum TaskResult : int {
    kResultNone = 0,
    kResultOK = 1,
    kResultCancel = 2,
    kResultAbort = 3,
    kResultRetry = 4,
    kResultIgnore = 5,
    kResultYes = 6,
    kResultNo = 7,
    kResultClose = 8,
};

enum class TaskIcon { None, Information, Warning, Error, Question, Shield };

// Common buttons, combinable.
enum TaskCommonButton : unsigned {
    kButtonOK = 1,
    kButtonYes = 2,
    kButtonNo = 4,
    kButtonCancel = 8,
    kButtonRetry = 16,
    kButtonClose = 32,
};

struct TaskButton {
    int id = 0;            // custom buttons: 100, 101, ... in order
    std::string caption;   // may hold "&" accelerators
};

// Ends a dialog while it is shown, for the code that asked, once what the
// dialog asks about has settled by itself (a running search that ended).
// GUI thread only. A prompter that keeps a dialog open binds it meanwhile;
// a dialog closed before it shows is answered at once.
class TaskDialogCloser {
public:
    // The dialog ends with `result` as its answer.
    void Close(int result) {
        closed_ = true;
        result_ = result;
        if (auto end = std::exchange(end_, {}))
            end(result);
    }
    bool Closed() const { return closed_; }
    int Result() const { return result_; }
    // The prompter's side: how the dialog on show is ended; {} once it is gone.
    void Bind(std::function<void(int result)> end) { end_ = std::move(end); }

private:
    std::function<void(int)> end_;
    bool closed_ = false;
    int result_ = 0;
};

// The description of one task dialog or message box.
struct TaskDialog {
    // Names the dialog for code that must recognise it (the unattended
    // prompters); never shown. Empty for dialogs nobody picks out.
    std::string id;
    std::string title = "Corvane Pro";
    std::string instruction;
    std::string content;              // CR (\r) separates lines; two make a paragraph
    TaskIcon icon = TaskIcon::None;
    unsigned commonButtons = kButtonOK;
    std::vector<TaskButton> buttons;  // custom buttons
    std::vector<TaskButton> radios;   // radio buttons: 200, 201, ...
    int defaultButton = 0;            // 0: the first button
    int defaultRadio = 0;             // 0: the first radio
    std::string verificationText;     // check box under the buttons, empty: none
    bool verificationChecked = false;
    std::string expandedText;
    std::string expandButtonText;     // shown while collapsed
    std::string collapseButtonText;   // shown while expanded
    std::string footer;
    TaskIcon footerIcon = TaskIcon::None;
    // Content and footer may hold links, written <a href="URL">label</a>;
    // a click opens the address through the platform.
    bool hyperlinks = false;
    // Set when the asking code may have to end the dialog itself.
    std::shared_ptr<TaskDialogCloser> closer;
};

struct TaskAnswer {
    int result = kResultNone;   // a common result or a custom button id
    int radio = 0;              // the chosen radio id, 0 when none
    bool verificationChecked = false;
};

// Shows task dialogs. The Qt prompter is a dialog; the non-interactive one
// answers with the default and writes the dialog to stderr.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual TaskAnswer Show(const TaskDialog& dialog) = 0;
};

// The answer a dialog gets when nobody is there to click: its default button
// (or the first custom button, or the first common one) and default radio.
TaskAnswer DefaultAnswer(const TaskDialog& dialog);

// Writes every dialog to a stream and returns its default answer.
class NonInteractivePrompter final : public Prompter {
public:
    TaskAnswer Show(const TaskDialog& dialog) override;
};

// Answers from a script (tests): each call pops the next answer, records the
// dialog, and falls back to the default answer once the script is empty.
class ScriptedPrompter final : public Prompter {
public:
    std::vector<TaskAnswer> answers;
    std::vector<TaskDialog> shown;
    TaskAnswer Show(const TaskDialog& dialog) override;
};

// The prompter the program uses; the shell installs the Qt one.
Prompter& Prompts();
void SetPrompter(std::shared_ptr<Prompter> prompter);

// Shortcut for a message box with one OK button.
void ShowMessage(const std::string& instruction, const std::string& content, TaskIcon icon);
// Shortcut for a question with Yes and No buttons; true for Yes.
bool AskYesNo(const std::string& instruction, const std::string& content);

}  // namespace cvp
