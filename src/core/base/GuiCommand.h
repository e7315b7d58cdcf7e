#pragma once
#include <functional>
#include <string>

namespace cvp {

// How a failed user command is reported. The defaults suit a command of the
// main window; a subsystem names its own module and texts.
struct GuiCommandReport {
    std::string module = "Main";                          // the Error Log's module column
    std::string description = "The command failed";       // the Error Log's description
    std::string dialogId = "GuiCommandFailed";            // the prompt's id (unattended prompters)
    std::string instruction = "The command could not be completed";
    std::string contentPrefix = "The program reported:\r\r";  // before the error text
    bool tellUser = true;                                  // false: the Error Log only
    bool errorIcon = false;                                // the prompt's icon: error, else information
    bool closeProgress = true;                             // closes a progress window left open
    // Overrides the Error Log sink (module, source, description, error).
    std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)> log;
};

// A report in a window's own words: `instruction` (also the Error Log's
// description) over the bare error text, with the error icon.
GuiCommandReport WindowCommandReport(std::string module, std::string instruction);

// Runs a command that a window starts (a slot, a menu item, a button). An
// exception never leaves it: whatever `fn` throws (std::exception or
// anything else) closes a progress window left open, is written once to
// the Error Log and told to the user once through the Prompter, and then
// `reload` runs so that the window shows what the database holds again (a
// failure of the reload is logged only). True when `fn` ended normally.
// Nested calls report at the innermost level only.
bool RunGuiCommand(const std::string& name, const std::function<void()>& fn, const std::function<void()>& reload = {},
                   const GuiCommandReport& report = {});

// The Error Log that RunGuiCommand writes to unless a report names its own;
// the shell sets it, stderr until then.
using GuiCommandLog =
    std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)>;
void SetGuiCommandLog(GuiCommandLog log);

// The text of the exception in flight (call inside a catch block only).
std::string CurrentExceptionText();

}  // namespace cvp
