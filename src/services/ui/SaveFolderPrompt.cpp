#include "services/ui/SaveFolderPrompt.h"

#include <utility>

namespace cvp {

namespace {
SaveFolderPrompt& Prompt() {
    static SaveFolderPrompt prompt;
    return prompt;
}
}  // namespace

void SetSaveFolderPrompt(SaveFolderPrompt prompt) { Prompt() = std::move(prompt); }

std::optional<SaveFolderAnswer> AskSaveFolder(const SaveFolderQuestion& question, QWidget* parent) {
    if (!Prompt())
        return std::nullopt;
    return Prompt()(question, parent);
}

}  // namespace cvp
