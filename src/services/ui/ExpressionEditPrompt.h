#pragma once
#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

class QLineEdit;
class QWidget;

namespace cvp {

// The multi-line expression editor for term boxes of windows that sit beside
// or below the filters' (the automation rule editor): the filters' windows
// register their editor here, the others ask through AskExpression.
// The prompt gets the box's text and maximum length and returns the edited
// term (its lines joined by single blanks), or nullopt on Cancel.
using ExpressionEditPrompt = std::function<std::optional<QString>(const QString& text, int maxLength, QWidget* parent)>;

void SetExpressionEditPrompt(ExpressionEditPrompt prompt);
bool HasExpressionEditPrompt();
// nullopt when the user cancelled or no editor is registered.
std::optional<QString> AskExpression(const QString& text, int maxLength, QWidget* parent);

// Gives each term box a right-click menu whose "&Editor" item (its action
// named as given) runs `open` on that box.
void AddExpressionEditorMenus(std::initializer_list<std::pair<QLineEdit*, const char*>> boxes,
                              const std::function<void(QLineEdit*)>& open);

}  // namespace cvp
