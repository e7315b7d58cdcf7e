#include "services/ui/MoveFolderPrompt.h"

#include <QDialog>
#include <utility>

namespace cvp {

namespace {
MoveFolderPrompt& Prompt() {
    static MoveFolderPrompt prompt;
    return prompt;
}
}  // namespace

void SetMoveFolderPrompt(MoveFolderPrompt prompt) { Prompt() = std::move(prompt); }

std::optional<int> AskMoveFolder(Connection& gui, IniStore& ini, bool fromQueue, QWidget* parent,
                                 const DialogExec& exec) {
    if (!Prompt())
        return std::nullopt;
    return Prompt()(gui, ini, fromQueue, parent, exec ? exec : DialogExec([](QDialog& d) { return d.exec(); }));
}

}  // namespace cvp
