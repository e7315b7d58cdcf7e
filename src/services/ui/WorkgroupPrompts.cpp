/*
 * Keeps one replaceable callback per picker, so that a window can ask for a folder or workgroup
 * without depending on the code that shows the dialog.
 */
#include "services/ui/WorkgroupPrompts.h"

#include <QDialog>
#include <utility>

namespace cvp {

namespace {
// Built on first use, so registering works even during static initialization. Access to the stored
// callback is not locked.
MoveFolderPrompt& Prompt() {
    static MoveFolderPrompt prompt;
    return prompt;
}
WorkgroupPrompt& PickWorkgroup() {
    static WorkgroupPrompt prompt;
    return prompt;
}
// Gives the picker a callable in every case.
DialogExec OrExec(const DialogExec& exec) {
    return exec ? exec : DialogExec([](QDialog& d) { return d.exec(); });
}
}  // namespace

void SetMoveFolderPrompt(MoveFolderPrompt prompt) { Prompt() = std::move(prompt); }

std::optional<int> AskMoveFolder(Connection& gui, IniStore& ini, bool fromQueue, QWidget* parent,
                                 const DialogExec& exec) {
    // Calling an empty std::function would throw.
    if (!Prompt())
        return std::nullopt;
    return Prompt()(gui, ini, fromQueue, parent, OrExec(exec));
}

void SetWorkgroupPrompt(WorkgroupPrompt prompt) { PickWorkgroup() = std::move(prompt); }

std::optional<WorkgroupChoice> AskWorkgroup(Connection& gui, QWidget* parent, const DialogExec& exec) {
    if (!PickWorkgroup())
        return std::nullopt;
    return PickWorkgroup()(gui, parent, OrExec(exec));
}

}  // namespace cvp
