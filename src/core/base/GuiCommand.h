#pragma once
#include <functional>
#include <string>

#include "core/base/Prompter.h"

namespace cvp {

// An Error Log sink: module, source, description, error text.
using GuiCommandLog =
    std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)>;

// How a failed user command is reported. The defaults suit a command of the
// main window; a subsystem names its own module and texts.
struct GuiCommandReport {
    std::string module = "Main";                          // the Error Log's module column
    std::string description = "The command failed";       // the Error Log's description
    std::string dialogId = "GuiCommandFailed";            // the prompt's id (unattended prompters)
    std::string instruction = "The command could not be completed";
    std::string contentPrefix = "The program reported:\r\r";  // before the error text
    bool tellUser = true;                                  // false: the Error Log only
    bool writeLog = true;                                  // false: the prompt only
    TaskIcon icon = TaskIcon::Information;                 // the prompt's icon
    bool closeProgress = true;                             // closes a progress window left open
    // Overrides the Error Log sink.
    GuiCommandLog log;
    // The caller's own answer to a failure, given its text, in place of the
    // Error Log row and the prompt. It runs inside the handler, so that
    // std::current_exception() is the failure. An answer that touches
    // nothing shared (with closeProgress off) may run on any thread.
    std::function<void(const std::string& error)> onError;
};

// A report in a window's own words: `instruction` (also the Error Log's
// description) over the bare error text, with the error icon.
GuiCommandReport WindowCommandReport(std::string module, std::string instruction);

// The reports of a step inside a window's work; none closes the progress
// window, which stays its owner's.
// The prompt only: `instruction` over `contentPrefix` and the error text,
// under `dialogId` for the unattended prompters.
GuiCommandReport PromptReport(std::string instruction, TaskIcon icon = TaskIcon::Error, std::string contentPrefix = {},
                              std::string dialogId = {});
// The Error Log only: `description` under `module` (through `log` when given).
GuiCommandReport LogReport(std::string module, std::string description, GuiCommandLog log = {});
// An Error Log sink that writes through `owner->LogError(module, source,
// description, error)` while the owner (a pointer or a guarded one) is there.
template <class P>
GuiCommandLog LogThrough(P owner) {
    return [owner](const std::string& m, const std::string& s, const std::string& d, const std::string& e) {
        if (owner)
            owner->LogError(m, s, d, e);
    };
}
// Nothing told, nothing logged: a step whose failure leaves things as they
// were (a preference not remembered, a list left empty).
GuiCommandReport QuietReport();
// The caller's own answer (GuiCommandReport::onError).
GuiCommandReport OwnReport(std::function<void(const std::string& error)> onError);

// Runs a command that a window starts (a slot, a menu item, a button). An
// exception never leaves it: whatever `fn` throws (std::exception or
// anything else) closes a progress window left open, is written once to
// the Error Log and told to the user once through the Prompter, and then
// `reload` runs so that the window shows what the database holds again (a
// failure of the reload is logged only). True when `fn` ended normally.
// Nested calls report at the innermost level only. With an own answer
// (onError) the report is the caller's: what that answer throws leaves.
bool RunGuiCommand(const std::string& name, const std::function<void()>& fn, const std::function<void()>& reload = {},
                   const GuiCommandReport& report = {});

// The Error Log that RunGuiCommand writes to unless a report names its own;
// the shell sets it, stderr until then.
void SetGuiCommandLog(GuiCommandLog log);

// The text of the exception in flight (call inside a catch block only).
std::string CurrentExceptionText();

}  // namespace cvp
