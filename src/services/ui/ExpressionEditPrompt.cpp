#include "services/ui/ExpressionEditPrompt.h"

#include <utility>

namespace cvp {

namespace {
ExpressionEditPrompt& Prompt() {
    static ExpressionEditPrompt prompt;
    return prompt;
}
}  // namespace

void SetExpressionEditPrompt(ExpressionEditPrompt prompt) { Prompt() = std::move(prompt); }

bool HasExpressionEditPrompt() { return static_cast<bool>(Prompt()); }

std::optional<QString> AskExpression(const QString& text, int maxLength, QWidget* parent) {
    if (!Prompt())
        return std::nullopt;
    return Prompt()(text, maxLength, parent);
}

}  // namespace cvp
